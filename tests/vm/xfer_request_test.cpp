// Transfer requests of the interpreter at loop back edges, with a fake transfer glue and invoker in
// place of the compiler's: when the VM asks (conditions and counting), what it passes, and how it
// ends or goes on with the activation for each answer of the invoker.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "classfile_builder.h"
#include "vm/exceptions.h"
#include "vm/invoke.h"
#include "vm/xfer.h"
#include "vm_boot.h"

namespace {

using namespace vmtest;

std::string fixture_dir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/vm_xfer_test_XXXXXX";
    const char *d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp");
  }();
  return dir;
}

void write_class(const std::string &name, const Bytes &b) {
  std::string path = fixture_dir() + "/" + name + ".class";
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  fwrite(b.data(), 1, b.size(), f);
  fclose(f);
}

// What the fakes saw and what they answer.
struct Fake {
  int glue_answer = 1;
  int invoker_answer = -1;
  uint64_t result[2] = {0, 0};  // the slots the "compiled code" leaves on the operand stack
  int glue_calls = 0, invoker_calls = 0;
  ExecEnv *ee = nullptr;
  MethodBlock *mb = nullptr;
  uint64_t glue_pc = 0, invoker_pc = 0;
  bool stack_empty = true;  // the transferred frame's operand stack at each request
};
Fake fake;

int fake_glue(ExecEnv *ee, MethodBlock *mb, uint64_t pc) {
  fake.glue_calls++;
  fake.ee = ee;
  fake.mb = mb;
  fake.glue_pc = pc;
  JavaFrame *f = ee->current_frame;
  if (f->top != f->stack_base || f->mb != mb) fake.stack_empty = false;
  return fake.glue_answer;
}

// As the compiled code would: it takes over the monitor and the frame, and finishes the method
// with a result on the frame's operand stack (1) or with an exception pending (0).
int fake_invoker(ExecEnv *ee, MethodBlock *mb, uint64_t pc) {
  fake.invoker_calls++;
  fake.invoker_pc = pc;
  if (fake.invoker_answer < 0) return -1;
  JavaFrame *f = ee->current_frame;
  if (f->lock) {
    vm_monitor_exit(ee, f->lock);
    f->lock = nullptr;
  }
  f->mb = nullptr;
  memset(f->locals, 0, 8 * size_t(mb->nlocals));
  if (fake.invoker_answer == 0) {
    vm_throw(ee, "java/lang/IllegalStateException", "from compiled code");
    return 0;
  }
  for (int i = 0; i < vm_result_slots(mb); i++) *f->top++ = fake.result[i];
  return 1;
}

// A loop whose backward branch is taken with a value on the operand stack: static int f(int n)
// returns 0 after counting n down (class file version 49: verified by type inference).
Bytes stacked_loop() {
  ClassSpec s;
  s.name = "Stacked";
  s.major = 49;
  s.max_stack = 3;
  s.code = {0x03,               // 0 iconst_0 (stays on the stack)
            0x1a, 0x04, 0x64,   // 1 iload_0 iconst_1 isub
            0x59, 0x3b,         // 4 dup istore_0
            0x9d, 0xff, 0xfb,   // 6 ifgt 1
            0xac};              // 9 ireturn
  return build(s);
}

class XferRequests : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { write_class("Stacked", stacked_loop()); }
  void SetUp() override {
    ASSERT_TRUE(boot_vm(fixture_dir())) << "cannot boot the VM from " VM_TEST_CLASSLIB;
    saved_threshold = vm_xfer_threshold;
    vm_xfer_threshold = 10;
    vm_xfer_glue = fake_glue;
    vm_xfer_invoker = fake_invoker;
    fake = Fake{};
  }
  void TearDown() override {
    vm_xfer_threshold = saved_threshold;
    vm_xfer_glue = nullptr;
    vm_xfer_invoker = nullptr;
  }
  uint32_t saved_threshold = 0;
};

MethodBlock *method(ExecEnv *ee, const char *cls, const char *name, const char *sig) {
  ClassBlock *cb = vm_find_class(ee, cls, true);
  if (!cb) return nullptr;
  MethodBlock *mb = vm_declared_method(cb, name, sig);
  if (mb) mb->backedge_count = 0;
  return mb;
}

int32_t call_int(ExecEnv *ee, MethodBlock *mb, int32_t n) {
  uint64_t arg = uint64_t(uint32_t(n));
  return static_cast<int32_t>(vm_call_method(ee, mb, &arg, 1));
}

// The pc the VM passes: the address of a backward branch of the method.
bool is_backward_branch(const MethodBlock *mb, uint64_t pc) {
  const uint8_t *code = mb->code;
  if (pc < uint64_t(code) || pc + 3 > uint64_t(code) + mb->code_length) return false;
  const uint8_t *p = reinterpret_cast<const uint8_t *>(pc);
  bool branch = (*p >= 0x99 && *p <= 0xa7) || *p == 0xc6 || *p == 0xc7;
  return branch && int16_t(p[1] << 8 | p[2]) < 0;
}

TEST_F(XferRequests, AskedOncePerThresholdOfBackEdgesWithAnEmptyStackAndNoMark) {
  on_vm([](ExecEnv *ee) {
    struct Case {
      const char *what;
      const char *cls;
      int n;
      uint64_t flags;  // mb.jit_flags during the call
      int requests;
    } cases[] = {
        {"below the threshold", "Loops", 9, 0, 0},
        {"at the threshold", "Loops", 10, 0, 1},
        {"one per threshold", "Loops", 95, 0, 9},
        {"marked: no more requests", "Loops", 95, MB_JIT_NO_XFER, 0},
        {"a value on the operand stack", "Stacked", 95, 0, 0},
    };
    for (const Case &c : cases) {
      fake = Fake{};
      fake.glue_answer = 0;
      bool loops = strcmp(c.cls, "Loops") == 0;
      MethodBlock *mb = loops ? method(ee, c.cls, "sum", "(I)I") : method(ee, c.cls, "f", "(I)I");
      ASSERT_TRUE(mb) << c.what << ": " << take_exception(ee);
      uint64_t saved = mb->jit_flags;
      mb->jit_flags |= c.flags;
      int32_t r = call_int(ee, mb, c.n);
      mb->jit_flags = saved;
      EXPECT_EQ(r, loops ? c.n * (c.n - 1) / 2 : 0) << c.what;
      EXPECT_EQ(fake.glue_calls, c.requests) << c.what;
      EXPECT_EQ(fake.invoker_calls, 0) << c.what;
      EXPECT_TRUE(fake.stack_empty) << c.what;
      if (c.requests) {
        EXPECT_EQ(fake.ee, ee) << c.what;
        EXPECT_EQ(fake.mb, mb) << c.what;
        EXPECT_TRUE(is_backward_branch(mb, fake.glue_pc)) << c.what;
      }
      EXPECT_EQ(take_exception(ee), "") << c.what;
    }
  });
}

TEST_F(XferRequests, NoRequestWithAnExceptionPending) {
  on_vm([](ExecEnv *ee) {
    MethodBlock *mb = method(ee, "Loops", "sum", "(I)I");
    ASSERT_TRUE(mb);
    vm_throw(ee, "java/lang/IllegalStateException", "pending");
    EXPECT_EQ(vm_xfer_request(ee, ee->current_frame, mb, mb->code), XFER_KEEP_INTERPRETING);
    EXPECT_EQ(fake.glue_calls, 0);
    EXPECT_EQ(take_exception(ee), "java/lang/IllegalStateException: pending");
  });
}

// The invoker finds no transfer point at the pc: -1 once per threshold of back edges, and the
// activation goes on in the interpreter with its locals.
TEST_F(XferRequests, RefusedTransferIsNotRetriedAtEveryBackEdge) {
  on_vm([](ExecEnv *ee) {
    MethodBlock *mb = method(ee, "Loops", "sum", "(I)I");
    ASSERT_TRUE(mb);
    fake.invoker_answer = -1;
    EXPECT_EQ(call_int(ee, mb, 95), 95 * 94 / 2);
    EXPECT_EQ(fake.glue_calls, 9);
    EXPECT_EQ(fake.invoker_calls, 9);
    EXPECT_EQ(fake.invoker_pc, fake.glue_pc);
    EXPECT_EQ(take_exception(ee), "");
  });
}

// The activation finished in compiled code: the result at its operand-stack base goes to the
// caller, in a separate activation, in the caller's own activation and for a synchronized method
// (whose monitor the compiled code released); an exception goes to the caller unhandled by the
// method's own handlers.
TEST_F(XferRequests, FinishedActivationsReturnTheirResultOrRaiseInTheCaller) {
  on_vm([](ExecEnv *ee) {
    struct Case {
      const char *name, *sig;
      int answer;
      int64_t expected;  // the result, when returned
    } cases[] = {
        {"sum", "(I)I", 1, -77},
        {"wide", "(I)J", 1, int64_t(-5000000000)},
        {"outer", "(I)I", 1, -76},
        {"locked", "(I)I", 1, -77},
        {"sum", "(I)I", 0, 0},
        {"guarded", "(I)I", 0, 0},
        {"outer", "(I)I", 0, 0},
        {"locked", "(I)I", 0, 0},
    };
    for (const Case &c : cases) {
      std::string what = std::string(c.name) + (c.answer ? " returns" : " raises");
      fake = Fake{};
      fake.invoker_answer = c.answer;
      if (strcmp(c.sig, "(I)J") == 0) fake.result[0] = uint64_t(c.expected);
      else fake.result[0] = slot_int(-77);
      MethodBlock *mb = method(ee, "Loops", c.name, c.sig);
      MethodBlock *looping = strcmp(c.name, "outer") == 0 ? method(ee, "Loops", "sum", "(I)I") : mb;
      ASSERT_TRUE(mb && looping) << what;
      JavaFrame *before = ee->current_frame;
      uint64_t *top = before->top;
      uint64_t arg = 50;
      uint64_t r = vm_call_method(ee, mb, &arg, 1);
      EXPECT_EQ(fake.invoker_calls, 1) << what;
      EXPECT_EQ(fake.mb, looping) << what;
      EXPECT_EQ(ee->current_frame, before) << what;
      EXPECT_EQ(before->top, top) << what;
      if (c.answer == 1) {
        int64_t got = strcmp(c.sig, "(I)J") == 0 ? int64_t(r) : int64_t(int32_t(r));
        EXPECT_EQ(got, c.expected) << what;
        EXPECT_EQ(take_exception(ee), "") << what;
      } else {
        EXPECT_EQ(take_exception(ee), "java/lang/IllegalStateException: from compiled code") << what;
      }
      if (strcmp(c.name, "locked") == 0) {
        // The monitor is free: this thread can take and give it back once.
        vm_monitor_enter(ee, mb->clazz);
        EXPECT_EQ(vm_monitor_exit(ee, mb->clazz), 0) << what;
        EXPECT_NE(vm_monitor_exit(ee, mb->clazz), 0) << what;
        take_exception(ee);
      }
    }
  });
}

}  // namespace
