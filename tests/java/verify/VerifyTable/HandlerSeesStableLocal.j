; twin of HandlerSeesMixedLocal: the local keeps its type in the range
.class public HandlerSeesStableLocal
.super java/lang/Object
.implements java/lang/Runnable

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public run()V
    .limit stack 2
    invokestatic HandlerSeesStableLocal/probe()V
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
    ldc "first"
    astore_0
Start:
    ldc "handled"
    astore_0
    aconst_null
    athrow
End:
Handler:
    pop
    aload_0
    invokestatic HandlerSeesStableLocal/say(Ljava/lang/String;)V
    return
.catch java/lang/Throwable from Start to End using Handler
.end method
