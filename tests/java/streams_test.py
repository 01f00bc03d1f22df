#!/usr/bin/env python3
"""The diagnostic streams end to end, through ./run:
  - VAMO_DEBUGOPT=trace:rt makes one file "tracefile" in the working folder, and the program prints
    what the host JVM prints;
  - DBG_STREAM_JIT lists one "add_method: JIT java" line for every method the compile history shows
    compiled (and no other), the six pieces of the compile glue and the runtime library's routines;
  - a program whose standard output is a pipe without reader lives on (EPIPE, not SIGPIPE) and ends
    as it does on the host JVM.

  streams_test.py --run ./run --java java --javac javac --demo examples/Demo.java
"""
import argparse, os, re, shutil, subprocess, sys, tempfile

PIPE_WRITER = """
public class PipeWriter {
    public static void main(String[] args) {
        for (int i = 0; i < 20000; i++) System.out.println("line " + i);
        System.err.println("alive, error flag " + System.out.checkError());
    }
}
"""


def fail(msg):
    print("FAIL: " + msg)
    sys.exit(1)


def host_output(args, src, tmp):
    classes = os.path.join(tmp, "host-" + os.path.basename(src))
    subprocess.run([args.javac, "-nowarn", "-source", "8", "-target", "8", "-d", classes, src],
                   check=True, capture_output=True)
    main = os.path.splitext(os.path.basename(src))[0]
    return subprocess.run([args.java, "-cp", classes, main], capture_output=True, text=True,
                          timeout=300)


def run(args, argv, cwd, env=None, **kw):
    e = dict(os.environ)
    e.update(env or {})
    return subprocess.run([args.run] + argv, cwd=cwd, env=e, text=True, timeout=600, **kw)


def trace_files(args, tmp, want):
    cwd = os.path.join(tmp, "trace")
    os.makedirs(cwd)
    r = run(args, [args.demo], cwd, {"VAMO_DEBUGOPT": "trace:rt"}, capture_output=True)
    if r.returncode != 0 or r.stdout != want.stdout:
        fail("trace:rt run: status %d, stdout:\n%s%s" % (r.returncode, r.stdout, r.stderr[-2000:]))
    files = sorted(os.listdir(cwd))
    if files != ["tracefile"]:
        fail("trace:rt made %s, expected only tracefile" % files)
    print("ok: trace:rt made one tracefile")


def code_map(args, tmp, want):
    cwd = os.path.join(tmp, "map")
    os.makedirs(cwd)
    stream, history = os.path.join(cwd, "map.txt"), os.path.join(cwd, "history.txt")
    r = run(args, [args.demo], cwd, {"DBG_STREAM_JIT": stream, "VAMO_COMPILING": history,
                                     "ZUK_MIXED_MODE_THRESHOLD": "0"}, capture_output=True)
    if r.returncode != 0 or r.stdout != want.stdout:
        fail("DBG_STREAM_JIT run: status %d, stdout:\n%s%s" % (r.returncode, r.stdout, r.stderr[-2000:]))
    lines = open(stream).read().splitlines()
    methods, glue, routines = set(), set(), 0
    for line in lines:
        # Compiled methods, and the glue of native methods (compiled too, in the history's words).
        m = re.fullmatch(r"add_method: JIT (?:java|native) 0x[0-9a-f]+ (\d+) (\S+) (\S+) (\S+)", line)
        if m:
            if int(m.group(1)) <= 0:
                fail("empty code range: " + line)
            methods.add((m.group(2), m.group(3)))
            continue
        m = re.fullmatch(r"add_code: JIT jit@(\S+) 0x[0-9a-f]+ (\d+)", line)
        if not m or int(m.group(2)) <= 0:
            fail("unexpected line: " + line)
        if m.group(1).startswith("rte@"):
            routines += 1
        else:
            glue.add(m.group(1))
    compiled = set()
    for line in open(history).read().splitlines():
        m = re.fullmatch(r"0x\S+\s+\{(\S+)\}\{(\S+)\}", line.strip())
        if m and not line.startswith("0x(nil)"):
            compiled.add((m.group(1), m.group(2)))
    if not compiled:
        fail("the history shows no compiled method")
    if methods != compiled:
        fail("methods in the code map %s differ from those compiled %s" %
             (sorted(methods ^ compiled), sorted(compiled)))
    for piece in ("java_compile_start_glue", "java_compile_glue",
                  "java_compile_failed_so_call_mmi_glue", "native_compile_start_glue",
                  "native_compile_glue", "native_compile_failed_so_call_mmi_glue"):
        if piece not in glue:
            fail("no line for " + piece)
    if routines < 30:
        fail("only %d runtime-library routines listed" % routines)
    print("ok: the code map lists the %d compiled methods, the glue and %d routines" %
          (len(methods), routines))


def broken_pipe(args, tmp):
    src_dir = os.path.join(tmp, "pipe")
    os.makedirs(src_dir)
    src = os.path.join(src_dir, "PipeWriter.java")
    with open(src, "w") as f:
        f.write(PIPE_WRITER)

    def closed_pipe_run(argv):
        rd, wr = os.pipe()
        os.close(rd)
        try:
            return subprocess.run(argv, stdout=wr, stderr=subprocess.PIPE, text=True, timeout=600)
        finally:
            os.close(wr)

    classes = os.path.join(tmp, "pipe-classes")
    subprocess.run([args.javac, "-nowarn", "-source", "8", "-target", "8", "-d", classes, src],
                   check=True, capture_output=True)
    host = closed_pipe_run([args.java, "-cp", classes, "PipeWriter"])
    ours = closed_pipe_run([args.run, src])
    if (ours.returncode, ours.stderr) != (host.returncode, host.stderr):
        fail("a pipe without reader: status %d, stderr %r; the host JVM: status %d, stderr %r" %
             (ours.returncode, ours.stderr[-2000:], host.returncode, host.stderr))
    print("ok: a pipe without reader ends as on the host JVM (%r)" % ours.stderr.strip())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--run", required=True)
    ap.add_argument("--java", default="java")
    ap.add_argument("--javac", default="javac")
    ap.add_argument("--demo", required=True)
    args = ap.parse_args()
    args.demo = os.path.abspath(args.demo)
    args.run = os.path.abspath(args.run)
    tmp = tempfile.mkdtemp()
    try:
        want = host_output(args, args.demo, tmp)
        trace_files(args, tmp, want)
        code_map(args, tmp, want)
        broken_pipe(args, tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
