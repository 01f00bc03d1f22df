; class-file-version: 52
; The interface as the program runs with it: two default methods.
.interface abstract DefaultLateItf
.super java/lang/Object

.method public added()I
    .limit stack 1
    .limit locals 1
    bipush 41
    ireturn
.end method

.method public twice(I)I
    .limit stack 2
    .limit locals 2
    iload_1
    iconst_2
    imul
    ireturn
.end method
