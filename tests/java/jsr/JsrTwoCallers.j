; A subroutine called from two places (jsr/ret), each call returning to its own continuation,
; plus a loop that calls it repeatedly with a changing local.
.class public JsrTwoCallers
.super java/lang/Object

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method static print(Ljava/lang/String;I)V
    .limit stack 3
    .limit locals 2
    getstatic java/lang/System/out Ljava/io/PrintStream;
    new java/lang/StringBuilder
    dup
    invokespecial java/lang/StringBuilder/<init>()V
    aload_0
    invokevirtual java/lang/StringBuilder/append(Ljava/lang/String;)Ljava/lang/StringBuilder;
    iload_1
    invokevirtual java/lang/StringBuilder/append(I)Ljava/lang/StringBuilder;
    invokevirtual java/lang/StringBuilder/toString()Ljava/lang/String;
    invokevirtual java/io/PrintStream/println(Ljava/lang/String;)V
    return
.end method

.method public static main([Ljava/lang/String;)V
    .limit stack 3
    .limit locals 4
    bipush 10
    istore_2
    jsr Sub
    ldc "after first call, counter="
    iload_2
    invokestatic JsrTwoCallers/print(Ljava/lang/String;I)V
    bipush 20
    istore_2
    jsr Sub
    ldc "after second call, counter="
    iload_2
    invokestatic JsrTwoCallers/print(Ljava/lang/String;I)V
    iconst_0
    istore_3
Loop:
    iload_3
    iconst_5
    if_icmpge Done
    iload_3
    istore_2
    jsr Sub
    iinc 3 1
    goto Loop
Done:
    ldc "loop done, counter="
    iload_2
    invokestatic JsrTwoCallers/print(Ljava/lang/String;I)V
    return
Sub:
    astore_1
    ldc "in subroutine with "
    iload_2
    invokestatic JsrTwoCallers/print(Ljava/lang/String;I)V
    iinc 2 100
    ret 1
.end method
