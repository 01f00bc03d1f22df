// long arithmetic, bitwise operations and shifts over a table of values.
public class LongOps {
    static final long[] V = {
        0L, 1L, -1L, 2L, -3L, 7L, 1000000007L, -1000000007L, 0x123456789ABCDEFL, 0x5555555555555555L,
        0xAAAAAAAAAAAAAAAAL, Long.MIN_VALUE, Long.MAX_VALUE, Long.MIN_VALUE + 1, Integer.MAX_VALUE,
        Integer.MIN_VALUE, 1L << 32, (1L << 32) - 1, -(1L << 40)
    };
    static final int[] SHIFTS = { 0, 1, 31, 32, 33, 63, 64, 65, -1, 127 };

    static String div(long a, long b) {
        try {
            return Long.toString(a / b);
        } catch (ArithmeticException e) {
            return "AE(" + e.getMessage() + ")";
        }
    }

    static String rem(long a, long b) {
        try {
            return Long.toString(a % b);
        } catch (ArithmeticException e) {
            return "AE(" + e.getMessage() + ")";
        }
    }

    public static void main(String[] args) {
        for (int i = 0; i < V.length; i++) {
            long a = V[i];
            System.out.println("a=" + a + " neg=" + (-a) + " not=" + (~a) + " abs=" + Math.abs(a));
            for (int j = 0; j < V.length; j++) {
                long b = V[j];
                System.out.println(a + "," + b + ": " + (a + b) + " " + (a - b) + " " + (a * b) + " "
                                   + div(a, b) + " " + rem(a, b) + " " + (a & b) + " " + (a | b) + " " + (a ^ b)
                                   + " " + Long.compare(a, b) + " " + Long.compareUnsigned(a, b));
            }
            StringBuilder sb = new StringBuilder("shifts " + a + ":");
            for (int k = 0; k < SHIFTS.length; k++) {
                int s = SHIFTS[k];
                sb.append(' ').append(a << s).append('/').append(a >> s).append('/').append(a >>> s);
            }
            System.out.println(sb);
            System.out.println("bits " + Long.bitCount(a) + " " + Long.numberOfLeadingZeros(a) + " "
                               + Long.numberOfTrailingZeros(a) + " " + Long.highestOneBit(a) + " " + Long.reverse(a)
                               + " " + Long.reverseBytes(a) + " " + Long.rotateLeft(a, 13) + " " + Long.signum(a)
                               + " " + Long.toHexString(a) + " " + Long.toOctalString(a) + " " + Long.toBinaryString(a)
                               + " " + Long.toString(a, 7) + " " + Long.toUnsignedString(a) + " " + Long.hashCode(a)
                               + " " + (a == 0 ? 0 : Long.divideUnsigned(Long.MIN_VALUE + 12345, a))
                               + " " + (a == 0 ? 0 : Long.remainderUnsigned(-1L, a)));
        }
        long m = Long.MAX_VALUE;
        m++;
        System.out.println("wrap " + m + " " + (Long.MIN_VALUE / -1) + " " + (Long.MIN_VALUE % -1) + " " + (Long.MAX_VALUE * 3));
        // int and long mixed: the int operand widens
        int i = -5;
        long l = 1L << 33;
        System.out.println("mixed " + (i + l) + " " + (i * l) + " " + (l / i) + " " + (l % i) + " " + (i << 40) + " " + ((long) i << 40));
    }
}
