; A synchronized block compiled the old way: the monitor is left by a subroutine (jsr/ret) that
; the normal path and a catch-all handler both run; the handler rethrows.
.class public Kernels
.super java/lang/Object

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

; For every element: enter lock, s += a[i] / d, leave it through the subroutine. A zero d raises
; inside the monitor; the handler leaves the monitor through the subroutine and rethrows.
; Locals: 0 a, 1 lock, 2 d, 3 s, 4 i, 5 the exception, 6 the return address.
.method static lockedSum([ILjava/lang/Object;I)I
    .limit stack 3
    .limit locals 7
    iconst_0
    istore_3
    iconst_0
    istore 4
Loop:
    iload 4
    aload_0
    arraylength
    if_icmpge Done
    aload_1
    monitorenter
Held:
    iload_3
    aload_0
    iload 4
    iaload
    iload_2
    idiv
    iadd
    istore_3
    jsr Unlock
HeldEnd:
    iinc 4 1
    goto Loop
Handler:
    astore 5
    jsr Unlock
    aload 5
    athrow
Unlock:
    astore 6
    aload_1
    monitorexit
    ret 6
Done:
    iload_3
    iload 4
    bipush 100
    imul
    iadd
    ireturn
.catch all from Held to HeldEnd using Handler
.end method
