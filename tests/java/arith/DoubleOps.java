// double arithmetic, comparisons and the exactly specified Math functions, over a table with NaN,
// infinities, signed zeros, subnormals and MIN/MAX. Pair results print as text, which identifies every value but NaN payloads.
public class DoubleOps {
    static final double[] V = {
        0.0, -0.0, 1.0, -1.0, 0.5, 2.5, -3.5, 0.1, 0.2, 1.0 / 3, 1e10, 1e-10, 9007199254740992.0, 9007199254740993.0,
        Double.MIN_VALUE, -Double.MIN_VALUE, Double.MIN_NORMAL, Double.MAX_VALUE, -Double.MAX_VALUE,
        Double.POSITIVE_INFINITY, Double.NEGATIVE_INFINITY, Double.NaN, 1e308, 4.9e-320, 123456789.125
    };

    static String d(double x) { return x + "[" + Long.toHexString(Double.doubleToLongBits(x)) + "]"; }

    static String cmp(double a, double b) {
        StringBuilder sb = new StringBuilder();
        sb.append(a < b ? '<' : '.').append(a <= b ? 'l' : '.').append(a > b ? '>' : '.').append(a >= b ? 'g' : '.')
          .append(a == b ? '=' : '.').append(a != b ? '!' : '.');
        sb.append(!(a < b) ? 'N' : '.').append(!(a > b) ? 'M' : '.');
        return sb.append(' ').append(Double.compare(a, b)).append(Double.valueOf(a).equals(b) ? 'E' : 'e').toString();
    }

    public static void main(String[] args) {
        for (int i = 0; i < V.length; i++) {
            double a = V[i];
            System.out.println("a=" + d(a) + " neg=" + d(-a) + " abs=" + d(Math.abs(a)) + " sqrt=" + d(Math.sqrt(a))
                               + " floor=" + d(Math.floor(a)) + " ceil=" + d(Math.ceil(a)) + " rint=" + d(Math.rint(a))
                               + " round=" + Math.round(a) + " signum=" + d(Math.signum(a)) + " ulp=" + d(Math.ulp(a))
                               + " up=" + d(Math.nextUp(a)) + " down=" + d(Math.nextDown(a)) + " exp=" + Math.getExponent(a)
                               + " scalb=" + d(Math.scalb(a, -1070)) + "," + d(Math.scalb(a, 1000)));
            for (int j = 0; j < V.length; j++) {
                double b = V[j];
                System.out.println(a + "," + b + ": " + String.valueOf(a + b) + " " + String.valueOf(a - b) + " " + String.valueOf(a * b) + " " + String.valueOf(a / b) + " "
                                   + String.valueOf(a % b) + " " + cmp(a, b) + " max=" + String.valueOf(Math.max(a, b)) + " min=" + String.valueOf(Math.min(a, b))
                                   + " rem=" + String.valueOf(Math.IEEEremainder(a, b)) + " copysign=" + String.valueOf(Math.copySign(a, b))
                                   + " after=" + String.valueOf(Math.nextAfter(a, b)));
            }
        }
        // no fused multiply-add
        double a = 1.0 + 0x1.0p-30, b = 1.0 - 0x1.0p-30, c = -1.0;
        System.out.println("nofma " + d(a * b + c) + " " + d(c + a * b));
        // exact special cases of pow
        double[] pw = { 0.0, -0.0, 1.0, -1.0, 2.0, 0.5, -2.0, 10.0, Double.NaN, Double.POSITIVE_INFINITY, Double.NEGATIVE_INFINITY };
        StringBuilder sb = new StringBuilder("pow");
        for (int i = 0; i < pw.length; i++) {
            for (int j = 0; j < pw.length; j++) sb.append(' ').append(Math.pow(pw[i], pw[j]));
            System.out.println(sb);
            sb.setLength(0);
            sb.append("pow");
        }
        System.out.println("pow2 " + Math.pow(2, 10) + " " + Math.pow(2, -1074) + " " + Math.pow(-2, 3) + " " + Math.pow(3, 4)
                           + " " + Math.pow(10, 15) + " " + Math.pow(-8, 1.0 / 3));
        // Math.round ties and boundaries
        double[] rs = { 0.5, -0.5, 1.5, -1.5, 2.5, 0.49999999999999994, -0.49999999999999994, 4503599627370495.5,
                        9.223372036854776E18, -9.223372036854776E18, 1e19, Double.NaN };
        sb.setLength(0);
        sb.append("round");
        for (int i = 0; i < rs.length; i++) sb.append(' ').append(Math.round(rs[i])).append('/').append(Math.round((float) rs[i]));
        System.out.println(sb);
        // floorDiv, floorMod and the exact-arithmetic helpers
        int[] ds = { 7, -7, 3, -3 };
        for (int i = 0; i < ds.length; i++)
            for (int j = 0; j < ds.length; j++)
                System.out.println("floor " + ds[i] + "," + ds[j] + " " + Math.floorDiv(ds[i], ds[j]) + " " + Math.floorMod(ds[i], ds[j]));
        try {
            Math.addExact(Integer.MAX_VALUE, 1);
        } catch (ArithmeticException e) {
            System.out.println("addExact " + e.getMessage());
        }
        try {
            Math.multiplyExact(Long.MAX_VALUE, 2L);
        } catch (ArithmeticException e) {
            System.out.println("multiplyExact " + e.getMessage());
        }
        System.out.println("toIntExact " + Math.toIntExact(-5L) + " degrees " + Math.toDegrees(Math.PI) + " radians " + Math.toRadians(180));
    }
}
