#!/usr/bin/env python3
"""The dump a user asks for with the debug option trace: runs a program through ./run and compares
the first blocks and quadruples dumped for one method (into the trace stream's file, which the
command's trace(FILE) option names) with a golden file.

  trace_dump_test.py --golden FILE --method {Class}{name}{signature} --trace-file FILE -- ./run [options] Prog.java

UPDATE_GOLDEN=1 in the environment rewrites the golden file instead.
"""
import argparse, difflib, os, re, subprocess, sys


def first_dumps(err, method):
    """The first 'blocks' and the first 'quadruples' section dumped for the method (each runs from
    its header line to the next header)."""
    sections, current = {}, None
    for line in err.splitlines():
        m = re.match(r"=== (\S+) (blocks|quadruples) ", line)
        if m:
            current = None
            if m.group(1) == method and m.group(2) not in sections:
                current = sections[m.group(2)] = []
        if current is not None:
            current.append(line)
    text = "".join("\n".join(sections.get(k, [])) + "\n" for k in ("blocks", "quadruples"))
    # Values that may be addresses are not compared.
    return re.sub(r"\b(v|const)=0x[0-9a-f]{8,}", r"\1=@", text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--golden", required=True)
    ap.add_argument("--method", required=True)
    ap.add_argument("--trace-file", required=True)
    ap.add_argument("command", nargs="+")
    args = ap.parse_args()
    if os.path.exists(args.trace_file):
        os.remove(args.trace_file)
    r = subprocess.run(args.command, capture_output=True, text=True, timeout=600)
    if r.returncode != 0:
        print("the run failed (status %d):\n%s%s" % (r.returncode, r.stdout, r.stderr[-4000:]))
        return 1
    if not os.path.exists(args.trace_file):
        print("no trace file %s:\n%s" % (args.trace_file, r.stderr[-4000:]))
        return 1
    with open(args.trace_file) as f:
        got = first_dumps(f.read(), args.method)
    if " blocks " not in got or " quadruples " not in got:
        print("no dump of %s in %s:\n%s" % (args.method, args.trace_file, r.stderr[-4000:]))
        return 1
    if os.environ.get("UPDATE_GOLDEN") == "1":
        with open(args.golden, "w") as f:
            f.write(got)
        print("rewrote " + args.golden)
        return 0
    with open(args.golden) as f:
        want = f.read()
    if got != want:
        print("the dump differs from %s (UPDATE_GOLDEN=1 rewrites it):" % args.golden)
        print("\n".join(difflib.unified_diff(want.splitlines(), got.splitlines(), "golden", "run",
                                             lineterm="", n=2)))
        return 1
    print("ok: %d lines" % got.count("\n"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
