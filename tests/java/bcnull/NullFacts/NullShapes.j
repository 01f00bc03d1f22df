; Shapes javac does not write, behind the interface NullFacts$Shapes. handlerFall: a handler block
; that the try body also falls into, while the exception edge reaches it from a point where the
; try body had set the local that the handler dereferences to null (the handler must keep its null
; check). thisStored, storedLater: instance methods that store into local 0, which then no longer
; holds the receiver; thisStored's loop header is the method's first block.
.class public NullShapes
.super java/lang/Object
.implements NullFacts$Shapes

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

; d = 0: the division throws with local 3 null, and the handler's call raises
; NullPointerException; otherwise the body falls into the handler with local 3 = s.
.method public handlerFall(Ljava/lang/String;I)I
    .limit stack 3
    .limit locals 4
    .catch java/lang/ArithmeticException from L0 to H using H
    aload_1
    astore_3
L0:
    aconst_null
    astore_3
    iconst_1
    iload_2
    idiv
    pop
    aload_1
    astore_3
    aload_3
    invokevirtual java/lang/String/length()I
    pop
    new java/lang/ArithmeticException
    dup
    invokespecial java/lang/ArithmeticException/<init>()V
H:
    pop
    aload_3
    invokevirtual java/lang/String/length()I
    ireturn
.end method

; Loops n + 1 times over a call on local 0, which holds the receiver first and s after the first
; turn: with s null and n > 0 the second call raises NullPointerException.
.method public thisStored(Ljava/lang/String;I)I
    .limit stack 2
    .limit locals 3
Loop:
    aload_0
    invokevirtual java/lang/Object/getClass()Ljava/lang/Class;
    pop
    iload_2
    ifle Done
    iinc 2 -1
    aload_1
    astore_0
    goto Loop
Done:
    iload_2
    ireturn
.end method

; The same after a first block: the sum of the class-name lengths of local 0 over the turns.
.method public storedLater(Ljava/lang/String;I)I
    .limit stack 2
    .limit locals 4
    iconst_0
    istore_3
Loop:
    aload_0
    invokevirtual java/lang/Object/getClass()Ljava/lang/Class;
    invokevirtual java/lang/Class/getName()Ljava/lang/String;
    invokevirtual java/lang/String/length()I
    iload_3
    iadd
    istore_3
    iload_2
    ifle Done
    iinc 2 -1
    aload_1
    astore_0
    goto Loop
Done:
    iload_3
    ireturn
.end method
