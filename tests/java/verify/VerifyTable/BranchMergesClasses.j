; twin of BranchMergesIntFloat: a StringBuilder and a String join as an Object
.class public BranchMergesClasses
.super java/lang/Object
.implements java/lang/Runnable

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public run()V
    .limit stack 2
    invokestatic BranchMergesClasses/probe()V
    return
.end method

.method static say(Ljava/lang/String;)V
    .limit stack 2
    getstatic java/lang/System/out Ljava/io/PrintStream;
    aload_0
    invokevirtual java/io/PrintStream/println(Ljava/lang/String;)V
    return
.end method

.method static pick(Z)Ljava/lang/Object;
    .limit stack 3
    .limit locals 1
    iload_0
    ifeq Other
    ldc "a string"
    goto Join
Other:
    new java/lang/StringBuilder
    dup
    ldc "a builder"
    invokespecial java/lang/StringBuilder/<init>(Ljava/lang/String;)V
Join:
    areturn
.end method

.method static probe()V
    .limit stack 1
    iconst_1
    invokestatic BranchMergesClasses/pick(Z)Ljava/lang/Object;
    invokevirtual java/lang/Object/toString()Ljava/lang/String;
    invokestatic BranchMergesClasses/say(Ljava/lang/String;)V
    iconst_0
    invokestatic BranchMergesClasses/pick(Z)Ljava/lang/Object;
    invokevirtual java/lang/Object/toString()Ljava/lang/String;
    invokestatic BranchMergesClasses/say(Ljava/lang/String;)V
    return
.end method
