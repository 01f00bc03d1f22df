; a subroutine stores an int in local 1; after it returns the caller reads local 1 as a String
.class public SubroutineClobbersLocal
.super java/lang/Object
.implements java/lang/Runnable

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public run()V
    .limit stack 2
    invokestatic SubroutineClobbersLocal/probe()V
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
    .limit locals 2
    ldc "a string"
    astore_1
    jsr Sub
    aload_1
    invokestatic SubroutineClobbersLocal/say(Ljava/lang/String;)V
    return
Sub:
    astore_0
    iconst_1
    istore_1
    ret 0
.end method
