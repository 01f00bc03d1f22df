// The compile glues of the VM's counting invokers, the signature byte, the execution mode and the
// stack room.
#include <gtest/gtest.h>

#include "host/compile_entry.h"
#include "host/compile_stages.h"
#include "host/vamo.h"
#include "minfo.h"
#include "runtime/compile_glue.h"
#include "support/compile_support.h"
#include "support/fake_vm.h"
#include "vmrecords.h"

namespace {

// State of the thread copied from inside the front end. It has to be captured there because the
// glue restores the frame chain, the flag and the mode before it returns, so a check after the
// call would see just the restored values.
struct Seen {
  void *jlf_link;
  uint64_t jlf_position;
  uint64_t compiling_flag;
  uint32_t mode;
} g_seen;
void *g_jlf_before;

// Returns 1 so that the compile fails once the state is copied. A null chain head is recorded as a
// null link and position 0, which differs from the mark with position 1 that the tests expect.
int observing_front_end(minfo *, ExecEnv *ee) {
  auto *jlf = static_cast<JitLastFrame *>(ee->jlf_head);
  g_seen = {jlf ? jlf->link : nullptr, jlf ? jlf->position : 0, ee->compiling_flag, ee->exec_mode};
  return 1;
}

struct Call {
  void *obj, *mb;
  int argsize;
  void *ee;
} g_call;
int recording_invoker(void *obj, void *mb, int argsize, void *ee) {
  g_call = {obj, mb, argsize, ee};
  return 42;
}

class Glue : public ::testing::Test {
 protected:
  void SetUp() override {
    cc_test_setup();
    ee = fake_vm_ee();
    jit_compile_stages.JITTraverseByteCode = observing_front_end;
    mb = cc_method("G", "g", "()V");
    cc_new_method_state(mb);
    g_seen = {};
    g_call = {};
    // Static because the environment keeps its address after SetUp returns. A non-null head lets
    // the tests tell a restored chain from a cleared one.
    static JitLastFrame outer = {nullptr, 0x500};
    ee->jlf_head = &outer;
    g_jlf_before = &outer;
  }
  ExecEnv *ee = nullptr;
  MethodBlock *mb = nullptr;
};

TEST_F(Glue, JavaGlueCompilesThenCallsTheCurrentInvoker) {
  vamo_invokeJavaMethod = recording_invoker;  // the invoker a failed compile leaves
  int obj;
  EXPECT_EQ(jit_CompileGlueJava(&obj, mb, 3, ee), 42);
  // While the compiler ran: the compile-glue mark on the chain, the flag and the compiling mode.
  EXPECT_EQ(g_seen.jlf_link, g_jlf_before);
  EXPECT_EQ(g_seen.jlf_position, 1u);
  EXPECT_EQ(g_seen.compiling_flag, 1u);
  EXPECT_EQ(g_seen.mode, EXEC_COMPILING);
  // Afterwards all undone, and the method's invoker called with the glue's arguments.
  EXPECT_EQ(ee->jlf_head, g_jlf_before);
  EXPECT_EQ(ee->compiling_flag, 0u);
  EXPECT_EQ(ee->exec_mode, 0u);
  EXPECT_EQ(g_call.obj, &obj);
  EXPECT_EQ(g_call.mb, mb);
  EXPECT_EQ(g_call.argsize, 3);
  EXPECT_EQ(g_call.ee, ee);
  // The JNI glue forwards.
  g_call = {};
  mb->invoker = reinterpret_cast<void *>(recording_invoker);
  EXPECT_EQ(jit_CompileGlueJni(nullptr, mb, 1, ee), 42);
  EXPECT_EQ(g_call.argsize, 1);
}

TEST_F(Glue, CompiledCodeIsCalledThroughTheNewInvoker) {
  cc_stages_succeed();
  EXPECT_EQ(jit_CompileGlueJava(nullptr, mb, 0, ee), 15);  // the "compiled" fake invoker
  EXPECT_TRUE(mb->access & ACC_COMPILED);
}

TEST_F(Glue, TransferGlue) {
  // The transfer glue answers 0 when no code was made and 1 when it was, the reverse of
  // _jit_fast_compile.
  EXPECT_EQ(jit_CompileGlueXfer(ee, mb, 12), 0);
  EXPECT_EQ(g_seen.jlf_position, 1u);
  EXPECT_EQ(ee->jlf_head, g_jlf_before);
  EXPECT_EQ(ee->compiling_flag, 0u);
  // A fresh method is needed: the failed transfer compile above marks the old one against further
  // transfer requests, and those are answered before the compiler starts.
  SetUp();
  cc_stages_succeed();
  EXPECT_EQ(jit_CompileGlueXfer(ee, mb, 12), 1);
}

// The count covers longs and doubles before TERSE_END. In jdi that is one long and one double,
// giving 2; the type after the end mark is the result and is not counted. The preset 99 shows that
// a count of 0 is really written, while a null signature leaves the old value 7 alone.
TEST_F(Glue, SignatureByte) {
  static const uint8_t none[] = {TERSE_END, TERSE_VOID};
  static const uint8_t jdi[] = {TERSE_LONG, TERSE_DOUBLE, TERSE_INT, TERSE_END, TERSE_INT};
  static const uint8_t refs[] = {TERSE_REF, TERSE_FLOAT, TERSE_END, TERSE_REF};
  struct Row {
    const uint8_t *terse;
    uint16_t access, args_size;
    uint8_t expected;
  } rows[] = {
      {none, ACC_STATIC, 0, 0},
      {none, 0, 1, 0},
      {jdi, ACC_STATIC, 5, 2},
      {jdi, 0, 6, 2},
      {refs, 0, 3, 0},
  };
  for (const Row &r : rows) {
    mb->terse_signature = r.terse;
    mb->access = r.access;
    mb->args_size = r.args_size;
    mb->n_long_args = 99;
    jit_ComputeSigInfo(mb);
    EXPECT_EQ(mb->n_long_args, r.expected);
  }
  mb->terse_signature = nullptr;
  mb->n_long_args = 7;
  jit_ComputeSigInfo(mb);
  EXPECT_EQ(mb->n_long_args, 7);
}

uint64_t g_top;
void *stack_top(void *sys) {
  EXPECT_EQ(sys, ee_sys(fake_vm_ee()));  // the system-thread part, not the ee
  return reinterpret_cast<void *>(g_top);
}

TEST_F(Glue, ModeAndStackRoom) {
  // fi_set_mode hands back the mode it replaces: 0 when 2 is set, then 2 when 1 is set.
  EXPECT_EQ(fi_set_mode(ee, 2), 0u);
  EXPECT_EQ(fi_set_mode(ee, 1), 2u);
  EXPECT_EQ(ee->exec_mode, 1u);
  fi_set_mode(ee, 0);
  vamo_sysThreadStackTop = stack_top;
  volatile char here = 0;
  g_top = reinterpret_cast<uint64_t>(&here) - 100000;
  EXPECT_EQ(get_stack_end(ee), g_top + kStackReserve);
  // Room is measured from a frame near this one down to the limit plus the reserve. The upper
  // bound is the exact distance from `here`; the lower one allows 4096 bytes for the frames in
  // between.
  int64_t room = remaining_stack(ee);
  EXPECT_GT(room, 100000 - int64_t(kStackReserve) - 4096);
  EXPECT_LT(room, 100000 - int64_t(kStackReserve));
  g_top = reinterpret_cast<uint64_t>(&here);  // below the limit: negative
  EXPECT_LT(remaining_stack(ee), 0);
}

}  // namespace
