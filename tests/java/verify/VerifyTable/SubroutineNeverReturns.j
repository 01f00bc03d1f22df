; a subroutine that leaves by a goto instead of ret
.class public SubroutineNeverReturns
.super java/lang/Object
.implements java/lang/Runnable

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public run()V
    .limit stack 2
    invokestatic SubroutineNeverReturns/probe()V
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
    .limit locals 1
    jsr Sub
    return
Sub:
    astore_0
    ldc "left the subroutine by goto"
    invokestatic SubroutineNeverReturns/say(Ljava/lang/String;)V
    goto Out
Out:
    return
.end method
