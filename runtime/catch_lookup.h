// The catch frames of compiled methods at run time: the try region of a pc, the first handler of a
// region that catches an exception class (catch classes resolved lazily), the monitor depth at a
// pc, and the exit of the monitors a frame holds above a depth.
//
// A method's catch-frame record (its committed-code record's handler table) leads through its
// word at 8 to the try-region table, which the catch-frame slots follow (frontend/catch_frames.h
// has the layouts). During a compilation the word at 8 is the slot array itself. Monitor level L
// (1 = outermost) of a frame with frame pointer F holds its object at F - 16 - 8L.
#pragma once
#include <cstdint>

#include "host/atomic_lock.h"  // JIT_EXPORT

struct cc_info;
struct ExecEnv;
struct ClassBlock;
struct MethodBlock;

// What testCatcher answers when no handler matches: 0 at run time, -1 at compile time (where -1
// also means that the answer cannot be known yet).
constexpr uint64_t CATCH_NONE = 0;
constexpr uint64_t CATCH_UNDECIDED = ~uint64_t(0);

// The try id of the first region with start <= pc < end, or -1.
int32_t getTryID(uint64_t pc, const void *catch_record);
// The handler address of the first entry of try id's slot that catches cls, with its monitor depth
// and whether it uses the exception object; or none. The thread's execution mode chooses the mode:
// 2 (compiling) reads the compile-time slots and never resolves; otherwise an unresolved catch
// class is resolved, and a failure leaves its error pending and gives none. With flag 0 at compile
// time, a handler for a subclass of cls makes the answer undecided.
uint64_t testCatcher(ExecEnv *ee, int32_t try_id, const void *catch_record, int flag, ClassBlock *cls,
                     uint32_t *needs_object, uint64_t *depth);
// The monitor depth at pc (0 without a table or region); unless first, a pc equal to a region's end
// (a return address just past it) belongs to that region.
uint32_t getSyncDepth(uint64_t pc, const cc_info *record, int first);
// Exits the monitors of levels depth(pc) .. target + 1, innermost first, from the monitor-slot base
// F - 16. 1 when every exit succeeded; every exit is attempted.
int release_nested_sync_on_a_frame(ExecEnv *ee, uint64_t base, uint64_t pc, const cc_info *record,
                                   uint32_t target, int first);
// Exits one monitor with the pending exception kept: 1 on success, 0 with the exit's exception
// pending in its place.
int monitorExit_Check(void *object, ExecEnv *ee);
// Exits the monitors of levels depth .. 1 from the base; 1 when every exit succeeded.
int release_levels(ExecEnv *ee, uint64_t base, uint32_t depth, uint32_t count);

extern "C" {
// For the VM: exits levels depth, depth - 1, ... depth - count + 1 (base - 8 * level).
JIT_EXPORT void release_nested_sync_on_a_frame2(ExecEnv *ee, uint64_t base, uint32_t depth, uint32_t count);
// For the VM: exits the objects of a chain of nodes {next, object} from the node in *head to the end
// node, all of them (keep 0, and *head := end) or all but the last keep ones (*head := the first
// node kept).
JIT_EXPORT void release_nested_sync_on_synclist(ExecEnv *ee, void **head, void *end, void *unused, int keep);
// For the VM: 1 when the cached object of the member's class (word 0x60, per context when the
// class is held per context) is the object, is absent, or is a superclass instance of it.
JIT_EXPORT int testCachability(ExecEnv *ee, void *member, void *object);
}
