; Nested subroutines: Outer calls Inner, both return with ret through different locals; another
; subroutine is entered with a value on the operand stack below the return address.
.class public JsrNested
.super java/lang/Object

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method static say(Ljava/lang/String;)V
    .limit stack 2
    .limit locals 1
    getstatic java/lang/System/out Ljava/io/PrintStream;
    aload_0
    invokevirtual java/io/PrintStream/println(Ljava/lang/String;)V
    return
.end method

.method static say(I)V
    .limit stack 2
    .limit locals 1
    getstatic java/lang/System/out Ljava/io/PrintStream;
    iload_0
    invokevirtual java/io/PrintStream/println(I)V
    return
.end method

.method public static main([Ljava/lang/String;)V
    .limit stack 4
    .limit locals 5
    iconst_1
    istore_3
    ldc "main: calling outer"
    invokestatic JsrNested/say(Ljava/lang/String;)V
    jsr Outer
    ldc "main: back from outer"
    invokestatic JsrNested/say(Ljava/lang/String;)V
    iload_3
    invokestatic JsrNested/say(I)V
    ; a value below the return address survives the call
    bipush 77
    jsr Keep
    invokestatic JsrNested/say(I)V
    iload_3
    invokestatic JsrNested/say(I)V
    return
Outer:
    astore_1
    ldc "outer: start"
    invokestatic JsrNested/say(Ljava/lang/String;)V
    iload_3
    iconst_3
    imul
    istore_3
    jsr Inner
    ldc "outer: after inner"
    invokestatic JsrNested/say(Ljava/lang/String;)V
    jsr Inner
    ret 1
Keep:
    astore 4
    iinc 3 1000
    ret 4
Inner:
    astore_2
    ldc "inner"
    invokestatic JsrNested/say(Ljava/lang/String;)V
    iinc 3 5
    ret 2
.end method
