// String building, many short arrays of every element type and a ring of retained arrays, several
// times the heap limit (vm-options) in all; the survivors' contents are checked at the end.
public class Churn {
    public static void main(String[] args) {
        // Strings: each round builds a string of 1000 characters and keeps a digest of it.
        long digest = 0;
        for (int round = 0; round < 2000; round++) {
            StringBuilder sb = new StringBuilder();
            for (int i = 0; sb.length() < 1000; i++) sb.append(round).append(':').append(i).append(' ');
            String s = sb.toString();
            digest = digest * 31 + s.hashCode() + s.length();
        }
        System.out.println("strings " + digest);

        // Short arrays; every 64th one stays in a ring of 256, overwriting the oldest.
        Object[] ring = new Object[256];
        long sum = 0;
        for (int i = 0; i < 300000; i++) {
            Object a;
            switch (i % 6) {
                case 0: { int[] x = new int[i % 40 + 1]; x[x.length - 1] = i; sum += x[0]; a = x; break; }
                case 1: { long[] x = new long[i % 20 + 1]; x[0] = i; a = x; break; }
                case 2: { byte[] x = new byte[i % 100 + 1]; x[x.length - 1] = (byte) i; a = x; break; }
                case 3: { char[] x = new char[i % 50 + 1]; x[0] = (char) i; a = x; break; }
                case 4: { double[] x = new double[i % 10 + 1]; x[0] = i; a = x; break; }
                default: { Object[] x = new Object[i % 8 + 1]; x[0] = Integer.valueOf(i); a = x; break; }
            }
            if (i % 64 == 0) ring[(i / 64) % ring.length] = a;
        }
        for (Object o : ring) {
            if (o instanceof int[]) sum += ((int[]) o)[((int[]) o).length - 1];
            else if (o instanceof long[]) sum += ((long[]) o)[0];
            else if (o instanceof byte[]) sum += ((byte[]) o)[((byte[]) o).length - 1];
            else if (o instanceof char[]) sum += ((char[]) o)[0];
            else if (o instanceof double[]) sum += (long) ((double[]) o)[0];
            else if (o instanceof Object[]) sum += (Integer) ((Object[]) o)[0];
        }
        System.out.println("arrays " + sum);

        // Larger arrays (beyond the thread caches) dropped right away.
        long big = 0;
        for (int i = 0; i < 1000; i++) {
            int[] x = new int[20000 + i];
            x[i] = i;
            big += x[i] + x.length;
        }
        System.out.println("large " + big);
    }
}
