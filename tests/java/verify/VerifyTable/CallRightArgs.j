; twin of CallWrongArgs: the String a toString call returns
.class public CallRightArgs
.super java/lang/Object
.implements java/lang/Runnable

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public run()V
    .limit stack 2
    invokestatic CallRightArgs/probe()V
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
    new java/lang/StringBuilder
    dup
    ldc "built"
    invokespecial java/lang/StringBuilder/<init>(Ljava/lang/String;)V
    invokevirtual java/lang/Object/toString()Ljava/lang/String;
    invokestatic CallRightArgs/say(Ljava/lang/String;)V
    return
.end method
