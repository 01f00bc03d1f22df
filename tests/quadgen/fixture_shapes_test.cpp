// The typed stack-form methods of the register-assignment tests (support/shape_methods.h) against
// the class-file methods they transcribe: our VM loads and resolves the fixtures, the front end
// turns each into blocks, and both forms go through the operand-stack simulation. Their blocks,
// code (opcode, kind and first sub-operation halfword), stack tops and block stack counts must
// agree, so a slip in a transcription shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bytecode_method.h"
#include "frontend/jsr_inline.h"
#include "frontend/translate.h"
#include "quadgen/regalloc.h"
#include "support/shape_methods.h"
#include "support/vm_world.h"
#include "vm_boot.h"

namespace {

struct World {
  std::vector<ClassBlock *> classes;
  bool booted = false;
  World() {
    std::vector<std::string> lib, fix;
    vmworld_list_classes(VM_TEST_CLASSLIB, &lib);
    vmworld_list_classes(VM_TEST_CLASSES, &fix);
    if (!vmtest::boot_vm()) return;
    booted = true;
    vmtest::on_vm([&](ExecEnv *ee) {
      vmworld_load(ee, lib, &classes);
      vmworld_load(ee, fix, &classes);
      vmworld_resolve_pools(ee, classes, VMWORLD_MEMBER_TAGS);
    });
    vmworld_set_compiler_view(bct::is_special_super_call);
    bct::environment();
  }
  MethodBlock *method(const char *cls, const char *name, const char *desc) const {
    for (ClassBlock *cb : classes)
      if (!strcmp(cb->name, cls))
        for (int i = 0; i < cb->n_methods; i++)
          if (!strcmp(cb->methods[i].name, name) && !strcmp(cb->methods[i].signature, desc))
            return &cb->methods[i];
    return nullptr;
  }
};

World &world() {
  static World w;
  return w;
}

bool names_a_pool_entry(unsigned op) {
  return (op >= OPC_IINVOKE && op <= OPC_ANYINVOKE) || (op >= OPC_IGETFIELD && op <= OPC_APUTSTATIC) ||
         op == OPC_NEW || op == OPC_ANEWARRAY || op == OPC_CHECKCAST || op == OPC_INSTANCEOF;
}

// Blocks with their successors, code and stack tops, and the blocks' stack counts, after the
// simulation. Pool indices, constants by address and pcs are left out: the typed form has none.
std::string shape_text(minfo *mi) {
  std::string s;
  for (uint32_t id = 1; id + 1 < mi->n_bb; id++) {
    bbattr *b = mi->bbattr[id];
    s += "B" + std::to_string(id) + " succ";
    for (uint32_t k = 0; k < b->n_succ; k++) s += " " + std::to_string(b->succ[k]);
    s += " " + sc_describe(sc_counts_of(b)) + "\n";
    for (uint32_t k = 0; k < b->n_cattr; k++) {
      const cattr *c = b->cattr[k];
      const unsigned op = cattr_opcode(c);
      s += std::string("  ") + OPC_names[op] + "/" + std::to_string(cattr_kind(c));
      if (!names_a_pool_entry(op)) s += " h0=" + std::to_string(c->subop_h0);
      if (op == OPC_ICONST) s += " =" + std::to_string((int32_t)c->constant);
      s += " " + sc_describe(sc_tops_of(c)) + "\n";
    }
  }
  return s;
}

TEST(FixtureShapes, TypedFormsMatchTheirClassFiles) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  for (const shape_method *shape : kShapeMethods) {
    SCOPED_TRACE(shape->name);
    minfo *typed = sc_build(shape->method);
    ASSERT_EQ(sc_regalloc(typed), 0);
    const std::string want = shape_text(typed);
    sc_free(typed);

    MethodBlock *mb = w.method(shape->cls, shape->fixture, shape->descriptor);
    ASSERT_NE(mb, nullptr) << shape->cls << "." << shape->fixture << shape->descriptor;
    EXPECT_EQ(mb->maxstack, shape->method.maxstack);
    EXPECT_EQ(mb->nlocals, shape->method.nlocals);
    EXPECT_EQ(mb->access & (ACC_STATIC | ACC_SYNCHRONIZED), shape->method.access);
    bct::Compile c(mb);
    crinfo request{};
    request.mb = mb;
    if (shape->subroutines) request.options[1] |= OPT1_NINLINEJSR;
    // NMI_STATIC, NMI_NONVIRTUAL and NMI_TINY: no call ends its block as an inlining candidate,
    // as in the typed forms.
    request.options[0] |= 0x2 | 0x4 | 0x10000;
    c.mi->crinfo = &request;
    c.mi->nlocals = mb->nlocals;
    c.mi->maxstack = mb->maxstack;
    int r = -1;
    ASSERT_EQ(bg_guarded([&] { r = JITTraverseByteCode(c.mi, fake_vm_ee()); }), 0);
    ASSERT_EQ(r, 0);
    ASSERT_EQ(sc_regalloc(c.mi), 0);
    EXPECT_EQ(shape_text(c.mi), want);
  }
}

}  // namespace
