; A long compare whose result another compiler wrote to a local and reads twice: once for the
; branch and once more on the branch's far side (lcmp; istore 4; iload 4; ifge L; ... L: iload 4;
; ireturn). The compare must not be fused with the branch while its result is still read.
.class public LongCompare
.super java/lang/Object

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method static cmp(JJ)I
    .limit stack 4
    .limit locals 5
    lload_0
    lload_2
    lcmp
    istore 4
    iload 4
    ifge L
    iconst_m1
    ireturn
L:
    iload 4
    ireturn
.end method

.method static show(JJ)V
    .limit stack 6
    .limit locals 4
    getstatic java/lang/System/out Ljava/io/PrintStream;
    lload_0
    lload_2
    invokestatic LongCompare/cmp(JJ)I
    invokevirtual java/io/PrintStream/println(I)V
    return
.end method

.method public static main([Ljava/lang/String;)V
    .limit stack 4
    .limit locals 1
    lconst_1
    ldc2_w 2
    invokestatic LongCompare/show(JJ)V
    ldc2_w 2
    lconst_1
    invokestatic LongCompare/show(JJ)V
    ldc2_w 2
    ldc2_w 2
    invokestatic LongCompare/show(JJ)V
    ldc2_w -9223372036854775808
    ldc2_w 9223372036854775807
    invokestatic LongCompare/show(JJ)V
    return
.end method
