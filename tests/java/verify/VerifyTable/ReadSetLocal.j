; twin of ReadUnsetLocal: the local is set on every path
.class public ReadSetLocal
.super java/lang/Object
.implements java/lang/Runnable

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public run()V
    .limit stack 2
    invokestatic ReadSetLocal/probe()V
    return
.end method

.method static say(Ljava/lang/String;)V
    .limit stack 2
    getstatic java/lang/System/out Ljava/io/PrintStream;
    aload_0
    invokevirtual java/io/PrintStream/println(Ljava/lang/String;)V
    return
.end method

.method static get(I)I
    .limit stack 1
    .limit locals 2
    bipush 7
    istore_1
    iload_0
    ifeq Join
    iconst_2
    istore_1
Join:
    iload_1
    ireturn
.end method

.method static probe()V
    .limit stack 1
    iconst_0
    invokestatic ReadSetLocal/get(I)I
    invokestatic java/lang/Integer/toString(I)Ljava/lang/String;
    invokestatic ReadSetLocal/say(Ljava/lang/String;)V
    return
.end method
