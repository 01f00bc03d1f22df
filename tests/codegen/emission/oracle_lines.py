#!/usr/bin/env python3
"""Writes the assembler lines of a test source: every ASM("...") string, split at '|'."""
import re
import sys

src, out = sys.argv[1], sys.argv[2]
text = open(src, encoding="utf-8").read()
lines = []
for m in re.finditer(r'ASM\("((?:[^"\\]|\\.)*)"\)', text):
    for line in m.group(1).split("|"):
        line = line.strip()
        if line and line not in lines:
            lines.append(line)
with open(out, "w", encoding="utf-8") as f:
    f.write("# Generated from %s\n" % src)
    f.write("nop\n")
    for line in lines:
        f.write(line + "\n")
