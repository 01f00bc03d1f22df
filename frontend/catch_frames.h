// Exception regions of a compiled method: per block its try-region number, per try region its
// catch frame (the handlers to test, innermost first, across inlined methods), the try-region
// table the emitters fill while laying out code, the final run-time block in code memory, and the
// monitor-depth region table linked to the committed-code record.
#pragma once

#include <cstdint>

#include "bbattr.h"
#include "inliner.h"

struct minfo;
struct EmitContextT;
struct MethodBlock;
struct ExceptionEntry;

void setBBTryRegionNo(minfo *mi, bbattr **table, uint32_t n_bb, const pc2bb_entry *pc2bb,
                      const ExceptionEntry *exc, uint32_t n_exc, const MethodBlock *mb);
void setBBSetTryRegionNo(minfo *mi, bbattr **table, uint32_t n_bb, uint32_t n_handler,
                         uint32_t n_jsr);

// 0 when every later entry of the method's exception table that overlaps an earlier one contains
// it (so that the innermost-first frames agree with the JVM's first-match rule); else 1.
int check_exception_table_nesting(const MethodBlock *mb);

void allocateCatchFrame(minfo *mi, uint64_t *cp, ehandler_entry *handlers, uint32_t n);
int _generate_ccf(minfo *mi);
int generate_ccf(minfo *mi);
int JITallocateCatchFrame(minfo *mi);

void init_try_region(EmitContextT *ec);
void regist_try_region(EmitContextT *ec, uint64_t address, int32_t region);
void updateCatchFrame(minfo *mi, uint64_t *cp, ehandler_entry *handlers, uint32_t n,
                      const uint64_t *block_address);
int JITsetCatchFrame(minfo *mi, const uint64_t *block_address);

void init_sync_depth_region(EmitContextT *ec);
void regist_sync_depth_region(EmitContextT *ec, uint64_t address, int32_t depth);
void updateSyncDepthOnCC(minfo *mi);
