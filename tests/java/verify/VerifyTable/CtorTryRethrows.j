; twin of CtorTryReturns: a handler around the superclass constructor call rethrows, so no return sees `this` uninitialised
.class public CtorTryRethrows
.super java/lang/Object
.implements java/lang/Runnable

.method public <init>()V
    .limit stack 1
    .limit locals 1
Start:
    aload_0
    invokespecial java/lang/Object/<init>()V
End:
    return
Handler:
    athrow
.catch java/lang/Throwable from Start to End using Handler
.end method

.method public run()V
    .limit stack 2
    getstatic java/lang/System/out Ljava/io/PrintStream;
    ldc "constructed"
    invokevirtual java/io/PrintStream/println(Ljava/lang/String;)V
    return
.end method
