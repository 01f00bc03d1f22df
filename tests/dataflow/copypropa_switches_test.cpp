// The environment switches of copy propagation, read once per process: ctest runs this program
// once without them and once with each set (tests/dataflow/CMakeLists.txt), and each run checks
// what its environment asks for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/const_fold.h"
#include "dataflow/copypropa.h"
#include "minfo.h"
#include "opc_tables.h"
#include "quadgen/quad_dump.h"
#include "quadgen/quad_form.h"
#include "support/dataflow_ref.h"
#include "support/quad_text.h"

namespace {

bool env(const char *name) {
  const char *v = getenv(name);
  return v && atoi(v) != 0;
}

struct Method {
  minfo *mi;
  dfinfo *df;
  explicit Method(const std::string &text) {
    jit_quadruple_initialize();
    mi = qt_build(text);
    df = ref_new_dfinfo(mi, 0x10000);
    mi->dfinfo = df;
    df->flags |= DF_CONST_PROPAGATED | DF_XFER_KILLS_ALL;
    Initialize_lvar_characteristics(mi, df);
  }
  ~Method() { qt_free(mi); }
  std::string quad(uint32_t b, uint32_t i) { return quad_dump_attr(mi, mi->bbattr[b]->cattr[i]); }
};

TEST(CopypropaSwitches, ReadOnceAndHonoured) {
  EXPECT_EQ(df_disable_calc_const() != 0, env("DISABLE_CALC_CONST"));
  EXPECT_EQ(df_disable_propagate_between_bb() != 0, env("DISABLE_PROPAGATE_BETWEEN_BB"));
  EXPECT_EQ(df_disable_copypropa_final() != 0, env("DISABLE_COPYPROPA_FINAL"));

  // Folding: 2 + x with x known to be 3.
  {
    Method m("method Test.m()I static\nB1: return\n  IMOVE i:r0 i:#3\n  IOP2 sub=OPB_ADD i:r1 i:#2 i:r0\n"
             "  IRETURN ret i:r1\n");
    EXPECT_EQ(dataflow_Q_copypropa(m.mi, m.df, 1), 0);
    EXPECT_EQ(m.quad(1, 1), env("DISABLE_CALC_CONST") ? "pc=-1 IOP2/0 sub=OPB_ADD,0 n2 of cf=0  i:r1 i:#2 i:#3"
                                                      : "pc=-1 IMOVE/0 sub=0,0 n1 of cf=0  i:r1 i:#5 -");
  }
  // A straight chain: the local walk carries the table, unless blocks do not continue chains.
  {
    Method m("method Test.m(I)I static\nB1: fall\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  IMOVE i:r1 i:r0\n"
             "B2: return\n  IOP2 sub=OPB_ADD i:r2 i:r1 i:#1\n  IRETURN ret i:r2\n");
    CopypropaInfoT run{};
    run.df = m.df;
    run.extra = 4;
    run.nvars = m.mi->nlocals + run.extra;
    run.swap_enabled = 1;
    run.mode = 1;
    run.values = static_cast<CopyValueT *>(calloc(run.nvars, sizeof(CopyValueT)));
    run.deps = static_cast<CopyDestNode **>(calloc(run.nvars, sizeof(CopyDestNode *)));
    run.len_owner = static_cast<uint32_t *>(calloc(run.extra, sizeof(uint32_t)));
    ASSERT_TRUE(CreateDFSforDFQuadruple(m.mi, m.df, &run.ndfs, &run.dfs));
    const bool apart = env("DISABLE_PROPAGATE_BETWEEN_BB");
    EXPECT_EQ(Copypropa_Init_Dataflow(m.mi, &run), apart ? 1 : 0);
    EXPECT_EQ(m.quad(2, 0), apart ? "pc=-1 IOP2/0 sub=OPB_ADD,0 n2 of cf=0  i:r2 i:r1 i:#1"
                                  : "pc=-1 IOP2/0 sub=OPB_ADD,0 n2 of cf=0  i:r2 i:r0 i:#1");
    free(run.values);
    free(run.deps);
    free(run.len_owner);
  }
  // Two successors: the one walked next continues the chain, the other learns through the items
  // in the final walk.
  {
    Method m("method Test.m(II)I static\n"
             "B1: if B3\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  ILOCALCOPY/5 i:r1 i:arg(1,1)\n  IMOVE i:r2 i:r1\n"
             "  ICMP1 sub=2 - i:r0 ->B3\n"
             "B2: return\n  IOP2 sub=OPB_ADD i:r3 i:r2 i:#1\n  IRETURN ret i:r3\n"
             "B3: return\n  IOP2 sub=OPB_MUL i:r3 i:r2 i:#3\n  IRETURN ret i:r3\n");
    EXPECT_EQ(dataflow_Q_copypropa(m.mi, m.df, 1), 0);
    const bool apart = env("DISABLE_PROPAGATE_BETWEEN_BB"), no_final = env("DISABLE_COPYPROPA_FINAL");
    EXPECT_EQ(m.quad(2, 0), apart && no_final ? "pc=-1 IOP2/0 sub=OPB_ADD,0 n2 of cf=0  i:r3 i:r2 i:#1"
                                              : "pc=-1 IOP2/0 sub=OPB_ADD,0 n2 of cf=0  i:r3 i:r1 i:#1");
    EXPECT_EQ(m.quad(3, 0), no_final ? "pc=-1 IOP2/0 sub=OPB_MUL,0 n2 of cf=0  i:r3 i:r2 i:#3"
                                     : "pc=-1 IOP2/0 sub=OPB_MUL,0 n2 of cf=0  i:r3 i:r1 i:#3");
  }
}

}  // namespace
