#!/usr/bin/env python3
"""Writes the jasmin class Handlers600: its method nested(I)I has 600 exception-table entries over
nested ranges, the innermost first as javac orders them, all caught by one handler.

Usage: handlers_fixture.py <output .j file>
"""
import sys

N = 600


def main():
    lines = [".class public Handlers600", ".super java/lang/Object", "",
             ".method public static nested(I)I", "    .limit stack 2", "    .limit locals 1"]
    lines += ["S%d:\n    iinc 0 1" % i for i in range(N)]
    lines += ["    iinc 0 1"]
    lines += ["E%d:\n    iinc 0 1" % i for i in reversed(range(1, N))]
    lines += ["E0:", "    iload_0", "    ireturn", "Handler:", "    pop", "    iconst_m1", "    ireturn"]
    lines += ["    .catch java/lang/Throwable from S%d to E%d using Handler" % (i, i)
              for i in reversed(range(N))]
    lines += [".end method", ""]
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
