#!/usr/bin/env python3
"""Processor identification through qemu sysroot overlays.

detect_cases.py GROUP --qemu QEMU --cpu CPU --sysroot ROOT --work DIR --program PROG

Each case gets an overlay directory under DIR: symbolic links to the cross sysroot's top-level
directories, plus proc/cpuinfo and, when the case has one, a 4096-byte proc/ppc64/systemcfg.
The detection program runs under qemu with -L <overlay>, so that it opens and maps these files
in place of the host's. Groups: systemcfg, names, cpuinfo, plain.
"""
import argparse, os, shutil, signal, struct, subprocess, sys

ap = argparse.ArgumentParser()
ap.add_argument("group")
ap.add_argument("--qemu", required=True)
ap.add_argument("--cpu", required=True)
ap.add_argument("--sysroot", required=True)
ap.add_argument("--work", required=True)
ap.add_argument("--program", required=True)
args = ap.parse_args()

MAPLE = "code=0xa000000c model=maple row=12\n"
RESULT = {
    0x80000006: "code=0x80000006 model=birch row=6\n",
    0xa0000008: "code=0xa0000008 model=cedar row=8\n",
    0xa000000a: "code=0xa000000a model=elmwood row=10\n",
    0xa000000b: "code=0xa000000b model=larch row=11\n",
    0xa000000c: MAPLE,
    0xa000000e: "code=0xa000000e model=rowan row=14\n",
    0xefff: MAPLE,
}
EMBEDDED = "JIT: Unsupported (embedded) cpu type... aborting"
failures = []


def systemcfg(major, version):
    page = bytearray(4096)
    struct.pack_into(">I", page, 16, major)
    struct.pack_into(">I", page, 28, (version << 16) | 0x0201)
    return bytes(page)


def overlay(name, cpuinfo, page=None):
    d = os.path.join(args.work, name)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(os.path.join(d, "proc", "ppc64"))
    for entry in os.listdir(args.sysroot):
        os.symlink(os.path.join(args.sysroot, entry), os.path.join(d, entry))
    if cpuinfo is not None:
        with open(os.path.join(d, "proc", "cpuinfo"), "w") as f:
            f.write(cpuinfo)
    if page is not None:
        with open(os.path.join(d, "proc", "ppc64", "systemcfg"), "wb") as f:
            f.write(page)
    return d


def run(root, *extra):
    p = subprocess.run([args.qemu, "-cpu", args.cpu, "-L", root, args.program, *extra],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return p.stdout, p.returncode


def check(name, root, want_out, want_status=0, *extra):
    out, status = run(root, *extra)
    if out != want_out or status != want_status:
        failures.append("%s: got %r status %d, want %r status %d" %
                        (name, out, status, want_out, want_status))


def cpuinfo_naming(name):
    return "processor\t: 0\ncpu\t\t: %s\nclock\t\t: 1000.000000MHz\n" % name


if args.group == "systemcfg":
    # A page of major version 1 decides, whatever cpuinfo names.
    versions = {0x33: 0xa000000a, 0x34: 0xa000000b, 0x35: 0xa000000c, 0x36: 0xa000000b,
                0x37: 0xa000000b, 0x38: 0xa000000c, 0x39: 0xefff, 0x3a: 0xa000000e,
                0x3b: 0xefff, 0x3c: 0xefff, 0x3d: 0xefff, 0x3e: 0xefff, 0x3f: 0xefff,
                0x40: 0xa0000008, 0x41: 0xa0000008, 0x42: 0xefff, 0x0001: 0xefff}
    for v, code in versions.items():
        name = "systemcfg_%#x" % v
        check(name, overlay(name, cpuinfo_naming("birch 100"), systemcfg(1, v)), RESULT[code])
    # Major version 2: the page is not usable and cpuinfo decides; so it does without a page.
    check("systemcfg_major2", overlay("systemcfg_major2", cpuinfo_naming("larch 2"),
                                      systemcfg(2, 0x40)), RESULT[0xa000000b])
    check("systemcfg_absent", overlay("systemcfg_absent", cpuinfo_naming("rowan 1")),
          RESULT[0xa000000e])
elif args.group == "names":
    out, status = run(args.sysroot, "--names")
    rows = [line.split("\t") for line in out.splitlines()]
    if status != 0 or len(rows) != 48:
        failures.append("the name table: %d rows, status %d" % (len(rows), status))
    for i, (name, code) in enumerate(rows):
        code = int(code, 16)
        case = "name_%02d" % i
        root = overlay(case, cpuinfo_naming(name))
        if code == 0xffff:
            check(case, root, EMBEDDED, -signal.SIGABRT)
        else:
            check(case, root, RESULT[code])
elif args.group == "cpuinfo":
    cases = [
        ("comma", "cpu\t\t: maple 2x, altivec supported\n", RESULT[0xa000000c]),
        ("comma_cedar", "cpu\t: cedar 2+ , more words\n", RESULT[0xa0000008]),
        ("tabs_and_spaces", "cpu\t\t\t:     larch 3e   \n", RESULT[0xa000000b]),
        ("later_line", "processor : 0\nmodel name : x\ncpu : birch 420\n", RESULT[0x80000006]),
        ("first_cpu_line", "cpu MHz : 1000\ncpu : cedar 1\n", MAPLE),
        ("no_newline", "cpu : rowan 1x", RESULT[0xa000000e]),
        ("unknown_name", "cpu : nothing we know\n", MAPLE),
        ("case_differs", "cpu : Cedar 1\n", MAPLE),
        ("no_cpu_line", "processor : 0\nclock : 1GHz\n", MAPLE),
        ("no_colon", "cpu cedar 1\n", MAPLE),
        ("empty", "", MAPLE),
    ]
    for name, text, want in cases:
        check("cpuinfo_" + name, overlay("cpuinfo_" + name, text), want)
    missing = overlay("cpuinfo_missing", None)
    check("cpuinfo_missing", missing, " error: /proc/cpuinfo/ file is missing.. exiting. ", 1,
          "--cpuinfo", "/nonexistent/cpuinfo")
elif args.group == "plain":
    # The host's own cpuinfo names none of the table's processors; there is no page.
    check("plain", args.sysroot, MAPLE)
else:
    sys.exit("unknown group " + args.group)

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
