; twin of AthrowObject: a RuntimeException is thrown and caught
.class public AthrowThrowable
.super java/lang/Object
.implements java/lang/Runnable

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public run()V
    .limit stack 2
    invokestatic AthrowThrowable/probe()V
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
    .limit stack 3
Start:
    new java/lang/RuntimeException
    dup
    ldc "thrown"
    invokespecial java/lang/RuntimeException/<init>(Ljava/lang/String;)V
    athrow
End:
Handler:
    invokevirtual java/lang/Throwable/getMessage()Ljava/lang/String;
    invokestatic AthrowThrowable/say(Ljava/lang/String;)V
    return
.catch java/lang/RuntimeException from Start to End using Handler
.end method
