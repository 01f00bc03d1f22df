; MmLost as the program runs with it: its methods name MmNowhere, a class that does not exist.
.class final MmLost
.super java/lang/Object

.method <init>()V
    .limit stack 1
    .limit locals 1
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method static goneClass()I
    .limit stack 1
    .limit locals 0
    getstatic MmNowhere/v I
    ireturn
.end method

.method static goneCall()I
    .limit stack 1
    .limit locals 0
    invokestatic MmNowhere/sm()I
    ireturn
.end method

.method static goneNew()Ljava/lang/Object;
    .limit stack 2
    .limit locals 0
    new MmNowhere
    dup
    invokespecial MmNowhere/<init>()V
    areturn
.end method
