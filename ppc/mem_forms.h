// Helpers shared by the load, store and floating-point memory encoders.
#pragma once
#include <cstdint>

#include "emit_context.h"

// A displacement fits a D field: -32768 <= disp <= 32767 on all 64 bits.
bool disp_fits(int64_t disp);
// A displacement fits a DS field: it fits and is a multiple of 4.
bool ds_fits(int64_t disp);
// Sets the error word to `reason` when `bad`; returns `bad`.
bool refuse_mem(EmitContextT *ctx, bool bad, uint32_t reason);
// The high part of an absolute address for a D-form access at its low 16 bits (sign-extended):
// high + sign-extended low = address.
uint64_t abs_high_part(uint64_t address);
// One memory-access word with its register effects, completed memory kind and displacement.
void emit_mem_word(EmitContextT *ctx, uint32_t word, uint32_t key, uint64_t gpr_use,
                   uint64_t gpr_def, uint64_t fpr_use, uint64_t fpr_def, uint32_t kind,
                   int64_t disp);
// The base update that replaces an update form on rowan: ra += the low 32 bits of disp.
void emit_rowan_base_add(EmitContextT *ctx, int ra, int64_t disp);
