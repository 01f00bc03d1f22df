; Runs the jsr-and-monitor kernel of JsrMonitor/Kernels.j (compiled) and prints its results; after
; the kernel raised inside its monitor, the lock must be free again (notify without owning it
; raises IllegalMonitorStateException).
.class public JsrMonitor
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

.method public static main([Ljava/lang/String;)V
    .limit stack 5
    .limit locals 4
    ; a = {10, 20, 30, 40}, lock = new Object()
    iconst_4
    newarray int
    dup
    iconst_0
    bipush 10
    iastore
    dup
    iconst_1
    bipush 20
    iastore
    dup
    iconst_2
    bipush 30
    iastore
    dup
    iconst_3
    bipush 40
    iastore
    astore_0
    new java/lang/Object
    dup
    invokespecial java/lang/Object/<init>()V
    astore_1
    iconst_1
    istore_2
Loop:
    iload_2
    iconst_4
    if_icmpge Raise
    getstatic java/lang/System/out Ljava/io/PrintStream;
    aload_0
    aload_1
    iload_2
    invokestatic Kernels/lockedSum([ILjava/lang/Object;I)I
    invokevirtual java/io/PrintStream/println(I)V
    iinc 2 1
    goto Loop
Raise:
    aload_0
    aload_1
    iconst_0
    invokestatic Kernels/lockedSum([ILjava/lang/Object;I)I
    pop
    ldc "not reached"
    invokestatic JsrMonitor/say(Ljava/lang/String;)V
    return
RaiseEnd:
Caught:
    invokevirtual java/lang/Throwable/getMessage()Ljava/lang/String;
    invokestatic JsrMonitor/say(Ljava/lang/String;)V
Notify:
    aload_1
    invokevirtual java/lang/Object/notify()V
    ldc "the lock is still held"
    invokestatic JsrMonitor/say(Ljava/lang/String;)V
    return
NotifyEnd:
Released:
    pop
    ldc "the lock was released"
    invokestatic JsrMonitor/say(Ljava/lang/String;)V
    return
.catch java/lang/ArithmeticException from Raise to RaiseEnd using Caught
.catch java/lang/IllegalMonitorStateException from Notify to NotifyEnd using Released
.end method
