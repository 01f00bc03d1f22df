; The class as it runs: the same fields, now final. Its own methods may still store them (a class
; file of version 52, where the class's other methods may as well as its initialisers).
; class-file-version: 52
.class public Holder
.super java/lang/Object
.field public final i I
.field public final j J
.field public final f F
.field public final d D
.field public final a Ljava/lang/Object;
.field public static final si I
.field public static final sj J
.field public static final sf F
.field public static final sd D
.field public static final sa Ljava/lang/Object;

.method public <init>()V
  .limit stack 3
  aload_0
  invokespecial java/lang/Object/<init>()V
  aload_0
  iconst_1
  putfield Holder/i I
  aload_0
  ldc2_w 2
  putfield Holder/j J
  aload_0
  ldc "initial"
  putfield Holder/a Ljava/lang/Object;
  return
.end method

.method public setOwn(I)V
  .limit stack 2
  .limit locals 2
  aload_0
  iload_1
  putfield Holder/i I
  return
.end method

.method public static setOwnStatic(I)V
  .limit stack 1
  .limit locals 1
  iload_0
  putstatic Holder/si I
  return
.end method
