; putfield on an int
.class public PutFieldOfInt
.super java/lang/Object
.implements java/lang/Runnable
.field public x I

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public run()V
    .limit stack 2
    invokestatic PutFieldOfInt/probe()V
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
    iconst_5
    iconst_1
    putfield PutFieldOfInt/x I
    return
.end method
