// Thread objects: names, subclasses overriding run, Runnable targets, daemon flags, priorities,
// results passed through fields after join, many short threads, and ThreadLocal values.
public class ThreadBasics {
    static class Worker extends Thread {
        long result;
        final int n;

        Worker(String name, int n) {
            super(name);
            this.n = n;
        }

        public void run() {
            long a = 0, b = 1;
            for (int i = 0; i < n; i++) {
                long c = a + b;
                a = b;
                b = c;
            }
            result = a;
        }
    }

    static final ThreadLocal<StringBuilder> LOCAL = new ThreadLocal<StringBuilder>() {
        protected StringBuilder initialValue() { return new StringBuilder("init"); }
    };

    public static void main(String[] args) throws Exception {
        Worker[] ws = new Worker[5];
        for (int i = 0; i < ws.length; i++) {
            ws[i] = new Worker("fib-" + i, 10 * (i + 1));
            ws[i].setPriority(Thread.MIN_PRIORITY + i);
            ws[i].start();
        }
        for (Worker w : ws) {
            w.join();
            System.out.println(w.getName() + " " + w.result + " priority " + w.getPriority() + " alive " + w.isAlive());
        }
        Thread anonymous = new Thread(new Runnable() {
            public void run() { }
        });
        System.out.println("default name pattern " + anonymous.getName().startsWith("Thread-") + " daemon " + anonymous.isDaemon());
        anonymous.setDaemon(true);
        anonymous.setName("renamed");
        System.out.println("renamed " + anonymous.getName() + " daemon " + anonymous.isDaemon());
        anonymous.start();
        anonymous.join();
        anonymous.setDaemon(false);
        System.out.println("setDaemon after the end allowed " + anonymous.isDaemon());
        final Object hold = new Object();
        Thread live = new Thread(new Runnable() {
            public void run() {
                synchronized (hold) {
                    try {
                        hold.wait();
                    } catch (InterruptedException e) {
                        return;
                    }
                }
            }
        });
        live.start();
        try {
            live.setDaemon(true);
        } catch (IllegalThreadStateException e) {
            System.out.println("setDaemon on a live thread refused");
        }
        live.interrupt();
        live.join();
        // many short-lived threads
        final int[] total = new int[1];
        Thread[] many = new Thread[50];
        for (int i = 0; i < many.length; i++) {
            final int v = i;
            many[i] = new Thread(new Runnable() {
                public void run() {
                    synchronized (total) {
                        total[0] += v;
                    }
                }
            });
            many[i].start();
        }
        for (Thread t : many) t.join();
        System.out.println("many " + total[0]);
        // each thread has its own ThreadLocal value
        LOCAL.get().append("-main");
        final String[] seen = new String[1];
        Thread other = new Thread(new Runnable() {
            public void run() {
                LOCAL.get().append("-other");
                seen[0] = LOCAL.get().toString();
            }
        });
        other.start();
        other.join();
        System.out.println("local " + LOCAL.get() + " " + seen[0]);
        LOCAL.remove();
        System.out.println("removed " + LOCAL.get());
        try {
            new Worker("x", 1).setPriority(11);
        } catch (IllegalArgumentException e) {
            System.out.println("priority 11 refused");
        }
    }
}
