// Stored-memory summaries of hand-made callees: what their bytecode writes, the calls they make,
// throws inside and outside exception ranges, recursion, the methods that order memory, the
// switches that pass the kill mask through, a scan that would run past the code, and a chain of
// calls deeper than the stack allows.
#include <gtest/gtest.h>

#include <pthread.h>

#include <climits>
#include <cstring>
#include <vector>

#include "bytecode_method.h"
#include "host/compile_entry.h"
#include "host/options.h"
#include "inliner/ipa.h"

// The stack position of every recursion check, to measure one level.
namespace {
thread_local std::vector<uint64_t> *g_checks = nullptr;
}
extern "C" {
int __real__Z19availableStackSpacem(uint64_t n);
int __wrap__Z19availableStackSpacem(uint64_t n) {
  volatile char here = 0;
  if (g_checks) g_checks->push_back(reinterpret_cast<uint64_t>(&here));
  return __real__Z19availableStackSpacem(n);
}
}

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint64_t LOW = 0xffffffffull;

// One class C of callees, a root to compile and the summaries asked for in that compilation.
struct World {
  ClassBlock *cb, *sys;
  FieldBlock *i_field, *l_field, *s_ref, *volatile_field;
  MethodBlock *arraycopy, *other_native;
  uint16_t p_i, p_l, p_sref, p_vol, p_unres, p_arraycopy, p_native;
  bct::Pool pool;
  std::vector<MethodBlock *> methods;
  World() : cb(bct::new_class("C")), sys(bct::new_class("java/lang/System")), pool(cb) {
    bct::environment();
    i_field = bct::new_field(cb, "i", "I");
    l_field = bct::new_field(cb, "l", "J");
    s_ref = bct::new_field(cb, "r", "Ljava/lang/Object;", ACC_STATIC);
    volatile_field = bct::new_field(cb, "v", "I", ACC_VOLATILE);
    arraycopy = bct::new_method(sys, "arraycopy", "(Ljava/lang/Object;ILjava/lang/Object;II)V",
                                ACC_PUBLIC | ACC_STATIC | ACC_NATIVE, {});
    other_native = bct::new_method(sys, "nanoTime", "()J", ACC_PUBLIC | ACC_STATIC | ACC_NATIVE, {});
    p_i = pool.field("C", "i", "I", i_field);
    p_l = pool.field("C", "l", "J", l_field);
    p_sref = pool.field("C", "r", "Ljava/lang/Object;", s_ref);
    p_vol = pool.field("C", "v", "I", volatile_field);
    p_unres = pool.field("C", "u", "I");
    p_arraycopy = pool.method("java/lang/System", "arraycopy", "(Ljava/lang/Object;ILjava/lang/Object;II)V", arraycopy);
    p_native = pool.method("java/lang/System", "nanoTime", "()J", other_native);
  }
  // A method entry for a callee made later (resolved by finish()).
  uint16_t ref(const char *name, const char *sig) { return pool.method("C", name, sig); }
  MethodBlock *method(const char *name, const char *sig, uint16_t access, const Bytes &code) {
    MethodBlock *m = bct::new_method(cb, name, sig, access, code);
    methods.push_back(m);
    return m;
  }
  // Lays the pool out and resolves the entries of methods made by name.
  void finish() {
    uint64_t *cp = pool.finish();
    for (uint64_t i = 1; i < cp_count(cp); i++) {
      if ((cp_tags(cp)[i] & 0x7f) != CONSTANT_Methodref || !(cp[i] & 1)) continue;
      const char *c, *n, *s;
      bct::member_names(nullptr, cp, int(i), &c, &n, &s);
      for (MethodBlock *m : methods)
        if (!strcmp(c, "C") && !strcmp(n, m->name) && !strcmp(s, m->signature)) {
          cp[i] = reinterpret_cast<uint64_t>(m);
          cp_tags(cp)[i] |= CP_RESOLVED;
        }
    }
  }
};

Bytes idx(uint8_t op, uint16_t i) { return {op, uint8_t(i >> 8), uint8_t(i)}; }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

uint64_t summary(bct::Compile &c, MethodBlock *mb) {
  uint64_t s = 0;
  EXPECT_EQ(bg_guarded([&] { s = ipa_get_stinfo(c.mi, mb, nullptr, fake_vm_ee(), 0); }), 0);
  return s;
}

TEST(Summaries, WhatTheBytecodeWrites) {
  World w;
  const uint16_t S = ACC_PUBLIC | ACC_STATIC;
  MethodBlock *int_array = w.method("ia", "([I)V", S, {opc_aload_0, opc_iconst_0, opc_iconst_1, opc_iastore, opc_return});
  MethodBlock *byte_array = w.method("ba", "([B)V", S, {opc_aload_0, opc_iconst_0, opc_iconst_1, 0x54, opc_return});
  MethodBlock *fields = w.method("f", "()V", ACC_PUBLIC,
                                 cat({{opc_aload_0, opc_iconst_1}, idx(opc_putfield, w.p_i), {opc_aload_0, opc_lconst_1},
                                      idx(opc_putfield, w.p_l), {opc_aconst_null}, idx(opc_putstatic, w.p_sref),
                                      {opc_return}}));
  // A putfield in a block that ends in an uncaught athrow adds nothing; the athrow may throw.
  MethodBlock *throws = w.method("t", "()V", ACC_PUBLIC,
                                 cat({{opc_aload_0, opc_iconst_1}, idx(opc_putfield, w.p_i), {opc_aconst_null, opc_athrow}}));
  MethodBlock *reads = w.method("r", "()I", ACC_PUBLIC, cat({{opc_aload_0}, idx(opc_getfield, w.p_i), {opc_ireturn}}));
  MethodBlock *copies = w.method("c", "()V", S,
                                 cat({{opc_aconst_null, opc_iconst_0, opc_aconst_null, opc_iconst_0, opc_iconst_0},
                                      idx(opc_invokestatic, w.p_arraycopy), {opc_return}}));
  MethodBlock *native_call = w.method("n", "()J", S, cat({idx(opc_invokestatic, w.p_native), {opc_lreturn}}));
  w.finish();
  MethodBlock *root = w.method("root", "()V", S, {opc_return});
  bct::Compile c(root);
  EXPECT_EQ(summary(c, int_array) & LOW, 0x80200000u);
  EXPECT_EQ(int_array->jit_flags & IPA_MB_FLAG_MASK, 0x80000002u);
  EXPECT_EQ(summary(c, byte_array) & LOW, 0x80c00000u);
  EXPECT_EQ(byte_array->jit_flags & IPA_MB_FLAG_MASK, 0x80000004u);
  EXPECT_EQ(summary(c, fields) & LOW, 0x80040003u);  // int field (1), long field (0), static ref (18)
  EXPECT_EQ(fields->jit_flags & IPA_MB_FLAG_MASK, 0x80400006u);
  EXPECT_EQ(summary(c, throws) & LOW, 0xc0000000u);
  EXPECT_EQ(throws->jit_flags & IPA_MB_FLAG_MASK, 0xc0000000u);
  EXPECT_EQ(summary(c, reads) & LOW, 0x80000000u);
  EXPECT_EQ(summary(c, reads) >> 32, 0xffffffffu);
  EXPECT_EQ(summary(c, w.arraycopy), ~0ull << 20);
  EXPECT_EQ(summary(c, copies) & LOW, 0xfff00000u);
  EXPECT_EQ(summary(c, w.other_native), ~0ull);
  EXPECT_EQ(summary(c, native_call), ~0ull);
  // The summary is computed once per compilation, then read back.
  EXPECT_EQ(summary(c, int_array) & LOW, 0x80200000u);
}

TEST(Summaries, CallsThrowsAndRecursion) {
  World w;
  const uint16_t S = ACC_PUBLIC | ACC_STATIC;
  uint16_t thrower = w.ref("thrower", "()V"), self = w.ref("self", "()V"), a = w.ref("a", "()V"),
           b = w.ref("b", "()V"), writer = w.ref("writer", "([I)V");
  w.method("thrower", "()V", S, {opc_aconst_null, opc_athrow});
  MethodBlock *m_self = w.method("self", "()V", S, cat({idx(opc_invokestatic, self), {opc_return}}));
  MethodBlock *m_a = w.method("a", "()V", S, cat({idx(opc_invokestatic, b), {opc_return}}));
  w.method("b", "()V", S, cat({idx(opc_invokestatic, a), {opc_return}}));
  w.method("writer", "([I)V", S, {opc_aload_0, opc_iconst_0, opc_iconst_1, opc_iastore, opc_return});
  // Calls the writer, and the thrower outside and inside a try range.
  MethodBlock *outside = w.method("out", "([I)V", S,
                                  cat({{opc_aload_0}, idx(opc_invokestatic, writer), idx(opc_invokestatic, thrower),
                                       {opc_return}}));
  MethodBlock *inside = w.method("in", "()V", S,
                                 cat({idx(opc_invokestatic, thrower), {opc_return, opc_astore_0, opc_return}}));
  bct::set_handlers(inside, {{0, 3, 4, 0}});
  w.finish();
  MethodBlock *root = w.method("root", "()V", S, {opc_return});
  bct::Compile c(root);
  EXPECT_EQ(summary(c, outside) & LOW, 0xc0200000u);
  EXPECT_EQ(summary(c, inside) & LOW, 0xffffffffu);
  EXPECT_EQ(summary(c, m_self), ~0ull);
  EXPECT_EQ(summary(c, m_a), ~0ull);
  // The kill mask: narrowed by the summary; a throwing callee of a caller in a try range kills
  // what the mask says.
  uint64_t narrowed = 0, in_try = 0;
  ASSERT_EQ(bg_guarded([&] {
              narrowed = ipa_check_stored(c.mi, fake_vm_ee(), outside, 0xffff0000ffffull, 0);
              in_try = ipa_check_stored(c.mi, fake_vm_ee(), outside, 0xffff0000ffffull, 1u << 30);
            }),
            0);
  EXPECT_EQ(narrowed, 0xffff0000ffffull & summary(c, outside));
  EXPECT_EQ(in_try, 0xffffull);
}

// Memory ordering in a callee writes everything: a synchronized method, a monitor in its body, a
// volatile field read, an unresolved field read.
TEST(Summaries, SynchronisationWritesEverything) {
  World w;
  MethodBlock *sync_empty = w.method("s", "()V", ACC_PUBLIC | ACC_SYNCHRONIZED, {opc_return});
  MethodBlock *monitor = w.method("m", "()V", ACC_PUBLIC,
                                  {opc_aload_0, opc_dup, opc_astore_1, opc_monitorenter, opc_aload_1,
                                   opc_monitorexit, opc_return});
  MethodBlock *volatile_get = w.method("v", "()I", ACC_PUBLIC, cat({{opc_aload_0}, idx(opc_getfield, w.p_vol), {opc_ireturn}}));
  MethodBlock *unresolved = w.method("u", "()I", ACC_PUBLIC, cat({{opc_aload_0}, idx(opc_getfield, w.p_unres), {opc_ireturn}}));
  w.finish();
  MethodBlock *root = w.method("root", "()V", ACC_STATIC, {opc_return});
  bct::Compile c(root);
  c.remember_field(w.p_unres);
  for (MethodBlock *m : {sync_empty, monitor, volatile_get, unresolved}) {
    SCOPED_TRACE(m->name);
    EXPECT_EQ(summary(c, m) & LOW, 0xffffffffu);
  }
}

// An instruction that would end past the code, or a switch whose 32-bit length would wrap, fails
// the scan: no summary, the call kills everything.
TEST(Summaries, ScanPastTheCodeFails) {
  World w;
  MethodBlock *cut = w.method("cut", "()V", ACC_STATIC, {opc_iconst_0, opc_pop, opc_sipush, 0, 1, opc_return});
  // tableswitch at 0: padding to 4, default, low 0, high 0, one target.
  Bytes sw = {opc_iconst_0, opc_tableswitch, 0, 0, 0, 0, 0, 19, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 19, opc_return};
  MethodBlock *wraps = w.method("sw", "()V", ACC_STATIC, sw);
  w.finish();
  MethodBlock *root = w.method("root", "()V", ACC_STATIC, {opc_return});
  bct::Compile c(root);
  // Prescanned whole; then the code is cut short, and the switch's bounds made to wrap in 32 bits
  // (low = INT_MIN, high = INT_MAX: 2^32 targets).
  ASSERT_EQ(bg_guarded([&] {
              ASSERT_NE(mi_prescan_a_method(c.mi, cut, nullptr, nullptr, fake_vm_ee()), nullptr);
              ASSERT_NE(mi_prescan_a_method(c.mi, wraps, nullptr, nullptr, fake_vm_ee()), nullptr);
            }),
            0);
  cut->code_length = 4;
  wraps->code[8] = 0x80;
  wraps->code[12] = 0x7f, wraps->code[13] = wraps->code[14] = wraps->code[15] = 0xff;
  EXPECT_EQ(summary(c, cut), ~0ull);
  EXPECT_EQ(summary(c, wraps), ~0ull);
  EXPECT_EQ(cut->jit_flags & IPA_MB_FLAG_MASK, 0u);
}

// A chain of 5000 distinct static methods, each calling the next, on a thread with a stack of
// 1 MB: summarised without a crash; where less than one level's stack is left the recursion stops
// and the deep end gets no summary, so the chain's head gets none either. The stack is painted
// first, so that the deepest point any level reached is known: from the last check that let a
// level go on down to that point stays within the stack the check asked for.
TEST(Summaries, DeepChain) {
  constexpr int kDepth = 5000;
  World w;
  std::vector<uint16_t> refs(kDepth + 1);
  std::vector<std::string> names(kDepth + 1);
  for (int i = 0; i <= kDepth; i++) {
    names[i] = "m" + std::to_string(i);
    refs[i] = w.ref(strdup(names[i].c_str()), "()V");
  }
  std::vector<MethodBlock *> chain;
  for (int i = 0; i < kDepth; i++)
    chain.push_back(w.method(strdup(names[i].c_str()), "()V", ACC_STATIC,
                             cat({idx(opc_invokestatic, refs[i + 1]), {opc_return}})));
  chain.push_back(w.method(strdup(names[kDepth].c_str()), "()V", ACC_STATIC,
                           {opc_aload_0, opc_iconst_0, opc_iconst_1, opc_iastore, opc_return}));
  w.finish();
  MethodBlock *root = w.method("root", "()V", ACC_STATIC, {opc_return});
  struct Run {
    MethodBlock *root = nullptr, *head = nullptr, *near_tail = nullptr;
    uint64_t head_summary = 0, near_summary = 0;
    std::vector<uint64_t> checks;
    int left = -1;
  } run;
  run.root = root;
  run.head = chain[0];
  run.near_tail = chain[kDepth - 1];
  constexpr size_t kStack = 1u << 20;
  auto *stack = static_cast<uint8_t *>(aligned_alloc(4096, kStack));
  memset(stack, 0xa5, kStack);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack, kStack);
  jit_compile_stack_top = reinterpret_cast<uint64_t>(stack);
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, &attr, [](void *p) -> void * {
              auto *r = static_cast<Run *>(p);
              bct::Compile c(r->root);
              g_checks = &r->checks;
              r->left = bg_guarded([&] { r->head_summary = ipa_get_stinfo(c.mi, r->head, nullptr, fake_vm_ee(), 0); });
              g_checks = nullptr;
              if (r->left == 0)
                r->left = bg_guarded([&] { r->near_summary = ipa_get_stinfo(c.mi, r->near_tail, nullptr, fake_vm_ee(), 0); });
              return nullptr;
            }, &run),
            0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  jit_compile_stack_top = 0;
  size_t untouched = 0;
  while (untouched < kStack && stack[untouched] == 0xa5) untouched++;
  const uint64_t lowest = reinterpret_cast<uint64_t>(stack) + untouched;
  free(stack);
  EXPECT_EQ(run.left, 0);
  EXPECT_EQ(run.head_summary, ~0ull);
  // The checks went deeper and deeper until one failed, well before the chain's end.
  ASSERT_GT(run.checks.size(), 10u);
  EXPECT_LT(run.checks.size(), size_t(kDepth));
  uint64_t last_passed = ~0ull;
  for (size_t i = 0; i + 1 < run.checks.size(); i++) last_passed = std::min(last_passed, run.checks[i]);
  ASSERT_GT(last_passed, lowest);
  const uint64_t level = last_passed - lowest;
  printf("levels checked: %zu, deepest excursion below a passed check: %llu bytes (asked for: %llu)\n",
         run.checks.size(), static_cast<unsigned long long>(level),
         static_cast<unsigned long long>(IPA_LEVEL_STACK));
  EXPECT_LE(level, IPA_LEVEL_STACK);
  EXPECT_GE(IPA_LEVEL_STACK, 5000u);
  // The deep end itself, asked for apart from the chain, has its summary.
  EXPECT_EQ(run.near_summary & LOW, 0x80200000u);
}

// The switches that pass the kill mask through (the option store: these tests come last).
TEST(SummariesOptions, SwitchedOff) {
  World w;
  MethodBlock *writer = w.method("w", "([I)V", ACC_STATIC, {opc_aload_0, opc_iconst_0, opc_iconst_1, opc_iastore, opc_return});
  w.finish();
  MethodBlock *root = w.method("root", "()V", ACC_STATIC, {opc_return});
  bct::Compile c(root);
  crinfo request{};
  request.mb = root;
  c.mi->crinfo = &request;
  uint64_t got = 0;
  ASSERT_EQ(bg_guarded([&] { got = ipa_check_stored(c.mi, fake_vm_ee(), writer, ~0ull, 0); }), 0);
  EXPECT_EQ(got, summary(c, writer));
  request.options[1] = 0x8000000;  // NIPA
  ASSERT_EQ(bg_guarded([&] { got = ipa_check_stored(c.mi, fake_vm_ee(), writer, 0x1234ull, 0); }), 0);
  EXPECT_EQ(got, 0x1234ull);
  request.options[1] = 0;
  setCompileOptions("NIPA_ST");
  ASSERT_EQ(bg_guarded([&] { got = ipa_check_stored(c.mi, fake_vm_ee(), writer, 0x5678ull, 0); }), 0);
  EXPECT_EQ(got, 0x5678ull);
  c.mi->crinfo = nullptr;
}

}  // namespace
