// Methods whose code stores into local 0 (bytecode javac does not write, in the jasmin class
// ReceiverSlot/SlotStore.j): after the join local 0 may be null, so the field load through it keeps
// its null check on the path that stored null, and loads the receiver's field on the other.
public class ReceiverSlot {
  // Implemented by the jasmin class SlotStore.
  public interface Shapes {
    int storedAtJoin(boolean c);
    int storedInLoop(Object r, int n);
  }

  public static void main(String[] args) throws Exception {
    Shapes sh = (Shapes) Class.forName("SlotStore").newInstance();
    Object other = Class.forName("SlotStore").newInstance();
    for (int i = 0; i < 4; i++) {
      System.out.println(sh.storedAtJoin(false));
      try {
        System.out.println(sh.storedAtJoin(true));
      } catch (NullPointerException e) {
        System.out.println("NPE at join");
      }
      System.out.println(sh.storedInLoop(null, 0) + " " + sh.storedInLoop(other, 3));
      try {
        System.out.println(sh.storedInLoop(null, 2));
      } catch (NullPointerException e) {
        System.out.println("NPE in loop");
      }
    }
  }
}
