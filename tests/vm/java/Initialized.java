// A class whose initialisation is observable.
public class Initialized {
  public static int ran;
  static { ran = 1; Calls.inits += 10; }
  public static int get() { return ran; }
}
