; a String parameter given an Object
.class public CallWrongArgs
.super java/lang/Object
.implements java/lang/Runnable

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public run()V
    .limit stack 2
    invokestatic CallWrongArgs/probe()V
    return
.end method

.method static say(Ljava/lang/String;)V
    .limit stack 2
    getstatic java/lang/System/out Ljava/io/PrintStream;
    aload_0
    invokevirtual java/io/PrintStream/println(Ljava/lang/String;)V
    return
.end method

.method static probe()V
    .limit stack 2
    new java/lang/Object
    dup
    invokespecial java/lang/Object/<init>()V
    invokestatic CallWrongArgs/say(Ljava/lang/String;)V
    return
.end method
