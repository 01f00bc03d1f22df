// Ints outside the range of a byte, char or short stored into such fields and statics (NsStores is
// a jasmin class: javac always narrows first): each keeps the value narrowed as i2b, i2c and i2s
// would, read back in the storing method and in another one; constant stores the same; castore and
// sastore keep the low sixteen bits. Each store runs often enough for the storing methods to be
// compiled.
public class NarrowStores {
    static final int[] VALUES = {0x7f, 0x80, 0xff, 0x100, 0x180, 0x7fff, 0x8000, 0xffff, 0x10000, 0x1ff80,
                                 -1, -0x81, -0x8001, 0x12345678, Integer.MIN_VALUE, Integer.MAX_VALUE, 0};

    public static void main(String[] args) {
        NsStores n = new NsStores();
        char[] cs = new char[4];
        short[] ss = new short[4];
        long sum = 0;
        for (int round = 0; round < 3000; round++) {
            for (int i = 0; i < VALUES.length; i++) {
                int v = VALUES[i];
                int f = NsStores.putFields(n, v);
                int b = NsStores.getByte(n), c = NsStores.getChar(n), s = NsStores.getShort(n);
                int pb = NsStores.putStaticByte(v), pc = NsStores.putStaticChar(v), ps = NsStores.putStaticShort(v);
                String st = NsStores.getStatics();
                int ac = NsStores.storeChar(cs, i & 3, v), as = NsStores.storeShort(ss, i & 3, v);
                if (round == 0 || round == 2999)
                    System.out.println(Integer.toHexString(v) + ": fields " + Integer.toHexString(f) + " " + b +
                                       " " + c + " " + s + " " + n.b + " " + (int) n.c + " " + n.s + ", statics " +
                                       pb + " " + pc + " " + ps + " " + st + ", char[] " + ac + " " +
                                       (int) cs[i & 3] + ", short[] " + as + " " + ss[i & 3]);
                sum += f + b + c + s + pb + pc + ps + ac + as + st.length();
            }
            NsStores.putConstants(n);
            int k = NsStores.getByte(n) + NsStores.getChar(n) + NsStores.getShort(n);
            if (round == 0 || round == 2999)
                System.out.println("constants " + NsStores.getByte(n) + " " + NsStores.getChar(n) + " " +
                                   NsStores.getShort(n) + " " + NsStores.getStatics());
            sum += k;
        }
        System.out.println("sum " + sum);
    }
}
