; Stores of ints outside a field's range into byte, char and short fields and statics: the field
; keeps the value narrowed as i2b, i2c and i2s would (javac always narrows first; these methods do
; not). Each store reads back in the same method (the compiler may keep the stored value); the
; constant stores narrow a value known when the method compiles. castore and sastore into a char[]
; and a short[] through the same code keep the low sixteen bits.
.class public NsStores
.super java/lang/Object
.field public b B
.field public c C
.field public s S
.field public static sb B
.field public static sc C
.field public static ss S

.method public <init>()V
  aload_0
  invokespecial java/lang/Object/<init>()V
  return
.end method

; The three instance fields stored with v, each read back: (b & 0xff) << 16 ^ c ^ s << 8, so that
; every bit of the three narrowed values shows.
.method public static putFields(LNsStores;I)I
  .limit stack 4
  .limit locals 2
  aload_0
  iload_1
  putfield NsStores/b B
  aload_0
  iload_1
  putfield NsStores/c C
  aload_0
  iload_1
  putfield NsStores/s S
  aload_0
  getfield NsStores/b B
  sipush 255
  iand
  bipush 16
  ishl
  aload_0
  getfield NsStores/c C
  ixor
  aload_0
  getfield NsStores/s S
  bipush 8
  ishl
  ixor
  ireturn
.end method

.method public static getByte(LNsStores;)I
  .limit stack 1
  .limit locals 1
  aload_0
  getfield NsStores/b B
  ireturn
.end method

.method public static getChar(LNsStores;)I
  .limit stack 1
  .limit locals 1
  aload_0
  getfield NsStores/c C
  ireturn
.end method

.method public static getShort(LNsStores;)I
  .limit stack 1
  .limit locals 1
  aload_0
  getfield NsStores/s S
  ireturn
.end method

; The byte static stored and read back (one field per method, so that the value read is the
; store's own).
.method public static putStaticByte(I)I
  .limit stack 1
  .limit locals 1
  iload_0
  putstatic NsStores/sb B
  getstatic NsStores/sb B
  ireturn
.end method

.method public static putStaticChar(I)I
  .limit stack 1
  .limit locals 1
  iload_0
  putstatic NsStores/sc C
  getstatic NsStores/sc C
  ireturn
.end method

.method public static putStaticShort(I)I
  .limit stack 1
  .limit locals 1
  iload_0
  putstatic NsStores/ss S
  getstatic NsStores/ss S
  ireturn
.end method

.method public static getStatics()Ljava/lang/String;
  .limit stack 3
  .limit locals 0
  new java/lang/StringBuilder
  dup
  invokespecial java/lang/StringBuilder/<init>()V
  getstatic NsStores/sb B
  invokevirtual java/lang/StringBuilder/append(I)Ljava/lang/StringBuilder;
  bipush 32
  invokevirtual java/lang/StringBuilder/append(C)Ljava/lang/StringBuilder;
  getstatic NsStores/sc C
  invokevirtual java/lang/StringBuilder/append(I)Ljava/lang/StringBuilder;
  bipush 32
  invokevirtual java/lang/StringBuilder/append(C)Ljava/lang/StringBuilder;
  getstatic NsStores/ss S
  invokevirtual java/lang/StringBuilder/append(I)Ljava/lang/StringBuilder;
  invokevirtual java/lang/StringBuilder/toString()Ljava/lang/String;
  areturn
.end method

; Constants no narrowing fits: 0x1ff80 into every field and static.
.method public static putConstants(LNsStores;)V
  .limit stack 2
  .limit locals 1
  aload_0
  ldc 130944
  putfield NsStores/b B
  aload_0
  ldc 130944
  putfield NsStores/c C
  aload_0
  ldc 130944
  putfield NsStores/s S
  ldc 130944
  putstatic NsStores/sb B
  ldc 130944
  putstatic NsStores/sc C
  ldc 130944
  putstatic NsStores/ss S
  return
.end method

.method public static storeChar([CII)I
  .limit stack 3
  .limit locals 3
  aload_0
  iload_1
  iload_2
  castore
  aload_0
  iload_1
  caload
  ireturn
.end method

.method public static storeShort([SII)I
  .limit stack 3
  .limit locals 3
  aload_0
  iload_1
  iload_2
  sastore
  aload_0
  iload_1
  saload
  ireturn
.end method
