; Subroutines (jsr/ret) that read and write locals live across them, run from the normal path and
; from exception handlers.
.class public Kernels
.super java/lang/Object

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

; r = x / d in a try range whose finally (a subroutine) adds r + 1 to count; a zero d reaches the
; handler, which runs the subroutine too and returns count negated.
; Locals: 0 x, 1 d, 2 r, 3 count, 4 the exception, 5 the return address.
.method static finallyCount(II)I
    .limit stack 2
    .limit locals 6
    iconst_0
    istore_2
    bipush 10
    istore_3
Try:
    iload_0
    iload_1
    idiv
    istore_2
    jsr Finally
    iload_2
    bipush 100
    imul
    iload_3
    iadd
    ireturn
TryEnd:
Handler:
    astore 4
    jsr Finally
    iload_3
    ineg
    ireturn
Finally:
    astore 5
    iload_3
    iload_2
    iadd
    iconst_1
    iadd
    istore_3
    ret 5
.catch java/lang/ArithmeticException from Try to TryEnd using Handler
.end method

; For i below n: s += a[i] in a try range, a miss counted by the handler; every iteration, either
; path, runs a subroutine that sets last := i and adds i to s.
; Locals: 0 a, 1 n, 2 i, 3 s, 4 misses, 5 last, 6 the return address.
.method static loopFinally([II)I
    .limit stack 3
    .limit locals 7
    iconst_0
    istore_2
    iconst_0
    istore_3
    iconst_0
    istore 4
    iconst_m1
    istore 5
Loop:
    iload_2
    iload_1
    if_icmpge Done
Try:
    iload_3
    aload_0
    iload_2
    iaload
    iadd
    istore_3
TryEnd:
    jsr Sub
    iinc 2 1
    goto Loop
Catch:
    pop
    iinc 4 1
    jsr Sub
    iinc 2 1
    goto Loop
Sub:
    astore 6
    iload_2
    istore 5
    iload_3
    iload_2
    iadd
    istore_3
    ret 6
Done:
    iload_3
    sipush 1000
    imul
    iload 4
    bipush 10
    imul
    iadd
    iload 5
    iadd
    ireturn
.catch java/lang/ArrayIndexOutOfBoundsException from Try to TryEnd using Catch
.end method

; A long and a double kept across a subroutine that a divide-by-zero handler also runs; the
; subroutine's return address stays on the operand stack until it is stored.
; Locals: 0-1 x (long), 2-3 d (long), 4-5 acc (double), 6-7 q (long), 8 the exception, 9 the
; return address.
.method static wideFinally(JJ)D
    .limit stack 6
    .limit locals 10
    ldc2_w 0.5
    dstore 4
    lconst_0
    lstore 6
Try:
    lload_0
    lload_2
    ldiv
    lstore 6
    jsr Sub
    dload 4
    lload 6
    l2d
    dadd
    dreturn
TryEnd:
Handler:
    astore 8
    jsr Sub
    dload 4
    dneg
    dreturn
Sub:
    dload 4
    lload_0
    l2d
    dadd
    dstore 4
    astore 9
    ret 9
.catch java/lang/ArithmeticException from Try to TryEnd using Handler
.end method
