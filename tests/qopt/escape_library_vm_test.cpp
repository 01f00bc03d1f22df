// The built-in escape summaries against our own class library and VM: every enabled record names
// a method of ours with as many reference parameters as the record has parameter nodes, the
// natives among them are natives of our VM, and for a method with bytecode the summary the
// analysis computes for our code keeps no object on the heap, lets none escape and returns none
// that the record does not.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "bytecode_method.h"
#include "frontend/bc_opt_driver.h"
#include "frontend/translate.h"
#include "host/pipeline.h"
#include "minfo.h"
#include "opc_tables.h"
#include "qopt/escape.h"
#include "quadgen/qopt_driver.h"
#include "support/block_graph.h"
#include "support/dataflow_ref.h"
#include "support/vm_compile.h"
#include "vm_boot.h"

namespace {

struct World {
  std::vector<ClassBlock *> classes;
  std::vector<ClassBlock *> none;
  bool booted = false;
  World() {
    booted = vmworld_boot_and_load({}, "", &classes, &none);
    if (booted) jit_quadruple_initialize();
  }
};

World &world() {
  static World w;
  return w;
}

MethodBlock *find(const char *cls, const char *name, const char *sig) {
  for (ClassBlock *cb : world().classes) {
    if (strcmp(cb->name, cls) != 0) continue;
    for (int i = 0; i < cb->n_methods; i++) {
      MethodBlock *mb = &cb->methods[i];
      if (strcmp(mb->name, name) == 0 && strcmp(mb->signature, sig) == 0) return mb;
    }
  }
  return nullptr;
}

uint16_t reference_parameters(const MethodBlock *mb) {
  uint16_t n = (mb->access & ACC_STATIC) ? 0 : 1;
  for (const char *p = mb->signature + 1; *p && *p != ')'; p++) {
    if (*p == 'L' || *p == '[') {
      n++;
      while (*p == '[') p++;
      if (*p == 'L') p = strchr(p, ';');
    }
  }
  return n;
}

// The method through the front end and the quadruple phase at the full level (its escape analysis
// stores its summary).
void compile(MethodBlock *mb) {
  bct::Compile c(mb);
  vmworld_prepare(c, false);
  minfo *mi = c.mi;
  crinfo request;
  vmworld_full_request(mi, &request);
  bg_guarded([&] {
    if (JITTraverseByteCode(mi, fake_vm_ee()) != 0 || bytecode_optimization(mi) != 0) return;
    if (vmworld_regalloc(mi) == 1) return;
    int sub = 0;
    vmworld_quad_phase(mi, &sub);
  });
  mi->crinfo = nullptr;
}

TEST(EscapeLibrary, EnabledRecordsHoldForOurClasses) {
  ASSERT_TRUE(world().booted);
  int checked = 0, analysed = 0;
  for (const ea_db_method &m : ea_database)
    for (uint32_t k = 0; k < m.n_classes; k++)
      for (uint32_t g = 0; g < m.classes[k].n_signatures; g++) {
        const ea_db_signature &s = m.classes[k].signatures[g];
        if (!s.enabled) continue;
        SCOPED_TRACE(std::string(m.classes[k].name) + "." + m.name + s.signature);
        MethodBlock *mb = find(m.classes[k].name, m.name, s.signature);
        ASSERT_NE(mb, nullptr);
        const ea_summary *r = s.summary;
        EXPECT_EQ(reference_parameters(mb), r->n_params);
        EXPECT_EQ(r->n_outside, 0);
        EXPECT_EQ(r->succNodes, nullptr);
        checked++;
        if (mb->access & ACC_NATIVE) continue;
        // Our method's own summary: nothing it proves may be worse than the record.
        compile(mb);
        bool found = false;
        const ea_summary *ours = fsea_stored_summary(mb, &found);
        if (ours == r) continue;  // the record itself was stored (a caller asked for it first)
        ASSERT_TRUE(found);
        // Without reference parameters nothing is tracked: "every object escapes" says the same.
        if (!ours && r->n_params == 0) {
          analysed++;
          continue;
        }
        ASSERT_NE(ours, nullptr) << "the analysis lets every object escape";
        ASSERT_EQ(ours->n_params, r->n_params);
        // Only the parameters are compared: what the method reads from them (outside nodes)
        // the record leaves to nobody.
        const uint64_t params = (uint64_t(2) << r->n_params) - 1;
        const uint64_t kept = r->escaped[0] | r->heap_alloc[0];
        EXPECT_EQ(ours->escaped[0] & params & ~r->escaped[0], 0u);
        EXPECT_EQ(ours->heap_alloc[0] & params & ~kept, 0u);
        EXPECT_EQ(ours->returned[0] & params & ~(r->returned[0] | r->escaped[0]), 0u);
        analysed++;
      }
  EXPECT_EQ(checked, 6);
  EXPECT_GT(analysed, 0);
}

}  // namespace
