// The type-flow pass entry and its fixed-point iteration (see bcopt/typeflow.h).
#include <cstring>

#include "bbattr.h"
#include "bcopt/pass_frame.h"
#include "bcopt/typeflow.h"
#include "dataflow.h"
#include "frontend/bc_opt_driver.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "vmrecords.h"

namespace {

// The entry block's in ranges from the method's parameter types (byte, char, short, boolean);
// a slot counter walks the descriptor, from 1 for an instance method.
void set_method_args_type(minfo *mi, TypeflowLocalT *locals) {
  const MethodBlock *mb = mi->mb;
  if (!mb || !mb->signature) return;
  const char *p = strchr(mb->signature, '(');
  if (!p) return;
  p++;
  uint32_t slot = (mb->access & ACC_STATIC) ? 0 : 1;
  const uint32_t n = mi->nlocals;
  auto set = [&](int32_t lo, int32_t hi) {
    if (slot < n) {
      locals[slot].in_min = lo;
      locals[slot].in_max = hi;
    }
  };
  for (; *p && *p != ')'; p++, slot++) {
    switch (*p) {
      case 'B': set(-128, 127); break;
      case 'C': set(0, 65535); break;
      case 'S': set(-32768, 32767); break;
      case 'Z': set(0, 1); break;
      case 'I': set(TF_MIN, TF_MAX); break;
      case 'J': case 'D': slot++; break;
      case 'L':
        while (p[1] && p[1] != ';') p++;
        if (p[1]) p++;
        break;
      case '[':
        while (p[1] == '[') p++;
        if (p[1] == 'L') {
          while (p[1] && p[1] != ';') p++;
          if (p[1]) p++;
        } else if (p[1] && p[1] != ')') {
          p++;  // the element type
        }
        break;
      default: break;
    }
  }
}

bool worklist_test(const uint64_t *w, uint32_t b) { return (w[b >> 6] >> (b & 63)) & 1; }
void worklist_set(uint64_t *w, uint32_t b) { w[b >> 6] |= uint64_t(1) << (b & 63); }
void worklist_clear(uint64_t *w, uint32_t b) { w[b >> 6] &= ~(uint64_t(1) << (b & 63)); }

// Joins [lo, hi] into the slot's in range (interval hull); an empty range changes nothing.
// True when the in range grew.
bool join(TypeflowLocalT &l, int32_t lo, int32_t hi) {
  if (lo > hi) return false;
  bool grew = false;
  if (lo < l.in_min) l.in_min = lo, grew = true;
  if (hi > l.in_max) l.in_max = hi, grew = true;
  return grew;
}

// The number of sweeps after which ranges that still grow are taken as full: only a cycle whose
// blocks lack the in-loop flag (and so the widening of its increments) needs it.
uint64_t sweep_limit(const minfo *mi) { return 8 * uint64_t(mi->n_bb) + 16; }

}  // namespace

void show_in_out(minfo *, TypeflowBBT *) {}

void Typeflow_Iterate(minfo *mi, TypeflowBBT *bbs, TypeflowCtxT *ctx) {
  const uint32_t n = mi->nlocals;
  const uint64_t limit = sweep_limit(mi);
  for (uint64_t sweep = 1;; sweep++) {
    uint32_t change = 0;
    const bool widen = sweep > limit;
    for (uint32_t k = 0; k < mi->n_dfs; k++) {
      const uint32_t id = mi->dfs[k];
      if (id >= mi->n_bb) continue;
      TypeflowBBT &r = bbs[id];
      if (!r.locals || !worklist_test(ctx->worklist, id)) continue;
      worklist_clear(ctx->worklist, id);
      change |= ExecuteFlowfunc(mi, &r);
      const bbattr *bb = mi->bbattr[id];
      // A block that passes nothing on (the transfer block: the interpreter's state at its resume
      // block is one that the method's own paths reach).
      if ((bb->flags2 & DF_BB2_PASS_NOTHING) && !(bb->flags2 & DF_BB2_PASS_ANYWAY)) continue;
      const uint32_t nsucc = bb_n_succ(mi, bb);
      // Where the compare's taken range goes: the successor at index 1 when it is the compare's
      // target; failing that, when another index names the target, both ranges go there.
      const cattr *last = bb->n_cattr ? bb->cattr[bb->n_cattr - 1] : nullptr;
      const bool compare = last && (cattr_opcode(last) == OPC_ICMP1 || cattr_opcode(last) == OPC_ICMP2);
      const int32_t target = compare ? int32_t(uint32_t(last->target)) : -1;
      const bool exact = nsucc == 2 && bb->succ[1] == target;
      for (uint32_t s = nsucc; s-- > 0;) {
        const int32_t to = bb->succ[s];
        if (to < 0 || uint32_t(to) >= mi->n_bb || !bbs[to].locals) continue;
        if (change) worklist_set(ctx->worklist, uint32_t(to));
        TypeflowLocalT *dst = bbs[to].locals;
        bool grew = false;
        for (uint32_t v = 0; v < n; v++) {
          const TypeflowLocalT &src = r.locals[v];
          bool g;
          if (r.switch_values) {
            if (s >= 1 && int32_t(v) == r.switch_local)
              g = join(dst[v], r.switch_values[s], r.switch_values[s]);
            else
              g = join(dst[v], src.cur_min, src.cur_max);
          } else if (src.taken_target > 0 && src.taken_target == to) {
            if (exact) {
              g = s == 1 ? join(dst[v], src.taken_min, src.taken_max)
                         : join(dst[v], src.cur_min, src.cur_max);
            } else {
              g = join(dst[v], src.taken_min, src.taken_max);
              g = join(dst[v], src.cur_min, src.cur_max) || g;
            }
          } else {
            g = join(dst[v], src.cur_min, src.cur_max);
          }
          if (g && widen) {
            dst[v].in_min = TF_MIN;
            dst[v].in_max = TF_MAX;
          }
          grew = grew || g;
        }
        // A grown in range always has its block run again.
        if (grew) {
          worklist_set(ctx->worklist, uint32_t(to));
          change |= 4;
        }
      }
    }
    if (!change) break;
  }
}

int dataflow_typeflow(minfo *mi, dfinfo *df) {
  // 1.
  if (bc_env_disabled(&bc_env_typeflow)) return 0;
  // 2.
  if (mi->n_loop == 0 || mi->n_jsr != 0 || !(df->flags & BCDF_TYPEFLOW_ON)) return 0;
  // 3.
  if (mi->maxstack == 0) return 1;
  // 4.
  const uint32_t nbb = mi->n_bb;
  if (nbb < 2 || bc_bound_typeflow(mi->nlocals, nbb) > BC_WORK_LIMIT) return 0;
  // 5.
  const uint32_t cap = mi->maxstack;
  auto *items = static_cast<TypeflowStackItemT *>(
      jit_wmem_alloc(0, mi->wmem_pass, uint64_t(cap) * sizeof(TypeflowStackItemT)));
  if (!items) return 1;
  const uint64_t words = (uint64_t(nbb) + 63) >> 6;
  auto *worklist = static_cast<uint64_t *>(jit_wmem_alloc(0, mi->wmem_pass, words * 8));
  if (!worklist) return 1;
  auto *bbs = static_cast<TypeflowBBT *>(jit_wmem_alloc(0, mi->wmem_pass, uint64_t(nbb) * sizeof(TypeflowBBT)));
  if (!bbs) return 1;
  memset(worklist, 0, words * 8);
  TypeflowStackT st;
  bcstack::Init(st, mi, items, int32_t(cap));
  TypeflowCtxT ctx{&st, 0, worklist, df};
  // 6.
  memset(static_cast<void *>(bbs), 0, uint64_t(nbb) * sizeof(TypeflowBBT));
  for (uint32_t b = 0; b < nbb; b++) bbs[b].switch_local = -1;
  // 7.
  if (Typeflow_Init(mi, bbs, &ctx) != 0) return 1;
  if (ctx.status & TF_STATUS_NO_FLOWFUNCS) return 0;
  // 8.
  const uint32_t n = mi->nlocals;
  auto *all = static_cast<TypeflowLocalT *>(
      jit_wmem_alloc(0, mi->wmem_pass, uint64_t(n) * (nbb - 1) * sizeof(TypeflowLocalT)));
  if (!all && n) return 1;
  TypeflowLocalT *next = all;
  for (uint32_t b = nbb - 1; b-- > 0;) {
    if (mi->bbattr[b]->flags & BB_DELETED) continue;
    bbs[b].locals = next;
    next += n;
    worklist_set(worklist, b);
    for (uint32_t v = 0; v < n; v++) {
      TypeflowLocalT &l = bbs[b].locals[v];
      l.in_min = b == 0 ? TF_MIN : TF_MAX;
      l.in_max = b == 0 ? TF_MAX : TF_MIN;
      l.cur_min = l.taken_min = l.prev_cur_min = l.prev_taken_min = TF_MIN;
      l.cur_max = l.taken_max = l.prev_cur_max = l.prev_taken_max = TF_MAX;
      l.taken_target = 0;
    }
  }
  // 9.
  if (bbs[0].locals) set_method_args_type(mi, bbs[0].locals);
  // The other entries of block 0 (exception handlers, the interpreter-transfer block) are entered
  // with whatever the locals hold at the throw or transfer, not with the method's entry state:
  // they start with every slot full, which the joins keep.
  const bbattr *entry = mi->bbattr[0];
  for (uint32_t k = 1; k < entry->n_succ; k++) {
    const int32_t e = entry->succ[k] < 0 ? -entry->succ[k] : entry->succ[k];
    if (e <= 0 || uint32_t(e) >= nbb || !bbs[e].locals) continue;
    for (uint32_t v = 0; v < n; v++) {
      bbs[e].locals[v].in_min = TF_MIN;
      bbs[e].locals[v].in_max = TF_MAX;
    }
  }
  // 10.
  Typeflow_Iterate(mi, bbs, &ctx);
  show_in_out(mi, bbs);
  Typeflow_Final(mi, bbs, &ctx);
  return 0;
}
