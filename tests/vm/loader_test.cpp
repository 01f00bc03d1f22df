// Loading from the class path and running code: malformed class files are refused with the JVM's
// error while the VM keeps working, calls from C pass arguments and results, exceptions stay
// pending, Java stack overflow and missing natives raise their errors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "classfile_builder.h"
#include "vm/invoke.h"
#include "vm_boot.h"

namespace {

using namespace vmtest;

// The lambda initialises a function-local static, so it runs once and later calls return the same
// directory: the one write_class fills is the one the fixture hands to boot_vm. mkdtemp overwrites
// the X characters in place, which is why the template is a writable array. If it fails, /tmp
// itself is used.
std::string bad_dir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/vm_loader_test_XXXXXX";
    const char *d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp");
  }();
  return dir;
}

// The file name comes from `name`, not from the class name inside the bytes, so the two can be
// made to differ. A failed ASSERT leaves only this helper; the calling test runs on.
void write_class(const std::string &name, const Bytes &b) {
  std::string path = bad_dir() + "/" + name + ".class";
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  fwrite(b.data(), 1, b.size(), f);
  fclose(f);
}

// A fatal failure in SetUp makes gtest skip the test body, so the tests need not ask again whether
// the VM is up.
class Loader : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(boot_vm(bad_dir())) << "cannot boot the VM from " VM_TEST_CLASSLIB;
  }
};

// One class to ask for and the error it must give. A null `change` leaves the ClassSpec as it is;
// what such a case needs instead is chosen by its name in the loop that writes the files.
struct LoadCase {
  const char *name;
  const char *expected;  // prefix of the pending exception
  void (*change)(ClassSpec &);
};

// All files are written first, then every name is looked up twice in one VM, and last a
// well-formed class is loaded and run. That last part shows that the failures before it did no
// lasting harm.
TEST_F(Loader, MalformedClassFilesAreRefusedAndTheVmGoesOn) {
  const LoadCase cases[] = {
      {"BadIndex", "java/lang/ClassFormatError: Invalid constant pool index 999",
       [](ClassSpec &s) { s.bad_member_class = true; }},
      {"BadTag", "java/lang/ClassFormatError: Unknown constant tag 99", [](ClassSpec &s) { s.extra_tag = 99; }},
      {"ZeroCode", "java/lang/ClassFormatError: Invalid method Code length 0", [](ClassSpec &s) { s.code.clear(); }},
      {"BranchOut", "java/lang/VerifyError: Illegal target of jump or branch",
       [](ClassSpec &s) { s.code = {0xa7, 0x00, 0x64}; }},
      {"NewVersion", "java/lang/UnsupportedClassVersionError", [](ClassSpec &s) { s.major = 60; }},
      {"Truncated", "java/lang/ClassFormatError: Truncated class file", nullptr},
      {"WrongName", "java/lang/NoClassDefFoundError: WrongName (wrong name: Other)",
       [](ClassSpec &s) { s.name = "Other"; }},
      {"Absent", "java/lang/NoClassDefFoundError: Absent", nullptr},
  };
  for (const LoadCase &c : cases) {
    // Absent gets no file at all, so its lookup fails for want of one.
    if (strcmp(c.name, "Absent") == 0) continue;
    ClassSpec s;
    s.name = c.name;
    // The change runs after the name is set and can therefore replace it: WrongName.class ends up
    // holding a class called Other, while write_class still uses c.name for the file.
    if (c.change) c.change(s);
    Bytes b = build(s);
    // Truncation is done on the finished bytes, since it cuts the file as a whole: a 200-byte
    // class would keep its first 100 bytes.
    if (strcmp(c.name, "Truncated") == 0) b.resize(b.size() / 2);
    write_class(c.name, b);
  }
  ClassSpec good;
  good.name = "Good";
  write_class("Good", build(good));
  on_vm([&](ExecEnv *ee) {
    for (const LoadCase &c : cases) {
      ClassBlock *cb = vm_find_class(ee, c.name, false);
      EXPECT_EQ(cb, nullptr) << c.name;
      std::string ex = take_exception(ee);
      // rfind with start position 0 can match only at the beginning, so a result of 0 means
      // "starts with". The rest of the message stays open, as for NewVersion, where only the
      // exception class is given.
      EXPECT_EQ(ex.rfind(c.expected, 0), 0u) << c.name << ": " << ex;
      // Asking again gives the same answer (nothing half-loaded stays behind).
      EXPECT_EQ(vm_find_class(ee, c.name, false), nullptr);
      EXPECT_EQ(take_exception(ee).rfind(c.expected, 0), 0u) << c.name;
    }
    ClassBlock *cb = vm_find_class(ee, "Good", true);
    ASSERT_NE(cb, nullptr) << take_exception(ee);
    MethodBlock *f = vm_declared_method(cb, "f", "(I)I");
    ASSERT_TRUE(f);
    uint64_t arg = 41;
    // The result comes back in a 64-bit word; the cast keeps the low 32 bits, which hold the int.
    // Here f(41) must give 42.
    EXPECT_EQ(static_cast<int32_t>(vm_call_method(ee, f, &arg, 1)), 42);
    EXPECT_FALSE(vm_exception_pending(ee));
  });
}

// Each name has a leading slash, an empty segment, or a "." or ".." segment. The last one would
// lead to java/lang/Object if it were resolved like a file path, so it shows that the name itself
// is refused.
TEST_F(Loader, UnsafeClassNamesNeverBecomePaths) {
  on_vm([](ExecEnv *ee) {
    for (const char *n : {"../Good", "/etc/passwd", "a//b", "a/./b", "java/lang/../lang/Object"}) {
      EXPECT_EQ(vm_find_class(ee, n, false), nullptr) << n;
      EXPECT_EQ(take_exception(ee).rfind("java/lang/NoClassDefFoundError", 0), 0u) << n;
    }
  });
}

TEST_F(Loader, CallsPassArgumentsAndResults) {
  on_vm([](ExecEnv *ee) {
    ClassBlock *cb = vm_find_class(ee, "Calls", true);
    ASSERT_NE(cb, nullptr) << take_exception(ee);
    MethodBlock *mix = vm_declared_method(cb, "mix", "(IJDFLjava/lang/Object;)J");
    ASSERT_TRUE(mix);
    double d = 3.75;
    float fl = 2.5f;
    uint64_t db, fb = 0;
    memcpy(&db, &d, 8);
    uint32_t f32;
    memcpy(&f32, &fl, 4);
    fb = f32;
    // One 64-bit word per argument, long and double included, so five arguments make a count of 5.
    // The int goes through uint32_t to keep the upper half zero: -5 becomes 0x00000000fffffffb.
    // Double and float are passed as raw bits, the float in the low half. The class block itself
    // serves as the object argument.
    uint64_t args[5] = {static_cast<uint64_t>(static_cast<uint32_t>(-5)), 1ull << 40, db, fb,
                        reinterpret_cast<uint64_t>(cb)};
    // 3.75 and 2.5 count as 3 and 2, which cancel the -5, so the sum is 2^40 + 1000 =
    // 1099511628776. It does not fit in 32 bits, so a result cut to an int would fail here.
    EXPECT_EQ(static_cast<int64_t>(vm_call_method(ee, mix, args, 5)), -5 + (1ll << 40) + 3 + 2 + 1000);
    MethodBlock *concat = vm_declared_method(cb, "concat", "(Ljava/lang/String;I)Ljava/lang/String;");
    ASSERT_TRUE(concat);
    uint64_t cargs[2] = {reinterpret_cast<uint64_t>(vm_new_string_utf(ee, "n=")), 17};
    EXPECT_EQ(java_string(reinterpret_cast<void *>(vm_call_method(ee, concat, cargs, 2))), "n=17");
    // The root frame's operand stack is back where it was.
    EXPECT_EQ(ee->current_frame->top, ee->current_frame->stack_base);
  });
}

TEST_F(Loader, ExceptionsStayPending) {
  on_vm([](ExecEnv *ee) {
    ClassBlock *cb = vm_find_class(ee, "Calls", true);
    ASSERT_TRUE(cb);
    MethodBlock *t = vm_declared_method(cb, "thrower", "(Ljava/lang/String;)V");
    uint64_t arg = reinterpret_cast<uint64_t>(vm_new_string_utf(ee, "boom"));
    vm_call_method(ee, t, &arg, 1);
    ASSERT_TRUE(vm_exception_pending(ee));
    // The throwable is read straight from the thread because take_exception returns only text, and
    // the backtrace needs the object.
    void *ex = ee->pending_object;
    // The trace starts at the throwing method, not in the exception's constructors.
    char line[300];
    ASSERT_TRUE(vm_backtrace_line(ex, 0, line, sizeof line));
    EXPECT_EQ(std::string(line).rfind("Calls.thrower(Calls.java:", 0), 0u) << line;
    EXPECT_EQ(take_exception(ee), "java/lang/IllegalStateException: boom");
  });
}

TEST_F(Loader, JavaStackOverflowRaisesStackOverflowError) {
  on_vm([](ExecEnv *ee) {
    ClassBlock *cb = vm_find_class(ee, "Calls", true);
    ASSERT_TRUE(cb);
    MethodBlock *r = vm_declared_method(cb, "recurse", "(I)I");
    uint64_t arg = 0;
    // The second round overflows again from the same starting point, which shows that the first
    // overflow left the thread able to recurse and to raise the error once more.
    for (int round = 0; round < 2; round++) {
      vm_call_method(ee, r, &arg, 1);
      EXPECT_EQ(take_exception(ee), "java/lang/StackOverflowError");
    }
    MethodBlock *inc = vm_declared_method(cb, "inc", "(I)I");
    EXPECT_EQ(static_cast<int32_t>(vm_call_method(ee, inc, &arg, 1)), 1);
  });
}

TEST_F(Loader, MissingNativeRaisesUnsatisfiedLinkError) {
  on_vm([](ExecEnv *ee) {
    ClassBlock *cb = vm_find_class(ee, "Calls", true);
    ASSERT_TRUE(cb);
    MethodBlock *m = vm_declared_method(cb, "missing", "(I)I");
    uint64_t arg = 1;
    vm_call_method(ee, m, &arg, 1);
    EXPECT_EQ(take_exception(ee), "java/lang/UnsatisfiedLinkError: 'int Calls.missing(int)'");
  });
}

TEST_F(Loader, InitialisationRunsOnce) {
  on_vm([](ExecEnv *ee) {
    ClassBlock *calls = vm_find_class(ee, "Calls", true);
    ClassBlock *init = vm_find_class(ee, "Initialized", false);
    ASSERT_TRUE(calls && init);
    FieldBlock *inits = vm_lookup_field(calls, "inits", "I");
    // For this static field, `offset` holds the address of the value itself, so it is cast to a
    // pointer without adding a base.
    int before = *reinterpret_cast<int32_t *>(inits->offset);
    EXPECT_TRUE(vm_initialize_class(ee, init));
    EXPECT_TRUE(vm_initialize_class(ee, init));
    // Initialized was looked up with false, so its initialiser has not run when `before` is read.
    // The first vm_initialize_class adds 10 and the second must add nothing; running twice would
    // give before + 20.
    EXPECT_EQ(*reinterpret_cast<int32_t *>(inits->offset), before + 10);
  });
}

}  // namespace
