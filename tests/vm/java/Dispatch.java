// Method tables and interface tables.
public class Dispatch {
  public interface I1 { int p(); int q(); }
  public interface I2 extends I1 { int r(); }
  public interface WithDefault { default int dflt() { return 40; } int abs(); }
  public static class V1 { public int a() { return 1; } public int b() { return 2; } }
  public static class V2 extends V1 implements I2 {
    public int b() { return 20; }
    public int c() { return 30; }
    public int p() { return 100; }
    public int q() { return 200; }
    public int r() { return 300; }
  }
  public static abstract class Partial implements I1 { public int p() { return 7; } }
  public static class Full extends Partial implements WithDefault { public int q() { return 8; } public int abs() { return 9; } }

  // Partial leaves q() to a Miranda method; a more specific default in a subinterface replaces it.
  public interface MoreSpecific extends I1 { default int q() { return 5; } }
  public static class ByDefault extends Partial implements MoreSpecific { }

  public static int viaI1(I1 x) { return x.p() * 1000 + x.q(); }
  public static int viaDefault(WithDefault x) { return x.dflt() + x.abs(); }
}
