// wait/notify between threads: strict ping-pong turns, a bounded producer/consumer buffer,
// notifyAll waking several waiters, interrupting sleeping and waiting threads, and timed waits.
public class WaitNotify {
    static final Object turnLock = new Object();
    static int turn = 0;
    static final StringBuilder trace = new StringBuilder();

    static class Buffer {
        final int[] items = new int[4];
        int head, size;

        synchronized void put(int v) throws InterruptedException {
            while (size == items.length) wait();
            items[(head + size) % items.length] = v;
            size++;
            notifyAll();
        }

        synchronized int take() throws InterruptedException {
            while (size == 0) wait();
            int v = items[head];
            head = (head + 1) % items.length;
            size--;
            notifyAll();
            return v;
        }
    }

    public static void main(String[] args) throws Exception {
        // ping-pong: each thread waits for its turn
        Thread[] players = new Thread[3];
        for (int p = 0; p < players.length; p++) {
            final int me = p;
            players[p] = new Thread(new Runnable() {
                public void run() {
                    for (int round = 0; round < 5; round++) {
                        synchronized (turnLock) {
                            while (turn % 3 != me) {
                                try {
                                    turnLock.wait();
                                } catch (InterruptedException e) {
                                    return;
                                }
                            }
                            trace.append((char) ('A' + me)).append(round);
                            turn++;
                            turnLock.notifyAll();
                        }
                    }
                }
            });
        }
        for (Thread t : players) t.start();
        for (Thread t : players) t.join();
        System.out.println("ping-pong " + trace);

        // producer/consumer through a small buffer
        final Buffer buf = new Buffer();
        final long[] sums = new long[2];
        Thread producer = new Thread(new Runnable() {
            public void run() {
                try {
                    for (int i = 1; i <= 2000; i++) buf.put(i);
                    buf.put(-1);
                    buf.put(-1);
                } catch (InterruptedException e) {
                    System.out.println("producer interrupted");
                }
            }
        });
        Thread[] consumers = new Thread[2];
        for (int c = 0; c < 2; c++) {
            final int id = c;
            consumers[c] = new Thread(new Runnable() {
                public void run() {
                    try {
                        for (int v; (v = buf.take()) != -1; ) sums[id] += v;
                    } catch (InterruptedException e) {
                        System.out.println("consumer interrupted");
                    }
                }
            });
            consumers[c].start();
        }
        producer.start();
        producer.join();
        for (Thread t : consumers) t.join();
        System.out.println("consumed " + (sums[0] + sums[1]) + " buffer empty " + (buf.size == 0));

        // notifyAll wakes every waiter
        final Object bell = new Object();
        final int[] waiting = new int[1];
        final int[] woken = new int[1];
        Thread[] sleepers = new Thread[4];
        for (int i = 0; i < sleepers.length; i++) {
            sleepers[i] = new Thread(new Runnable() {
                public void run() {
                    synchronized (bell) {
                        waiting[0]++;
                        bell.notifyAll();
                        try {
                            while (woken[0] == 0) bell.wait();
                        } catch (InterruptedException e) {
                            return;
                        }
                        woken[0]++;
                    }
                }
            });
            sleepers[i].start();
        }
        synchronized (bell) {
            while (waiting[0] < sleepers.length) bell.wait();
            woken[0] = 1;
            bell.notifyAll();
        }
        for (Thread t : sleepers) t.join();
        System.out.println("notifyAll woke " + (woken[0] - 1));

        // interrupting a sleeping thread and a waiting thread
        final String[] result = new String[2];
        Thread sleeper = new Thread(new Runnable() {
            public void run() {
                try {
                    Thread.sleep(60000);
                    result[0] = "slept";
                } catch (InterruptedException e) {
                    result[0] = "sleep interrupted: " + e.getMessage() + " flag=" + Thread.currentThread().isInterrupted();
                }
            }
        });
        final Object waitObj = new Object();
        Thread waiter = new Thread(new Runnable() {
            public void run() {
                synchronized (waitObj) {
                    try {
                        waitObj.wait();
                        result[1] = "woke";
                    } catch (InterruptedException e) {
                        result[1] = "wait interrupted, holds lock " + Thread.holdsLock(waitObj) + " flag=" + Thread.currentThread().isInterrupted();
                    }
                }
            }
        });
        sleeper.start();
        waiter.start();
        Thread.sleep(50);
        sleeper.interrupt();
        waiter.interrupt();
        sleeper.join();
        waiter.join();
        System.out.println(result[0]);
        System.out.println(result[1]);

        // the interrupt flag of the current thread
        Thread me = Thread.currentThread();
        me.interrupt();
        System.out.println("self " + me.isInterrupted() + " " + Thread.interrupted() + " " + Thread.interrupted() + " " + me.isInterrupted());
        me.interrupt();
        try {
            Thread.sleep(10);
            System.out.println("slept despite interrupt");
        } catch (InterruptedException e) {
            System.out.println("pending interrupt stops sleep: " + e.getMessage());
        }
        me.interrupt();
        synchronized (waitObj) {
            try {
                waitObj.wait(1000);
                System.out.println("waited despite interrupt");
            } catch (InterruptedException e) {
                System.out.println("pending interrupt stops wait");
            }
        }
        // timed wait returns by itself
        synchronized (waitObj) {
            waitObj.wait(30);
        }
        System.out.println("timed wait returned");
        // joining a thread that was never started, and a finished thread with a timeout
        Thread idle = new Thread();
        idle.join();
        idle.join(10);
        System.out.println("idle alive " + idle.isAlive());
        try {
            sleeper.start();
        } catch (IllegalThreadStateException e) {
            System.out.println("restart refused");
        }
    }
}
