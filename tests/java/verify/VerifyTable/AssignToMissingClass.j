; a String passed where a class that does not exist is expected: the verifier loads the class to
; check the assignment, and its absence is an error of linking
.class public AssignToMissingClass
.super java/lang/Object
.implements java/lang/Runnable

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public run()V
    .limit stack 1
    invokestatic AssignToMissingClass/probe()V
    return
.end method

.method static take(LNoSuchClassAnywhere;)V
    .limit stack 0
    .limit locals 1
    return
.end method

.method static probe()V
    .limit stack 1
    ldc "a string"
    invokestatic AssignToMissingClass/take(LNoSuchClassAnywhere;)V
    return
.end method
