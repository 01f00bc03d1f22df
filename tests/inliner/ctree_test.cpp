// The inliner's decisions on hand-made records and methods: the front caches, the limits of the
// lists, the size stop, the copies of call-site lists and the location update, the frame-free walk,
// the classification with its block cuts, and the context rules with the call-context profiles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "bbattr.h"
#include "bytecode_method.h"
#include "frontend/call_sites.h"
#include "host/cha.h"
#include "host/compile_stages.h"
#include "host/options.h"
#include "host/versions.h"
#include "inliner/checks.h"
#include "inliner/context.h"
#include "inliner/ctree.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The compile options are process-wide, so they outlive the compilation that set them. Tests that
// call setCompileOptions clear them here before each row and once more at the end; otherwise NCHA
// from one row would still hold in the next.
void reset_options() {
  memset(hashTbl, 0, sizeof hashTbl);
  optionsSet[0] = optionsSet[1] = 0;
  methodSpecificOptions = 0;
  availableHash = unavailableHash = nullptr;
  availableString = unavailableString = nullptr;
}

// A compilation of a root method with its request, and records made by hand.
struct Tree {
  // Must stay declared before mi and mia: members are initialised in declaration order, and the
  // constructor reads c.mi and c.mia to fill those two.
  bct::Compile c;
  crinfo request{};
  minfo *mi;
  MIainfoT *mia;
  explicit Tree(MethodBlock *root, uint32_t opt0 = 0, uint32_t opt1 = 0) : c(root), mi(c.mi), mia(c.mia) {
    request.mb = root;
    request.optlevel = CR_LEVEL_FULL;
    request.options[0] = opt0;
    request.options[1] = opt1;
    // Both records keep the address of the request embedded in this object, so a Tree must stay
    // where it was built; a copy or a move would leave them pointing into the old object.
    mi->crinfo = &request;
    mia->_crinfo = &request;
    mia->_root_mct.maxstack = root->maxstack;
    mia->_root_mct.nlocals = root->nlocals;
  }
  // Makes one zero-filled call-site record in the compilation's pool. It is linked into no list; a
  // test sets next itself or registers the record with a front cache. Without a node it belongs to
  // the root's context, and by default it counts as ready.
  milist *site(uint32_t flags, uint32_t flags2 = MIL2_READY, MImctT *node = nullptr, void *target = nullptr,
               uint32_t pc = 0) {
    // The interface size is used for each record, whatever kind of call its flags describe, so a
    // test can turn any of them into an interface call without a second allocation path.
    auto *r = static_cast<milist *>(jit_wmem_alloc(1, mia->_pool, MILIST_INTERFACE_SIZE));
    memset(r, 0, MILIST_INTERFACE_SIZE);
    r->flags = flags;
    r->flags2 = flags2;
    r->node = node ? node : &mia->_root_mct;
    r->target = target;
    r->pc = pc;
    // Numbers follow the order of creation, and copies made by duplicate_milist draw from the same
    // counter. A test that checks numbers therefore has to read the counter just before it copies.
    r->number = mia->_next_milist_id++;
    return r;
  }
  // Attaches a parameter record in its "nothing known" state: no base, no loader for any
  // parameter, no conversion tables. Tests overwrite the entries that they need. A second call for
  // the same site replaces the record.
  MIparamT *param(milist *r, uint16_t np) {
    auto *p = static_cast<MIparamT *>(jit_wmem_alloc(1, mia->_pool, sizeof(MIparamT)));
    memset(p, 0, sizeof *p);
    p->np = np;
    p->base = -1;
    p->a0 = -1;
    p->supplement = -2;
    // One entry more than np, so that a call without parameters still gets a table that is not
    // empty.
    p->kinds = static_cast<uint16_t *>(calloc(np + 1, sizeof(uint16_t)));
    p->locations = static_cast<MIparam_location *>(calloc(np + 1, sizeof(MIparam_location)));
    // A pc of -1 means that no loader of the parameter is known, and position 0xffff means that it
    // is not in the block of the call. The receiver checks under NCHA refuse a guarded site left
    // in this state.
    for (int i = 0; i < np; i++) p->locations[i] = {-1, 0, 0xffff};
    r->param = p;
    return p;
  }
};

ClassBlock *klass(const char *name = "T") {
  ClassBlock *cb = bct::new_class(name);
  // No pool entry is added here, which suits the hand-made bodies: they use only nop, lload_0,
  // pop2 and return, none of which carries a pool index.
  bct::Pool(cb).finish();
  return cb;
}

MethodBlock *method(ClassBlock *cb, const char *name, Bytes code, uint16_t access = ACC_PUBLIC | ACC_STATIC,
                    const char *sig = "()V") {
  return bct::new_method(cb, name, sig, access, code);
}

// A body of exactly n bytes, n - 1 nops and a final return. n must be at least 1, because back()
// on an empty vector is undefined.
Bytes nops(size_t n) {
  Bytes b(n, opc_nop);
  b.back() = opc_return;
  return b;
}

// Drains a list in the order in which the cache hands records out, newest first. It ends at the
// first null, which means no node of the current sweep is left; nodes put back for the next sweep
// can still be linked.
std::vector<milist *> taken(MIfcT *list, MIainfoT *mia) {
  std::vector<milist *> out;
  while (milist *r = front_cache_take(list, mia)) out.push_back(r);
  return out;
}

// ---- Front caches ----

TEST(FrontCaches, RegistrationRulesInOrder) {
  Tree t(method(klass(), "r", {opc_return}));
  // One bundle serves all rows, so a list can already hold a node from an earlier row: two rows go
  // to rec, for example. The check is therefore on the head, where a new node must appear.
  MIfcbundleT b{};
  int profile = 0;
  // In each row, so that only the ready state and the kind of site decide the list. Most rows then
  // carry two competing properties, and the expected list shows which of them wins.
  const uint32_t decided = MIL_BINDABLE;
  struct Row {
    const char *what;
    uint32_t flags, flags2;
    bool profiled, wait;
    MIfcT MIfcbundleT::*list;
  } rows[] = {
      {"not ready, waiting allowed", decided | MIL_SELF_RECURSIVE, 0, true, true, &MIfcbundleT::waiting},
      {"not ready, no waiting: self call", decided | MIL_SELF_RECURSIVE, 0, true, false, &MIfcbundleT::rec},
      {"self call before a profile", decided | MIL_SELF_RECURSIVE, MIL2_READY, true, true, &MIfcbundleT::rec},
      {"a profile before tiny", decided | MIL_TINY, MIL2_READY, true, true, &MIfcbundleT::mcc},
      {"tiny before a try region", decided | MIL_TINY, MIL2_READY | MIL2_IN_TRY, false, true, &MIfcbundleT::tiny},
      {"a try region before a loop", decided | MIL_IN_LOOP, MIL2_READY | MIL2_IN_TRY, false, true,
       &MIfcbundleT::in_try},
      {"a loop", decided | MIL_IN_LOOP, MIL2_READY, false, true, &MIfcbundleT::in_loop},
      {"anything else", decided, MIL2_READY, false, true, &MIfcbundleT::outof_loop},
  };
  for (const Row &row : rows) {
    milist *r = t.site(row.flags, row.flags2);
    // Only the presence of a profile matters here, so the address of a plain int is enough.
    if (row.profiled) r->profile = &profile;
    // The last argument allows waiting. With it a record that is not ready goes to the waiting
    // list before its marks are looked at; without it the same record is filed by its marks.
    MIfcnodeT *n = register_a_milist_to_front_cache(r, &b, t.mia, row.wait);
    EXPECT_EQ((b.*row.list).head, n) << row.what;
    EXPECT_EQ(n->site, r) << row.what;
  }
  // Only decided records of a list are registered.
  MIfcbundleT b2{};
  // The undecided record comes first on purpose: the walk has to step over it and go on, not stop
  // there. The single node in outof_loop proves both.
  milist *undecided = t.site(0), *decided2 = t.site(MIL_BINDABLE);
  undecided->next = decided2;
  register_milist_to_front_cache(undecided, &b2, t.mia, 1);
  EXPECT_EQ(b2.outof_loop.head->site, decided2);
  EXPECT_EQ(b2.outof_loop.head->next, nullptr);
}

TEST(FrontCaches, ParitySeparatesPutBackRecords) {
  Tree t(method(klass(), "r", {opc_return}));
  MIfcT list{};
  milist *a = t.site(MIL_BINDABLE), *b = t.site(MIL_BINDABLE), *c = t.site(MIL_BINDABLE);
  front_cache_push(&list, a, t.mia);
  front_cache_push(&list, b, t.mia);
  // Sets the parity of the sweep from the head of the list. It has to come before the first take,
  // since a node counts as work only while its parity matches that of the list.
  front_cache_sync_parity(&list);
  // The newest record first; a record put back waits for the next sweep.
  EXPECT_EQ(front_cache_take(&list, t.mia), b);
  // The node goes back with the parity of the next sweep. Without that difference a record that
  // cannot be handled yet would be taken again at once and the sweep would not end.
  front_cache_put_back(&list, b, t.mia);
  // Registered while the list is processed: taken before the older node.
  front_cache_push(&list, c, t.mia);
  EXPECT_EQ(front_cache_take(&list, t.mia), c);
  EXPECT_EQ(front_cache_take(&list, t.mia), a);
  // The answer goes by parity, not by emptiness: b is still linked, as the head check below shows,
  // but it belongs to the next sweep.
  EXPECT_FALSE(front_cache_has_work(&list));
  EXPECT_EQ(front_cache_take(&list, t.mia), nullptr);
  EXPECT_EQ(list.head->site, b);
  // The next sweep takes the parity of its head.
  front_cache_sync_parity(&list);
  EXPECT_EQ(taken(&list, t.mia), std::vector<milist *>{b});
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, nullptr);
  // Nodes are recycled through the free list.
  EXPECT_NE(t.mia->_fc_free, nullptr);
}

TEST(FrontCaches, WaitingRecordsMoveOnceReadyAndDecided) {
  Tree t(method(klass(), "r", {opc_return}));
  MIfcbundleT b{};
  // Three fates: the first becomes ready and is decided, the second becomes ready but stays
  // undecided, and the third is decided but not ready. Only the first may leave the waiting list.
  milist *ready = t.site(MIL_BINDABLE | MIL_IN_LOOP, 0), *undecided = t.site(0, 0), *later = t.site(MIL_BINDABLE, 0);
  for (milist *r : {ready, undecided, later}) register_a_milist_to_front_cache(r, &b, t.mia, 1);
  ready->flags2 |= MIL2_READY;
  undecided->flags2 |= MIL2_READY;
  // Moves a record by the same rules as a direct registration, so the one marked MIL_IN_LOOP has
  // to turn up in in_loop.
  check_waiting_cache(&b, t.mia);
  EXPECT_EQ(taken(&b.in_loop, t.mia), std::vector<milist *>{ready});
  // The check has already swept the waiting list, so the records it kept may carry the parity of
  // the next sweep. The list is matched to its head again before it is drained.
  front_cache_sync_parity(&b.waiting);
  EXPECT_EQ(taken(&b.waiting, t.mia), (std::vector<milist *>{later, undecided}));
  // Waiting again until ready.
  register_a_milist_to_front_cache(later, &b, t.mia, 1);
  check_waiting_cache(&b, t.mia);
  EXPECT_EQ(b.outof_loop.head, nullptr);
  later->flags2 |= MIL2_READY;
  check_waiting_cache(&b, t.mia);
  EXPECT_EQ(taken(&b.outof_loop, t.mia), std::vector<milist *>{later});
}

// ---- Limits of the lists ----

TEST(TreeLimits, MaximaByKindOfList) {
  Tree t(method(klass(), "r", {opc_return}));
  MIainfoT *m = t.mia;
  // Worked numbers for in_loop, factor 10: code 10 * 10 = 100, blocks 3 * (10 + 3) = 39, stack 4 *
  // 10 = 40, locals 100 * 10 = 1000, cut to the total of 128. For in_try, factor 2: 20, 3 * 5 =
  // 15, 8, and 200 cut to 128. For mcc the doubled code, 20, is raised to 4096, while the doubled
  // locals, 200, exceed 128 and stand.
  m->_n_root_code = 10;
  m->_n_root_bb = 3;
  m->_n_root_maxstack = 4;
  m->_n_root_nlocals = 100;
  struct Row {
    MIlist kind;
    int32_t code, bb, stack, locals, depth;
  } rows[] = {
      // The call-context and tiny lists: twice the root's counts, at least the totals.
      {MIlist::mcc, 4096, 1024, 128, 200, 15},
      {MIlist::tiny, 4096, 1024, 128, 200, 10},
      // The others: the root's counts times the list's factor (blocks: factor + 3), at most the
      // totals.
      {MIlist::in_loop, 100, 39, 40, 128, 4},
      {MIlist::outof_loop, 100, 39, 40, 128, 3},
      {MIlist::in_try, 20, 15, 8, 128, 2},
  };
  // All rows use the same record. The later rows expect smaller maxima than the first two, so each
  // call has to replace the limits and not merely raise them.
  for (const Row &row : rows) {
    set_limits_for_list(m, row.kind);
    EXPECT_EQ(m->_n_code_maximum, row.code);
    EXPECT_EQ(m->_n_bb_maximum, row.bb);
    EXPECT_EQ(m->_n_maxstack_maximum, row.stack);
    EXPECT_EQ(m->_n_nlocals_maximum, row.locals);
    EXPECT_EQ(m->_depth_limit, row.depth);
  }
  // A factor of 0: the totals alone.
  micntr_info[MI2P_SFACT_TRY] = 0;
  // With the same root counts the code maximum was 20 a moment ago. A factor of 0 is not
  // multiplied in, which would forbid all inlining; it lifts the bound by the root's size and
  // leaves the totals.
  set_limits_for_list(m, MIlist::in_try);
  EXPECT_EQ(m->_n_code_maximum, 4096);
  EXPECT_EQ(m->_n_bb_maximum, 1024);
  EXPECT_EQ(m->_n_maxstack_maximum, 128);
  EXPECT_EQ(m->_n_nlocals_maximum, 128);
  // micntr_info is global, so the factor of 0 must not outlive this test. The reload comes last,
  // after the checks that depend on the changed factor.
  load_mi2_control_parameter_from_environment();
}

TEST(TreeLimits, SizeStopWithdrawsTheCandidatesOfOneList) {
  Tree t(method(klass(), "r", {opc_return}));
  MIainfoT *m = t.mia;
  MIfcT list{};
  // Each record starts with the candidate mark, so the checks below show both halves of the stop:
  // the candidate mark goes for all of them, and the bindable mark stays only where a guarded call
  // still fits.
  const uint32_t cand = MIL_BINDABLE | MIL_CANDIDATE;
  milist *plain = t.site(cand), *guarded = t.site(cand | MIL_CLASS_VIRTUAL), *iface = t.site(cand | MIL_CLASS_INTERFACE),
         *kept = t.site(cand | MIL_CLASS_VIRTUAL), *undecided = t.site(MIL_CANDIDATE | MIL_CLASS_VIRTUAL);
  // An explanation given earlier is kept: this record still says 14 after the stop, while plain,
  // which starts with 0, receives EXPLAIN_TOTAL_SIZE.
  kept->explanation = 14;
  // The newest node is taken first, so pushing in this order makes the sweep visit plain, guarded,
  // iface, kept, undecided. The block sums below depend on that order.
  for (milist *r : {undecided, kept, iface, guarded, plain}) front_cache_push(&list, r, m);
  // The estimate is compared before the guard blocks are added. At 10 the virtual call fits and
  // makes 12; at 12 the interface call fits and makes 15; at 15, above 14, the next virtual call
  // loses its mark and adds nothing. The final estimate is therefore 15, one over the maximum.
  m->_n_estimated_bb = 10;
  m->_n_bb_maximum = 14;
  // A negative estimate is raised to 0 by the stop, so that later comparisons and additions do not
  // start below zero.
  m->_n_estimated_maxstack = -3;
  stop_inlining_for_size_limitation(&list, m);
  // Guarded calls stay devirtualised while their guard blocks fit: 10 + 2 + 3 = 15 > 14, so the
  // third guarded call overflows.
  EXPECT_EQ(plain->flags & MIL_INLINABLE_MARKS, 0u);
  EXPECT_EQ(guarded->flags & MIL_INLINABLE_MARKS, MIL_BINDABLE);
  EXPECT_EQ(iface->flags & MIL_INLINABLE_MARKS, MIL_BINDABLE);
  EXPECT_EQ(kept->flags & MIL_INLINABLE_MARKS, 0u);
  EXPECT_EQ(undecided->flags & MIL_INLINABLE_MARKS, 0u);
  EXPECT_EQ(m->_n_estimated_bb, 15);
  EXPECT_EQ(m->_n_estimated_maxstack, 0);
  EXPECT_EQ(plain->explanation, EXPLAIN_TOTAL_SIZE);
  EXPECT_EQ(kept->explanation, 14u);
  // Another list is untouched.
  milist *other = t.site(cand);
  EXPECT_EQ(other->flags & MIL_INLINABLE_MARKS, MIL_INLINABLE_MARKS);
}

// ---- Copies of call-site lists and the location update ----

TEST(CallSiteRecords, CopiesKeepTheOptionalFieldsOfTheirSource) {
  Tree t(method(klass(), "r", {opc_return}));
  // The long takes two slots and the int one, so this descriptor has two parameters but three
  // argument slots. The tables of the parameter record differ in which of the two counts they
  // follow.
  MethodBlock *callee = method(klass("C"), "c", {opc_lload_0, opc_pop2, opc_return}, ACC_STATIC, "(JI)V");
  milist *a = t.site(MIL_BINDABLE | MIL_TARGET_MB, MIL2_READY, nullptr, callee, 1);
  milist *v = t.site(MIL_BINDABLE | MIL_TARGET_MB | MIL_CLASS_VIRTUAL, MIL2_READY, nullptr, callee, 4);
  milist *s = t.site(MIL_TARGET_MB, MIL2_READY, nullptr, callee, 8);
  a->next = v;
  v->next = s;
  v->resolved = callee;
  v->candidate = callee->clazz;
  MIparamT *p = t.param(a, 2);
  p->kinds[0] = 0x53;
  p->kinds[1] = 0x11 | MIP_LOCAL;
  p->a0 = 3;
  // Four entries although np is 2: the conversion tables follow the slots, not the parameters. The
  // values placed at index 2 and 3 would be lost by a copy that stopped at np.
  p->conv_flags = static_cast<uint8_t *>(calloc(4, 1));
  p->conv_values = static_cast<uint64_t *>(calloc(4, 8));
  p->conv_flags[2] = CONV_ALIAS;
  p->conv_values[3] = uint64_t(int64_t(-2));
  // Points at a record of the source list on purpose. The copy must start with no callees of its
  // own, because the nested sites belong to the source's context.
  p->callees = s;
  // A parameter record can exist without conversion tables. The copy has to carry the null pointer
  // over and not allocate or read a table.
  t.param(s, 0);  // no parameters, no table
  // Read before the copy, which numbers its records consecutively in list order: next_id for the
  // first, next_id + 2 for the third.
  const int32_t next_id = t.mia->_next_milist_id;
  MImctT node{};
  // A null end copies to the end of the list, and a given node becomes the context of the copies
  // in place of the root's.
  milist *copy = duplicate_milist(a, nullptr, &node, t.mia);
  ASSERT_NE(copy, nullptr);
  milist *cv = copy->next, *cs = cv->next;
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(cs->next, nullptr);
  EXPECT_EQ(copy->number, next_id);
  EXPECT_EQ(cs->number, next_id + 2);
  EXPECT_EQ(copy->node, &node);
  EXPECT_EQ(cv->resolved, callee);
  EXPECT_EQ(cv->candidate, callee->clazz);
  EXPECT_EQ(cv->pc, 4u);
  EXPECT_EQ(copy->param->np, 2);
  EXPECT_EQ(copy->param->a0, 3);
  EXPECT_EQ(copy->param->kinds[1], 0x11 | MIP_LOCAL);
  EXPECT_EQ(copy->param->conv_flags[2], CONV_ALIAS);
  EXPECT_EQ(int64_t(copy->param->conv_values[3]), -2);
  // The table must be a separate allocation, since contexts refine the kinds of their own sites;
  // the write at the end of the test confirms that the source does not change.
  EXPECT_NE(copy->param->kinds, p->kinds);
  EXPECT_EQ(copy->param->callees, nullptr);
  EXPECT_EQ(copy->param->supplement, -2);
  EXPECT_EQ(cs->param->np, 0);
  EXPECT_EQ(cs->param->conv_flags, nullptr);
  EXPECT_EQ(cs->param->supplement, -2);
  // A range: up to (not including) the end record; the records keep their nodes without one.
  milist *two = duplicate_milist(a, s, nullptr, t.mia);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->next->next, nullptr);
  EXPECT_EQ(two->node, &t.mia->_root_mct);
  // The same record as start and end is an empty range and gives null, not a copy of one record.
  EXPECT_EQ(duplicate_milist(s, s, nullptr, t.mia), nullptr);
  // Independent of the source.
  copy->param->kinds[1] = 0;
  EXPECT_EQ(p->kinds[1], 0x11 | MIP_LOCAL);
}

// The pc-to-block table of a method whose call at pc 6 lies in block 2, its receiver loaded at
// pc 5 (block 2) or pc 1 (block 1).
std::vector<pc2bb_entry> location_table() {
  // Block 1 covers pc 0 to 3 and block 2 covers pc 4 to 9; the last field counts from the start of
  // the block. The call at pc 6 thus has position 2, a receiver loaded at pc 5 has position 1 in
  // the same block, and one loaded at pc 1 lies in block 1.
  std::vector<pc2bb_entry> t(10);
  for (uint32_t pc = 0; pc < 10; pc++) t[pc] = {pc < 4 ? 1u : 2u, 0, uint16_t(pc < 4 ? pc : pc - 4)};
  return t;
}

// A guard that tests the receiver needs it loaded in the block of the call. That applies to
// virtual calls under NCHA and to half-devirtualised ones, which lose their marks with 45
// otherwise. A class-hierarchy guard does not read the receiver, so its position does not matter.
TEST(CallSiteRecords, LocationUpdateAndTheReceiverTest) {
  const auto table = location_table();
  struct Row {
    const char *what, *options;
    uint32_t flags;
    // An np of -1 stands for a site without any parameter record, which differs from a record with
    // no parameters.
    int np, receiver_pc;
    uint32_t expect_marks, expect_explanation;
  } rows[] = {
      {"a direct call", "", MIL_INLINABLE_MARKS, 1, 1, MIL_INLINABLE_MARKS, 0},
      {"guarded, receiver in the block", "NCHA", MIL_INLINABLE_MARKS | MIL_CLASS_VIRTUAL, 1, 5, MIL_INLINABLE_MARKS, 0},
      {"guarded, receiver in an earlier block", "NCHA", MIL_INLINABLE_MARKS | MIL_CLASS_VIRTUAL, 1, 1, 0, 45},
      {"guarded, class-hierarchy guard", "", MIL_INLINABLE_MARKS | MIL_CLASS_VIRTUAL, 1, 1, MIL_INLINABLE_MARKS, 0},
      {"half devirtualised", "", MIL_INLINABLE_MARKS | MIL_CLASS_VIRTUAL | MIL_HALF_DEVIRT, 1, 1, 0, 45},
      // No parameter record: no loader is known to be in the call's block.
      {"undecided virtual call under NCHA", "NCHA", MIL_CLASS_VIRTUAL, -1, 0, 0, 45},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    reset_options();
    if (*row.options) setCompileOptions(row.options);
    Tree t(method(klass(), "r", {opc_return}));
    // MIL_BY_PC says that the site is still located by its pc alone. The update looks pc 6 up in
    // the table, fills in block and position, and clears the mark, so the record is from then on
    // read by block.
    milist *r = t.site(row.flags | MIL_BY_PC, MIL2_READY, nullptr, nullptr, 6);
    if (row.np >= 0) {
      MIparamT *p = t.param(r, uint16_t(row.np));
      p->locations[0].pc = row.receiver_pc;
    }
    update_location_info_of_method_invocation_info(r, table.data(), t.mi);
    EXPECT_EQ(r->block, 2);
    EXPECT_EQ(r->position, 2);
    EXPECT_FALSE(r->flags & MIL_BY_PC);
    EXPECT_EQ(r->flags & MIL_INLINABLE_MARKS, row.expect_marks);
    EXPECT_EQ(r->explanation, row.expect_explanation);
    // Parameter positions are checked only for decided sites. A receiver from another block keeps
    // 0xffff, the value that param() gave it, and that is what the receiver test goes by.
    if (r->param && (row.flags & MIL_BINDABLE)) {
      EXPECT_EQ(r->param->locations[0].position, row.receiver_pc == 5 ? 1 : 0xffff);
    }
  }
  reset_options();
}

// ---- The frame-free walk ----

TEST(FrameFreeWalk, MarksMethodsThatNeedNoFrameRecord) {
  ClassBlock *cb = klass();
  MethodBlock *root = method(cb, "r", {opc_return});
  Tree t(root);
  MethodBlock *leaf = method(cb, "leaf", {opc_return}), *mid = method(cb, "mid", {opc_return}),
              *virt = method(cb, "virt", {opc_return}), *unknown = method(cb, "unknown", {opc_return}),
              *strict = method(cb, "strict", {opc_return}), *thrower = method(cb, "thrower", {opc_return});
  // The walk starts from what is already known: leaf is frame-free, virt needs frames, and unknown
  // has neither bit. The methods in between get their bits from their own summary and from their
  // callees.
  leaf->jit_flags = MBJ_FRAME_FREE;
  virt->jit_flags = MBJ_NEEDS_FRAMES;
  // Sets the attributes before the walk, because the walk reads them to decide whether a method
  // can do without a frame record.
  auto summary = [&](MethodBlock *m, uint32_t attr) {
    MIsinfoT *s = setup_misinfo_for_analyzed_invocation(t.mi, m, nullptr);
    s->attr = attr;
    return s;
  };
  // root -> mid (calls leaf only): frame-free; root -> strict (calls leaf, summary attr 0x10000):
  // not free; root -> thrower (calls leaf, may throw): needs frames; root -> a site of the root
  // itself, then unknown (a self site comes first).
  MIsinfoT *smid = summary(mid, 0), *sstrict = summary(strict, MIS_UNRESOLVED_STRING),
           *sthrow = summary(thrower, MIS_MAY_THROW);
  // Turns a plain site into an expanded one: a context node under the root, the callee's summary
  // as target, and the nested sites as the node's callees.
  auto node_for = [&](milist *r, MIsinfoT *s, std::vector<milist *> callees) {
    auto *n = static_cast<MImctT *>(calloc(1, sizeof(MImctT)));
    n->summary = s;
    n->parent = &t.mia->_root_mct;
    milist *head = nullptr;
    // Walks the callees backwards because each one is put in front of the list, which leaves them
    // linked in the order given.
    for (auto it = callees.rbegin(); it != callees.rend(); ++it) {
      (*it)->node = n;
      (*it)->next = head;
      head = *it;
    }
    n->callees = head;
    // The same list hangs on the node and on the site's parameter record, as the tree is reached
    // from either side; setting only one would hide the nested sites from code that starts at the
    // other.
    t.param(r, 0)->callees = head;
    r->target = s;
    // The kind of target is a field of several values under MIL_TARGET_MASK, so the old value is
    // cleared first. A plain OR would mix the two kinds.
    r->flags = (r->flags & ~MIL_TARGET_MASK) | MIL_TARGET_MISINFO;
    return n;
  };
  milist *to_mid = t.site(MIL_BINDABLE), *to_strict = t.site(MIL_BINDABLE), *to_throw = t.site(MIL_BINDABLE),
         *self = t.site(MIL_BINDABLE | MIL_SELF_RECURSIVE | MIL_TARGET_MB, MIL2_READY, nullptr, root),
         *to_unknown = t.site(MIL_BINDABLE | MIL_TARGET_MB, MIL2_READY, nullptr, unknown),
         *to_virt = t.site(MIL_BINDABLE | MIL_TARGET_MB, MIL2_READY, nullptr, virt);
  node_for(to_mid, smid, {t.site(MIL_TARGET_MB, MIL2_READY, nullptr, leaf)});
  node_for(to_strict, sstrict, {t.site(MIL_TARGET_MB, MIL2_READY, nullptr, leaf)});
  node_for(to_throw, sthrow, {t.site(MIL_TARGET_MB, MIL2_READY, nullptr, leaf)});
  to_mid->next = to_strict;
  to_strict->next = to_throw;
  to_throw->next = self;
  self->next = to_unknown;
  to_unknown->next = to_virt;
  // The root's list has to be complete before the walk, since the result for the root is drawn
  // from all its sites together.
  t.mia->_root_mct.callees = to_mid;
  reflect_callee_info_in_the_caller(t.mia);
  // The three wrappers call the same frame-free leaf, so the differences come from their summaries
  // alone: no attribute gives frame-free, MIS_UNRESOLVED_STRING blocks that without demanding
  // frames, and MIS_MAY_THROW demands them.
  EXPECT_EQ(mid->jit_flags & (MBJ_FRAME_FREE | MBJ_NEEDS_FRAMES), MBJ_FRAME_FREE);
  EXPECT_EQ(strict->jit_flags & (MBJ_FRAME_FREE | MBJ_NEEDS_FRAMES), 0u);
  EXPECT_EQ(thrower->jit_flags & (MBJ_FRAME_FREE | MBJ_NEEDS_FRAMES), MBJ_NEEDS_FRAMES);
  EXPECT_TRUE(smid->attr & MIS_CTREE_REACHED);
  // The root: a site of an unknown method and one that needs frames.
  EXPECT_EQ(root->jit_flags & (MBJ_FRAME_FREE | MBJ_NEEDS_FRAMES), MBJ_NEEDS_FRAMES);
  // The self-call is noted in two places: on the root's node for this compilation and on the
  // method itself, where later compilations can see it.
  EXPECT_TRUE(t.mia->_root_mct.flags & MCT_RECURSION);
  EXPECT_TRUE(root->jit_flags & MBJ_RECURSIVE);
  EXPECT_TRUE(to_unknown->flags & MIL_NEEDS_FRAME);
  EXPECT_TRUE(to_virt->flags & MIL_NEEDS_FRAME);
  EXPECT_FALSE(to_mid->flags & MIL_NEEDS_FRAME);
  // A site needs a frame unless its callee turned out frame-free. strict has neither bit set and
  // is treated like virt here, so "not known" counts as "needs one".
  EXPECT_TRUE(to_strict->flags & MIL_NEEDS_FRAME);
  EXPECT_TRUE(t.mia->_attr & MIA_ROOT_FRAME);
  // A frame-free root needs no record of its own.
  MethodBlock *root2 = method(cb, "r2", {opc_return});
  Tree t2(root2);
  // leaf keeps the bit on its method block, so it serves this second compilation unchanged. With
  // this single callee the root becomes frame-free as well.
  t2.mia->_root_mct.callees = t2.site(MIL_TARGET_MB, MIL2_READY, nullptr, leaf);
  reflect_callee_info_in_the_caller(t2.mia);
  EXPECT_EQ(root2->jit_flags & (MBJ_FRAME_FREE | MBJ_NEEDS_FRAMES), MBJ_FRAME_FREE);
  EXPECT_FALSE(t2.mia->_attr & MIA_ROOT_FRAME);
}

// ---- Block cuts ----

TEST(BlockCuts, AfterTheCallUnlessAlreadyALeader) {
  ClassBlock *cb = klass();
  // 0 invokestatic; 3 invokeinterface; 8 invokestatic; 11 return
  MethodBlock *root = method(cb, "r", Bytes(12, opc_nop));
  Tree t(root);
  MIsinfoT *s = t.c.mis;
  // One bit for each pc and one for the pc just past the code, so that a cut after a call at the
  // very end still has a bit.
  const uint64_t words = mis_words(uint64_t(root->code_length) + 1);
  s->leaders = static_cast<uint64_t *>(calloc(words, 8));
  s->reached = static_cast<uint64_t *>(calloc(words, 8));
  mis_set_bit(s->leaders, 0);
  mis_set_bit(s->reached, 0);
  // The leader at 11 is there before the cuts and is counted in n_bb, so the call at pc 8 meets an
  // existing block start.
  mis_set_bit(s->leaders, 11);
  s->n_bb = 2;
  milist *a = t.site(MIL_BINDABLE | MIL_CANDIDATE, MIL2_READY, nullptr, nullptr, 0);
  // Not a candidate, only a devirtualised interface call. It is cut as well, because the guarded
  // call needs a block to continue in.
  milist *i = t.site(MIL_BINDABLE | MIL_CLASS_INTERFACE, MIL2_READY | MIL2_INTERFACE, nullptr, nullptr, 3);
  milist *tiny = t.site(MIL_BINDABLE | MIL_CANDIDATE | MIL_TINY_BY_FLAG, MIL2_READY, nullptr, nullptr, 8);
  milist *b = t.site(MIL_BINDABLE | MIL_CANDIDATE, MIL2_READY, nullptr, nullptr, 8);
  a->next = i;
  i->next = tiny;
  tiny->next = b;
  // a cuts at 0 + 3 = 3, i at 3 + 5 = 8, and b would cut at 8 + 3 = 11, which is a leader already.
  // Only new leaders are counted, so n_bb goes from 2 to 4.
  cut_bb_after_inlining_candidate_invocations(a);
  // pc + 3, pc + 5 for an interface call; the tiny-by-flag site is expanded in place, no cut; the
  // last call is followed by a leader already.
  EXPECT_TRUE(mis_bit(s->leaders, 3));
  EXPECT_TRUE(mis_bit(s->reached, 3));
  EXPECT_TRUE(mis_bit(s->leaders, 8));
  EXPECT_EQ(s->n_bb, 4);
  // Marked at prescan.
  milist *m = t.site(MIL_CUT_AT_PRESCAN, 0, nullptr, nullptr, 1);
  s->callee = m;
  cut_bb_after_inlining_candidate_invocations_by_misinfo(s);
  EXPECT_TRUE(mis_bit(s->leaders, 4));
  EXPECT_EQ(s->n_bb, 5);
  // A second run finds the leader set and leaves the count alone, so the cut may be repeated for
  // the same summary.
  cut_bb_after_inlining_candidate_invocations_by_misinfo(s);
  EXPECT_EQ(s->n_bb, 5);
}

// ---- Classification ----

// A root with two blocks of code; sites are classified one at a time.
struct Classify : Tree {
  explicit Classify(uint32_t opt0 = 0) : Tree(method(klass(), "r", {opc_return}), opt0) {
    mi->n_bb = 4;
    mi->bbattr = static_cast<bbattr **>(calloc(4, sizeof(bbattr *)));
    // Each entry's id equals its index. Sites without MIL_BY_PC name their block by this index,
    // and a site that sets no block refers to block 0.
    for (uint32_t i = 0; i < 4; i++) {
      mi->bbattr[i] = static_cast<bbattr *>(calloc(1, sizeof(bbattr)));
      mi->bbattr[i]->id = i;
    }
    // Set by hand because the tests that classify a single site do not go through
    // set_limits_for_list. A node at depth 4 is the first one refused.
    mia->_depth_limit = 3;
    mia->_n_estimated_bb = 10;
  }
  // Sizes come from the arguments, not from the method's code, so a test can choose estimates that
  // differ from the byte length of the body.
  MIsinfoT *summary(MethodBlock *m, int n_code, int n_bb) {
    MIsinfoT *s = setup_misinfo_for_analyzed_invocation(mi, m, nullptr);
    s->n_code = n_code;
    s->n_bb = n_bb;
    return s;
  }
};

TEST(Classification, RefusalsByCode) {
  reset_options();
  ClassBlock *cb = klass("C");
  // Inside this test the name free means this method and hides the C library function. framed has
  // no frame bits at all, which is enough for the two options that refuse callees with frames.
  MethodBlock *free = method(cb, "free", {opc_return}), *framed = method(cb, "framed", {opc_return});
  free->jit_flags = MBJ_FRAME_FREE;
  const uint32_t cand = MIL_BINDABLE | MIL_CANDIDATE;
  // Both context marks are set, as the two context checks leave them, so the refusals below come
  // from the classification and not from the context rules.
  const uint32_t ready = MIL2_READY | MIL2_CONTEXT_MB | MIL2_CONTEXT_MISINFO;
  struct Row {
    const char *what, *options;
    uint32_t opt0, control_flag;
    // Builds the site inside the row's own compilation, which exists only once the loop has set
    // the options; that is why rows hold a function and not a finished record.
    std::function<milist *(Classify &)> make;
    uint32_t classification, explanation;
    int result;
  } rows[] = {
      {"not decided", "", 0, 0, [&](Classify &c) { return c.site(MIL_CANDIDATE, ready); }, MIC_NOT_INLINED, 0, 0},
      {"on a deleted block", "", 0, 0,
       [&](Classify &c) {
         // The site names its block directly, without MIL_BY_PC, so the deletion of that block is
         // visible to the classification.
         c.mi->bbattr[2]->flags |= BB_DELETED;
         milist *r = c.site(cand | MIL_TARGET_MB, ready, nullptr, free);
         r->block = 2;
         return r;
       },
       MIC_NOT_INLINED, 32, 0},
      {"too deep", "", 0, 0,
       [&](Classify &c) {
         auto *n = static_cast<MImctT *>(calloc(1, sizeof(MImctT)));
         // One more than the depth limit of 3 that Classify sets.
         n->depth = 4;
         n->summary = c.c.mis;
         return c.site(cand | MIL_TARGET_MB | MIL_BY_PC, ready, n, free);
       },
       MIC_NOT_INLINED, 69, 0},
      {"NMI_FRAMEINFO", "", OPT0_NMI_FRAMEINFO, 0,
       [&](Classify &c) { return c.site(cand | MIL_TARGET_MB | MIL_BY_PC, ready, nullptr, framed); }, MIC_NOT_INLINED, 2, 0},
      {"NMI_NESTEDVIRTUAL", "", OPT0_NMI_NESTEDVIRTUAL, 0,
       [&](Classify &c) { return c.site(cand | MIL_TARGET_MB | MIL_BY_PC, ready, nullptr, framed); }, MIC_NOT_INLINED, 8, 0},
      {"a constant receiver", "", 0, 0,
       [&](Classify &c) {
         // The site is otherwise a good candidate with a frame-free target; the constant in entry
         // 0, the receiver, is the only reason for 33.
         milist *r = c.site(cand | MIL_TARGET_MB | MIL_BY_PC | MIL_CLASS_NONVIRTUAL, ready, nullptr, free);
         MIparamT *p = c.param(r, 1);
         p->conv_flags = static_cast<uint8_t *>(calloc(2, 1));
         p->conv_values = static_cast<uint64_t *>(calloc(2, 8));
         p->conv_flags[0] = CONV_CONSTANT;
         return r;
       },
       MIC_NOT_INLINED, 33, 0},
      {"an interface call devirtualised but not inlined", "", 0, MI2C_SW4A_DVIR_UNINLINED_INTERFACE,
       [&](Classify &c) { return c.site(MIL_BINDABLE | MIL_TARGET_MB | MIL_BY_PC | MIL_CLASS_INTERFACE, ready, nullptr, free); },
       MIC_NOT_INLINED, 46, 0},
      {"receiver loaded in another block", "NCHA", 0, 0,
       [&](Classify &c) {
         // The parameter record exists but holds no position for the receiver, so under NCHA the
         // guard has nothing in this block to test. The last row has the same call without the
         // option and is devirtualised.
         milist *r = c.site(cand | MIL_TARGET_MB | MIL_CLASS_VIRTUAL, ready, nullptr, free);
         c.param(r, 1);
         return r;
       },
       MIC_NOT_INLINED, 45, 0},
      // A guarded site without a parameter record: its receiver's loader is not known.
      {"guarded without a parameter record", "NCHA", 0, 0,
       [&](Classify &c) { return c.site(cand | MIL_TARGET_MB | MIL_CLASS_VIRTUAL, ready, nullptr, free); },
       MIC_NOT_INLINED, 45, 0},
      {"half-devirtualised interface call", "", 0, 0,
       [&](Classify &c) {
         return c.site(cand | MIL_TARGET_MB | MIL_BY_PC | MIL_CLASS_INTERFACE | MIL_HALF_DEVIRT, ready, nullptr, free);
       },
       MIC_NOT_INLINED, 62, 0},
      // Without NCHA the guard need not test the receiver: devirtualised only.
      {"receiver elsewhere, class-hierarchy guard", "", 0, 0,
       [&](Classify &c) { return c.site(cand | MIL_TARGET_MB | MIL_CLASS_VIRTUAL, ready, nullptr, free); },
       MIC_DEVIRTUALIZE, 0, 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    reset_options();
    if (*row.options) setCompileOptions(row.options);
    Classify c(row.opt0);
    // Only the first flag word is reached this way, so the flag number must lie below 32, and 0
    // stands for "no flag".
    if (row.control_flag) c.mia->_control_flags[0] |= 1u << row.control_flag;
    milist *r = row.make(c);
    EXPECT_EQ(classify_a_normal_invocations(r, c.mia), row.result);
    EXPECT_EQ(milist_class(r), row.classification);
    EXPECT_EQ(r->explanation, row.explanation);
  }
  reset_options();
}

TEST(Classification, EstimatesAndTheInlineCaches) {
  ClassBlock *cb = klass("C");
  MethodBlock *callee = method(cb, "c", nops(40), ACC_STATIC, "()V");
  callee->maxstack = 5;
  callee->nlocals = 7;
  const uint32_t ready = MIL2_READY | MIL2_CONTEXT_MB | MIL2_CONTEXT_MISINFO;
  Classify c;
  // Stack and locals are maxima along a call path, not sums over sites: stack 3 + 5 = 8 replaces
  // the estimate of 4, while locals 2 + 7 = 9 stay under 12 and change nothing. Code and blocks
  // add up: 100 + 30 = 130 and 10 + 6 + 2 = 18.
  c.mia->_root_mct.maxstack = 3;
  c.mia->_root_mct.nlocals = 2;
  c.mia->_n_estimated_code = 100;
  c.mia->_n_estimated_maxstack = 4;
  c.mia->_n_estimated_nlocals = 12;
  // The code and block counts are read from this summary, while stack and locals come from the
  // method block; the sizes 30 and 6 are unrelated to the 40 bytes of the body.
  MIsinfoT *s = c.summary(callee, 30, 6);
  MIsinfoT *owner = c.summary(method(cb, "owner", nops(12)), 10, 2);
  owner->leaders = static_cast<uint64_t *>(calloc(1, 8));
  owner->reached = static_cast<uint64_t *>(calloc(1, 8));
  // Block cuts go to the summary of the method that contains the site, here owner. Its bitmaps
  // must exist beforehand, and the call at pc 4 adds a leader at 4 + 3 = 7, so its blocks go from
  // 2 to 3.
  c.mia->_root_mct.summary = owner;
  // g: a body to inline (a guarded one adds its guard blocks); the call ends its block.
  milist *body = c.site(MIL_BINDABLE | MIL_CANDIDATE | MIL_TARGET_MISINFO | MIL_CLASS_VIRTUAL | MIL_BY_PC, ready,
                        nullptr, s, 4);
  EXPECT_EQ(classify_a_normal_invocations(body, c.mia), 1);
  EXPECT_EQ(milist_class(body), MIC_INLINE);
  EXPECT_EQ(body->explanation, 1u);
  EXPECT_EQ(c.mia->_n_estimated_code, 130);
  EXPECT_EQ(c.mia->_n_estimated_bb, 10 + 6 + 2);
  EXPECT_EQ(c.mia->_n_estimated_maxstack, 8);
  EXPECT_EQ(c.mia->_n_estimated_nlocals, 12);
  EXPECT_TRUE(mis_bit(owner->leaders, 7));
  EXPECT_EQ(owner->n_bb, 3);
  // An accepted site is filed for the inliner in a bundle of its own, separate from the one that
  // feeds the classification, and by the same rules of registration.
  EXPECT_EQ(c.mia->_inline_fcb.outof_loop.head->site, body);
  // f: devirtualised only, an interface call: three guard blocks; negative estimates clamped.
  c.mia->_n_estimated_nlocals = -1;
  milist *devirt = c.site(MIL_BINDABLE | MIL_TARGET_MB | MIL_CLASS_INTERFACE | MIL_BY_PC, ready, nullptr, callee, 0);
  EXPECT_EQ(classify_a_normal_invocations(devirt, c.mia), 1);
  EXPECT_EQ(milist_class(devirt), MIC_DEVIRTUALIZE);
  EXPECT_EQ(devirt->explanation, 0u);
  // 18 + 3 = 21. The callee's body is not copied, so its own blocks do not enter the sum.
  EXPECT_EQ(c.mia->_n_estimated_bb, 21);
  EXPECT_EQ(c.mia->_n_estimated_nlocals, 0);
  // A tiny callee with extra code, not guarded; a candidate whose target is no summary loses the
  // candidate mark unless it is tiny by flag or trivial.
  milist *tiny = c.site(MIL_BINDABLE | MIL_CANDIDATE | MIL_TINY_BY_FLAG | MIL_TINY_EXTRA | MIL_TARGET_MB | MIL_BY_PC,
                        ready, nullptr, callee, 0);
  EXPECT_EQ(classify_a_normal_invocations(tiny, c.mia), 1);
  EXPECT_EQ(milist_class(tiny), MIC_TINY);
  milist *plain = c.site(MIL_BINDABLE | MIL_CANDIDATE | MIL_TARGET_MB | MIL_BY_PC, ready, nullptr, callee, 0);
  // A body can be inlined only from a summary, and this target is a bare method. Without a guard
  // there is nothing to devirtualise either, so the result is 0 and the estimate of blocks stays
  // at 21.
  EXPECT_EQ(classify_a_normal_invocations(plain, c.mia), 0);
  EXPECT_EQ(milist_class(plain), MIC_NOT_INLINED);
  EXPECT_EQ(c.mia->_n_estimated_bb, 21);
}

TEST(Classification, TheListsOfTheClassificationCaches) {
  // A root of one static site whose callee holds one more: both are classified, the second
  // through the first's callees registered while the first list is processed.
  ClassBlock *cb = klass("C");
  MethodBlock *inner = method(cb, "inner", nops(40)), *outer = method(cb, "outer", nops(40));
  Classify c;
  const uint32_t ready = MIL2_READY | MIL2_CONTEXT_MB | MIL2_CONTEXT_MISINFO;
  MIsinfoT *s_outer = c.summary(outer, 20, 1), *s_inner = c.summary(inner, 20, 1);
  milist *a = c.site(MIL_BINDABLE | MIL_CANDIDATE | MIL_TARGET_MISINFO | MIL_BY_PC, ready, nullptr, s_outer);
  // The context of the sites inside outer, one level below the root. Its summary has to be
  // outer's, since that is the method whose code contains b.
  auto *n = static_cast<MImctT *>(calloc(1, sizeof(MImctT)));
  n->depth = 1;
  n->summary = s_outer;
  milist *b = c.site(MIL_BINDABLE | MIL_CANDIDATE | MIL_TARGET_MISINFO | MIL_BY_PC | MIL_IN_LOOP, ready, n, s_inner);
  // The only link to b. It is registered nowhere by the test, so its classification shows that
  // accepting a site brings in the sites of its callee.
  c.param(a, 0)->callees = b;
  c.mi->n_code = 50;
  // The limits of the loop lists are multiples of these root counts. Left at 0 they would give
  // maxima of 0 and the size stop would withdraw both sites.
  c.mia->_n_root_code = 50;
  c.mia->_n_root_bb = 3;
  c.mia->_n_root_maxstack = c.mia->_n_root_nlocals = 8;
  register_milist_to_front_cache(a, &c.mia->_classify_fcb, c.mia, 1);
  // a lies outside loops and b is marked MIL_IN_LOOP, so the two go through different lists with
  // their own limits. The code estimate starts from the root's 50 and gains 20 for each.
  EXPECT_EQ(classify_normal_invocations(c.mia), 1);
  EXPECT_EQ(milist_class(a), MIC_INLINE);
  EXPECT_EQ(milist_class(b), MIC_INLINE);
  EXPECT_EQ(c.mia->_n_estimated_code, 50 + 20 + 20);
  // Nothing left: nothing more found.
  EXPECT_EQ(classify_normal_invocations(c.mia), 0);
}

// ---- Context rules ----

struct ContextCase {
  // Rows name only the fields that differ from these defaults. Designated initialisers must follow
  // the order of declaration, so a new field has to be placed where the rows can list it in order.
  const char *what;
  uint32_t opt0 = 0;
  // -1 means no control flag; 0 cannot serve for that because it is a possible flag number.
  int control = -1;
  uint32_t site_flags = 0, site_flags2 = 0;
  uint16_t node_flags = 0;
  uint16_t callee_access = ACC_STATIC;
  uint64_t callee_flags = 0;
  bool handlers = false, profile = false;
  uint32_t summary_attr = 0;
  int n_code = 10, n_bb = 1, n_jsr = 0;
  // Chooses the function under test: false for the rules that need only the method block, true for
  // those that read the callee's summary.
  bool misinfo_rules = false;
  // Expected: the candidate mark kept, the tiny and trivial marks kept (a drop clears them), code.
  bool candidate, marks;
  uint32_t explanation;
};

TEST(ContextRules, EveryRuleRefusesOrDrops) {
  // Both marks are set on every site, and the check asks for both, so a rule that clears just one
  // of them fails the row.
  const uint32_t trivial = MIL_TINY_BY_FLAG | MIL_TRIVIAL;
  // Two strengths of refusal are told apart: some rules clear only the candidate mark, others drop
  // the site with its tiny and trivial marks. Several rules also appear with the setting that
  // lifts them: 65 codes are refused outside loops, for instance, but 500 pass with a profile.
  const ContextCase cases[] = {
      {.what = "nothing applies", .candidate = true, .marks = true, .explanation = 0},
      {.what = "in a loop, NMI_IN_LOOP", .opt0 = OPT0_NMI_IN_LOOP, .node_flags = MCT_IN_LOOP, .candidate = false,
       .marks = true, .explanation = 2},
      {.what = "synchronized callee in a try region", .control = MI2C_NMI_SYNC_INTO_TRY, .site_flags2 = MIL2_IN_TRY,
       .callee_access = ACC_STATIC | ACC_SYNCHRONIZED, .candidate = false, .marks = false, .explanation = 41},
      {.what = "in a try region, NMI_IN_TRY", .opt0 = OPT0_NMI_IN_TRY, .node_flags = MCT_IN_TRY, .candidate = false,
       .marks = true, .explanation = 40},
      {.what = "handlers into a loop", .control = MI2C_NMI_TRY_INTO_LOOP_AT_ALL, .site_flags = MIL_IN_LOOP,
       .handlers = true, .candidate = false, .marks = false, .explanation = 35},
      {.what = "handlers into a loop with a profile", .control = MI2C_NMI_TRY_INTO_LOOP_AT_ALL,
       .site_flags = MIL_IN_LOOP, .handlers = true, .profile = true, .candidate = true, .marks = true,
       .explanation = 0},
      {.what = "synchronized context, NMI_IN_SYNC", .opt0 = OPT0_NMI_IN_SYNC, .node_flags = MCT_IN_SYNC,
       .candidate = false, .marks = true, .explanation = 2},
      {.what = "handlers into a synchronized callee", .control = MI2C_NMI_TRY_INTO_SYNC,
       .callee_access = ACC_STATIC | ACC_SYNCHRONIZED, .handlers = true, .candidate = false, .marks = false,
       .explanation = 42},
      {.what = "a callee that makes virtual calls", .opt0 = OPT0_NMI_NESTEDVIRTUAL, .callee_flags = MBJ_VIRTUAL_CALLS,
       .candidate = false, .marks = false, .explanation = 8},
      {.what = "a virtual call inside an inlined virtual callee", .opt0 = OPT0_NMI_NESTEDVIRTUAL,
       .site_flags = MIL_CLASS_VIRTUAL, .node_flags = MCT_GUARDED, .candidate = false, .marks = false,
       .explanation = 8},
      {.what = "a recursive callee", .callee_flags = MBJ_RECURSIVE, .candidate = false, .marks = true,
       .explanation = 16},
      // The rules read from the callee's summary.
      {.what = "too large outside loops", .n_code = 65, .misinfo_rules = true, .candidate = false, .marks = true,
       .explanation = 50},
      {.what = "too many blocks in a loop", .site_flags = MIL_IN_LOOP, .n_bb = 17, .misinfo_rules = true,
       .candidate = false, .marks = true, .explanation = 50},
      {.what = "in a try region: 32 codes fit", .site_flags2 = MIL2_IN_TRY, .n_code = 32, .n_bb = 4,
       .misinfo_rules = true, .candidate = true, .marks = true, .explanation = 0},
      {.what = "large but profiled", .profile = true, .n_code = 500, .misinfo_rules = true, .candidate = true,
       .marks = true, .explanation = 0},
      {.what = "monitors, NMI_MONITOR", .control = MI2C_NMI_MONITOR, .summary_attr = MIS_MONITOR,
       .misinfo_rules = true, .candidate = false, .marks = true, .explanation = 2},
      {.what = "no return bytecode", .callee_flags = MBJ_NO_RETURN, .misinfo_rules = true, .candidate = false,
       .marks = true, .explanation = 58},
      {.what = "no return bytecode, INLINE_NORET", .control = MI2C_INLINE_NORET, .callee_flags = MBJ_NO_RETURN,
       .misinfo_rules = true, .candidate = true, .marks = true, .explanation = 0},
      {.what = "loops, NMI_LOOP", .opt0 = OPT0_NMI_LOOP, .summary_attr = MIS_LOOPS, .misinfo_rules = true,
       .candidate = false, .marks = true, .explanation = 2},
      {.what = "no loops, NMI_OUTOF_LOOP", .opt0 = OPT0_NMI_OUTOF_LOOP, .misinfo_rules = true, .candidate = false,
       .marks = true, .explanation = 2},
      {.what = "handlers, NMI_TRY", .opt0 = OPT0_NMI_TRY, .handlers = true, .misinfo_rules = true, .candidate = false,
       .marks = false, .explanation = 55},
      {.what = "subroutines", .n_jsr = 1, .misinfo_rules = true, .candidate = false, .marks = false, .explanation = 56},
      {.what = "loops into a try region", .site_flags2 = MIL2_IN_TRY, .summary_attr = MIS_LOOPS,
       .misinfo_rules = true, .candidate = false, .marks = false, .explanation = 34},
      {.what = "loops into a try region, INLINING_LOOP_INTO_TRY", .control = MI2C_INLINING_LOOP_INTO_TRY,
       .site_flags2 = MIL2_IN_TRY, .summary_attr = MIS_LOOPS, .misinfo_rules = true, .candidate = true,
       .marks = true, .explanation = 0},
      {.what = "loops into a try region with a profile, NMI_LOOP_INTO_TRY_AT_ALL",
       .control = MI2C_NMI_LOOP_INTO_TRY_AT_ALL, .site_flags2 = MIL2_IN_TRY, .profile = true,
       .summary_attr = MIS_LOOPS, .misinfo_rules = true, .candidate = false, .marks = false, .explanation = 34},
      {.what = "unresolved references of another class", .opt0 = OPT0_NMI_UNRESOLVED,
       .summary_attr = MIS_UNRESOLVED_STRING, .misinfo_rules = true, .candidate = false, .marks = false,
       .explanation = 57},
  };
  // The callees live in a class other than the root's, which the rule on unresolved references
  // depends on; the other rules do not care.
  ClassBlock *other = klass("Other");
  for (const ContextCase &k : cases) {
    SCOPED_TRACE(k.what);
    Tree t(method(klass("Root"), "r", {opc_return}), k.opt0);
    // The control flags are a bit array of 32-bit words: the quotient picks the word and the
    // remainder the bit.
    if (k.control >= 0) t.mia->_control_flags[k.control / 32] |= 1u << (k.control % 32);
    MethodBlock *callee = method(other, "c", nops(8), k.callee_access);
    callee->jit_flags = k.callee_flags;
    // A single handler entry is enough, since the rules ask whether the callee has handlers and
    // not what they cover.
    if (k.handlers) bct::set_handlers(callee, {{0, 1, 1, 0}});
    // The sites are made without a node and so belong to the root's context, which makes these
    // flags the surroundings of the call.
    t.mia->_root_mct.flags = k.node_flags;
    t.mia->_root_mct.summary = t.c.mis;
    int entry = 0;
    milist *r = t.site(MIL_BINDABLE | MIL_CANDIDATE | trivial | k.site_flags | MIL_TARGET_MB,
                       MIL2_READY | k.site_flags2, nullptr, callee);
    if (k.profile) r->profile = &entry;
    if (k.misinfo_rules) {
      MIsinfoT *s = setup_misinfo_for_analyzed_invocation(t.mi, callee, nullptr);
      s->attr = k.summary_attr;
      s->n_code = k.n_code;
      s->n_bb = k.n_bb;
      s->n_jsr = k.n_jsr;
      check_context_specific_info_of_normal_invocation_using_misinfo(r, s, t.mia);
      // The mark says that the rules were applied, not that the site passed. It is set for refused
      // sites too, so they are not examined a second time.
      EXPECT_TRUE(r->flags2 & MIL2_CONTEXT_MISINFO);
    } else {
      set_a_context_specific_info_of_invocation_using_mb(r, callee, t.c.mis, t.mia);
      EXPECT_TRUE(r->flags2 & MIL2_CONTEXT_MB);
    }
    EXPECT_EQ((r->flags & MIL_CANDIDATE) != 0, k.candidate);
    EXPECT_EQ((r->flags & trivial) == trivial, k.marks);
    EXPECT_EQ(r->explanation, k.explanation);
  }
}

TEST(ContextRules, RecursionAndMarksFromTheTree) {
  ClassBlock *cb = klass("Rec");
  MethodBlock *root = method(cb, "r", {opc_return}, ACC_PUBLIC);
  Tree t(root);
  t.mia->_root_mct.summary = t.c.mis;
  // The surroundings are set on the node only. The checks after the call show that they are
  // carried over to the site's own marks, where the front caches look for them.
  t.mia->_root_mct.flags = MCT_IN_TRY | MCT_IN_LOOP | MCT_IN_SYNC;
  // A guarded call of the root: self-recursive, the root a candidate for specialisation.
  milist *self = t.site(MIL_BINDABLE | MIL_CANDIDATE | MIL_CLASS_VIRTUAL | MIL_TARGET_MB, MIL2_READY, nullptr, root);
  // Starts from the state in which specialisation is still undecided. The first guarded self-call
  // turns it into MIA_SPEC_CANDIDATE, and the unset mark has to go, as the comparison is on the
  // whole word.
  t.mia->_attr = MIA_SPEC_UNSET;
  set_a_context_specific_info_of_invocation_using_mb(self, root, t.c.mis, t.mia);
  EXPECT_TRUE(self->flags & MIL_SELF_RECURSIVE);
  EXPECT_TRUE(root->jit_flags & MBJ_RECURSIVE);
  EXPECT_EQ(t.mia->_attr, MIA_SPEC_CANDIDATE);
  EXPECT_TRUE(self->flags2 & MIL2_IN_TRY);
  EXPECT_TRUE(self->flags & MIL_IN_LOOP);
  EXPECT_TRUE(self->flags2 & MIL2_IN_SYNC);
  // Recursive inlining disabled for the root: dropped with 15.
  MethodBlock *root2 = method(cb, "r2", {opc_return});
  root2->jit_flags = MBJ_RECURSION_OFF;
  Tree t2(root2);
  milist *off = t2.site(MIL_BINDABLE | MIL_CANDIDATE | MIL_TRIVIAL | MIL_TARGET_MB, MIL2_READY, nullptr, root2);
  set_a_context_specific_info_of_invocation_using_mb(off, root2, t2.c.mis, t2.mia);
  // A full drop: the trivial mark goes with the candidate mark, so the call cannot come back as a
  // small in-place expansion.
  EXPECT_EQ(off->flags & (MIL_CANDIDATE | MIL_TRIVIAL), 0u);
  EXPECT_EQ(off->explanation, 15u);
  // A call of the containing method (not the root): 16; of an enclosing node's method: 18, which
  // marks the containing method recursive.
  MethodBlock *a = method(cb, "a", {opc_return}), *b = method(cb, "b", {opc_return});
  MIsinfoT *sa = setup_misinfo_for_analyzed_invocation(t.mi, a, nullptr);
  MIsinfoT *sb = setup_misinfo_for_analyzed_invocation(t.mi, b, nullptr);
  // The chain is root, then a, then b: nb lies inside na, which lies inside the root's node. The
  // recursion test climbs it through the parent pointers.
  MImctT na{}, nb{};
  na.summary = sa;
  na.parent = &t.mia->_root_mct;
  nb.summary = sb;
  nb.parent = &na;
  milist *in_a = t.site(MIL_BINDABLE | MIL_CANDIDATE | MIL_TARGET_MB, MIL2_READY, &na, a);
  set_a_context_specific_info_of_invocation_using_mb(in_a, a, sa, t.mia);
  EXPECT_EQ(in_a->explanation, 16u);
  milist *in_b = t.site(MIL_BINDABLE | MIL_CANDIDATE | MIL_TARGET_MB, MIL2_READY, &nb, a);
  set_a_context_specific_info_of_invocation_using_mb(in_b, a, sb, t.mia);
  EXPECT_EQ(in_b->explanation, 18u);
  EXPECT_TRUE(b->jit_flags & MBJ_RECURSIVE);
  // Only the enclosing nodes are searched, not the node itself, so b inside b is no relative
  // recursion. The containing method is a separate case with code 16. The root does count as an
  // enclosing method, as the next check shows.
  EXPECT_EQ(is_relative_recursive_invocation(&nb, b), 0);
  EXPECT_EQ(is_relative_recursive_invocation(&na, root), 1);
  // Virtual and interface sites that are not inlined.
  milist *iface = t.site(MIL_BINDABLE | MIL_TINY | MIL_CLASS_INTERFACE | MIL_TARGET_MB, MIL2_READY | MIL2_REWRITTEN,
                         nullptr, b);
  set_a_context_specific_info_of_invocation_using_mb(iface, b, t.c.mis, t.mia);
  // An interface site that was not accepted for inlining loses its marks, the tiny one included,
  // and its rewritten state is withdrawn with them, so that it is compiled as an ordinary
  // interface call.
  EXPECT_EQ(iface->flags & 0xf000u, 0u);
  EXPECT_FALSE(iface->flags2 & MIL2_REWRITTEN);
  EXPECT_EQ(iface->explanation, 71u);
  milist *half = t.site(MIL_BINDABLE | MIL_CLASS_VIRTUAL | MIL_HALF_DEVIRT | MIL_TARGET_MB, MIL2_READY, nullptr, b);
  set_a_context_specific_info_of_invocation_using_mb(half, b, t.c.mis, t.mia);
  EXPECT_EQ(half->flags & MIL_INLINABLE_MARKS, 0u);
  EXPECT_EQ(half->explanation, 65u);
}

// ---- Call-context profiles ----

// Fakes of the class-hierarchy queries.
MethodBlock *g_direct_answer = nullptr;
int g_implementations = 0;
MethodBlock *g_implementation = nullptr;
// Stands in for the class-hierarchy query and ignores its arguments; a test sets the answer before
// each call. Null means that the method is not bound directly.
MethodBlock *fake_direct_bind(void *, ClassBlock *, MethodBlock *) { return g_direct_answer; }
// Reports through the two output arguments: the number of implementations and one of them. The
// null result means no direct binding, so the caller has to decide from the count.
MethodBlock *fake_direct_bind_intf(void *, MethodBlock *, ClassBlock *, int *status, MethodBlock **impl) {
  *status = g_implementations;
  *impl = g_implementation;
  return nullptr;
}

TEST(Profiles, EntriesByPcAndSignature) {
  ClassBlock *cb = klass("P");
  MethodBlock *m = method(cb, "m", {opc_return}, ACC_PUBLIC), *n = method(cb, "n", {opc_return}, ACC_PUBLIC);
  // A list of two entries: at7 is for n at pc 7 and is followed by any, which is for m at every
  // pc.
  mccinfo any{nullptr, m, -1, 0, 0, nullptr}, at7{nullptr, n, 7, 0, 0, &any};
  EXPECT_EQ(search_mb_from_mccinfo(n, 7, &at7), &at7);
  EXPECT_EQ(search_mb_from_mccinfo(n, 8, &at7), nullptr);
  // A negative pc matches every pc.
  EXPECT_EQ(search_mb_from_mccinfo(m, 123, &at7), &any);
  // An entry recorded for exactly this pc is enough, whatever the name: "x" matches at 7. An entry
  // with a negative pc must also agree in name and signature, so at pc 9 "m" is found through any
  // and "n" is not.
  EXPECT_EQ(exist_mcc_by_pc_and_signature(7, "x", "()V", &at7), 1);
  EXPECT_EQ(exist_mcc_by_pc_and_signature(9, "m", "()V", &at7), 1);
  EXPECT_EQ(exist_mcc_by_pc_and_signature(9, "n", "()V", &at7), 0);
  crinfo request{};
  request.active_call_contexts = &at7;
  Tree t(method(cb, "r", {opc_return}));
  milist *r = t.site(0);
  EXPECT_EQ(check_mcc_info(n, 7, r, &request), 1);
  EXPECT_EQ(r->profile, &at7);
  // Two candidates with entries at the pc give no profiled target.
  CHTravNode c2{m, 0, nullptr}, c1{n, 0, &c2};
  int guard = 0;
  milist *s = t.site(0);
  // At pc 7 both candidates have an entry, n through at7 and m through any, so the profile does
  // not single one out and the site gets none. At pc 8 only m is left, and the site is tied to the
  // entry that chose it.
  EXPECT_EQ(get_target_mb_on_mccinfo(&c1, 7, &guard, &request, s), nullptr);
  EXPECT_EQ(s->profile, nullptr);
  EXPECT_EQ(get_target_mb_on_mccinfo(&c1, 8, &guard, &request, s), m);
  EXPECT_EQ(s->profile, &any);
}

TEST(Profiles, TargetsOfVirtualAndInterfaceCalls) {
  reset_options();
  // The stages are global function pointers. They are reset before the fakes go in and again at
  // the end, so that later tests do not call the fakes.
  jit_reset_compile_stages();
  jit_compile_stages.IsDirectBind = fake_direct_bind;
  jit_compile_stages.IsDirectBindIntf = fake_direct_bind_intf;
  ClassBlock *cb = klass("V");
  MethodBlock *m = method(cb, "m", nops(4), ACC_PUBLIC), *other = method(cb, "o", nops(4), ACC_PUBLIC);
  Tree t(method(cb, "r", {opc_return}));
  // Bound directly by the class hierarchy, no guard, no profile: the method itself.
  g_direct_answer = m;
  int guard = 0;
  // The record may be null; then there is simply no place for an explanation. The later calls that
  // check a code pass a record.
  EXPECT_EQ(get_target_method_of_vinvoke(m, 3, &guard, &t.request, t.mia->_pool, nullptr), m);
  EXPECT_EQ(guard, 0);
  // Not bound directly and no profile active: no target, explanation 61.
  g_direct_answer = nullptr;
  milist *r = t.site(MIL_CLASS_VIRTUAL);
  EXPECT_EQ(get_target_method_of_vinvoke(m, 3, &guard, &t.request, t.mia->_pool, r), nullptr);
  EXPECT_EQ(r->explanation, 61u);
  // A call of the root itself stays the root behind a test.
  g_direct_answer = nullptr;
  // Makes other the method being compiled. A virtual call to it is then taken as a self-call even
  // though the hierarchy does not bind it, but the receiver may be of a subclass, so the guard is
  // required.
  t.request.mb = other;
  EXPECT_EQ(get_target_method_of_vinvoke(other, 3, &guard, &t.request, t.mia->_pool, nullptr), other);
  EXPECT_EQ(guard, 1);
  // Interfaces: one implementation, or 64 with two.
  g_implementations = 1;
  g_implementation = other;
  EXPECT_EQ(get_implementing_virtual_method(m, m, &guard, nullptr, &t.request), other);
  // With two implementations the one offered is not used, although the fake still supplies it: the
  // count alone rules it out.
  g_implementations = 2;
  milist *i = t.site(MIL_CLASS_INTERFACE);
  EXPECT_EQ(get_implementing_virtual_method(m, m, &guard, i, &t.request), nullptr);
  EXPECT_EQ(i->explanation, 64u);
  jit_reset_compile_stages();
}

TEST(Profiles, NMI_USE_MCCINFOActivatesNothing) {
  ClassBlock *cb = klass("U");
  MethodBlock *callee = method(cb, "c", nops(4));
  // The entry names the callee at pc 0, the same method and pc as the site below, so it matches as
  // soon as the profile is active.
  mccinfo entry{nullptr, callee, 0, 0, 0, nullptr};
  for (uint32_t opt0 : {0u, uint32_t(OPT0_NMI_USE_MCCINFO)}) {
    Tree t(method(cb, "r", {opc_return}), opt0);
    milist *r = t.site(uint32_t(INVOKE_STATIC) | MIL_TARGET_MB, uint32_t(MIL2_READY) | MIL2_STATIC_OR_NONVIRTUAL, nullptr, callee, 0);
    // Puts the given entries into the request before it examines the list, and the lookup reads
    // them from there. With the option the request stays empty, so the site finds no profile and
    // gets no marks.
    set_context_specific_info_of_invocation_using_mb(r, t.c.mis, &entry, t.mia);
    EXPECT_EQ(t.request.active_call_contexts, opt0 ? nullptr : &entry) << opt0;
    EXPECT_EQ(r->profile, opt0 ? nullptr : &entry) << opt0;
    // A profiled static call passes the restrictions and becomes a candidate.
    EXPECT_EQ(r->flags & MIL_INLINABLE_MARKS, opt0 ? 0u : MIL_INLINABLE_MARKS) << opt0;
  }
}

// ---- Class lists ----

TEST(ClassLists, MostlyOverriddenAndManyImplementations) {
  // Class names are compared exactly as spelt: toString of java/util/Data is on the list, and the
  // same method of java/util/Date is not.
  ClassBlock *props = klass("java/util/Properties"), *date = klass("java/util/Data"), *real = klass("java/util/Date"),
             *en = klass("java/util/Enumeration");
  MethodBlock *load = method(props, "load", {opc_return}, ACC_PUBLIC, "(Ljava/io/InputStream;)V");
  // Same class and name as load but another descriptor; the match includes the descriptor, so this
  // overload is not on the list.
  MethodBlock *load2 = method(props, "load", {opc_return}, ACC_PUBLIC, "(Ljava/io/Reader;)V");
  MethodBlock *ts = method(date, "toString", {opc_return}, ACC_PUBLIC, "()Ljava/lang/String;");
  MethodBlock *ts2 = method(real, "toString", {opc_return}, ACC_PUBLIC, "()Ljava/lang/String;");
  MethodBlock *next = method(en, "nextElement", {opc_return}, ACC_PUBLIC, "()Ljava/lang/Object;");
  // The variable may be set in the environment of the test run, and its mere presence switches
  // both lists off.
  unsetenv("UNLIMITED_BINDABLE");
  EXPECT_EQ(is_mostly_ovverriden_method(load), 1);
  // The answer is also stored on the method block. The later check under UNLIMITED_BINDABLE
  // therefore uses a new method, load3, that does not carry the mark yet.
  EXPECT_TRUE(load->jit_flags & MBJ_MOSTLY_OVERRIDDEN);
  EXPECT_EQ(is_mostly_ovverriden_method(load2), 0);
  EXPECT_EQ(is_mostly_ovverriden_method(ts), 1);
  EXPECT_EQ(is_mostly_ovverriden_method(ts2), 0);
  EXPECT_EQ(is_mostory_multiple_implemented_interface_class_method(next), 1);
  EXPECT_EQ(is_mostory_multiple_implemented_interface_class_method(load), 0);
  // Present with any value, the empty one included.
  setenv("UNLIMITED_BINDABLE", "", 1);
  MethodBlock *load3 = method(props, "load", {opc_return}, ACC_PUBLIC, "(Ljava/io/InputStream;)V");
  EXPECT_EQ(is_mostly_ovverriden_method(load3), 0);
  EXPECT_FALSE(load3->jit_flags & MBJ_MOSTLY_OVERRIDDEN);
  // The same method that gave 1 above, so the environment is consulted at the call and an earlier
  // answer does not stick.
  EXPECT_EQ(is_mostory_multiple_implemented_interface_class_method(next), 0);
  unsetenv("UNLIMITED_BINDABLE");
}

}  // namespace
