#!/usr/bin/env python3
"""Lists the methods of every class file under the given directories as the JDK's javap -c prints
them, for the bytecode-reader oracle tests:

    <internal class name> <method name><descriptor> <marks> <offset> <offset> ...

marks (comma-separated, "-" for none) name the constructs the compiler refuses to scan:
  indy     an invokedynamic instruction
  ldcref   an ldc of a class, method-type or method-handle constant
  imethod  an invokestatic or invokespecial of an interface method

Usage: javap_listing.py <javap> <output> <class directory>...
"""
import os
import re
import subprocess
import sys

INSN = re.compile(r"^\s+(\d+): ([a-z][a-z_0-9]*)(.*)$")


def class_names(directory):
    names = []
    for root, _, files in os.walk(directory):
        for f in files:
            if f.endswith(".class"):
                rel = os.path.relpath(os.path.join(root, f), directory)
                names.append(rel[: -len(".class")].replace(os.sep, "/"))
    return sorted(names)


def method_name(declaration, internal):
    head = declaration.split("(", 1)[0].split()
    token = head[-1] if head else ""
    if declaration.strip() == "static {};":
        return "<clinit>"
    dotted = internal.replace("/", ".")
    if token == dotted or token == internal or "." in token:
        return "<init>"
    return token


def parse(text, internals, out):
    index = -1
    internal = None
    decl = desc = None
    code = None
    marks = set()

    def flush():
        nonlocal code
        if code is not None and internal is not None:
            name = method_name(decl, internal)
            out.append("%s %s%s %s %s" % (internal, name, desc, ",".join(sorted(marks)) or "-",
                                           " ".join(code)))
        code = None

    for line in text.splitlines():
        if line and not line.startswith(" ") and line.rstrip().endswith("{"):
            flush()
            index += 1
            internal = internals[index]
            decl = desc = None
            continue
        if line.startswith("  ") and not line.startswith("   "):
            flush()
            decl = line.strip()
            desc = None
            marks = set()
            continue
        stripped = line.strip()
        if stripped.startswith("descriptor: ") and line.startswith("    ") and not line.startswith("     "):
            desc = stripped[len("descriptor: "):]
            continue
        if stripped == "Code:":
            code = []
            continue
        if code is None:
            continue
        m = INSN.match(line)
        if not m:
            continue
        code.append(m.group(1))
        op, rest = m.group(2), m.group(3)
        if op == "invokedynamic":
            marks.add("indy")
        if op in ("ldc", "ldc_w") and re.search(r"// (class|MethodType|MethodHandle) ", rest):
            marks.add("ldcref")
        if op in ("invokestatic", "invokespecial") and "// InterfaceMethod " in rest:
            marks.add("imethod")
    flush()
    if index + 1 != len(internals):
        raise SystemExit("javap listed %d classes, expected %d" % (index + 1, len(internals)))


def list_methods(javap, output, dirs, parse_text):
    """Runs javap over the class files of dirs and writes the lines parse_text(text, names, lines)
    makes of its output to output."""
    lines = []
    for d in dirs:
        names = class_names(d)
        for i in range(0, len(names), 200):
            batch = names[i:i + 200]
            # By file: given by name, javap would take java.* classes from its own platform.
            files = [os.path.join(d, n + ".class") for n in batch]
            text = subprocess.run([javap, "-c", "-p", "-s"] + files, check=True,
                                  capture_output=True, text=True).stdout
            parse_text(text, batch, lines)
    with open(output + ".tmp", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(output + ".tmp", output)


def main():
    list_methods(sys.argv[1], sys.argv[2], sys.argv[3:], parse)


if __name__ == "__main__":
    main()
