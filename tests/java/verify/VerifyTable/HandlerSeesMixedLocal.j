; a handler reads a local that is an int at one covered instruction and a String at another
.class public HandlerSeesMixedLocal
.super java/lang/Object
.implements java/lang/Runnable

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public run()V
    .limit stack 2
    invokestatic HandlerSeesMixedLocal/probe()V
    return
.end method

.method static say(Ljava/lang/String;)V
    .limit stack 2
    getstatic java/lang/System/out Ljava/io/PrintStream;
    aload_0
    invokevirtual java/io/PrintStream/println(Ljava/lang/String;)V
    return
.end method

.method static probe()V
    .limit stack 1
    .limit locals 1
    iconst_1
    istore_0
Start:
    ldc "now a string"
    astore_0
    aconst_null
    athrow
End:
Handler:
    pop
    iload_0
    pop
    return
.catch java/lang/Throwable from Start to End using Handler
.end method
