// The list scheduler's internal tests and helpers, for its unit tests (the entry points are in
// emit_protocol.h).
#pragma once
#include <cstdint>

#include "ppc/emit_protocol.h"

// 0: N reads what P writes or both write one register; 1: N writes what P reads; -1: independent.
int is_reg_dependence(const inst_buf *n, const inst_buf *p);
// Whether N must stay after P for the memory they access (and two loads for their bank).
bool is_mem_dependence(const inst_buf *n, const inst_buf *p);
bool is_bank_conflict(const inst_buf *n, const inst_buf *p);
// cs_bb_finalize without a result.
void flush_buff(EmitContextT *ctx);
// Whether ring position p holds a stage of the window.
bool cs_in_window(const cs_struct *cs, int p);
// The unit-resource check (always 0) and the debugging dump (prints nothing).
int cs_check_resource(const cs_struct *cs, int p);
void cs_dump(const cs_struct *cs);
// The magic multiplier and shift of signed 32-bit division by a constant d with |d| >= 2.
int32_t magic4(int32_t d, int32_t *shift);
