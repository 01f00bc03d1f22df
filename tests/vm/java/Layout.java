// Field layout: int-class fields and floats in 4-byte slots, long/double/references in aligned
// 8-byte slots, superclass fields first.
public class Layout {
  boolean z;
  byte b;
  char c;
  short s;
  int i;
  long j;
  float f;
  double d;
  Object o;
  static boolean sz = true;
  static long sj = 0x123456789abcdefL;
  static int si = -7;
  static final short SS = -2;
  static final char SC = 'x';
  static final String STR = "constant";

  static class Sub extends Layout {
    int extra;
  }
}
