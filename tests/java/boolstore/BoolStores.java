// Ints other than 0 and 1 stored into booleans (BsStores is a jasmin class: javac never stores
// them): putfield, putstatic and bastore into a boolean[] keep the low bit, bastore into a byte[]
// the low eight bits, read back in the storing method and in another one. Each store runs often
// enough for the storing methods to be compiled.
public class BoolStores {
    static final int[] VALUES = {2, 3, -1, 0x100, 0x101, 1, 0, 0x7f, 0x80, Integer.MIN_VALUE};

    public static void main(String[] args) {
        BsStores s = new BsStores();
        boolean[] zs = new boolean[4];
        byte[] bs = new byte[4];
        long sum = 0;
        for (int round = 0; round < 3000; round++) {
            for (int i = 0; i < VALUES.length; i++) {
                int v = VALUES[i];
                int f = BsStores.putField(s, v);
                int g = BsStores.getField(s);
                int p = BsStores.putStatic(v);
                int q = BsStores.getStatic();
                int z = BsStores.storeBoolean(zs, i & 3, v);
                int b = BsStores.storeByte(bs, i & 3, v);
                if (round == 0 || round == 2999)
                    System.out.println(v + ": field " + f + " " + g + " " + s.z + ", static " + p + " " + q +
                                       " " + BsStores.sz + ", boolean[] " + z + " " + zs[i & 3] +
                                       ", byte[] " + b + " " + bs[i & 3]);
                sum += f + g + p + q + z + b;
            }
        }
        System.out.println("sum " + sum);
    }
}
