#!/usr/bin/env python3
"""Runs a VM command whose compiler library logs its memory-copy rewrites, and checks the log.

Usage: rewrites_vm.py EXPECTED LOG command...
The command runs with MEMCOPY_LOG=LOG and keeps its standard streams. Afterwards the methods
named in LOG ({Class}{method} lines) must be exactly those of EXPECTED (same form, # comments);
and a listed method that the compile history (VAMO_COMPILING, when set) shows compiled must show
no failed attempt, so that its code is the rewritten one. Otherwise the differences go to standard
error and the exit status is 3 (or the command's own status when that is not 0).
"""
import os, subprocess, sys


def methods(path):
    with open(path, errors="replace") as f:
        return {l.strip() for l in f if l.strip() and not l.startswith("#")}


def failed_after_rewrite(want, history):
    """The listed methods with both a compiled and a failed attempt in the compile history."""
    try:
        with open(history, errors="replace") as f:
            lines = [l for l in f.read().splitlines() if not l.startswith("Compiling")]
    except OSError:
        return []
    compiled = {m for m in want if any(m in l and "Failed" not in l for l in lines)}
    return sorted(m for m in compiled if any(m in l and "Failed" in l for l in lines))


def main():
    expected_path, log, cmd = sys.argv[1], sys.argv[2], sys.argv[3:]
    if os.path.exists(log):
        os.unlink(log)
    env = dict(os.environ, MEMCOPY_LOG=log)
    rc = subprocess.call(cmd, env=env)
    got = methods(log) if os.path.exists(log) else set()
    want = methods(expected_path)
    problems = ["not rewritten: " + m for m in sorted(want - got)]
    problems += ["rewritten, not listed: " + m for m in sorted(got - want)]
    if os.environ.get("VAMO_COMPILING"):
        problems += ["compiled after a failed attempt: " + m
                     for m in failed_after_rewrite(want, os.environ["VAMO_COMPILING"])]
    if problems:
        sys.stdout.flush()
        sys.stderr.write("".join(p + "\n" for p in problems))
        return rc if rc != 0 else 3
    return rc


if __name__ == "__main__":
    sys.exit(main())
