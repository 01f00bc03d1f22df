; Fails verification on the host JVM (pops an empty stack): the runner must refuse it.
.class public Broken
.super java/lang/Object
.method public static main([Ljava/lang/String;)V
  .limit stack 2
  .limit locals 1
  pop
  return
.end method
