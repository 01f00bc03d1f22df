; a subroutine that calls another, each returning through its own address
.class public NestedSubroutines
.super java/lang/Object
.implements java/lang/Runnable

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public run()V
    .limit stack 2
    invokestatic NestedSubroutines/probe()V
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
    .limit stack 1
    .limit locals 3
    ldc "outer local kept"
    astore_2
    jsr Outer
    aload_2
    invokestatic NestedSubroutines/say(Ljava/lang/String;)V
    return
Outer:
    astore_0
    jsr Inner
    ldc "back in the outer subroutine"
    invokestatic NestedSubroutines/say(Ljava/lang/String;)V
    ret 0
Inner:
    astore_1
    ldc "in the inner subroutine"
    invokestatic NestedSubroutines/say(Ljava/lang/String;)V
    ret 1
.end method
