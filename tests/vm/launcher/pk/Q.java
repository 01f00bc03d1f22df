package pk;

// A program in a package: ./run pk/Q.java runs pk.Q.
public class Q {
    public static void main(String[] args) {
        System.out.println(Q.class.getName() + " runs with " + args.length + " argument(s)");
    }
}
