; twin of RetOfInt: a subroutine returns through its address; the caller's locals survive it
.class public RetOfAddress
.super java/lang/Object
.implements java/lang/Runnable

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public run()V
    .limit stack 2
    invokestatic RetOfAddress/probe()V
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
    .limit locals 2
    ldc "kept across the subroutine"
    astore_1
    jsr Sub
    aload_1
    invokestatic RetOfAddress/say(Ljava/lang/String;)V
    return
Sub:
    astore_0
    ldc "in the subroutine"
    invokestatic RetOfAddress/say(Ljava/lang/String;)V
    ret 0
.end method
