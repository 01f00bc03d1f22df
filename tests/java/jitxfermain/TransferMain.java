// A long loop in main, which runs once and is never compiled at a call: main moves into compiled
// code at a back edge of its inner loop with locals of every type live, and finishes there. Main
// itself prints nothing (its compiled code stores the results in statics); a thread started by the
// class's initialiser waits for it and prints them.
public class TransferMain {
  static volatile int done;
  static long rLong;
  static int rInt, rNeg;
  static float rFloat;
  static double rDouble;
  static char rChar;
  static short rShort;
  static byte rByte;
  static boolean rBoolean;
  static Object rSome, rNone;
  static int[] rArray;

  static {
    Thread printer = new Thread() {
      public void run() {
        while (done == 0) Thread.yield();
        System.out.println("long " + rLong + " int " + rInt + " neg " + rNeg);
        System.out.println("float " + rFloat + " double " + rDouble);
        System.out.println("char " + (int) rChar + " short " + rShort + " byte " + rByte);
        System.out.println("boolean " + rBoolean + " some " + rSome + " none " + rNone);
        System.out.println("array " + rArray.length + " " + rArray[0] + " " + rArray[rArray.length - 1]);
      }
    };
    printer.start();
  }

  public static void main(String[] args) {
    // The statics the compiled code stores, resolved here by the interpreter first.
    rLong = 0;
    rInt = rNeg = 0;
    rFloat = 0;
    rDouble = 0;
    rChar = 0;
    rShort = 0;
    rByte = 0;
    rBoolean = false;
    rSome = rNone = null;
    rArray = null;
    long l = 1;
    int n = -7;
    float f = 0.5f;
    double d = -2.5;
    char c = 'z';
    short sh = 1000;
    byte b = 100;
    boolean z = true;
    Object some = "some";
    Object none = null;
    int[] a = new int[64];
    for (int i = 0; i < 40; i++) {
      for (int j = 0; j < 64; j++) {
        a[j] += i - j;
        l = l * 3 + a[j];
      }
      n -= i;
      f *= 1.01f;
      d = d * 0.75 - i;
      c--;
      sh -= 3;
      b -= 5;
      z = !z;
    }
    rLong = l;
    rInt = a[10];
    rNeg = n;
    rFloat = f;
    rDouble = d;
    rChar = c;
    rShort = sh;
    rByte = b;
    rBoolean = z;
    rSome = some;
    rNone = none;
    rArray = a;
    done = 1;
  }
}
