// The list scheduler: its edge cases one by one, a property test over random record streams for
// every processor pairing start-up can select, the memory and register dependence rules, the
// stages as encoders meet them (unmovable words), and magic4.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "bbattr.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "ppc/cpu_model.h"
#include "ppc/encoders.h"
#include "ppc/list_scheduler.h"
#include "exec_util.h"
#include "oracle.h"
#include "vmrecords.h"

namespace {

// The shift works on a 64-bit one because the register masks of a record are 64 bits wide; gpr(3)
// is 8.
uint64_t gpr(int r) { return uint64_t(1) << r; }

// One record as a test hands it to the scheduler; its word is its id.
struct Rec {
  // Goes out as the record's only instruction word, so the output buffer reads directly as a list
  // of ids in scheduled order. Ids start at 1, which keeps them apart from a zero-filled buffer.
  uint32_t id;
  uint64_t gpr_use = 0, gpr_def = 0;
  uint32_t unit = UNIT_SCIU;
  int64_t latency = 1;
  uint32_t kind = MEMK_NONE;
  // For a load or store, -1 stands for a displacement that is not known; the dependence rules then
  // assume it may meet any other displacement of its class.
  int64_t disp = 0;
  uint64_t fpr_use = 0, fpr_def = 0, cr_use = 0, cr_def = 0;
};

// Builds a register-only record: it keeps the simple integer unit and MEMK_NONE, so only register
// dependences and free units decide where it lands.
Rec alu(uint32_t id, uint64_t use, uint64_t def, int64_t lat = 1) {
  Rec r{id};
  r.gpr_use = use;
  r.gpr_def = def;
  r.latency = lat;
  return r;
}

// Builds a load, a store or a trap on the load/store unit with latency 1. Loads name their target
// in def, while stores pass the stored register in use and leave def empty.
Rec mem(uint32_t id, uint32_t kind, int64_t disp, uint64_t use = 0, uint64_t def = 0) {
  Rec r{id};
  r.unit = UNIT_LSU;
  r.kind = kind;
  r.disp = disp;
  r.gpr_use = use;
  r.gpr_def = def;
  return r;
}

// Switches the processor type and the matching timing model together and puts both back at the end
// of the scope. The initialisers run before the constructor body, so they still see the old
// values. Without the restore, a later test would run on this test's processor.
struct TypeScope {
  explicit TypeScope(int64_t t) : saved(vamo_processor_type), model(get_execute_info) {
    vamo_processor_type = t;
    set_get_execute_info(t);
  }
  ~TypeScope() {
    vamo_processor_type = saved;
    get_execute_info = model;
  }
  int64_t saved;
  execute_info_fn model;
};

// A window on a processor type, fed record by record.
struct Sched {
  // Declared first so that the processor type is already set when the constructor body opens the
  // window, and is restored only after the other members are gone.
  TypeScope type;
  std::vector<uint32_t> out = std::vector<uint32_t>(4096);
  cs_struct cs{};
  EmitContextT c{};
  uint64_t start;
  explicit Sched(int64_t t) : type(t) {
    emit_context_init_oneoff(&c, out.data(), nullptr);
    // The context points into this same object, so a Sched must stay where it was built; a copy
    // would still schedule into the original's state.
    c.cs = &cs;
    start = c.code_ptr;
    // The call inside the check is what opens the window; it reports the slots per stage of the
    // selected processor type.
    EXPECT_EQ(cs_bb_initialize(&c, c.code_ptr), get_slot_num_for_ppc_schd());
  }
  void push(const Rec &r) {
    // Fills the scheduler's current record in place, as an encoder would, then hands it over with
    // insert_inst. The pointer is fetched anew on each push, and the fields are filled before the
    // hand-over because insert_inst places the record by its masks, unit, latency and memory kind.
    inst_buf *b = cs.current;
    b->gpr_use = r.gpr_use;
    b->gpr_def = r.gpr_def;
    b->fpr_use = r.fpr_use;
    b->fpr_def = r.fpr_def;
    b->cr_use = r.cr_use;
    b->cr_def = r.cr_def;
    b->unit = r.unit;
    b->latency = r.latency;
    b->mem_kind = r.kind;
    b->disp = r.disp;
    b->nwords = 1;
    b->words[0] = r.id;
    b->imf_fixup = nullptr;
    insert_inst(&c);
  }
  // The placed record with this id and its relative stage and slot; null when written out.
  const inst_buf *find(uint32_t id, int *stage = nullptr, int *slot = nullptr) const {
    for (int i = 0; i < cs.nstages; i++)
      for (int k = 0; k < get_slot_num_for_ppc_schd(); k++) {
        // Stages sit in a ring of eight, with head as the oldest. With head at 6, relative stage 3
        // is ring index (6 + 3) % 8 = 1.
        const inst_buf *r = cs.slot[(cs.head + i) % 8][k];
        // An empty slot is recognised by its memory kind, so that test comes before the look at
        // its word, which means nothing in an empty slot.
        if (r->mem_kind != MEMK_EMPTY && r->words[0] == id) {
          if (stage) *stage = i;
          if (slot) *slot = k;
          return r;
        }
      }
    return nullptr;
  }
  int stage_of(uint32_t id) const {
    // Stays -1 when the record has left the window, so stage comparisons mean something only while
    // both records are still placed.
    int s = -1;
    find(id, &s);
    return s;
  }
  // Counts the words already written out; addresses are plain integers here, hence the division by
  // four bytes per word.
  size_t flushed() const { return (cs.out - start) / 4; }
  std::vector<uint32_t> finish() {
    // Closes the window and returns everything written since start. A check in the edge table may
    // call this before the test's own call, so a second finalize with nothing pending has to give
    // the same end address.
    uint64_t end = cs_bb_finalize(&c);
    return std::vector<uint32_t>(out.begin(), out.begin() + (end - start) / 4);
  }
};

// Returns the size of the list when the id is absent, so a missing word compares as later than
// those present. The count of distinct words in the EdgeCases test catches that situation.
size_t pos(const std::vector<uint32_t> &v, uint32_t id) {
  return static_cast<size_t>(std::find(v.begin(), v.end(), id) - v.begin());
}

// ---------------------------------------------------------------------------------------------
// The edge cases, one row each: records pushed on a processor type, then a check.

struct EdgeCase {
  const char *what;
  int64_t type;
  std::vector<Rec> recs;
  // Runs while the records are still in the window, so it can look at stages, slots and units, or
  // call finish itself to compare the order of the words.
  std::function<void(Sched &)> check;
};

// Many of the memory rows share one trick. Record 1 writes r4 with latency 2, which holds record
// 2, a reader of r4, back to stage 2. Record 3 needs nothing from either, so it would land in an
// earlier stage unless a memory rule ties it to record 2.
const std::vector<EdgeCase> &edge_cases() {
  static const std::vector<EdgeCase> cases = {
      {"a latency of 9 becomes 7; its reader waits 7 stages",
       CPU_TYPE_CEDAR,
       {alu(1, 0, gpr(3), 9), alu(2, gpr(3), gpr(4))},
       [](Sched &s) {
         // The writer is in stage 0, so the shortened latency puts the reader in stage 0 + 7 = 7,
         // the last stage of the window. A wait of 9 would not fit into eight stages.
         EXPECT_EQ(s.find(1)->latency, 7);
         EXPECT_EQ(s.stage_of(2), 7);
       }},
      {"a latency of 8 stays 8",
       CPU_TYPE_CEDAR,
       {alu(1, 0, gpr(3), 8)},
       [](Sched &s) { EXPECT_EQ(s.find(1)->latency, 8); }},
      {"two writers of one register keep their order",
       CPU_TYPE_CEDAR,
       {alu(1, 0, gpr(3)), alu(2, 0, gpr(3))},
       [](Sched &s) {
         // Output order is compared instead of stages, since the rule is only that the second
         // write of r3 comes out last and leaves its value there.
         auto w = s.finish();
         EXPECT_LT(pos(w, 1), pos(w, 2));
       }},
      {"a reader of a latency-3 result placed in stage 0 goes to stage 3",
       CPU_TYPE_CEDAR,
       {alu(1, 0, gpr(3), 3), alu(2, gpr(3), gpr(4))},
       [](Sched &s) {
         EXPECT_EQ(s.stage_of(1), 0);
         EXPECT_EQ(s.stage_of(2), 3);
       }},
      {"latency 0: the reader joins the writer's stage after it",
       CPU_TYPE_CEDAR,
       {alu(1, 0, gpr(3), 0), alu(2, gpr(3), gpr(4))},
       [](Sched &s) {
         // With no stages to wait, sharing a stage is allowed, but the reader must still take a
         // higher slot than the writer.
         int s1, k1, s2, k2;
         s.find(1, &s1, &k1);
         s.find(2, &s2, &k2);
         EXPECT_EQ(s1, s2);
         EXPECT_LT(k1, k2);
       }},
      {"an anti-dependence on the last slot opens a new stage",
       CPU_TYPE_CEDAR,
       {alu(1, 0, gpr(10)), mem(2, MEMK_FIELD, 8, 0, gpr(11)), mem(3, MEMK_FIELD, 16, 0, gpr(12)),
        alu(4, gpr(5), gpr(13)), alu(5, 0, gpr(5))},
       [](Sched &s) {
         // Records 1 to 4 fill stage 0, and record 4, the reader of r5, has slot 3. Record 5
         // overwrites r5 and must come after that read; no slot is left behind slot 3, so it goes
         // to stage 1.
         int st, k;
         s.find(4, &st, &k);
         EXPECT_EQ(st, 0);
         EXPECT_EQ(k, 3);  // the last of cedar's four slots
         EXPECT_EQ(s.stage_of(5), 1);
       }},
      {"an anti-dependence on an earlier slot joins that stage",
       CPU_TYPE_CEDAR,
       {alu(1, gpr(5), gpr(13)), alu(2, 0, gpr(5))},
       [](Sched &s) {
         // The old value of r5 is read in slot k1, so the new write may share the stage as long as
         // its slot is higher. An anti-dependence costs no stage of waiting.
         int s1, k1, s2, k2;
         s.find(1, &s1, &k1);
         s.find(2, &s2, &k2);
         EXPECT_EQ(s1, s2);
         EXPECT_LT(k1, k2);
       }},
      {"a ninth stage writes the oldest stage out first",
       CPU_TYPE_CEDAR,
       {alu(1, 0, gpr(3)), alu(2, gpr(3), gpr(4)), alu(3, gpr(4), gpr(5)), alu(4, gpr(5), gpr(6)),
        alu(5, gpr(6), gpr(7)), alu(6, gpr(7), gpr(8)), alu(7, gpr(8), gpr(9)),
        alu(8, gpr(9), gpr(10)), alu(9, gpr(10), gpr(11))},
       [](Sched &s) {
         // Each record reads the result of the one before, so records 1 to 8 take stages 0 to 7.
         // The ninth needs one more: stage 0 with word 1 is written out, the others move down by
         // one, and record 9 becomes relative stage 7.
         EXPECT_EQ(s.flushed(), 1u);
         EXPECT_EQ(s.out[0], 1u);
         EXPECT_EQ(s.cs.nstages, 8);
         EXPECT_EQ(s.stage_of(9), 7);
       }},
      {"two stack loads at 8 and 40 (one bank offset) keep their order",
       CPU_TYPE_CEDAR,
       {alu(1, 0, gpr(4), 2), mem(2, MEMK_STACK, 8, gpr(4), gpr(5)),
        mem(3, MEMK_STACK, 40, gpr(1), gpr(6))},
       [](Sched &s) { EXPECT_GE(s.stage_of(3), s.stage_of(2)); }},
      {"two stack loads at 8 and 12 may swap",
       CPU_TYPE_CEDAR,
       {alu(1, 0, gpr(4), 2), mem(2, MEMK_STACK, 8, gpr(4), gpr(5)),
        mem(3, MEMK_STACK, 12, gpr(1), gpr(6))},
       [](Sched &s) { EXPECT_LT(s.stage_of(3), s.stage_of(2)); }},
      {"a field store at 16 may move above a field load at 24",
       CPU_TYPE_CEDAR,
       {alu(1, 0, gpr(4), 2), mem(2, MEMK_FIELD, 24, gpr(4), gpr(5)),
        mem(3, MEMK_FIELD | MEMK_STORE, 16, gpr(6) | gpr(7))},
       [](Sched &s) { EXPECT_LT(s.stage_of(3), s.stage_of(2)); }},
      {"a field store at 24 stays after a field load at 24",
       CPU_TYPE_CEDAR,
       {alu(1, 0, gpr(4), 2), mem(2, MEMK_FIELD, 24, gpr(4), gpr(5)),
        mem(3, MEMK_FIELD | MEMK_STORE, 24, gpr(6) | gpr(7))},
       [](Sched &s) {
         // The store has no register in common with the load, so only the equal displacement 24
         // keeps it behind; in the row before, 16 against 24 lets it pass.
         auto w = s.finish();
         EXPECT_LT(pos(w, 2), pos(w, 3));
       }},
      {"a field load stays after a trap",
       CPU_TYPE_CEDAR,
       {alu(1, 0, gpr(4), 2), mem(2, MEMK_TRAP, 0, gpr(4) | gpr(0) | gpr(1)),
        mem(3, MEMK_FIELD, 8, gpr(6), gpr(7))},
       [](Sched &s) {
         // Registers alone would let the load overtake the trap. The heap rule holds it back, so a
         // field is not read before the check in front of it has run.
         auto w = s.finish();
         EXPECT_LT(pos(w, 2), pos(w, 3));
       }},
      {"a stack load may move above a trap",
       CPU_TYPE_CEDAR,
       {alu(1, 0, gpr(4), 2), mem(2, MEMK_TRAP, 0, gpr(4) | gpr(0) | gpr(1)),
        mem(3, MEMK_STACK, 8, gpr(6), gpr(7))},
       [](Sched &s) { EXPECT_LT(s.stage_of(3), s.stage_of(2)); }},
      {"a field load at 24 stays after a field store of unknown displacement (-1)",
       CPU_TYPE_CEDAR,
       {alu(1, 0, gpr(4), 2), mem(2, MEMK_FIELD | MEMK_STORE, -1, gpr(4) | gpr(5)),
        mem(3, MEMK_FIELD, 24, gpr(6), gpr(7))},
       [](Sched &s) {
         // The -1 of the store may mean 24 as well, so the load must wait behind it.
         auto w = s.finish();
         EXPECT_LT(pos(w, 2), pos(w, 3));
       }},
      {"a store of unknown displacement stays after a load of its class",
       CPU_TYPE_CEDAR,
       {alu(1, 0, gpr(4), 2), mem(2, MEMK_STACK, 16, gpr(4), gpr(5)),
        mem(3, MEMK_STACK | MEMK_STORE, -1, gpr(6) | gpr(7))},
       [](Sched &s) {
         auto w = s.finish();
         EXPECT_LT(pos(w, 2), pos(w, 3));
       }},
      {"two simple integer units per stage on cedar, handed out first, then second",
       CPU_TYPE_CEDAR,
       {alu(1, 0, gpr(3)), alu(2, 0, gpr(4)), alu(3, 0, gpr(5))},
       [](Sched &s) {
         // Placing a record narrows its unit from the whole kind to the one unit it was given.
         // Units 1 and 2 are used up in stage 0, so the third word moves to stage 1 and starts
         // again with unit 1.
         EXPECT_EQ(s.find(1)->unit, 1u);
         EXPECT_EQ(s.find(2)->unit, 2u);
         EXPECT_EQ(s.stage_of(3), 1);
         EXPECT_EQ(s.find(3)->unit, 1u);
       }},
      {"row 13 (no multi-cycle unit) with the cedar model: a class-12 word fits a stage",
       CPU_TYPE_SPRUCE,
       {[] { Rec r = alu(1, gpr(3), gpr(4), 4); r.unit = UNIT_MCIU; return r; }(),
        [] { Rec r = alu(2, gpr(5), gpr(6), 4); r.unit = UNIT_MCIU; return r; }()},
       [](Sched &s) {
         // The row counts no unit of this kind, yet the word must be placed without an error. It
         // is treated as having one per stage, which is why the second word goes to stage 1.
         int st, k;
         ASSERT_NE(s.find(1, &st, &k), nullptr);
         EXPECT_EQ(st, 0);
         EXPECT_EQ(k, 0);
         EXPECT_EQ(s.stage_of(2), 1);  // one such word per stage
         EXPECT_EQ(s.c.error, 0u);
       }},
  };
  return cases;
}

TEST(ListScheduler, EdgeCases) {
  for (const EdgeCase &e : edge_cases()) {
    SCOPED_TRACE(e.what);
    Sched s(e.type);
    for (const Rec &r : e.recs) s.push(r);
    // The check comes before finish because finalizing empties the window it inspects.
    e.check(s);
    EXPECT_EQ(s.c.error, 0u);
    // Every word comes out once.
    auto w = s.finish();
    std::vector<uint32_t> sorted = w;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(sorted.size(), e.recs.size());
  }
}

TEST(ListScheduler, EmptyFinalizeReturnsItsStart) {
  Sched s(CPU_TYPE_CEDAR);
  EXPECT_EQ(cs_bb_finalize(&s.c), s.start);
  EXPECT_EQ(s.flushed(), 0u);
}

TEST(ListScheduler, AMemoryAccessWithoutAClassIsAnError) {
  Sched s(CPU_TYPE_CEDAR);
  // Kind 0 carries neither a memory class nor the MEMK_NONE mark, so the dependence rules could
  // not order it; the scheduler must report it through the context's error field.
  s.push(mem(1, 0, 8, gpr(4), gpr(5)));
  EXPECT_EQ(s.c.error, uint32_t(EMIT_ERR_SCHED_NO_CLASS));
  Sched t(CPU_TYPE_CEDAR);
  // A trap carries no memory class either, but it is a kind of its own and must be accepted.
  t.push(mem(1, MEMK_TRAP, 0, gpr(4)));
  t.push(alu(2, gpr(4), gpr(5)));
  EXPECT_EQ(t.c.error, 0u);
}

// The memory rules on record pairs (N placed after P in program order).
TEST(ListScheduler, MemoryDependenceRules) {
  struct Row {
    uint32_t n_kind;
    int64_t n_disp;
    uint32_t p_kind;
    int64_t p_disp;
    // True when n has to stay behind p. The relation depends on direction in the arguments only: n
    // is the later record and p the one already placed.
    bool dep;
  } rows[] = {
      {MEMK_NONE, 0, MEMK_FIELD, 8, false},
      {MEMK_FIELD, 8, MEMK_EMPTY, 8, false},
      {MEMK_TRAP, 0, MEMK_TRAP, 0, true},
      {MEMK_FIELD, 8, MEMK_TRAP, 0, true},
      {MEMK_ARRAY | MEMK_STORE, 8, MEMK_TRAP, 0, true},
      {MEMK_ARRAY_LENGTH, 4, MEMK_TRAP, 0, true},
      {MEMK_TRAP, 0, MEMK_STACK | MEMK_STORE | MEMK_HANDLER_STORE, -8, true},
      {MEMK_TRAP, 0, MEMK_STACK | MEMK_STORE, -8, false},
      {MEMK_STACK, 8, MEMK_TRAP, 0, false},
      {MEMK_CODE_DATA, 8, MEMK_TRAP, 0, false},
      {MEMK_FIELD | MEMK_STORE, 8, MEMK_ARRAY | MEMK_STORE, 16, true},
      {MEMK_STACK | MEMK_STORE | MEMK_HANDLER_STORE, 8, MEMK_FIELD | MEMK_STORE, 16, true},
      {MEMK_STACK | MEMK_STORE, 8, MEMK_STACK | MEMK_STORE, 16, false},
      {MEMK_STACK | MEMK_STORE, 8, MEMK_STACK | MEMK_STORE, 8, true},
      {MEMK_FIELD, 8, MEMK_ARRAY | MEMK_STORE, 8, false},  // different classes
      {MEMK_ARRAY, 16, MEMK_ARRAY | MEMK_STORE, 24, true},   // arrays: any index
      {MEMK_ARRAY_LENGTH, 4, MEMK_ARRAY_LENGTH | MEMK_STORE, 4, false},
      {MEMK_FIELD, 24, MEMK_FIELD | MEMK_STORE, -1, true},
      {MEMK_FIELD | MEMK_STORE, -1, MEMK_FIELD, 24, true},
      {MEMK_CODE_DATA | MEMK_STORE, 40, MEMK_CODE_DATA, -1, true},
      {MEMK_FIELD, -1, MEMK_FIELD, 24, false},  // two loads: bank rule only
      {MEMK_STACK, 8, MEMK_STACK, 40, true},
      {MEMK_STACK, -8, MEMK_STACK, 24, false},  // remainders -8 and 24
      {MEMK_STACK, 8, MEMK_STACK, 12, false},
      {MEMK_ARRAY, 8, MEMK_ARRAY, 8, false},
  };
  // The bank rule for two stack loads compares remainders by 32: 8 and 40 both leave 8 and count
  // as dependent, 8 and 12 do not. The remainder keeps the sign of the displacement, so -8 leaves
  // -8 and does not match 24.
  for (const Row &r : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << r.n_kind << "@" << std::dec << r.n_disp
                                      << " after " << std::hex << r.p_kind << "@" << std::dec
                                      << r.p_disp);
    inst_buf n{}, p{};
    n.mem_kind = r.n_kind;
    n.disp = r.n_disp;
    p.mem_kind = r.p_kind;
    p.disp = r.p_disp;
    EXPECT_EQ(is_mem_dependence(&n, &p), r.dep);
  }
}

TEST(ListScheduler, RegisterDependenceRules) {
  inst_buf n{}, p{};
  p.gpr_def = gpr(3);
  n.gpr_use = gpr(3);
  // The result is not a truth value: 0 is a dependence in which the later record follows a write,
  // 1 is an anti-dependence, and -1 means independent. The two kinds are kept apart because an
  // anti-dependence may share a stage, while a reader waits for the writer's latency.
  EXPECT_EQ(is_reg_dependence(&n, &p), 0);
  n = {};
  n.gpr_def = gpr(3);
  EXPECT_EQ(is_reg_dependence(&n, &p), 0);  // output dependence
  p = {};
  p.fpr_use = 1u << 2;
  n = {};
  n.fpr_def = 1u << 2;
  EXPECT_EQ(is_reg_dependence(&n, &p), 1);  // anti-dependence
  p = {};
  // The count and link registers have separate bits in the condition masks, so writing one does
  // not hold back a reader of the other.
  p.cr_def = INSTCR_CTR;
  n = {};
  n.cr_use = INSTCR_LR;
  EXPECT_EQ(is_reg_dependence(&n, &p), -1);
}

TEST(ListScheduler, UninvokedHelpers) {
  Sched s(CPU_TYPE_MAPLE);
  s.push(alu(1, 0, gpr(3)));
  // The helper takes a ring index, not a relative stage, hence the head and the wrap at eight. One
  // record fills only the head stage, so the next index lies outside the window.
  EXPECT_TRUE(cs_in_window(&s.cs, s.cs.head));
  EXPECT_FALSE(cs_in_window(&s.cs, (s.cs.head + 1) % 8));
  EXPECT_EQ(cs_check_resource(&s.cs, 0), 0);
  cs_dump(&s.cs);
  flush_buff(&s.c);
  EXPECT_EQ(s.flushed(), 1u);
  EXPECT_EQ(s.cs.nstages, 0);
}

// ---------------------------------------------------------------------------------------------
// The property test: random record streams on every pairing of model and row.

struct Pairing {
  // One type selects both halves of the pairing: the timing model that gives a word its unit, and
  // the row of slots and unit counts. The name gives them as model/row; three types share the
  // cedar model with different rows.
  int64_t type;
  const char *name;
};
const Pairing pairings[] = {
    {CPU_TYPE_HEMLOCK, "cedar/7"}, {CPU_TYPE_CEDAR, "cedar/8"},   {CPU_TYPE_SPRUCE, "cedar/13"},
    {CPU_TYPE_BIRCH, "birch/6"},   {CPU_TYPE_DOGWOOD, "dogwood/9"}, {CPU_TYPE_ELMWOOD, "elmwood/10"},
    {CPU_TYPE_LARCH, "larch/11"},  {CPU_TYPE_MAPLE, "maple/12"},  {CPU_TYPE_ROWAN, "rowan/14"},
};

// The memory ordering the stream must keep, stated on its own: a conservative reading of the
// rules (the scheduler may keep more order, never less).
bool must_keep_order(const Rec &later, const Rec &earlier) {
  uint32_t a = later.kind, b = earlier.kind;
  if (a == MEMK_NONE || b == MEMK_NONE) return false;
  bool check_a = a == MEMK_TRAP, check_b = b == MEMK_TRAP;
  // A store with the handler bit counts as heap whatever its class, so even a stack store in a
  // handler block keeps its place against traps and heap stores.
  auto heap = [](uint32_t k) {
    return (k & MEMK_HANDLER_STORE) || (k & MEMK_CLASS_MASK) == MEMK_FIELD ||
           (k & MEMK_CLASS_MASK) == MEMK_ARRAY || (k & MEMK_CLASS_MASK) == MEMK_ARRAY_LENGTH;
  };
  if (check_a && check_b) return true;
  if ((check_a && heap(b)) || (check_b && heap(a))) return true;
  if (check_a || check_b) return false;
  bool sa = a & MEMK_STORE, sb = b & MEMK_STORE;
  uint32_t ca = a & MEMK_CLASS_MASK, cb = b & MEMK_CLASS_MASK;
  if (!sa && !sb) return false;  // two loads may be reordered (bank order is timing only)
  // Two heap stores keep their order even across classes and displacements: a field store at 8
  // stays behind an array store at 16.
  if (sa && sb && heap(a) && heap(b)) return true;
  if (ca != cb || ca == MEMK_ARRAY_LENGTH) return false;
  if (ca == MEMK_ARRAY) return true;
  // Only field, stack and code data accesses with at least one store get this far. They conflict
  // at the same displacement or when either one is unknown; arrays were settled above, since their
  // displacement does not identify the element.
  return later.disp == earlier.disp || later.disp == -1 || earlier.disp == -1;
}

// Covers a read or write after a write, and a write after a read, for each of the three register
// files. Two reads of the same register stay free to swap.
bool reg_dependent(const Rec &n, const Rec &p) {
  return ((n.gpr_use | n.gpr_def) & p.gpr_def) || (n.gpr_def & p.gpr_use) ||
         ((n.fpr_use | n.fpr_def) & p.fpr_def) || (n.fpr_def & p.fpr_use) ||
         ((n.cr_use | n.cr_def) & p.cr_def) || (n.cr_def & p.cr_use);
}

// Every key of the forms the encoders produce, with the record variant where it exists.
std::vector<uint32_t> model_keys() {
  std::vector<uint32_t> keys;
  for (uint32_t po : {2u, 3u, 7u, 8u, 10u, 11u, 12u, 13u, 14u, 15u, 20u, 21u, 23u, 24u, 25u, 26u,
                      27u, 28u, 29u, 32u, 33u, 34u, 35u, 36u, 37u, 38u, 39u, 40u, 41u, 42u, 43u,
                      44u, 45u, 48u, 49u, 50u, 51u, 52u, 53u, 54u, 55u})
    keys.push_back(inst_key(po));
  for (uint32_t xo : {0u, 1u, 2u, 3u}) keys.push_back(inst_key(30, xo));
  for (uint32_t xo : {0u, 1u, 2u}) keys.push_back(inst_key(58, xo));
  for (uint32_t xo : {0u, 1u}) keys.push_back(inst_key(62, xo));
  for (uint32_t xo : {33u, 129u, 193u, 257u, 289u, 449u}) keys.push_back(inst_key(19, xo));
  for (uint32_t xo : {0u, 4u, 9u, 10u, 11u, 19u, 20u, 21u, 23u, 24u, 26u, 27u, 28u, 32u, 40u, 53u,
                      55u, 68u, 73u, 75u, 84u, 87u, 104u, 119u, 136u, 138u, 144u, 149u, 150u,
                      151u, 181u, 183u, 200u, 202u, 214u, 215u, 232u, 233u, 234u, 235u, 247u,
                      266u, 279u, 311u, 316u, 339u, 341u, 343u, 373u, 407u, 413u, 439u, 444u,
                      457u, 459u, 467u, 489u, 491u, 535u, 536u, 539u, 567u, 599u, 631u, 663u,
                      695u, 727u, 759u, 792u, 794u, 824u, 922u, 954u, 986u})
    keys.push_back(inst_key(31, xo));
  for (uint32_t xo : {0u, 12u, 15u, 18u, 20u, 21u, 25u, 29u, 30u, 64u, 72u, 264u, 815u, 846u})
    keys.push_back(inst_key(63, xo));
  for (uint32_t xo : {18u, 20u, 21u, 25u, 29u, 30u}) keys.push_back(inst_key(59, xo));
  // The size is taken before the loop because the loop appends to the same vector; testing against
  // the growing size would never end. Some of the added record variants may be unknown to a model,
  // and the random test draws again for those.
  size_t plain = keys.size();
  for (size_t i = 0; i < plain; i++) keys.push_back(keys[i] | KEY_RC);
  keys.push_back(inst_key(24, 0, KEYV_NOP));
  return keys;
}

TEST(ListScheduler, RandomStreamsKeepEveryDependenceAndEveryWord) {
  // The fixed seed gives the same streams on each run, so a failure can be repeated.
  std::mt19937 rng(20240611);
  const std::vector<uint32_t> keys = model_keys();
  const uint32_t kinds[] = {MEMK_NONE, MEMK_NONE, MEMK_NONE, MEMK_TRAP, MEMK_STACK, MEMK_CODE_DATA,
                            MEMK_FIELD, MEMK_ARRAY, MEMK_ARRAY_LENGTH};
  // A short list makes collisions frequent: equal displacements, the unknown -1, and 8 with 40,
  // which fall on one bank offset.
  const int64_t disps[] = {-1, -8, 0, 8, 12, 16, 24, 40};
  for (const Pairing &pair : pairings) {
    SCOPED_TRACE(pair.name);
    for (int round = 0; round < 60; round++) {
      // Must exist before the slot count and the model are read below, because its constructor
      // selects the processor type they depend on.
      Sched s(pair.type);
      int n = get_slot_num_for_ppc_schd();
      std::vector<Rec> recs;
      int count = 1 + static_cast<int>(rng() % 120);
      for (int i = 0; i < count; i++) {
        Rec r{static_cast<uint32_t>(i + 1)};
        execute_info info{};
        // Draws keys until the model knows one, so the record's unit is one that the selected
        // processor really assigns. The loop has no body because the lookup fills info.
        while (execute_info_lookup(get_execute_info, keys[rng() % keys.size()], &info) != 1) {
        }
        r.unit = info.unit;
        // Replaces the model's latency by 0 to 12, so the streams also cover results ready in the
        // same stage and latencies long enough to be shortened.
        r.latency = static_cast<int64_t>(rng() % 13);
        // Sets at most two bits, and possibly none, among the first span registers. The small
        // spans of 8, 4 and 5 make dependences common.
        auto regs = [&](int span) {
          uint64_t m = 0;
          for (int b = 0, t = static_cast<int>(rng() % 3); b < t; b++) m |= uint64_t(1) << (rng() % span);
          return m;
        };
        r.gpr_use = regs(8);
        r.gpr_def = regs(8);
        r.fpr_use = regs(4);
        r.fpr_def = regs(4);
        r.cr_use = regs(5);
        r.cr_def = regs(5);
        uint32_t kind = kinds[rng() % (sizeof kinds / sizeof kinds[0])];
        if (kind != MEMK_NONE && kind != MEMK_TRAP) {
          // Array lengths are only ever loaded in these streams, and the handler bit is added only
          // to stores, as the encoders do.
          if (kind != MEMK_ARRAY_LENGTH && rng() % 2) kind |= MEMK_STORE;
          if ((kind & MEMK_STORE) && rng() % 4 == 0) kind |= MEMK_HANDLER_STORE;
          r.disp = disps[rng() % (sizeof disps / sizeof disps[0])];
        }
        r.kind = kind;
        recs.push_back(r);
        s.push(r);
        // The window: at most 8 stages, each within the slots and the row's unit limits.
        ASSERT_LE(s.cs.nstages, 8);
        for (int st = 0; st < s.cs.nstages; st++) {
          std::map<uint32_t, int> per_kind;
          for (int k = 0; k < n; k++) {
            const inst_buf *b = s.cs.slot[(s.cs.head + st) % 8][k];
            if (b->mem_kind == MEMK_EMPTY) continue;
            // A placed record's unit is one unit of its kind.
            uint32_t cls = 0;
            for (uint32_t c : {UNIT_SCIU, UNIT_MCIU, UNIT_LSU, UNIT_FPU, UNIT_BPU, UNIT_SRU, UNIT_CRLU})
              if (b->unit & c) cls = c;
            ASSERT_NE(cls, 0u);
            per_kind[cls]++;
          }
          const std::map<uint32_t, int> limit = {
              {UNIT_SCIU, get_max_SCIU_for_ppc_schd()}, {UNIT_MCIU, get_max_MCIU_for_ppc_schd()},
              {UNIT_LSU, get_max_LSU_for_ppc_schd()},   {UNIT_FPU, get_max_FPU_for_ppc_schd()},
              {UNIT_BPU, get_max_BPU_for_ppc_schd()},   {UNIT_SRU, get_max_SRU_for_ppc_schd()},
              {UNIT_CRLU, get_max_CRLU_for_ppc_schd()}};
          // A row may count zero units of a kind that the model still assigns; one word per stage
          // is allowed then, as in the edge case for the class-12 word.
          for (auto &[cls, used] : per_kind) EXPECT_LE(used, std::max(1, limit.at(cls))) << cls;
        }
      }
      std::vector<uint32_t> w = s.finish();
      ASSERT_EQ(s.c.error, 0u);
      ASSERT_EQ(w.size(), recs.size());
      // Maps an id to its place in the output, with SIZE_MAX for not yet seen; the extra element
      // is there because ids start at 1. Equal length, ids in range and no id twice together prove
      // that the output is a reordering of the input.
      std::vector<size_t> at(recs.size() + 1, SIZE_MAX);
      for (size_t i = 0; i < w.size(); i++) {
        ASSERT_GE(w[i], 1u);
        ASSERT_LE(w[i], recs.size());
        ASSERT_EQ(at[w[i]], SIZE_MAX) << "word " << w[i] << " twice";
        at[w[i]] = i;
      }
      for (size_t j = 0; j < recs.size(); j++)
        for (size_t i = 0; i < j; i++)
          if (reg_dependent(recs[j], recs[i]) || must_keep_order(recs[j], recs[i])) {
            // Checks each pair directly, not just neighbours, so a dependence broken over a long
            // distance is found too. The longest stream of 120 records has 7140 pairs.
            ASSERT_LT(at[recs[i].id], at[recs[j].id]) << recs[i].id << " before " << recs[j].id;
          }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The scheduler under the encoders.

struct Method {
  ClassBlock cb{};
  MethodBlock mb{};
  minfo mi{};
  // Sets up the little a context needs from its method: a name, a class, and a compilation record
  // whose work pool supplies memory. The method block points at the class block in the same
  // object, so a Method must not be copied.
  Method() {
    cb.name = "Sched";
    mb.clazz = &cb;
    mb.name = "test";
    mi.wmem = test_work_pool();
  }
};

TEST(ListScheduler, StateComesFromTheMainWorkPool) {
  Method m;
  EmitContextT c;
  static uint32_t buf[16];
  emit_context_init_oneoff(&c, buf, nullptr);
  // Has to be set before cs_method_initialize, which reaches the work pool through it.
  c.minfo = &m.mi;
  EXPECT_EQ(cs_method_initialize(&c), 0);
  EXPECT_NE(c.cs, nullptr);
  EXPECT_EQ(c.cs->nstages, 0);
  cs_method_finalize(&c);
}

// An unmovable word writes the pending stages, itself, and opens a new window after it.
TEST(ListScheduler, SyncWritesThePendingStagesThenItself) {
  TypeScope t(CPU_TYPE_MAPLE);
  Method m;
  // Static storage starts as zeros, so a nonzero word in the buffer shows that something has been
  // written there.
  static uint32_t buf[16];
  EmitContextT c;
  emit_context_init_oneoff(&c, buf, nullptr);
  c.mb = &m.mb;
  c.minfo = &m.mi;
  ASSERT_EQ(cs_method_initialize(&c), 0);
  // Encoders hand their words to the scheduler only while this flag is set, so the flag and the
  // open window must both be in place before the first add.
  c.flags |= EMIT_SCHED_OPEN;
  cs_bb_initialize(&c, c.code_ptr);
  emit_add_gr_gr(&c, 3, 4, 5, 0);
  // Reads r3 from the first add, so the two cannot swap. Together they fill words 0 and 1, which
  // puts the sync at word 2 and the new window at word 3.
  emit_add_gr_gr(&c, 6, 3, 3, 0);
  EXPECT_EQ(buf[0], 0u);  // still in the window
  emit_sync(&c);
  EXPECT_EQ(buf[2], 0x7c0004acu);
  EXPECT_NE(buf[0], 0u);
  EXPECT_NE(c.flags & EMIT_SCHED_OPEN, 0u);
  EXPECT_EQ(c.cs->out, reinterpret_cast<uint64_t>(&buf[3]));
  EXPECT_EQ(c.nwords, 3u);
  EXPECT_EQ(c.error, 0u);
}

// ---------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------
// Scheduled code computes what unscheduled code computes: random straight-line programs over
// general and floating registers and memory, run both ways on the same data.

struct ProgramOp {
  // The kind selects a case in emit_program. The register numbers are general ones; floating-point
  // cases reduce them with & 3 to an index into work_fprs, so r9 gives index 1 and f2.
  int kind, rd, ra, rb;
  int64_t imm;
};

// The data area the programs work on (base r3): doubleword slots, word slots, the initial register
// values and the final ones.
constexpr int64_t DWORDS = 0, WORDS = 128, INIT_GPR = 256, INIT_FPR = 328, OUT_GPR = 512,
                  OUT_FPR = 584, AREA = 640;
// r3 is left out because it holds the base of the data area; an operation that overwrote it would
// send the later loads and stores elsewhere.
const int work_gprs[] = {4, 5, 6, 7, 8, 9, 10, 11, 12};
const int work_fprs[] = {1, 2, 3, 4};

void emit_program(EmitContextT *c, const std::vector<ProgramOp> &ops) {
  // Loading each work register first makes the results depend on the data area alone, not on what
  // the registers held at the call.
  for (size_t i = 0; i < 9; i++) emit_move_gr_memd(c, work_gprs[i], 3, INIT_GPR + 8 * int64_t(i), MEMK_FIELD);
  for (size_t i = 0; i < 4; i++) emit_move_fr8_mem(c, work_fprs[i], 3, INIT_FPR + 8 * int64_t(i), MEMK_FIELD);
  for (const ProgramOp &o : ops) {
    switch (o.kind) {
      case 0: emit_add_gr_gr(c, o.rd, o.ra, o.rb, 0); break;
      case 1: emit_sub_gr_gr(c, o.rd, o.ra, o.rb, 0); break;
      case 2: emit_and_gr_gr(c, o.rd, o.ra, o.rb, 0); break;
      case 3: emit_or_gr_gr(c, o.rd, o.ra, o.rb, 0); break;
      case 4: emit_xor_gr_gr(c, o.rd, o.ra, o.rb, 0); break;
      case 5: emit_mul_gr_gr(c, o.rd, o.ra, o.rb, 0); break;
      case 6: emit_mul_gr8_gr8(c, o.rd, o.ra, o.rb, 0); break;
      case 7: emit_add_gr_i4(c, o.rd, o.ra, o.imm, 0); break;
      case 8: emit_shlw_gr_i4(c, o.rd, o.ra, static_cast<int>(o.imm & 31), 0); break;
      case 9: emit_shrw_gr_i4(c, o.rd, o.ra, static_cast<int>(o.imm & 31), 0); break;
      case 10: emit_extsw(c, o.rd, o.ra, 0); break;
      case 11: emit_neg_gr(c, o.rd, o.ra, 0); break;
      // The mask limits the slot to 16 doublewords, offsets 0 to 127. The floating-point loads and
      // stores use the same slots and memory class, so the scheduler must order both kinds against
      // each other.
      case 12: emit_move_gr_memd(c, o.rd, 3, DWORDS + 8 * (o.imm & 15), MEMK_FIELD); break;
      case 13: emit_move_memd_gr(c, 3, DWORDS + 8 * (o.imm & 15), o.ra, MEMK_FIELD); break;
      // The 32 word slots take offsets 128 to 255 and are marked as array accesses. The scheduler
      // lets accesses of different classes pass each other, so these slots must not overlap the
      // doubleword slots, which are marked as fields.
      case 14: emit_move_gr_memw(c, o.rd, 3, WORDS + 4 * (o.imm & 31), MEMK_ARRAY); break;
      case 15: emit_move_memw_gr(c, 3, WORDS + 4 * (o.imm & 31), o.ra, MEMK_ARRAY); break;
      case 16: emit_rotld_clear_gr_i4(c, o.rd, o.ra, static_cast<int>(o.imm & 31), 0); break;
      case 17: emit_move_fr8_mem(c, work_fprs[o.rd & 3], 3, DWORDS + 8 * (o.imm & 15), MEMK_FIELD); break;
      case 18: emit_move_mem_fr8(c, 3, DWORDS + 8 * (o.imm & 15), work_fprs[o.ra & 3], MEMK_FIELD); break;
      case 19: emit_move_fr_fr(c, work_fprs[o.rd & 3], work_fprs[o.ra & 3]); break;
      case 20: emit_move_gr_i8(c, o.rd, o.imm); break;
      case 21: emit_cntlzw(c, o.rd, o.ra); break;
    }
  }
  // Storing the work registers at the end brings them into the data area, so comparing memory also
  // compares the final register values.
  for (size_t i = 0; i < 9; i++) emit_move_memd_gr(c, 3, OUT_GPR + 8 * int64_t(i), work_gprs[i], MEMK_FIELD);
  for (size_t i = 0; i < 4; i++) emit_move_mem_fr8(c, 3, OUT_FPR + 8 * int64_t(i), work_fprs[i], MEMK_FIELD);
}

TEST(ListScheduler, ScheduledProgramsComputeWhatUnscheduledOnesCompute) {
  uint32_t blr = oracle_words(oracle, oracle_count, "blr").at(0);
  std::mt19937_64 rng(42);
  const int64_t types[] = {CPU_TYPE_CEDAR, CPU_TYPE_DOGWOOD, CPU_TYPE_ELMWOOD, CPU_TYPE_MAPLE,
                           CPU_TYPE_SPRUCE, CPU_TYPE_ROWAN};
  int reordered = 0, programs = 0;
  for (int64_t type : types) {
    SCOPED_TRACE(::testing::Message() << "type " << std::hex << type);
    for (int round = 0; round < 40; round++) {
      std::vector<ProgramOp> ops;
      int n = 5 + static_cast<int>(rng() % 60);
      for (int i = 0; i < n; i++) {
        // Braced initialisers are evaluated from left to right, so the random draws fall into the
        // fields in a fixed order and the seed always gives the same programs.
        ProgramOp o{static_cast<int>(rng() % 22), work_gprs[rng() % 9], work_gprs[rng() % 9],
                    work_gprs[rng() % 9], static_cast<int64_t>(rng())};
        // Only the add with an immediate needs a value in the signed 16-bit range. The shifts and
        // memory slots mask theirs in emit_program, and the constant load takes all 64 bits.
        if (o.kind == 7) o.imm = static_cast<int16_t>(o.imm);
        ops.push_back(o);
      }
      auto emit = [&](EmitContextT *c) { emit_program(c, ops); };
      Built plain = build_code(emit, blr);
      Built sched = build_code_scheduled(emit, blr, type);
      ASSERT_EQ(plain.error, 0u);
      ASSERT_EQ(sched.error, 0u);
      ASSERT_EQ(sched.nwords, plain.nwords);
      std::vector<uint32_t> pw = built_words(plain), sw = built_words(sched);
      // Must come before the sorting, which removes the very difference counted here.
      if (pw != sw) reordered++;
      std::sort(pw.begin(), pw.end());
      std::sort(sw.begin(), sw.end());
      ASSERT_EQ(pw, sw) << "the same words";
      // Both runs start from the same random contents but on separate copies, since a program
      // changes its own data. AREA is 640 bytes, or 80 doublewords, and the whole of it is
      // compared.
      std::vector<uint64_t> a(AREA / 8), b;
      for (uint64_t &x : a) x = rng();
      b = a;
      call_built(plain, reinterpret_cast<uint64_t>(a.data()));
      call_built(sched, reinterpret_cast<uint64_t>(b.data()));
      ASSERT_EQ(a, b) << "program of " << n << " operations";
      programs++;
    }
  }
  // Keeps the test from passing with a scheduler that moves nothing: of the 240 programs (6 types,
  // 40 rounds each), more than 120 must differ in word order.
  EXPECT_GT(reordered, programs / 2) << "the scheduler moved words in most programs";
}

int32_t divide_by_magic(int32_t x, int32_t d) {
  int32_t s;
  int32_t m = magic4(d, &s);
  // Takes the high half of the 64-bit product, which is x times m divided by 2^32 and rounded
  // down.
  int32_t q = static_cast<int32_t>((static_cast<int64_t>(m) * x) >> 32);
  // For some divisors the multiplier does not fit a signed word and wraps to the other sign, which
  // makes the high half wrong by exactly x. With d = 7 and x = 7 the high half is -3; adding 7
  // gives 4, and 4 >> 2 is 1.
  if (d > 0 && m < 0) q += x;
  if (d < 0 && m > 0) q -= x;
  q >>= s;
  // The shift rounds down, while C++ division rounds toward zero, so a negative quotient needs one
  // added. For x = -7 and d = 7, q is 2 - 7 = -5, the shift gives -2, and the sign bit brings it
  // to -1.
  return q + static_cast<int32_t>(static_cast<uint32_t>(q) >> 31);
}

TEST(Magic4, ReproducesSignedDivision) {
  std::mt19937 rng(7);
  std::vector<int32_t> divisors;
  for (int d = 2; d <= 1000; d++) {
    divisors.push_back(d);
    divisors.push_back(-d);
  }
  for (int i = 0; i < 200; i++) {
    int32_t d = static_cast<int32_t>(rng());
    // Zero has no quotient, and 1 and -1 are not covered by the multiplier method. Leaving out -1
    // also avoids INT32_MIN / -1 in the expected value, which overflows.
    if (d != 0 && d != 1 && d != -1) divisors.push_back(d);
  }
  divisors.push_back(INT32_MAX);
  divisors.push_back(INT32_MIN + 1);
  const int32_t edges[] = {0, 1, -1, INT32_MAX, INT32_MIN, INT32_MIN + 1, 7, -7};
  for (int32_t d : divisors) {
    for (int32_t x : edges) ASSERT_EQ(divide_by_magic(x, d), x / d) << x << " / " << d;
    for (int i = 0; i < 50; i++) {
      int32_t x = static_cast<int32_t>(rng());
      ASSERT_EQ(divide_by_magic(x, d), x / d) << x << " / " << d;
    }
  }
  int32_t s;
  // The multipliers for 7 and -7 are negatives of each other: as 32-bit words they add up to 2^32.
  // The shift is the same for both.
  EXPECT_EQ(magic4(7, &s), static_cast<int32_t>(0x92492493u));
  EXPECT_EQ(s, 2);
  EXPECT_EQ(magic4(-7, &s), static_cast<int32_t>(0x6db6db6du));
  EXPECT_EQ(s, 2);
}

}  // namespace
