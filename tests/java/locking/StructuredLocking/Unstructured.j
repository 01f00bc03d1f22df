; Methods whose monitor instructions are not structured, which javac never writes: the end of the
; frame releases what it still holds and raises IllegalMonitorStateException.
.class public Unstructured
.super java/lang/Object

.method public <init>()V
  aload_0
  invokespecial java/lang/Object/<init>()V
  return
.end method

; enters and throws, with no handler and no monitorexit
.method public static enterAndThrow(Ljava/lang/Object;)V
  .limit stack 3
  .limit locals 1
  aload_0
  monitorenter
  new java/lang/RuntimeException
  dup
  ldc "thrown while holding the lock"
  invokespecial java/lang/RuntimeException/<init>(Ljava/lang/String;)V
  athrow
.end method

; enters and throws a ThreadDeath, which goes on as it is
.method public static enterAndThrowThreadDeath(Ljava/lang/Object;)V
  .limit stack 2
  .limit locals 1
  aload_0
  monitorenter
  new java/lang/ThreadDeath
  dup
  invokespecial java/lang/ThreadDeath/<init>()V
  athrow
.end method

; enters and returns without monitorexit
.method public static enterAndReturn(Ljava/lang/Object;)V
  .limit stack 1
  .limit locals 1
  aload_0
  monitorenter
  return
.end method

; the same with a result
.method public static enterAndReturnInt(Ljava/lang/Object;)I
  .limit stack 1
  .limit locals 1
  aload_0
  monitorenter
  bipush 7
  ireturn
.end method

; enters twice, exits once
.method public static enterTwiceExitOnce(Ljava/lang/Object;)V
  .limit stack 2
  .limit locals 1
  aload_0
  dup
  monitorenter
  monitorenter
  aload_0
  monitorexit
  return
.end method

; exits a monitor this frame never entered
.method public static exitOnly(Ljava/lang/Object;)V
  .limit stack 1
  .limit locals 1
  aload_0
  monitorexit
  return
.end method

; the same, the exit covered by a handler of this frame, which catches what the exit raises
.method public static exitCovered(Ljava/lang/Object;)Ljava/lang/String;
  .limit stack 1
  .limit locals 2
L1:
  aload_0
  monitorexit
  ldc "exited"
  areturn
L2:
  astore_1
  ldc "caught at the exit"
  areturn
.catch all from L1 to L2 using L2
.end method

; enters and calls a method that throws: the exception passes through this frame
.method public static enterAndCallThrower(Ljava/lang/Object;)V
  .limit stack 1
  .limit locals 1
  aload_0
  monitorenter
  aload_0
  invokestatic Unstructured/thrower(Ljava/lang/Object;)V
  aload_0
  monitorexit
  return
.end method

.method public static thrower(Ljava/lang/Object;)V
  .limit stack 2
  .limit locals 1
  new java/lang/IllegalStateException
  dup
  invokespecial java/lang/IllegalStateException/<init>()V
  athrow
.end method

; enters and throws, with a handler for any exception that rethrows without exiting
.method public static enterThrowRethrow(Ljava/lang/Object;)V
  .limit stack 2
  .limit locals 2
  aload_0
  monitorenter
L1:
  new java/lang/RuntimeException
  dup
  invokespecial java/lang/RuntimeException/<init>()V
  athrow
L2:
  astore_1
  aload_1
  athrow
.catch all from L1 to L2 using L2
.end method

; enters and returns, the return covered by a handler of this frame, which does not see the
; exception of the frame's end
.method public static returnCovered(Ljava/lang/Object;)I
  .limit stack 1
  .limit locals 2
  aload_0
  monitorenter
L1:
  iconst_1
  ireturn
L2:
  astore_1
  bipush 9
  ireturn
.catch all from L1 to L2 using L2
.end method

; a synchronized method that releases its own lock by monitorexit
.method public synchronized exitThis()V
  .limit stack 1
  .limit locals 1
  aload_0
  monitorexit
  return
.end method

; the same, the exit covered by a handler (which sees nothing: the exit itself succeeds)
.method public synchronized exitThisCovered()Ljava/lang/String;
  .limit stack 1
  .limit locals 2
L1:
  aload_0
  monitorexit
  ldc "exited"
  areturn
L2:
  astore_1
  ldc "caught at the exit"
  areturn
.catch all from L1 to L2 using L2
.end method

; enters a and b, exits a, then b: structured, though not nested
.method public static crossed(Ljava/lang/Object;Ljava/lang/Object;)V
  .limit stack 1
  .limit locals 2
  aload_0
  monitorenter
  aload_1
  monitorenter
  aload_0
  monitorexit
  aload_1
  monitorexit
  return
.end method

; holds the monitor while its callee ends unbalanced, catches the callee's exception, exits and
; returns normally
.method public static catchesInside(Ljava/lang/Object;)Ljava/lang/String;
  .limit stack 2
  .limit locals 2
  aload_0
  monitorenter
L1:
  aload_0
  invokestatic Unstructured/enterAndReturn(Ljava/lang/Object;)V
  aload_0
  monitorexit
  ldc "no exception"
  areturn
L2:
  astore_1
  aload_0
  monitorexit
  aload_1
  invokevirtual java/lang/Object/toString()Ljava/lang/String;
  areturn
.catch java/lang/IllegalMonitorStateException from L1 to L2 using L2
.end method
