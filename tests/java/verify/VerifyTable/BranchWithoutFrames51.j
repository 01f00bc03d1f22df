; a branch in a class file of version 51 without a StackMapTable (version 50 falls back to inference)
; class-file-version: 51
.class public BranchWithoutFrames51
.super java/lang/Object
.implements java/lang/Runnable

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public run()V
    .limit stack 2
    iconst_1
    invokestatic BranchWithoutFrames51/probe(I)V
    return
.end method

.method static probe(I)V
    .limit stack 2
    .limit locals 1
    getstatic java/lang/System/out Ljava/io/PrintStream;
    iload_0
    ifeq Zero
    ldc "not zero"
    goto Print
Zero:
    ldc "zero"
Print:
    invokevirtual java/io/PrintStream/println(Ljava/lang/String;)V
    return
.end method
