; MmHolder as the program runs with it: gone, igone, sm and vm are missing, closed and iclosed
; are private.
.class MmHolder
.super java/lang/Object
.field private static closed I
.field private iclosed I

.method <init>()V
    .limit stack 1
    .limit locals 1
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method
