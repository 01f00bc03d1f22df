// Reference stores into long-lived objects (fields, array elements, arraycopy) while short-lived
// garbage forces collections; in card-marking mode each collection checks the stores' cards.
public class CardStores {
    static final class Box {
        Object value;
        Box next;
        int n;
    }

    public static void main(String[] args) {
        Box[] boxes = new Box[64];
        for (int i = 0; i < boxes.length; i++) boxes[i] = new Box();
        Object[] slots = new Object[256];
        Object[] copy = new Object[256];
        long sum = 0;
        for (int round = 0; round < 3000; round++) {
            Box b = boxes[round % boxes.length];
            b.value = new int[] {round};            // field store into an old object
            b.next = boxes[(round * 7) % boxes.length];
            slots[round % slots.length] = "s" + round;  // element store into an old array
            if (round % 100 == 99) System.arraycopy(slots, 0, copy, 0, slots.length);
            for (int k = 0; k < 100; k++) sum += new byte[200].length;  // garbage
        }
        for (Box b : boxes) sum += ((int[]) b.value)[0] + b.next.n;
        for (Object o : copy) sum += ((String) o).length();
        System.out.println("sum " + sum);
    }
}
