; Stores of ints that are not 0 or 1 into booleans: a boolean field, a boolean static and a
; boolean[] element keep the value's low bit; a byte[] element through the same code keeps its low
; eight bits. Each store also reads back in the same method (the compiler may keep the stored value).
.class public BsStores
.super java/lang/Object
.field public z Z
.field public static sz Z

.method public <init>()V
  aload_0
  invokespecial java/lang/Object/<init>()V
  return
.end method

.method public static putField(LBsStores;I)I
  .limit stack 2
  .limit locals 2
  aload_0
  iload_1
  putfield BsStores/z Z
  aload_0
  getfield BsStores/z Z
  ireturn
.end method

.method public static getField(LBsStores;)I
  .limit stack 1
  .limit locals 1
  aload_0
  getfield BsStores/z Z
  ireturn
.end method

.method public static putStatic(I)I
  .limit stack 1
  .limit locals 1
  iload_0
  putstatic BsStores/sz Z
  getstatic BsStores/sz Z
  ireturn
.end method

.method public static getStatic()I
  .limit stack 1
  .limit locals 0
  getstatic BsStores/sz Z
  ireturn
.end method

.method public static storeBoolean([ZII)I
  .limit stack 3
  .limit locals 3
  aload_0
  iload_1
  iload_2
  bastore
  aload_0
  iload_1
  baload
  ireturn
.end method

.method public static storeByte([BII)I
  .limit stack 3
  .limit locals 3
  aload_0
  iload_1
  iload_2
  bastore
  aload_0
  iload_1
  baload
  ireturn
.end method
