; KcA as the program runs with it: im and sp static, sm an instance method, f static, s not.
.class KcA
.super java/lang/Object
.field static f I
.field s I

.method <init>()V
    .limit stack 1
    .limit locals 1
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method static im(I)I
    .limit stack 2
    .limit locals 1
    iload_0
    iconst_1
    iadd
    ireturn
.end method

.method sm(I)I
    .limit stack 2
    .limit locals 2
    iload_1
    iconst_2
    iadd
    ireturn
.end method

.method static sp(I)I
    .limit stack 2
    .limit locals 1
    iload_0
    iconst_5
    iadd
    ireturn
.end method
