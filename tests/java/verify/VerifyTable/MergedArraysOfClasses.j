; arrays of Strings and of Integers meet at a join: their elements are Objects
.class public MergedArraysOfClasses
.super java/lang/Object
.implements java/lang/Runnable

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public run()V
    .limit stack 2
    invokestatic MergedArraysOfClasses/probe()V
    return
.end method

.method static say(Ljava/lang/String;)V
    .limit stack 2
    getstatic java/lang/System/out Ljava/io/PrintStream;
    aload_0
    invokevirtual java/io/PrintStream/println(Ljava/lang/String;)V
    return
.end method

.method static pick(Z)[Ljava/lang/Object;
    .limit stack 4
    .limit locals 1
    iload_0
    ifeq Ints
    iconst_1
    anewarray java/lang/String
    dup
    iconst_0
    ldc "a string element"
    aastore
    goto Join
Ints:
    iconst_1
    anewarray java/lang/Integer
    dup
    iconst_0
    bipush 42
    invokestatic java/lang/Integer/valueOf(I)Ljava/lang/Integer;
    aastore
Join:
    areturn
.end method

.method static probe()V
    .limit stack 2
    iconst_1
    invokestatic MergedArraysOfClasses/pick(Z)[Ljava/lang/Object;
    iconst_0
    aaload
    invokevirtual java/lang/Object/toString()Ljava/lang/String;
    invokestatic MergedArraysOfClasses/say(Ljava/lang/String;)V
    iconst_0
    invokestatic MergedArraysOfClasses/pick(Z)[Ljava/lang/Object;
    iconst_0
    aaload
    invokevirtual java/lang/Object/toString()Ljava/lang/String;
    invokestatic MergedArraysOfClasses/say(Ljava/lang/String;)V
    return
.end method
