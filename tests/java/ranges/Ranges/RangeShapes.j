; Shapes javac does not write, behind the interface Ranges$Shapes. twoIncrements: in its loop the
; index j is loaded, then j and the counter i are incremented, then the element is loaded
; (iload j; iinc j 1; iinc i 1; iaload), so the load's index is the value j had before its
; increment; a constant access a[0] in the same loop gives the array check work. With j outside the
; array the element load must still throw.
.class public RangeShapes
.super java/lang/Object
.implements Ranges$Shapes

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public twoIncrements([III)I
    .limit stack 4
    .limit locals 6
    iconst_0
    istore 5
    iconst_0
    istore 4
Loop:
    iload 4
    iload_3
    if_icmpge End
    iload 5
    aload_1
    iconst_0
    iaload
    iadd
    istore 5
    iload 5
    aload_1
    iload_2
    iinc 2 1
    iinc 4 1
    iaload
    iadd
    istore 5
    goto Loop
End:
    iload 5
    iload_2
    iadd
    ireturn
.end method
