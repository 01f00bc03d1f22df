// Class-initialisation check elimination: golden pairs (the method before and after the pass,
// with the marks it leaves) for checks in a chain, in both arms of a branch, before and inside a
// loop, past a transfer entry, the multiword sets and the full table, operations on unresolved
// entries (interface members among them); the gates; the class table; and running out of memory
// at every allocation.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bbattr.h"
#include "dataflow.h"
#include "minfo.h"
#include "qopt/class_init_checks.h"
#include "opc_tables.h"
#include "support/block_graph.h"
#include "support/dataflow_ref.h"
#include "support/fail_alloc.h"
#include "support/quad_text.h"
#include "vmrecords.h"

namespace {

constexpr uint32_t kNQCLSINIT = 0x100000;  // crinfo.options[1]

ClassBlock *fake_class(const std::string &name) { return bg_method(name + ".m()V")->clazz; }

// A fake field of class `cls` (static or not), kept for the process.
FieldBlock *fake_field(const std::string &cls, bool is_static) {
  auto *f = new FieldBlock{};
  f->clazz = fake_class(cls);
  f->signature = "I";
  f->name = "f";
  f->access = is_static ? ACC_STATIC : 0;
  return f;
}
MethodBlock *fake_method(const std::string &qualified, uint16_t access) {
  MethodBlock *m = bg_method(qualified);
  m->access = access;
  return m;
}

struct Fixture {
  minfo *mi;
  dfinfo *df;
};

// The method of `text`, with class-initialisation checks present; a check of class "Test" is one
// of the method's own class; constant-pool entries are given by `slots`.
Fixture build(const std::string &text, const std::vector<std::pair<int, void *>> &slots = {},
              uint32_t arena = 0x10000) {
  jit_quadruple_initialize();
  minfo *mi = qt_build(text);
  mi->flags2 |= MI2_CLINIT_CHECKS;
  uint64_t *cp = mi->mb->clazz->constantpool;
  cp[-1] = mi->mb->clazz->cp_count;
  for (auto &s : slots) cp[s.first] = reinterpret_cast<uint64_t>(s.second);
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++)
    for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++) {
      cattr *q = mi->bbattr[b]->cattr[i];
      if (cattr_opcode(q) == OPC_CLSINITIALIZE && q->constant == uint64_t(fake_class("Test")))
        q->constant = uint64_t(mi->mb->clazz);
    }
  return {mi, ref_new_dfinfo(mi, arena)};
}

// The marks the pass leaves, one line per marked quadruple.
std::string marks(minfo *mi) {
  std::string s;
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++)
    for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++) {
      const uint32_t w = mi->bbattr[b]->cattr[i]->word0;
      if (!(w & (CA_ENTRY_PASSED | CA_CLASS_INITIALISED))) continue;
      s += "B" + std::to_string(b) + " " + std::to_string(i) + ":";
      if (w & CA_ENTRY_PASSED) s += " entry-passed";
      if (w & CA_CLASS_INITIALISED) s += " class-initialised";
      s += "\n";
    }
  return s.empty() ? "(no marks)\n" : s;
}

// The method before and after the pass, with the marks.
std::string golden_pair(Fixture f) {
  std::string s = qt_dump(f.mi) + "after:\n";
  EXPECT_EQ(dataflow_Q_clsinitialize(f.mi, f.df), 0);
  EXPECT_FALSE(f.df->flags & DF_IN_PROGRESS);
  s += qt_dump(f.mi) + marks(f.mi);
  EXPECT_EQ(check_block_graph(f.mi), "");
  return s;
}

// The quadruples the pass deleted: "B2.1 B4.0".
std::string deleted(minfo *mi) {
  std::string s;
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++)
    for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++)
      if (cattr_is_nop(mi->bbattr[b]->cattr[i]))
        s += (s.empty() ? "B" : " B") + std::to_string(b) + "." + std::to_string(i);
  return s.empty() ? "-" : s;
}

const char *const kJoin =
    "B1: if B3\n"
    "  ICMP2 sub=4 - i:r0 i:#0 ->B3\n"
    "B2: goto B4\n"
    "  CLSINITIALIZE class=A\n"
    "  GOTO ->B4\n"
    "B3: fall\n"
    "  CLSINITIALIZE class=A\n"
    "B4: return\n"
    "  CLSINITIALIZE class=A\n"
    "  OTHERS/1\n";

TEST(ClassInitChecks, OwnClassAndTwoInAChain) {
  EXPECT_GOLDEN("clsinit_chain", golden_pair(build(
      "B1: fall\n"
      "  CLSINITIALIZE class=Test\n"
      "  CLSINITIALIZE class=A\n"
      "  CLSINITIALIZE class=B\n"
      "B2: return\n"
      "  CLSINITIALIZE class=A\n"
      "  OTHERS/1\n")));
}

TEST(ClassInitChecks, BothArmsThenTheJoin) { EXPECT_GOLDEN("clsinit_join", golden_pair(build(kJoin))); }

TEST(ClassInitChecks, OneArmOnly) {
  std::string text = kJoin;
  text.replace(text.find("B3: fall\n  CLSINITIALIZE class=A\n"), 32, "B3: fall\n  CLSINITIALIZE class=B\n");
  EXPECT_GOLDEN("clsinit_one_arm", golden_pair(build(text)));
}

TEST(ClassInitChecks, BeforeTheLoopAndInside) {
  const std::string loop =
      "B2: if B2\n"
      "  CLSINITIALIZE class=A\n"
      "  ICMP2 sub=4 - i:r0 i:#0 ->B2\n"
      "B3: return\n"
      "  OTHERS/1\n";
  EXPECT_GOLDEN("clsinit_loop", golden_pair(build("B1: fall\n  CLSINITIALIZE class=A\n" + loop)));
  EXPECT_GOLDEN("clsinit_loop_only", golden_pair(build("B1: fall\n  IOP2 sub=1 i:r0 i:r0 i:#1\n" + loop)));
}

// The transfer entry into the loop header contributes nothing to the header's facts.
TEST(ClassInitChecks, TransferEntryIntoTheLoop) {
  EXPECT_GOLDEN("clsinit_transfer", golden_pair(build(
      "B1: fall\n"
      "  CLSINITIALIZE class=A\n"
      "B2: if B2\n"
      "  CLSINITIALIZE class=A\n"
      "  ICMP2 sub=4 - i:r0 i:#0 ->B2\n"
      "B3: return\n"
      "  OTHERS/1\n"
      "xfer B2\n")));
}

// Operations on unresolved entries: a second pass through one entry, a `new` of a passed entry,
// and a class fact from the resolved member's class unless that class is an interface reached
// through an instance (the interface is not initialised by a call through an instance).
TEST(ClassInitChecks, UnresolvedEntries) {
  ClassBlock *iface = fake_class("Iface");
  iface->access |= ACC_INTERFACE;
  MethodBlock *imethod = fake_method("Iface.run()V", ACC_PUBLIC | ACC_ABSTRACT);
  MethodBlock *istatic = fake_method("Iface.make()V", ACC_PUBLIC | ACC_STATIC);
  MethodBlock *kmethod = fake_method("Klass.run()V", ACC_PUBLIC);
  FieldBlock *ifield = fake_field("Iface", true);
  FieldBlock *kfield = fake_field("Klass", false);
  const std::vector<std::pair<int, void *>> slots = {
      {7, imethod}, {8, istatic}, {9, kmethod}, {10, ifield}, {11, kfield}};
  EXPECT_GOLDEN("clsinit_interface_call", golden_pair(build(
      "B1: return\n"
      "  VINVOKE/11 sub=7 - [a:r0] unresolved\n"
      "  CLSINITIALIZE class=Iface\n"
      "  VINVOKE/11 sub=7 - [a:r0] unresolved\n"
      "  OTHERS/1\n", slots)));
  EXPECT_GOLDEN("clsinit_interface_known", golden_pair(build(
      "B1: return\n"
      "  CLSINITIALIZE class=Iface\n"
      "  VINVOKE/11 sub=7 - [a:r0] unresolved\n"
      "  OTHERS/1\n", slots)));
  EXPECT_GOLDEN("clsinit_interface_static", golden_pair(build(
      "B1: return\n"
      "  VINVOKE/1 sub=8 - [] unresolved\n"
      "  CLSINITIALIZE class=Iface\n"
      "  IGETSTATIC sub=10 i:r1 unresolved\n"
      "  OTHERS/1\n", slots)));
  EXPECT_GOLDEN("clsinit_class_members", golden_pair(build(
      "B1: return\n"
      "  VINVOKE/6 sub=9 - [a:r0] unresolved\n"
      "  CLSINITIALIZE class=Klass\n"
      "  IGETFIELD i:r1 a:r0 t=11 unresolved\n"
      "  OTHERS/1\n", slots)));
  EXPECT_GOLDEN("clsinit_new", golden_pair(build(
      "B1: return\n"
      "  NEW sub=12 a:r1 unresolved\n"
      "  NEW sub=12 a:r2 unresolved\n"
      "  OTHERS/1\n", {{12, fake_class("Made")}})));
}

// A branch in B1 after checks of classes P1 .. Pn (then of `again`), joining in B4, which checks
// the classes of `after`.
std::string wide_join(const char *prefix, int n, const std::vector<int> &again, const std::vector<int> &after) {
  auto check = [&](int k) { return std::string("  CLSINITIALIZE class=") + prefix + std::to_string(k) + "\n"; };
  std::string text = "B1: if B3\n";
  for (int k = 1; k <= n; k++) text += check(k);
  for (int k : again) text += check(k);
  text += "  ICMP2 sub=4 - i:r0 i:#0 ->B3\n"
          "B2: goto B4\n  GOTO ->B4\n"
          "B3: fall\n  IOP2 sub=1 i:r0 i:r0 i:#1\n"
          "B4: return\n";
  for (int k : after) text += check(k);
  return text + "  OTHERS/1\n";
}

// 65 facts: the multiword sets, with facts of both words found again after a join.
TEST(ClassInitChecks, MultiwordSets) {
  Fixture f = build(wide_join("W", 64, {}, {64, 1, 65}));
  EXPECT_EQ(dataflow_Q_clsinitialize(f.mi, f.df), 0);
  EXPECT_EQ(deleted(f.mi), "B4.0 B4.1");
  qt_free(f.mi);
}

// The table holds 128 facts (the method's own class first): the 128th class is not tracked, so
// its second check stays; the 127th is found again.
TEST(ClassInitChecks, FullTable) {
  std::string text = "B1: return\n";
  for (int k = 1; k <= 128; k++) text += "  CLSINITIALIZE class=T" + std::to_string(k) + "\n";
  text += "  CLSINITIALIZE class=T128\n  CLSINITIALIZE class=T127\n  OTHERS/1\n";
  Fixture f = build(text);
  EXPECT_EQ(dataflow_Q_clsinitialize(f.mi, f.df), 0);
  EXPECT_EQ(deleted(f.mi), "B1.129");
  qt_free(f.mi);
}

TEST(ClassInitChecks, Gates) {
  // No checks in the method: not even the marks are set.
  Fixture f = build("B1: return\n  NEW sub=12 a:r1 unresolved\n  NEW sub=12 a:r2 unresolved\n  OTHERS/1\n");
  f.mi->flags2 &= ~MI2_CLINIT_CHECKS;
  EXPECT_EQ(dataflow_Q_clsinitialize(f.mi, f.df), 0);
  EXPECT_EQ(marks(f.mi), "(no marks)\n");
  qt_free(f.mi);
  // NQCLSINIT saved in the request.
  f = build(kJoin);
  crinfo cr{};
  cr.options[1] = kNQCLSINIT;
  f.mi->crinfo = &cr;
  EXPECT_EQ(dataflow_Q_clsinitialize(f.mi, f.df), 0);
  EXPECT_EQ(deleted(f.mi), "-");
  f.mi->crinfo = nullptr;
  EXPECT_EQ(dataflow_Q_clsinitialize(f.mi, f.df), 0);
  EXPECT_EQ(deleted(f.mi), "B4.0");
  qt_free(f.mi);
}

// The class table: ids in order of first sight, counts of every occurrence, buckets keyed by the
// two keys (key 2 sign-extended), growth from 64 to 128 entries with the hash re-pointed, and no
// id past 128.
TEST(ClassInitChecks, ClassTable) {
  Fixture f = build("B1: return\n");
  ClsinitCtx ctx{};
  ctx.df = f.df;
  ctx.capacity = CLSINIT_TABLE_START;
  ctx.table = static_cast<ClassInfoEntry *>(dataflow_arena_alloc(f.mi, f.df, 16 * CLSINIT_TABLE_START));
  ctx.hash = static_cast<ClassInfoNode **>(dataflow_arena_alloc(f.mi, f.df, 8 * CLSINIT_BUCKETS));
  memset(ctx.hash, 0, 8 * CLSINIT_BUCKETS);
  EXPECT_EQ(GetID_CLASSINFO(f.mi, &ctx, 0x1000, -1, 1), 0);
  EXPECT_EQ(GetID_CLASSINFO(f.mi, &ctx, 0x1000, 5, 1), 1);
  EXPECT_EQ(GetID_CLASSINFO(f.mi, &ctx, 0x1000, -1, 1), 0);
  EXPECT_EQ(GetID_CLASSINFO(f.mi, &ctx, 0x1000, -1, 0), 0);
  EXPECT_EQ(ctx.table[0].count, 2);
  EXPECT_EQ(ctx.table[1].count, 1);
  // (0x1000 XOR all ones) mod 101 and 0x1005 mod 101.
  EXPECT_EQ(ctx.hash[(0x1000ull ^ ~0ull) % 101]->entry, &ctx.table[0]);
  EXPECT_EQ(ctx.hash[(0x1000ull ^ 5ull) % 101]->entry, &ctx.table[1]);
  for (int k = 2; k < 128; k++) EXPECT_EQ(GetID_CLASSINFO(f.mi, &ctx, 0x2000 + 8 * k, -1, 1), k);
  EXPECT_EQ(ctx.capacity, 128u);
  EXPECT_EQ(GetID_CLASSINFO(f.mi, &ctx, 0x1000, 5, 1), 1);  // found through a re-pointed node
  EXPECT_EQ(ctx.table[1].count, 2);
  EXPECT_EQ(GetID_CLASSINFO(f.mi, &ctx, 0x9999, -1, 1), -1);
  EXPECT_FALSE(ctx.out_of_memory);
  qt_free(f.mi);
}

TEST(ClassInitChecks, SetHelpers) {
  uint64_t v[2] = {0, 0};
  EXPECT_EQ(Is_empty_BitVec(nullptr, 10), 1);
  EXPECT_EQ(Is_empty_BitVec(v, 128), 1);
  v[1] = 1;
  EXPECT_EQ(Is_empty_BitVec(v, 64), 1);  // only the first word counts for 64 facts
  EXPECT_EQ(Is_empty_BitVec(v, 65), 0);
  v[0] = 0xa000000000000000ull;
  EXPECT_STREQ(Conv_bit_BitVec(10, v), "10100000 00");
  EXPECT_STREQ(Conv_bit_BitVec(0, v), "");
}

// Memory running out at any allocation of the pass stops it at once: whatever it deleted until
// then is among what a full run deletes, and the graph stays whole.
TEST(ClassInitChecks, MemoryRunsOutAnywhere) {
  const std::string text = wide_join("M", 70, {3}, {70, 1});
  Fixture full = build(text, {}, 0);
  EXPECT_EQ(dataflow_Q_clsinitialize(full.mi, full.df), 0);
  const std::string all = deleted(full.mi);
  EXPECT_EQ(all, "B1.70 B4.0 B4.1");
  qt_free(full.mi);
  bool completed = false;
  for (int k = 0; k < 200 && !completed; k++) {
    Fixture f = build(text, {}, 0);
    fa_fail_alloc(f.mi->wmem_df, k);
    EXPECT_EQ(dataflow_Q_clsinitialize(f.mi, f.df), 0) << k;
    fa_reset();
    const std::string got = deleted(f.mi);
    completed = got == all;
    std::set<std::string> expected;
    for (size_t a = 0; a < all.size();) {
      size_t e = all.find(' ', a);
      expected.insert(all.substr(a, e == std::string::npos ? e : e - a));
      a = e == std::string::npos ? all.size() : e + 1;
    }
    for (size_t a = 0; got != "-" && a < got.size();) {
      size_t e = got.find(' ', a);
      const std::string one = got.substr(a, e == std::string::npos ? e : e - a);
      EXPECT_TRUE(expected.count(one)) << k << ": " << got;
      a = e == std::string::npos ? got.size() : e + 1;
    }
    EXPECT_EQ(check_block_graph(f.mi), "") << k;
    qt_free(f.mi);
  }
  EXPECT_TRUE(completed);
}

}  // namespace
