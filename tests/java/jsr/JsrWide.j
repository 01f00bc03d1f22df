; ret from a local above 255 (wide astore and wide ret of the return address).
.class public JsrWide
.super java/lang/Object

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method public static main([Ljava/lang/String;)V
    .limit stack 3
    .limit locals 400
    sipush 1234
    istore 300
    jsr Sub
    getstatic java/lang/System/out Ljava/io/PrintStream;
    iload 300
    invokevirtual java/io/PrintStream/println(I)V
    jsr Sub
    getstatic java/lang/System/out Ljava/io/PrintStream;
    iload 300
    invokevirtual java/io/PrintStream/println(I)V
    return
Sub:
    astore 350
    getstatic java/lang/System/out Ljava/io/PrintStream;
    ldc "wide subroutine"
    invokevirtual java/io/PrintStream/println(Ljava/lang/String;)V
    iinc 300 1000
    ret 350
.end method
