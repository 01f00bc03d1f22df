#!/usr/bin/env python3
"""Every jasmin fixture of the tests (the ill-typed ones other tests feed to the compiler or the VM
included) is refused or accepted by our VM as the machine's own java refuses or accepts it: each
folder's classes are assembled together and loaded one by one with Class.forName on both VMs, and
the outcome (accepted, or the class of the error) must be the same."""
import argparse, os, re, shlex, shutil, subprocess, sys, tempfile

PROBE = """public class VerdictProbe {
    public static void main(String[] args) {
        for (String n : args) {
            String verdict;
            try { Class.forName(n); verdict = "accepted"; }
            catch (Throwable e) { verdict = e.getClass().getName(); }
            System.out.println(n + ": " + verdict);
        }
    }
}
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--top", required=True)
    ap.add_argument("--java", required=True)
    ap.add_argument("--javac", required=True)
    ap.add_argument("--jasmin", required=True)
    ap.add_argument("--classlib", required=True)
    ap.add_argument("--vm", required=True, help="the command that runs our VM")
    args = ap.parse_args()
    folders = {}
    for root, _, files in os.walk(os.path.join(args.top, "tests")):
        js = sorted(f for f in files if f.endswith(".j"))
        if js:
            folders[root] = js
    tmp = tempfile.mkdtemp()
    failures, count = [], 0
    try:
        probe = os.path.join(tmp, "probe")
        os.makedirs(probe)
        with open(os.path.join(probe, "VerdictProbe.java"), "w") as f:
            f.write(PROBE)
        subprocess.run([args.javac, "-nowarn", "-source", "8", "-target", "8", "-bootclasspath", args.classlib,
                        "-d", probe, os.path.join(probe, "VerdictProbe.java")], check=True, capture_output=True)
        for i, (folder, js) in enumerate(sorted(folders.items())):
            out = os.path.join(tmp, "f%d" % i)
            os.makedirs(out)
            names = []
            for j in js:
                with open(os.path.join(folder, j)) as fh:
                    text = fh.read()
                name = re.search(r"^\.(?:class|interface)\s+(?:\w+\s+)*([\w/$]+)\s*$", text, re.M)
                r = subprocess.run([args.jasmin, "-d", out, os.path.join(folder, j)], capture_output=True, text=True)
                if r.returncode != 0 or re.search(r"Found \d+ errors", r.stdout + r.stderr) or not name:
                    failures.append("%s/%s: jasmin failed" % (folder, j))
                    continue
                version = re.search(r"^; class-file-version: (\d+)$", text, re.M)
                if version:
                    with open(os.path.join(out, name.group(1) + ".class"), "r+b") as fh:
                        fh.seek(6)
                        fh.write(int(version.group(1)).to_bytes(2, "big"))
                names.append(name.group(1).replace("/", "."))
            cp = probe + ":" + out
            host = subprocess.run([args.java, "-cp", cp, "VerdictProbe"] + names, capture_output=True, text=True)
            ours = subprocess.run(shlex.split(args.vm) + ["-Xint", "-cp", cp, "VerdictProbe"] + names,
                                  capture_output=True, text=True, timeout=600)
            if ours.returncode != 0 or ours.stdout != host.stdout:
                failures.append("%s: java said\n%sour VM said (status %d)\n%s%s" % (
                    os.path.relpath(folder, args.top), host.stdout, ours.returncode, ours.stdout, ours.stderr[-2000:]))
            count += len(names)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    print("%d of %d fixtures' verdicts differ" % (len(failures), count) if failures else
          "the verdicts of all %d fixtures agree with java" % count)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
