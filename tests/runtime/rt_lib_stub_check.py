#!/usr/bin/env python3
"""Checks in the linked compiler library that every C-call stub of the runtime library block calls
its C function with a direct bl followed by the no-op word cror 15,15,15 (0x4def7b82), so that
the link routed no call through a PLT stub or a TOC switch: rt_lib_stub_check.py OBJDUMP LIBRARY.
"""
import re, subprocess, sys

STUBS = {
    "__vamo_monitorFlatExitForJIT_": "_vamo_monitorFlatExitForJIT",
    "__jit_sysMonitorExitFromAsm_": "_jit_sysMonitorExitFromAsm",
    "__jit_sysMonitorEnterFromAsm_": "_jit_sysMonitorEnterFromAsm",
    "__jit_monitorExitQuicker_": "_jit_monitorExitQuicker",
    "__jit_monitorEnterQuicker_": "_jit_monitorEnterQuicker",
    "__vamo_jni_mkRefLocal_": "_vamo_jni_mkRefLocal",
    "_JITRaiseException_": "JITRaiseException",
    "__vamo_modify_quick_": "_vamo_modify_quick",
    "__vamo_ResolveClassConstant_": "_vamo_ResolveClassConstant",
    "_printfspw_": "printfspw",
    "_printfsp_": "printfsp",
    ".__jit_is_instance_of_for_precompiled_": "_jit_is_instance_of_for_precompiled",
}

objdump, lib = sys.argv[1:3]
dump = subprocess.run([objdump, "-d", "-j", ".text", lib], capture_output=True, text=True,
                      check=True).stdout
# Each function's instruction words in order, with the bl targets objdump names.
bodies, current = {}, None
for line in dump.splitlines():
    m = re.match(r"^[0-9a-f]+ <(.+)>:$", line)
    if m:
        current = bodies.setdefault(m.group(1), [])
        continue
    m = re.match(r"^\s+[0-9a-f]+:\s+((?:[0-9a-f]{2} ){4})\s*(.*)$", line)
    if m and current is not None:
        current.append((m.group(1).replace(" ", ""), m.group(2)))

failures = 0
for stub, function in STUBS.items():
    words = bodies.get(stub)
    if not words or len(words) < 6:
        print("stub %s not found" % stub)
        failures += 1
        continue
    call, after = words[4], words[5]
    target = re.search(r"<(.+)>", call[1])
    if not call[1].startswith("bl ") or not target or target.group(1) != "." + function:
        print("%s: %s does not call %s directly" % (stub, call[1], function))
        failures += 1
    if after[0] != "4def7b82":
        print("%s: the word after the bl is %s, not 4def7b82" % (stub, after[0]))
        failures += 1
print("%d stubs checked" % len(STUBS))
sys.exit(1 if failures else 0)
