; Byte, char, short and boolean fields and statics stored with whole ints (javac would narrow them
; first; puts does not): compiled with no constant-pool entry resolved, every store is a site
; resolved at its first execution, whose resolved code must narrow the int as the field's type does.
.class public LateNarrow
.super java/lang/Object
.field public b B
.field public c C
.field public s S
.field public z Z
.field public volatile vb B
.field public static sb B
.field public static sc C
.field public static ss S
.field public static sz Z
.field public static volatile svc C

.method public <init>()V
  aload_0
  invokespecial java/lang/Object/<init>()V
  return
.end method

.method public static puts(LLateNarrow;I)V
  .limit stack 2
  .limit locals 2
  aload_0
  iload_1
  putfield LateNarrow/b B
  aload_0
  iload_1
  putfield LateNarrow/c C
  aload_0
  iload_1
  putfield LateNarrow/s S
  aload_0
  iload_1
  putfield LateNarrow/z Z
  aload_0
  iload_1
  putfield LateNarrow/vb B
  iload_1
  putstatic LateNarrow/sb B
  iload_1
  putstatic LateNarrow/sc C
  iload_1
  putstatic LateNarrow/ss S
  iload_1
  putstatic LateNarrow/sz Z
  iload_1
  putstatic LateNarrow/svc C
  return
.end method
