#!/usr/bin/env python3
"""End-to-end test of one Java program: our VM must print exactly what the machine's own java prints.

The program (a .java file compiled against our class library, or a .j file assembled with jasmin)
is built into a work folder. The expected stdout and exit status come from the host JVM and are
cached by the hash of the class files. The VM command is a template: a word that is exactly {cp} or
{main} becomes the class folder or the main class, every other word reaches the VM verbatim (braces
included, as in compile filters). --env VAR=value words set the VM's environment. The test passes
when its stdout and exit status equal the expected ones (and, with --stderr, its standard error too:
uncaught-exception reports and stack traces). A run killed by a signal fails. With --expect-compiled
FILE (lines {Class}{method}), the VM writes its compile history (VAMO_COMPILING) into the work folder
and the test also fails unless each listed method shows a compile that did not fail. With
--expect-recompiled the history must show the polling profiler asking for the recompilation of a
method (its POLL lines, compile option POLLING) and that method compiled again after the request.
With --expect-failed FILE (lines {Class}{method}, each optionally followed by the sub-code its
failure names), each listed method must show compiles that all failed, and the VM's VERBOSE report
on standard error must name that sub-code. With --runs N the VM runs N times, and every run must
match.
With --refuse-subcode NAME (repeatable), VERBOSE is appended to the VM's VAMO_COMPILEOPT and the test
fails when the VM's standard error reports a compile failure with that sub-code ("sub-code {NAME}"):
a failed attempt is retried at a lower level, so the output alone would not show it.
"""
import argparse, difflib, hashlib, os, re, shlex, subprocess, sys, tempfile, time

# Host JVM failures that mean the program itself is broken (it never ran): such a program must not
# pass just because our VM fails the same silent way.
HOST_REFUSAL = re.compile(r'^(Error: |Exception in thread "main" java\.lang\.'
                          r'(VerifyError|ClassFormatError|NoClassDefFoundError|'
                          r'UnsupportedClassVersionError|LinkageError))', re.M)
HOST_RESOURCES = re.compile(r'unable to create native thread|Resource temporarily unavailable|'
                            r'Cannot create worker GC thread|os::commit_memory|'
                            r'Native memory allocation .* failed')


def build(program, work, classlib, javac, jasmin):
    """The program's classes in work. Its jasmin fixtures are assembled before the program is
    compiled, which may name them, and again after, so that they replace the program's classes of
    the same name (how a program runs against classes changed since it was compiled)."""
    os.makedirs(work, exist_ok=True)
    for f in os.listdir(work):
        if f.endswith(".class"):
            os.unlink(os.path.join(work, f))
    folder = os.path.splitext(program)[0]
    if program.endswith(".j"):
        cmd = [jasmin, "-d", work, program]
    else:
        build_fixtures(folder, work, jasmin)
        cmd = [javac, "-nowarn", "-source", "8", "-target", "8", "-encoding", "UTF-8", "-d", work, "-cp", work]
        if classlib:
            cmd += ["-bootclasspath", classlib]
        cmd += [program]
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode != 0:
        sys.stderr.write(r.stdout + r.stderr)
        raise SystemExit("build of %s failed" % program)
    build_fixtures(folder, work, jasmin)


def build_fixtures(folder, work, jasmin):
    """The jasmin classes of the folder named like the program (Prog/ beside Prog.java), which the
    program loads. A line "; class-file-version: N" in a fixture sets the major version of its
    class file (jasmin writes 45); it applies to a .class or an .interface."""
    if not os.path.isdir(folder):
        return
    fixtures = sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".j"))
    if not fixtures:
        return
    r = subprocess.run([jasmin, "-d", work] + fixtures, capture_output=True, text=True)
    if r.returncode != 0 or re.search(r"Found \d+ errors|Error", r.stdout + r.stderr):
        sys.stderr.write(r.stdout + r.stderr)
        raise SystemExit("build of the fixtures in %s failed" % folder)
    for f in fixtures:
        with open(f) as fh:
            text = fh.read()
        version = re.search(r"^; class-file-version: (\d+)$", text, re.M)
        name = re.search(r"^\.(?:class|interface)\s+(?:\w+\s+)*([\w/$]+)\s*$", text, re.M)
        if version and name:
            path = os.path.join(work, name.group(1) + ".class")
            with open(path, "r+b") as fh:
                fh.seek(6)
                fh.write(int(version.group(1)).to_bytes(2, "big"))


def class_hash(work):
    h = hashlib.sha256()
    for f in sorted(os.listdir(work)):
        if f.endswith(".class"):
            h.update(f.encode())
            with open(os.path.join(work, f), "rb") as fh:
                h.update(fh.read())
    return h.hexdigest()


def run(cmd, timeout, env=None, stdin=None):
    """Runs cmd; stdin (bytes) is its standard input when given."""
    try:
        r = subprocess.run(cmd, capture_output=True, timeout=timeout, env=env, input=stdin)
    except subprocess.TimeoutExpired:
        return None, b"", b"timed out after %d s" % timeout
    return r.returncode, r.stdout, r.stderr


# The host JVM's options. Its Math intrinsics are off: they may differ from StrictMath in the last
# bit, while our Math gives StrictMath's results (both are Java; the JVM's Math source is StrictMath).
HOST_OPTIONS = ["-Xss16m", "-XX:+UnlockDiagnosticVMOptions", "-XX:-UseLibmIntrinsic"]


def program_input(args):
    """The program's standard input (--stdin FILE), or None to inherit ours."""
    if not args.stdin:
        return None
    with open(args.stdin, "rb") as f:
        return f.read()


def host_natives(args):
    """The host JVM's library-path option for a group's natives, and the hash of those libraries
    (which belongs to the cache key, as the classes do)."""
    if not args.host_library_path:
        return [], ""
    h = hashlib.sha256()
    for f in sorted(os.listdir(args.host_library_path)):
        with open(os.path.join(args.host_library_path, f), "rb") as fh:
            h.update(f.encode() + fh.read())
    return ["-Djava.library.path=" + args.host_library_path], h.hexdigest()[:16]


def expected_output(args, work, main, progargs):
    """The host JVM's exit status, stdout and stderr (cached)."""
    natives, natives_hash = host_natives(args)
    given = program_input(args) or b""
    key = class_hash(work) + natives_hash + "-" + hashlib.sha256(" ".join(HOST_OPTIONS + progargs).encode() + given).hexdigest()[:16]
    cache = os.path.join(args.cache, key)
    if all(os.path.exists(cache + x) for x in (".out", ".rc", ".err")):
        with open(cache + ".out", "rb") as f:
            out = f.read()
        with open(cache + ".err", "rb") as f:
            err = f.read()
        with open(cache + ".rc") as f:
            rc = int(f.read())
        return rc, out, err
    # A host JVM that ran out of threads or memory because the machine is busy says nothing about
    # the program: try again a few times, and never cache such a run.
    for attempt in range(6):
        rc, out, err = run([args.java] + HOST_OPTIONS + natives + ["-cp", work, main] + progargs,
                           args.timeout, stdin=program_input(args))
        if not HOST_RESOURCES.search(err.decode(errors="replace")):
            break
        time.sleep(2 * (attempt + 1))
    else:
        raise SystemExit("host java ran out of resources on %s: %s" % (main, err.decode(errors="replace")))
    if rc is None or rc < 0 or HOST_REFUSAL.search(err.decode(errors="replace")):
        raise SystemExit("host java failed on %s: %s" % (main, err.decode(errors="replace")))
    # The modes of one program run at once and share this cache: each file appears whole (written
    # aside, then renamed), so a reader never sees one half-written.
    os.makedirs(args.cache, exist_ok=True)
    for ext, data in ((".out", out), (".err", err), (".rc", str(rc).encode())):
        fd, tmp = tempfile.mkstemp(dir=args.cache, prefix=key + ext + ".")
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.replace(tmp, cache + ext)
    return rc, out, err


def differences(name, expected, got):
    diff = difflib.unified_diff(expected.decode(errors="replace").splitlines(),
                                got.decode(errors="replace").splitlines(),
                                "host java", "our VM", lineterm="", n=2)
    return name + " differs:\n" + "\n".join(list(diff)[:80])


def compare(exp_rc, exp_out, rc, out, err, exp_err=None):
    """Returns a list of differences (empty when the run matches); stderr counts when exp_err is
    given."""
    problems = []
    if rc is None:
        problems.append("the VM did not finish: " + err.decode(errors="replace"))
        return problems
    if rc < 0 or rc >= 128 and rc != exp_rc:
        problems.append("the VM died (status %d)" % rc)
    elif rc != exp_rc:
        problems.append("exit status %d, expected %d" % (rc, exp_rc))
    if out != exp_out:
        problems.append(differences("stdout", exp_out, out))
    if exp_err is not None and err != exp_err:
        problems.append(differences("stderr", exp_err, err))
    return problems


def vm_command(template, cp, main_class):
    """The words of the template with {cp} and {main} replaced where one is a whole word."""
    whole = {"{cp}": cp, "{main}": main_class}
    return [whole.get(w, w) for w in shlex.split(template)]


def vm_environment(assignments):
    """This process's environment with the VAR=value assignments added."""
    env = dict(os.environ)
    for a in assignments:
        name, eq, value = a.partition("=")
        if not eq or not name:
            raise SystemExit("--env needs VAR=value, not %r" % a)
        env[name] = value
    return env


def with_verbose(env):
    """The environment with VERBOSE appended to VAMO_COMPILEOPT (which adds to the options the VM's
    command line gives)."""
    given = env.get("VAMO_COMPILEOPT", "")
    env["VAMO_COMPILEOPT"] = given + ":VERBOSE" if given else "VERBOSE"
    return env


def refused_failures(names, err):
    """The VM's reports of compile failures with one of the refused sub-codes."""
    lines = err.decode(errors="replace").splitlines()
    return [l for l in lines for n in names if "sub-code {%s}" % n in l]


def expected_compiles(path):
    """The {Class}{method} pairs of an expect-compiled file."""
    with open(path) as f:
        return [l.strip() for l in f if l.strip() and not l.startswith("#")]


def missing_compiles(pairs, history_path):
    """The pairs without a compile that did not fail in the compile history. A finished compile's
    line names the method after its code address, or after "Failed"."""
    try:
        with open(history_path, errors="replace") as f:
            lines = f.read().splitlines()
    except OSError:
        lines = []
    done = [l for l in lines if not l.startswith("Compiling") and "Failed" not in l]
    return [p for p in pairs if not any(p in l for l in done)]


def missing_recompile(history_path):
    """None when the history shows a method the profiler asked to recompile ("POLL: n hits for:
    {C}{m}.sig : recompiling") compiled again after the request (a later success line naming it),
    else what the history shows instead."""
    try:
        with open(history_path, errors="replace") as f:
            lines = f.read().splitlines()
    except OSError:
        return "no compile history"
    asked = {}
    for k, l in enumerate(lines):
        m = re.match(r"^POLL: +\d+ hits for: (\{[^}]*\}\{[^}]*\})\S* : recompiling$", l)
        if m:
            asked.setdefault(m.group(1), k)
    if not asked:
        return "the profiler asked for no recompilation"
    for k, l in enumerate(lines):
        if re.match(r"^0x[0-9a-f]+[\s:]", l):
            for method, at in asked.items():
                if k > at and method in l:
                    return None
    return "no method was compiled again after the profiler asked (%s)" % ", ".join(sorted(asked))


def unexpected_compiles(lines, history_path, err):
    """The problems with methods of an expect-failed file: compiled, never attempted, or failed
    without the VERBOSE report of the sub-code named."""
    try:
        with open(history_path, errors="replace") as f:
            history = f.read().splitlines()
    except OSError:
        history = []
    report = err.decode(errors="replace")
    problems = []
    for line in lines:
        pair, _, sub_code = line.partition(" ")
        sub_code = sub_code.strip()
        done = [l for l in history if not l.startswith("Compiling") and pair in l]
        if not done:
            problems.append("%s was never compiled (compile history %s)" % (pair, history_path))
        elif any("Failed" not in l for l in done):
            problems.append("%s was compiled, expected to fail (compile history %s)" % (pair, history_path))
        verbose = r"^Failed to compile " + re.escape(pair) + r"\{[^}]*\} in pass \d+ sub-code \{" + \
            re.escape(sub_code) + r"\}$"
        if sub_code and not re.search(verbose, report, re.M):
            problems.append("no report of %s failing in %s on standard error" % (pair, sub_code))
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--cache", required=True)
    ap.add_argument("--classlib", default="")
    ap.add_argument("--vm", required=True, help="command template with {cp} and {main}")
    ap.add_argument("--env", action="append", default=[], metavar="VAR=value",
                    help="environment variable for the VM (repeatable)")
    ap.add_argument("--javac", default="javac")
    ap.add_argument("--java", default="java")
    ap.add_argument("--jasmin", default="jasmin")
    ap.add_argument("--timeout", type=int, default=300)
    ap.add_argument("--stderr", action="store_true", help="compare standard error too")
    ap.add_argument("--expect-compiled", default="", metavar="FILE",
                    help="methods ({Class}{method} lines) that must be compiled")
    ap.add_argument("--expect-recompiled", action="store_true",
                    help="the polling profiler must have had a method compiled again")
    ap.add_argument("--expect-failed", default="", metavar="FILE",
                    help="methods ({Class}{method} [sub-code] lines) whose compiles must all fail")
    ap.add_argument("--runs", type=int, default=1, help="runs of the VM, each of which must match")
    ap.add_argument("--stdin", default="", metavar="FILE", help="standard input of both runs")
    ap.add_argument("--refuse-subcode", action="append", default=[], metavar="NAME",
                    help="fail when a compile attempt fails with this sub-code (repeatable)")
    ap.add_argument("--host-library-path", default="", metavar="DIR",
                    help="java.library.path of the host JVM (a group's natives built for it)")
    ap.add_argument("progargs", nargs="*")
    args = ap.parse_args()

    main_class = os.path.splitext(os.path.basename(args.program))[0]
    build(args.program, args.work, args.classlib, args.javac, args.jasmin)
    exp_rc, exp_out, exp_err = expected_output(args, args.work, main_class, args.progargs)
    cmd = vm_command(args.vm, args.work, main_class) + args.progargs
    env = vm_environment(args.env)
    if args.refuse_subcode:
        env = with_verbose(env)
    history = os.path.join(args.work, "compiling.txt")
    for n in range(1, args.runs + 1):
        if args.expect_compiled or args.expect_recompiled or args.expect_failed:
            if os.path.exists(history):
                os.unlink(history)
            env["VAMO_COMPILING"] = history
        rc, out, err = run(cmd, args.timeout, env, program_input(args))
        problems = compare(exp_rc, exp_out, rc, out, err, exp_err if args.stderr else None)
        if args.expect_compiled:
            for p in missing_compiles(expected_compiles(args.expect_compiled), history):
                problems.append("%s was not compiled (compile history %s)" % (p, history))
        if args.expect_recompiled:
            why = missing_recompile(history)
            if why:
                problems.append("no recompilation by the profiler: %s (compile history %s)" % (why, history))
        if args.expect_failed:
            problems += unexpected_compiles(expected_compiles(args.expect_failed), history, err)
        for line in refused_failures(args.refuse_subcode, err):
            problems.append("refused compile failure: " + line.strip())
        if problems:
            run_of = " run %d of %d" % (n, args.runs) if args.runs > 1 else ""
            print("FAIL %s%s (%s)" % (main_class, run_of, " ".join(shlex.quote(c) for c in args.env + cmd)))
            for p in problems:
                print(p)
            if err:
                print("stderr of our VM:\n" + err.decode(errors="replace")[-4000:])
            return 1
    runs = " in each of %d runs" % args.runs if args.runs > 1 else ""
    print("ok %s: %d bytes of output, exit %d%s" % (main_class, len(out), rc, runs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
