// The class-file reader refuses malformed files with the JVM's error, never reads past the end,
// and keeps working afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vm/classfile.h"
#include "vm/heap.h"
#include "classfile_builder.h"

namespace {

using namespace vmtest;

// Checks the class-file parser by feeding it byte images from the ClassSpec builder and comparing
// either the fields of the resulting class or the error text. The parse helper folds both outcomes
// into one string, empty for success, so the refusal tests can compare text alone. Malformed input
// is made in two ways: through builder options that change the file before it is laid out, and by
// cutting or patching finished bytes. The suite set-up initialises the VM heap once, before any
// test parses, and the tests then share it.
class ClassFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vm_heap_init(64ull << 20); }

  // Parses bytes; returns "" on success or "<exception class>: <message>".
  static std::string parse(const Bytes &b, const char *expected = "T") {
    ClassError err;
    ClassBlock *cb = vm_parse_class(b.data(), b.size(), expected, &err);
    if (cb) return "";
    // A refusal that leaves the class unset gives "?", so the comparison fails with readable text
    // instead of building a string from null.
    return std::string(err.cls ? err.cls : "?") + ": " + err.msg;
  }
};

TEST_F(ClassFileTest, ReadsAWellFormedClass) {
  Bytes b = build(ClassSpec{});
  ClassError err;
  ClassBlock *cb = vm_parse_class(b.data(), b.size(), "T", &err);
  // Fatal on failure, because the following lines dereference cb.
  ASSERT_NE(cb, nullptr) << err.msg;
  EXPECT_STREQ(cb->name, "T");
  EXPECT_STREQ(cb->super_name, "java/lang/Object");
  EXPECT_STREQ(cb->source_file, "T.java");
  ASSERT_EQ(cb->n_methods, 1);
  MethodBlock *mb = &cb->methods[0];
  EXPECT_STREQ(mb->name, "f");
  EXPECT_EQ(mb->code_length, 4);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(mb->code) % 8, 0u);
  // A static method has no receiver and the int argument takes one slot.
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
  // The owner is the way back from a bare pool pointer to its class.
  EXPECT_EQ(cp_owner(cp), cb);
  EXPECT_EQ(cp_count(cp), cb->cp_count);
  // Slot 0 is skipped because class-file pool indexes start at 1.
  for (int i = 1; i < cb->cp_count; i++) {
    uint8_t tag = cp_tags(cp)[i];
    if (tag == CONSTANT_Utf8) { EXPECT_EQ(cp[i] % 8, 0u); }
    // 42 shifted left by 32 is 0x2a00000000, which on a big-endian machine puts the int in the
    // slot's leading word.
    if (tag == (CONSTANT_Integer | CP_RESOLVED)) { EXPECT_EQ(cp[i], 42ull << 32); }
    // The set low bit marks an entry that still awaits resolution, so parsing must leave class
    // references unresolved.
    if (tag == CONSTANT_Class) { EXPECT_EQ(cp[i] & 0xffff, 1u); }
  }
}

struct BadCase {
  const char *what;
  ClassSpec spec;
  const char *expected;  // prefix of "<class>: <message>"
};

TEST_F(ClassFileTest, RefusesMalformedFiles) {
  // Each case starts from the default, well-formed spec and changes just the settings it names, so
  // the expected error has one cause.
  auto spec = [](auto f) {
    ClassSpec s;
    f(s);
    return s;
  };
  // The jump cases need their offsets worked out: 0x64 at offset 0 aims at 100 in 3 bytes of code,
  // 0xfff0 at offset 1 aims at -15, and 0xfffd at offset 4 lands on 1, inside the sipush. The ldc
  // case depends on the builder's order of constants, which puts the Methodref at index 10; adding
  // a constant before it changes what that case tests.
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
      // iload_0 istore_1 ret 1
      {"ret of a local without a return address", spec([](ClassSpec &s) {
         // istore_1 leaves an int in local 1, so the ret at offset 2 finds no return address. Two
         // locals are needed to keep local 1 in range.
         s.major = 49, s.max_locals = 2, s.code = {0x1a, 0x3c, 0xa9, 0x01};
       }),
       "java/lang/VerifyError: Expecting to find a return address in the local of ret at offset 2"},
      // jsr S; ireturn; nop; S: astore_1 iload_0 ifeq R; iconst_1; ret 1; R: ret 1
      {"rets of one subroutine at two heights", spec([](ClassSpec &s) {
         // Version 49 is used because the JVM specification bars jsr from version 51 on.
         s.major = 49, s.max_locals = 2, s.max_stack = 1;
         // The jsr at 0 enters S at 5, and the ifeq at 7 branches to 13. Falling through pushes a
         // 1 before the ret at 11, while the branch reaches the ret at 13 with an empty stack, so
         // offset 3 is resumed at heights 1 and 0.
         s.code = {0xa8, 0x00, 0x05, 0xac, 0x00, 0x4c, 0x1a, 0x99, 0x00, 0x06, 0x04, 0xa9, 0x01, 0xa9, 0x01};
       }),
       "java/lang/VerifyError: Inconsistent stack height at offset 3"},
  };
  for (const BadCase &c : cases) {
    std::string r = parse(build(c.spec));
    // rfind from position 0 can match only at the start, making this a prefix test; an accepted
    // file yields an empty string and fails it.
    EXPECT_EQ(r.rfind(c.expected, 0), 0u) << c.what << ": got \"" << r << "\"";
    // A good file must still parse after each refusal, which shows that no state from the failed
    // parse lingers.
    EXPECT_EQ(parse(build(ClassSpec{})), "") << "after " << c.what;
  }
}

TEST_F(ClassFileTest, RefusesBadMagicAndWrongName) {
  Bytes b = build(ClassSpec{});
  EXPECT_EQ(parse(b, "U"), "java/lang/NoClassDefFoundError: U (wrong name: T)");
  // Changes the last magic byte from 0xbe to 0xbf, giving 0xCAFEBABF, or 3405691583 in decimal.
  b[3] = 0xbf;
  EXPECT_EQ(parse(b), "java/lang/ClassFormatError: Incompatible magic value 3405691583 in class file T");
}

// Every proper prefix of a good file is refused as truncated; the cut points include the start
// of every section (constant pool, class info, fields, methods, code, attributes).
TEST_F(ClassFileTest, RefusesEveryTruncation) {
  std::vector<size_t> sections;
  Bytes b = build(ClassSpec{}, &sections);
  ASSERT_GE(sections.size(), 6u);
  // Every length from 0 to one byte short is tried, so the section starts are covered without
  // using their offsets.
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
  // Confirms that the offset really hits the length field before it is patched.
  ASSERT_EQ(b[len_at + 3], 2);
  // Setting the top byte turns the length 2 into 0x7f000002, far beyond the file but still
  // positive as a signed 32-bit value.
  b[len_at] = 0x7f;
  EXPECT_EQ(parse(b), "java/lang/ClassFormatError: Truncated class file");
}

TEST_F(ClassFileTest, DescriptorsAndSymbols) {
  EXPECT_EQ(vm_parse_field_type("I", false), 1u);
  // The result is the length of the type: two brackets, L, 16 characters of name and the semicolon
  // make 20. Zero means invalid, and the flag decides whether V is accepted.
  EXPECT_EQ(vm_parse_field_type("[[Ljava/lang/String;", false), 20u);
  EXPECT_EQ(vm_parse_field_type("L;", false), 0u);
  EXPECT_EQ(vm_parse_field_type("V", false), 0u);
  EXPECT_EQ(vm_parse_field_type("V", true), 1u);
  int slots = -1;
  EXPECT_TRUE(vm_parse_method_descriptor("(IJLjava/lang/Object;[DF)V", &slots));
  // The long counts as two slots and the other four as one each, the double array included since
  // it is a reference: 1 + 2 + 1 + 1 + 1 = 6.
  EXPECT_EQ(slots, 6);
  EXPECT_FALSE(vm_parse_method_descriptor("(V)V", &slots));
  EXPECT_FALSE(vm_parse_method_descriptor("(I)", &slots));
  EXPECT_FALSE(vm_parse_method_descriptor("(I)VV", &slots));
  // The two strings lie at different addresses, so equal results show that symbols are interned by
  // content.
  EXPECT_EQ(vm_symbol("abc"), vm_symbol(std::string("xabc").c_str() + 1));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(vm_symbol("odd")) % 8, 0u);
}

}  // namespace
