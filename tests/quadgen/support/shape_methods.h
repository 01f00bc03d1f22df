// Stack-form methods typed into the text builder (stack_code.h) after the bytecode of a real
// method, each naming the fixture method it transcribes (tests/quadgen/fixtures: javac's
// StackShapes.java and the jasmin JsrShapes.j). The register-assignment tests check hand-worked
// expectations on the typed form; fixture_shapes_test runs both forms through the front end's
// output and the stack simulation and compares them, so a slip in a transcription shows.
#pragma once

#include "support/stack_code.h"

struct shape_method {
  const char *name;
  sc_method method;
  const char *cls, *fixture, *descriptor;  // the fixture method
  bool subroutines = false;                // the subroutines stay (no subroutine inlining)
};

// static int add(int a, int b) { return a + b; }
//   iload_0 iload_1 iadd ireturn
inline constexpr shape_method kShapeAdd{
    "add", {"B1: return\nC1: iload 0; iload 1; iop2 1; ireturn\n", 2, 2, "(II)I"},
    "StackShapes", "add", "(II)I"};

// static int sum(int[] a) { int s = 0; for (int i = 0; i < a.length; i++) s += a[i]; return s; }
//   0: iconst_0 istore_1 iconst_0 istore_2
//   4: iload_2 aload_0 arraylength if_icmpge 22
//  10: iload_1 aload_0 iload_2 iaload iadd istore_1 iinc 2,1 goto 4
//  22: iload_1 ireturn
inline constexpr shape_method kShapeSumLoop{
    "sum_loop",
    {"B1: fall\nB2: if B4\nB3: goto B2\nB4: return\n"
     "C1: iconst 0; istore 1; iconst 0; istore 2\n"
     "C2: iload 2; aload 0; arraylength; icmp2/0 B4 h0=7\n"
     "C3: iload 1; aload 0; iload 2; iaload 1; iop2 1; istore 1; iinc 2 h1=1; goto B2\n"
     "C4: iload 1; ireturn\n",
     3, 3, "([I)I"},
    "StackShapes", "sum", "([I)I"};

// static double la(long a, double b) { return (a * 2L + 1) * b; }
//   lload_0 ldc2_w 2 lmul lconst_1 ladd l2d dload_2 dmul dreturn
inline constexpr shape_method kShapeLongAndDouble{
    "long_and_double",
    {"B1: return\nC1: lload 0; lconst 2; lop2 3; lconst -1; lop2 1; l2d 51; dload 2; dop2 3; dreturn\n", 4, 4,
     "(JD)D"},
    "StackShapes", "la", "(JD)D"};

// static float mix(int i, float f) { return i * f + i; }
//   iload_0 i2f fload_1 fmul iload_0 i2f fadd freturn
inline constexpr shape_method kShapeMixedIntFloat{
    "mixed_int_float",
    {"B1: return\nC1: iload 0; i2f 50; fload 1; fop2 3; iload 0; i2f 50; fop2 1; freturn\n", 2, 2, "(IF)F"},
    "StackShapes", "mix", "(IF)F"};

// lload_0 dup2 ladd lreturn, and the double form.
inline constexpr shape_method kShapeDup2Long{
    "dup2_long", {"B1: return\nC1: lload 0; dup2; lop2 1; lreturn\n", 4, 2, "(J)J"},
    "JsrShapes", "dup2Long", "(J)J"};
inline constexpr shape_method kShapeDup2Double{
    "dup2_double", {"B1: return\nC1: dload 0; dup2; dop2 3; dreturn\n", 4, 2, "(D)D"},
    "JsrShapes", "dup2Double", "(D)D"};

// iconst_1 aload_0 athrow: the throw leaves an empty stack.
inline constexpr shape_method kShapeThrow{
    "athrow", {"B1: throw\nC1: iconst 1; aload 0; athrow\n", 2, 1, "(Ljava/lang/Object;)V"},
    "JsrShapes", "throwIt", "(Ljava/lang/Object;)V"};

// static void handler() { int a; try { a = 1; } catch (Throwable t) { } }
//   0: iconst_1 istore_0   2: goto 8   5: astore_1   8: return   (range 0..2 -> 5)
// The goto lies after the range, so it is a block of its own.
inline constexpr shape_method kShapeHandler{
    "handler",
    {"B1: fall\nB2: goto B4\nB3: fall\nB4: return\neh B1 B2 -> B3\n"
     "C1: iconst 1; istore 0\nC2: goto B4\nC3: astore 1\nC4: return\n",
     1, 2},
    "StackShapes", "handler", "()V"};

// static void st(Object[] a, Object o) { a[0] = o; }
inline constexpr shape_method kShapeAastore{
    "aastore",
    {"B1: return\nC1: aload 0; iconst 0; aload 1; aastore 2; return\n", 3, 2,
     "([Ljava/lang/Object;Ljava/lang/Object;)V"},
    "StackShapes", "st", "([Ljava/lang/Object;Ljava/lang/Object;)V"};

// synchronized int get() { return this.f; }
inline constexpr shape_method kShapeSynchronizedGetfield{
    "synchronized_getfield", {"B1: return\nC1: aload 0; igetfield; ireturn\n", 1, 1, "()I", 0x0020},
    "StackShapes", "get", "()I"};

// iload_0 aload_1 swap pop pop return
inline constexpr shape_method kShapeSwapIntRef{
    "swap_int_ref", {"B1: return\nC1: iload 0; aload 1; swap; pop; pop; return\n", 2, 2, "(ILjava/lang/Object;)V"},
    "JsrShapes", "swapIntRef", "(ILjava/lang/Object;)V"};

// A float parameter reused as an int local: fload_0 f2i istore_0 iload_0 ireturn
inline constexpr shape_method kShapeFloatParamReused{
    "float_param_reused", {"B1: return\nC1: fload 0; f2i 42; istore 0; iload 0; ireturn\n", 1, 1, "(F)I"},
    "JsrShapes", "floatReused", "(F)I"};

// iconst_5 jsr S istore_0 bipush 6 jsr S istore_0 return   S: astore_1 invokestatic f()V ret 1
inline constexpr shape_method kShapeTwoCallSites{
    "two_call_sites",
    {"B1: jsr B4\nB2: jsr B4\nB3: return\nB4: ret\n"
     "C1: iconst 5; jsr 0 t=B4\n"
     "C2: istore 0; iconst 6; jsr 0 t=B4\n"
     "C3: istore 0; return\n"
     "C4: astore 1; vinvoke/1 nargs=0; ret 1\n",
     2, 2},
    "JsrShapes", "twoCallSites", "()V", true};

// jsr S invokestatic f()V pop return   S: astore_0 iconst_3 ret 0
inline constexpr shape_method kShapeSubroutinePushes{
    "subroutine_pushes",
    {"B1: jsr B3\nB2: return\nB3: ret\n"
     "C1: jsr 0 t=B3\nC2: vinvoke/1 nargs=0; pop; return\nC3: astore 0; iconst 3; ret 0\n",
     1, 1},
    "JsrShapes", "pushes", "()V", true};

// jsr L pop L: return   (the ordinary flow reaches the subroutine's entry too)
inline constexpr shape_method kShapeEntryReachedElsewhere{
    "entry_reached_elsewhere",
    {"B1: jsr B3\nB2: fall\nB3: return\nC1: jsr 0 t=B3\nC2: pop\nC3: return\n", 1, 1},
    "JsrShapes", "elsewhere", "()V", true};

inline constexpr const shape_method *kShapeMethods[] = {
    &kShapeAdd,          &kShapeSumLoop,        &kShapeLongAndDouble,         &kShapeMixedIntFloat,
    &kShapeDup2Long,     &kShapeDup2Double,     &kShapeThrow,                 &kShapeHandler,
    &kShapeAastore,      &kShapeSynchronizedGetfield, &kShapeSwapIntRef,      &kShapeFloatParamReused,
    &kShapeTwoCallSites, &kShapeSubroutinePushes, &kShapeEntryReachedElsewhere,
};
