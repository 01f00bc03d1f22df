// Switches compiled after the interpreter profiled them: table and lookup switches with one hot
// case, with a dominant default (below the lowest key, between keys, above the highest), with a
// hot run of keys sharing a target, with two to four and with more cases left cold, sparse keys,
// a case in a try region, constant tables and a small switch method called from a loop. Each is
// warmed past the compile threshold with its own distribution of keys, then run for every key, its
// neighbours, the gaps, the ends of its range and Integer.MIN_VALUE and Integer.MAX_VALUE.
public class SwitchProfiles {
    static int oneHot(int x) {
        switch (x) {
            case 0: return 100;
            case 1: return 101;
            case 2: return 102;
            case 3: return 103;
            case 4: return 104;
            case 5: return 105;
            case 6: return 106;
            case 7: return 107;
            case 8: return 108;
            case 9: return 109;
            default: return -1;
        }
    }

    static int twoHotLookup(int x) {
        switch (x) {
            case -50: return 1;
            case -7: return 2;
            case 3: return 3;
            case 40: return 4;
            case 41: return 5;
            case 900: return 6;
            case 12345: return 7;
            case 2147483647: return 8;
            default: return 0;
        }
    }

    static int runOfTargets(int x) {
        switch (x) {
            case 5: return 50;
            case 6: return 60;
            case 7: case 8: case 9: return 789;
            case 10: return 100;
            case 11: return 110;
            case 12: return 120;
            default: return -5;
        }
    }

    static int dominantDefaultLow(int x) {
        switch (x) {
            case 10: return 1;
            case 20: return 2;
            case 30: return 3;
            case 40: return 4;
            case 50: return 5;
            case 60: return 6;
            case 70: return 7;
            case 80: return 8;
            case 90: return 9;
            case 100: return 10;
            case 110: return 11;
            case 120: return 12;
            case 130: return 13;
            case 140: return 14;
            case 150: return 15;
            case 160: return 16;
            case 170: return 17;
            case 180: return 18;
            case 190: return 19;
            case 200: return 20;
            default: return -9;
        }
    }

    static int dominantDefaultHigh(int x) {
        switch (x) {
            case 10: return 1;
            case 11: return 2;
            case 20: return 3;
            case 21: return 4;
            case 30: return 5;
            case 31: return 6;
            case 40: return 7;
            case 50: return 8;
            case 60: return 9;
            case 61: return 10;
            default: return -3;
        }
    }

    static int tableDefault(int x) {
        switch (x) {
            case 1: return 11;
            case 2: return 12;
            case 3: return 13;
            case 4: return 14;
            case 5: return 15;
            case 6: return 16;
            default: return 0;
        }
    }

    static int manyLeft(int x) {
        switch (x) {
            case 0: return 1;
            case 1: return 2;
            case 2: return 3;
            case 3: return 4;
            case 4: return 5;
            case 5: return 6;
            case 6: return 7;
            case 7: return 8;
            case 8: return 9;
            case 9: return 10;
            case 10: return 11;
            case 11: return 12;
            case 12: return 13;
            case 13: return 14;
            case 14: return 15;
            case 15: return 16;
            default: return 0;
        }
    }

    static int fewLeft(int x) {
        switch (x) {
            case 3: return 1;
            case 4: return 2;
            case 5: return 3;
            case 6: return 4;
            case 7: return 5;
            default: return 0;
        }
    }

    static int inTry(int x, int[] a) {
        try {
            switch (x) {
                case 0: return a[0];
                case 1: return a[1];
                case 2: return a[2];
                case 3: return a[3];
                case 4: return a[4];
                default: return -1;
            }
        } catch (ArrayIndexOutOfBoundsException e) {
            return -100;
        }
    }

    static int table(int x) {
        int r;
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
            case 10: r = 5; break;
            default: r = -1; break;
        }
        return r;
    }

    static int small(int x) {
        switch (x) {
            case 1: return 10;
            case 2: return 20;
            case 3: return 30;
            default: return 0;
        }
    }

    static final int[] PROBES = {Integer.MIN_VALUE, Integer.MIN_VALUE + 1, -51, -50, -49, -8, -7, -6, -1,
        0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 19, 20, 21, 22, 25, 30, 31, 32, 39, 40,
        41, 42, 50, 55, 60, 61, 62, 100, 105, 110, 190, 199, 200, 201, 899, 900, 901, 12344, 12345,
        12346, Integer.MAX_VALUE - 1, Integer.MAX_VALUE};

    public static void main(String[] args) {
        int[] arr = {7, 8, 9};
        long w = 0;
        for (int i = 0; i < 2100; i++) {
            int r = i % 100;
            w += oneHot(r < 95 ? 3 : r % 12 - 1);
            w += twoHotLookup(r < 60 ? 40 : r < 90 ? -7 : r);
            w += runOfTargets(r < 70 ? 7 + r % 3 : r % 9 + 4);
            w += dominantDefaultLow(r < 96 ? r % 3 + (r & 4) * 3 : r * 2);
            w += dominantDefaultHigh(r < 97 ? 70 + r : r % 7 * 10);
            w += tableDefault(r < 90 ? -r : r % 8);
            w += manyLeft(r < 50 ? 2 : r < 80 ? 9 : r % 17);
            w += fewLeft(r < 80 ? 4 : r % 6 + 2);
            w += inTry(r < 90 ? 1 : r % 6, arr);
            w += table(r < 50 ? 5 : r % 12);
        }
        System.out.println("warm " + w);
        for (int x : PROBES) {
            System.out.println(x + ": " + oneHot(x) + " " + twoHotLookup(x) + " " + runOfTargets(x) + " "
                + dominantDefaultLow(x) + " " + dominantDefaultHigh(x) + " " + tableDefault(x) + " "
                + manyLeft(x) + " " + fewLeft(x) + " " + inTry(x, arr) + " " + table(x));
        }
        long sum = 0;
        for (int i = 0; i < 5000; i++) sum = sum * 7 + small(i % 5 == 0 ? 2 : i % 4);
        System.out.println("loop " + sum);
    }
}
