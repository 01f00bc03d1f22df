; The class as the program runs with it: it declares neither added() nor twice() any more.
.class DefaultLateImpl
.super java/lang/Object
.implements DefaultLateItf

.method <init>()V
    .limit stack 1
    .limit locals 1
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method
