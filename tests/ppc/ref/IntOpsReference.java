// Writes, as a C++ header, the results the JVM gives for the int and long operations that the
// encoder tests execute: every operation code over a table of operand pairs, with a flag for the
// cases that throw ArithmeticException. Run at build time by the machine's own java.
import java.io.PrintStream;
import java.util.Random;

public class IntOpsReference {
  // Operation codes of the quadruples' sub-operation numbering.
  static final int ADD = 1, SUB = 2, MUL = 3, AND = 4, OR = 5, XOR = 6, MAX = 7, MIN = 8, DIV = 12,
      REM = 13, SHL = 14, SHR = 15, USHR = 17, ROTL = 18, ROTR = 19, SCALE = 22;
  static final int NEG = 24, ABS = 25, NOT = 26, BOOLNOT = 40, X2I = 42, X2S = 44, X2C = 45,
      X2B = 46, X2UB = 47, X2Z = 48;

  static final int[] INT_BIN = {ADD, SUB, MUL, AND, OR, XOR, MAX, MIN, DIV, REM, SHL, SHR, USHR,
                                ROTL, ROTR, SCALE};
  static final int[] INT_UN = {NEG, ABS, NOT, BOOLNOT, X2I, X2S, X2C, X2B, X2UB, X2Z};
  static final int[] LONG_BIN = {ADD, SUB, MUL, AND, OR, XOR, MAX, MIN, DIV, SHL, SHR, USHR};
  static final int[] LONG_UN = {NEG, ABS};

  static int[] intOperands() {
    int[] fixed = {0, 1, -1, 2, -2, 3, -3, 7, -7, 8, -8, 31, 32, 33, 63, 64, 0x7fff, 0x8000,
                   -0x8000, -0x8001, 0xffff, 0x10000, 0x12345678, Integer.MAX_VALUE,
                   Integer.MIN_VALUE, Integer.MIN_VALUE + 1};
    Random r = new Random(20261227);
    int[] all = new int[fixed.length + 16];
    System.arraycopy(fixed, 0, all, 0, fixed.length);
    for (int i = 0; i < 16; i++) all[fixed.length + i] = r.nextInt();
    return all;
  }

  static long[] longOperands() {
    long[] fixed = {0, 1, -1, 2, -2, 3, -3, 7, -8, 31, 32, 33, 63, 64, 65, 0x7fff, 0x8000, -0x8000,
                    -0x8001, 0xffff, 0x10000, 0x12345678, 0x7fffffffL, 0x80000000L, 0xffffffffL,
                    0x100000000L, 0x100000001L, 0x123456789abcdefL, Integer.MIN_VALUE,
                    Long.MAX_VALUE, Long.MIN_VALUE, Long.MIN_VALUE + 1};
    Random r = new Random(19700101);
    long[] all = new long[fixed.length + 8];
    System.arraycopy(fixed, 0, all, 0, fixed.length);
    for (int i = 0; i < 8; i++) all[fixed.length + i] = r.nextLong();
    return all;
  }

  static int intBin(int op, int a, int b) {
    switch (op) {
      case ADD: return a + b;
      case SUB: return a - b;
      case MUL: return a * b;
      case AND: return a & b;
      case OR: return a | b;
      case XOR: return a ^ b;
      case MAX: return Math.max(a, b);
      case MIN: return Math.min(a, b);
      case DIV: return a / b;
      case REM: return a % b;
      case SHL: case SCALE: return a << b;
      case SHR: return a >> b;
      case USHR: return a >>> b;
      case ROTL: return Integer.rotateLeft(a, b);
      case ROTR: return Integer.rotateRight(a, b);
    }
    throw new IllegalArgumentException("op " + op);
  }

  static int intUn(int op, int a) {
    switch (op) {
      case NEG: return -a;
      case ABS: return Math.abs(a);
      case NOT: return a == 0 ? 1 : 0;
      case BOOLNOT: return a ^ 1;
      case X2I: return a;
      case X2S: return (short) a;
      case X2C: return (char) a;
      case X2B: return (byte) a;
      case X2UB: return a & 0xff;
      case X2Z: return a != 0 ? 1 : 0;
    }
    throw new IllegalArgumentException("op " + op);
  }

  static long longBin(int op, long a, long b) {
    switch (op) {
      case ADD: return a + b;
      case SUB: return a - b;
      case MUL: return a * b;
      case AND: return a & b;
      case OR: return a | b;
      case XOR: return a ^ b;
      case MAX: return Math.max(a, b);
      case MIN: return Math.min(a, b);
      case DIV: return a / b;
      case SHL: return a << b;
      case SHR: return a >> b;
      case USHR: return a >>> b;
    }
    throw new IllegalArgumentException("op " + op);
  }

  static long longUn(int op, long a) {
    switch (op) {
      case NEG: return -a;
      case ABS: return Math.abs(a);
    }
    throw new IllegalArgumentException("op " + op);
  }

  static String lit(long v) {
    return v == Long.MIN_VALUE ? "INT64_MIN" : v + "LL";
  }

  public static void main(String[] args) throws Exception {
    PrintStream o = new PrintStream(args[0]);
    o.println("// Generated at build time by IntOpsReference.java from the JVM's results; do not edit.");
    o.println("#pragma once");
    o.println("#include <cstdint>");
    o.println("struct IntBinRef { int code; int32_t a, b, r; int exc; };");
    o.println("struct IntUnRef { int code; int32_t a, r; };");
    o.println("struct LongBinRef { int code; int64_t a, b, r; int exc; };");
    o.println("struct LongUnRef { int code; int64_t a, r; };");
    int[] ia = intOperands();
    long[] la = longOperands();
    o.println("static const int32_t int_operands[] = {");
    for (int v : ia) o.println("  " + v + ",");
    o.println("};");
    o.println("static const int64_t long_operands[] = {");
    for (long v : la) o.println("  " + lit(v) + ",");
    o.println("};");
    o.println("static const IntBinRef int_bin_ref[] = {");
    for (int op : INT_BIN)
      for (int a : ia)
        for (int b : ia) {
          int r = 0, exc = 0;
          try { r = intBin(op, a, b); } catch (ArithmeticException e) { exc = 1; }
          o.println("  {" + op + ", " + a + ", " + b + ", " + r + ", " + exc + "},");
        }
    o.println("};");
    o.println("static const IntUnRef int_un_ref[] = {");
    for (int op : INT_UN)
      for (int a : ia) {
        if (op == BOOLNOT && a != 0 && a != 1) continue;  // only generated for booleans
        o.println("  {" + op + ", " + a + ", " + intUn(op, a) + "},");
      }
    o.println("};");
    o.println("static const LongBinRef long_bin_ref[] = {");
    for (int op : LONG_BIN)
      for (long a : la)
        for (long b : la) {
          long r = 0;
          int exc = 0;
          try { r = longBin(op, a, b); } catch (ArithmeticException e) { exc = 1; }
          o.println("  {" + op + ", " + lit(a) + ", " + lit(b) + ", " + lit(r) + ", " + exc + "},");
        }
    o.println("};");
    o.println("static const LongUnRef long_un_ref[] = {");
    for (int op : LONG_UN)
      for (long a : la) o.println("  {" + op + ", " + lit(a) + ", " + lit(longUn(op, a)) + "},");
    o.println("};");
    o.close();
  }
}
