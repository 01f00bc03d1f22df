#!/usr/bin/env python3
"""The launcher (./run) and the VM's options fail clearly: a table of cases, each checked for its exit
status and its messages. Heap-size options are refused as the host JVM refuses them (its output is the
expectation). ./run runs from a copy of the tree's top whose build step does nothing and whose build/
is the real one, in an empty folder that must stay empty (no stray javac files)."""
import argparse, os, shlex, shutil, subprocess, sys, tempfile

USAGE = "Usage: ./run [VM options] [Prog.java | Prog.class | -cp <dirs> <main class>] [args...]\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--top", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--java", default="java")
    ap.add_argument("--jasmin", default="jasmin")
    ap.add_argument("--vm", required=True, help="the command that runs our VM")
    args = ap.parse_args()
    fixtures = os.path.join(args.top, "tests", "vm", "launcher")
    tmp = tempfile.mkdtemp()
    try:
        top = os.path.join(tmp, "top")
        os.makedirs(os.path.join(top, "cmake"))
        os.symlink(os.path.join(args.top, "run"), os.path.join(top, "run"))
        os.symlink(args.build, os.path.join(top, "build"))
        stub = os.path.join(top, "cmake", "build.sh")
        with open(stub, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(stub, 0o755)
        src = os.path.join(tmp, "src")
        shutil.copytree(fixtures, src)
        hello_classes = os.path.join(tmp, "hello")
        subprocess.run(["javac", "-nowarn", "-source", "8", "-target", "8", "-d", hello_classes,
                        os.path.join(src, "Hello.java")], check=True, capture_output=True)
        cwd = os.path.join(tmp, "cwd")
        os.makedirs(cwd)

        def run(argv, where=cwd):
            r = subprocess.run([os.path.join(top, "run")] + argv, cwd=where, capture_output=True, text=True,
                               timeout=300)
            return r.returncode, r.stdout, r.stderr

        def host(opt):
            r = subprocess.run([args.java, opt, "-cp", hello_classes, "Hello"], capture_output=True, text=True)
            return r.returncode, r.stdout, r.stderr

        failures = []

        def check(name, got, want):
            if got != want:
                failures.append("%s: got %r, expected %r" % (name, got, want))

        check("-cp without a class", run(["-cp", src]), (2, "", USAGE))
        check("-cp alone", run(["-cp"]), (2, "", USAGE))
        check("a program in a package", run(["pk/Q.java", "x", "y"], where=src),
              (0, "pk.Q runs with 2 argument(s)\n", ""))
        check("a lambda", run([os.path.join(src, "Lambda.java")]),
              (1, "", "run: %s uses a lambda or a method reference; our VM does not run invokedynamic.\n"
               % os.path.join(src, "Lambda.java")))
        check("nothing left in the current folder", sorted(os.listdir(cwd)), [])
        for opt in ["-Xmx0", "-Xmx1", "-Xmx1k", "-Xmx-5m", "-Xmx", "-Xmx1g5", "-Xmx99999999999999999999"]:
            check(opt, run([opt, "-Xint", os.path.join(src, "Hello.java")]), host(opt))
        check("-Xmx20m", run(["-Xmx20m", "-Xint", os.path.join(src, "Hello.java")]), (0, "hello\n", ""))
        vm = subprocess.run(shlex.split(args.vm), capture_output=True, text=True)
        check("the VM without a main class", (vm.returncode, vm.stderr.splitlines()[:1]), (1, ["Error: no main class given"]))
        check("the VM's usage lists -Xjittrace", "[-Xjittrace:<n,...>]" in vm.stderr, True)
        # A main class that fails verification: the host JVM's status and first line, and the reason.
        bad = os.path.join(tmp, "bad")
        subprocess.run([args.jasmin, "-d", bad, os.path.join(src, "BadMain.j")], check=True, capture_output=True)
        h = subprocess.run([args.java, "-cp", bad, "BadMain"], capture_output=True, text=True)
        b = subprocess.run(shlex.split(args.vm) + ["-Xint", "-cp", bad, "BadMain"], capture_output=True, text=True)
        check("an ill-typed main class", (b.returncode, b.stdout, b.stderr.splitlines()[:1]),
              (h.returncode, h.stdout, h.stderr.splitlines()[:1]))
        check("an ill-typed main class's cause", b.stderr.splitlines()[1:2],
              ["Caused by: java.lang.VerifyError: (class: BadMain, method: main signature: ([Ljava/lang/String;)V) "
               "Bad type on operand stack: Type integer (current frame, stack[0]) is not assignable to "
               "'java/lang/Throwable' (at @1: athrow)"])
        for f in failures:
            print("FAIL " + f)
        print("%d launcher cases failed" % len(failures) if failures else "all launcher cases pass")
        return 1 if failures else 0
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
