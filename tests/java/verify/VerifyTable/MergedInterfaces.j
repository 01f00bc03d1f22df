; a String and a Thread meet at a join as Object; the Thread is then called as a Runnable
.class public MergedInterfaces
.super java/lang/Object
.implements java/lang/Runnable

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public run()V
    .limit stack 2
    invokestatic MergedInterfaces/probe()V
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
    .limit stack 2
    .limit locals 1
    iconst_0
    ifeq Run
    ldc "a string"
    goto Join
Run:
    new java/lang/Thread
    dup
    invokespecial java/lang/Thread/<init>()V
Join:
    astore_0
    ldc "joined"
    invokestatic MergedInterfaces/say(Ljava/lang/String;)V
    aload_0
    invokeinterface java/lang/Runnable/run()V 1
    ldc "ran"
    invokestatic MergedInterfaces/say(Ljava/lang/String;)V
    return
.end method
