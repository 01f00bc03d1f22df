#!/usr/bin/env python3
"""Writes the assembler lines of the allocation and type-test emitter tests: the fixed words, the
address loads of the records at their fixed addresses (the test places them there), and the stack
stores of the stack-allocation cases."""
import sys

RECORDS = 0x3a020000
ADDRESSES = [0x3a030010,                # the header value of the allocated class
             RECORDS + 0x100,           # the class
             RECORDS + 0x400,           # the element class
             RECORDS + 0xa08,           # the constant pool
             RECORDS + 0xc08]           # the method

FIXED = """
li 3,24
li 3,32
li 3,40
li 3,48
li 3,56
li 3,0
li 3,5
li 3,6
li 3,10
li 4,-1
li 5,0
li 5,18
li 6,1
li 6,2
addi 9,3,0
addi 3,7,0
addi 1,1,-152
addi 1,1,152
lbz 4,112(16)
lbz 7,112(16)
li 0,9
tdi 8,4,0
tdi 8,7,0
lis 3,0x4000
ori 3,3,0x18
lis 4,0xfff
ori 4,4,0xffff
lis 6,0x400
lis 4,0x1000
extsw 4,7
extsw 4,3
ld 0,0(3)
sldi 0,0,3
addic. 0,0,16
stdx 4,3,0
lwsync
std 4,40(3)
std 4,16(3)
extsw 6,7
extsw 7,8
extsw 7,0
extsw 6,12
extsw 7,11
extsw 8,10
extsw 7,7
extsw 6,8
extsw 8,0
addi 0,6,0
li 7,0
li 8,0
stw 10,0(1)
stw 11,8(1)
stw 12,16(1)
stw 7,24(1)
addi 6,1,32
addi 6,1,16
std 9,136(1)
std 9,168(1)
stw 9,144(1)
li 0,0
addi 9,1,136
addi 9,1,144
addi 9,1,168
li 9,12
mtctr 9
stdu 0,8(9)
bdnz .-4
std 0,32(9)
.long 0
blr
lis 9,0x3a02
ori 9,9,0xd00
ld 9,0(9)
lwz 11,24(1)
lwz 12,0(1)
stw 11,0(1)
stw 12,24(1)
lwz 11,16(1)
lwz 12,8(1)
stw 11,8(1)
stw 12,16(1)
"""


def main():
    lines = [l for l in FIXED.split("\n") if l.strip()]
    for r in (4, 5, 6, 7, 9, 16):
        lines.append(f"addi {r},16,0")
    for v in range(0, 7):
        lines.append(f"li 4,{v}")
    for t in range(4, 12):
        lines.append(f"li 5,{t * 8 + 2}")
        lines.append(f"li 9,{t * 8 + 2}")
    for v in (2, 3, 5, 18, 23, 24, 25):
        lines.append(f"li 9,{v}")
    for off in range(128, 264, 8):
        lines.append(f"std 0,{off}(1)")
        lines.append(f"stw 0,{off}(1)")
    for a in ADDRESSES:
        for r in range(0, 13):
            lines.append(f"lis {r},0x{a >> 16:x}")
            lines.append(f"ori {r},{r},0x{a & 0xffff:x}")
    seen, out = set(), []
    for l in lines:
        if l not in seen:
            seen.add(l)
            out.append(l)
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(out) + "\n")


main()
