#!/usr/bin/env python3
"""Calls from compiled code to callees that are not compiled yet enter the compile glue once per
callee, not once per call. A kernel compiled before its callees (two natives of StrictMath, Math.sqrt
and a method of its own class) calls them n times; so does a second kernel, compiled after its
callee's class is initialised, whose callee calls into a class that its own first call initialises.
With the compiler's default threshold and with every method compiled at its first call:
  - the program prints what the host JVM prints;
  - the compile history asks for each callee once, and that compile succeeds (native methods compile
    to their glue);
  - the methods given up for the interpreter (trace point 9, one "[trace 038089" line on standard
    error each time) are as many with n = 3000 as with n = 600: a callee given up would be given up
    again on every call that reaches the glue.

  glue_entries_test.py --run ./run --java java --javac javac
"""
import argparse, os, re, subprocess, sys, tempfile

PROGRAM = """
public class GlueCalls {
    static long calls;

    static double twice(double x) { calls++; return x + x; }

    // Compiled before any of its callees: each of its call sites starts on the stub into the glue.
    static double kernel(double x) {
        return StrictMath.cbrt(x) + Math.sqrt(x) + twice(x) + StrictMath.floor(x / 3);
    }

    // Compiled after its callee's class is initialised; the class that callee calls into is
    // initialised by that callee's first call, after it is compiled.
    static double lateKernel(double x) { return Later.scale(x) + 1; }

    public static void main(String[] args) {
        int n = Integer.parseInt(args[0]);
        // The classes the kernel calls into are initialised first, so its call sites are resolved.
        double s = StrictMath.sqrt(2.0) + Math.abs(-1.0);
        for (int i = 0; i < n; i++) s += kernel(i);
        Later.touched = true;
        for (int i = 0; i < n; i++) s += lateKernel(i);
        System.out.println(Double.doubleToLongBits(s) + " " + calls);
    }
}

class Later {
    static boolean touched;

    static double scale(double x) { return Latest.half(x) * 3; }
}

class Latest {
    static double bias = 0.25;

    static double half(double x) { return x / 2 + bias; }
}
"""
CALLEES = [("GlueCalls", "kernel"), ("GlueCalls", "twice"), ("java/lang/Math", "sqrt"),
           ("java/lang/StrictMath", "cbrt"), ("java/lang/StrictMath", "floor"),
           ("GlueCalls", "lateKernel"), ("Later", "scale"), ("Latest", "half")]
MODES = [("jit", {}), ("first", {"ZUK_MIXED_MODE_THRESHOLD": "0"})]
SIZES = [600, 3000]
GIVEN_UP = "[trace 038089"


def fail(msg):
    print("FAIL: " + msg)
    sys.exit(1)


def requests(history):
    """{(class, method): [succeeded, ...]} of the compile history's ordinary requests."""
    out = {}
    for line in history.splitlines():
        m = re.match(r"^0x(\S+).*\{([^}]*)\}\{([^}]*)\}\s*$", line)
        if m and "MMI2JIT" not in line:
            out.setdefault((m.group(2), m.group(3)), []).append(not line.startswith("0x(nil)"))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--run", required=True)
    ap.add_argument("--java", default="java")
    ap.add_argument("--javac", default="javac")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "GlueCalls.java")
        with open(src, "w") as f:
            f.write(PROGRAM)
        host_classes = os.path.join(tmp, "host")
        subprocess.run([args.javac, "-nowarn", "-source", "8", "-target", "8", "-d", host_classes, src],
                       check=True, capture_output=True)
        for mode, mode_env in MODES:
            given_up = {}
            for n in SIZES:
                want = subprocess.run([args.java, "-cp", host_classes, "GlueCalls", str(n)],
                                      capture_output=True, text=True, timeout=300).stdout
                history = os.path.join(tmp, "history-%s-%d.txt" % (mode, n))
                env = dict(os.environ, VAMO_COMPILING=history, **mode_env)
                r = subprocess.run([args.run, "-Xjittrace:9", src, str(n)], env=env, capture_output=True,
                                   text=True, timeout=600)
                what = "%s, n = %d" % (mode, n)
                if r.returncode != 0 or r.stdout != want:
                    fail("%s: status %d, printed %r where the host JVM printed %r\n%s"
                         % (what, r.returncode, r.stdout, want, r.stderr[-2000:]))
                asked = requests(open(history, errors="replace").read())
                for callee in CALLEES:
                    if asked.get(callee) != [True]:
                        fail("%s: {%s}{%s} compile requests %s, expected one that succeeds (history %s)"
                             % (what, callee[0], callee[1], asked.get(callee), history))
                given_up[n] = r.stderr.count(GIVEN_UP)
            if given_up[SIZES[0]] != given_up[SIZES[1]]:
                fail("%s: methods given up for the interpreter %s with n = %s: they grow with the calls"
                     % (mode, [given_up[n] for n in SIZES], SIZES))
            print("ok: %s: each callee compiled once, %d methods given up with either n" % (mode, given_up[SIZES[0]]))


if __name__ == "__main__":
    main()
