; try/finally compiled the old way: the finally block is a subroutine run on the normal path and
; by a catch-all handler that saves the exception, calls the subroutine and rethrows it.
.class public JsrFinally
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

; returns 10/d with a finally that prints; a zero d throws through the finally
.method static divide(I)I
    .limit stack 2
    .limit locals 4
TryStart:
    bipush 10
    iload_0
    idiv
    istore_1
    jsr Finally
    iload_1
    ireturn
TryEnd:
Handler:
    astore_2
    jsr Finally
    aload_2
    athrow
Finally:
    astore_3
    ldc "finally block"
    invokestatic JsrFinally/say(Ljava/lang/String;)V
    ret 3
.catch all from TryStart to TryEnd using Handler
.end method

.method public static main([Ljava/lang/String;)V
    .limit stack 3
    .limit locals 2
    getstatic java/lang/System/out Ljava/io/PrintStream;
    iconst_2
    invokestatic JsrFinally/divide(I)I
    invokevirtual java/io/PrintStream/println(I)V
Try:
    iconst_0
    invokestatic JsrFinally/divide(I)I
    pop
    ldc "not reached"
    invokestatic JsrFinally/say(Ljava/lang/String;)V
    return
TryEnd:
Catch:
    astore_1
    getstatic java/lang/System/out Ljava/io/PrintStream;
    aload_1
    invokevirtual java/lang/Throwable/getMessage()Ljava/lang/String;
    invokevirtual java/io/PrintStream/println(Ljava/lang/String;)V
    return
.catch java/lang/ArithmeticException from Try to TryEnd using Catch
.end method
