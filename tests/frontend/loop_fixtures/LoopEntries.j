; A loop entered in the middle of its body: the method jumps straight to the second block of the
; loop as well as to its first.
.class public LoopEntries
.super java/lang/Object

.method public static midEntry(II)I
  .limit stack 2
  .limit locals 2
  iload_0
  ifne Second
First:
  iinc 0 1
Second:
  iinc 1 -1
  iload_1
  ifgt First
  iload_0
  ireturn
.end method
