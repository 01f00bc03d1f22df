; Runs the subroutine kernels of JsrLive/Kernels.j (compiled) and prints their results.
.class public JsrLive
.super java/lang/Object

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method static print(I)V
    .limit stack 2
    .limit locals 1
    getstatic java/lang/System/out Ljava/io/PrintStream;
    iload_0
    invokevirtual java/io/PrintStream/println(I)V
    return
.end method

.method public static main([Ljava/lang/String;)V
    .limit stack 6
    .limit locals 3
    ; a = {3, 1, 4}
    iconst_3
    newarray int
    dup
    iconst_0
    iconst_3
    iastore
    dup
    iconst_1
    iconst_1
    iastore
    dup
    iconst_2
    iconst_4
    iastore
    astore_1
    ; k = 0, 1, 2, 3
    iconst_0
    istore_2
Loop:
    iload_2
    iconst_4
    if_icmpge Done
    sipush 100
    iload_2
    invokestatic Kernels/finallyCount(II)I
    invokestatic JsrLive/print(I)V
    aload_1
    iload_2
    iconst_2
    iadd
    invokestatic Kernels/loopFinally([II)I
    invokestatic JsrLive/print(I)V
    getstatic java/lang/System/out Ljava/io/PrintStream;
    ldc2_w 1000000007
    iload_2
    i2l
    invokestatic Kernels/wideFinally(JJ)D
    invokevirtual java/io/PrintStream/println(D)V
    iinc 2 1
    goto Loop
Done:
    return
.end method
