; a constructor calls a method on this before the superclass constructor has run
.class public CallOnUninitializedThis
.super java/lang/Object
.implements java/lang/Runnable

.method public <init>()V
    .limit stack 1
    aload_0
    invokevirtual java/lang/Object/hashCode()I
    pop
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public run()V
    return
.end method
