// A field load through a null reference inside a try block: the handler must see every local as it
// was just before the load, since the load (its null check) raises. The methods are called often
// enough to be compiled, with null and non-null objects mixed.
public class NullFieldInTry {
    static class Box {
        int f;
        long g;
        Box next;

        Box(int f) {
            this.f = f;
            this.g = f * 1000L;
        }
    }

    static int lastSeen;

    // The value of x before the load must reach the handler.
    static int load(Box o, int before) {
        int x = before;
        try {
            x = o.f;
        } catch (NullPointerException e) {
            lastSeen = x;
            return -x;
        }
        return x;
    }

    // Two locals change between two loads that may raise.
    static long twoLoads(Box o, int k) {
        int a = k;
        long b = k * 3L;
        try {
            a = o.f + 1;
            b = o.next.g;
        } catch (NullPointerException e) {
            return a * 100000L + b;
        }
        return a + b;
    }

    // A store through a null reference: the local set before it is seen by the handler.
    static int store(Box o, int v) {
        int x = v;
        try {
            x = v * 2;
            o.f = x;
            x = 0;
        } catch (NullPointerException e) {
            return x + 1;
        }
        return x;
    }

    public static void main(String[] args) {
        Box a = new Box(7);
        Box b = new Box(11);
        a.next = b;
        long sum = 0;
        for (int i = 0; i < 3000; i++) {
            Box o = (i % 7 == 3) ? null : (i % 2 == 0 ? a : b);
            sum += load(o, i);
            sum += twoLoads(o, i);
            sum += twoLoads(i % 5 == 0 ? b : o, i);
            sum += store(o, i);
        }
        System.out.println("sum " + sum);
        System.out.println("last " + lastSeen);
        System.out.println("load null " + load(null, 42));
        System.out.println("twoLoads null " + twoLoads(null, 5));
        System.out.println("twoLoads b " + twoLoads(b, 5));
        System.out.println("store null " + store(null, 9));
    }
}
