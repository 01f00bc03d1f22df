#!/usr/bin/env python3
"""Runs started together in one tree do not disturb its build folder: while several ./run and a
bench/run --quick build and run at once, `ctest -N` in the build folder keeps listing every test,
and no run configures the folder again (its file lists have not changed).

  concurrent_runs_test.py --top <tree> --build <build folder> --ctest <ctest> --program <Hello.java>
"""
import argparse
import os
import re
import subprocess
import sys
import time


def list_tests(ctest, build):
    p = subprocess.run([ctest, "-N"], cwd=build, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    text = p.stdout.decode(errors="replace")
    m = re.search(r"^Total Tests: (\d+)$", text, re.M)
    return p.returncode, int(m.group(1)) if m else None, text


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--top", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--ctest", required=True)
    ap.add_argument("--program", required=True)
    args = ap.parse_args()
    problems = []

    rc, count, text = list_tests(args.ctest, args.build)
    if rc != 0 or not count:
        print("ctest -N fails before any run starts (status %d):\n%s" % (rc, text[-3000:]))
        return 1
    cache = os.path.join(args.build, "CMakeCache.txt")
    cache_mtime = os.stat(cache).st_mtime_ns

    env = dict(os.environ)
    env.setdefault("JOBS", "2")
    runs = [subprocess.Popen([os.path.join(args.top, "run"), args.program], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=env) for _ in range(3)]
    bench = subprocess.Popen([os.path.join(args.top, "bench", "run"), "--quick", "sieve"],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
    procs = runs + [bench]
    listings = 0
    while any(p.poll() is None for p in procs):
        rc, n, text = list_tests(args.ctest, args.build)
        listings += 1
        if rc != 0 or n != count:
            problems.append("ctest -N while the runs go (listing %d): status %d, %s tests, expected %d:\n%s"
                            % (listings, rc, n, count, text[-3000:]))
            break
        time.sleep(0.05)
    outs = [p.communicate() for p in procs]
    for k, (p, (out, err)) in enumerate(zip(runs, outs)):
        if p.returncode != 3 or out != b"sum of squares 385\n":
            problems.append("./run %d: status %d, stdout %r, stderr:\n%s"
                            % (k, p.returncode, out, err.decode(errors="replace")[-2000:]))
    if bench.returncode != 0:
        problems.append("bench/run --quick sieve: status %d:\n%s"
                        % (bench.returncode, outs[-1][0].decode(errors="replace")[-3000:]))
    if os.stat(cache).st_mtime_ns != cache_mtime:
        problems.append("the runs configured the build folder again (CMakeCache.txt was rewritten)")
    rc, n, text = list_tests(args.ctest, args.build)
    if rc != 0 or n != count:
        problems.append("ctest -N after the runs: status %d, %s tests, expected %d" % (rc, n, count))
    if problems:
        print("FAIL\n" + "\n".join(problems))
        return 1
    print("ok: %d listings of %d tests while 3 ./run and bench/run --quick ran" % (listings, count))
    return 0


if __name__ == "__main__":
    sys.exit(main())
