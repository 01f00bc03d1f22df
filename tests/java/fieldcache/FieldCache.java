// Hot instance methods with loops and no calls whose field reads the compiler may keep in locals:
// fields of `this` and statics of int, long, double and reference types, fields the method also
// writes, a static of a class whose initialiser leaves a trace when it runs, and chains of `||`
// and `&&` over int and boolean locals. Two threads check that nothing is cached across a monitor
// enter or a volatile read: a spinner that reads a flag inside a synchronized block, and a reader
// that waits for a volatile flag and then reads the data published before it. Every hot method is
// called past the compile threshold before the runs that print.
public class FieldCache {
    int ix = 3;
    long lx = 1L << 40;
    double dx = 0.25;
    int[] arr = {1, 2, 3, 4, 5};
    String name = "cache";
    int written = 1;
    byte bx = -7;
    char cx = 'q';
    short sx = -300;
    boolean zx = true;
    float fx = 1.5f;

    static int sInt = 11;
    static long sLong = -5L;
    static double sDouble = 0.5;
    static Object sRef = "static";

    // The trace of Later's initialiser and of the loop that reads its static.
    static int[] trace = new int[16];
    static int traced;

    static class Later {
        static int value;

        static {
            trace[traced++] = -1;
            value = 100;
        }
    }

    int sumInts(int n) {
        int s = 0;
        for (int i = 0; i < n; i++) s += ix + bx + cx + sx + (zx ? 1 : 0);
        return s;
    }

    long sumLongs(int n) {
        long s = 0;
        for (int i = 0; i < n; i++) s += lx + i;
        return s;
    }

    double sumDoubles(int n) {
        double s = 0;
        for (int i = 0; i < n; i++) s += dx * i + fx;
        return s;
    }

    int sumArray(int n) {
        int s = 0;
        for (int i = 0; i < n; i++) s += arr[i % arr.length] + (name == null ? 0 : 1);
        return s;
    }

    long sumStatics(int n) {
        long s = 0;
        for (int i = 0; i < n; i++) {
            s += sInt + sLong;
            if (sDouble > 0.1 && sRef != null) s++;
        }
        return s;
    }

    // Read three times outside any loop: cached as well.
    int threeReads(int n) {
        int a = ix;
        int b = ix * 2;
        int s = 0;
        for (int i = 0; i < n; i++) s += i;
        return a + b + ix + s;
    }

    // A field the loop also writes, directly and through another object: never cached.
    int writes(int n, FieldCache other) {
        int s = 0;
        for (int i = 0; i < n; i++) {
            s += written;
            written = written + 1;
            other.written = other.written + 2;
            s += other.written;
        }
        return s;
    }

    // Later's static, read in the loop after the loop has left its own trace: Later's initialiser
    // must run when the read first executes, not when the method starts.
    int laterStatic(int n, int at) {
        int s = 0;
        for (int i = 0; i < n; i++) {
            trace[traced++ % 16] = i;
            if (i == at) s += Later.value;
        }
        return s;
    }

    // || chains of two to four locals, an && chain, and a chain inside an expression with a value
    // on the stack.
    int chains(int n) {
        int s = 0;
        for (int m = 0; m < n; m++) {
            int a = m & 1, b = m & 2, c = m & 4, d = m & 8;
            boolean p = (m & 16) != 0, q = (m & 32) != 0;
            if (a != 0 || b != 0) s += 1;
            if (a != 0 || b != 0 || c != 0) s += 10;
            if (a != 0 || b != 0 || c != 0 || d != 0) s += 100;
            if (p || q) s += 1000;
            if (p || q || a != 0) s += 10000;
            if (p && q) s += 100000;
            s = s * 3 + ((p || q) ? 7 : 11);
        }
        return s;
    }

    // Spins until another thread sets `done`, which it reads inside a monitor.
    static class Spinner {
        boolean done;
        int spins;

        int spin() {
            while (true) {
                synchronized (this) {
                    spins++;
                    if (done) return 1;
                }
            }
        }
    }

    // Waits for a volatile flag, then returns the data published before the flag was set.
    static class Reader {
        volatile boolean ready;
        int data;

        int await() {
            int waited = 0;
            while (!ready) waited++;
            return data + (waited < 0 ? 1 : 0);
        }
    }

    static class SpinThread extends Thread {
        final Spinner s;

        SpinThread(Spinner s) {
            this.s = s;
        }

        public void run() {
            s.spin();
        }
    }

    static class ReadThread extends Thread {
        final Reader r;
        int got;

        ReadThread(Reader r) {
            this.r = r;
        }

        public void run() {
            got = r.await();
        }
    }

    public static void main(String[] args) throws Exception {
        FieldCache f = new FieldCache(), g = new FieldCache();
        long acc = 0;
        for (int k = 0; k < 3000; k++) {
            acc += f.sumInts(3) + f.sumLongs(2) + (long) f.sumDoubles(2) + f.sumArray(3) + f.sumStatics(2);
            acc += f.threeReads(2) + f.writes(2, g) + f.chains(8);
            acc += f.laterStatic(3, -1);
        }
        System.out.println("warm " + acc);
        System.out.println("ints " + f.sumInts(50));
        System.out.println("longs " + f.sumLongs(50));
        System.out.println("doubles " + f.sumDoubles(50));
        System.out.println("array " + f.sumArray(50));
        System.out.println("statics " + f.sumStatics(50));
        System.out.println("three " + f.threeReads(10));
        System.out.println("writes " + f.writes(10, g) + " " + f.written + " " + g.written);
        System.out.println("self " + f.writes(10, f) + " " + f.written);
        System.out.println("chains " + f.chains(64));
        traced = 0;
        System.out.println("later " + f.laterStatic(5, 2));
        StringBuilder sb = new StringBuilder("trace");
        for (int i = 0; i < 6; i++) sb.append(' ').append(trace[i]);
        System.out.println(sb);

        final Spinner sp = new Spinner();
        sp.done = true;
        for (int k = 0; k < 3000; k++) acc += sp.spin();
        final Spinner sp2 = new Spinner();
        Thread t = new SpinThread(sp2);
        t.setDaemon(true);
        t.start();
        Thread.sleep(100);
        synchronized (sp2) {
            sp2.done = true;
        }
        t.join(20000);
        System.out.println("spinner finished " + !t.isAlive());

        final Reader rd = new Reader();
        rd.ready = true;
        for (int k = 0; k < 3000; k++) acc += rd.await();
        final Reader rd2 = new Reader();
        ReadThread r = new ReadThread(rd2);
        r.setDaemon(true);
        r.start();
        Thread.sleep(100);
        rd2.data = 42;
        rd2.ready = true;
        r.join(20000);
        System.out.println("reader finished " + !r.isAlive() + " " + r.got);
    }
}
