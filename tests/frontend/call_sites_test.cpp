// Call-site classification over hand-made method blocks, and the marking of call sites inside
// loops.
#include <gtest/gtest.h>

#include "bytecode_method.h"
#include "frontend/call_sites.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Hierarchy {
  ClassBlock *object, *base, *sub, *final_cls, *iface;
  MethodBlock *obj_hash, *base_m, *base_final, *base_private, *base_static, *base_abstract,
      *sub_m, *final_m, *iface_m, *iface_default, *iface_static, *caller;
  Hierarchy() {
    bct::environment();
    object = bct::new_class("java/lang/Object");
    base = bct::new_class("Base", ACC_PUBLIC | ACC_SUPER | ACC_ABSTRACT, object);
    sub = bct::new_class("Sub", ACC_PUBLIC | ACC_SUPER, base);
    final_cls = bct::new_class("Fin", ACC_PUBLIC | ACC_SUPER | ACC_FINAL, object);
    iface = bct::new_class("Iface", ACC_PUBLIC | ACC_INTERFACE | ACC_ABSTRACT, object);
    obj_hash = bct::new_method(object, "hashCode", "()I", ACC_PUBLIC | ACC_NATIVE, {});
    base_m = bct::new_method(base, "m", "()V", ACC_PUBLIC, {opc_return});
    base_final = bct::new_method(base, "f", "()V", ACC_PUBLIC | ACC_FINAL, {opc_return});
    base_private = bct::new_method(base, "p", "()V", ACC_PRIVATE, {opc_return});
    base_static = bct::new_method(base, "s", "()V", ACC_PUBLIC | ACC_STATIC, {opc_return});
    base_abstract = bct::new_method(base, "a", "()V", ACC_PUBLIC | ACC_ABSTRACT, {});
    sub_m = bct::new_method(sub, "m", "()V", ACC_PUBLIC, {opc_return});
    final_m = bct::new_method(final_cls, "g", "()V", ACC_PUBLIC, {opc_return});
    iface_m = bct::new_method(iface, "i", "()V", ACC_PUBLIC | ACC_ABSTRACT, {});
    iface_default = bct::new_method(iface, "d", "()V", ACC_PUBLIC, {opc_return});
    iface_static = bct::new_method(iface, "t", "()V", ACC_PUBLIC | ACC_STATIC, {opc_return});
    caller = bct::new_method(sub, "caller", "()V", ACC_PUBLIC, {opc_return});
    bct::set_method_table(object, {obj_hash});
    bct::set_method_table(base, {obj_hash, base_m, base_final, base_abstract});
    bct::set_method_table(sub, {obj_hash, sub_m, base_final, base_abstract});
    sub_m->mt_index = 1;
  }
};

Hierarchy &h() {
  static Hierarchy x;
  return x;
}

TEST(GetInvokeOp, KindsAndDroppedTargets) {
  Hierarchy &x = h();
  struct Row {
    const char *name;
    unsigned op;
    MethodBlock *target;
    int kind;
    MethodBlock *after;  // target afterwards (null: dropped)
    int mt_index = -1;   // expected method-table index out (-1: left alone)
  } rows[] = {
      {"invokestatic of a static method", opc_invokestatic, x.base_static, 1, x.base_static},
      {"invokestatic resolved to an abstract method", opc_invokestatic, x.base_abstract, 1, nullptr},
      {"invokestatic of an instance method", opc_invokestatic, x.base_m, 1, nullptr},
      {"invokestatic of an interface's instance method", opc_invokestatic, x.iface_m, 1, nullptr},
      {"invokestatic of an interface's static method", opc_invokestatic, x.iface_static, 1,
       x.iface_static},
      {"invokevirtual plain", opc_invokevirtual, x.base_m, 6, x.base_m},
      {"invokevirtual of a final method", opc_invokevirtual, x.base_final, 4, x.base_final},
      {"invokevirtual of a private method", opc_invokevirtual, x.base_private, 4, x.base_private},
      {"invokevirtual in a final class", opc_invokevirtual, x.final_m, 4, x.final_m},
      {"invokevirtual of an Object method", opc_invokevirtual, x.obj_hash, 9, x.obj_hash},
      // A method the class inherits from an interface is selected as an interface call selects.
      {"invokevirtual of an interface method", opc_invokevirtual, x.iface_m, 11, x.iface_m},
      {"invokevirtual of a default method", opc_invokevirtual, x.iface_default, 11,
       x.iface_default},
      {"invokevirtual of a static method", opc_invokevirtual, x.base_static, 6, nullptr},
      {"invokevirtual unresolved", opc_invokevirtual, nullptr, 6, nullptr},
      {"invokespecial without target", opc_invokespecial, nullptr, 3, nullptr},
      {"invokespecial of a private method", opc_invokespecial, x.base_private, 4, x.base_private},
      // Named by the superclass itself: its table entry is the named method.
      {"invokespecial of the superclass's own method", opc_invokespecial, x.base_m, 4, x.base_m},
      {"invokespecial of a static method", opc_invokespecial, x.base_static, 3, nullptr},
      {"invokespecial of an abstract method", opc_invokespecial, x.base_abstract, 3, nullptr},
      // I.super.m(), or a default method that the superclass inherits: called itself.
      {"invokespecial of a default method", opc_invokespecial, x.iface_default, 4, x.iface_default},
      {"invokespecial of an interface's abstract method", opc_invokespecial, x.iface_m, 3, nullptr},
      {"invokeinterface", opc_invokeinterface, x.iface_m, 11, x.iface_m},
      {"invokeinterface of a class method", opc_invokeinterface, x.base_m, 10, nullptr},
      {"invokeinterface of a static method", opc_invokeinterface, x.iface_static, 10, nullptr},
      {"invokestatic_quick", opc_invokestatic_quick, x.base_static, 2, x.base_static},
      {"invokenonvirtual_quick", opc_invokenonvirtual_quick, x.base_m, 4, x.base_m},
      {"invokesuper_quick", opc_invokesuper_quick, x.base_m, 5, x.base_m},
      {"invokevirtual_quick", opc_invokevirtual_quick, x.base_m, 8, x.base_m},
      {"invokevirtual_quick_w", opc_invokevirtual_quick_w, x.base_m, 8, x.base_m},
      {"invokevirtual_quick of an Object method", opc_invokevirtual_quick, x.obj_hash, 9, x.obj_hash},
      {"invokevirtual_quick of a final method", opc_invokevirtual_quick, x.base_final, 4,
       x.base_final},
      {"invokevirtualobject_quick", opc_invokevirtualobject_quick, x.base_m, 9, x.base_m},
      {"invokevirtualobject_quick in a final class", opc_invokevirtualobject_quick, x.final_m, 4,
       x.final_m},
      {"invokeinterface_quick", opc_invokeinterface_quick, x.iface_m, 11, x.iface_m},
      {"not an invocation", opc_iadd, x.base_m, 0, x.base_m},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.name);
    int resolved = r.target != nullptr;
    MethodBlock *t = r.target;
    int mt = -1;
    EXPECT_EQ(get_invoke_op(r.op, &resolved, x.caller, &t, &mt), r.kind);
    // The super call's target is the superclass's method-table entry at the named index.
    MethodBlock *expect = r.after;
    EXPECT_EQ(t, expect);
    EXPECT_EQ(resolved, expect != nullptr);
    EXPECT_EQ(mt, r.mt_index);
  }
}

TEST(GetInvokeOp, SuperSelectionThroughTheSuperclassTable) {
  Hierarchy &x = h();
  // From Sub, invokespecial Base.m is a super call: the entry of Base's table at m's index.
  EXPECT_EQ(JIT_quickSelectionSuperMethod(x.caller, x.base_m), x.base_m);
  // Naming Sub.m from Sub itself is no super call.
  EXPECT_EQ(JIT_quickSelectionSuperMethod(x.caller, x.sub_m), x.sub_m);
  // A default method the superclass inherits is no entry of the superclass's table by its index,
  // even where the host takes the call for a super call (our VM does: Base implements the
  // interface).
  {
    auto *saved = vamo_isSpecialSuperCall;
    vamo_isSpecialSuperCall = [](void *, void *) { return 1; };
    EXPECT_EQ(JIT_quickSelectionSuperMethod(x.caller, x.iface_default), x.iface_default);
    vamo_isSpecialSuperCall = saved;
  }
  // <init> and private methods are never super calls.
  MethodBlock *init = bct::new_method(x.base, "<init>", "()V", ACC_PUBLIC, {opc_return});
  EXPECT_EQ(JIT_quickSelectionSuperMethod(x.caller, init), init);
  // The selected method comes from the superclass's table, not from the named method's class.
  ClassBlock *mid = bct::new_class("Mid", ACC_PUBLIC | ACC_SUPER, x.base);
  MethodBlock *mid_m = bct::new_method(mid, "m", "()V", ACC_PUBLIC, {opc_return});
  bct::set_method_table(mid, {x.obj_hash, mid_m, x.base_final, x.base_abstract});
  ClassBlock *leaf = bct::new_class("Leaf", ACC_PUBLIC | ACC_SUPER, mid);
  MethodBlock *leaf_caller = bct::new_method(leaf, "c", "()V", ACC_PUBLIC, {opc_return});
  EXPECT_EQ(JIT_quickSelectionSuperMethod(leaf_caller, x.base_m), mid_m);
  int resolved = 1, mt = -1;
  MethodBlock *t = x.base_m;
  EXPECT_EQ(get_invoke_op(opc_invokespecial, &resolved, leaf_caller, &t, &mt), INVOKE_SUPER);
  EXPECT_EQ(t, mid_m);
  EXPECT_EQ(mt, 1);
}

// ---- Loop marking ----

struct LoopRow {
  const char *name;
  Bytes code;
  std::vector<uint32_t> marked;    // pcs of the call sites marked in a loop
  bool attr_loops_from_detection;  // attr 0x8 set by the marking (the prescan clears nothing)
};

TEST(LoopMarking, CallSitesBetweenLoopHeadAndBackwardBranch) {
  bct::environment();
  ClassBlock *cb = bct::new_class("L");
  MethodBlock *a = bct::new_method(cb, "a", "()V", ACC_PUBLIC | ACC_STATIC, {opc_return});
  bct::Pool p(cb);
  uint8_t m = uint8_t(p.method("L", "a", "()V", a));
  p.finish();
  const uint8_t CALL = opc_invokestatic;
  LoopRow rows[] = {
      // 0 nop; 1 call; 4 call; 7 iconst_0; 8 ifne -7 (to 1); 11 call; 14 return
      {"two calls in a loop, one after it",
       {opc_nop, CALL, 0, m, CALL, 0, m, opc_iconst_0, opc_ifne, 0xff, 0xf9, CALL, 0, m, opc_return},
       {1, 4}, true},
      // 0 call; 3 call; 6 iconst_0; 7 ifne -4 (to 3); 10 return
      {"a first call outside and a loop call inside",
       {CALL, 0, m, CALL, 0, m, opc_iconst_0, opc_ifne, 0xff, 0xfc, opc_return}, {3}, true},
      // 0 call; 3 nop; 4 iconst_0; 5 ifne -2 (to 3); 8 call; 11 return
      {"a loop without calls",
       {CALL, 0, m, opc_nop, opc_iconst_0, opc_ifne, 0xff, 0xfe, CALL, 0, m, opc_return}, {},
       false},
      // 0 call; 3 goto_w -3 (to 0)
      {"goto_w back to a call", {CALL, 0, m, opc_goto_w, 0xff, 0xff, 0xff, 0xfd}, {0}, true},
      // 0 call; 3 iconst_0; 4 tableswitch (operands 8): default -4 (to 0), 0..0 -> +20 (24); 24 ret
      {"a switch case back to a call",
       {CALL, 0, m, opc_iconst_0, opc_tableswitch, 0, 0, 0, 0xff, 0xff, 0xff, 0xfc, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 20, opc_return},
       {0}, true},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.name);
    MethodBlock *mb = bct::new_method(cb, "m", "()V", ACC_PUBLIC | ACC_STATIC, r.code);
    bct::Compile c(mb);
    c.mi->mb = mb;
    c.mis->mb = mb;
    ASSERT_EQ(c.prescan(), 0) << bct::summary_text(c.mis, 1);
    c.mis->attr &= ~MIS_LOOPS;  // see what the marking alone sets
    detect_invocations_within_loop(c.mis, c.mia);
    std::vector<uint32_t> marked;
    for (milist *s = c.mis->callee; s; s = s->next)
      if (s->flags & MIL_IN_LOOP) marked.push_back(s->pc);
    EXPECT_EQ(marked, r.marked);
    EXPECT_EQ((c.mis->attr & MIS_LOOPS) != 0, r.attr_loops_from_detection);
  }
}

TEST(LoopMarking, RootAnalysisMarksLoopsOnlyWhenThePrescanFoundOne) {
  bct::environment();
  ClassBlock *cb = bct::new_class("R");
  MethodBlock *a = bct::new_method(cb, "a", "()V", ACC_PUBLIC | ACC_STATIC, {opc_return});
  bct::Pool p(cb);
  uint8_t m = uint8_t(p.method("R", "a", "()V", a));
  p.finish();
  MethodBlock *mb = bct::new_method(
      cb, "m", "()V", ACC_PUBLIC | ACC_STATIC,
      {opc_invokestatic, 0, m, opc_iconst_0, opc_ifne, 0xff, 0xfc, opc_return}, 3, 5);
  bct::Compile c(mb);
  int result = -1;
  ASSERT_EQ(bg_guarded([&] { result = analyze_root_method(c.mis, c.mi); }), 0);
  ASSERT_EQ(result, 0);
  ASSERT_NE(c.mis->callee, nullptr);
  EXPECT_TRUE(c.mis->callee->flags & MIL_IN_LOOP);
  EXPECT_TRUE(c.mis->attr & MIS_PARAM_DONE);
  EXPECT_EQ(c.mia->_n_root_code, 4);
  EXPECT_EQ(c.mia->_n_root_bb, 2);
  EXPECT_EQ(c.mia->_n_root_maxstack, 5);
  EXPECT_EQ(c.mia->_n_root_nlocals, 3);
  EXPECT_EQ(c.mia->_root_mct.maxstack, 5);
  // A prescan failure ends the analysis.
  MethodBlock *bad = bct::new_method(cb, "b", "()V", ACC_STATIC, {opc_nop});
  bct::Compile d(bad);
  ASSERT_EQ(bg_guarded([&] { result = analyze_root_method(d.mis, d.mi); }), 0);
  EXPECT_EQ(result, 1);
}

}  // namespace
