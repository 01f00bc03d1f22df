// Helpers shared by the load, store and floating-point memory encoders.
#pragma once
#include <cstdint>

#include "emit_context.h"

// A base + displacement form: a D form (primary opcode) or a DS form (primary opcode and DS
// extended opcode).
struct MemForm {
  uint32_t po;
  int ds_xo = -1;  // -1: a D form
};
// Its word for rt at disp(ra), its instruction key, and whether disp fits its field.
uint32_t mem_form_word(const MemForm &f, int rt, int ra, int64_t disp);
uint32_t mem_form_key(const MemForm &f);
bool mem_form_fits(const MemForm &f, int64_t disp);

// Sets the error word to `reason` when `bad`; returns `bad`.
bool refuse_mem(EmitContextT *ctx, bool bad, uint32_t reason);
// The high part of an absolute address for a D-form access at its low 16 bits (sign-extended):
// high + sign-extended low = address.
uint64_t abs_high_part(uint64_t address);
// One memory-access word with its register effects, completed memory kind and displacement.
void emit_mem_word(EmitContextT *ctx, uint32_t word, uint32_t key, uint64_t gpr_use,
                   uint64_t gpr_def, uint64_t fpr_use, uint64_t fpr_def, uint32_t kind,
                   int64_t disp);
// Whether the running processor (rowan) replaces update forms by a base add and the plain form.
bool update_forms_split();
// The base update that replaces an update form on rowan: ra += the low 32 bits of disp.
void emit_rowan_base_add(EmitContextT *ctx, int ra, int64_t disp);
