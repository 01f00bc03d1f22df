; Shapes javac does not write, behind the interface ClassFlow$Shapes.
; constants: branches on integer constants (iconst_0; ifeq, iconst_1; ifeq, iconst_m1; iflt).
; handlerArg: the try body overwrites the String argument with an Integer and then divides by d;
; the handler tests and casts the argument slot, which holds the Integer there.
; addThenStores: two references pushed, then n = n + 1, then the two stored into locals 5 and 6
; (local 5 gets b, local 6 gets a), tested in the next block.
; iface: passes its Object to check(LClassFlow$Shape;)I, which the verifier allows for an interface
; type; check tests, casts and stores the argument into a new Shape[1] (1, 2 and 4 when each works).
.class public ClassFlowShapes
.super java/lang/Object
.implements ClassFlow$Shapes

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public constants(I)I
    .limit stack 3
    .limit locals 3
    invokestatic ClassFlow/tick()V
    iconst_0
    istore_2
    iconst_0
    ifeq Taken
    iinc 2 100
Taken:
    iconst_1
    ifeq Skip
    iinc 2 1
Skip:
    iconst_m1
    iflt Neg
    iinc 2 1000
Neg:
    iload_1
    iload_2
    iadd
    ireturn
.end method

.method public handlerArg(Ljava/lang/String;I)I
    .limit stack 3
    .limit locals 3
    .catch java/lang/ArithmeticException from Try to TryEnd using Handler
    .catch java/lang/ClassCastException from Cast to CastEnd using Failed
    invokestatic ClassFlow/tick()V
Try:
    iload_2
    invokestatic java/lang/Integer/valueOf(I)Ljava/lang/Integer;
    astore_1
    iconst_1
    iload_2
    idiv
    pop
TryEnd:
    iconst_5
    ireturn
Handler:
    pop
    aload_1
    instanceof java/lang/String
    istore_2
Cast:
    aload_1
    checkcast java/lang/String
    pop
CastEnd:
    iload_2
    ireturn
Failed:
    pop
    iload_2
    bipush 10
    iadd
    ireturn
.end method

.method public addThenStores(Ljava/lang/String;Ljava/lang/Integer;I)I
    .limit stack 4
    .limit locals 7
    invokestatic ClassFlow/tick()V
    aload_2
    invokevirtual java/lang/Integer/toString()Ljava/lang/String;
    pop
    aload_1
    aload_2
    iload_3
    iconst_1
    iadd
    istore_3
    astore 5
    astore 6
    iload_3
    ifge Test
    iinc 3 1
Test:
    aload 6
    instanceof java/lang/String
    iload_3
    iadd
    aload 5
    instanceof java/lang/Integer
    iadd
    ireturn
.end method

.method public iface(Ljava/lang/Object;)I
    .limit stack 2
    .limit locals 2
    aload_1
    invokestatic ClassFlowShapes/check(LClassFlow$Shape;)I
    ireturn
.end method

.method public static check(LClassFlow$Shape;)I
    .limit stack 4
    .limit locals 2
    .catch java/lang/ClassCastException from C1 to C1E using H1
    .catch java/lang/ArrayStoreException from S1 to S1E using H2
    invokestatic ClassFlow/tick()V
    aload_0
    instanceof ClassFlow$Shape
    istore_1
C1:
    aload_0
    checkcast ClassFlow$Shape
    pop
    iinc 1 2
C1E:
    goto S1
H1:
    pop
S1:
    iconst_1
    anewarray ClassFlow$Shape
    iconst_0
    aload_0
    aastore
    iinc 1 4
S1E:
    goto Done
H2:
    pop
Done:
    iload_1
    ireturn
.end method
