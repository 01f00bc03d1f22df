; Call sites that do not suit the methods they name: a static call of an instance method, virtual
; and special calls of a static method, and a call of a method of a class that does not exist. The
; class is never initialised (so never verified): the tests only read its constant pool.
.class public LateCallsWrong
.super java/lang/Object

.method public static wrongStatic()I
  .limit stack 1
  .limit locals 0
  invokestatic LateSites/inst()I
  ireturn
.end method

.method public static wrongVirtual(LLateSites;)V
  .limit stack 1
  .limit locals 1
  aload_0
  invokevirtual LateSites/own()V
  return
.end method

.method public static wrongSpecial(LLateSites;)V
  .limit stack 1
  .limit locals 1
  aload_0
  invokespecial LateSites/text()Ljava/lang/String;
  pop
  return
.end method

.method public static gone()I
  .limit stack 1
  .limit locals 0
  invokestatic LateSitesGone/m()I
  ireturn
.end method
