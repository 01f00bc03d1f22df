"""Guest-instruction counts of a run under the counter plugin (bench/counter/insncount.c), and their
attribution to address ranges: compiled code, the compiler library's text, the run-time routines,
everything else. bench/run and the counter's test use it."""
import bisect
import os
import re
import struct
import subprocess


def read_counts(path):
    """(total, [(block start address, instructions)]) from the counter's output file."""
    blocks = []
    total = None
    with open(path) as f:
        for line in f:
            a, n = line.split()
            if a == "total":
                total = int(n)
            else:
                blocks.append((int(a, 16), int(n)))
    if total is None:
        raise ValueError(path + ": no total line")
    return total, blocks


# A success line of the compile history: the code's address (with COMPILING(verbose), "start:end").
# Histories written before the writer printed one "0x" read 0x0x... there; both are read. A failure
# prints 0x(nil).
_SUCCESS = re.compile(r"^0x(?:0x)?([0-9a-fA-F]+)(?::0x(?:0x)?([0-9a-fA-F]+))?[,\s]")
# The method ends the line, or precedes the transfer address of a compile for a loop transfer
# ("{Class}{method} MMI2JIT XFRADR=0x...").
_METHOD = re.compile(r"\{([^}]*)\}\{([^}]*)\}(?: MMI2JIT XFRADR=\S+)?\s*$")


def read_history(path):
    """The compile history's attempts: a list of (class, method, (start, end) or None when the
    attempt failed; (start, None) when the history gives no end)."""
    attempts = []
    with open(path, errors="replace") as f:
        for line in f:
            if line.startswith("0x"):
                m = _METHOD.search(line)
                name = (m.group(1), m.group(2)) if m else ("?", "?")
                s = _SUCCESS.match(line)
                if s:
                    end = int(s.group(2), 16) if s.group(2) else None
                    attempts.append(name + ((int(s.group(1), 16), end),))
                else:
                    attempts.append(name + (None,))
    return attempts


_CODE_MAP_METHOD = re.compile(r"^add_method: JIT (?:java|native) 0x([0-9a-fA-F]+) (\d+) (\S+) (\S+) (\S+)$")


def read_code_map(path):
    """The compiled methods of a code map (the file DBG_STREAM_JIT names): a list of (class,
    method, signature, start, end)."""
    methods = []
    with open(path, errors="replace") as f:
        for line in f:
            m = _CODE_MAP_METHOD.match(line.rstrip("\n"))
            if m:
                start = int(m.group(1), 16)
                methods.append((m.group(3), m.group(4), m.group(5), start, start + int(m.group(2))))
    return methods


def history_counts(attempts):
    """(methods compiled, attempts failed)."""
    ok = sum(1 for a in attempts if a[2] is not None)
    return ok, len(attempts) - ok


def library_base(ld_debug_text, library_name):
    """The load base of a library from the guest loader's LD_DEBUG=files report."""
    lines = ld_debug_text.splitlines()
    for i, line in enumerate(lines):
        if "file=" in line and library_name in line and "generating link map" in line:
            for follow in lines[i + 1:i + 4]:
                m = re.search(r"base: 0x([0-9a-fA-F]+)", follow)
                if m:
                    return int(m.group(1), 16)
    return None


def text_symbols(nm, path):
    """[(address, name)] of the code symbols of an ELFv1 object, sorted: the entry-point names that
    nm synthesises from the function descriptors (".name") and the plain text labels."""
    out = subprocess.run([nm, "-n", "--synthetic", "--defined-only", path], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, check=True).stdout.decode(errors="replace")
    syms = []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in ("t", "T", "w", "W"):
            syms.append((int(parts[0], 16), parts[2]))
    return syms


def defined_names(nm, paths):
    """Every symbol name the object files define (function descriptors and text labels alike)."""
    names = set()
    if not paths:
        return names
    out = subprocess.run([nm, "--defined-only"] + list(paths), stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, check=True).stdout.decode(errors="replace")
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            names.add(parts[2].lstrip("."))
    return names


def text_end(path):
    """The end of the executable sections of an ELF file (the highest end of an executable PT_LOAD
    segment), as an address relative to its load base."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 2:
        raise ValueError(path + ": not a 64-bit big-endian ELF file")
    phoff, = struct.unpack_from(">Q", data, 0x20)
    phentsize, phnum = struct.unpack_from(">HH", data, 0x36)
    end = 0
    for i in range(phnum):
        p_type, p_flags, _, p_vaddr, _, _, p_memsz = struct.unpack_from(">IIQQQQQ", data, phoff + i * phentsize)
        if p_type == 1 and p_flags & 1:
            end = max(end, p_vaddr + p_memsz)
    return end


class Ranges:
    """Address ranges, each with a label; a lookup answers the label of the range holding an
    address (the last range given wins where they overlap), or None."""

    def __init__(self):
        self.spans = []

    def add(self, start, end, label):
        if end > start:
            self.spans.append((start, end, label))

    def label(self, addr):
        for start, end, label in reversed(self.spans):
            if start <= addr < end:
                return label
        return None


def library_ranges(ranges, nm, library, base, own_names, own_label, rest_label):
    """Labels the library's text: code symbols whose names are in own_names get own_label, the
    rest of its text rest_label. Each symbol's code runs to the next symbol."""
    syms = text_symbols(nm, library)
    end = text_end(library)
    ranges.add(base, base + end, rest_label)
    addrs = [a for a, _ in syms]
    for a, name in syms:
        if name.lstrip(".") in own_names:
            k = bisect.bisect_right(addrs, a)
            nxt = addrs[k] if k < len(addrs) else end
            ranges.add(base + a, base + max(nxt, a + 4), own_label)


def attribute(blocks, ranges, other="other"):
    """Sums the blocks' instructions per label; a block counts whole where it starts."""
    sums = {}
    for addr, n in blocks:
        label = ranges.label(addr) or other
        sums[label] = sums.get(label, 0) + n
    return sums


def class_code_lengths(class_bytes):
    """{method name: [code lengths]} of one class file's methods that have code."""
    d = class_bytes
    if d[:4] != b"\xca\xfe\xba\xbe":
        raise ValueError("not a class file")
    count, = struct.unpack_from(">H", d, 8)
    pos = 10
    utf8 = {}
    i = 1
    while i < count:
        tag = d[pos]
        if tag == 1:
            n, = struct.unpack_from(">H", d, pos + 1)
            utf8[i] = d[pos + 3:pos + 3 + n].decode("utf-8", errors="replace")
            pos += 3 + n
        elif tag in (3, 4, 9, 10, 11, 12, 17, 18):
            pos += 5
        elif tag in (5, 6):
            pos += 9
            i += 1
        elif tag in (7, 8, 16, 19, 20):
            pos += 3
        elif tag == 15:
            pos += 4
        else:
            raise ValueError("constant pool tag %d" % tag)
        i += 1
    pos += 6
    interfaces, = struct.unpack_from(">H", d, pos)
    pos += 2 + 2 * interfaces

    def skip_members(pos, want_code):
        n, = struct.unpack_from(">H", d, pos)
        pos += 2
        found = {}
        for _ in range(n):
            _, name_i, _, attrs = struct.unpack_from(">HHHH", d, pos)
            pos += 8
            for _ in range(attrs):
                a_name, a_len = struct.unpack_from(">HI", d, pos)
                if want_code and utf8.get(a_name) == "Code":
                    code_len, = struct.unpack_from(">I", d, pos + 10)
                    found.setdefault(utf8[name_i], []).append(code_len)
                pos += 6 + a_len
        return pos, found

    pos, _ = skip_members(pos, False)
    _, methods = skip_members(pos, True)
    return methods


def bytecode_bytes(attempts, class_dirs):
    """The bytecode bytes of the methods the history attempted to compile, read from the class
    files under class_dirs. The history names a method without its signature: an overloaded name
    counts the mean of its overloads' lengths."""
    cache = {}
    total = 0
    for cls, method, _ in attempts:
        if cls not in cache:
            cache[cls] = {}
            for d in class_dirs:
                p = os.path.join(d, cls + ".class")
                if os.path.exists(p):
                    with open(p, "rb") as f:
                        cache[cls] = class_code_lengths(f.read())
                    break
        lengths = cache[cls].get(method)
        if lengths:
            total += sum(lengths) / len(lengths)
    return total
