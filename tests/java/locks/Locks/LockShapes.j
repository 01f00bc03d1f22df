; Monitors that javac would not write.
.class LockShapes
.super java/lang/Object

.method <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

; Enters o only when x is not zero and leaves it only then: every path is balanced, but the join
; after the enter meets paths holding different numbers of monitors.
.method static branchEnter(Ljava/lang/Object;I)I
    .limit stack 2
    .limit locals 2
    iload_1
    ifeq Skip
    aload_0
    monitorenter
Skip:
    iload_1
    iconst_3
    imul
    istore_1
    iload_1
    ifeq Done
    aload_0
    monitorexit
Done:
    iload_1
    ireturn
.end method
