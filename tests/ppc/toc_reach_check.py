#!/usr/bin/env python3
"""Checks in the linked compiler library that every TOC immediate pool entry is within one signed
16-bit displacement of the library's TOC pointer: toc_reach_check.py NM OBJDUMP LIBRARY.

The TOC pointer is read from the function descriptor of __returnToc (its second doubleword), the
pool area from the symbol TOCspace.
"""
import subprocess, sys

POOL_BYTES = 32000
nm, objdump, lib = sys.argv[1:4]
syms = {}
for line in subprocess.run([nm, lib], capture_output=True, text=True, check=True).stdout.splitlines():
    parts = line.split()
    if len(parts) == 3:
        syms[parts[2]] = int(parts[0], 16)
for name in ("TOCspace", "__returnToc"):
    if name not in syms:
        sys.exit("symbol %s not found in %s" % (name, lib))
desc = syms["__returnToc"]
dump = subprocess.run([objdump, "-s", "-j", ".opd", "--start-address=%#x" % (desc + 8),
                       "--stop-address=%#x" % (desc + 16), lib],
                      capture_output=True, text=True, check=True).stdout
words = [l.split()[1:3] for l in dump.splitlines() if l.strip().startswith("%x" % (desc + 8))]
if not words:
    sys.exit("descriptor of __returnToc not found in .opd")
toc = int(words[0][0] + words[0][1], 16)
first = syms["TOCspace"] - toc
last = first + POOL_BYTES - 8
print("TOC pointer %#x, pool area %#x: first entry at r2%+d, last at r2%+d" %
      (toc, syms["TOCspace"], first, last))
if first < -32768 or last > 32760 or first % 8:
    sys.exit("the TOC immediate pool lies out of reach of r2")
