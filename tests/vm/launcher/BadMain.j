; A main class whose main throws an int: refused by verification before main is looked up.
.class public BadMain
.super java/lang/Object
.method public static main([Ljava/lang/String;)V
  .limit stack 1
  .limit locals 1
  iconst_1
  athrow
.end method
