// The inliner's driver: once the blocks and code attributes of the method exist, the phases run in
// a fixed order (devirtualisation, the call tree, the frame-free walk, classification, sizing and
// inlining, repeated while devirtualisation finds new candidates; then the recursive phase), the
// code count is taken again, the reports are printed, the profiler hears of the inlined methods
// and the control block is closed.
#include <cstring>

#include "bbattr.h"
#include "frontend/bc_opt_driver.h"
#include "frontend/blockgraph.h"
#include "frontend/translate.h"
#include "host/options.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "inliner.h"
#include "inliner/checks.h"
#include "inliner/ctree.h"
#include "inliner/reports.h"
#include "minfo.h"
#include "vmrecords.h"

namespace {

// Without a _crinfo record each option word reads as 0, so a test for a set bit simply fails and
// callers need no null check of their own.
uint32_t saved(const MIainfoT *mia, int word) { return mia->_crinfo ? mia->_crinfo->options[word] : 0; }

// A compile without an execution environment counts as having no pending exception.
bool pending_exception(const MIainfoT *mia) {
  const auto *ee = static_cast<const ExecEnv *>(mia->_ee);
  return ee && ee->pending_exception;
}

// The _n_inc_ counters must already hold this pass's sizes, so the call belongs after the sizing
// step and before do_normal_invocation_inlining.
void expand_tables(MIainfoT *mia) {
  int scratch = 0;
  table_expansion(mia->_method_info, mia->_n_inc_bb, mia->_n_inc_handler_entry, 0,
                  mia->_n_inc_terminal_link, mia->_n_inc_jsr_entry, 0, 0, &scratch);
}

// Blocks made by inlining are appended before the exit pad, which waits outside the table.
void detach_exit_pad(MIainfoT *mia) {
  minfo *mi = mia->_method_info;
  // The exit pad is the last block of the table. After the decrement n_bb is the index the pad
  // had, which is where the first appended block goes.
  mia->_terminal_bb = mi->bbattr[mi->n_bb - 1];
  mi->n_bb--;
}

void reattach_exit_pad(MIainfoT *mia) {
  minfo *mi = mia->_method_info;
  // The pad takes the number n_bb has before the increment. With 10 blocks the pad is 9; detaching
  // leaves n_bb at 9, four appended blocks make it 13, and the pad comes back as 13 with n_bb at
  // 14.
  relink_terminal_link(mi, mia->_terminal_bb, mi->n_bb);
  mi->n_bb++;
}

// Stores the most significant byte first whatever the host's byte order: 0x01020304 becomes 01 02
// 03 04.
void put_be32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (24 - 8 * i));
}
void put_be64(uint8_t *p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = uint8_t(v >> (56 - 8 * i));
}

}  // namespace

// Returns 1 as soon as either inlining phase fails, before the recount and the reports, and 0
// otherwise.
int mi2_driver(minfo *mi) {
  MIainfoT *mia = mi->miainfo;
  // 1, 2.
  mia->_n_iter = micntr_info[MI2P_NITER];
  milist *root_list = mia->_root_mct.callees;
  register_milist_to_front_cache(root_list, &mia->_ctree_fcb, mia, 1);
  register_milist_to_front_cache(root_list, &mia->_classify_fcb, mia, 1);
  // 3. Specialisation by the receiver's class.
  if (mia->_attr & MIA_SPEC_CANDIDATE) {
    const bool ncha = optionsSet[0] && queryOption("NCHA");
    if (!ncha && mi->mb->exception_table_length == 0 && mi->n_jsr == 0) {
      // The pointer is set before the preparation runs and goes back to null when that reports
      // failure, so it stays set only together with MIA_SPEC_PREPARED.
      mia->_original_method_info = static_cast<minfo *>(jit_wmem_alloc(1, mia->_pool, sizeof(minfo)));
      if (prepare_method_specialization_by_this(mia) == 0) mia->_attr |= MIA_SPEC_PREPARED;
      else mia->_original_method_info = nullptr;
    }
    // Cleared whether or not the preparation was tried or succeeded, so the specialisation is
    // considered once.
    mia->_attr &= ~MIA_SPEC_CANDIDATE;
  }
  // 4, 5.
  if (mi2_driver_for_normal_invocations(mia) != 0) return 1;
  if (mia->_classify_fcb.rec.head && mi2_driver_for_recursive_invocaitons(mia) != 0) return 1;
  // 6.
  count_up_ncode_minfo(mi);
  // 7.
  if (optionsSet[0]) {
    const int inlining = querySubOptionMatch("COMPILING", "inlining");
    const int ninlining = querySubOptionMatch("COMPILING", "ninlining");
    const int verbose = querySubOptionMatch("COMPILING", "verbose");
    if (inlining || ninlining) print_analyzed_methods(root_list, 0, inlining, ninlining, verbose, stderr);
  }
  // 8 - 11.
  generate_jvmpi_inlined_method_load_event(mia);
  show_mi2_explanation_info(mia);
  close_miainfo(mia);
  return 0;
}

int mi2_driver_for_normal_invocations(MIainfoT *mia) {
  // Each turn devirtualises, rebuilds the tree, classifies, sizes and inlines. The first turn may
  // use the class-flow analysis; a later one uses it only if the turn before asked for it through
  // analyse, and otherwise falls back on devirtualize_by_using_resolved_mb.
  minfo *mi = mia->_method_info;
  int iter = 0;
  bool analyse = true;
  for (;;) {
    // 1. Devirtualisation.
    if (mia->_unsolved_vinvoke_cache.head || (iter == 0 && (mia->_attr & MIA_VIRTUAL_SITES))) {
      if (analyse && !(saved(mia, 0) & OPT0_NMI_CLASSFLOW)) {
        // Here 0 means failure, the opposite of do_normal_invocation_inlining, where a nonzero
        // result does.
        if (generate_dfs_list_without_care_of_exception(mi) == 0) return 1;
        const int b = mi2_flag_set(mia->_control_flags, MI2C_SW4A_INTERLOCK_CHAPATCH) ? 0 : 1;
        dataflow_classflow(mi, mi->dfinfo, 1, b);
        analyze_virtual_method_invocation(mia);
        if (pending_exception(mia)) return 1;
      } else {
        devirtualize_by_using_resolved_mb(mia, 1);
      }
    }
    // 2 - 5.
    eliminate_unreachable_bb_by_dfs_search(mi);
    search_and_make_call_tree(mia);
    reflect_callee_info_in_the_caller(mia);
    const int found = classify_normal_invocations(mia);
    analyse = false;
    // 6 - 9.
    calculate_expansion_buffer_size_for_normal_invocatoin_inlining(mia);
    // The tables grow while the pad is still the last block; only then is it taken out, so that
    // inlining can append behind the ordinary blocks.
    expand_tables(mia);
    detach_exit_pad(mia);
    if (mia->_n_inc_jsr_entry > 0)
      mia->_jsr_body_entry_table = static_cast<uint32_t *>(
          jit_wmem_alloc(1, mia->_pool, uint64_t(mia->_n_inc_jsr_entry) * sizeof(uint32_t)));
    // 10.
    if (do_normal_invocation_inlining(mia) != 0) return 1;
    // 11 - 13.
    if (mia->_n_jsr_body_entry_table != 0) {
      add_jsr_entry(mi, reinterpret_cast<const int32_t *>(mia->_jsr_body_entry_table),
                    uint32_t(mia->_n_jsr_body_entry_table));
      // Reset so that a further turn does not register the same entries again.
      mia->_n_jsr_body_entry_table = 0;
    }
    reattach_exit_pad(mia);
    update_maxstack_and_nlocals(mi, mia->_n_inc_maxstack);
    // 14. Another pass when devirtualisation may find more after this pass's candidates.
    if (found && iter < mia->_n_iter && mia->_unsolved_vinvoke_cache.head) analyse = true;
    // A turn may ask for another analysis while iter is below _n_iter, so with _n_iter 2 at most
    // three turns analyse: the first, and those requested after turns 0 and 1. Since analyse is
    // set only while unsolved sites remain, the loop ends exactly when that cache is empty.
    iter++;
    if (!analyse && !mia->_unsolved_vinvoke_cache.head) break;
  }
  if (mia->_n_sf_supplement_info > 0) generate_runtime_sf_supplementation_info(mia);
  return 0;
}

void count_up_ncode_minfo(minfo *mi) {
  // Block 0 and the last block are left out: with five blocks, 1 to 3 are summed. The exit pad
  // must therefore be back in the table, or the last real block would be missed.
  if (mi->n_bb < 3) {
    mi->n_code = 0;
    return;
  }
  uint32_t n = 0;
  for (uint32_t i = 1; i + 1 < mi->n_bb; i++) {
    const bbattr *b = mi->bbattr[i];
    if (b && !(b->flags & BB_DELETED)) n += b->n_cattr;
  }
  mi->n_code = n;
}

// ---- The profiler's table of inlined methods ----

int classify_inline(const milist *r) {
  // The result is the class code written into the profiler's entry; 0 keeps the site out of the
  // table.
  switch (milist_class(r)) {
    case MIC_INLINE:
    case MIC_TINY:
      return 1;
    case MIC_DEVIRTUALIZE:
      return 2;
    case MIC_UNFOLD:
      return 3;
    case MIC_TAIL:
      return 4;
    default:
      return 0;
  }
}

// Runs twice over the same list: with a null table it only counts, then it fills a table of that
// size. Both runs must see an unchanged tree, or the entries would not fit. A site that is
// rejected, or lies deeper than level 10, drops its whole subtree too.
int traverse_invocation_tree(milist *list, int level, int count, uint8_t *table) {
  for (milist *r = list; r; r = r->next) {
    const int c = classify_inline(r);
    if (c <= 0 || level > 10) continue;
    if (table) {
      uint8_t *e = table + uint64_t(count) * MI2_EVENT_ENTRY_SIZE;
      memset(e, 0, MI2_EVENT_ENTRY_SIZE);
      MethodBlock *m = nullptr;
      if ((r->flags & MIL_TARGET_MASK) == MIL_TARGET_MB) m = static_cast<MethodBlock *>(r->target);
      else if ((r->flags & MIL_TARGET_MASK) == MIL_TARGET_MISINFO) m = static_cast<MIsinfoT *>(r->target)->mb;
      put_be64(e, reinterpret_cast<uint64_t>(m));
      // Entries are big-endian: method at 0, level at 8, pc at 12, class code at 16. The memset
      // leaves the remaining bytes zero.
      put_be32(e + 8, uint32_t(level));
      put_be32(e + 12, r->pc);
      put_be32(e + 16, uint32_t(c));
    }
    count++;
    if (r->param && r->param->callees) count = traverse_invocation_tree(r->param->callees, level + 1, count, table);
  }
  return count;
}

void generate_jvmpi_inlined_method_load_event(MIainfoT *mia) {
  milist *root_list = mia->_root_mct.callees;
  // 1, 2.
  const int n = traverse_invocation_tree(root_list, 0, 0, nullptr);
  if (n == 0) return;
  auto *table = static_cast<uint8_t *>(jit_wmem_alloc(1, mia->_pool, uint64_t(n) * MI2_EVENT_ENTRY_SIZE));
  traverse_invocation_tree(root_list, 0, 0, table);
  // 3. Only while the profiler asked for the event.
  if (!vamo_jvmpi_info || !vamo_jvmpi_generic_event) return;
  // The flag word lies 4 bytes into the profiler's interface; memcpy reads it without assuming a
  // type for that memory.
  uint32_t flags;
  memcpy(&flags, static_cast<char *>(vamo_jvmpi_info) + 4, 4);
  if (!(flags & (1u << 24))) return;
  alignas(8) uint8_t record[88] = {};
  const uint32_t type = MI2_EVENT_INLINED_METHODS;
  void *ee = vamo_EE ? vamo_EE() : nullptr;
  MethodBlock *root = mia->_method_info->mb;
  const uint64_t count = uint64_t(n);
  // Unlike the table entries, the fields of this record are in host byte order. The table is
  // passed by pointer and stays in the work pool.
  memcpy(record, &type, 4);
  memcpy(record + 8, &ee, 8);
  memcpy(record + 16, &root, 8);
  memcpy(record + 40, &count, 8);
  memcpy(record + 48, &table, 8);
  vamo_jvmpi_generic_event(record);
}
