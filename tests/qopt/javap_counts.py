#!/usr/bin/env python3
"""Counts, for every method of the class files under the given directories, the instructions of
four kinds as the JDK's javap -c prints them, for the bytecode-graph tests:

    <internal class name> <method name><descriptor> <invocations> <jsrs> <allocations> <reference loads>

invocations: invokevirtual, invokespecial, invokestatic, invokeinterface; jsrs: jsr, jsr_w;
allocations: new, newarray, anewarray, multianewarray; reference loads: aaload, getfield.

Usage: javap_counts.py <javap> <output> <class directory>...
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "frontend"))
from javap_listing import INSN, list_methods, method_name  # noqa: E402

KINDS = (
    ("invokevirtual", "invokespecial", "invokestatic", "invokeinterface"),
    ("jsr", "jsr_w"),
    ("new", "newarray", "anewarray", "multianewarray"),
    ("aaload", "getfield"),
)


def parse(text, internals, out):
    index = -1
    internal = decl = desc = None
    counts = None

    def flush():
        nonlocal counts
        if counts is not None and internal is not None:
            out.append("%s %s%s %s" % (internal, method_name(decl, internal), desc,
                                       " ".join(str(c) for c in counts)))
        counts = None

    for line in text.splitlines():
        if line and not line.startswith(" ") and line.rstrip().endswith("{"):
            flush()
            index += 1
            internal = internals[index]
            continue
        if line.startswith("  ") and not line.startswith("   "):
            flush()
            decl = line.strip()
            desc = None
            continue
        stripped = line.strip()
        if stripped.startswith("descriptor: ") and line.startswith("    ") and not line.startswith("     "):
            desc = stripped[len("descriptor: "):]
            continue
        if stripped == "Code:":
            counts = [0, 0, 0, 0]
            continue
        m = INSN.match(line) if counts is not None else None
        if m:
            for k, ops in enumerate(KINDS):
                if m.group(2) in ops:
                    counts[k] += 1
    flush()


def main():
    list_methods(sys.argv[1], sys.argv[2], sys.argv[3:], parse)


if __name__ == "__main__":
    main()
