// try/catch/finally in many shapes: nested handlers, rethrow, finally that overrides a return or
// swallows an exception, finally around break and continue, exceptions thrown from catch blocks,
// multi-catch, try-with-resources with suppressed exceptions, causes, and stack trace frames.
public class TryCatchFinally {
    static class AppException extends Exception {
        final int code;

        AppException(String msg, int code) {
            super(msg);
            this.code = code;
        }
    }

    static class Resource implements AutoCloseable {
        final String name;
        final boolean failOnClose;

        Resource(String name, boolean failOnClose) {
            this.name = name;
            this.failOnClose = failOnClose;
            System.out.println("open " + name);
        }

        public void close() throws Exception {
            System.out.println("close " + name);
            if (failOnClose) throw new IllegalStateException("close failed: " + name);
        }
    }

    static StringBuilder log = new StringBuilder();

    static int finallyOverridesReturn() {
        try {
            return 1;
        } finally {
            log.append("F1 ");
        }
    }

    @SuppressWarnings("finally")
    static int finallyReturns() {
        try {
            throw new RuntimeException("lost");
        } finally {
            return 2;
        }
    }

    static int returnValueKept() {
        int x = 10;
        try {
            return x;
        } finally {
            x = 20;
        }
    }

    static void thrower(int kind) throws Exception {
        switch (kind) {
            case 0: throw new AppException("app", 7);
            case 1: throw new IllegalArgumentException("iae");
            case 2: throw new ArithmeticException("arith");
            case 3: throw new Error("error");
            case 4: { Object o = "s"; Integer bad = (Integer) o; }
            case 5: { int[] a = new int[1]; a[2] = 0; }
            case 6: { int z = 0; z = 5 / z; }
            default: throw new Exception("plain");
        }
    }

    static String classify(int kind) {
        try {
            try {
                thrower(kind);
                return "none";
            } catch (AppException e) {
                return "app:" + e.getMessage() + ":" + e.code;
            } catch (IllegalArgumentException | ArithmeticException e) {
                return "multi:" + e.getMessage();
            } finally {
                log.append("inner").append(kind).append(' ');
            }
        } catch (RuntimeException e) {
            return "runtime:" + e.getClass().getName();
        } catch (Exception e) {
            return "exception:" + e.getMessage();
        } catch (Error e) {
            return "error:" + e.getMessage();
        } finally {
            log.append("outer").append(kind).append(' ');
        }
    }

    static void rethrow() throws AppException {
        try {
            throw new AppException("first", 1);
        } catch (AppException e) {
            log.append("caught-").append(e.code).append(' ');
            throw e;
        }
    }

    static void wrap() {
        try {
            rethrow();
        } catch (AppException e) {
            throw new RuntimeException("wrapped", e);
        }
    }

    static int depth(int n) throws AppException {
        if (n == 0) throw new AppException("bottom", 99);
        try {
            return depth(n - 1);
        } finally {
            log.append(n);
        }
    }

    public static void main(String[] args) throws Exception {
        for (int k = 0; k <= 7; k++) System.out.println("classify " + k + " " + classify(k));
        System.out.println(log);
        log.setLength(0);
        System.out.println("finally " + finallyOverridesReturn() + " " + finallyReturns() + " " + returnValueKept() + " " + log);
        log.setLength(0);
        try {
            wrap();
        } catch (RuntimeException e) {
            Throwable c = e.getCause();
            System.out.println("wrap " + e.getMessage() + " cause=" + c.getClass().getName() + ":" + c.getMessage() + " " + log
                               + " " + e + " | " + new RuntimeException(c).getMessage());
        }
        log.setLength(0);
        try {
            depth(5);
        } catch (AppException e) {
            System.out.println("depth " + e.code + " " + log);
        }
        // finally around break and continue
        StringBuilder sb = new StringBuilder();
        for (int i = 0; i < 5; i++) {
            try {
                if (i == 1) continue;
                if (i == 3) break;
                sb.append("b").append(i);
            } finally {
                sb.append("f").append(i);
            }
        }
        System.out.println("loop " + sb);
        // exception thrown from a catch block, and from a finally block
        try {
            try {
                throw new IllegalStateException("one");
            } catch (IllegalStateException e) {
                throw new UnsupportedOperationException("two");
            } finally {
                System.out.println("finally runs before the new exception leaves");
            }
        } catch (UnsupportedOperationException e) {
            System.out.println("from catch " + e.getMessage());
        }
        try {
            try {
                throw new IllegalStateException("masked");
            } finally {
                if (args.length == 0) throw new ArithmeticException("from finally");
            }
        } catch (RuntimeException e) {
            System.out.println("from finally " + e.getMessage());
        }
        // try-with-resources: closes in reverse order, suppressed exceptions attached
        try (Resource a = new Resource("a", false); Resource b = new Resource("b", true)) {
            System.out.println("body");
            throw new AppException("body failed", 3);
        } catch (AppException e) {
            Throwable[] sup = e.getSuppressed();
            System.out.println("twr " + e.getMessage() + " suppressed=" + sup.length + " " + sup[0].getMessage());
        }
        try (Resource c = new Resource("c", true)) {
            System.out.println("body ok");
        } catch (IllegalStateException e) {
            System.out.println("twr close " + e.getMessage() + " " + e.getSuppressed().length);
        }
        // causes and their checks
        Exception root = new Exception("root");
        Exception mid = new Exception("mid");
        mid.initCause(root);
        try {
            mid.initCause(root);
        } catch (IllegalStateException e) {
            System.out.println("initCause twice: " + e.getClass().getName());
        }
        try {
            root.initCause(root);
        } catch (IllegalArgumentException e) {
            System.out.println("self cause: " + e.getMessage());
        }
        System.out.println("chain " + mid.getCause().getMessage() + " " + new Exception((String) null).getMessage() + " "
                           + new Exception((Throwable) null).getMessage() + " " + new Error(root).getMessage() + " " + new Throwable());
        // stack frames of an exception made two calls below main
        Throwable t = level1();
        StackTraceElement[] st = t.getStackTrace();
        for (int i = 0; i < st.length && st[i].getClassName().equals("TryCatchFinally"); i++)
            System.out.println("frame " + i + " " + st[i].getMethodName() + " line " + st[i].getLineNumber() + " " + st[i].getFileName());
        System.out.println("thrown again " + throwStored(t));
    }

    static Throwable level1() { return level2(); }

    static Throwable level2() {
        return new RuntimeException("made here");
    }

    static String throwStored(Throwable t) {
        try {
            throw (RuntimeException) t;
        } catch (RuntimeException e) {
            return (e == t) + " " + e.getStackTrace()[0].getMethodName();
        }
    }
}
