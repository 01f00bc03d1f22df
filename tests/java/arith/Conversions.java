// Every primitive conversion (i2l i2f i2d l2i l2f l2d f2i f2l f2d d2i d2l d2f i2b i2c i2s) over
// tables with boundary values: saturation of f2i/f2l/d2i/d2l, NaN to 0, rounding to nearest even.
public class Conversions {
    static final int[] I = { 0, 1, -1, 127, 128, -128, -129, 255, 256, 32767, 32768, -32768, -32769, 65535, 65536,
                             16777216, 16777217, 16777219, Integer.MAX_VALUE, Integer.MIN_VALUE, 0x12345678, -0x12345678 };
    static final long[] L = { 0L, 1L, -1L, Integer.MAX_VALUE, Integer.MIN_VALUE, 1L << 32, (1L << 32) + 5, 1L << 53,
                              (1L << 53) + 1, (1L << 53) + 3, (1L << 24) + 1, (1L << 62) + (1L << 10) + 1,
                              Long.MAX_VALUE, Long.MIN_VALUE, -(1L << 53) - 1, 0x7FFFFF7FFFFFFFFFL, 0x20000010000001L };
    static final float[] F = { 0.0f, -0.0f, 0.4f, 0.5f, 0.6f, -0.5f, -1.5f, 1.0e9f, 2.1474836E9f, 2.147483648E9f, -2.147483648E9f,
                               -2.1474839E9f, 9.223372E18f, 9.223373E18f, -9.223373E18f, 1e20f, Float.MAX_VALUE,
                               Float.POSITIVE_INFINITY, Float.NEGATIVE_INFINITY, Float.NaN, Float.MIN_VALUE, 3.4e38f, 65535.9f };
    static final double[] D = { 0.0, -0.0, 0.9999999999999999, -0.9999999999999999, 2147483647.0, 2147483647.9, 2147483648.0,
                                -2147483648.0, -2147483648.9, -2147483649.0, 9.223372036854775E18, 9.223372036854776E18,
                                -9.223372036854776E18, -9.223372036854778E18, 1e300, -1e300, Double.MAX_VALUE,
                                Double.POSITIVE_INFINITY, Double.NEGATIVE_INFINITY, Double.NaN, Double.MIN_VALUE,
                                3.4028235677973366E38, 3.4028235677973362E38, 3.402823567797337E38, 1.401298464324817E-45,
                                7.006492321624085E-46, 7.006492321624087E-46, 1.0000000596046448, 1.0000000596046449,
                                1.1754942807573643E-38, 65535.99999 };

    public static void main(String[] args) {
        for (int k = 0; k < I.length; k++) {
            int i = I[k];
            System.out.println("int " + i + " l=" + (long) i + " f=" + (float) i + " d=" + (double) i + " b=" + (byte) i
                               + " c=" + (int) (char) i + " s=" + (short) i + " bf=" + Float.floatToIntBits((float) i));
        }
        for (int k = 0; k < L.length; k++) {
            long l = L[k];
            System.out.println("long " + l + " i=" + (int) l + " f=" + (float) l + " d=" + (double) l + " b=" + (byte) l
                               + " c=" + (int) (char) l + " s=" + (short) l + " db=" + Long.toHexString(Double.doubleToLongBits((double) l)));
        }
        for (int k = 0; k < F.length; k++) {
            float f = F[k];
            System.out.println("float " + f + " i=" + (int) f + " l=" + (long) f + " d=" + (double) f + " b=" + (byte) f
                               + " c=" + (int) (char) f + " s=" + (short) f);
        }
        for (int k = 0; k < D.length; k++) {
            double d = D[k];
            System.out.println("double " + d + " i=" + (int) d + " l=" + (long) d + " f=" + (float) d + " fb="
                               + Integer.toHexString(Float.floatToIntBits((float) d)) + " b=" + (byte) d + " c=" + (int) (char) d
                               + " s=" + (short) d);
        }
        // char arithmetic and conversions through char
        char c = (char) I[9];
        c++;
        System.out.println("char " + (int) c + " " + (int) (char) -1 + " " + (char) 65 + (int) (char) 0x263A + " " + (int) (char) 70000);
        // boxing conversions
        Integer bi = I[3];
        Long bl = L[6];
        Double bd = D[5];
        Float bf = F[8];
        Character bc = 'q';
        Short bs = (short) I[10];
        Byte bb = (byte) I[4];
        Boolean bz = I[1] > 0;
        int sum = bi + bc + bs + bb;
        System.out.println("boxed " + bi + " " + bl + " " + bd + " " + bf + " " + bc + " " + bs + " " + bb + " " + bz + " " + sum
                           + " " + (bl * 2) + " " + (bd / 2) + " " + bi.equals(127) + " " + bl.equals(bi) + " " + bd.hashCode()
                           + " " + bf.hashCode() + " " + bl.hashCode() + " " + bz.hashCode() + " " + bc.compareTo('a'));
        // autoboxing caches values in -128..127
        Integer x1 = 127, x2 = 127, y1 = 128, y2 = 128;
        Long z1 = 5L, z2 = 5L;
        System.out.println("cache " + (x1 == x2) + " " + (y1 == y2) + " " + (z1 == z2) + " " + y1.equals(y2));
    }
}
