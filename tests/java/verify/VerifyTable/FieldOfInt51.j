; getfield on an int (checked as a class file of version 51)
; class-file-version: 51
.class public FieldOfInt51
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
    invokestatic FieldOfInt51/probe()V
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
    iconst_5
    getfield FieldOfInt51/x I
    pop
    return
.end method
