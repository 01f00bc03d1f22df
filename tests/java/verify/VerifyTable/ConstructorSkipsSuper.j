; a constructor that returns without calling its superclass constructor
.class public ConstructorSkipsSuper
.super java/lang/Object
.implements java/lang/Runnable

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public run()V
    .limit stack 2
    invokestatic ConstructorSkipsSuper/probe()V
    return
.end method

.method static say(Ljava/lang/String;)V
    .limit stack 2
    getstatic java/lang/System/out Ljava/io/PrintStream;
    aload_0
    invokevirtual java/io/PrintStream/println(Ljava/lang/String;)V
    return
.end method

.method public <init>(I)V
    .limit stack 1
    .limit locals 2
    return
.end method

.method static probe()V
    .limit stack 3
    new ConstructorSkipsSuper
    dup
    iconst_1
    invokespecial ConstructorSkipsSuper/<init>(I)V
    pop
    return
.end method
