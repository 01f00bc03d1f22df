#!/usr/bin/env python3
"""Writes the oracle lines of the save/restore tests: every save-area access of r14-r31 and f14-f31
at the slots of a save area at 48 (displacement forms) and at 40000 (through r0), and the return
address reload of frames of 400 and 40400 bytes."""
import sys

lines = []
for k in range(14, 32):
    for off in range(48, 48 + 8 * 33, 8):
        for op in ("stfd", "lfd", "std", "ld"):
            lines.append(f"{op} {k},{off}(1)")
    for op in ("stfdx", "lfdx", "stdx", "ldx"):
        lines.append(f"{op} {k},1,0")
for off in range(40000, 40000 + 8 * 33, 8):
    lines.append(f"ori 0,0,{off}")
lines += ["lis 0,0", "ld 0,384(1)", "ori 0,0,40384", "ldx 0,1,0", "mtlr 0", "blr"]
with open(sys.argv[1], "w") as f:
    f.write("\n".join(lines) + "\n")
