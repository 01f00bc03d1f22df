; A cast to an array of a class that does not exist, after an allocation the escape analysis
; models: the compiled cast method raises NoClassDefFoundError where java does, and the compile
; leaves nothing pending on the thread that asked for it.
.class public CastMissing
.super java/lang/Object

.method public static cast(I)I
  .limit stack 2
  .limit locals 2
  iload_0
  anewarray java/lang/String
  astore_1
  iload_0
  iconst_2
  if_icmplt Done
  aload_1
  checkcast [LMissingElement;
  pop
Done:
  aload_1
  instanceof [Ljava/lang/Object;
  aload_1
  arraylength
  iadd
  ireturn
.end method

.method public static attempt(I)V
  .limit stack 3
  .limit locals 1
  getstatic java/lang/System/out Ljava/io/PrintStream;
  iload_0
  invokestatic CastMissing/cast(I)I
  invokevirtual java/io/PrintStream/println(I)V
  return
.end method

.method public static main([Ljava/lang/String;)V
  .limit stack 3
  .limit locals 2
  iconst_0
  istore_1
Loop:
  iload_1
  iconst_4
  if_icmpge End
Try:
  iload_1
  invokestatic CastMissing/attempt(I)V
EndTry:
  goto Next
Handler:
  invokevirtual java/lang/Object/getClass()Ljava/lang/Class;
  invokevirtual java/lang/Class/getName()Ljava/lang/String;
  getstatic java/lang/System/out Ljava/io/PrintStream;
  swap
  invokevirtual java/io/PrintStream/println(Ljava/lang/String;)V
Next:
  iinc 1 1
  goto Loop
End:
  return
.catch java/lang/NoClassDefFoundError from Try to EndTry using Handler
.end method
