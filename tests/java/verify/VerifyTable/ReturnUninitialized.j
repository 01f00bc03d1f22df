; a method returns an object whose constructor has not run
.class public ReturnUninitialized
.super java/lang/Object
.implements java/lang/Runnable

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public run()V
    .limit stack 2
    invokestatic ReturnUninitialized/probe()V
    return
.end method

.method static say(Ljava/lang/String;)V
    .limit stack 2
    getstatic java/lang/System/out Ljava/io/PrintStream;
    aload_0
    invokevirtual java/io/PrintStream/println(Ljava/lang/String;)V
    return
.end method

.method static make()Ljava/lang/Object;
    .limit stack 1
    new java/lang/Object
    areturn
.end method

.method static probe()V
    .limit stack 1
    invokestatic ReturnUninitialized/make()Ljava/lang/Object;
    pop
    return
.end method
