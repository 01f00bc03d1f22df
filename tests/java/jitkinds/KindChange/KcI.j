; class-file-version: 52
; KcI as the program runs with it: ii is a static method of the interface.
.interface abstract KcI
.super java/lang/Object

.method public static ii(I)I
    .limit stack 2
    .limit locals 1
    iload_0
    bipush 6
    iadd
    ireturn
.end method
