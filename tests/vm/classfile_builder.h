// Builds small class files for tests: a class with one static method int f(int) whose code, limits
// and handlers can be chosen, and options that break one part of the file at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vmtest {

using Bytes = std::vector<uint8_t>;

inline void put1(Bytes &b, unsigned v) { b.push_back(static_cast<uint8_t>(v)); }
inline void put2(Bytes &b, unsigned v) { put1(b, v >> 8); put1(b, v); }
inline void put4(Bytes &b, uint32_t v) { put2(b, v >> 16); put2(b, v & 0xffff); }
inline void put(Bytes &b, const Bytes &x) { b.insert(b.end(), x.begin(), x.end()); }

struct Handler { unsigned start, end, handler, type; };

// A small class T: static int f(int) with the given code, a LineNumberTable, a field with a
// ConstantValue and a SourceFile attribute. Options break one thing at a time.
struct ClassSpec {
  Bytes code = {0x1a, 0x04, 0x60, 0xac};  // iload_0 iconst_1 iadd ireturn
  unsigned max_stack = 2, max_locals = 1;
  unsigned major = 52;
  int extra_tag = -1;          // appends a constant with this tag
  bool bad_member_class = false;  // Methodref names cp entry 999 as its class
  std::vector<Handler> handlers;
  Bytes trailing;
  std::string name = "T";
};

inline Bytes build(const ClassSpec &s, std::vector<size_t> *sections = nullptr) {
  std::vector<Bytes> cp;
  auto add = [&](Bytes e) { cp.push_back(std::move(e)); return static_cast<unsigned>(cp.size()); };
  auto utf8 = [&](const std::string &t) {
    Bytes e;
    put1(e, 1);
    put2(e, static_cast<unsigned>(t.size()));
    e.insert(e.end(), t.begin(), t.end());
    return add(e);
  };
  auto ref2 = [&](unsigned tag, unsigned a, unsigned b) {
    Bytes e;
    put1(e, tag);
    put2(e, a);
    if (tag != 7 && tag != 8) put2(e, b);
    return add(e);
  };
  unsigned n_T = utf8(s.name), c_T = ref2(7, n_T, 0);
  unsigned n_O = utf8("java/lang/Object"), c_O = ref2(7, n_O, 0);
  unsigned n_f = utf8("f"), d_f = utf8("(I)I"), n_code = utf8("Code"), n_lines = utf8("LineNumberTable");
  unsigned nat = ref2(12, n_f, d_f);
  unsigned mref = ref2(10, s.bad_member_class ? 999 : c_T, nat);
  (void)mref;
  unsigned n_x = utf8("X"), d_x = utf8("I"), n_cv = utf8("ConstantValue");
  Bytes ival;
  put1(ival, 3);
  put4(ival, 42);
  unsigned c_42 = add(ival);
  unsigned n_sf = utf8("SourceFile"), sf = utf8("T.java");
  if (s.extra_tag >= 0) {
    Bytes e;
    put1(e, static_cast<unsigned>(s.extra_tag));
    put2(e, 1);
    add(e);
  }
  Bytes out;
  auto mark = [&] { if (sections) sections->push_back(out.size()); };
  put4(out, 0xCAFEBABE);
  put2(out, 0);
  put2(out, s.major);
  mark();
  put2(out, static_cast<unsigned>(cp.size() + 1));
  for (auto &e : cp) put(out, e);
  mark();
  put2(out, 0x21);
  put2(out, c_T);
  put2(out, c_O);
  put2(out, 0);  // interfaces
  mark();
  put2(out, 1);  // fields: static final int X = 42
  put2(out, 0x19);
  put2(out, n_x);
  put2(out, d_x);
  put2(out, 1);
  put2(out, n_cv);
  put4(out, 2);
  put2(out, c_42);
  mark();
  Bytes lines;
  put2(lines, 1);
  put2(lines, 0);
  put2(lines, 7);
  Bytes body;
  put2(body, s.max_stack);
  put2(body, s.max_locals);
  put4(body, static_cast<uint32_t>(s.code.size()));
  put(body, s.code);
  put2(body, static_cast<unsigned>(s.handlers.size()));
  for (auto &h : s.handlers) {
    put2(body, h.start);
    put2(body, h.end);
    put2(body, h.handler);
    put2(body, h.type);
  }
  put2(body, 1);
  put2(body, n_lines);
  put4(body, static_cast<uint32_t>(lines.size()));
  put(body, lines);
  put2(out, 1);  // methods
  put2(out, 0x9);
  put2(out, n_f);
  put2(out, d_f);
  put2(out, 1);
  put2(out, n_code);
  put4(out, static_cast<uint32_t>(body.size()));
  mark();
  put(out, body);
  mark();
  put2(out, 1);  // class attributes
  put2(out, n_sf);
  put4(out, 2);
  put2(out, sf);
  put(out, s.trailing);
  return out;
}

}  // namespace vmtest
