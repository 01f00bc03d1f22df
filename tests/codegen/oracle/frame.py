#!/usr/bin/env python3
"""Writes the assembler lines of the frame tests' oracle: the prologue and epilogue words, and every
store and reload of the register save area at save_off 32 (FPR slot j of f14..f31, GPR slot j of
r18..r31)."""
import sys

FIXED = """
mflr 11
std 15,-8(1)
mr 15,1
std 11,-16(1)
addi 1,1,-96
addi 1,1,-128
addis 1,1,-1
addi 1,1,25536
td 1,14,1
stw 0,0(0)
mr 1,15
ld 15,-8(15)
ld 0,-16(15)
mtlr 0
blr
mr 3,5
fmr 1,7
li 3,-1
ld 0,-32000(2)
lwzx 0,0,0
andis. 0,0,32768
andis. 0,0,16384
addi 1,1,-184
addi 1,1,184
stfdx 20,1,0
stfdx 31,1,0
stdx 18,1,0
stdx 31,1,0
"""

SAVE_OFF = 32
lines = [l for l in FIXED.split("\n") if l.strip()]
for k in range(14, 32):
    for j in range(18):
        off = SAVE_OFF + 8 * j
        lines += [f"stfd {k},{off}(1)", f"lfd {k},{off}(1)"]
for k in range(18, 32):
    for j in range(32):
        off = SAVE_OFF + 8 * j
        lines += [f"std {k},{off}(1)", f"ld {k},{off}(1)"]
with open(sys.argv[1], "w") as f:
    f.write("\n".join(lines) + "\n")
