// Catch frames, monitor depths and monitor exits of compiled frames at run time.
#include "runtime/catch_lookup.h"

#include "bbattr.h"  // TryRegionTable, CatchFrameT, CatchRecordT, SyncDepthRegionTable
#include "host/options.h"
#include "host/pipeline.h"  // sfs_entry
#include "host/registry.h"
#include "host/vamo.h"
#include "runtime/exception_create.h"
#include "runtime/inlined_frames.h"
#include "runtime/vm_helpers.h"  // context_record
#include "vmrecords.h"

namespace {

// Finds the handler that catches an exception in a compiled frame and gives up the monitors that
// frame holds. A pc goes through getTryID to a try id, which testCatcher uses to index the catch
// slots, answering a handler and the monitor depth it expects. That depth can then serve as the
// target of release_nested_sync_on_a_frame, which works out the depth at the pc and exits the
// levels above it. The exits go through monitorExit_Check, and both it and catch class resolution
// set the thread's pending exception aside around the VM call, since that same state reports the
// call's failure.
uint64_t word8(const void *record) { return *reinterpret_cast<const uint64_t *>(static_cast<const char *>(record) + 8); }

const TryRegionTable *try_regions(const void *catch_record) {
  return reinterpret_cast<const TryRegionTable *>(word8(catch_record));
}

// The slot of a try id: after the try-region table at run time, the word at 8 itself at compile
// time.
const CatchFrameT *catch_slot(const void *catch_record, int32_t try_id, bool compiling) {
  if (compiling) return reinterpret_cast<const CatchFrameT *>(word8(catch_record)) + try_id;
  const TryRegionTable *t = try_regions(catch_record);
  // The slots start right behind the last of the count region entries, so the table's length has
  // to be read to find them.
  return reinterpret_cast<const CatchFrameT *>(&t->entry[t->count]) + try_id;
}

// The catch class of an entry, resolved when it is not yet: with the pending exception kept across
// the VM's resolution unless the resolution fails, whose error then stays pending; null then.
ClassBlock *resolve_catch_class(ExecEnv *ee, const CatchRecordT &entry) {
  auto *cp = reinterpret_cast<uint64_t *>(entry.cp);
  void *saved = ee->pending_object;
  // Cleared first, so that a set flag after the call can come from the resolution alone.
  ee->pending_exception = 0;
  vamo_ResolveClassConstantFromClass2(cp_owner(cp), entry.catch_type, ee, CP_MASK_CLASS, 0);
  if (ee->pending_exception) return nullptr;
  ee->pending_object = saved;
  ee->pending_exception = 1;
  coe_match(ee, saved);
  // The tag is tested again because the pool word is used as a class pointer only once it is
  // marked resolved.
  return (cp_tags(cp)[entry.catch_type] & CP_RESOLVED) ? reinterpret_cast<ClassBlock *>(cp[entry.catch_type])
                                                        : nullptr;
}

void *monitor_at(uint64_t base, uint32_t level) { return *reinterpret_cast<void **>(base - 8 * uint64_t(level)); }

// The depth at pc without lock coarsening: the method's own monitor and those of the inlined
// methods around the pc.
uint32_t nested_depth(uint64_t pc, const cc_info *record, int first) {
  if (pc == 0) return 0;
  // A synchronized method whose inlined frame at pc counts 2 monitors gives 3.
  uint32_t depth = (record->mb && (record->mb->access & ACC_SYNCHRONIZED)) ? 1 : 0;
  const void *table = first ? record->exc_cp2imf : record->cp2imf;
  if (table) {
    if (auto *frame = static_cast<const sfs_entry *>(search_inlined_method_frame_info(table, record, pc)))
      depth += frame->monitors;
  }
  return depth;
}

}  // namespace

int32_t getTryID(uint64_t pc, const void *catch_record) {
  const TryRegionTable *t = catch_record ? try_regions(catch_record) : nullptr;
  if (!t) return -1;
  // Where regions overlap, the earlier table entry wins, so the table's order decides which try
  // block is innermost.
  for (uint32_t i = 0; i < t->count; i++)
    if (t->entry[i].start <= pc && pc < t->entry[i].end) return t->entry[i].id;
  return -1;
}

uint64_t testCatcher(ExecEnv *ee, int32_t try_id, const void *catch_record, int flag, ClassBlock *cls,
                     uint32_t *needs_object, uint64_t *depth) {
  const bool compiling = ee->exec_mode == EXEC_COMPILING;
  const uint64_t none = compiling ? CATCH_UNDECIDED : CATCH_NONE;
  if (try_id < 0) return none;
  const CatchFrameT *slot = catch_slot(catch_record, try_id, compiling);
  for (int32_t i = 0; i < slot->count; i++) {
    const CatchRecordT &entry = slot->records[i];
    // Catch type 0 catches any class and needs no constant pool lookup.
    bool match = entry.catch_type == 0;
    if (!match) {
      const auto *cp = reinterpret_cast<const uint64_t *>(entry.cp);
      ClassBlock *catch_class = nullptr;
      if (cp_tags(cp)[entry.catch_type] & CP_RESOLVED) catch_class = reinterpret_cast<ClassBlock *>(cp[entry.catch_type]);
      else if (compiling) return CATCH_UNDECIDED;
      else if (!(catch_class = resolve_catch_class(ee, entry))) return none;
      match = catch_class == cls || vamo_is_subclass_of(cls, catch_class, ee);
      // At compile time the object thrown may be of a subclass of cls: with cls Exception and a
      // handler for IOException, the handler may or may not apply, so later entries must not be
      // tried.
      if (!match && compiling && flag == 0 && vamo_is_subclass_of(catch_class, cls, ee)) return CATCH_UNDECIDED;
    }
    // The two outputs are written on a match only; after any other answer they hold what the
    // caller put there.
    if (match) {
      *depth = entry.sync_depth;
      *needs_object = entry.flag;
      return entry.handler;
    }
  }
  return none;
}

uint32_t getSyncDepth(uint64_t pc, const cc_info *record, int first) {
  const SyncDepthRegionTable *t = record ? record->sync_depth : nullptr;
  if (!t) return 0;
  for (uint32_t i = 0; i < t->count; i++) {
    const RegionEntryT &e = t->entry[i];
    // With regions 0x100-0x120 and 0x120-0x140 in that order, pc 0x120 gives the second region's
    // depth when first is set and the first region's otherwise.
    if ((e.start <= pc && pc < e.end) || (!first && pc == e.end)) return static_cast<uint32_t>(e.id);
  }
  return 0;
}

int monitorExit_Check(void *object, ExecEnv *ee) {
  const uint8_t saved_byte = ee->pending_exception;
  void *saved = ee->pending_object;
  ee->pending_exception = 0;
  vamo_monitorExit2(ee, object);
  if (ee->pending_exception) return 0;
  ee->pending_object = saved;
  ee->pending_exception = 1;
  coe_match(ee, saved);
  // Puts back the caller's own flag, which may have been 0, over the 1 set for the match above.
  ee->pending_exception = saved_byte;
  return 1;
}

int release_levels(ExecEnv *ee, uint64_t base, uint32_t depth, uint32_t count) {
  int ok = 1;
  // Stops at level 1 even when count is larger: depth 2 with count 5 exits levels 2 and 1. A
  // failed exit's exception stays pending through later exits that succeed.
  for (uint32_t k = 0; k < count && depth - k > 0; k++)
    if (!monitorExit_Check(monitor_at(base, depth - k), ee)) ok = 0;
  return ok;
}

int release_nested_sync_on_a_frame(ExecEnv *ee, uint64_t base, uint64_t pc, const cc_info *record,
                                   uint32_t target, int first) {
  uint32_t depth;
  if (optionsSet[0] && queryOption("NCOARSENLOCKS")) depth = nested_depth(pc, record, first);
  else depth = pc ? getSyncDepth(pc, record, first) : 0;
  // Also keeps the unsigned subtraction below from wrapping; depth 3 with target 1 exits levels 3
  // and 2.
  if (depth <= target) return 1;
  return release_levels(ee, base, depth, depth - target);
}

extern "C" {

void release_nested_sync_on_a_frame2(ExecEnv *ee, uint64_t base, uint32_t depth, uint32_t count) {
  release_levels(ee, base, depth, count);
}

void release_nested_sync_on_synclist(ExecEnv *ee, void **head, void *end, void *, int keep) {
  struct Node {
    Node *next;
    void *object;
  };
  auto *first = static_cast<Node *>(*head);
  int n = 0;
  for (Node *p = first; p && p != end; p = p->next) n++;
  // With 5 nodes and keep 2, three are exited and the fourth becomes the head. A keep above n
  // gives a negative count, so nothing is exited and the head stays.
  int exits = keep == 0 ? n : n - keep;
  Node *p = first;
  for (int i = 0; i < exits && p; i++, p = p->next) monitorExit_Check(p->object, ee);
  *head = keep == 0 ? end : p;
}

int testCachability(ExecEnv *ee, void *member, void *object) {
  ClassBlock *cb = *static_cast<ClassBlock **>(member);
  void *cached = context_record(ee, cb)->cachability;
  if (cached == object || cached == nullptr) return 1;
  if (object == nullptr) return 0;
  // Arrays count as java/lang/Object here, whatever their element type.
  ClassBlock *object_class = monitor_object_class(object);
  ClassBlock *cached_class = monitor_object_class(cached);
  // A match with the class remembered in the cached class's record spares the subclass test.
  if (context_record(ee, cached_class)->aastore_cache == object_class) return 1;
  return vamo_is_subclass_of(object_class, cached_class, ee) ? 1 : 0;
}

}  // extern "C"
