; twin of FieldOfInt and PutFieldOfInt: the field of an object
.class public FieldOfObject
.super java/lang/Object
.implements java/lang/Runnable
.field public x I

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public run()V
    .limit stack 2
    invokestatic FieldOfObject/probe()V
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
    new FieldOfObject
    dup
    invokespecial FieldOfObject/<init>()V
    dup
    bipush 41
    putfield FieldOfObject/x I
    getfield FieldOfObject/x I
    iconst_1
    iadd
    invokestatic java/lang/Integer/toString(I)Ljava/lang/String;
    invokestatic FieldOfObject/say(Ljava/lang/String;)V
    return
.end method
