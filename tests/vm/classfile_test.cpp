// The class-file reader refuses malformed files with the JVM's error, never reads past the end,
// and keeps working afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vm/classfile.h"
#include "vm/heap.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put1(Bytes &b, unsigned v) { b.push_back(static_cast<uint8_t>(v)); }
void put2(Bytes &b, unsigned v) { put1(b, v >> 8); put1(b, v); }
void put4(Bytes &b, uint32_t v) { put2(b, v >> 16); put2(b, v & 0xffff); }
void put(Bytes &b, const Bytes &x) { b.insert(b.end(), x.begin(), x.end()); }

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

Bytes build(const ClassSpec &s, std::vector<size_t> *sections = nullptr) {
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

class ClassFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vm_heap_init(64ull << 20); }

  // Parses bytes; returns "" on success or "<exception class>: <message>".
  static std::string parse(const Bytes &b, const char *expected = "T") {
    ClassError err;
    ClassBlock *cb = vm_parse_class(b.data(), b.size(), expected, &err);
    if (cb) return "";
    return std::string(err.cls ? err.cls : "?") + ": " + err.msg;
  }
};

TEST_F(ClassFileTest, ReadsAWellFormedClass) {
  Bytes b = build(ClassSpec{});
  ClassError err;
  ClassBlock *cb = vm_parse_class(b.data(), b.size(), "T", &err);
  ASSERT_NE(cb, nullptr) << err.msg;
  EXPECT_STREQ(cb->name, "T");
  EXPECT_STREQ(cb->super_name, "java/lang/Object");
  EXPECT_STREQ(cb->source_file, "T.java");
  ASSERT_EQ(cb->n_methods, 1);
  MethodBlock *mb = &cb->methods[0];
  EXPECT_STREQ(mb->name, "f");
  EXPECT_EQ(mb->code_length, 4);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(mb->code) % 8, 0u);
  EXPECT_EQ(mb->args_size, 1);
  EXPECT_EQ(mb->maxstack, 2);
  ASSERT_EQ(mb->line_table_length, 1);
  EXPECT_EQ(mb->line_table[0].line, 7);
  // The zeroed profile-trace area before the bytecode: at least ceil(len/4) + 8 bytes.
  for (int i = 1; i <= 9; i++) EXPECT_EQ(mb->code[-i], 0) << i;
  // Terse signature of (I)I: int, end, int.
  EXPECT_EQ(mb->terse_signature[0], TERSE_INT);
  EXPECT_EQ(mb->terse_signature[1], TERSE_END);
  EXPECT_EQ(mb->terse_signature[2], TERSE_INT);
  // Constant pool: owner three words before, Utf8 slots 8-aligned, numbers in the first 4 bytes.
  uint64_t *cp = cb->constantpool;
  EXPECT_EQ(cp_owner(cp), cb);
  EXPECT_EQ(cp_count(cp), cb->cp_count);
  for (int i = 1; i < cb->cp_count; i++) {
    uint8_t tag = cp_tags(cp)[i];
    if (tag == CONSTANT_Utf8) { EXPECT_EQ(cp[i] % 8, 0u); }
    if (tag == (CONSTANT_Integer | CP_RESOLVED)) { EXPECT_EQ(cp[i], 42ull << 32); }
    if (tag == CONSTANT_Class) { EXPECT_EQ(cp[i] & 0xffff, 1u); }
  }
}

struct BadCase {
  const char *what;
  ClassSpec spec;
  const char *expected;  // prefix of "<class>: <message>"
};

TEST_F(ClassFileTest, RefusesMalformedFiles) {
  auto spec = [](auto f) {
    ClassSpec s;
    f(s);
    return s;
  };
  const BadCase cases[] = {
      {"version 53", spec([](ClassSpec &s) { s.major = 53; }),
       "java/lang/UnsupportedClassVersionError: T has been compiled by a more recent version"},
      {"version 44", spec([](ClassSpec &s) { s.major = 44; }),
       "java/lang/UnsupportedClassVersionError: T (class file version 44.0) was compiled with an invalid major version"},
      {"bad constant-pool index", spec([](ClassSpec &s) { s.bad_member_class = true; }),
       "java/lang/ClassFormatError: Invalid constant pool index 999 in class file T"},
      {"bad tag 2", spec([](ClassSpec &s) { s.extra_tag = 2; }), "java/lang/ClassFormatError: Unknown constant tag 2 in class file T"},
      {"bad tag 99", spec([](ClassSpec &s) { s.extra_tag = 99; }), "java/lang/ClassFormatError: Unknown constant tag 99 in class file T"},
      {"code length 0", spec([](ClassSpec &s) { s.code.clear(); }),
       "java/lang/ClassFormatError: Invalid method Code length 0 in class file T"},
      {"branch out of code", spec([](ClassSpec &s) { s.code = {0xa7, 0x00, 0x64}; }),
       "java/lang/VerifyError: Illegal target of jump or branch"},
      {"backward branch before code", spec([](ClassSpec &s) { s.code = {0x00, 0xa7, 0xff, 0xf0}; }),
       "java/lang/VerifyError: Illegal target of jump or branch"},
      {"branch into an instruction", spec([](ClassSpec &s) { s.code = {0x11, 0x00, 0x01, 0x57, 0xa7, 0xff, 0xfd}; }),
       "java/lang/VerifyError: Illegal target of jump or branch"},
      {"switch target out of code", spec([](ClassSpec &s) { s.code = {0x1a, 0xaa, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0f}; }),
       "java/lang/VerifyError: Illegal target of jump or branch"},
      {"extra bytes", spec([](ClassSpec &s) { s.trailing = {0}; }), "java/lang/ClassFormatError: Extra bytes at the end of class file T"},
      {"operand stack overflow", spec([](ClassSpec &s) { s.code = {0x04, 0x04, 0x04, 0x60, 0x60, 0xac}; }),
       "java/lang/VerifyError: Operand stack overflow"},
      {"operand stack underflow", spec([](ClassSpec &s) { s.code = {0x60, 0xac}; }), "java/lang/VerifyError: Operand stack underflow"},
      {"falls off the end", spec([](ClassSpec &s) { s.code = {0x1a, 0x04, 0x60}; }),
       "java/lang/VerifyError: Control flow falls through code end"},
      {"bad opcode", spec([](ClassSpec &s) { s.code = {0xff}; }), "java/lang/VerifyError: Bad instruction"},
      {"local out of range", spec([](ClassSpec &s) { s.code = {0x1b, 0xac}; }), "java/lang/VerifyError: Local variable table overflow"},
      {"ldc of a method reference", spec([](ClassSpec &s) { s.code = {0x12, 0x0a, 0xac}; }),
       "java/lang/VerifyError: Illegal type in constant pool"},
      {"wrong return", spec([](ClassSpec &s) { s.code = {0xb1}; }), "java/lang/VerifyError: Method expects a return value"},
      {"handler out of code", spec([](ClassSpec &s) { s.handlers = {{0, 4, 9, 0}}; }),
       "java/lang/ClassFormatError: Illegal exception table handler in class file T"},
      {"handler range reversed", spec([](ClassSpec &s) { s.handlers = {{3, 1, 0, 0}}; }),
       "java/lang/ClassFormatError: Illegal exception table range in class file T"},
      {"locals below arguments", spec([](ClassSpec &s) { s.max_locals = 0; }),
       "java/lang/ClassFormatError: Arguments can't fit into locals in class file T"},
      {"inconsistent stack at a join", spec([](ClassSpec &s) { s.code = {0x1a, 0x99, 0x00, 0x04, 0x04, 0x04, 0xac}; s.max_stack = 3; }),
       "java/lang/VerifyError: Inconsistent stack height"},
  };
  for (const BadCase &c : cases) {
    std::string r = parse(build(c.spec));
    EXPECT_EQ(r.rfind(c.expected, 0), 0u) << c.what << ": got \"" << r << "\"";
    EXPECT_EQ(parse(build(ClassSpec{})), "") << "after " << c.what;
  }
}

TEST_F(ClassFileTest, RefusesBadMagicAndWrongName) {
  Bytes b = build(ClassSpec{});
  EXPECT_EQ(parse(b, "U"), "java/lang/NoClassDefFoundError: U (wrong name: T)");
  b[3] = 0xbf;
  EXPECT_EQ(parse(b), "java/lang/ClassFormatError: Incompatible magic value 3405691583 in class file T");
}

// Every proper prefix of a good file is refused as truncated; the cut points include the start
// of every section (constant pool, class info, fields, methods, code, attributes).
TEST_F(ClassFileTest, RefusesEveryTruncation) {
  std::vector<size_t> sections;
  Bytes b = build(ClassSpec{}, &sections);
  ASSERT_GE(sections.size(), 6u);
  for (size_t n = 0; n < b.size(); n++) {
    Bytes cut(b.begin(), b.begin() + static_cast<long>(n));
    std::string r = parse(cut);
    EXPECT_EQ(r, "java/lang/ClassFormatError: Truncated class file") << "cut at " << n;
  }
  EXPECT_EQ(parse(b), "");
}

// Attribute lengths that point past the end are caught as truncation, not read.
TEST_F(ClassFileTest, RefusesOverlongAttributeLengths) {
  Bytes b = build(ClassSpec{});
  // The SourceFile attribute is last: u2 name, u4 length (= 2), u2 index.
  size_t len_at = b.size() - 6;
  ASSERT_EQ(b[len_at + 3], 2);
  b[len_at] = 0x7f;
  EXPECT_EQ(parse(b), "java/lang/ClassFormatError: Truncated class file");
}

TEST_F(ClassFileTest, DescriptorsAndSymbols) {
  EXPECT_EQ(vm_parse_field_type("I", false), 1u);
  EXPECT_EQ(vm_parse_field_type("[[Ljava/lang/String;", false), 20u);
  EXPECT_EQ(vm_parse_field_type("L;", false), 0u);
  EXPECT_EQ(vm_parse_field_type("V", false), 0u);
  EXPECT_EQ(vm_parse_field_type("V", true), 1u);
  int slots = -1;
  EXPECT_TRUE(vm_parse_method_descriptor("(IJLjava/lang/Object;[DF)V", &slots));
  EXPECT_EQ(slots, 6);
  EXPECT_FALSE(vm_parse_method_descriptor("(V)V", &slots));
  EXPECT_FALSE(vm_parse_method_descriptor("(I)", &slots));
  EXPECT_FALSE(vm_parse_method_descriptor("(I)VV", &slots));
  EXPECT_EQ(vm_symbol("abc"), vm_symbol(std::string("xabc").c_str() + 1));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(vm_symbol("odd")) % 8, 0u);
}

}  // namespace
