; A subroutine that calls itself (never at run time): the first attempt gives subroutine inlining up,
; the retry at the same level goes on without it.
.class public JsrRecursive
.super java/lang/Object
.method static f(I)I
    .limit stack 2
    .limit locals 2
    jsr S
    iload_0
    ireturn
S:
    astore_1
    iload_0
    ifne Skip
    jsr S
Skip:
    ret 1
.end method
.method public static main([Ljava/lang/String;)V
    .limit stack 3
    .limit locals 2
    iconst_0
    istore_1
L:
    iload_1
    sipush 5000
    if_icmpge D
    iconst_1
    invokestatic JsrRecursive/f(I)I
    pop
    iinc 1 1
    goto L
D:
    getstatic java/lang/System/out Ljava/io/PrintStream;
    iconst_1
    invokestatic JsrRecursive/f(I)I
    invokevirtual java/io/PrintStream/println(I)V
    return
.end method
