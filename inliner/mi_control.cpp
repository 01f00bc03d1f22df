// The inliner's tunables and control flags, its per-compilation control block and the registry of
// the method summaries made during one compilation.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/prescan.h"
#include "frontend/string_pattern.h"
#include "host/options.h"
#include "host/work_pool.h"
#include "inliner.h"
#include "minfo.h"
#include "vmrecords.h"

// One copy per thread: a reader sees what the loader wrote while running on the same thread.
thread_local int32_t micntr_info[MI2P_COUNT];

// A row's position is its slot in micntr_info, because the loader uses one index for both. Rows
// must therefore stay in the order of the MI2P_ constants. The numbers are the default and the
// largest value accepted.
const mi2_tunable_desc mi2_tunable_table[MI2P_SETTABLE] = {
    {"MI2P_NITER", 2, 100},
    {"MI2P_DEPTH_MCC", 15, 32},
    {"MI2P_DEPTH_ILOOP", 4, 32},
    {"MI2P_DEPTH_OLOOP", 3, 32},
    {"MI2P_DEPTH_TRY", 2, 32},
    {"MI2P_DEPTH_TINY", 10, 32},
    {"MI2P_SFACT_ILOOP", 10, 100},
    {"MI2P_SFACT_OLOOP", 10, 100},
    {"MI2P_SFACT_TRY", 2, 100},
    {"MI2P_TINY_NBYTE", 32, 128},
    {"MI2P_TINY_ECODE", 4, 128},
    {"MI2P_BSIZE_CODE", 512, 16384},
    {"MI2P_BSIZE_NLOCALS", 32, 16384},
    {"MI2P_BSIZE_MAXSTACK", 32, 16384},
    {"MI2P_MCC_BSIZE_CODE", 512, 16384},
    {"MI2P_MCC_BSIZE_NLOCALS", 64, 16384},
    {"MI2P_MCC_BSIZE_MAXSTACK", 64, 16384},
    {"MI2P_CSIZE_CODE_ILOOP", 128, 16384},
    {"MI2P_CSIZE_BB_ILOOP", 16, 16384},
    {"MI2P_CSIZE_CODE_OLOOP", 64, 16384},
    {"MI2P_CSIZE_BB_OLOOP", 8, 16384},
    {"MI2P_CSIZE_CODE_TRY", 32, 16384},
    {"MI2P_CSIZE_BB_TRY", 4, 16384},
    {"MI2P_OVERALL_CODE", 30000, 32767},
    {"MI2P_OVERALL_BB", 4096, 32767},
    {"MI2P_OVERALL_MAXSTACK", 1024, 32767},
    {"MI2P_OVERALL_NLOCALS", 1024, 32767},
    {"MI2P_TOTAL_CODE", 4096, 16384},
    {"MI2P_TOATL_BB", 1024, 16384},
    {"MI2P_TOTAL_MAXSTACK", 128, 16384},
    {"MI2P_TOTAL_NLOCALS", 128, 16384},
    {"MI2P_DUP_ARGSIZE", 16, 128},
};
constexpr int32_t MI2P_FIXED_LAST = 99;  // index 32, not settable

// Each number is a bit position in mi2_control_global_flags, and the row with a null name ends the
// scan.
const mi2_control_option mi2_control_options_table[MI2_CONTROL_OPTIONS + 1] = {
    {"TITLE", 0},
    {"VERBOSE", 1},
    {"VERBOSE_HMA", 2},
    {"LOGGING", 3},
    {"STOP_INLINING_BY_ROOT_MB", 4},
    {"STOP_INLINING_BY_TARGET_MB", 5},
    {"STOP_INLINING_BY_ROOT_MB_AND_TARGET_MB", 6},
    {"INLINE_NORET", 7},
    {"NMI_LOOP_INTO_TRY_AT_ALL", 8},
    {"NMI_TRY_INTO_LOOP_AT_ALL", 9},
    {"NMI_SYNC_INTO_TRY", 10},
    {"NMI_TRY_INTO_SYNC", 11},
    {"NMI_MONITOR", 12},
    {"INLINING_LOOP_INTO_TRY", 13},
    {"INLINING_TRY_INTO_LOOP", 14},
    {"INLINE_IN_LOOP_AS_POSSIBLE", 15},
    {"SW4A_INTERLOCK_CHAPATCH", 16},
    {"SW4A_DVIR_UNINLINED_INTERFACE", 17},
    {"USE_DVIRTUAL_LIST", 18},
    {"NO_USE_CHA_WITH_CB", 19},
    {"ENVIR_INTF_WITH_MTOFFSET", 20},
    {"SW4A_PREEXISTENCE_ANALYSIS", 21},
    {"SW4A_BYTECODE_BASE_MMI_TRACE_INFO", 22},
    {"UNSET_MMI_TRACE_INFO_TO_CATTR", 23},
    {"INLINE_NONE_QUICK_INVOCATION", 24},
    {"NMMI_EXCEPT_FOR_HOT_PATH", 25},
    {"STOP_EXCEPT_FOR_HOT_PATH", 26},
    {"UNSET_RARE_FLAG_FOR_RARE_PATH", 27},
    {"NOUSE_BRANCH_HEURISTICS", 28},
    {"INLINE_NONE_HOT_INVOCATION", 29},
    {"NMI_MCC_SIZECHECK", 30},
    {"NADD_HM_CALLER", 31},
    {"NO_MCC_MERGE_OF_DIFF_AGE", 32},
    {"NMI_STATISTICS", 33},
    {nullptr, 0},
};

// Flag k sits in word k >> 5 at bit k & 31, so NMI_STATISTICS, 33, is bit 1 of the second word.
uint32_t mi2_control_global_flags[2];

// ---- Tunables and flags ----

void get_and_set_envvar(const char *name, int slot, int32_t default_value, int32_t maximum) {
  // The default goes in first, so the early return below leaves a valid value in the slot.
  micntr_info[slot] = default_value;
  long value = 0;
  if (const char *text = getenv(name)) {
    value = strtol(text, nullptr, 10);
    // Clamping here keeps the later casts to int from truncating a wide long. Text that is no
    // number gives 0 from strtol, which counts as unset.
    if (value > INT32_MAX) value = INT32_MAX;
  }
  int32_t option_value;
  // The sub-option overrides the environment even when it is unusable: with 50 in the environment
  // and 0 here, value is 0 and the default stays.
  if (optionsSet[0] && querySubOptionInt(name, &option_value)) value = option_value;
  if (value < 1) return;
  // Too large a value is cut with a warning, not refused: 250 for MI2P_NITER is stored as 100.
  if (value > maximum) {
    fprintf(stderr, "\nWARNING: User specified value for option %s = %d is greater than max= %d",
            name, int(value), int(maximum));
    fprintf(stderr, "\nUsing maximum value for option %s = %d", name, int(maximum));
    value = maximum;
  }
  micntr_info[slot] = int32_t(value);
}

void load_mi2_control_parameter_from_environment() {
  for (int i = 0; i < MI2P_SETTABLE; i++)
    get_and_set_envvar(mi2_tunable_table[i].name, i, mi2_tunable_table[i].default_value,
                       mi2_tunable_table[i].maximum);
  // The slot after the settable ones has no table row, so neither the environment nor an option
  // can change it.
  micntr_info[MI2P_SETTABLE] = MI2P_FIXED_LAST;
}

// Parses names separated by colons and ORs in their bits, so it can set flags but not clear them.
// "VERBOSE:LOGGING" sets bits 1 and 3, adding 0x0A to the first word. Blanks and semicolons are
// skipped only before a name; a blank after one becomes part of it and prevents the match. Unknown
// names are ignored.
void mi2_control_initializer(const char *text) {
  const char *p = text;
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == ';') p++;
    if (*p == 0) return;
    const char *end = strchr(p, ':');
    size_t length = end ? size_t(end - p) : strlen(p);
    for (int i = 0; mi2_control_options_table[i].name; i++) {
      const char *name = mi2_control_options_table[i].name;
      // The length test makes the match exact; strncmp alone would accept a name that merely
      // begins with the given text.
      if (strlen(name) == length && strncmp(name, p, length) == 0) {
        int k = mi2_control_options_table[i].flag;
        mi2_control_global_flags[k >> 5] |= 1u << (k & 31);
        break;
      }
    }
    if (!end) return;
    p = end + 1;
  }
}

void jit_intialize_method_inlining() {
  for (int i = 0; i < MI2P_SETTABLE; i++) micntr_info[i] = mi2_tunable_table[i].default_value;
  micntr_info[MI2P_SETTABLE] = MI2P_FIXED_LAST;
  load_mi2_control_parameter_from_environment();
  const char *flags = getenv("VAMO_MI2CONTROL");
  if (flags && *flags) mi2_control_initializer(flags);
  psc_initialization();
}

// ---- Control block ----

void cleanup_miainfo(MIainfoT *mia, minfo *mi) {
  // Clears the pool pointers too, so the pools must be released before this is called on a block
  // in use.
  memset(mia, 0, sizeof *mia);
  mia->_method_info = mi;
  mia->_crinfo = mi ? mi->crinfo : nullptr;
  // The root's summary is embedded in the block, which lets the tree treat the root like other
  // nodes. As this pointer leads into the block itself, the block must not be copied or moved.
  mia->_root_mct.summary = &mia->_misinfo;
  mia->_root_mct.supplement = 0;
}

namespace {

// Makes a zeroed table with one entry per bytecode offset and one for the end offset: code_length
// 10 gives 11 entries, 44 bytes. The sum is done in 64 bits so that it cannot wrap. Returns null
// if the pool gives no memory.
uint32_t *new_pc_table(w_pool_ctrl *pool, const MethodBlock *mb) {
  uint64_t bytes = (uint64_t(mb->code_length) + 1) * sizeof(uint32_t);
  auto *table = static_cast<uint32_t *>(jit_wmem_alloc(1, pool, bytes));
  if (table) memset(table, 0, bytes);
  return table;
}

// Methods of equal code length share a bucket, so a lookup must still compare the MethodBlock.
MIsinfoT **bucket_of(MIainfoT *mia, const MethodBlock *mb) {
  return &mia->_hash[mb->code_length % MISINFO_HASH_TABLE_SIZE];
}

// Without memory for the node the link is dropped silently; the summary stays usable.
void push_caller(MIainfoT *mia, MIsinfoT *summary, MIsinfoT *caller) {
  auto *node = static_cast<MIcallerT *>(jit_wmem_alloc(1, mia->_pool, sizeof(MIcallerT)));
  if (!node) return;
  node->caller = caller;
  node->next = summary->callers;
  summary->callers = node;
}

}  // namespace

// The block and the root's table come from mi->wmem, while later summaries and tree nodes use the
// block's own _pool. Returns null on failure, with no pool left open.
MIainfoT *allocate_miainfo(minfo *mi, void *ee) {
  auto *mia = static_cast<MIainfoT *>(jit_wmem_alloc(1, mi->wmem, sizeof(MIainfoT)));
  if (!mia) return nullptr;
  cleanup_miainfo(mia, mi);
  mia->_ee = ee;
  mia->_misinfo.mb = mi->mb;
  if (mi->mb) {
    mia->_misinfo.indexof_pcs = new_pc_table(mi->wmem, mi->mb);
    // Entering the root in the hash lets search_existing_misinfo find the embedded summary instead
    // of a second one being made.
    MIsinfoT **bucket = bucket_of(mia, mi->mb);
    mia->_misinfo.hash_next = *bucket;
    *bucket = &mia->_misinfo;
  }
  mia->_control_flags[0] = mi2_control_global_flags[0];
  mia->_control_flags[1] = mi2_control_global_flags[1];
  mia->_pool = jit_wmem_init(0);
  mia->_pool2 = jit_wmem_init(0);
  if (!mia->_pool || !mia->_pool2) {
    if (mia->_pool) jit_wmem_free(mia->_pool);
    if (mia->_pool2) jit_wmem_free(mia->_pool2);
    return nullptr;
  }
  return mia;
}

void close_miainfo(MIainfoT *mia) {
  // Must be read before the cleanup and passed back in, since the cleanup clears the field.
  minfo *mi = mia->_method_info;
  if (mia->_pool) jit_wmem_free(mia->_pool);
  if (mia->_pool2) jit_wmem_free(mia->_pool2);
  cleanup_miainfo(mia, mi);
  // Later allocations through _pool now go to the compilation's pool. Close a block once only: a
  // second call would free mi->wmem.
  mia->_pool = mi ? mi->wmem : nullptr;
}

// ---- Summaries ----

MIsinfoT *setup_misinfo_for_analyzed_invocation(minfo *mi, MethodBlock *mb, MIsinfoT *caller) {
  MIainfoT *mia = mi->miainfo;
  // The summary lives in _pool, so pointers to it end with close_miainfo. It is not in the hash
  // yet.
  auto *s = static_cast<MIsinfoT *>(jit_wmem_alloc(1, mia->_pool, sizeof(MIsinfoT)));
  if (!s) return nullptr;
  memset(s, 0, sizeof *s);
  s->mb = mb;
  s->indexof_pcs = new_pc_table(mia->_pool, mb);
  if (caller) push_caller(mia, s, caller);
  return s;
}

MIsinfoT *search_existing_misinfo(minfo *mi, MethodBlock *mb) {
  for (MIsinfoT *s = *bucket_of(mi->miainfo, mb); s; s = s->hash_next)
    if (s->mb == mb) return s;
  return nullptr;
}

void add_a_misinfo_to_caller_list(minfo *mi, MIsinfoT *caller, MIsinfoT *summary) {
  // Keeps each caller once, however many sites in it call the method.
  for (MIcallerT *n = summary->callers; n; n = n->next)
    if (n->caller == caller) return;
  push_caller(mi->miainfo, summary, caller);
}

MIsinfoT *mi_prescan_a_method(minfo *mi, MethodBlock *mb, MIsinfoT *caller, MImctT *, void *ee) {
  MIsinfoT *s = setup_misinfo_for_analyzed_invocation(mi, mb, caller);
  // Only a summary whose prescan succeeded enters the hash. After a failure the next site calling
  // this method finds nothing and prescans again.
  if (!s || prescan_bytecode(mi, s, ee) != 0) return nullptr;
  MIsinfoT **bucket = bucket_of(mi->miainfo, mb);
  s->hash_next = *bucket;
  *bucket = s;
  return s;
}

MIsinfoT *mi_traverse_a_method(minfo *mi, MethodBlock *mb, MIsinfoT *caller, void *ee, void *) {
  return mi_prescan_a_method(mi, mb, caller, nullptr, ee);
}
