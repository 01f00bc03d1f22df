#!/usr/bin/env python3
"""One program on our VM under every VAMO_PROCESSOR_TYPE from 0 to 14, each method requested for
compilation at its first call. Every run prints what the host JVM prints and ends as it does.
Where the code generator serves the type (the 64-bit processors: 0 and 7 to 14) the program's
methods compile and standard error stays empty; the 32-bit ones (1 to 6) print one line on
standard error and nothing compiles.

  processor_types_test.py --vm "<our VM command>" --javac javac --java java --classlib <dir>
                          --program Demo.java --work <dir>
"""
import argparse
import concurrent.futures
import os
import re
import shlex
import shutil
import subprocess
import sys

# The rows of the 32-bit types, as start-up's refusal names them.
UNSERVED = {1: "hazel", 2: "juniper", 3: "poplar", 4: "linden", 5: "alder", 6: "birch"}


def compiled_methods(history):
    """The {Class}{method} pairs of the history's success lines."""
    out = set()
    with open(history, errors="replace") as f:
        for line in f:
            m = re.match(r"^0x[0-9a-f]+.*(\{[^}]*\}\{[^}]*\})", line)
            if m:
                out.add(m.group(1))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vm", required=True)
    ap.add_argument("--javac", default="javac")
    ap.add_argument("--java", default="java")
    ap.add_argument("--classlib", required=True)
    ap.add_argument("--program", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    classes = os.path.join(args.work, "classes")
    os.makedirs(classes)
    subprocess.run([args.javac, "-nowarn", "-source", "8", "-target", "8", "-bootclasspath", args.classlib,
                    "-d", classes, args.program], check=True, capture_output=True)
    main_class = os.path.splitext(os.path.basename(args.program))[0]
    host = subprocess.run([args.java, "-cp", classes, main_class], capture_output=True, timeout=300)
    if host.returncode != 0 or not host.stdout:
        print("FAIL: the host JVM failed (status %d): %s" % (host.returncode, host.stderr.decode()))
        return 1
    # The methods every served type compiles: the program's own.
    want = {"{%s}{main}" % main_class, "{%s}{primes}" % main_class}

    def one(t):
        history = os.path.join(args.work, "history.%d" % t)
        env = {k: v for k, v in os.environ.items() if not k.startswith(("VAMO_", "ZUK_"))}
        env.update(VAMO_PROCESSOR_TYPE=str(t), ZUK_MIXED_MODE_THRESHOLD="0", VAMO_COMPILING=history)
        r = subprocess.run(shlex.split(args.vm) + ["-cp", classes, main_class], capture_output=True,
                           env=env, timeout=600)
        problems = []
        if r.returncode != host.returncode or r.stdout != host.stdout:
            problems.append("status %d, stdout:\n%s" % (r.returncode, r.stdout.decode(errors="replace")))
        err = r.stderr.decode(errors="replace")
        got = compiled_methods(history) if os.path.exists(history) else set()
        if t in UNSERVED:
            line = ("JIT: VAMO_PROCESSOR_TYPE=%d names %s, a 32-bit processor, and the code generator "
                    "emits 64-bit code only; compilation is disabled\n" % (t, UNSERVED[t]))
            if err != line:
                problems.append("stderr %r, expected %r" % (err, line))
            if got:
                problems.append("compiled %s" % sorted(got))
        else:
            if err:
                problems.append("stderr %r" % err)
            if not want <= got:
                problems.append("not compiled: %s" % sorted(want - got))
        return t, problems

    failed = False
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for t, problems in pool.map(one, range(15)):
            if problems:
                failed = True
                print("FAIL VAMO_PROCESSOR_TYPE=%d: %s" % (t, "\n".join(problems)))
            else:
                print("ok: VAMO_PROCESSOR_TYPE=%d %s" % (t, "interpreted" if t in UNSERVED else "compiled"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
