; Sites of a class that does not exist: a static load, a static store, a field load, a static and
; a virtual call (on a null receiver: the missing class is found first).
; The use* methods compile at their first call with their references unresolved; each execution
; of a site tries the resolution again and raises NoClassDefFoundError there, which main catches,
; twice for each site.
.class public LateLink
.super java/lang/Object
.field static box LLateMissing;

.method public static useGet()I
  .limit stack 1
  .limit locals 0
  getstatic LateMissing/x I
  ireturn
.end method

.method public static usePut(I)V
  .limit stack 1
  .limit locals 1
  iload_0
  putstatic LateMissing/x I
  return
.end method

.method public static useField()I
  .limit stack 1
  .limit locals 0
  getstatic LateLink/box LLateMissing;
  getfield LateMissing/f I
  ireturn
.end method

.method public static useCall()I
  .limit stack 1
  .limit locals 0
  invokestatic LateMissing/m()I
  ireturn
.end method

.method public static useVirtual()I
  .limit stack 1
  .limit locals 0
  getstatic LateLink/box LLateMissing;
  invokevirtual LateMissing/v()I
  ireturn
.end method

; Runs site k (0-4) and prints its result, or the class of what it raised.
.method public static attempt(I)V
  .limit stack 3
  .limit locals 2
  .catch java/lang/Throwable from Lfrom to Lto using Lcaught
Lfrom:
  iload_0
  tableswitch 0 4
    Lget
    Lput
    Lfield
    Lcall
    Lvirtual
    default : Lcall
Lget:
  invokestatic LateLink/useGet()I
  goto Lprint
Lput:
  iload_0
  invokestatic LateLink/usePut(I)V
  iconst_0
  goto Lprint
Lfield:
  invokestatic LateLink/useField()I
  goto Lprint
Lcall:
  invokestatic LateLink/useCall()I
  goto Lprint
Lvirtual:
  invokestatic LateLink/useVirtual()I
Lprint:
  istore_1
  getstatic java/lang/System/out Ljava/io/PrintStream;
  iload_1
  invokevirtual java/io/PrintStream/println(I)V
Lto:
  return
Lcaught:
  astore_1
  getstatic java/lang/System/out Ljava/io/PrintStream;
  aload_1
  invokevirtual java/lang/Object/getClass()Ljava/lang/Class;
  invokevirtual java/lang/Class/getName()Ljava/lang/String;
  invokevirtual java/io/PrintStream/println(Ljava/lang/String;)V
  return
.end method

.method public static main([Ljava/lang/String;)V
  .limit stack 2
  .limit locals 1
  iconst_0
  istore_0
Lloop:
  iload_0
  iconst_5
  irem
  invokestatic LateLink/attempt(I)V
  iinc 0 1
  iload_0
  bipush 10
  if_icmplt Lloop
  return
.end method
