// Facts about locals gathered by the operand-stack simulation: parameter boolean-ness, load and
// store type bits, first accesses in block tables, the store mark, reference origins dropped by
// stores, and the not-boolean bit of int stores, including copies whose source becomes non-boolean
// later in the trace (a loop's back edge).
#include <gtest/gtest.h>

#include <vector>

#include "bbattr.h"
#include "minfo.h"
#include "quadgen/regalloc.h"
#include "support/stack_code.h"
#include "vmrecords.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Parameters.

struct SigCase {
  const char *signature;
  uint16_t access;
  uint16_t nlocals;
  std::vector<int> not_bool;  // slots with 0x200 afterwards
};
const SigCase kSignatures[] = {
    // I: 0; J: 1, 2; Z: 3 (cleared); [[Ljava/lang/String;: 4; D: 5, 6.
    {"(IJZ[[Ljava/lang/String;D)V", ACC_STATIC, 7, {0, 1, 2, 4, 5, 6}},
    // The same shifted by the receiver in slot 0, which is left alone.
    {"(IJZ[[Ljava/lang/String;D)V", 0, 8, {1, 2, 3, 5, 6, 7}},
    // A primitive array, then a boolean; a class name, then a byte.
    {"([IZLjava/lang/Object;B)V", ACC_STATIC, 4, {0, 2, 3}},
    {"(ZZ)Z", ACC_STATIC, 2, {}},
};

TEST(LocalFacts, ParameterBooleanness) {
  for (const SigCase &c : kSignatures) {
    SCOPED_TRACE(std::string(c.signature) + (c.access ? " static" : " instance"));
    minfo *mi = sc_build({"B1: return\n", 1, c.nlocals, c.signature, c.access});
    lv_entry *t = sc_method_table(mi);
    // The receiver's slot holds a marker; the listed slots start clear and the boolean ones with
    // the bit, so that both setting and clearing show.
    auto listed = [&](int s) {
      for (int n : c.not_bool)
        if (n == s) return true;
      return false;
    };
    for (int s = 0; s < c.nlocals; s++)
      t[s].flags = (s == 0 && !c.access) ? 0x1234u : listed(s) ? 0u : (uint32_t)LV_NOT_BOOL;
    bool_type_init_for_local_vars(mi, t);
    for (int s = 0; s < c.nlocals; s++) {
      if (s == 0 && !c.access) {
        EXPECT_EQ(t[0].flags, 0x1234u) << "receiver slot";
        continue;
      }
      EXPECT_EQ((t[s].flags & LV_NOT_BOOL) != 0, listed(s)) << "slot " << s;
    }
    sc_free(mi);
  }
}

// ---------------------------------------------------------------------------------------------
// Type bits in the method table.

TEST(LocalFacts, LoadAndStoreTypeBits) {
  minfo *mi = sc_build({"B1: return\n"
                        "C1: iload 0; istore 0; lload 1; lstore 1; fload 3; fstore 3; dload 4; dstore 4; "
                        "aload 6; astore 6; eload h1=7; estore h1=7; syncenter h1=8; syncexit h1=8; "
                        "eaload/3 9; ret 10\n",
                        2, 11});
  lv_entry *t = nullptr;
  ASSERT_EQ(sc_regalloc(mi, &t), 0);
  const uint32_t want[11] = {0x30000001, 0x30000020, 0, 0x30000400, 0x30000800, 0,
                             0x30000002, 0x30000002, 0x30000020, 0x10000002, 0x10000002};
  for (int l = 0; l < 11; l++) EXPECT_EQ(t[l].flags, want[l]) << "local " << l;
  sc_free(mi);
}

// A reference store ORs the stored entry's kind in; a stored new object or array counts in the
// array-use entry of the local (word 2; a new array in word 3 too).
TEST(LocalFacts, ReferenceStoresOfNewObjectsAndArrays) {
  minfo *mi = sc_build({"B1: return\nC1: new 0; astore 0; iconst 3; newarray 10; astore 1; return\n", 1, 2});
  lv_entry *t = nullptr;
  ASSERT_EQ(sc_regalloc(mi, &t), 0);
  EXPECT_EQ(t[0].flags, 0x20000000u | LV_REF | LV_NEWOBJ);
  EXPECT_EQ(t[1].flags, 0x20000000u | LV_REF | LV_ARRAY);
  EXPECT_EQ(t[2 + 0].w2, 1u);
  EXPECT_EQ(t[2 + 0].w3, 0u);
  EXPECT_EQ(t[2 + 1].w2, 1u);
  EXPECT_EQ(t[2 + 1].w3, 1u);
  sc_free(mi);
}

// A synchronized instance method's returns use the receiver (its monitor); a static one's do not.
TEST(LocalFacts, SynchronizedReturnsLoadTheReceiver) {
  const struct {
    uint16_t access;
    const char *code;
    uint32_t local0;
  } cases[] = {
      {ACC_SYNCHRONIZED, "iconst 1; ireturn", 0x10000002},
      {ACC_SYNCHRONIZED, "return", 0x10000002},
      {ACC_SYNCHRONIZED | ACC_STATIC, "iconst 1; ireturn", 0},
      {0, "return", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    minfo *mi = sc_build({"B1: return\n", 1, 1, "()I", c.access});
    sc_code(mi, 1, c.code);
    lv_entry *t = nullptr;
    ASSERT_EQ(sc_regalloc(mi, &t), 0);
    EXPECT_EQ(t[0].flags, c.local0);
    sc_free(mi);
  }
}

// ---------------------------------------------------------------------------------------------
// Block tables (attached by the test; a last-chance compile keeps them).

TEST(LocalFacts, FirstAccessInBlockTables) {
  minfo *mi = sc_build({"B1: return\n"
                        "C1: iload 0; istore 1; iconst 1; istore 0; iinc 2 h1=1; iconst 1; stld/10 3; pop; "
                        "iload 4; iinc 4 h1=1; return\n",
                        1, 5});
  mi->flags |= MI_LAST_CHANCE;
  lv_entry *b = sc_attach_block_table(mi, 1);
  lv_entry *t = nullptr;
  ASSERT_EQ(sc_regalloc(mi, &t), 0);
  ASSERT_EQ(mi->bbattr[1]->lvtab, b);
  EXPECT_EQ(b[0].flags, 0x70000001u);  // loaded first, then stored
  EXPECT_EQ(b[1].flags, 0xa0000001u);  // stored first
  EXPECT_EQ(b[2].flags, 0x70000001u);  // iinc: a load and a store, the load first
  EXPECT_EQ(b[3].flags, 0xb0000001u);  // store and load: the store first
  EXPECT_EQ(b[4].flags, 0x70000001u);  // a load, then an iinc
  // The method table has no first-access bits; an iinc makes its local non-boolean.
  EXPECT_EQ(t[0].flags, 0x30000001u);
  EXPECT_EQ(t[1].flags, 0x20000001u);
  EXPECT_EQ(t[2].flags, 0x30000201u);
  EXPECT_EQ(t[3].flags, 0x30000001u);
  EXPECT_EQ(t[4].flags, 0x30000201u);
  sc_free(mi);
}

// Without a last-chance compile the simulation drops block tables attached before it.
TEST(LocalFacts, BlockTablesAreDroppedOutsideLastChance) {
  minfo *mi = sc_build({"B1: return\nC1: iload 0; istore 0; return\n", 1, 1});
  sc_attach_block_table(mi, 1);
  ASSERT_EQ(sc_regalloc(mi), 0);
  EXPECT_EQ(mi->bbattr[1]->lvtab, nullptr);
  sc_free(mi);
}

TEST(LocalFacts, StoreMark) {
  const struct {
    const char *flags;
    const char *code;
    bool marked;
  } cases[] = {
      {"", "iconst 0; istore 0 h1=2", true},
      {"", "iconst 0; istore 0", false},
      {"", "lconst 0; lstore 0 h1=2", true},
      {"", "fconst 0; fstore 0 h1=2", true},
      {"", "dconst 0; dstore 0 h1=2", true},
      {"", "aconst; astore 0 h1=2", true},
      {"", "iconst 0; stld/10 0 h1=2; pop", true},
      {"flags=0x8001", "iconst 0; istore 0 h1=2", false},        // innermost-loop member
      {"flags=0x40008001", "iconst 0; istore 0 h1=2", true},     // ... inside a subroutine body
      {"flags=0x8000", "iconst 0; istore 0 h1=2", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.flags) + " " + c.code);
    minfo *mi = sc_build({(std::string("B1: return ") + c.flags + "\n").c_str(), 2, 2});
    sc_code(mi, 1, std::string(c.code) + "; return");
    mi->flags |= MI_LAST_CHANCE;
    lv_entry *b = sc_attach_block_table(mi, 1);
    lv_entry *t = nullptr;
    ASSERT_EQ(sc_regalloc(mi, &t), 0);
    EXPECT_EQ((t[0].flags & LV_STORE_MARK) != 0, c.marked);
    EXPECT_EQ((b[0].flags & LV_STORE_MARK) != 0, c.marked);
    sc_free(mi);
  }
}

// A store to local k drops the origin of every reference entry loaded from k still on the stack
// (two-word stores and monitor entries also k + 1); int entries loaded from k keep it.
TEST(LocalFacts, StoreDropsReferenceOrigins) {
  const struct {
    const char *code;
    std::vector<int64_t> origins;
  } cases[] = {
      {"aload 1; iload 2; aconst; astore 1; iconst 9; istore 2", {-1, 2}},
      {"aload 3; aload 1; lconst 0; lstore 2", {-1, 1}},
      {"aload 2; aload 4; dconst 0; dstore 3", {2, -1}},
      {"aload 1; aload 2; aload 3; syncenter h1=1", {-1, -1, 3}},
      {"aload 1; iconst 0; stld/10 1; pop", {-1}},
      {"aload 1; aconst; astore 2", {1}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    minfo *mi = sc_build({"B1: return\n", 4, 5});
    sc_code(mi, 1, c.code);
    sc_trace_result r = sc_trace(mi, 1);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.stack.size(), c.origins.size());
    for (size_t k = 0; k < c.origins.size(); k++) EXPECT_EQ(r.stack[k].origin, c.origins[k]) << k;
    sc_free(mi);
  }
}

// ---------------------------------------------------------------------------------------------
// Not-boolean bit of int stores. Locals: 0 an int parameter, 1 a boolean parameter, 2 the store.

TEST(LocalFacts, IntStoreNotBoolean) {
  const struct {
    const char *code;
    bool not_bool;
  } cases[] = {
      {"iconst 0; istore 2", false},
      {"iconst 1; istore 2", false},
      {"iconst 2; istore 2", true},
      {"iconst -1; istore 2", true},
      {"iload 2; istore 2", false},  // the same local
      {"iload 1; istore 2", false},  // a local without the bit
      {"iload 0; istore 2", true},   // a local with it
      {"iload 1; iop1 26; istore 2", false},
      {"iload 0; iop1 48; istore 2", false},
      {"iload 1; iop1 24; istore 2", true},
      {"iload 1; iload 1; iop2 1; istore 2", true},
      {"iconst 3; iconst 0; istore 2; istore 1", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    minfo *mi = sc_build({"B1: return\n", 2, 3, "(IZ)V"});
    sc_code(mi, 1, std::string(c.code) + "; return");
    lv_entry *t = nullptr;
    ASSERT_EQ(sc_regalloc(mi, &t), 0);
    EXPECT_EQ((t[2].flags & LV_NOT_BOOL) != 0, c.not_bool);
    sc_free(mi);
  }
}

// A value whose producer is lost at a join counts as non-boolean, even a constant 0 on both paths.
TEST(LocalFacts, IntStoreAfterAJoin) {
  minfo *mi = sc_build({"B1: if B3\nB2: fall\nB3: return\n"
                        "C1: iconst 0; iload 0; icmp1 B3 h0=2\n"
                        "C2: nop\n"
                        "C3: istore 2; return\n",
                        2, 3, "(IZ)V"});
  lv_entry *t = nullptr;
  ASSERT_EQ(sc_regalloc(mi, &t), 0);
  EXPECT_TRUE(t[2].flags & LV_NOT_BOOL);
  sc_free(mi);
}

// static int loop() { int x = 0, y = 0; while (c()) { y = x; y = (y == 0) ? 1 : 0; x = 5; } return y; }
// javac:   0: iconst_0 istore_0 iconst_0 istore_1
//          4: invokestatic c()Z  ifeq 27
//         10: iload_0 istore_1 iload_1 ifne 20  iconst_1 goto 21  20: iconst_0
//         21: istore_1 iconst_5 istore_0 goto 4
//         27: iload_1 ireturn
const char *kLoopAsCompiled =
    "B1: fall\nB2: if B7\nB3: if B5\nB4: goto B6\nB5: fall\nB6: goto B2\nB7: return\n"
    "C1: iconst 0; istore 0; iconst 0; istore 1\n"
    "C2: iinvoke nargs=0; icmp1 B7 h0=2\n"
    "C3: iload 0; istore 1; iload 1; icmp1 B5 h0=3\n"
    "C4: iconst 1; goto B6\n"
    "C5: iconst 0\n"
    "C6: istore 1; iconst 5; istore 0; goto B2\n"
    "C7: iload 1; ireturn\n";
// The same with the not idiom folded into the loop body (y = !y in one operation), as the
// bytecode optimiser leaves it.
const char *kLoopFolded =
    "B1: fall\nB2: if B4\nB3: goto B2\nB4: return\n"
    "C1: iconst 0; istore 0; iconst 0; istore 1\n"
    "C2: iinvoke nargs=0; icmp1 B4 h0=2\n"
    "C3: iload 0; istore 1; iload 1; iop1 26; istore 1; iconst %d; istore 0; goto B2\n"
    "C4: iload 1; ireturn\n";

std::string loop_folded(int x_value) {
  char buf[512];
  snprintf(buf, sizeof buf, kLoopFolded, x_value);
  return buf;
}

TEST(LocalFacts, NotBooleanReachesCopiesMadeBeforeTheBackEdge) {
  {
    SCOPED_TRACE("as compiled");
    minfo *mi = sc_build({kLoopAsCompiled, 2, 2, "()I"});
    lv_entry *t = nullptr;
    ASSERT_EQ(sc_regalloc(mi, &t), 0);
    EXPECT_TRUE(t[0].flags & LV_NOT_BOOL);
    EXPECT_TRUE(t[1].flags & LV_NOT_BOOL);
    sc_free(mi);
  }
  {
    // y = x is traced while x is still 0 or 1; x = 5 comes later on the back edge.
    SCOPED_TRACE("folded, x = 5");
    std::string text = loop_folded(5);
    minfo *mi = sc_build({text.c_str(), 2, 2, "()I"});
    lv_entry *t = nullptr;
    ASSERT_EQ(sc_regalloc(mi, &t), 0);
    EXPECT_TRUE(t[0].flags & LV_NOT_BOOL);
    EXPECT_TRUE(t[1].flags & LV_NOT_BOOL);
    EXPECT_EQ(mi->bool_copies, nullptr);  // per attempt only
    sc_free(mi);
  }
  {
    SCOPED_TRACE("folded, x = 1: stays boolean");
    std::string text = loop_folded(1);
    minfo *mi = sc_build({text.c_str(), 2, 2, "()I"});
    lv_entry *t = nullptr;
    ASSERT_EQ(sc_regalloc(mi, &t), 0);
    EXPECT_FALSE(t[0].flags & LV_NOT_BOOL);
    EXPECT_FALSE(t[1].flags & LV_NOT_BOOL);
    sc_free(mi);
  }
}

// Copies in a chain: z = y; y = x; x = 7 (traced in that order) make all three non-boolean.
TEST(LocalFacts, NotBooleanFollowsChainsOfCopies) {
  minfo *mi = sc_build({"B1: fall\nB2: if B4\nB3: goto B2\nB4: return\n"
                        "C1: iconst 0; istore 0; iconst 0; istore 1; iconst 0; istore 2\n"
                        "C2: iinvoke nargs=0; icmp1 B4 h0=2\n"
                        "C3: iload 1; istore 2; iload 0; istore 1; iconst 7; istore 0; goto B2\n"
                        "C4: return\n",
                        1, 3, "()V"});
  lv_entry *t = nullptr;
  ASSERT_EQ(sc_regalloc(mi, &t), 0);
  for (int l = 0; l < 3; l++) EXPECT_TRUE(t[l].flags & LV_NOT_BOOL) << "local " << l;
  sc_free(mi);
}

// Straight-line code keeps the bits the trace gives.
TEST(LocalFacts, StraightLineCopiesKeepTheirBits) {
  const struct {
    const char *signature;
    bool not_bool;
  } cases[] = {{"(I)V", true}, {"(Z)V", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.signature);
    minfo *mi = sc_build({"B1: return\nC1: iload 0; istore 1; iload 1; istore 2; return\n", 1, 3, c.signature});
    lv_entry *t = nullptr;
    ASSERT_EQ(sc_regalloc(mi, &t), 0);
    EXPECT_EQ((t[1].flags & LV_NOT_BOOL) != 0, c.not_bool);
    EXPECT_EQ((t[2].flags & LV_NOT_BOOL) != 0, c.not_bool);
    sc_free(mi);
  }
}

}  // namespace
