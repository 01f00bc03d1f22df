// Invocation parameter analysis over hand-made callers and callees: the parameter records of the
// common analysis, the read-only analysis and the conversion tables, their renumbering into an outer
// frame, the argument-transfer code, and the replication of inlined-frame entries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "bytecode_method.h"
#include "frontend/call_sites.h"
#include "host/code_memory.h"
#include "host/pipeline.h"
#include "inliner/ctree.h"
#include "inliner/params.h"
#include "opcodes.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

uint8_t hi(uint16_t v) { return uint8_t(v >> 8); }
uint8_t lo(uint16_t v) { return uint8_t(v); }

// One class A with the callees; `code` calls them through A's pool.
struct Fixture {
  ClassBlock *cb;
  MethodBlock *none, *wide, *bump, *priv, *twoargs, *lng;
  uint16_t m_none, m_wide, m_bump, m_priv, m_twoargs, m_lng;
  Fixture() {
    bct::environment();
    cb = bct::new_class("A");
    // Long enough not to be tiny (40 bytes); none writes its argument slots but bump.
    none = bct::new_method(cb, "none", "()V", ACC_PUBLIC | ACC_STATIC, body({}));
    wide = bct::new_method(cb, "wide", "(JI)V", ACC_PUBLIC | ACC_STATIC, body({opc_iconst_1, opc_istore, 4}), 5);
    bump = bct::new_method(cb, "bump", "(I)V", ACC_PUBLIC | ACC_STATIC, body({opc_iinc, 0, 1}));
    priv = bct::new_method(cb, "peer", "(LA;)V", ACC_PRIVATE, body({}));
    twoargs = bct::new_method(cb, "two", "(ID)V", ACC_PUBLIC | ACC_STATIC, body({}));
    lng = bct::new_method(cb, "lng", "(J)V", ACC_PUBLIC | ACC_STATIC, body({opc_iconst_0, opc_istore_2}));
    bct::Pool p(cb);
    m_none = p.method("A", "none", "()V", none);
    m_wide = p.method("A", "wide", "(JI)V", wide);
    m_bump = p.method("A", "bump", "(I)V", bump);
    m_priv = p.method("A", "peer", "(LA;)V", priv);
    m_twoargs = p.method("A", "two", "(ID)V", twoargs);
    m_lng = p.method("A", "lng", "(J)V", lng);
    p.finish();
  }
  static Bytes body(Bytes head) {
    Bytes b = head;
    while (b.size() < 39) b.push_back(opc_nop);
    b.push_back(opc_return);
    return b;
  }
};

Fixture &fx() {
  static Fixture f;
  return f;
}

Bytes call(uint8_t op, uint16_t index) { return {op, hi(index), lo(index)}; }

// A caller of class A with code, prescanned and analysed as the root is.
struct Caller {
  MethodBlock *mb;
  bct::Compile c;
  crinfo request{};
  Caller(Bytes code, const char *sig = "(JI)V", uint16_t access = ACC_PUBLIC | ACC_STATIC)
      : mb(bct::new_method(fx().cb, "m", sig, access, code)), c(mb) {
    request.mb = mb;
    c.mi->crinfo = &request;
    c.mia->_crinfo = &request;
    EXPECT_EQ(c.prescan(), 0);
    int left = bg_guarded([&] { parameter_analysis_on_bytecode_for_common_information(c.mis, c.mia); });
    EXPECT_EQ(left, 0);
  }
  milist *site(uint32_t pc) {
    for (milist *r = c.mis->callee; r; r = r->next)
      if (r->pc == pc) return r;
    return nullptr;
  }
  // The callee's summary as the call-tree builder makes it, then the site's table.
  MIsinfoT *table(milist *r) {
    MIsinfoT *s = nullptr;
    int left = bg_guarded([&] {
      s = mi_prescan_a_method(c.mi, milist_target_mb(r), c.mis, &c.mia->_root_mct, fake_vm_ee());
      r->target = s;
      r->flags = (r->flags & ~MIL_TARGET_MASK) | MIL_TARGET_MISINFO;
      parameter_analysis_for_lvar_table(r, c.mis, c.mia);
    });
    EXPECT_EQ(left, 0);
    return s;
  }
};

std::string ops(cattr **out, int n) {
  std::string s;
  for (int i = 0; i < n; i++) {
    s += (i ? " " : "") + std::string(OPC_names[cattr_opcode(out[i])]);
    if (cattr_opcode(out[i]) != OPC_POP && cattr_opcode(out[i]) != OPC_POP2) s += "/" + std::to_string(out[i]->subop_h0);
  }
  return s;
}

TEST(ParameterAnalysis, NoArgumentsGiveAOneEntryTable) {
  Caller k(call(opc_invokestatic, fx().m_none) + Bytes{opc_return});
  milist *r = k.site(0);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->param, nullptr);
  EXPECT_EQ(r->param->np, 0);
  ASSERT_NE(r->param->conv_values, nullptr);
  EXPECT_EQ(int64_t(r->param->conv_values[0]), -1);
  // The transfer: the removed no-operation, or the class check alone.
  cattr *out[4];
  int n = gen_bytecode_for_method_arglist_core(k.c.mi, r, out, 5, 1, 1, nullptr, 0);
  ASSERT_EQ(n, 1);
  EXPECT_TRUE(cattr_is_nop(out[0]));
  EXPECT_TRUE(out[0]->oflags & OF_REMOVED);
  EXPECT_EQ(out[0]->slot[0].reg, OPND_REG_NONE);
  n = gen_bytecode_for_method_arglist_core(k.c.mi, r, out, 5, 1, 1, fx().none, 3);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(cattr_opcode(out[0]), unsigned(OPC_OTHERS));
  EXPECT_EQ(cattr_kind(out[0]), 3u);
  EXPECT_EQ(out[0]->subop, reinterpret_cast<uint64_t>(fx().none));
  EXPECT_EQ(out[0]->frame_supplement, 3);
}

TEST(ParameterAnalysis, LongAliasAndAnOverwrittenConstant) {
  // lload_0 iload_2 invokestatic wide(JI)V; iconst_5 invokestatic bump(I)V; return
  Bytes code = {opc_lload_0, opc_iload_2};
  code = code + call(opc_invokestatic, fx().m_wide) + Bytes{opc_iconst_5} + call(opc_invokestatic, fx().m_bump) +
         Bytes{opc_return};
  Caller k(code);
  milist *w = k.site(2), *b = k.site(6);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(w->param->np, 2);
  EXPECT_EQ(w->param->kinds[0], 0x53 | MIP_LOCAL | MIP_LOCAL_KEPT | MIP_SAME_SLOT);
  EXPECT_EQ(w->param->kinds[1], 0x11 | MIP_LOCAL | MIP_LOCAL_KEPT | MIP_SAME_SLOT);
  EXPECT_EQ(w->param->a0, -1);  // a long is no receiver local
  k.table(w);
  EXPECT_TRUE(w->flags2 & MIL2_PARAM_DONE);
  const uint8_t *F = w->param->conv_flags;
  const uint64_t *V = w->param->conv_values;
  ASSERT_NE(F, nullptr);
  // Both slots of the long alias locals 0 and 1, the int local 2; later locals move down by 3.
  EXPECT_EQ(F[0], CONV_ALIAS);
  EXPECT_EQ(F[1], CONV_ALIAS);
  EXPECT_EQ(F[2], CONV_ALIAS);
  EXPECT_EQ(int64_t(V[0]), 0);
  EXPECT_EQ(int64_t(V[1]), 1);
  EXPECT_EQ(int64_t(V[2]), 2);
  EXPECT_EQ(int64_t(V[3]), -4);
  // The constant argument of bump, which writes its slot: a new local, no longer a constant.
  EXPECT_EQ(b->param->kinds[0] & (MIP_CONSTANT | MIP_NOT_WRITTEN), MIP_CONSTANT);
  k.table(b);
  EXPECT_EQ(b->param->kinds[0] & (MIP_CONSTANT | MIP_NOT_WRITTEN), 0);
  EXPECT_EQ(b->param->conv_flags[0], CONV_NEW_LOCAL);
  EXPECT_EQ(int64_t(b->param->conv_values[0]), -1);
  EXPECT_EQ(int64_t(b->param->conv_values[1]), -1);
  // The transfers: analysed, nothing of wide is stored (base 0: in its own slots, popped); plain,
  // every argument is stored from the last.
  cattr *out[8];
  int n = gen_bytecode_for_method_arglist_core(k.c.mi, w, out, 0, 1, 1, nullptr, 0);
  EXPECT_EQ(ops(out, n), "OPC_POP OPC_POP2");
  n = gen_bytecode_for_method_arglist_core(k.c.mi, w, out, 6, 1, 0, nullptr, 0);
  EXPECT_EQ(ops(out, n), "OPC_ISTORE/8 OPC_LSTORE/6");
  n = gen_bytecode_for_method_arglist_core(k.c.mi, b, out, 6, 1, 1, nullptr, 0);
  EXPECT_EQ(ops(out, n), "OPC_ISTORE/6");
}

TEST(ParameterAnalysis, ALongAliasMovesLaterLocalsDownByTwo) {
  // lload_2 invokestatic lng(J)V: both slots alias locals 2 and 3; the callee's own local 2 lives
  // in base + 2 - 2.
  Bytes code = {opc_lload_2};
  code = code + call(opc_invokestatic, fx().m_lng) + Bytes{opc_return};
  Caller k(code, "(JJ)V");
  milist *r = k.site(1);
  ASSERT_NE(r, nullptr);
  k.table(r);
  EXPECT_EQ(r->param->conv_flags[0], CONV_ALIAS);
  EXPECT_EQ(r->param->conv_flags[1], CONV_ALIAS);
  EXPECT_EQ(int64_t(r->param->conv_values[0]), 2);
  EXPECT_EQ(int64_t(r->param->conv_values[1]), 3);
  EXPECT_EQ(int64_t(r->param->conv_values[2]), -3);
  cattr *out[4];
  int n = gen_bytecode_for_method_arglist_core(k.c.mi, r, out, 9, 1, 1, nullptr, 0);
  EXPECT_EQ(ops(out, n), "OPC_POP2");
}

TEST(ParameterAnalysis, ConstantsTheCalleeNeverWrites) {
  // iconst_2 dconst_1 invokestatic two(ID)V: three constant slots, the double's second with 0.
  Bytes code = {opc_iconst_2, opc_dconst_1};
  code = code + call(opc_invokestatic, fx().m_twoargs) + Bytes{opc_return};
  Caller k(code);
  milist *r = k.site(2);
  ASSERT_NE(r, nullptr);
  k.table(r);
  const uint8_t *F = r->param->conv_flags;
  const uint64_t *V = r->param->conv_values;
  EXPECT_EQ(F[0], CONV_CONSTANT);
  EXPECT_EQ(F[1], CONV_CONSTANT);
  EXPECT_EQ(F[2], CONV_CONSTANT);
  ASSERT_NE(V[0], 0u);
  ASSERT_NE(V[1], 0u);
  EXPECT_EQ(V[2], 0u);
  EXPECT_EQ(cattr_opcode(reinterpret_cast<cattr *>(V[0])), unsigned(OPC_ICONST));
  EXPECT_EQ(cattr_opcode(reinterpret_cast<cattr *>(V[1])), unsigned(OPC_DCONST));
  EXPECT_EQ(int64_t(V[3]), -4);
}

TEST(ParameterAnalysis, SelfSitesGetNoTable) {
  Bytes code = {opc_iconst_5};
  code = code + call(opc_invokestatic, fx().m_bump) + Bytes{opc_return};
  Caller k(code);
  milist *r = k.site(1);
  ASSERT_NE(r, nullptr);
  r->flags |= MIL_SELF_RECURSIVE;
  k.table(r);
  EXPECT_EQ(r->param->conv_flags, nullptr);
  EXPECT_TRUE(r->flags2 & MIL2_PARAM_DONE);
  EXPECT_EQ(r->param->kinds[0] & MIP_NOT_WRITTEN, 0);
}

TEST(ParameterAnalysis, ReceiverOverwrittenBeforeTheCall) {
  // o.peer(o = q): aload_1 aload_2 dup astore_1 invokespecial peer; return
  Bytes code = {opc_aload_1, opc_aload_2, opc_dup, opc_astore_1};
  code = code + call(opc_invokespecial, fx().m_priv) + Bytes{opc_return};
  Caller k(code, "(LA;LA;)V", ACC_PUBLIC);
  milist *r = k.site(4);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->param, nullptr);
  EXPECT_EQ(r->param->kinds[0] & (MIP_LOCAL | MIP_LOCAL_KEPT), MIP_LOCAL);
  // The local it was loaded from holds another object at the call: no receiver local.
  EXPECT_EQ(r->param->a0, -1);
  // The null test reads the callee's local 0, where the transfer stored the old receiver.
  cattr *out[8];
  int n = gen_bytecode_for_method_arglist_core(k.c.mi, r, out, 6, 1, 0, nullptr, 2);
  EXPECT_EQ(ops(out, n), "OPC_ASTORE/7 OPC_ASTORE/6 OPC_ALOAD/6 OPC_POPN/1");
  EXPECT_EQ(cattr_kind(out[3]), 1u);
  EXPECT_EQ(out[3]->frame_supplement, 2);
  // A receiver kept in its local: the null test reads that local.
  Bytes code2 = {opc_aload_1, opc_aload_2};
  code2 = code2 + call(opc_invokespecial, fx().m_priv) + Bytes{opc_return};
  Caller k2(code2, "(LA;LA;)V", ACC_PUBLIC);
  milist *r2 = k2.site(2);
  ASSERT_NE(r2, nullptr);
  EXPECT_EQ(r2->param->a0, 1);
  n = gen_bytecode_for_method_arglist_core(k2.c.mi, r2, out, 6, 1, 0, nullptr, 0);
  EXPECT_EQ(ops(out, n), "OPC_ASTORE/7 OPC_ASTORE/6 OPC_ALOAD/1 OPC_POPN/1");
  // The caller's own this: no null test.
  Bytes code3 = {opc_aload_0, opc_aload_2};
  code3 = code3 + call(opc_invokespecial, fx().m_priv) + Bytes{opc_return};
  Caller k3(code3, "(LA;LA;)V", ACC_PUBLIC);
  milist *r3 = k3.site(2);
  ASSERT_NE(r3, nullptr);
  EXPECT_TRUE(r3->param->kinds[0] & MIP_RECEIVER_THIS);
  n = gen_bytecode_for_method_arglist_core(k3.c.mi, r3, out, 6, 1, 0, nullptr, 0);
  EXPECT_EQ(ops(out, n), "OPC_ASTORE/7 OPC_ASTORE/6");
}

TEST(ParameterAnalysis, VirtualCallsOfObjectMethodsOnThis) {
  bct::environment();
  struct Row {
    const char *cls;
    int kind;
  } rows[] = {{"java/lang/Object", 9}, {"java/lang/ObjectX", 8}, {"java/lang/Objec", 8}};
  for (const Row &row : rows) {
    ClassBlock *cb = bct::new_class(row.cls);
    bct::Pool(cb).finish();
    MethodBlock *m = bct::new_method(cb, "m", "()V", ACC_PUBLIC, {opc_return});
    MIsinfoT s{};
    s.mb = m;
    milist r{};
    r.flags = 9 | MIL_CLASS_VIRTUAL;
    MIparamT p{};
    p.np = 1;
    p.a0 = 0;
    r.param = &p;
    analyze_invokevirtualobject(&r, &s);
    EXPECT_EQ(int(r.flags & MIL_KIND_MASK), row.kind) << row.cls;
    // A receiver that is a constant, or another local: the kind stays.
    r.flags = 9 | MIL_CLASS_VIRTUAL;
    p.a0 = 1;
    analyze_invokevirtualobject(&r, &s);
    EXPECT_EQ(int(r.flags & MIL_KIND_MASK), 9) << row.cls;
  }
}

TEST(ParameterAnalysis, RenumberingIntoAnOuterFrame) {
  // The enclosing body: 3 argument slots at base 10; slot 0 aliases caller local 4, slot 1 holds a
  // constant, slot 2 is a new local (shift -2); later locals shift by -2.
  cattr constant{};
  const uint8_t F[4] = {CONV_ALIAS, CONV_CONSTANT, CONV_NEW_LOCAL, 0};
  const uint64_t V[4] = {4, reinterpret_cast<uint64_t>(&constant), uint64_t(int64_t(-2)), uint64_t(int64_t(-2))};
  MethodBlock *callee = bct::new_method(fx().cb, "c3", "(III)V", ACC_PUBLIC | ACC_STATIC, {opc_return});
  auto site = [&](int32_t a0) {
    auto *r = new milist{};
    r->flags = MIL_BINDABLE | MIL_CLASS_NONVIRTUAL | MIL_TARGET_MB;
    r->target = callee;
    auto *p = new MIparamT{};
    p->np = 1;
    p->a0 = a0;
    p->conv_flags = new uint8_t[4]{CONV_ALIAS, CONV_ALIAS, CONV_ALIAS, 0};
    p->conv_values = new uint64_t[4]{0, 1, 5, uint64_t(int64_t(-1))};
    r->param = p;
    return r;
  };
  milist *x = site(0);
  update_a_convtbl_for_inlining(x, nullptr, 10, 3, F, V, 0);
  EXPECT_EQ(x->param->a0, 4);  // the alias
  EXPECT_FALSE(x->flags2 & MIL2_CONST_RECEIVER);
  // Aliases of the site's own table: 0 -> 4, 1 -> the constant, 5 (>= 3) -> 10 + 5 - 2 + 1.
  EXPECT_EQ(int64_t(x->param->conv_values[0]), 4);
  EXPECT_EQ(x->param->conv_flags[1], CONV_CONSTANT);
  EXPECT_EQ(x->param->conv_values[1], reinterpret_cast<uint64_t>(&constant));
  EXPECT_EQ(int64_t(x->param->conv_values[2]), 14);
  EXPECT_TRUE(x->flags2 & MIL2_RENUMBERED);
  // A receiver that names the constant: the attribute takes a0's place.
  milist *y = site(1);
  update_a_convtbl_for_inlining(y, nullptr, 10, 3, F, V, 0);
  EXPECT_TRUE(y->flags2 & MIL2_CONST_RECEIVER);
  EXPECT_EQ(y->param->a0_constant, &constant);
  // A new local of the enclosing body: base + n + v + 1; keep leaves the receiver.
  milist *z = site(2);
  update_a_convtbl_for_inlining(z, nullptr, 10, 3, F, V, 0);
  EXPECT_EQ(z->param->a0, 11);
  milist *w = site(2);
  update_a_convtbl_for_inlining(w, nullptr, 10, 3, F, V, 1);
  EXPECT_EQ(w->param->a0, 2);
}

// ---- Replication of inlined-frame entries ----

struct Frames {
  minfo *mi;
  sfs_entry *t;
  explicit Frames(const std::vector<int> &parents) {
    bg_test_environment();
    mi = bg_new_minfo();
    const uint32_t n = uint32_t(parents.size());
    void *mem = nullptr;
    EXPECT_EQ(bg_guarded([&] { jit_code_mem_alloc(&mem, mi, n * sizeof(sfs_entry)); }), 0);
    t = static_cast<sfs_entry *>(mem);
    for (uint32_t i = 0; i < n; i++)
      t[i] = {bg_method("F.m" + std::to_string(i) + "()V"), parents[i] < 0 ? nullptr : t + parents[i], 0, 0, 0};
    mi->sfs = t;
    mi->sfs_capacity = mi->n_sfs = n;
    mi->flags |= MI_SFS;
  }
  ~Frames() { bg_free(mi); }
  int parent(int i) const {
    const auto *now = static_cast<const sfs_entry *>(mi->sfs);
    return now[i].parent ? int(now[i].parent - now) : -1;
  }
};

TEST(FrameReplication, CopiesKeepParentsOutsideTheRange) {
  // 0 root; 1 and 3 top-level bodies; 2 inside 1.
  Frames f({-1, 0, 1, 0});
  ASSERT_EQ(bg_guarded([&] { replicate_supplement_info(f.mi, 1, 1, 3, nullptr); }), 0);
  ASSERT_EQ(f.mi->sfs_capacity, 7u);
  EXPECT_EQ(f.mi->n_sfs, 7u);
  EXPECT_NE(f.mi->sfs, f.t);
  // The old entries, their parents moved into the new table.
  EXPECT_EQ(f.parent(1), 0);
  EXPECT_EQ(f.parent(2), 1);
  // The copy: 4 <- 1 and 6 <- 3 keep the root as parent; 5 <- 2 names 4.
  EXPECT_EQ(f.parent(4), 0);
  EXPECT_EQ(f.parent(5), 4);
  EXPECT_EQ(f.parent(6), 0);
  EXPECT_EQ(static_cast<sfs_entry *>(f.mi->sfs)[5].method, f.t[2].method);
}

TEST(FrameReplication, BlocksNameTheParentsOfTheCopies) {
  Frames f({-1, 0, 1});
  bbattr b0{}, b1{};
  b0.frame_supplement = 2;
  b1.frame_supplement = 0;
  bbattr *blocks[2] = {&b0, &b1};
  ASSERT_EQ(bg_guarded([&] { replicate_supplement_info(f.mi, 2, 1, 2, blocks); }), 0);
  ASSERT_EQ(f.mi->n_sfs, 7u);
  EXPECT_EQ(f.parent(3), 2);
  EXPECT_EQ(f.parent(4), 3);
  EXPECT_EQ(f.parent(5), 0);
  EXPECT_EQ(f.parent(6), 5);
}

TEST(FrameReplication, NothingWithoutATableOrCopies) {
  Frames f({-1, 0});
  ASSERT_EQ(bg_guarded([&] { replicate_supplement_info(f.mi, 0, 1, 1, nullptr); }), 0);
  EXPECT_EQ(f.mi->sfs, f.t);
  EXPECT_EQ(f.mi->n_sfs, 2u);
  f.mi->flags &= ~MI_SFS;
  ASSERT_EQ(bg_guarded([&] { replicate_supplement_info(f.mi, 3, 1, 1, nullptr); }), 0);
  EXPECT_EQ(f.mi->sfs, f.t);
}

}  // namespace
