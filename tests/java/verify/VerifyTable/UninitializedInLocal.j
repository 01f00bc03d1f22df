; an object kept in a local before its constructor runs
.class public UninitializedInLocal
.super java/lang/Object
.implements java/lang/Runnable

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public run()V
    .limit stack 2
    invokestatic UninitializedInLocal/probe()V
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
    .limit locals 1
    new java/lang/StringBuilder
    astore_0
    aload_0
    ldc "built after a local"
    invokespecial java/lang/StringBuilder/<init>(Ljava/lang/String;)V
    aload_0
    invokevirtual java/lang/StringBuilder/toString()Ljava/lang/String;
    invokestatic UninitializedInLocal/say(Ljava/lang/String;)V
    return
.end method
