// float arithmetic and comparisons: every result is rounded to single precision after each
// operation; NaN, infinities, signed zeros and subnormals included. Single results print as
// text and canonical bits (NaN payloads differ between processors), pair results as text.
public class FloatOps {
    static final float[] V = {
        0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 3.25f, -7.75f, 0.1f, 1.1f, 100.0f, 16777216.0f, 16777217.0f,
        Float.MIN_VALUE, -Float.MIN_VALUE, Float.MIN_NORMAL, Float.MAX_VALUE, -Float.MAX_VALUE,
        Float.POSITIVE_INFINITY, Float.NEGATIVE_INFINITY, Float.NaN, 3.0e38f, 1.0e-40f, 123456.789f
    };

    static String f(float x) { return x + "[" + Integer.toHexString(Float.floatToIntBits(x)) + "]"; }

    static String cmp(float a, float b) {
        StringBuilder sb = new StringBuilder();
        sb.append(a < b ? '<' : '.').append(a <= b ? 'l' : '.').append(a > b ? '>' : '.').append(a >= b ? 'g' : '.')
          .append(a == b ? '=' : '.').append(a != b ? '!' : '.');
        // the same comparisons, negated, so that both fcmpl and fcmpg meet NaN
        sb.append(!(a < b) ? 'N' : '.').append(!(a > b) ? 'M' : '.');
        return sb.append(' ').append(Float.compare(a, b)).toString();
    }

    public static void main(String[] args) {
        for (int i = 0; i < V.length; i++) {
            float a = V[i];
            System.out.println("a=" + f(a) + " neg=" + f(-a) + " abs=" + f(Math.abs(a)) + " sqrt=" + f((float) Math.sqrt(a))
                               + " nan=" + Float.isNaN(a) + " inf=" + Float.isInfinite(a) + " fin=" + Float.isFinite(a));
            for (int j = 0; j < V.length; j++) {
                float b = V[j];
                System.out.println(a + "," + b + ": " + String.valueOf(a + b) + " " + String.valueOf(a - b) + " " + String.valueOf(a * b) + " " + String.valueOf(a / b) + " "
                                   + String.valueOf(a % b) + " " + cmp(a, b) + " max=" + String.valueOf(Math.max(a, b)) + " min=" + String.valueOf(Math.min(a, b)));
            }
        }
        // single rounding after each operation (no double-precision intermediates)
        float big = 16777216.0f;
        float one = V[2];
        System.out.println("round " + f(big + one) + " " + f((big + one) - big) + " " + f(0.1f * 3.0f) + " " + f(0.1f + 0.2f)
                           + " " + f(1.0f / 3.0f * 3.0f) + " " + f(V[7] * V[8] * V[9]));
        // no fused multiply-add: a*b rounds before the add
        float fa = 1.0f + 0x1.0p-12f, fb = 1.0f - 0x1.0p-12f, fc = -1.0f;
        System.out.println("nofma " + f(fa * fb + fc) + " " + f(fc + fa * fb));
        // increments on a float local
        float acc = 0.0f;
        for (int k = 0; k < 1000; k++) acc += 0.001f;
        System.out.println("acc " + f(acc));
    }
}
