; an int written over a long's second slot, then read
.class public IntOverHalfOfLong
.super java/lang/Object
.implements java/lang/Runnable

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public run()V
    .limit stack 2
    invokestatic IntOverHalfOfLong/probe()V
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
    lconst_1
    lstore_0
    bipush 9
    istore_1
    iload_1
    invokestatic java/lang/Integer/toString(I)Ljava/lang/String;
    invokestatic IntOverHalfOfLong/say(Ljava/lang/String;)V
    return
.end method
