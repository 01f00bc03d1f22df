; twin of SubroutineClobbersLocal: one subroutine called where local 1 holds an int and where it holds a String; it leaves local 1 alone, so each caller reads its own type back
.class public SubroutineTwoSites
.super java/lang/Object
.implements java/lang/Runnable

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public run()V
    .limit stack 2
    invokestatic SubroutineTwoSites/probe()V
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
    .limit locals 2
    iconst_3
    istore_1
    jsr Sub
    iload_1
    invokestatic java/lang/Integer/toString(I)Ljava/lang/String;
    invokestatic SubroutineTwoSites/say(Ljava/lang/String;)V
    ldc "a string kept"
    astore_1
    jsr Sub
    aload_1
    invokestatic SubroutineTwoSites/say(Ljava/lang/String;)V
    return
Sub:
    astore_0
    ldc "in the subroutine"
    invokestatic SubroutineTwoSites/say(Ljava/lang/String;)V
    ret 0
.end method
