// Switches that switch conversion rewrites without a profile: a single case (on key 0 and on
// another key), table switches whose cases all lead to one block, a lookup switch whose cases share
// one block, and switches whose cases only store an int constant into one place (a local, a static
// field, a field, an array element at a constant and at a variable index), with and without a
// default clause, on rebased keys, on sparse keys, with Integer.MAX_VALUE as a case constant and
// inside a try region. Each is run for every key, its neighbours, the ends of its range and
// Integer.MIN_VALUE and Integer.MAX_VALUE, and from a small method called in a loop.
public class SwitchForms {
    static int sink;
    static int stat;
    int field;

    static int singleZero(int x) {
        switch (x) {
            case 0: return 7;
            default: return 9;
        }
    }

    static int singleFive(int x) {
        switch (x) {
            case 5: return 70;
            default: return 90;
        }
    }

    static int sameTargetZero(int x) {
        switch (x) {
            case 0: case 1: case 2: case 3: return 1;
            default: return 2;
        }
    }

    static int sameTargetTen(int x) {
        switch (x) {
            case 10: case 11: case 12: case 13: return 3;
            default: return 4;
        }
    }

    static int sameTargetSparse(int x) {
        switch (x) {
            case 1: case 100: case 1000: return 5;
            default: return 6;
        }
    }

    static int sameTargetNegative(int x) {
        switch (x) {
            case -3: case -2: case -1: case 0: case 1: return 8;
            default: return 9;
        }
    }

    // Constant tables.
    static int localWithDefault(int x) {
        int r;
        switch (x) {
            case 0: r = 11; break;
            case 1: r = 12; break;
            case 2: r = -13; break;
            case 3: r = 14; break;
            case 4: r = 15; break;
            case 5: r = 160000; break;
            case 6: r = 17; break;
            case 7: r = 18; break;
            case 8: r = 19; break;
            case 9: r = 20; break;
            case 10: r = 21; break;
            case 11: r = 22; break;
            default: r = 0; break;
        }
        return r;
    }

    static int localRebased(int x) {
        int r = -1;
        switch (x) {
            case 100: r = 1; break;
            case 101: r = 2; break;
            case 102: r = 3; break;
            case 103: r = 4; break;
            case 104: r = 5; break;
            case 105: r = 6; break;
            case 106: r = 7; break;
            case 107: r = 8; break;
            case 108: r = 9; break;
            case 109: r = 10; break;
            case 110: r = 11; break;
            case 111: r = 12; break;
            default: r = 99; break;
        }
        return r;
    }

    static int localNoDefault(int x) {
        int r = 5;
        switch (x) {
            case -2: r = 1; break;
            case -1: r = 2; break;
            case 0: r = 3; break;
            case 1: r = 4; break;
            case 2: r = 6; break;
            case 3: r = 7; break;
            case 4: r = 8; break;
            case 5: r = 9; break;
            case 6: r = 10; break;
            case 7: r = 11; break;
        }
        return r;
    }

    static int sparseSentinel(int x) {
        int r = -7;
        switch (x) {
            case 1: r = 10; break;
            case 2: r = 20; break;
            case 3: r = 30; break;
            case 4: r = 40; break;
            case 5: r = 50; break;
            case 6: r = 60; break;
            case 7: r = 70; break;
            case 8: r = 80; break;
            case 9: r = 90; break;
            case 12: r = 120; break;
        }
        return r;
    }

    static int maxConstant(int x) {
        int r = 3;
        switch (x) {
            case 1: r = 10; break;
            case 2: r = 20; break;
            case 3: r = 2147483647; break;
            case 4: r = 40; break;
            case 5: r = 50; break;
            case 6: r = 60; break;
            case 7: r = 70; break;
            case 8: r = 80; break;
            case 9: r = 90; break;
            case 12: r = 120; break;
        }
        return r;
    }

    static int maxConstantWithDefault(int x) {
        int r;
        switch (x) {
            case 0: r = 10; break;
            case 1: r = 2147483647; break;
            case 2: r = 30; break;
            case 3: r = 40; break;
            case 4: r = 50; break;
            case 5: r = 60; break;
            case 6: r = 70; break;
            case 7: r = 80; break;
            case 8: r = 90; break;
            case 9: r = 100; break;
            default: r = -2147483648; break;
        }
        return r;
    }

    static void toStatic(int x) {
        switch (x) {
            case 0: stat = 5; break;
            case 1: stat = 6; break;
            case 2: stat = 7; break;
            case 3: stat = 8; break;
            case 4: stat = 9; break;
            case 5: stat = 10; break;
            case 6: stat = 11; break;
            case 7: stat = 12; break;
            case 8: stat = 13; break;
            case 9: stat = 14; break;
            default: stat = -1; break;
        }
    }

    void toField(int x) {
        switch (x) {
            case 3: field = 5; break;
            case 4: field = 6; break;
            case 5: field = 7; break;
            case 6: field = 8; break;
            case 7: field = 9; break;
            case 8: field = 10; break;
            case 9: field = 11; break;
            case 10: field = 12; break;
            case 11: field = 13; break;
            case 12: field = 14; break;
        }
    }

    static void toElement(int[] a, int x) {
        switch (x) {
            case 0: a[2] = 5; break;
            case 1: a[2] = 6; break;
            case 2: a[2] = 7; break;
            case 3: a[2] = 8; break;
            case 4: a[2] = 9; break;
            case 5: a[2] = 10; break;
            case 6: a[2] = 11; break;
            case 7: a[2] = 12; break;
            case 8: a[2] = 13; break;
            case 9: a[2] = 14; break;
            default: a[2] = 99; break;
        }
    }

    static void toElementAt(byte[] a, int i, int x) {
        switch (x) {
            case 0: a[i] = 5; break;
            case 1: a[i] = 6; break;
            case 2: a[i] = 7; break;
            case 3: a[i] = 8; break;
            case 4: a[i] = 9; break;
            case 5: a[i] = 10; break;
            case 6: a[i] = 11; break;
            case 7: a[i] = 12; break;
            case 8: a[i] = 13; break;
            case 9: a[i] = (byte) 200; break;
        }
    }

    static int inTry(int x, int[] a) {
        int r = 0;
        try {
            switch (x) {
                case 0: r = 1; break;
                case 1: r = 2; break;
                case 2: r = 3; break;
                case 3: r = 4; break;
                case 4: r = 5; break;
                case 5: r = 6; break;
                case 6: r = 7; break;
                case 7: r = 8; break;
                case 8: r = 9; break;
                case 9: r = 10; break;
                default: r = a[x]; break;
            }
        } catch (ArrayIndexOutOfBoundsException e) {
            r = -100;
        }
        return r;
    }

    static int smallTable(int x) {
        int r = 0;
        switch (x) {
            case 0: r = 3; break;
            case 1: r = 1; break;
            case 2: r = 4; break;
            case 3: r = 1; break;
            case 4: r = 5; break;
            case 5: r = 9; break;
            case 6: r = 2; break;
            case 7: r = 6; break;
            case 8: r = 5; break;
            case 9: r = 3; break;
        }
        return r;
    }

    static final int[] PROBES = {Integer.MIN_VALUE, Integer.MIN_VALUE + 1, -1000, -4, -3, -2, -1, 0, 1,
        2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 99, 100, 101, 105, 110, 111, 112, 999, 1000, 1001,
        Integer.MAX_VALUE - 1, Integer.MAX_VALUE};

    public static void main(String[] args) {
        SwitchForms o = new SwitchForms();
        int[] arr = new int[4];
        byte[] bytes = new byte[4];
        // Warm-up: past the compile threshold with a profile of keys 0 .. 14.
        int w = 0;
        for (int i = 0; i < 700; i++) {
            int x = i % 15;
            w += singleZero(x) + singleFive(x) + sameTargetZero(x) + sameTargetTen(x) + sameTargetSparse(x)
                + sameTargetNegative(x) + localWithDefault(x) + localRebased(x) + localNoDefault(x)
                + sparseSentinel(x) + maxConstant(x) + maxConstantWithDefault(x) + inTry(x, arr);
            toStatic(x);
            o.toField(x);
            toElement(arr, x);
            toElementAt(bytes, 1, x);
        }
        System.out.println("warm " + w);
        for (int x : PROBES) {
            StringBuilder sb = new StringBuilder();
            sb.append(x).append(':');
            sb.append(' ').append(singleZero(x)).append(' ').append(singleFive(x));
            sb.append(' ').append(sameTargetZero(x)).append(' ').append(sameTargetTen(x));
            sb.append(' ').append(sameTargetSparse(x)).append(' ').append(sameTargetNegative(x));
            sb.append(' ').append(localWithDefault(x)).append(' ').append(localRebased(x));
            sb.append(' ').append(localNoDefault(x)).append(' ').append(sparseSentinel(x));
            sb.append(' ').append(maxConstant(x)).append(' ').append(maxConstantWithDefault(x));
            stat = 77;
            toStatic(x);
            o.field = 66;
            o.toField(x);
            arr[2] = 55;
            toElement(arr, x);
            bytes[1] = 44;
            toElementAt(bytes, 1, x);
            sb.append(' ').append(stat).append(' ').append(o.field).append(' ').append(arr[2]);
            sb.append(' ').append(bytes[1]).append(' ').append(inTry(x, arr));
            System.out.println(sb);
        }
        // A small method called in a loop.
        long sum = 0;
        for (int i = -5; i < 2000; i++) sum = sum * 31 + smallTable(i % 13);
        System.out.println("loop " + sum);
    }
}
