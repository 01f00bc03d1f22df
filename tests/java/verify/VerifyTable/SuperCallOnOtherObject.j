; invokespecial of Object.toString on a String, from a class that is not String
.class public SuperCallOnOtherObject
.super java/lang/Object
.implements java/lang/Runnable

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public run()V
    .limit stack 2
    invokestatic SuperCallOnOtherObject/probe()V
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
    .limit stack 1
    ldc "a string"
    invokespecial java/lang/Object/toString()Ljava/lang/String;
    invokestatic SuperCallOnOtherObject/say(Ljava/lang/String;)V
    return
.end method
