// tableswitch (dense keys), lookupswitch (sparse and negative keys), default and fall-through,
// switches on char, byte, String and enum, and nested switches.
public class Switches {
    enum Color { RED, GREEN, BLUE, CYAN }

    static int dense(int x) {
        switch (x) {
            case 0: return 100;
            case 1: return 101;
            case 2: return 102;
            case 3: return 103;
            case 4: return 104;
            case 5: return 105;
            case 6: return 106;
            case 7: return 107;
            default: return -1;
        }
    }

    static int denseNegative(int x) {
        switch (x) {
            case -3: return 7;
            case -2: return 8;
            case -1: return 9;
            case 0: return 10;
            case 1: return 11;
            case 2: return 12;
            default: return 0;
        }
    }

    static int sparse(int x) {
        switch (x) {
            case Integer.MIN_VALUE: return 1;
            case -1000000: return 2;
            case -7: return 3;
            case 0: return 4;
            case 13: return 5;
            case 1000: return 6;
            case 65536: return 7;
            case Integer.MAX_VALUE: return 8;
            default: return 0;
        }
    }

    static String fallThrough(int x) {
        StringBuilder sb = new StringBuilder();
        switch (x) {
            case 1: sb.append('a');
            case 2: sb.append('b');
            case 3: sb.append('c');
                break;
            case 4: sb.append('d');
            default: sb.append('z');
            case 5: sb.append('e');
        }
        return sb.toString();
    }

    static int onChar(char c) {
        switch (c) {
            case 'a': case 'e': case 'i': case 'o': case 'u': return 1;
            case 'y': return 2;
            case '\u00e9': return 3;
            case '\uffff': return 4;
            default: return 0;
        }
    }

    static int onByte(byte b) {
        switch (b) {
            case -128: return 1;
            case -1: return 2;
            case 127: return 3;
            default: return 0;
        }
    }

    static int onString(String s) {
        switch (s) {
            case "alpha": return 1;
            case "beta": return 2;
            case "Aa": return 3;      // "Aa" and "BB" have the same hash code
            case "BB": return 4;
            case "": return 5;
            default: return 0;
        }
    }

    static String onEnum(Color c) {
        switch (c) {
            case RED: return "warm";
            case BLUE: case CYAN: return "cold";
            default: return "other";
        }
    }

    static int nested(int a, int b) {
        switch (a) {
            case 0:
                switch (b) {
                    case 0: return 0;
                    case 100: return 1;
                    default: return 2;
                }
            case 50:
                switch (b) {
                    case -1: return 3;
                    case 1: return 4;
                    case 2: return 5;
                    case 3: return 6;
                    default: return 7;
                }
            default:
                return 8;
        }
    }

    static int bigTable(int x) {
        int r = 0;
        switch (x) {
            case 10: r = 1; break;
            case 11: r = 2; break;
            case 12: r = 3; break;
            case 13: r = 4; break;
            case 14: r = 5; break;
            case 15: r = 6; break;
            case 16: r = 7; break;
            case 17: r = 8; break;
            case 18: r = 9; break;
            case 19: r = 10; break;
            case 20: r = 11; break;
            case 21: r = 12; break;
            case 22: r = 13; break;
            case 23: r = 14; break;
            case 24: r = 15; break;
            case 25: r = 16; break;
            case 26: r = 17; break;
            case 27: r = 18; break;
            case 28: r = 19; break;
            case 29: r = 20; break;
            case 30: r = 21; break;
            default: r = -x;
        }
        return r;
    }

    public static void main(String[] args) {
        int[] keys = { Integer.MIN_VALUE, -1000000, -8, -7, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 20, 30, 31,
                       999, 1000, 1001, 65536, Integer.MAX_VALUE };
        for (int i = 0; i < keys.length; i++) {
            int k = keys[i];
            System.out.println(k + ": " + dense(k) + " " + denseNegative(k) + " " + sparse(k) + " " + fallThrough(k)
                               + " " + bigTable(k) + " " + nested(k, k) + " " + nested(0, k) + " " + nested(50, k)
                               + " " + onByte((byte) k));
        }
        String s = "aeiouyxz\u00e9\uffff";
        for (int i = 0; i < s.length(); i++) System.out.print(onChar(s.charAt(i)));
        System.out.println();
        String[] strs = { "alpha", "beta", "gamma", "Aa", "BB", "", "ALPHA" };
        for (int i = 0; i < strs.length; i++) System.out.print(onString(strs[i]) + " ");
        System.out.println();
        Color[] cs = Color.values();
        for (int i = 0; i < cs.length; i++) System.out.print(cs[i] + "=" + onEnum(cs[i]) + "/" + cs[i].ordinal() + " ");
        System.out.println();
    }
}
