; twin of ProtectedOtherReceiver: clone called on an object of this class (not Cloneable, so it
; throws CloneNotSupportedException)
.class public ProtectedOwnReceiver
.super java/lang/Object
.implements java/lang/Runnable

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public run()V
    .limit stack 2
    aload_0
    invokevirtual ProtectedOwnReceiver/probe()V
    return
.end method

.method probe()V
    .limit stack 2
    .limit locals 1
Start:
    aload_0
    invokevirtual java/lang/Object/clone()Ljava/lang/Object;
    pop
    return
End:
Handler:
    getstatic java/lang/System/out Ljava/io/PrintStream;
    swap
    invokevirtual java/lang/Object/getClass()Ljava/lang/Class;
    invokevirtual java/lang/Class/getName()Ljava/lang/String;
    invokevirtual java/io/PrintStream/println(Ljava/lang/String;)V
    return
.catch java/lang/CloneNotSupportedException from Start to End using Handler
.end method
