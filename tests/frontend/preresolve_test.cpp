// Call-graph pre-resolution over javac and jasmin fixtures in our VM: what is resolved, what stays
// unresolved and is remembered by name, which callees are walked, ThreadDeath, malformed operands;
// and the inliner's admission test that the walk asks.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "frontend/bytecode_tables.h"
#include "frontend/call_sites.h"
#include "frontend/preresolve.h"
#include "host/cp_query.h"
#include "host/link_vector.h"
#include "host/vamo.h"
#include "inliner.h"
#include "minfo.h"
#include "support/block_graph_env.h"
#include "vm/vamo_callbacks.h"
#include "vm_boot.h"
#include "vmrecords.h"

// ---- Observation of the walk: the methods walked and the admission answers ----
namespace {
// Holds the methods in the order the walk analysed them, so tests can check the sequence as well
// as membership.
std::vector<MethodBlock *> walked;
// When set, the admission wrapper answers 1 without asking the real test, which leaves the walk's
// own limits as the only reason to skip a callee.
bool admit_everything = false;
struct vm_call {
  void *cb;
  int index;
  uint32_t mask;
};
// Logs the requests that reach the VM's resolver. An empty log after a walk shows that nothing was
// passed to the VM.
std::vector<vm_call> vm_calls;
bool raise_thread_death = false;
}  // namespace

extern "C" int __real__Z20analyze_reachable_bbP11MethodBlockjPmS1_S1_S1_Pj(
    MethodBlock *, uint32_t, uint64_t *, uint64_t *, uint64_t *, uint64_t *, uint32_t *);
// The walk analyses a method's reachable blocks when it visits it, so recording mb here observes
// the walk from outside without changing its result.
extern "C" int __wrap__Z20analyze_reachable_bbP11MethodBlockjPmS1_S1_S1_Pj(
    MethodBlock *mb, uint32_t n, uint64_t *a, uint64_t *b, uint64_t *c, uint64_t *d,
    uint32_t *e) {
  walked.push_back(mb);
  return __real__Z20analyze_reachable_bbP11MethodBlockjPmS1_S1_S1_Pj(mb, n, a, b, c, d, e);
}
extern "C" int __real__Z30is_inlinable_method_invocationP11MethodBlockPS0_jijPjP11w_pool_ctrlP6crinfo(
    MethodBlock *, MethodBlock **, uint32_t, int, uint32_t, uint32_t *, w_pool_ctrl *, crinfo *);
extern "C" int __wrap__Z30is_inlinable_method_invocationP11MethodBlockPS0_jijPjP11w_pool_ctrlP6crinfo(
    MethodBlock *m, MethodBlock **t, uint32_t pc, int kind, uint32_t nest, uint32_t *flag,
    w_pool_ctrl *pool, crinfo *cr) {
  // This shortcut leaves the target and the flag word as the caller set them.
  if (admit_everything) return 1;
  return __real__Z30is_inlinable_method_invocationP11MethodBlockPS0_jijPjP11w_pool_ctrlP6crinfo(
      m, t, pc, kind, nest, flag, pool, cr);
}

namespace {

// Stands in for the VM's resolver callback. It logs the request before acting, so a request that
// ends in ThreadDeath is counted as well, and it reduces the VM's answer to 1 or 0.
int counting_resolver(void *cb, int index, void *ee, uint32_t mask, int init) {
  vm_calls.push_back({cb, index, mask});
  if (raise_thread_death) {
    // The exception is left pending and 0 is returned, which is how the walk sees a thread being
    // stopped in the middle of resolution.
    vm_throw(static_cast<ExecEnv *>(ee), "java/lang/ThreadDeath", nullptr);
    return 0;
  }
  return vm_resolve_cp(static_cast<ExecEnv *>(ee), static_cast<ClassBlock *>(cb)->constantpool,
                       index, mask, init != 0)
             ? 1
             : 0;
}

// The tunables are global and some tests change them, so tests that depend on them begin by
// restoring the table's defaults.
void default_tunables() {
  for (int i = 0; i < MI2P_SETTABLE; i++) micntr_info[i] = mi2_tunable_table[i].default_value;
}

struct PreResolveTest : ::testing::Test {
  // Runs once for the suite. The memory manager and the VM come up before the link vector is taken
  // over, and the class pointers and the resolver are set after it so that these values are the
  // ones that stand.
  static void SetUpTestSuite() {
    bg_new_minfo();  // brings the memory manager up
    ASSERT_TRUE(vmtest::boot_vm());
    jit_get_link_vector(vm_link_vectors()->std_vector);
    // These slots hold the address of the VM's class variable, not the class itself, so a reader
    // follows two pointers.
    vamo_classJavaLangObject = reinterpret_cast<void **>(&vm_class_Object);
    vamo_classJavaLangString = reinterpret_cast<void **>(&vm_class_String);
    vamo_classJavaLangClass = reinterpret_cast<void **>(&vm_class_Class);
    vamo_classJavaLangThrowable = reinterpret_cast<void **>(&vm_class_Throwable);
    vamo_classJavaLangException = reinterpret_cast<void **>(&vm_class_Exception);
    vamo_classJavaLangRuntimeException = reinterpret_cast<void **>(&vm_class_RuntimeException);
    // Puts the counting resolver in the path of the walk's resolution requests; vm_calls is filled
    // through it.
    vamo_ResolveClassConstantFromClass2 = counting_resolver;
  }
  // The observation state is global, so it is cleared before each test. Tunables are not reset
  // here.
  void SetUp() override {
    walked.clear();
    vm_calls.clear();
    admit_everything = raise_thread_death = false;
  }

  // A failed load has its exception taken at once, so that it cannot show up later as a pending
  // exception of the walk. The caller gets nullptr.
  static ClassBlock *load(ExecEnv *ee, const char *name) {
    ClassBlock *cb = vm_find_class(ee, name, false);
    if (!cb) vmtest::take_exception(ee);
    return cb;
  }
  // Accepts a null class and returns nullptr for it. Without a signature the first method of that
  // name is taken, so overloaded names such as String.valueOf need one.
  static MethodBlock *method(ClassBlock *cb, const char *name, const char *sig = nullptr) {
    for (unsigned i = 0; cb && i < cb->n_methods; i++) {
      MethodBlock *m = &cb->methods[i];
      if (!strcmp(m->name, name) && (!sig || !strcmp(m->signature, sig))) return m;
    }
    return nullptr;
  }
  // Clears walked but not vm_calls, so walked describes the latest walk while resolver requests
  // add up until a test clears them. A caller passes its own u when it wants to ask about the
  // remembered names afterwards.
  static void walk(ExecEnv *ee, MethodBlock *root, uint32_t opt0 = 0,
                   uint32_t flags = CR_FLAG_ALWAYS, unresolved_info_t *u = nullptr) {
    unresolved_info_t local;
    if (!u) {
      initialize_method_unresolved_info(&local);
      u = &local;
    }
    crinfo cr{};
    cr.mb = root;
    cr.flags = flags;
    cr.options[0] = opt0;
    walked.clear();
    resolve_method_call_graph(root, u, &cr, ee);
  }
  static bool was_walked(MethodBlock *m) {
    for (MethodBlock *w : walked)
      if (w == m) return true;
    return false;
  }
};

// Every entry of the five kinds that the root's bytecode and handlers use is resolved afterwards;
// a second walk passes nothing to the VM again.
TEST_F(PreResolveTest, ResolvesEveryUsedEntryOnceAndWalksDirectCallees) {
  vmtest::on_vm([](ExecEnv *ee) {
    default_tunables();
    ClassBlock *cb = load(ee, "PreResolve");
    ASSERT_NE(cb, nullptr);
    MethodBlock *use = method(cb, "use");
    ASSERT_NE(use, nullptr);
    walk(ee, use);
    EXPECT_FALSE(ee->pending_exception);
    uint64_t *cp = cb->constantpool;
    const uint8_t *tags = cp_tags(cp);
    int checked = 0;
    // Steps by instruction length, since bytecodes vary in size and a fixed step would read
    // operands as opcodes.
    for (uint32_t pc = 0; pc < use->code_length;) {
      unsigned op = use->code[pc];
      // Index 0 names no usable pool entry, so it serves as the mark for an instruction without a
      // pool operand. The short ldc form has a one-byte index; the others listed have two bytes.
      unsigned index = 0;
      if (op == opc_ldc) index = use->code[pc + 1];
      else if (op == opc_ldc_w || (op >= opc_getstatic && op <= opc_invokeinterface) ||
               op == opc_new || op == opc_anewarray || op == opc_checkcast ||
               op == opc_instanceof || op == opc_multianewarray)
        index = bc_u16(use->code + pc + 1);
      // The mask strips the resolved bit to leave the plain tag. The range runs from class to
      // interface method references and so leaves out the numeric constants that ldc can also
      // load.
      if (index && (tags[index] & 0x7f) >= CONSTANT_Class &&
          (tags[index] & 0x7f) <= CONSTANT_InterfaceMethodref) {
        EXPECT_TRUE(tags[index] & CP_RESOLVED) << "pc " << pc << " " << opnames[op];
        checked++;
      }
      pc += bc_insn_length(use->code, pc, use->code_length, op);
    }
    // Guards against a fixture that uses too few entries for the loop above to prove anything.
    EXPECT_GE(checked, 15);
    ASSERT_EQ(use->exception_table_length, 1);
    // The catch type is named by the exception table and not by an instruction, so the loop over
    // the bytecode does not cover it.
    unsigned ct = use->exception_table[0].catch_type;
    EXPECT_TRUE(tags[ct] & CP_RESOLVED);
    // Once resolved, a class entry holds the class pointer in place of its name.
    auto *caught = reinterpret_cast<ClassBlock *>(cp[ct]);
    EXPECT_STREQ(caught->name, "java/lang/IllegalStateException");
    EXPECT_EQ(caught->status & 3u, 3u);
    // Constructors and the final String.length are walked; virtual and interface targets are not.
    EXPECT_TRUE(was_walked(method(cb, "<init>")));
    EXPECT_TRUE(was_walked(method(vm_class_String, "length", "()I")));
    ClassBlock *sq = load(ee, "PreResolve$Sq");
    EXPECT_TRUE(was_walked(method(sq, "<init>")));
    EXPECT_FALSE(was_walked(method(sq, "area")));

    // The helper does not clear this log, and the first walk's requests would otherwise be counted
    // against the second.
    vm_calls.clear();
    walk(ee, use);
    EXPECT_EQ(vm_calls.size(), 0u);
    // These are the two bits that a malformed operand sets; sound bytecode must leave both clear.
    EXPECT_EQ(use->jit_flags & 0x10002000u, 0u);
  });
}

TEST_F(PreResolveTest, MissingClassStaysUnresolvedAndIsKnownByName) {
  vmtest::on_vm([](ExecEnv *ee) {
    default_tunables();
    ClassBlock *cb = load(ee, "UnresolvedPre");
    ASSERT_NE(cb, nullptr);
    // One record serves both walks, so the field remembered by the first and the method remembered
    // by the second can be looked up together.
    unresolved_info_t u;
    initialize_method_unresolved_info(&u);
    MethodBlock *get = method(cb, "get"), *call = method(cb, "call");
    walk(ee, get, 0, CR_FLAG_ALWAYS, &u);
    walk(ee, call, 0, CR_FLAG_ALWAYS, &u);
    EXPECT_FALSE(ee->pending_exception);
    EXPECT_GE(vm_calls.size(), 2u);
    // Both fixtures begin with the instruction that refers to the missing class, so its pool index
    // lies right after the first opcode.
    unsigned fi = bc_u16(get->code + 1), mi_index = bc_u16(call->code + 1);
    const uint8_t *tags = cp_tags(cb->constantpool);
    EXPECT_FALSE(tags[fi] & CP_RESOLVED);
    EXPECT_FALSE(tags[mi_index] & CP_RESOLVED);
    // An otherwise zeroed compile record is enough here, as the names are to come from the
    // unresolved information attached to it.
    minfo mi{};
    mi.unresolved_info = &u;
    const char *n = nullptr, *s = nullptr, *c = nullptr;
    // A return of 0 means that the name, signature and class name were all delivered.
    ASSERT_EQ(get_field_name_sig_and_clname(cb, int(fi), &mi, nullptr, &n, &s, &c), 0);
    EXPECT_STREQ(c, "NoSuchClassPre");
    EXPECT_STREQ(n, "value");
    EXPECT_STREQ(s, "I");
    ASSERT_EQ(get_method_name_sig_and_clname(cb, int(mi_index), &mi, nullptr, &n, &s, &c), 0);
    EXPECT_STREQ(c, "NoSuchClassPre");
    EXPECT_STREQ(n, "run");
    EXPECT_STREQ(s, "()V");
    free_method_unresolved_info(&u);
  });
}

// Depth limits over c0 -> c1 -> ... -> c11 (c1..c10 are 7 bytes long): up to depth 4 any length;
// from depth 5 only callees shorter than MI2P_TINY_NBYTE; never beyond depth 10. NINLINING walks
// the root alone.
TEST_F(PreResolveTest, ChainDepthLimits) {
  vmtest::on_vm([](ExecEnv *ee) {
    default_tunables();
    ClassBlock *cb = load(ee, "PreChain");
    ASSERT_NE(cb, nullptr);
    MethodBlock *c[12];
    for (int k = 0; k < 12; k++) c[k] = method(cb, ("c" + std::to_string(k)).c_str());
    // The table below depends on this length: with a limit of 7 a callee of 7 bytes is not
    // shorter, so the walk ends at c4, and with 8 it passes and the walk reaches c10.
    ASSERT_EQ(c[5]->code_length, 7);
    struct Case {
      int tiny;
      uint32_t opt0;
      int deepest;  // last walked link of the chain
    } cases[] = {{1, 0, 4}, {7, 0, 4}, {8, 0, 10}, {128, 0, 10}, {128, 0x1, 0}};
    for (const Case &k : cases) {
      micntr_info[MI2P_TINY_NBYTE] = k.tiny;
      walk(ee, c[0], k.opt0);
      // Checks both sides of the boundary: links up to the deepest must be walked and those beyond
      // it must not. In each case c11 stays unwalked.
      for (int i = 0; i < 12; i++)
        EXPECT_EQ(was_walked(c[i]), i <= k.deepest) << "tiny " << k.tiny << " c" << i;
    }
  });
}

TEST_F(PreResolveTest, RecursionIsNotWalkedAgain) {
  vmtest::on_vm([](ExecEnv *ee) {
    default_tunables();
    ClassBlock *cb = load(ee, "PreResolve");
    MethodBlock *rec = method(cb, "rec"), *back = method(cb, "back");
    walk(ee, rec);
    // The two methods call each other, so a walk that failed to recognise a method already on its
    // path would record more than two entries.
    ASSERT_EQ(walked.size(), 2u);
    EXPECT_EQ(walked[0], rec);
    EXPECT_EQ(walked[1], back);
  });
}

// Without resolution through the VM the String method is still found by name and walked.
TEST_F(PreResolveTest, UnresolvedStringMethodFoundByName) {
  vmtest::on_vm([](ExecEnv *ee) {
    default_tunables();
    ClassBlock *cb = load(ee, "PreResolve");
    MethodBlock *str = method(cb, "str");
    unsigned index = bc_u16(str->code + 1);
    // If the entry were already resolved, the walk could follow it directly and the lookup by name
    // would go untested.
    ASSERT_FALSE(cp_tags(cb->constantpool)[index] & CP_RESOLVED);
    // Passing 0 in place of CR_FLAG_ALWAYS keeps the walk from asking the VM to resolve, which the
    // empty request log then confirms.
    walk(ee, str, 0, 0);
    EXPECT_EQ(vm_calls.size(), 0u);
    EXPECT_TRUE(was_walked(method(vm_class_String, "valueOf", "(I)Ljava/lang/String;")));
  });
}

TEST_F(PreResolveTest, ThreadDeathStaysPendingAndStopsResolution) {
  vmtest::on_vm([](ExecEnv *ee) {
    default_tunables();
    ClassBlock *cb = load(ee, "PreDeath");
    ASSERT_NE(cb, nullptr);
    // Armed for this one walk only, so class loading before it and the checks after it run as
    // usual.
    raise_thread_death = true;
    walk(ee, method(cb, "m"));
    raise_thread_death = false;
    // A single request shows that the walk asked for nothing more once the exception was pending.
    EXPECT_EQ(vm_calls.size(), 1u);
    ASSERT_TRUE(ee->pending_exception);
    // Taking the exception also clears it, so it does not leak into later work on this thread.
    EXPECT_EQ(vmtest::take_exception(ee), "java/lang/ThreadDeath");
  });
}

// Malformed operands mark the method (0x10000000 | 0x2000) and end its walk; the callee found
// before the bad instruction is still walked.
TEST_F(PreResolveTest, BadOperandsMarkTheMethod) {
  vmtest::on_vm([](ExecEnv *ee) {
    default_tunables();
    ClassBlock *cb = load(ee, "PreChain");
    MethodBlock *c0 = method(cb, "c0"), *c1 = method(cb, "c1");
    // The call in c0 starts at pc 2, so its operand is at offset 3. Reusing that index gives the
    // forged code below a valid call to c1.
    unsigned call = bc_u16(c0->code + 3);
    const uint8_t *tags = cp_tags(cb->constantpool);
    // Finds an entry that exists but has the wrong kind for a field access.
    unsigned utf8 = 1;
    while ((tags[utf8] & 0x7f) != CONSTANT_Utf8) utf8++;
    // The three bad operands are index zero, an index past the end of the pool and an index of the
    // wrong kind.
    unsigned cases[] = {0, 0xffff, utf8};
    for (unsigned bad : cases) {
      alignas(8) uint8_t code[8] = {opc_invokestatic, uint8_t(call >> 8), uint8_t(call),
                                    opc_getstatic,    uint8_t(bad >> 8),  uint8_t(bad),
                                    opc_pop,          opc_return};
      // The walk marks the method it is given, so it works on a copy and the shared c0 stays clean
      // for other tests. The flags are zeroed because the copy may carry marks from earlier walks.
      MethodBlock fake = *c0;
      fake.code = code;
      fake.code_length = 8;
      fake.jit_flags = 0;
      walk(ee, &fake);
      // Comparing against the full mask requires both bits; a nonzero test would pass with one.
      EXPECT_EQ(fake.jit_flags & 0x10002000u, 0x10002000u) << bad;
      EXPECT_TRUE(was_walked(c1)) << bad;
    }
  });
}

// A callee longer than the walk's bit sets is not walked, even when the admission lets it pass.
TEST_F(PreResolveTest, CalleeLongerThanTheBitSetsIsSkipped) {
  vmtest::on_vm([](ExecEnv *ee) {
    default_tunables();
    ClassBlock *cb = load(ee, "PreResolve");
    MethodBlock *back = method(cb, "back"), *rec = method(cb, "rec");
    // Rec must exceed back by at least two bytes, so that room for the root's own code is not
    // enough for the callee.
    ASSERT_GT(rec->code_length, back->code_length + 1);
    micntr_info[MI2P_BSIZE_CODE] = 1;
    // With admission forced, a skipped callee can only be the result of the length limit.
    admit_everything = true;
    uint64_t before = rec->jit_flags;
    walk(ee, back);
    EXPECT_FALSE(was_walked(rec));
    // Being skipped for length leaves no mark, so the same callee can still be walked under a
    // larger limit, as the second walk shows.
    EXPECT_EQ(rec->jit_flags, before);
    // A limit equal to the callee's length is enough, so the bound is inclusive.
    micntr_info[MI2P_BSIZE_CODE] = rec->code_length;
    walk(ee, back);
    EXPECT_TRUE(was_walked(rec));
    admit_everything = false;
  });
}

// ---- The admission test ----
TEST(PreResolveAdmission, KindsOptionsAndRestrictions) {
  admit_everything = false;
  default_tunables();
  // The root is a separate method from the callee, so the size limits apply except in the row that
  // makes the callee the root.
  MethodBlock caller{}, root{};
  // The size limits are inclusive: 512 bytes, 32 locals and 32 stack slots are admitted, and one
  // more of any is refused. Trivial callees and the root itself pass at 5000 bytes.
  struct Case {
    const char *what;
    int kind;
    uint16_t access;
    uint64_t jit_flags;
    uint16_t code_length, nlocals, maxstack;
    uint32_t opt0;
    bool is_root;
    int expect;
  } cases[] = {
      {"static", INVOKE_STATIC, ACC_STATIC, 0, 20, 2, 2, 0, false, 1},
      {"static quick", INVOKE_STATIC_QUICK, ACC_STATIC, 0, 20, 2, 2, 0, false, 1},
      {"static kind, instance callee", INVOKE_STATIC, 0, 0, 20, 2, 2, 0, false, 0},
      {"NMI_STATIC", INVOKE_STATIC, ACC_STATIC, 0, 20, 2, 2, 0x2, false, 0},
      {"direct", INVOKE_DIRECT, 0, 0, 20, 2, 2, 0, false, 1},
      {"super", INVOKE_SUPER, 0, 0, 20, 2, 2, 0, false, 1},
      {"direct kind, static callee", INVOKE_DIRECT, ACC_STATIC, 0, 20, 2, 2, 0, false, 0},
      {"NMI_NONVIRTUAL", INVOKE_DIRECT, 0, 0, 20, 2, 2, 0x4, false, 0},
      {"virtual", INVOKE_VIRTUAL, 0, 0, 20, 2, 2, 0, false, 0},
      {"virtual quick", INVOKE_VIRTUAL_QUICK, 0, 0, 20, 2, 2, 0, false, 0},
      {"Object method", INVOKE_VIRTUAL_OBJECT, 0, 0, 20, 2, 2, 0, false, 0},
      {"interface", INVOKE_INTERFACE, 0, 0, 20, 2, 2, 0, false, 0},
      {"interface no target", INVOKE_INTERFACE_NO_TARGET, 0, 0, 20, 2, 2, 0, false, 0},
      {"marked not inlinable", INVOKE_STATIC, ACC_STATIC, 0x10000000, 20, 2, 2, 0, false, 0},
      {"native", INVOKE_STATIC, ACC_STATIC | ACC_NATIVE, 0, 0, 2, 2, 0, false, 0},
      {"abstract", INVOKE_DIRECT, ACC_ABSTRACT, 0, 0, 2, 2, 0, false, 0},
      {"inlining off", INVOKE_STATIC, ACC_STATIC, 0x2000, 20, 2, 2, 0, false, 0},
      {"trivial, long", INVOKE_STATIC, ACC_STATIC, 0x10, 5000, 2, 2, 0, false, 1},
      {"trivial under NMI_TRIVIAL", INVOKE_STATIC, ACC_STATIC, 0x10, 5000, 2, 2, 0x8000, false, 0},
      {"trivial synchronized, NMI_SYNC", INVOKE_STATIC, ACC_STATIC | ACC_SYNCHRONIZED, 0x10, 5000,
       2, 2, 0x40000, false, 0},
      {"the root, long", INVOKE_STATIC, ACC_STATIC, 0, 5000, 90, 90, 0, true, 1},
      {"at the limits", INVOKE_STATIC, ACC_STATIC, 0, 512, 32, 32, 0, false, 1},
      {"code too long", INVOKE_STATIC, ACC_STATIC, 0, 513, 32, 32, 0, false, 0},
      {"too many locals", INVOKE_STATIC, ACC_STATIC, 0, 512, 33, 32, 0, false, 0},
      {"stack too deep", INVOKE_STATIC, ACC_STATIC, 0, 512, 32, 33, 0, false, 0},
  };
  for (const Case &c : cases) {
    // A fresh callee for each row, because the admission test may write marks into its flags and
    // these would colour the next row.
    MethodBlock callee{};
    callee.access = c.access;
    callee.jit_flags = c.jit_flags;
    callee.code_length = c.code_length;
    callee.nlocals = c.nlocals;
    callee.maxstack = c.maxstack;
    crinfo cr{};
    cr.mb = c.is_root ? &callee : &root;
    cr.options[0] = c.opt0;
    MethodBlock *t = &callee;
    uint32_t flag = 7;
    EXPECT_EQ(is_inlinable_method_invocation(&caller, &t, 3, c.kind, 0, &flag, nullptr, &cr),
              c.expect)
        << c.what;
    // The target is passed by address and could be replaced, so the test checks that it comes back
    // unchanged, whether admitted or refused.
    EXPECT_EQ(t, &callee) << c.what;
    // A callee without bytecode is not just refused but also marked with 0x80000.
    if (c.access & (ACC_NATIVE | ACC_ABSTRACT)) {
      EXPECT_TRUE(callee.jit_flags & 0x80000) << c.what;
    }
  }
  crinfo cr{};
  cr.mb = &root;
  // A call whose target is not known is refused without being dereferenced.
  MethodBlock *none = nullptr;
  uint32_t flag;
  EXPECT_EQ(is_inlinable_method_invocation(&caller, &none, 0, INVOKE_STATIC, 0, &flag, nullptr, &cr),
            0);
  // The caller is made static so that it fits the call kind, which leaves the direct self-call as
  // the reason for refusal. The caller is also marked with 0x800.
  caller.access = ACC_STATIC;
  MethodBlock *self = &caller;
  EXPECT_EQ(is_inlinable_method_invocation(&caller, &self, 0, INVOKE_STATIC, 0, &flag, nullptr, &cr),
            0);
  EXPECT_TRUE(caller.jit_flags & 0x800);
}

}  // namespace
