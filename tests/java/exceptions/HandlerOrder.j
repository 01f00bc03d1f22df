; Exception tables that are not nested inner-first: the first entry in table order that covers
; the pc takes the exception, also when a later entry lies strictly inside it or only partly
; overlaps it.
.class public HandlerOrder
.super java/lang/Object

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

; Entry 0 (RuntimeException) covers L0..L3, entry 1 (ArithmeticException) only L1..L2 inside it:
; a division by zero at L1 reaches entry 0's handler (2).
.method public static inside(I)I
    .limit stack 2
    .limit locals 1
    .catch java/lang/RuntimeException from L0 to L3 using H0
    .catch java/lang/ArithmeticException from L1 to L2 using H1
L0:
    iload_0
    pop
L1:
    iconst_1
    iload_0
    idiv
    ireturn
L2:
    nop
L3:
    nop
H0:
    pop
    iconst_2
    ireturn
H1:
    pop
    iconst_3
    ireturn
.end method

; Entry 0 covers L0..L2, entry 1 L1..L3: a division at L1 reaches entry 0 (2), one at L2 entry 1 (3).
.method public static overlap(II)I
    .limit stack 2
    .limit locals 2
    .catch java/lang/RuntimeException from L0 to L2 using H0
    .catch java/lang/ArithmeticException from L1 to L3 using H1
L0:
    iload_0
    pop
L1:
    iconst_1
    iload_0
    idiv
    pop
L2:
    iconst_1
    iload_1
    idiv
    ireturn
L3:
    nop
H0:
    pop
    iconst_2
    ireturn
H1:
    pop
    iconst_3
    ireturn
.end method

.method public static main([Ljava/lang/String;)V
    .limit stack 4
    .limit locals 3
    iconst_0
    istore_1
    iconst_0
    istore_2
Loop:
    iload_2
    iconst_0
    invokestatic HandlerOrder/inside(I)I
    iadd
    iconst_1
    invokestatic HandlerOrder/inside(I)I
    iadd
    iconst_0
    iconst_1
    invokestatic HandlerOrder/overlap(II)I
    iadd
    iconst_1
    iconst_0
    invokestatic HandlerOrder/overlap(II)I
    iadd
    istore_2
    iinc 1 1
    iload_1
    sipush 3000
    if_icmplt Loop
    getstatic java/lang/System/out Ljava/io/PrintStream;
    iload_2
    invokevirtual java/io/PrintStream/println(I)V
    return
.end method
