; Values a subroutine leaves for the code after its return point: t = a + b; x = t inside the
; subroutine with t read after the return, and an array made inside it and read after. The return
; point sees what the subroutine defined only through the ret, which must count as their use.
.class public JsrDead
.super java/lang/Object

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

; t = a + b and x = t in the subroutine; returns t * 10 + x
.method static sumAfter(II)I
    .limit stack 3
    .limit locals 5
    jsr Sub
    iload_2
    bipush 10
    imul
    iload_3
    iadd
    ireturn
Sub:
    astore 4
    iload_0
    iload_1
    iadd
    istore_2
    iload_2
    istore_3
    ret 4
.end method

; an array of three made and filled in the subroutine, read after its return
.method static arrayAfter(I)I
    .limit stack 4
    .limit locals 3
    jsr Sub
    aload_1
    iconst_2
    iaload
    ireturn
Sub:
    astore_2
    iconst_3
    newarray int
    astore_1
    aload_1
    iconst_2
    iload_0
    iastore
    ret 2
.end method

.method public static main([Ljava/lang/String;)V
    .limit stack 4
    .limit locals 3
    iconst_0
    istore_1
    iconst_0
    istore_2
Loop:
    iload_1
    iload_2
    iconst_3
    invokestatic JsrDead/sumAfter(II)I
    iadd
    iload_2
    invokestatic JsrDead/arrayAfter(I)I
    iadd
    istore_1
    iinc 2 1
    iload_2
    sipush 1500
    if_icmplt Loop
    getstatic java/lang/System/out Ljava/io/PrintStream;
    iload_1
    invokevirtual java/io/PrintStream/println(I)V
    getstatic java/lang/System/out Ljava/io/PrintStream;
    iconst_4
    iconst_5
    invokestatic JsrDead/sumAfter(II)I
    invokevirtual java/io/PrintStream/println(I)V
    getstatic java/lang/System/out Ljava/io/PrintStream;
    bipush 42
    invokestatic JsrDead/arrayAfter(I)I
    invokevirtual java/io/PrintStream/println(I)V
    return
.end method
