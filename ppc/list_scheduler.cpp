// The list scheduler of the emitting pass: a window of at most 8 stages (issue cycles) of up to 5
// slots, on a ring. Each instruction record an encoder hands over is placed in the earliest stage
// and slot that respects register dependences and result latencies, memory dependences and the
// per-stage unit limits of the processor's row; stages are written to the code buffer oldest first
// when the window overflows or closes. Within a stage the occupied slots are a prefix in placement
// order, and the output is stages in order, slots in order: an instruction is always placed after
// every instruction it depends on, and no word is added or lost.
#include <cstring>

#include "codegen/codegen_services.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "ppc/cpu_model.h"
#include "ppc/emit_protocol.h"

namespace {

constexpr int STAGES = 8;

int ring(const cs_struct *cs, int rel) { return (cs->head + rel) % STAGES; }
bool empty(const inst_buf *r) { return r->mem_kind == MEMK_EMPTY; }
int slots() { return get_slot_num_for_ppc_schd(); }

void init_stage(cs_struct *cs, int p) {
  for (int k = 0, n = slots(); k < n; k++) {
    cs->slot[p][k]->mem_kind = MEMK_EMPTY;
    cs->slot[p][k]->imf_fixup = nullptr;
  }
}

void flush_stage(EmitContextT *ctx, cs_struct *cs, int p) {
  cs->busy_gpr[p] = cs->busy_fpr[p] = cs->busy_cr[p] = 0;
  for (int k = 0, n = slots(); k < n; k++) {
    inst_buf *r = cs->slot[p][k];
    if (empty(r)) continue;
    uint64_t first = cs->out;
    for (int64_t i = 0; i < r->nwords; i++) {
      emit_store_code_word(ctx, cs->out, r->words[i]);
      cs->out += 4;
    }
    if (r->imf_fixup) fix_cp2imf_after_cs(ctx, r->imf_fixup, first);
  }
}

// A new newest stage; returns its relative index. A full window writes its oldest stage out
// first and reuses that ring position (every other stage's relative index drops by one).
int append_stage(EmitContextT *ctx, cs_struct *cs) {
  if (cs->nstages == STAGES) {
    flush_stage(ctx, cs, cs->head);
    init_stage(cs, cs->head);
    cs->head = (cs->head + 1) % STAGES;
    return STAGES - 1;
  }
  init_stage(cs, ring(cs, cs->nstages));
  cs->nstages++;
  return cs->nstages - 1;
}

}  // namespace

// 0: N reads what P writes, or both write one register; 1: N writes what P reads; -1: neither.
int is_reg_dependence(const inst_buf *n, const inst_buf *p) {
  if ((n->gpr_use & p->gpr_def) | (n->fpr_use & p->fpr_def) | (n->cr_use & p->cr_def)) return 0;
  if ((n->gpr_def & p->gpr_use) | (n->fpr_def & p->fpr_use) | (n->cr_def & p->cr_use)) return 1;
  if ((n->gpr_def & p->gpr_def) | (n->fpr_def & p->fpr_def) | (n->cr_def & p->cr_def)) return 0;
  return -1;
}

namespace {

// The register constraint of stage p on N: -1 none; 0 N may join the stage after slot *m; 1 N
// must go to a later stage.
int is_reg_dep_stage(const cs_struct *cs, const inst_buf *n, int p, int *m) {
  *m = 0;
  if ((n->gpr_use & cs->busy_gpr[p]) | (n->fpr_use & cs->busy_fpr[p]) |
      (n->cr_use & cs->busy_cr[p]))
    return 1;
  int last = slots() - 1;
  for (int k = last; k >= 0; k--) {
    const inst_buf *r = cs->slot[p][k];
    if (empty(r)) continue;
    int d = is_reg_dependence(n, r);
    if (d == -1) continue;
    if (d == 1 && k == last) return 1;
    *m = k;
    return 0;
  }
  return -1;
}

constexpr uint32_t MEM_CLASS_DISP = MEMK_STACK | MEMK_CODE_DATA | MEMK_FIELD;  // bits 1-3
constexpr uint32_t MEM_HEAP = MEMK_HANDLER_STORE | MEMK_FIELD | MEMK_ARRAY | MEMK_ARRAY_LENGTH;
constexpr uint32_t mem_class(uint32_t kind) { return kind & MEMK_CLASS_MASK; }
bool is_disp_class(uint32_t c) { return c == MEMK_STACK || c == MEMK_CODE_DATA || c == MEMK_FIELD; }

}  // namespace

// Two loads at one offset within a 32-byte bank keep their order.
bool is_bank_conflict(const inst_buf *n, const inst_buf *p) {
  if (n->mem_kind == MEMK_NONE || p->mem_kind == MEMK_NONE) return false;
  uint32_t c = mem_class(n->mem_kind);
  if (c != mem_class(p->mem_kind) || !is_disp_class(c)) return false;
  return n->disp % 32 == p->disp % 32;  // the remainder keeps the dividend's sign
}

// Whether N must stay after P for the memory they access.
bool is_mem_dependence(const inst_buf *n, const inst_buf *p) {
  uint32_t a = n->mem_kind, b = p->mem_kind;
  if (b == MEMK_EMPTY || a == MEMK_NONE || b == MEMK_NONE) return false;
  if ((a & MEMK_CHECK) && (b & MEMK_CHECK)) return true;
  if ((a & MEMK_CHECK) && (b & MEM_HEAP)) return true;
  if ((b & MEMK_CHECK) && (a & MEM_HEAP)) return true;
  bool sa = a & MEMK_STORE, sb = b & MEMK_STORE;
  constexpr uint32_t ordered_stores = MEMK_HANDLER_STORE | MEMK_FIELD | MEMK_ARRAY;
  if (sa && sb && (a & ordered_stores) && (b & ordered_stores)) return true;
  if (!sa && !sb) return is_bank_conflict(n, p);
  uint32_t c = mem_class(a);
  if (c != mem_class(b)) return false;
  if (c == MEMK_ARRAY_LENGTH) return false;
  if (!is_disp_class(c)) return true;
  // A displacement of -1 is not a constant (an indexed access): it may meet any access of its
  // class.
  return n->disp == p->disp || n->disp == -1 || p->disp == -1;
}

namespace {

// The per-stage limit of a unit class on the current row; a kind the row lacks counts as one, so
// that an empty stage always accepts an instruction.
int unit_limit(uint32_t cls) {
  int limit = 0;
  switch (cls) {
    case UNIT_SCIU: limit = get_max_SCIU_for_ppc_schd(); break;
    case UNIT_MCIU: limit = get_max_MCIU_for_ppc_schd(); break;
    case UNIT_LSU: limit = get_max_LSU_for_ppc_schd(); break;
    case UNIT_FPU: limit = get_max_FPU_for_ppc_schd(); break;
    case UNIT_BPU: limit = get_max_BPU_for_ppc_schd(); break;
    case UNIT_SRU: limit = get_max_SRU_for_ppc_schd(); break;
    case UNIT_CRLU: limit = get_max_CRLU_for_ppc_schd(); break;
  }
  return limit > 0 ? limit : 1;
}

// The slot N takes in relative stage i under the unit limits, narrowing N's unit to the unit it
// gets; -1 when the stage has no room for it.
int find_no_ALU_dep_pos(cs_struct *cs, inst_buf *n, int i) {
  int p = ring(cs, i), count = slots(), k = -1;
  uint64_t used = 0;
  for (int j = 0; j < count; j++) {
    if (empty(cs->slot[p][j])) {
      if (k < 0) k = j;
    } else {
      used |= cs->slot[p][j]->unit;
    }
  }
  if (k < 0) return -1;
  switch (n->unit) {
    case 1: case 2: return (used & n->unit) ? -1 : k;
    case UNIT_SCIU: case UNIT_MCIU: case UNIT_LSU: case UNIT_FPU: case UNIT_BPU: case UNIT_SRU:
    case UNIT_CRLU: {
      uint32_t cls = static_cast<uint32_t>(n->unit);
      int shift = __builtin_ctz(cls);
      int c = __builtin_popcountll(used & cls);
      if (c >= unit_limit(cls)) return -1;
      n->unit = (static_cast<uint64_t>(c + 1) << shift) & cls;
      return k;
    }
    case UNIT_STAGE: return used ? -1 : 0;
    default: return -1;
  }
}

void copy_inst_buf(EmitContextT *ctx, cs_struct *cs, int s, int k) {
  inst_buf *n = cs->current;
  int p = ring(cs, s);
  inst_buf *target = cs->slot[p][k];
  if (!empty(target)) {
    // The placement rules exclude it; a word would be lost.
    emit_set_error(ctx, EMIT_ERR_SCHED_LOST);
    return;
  }
  for (int64_t i = 0; i < n->latency; i++) {
    if (s + i > cs->head + cs->nstages - 1) {
      // Growing the window must never write out the stage that N is about to join.
      if (cs->nstages == STAGES && cs->head == p) {
        emit_set_error(ctx, EMIT_ERR_SCHED_LOST);
        return;
      }
      append_stage(ctx, cs);
    }
    int q = static_cast<int>((cs->head + s + i) % STAGES);
    cs->busy_gpr[q] |= n->gpr_def;
    cs->busy_fpr[q] |= n->fpr_def;
    cs->busy_cr[q] |= n->cr_def;
  }
  cs->slot[p][k] = n;
  cs->current = target;
}

// Appends a stage and places N there.
void place_in_new_stage(EmitContextT *ctx, cs_struct *cs, inst_buf *n) {
  int s = append_stage(ctx, cs);
  int k = find_no_ALU_dep_pos(cs, n, s);
  if (k < 0) {
    // A unit class the models never give: an empty stage takes it in its first slot.
    emit_set_error(ctx, EMIT_ERR_SCHED_LOST);
    k = 0;
  }
  copy_inst_buf(ctx, cs, s, k);
}

void find_insertable_pos(EmitContextT *ctx, cs_struct *cs) {
  inst_buf *n = cs->current;
  int n_slots = slots();
  // 1. Register phase: the newest stage with a register constraint.
  int c = 0, m = 0;
  for (int i = cs->nstages - 1; i >= 0; i--) {
    int r = is_reg_dep_stage(cs, n, ring(cs, i), &m);
    if (r != -1) {
      c = i + r;
      break;
    }
  }
  if (c > cs->nstages - 1) c = append_stage(ctx, cs);
  // 2. Memory phase: the newest memory dependence at or after stage c.
  bool found = false;
  for (int j = cs->nstages - 1; j >= c && !found; j--) {
    int p = ring(cs, j);
    for (int k = n_slots - 1; k >= (j == c ? m : 0); k--) {
      if (!is_mem_dependence(n, cs->slot[p][k])) continue;
      if (k + 1 < n_slots) {
        c = j;
        m = k + 1;
      } else {
        c = j + 1;
        m = 0;
      }
      found = true;
      break;
    }
  }
  // 3. Beyond the window: a new stage.
  if (c > cs->nstages - 1) return place_in_new_stage(ctx, cs, n);
  // 4. The first stage from c on with room for N's unit.
  for (int i = c; i < cs->nstages; i++) {
    int k = find_no_ALU_dep_pos(cs, n, i);
    if (k >= 0) return copy_inst_buf(ctx, cs, i, k);
  }
  place_in_new_stage(ctx, cs, n);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int cs_method_initialize(EmitContextT *ctx) {
  w_pool_ctrl *pool = ctx->minfo ? ctx->minfo->wmem : nullptr;
  // An exhausted pool unwinds the attempt; only a missing pool answers here.
  void *state = jit_wmem_alloc(0, pool, sizeof(cs_struct));
  if (state == nullptr) return 1;
  auto *cs = static_cast<cs_struct *>(state);
  memset(cs, 0, sizeof *cs);
  ctx->cs = cs;
  return 0;
}

void cs_method_finalize(EmitContextT *) {}

int cs_bb_initialize(EmitContextT *ctx, uint64_t code_addr) {
  cs_struct *cs = ctx->cs;
  if (cs == nullptr) {  // no scheduler state: the window stays closed
    emit_set_error(ctx, EMIT_ERR_NO_SCHEDULER);
    ctx->flags &= ~EMIT_SCHED_OPEN;
    return 0;
  }
  int n = slots();
  for (int p = 0; p < STAGES; p++) {
    for (int k = 0; k < n; k++) {
      inst_buf *r = &cs->pool[p * n + k];
      cs->slot[p][k] = r;
      r->mem_kind = MEMK_EMPTY;
      r->latency = 1;
      r->imf_fixup = nullptr;
    }
    cs->busy_gpr[p] = cs->busy_fpr[p] = cs->busy_cr[p] = 0;
  }
  cs->current = &cs->pool[STAGES * n];
  cs->current->mem_kind = MEMK_EMPTY;
  cs->current->imf_fixup = nullptr;
  cs->out = code_addr;
  cs->head = 0;
  cs->nstages = 0;
  return n;
}

uint64_t cs_bb_finalize(EmitContextT *ctx) {
  cs_struct *cs = ctx->cs;
  if (cs == nullptr) {
    emit_set_error(ctx, EMIT_ERR_NO_SCHEDULER);
    ctx->flags &= ~EMIT_SCHED_OPEN;
    return ctx->code_ptr;
  }
  for (int i = 0; i < cs->nstages; i++) flush_stage(ctx, cs, ring(cs, i));
  cs->nstages = 0;
  return cs->out;
}

void flush_buff(EmitContextT *ctx) { cs_bb_finalize(ctx); }

void insert_inst(EmitContextT *ctx) {
  cs_struct *cs = ctx->cs;
  inst_buf *n = cs->current;
  if (n->latency > 8) n->latency = 7;
  uint32_t kind = n->mem_kind;
  // Unclassified accesses would be ordered only among themselves.
  if (kind != MEMK_NONE && kind != MEMK_TRAP && mem_class(kind) == 0)
    emit_set_error(ctx, EMIT_ERR_SCHED_NO_CLASS);
  if (cs->nstages == 0) append_stage(ctx, cs);
  find_insertable_pos(ctx, cs);
}

// ---- Helpers no stage invokes ---------------------------------------------------------------------

// Whether ring position p holds a stage of the window.
bool cs_in_window(const cs_struct *cs, int p) {
  return ((p - cs->head + STAGES) % STAGES) < cs->nstages;
}

// The unit-resource check of a stage: always free.
int cs_check_resource(const cs_struct *, int) { return 0; }

// The debugging dump: prints nothing.
void cs_dump(const cs_struct *) {}

// The magic multiplier of signed 32-bit division by d (|d| >= 2) and in *shift its shift: the
// quotient is the high word of m * x, plus x when d > 0 and m < 0, minus x when d < 0 and m > 0,
// shifted right arithmetically by *shift, plus one when negative.
int32_t magic4(int32_t d, int32_t *shift) {
  const uint32_t two31 = 0x80000000u;
  uint32_t ad = d < 0 ? 0u - static_cast<uint32_t>(d) : static_cast<uint32_t>(d);
  uint32_t t = two31 + (static_cast<uint32_t>(d) >> 31);
  uint32_t anc = t - 1 - t % ad;
  int p = 31;
  uint32_t q1 = two31 / anc, r1 = two31 - q1 * anc;
  uint32_t q2 = two31 / ad, r2 = two31 - q2 * ad;
  uint32_t delta;
  do {
    p++;
    q1 *= 2;
    r1 *= 2;
    if (r1 >= anc) {
      q1++;
      r1 -= anc;
    }
    q2 *= 2;
    r2 *= 2;
    if (r2 >= ad) {
      q2++;
      r2 -= ad;
    }
    delta = ad - r2;
  } while (q1 < delta || (q1 == delta && r1 == 0));
  uint32_t m = q2 + 1;
  if (d < 0) m = 0u - m;
  *shift = p - 32;
  return static_cast<int32_t>(m);
}
