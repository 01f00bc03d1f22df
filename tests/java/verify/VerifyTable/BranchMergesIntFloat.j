; two paths join with an int and a float on the stack
.class public BranchMergesIntFloat
.super java/lang/Object
.implements java/lang/Runnable

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public run()V
    .limit stack 2
    invokestatic BranchMergesIntFloat/probe()V
    return
.end method

.method static say(Ljava/lang/String;)V
    .limit stack 2
    getstatic java/lang/System/out Ljava/io/PrintStream;
    aload_0
    invokevirtual java/io/PrintStream/println(Ljava/lang/String;)V
    return
.end method

.method static pick(Z)I
    .limit stack 1
    .limit locals 1
    iload_0
    ifeq Float
    iconst_1
    goto Join
Float:
    fconst_1
Join:
    ireturn
.end method

.method static probe()V
    .limit stack 1
    iconst_1
    invokestatic BranchMergesIntFloat/pick(Z)I
    pop
    return
.end method
