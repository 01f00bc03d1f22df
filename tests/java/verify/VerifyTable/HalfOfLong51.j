; a long's two slots taken apart: its first word read as an int (version 51)
; class-file-version: 51
.class public HalfOfLong51
.super java/lang/Object
.implements java/lang/Runnable

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public run()V
    .limit stack 2
    invokestatic HalfOfLong51/probe()V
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
    ldc2_w 1234567890123
    lstore_0
    iload_0
    pop
    return
.end method
