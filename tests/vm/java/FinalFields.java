// Final fields for the linking rule of putfield and putstatic (linking_rules_test.cpp).
public class FinalFields {
    public final int x;
    public int plain;
    public static final Object S = new Object();

    public FinalFields() { x = 1; }

    public void other() { }

    public static void otherStatic() { }
}
