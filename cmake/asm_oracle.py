#!/usr/bin/env python3
"""Assemble a list of PowerPC instructions with the real assembler and emit a C++ table of words.

Each non-empty line of the input (text after '#' is a comment) is one assembler statement. Every
statement is preceded by a local label, so the words of each statement are found from the label
addresses even when a statement assembles to more than one word.
"""
import argparse, os, struct, subprocess, sys, tempfile


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--as", dest="asm", required=True)
    ap.add_argument("--objcopy", required=True)
    ap.add_argument("--nm", required=True)
    ap.add_argument("--symbol", required=True)
    ap.add_argument("input")
    ap.add_argument("output")
    a = ap.parse_args()

    lines = []
    with open(a.input) as f:
        for raw in f:
            text = raw.split("#", 1)[0].strip()
            if text:
                lines.append(text)
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "o.s")
        obj = os.path.join(tmp, "o.o")
        binf = os.path.join(tmp, "o.bin")
        with open(src, "w") as f:
            f.write("\t.text\n")
            for i, text in enumerate(lines):
                f.write(f"oracle_{i}:\n\t{text}\n")
            f.write(f"oracle_{len(lines)}:\n")
        r = subprocess.run([a.asm, "-a64", "-mbig", "-many", "-o", obj, src],
                           capture_output=True, text=True)
        if r.returncode != 0:
            sys.stderr.write(r.stderr)
            sys.exit(1)
        subprocess.run([a.objcopy, "-O", "binary", "-j", ".text", obj, binf], check=True)
        syms = subprocess.run([a.nm, obj], capture_output=True, text=True, check=True).stdout
        addr = {}
        for s in syms.splitlines():
            parts = s.split()
            if len(parts) == 3 and parts[2].startswith("oracle_"):
                addr[int(parts[2][7:])] = int(parts[0], 16)
        with open(binf, "rb") as f:
            blob = f.read()
    out = []
    out.append("// Generated from %s by asm_oracle.py; do not edit.\n" % os.path.basename(a.input))
    out.append("#pragma once\n#include <cstdint>\n\n")
    out.append("#ifndef ASM_ORACLE_ENTRY_DEFINED\n#define ASM_ORACLE_ENTRY_DEFINED\n")
    out.append("struct AsmOracleEntry { const char *text; uint32_t words[4]; int count; };\n#endif\n\n")
    out.append(f"static const AsmOracleEntry {a.symbol}[] = {{\n")
    for i, text in enumerate(lines):
        start, end = addr[i], addr.get(i + 1, len(blob))
        n = (end - start) // 4
        if n < 1 or n > 4:
            sys.stderr.write(f"{a.input}: '{text}' assembles to {n} words\n")
            sys.exit(1)
        words = struct.unpack(">%dI" % n, blob[start:end])
        esc = text.replace("\\", "\\\\").replace('"', '\\"')
        out.append('  {"%s", {%s}, %d},\n' % (esc, ", ".join("0x%08xu" % w for w in words), n))
    out.append("};\n")
    out.append(f"static const int {a.symbol}_count = {len(lines)};\n")
    with open(a.output, "w") as f:
        f.write("".join(out))


if __name__ == "__main__":
    main()
