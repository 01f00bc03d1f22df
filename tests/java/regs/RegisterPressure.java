// Register pressure in compiled code: a method whose slow branch holds many live longs and doubles
// across calls while its fast branch calls nothing, phases that reuse temporaries, early returns,
// loops with calls, exceptions raised on a slow branch and caught by a compiled caller that keeps
// its own values live across the call, and a ten-parameter method whose tenth parameter dies at
// once and is redefined in a loop, and type tests whose checks call the run time on a slow branch.
public class RegisterPressure {
    static long sink;

    interface Tag {}

    static final class Tagged implements Tag {}

    static long mix(long a, long b) {
        return a * 31 + (b ^ (b >>> 7));
    }

    static double blend(double x, double y) {
        return x * 0.75 + y * 0.25;
    }

    // The fast branch touches nothing callee-saved; the slow one keeps eight longs and four doubles
    // live across calls.
    static long fastOrSlow(int n, long seed) {
        if (n < 4) return seed + n;
        long a = seed, b = seed * 3, c = seed ^ 0x5555, d = seed + 17, e = seed - 99;
        long f = seed * seed, g = seed >>> 3, h = ~seed;
        double x = n * 0.5, y = n + 0.125, z = seed & 1023, w = -n;
        for (int i = 0; i < n; i++) {
            a = mix(a, b);
            b = mix(b, c) + i;
            c = mix(c, d);
            d = mix(d, e) - i;
            e += f ^ g;
            f = mix(f, h);
            g += a & 0xff;
            h -= b >> 5;
            x = blend(x, y);
            y = blend(y, z) + 1;
            z = blend(z, w) - 1;
            w = w * 1.5 + i;
        }
        return a + b + c + d + e + f + g + h + (long) (x + y + z + w);
    }

    // Early returns at every stage, a loop with a call in the middle.
    static int early(int n) {
        if (n == 0) return -1;
        int a = n * 3, b = n * 5, c = n * 7;
        if (n == 1) return a;
        for (int i = 0; i < n; i++) {
            if (i == 40) return a + b + c;
            a += (int) mix(b, c);
            b ^= a;
            c += i;
        }
        if (n < 10) return a - b;
        return a + b + c;
    }

    static int divide(int a, int b) {
        return a / b;
    }

    // Raises ArithmeticException through the call of divide or in its own code, with few values live;
    // the branch it never takes then keeps many.
    static int raising(int n, int d) {
        if (n < 0) return -n;
        if (n > 1000) {
            // Sixteen values live at once on a branch the raising paths never take.
            int v0 = n * 3, v1 = v0 ^ 5, v2 = v1 * 7, v3 = v2 ^ 9, v4 = v3 * 11, v5 = v4 ^ 13;
            int v6 = v5 * 15, v7 = v6 ^ 17, v8 = v7 * 19, v9 = v8 ^ 21, v10 = v9 * 23, v11 = v10 ^ 25;
            int v12 = v11 * 27, v13 = v12 ^ 29, v14 = v13 * 31, v15 = v14 ^ 33;
            return v0 + v1 + v2 + v3 + v4 + v5 + v6 + v7 + v8 + v9 + v10 + v11 + v12 + v13 + v14 + v15
                    + v0 * v3 * v6 * v9 * v12 * v15;
        }
        int a = n * 3;
        int q = divide(a, d);
        return a + q + n / (d - 1);
    }

    // A compiled caller that keeps values live across the raising call and catches.
    static int caller(int n, int d) {
        int s1 = n * 7, s2 = n * 11, s3 = n ^ 0x3c, s4 = n + 1000, s5 = n * n, s6 = n - 77;
        long l1 = n * 123456789L, l2 = l1 ^ 0x0f0f0f0fL;
        double d1 = n * 0.25, d2 = d1 + 3;
        int got;
        try {
            got = raising(n, d);
        } catch (ArithmeticException ex) {
            got = -12345;
        }
        return got + s1 + s2 + s3 + s4 + s5 + s6 + (int) (l1 >>> 17) + (int) l2 + (int) (d1 * 8) + (int) d2;
    }

    // Phases whose temporaries javac gives the same local slots.
    static long phases(int n) {
        long total = 0;
        {
            long t0 = n, t1 = n * 2L, t2 = n * 3L, t3 = n * 5L;
            for (int i = 0; i < n; i++) {
                t0 += t1;
                t1 ^= t2;
                t2 += t3 >> 1;
                t3 -= i;
            }
            total += t0 + t1 + t2 + t3;
        }
        {
            double u0 = n, u1 = n / 2.0, u2 = n / 3.0, u3 = n / 5.0;
            for (int i = 0; i < n; i++) {
                u0 = u0 * 0.5 + u1;
                u1 = u1 * 0.25 + u2;
                u2 = u2 + u3;
                u3 = u3 - i;
            }
            total += (long) (u0 + u1 + u2 + u3);
        }
        {
            int v0 = n, v1 = n + 1, v2 = n + 2, v3 = n + 3;
            for (int i = 0; i < n; i++) {
                v0 += (int) mix(v1, v2);
                v1 = v2 ^ v3;
                v2 = v0 + i;
                v3 = v1 - v0;
            }
            total += v0 + v1 + v2 + v3;
        }
        return total;
    }

    static int ten(int a, int b, int c, int d, int e, int f, int g, int h, int i, int j) {
        int s = a + b + c + d + e + f + g + h + i + j;
        for (j = 0; j < a; j++) s += j * b;
        return s + j;
    }

    static int callsTen(int n) {
        int keep1 = n * 3, keep2 = n * 5;
        int r = ten(n, n + 1, n + 2, n + 3, n + 4, n + 5, n + 6, n + 7, n + 8, n + 9);
        return r + keep1 + keep2;
    }

    // Type tests on the slow branch only; their checks call the run time from that branch.
    static int testOnArm(Object o, int n) {
        if (n < 2) return n;
        int r = n * 3;
        if (o instanceof Tag) r += 100;
        if (o instanceof Comparable) r += 1000;
        return r;
    }

    public static void main(String[] args) {
        sink = 0;
        System.out.println("mix " + mix(5, 77));
        System.out.println("blend " + blend(2.0, 6.0));
        for (int n = 0; n < 12; n += 3) System.out.println("fastOrSlow " + n + " " + fastOrSlow(n, 1234567L + n));
        for (int n = 0; n < 50; n += 7) System.out.println("early " + n + " " + early(n));
        System.out.println("divide " + divide(100, 7));
        for (int d = -1; d < 4; d++) {
            try {
                System.out.println("raising " + d + " " + raising(20, d));
            } catch (ArithmeticException ex) {
                System.out.println("raising " + d + " threw " + ex.getMessage());
            }
        }
        System.out.println("raising fast " + raising(-5, 0));
        System.out.println("raising wide " + raising(5000, 0));
        for (int d = -1; d < 4; d++) System.out.println("caller " + d + " " + caller(20 + d, d));
        System.out.println("caller wide " + caller(3000, 0));
        for (int n = 1; n < 40; n += 9) System.out.println("phases " + n + " " + phases(n));
        System.out.println("ten " + ten(1, 2, 3, 4, 5, 6, 7, 8, 9, 10));
        for (int n = 0; n < 4; n++) System.out.println("callsTen " + n + " " + callsTen(n));
        Object[] objects = {new Tagged(), "text", new Object(), null};
        for (int n = 0; n < 4; n++)
            for (int k = 0; k < objects.length; k++)
                System.out.println("testOnArm " + n + " " + k + " " + testOnArm(objects[k], n));
    }
}
