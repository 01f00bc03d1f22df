; Object.clone is protected and Object lies in another package: it may be called on this class's
; objects only, not on any Object
.class public ProtectedOtherReceiver
.super java/lang/Object
.implements java/lang/Runnable

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public run()V
    .limit stack 2
    new java/lang/Object
    dup
    invokespecial java/lang/Object/<init>()V
    invokestatic ProtectedOtherReceiver/probe(Ljava/lang/Object;)V
    return
.end method

.method static probe(Ljava/lang/Object;)V
    .limit stack 1
    .limit locals 1
    aload_0
    invokevirtual java/lang/Object/clone()Ljava/lang/Object;
    pop
    return
.end method
