// Switches in every shape a compiler gives them: short tables and sparse key sets as compare
// chains, dense tables (rebased, negative, from Integer.MIN_VALUE, up to Integer.MAX_VALUE) as jump
// tables, sparse sets of eight and more keys as a search, cases that share a block or fall
// through, a switch inside a loop, and switches on strings.
public class SwitchShapes {
    static int four(int x) {
        switch (x) {
            case 0: return 10;
            case 1: return 11;
            case 2: return 12;
            case 3: return 13;
            default: return -1;
        }
    }

    static int five(int x) {
        switch (x) {
            case 0: return 20;
            case 1: return 21;
            case 2: return 22;
            case 3: return 23;
            case 4: return 24;
            default: return -2;
        }
    }

    static int rebased(int x) {
        switch (x) {
            case 100000: return 1;
            case 100001: return 2;
            case 100002: return 3;
            case 100003: return 4;
            case 100004: return 5;
            case 100005: return 6;
            default: return 0;
        }
    }

    static int negative(int x) {
        switch (x) {
            case -6: return 1;
            case -5: return 2;
            case -4: return 3;
            case -3: return 4;
            case -2: return 5;
            case -1: return 6;
            default: return 0;
        }
    }

    static int fromMin(int x) {
        switch (x) {
            case Integer.MIN_VALUE: return 1;
            case Integer.MIN_VALUE + 1: return 2;
            case Integer.MIN_VALUE + 2: return 3;
            case Integer.MIN_VALUE + 3: return 4;
            case Integer.MIN_VALUE + 4: return 5;
            default: return 0;
        }
    }

    static int toMax(int x) {
        switch (x) {
            case Integer.MAX_VALUE - 5: return 1;
            case Integer.MAX_VALUE - 4: return 2;
            case Integer.MAX_VALUE - 3: return 3;
            case Integer.MAX_VALUE - 2: return 4;
            case Integer.MAX_VALUE - 1: return 5;
            case Integer.MAX_VALUE: return 6;
            default: return 0;
        }
    }

    static int sparseSeven(int x) {
        switch (x) {
            case Integer.MIN_VALUE: return 1;
            case -70000: return 2;
            case -5: return 3;
            case 0: return 4;
            case 9: return 5;
            case 40000: return 6;
            case Integer.MAX_VALUE: return 7;
            default: return 0;
        }
    }

    static int sparseEight(int x) {
        switch (x) {
            case Integer.MIN_VALUE: return 1;
            case -65536: return 2;
            case -1: return 3;
            case 0: return 4;
            case 1: return 5;
            case 65536: return 6;
            case 1 << 30: return 7;
            case Integer.MAX_VALUE: return 8;
            default: return 0;
        }
    }

    static int sparseMany(int x) {
        switch (x) {
            case -1000: return 1;
            case -300: return 2;
            case -20: return 3;
            case 7: return 4;
            case 55: return 5;
            case 200: return 6;
            case 999: return 7;
            case 4096: return 8;
            case 70000: return 9;
            case 123456789: return 10;
            case 2000000000: return 11;
            default: return 0;
        }
    }

    static int shared(int x) {
        switch (x) {
            case 1: case 2: return 12;
            case 3: case 4: case 5: return 345;
            case 6: return 6;
            case 8: case 9: return 89;
            default: return 0;
        }
    }

    static int sharedSparse(int x) {
        switch (x) {
            case -900: case 17: case 4000: return 1;
            case -300: case 900: return 2;
            case 0: case 33: case 66: case 99: return 3;
            case 1 << 20: return 4;
            default: return 5;
        }
    }

    static int fallThrough(int x) {
        int r = 0;
        switch (x) {
            case 1: r += 1;
            case 2: r += 10;
            case 3: r += 100;
                break;
            case 4: r += 1000;
            default: r += 10000;
            case 5: r += 100000;
        }
        return r;
    }

    static int one(int x) {
        switch (x) {
            case 42: return 1;
            default: return 2;
        }
    }

    static int emptySwitch(int x) {
        switch (x) {
            default: return x + 1;
        }
    }

    // A small state machine: a switch in a loop.
    static int machine(int steps) {
        int state = 0, out = 0;
        for (int i = 0; i < steps; i++) {
            switch (state) {
                case 0: state = 3; out += 1; break;
                case 1: state = 4; out += 2; break;
                case 2: state = 0; out += 3; break;
                case 3: state = 1; out += 4; break;
                case 4: state = 5; out += 5; break;
                case 5: state = 2; out += 6; break;
                default: return -1;
            }
        }
        return out * 10 + state;
    }

    static long longResult(int x) {
        switch (x) {
            case 3: return 1L << 40;
            case 5: return -1L;
            case 7: return Long.MIN_VALUE;
            case 9: return Long.MAX_VALUE;
            case 11: return 0x123456789abcdefL;
            default: return x;
        }
    }

    static int onString(String s) {
        switch (s) {
            case "alpha": return 1;
            case "beta": return 2;
            case "gamma": return 3;
            case "Aa": return 4;
            case "BB": return 5;
            default: return 0;
        }
    }

    interface IntFn { long apply(int x); }

    static final int[] EXTREMES = {Integer.MIN_VALUE, Integer.MIN_VALUE + 1, Integer.MIN_VALUE + 2,
        Integer.MIN_VALUE + 5, -2000000000, -70001, -70000, -69999, -65536, -1000, -300, -20, -7, -6,
        -5, -1, 0, 1, 65535, 65536, 65537, 99999, 100000, 100005, 100006, 123456789, 1 << 30,
        2000000000, Integer.MAX_VALUE - 6, Integer.MAX_VALUE - 5, Integer.MAX_VALUE - 1,
        Integer.MAX_VALUE};

    static void show(String name, IntFn f) {
        StringBuilder sb = new StringBuilder(name).append(':');
        for (int k = -8; k <= 14; k++) sb.append(' ').append(f.apply(k));
        sb.append(" |");
        for (int k : EXTREMES) sb.append(' ').append(f.apply(k));
        System.out.println(sb);
    }

    public static void main(String[] args) {
        for (int round = 0; round < 2; round++) {
            show("four", new IntFn() { public long apply(int x) { return four(x); } });
            show("five", new IntFn() { public long apply(int x) { return five(x); } });
            show("rebased", new IntFn() { public long apply(int x) { return rebased(x); } });
            show("negative", new IntFn() { public long apply(int x) { return negative(x); } });
            show("fromMin", new IntFn() { public long apply(int x) { return fromMin(x); } });
            show("toMax", new IntFn() { public long apply(int x) { return toMax(x); } });
            show("sparseSeven", new IntFn() { public long apply(int x) { return sparseSeven(x); } });
            show("sparseEight", new IntFn() { public long apply(int x) { return sparseEight(x); } });
            show("sparseMany", new IntFn() { public long apply(int x) { return sparseMany(x); } });
            show("shared", new IntFn() { public long apply(int x) { return shared(x); } });
            show("sharedSparse", new IntFn() { public long apply(int x) { return sharedSparse(x); } });
            show("fallThrough", new IntFn() { public long apply(int x) { return fallThrough(x); } });
            show("one", new IntFn() { public long apply(int x) { return one(x); } });
            show("emptySwitch", new IntFn() { public long apply(int x) { return emptySwitch(x); } });
            show("longResult", new IntFn() { public long apply(int x) { return longResult(x); } });
            StringBuilder sb = new StringBuilder("machine:");
            for (int n = 0; n < 20; n++) sb.append(' ').append(machine(n));
            System.out.println(sb);
            String[] words = {"alpha", "beta", "gamma", "delta", "Aa", "BB", "", "alphA"};
            sb = new StringBuilder("onString:");
            for (String w : words) sb.append(' ').append(onString(w));
            System.out.println(sb);
        }
    }
}
