; Subroutine shapes, each in a method called often enough to be compiled: one-block bodies called
; from two sites, a body of several blocks that falls through, a body that pops its return address
; and never returns, a return address left under a pushed value before it is stored, and a nested
; subroutine that returns straight to the enclosing subroutine's caller.
.class public JsrShapes
.super java/lang/Object

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method static twoSites(I)I
    .limit stack 2
    .limit locals 3
    iload_0
    istore_1
    jsr S
    jsr S
    iload_1
    ireturn
S:
    astore_2
    iinc 1 3
    ret 2
.end method

.method static fallThrough(I)I
    .limit stack 2
    .limit locals 3
    iconst_0
    istore_1
    jsr S
    iload_0
    iconst_1
    iadd
    istore_0
    jsr S
    iload_1
    ireturn
S:
    astore_2
    iload_0
    iconst_1
    iand
    ifeq Even
    iinc 1 1
Even:
    iinc 1 10
    ret 2
.end method

.method static popBody(I)I
    .limit stack 2
    .limit locals 1
    jsr S
    iconst_0
    ireturn
S:
    pop
    iload_0
    iconst_2
    imul
    ireturn
.end method

.method static tracked(I)I
    .limit stack 2
    .limit locals 3
    iload_0
    istore_1
    jsr S
    iload_1
    ireturn
S:
    iconst_5
    pop
    astore_2
    iinc 1 7
    ret 2
.end method

.method static nestedOuter(I)I
    .limit stack 2
    .limit locals 4
    iload_0
    istore_1
    jsr Outer
    iload_1
    ireturn
Outer:
    astore_2
    iinc 1 100
    jsr Inner
    iinc 1 1000
    ret 2
Inner:
    astore_3
    iinc 1 20
    ret 2
.end method

.method public static main([Ljava/lang/String;)V
    .limit stack 8
    .limit locals 3
    lconst_0
    lstore_1
    iconst_0
    istore_0
Loop:
    iload_0
    sipush 20000
    if_icmpge Done
    lload_1
    iload_0
    bipush 7
    iand
    dup
    invokestatic JsrShapes/twoSites(I)I
    swap
    dup
    invokestatic JsrShapes/fallThrough(I)I
    swap
    dup
    invokestatic JsrShapes/popBody(I)I
    swap
    dup
    invokestatic JsrShapes/tracked(I)I
    swap
    invokestatic JsrShapes/nestedOuter(I)I
    iadd
    iadd
    iadd
    iadd
    i2l
    ladd
    lstore_1
    iinc 0 1
    goto Loop
Done:
    getstatic java/lang/System/out Ljava/io/PrintStream;
    lload_1
    invokevirtual java/io/PrintStream/println(J)V
    getstatic java/lang/System/out Ljava/io/PrintStream;
    iconst_3
    invokestatic JsrShapes/nestedOuter(I)I
    invokevirtual java/io/PrintStream/println(I)V
    getstatic java/lang/System/out Ljava/io/PrintStream;
    iconst_3
    invokestatic JsrShapes/fallThrough(I)I
    invokevirtual java/io/PrintStream/println(I)V
    return
.end method
