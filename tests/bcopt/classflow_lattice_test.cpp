// Class flow's table, lattice and iteration on hand-made contexts: lookups (preloaded names,
// final classes, by-name fill, flag words, the 64-id cap), GetFirstBit, the one-class and non-null
// queries, the flow-function operations, growth of flow functions, the method entry state, and
// the iteration against a naive fixed point on random graphs with loops, handlers, subroutines
// and blocks that pass nothing on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bbattr.h"
#include "classflow.h"
#include "dataflow.h"
#include "host/vamo.h"
#include "minfo.h"
#include "support/bc_graph.h"
#include "support/random_graph.h"
#include "vmrecords.h"

namespace {

ClassBlock *fake_class(const char *name, uint16_t access = 0) {
  auto *cb = static_cast<ClassBlock *>(calloc(1, sizeof(ClassBlock)));
  cb->name = name;
  cb->access = access;
  return cb;
}

ClassBlock *const kObject = fake_class("java/lang/Object");
ClassBlock *const kString = fake_class("java/lang/String", ACC_FINAL);
ClassBlock *const kClass = fake_class("java/lang/Class", ACC_FINAL);
ClassBlock *const kFoo = fake_class("Foo");
ClassBlock *const kFinalBar = fake_class("Bar", ACC_FINAL);

// The preloaded classes of the VM, as the compiler reads them.
struct Preloaded {
  ClassBlock *object = kObject, *string = kString, *klass = kClass;
  Preloaded() {
    vamo_classJavaLangObject = reinterpret_cast<void **>(&object);
    vamo_classJavaLangString = reinterpret_cast<void **>(&string);
    vamo_classJavaLangClass = reinterpret_cast<void **>(&klass);
  }
  ~Preloaded() { vamo_classJavaLangObject = vamo_classJavaLangString = vamo_classJavaLangClass = nullptr; }
};

// A context over a one-block method with its own table; the sets of block 1 are the queries'.
struct Ctx {
  BcGraph g{"B1: return", 2, 8};
  Preloaded pre;
  ClassTable table{nullptr, 1, 0};
  int16_t v2l[8];
  uint16_t l2v[8];
  ClassflowBlockT blocks[3]{};
  ClassSet sets[3][16]{};
  ClassflowInfoT ctx{};
  Ctx() {
    memset(v2l, 0xff, sizeof v2l);
    ctx = ClassflowInfoT{&table, g.df, blocks, nullptr, v2l, l2v, 0, g.mi->dfs, int32_t(g.mi->n_dfs), nullptr};
    for (int b = 0; b < 3; b++) blocks[b].sets = sets[b];
  }
  uint64_t id(ClassBlock *cb, const char *name, uint32_t flags) {
    ClassTableEntry key{cb, name, int32_t(strlen(name)), flags, nullptr};
    return GetID_ClassTable(g.mi, &table, &key, g.df);
  }
  const ClassTableEntry &entry(uint64_t i) const { return table.entries[i]; }
  // Local `local` holds `set` at block 1's entry.
  void hold(uint32_t local, ClassSet set) { *classflow_in(&ctx, 1, classflow_var(&ctx, local)) = set; }
};

ClassSet set_of(std::initializer_list<uint64_t> ids) {
  ClassSet s = 0;
  for (uint64_t i : ids) s |= classset_of(i);
  return s;
}

// ---------------------------------------------------------------------------------------------
// The table.

TEST(ClassflowTable, PreloadedNamesFinalClassesAndFlagWords) {
  Ctx c;
  ClassTableEntry key{nullptr, "java/lang/String", 16, CF_DECLARED, nullptr};
  const uint64_t s = GetID_ClassTable(c.g.mi, &c.table, &key, c.g.df);
  EXPECT_EQ(s, 1u);
  EXPECT_EQ(c.entry(s).cb, kString);
  EXPECT_EQ(c.entry(s).flags, CF_EXACT);  // exact replaces declared
  EXPECT_EQ(key.cb, kString);
  const uint64_t k = c.id(nullptr, "java/lang/Class", 0);
  EXPECT_EQ(c.entry(k).cb, kClass);
  EXPECT_EQ(c.entry(k).flags, CF_EXACT);
  const uint64_t o = c.id(nullptr, "java/lang/Object", CF_DECLARED);
  EXPECT_EQ(c.entry(o).cb, kObject);
  EXPECT_EQ(c.entry(o).flags, CF_DECLARED);
  EXPECT_EQ(c.table.capacity, 64);
  EXPECT_EQ(c.entry(0).cb, nullptr);
  EXPECT_EQ(c.entry(0).flags, 0u);
  // The same lookup again answers the old id.
  EXPECT_EQ(c.id(nullptr, "java/lang/String", CF_DECLARED), s);

  // A final class's block makes the key exact before the search.
  ClassTableEntry bar{kFinalBar, "Bar", 3, CF_DECLARED | CF_NONNULL, nullptr};
  const uint64_t b = GetID_ClassTable(c.g.mi, &c.table, &bar, c.g.df);
  EXPECT_EQ(bar.flags, CF_EXACT | CF_NONNULL);
  EXPECT_EQ(c.entry(b).flags, CF_EXACT | CF_NONNULL);

  // Two flag words, two ids; a lookup by name fills the key's class block from the table.
  const uint64_t f1 = c.id(kFoo, "Foo", CF_DECLARED);
  const uint64_t f2 = c.id(kFoo, "Foo", CF_DECLARED | CF_NONNULL);
  EXPECT_NE(f1, f2);
  ClassTableEntry byname{nullptr, "Foo", 3, CF_DECLARED, nullptr};
  EXPECT_EQ(GetID_ClassTable(c.g.mi, &c.table, &byname, c.g.df), f1);
  EXPECT_EQ(byname.cb, kFoo);

  // A nameless entry is resolved by a later lookup with a class block of that name, even when
  // the flags then differ.
  const uint64_t q = c.id(nullptr, "Qux", CF_DECLARED);
  EXPECT_EQ(c.entry(q).cb, nullptr);
  ClassBlock *qux = fake_class("Qux", ACC_FINAL);
  const uint64_t q2 = c.id(qux, "Qux", CF_NONNULL);
  EXPECT_NE(q, q2);
  EXPECT_EQ(c.entry(q).cb, qux);
  EXPECT_EQ(c.entry(q).flags, CF_EXACT);  // strengthened: the class is final
  // Arrays of final classes and of primitives are exact.
  EXPECT_EQ(c.entry(c.id(nullptr, "[I", CF_DECLARED)).flags, CF_EXACT);
  EXPECT_EQ(c.entry(c.id(nullptr, "[LFoo;", CF_DECLARED)).flags, CF_DECLARED);
}

TEST(ClassflowTable, SixtyThreeClassesThenIdZero) {
  Ctx c;
  std::vector<std::string> names;
  for (int i = 0; i < 64; i++) names.push_back("C" + std::to_string(i));
  for (int i = 0; i < 63; i++) EXPECT_EQ(c.id(nullptr, names[i].c_str(), CF_DECLARED), uint64_t(i + 1));
  EXPECT_EQ(c.table.count, 64);
  EXPECT_EQ(c.id(nullptr, names[63].c_str(), CF_DECLARED), 0u);
  EXPECT_EQ(c.table.count, 64);
  EXPECT_EQ(c.id(nullptr, names[5].c_str(), CF_DECLARED), 6u);  // old ones are still found
}

// ---------------------------------------------------------------------------------------------
// Queries.

TEST(ClassflowQueries, GetFirstBit) {
  Ctx c;
  const uint64_t sd = c.id(nullptr, "java/lang/Object", CF_DECLARED);
  const uint64_t se = c.id(nullptr, "java/lang/Object", CF_EXACT);
  const uint64_t in = c.id(nullptr, "java/lang/Integer", CF_DECLARED);
  EXPECT_EQ(GetFirstBit(c.g.mi, &c.ctx, set_of({sd, se})), sd);
  EXPECT_EQ(GetFirstBit(c.g.mi, &c.ctx, set_of({se})), se);
  EXPECT_EQ(GetFirstBit(c.g.mi, &c.ctx, 0), 0u);
  EXPECT_EQ(GetFirstBit(c.g.mi, &c.ctx, set_of({0, sd})), 0u);
  const uint32_t bad = JitBadFirstBit;
  EXPECT_EQ(GetFirstBit(c.g.mi, &c.ctx, set_of({sd, in})), 0u);
  EXPECT_EQ(JitBadFirstBit, bad + 1);
}

TEST(ClassflowQueries, OneClassAndNonNull) {
  Ctx c;
  ClassBlock *baz = fake_class("Baz");
  const uint64_t decl = c.id(nullptr, "Baz", CF_DECLARED);                  // known by name only
  const uint64_t exact_nameless = c.id(nullptr, "Baz", CF_EXACT | CF_NONNULL);
  const uint64_t exact = c.id(baz, "Baz", CF_EXACT);                         // resolves the others
  c.table.entries[decl].cb = c.table.entries[exact_nameless].cb = nullptr;   // keep them nameless
  const uint64_t tested = c.id(baz, "Baz", CF_DECLARED | CF_TESTED | CF_NONNULL);
  const uint64_t tested2 = c.id(baz, "Baz", CF_EXACT | CF_TESTED | CF_NONNULL);
  const uint64_t nn = c.id(baz, "Baz", CF_DECLARED | CF_NONNULL);
  const uint64_t arg = c.id(baz, "Baz", CF_DECLARED | CF_PREEXIST | 2);
  const uint64_t other = c.id(kFoo, "Foo", CF_EXACT | CF_NONNULL);
  minfo *mi = c.g.mi;
  crinfo request{};
  struct Row {
    const char *what;
    ClassSet set;
    int exact, single;
    bool npreexist;
    int64_t one;     // the representative id, -1 none
    uint64_t nonnull;
  } rows[] = {
      {"one declared member", set_of({decl}), 0, 0, false, int64_t(decl), 0},
      {"two classes", set_of({decl, other}), 0, 0, false, -1, 0},
      {"any class", set_of({0, decl}), 0, 0, false, -1, 0},
      {"empty", 0, 0, 0, false, -1, 0},
      {"exact: a member not exact", set_of({decl, exact}), 1, 0, false, -1, 0},
      {"exact: both exact, the one with a class block", set_of({exact_nameless, exact}), 1, 0, false,
       int64_t(exact), 0},
      {"not exact: the exact member wins", set_of({decl, exact}), 0, 0, false, int64_t(exact), 0},
      {"a member without the tested mark is preferred", set_of({exact, tested}), 0, 0, false,
       int64_t(exact), 0},
      {"tested first member is replaced", set_of({tested, nn}), 0, 0, false, int64_t(nn), 1},
      {"tested first member replaced by a possibly null one", set_of({tested, decl}), 0, 0, false,
       int64_t(decl), 0},
      {"two tested members", set_of({tested, tested2}), 0, 0, false, -1, 0},
      {"non-null representative, a possibly null member", set_of({exact_nameless, decl}), 0, 0,
       false, int64_t(exact_nameless), 0},
      {"single: a preexisting argument", set_of({arg}), 0, 1, false, int64_t(arg), 0},
      {"single: two members", set_of({arg, exact}), 0, 1, false, -1, 0},
      {"single: not preexisting", set_of({exact}), 0, 1, false, -1, 0},
      {"single under NPREEXISTENCE", set_of({arg}), 0, 1, true, -1, 0},
      {"non-null: exact non-null other class", set_of({other}), 0, 0, false, int64_t(other), 1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    request.options[1] = r.npreexist ? 0x2000 : 0;
    mi->crinfo = &request;
    c.hold(1, r.set);
    const ClassTableEntry *e = IsOnlyOneClass(mi, &c.ctx, 1, 1, r.exact, r.single);
    EXPECT_EQ(e ? e - c.table.entries : -1, r.one);
    EXPECT_EQ(IsOnlyNonNull(mi, &c.ctx, 1, 1, r.exact, r.single), r.nonnull);
    mi->crinfo = nullptr;
  }
  // An untracked local.
  EXPECT_EQ(IsOnlyOneClass(mi, &c.ctx, 1, 5, 0, 0), nullptr);
  EXPECT_EQ(IsOnlyNonNull(mi, &c.ctx, 1, 5, 0, 0), 0u);
}

// One member is a fresh object, the other a field read that may be null: the object is not known
// to be non-null, whichever member stands for the class.
TEST(ClassflowQueries, NonNullNeedsEveryMember) {
  Ctx c;
  const uint64_t fresh = c.id(kFoo, "Foo", CF_EXACT | CF_NONNULL);
  const uint64_t field = c.id(kFoo, "Foo", CF_DECLARED);
  c.hold(1, set_of({fresh, field}));
  ASSERT_NE(IsOnlyOneClass(c.g.mi, &c.ctx, 1, 1, 0, 0), nullptr);
  EXPECT_EQ(IsOnlyNonNull(c.g.mi, &c.ctx, 1, 1, 0, 0), 0u);
  c.hold(1, set_of({field, fresh}));  // the same set; the order of ids does not matter
  EXPECT_EQ(IsOnlyNonNull(c.g.mi, &c.ctx, 1, 1, 0, 0), 0u);
  c.hold(1, set_of({fresh}));
  EXPECT_EQ(IsOnlyNonNull(c.g.mi, &c.ctx, 1, 1, 0, 0), 1u);
}

TEST(ClassflowQueries, BitTexts) {
  EXPECT_STREQ(Conv_bit_base(10, 0xA000000000000000ull | classset_of(9)), "10100000 01");
  EXPECT_STREQ(Conv_bit_base(0, ~0ull), "");
  EXPECT_EQ(strlen(Conv_bit_base(100, 0)), 64u + 7u);
  const uint64_t words[2] = {0x5, 0x1};
  EXPECT_STREQ(Conv_bit_bitvector(3, words), "101");
  EXPECT_EQ(Conv_bit_bitvector(66, words)[64 + 8], '1');
}

// ---------------------------------------------------------------------------------------------
// Flow functions.

TEST(ClassflowFlow, Operations) {
  Ctx c;
  const uint64_t arr = c.id(nullptr, "[[Ljava/lang/Object;", CF_DECLARED);
  const uint64_t foo = c.id(kFoo, "Foo", CF_EXACT);
  const int32_t a = classflow_var(&c.ctx, 2), x = classflow_var(&c.ctx, 3), y = classflow_var(&c.ctx, 4);
  ClassflowBlockT &b = c.blocks[1];
  *classflow_in(&c.ctx, 1, a) = set_of({arr});
  *classflow_in(&c.ctx, 1, x) = set_of({foo});
  classflow_append(c.g.mi, &c.ctx, 1, {CFOP_ELEMENT, uint16_t(y), uint16_t(a), 0});
  ClassflowDeferT d{};
  EXPECT_EQ(ExecuteFlowFunc(c.g.mi, &c.ctx, 1, &d), 1u);
  const uint64_t row = GetFirstBit(c.g.mi, &c.ctx, *classflow_out(&c.ctx, 1, y));
  EXPECT_EQ(std::string(c.entry(row).name, c.entry(row).length), "[Ljava/lang/Object;");
  EXPECT_EQ(c.entry(row).flags, CF_DECLARED);
  b.ops[0].extra = 1;
  ExecuteFlowFunc(c.g.mi, &c.ctx, 1, &d);
  const uint64_t elem = GetFirstBit(c.g.mi, &c.ctx, *classflow_out(&c.ctx, 1, y));
  EXPECT_EQ(c.entry(elem).cb, kObject);
  b.ops[0].extra = 2;  // no '[' there
  ExecuteFlowFunc(c.g.mi, &c.ctx, 1, &d);
  EXPECT_EQ(*classflow_out(&c.ctx, 1, y), CLASSSET_ANY);
  b.ops[0].operand = uint16_t(x);  // not an array
  ExecuteFlowFunc(c.g.mi, &c.ctx, 1, &d);
  EXPECT_EQ(*classflow_out(&c.ctx, 1, y), CLASSSET_ANY);

  // Set, copy after set, the last deferred fact, an id past 63, then "any" for every variable.
  b.nops = 0;
  classflow_append(c.g.mi, &c.ctx, 1, {CFOP_SET, uint16_t(x), uint16_t(arr), 0});
  classflow_append(c.g.mi, &c.ctx, 1, {CFOP_COPY, uint16_t(y), uint16_t(x), 0});
  classflow_append(c.g.mi, &c.ctx, 1, {CFOP_DEFER, uint16_t(x), 7, int16_t(foo)});
  classflow_append(c.g.mi, &c.ctx, 1, {CFOP_DEFER, uint16_t(y), 2, int16_t(arr)});
  classflow_append(c.g.mi, &c.ctx, 1, {CFOP_SET, uint16_t(a), 64, 0});
  EXPECT_EQ(ExecuteFlowFunc(c.g.mi, &c.ctx, 1, &d), 1u);
  EXPECT_EQ(*classflow_out(&c.ctx, 1, x), set_of({arr}));
  EXPECT_EQ(*classflow_out(&c.ctx, 1, y), set_of({arr}));
  EXPECT_EQ(*classflow_out(&c.ctx, 1, a), 0u);
  EXPECT_EQ(d.var, uint16_t(y));
  EXPECT_EQ(d.block, 2);
  EXPECT_EQ(d.id, uint8_t(arr));
  EXPECT_EQ(ExecuteFlowFunc(c.g.mi, &c.ctx, 1, &d), 0u);  // nothing changes the second time
  classflow_append(c.g.mi, &c.ctx, 1, {CFOP_ANY, 0, 0, 0});
  EXPECT_EQ(ExecuteFlowFunc(c.g.mi, &c.ctx, 1, &d), 1u);
  for (int32_t v : {a, x, y}) EXPECT_EQ(*classflow_out(&c.ctx, 1, v), CLASSSET_ANY);
}

TEST(ClassflowFlow, GrowthSixteenThirtyTwoSixtyFour) {
  Ctx c;
  ClassflowBlockT &b = c.blocks[1];
  std::vector<int32_t> caps;
  for (int i = 0; i < 33; i++) {
    classflow_append(c.g.mi, &c.ctx, 1, {CFOP_SET, 0, uint16_t(i), 0});
    if (i == 0 || i == 16 || i == 32) caps.push_back(b.capacity);
  }
  EXPECT_EQ(caps, (std::vector<int32_t>{16, 32, 64}));
  EXPECT_EQ(b.nops, 33);
  for (int i = 0; i < 33; i++) EXPECT_EQ(b.ops[i].operand, i);
}

// The entry state: {op 4}, `this`, then the reference arguments by slot.
std::string entry_ops(Ctx &c) {
  std::string s;
  const ClassflowBlockT &b = c.blocks[0];
  for (int k = 0; k < b.nops; k++) {
    const ClassflowOpT &o = b.ops[k];
    s += (k ? " " : "") + std::to_string(o.op);
    if (o.op == CFOP_SET) {
      const ClassTableEntry &e = c.entry(o.operand);
      char flags[16];
      snprintf(flags, sizeof flags, "%x", e.flags);
      s += ":L" + std::to_string(c.l2v[o.dest]) + "=" + std::string(e.name, e.length) + "/" + flags;
    }
  }
  return s;
}

TEST(ClassflowFlow, MethodEntryState) {
  struct Row {
    const char *sig;
    bool is_static;
    const char *ops;
  } rows[] = {
      {"(J[ILjava/lang/String;)V", true, "4 0:L2=[I/44000002 0:L3=java/lang/String/44000003"},
      {"(IJ)V", true, "4"},
      {"(IJ)V", false, "4 0:L0=Test/c000000"},
      {"([[LFoo;D[J)LFoo;", false, "4 0:L0=Test/c000000 0:L1=[[LFoo;/4000001 0:L4=[J/44000004"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.sig);
    Ctx c;
    c.g.mb.signature = r.sig;
    c.g.mb.access = r.is_static ? ACC_STATIC : 0;
    set_method_args_type(c.g.mi, &c.ctx);
    EXPECT_EQ(entry_ops(c), r.ops);
  }
}

// ---------------------------------------------------------------------------------------------
// The iteration against a naive fixed point.

// The naive solver: every block in the order, again and again until nothing changes, with the
// iterator's feeding rules (exceptional edges and handler entries give "any", blocks with 0x2000
// and not 0x100000 in their second flag word feed nothing, a deferred fact replaces the variable
// of a successor with one predecessor and joins into others).
std::vector<ClassSet> naive(minfo *mi, ClassflowInfoT *ctx) {
  const uint32_t nbb = mi->n_bb;
  const int32_t n = ctx->nvars;
  std::vector<ClassSet> in(nbb * n, 0), out(nbb * n, 0);
  for (bool again = true; again;) {
    again = false;
    std::vector<ClassSet> before_in = in, before_out = out;
    for (uint32_t k = 0; k < mi->n_dfs; k++) {
      const uint32_t b = mi->dfs[k];
      for (int32_t v = 0; v < n; v++) out[b * n + v] = in[b * n + v];
      ClassflowDeferT d{0, 0, 0};
      const ClassflowBlockT &r = ctx->blocks[b];
      for (int i = 0; i < r.nops; i++) {
        const ClassflowOpT &o = r.ops[i];
        if (o.op == CFOP_SET) out[b * n + o.dest] = classset_of(o.operand);
        if (o.op == CFOP_COPY) out[b * n + o.dest] = out[b * n + o.operand];
        if (o.op == CFOP_DEFER) d = {o.dest, o.operand, uint8_t(o.extra)};
        if (o.op == CFOP_ANY)
          for (int32_t v = 0; v < n; v++) out[b * n + v] = CLASSSET_ANY;
      }
      const bbattr *bb = mi->bbattr[b];
      if (!((bb->flags2 & 0x2000) && !(bb->flags2 & 0x100000))) {
        for (uint32_t i = 0; i < bb_n_succ(mi, bb); i++) {
          const int32_t s = bb->succ[i];
          const bool exceptional = s < 0 || (b == 0 && i >= 1 && i <= mi->n_ehandler);
          const uint32_t t = uint32_t(s < 0 ? -s : s);
          for (int32_t v = 0; v < n; v++)
            in[t * n + v] = exceptional ? CLASSSET_ANY : in[t * n + v] | out[b * n + v];
        }
      }
      if (d.id) {
        ClassSet &x = in[d.block * n + d.var];
        x = mi->bbattr[d.block]->n_pred == 1 ? classset_of(d.id) : x | classset_of(d.id);
      }
    }
    again = before_in != in || before_out != out;
  }
  std::vector<ClassSet> all;
  for (uint32_t b = 0; b < nbb; b++)
    for (int32_t v = 0; v < n; v++) {
      all.push_back(in[b * n + v]);
      all.push_back(out[b * n + v]);
    }
  return all;
}

TEST(ClassflowIteration, AgreesWithNaiveFixedPoint) {
  int handlers_checked = 0, deferred = 0;
  for (uint64_t seed = 1; seed <= 150; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomGraphOptions opt;
    opt.body_blocks = 4 + int(seed % 12);
    opt.handlers = int(seed % 3);
    opt.subroutines = int(seed % 4 == 0);
    opt.pass_nothing = 10;
    opt.negate = 5;
    RandomGraph rg = rg_generate(seed, opt);
    minfo *mi = rg.mi;
    mi->wmem_df = jit_wmem_init(0);
    auto *df = static_cast<dfinfo *>(jit_wmem_alloc(0, mi->wmem_df, sizeof(dfinfo)));
    memset(df, 0, sizeof *df);
    df->arena.unit = DF_ARENA_UNIT;
    std::mt19937_64 rng(seed);
    const int32_t nvars = 1 + int32_t(seed % 4);
    ClassTable table{nullptr, 1, 0};
    std::vector<ClassflowBlockT> blocks(mi->n_bb);
    std::vector<int16_t> v2l(nvars, 0);
    std::vector<uint16_t> l2v(nvars, 0);
    ClassflowInfoT ctx{&table, df, blocks.data(), nullptr, v2l.data(), l2v.data(), int16_t(nvars),
                       mi->dfs, int32_t(mi->n_dfs), nullptr};
    bg_guarded([&] {
      for (uint32_t b = 0; b < mi->n_bb; b++) {
        const int nops = int(rng() % 4);
        for (int i = 0; i < nops; i++) {
          const int op = int(rng() % 10);
          const uint16_t dest = uint16_t(rng() % nvars);
          const bbattr *bb = mi->bbattr[b];
          if (op < 5) {
            classflow_append(mi, &ctx, b, {CFOP_SET, dest, uint16_t(1 + rng() % 8), 0});
          } else if (op < 8) {
            classflow_append(mi, &ctx, b, {CFOP_COPY, dest, uint16_t(rng() % nvars), 0});
          } else if (op == 8 && b > 0 && bb_n_succ(mi, bb) > 0 && bb->succ[0] > 0) {
            const int32_t t = bb->succ[rng() % bb_n_succ(mi, bb)];
            if (t > 0) classflow_append(mi, &ctx, b, {CFOP_DEFER, dest, uint16_t(t), int16_t(1 + rng() % 8)});
          } else if (rng() % 4 == 0) {
            classflow_append(mi, &ctx, b, {CFOP_ANY, 0, 0, 0});
          }
        }
      }
      Classflow_Iter_Dataflow_B(mi, &ctx);
    });
    // Sets that hold id 0 all say "nothing known"; where an exceptional edge's "any" lands among
    // the joins depends on the order of visits.
    auto known = [](ClassSet s) { return (s & CLASSSET_ANY) ? CLASSSET_ANY : s; };
    std::vector<ClassSet> want = naive(mi, &ctx);
    for (ClassSet &s : want) s = known(s);
    std::vector<ClassSet> got;
    for (uint32_t b = 0; b < mi->n_bb; b++)
      for (int32_t v = 0; v < nvars; v++) {
        got.push_back(known(*classflow_in(&ctx, b, v)));
        got.push_back(known(*classflow_out(&ctx, b, v)));
      }
    EXPECT_EQ(got, want);
    // Handler entries know nothing of any variable.
    const bbattr *entry = mi->bbattr[0];
    for (uint32_t i = 1; i <= mi->n_ehandler && i < entry->n_succ; i++) {
      const int32_t h = entry->succ[i];
      for (int32_t v = 0; v < nvars; v++) EXPECT_NE(*classflow_in(&ctx, h, v) & CLASSSET_ANY, 0u);
      handlers_checked++;
    }
    for (uint32_t b = 0; b < mi->n_bb; b++)
      for (int i = 0; i < blocks[b].nops; i++) deferred += blocks[b].ops[i].op == CFOP_DEFER;
    bg_free(mi);
  }
  EXPECT_GT(handlers_checked, 50);
  EXPECT_GT(deferred, 50);
}

// A deferred fact replaces the variable's set in a successor with one predecessor and joins into
// one with two.
TEST(ClassflowIteration, DeferredFactsByPredecessorCount) {
  for (bool two : {false, true}) {
    SCOPED_TRACE(two ? "two predecessors" : "one predecessor");
    Preloaded pre;
    BcGraph g(two ? "B1: if B3\nB2: goto B3\nB3: return" : "B1: if B3\nB2: return\nB3: return", 2, 4);
    ClassTable table{nullptr, 1, 0};
    std::vector<ClassflowBlockT> blocks(g.mi->n_bb);
    int16_t v2l[4];
    uint16_t l2v[4];
    memset(v2l, 0xff, sizeof v2l);
    ClassflowInfoT ctx{&table, g.df, blocks.data(), nullptr, v2l, l2v, 0, g.mi->dfs, int32_t(g.mi->n_dfs), nullptr};
    g.run([&] {
      const uint64_t foo = [&] {
        ClassTableEntry k{kFoo, "Foo", 3, CF_DECLARED, nullptr};
        return GetID_ClassTable(g.mi, &table, &k, g.df);
      }();
      const uint64_t tested = [&] {
        ClassTableEntry k{kFoo, "Foo", 3, CF_DECLARED | CF_TESTED | CF_NONNULL, nullptr};
        return GetID_ClassTable(g.mi, &table, &k, g.df);
      }();
      const int32_t x = classflow_var(&ctx, 1);
      classflow_append(g.mi, &ctx, 0, {CFOP_SET, uint16_t(x), uint16_t(foo), 0});
      classflow_append(g.mi, &ctx, 1, {CFOP_DEFER, uint16_t(x), 3, int16_t(tested)});
      Classflow_Iter_Dataflow_B(g.mi, &ctx);
      EXPECT_EQ(*classflow_in(&ctx, 3, x), two ? set_of({foo, tested}) : set_of({tested}));
      EXPECT_EQ(*classflow_in(&ctx, 2, x), set_of({foo}));
      return 0;
    });
  }
}

}  // namespace
