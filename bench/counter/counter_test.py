#!/usr/bin/env python3
"""Tests of the instruction counter (a qemu plugin) and of the attribution of its counts.

  counter_test.py --plugin <insncount.so> --fixtures <dir with loop, threads, hot> --nm <nm>
                  --objdump <objdump> --qemu "<emulator command>"
"""
import argparse
import os
import re
import shlex
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import insnstats  # noqa: E402

failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what)
    if not cond:
        failures.append(what)


def counted(args, work, program, *pargs):
    out = os.path.join(work, "counts")
    if os.path.exists(out):
        os.unlink(out)
    p = subprocess.run(shlex.split(args.qemu) + ["-plugin", args.plugin + ",out=" + out, program] + list(pargs),
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if p.returncode != 0:
        raise SystemExit("%s failed under the counter: %s" % (program, p.stderr.decode(errors="replace")))
    return insnstats.read_counts(out)


def loop_body(objdump, program):
    """The instructions of the one loop of work(): from the target of its backward branch to the
    branch itself, read from the real disassembler."""
    text = subprocess.run([objdump, "-d", program], stdout=subprocess.PIPE, check=True).stdout.decode()
    m = re.search(r"<\.?work>:\n(.*?)\n\n", text, re.S)
    if not m:
        raise SystemExit("no work() in " + program)
    for line in m.group(1).splitlines():
        b = re.match(r"\s*([0-9a-f]+):\s+(?:[0-9a-f]{2} ){4}\s*b\w*\s+(?:[^,]*,)?([0-9a-f]+) <", line)
        if b and int(b.group(2), 16) < int(b.group(1), 16):
            return (int(b.group(1), 16) - int(b.group(2), 16)) // 4 + 1
    raise SystemExit("no backward branch in work()")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plugin", required=True)
    ap.add_argument("--fixtures", required=True)
    ap.add_argument("--nm", required=True)
    ap.add_argument("--objdump", required=True)
    ap.add_argument("--qemu", required=True)
    args = ap.parse_args()
    loop = os.path.join(args.fixtures, "counter_loop")
    threads = os.path.join(args.fixtures, "counter_threads")
    hot = os.path.join(args.fixtures, "counter_hot")

    with tempfile.TemporaryDirectory() as work:
        # Repeated runs count the same; one more iteration adds exactly the loop body.
        a, blocks_a = counted(args, work, loop, "1000")
        b, _ = counted(args, work, loop, "1000")
        c, _ = counted(args, work, loop, "1001")
        d, _ = counted(args, work, loop, "1101")
        body = loop_body(args.objdump, loop)
        check(a == b, "two runs of the loop count the same (%d, %d)" % (a, b))
        check(c - a == body, "one more iteration adds the loop body: %d, objdump says %d" % (c - a, body))
        check(d - c == 100 * body, "100 more iterations add 100 bodies: %d" % (d - c))
        check(sum(n for _, n in blocks_a) == a, "the blocks' counts sum to the total")

        # Two threads sharing no lock: every execution of both loops is counted, on every run. (The
        # total outside the loops varies by a few hundred instructions in the thread library, with
        # whether the main thread's join finds the thread finished.)
        syms = insnstats.text_symbols(args.nm, threads)
        tw = next(a for a, n in syms if n.lstrip(".") == "work")
        tr = insnstats.Ranges()
        tr.add(tw, next(a for a, _ in syms if a > tw), "work")
        tbody = loop_body(args.objdump, threads)
        runs = [insnstats.attribute(counted(args, work, threads, "200000")[1], tr).get("work", 0)
                for _ in range(3)]
        check(len(set(runs)) == 1 and runs[0] >= 2 * 200000 * tbody,
              "two threads' loops count the same on every run %s" % runs)
        one = insnstats.attribute(counted(args, work, threads, "200001")[1], tr).get("work", 0)
        check(one - runs[0] == 2 * tbody, "one more iteration in each of two threads adds two bodies: %d"
              % (one - runs[0]))

        # Attribution: the hot function's instructions land in its symbol's range.
        total, blocks = counted(args, work, hot, "100000")
        syms = insnstats.text_symbols(args.nm, hot)
        addrs = [s[0] for s in syms]
        start = next(a for a, n in syms if n.lstrip(".") == "hot")
        end = next((a for a in addrs if a > start), start + 4096)
        ranges = insnstats.Ranges()
        ranges.add(start, end, "hot")
        sums = insnstats.attribute(blocks, ranges)
        check(sums.get("hot", 0) > 100000 * 3, "hot() counts its loop: %d of %d" % (sums.get("hot", 0), total))
        check(sums.get("hot", 0) + sums.get("other", 0) == total, "every instruction is attributed once")
        more, blocks2 = counted(args, work, hot, "100100")
        sums2 = insnstats.attribute(blocks2, ranges)
        check(sums2.get("other") == sums.get("other"), "100 more iterations change only hot()'s count")

    # The compile history: ranges from both line forms, a loop transfer's compiles (the method before
    # the transfer address) included, failures counted apart.
    attempts = insnstats.read_history(os.path.join(HERE, "testdata", "history.txt"))
    check(attempts == [("Sieve", "main", None),
                       ("java/lang/String", "length", (0x500086d8, 0x5000874c)),
                       ("Sieve", "sieve", (0x50008d00, 0x50008ec0)),
                       ("Sieve", "next", (0x50007908, None)),
                       ("Kernels", "throwable", None),
                       ("Sieve", "count", (0x50009460, 0x50009800)),
                       ("Sieve", "fill", (0x50009a00, None)),
                       ("Sieve", "loop", None)], "history attempts %s" % attempts)
    check(insnstats.history_counts(attempts) == (5, 3), "history counts 5 compiled, 3 failed")

    # The loader's report gives a library's base.
    report = ("     29918:\tfile=/b/libvamojit.so [0];  dynamically loaded by /b/vm/vamovm [0]\n"
              "     29918:\tfile=/b/libvamojit.so [0];  generating link map\n"
              "     29918:\t  dynamic: 0x000000403f4542e8  base: 0x000000403f320000   size: 0x14c140\n")
    check(insnstats.library_base(report, "libvamojit.so") == 0x403f320000, "library base from LD_DEBUG")
    check(insnstats.library_base(report, "libother.so") is None, "no base for a library not loaded")

    if failures:
        print("%d failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
