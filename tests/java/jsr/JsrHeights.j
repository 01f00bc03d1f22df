; Subroutines that change the stack height: one pops a value its callers pushed, one pushes a value
; its callers then use (called from two sites), one pushes through a nested subroutine that pops,
; and one whose body catches an exception before it returns.
.class public JsrHeights
.super java/lang/Object

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

; bipush 7; jsr S ... S: astore_2; istore_1; ret 2  -> 7
.method static pops()I
    .limit stack 2
    .limit locals 3
    bipush 7
    jsr S
    iload_1
    ireturn
S:
    astore_2
    istore_1
    ret 2
.end method

; Two sites of a subroutine that pushes 42: 42 + 42 * 2 = 126
.method static pushes()I
    .limit stack 3
    .limit locals 2
    jsr P
    istore_0
    jsr P
    iload_0
    iconst_2
    imul
    iadd
    ireturn
P:
    astore_1
    bipush 42
    ret 1
.end method

; A subroutine that pushes two values and calls one that adds them: (x + 5) * 3
.method static nested(I)I
    .limit stack 4
    .limit locals 4
    jsr Outer
    iconst_3
    imul
    ireturn
Outer:
    astore_1
    iload_0
    iconst_5
    jsr Add
    ret 1
Add:
    astore_2
    iadd
    ret 2
.end method

; A subroutine whose body divides by zero; its handler leaves another value on the stack before
; the subroutine's ret: 101
.method static catches(I)I
    .limit stack 3
    .limit locals 3
    bipush 100
    jsr C
    ireturn
C:
    astore_2
Try:
    iload_0
    iconst_0
    idiv
    pop
End:
    ret 2
Handler:
    pop
    bipush 101
    goto End
    .catch java/lang/ArithmeticException from Try to End using Handler
.end method

.method public static main([Ljava/lang/String;)V
    .limit stack 4
    .limit locals 2
    getstatic java/lang/System/out Ljava/io/PrintStream;
    invokestatic JsrHeights/pops()I
    invokevirtual java/io/PrintStream/println(I)V
    getstatic java/lang/System/out Ljava/io/PrintStream;
    invokestatic JsrHeights/pushes()I
    invokevirtual java/io/PrintStream/println(I)V
    getstatic java/lang/System/out Ljava/io/PrintStream;
    iconst_4
    invokestatic JsrHeights/nested(I)I
    invokevirtual java/io/PrintStream/println(I)V
    getstatic java/lang/System/out Ljava/io/PrintStream;
    iconst_4
    invokestatic JsrHeights/catches(I)I
    invokevirtual java/io/PrintStream/println(I)V
    ; many calls, so that the methods are requested for compilation
    iconst_0
    istore_1
Loop:
    iload_1
    sipush 2000
    if_icmpge Done
    invokestatic JsrHeights/pops()I
    invokestatic JsrHeights/pushes()I
    iadd
    iload_1
    invokestatic JsrHeights/nested(I)I
    iadd
    iload_1
    invokestatic JsrHeights/catches(I)I
    iadd
    pop
    iinc 1 1
    goto Loop
Done:
    getstatic java/lang/System/out Ljava/io/PrintStream;
    ldc "done"
    invokevirtual java/io/PrintStream/println(Ljava/lang/String;)V
    return
.end method
