// Expression trees and expression removal: one table of expressions whose removal is asked for
// (with the records left afterwards), the effects that make a static read, an instanceof, a
// receiver field or an allocation stay, the shortening of a fresh object's null-check pop, the
// rows reached only through non-value producers, the search for loads of one local, chains left
// alone once the bytecode optimiser set MI_BCOPT_DF, and the debug formatter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bbattr.h"
#include "bcopt/expr_tree.h"
#include "minfo.h"
#include "quadgen/block_edge.h"
#include "support/bc_graph.h"
#include "vmrecords.h"

namespace {

// Classes and fields the rows name: initialised or not, allocation word set or not.
ClassBlock *fake_class(bool initialised, uint64_t alloc_word = 0) {
  auto *cb = static_cast<ClassBlock *>(calloc(1, sizeof(ClassBlock)));
  auto *m = static_cast<MethodBlock *>(calloc(1, sizeof(MethodBlock)));
  m->clazz = cb;
  cb->methods = m;
  cb->n_methods = 1;
  cb->name = "Fake";
  if (initialised) cb->flags = CB_FLAGS_INITIALIZED;
  cb->alloc_word = alloc_word;
  return cb;
}

FieldBlock *fake_field(ClassBlock *cb, uint16_t access) {
  auto *fb = static_cast<FieldBlock *>(calloc(1, sizeof(FieldBlock)));
  fb->clazz = cb;
  fb->signature = "I";
  fb->name = "f";
  fb->access = access;
  return fb;
}

ClassBlock *const kReady = fake_class(true);
ClassBlock *const kFresh = fake_class(false);
ClassBlock *const kHooked = fake_class(true, 1);

enum Setup : uint32_t {
  NONE = 0,
  STATIC_METHOD = 0x1,
  LOCAL0_STORED = 0x2,   // minfo.flags MI_NO_PRIVATIZE
  UNRESOLVED = 0x4,      // the row's marked record carries the unresolved bit
  VOLATILE = 0x8,        // the static read's field is volatile
  UNINITIALISED = 0x10,  // the static read's or allocation's class is not initialised
  ALLOC_HOOK = 0x20,     // the allocated class's allocation word is set
  POOL_ZERO = 0x40,      // the long constant is a pool slot (ldc2_w) holding 0
  POOL_SEVEN = 0x80,     // the long constant is a pool slot holding 7
};

const int64_t kPoolZero = 0, kPoolSeven = 7;

struct Row {
  const char *what;
  const char *code;  // B1 before its return; the root is its last record
  uint32_t setup;
  int marked;        // the record the setup's bits apply to (-1: none)
  uint64_t removable;
  const char *after;  // B1's records after a removal (act 1)
};

const char *const N = "OPC_OTHERS/5";

const Row kRows[] = {
    {"an addition of a local and a constant", "op:OPC_ILOAD/1 op:OPC_ICONST=2 op:OPC_IOP2/1", NONE, -1,
     1, "OPC_OTHERS/5 OPC_OTHERS/5 OPC_OTHERS/5"},
    // The expression under test is the operand of a root without effects of its own (a
    // negation, a conversion, an array length): only the operands' effects decide.
    {"a division by a local", "op:OPC_ILOAD/1 op:OPC_ILOAD/2 op:OPC_IOP2/12 op:OPC_IOP1/24", NONE, -1,
     0, nullptr},
    {"a division by 3", "op:OPC_ILOAD/1 op:OPC_ICONST=3 op:OPC_IOP2/12 op:OPC_IOP1/24", NONE, -1, 1,
     "OPC_OTHERS/5 OPC_OTHERS/5 OPC_OTHERS/5 OPC_OTHERS/5"},
    {"a division by 0", "op:OPC_ILOAD/1 op:OPC_ICONST=0 op:OPC_IOP2/12 op:OPC_IOP1/24", NONE, -1, 0,
     nullptr},
    {"a remainder of longs by 1", "op:OPC_LLOAD/1 op:OPC_LCONST=-1 op:OPC_LOP2/13 op:OPC_L2I", NONE,
     -1, 1, "OPC_OTHERS/5 OPC_OTHERS/5 OPC_OTHERS/5 OPC_OTHERS/5"},
    {"a remainder of longs by 0", "op:OPC_LLOAD/1 op:OPC_LCONST=0 op:OPC_LOP2/13 op:OPC_L2I", NONE,
     -1, 0, nullptr},
    // The constant word of a long loaded from the pool is the address of its slot.
    {"a remainder of longs by a pool constant 0", "op:OPC_LLOAD/1 op:OPC_LCONST op:OPC_LOP2/13 op:OPC_L2I",
     POOL_ZERO, -1, 0, nullptr},
    {"a remainder of longs by a pool constant 7", "op:OPC_LLOAD/1 op:OPC_LCONST op:OPC_LOP2/13 op:OPC_L2I",
     POOL_SEVEN, -1, 1, "OPC_OTHERS/5 OPC_OTHERS/5 OPC_OTHERS/5 OPC_OTHERS/5"},
    {"a root division by a local: the root's own effect is the caller's",
     "op:OPC_ILOAD/1 op:OPC_ILOAD/2 op:OPC_IOP2/12", NONE, -1, 1,
     "OPC_OTHERS/5 OPC_OTHERS/5 OPC_OTHERS/5"},
    {"a field of local 0", "op:OPC_ALOAD/0 op:OPC_IGETFIELD op:OPC_IOP1/24", NONE, -1, 1,
     "OPC_OTHERS/5 OPC_OTHERS/5 OPC_OTHERS/5"},
    {"a field of local 1", "op:OPC_ALOAD/1 op:OPC_IGETFIELD op:OPC_IOP1/24", NONE, -1, 0, nullptr},
    {"a field of local 0 in a static method", "op:OPC_ALOAD/0 op:OPC_IGETFIELD op:OPC_IOP1/24",
     STATIC_METHOD, -1, 0, nullptr},
    {"a field of local 0 once local 0 is stored", "op:OPC_ALOAD/0 op:OPC_IGETFIELD op:OPC_IOP1/24",
     LOCAL0_STORED, -1, 0, nullptr},
    {"an unresolved field of local 0", "op:OPC_ALOAD/0 op:OPC_IGETFIELD op:OPC_IOP1/24", UNRESOLVED, 1,
     0, nullptr},
    {"a root field read: only the operand counts", "op:OPC_ALOAD/1 op:OPC_IGETFIELD", NONE, -1, 1,
     "OPC_OTHERS/5 OPC_OTHERS/5"},
    {"newarray of 5", "op:OPC_ICONST=5 op:OPC_NEWARRAY op:OPC_ARRAYLENGTH", NONE, -1, 1,
     "OPC_OTHERS/5 OPC_OTHERS/5 OPC_OTHERS/5"},
    {"newarray of -1", "op:OPC_ICONST=-1 op:OPC_NEWARRAY op:OPC_ARRAYLENGTH", NONE, -1, 0, nullptr},
    {"newarray of a local count", "op:OPC_ILOAD/1 op:OPC_NEWARRAY op:OPC_ARRAYLENGTH", NONE, -1, 0,
     nullptr},
    {"an unresolved anewarray of 5", "op:OPC_ICONST=5 op:OPC_ANEWARRAY op:OPC_ARRAYLENGTH", UNRESOLVED,
     1, 0, nullptr},
    {"an aconst operand", "op:OPC_ACONST op:OPC_INSTANCEOF", NONE, -1, 0, nullptr},
    {"an array load", "op:OPC_ALOAD/1 op:OPC_ICONST op:OPC_IALOAD op:OPC_I2L", NONE, -1, 0, nullptr},
    {"a call", "op:OPC_IINVOKE op:OPC_IOP1/24", NONE, -1, 0, nullptr},
    {"a cast", "op:OPC_ALOAD/1 op:OPC_CHECKCAST op:OPC_ARRAYLENGTH", NONE, -1, 0, nullptr},
    {"operands before the block's first record", "op:OPC_ICONST=1 op:OPC_IOP2/1", NONE, -1, 0, nullptr},
    {"increments and no-operations in between",
     "op:OPC_ILOAD/1 op:OPC_IINC/1 nop op:OPC_ICONST=1 op:OPC_IOP2/2", NONE, -1, 1,
     "OPC_OTHERS/5 OPC_IINC OPC_OTHERS/5 OPC_OTHERS/5 OPC_OTHERS/5"},
    {"a store met where a value was expected", "op:OPC_ILOAD/1 op:OPC_ISTORE/2 op:OPC_IOP1/24", NONE, -1,
     0, nullptr},
    {"a shuffle met where a value was expected", "op:OPC_ILOAD/1 op:OPC_ILOAD/2 op:OPC_SWAP op:OPC_IOP2/1",
     NONE, -1, 0, nullptr},
    // Static reads initialise their class.
    {"a static read of an initialised class", "op:OPC_IGETSTATIC op:OPC_IOP1/24", NONE, 0, 1,
     "OPC_OTHERS/5 OPC_OTHERS/5"},
    {"a static read of a class not initialised", "op:OPC_IGETSTATIC op:OPC_IOP1/24", UNINITIALISED, 0,
     0, nullptr},
    {"an unresolved static read", "op:OPC_IGETSTATIC op:OPC_IOP1/24", UNRESOLVED, 0, 0, nullptr},
    {"a volatile static read", "op:OPC_IGETSTATIC op:OPC_IOP1/24", VOLATILE, 0, 0, nullptr},
    {"a static read as the root", "op:OPC_IGETSTATIC", NONE, 0, 1, "OPC_OTHERS/5"},
    {"a static read of a class not initialised as the root", "op:OPC_IGETSTATIC", UNINITIALISED, 0, 0,
     nullptr},
    // Type tests resolve their class when unresolved.
    {"a resolved instanceof", "op:OPC_ALOAD/1 op:OPC_INSTANCEOF op:OPC_IOP1/24", NONE, -1, 1,
     "OPC_OTHERS/5 OPC_OTHERS/5 OPC_OTHERS/5"},
    {"an unresolved instanceof", "op:OPC_ALOAD/1 op:OPC_INSTANCEOF op:OPC_IOP1/24", UNRESOLVED, 1, 0,
     nullptr},
    // Allocations.
    {"an allocation of an initialised class", "op:OPC_NEW op:OPC_INSTANCEOF", NONE, 0, 1,
     "OPC_OTHERS/5 OPC_OTHERS/5"},
    {"an allocation of a class not yet initialised", "op:OPC_NEW op:OPC_INSTANCEOF", UNINITIALISED, 0, 1,
     "OPC_OTHERS/3 OPC_OTHERS/5"},
    {"an allocation whose allocation word is set", "op:OPC_NEW op:OPC_INSTANCEOF", ALLOC_HOOK, 0, 0,
     nullptr},
    {"an unresolved allocation", "op:OPC_NEW op:OPC_INSTANCEOF", UNRESOLVED, 0, 0, nullptr},
};

struct Built {
  BcGraph g;
  uint32_t root;
  Built(const Row &r)
      : g(std::string("B1: ") + r.code + " return", 4, 4, (r.setup & STATIC_METHOD) != 0) {
    root = g.block(1)->n_cattr - 2;
    g.mi->flags |= MI_BCOPT_DF;
    if (r.setup & LOCAL0_STORED) g.mi->flags |= MI_NO_PRIVATIZE;
    for (uint32_t i = 0; i <= root; i++) {
      cattr *c = g.at(1, i);
      const unsigned op = cattr_opcode(c);
      if (op >= OPC_IGETSTATIC && op <= OPC_AGETSTATIC) {
        ClassBlock *cb = (r.setup & UNINITIALISED) ? kFresh : kReady;
        c->ref = reinterpret_cast<uint64_t>(fake_field(cb, (r.setup & VOLATILE) ? ACC_VOLATILE : 0));
      } else if (op == OPC_NEW) {
        c->target = reinterpret_cast<uint64_t>((r.setup & ALLOC_HOOK)      ? kHooked
                                               : (r.setup & UNINITIALISED) ? kFresh
                                                                           : kReady);
      } else if (op == OPC_LCONST && (r.setup & (POOL_ZERO | POOL_SEVEN))) {
        c->constant = reinterpret_cast<uint64_t>((r.setup & POOL_ZERO) ? &kPoolZero : &kPoolSeven);
      } else if (op == OPC_IINVOKE) {
        c->subop_h1 = 0;  // no argument words
      }
    }
    if (r.marked >= 0 && (r.setup & UNRESOLVED)) g.at(1, uint32_t(r.marked))->word0 |= CA_UNRESOLVED;
  }
};

std::string bytes_of(const minfo *mi, uint32_t b) {
  std::string s;
  const bbattr *bb = mi->bbattr[b];
  for (uint32_t i = 0; i < bb->n_cattr; i++) s.append(reinterpret_cast<const char *>(bb->cattr[i]), sizeof(cattr));
  return s;
}

TEST(ExprTree, Removal) {
  for (const Row &r : kRows) {
    SCOPED_TRACE(r.what);
    {
      // The test changes nothing.
      Built t(r);
      const std::string before = bytes_of(t.g.mi, 1);
      EXPECT_EQ(Delete_BytecodeTree(t.g.mi, 1, t.root, 0), r.removable);
      EXPECT_EQ(bytes_of(t.g.mi, 1), before);
    }
    Built t(r);
    const std::string before = bytes_of(t.g.mi, 1);
    EXPECT_EQ(Delete_BytecodeTree(t.g.mi, 1, t.root, 1), r.removable);
    if (!r.removable) {
      EXPECT_EQ(bytes_of(t.g.mi, 1), before);
      continue;
    }
    std::string after = r.after;
    EXPECT_EQ(bc_ops(t.g.mi, 1), after + " OPC_OTHERS/1");
    // A class-initialisation record names the class through its method block's first word.
    for (uint32_t i = 0; i <= t.root; i++) {
      const cattr *c = t.g.at(1, i);
      if (cattr_opcode(c) == OPC_OTHERS && cattr_kind(c) == 3) {
        ASSERT_NE(c->subop, 0u);
        EXPECT_EQ(*reinterpret_cast<ClassBlock *const *>(c->subop), kFresh);
      }
    }
  }
}

TEST(ExprTree, OutOfRange) {
  BcGraph g("B1: op:OPC_ILOAD/1 op:OPC_POP\nB2: return deleted", 1, 2);
  EXPECT_EQ(Delete_BytecodeTree(g.mi, 1, 5, 0), 0u);
  EXPECT_EQ(Delete_BytecodeTree(g.mi, 2, 0, 0), 0u);
  EXPECT_EQ(Delete_BytecodeTree(g.mi, 9, 0, 0), 0u);
}

// A fresh object duplicated and null-checked by a one-word pop: the duplicate and the pop become
// no-operations even in a test, and the allocation decides. With a count other than 1 the pair
// is not stack-neutral: the walk fails and nothing changes.
TEST(ExprTree, AllocationBehindANullCheckPop) {
  for (uint16_t count : {1, 2}) {
    SCOPED_TRACE(count);
    BcGraph g("B1: op:OPC_NEW op:OPC_DUP op:OPC_POPN op:OPC_INSTANCEOF return", 3, 2);
    g.at(1, 0)->target = reinterpret_cast<uint64_t>(kReady);
    g.at(1, 2)->subop_h0 = count;
    cattr_set_kind(g.at(1, 2), 1);
    const std::string before = bytes_of(g.mi, 1);
    EXPECT_EQ(Delete_BytecodeTree(g.mi, 1, 3, 0), count == 1 ? 1u : 0u);
    if (count == 1) {
      EXPECT_EQ(bc_ops(g.mi, 1), "OPC_NEW OPC_OTHERS/5 OPC_OTHERS/5 OPC_INSTANCEOF OPC_OTHERS/1");
      EXPECT_EQ(Delete_BytecodeTree(g.mi, 1, 3, 1), 1u);
      EXPECT_EQ(bc_ops(g.mi, 1), "OPC_OTHERS/5 OPC_OTHERS/5 OPC_OTHERS/5 OPC_OTHERS/5 OPC_OTHERS/1");
    } else {
      EXPECT_EQ(bytes_of(g.mi, 1), before);
    }
  }
}

// The rows of stores, field stores and pops: reached only through producers of stack values, which
// none of them is; a debug build says so, a release build acts on the row.
TEST(ExprTree, NonValueRoots) {
  struct {
    const char *code;
    uint64_t removable;
  } rows[] = {
      {"op:OPC_LLOAD/1 op:OPC_POP2", 1},                       // one two-word operand
      {"op:OPC_ILOAD/1 op:OPC_ILOAD/2 op:OPC_POP2", 1},         // two one-word operands
      {"op:OPC_ILOAD/1 op:OPC_POP", 1},
      {"op:OPC_ILOAD/1 op:OPC_ICONST op:OPC_IOP2/12 op:OPC_ISTORE/2", 0},
      {"op:OPC_ALOAD/0 op:OPC_ICONST op:OPC_IPUTFIELD", 1},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.code);
    BcGraph g(std::string("B1: ") + r.code + " return", 4, 4);
    g.mi->flags |= MI_BCOPT_DF;
    const uint32_t root = g.block(1)->n_cattr - 2;
#ifdef NDEBUG
    EXPECT_EQ(Delete_BytecodeTree(g.mi, 1, root, 0), r.removable);
#else
    EXPECT_DEATH(Delete_BytecodeTree(g.mi, 1, root, 0), "");
#endif
  }
}

// The search for loads of one local: found, with its definition chain and whether that chain is a
// single position; a found load under an effect fails the walk.
TEST(ExprTree, SearchForALocal) {
  struct {
    const char *code;
    bool single;
    uint32_t flags;
  } rows[] = {
      {"op:OPC_ILOAD/3 op:OPC_ICONST=1 op:OPC_IOP2/1", false, TREE_CTX_FOUND},
      {"op:OPC_ILOAD/3 op:OPC_ICONST=1 op:OPC_IOP2/1", true, TREE_CTX_FOUND | TREE_CTX_SINGLE_DEF},
      {"op:OPC_ILOAD/2 op:OPC_ICONST=1 op:OPC_IOP2/1", false, 0},
      {"op:OPC_ILOAD/3 op:OPC_ILOAD/2 op:OPC_IOP2/12", false, TREE_CTX_FOUND | TREE_CTX_FAILED},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.code);
    BcGraph g(std::string("B1: ") + r.code + " return", 2, 4);
    if (r.single) g.at(1, 0)->word0 |= RC_INLINE_A;
    BcTreeT root{};
    BcTreeT *ops[2] = {};
    root.count = 1;
    root.operands = ops;
    root.block = g.block(1);
    root.position = g.slot(1, 3);
    BcTreeCtxT ctx{3, 0, nullptr};
    cattr **low = create_tree(g.mi, &ctx, &root, 0, g.slot(1, 2));
    EXPECT_EQ(ctx.flags, r.flags);
    if (r.flags & TREE_CTX_FOUND) {
      EXPECT_EQ(ctx.chain, &g.at(1, 0)->slot[0].value);
    }
    if (!(r.flags & TREE_CTX_FAILED)) {
      EXPECT_EQ(low, g.slot(1, 0));
      ASSERT_NE(ops[0], nullptr);
      EXPECT_EQ(ops[0]->count, 2);
    }
  }
}

// Loads leave the use chains of their definitions, unless the bytecode optimiser has set
// MI_BCOPT_DF (reference chains are no longer kept): then no chain is touched.
TEST(ExprTree, ChainsLeftAloneUnderTheBytecodeOptimiser) {
  for (bool df : {false, true}) {
    SCOPED_TRACE(df ? "MI_BCOPT_DF" : "chains kept");
    BcGraph g("B1: op:OPC_ICONST op:OPC_ISTORE/1 op:OPC_ILOAD/1 op:OPC_ICONST=2 op:OPC_IOP2/1 return", 2, 2);
    if (df) g.mi->flags |= MI_BCOPT_DF;
    cattr *store = g.at(1, 1), *load = g.at(1, 2);
    store->word0 |= RC_INLINE_A;
    refchain_set_inline(&store->slot[0].value, refchain_position(1, 2));
    load->word0 |= RC_INLINE_A;
    refchain_set_inline(&load->slot[0].value, refchain_position(1, 1));
    EXPECT_EQ(Delete_BytecodeTree(g.mi, 1, 4, 1), 1u);
    EXPECT_EQ(refchain_inline(&store->slot[0].value), df ? refchain_position(1, 2) : 0u);
  }
}

TEST(ExprTree, Formatter) {
  BcGraph g("B1: op:OPC_ALOAD/0 op:OPC_IGETFIELD op:OPC_ILOAD/2 op:OPC_IOP2/12 op:OPC_I2L return", 3, 3);
  BcTreeT root{};
  BcTreeT *ops[1] = {};
  root.count = 1;
  root.operands = ops;
  root.block = g.block(1);
  root.position = g.slot(1, 4);
  BcTreeCtxT ctx{0xffff, 0, nullptr};
  create_tree(g.mi, &ctx, &root, 0, g.slot(1, 3));
  char buf[64];
  const size_t n = show_tree(buf, sizeof buf, &root);
  EXPECT_STREQ(buf, "I2L Idiv I2 IGetF A0 ");
  EXPECT_EQ(n, strlen(buf));
  char small[6];
  EXPECT_EQ(show_tree(small, sizeof small, &root), n);
  EXPECT_STREQ(small, "I2L I");
}

}  // namespace
