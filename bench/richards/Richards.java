// A Richards-like operating-system simulation: six tasks of four kinds (idle, worker, two packet
// handlers, two devices) pass packets through a priority scheduler. Objects, fields and a virtual
// call per scheduling step. Each run must count 2322 packets queued and 928 holds.
public class Richards {
    static final int ID_IDLE = 0, ID_WORKER = 1, ID_HANDLER_A = 2, ID_HANDLER_B = 3, ID_DEVICE_A = 4,
                     ID_DEVICE_B = 5, TASKS = 6;
    static final int KIND_DEVICE = 0, KIND_WORK = 1, DATA_SIZE = 4, IDLE_COUNT = 1000;
    static final int RUNNING = 0, RUNNABLE = 1, SUSPENDED = 2, HELD = 4, SUSPENDED_RUNNABLE = 3;

    static final class Packet {
        Packet link;
        int id, kind, a1;
        final int[] a2 = new int[DATA_SIZE];

        Packet(Packet link, int id, int kind) {
            this.link = link;
            this.id = id;
            this.kind = kind;
        }

        /** Appends this packet to the end of queue; answers the queue's new head. */
        Packet addTo(Packet queue) {
            link = null;
            if (queue == null) return this;
            Packet p = queue;
            while (p.link != null) p = p.link;
            p.link = this;
            return queue;
        }
    }

    static final class Tcb {
        final Tcb link;
        final int id, priority;
        Packet queue;
        int state;
        final Task task;

        Tcb(Tcb link, int id, int priority, Packet queue, Task task) {
            this.link = link;
            this.id = id;
            this.priority = priority;
            this.queue = queue;
            this.task = task;
            state = queue == null ? SUSPENDED : SUSPENDED_RUNNABLE;
        }

        boolean heldOrSuspended() { return (state & HELD) != 0 || state == SUSPENDED; }

        Tcb run() {
            Packet p = null;
            if (state == SUSPENDED_RUNNABLE) {
                p = queue;
                queue = p.link;
                state = queue == null ? RUNNING : RUNNABLE;
            }
            return task.run(p);
        }

        /** Adds a packet to this task's queue; answers the task to run next. */
        Tcb checkPriorityAdd(Tcb current, Packet p) {
            if (queue == null) {
                queue = p;
                state |= RUNNABLE;
                if (priority > current.priority) return this;
            } else {
                queue = p.addTo(queue);
            }
            return current;
        }
    }

    static final class Scheduler {
        final Tcb[] blocks = new Tcb[TASKS];
        Tcb list, current;
        int currentId, queueCount, holdCount;

        void addTask(int id, int priority, Packet queue, Task task) {
            current = new Tcb(list, id, priority, queue, task);
            list = current;
            blocks[id] = current;
        }

        void schedule() {
            current = list;
            while (current != null) {
                if (current.heldOrSuspended()) {
                    current = current.link;
                } else {
                    currentId = current.id;
                    current = current.run();
                }
            }
        }

        Tcb release(int id) {
            Tcb t = blocks[id];
            t.state &= ~HELD;
            return t.priority > current.priority ? t : current;
        }

        Tcb holdCurrent() {
            holdCount++;
            current.state |= HELD;
            return current.link;
        }

        Tcb suspendCurrent() {
            current.state |= SUSPENDED;
            return current;
        }

        Tcb queue(Packet p) {
            Tcb t = blocks[p.id];
            queueCount++;
            p.link = null;
            p.id = currentId;
            return t.checkPriorityAdd(current, p);
        }
    }

    abstract static class Task {
        final Scheduler s;

        Task(Scheduler s) { this.s = s; }

        abstract Tcb run(Packet p);
    }

    static final class IdleTask extends Task {
        int v1 = 1, count = IDLE_COUNT;

        IdleTask(Scheduler s) { super(s); }

        Tcb run(Packet p) {
            if (--count == 0) return s.holdCurrent();
            if ((v1 & 1) == 0) {
                v1 >>= 1;
                return s.release(ID_DEVICE_A);
            }
            v1 = (v1 >> 1) ^ 0xd008;
            return s.release(ID_DEVICE_B);
        }
    }

    static final class DeviceTask extends Task {
        Packet pending;

        DeviceTask(Scheduler s) { super(s); }

        Tcb run(Packet p) {
            if (p == null) {
                if (pending == null) return s.suspendCurrent();
                Packet v = pending;
                pending = null;
                return s.queue(v);
            }
            pending = p;
            return s.holdCurrent();
        }
    }

    static final class WorkerTask extends Task {
        int destination = ID_HANDLER_A, count;

        WorkerTask(Scheduler s) { super(s); }

        Tcb run(Packet p) {
            if (p == null) return s.suspendCurrent();
            destination = destination == ID_HANDLER_A ? ID_HANDLER_B : ID_HANDLER_A;
            p.id = destination;
            p.a1 = 0;
            for (int i = 0; i < DATA_SIZE; i++) {
                if (++count > 26) count = 1;
                p.a2[i] = count;
            }
            return s.queue(p);
        }
    }

    static final class HandlerTask extends Task {
        Packet work, devices;

        HandlerTask(Scheduler s) { super(s); }

        Tcb run(Packet p) {
            if (p != null) {
                if (p.kind == KIND_WORK) work = p.addTo(work);
                else devices = p.addTo(devices);
            }
            if (work != null) {
                int n = work.a1;
                if (n < DATA_SIZE) {
                    if (devices != null) {
                        Packet d = devices;
                        devices = d.link;
                        d.a1 = work.a2[n];
                        work.a1 = n + 1;
                        return s.queue(d);
                    }
                } else {
                    Packet w = work;
                    work = w.link;
                    return s.queue(w);
                }
            }
            return s.suspendCurrent();
        }
    }

    static Packet packets(int count, int id, int kind) {
        Packet q = null;
        for (int i = 0; i < count; i++) q = new Packet(q, id, kind);
        return q;
    }

    static Scheduler runOnce() {
        Scheduler s = new Scheduler();
        s.addTask(ID_IDLE, 0, null, new IdleTask(s));
        s.current.state = RUNNING;
        s.addTask(ID_WORKER, 1000, packets(2, ID_WORKER, KIND_WORK), new WorkerTask(s));
        s.addTask(ID_HANDLER_A, 2000, packets(3, ID_DEVICE_A, KIND_DEVICE), new HandlerTask(s));
        s.addTask(ID_HANDLER_B, 3000, packets(3, ID_DEVICE_B, KIND_DEVICE), new HandlerTask(s));
        s.addTask(ID_DEVICE_A, 4000, null, new DeviceTask(s));
        s.addTask(ID_DEVICE_B, 5000, null, new DeviceTask(s));
        s.schedule();
        return s;
    }

    public static void main(String[] args) {
        int runs = Integer.parseInt(args[0]);
        long queued = 0, held = 0;
        int wrong = 0;
        for (int r = 0; r < runs; r++) {
            Scheduler s = runOnce();
            queued += s.queueCount;
            held += s.holdCount;
            if (s.queueCount != 2322 || s.holdCount != 928) wrong++;
        }
        System.out.println("richards " + runs + " queued " + queued + " held " + held + " wrong " + wrong);
    }
}
