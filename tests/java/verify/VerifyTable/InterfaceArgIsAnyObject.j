; a String passed where a Runnable is expected: the verifier lets any object stand for an
; interface, and the interface call fails when it runs
.class public InterfaceArgIsAnyObject
.super java/lang/Object
.implements java/lang/Runnable

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public run()V
    .limit stack 1
    ldc "not a runnable"
    invokestatic InterfaceArgIsAnyObject/probe(Ljava/lang/Runnable;)V
    return
.end method

.method static probe(Ljava/lang/Runnable;)V
    .limit stack 1
    .limit locals 1
    aload_0
    invokeinterface java/lang/Runnable/run()V 1
    return
.end method
