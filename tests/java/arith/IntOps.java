// int arithmetic, bitwise operations and shifts over a table of values, including MIN/MAX and
// division by zero; values come from an array so that nothing is folded at compile time.
public class IntOps {
    static final int[] V = {
        0, 1, -1, 2, -2, 3, 7, -7, 10, 100, -1000, 12345678, -98765, 0x55555555, 0xAAAAAAAA,
        Integer.MIN_VALUE, Integer.MAX_VALUE, Integer.MIN_VALUE + 1, Integer.MAX_VALUE - 1, 65536, -65536
    };
    static final int[] SHIFTS = { 0, 1, 5, 31, 32, 33, 63, 64, -1, -31, 100 };

    static String div(int a, int b) {
        try {
            return Integer.toString(a / b);
        } catch (ArithmeticException e) {
            return "AE(" + e.getMessage() + ")";
        }
    }

    static String rem(int a, int b) {
        try {
            return Integer.toString(a % b);
        } catch (ArithmeticException e) {
            return "AE(" + e.getMessage() + ")";
        }
    }

    public static void main(String[] args) {
        for (int i = 0; i < V.length; i++) {
            int a = V[i];
            System.out.println("a=" + a + " neg=" + (-a) + " not=" + (~a) + " abs=" + Math.abs(a)
                               + " inc=" + (a + 1) + " dec=" + (a - 1));
            for (int j = 0; j < V.length; j++) {
                int b = V[j];
                System.out.println(a + "," + b + ": " + (a + b) + " " + (a - b) + " " + (a * b) + " "
                                   + div(a, b) + " " + rem(a, b) + " " + (a & b) + " " + (a | b) + " " + (a ^ b));
            }
            StringBuilder sb = new StringBuilder("shifts " + a + ":");
            for (int k = 0; k < SHIFTS.length; k++) {
                int s = SHIFTS[k];
                sb.append(' ').append(a << s).append('/').append(a >> s).append('/').append(a >>> s);
            }
            System.out.println(sb);
        }
        // iinc with narrow and wide constants, and compound assignments
        int x = 5;
        x += 1000;
        x -= 128;
        x++;
        x += -32768;
        x *= 3;
        x /= -7;
        x %= 10;
        x <<= 3;
        x >>= 1;
        x >>>= 1;
        x ^= 0x0f;
        x |= 0x100;
        x &= 0x1ff;
        System.out.println("compound " + x);
        // overflow wraps
        int big = Integer.MAX_VALUE;
        big++;
        System.out.println("wrap " + big + " " + (Integer.MIN_VALUE - 1) + " " + (Integer.MAX_VALUE * 2)
                           + " " + (Integer.MIN_VALUE * -1) + " " + (Integer.MIN_VALUE / -1) + " " + (Integer.MIN_VALUE % -1));
        // byte, short and char arithmetic promotes to int and narrows on store
        byte bt = (byte) 120;
        bt += 10;
        short sh = (short) 32000;
        sh += 1000;
        char ch = 'z';
        ch += 10;
        System.out.println("narrow " + bt + " " + sh + " " + (int) ch + " " + (byte) (bt * 3) + " " + (short) (sh * sh));
        // Integer helpers that are pure arithmetic
        for (int i = 0; i < V.length; i++) {
            int a = V[i];
            System.out.println("bits " + a + " " + Integer.bitCount(a) + " " + Integer.numberOfLeadingZeros(a) + " "
                               + Integer.numberOfTrailingZeros(a) + " " + Integer.highestOneBit(a) + " " + Integer.lowestOneBit(a)
                               + " " + Integer.reverse(a) + " " + Integer.reverseBytes(a) + " " + Integer.rotateLeft(a, 7)
                               + " " + Integer.rotateRight(a, 7) + " " + Integer.signum(a) + " " + Integer.toHexString(a)
                               + " " + Integer.toOctalString(a) + " " + Integer.toBinaryString(a) + " " + Integer.toString(a, 36)
                               + " " + Integer.toUnsignedString(a) + " " + Integer.compareUnsigned(a, 7)
                               + " " + (V[(i + 1) % V.length] == 0 ? 0 : Integer.divideUnsigned(a, V[(i + 1) % V.length])));
        }
    }
}
