// Classes the newInstance helper is tried on.
public class NewInstance {
  public NewInstance() {}
}
class OnlyArgs {
  OnlyArgs(int x) {}
}
abstract class AbstractKind {
  AbstractKind() {}
}
interface InterfaceKind {}
class PrivateCtor {
  private PrivateCtor() {}
}
class FailingInit {
  static int value;
  static {
    if (value == 0) throw new IllegalStateException("no init");
  }
  FailingInit() {}
}
class MyDeath extends ThreadDeath {}
