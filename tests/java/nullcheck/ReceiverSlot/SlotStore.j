; Instance methods that store into local 0. storedAtJoin: with c, local 0 becomes null before the
; join and the field load after it raises NullPointerException. storedInLoop: local 0 becomes r
; on every turn; the load through it after the loop reads r (null raises) or, without a turn, the
; receiver.
.class public SlotStore
.super java/lang/Object
.implements ReceiverSlot$Shapes

.field public val I

.method public <init>()V
    .limit stack 2
    aload_0
    invokespecial java/lang/Object/<init>()V
    aload_0
    bipush 42
    putfield SlotStore/val I
    return
.end method

.method public storedAtJoin(Z)I
    .limit stack 2
    .limit locals 2
    iload_1
    ifeq L
    aconst_null
    astore_0
L:
    aload_0
    getfield SlotStore/val I
    aload_0
    getfield SlotStore/val I
    iadd
    ireturn
.end method

.method public storedInLoop(Ljava/lang/Object;I)I
    .limit stack 2
    .limit locals 3
L:
    iload_2
    ifle E
    aload_1
    checkcast SlotStore
    astore_0
    iinc 2 -1
    goto L
E:
    aload_0
    getfield SlotStore/val I
    iload_2
    iadd
    ireturn
.end method
