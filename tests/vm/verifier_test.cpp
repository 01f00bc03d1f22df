// The verifier: methods checked against their StackMapTable frames (branch targets, handlers,
// malformed tables, the fallback of version 50), the whole class library and the test classes
// verify, and mutated class files never crash or hang it.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "classfile_builder.h"
#include "vm/verifier.h"
#include "vm_boot.h"

namespace {

using namespace vmtest;

std::string work_dir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/vm_verifier_test_XXXXXX";
    const char *d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp");
  }();
  return dir;
}

void write_file(const std::string &name, const Bytes &b) {
  std::string path = work_dir() + "/" + name + ".class";
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  fwrite(b.data(), 1, b.size(), f);
  fclose(f);
}

Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A class `name` extending Object with one static method f(I)I: its code, limits, handlers
// (catch type 0 or the constant c_throwable) and StackMapTable bytes (none when empty).
struct MethodSpec {
  Bytes code;
  unsigned max_stack = 2, max_locals = 2;
  std::vector<Handler> handlers;
  Bytes stack_map;
  bool has_map = false;
};

// Constant-pool indices of the classes the frames of a test may name.
constexpr unsigned C_OBJECT = 4, C_THROWABLE = 6, C_STRING = 8;

Bytes build_class(const std::string &name, const MethodSpec &m, unsigned major = 52) {
  std::vector<Bytes> cp;
  auto utf8 = [&](const std::string &t) {
    Bytes e;
    put1(e, 1);
    put2(e, static_cast<unsigned>(t.size()));
    e.insert(e.end(), t.begin(), t.end());
    cp.push_back(e);
    return static_cast<unsigned>(cp.size());
  };
  auto cls = [&](unsigned n) {
    Bytes e;
    put1(e, 7);
    put2(e, n);
    cp.push_back(e);
    return static_cast<unsigned>(cp.size());
  };
  unsigned c_this = cls(utf8(name));
  EXPECT_EQ(cls(utf8("java/lang/Object")), C_OBJECT);
  EXPECT_EQ(cls(utf8("java/lang/Throwable")), C_THROWABLE);
  EXPECT_EQ(cls(utf8("java/lang/String")), C_STRING);
  unsigned n_f = utf8("f"), d_f = utf8("(I)I"), n_code = utf8("Code"), n_map = utf8("StackMapTable");
  Bytes out;
  put4(out, 0xCAFEBABE);
  put2(out, 0);
  put2(out, major);
  put2(out, static_cast<unsigned>(cp.size() + 1));
  for (auto &e : cp) put(out, e);
  put2(out, 0x21);
  put2(out, c_this);
  put2(out, C_OBJECT);
  put2(out, 0);
  put2(out, 0);  // fields
  Bytes body;
  put2(body, m.max_stack);
  put2(body, m.max_locals);
  put4(body, static_cast<uint32_t>(m.code.size()));
  put(body, m.code);
  put2(body, static_cast<unsigned>(m.handlers.size()));
  for (auto &h : m.handlers) {
    put2(body, h.start);
    put2(body, h.end);
    put2(body, h.handler);
    put2(body, h.type);
  }
  put2(body, m.has_map ? 1 : 0);
  if (m.has_map) {
    put2(body, n_map);
    put4(body, static_cast<uint32_t>(m.stack_map.size()));
    put(body, m.stack_map);
  }
  put2(out, 1);  // methods
  put2(out, 0x9);
  put2(out, n_f);
  put2(out, d_f);
  put2(out, 1);
  put2(out, n_code);
  put4(out, static_cast<uint32_t>(body.size()));
  put(out, body);
  put2(out, 0);  // class attributes
  return out;
}

// Frame bytes: verification type items.
constexpr uint8_t TOP = 0, INT = 1, FLOAT = 2;
Bytes object_item(unsigned cls) { return {7, static_cast<uint8_t>(cls >> 8), static_cast<uint8_t>(cls)}; }
Bytes frames(std::initializer_list<Bytes> list) {
  Bytes b;
  put2(b, static_cast<unsigned>(list.size()));
  for (auto &f : list) put(b, f);
  return b;
}
Bytes full_frame(unsigned delta, const Bytes &locals, unsigned nlocals, const Bytes &stack, unsigned nstack) {
  Bytes b = {255};
  put2(b, delta);
  put2(b, nlocals);
  put(b, locals);
  put2(b, nstack);
  put(b, stack);
  return b;
}

class Verifier : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(boot_vm(work_dir())) << "cannot boot the VM from " VM_TEST_CLASSLIB; }
};

struct Case {
  const char *name;
  const char *expected;  // prefix of the exception, "" when f(1) must return `result`
  MethodSpec m;
  unsigned major;
  int result;
};

// 0: iload_0; 1: ifeq +5; 4: iconst_1; 5: ireturn; L(6): iconst_2; ireturn
const Bytes kBranch = {0x1a, 0x99, 0x00, 0x05, 0x04, 0xac, 0x05, 0xac};
// iconst_3; iload_0; ifeq +4; ireturn; L(6): ireturn  (an int on the stack at the target)
const Bytes kBranchWithStack = {0x06, 0x1a, 0x99, 0x00, 0x04, 0xac, 0xac};
// 0: iconst_0; istore_1; iload_0; iload_1; iadd; ireturn; handler 6: pop; iload_0; ireturn
const Bytes kTry = {0x03, 0x3c, 0x1a, 0x1b, 0x60, 0xac, 0x57, 0x1a, 0xac};
// 0: aconst_null; astore_0; iconst_1; ireturn; handler 4: pop; iconst_2; ireturn
const Bytes kStoreInTry = {0x01, 0x4b, 0x04, 0xac, 0x57, 0x05, 0xac};

MethodSpec spec(const Bytes &code, Bytes map, std::vector<Handler> handlers = {}) {
  MethodSpec m;
  m.code = code;
  m.stack_map = std::move(map);
  m.has_map = !m.stack_map.empty();
  m.handlers = std::move(handlers);
  return m;
}

TEST_F(Verifier, FramesOfTheStackMapTable) {
  const Case cases[] = {
      {"SameFrame", "", spec(kBranch, frames({{6}})), 52, 1},
      {"NoFrameAtTarget", "java/lang/VerifyError: Expecting a stackmap frame at branch target", spec(kBranch, {}), 52, 0},
      {"WrongLocalInFrame", "java/lang/VerifyError: Inconsistent stackmap frames at branch target",
       spec(kBranch, frames({full_frame(6, {FLOAT}, 1, {}, 0)})), 52, 0},
      // Version 50 falls back to inference when the frames do not check.
      {"WrongFrameVersion50", "", spec(kBranch, frames({full_frame(6, {FLOAT}, 1, {}, 0)})), 50, 1},
      {"NoFrameVersion50", "", spec(kBranch, {}), 50, 1},
      {"StackItem", "", spec(kBranchWithStack, frames({{64 + 6, INT}})), 52, 3},
      {"WrongStackItem", "java/lang/VerifyError: Inconsistent stackmap frames at branch target",
       spec(kBranchWithStack, frames({{64 + 6, FLOAT}})), 52, 0},
      {"MissingStackItem", "java/lang/VerifyError: Inconsistent stackmap frames at branch target",
       spec(kBranchWithStack, frames({{6}})), 52, 0},
      {"HandlerFrame", "", spec(kTry, frames({full_frame(6, {INT}, 1, object_item(C_THROWABLE), 1)}), {{0, 6, 6, 0}}), 52, 1},
      // The handler expects local 1 to be an int: it is unset at the first covered instruction.
      {"HandlerFrameLocal", "java/lang/VerifyError: Stack map does not match the one at exception handler",
       spec(kTry, frames({full_frame(6, Bytes{INT, INT}, 2, object_item(C_THROWABLE), 1)}), {{0, 6, 6, 0}}), 52, 0},
      {"HandlerFrameStack", "java/lang/VerifyError: Stack map does not match the one at exception handler",
       spec(kTry, frames({full_frame(6, {INT}, 1, object_item(C_STRING), 1)}), {{0, 6, 6, 0}}), 52, 0},
      {"HandlerWithoutFrame", "java/lang/VerifyError: Expecting a stackmap frame at branch target",
       spec(kTry, frames({}), {{0, 6, 6, 0}}), 52, 0},
      // The handler of a store sees the frame before it: a store that ends the range may change
      // a local the handler's frame names; one inside it may not.
      {"StoreLastInRange", "", spec(kStoreInTry, frames({full_frame(4, {INT}, 1, object_item(C_THROWABLE), 1)}), {{0, 2, 4, 0}}),
       52, 1},
      {"StoreInsideRange", "java/lang/VerifyError: Stack map does not match the one at exception handler",
       spec(kStoreInTry, frames({full_frame(4, {INT}, 1, object_item(C_THROWABLE), 1)}), {{0, 3, 4, 0}}), 52, 0},
      // A table that cannot be read is a ClassFormatError; frames that do not fit the code are a VerifyError.
      {"ReservedFrameType", "java/lang/ClassFormatError: StackMapTable format error", spec(kBranch, frames({{200}})), 52, 0},
      {"TruncatedFrame", "java/lang/ClassFormatError: StackMapTable format error", spec(kBranch, Bytes{0, 1, 255, 0}), 52, 0},
      {"FrameOffsetInsideInstruction", "java/lang/VerifyError: StackMapTable error", spec(kBranch, frames({{2}})), 52, 0},
      {"FrameOffsetInsideInstructionVersion50", "", spec(kBranch, frames({{2}})), 50, 1},
      {"TruncatedFrameVersion50", "java/lang/ClassFormatError: StackMapTable format error",
       spec(kBranch, Bytes{0, 1, 255, 0}), 50, 0},
      {"TooManyLocals", "java/lang/ClassFormatError: StackMapTable format error",
       spec(kBranch, frames({full_frame(6, Bytes{INT, INT, INT}, 3, {}, 0)})), 52, 0},
      {"UninitializedNotAtNew", "java/lang/ClassFormatError: StackMapTable format error",
       spec(kBranch, frames({full_frame(6, Bytes{INT, 8, 0, 0}, 2, {}, 0)})), 52, 0},
      {"TrailingBytes", "java/lang/ClassFormatError: StackMapTable format error", spec(kBranch, Bytes{0, 1, 6, 0}), 52, 0},
  };
  for (const Case &c : cases) write_file(c.name, build_class(c.name, c.m, c.major));
  on_vm([&](ExecEnv *ee) {
    for (const Case &c : cases) {
      ClassBlock *cb = vm_find_class(ee, c.name, true);
      std::string ex = take_exception(ee);
      if (!*c.expected) {
        ASSERT_NE(cb, nullptr) << c.name << ": " << ex;
        MethodBlock *f = vm_declared_method(cb, "f", "(I)I");
        uint64_t arg = 1;
        EXPECT_EQ(static_cast<int32_t>(vm_call_method(ee, f, &arg, 1)), c.result) << c.name;
        EXPECT_EQ(take_exception(ee), "") << c.name;
        continue;
      }
      EXPECT_EQ(cb, nullptr) << c.name;
      EXPECT_EQ(ex.rfind(c.expected, 0), 0u) << c.name << ": " << ex;
      // The message names the class and the method.
      EXPECT_NE(ex.find(std::string(c.name) + ".f(I)I"), std::string::npos) << ex;
    }
  });
}

// Every class of a folder tree, by internal name.
void class_names(const std::string &root, const std::string &rel, std::vector<std::string> &out) {
  DIR *d = opendir((root + "/" + rel).c_str());
  if (!d) return;
  while (dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    std::string r = rel.empty() ? n : rel + "/" + n;
    struct stat st;
    if (stat((root + "/" + r).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) class_names(root, r, out);
    else if (n.size() > 6 && n.compare(n.size() - 6, 6, ".class") == 0) out.push_back(r.substr(0, r.size() - 6));
  }
  closedir(d);
}

TEST_F(Verifier, TheClassLibraryAndTheTestClassesVerify) {
  std::vector<std::string> names;
  class_names(VM_TEST_CLASSLIB, "", names);
  size_t library = names.size();
  class_names(VM_TEST_CLASSES, "", names);
  ASSERT_GT(library, 100u);
  on_vm([&](ExecEnv *ee) {
    for (const std::string &n : names) {
      ClassBlock *cb = vm_find_class(ee, n.c_str(), false);
      ASSERT_NE(cb, nullptr) << n << ": " << take_exception(ee);
      EXPECT_TRUE(vm_verify_class(ee, cb)) << n << ": " << take_exception(ee);
    }
  });
}

// Class files of the library and of the test classes with bytes changed at random (half of
// them made old class files, verified by inference): loading and verification refuse or accept
// each, and never crash or hang. The class name is changed to a fresh one of the same length
// each time, so that every file is loaded anew.
TEST_F(Verifier, MutatedClassFilesNeverCrashIt) {
  const char *seeds[] = {VM_TEST_CLASSLIB "/java/util/HashMap.class", VM_TEST_CLASSLIB "/java/lang/String.class",
                         VM_TEST_CLASSLIB "/java/util/ArrayList.class", VM_TEST_CLASSES "/Dispatch.class",
                         VM_TEST_CLASSES "/Calls.class"};
  const char *seed_names[] = {"java/util/HashMap", "java/lang/String", "java/util/ArrayList", "Dispatch", "Calls"};
  std::mt19937 rng(20240611);
  int accepted = 0, refused = 0;
  const int rounds = 600;
  on_vm([&](ExecEnv *ee) {
    for (int round = 0; round < rounds; round++) {
      size_t s = static_cast<size_t>(round) % 5;
      Bytes b = read_file(seeds[s]);
      ASSERT_GT(b.size(), 100u) << seeds[s];
      // The new name: "Z" then digits, as long as the old one, everywhere the old one occurs.
      std::string old_name = seed_names[s];
      char digits[32];
      snprintf(digits, sizeof digits, "%031d", round);
      std::string fresh = "Z" + std::string(digits).substr(31 - (old_name.size() - 1));
      std::string text(b.begin(), b.end());
      for (size_t p = 0; (p = text.find(old_name, p)) != std::string::npos; p += old_name.size())
        std::copy(fresh.begin(), fresh.end(), b.begin() + static_cast<long>(p));
      if (round % 2) b[7] = 49;  // major version 49: inference
      int changes = 1 + static_cast<int>(rng() % 4);
      for (int k = 0; k < changes; k++) {
        size_t at = 10 + rng() % (b.size() - 10);
        b[at] = static_cast<uint8_t>(rng() % 3 == 0 ? b[at] ^ (1u << (rng() % 8)) : rng());
      }
      write_file(fresh, b);
      ClassBlock *cb = vm_find_class(ee, fresh.c_str(), false);
      if (cb && vm_verify_class(ee, cb)) accepted++;
      else refused++;
      take_exception(ee);
    }
  });
  EXPECT_EQ(accepted + refused, rounds);
  EXPECT_GT(refused, 0);
  EXPECT_GT(accepted, 0);
}

}  // namespace
