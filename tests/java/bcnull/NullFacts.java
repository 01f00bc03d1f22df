// Null checks that the bytecode-level null check removes, in hot methods with loops: field reads
// and writes after a first dereference, calls and field reads on null caught in the same method
// after a static counter was written, compares with null after a dereference (fed by a load and
// through a dup), fresh objects and strings, the receiver, arrays, a monitor, seventy locals, and
// nested handlers whose try bodies set a local to null before the handler dereferences it. The
// jasmin helper (NullFacts/NullShapes.j) adds a handler also reached by falling into it, and
// methods that store into local 0. Every method is called past the compile threshold.
public class NullFacts {
    static int counter;

    // Implemented by the jasmin class NullShapes.
    public interface Shapes {
        int handlerFall(String s, int d);

        int thisStored(String s, int n);

        int storedLater(String s, int n);
    }

    static class Node {
        int v;
        long w;
        Node next;
        String name = "n";

        Node(int v) {
            this.v = v;
        }

        int m() {
            return v + 1;
        }

        // The receiver is known non-null in its first block and after each of its accesses.
        int walkThis(int k) {
            int s = 0;
            for (int i = 0; i < k; i++) {
                s += v;
                w += i;
                if (next != null) s += next.v;
            }
            return s + (int) w;
        }
    }

    static int fieldsAfterDeref(Node n, int k) {
        int s = n.v;
        for (int i = 0; i < k; i++) {
            n.v = n.v + i;
            n.w += n.v;
            s += n.v;
        }
        return s + (int) (n.w & 0xff);
    }

    // The counter is written before the call and the field read on null: java sees both effects.
    static int nullCall(Node n) {
        int r = 0;
        for (int i = 0; i < 3; i++) {
            counter++;
            try {
                r += n.m();
            } catch (NullPointerException e) {
                r += 100;
            }
            counter += 2;
            try {
                r += n.v;
            } catch (NullPointerException e) {
                r += 1000;
            }
        }
        return r;
    }

    static int compareAfterDeref(Node n) {
        int s = n.v;
        if (n == null) return -1;
        Node m;
        if ((m = n) != null) s += m.v;
        if (n != null) s += 2;
        for (Node p = n; p != null; p = p.next) s += p.v;
        return s;
    }

    static int freshAndStrings(int k) {
        int s = 0;
        for (int i = 0; i < k; i++) {
            Node p = new Node(i);
            p.v += 3;
            p.next = p;
            s += p.next.v;
            String t = "abc";
            s += t.length();
            String u = p.name;
            s += u.length();
        }
        return s;
    }

    static int arrays(int[] a, Node[] ns) {
        int s = 0;
        for (int i = 0; i < a.length; i++) {
            s += a[i];
            a[i] = s & 7;
        }
        for (int i = 0; i < ns.length; i++) {
            Node x = ns[i];
            if (x != null) s += x.v + x.v;
        }
        return s + a.length;
    }

    static int locked(Node n, int k) {
        int s = 0;
        for (int i = 0; i < k; i++) {
            synchronized (n) {
                s += n.v;
            }
        }
        return s;
    }

    // A local set to null in an inner try and dereferenced in the outer handler.
    static int nestedHandlers(Node a, int d) {
        Node x = a;
        int r = x.v;
        try {
            try {
                x = null;
                r += 10 / d;
                x = a;
            } catch (ArithmeticException e) {
                r += x.v;
            }
        } catch (NullPointerException e) {
            r += 7;
        }
        try {
            r += x.v;
        } catch (NullPointerException e) {
            r += 11;
        }
        return r;
    }

    static int manyLocals(Node a, Node b, int k) {
        int l0 = 0, l1 = 1, l2 = 2, l3 = 3, l4 = 4, l5 = 5, l6 = 6, l7 = 7, l8 = 8, l9 = 9;
        int m0 = 0, m1 = 1, m2 = 2, m3 = 3, m4 = 4, m5 = 5, m6 = 6, m7 = 7, m8 = 8, m9 = 9;
        int n0 = 0, n1 = 1, n2 = 2, n3 = 3, n4 = 4, n5 = 5, n6 = 6, n7 = 7, n8 = 8, n9 = 9;
        int o0 = 0, o1 = 1, o2 = 2, o3 = 3, o4 = 4, o5 = 5, o6 = 6, o7 = 7, o8 = 8, o9 = 9;
        int p0 = 0, p1 = 1, p2 = 2, p3 = 3, p4 = 4, p5 = 5, p6 = 6, p7 = 7, p8 = 8, p9 = 9;
        int q0 = 0, q1 = 1, q2 = 2, q3 = 3, q4 = 4, q5 = 5, q6 = 6, q7 = 7, q8 = 8, q9 = 9;
        int r0 = 0, r1 = 1, r2 = 2, r3 = 3;
        Node c = a;
        Node z = b;
        for (int i = 0; i < k; i++) {
            l0 += c.v;
            m9 += c.v + l1;
            q9 += z.v;
            c.w += q9;
            z = z.next == null ? z : z.next;
            r3 += i;
        }
        int s = l0 + l1 + l2 + l3 + l4 + l5 + l6 + l7 + l8 + l9;
        s += m0 + m1 + m2 + m3 + m4 + m5 + m6 + m7 + m8 + m9;
        s += n0 + n1 + n2 + n3 + n4 + n5 + n6 + n7 + n8 + n9;
        s += o0 + o1 + o2 + o3 + o4 + o5 + o6 + o7 + o8 + o9;
        s += p0 + p1 + p2 + p3 + p4 + p5 + p6 + p7 + p8 + p9;
        s += q0 + q1 + q2 + q3 + q4 + q5 + q6 + q7 + q8 + q9;
        s += r0 + r1 + r2 + r3;
        return s + (int) c.w + z.v;
    }

    static String shapes(Shapes sh, String s, int d) {
        String out = "";
        try {
            out += sh.handlerFall(s, d);
        } catch (NullPointerException e) {
            out += e.getClass().getName();
        }
        try {
            out += " " + sh.thisStored(s, d);
        } catch (NullPointerException e) {
            out += " " + e.getClass().getName();
        }
        try {
            out += " " + sh.storedLater(s, d);
        } catch (NullPointerException e) {
            out += " " + e.getClass().getName();
        }
        return out;
    }

    public static void main(String[] args) throws Exception {
        Shapes sh = (Shapes) Class.forName("NullShapes").newInstance();
        int lengths = 0;
        for (int i = 0; i < 700; i++) {
            lengths += sh.handlerFall("abcd", 1 + i % 3) + sh.thisStored("xy", i % 3);
            lengths += sh.storedLater("xyz", i % 4);
        }
        System.out.println("shapes " + lengths);
        System.out.println("shapes(\"abc\", 0): " + shapes(sh, "abc", 0));
        System.out.println("shapes(\"abc\", 2): " + shapes(sh, "abc", 2));
        System.out.println("shapes(null, 0): " + shapes(sh, null, 0));
        System.out.println("shapes(null, 2): " + shapes(sh, null, 2));
        Node a = new Node(3);
        Node b = new Node(5);
        b.next = new Node(7);
        long sum = 0;
        for (int i = 0; i < 700; i++) {
            sum += fieldsAfterDeref(new Node(i), 4);
            sum += a.walkThis(3) + b.walkThis(2);
            sum += nullCall(i % 7 == 0 ? null : a);
            sum += compareAfterDeref(b);
            sum += freshAndStrings(3);
            sum += arrays(new int[] {i, 2, 3}, new Node[] {a, null, b});
            sum += locked(a, 2);
            sum += nestedHandlers(a, i % 5);
            sum += manyLocals(a, b, 3);
        }
        System.out.println("sum " + sum + " counter " + counter);
        Node none = null;
        System.out.println("fieldsAfterDeref(null): " + caughtFields(none));
        System.out.println("compareAfterDeref(null): " + caughtCompare(none));
        System.out.println("arrays(null): " + caughtArrays());
        System.out.println("locked(null): " + caughtLocked(none));
        System.out.println("manyLocals(null): " + caughtMany(none));
        System.out.println("nestedHandlers(a, 0): " + nestedHandlers(a, 0));
        System.out.println("counter " + counter);
    }

    static String caughtFields(Node n) {
        try {
            return "" + fieldsAfterDeref(n, 2);
        } catch (NullPointerException e) {
            return e.getClass().getName();
        }
    }

    static String caughtCompare(Node n) {
        try {
            return "" + compareAfterDeref(n);
        } catch (NullPointerException e) {
            return e.getClass().getName();
        }
    }

    static String caughtArrays() {
        try {
            return "" + arrays(null, new Node[0]);
        } catch (NullPointerException e) {
            return e.getClass().getName();
        }
    }

    static String caughtLocked(Node n) {
        try {
            return "" + locked(n, 1);
        } catch (NullPointerException e) {
            return e.getClass().getName();
        }
    }

    static String caughtMany(Node n) {
        try {
            return "" + manyLocals(new Node(1), n, 2);
        } catch (NullPointerException e) {
            return e.getClass().getName();
        }
    }
}
