// The environment switches of the bytecode-level passes: how their text reads, that each is read
// once per process (later changes of the environment change nothing), and the null check switched
// off by DISABLE_NULLCHECK. Each case re-arms the switch word as a fresh process finds it.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "bcopt/nullcheck.h"
#include "bcopt/pass_frame.h"
#include "minfo.h"
#include "support/bc_graph.h"

namespace {

struct TextRow {
  const char *text;  // null: the variable is absent
  int32_t value;
};

const TextRow kTexts[] = {
    {nullptr, 0}, {"0", 0}, {"2", 2}, {"abc", 0}, {" -3", -3}, {"7x", 7},
    {"+5", 5},    {"", 0},  {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN},
};

void set_text(const char *name, const char *text) {
  if (text) setenv(name, text, 1);
  else unsetenv(name);
}

TEST(EnvSwitch, TextAsASignedDecimal) {
  for (const TextRow &r : kTexts) EXPECT_EQ(bc_env_parse(r.text), r.value) << (r.text ? r.text : "(absent)");
}

TEST(EnvSwitch, EachSwitchIsReadOnce) {
  BcEnvSwitch *switches[] = {&bc_env_classflow, &bc_env_privatize, &bc_env_typeflow,
                             &bc_env_nullcheck, &bc_env_arraycheck, &bc_env_deadstore};
  const char *names[] = {"DISABLE_CLASSFLOW", "DISABLE_PRIVATIZE", "DISABLE_TYPEFLOW",
                         "DISABLE_NULLCHECK", "DISABLE_ARRAYCHECK", "DISABLE_DEADSTORE"};
  for (int k = 0; k < 6; k++) {
    EXPECT_STREQ(switches[k]->name, names[k]);
    for (int t = 0; t < 6; t++) {
      const TextRow &r = kTexts[t];
      SCOPED_TRACE(std::string(names[k]) + "=" + (r.text ? r.text : "(absent)"));
      switches[k]->word.store(-1);
      set_text(names[k], r.text);
      EXPECT_EQ(bc_env_value(switches[k]), r.value);
      EXPECT_EQ(bc_env_disabled(switches[k]), r.value != 0);
      set_text(names[k], r.value ? "0" : "1");
      EXPECT_EQ(bc_env_value(switches[k]), r.value);
      unsetenv(names[k]);
    }
  }
}

// The pass on or off by DISABLE_NULLCHECK: off, every entry sets MI_BCOPT_NULLCHECK and marks
// nothing; the variable is read at the first entry only.
TEST(EnvSwitch, NullCheckOnAndOff) {
  for (int t = 0; t < 6; t++) {
    const TextRow &r = kTexts[t];
    SCOPED_TRACE(r.text ? r.text : "(absent)");
    bc_env_nullcheck.word.store(-1);
    set_text("DISABLE_NULLCHECK", r.text);
    for (int entry = 0; entry < 2; entry++) {
      BcGraph g("B1: op:OPC_ALOAD/1 op:OPC_MONITOR op:OPC_ALOAD/1 op:OPC_MONITOR\nB2: return", 1, 2, true);
      g.df->flags |= BCDF_NULLCHECK_ON;
      EXPECT_EQ(g.run([&] { return dataflow_nullcheck(g.mi, g.df); }), 0);
      const bool off = r.value != 0;
      EXPECT_EQ((g.mi->flags & MI_BCOPT_NULLCHECK) != 0, off);
      EXPECT_EQ(bc_marks(g.mi), off ? "" : "B1#3");
      set_text("DISABLE_NULLCHECK", off ? "0" : "1");  // too late for this process
    }
    unsetenv("DISABLE_NULLCHECK");
  }
  bc_env_nullcheck.word.store(-1);
}

}  // namespace
