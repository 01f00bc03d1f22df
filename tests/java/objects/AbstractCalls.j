; AbstractMethodError as the JVM words it, for a class that declares no run() although it says it
; implements Runnable (whose hierarchy has no default methods): called through the interface and
; through the class.
.class public AbstractCalls
.super java/lang/Object
.implements java/lang/Runnable

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method static report(Ljava/lang/Throwable;)V
    .limit stack 2
    getstatic java/lang/System/out Ljava/io/PrintStream;
    aload_0
    invokevirtual java/io/PrintStream/println(Ljava/lang/Object;)V
    return
.end method

.method public static main([Ljava/lang/String;)V
    .limit stack 3
    .limit locals 2
    new AbstractCalls
    dup
    invokespecial AbstractCalls/<init>()V
    astore_1
C1:
    aload_1
    invokeinterface java/lang/Runnable/run()V 1
E1:
    goto C2
H1:
    invokestatic AbstractCalls/report(Ljava/lang/Throwable;)V
C2:
    aload_1
    invokevirtual AbstractCalls/run()V
E2:
    goto Done
H2:
    invokestatic AbstractCalls/report(Ljava/lang/Throwable;)V
Done:
    return
    .catch java/lang/AbstractMethodError from C1 to E1 using H1
    .catch java/lang/AbstractMethodError from C2 to E2 using H2
.end method
