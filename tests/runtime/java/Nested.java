// Classes whose static initialisers the trap tests run in the middle of an exception dispatch:
// each collects, then calls compiled code that traps and catches.
public class Nested {}

class Nested1 {
  static int v;
  static {
    System.gc();
    v = Traps.nested(1, 0);
  }
}

class Nested2 {
  static int v;
  static {
    System.gc();
    v = Traps.nested(2, 0);
  }
}

class Nested3 {
  static int v;
  static {
    System.gc();
    v = Traps.nested(3, 0);
  }
}
