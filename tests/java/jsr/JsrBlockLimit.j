; Subroutine inlining past the block limit: run's table holds about 150 blocks, but each of the
; 50 calls of Outer gets its own copy of Outer, and each copy's 45 calls of Inner their own copy
; of Inner's 32 blocks: about 72000 blocks in all, more than a block table may hold (block ids of
; the handler table are 16 bits). The compiler gives the method up; it runs interpreted.
.class public JsrBlockLimit
.super java/lang/Object

.method public static run(I)I
  .limit stack 4
  .limit locals 5
  ; local 0: x, 1: the count, 2 and 3: return addresses of Outer and Inner, 4: the exception
  .catch java/lang/ArithmeticException from Lfrom to Lto using Lcatch
  iconst_0
  istore_1
Lfrom:
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  jsr Outer
  iinc 0 3
  ; the count plus the count divided by x - 2405, which raises for x = 5 on entry
  iload_1
  iload_1
  iload_0
  sipush 2405
  isub
  idiv
  iadd
Lto:
  ireturn
Lcatch:
  astore 4
  iload_1
  ineg
  ireturn
Outer:
  astore_2
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  jsr Inner
  iinc 0 1
  ret 2
Inner:
  astore_3
  iload_0
  bipush 31
  iand
  tableswitch 0 29
    C0
    C1
    C2
    C3
    C4
    C5
    C6
    C7
    C8
    C9
    C10
    C11
    C12
    C13
    C14
    C15
    C16
    C17
    C18
    C19
    C20
    C21
    C22
    C23
    C24
    C25
    C26
    C27
    C28
    C29
    default : Cd
C0:
  iinc 1 1
  goto Cd
C1:
  iinc 1 2
  goto Cd
C2:
  iinc 1 3
  goto Cd
C3:
  iinc 1 4
  goto Cd
C4:
  iinc 1 5
  goto Cd
C5:
  iinc 1 6
  goto Cd
C6:
  iinc 1 7
  goto Cd
C7:
  iinc 1 8
  goto Cd
C8:
  iinc 1 9
  goto Cd
C9:
  iinc 1 10
  goto Cd
C10:
  iinc 1 11
  goto Cd
C11:
  iinc 1 12
  goto Cd
C12:
  iinc 1 13
  goto Cd
C13:
  iinc 1 14
  goto Cd
C14:
  iinc 1 15
  goto Cd
C15:
  iinc 1 16
  goto Cd
C16:
  iinc 1 17
  goto Cd
C17:
  iinc 1 18
  goto Cd
C18:
  iinc 1 19
  goto Cd
C19:
  iinc 1 20
  goto Cd
C20:
  iinc 1 21
  goto Cd
C21:
  iinc 1 22
  goto Cd
C22:
  iinc 1 23
  goto Cd
C23:
  iinc 1 24
  goto Cd
C24:
  iinc 1 25
  goto Cd
C25:
  iinc 1 26
  goto Cd
C26:
  iinc 1 27
  goto Cd
C27:
  iinc 1 28
  goto Cd
C28:
  iinc 1 29
  goto Cd
C29:
  iinc 1 30
  goto Cd
Cd:
  ret 3
.end method

.method public static main([Ljava/lang/String;)V
  .limit stack 3
  .limit locals 2
  getstatic java/lang/System/out Ljava/io/PrintStream;
  ldc 0
  invokestatic JsrBlockLimit/run(I)I
  invokevirtual java/io/PrintStream/println(I)V
  getstatic java/lang/System/out Ljava/io/PrintStream;
  ldc 1
  invokestatic JsrBlockLimit/run(I)I
  invokevirtual java/io/PrintStream/println(I)V
  getstatic java/lang/System/out Ljava/io/PrintStream;
  ldc 7
  invokestatic JsrBlockLimit/run(I)I
  invokevirtual java/io/PrintStream/println(I)V
  getstatic java/lang/System/out Ljava/io/PrintStream;
  ldc 31
  invokestatic JsrBlockLimit/run(I)I
  invokevirtual java/io/PrintStream/println(I)V
  getstatic java/lang/System/out Ljava/io/PrintStream;
  ldc 5
  invokestatic JsrBlockLimit/run(I)I
  invokevirtual java/io/PrintStream/println(I)V
  getstatic java/lang/System/out Ljava/io/PrintStream;
  ldc 100000
  invokestatic JsrBlockLimit/run(I)I
  invokevirtual java/io/PrintStream/println(I)V
  return
.end method
