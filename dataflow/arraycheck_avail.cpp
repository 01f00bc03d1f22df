// Array bounds-check elimination, forward half: the forward local summaries, availability, the
// removal and narrowing of checks that are proven to pass, and the insertion of the placed checks
// (arraycheck.h).
#include <cassert>
#include <cstring>
#include <initializer_list>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/arraycheck.h"
#include "dataflow/quad_edit.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "quadgen/quad_form.h"

namespace {

struct Walk {
  minfo *mi;
  ArraycheckInfo *info;
  bool removed = false;

  // Entry k is redundant: a plain check's quadruple goes (and the entry before it when it names
  // the same quadruple: the other entry of a derived check, or a try region's barrier); the entry
  // becomes dropped.
  void redundant(uint32_t k) {
    ARRAYINFO &e = info->table[k];
    if (ak_kind(e) == AK_CHECK && !(e.kind & AK_INSERT)) {
      if (ac_live_quad(e)) {
        ChangeNOP(mi, e.block, e.index);
        removed = true;
        if (info->placed) info->changed_after_placement = 1;
      }
      if (k > 0) {
        ARRAYINFO &prev = info->table[k - 1];
        if (prev.block == e.block && prev.index == e.index && !(prev.kind & AK_INSERT))
          prev.kind = uint16_t((prev.kind & ~AK_KIND_MASK) | AK_DROPPED);
      }
    }
    e.kind = uint16_t((e.kind & ~AK_KIND_MASK) | AK_DROPPED);
  }
};

void raise_const(ArraycheckBlock &B, int a, int c, int cs) {
  if (B.consts[a].c[cs] < c) B.consts[a].c[cs] = c;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The forward walks: the table from first to last, each entry updating its block's state. The
// local summary's state is Gen_fwd/Kill_fwd (from nothing); the transformation's is the block's In,
// which then runs through the block's entries, and it narrows partly covered checks.

namespace {

// An edge fact from a length compare at the end of its block.
void edge_fact(minfo *mi, ArraycheckInfo *info, ArraycheckBlock &B, const ARRAYINFO &e) {
  // On the edge to the successor at the entry's position the compared value is a valid index;
  // none when both successors are the same block.
  const uint32_t nl = mi->nlocals;
  const bbattr *bb = mi->bbattr[e.block];
  const int i = ac_index_id(info, e.reg, nl), a = ac_array_id(info, e.array, nl);
  if (i < 0 || a < 0 || bb_n_succ(mi, bb) != 2) return;
  const int32_t s0 = bb->succ[0] < 0 ? -bb->succ[0] : bb->succ[0];
  const int32_t s1 = bb->succ[1] < 0 ? -bb->succ[1] : bb->succ[1];
  if (s0 == s1) return;
  const cattr *q = e.slot ? *e.slot : nullptr;
  assert(!q || int32_t(q->target) == s1);
  if (q && int32_t(q->target) != s1) return;  // position 1 must be the compare's target
  auto *f = static_cast<EdgeFact *>(arraycheck_alloc(mi, info->df, sizeof(EdgeFact)));
  if (!f) return;
  f->succ = uint32_t(e.lo == 1 ? s1 : s0);
  f->index = uint16_t(i);
  f->array = uint16_t(a);
  B.edge = f;
}

int forward_walk(minfo *mi, ArraycheckInfo *info, bool transform) {
  Walk W{mi, info};
  const uint32_t nl = mi->nlocals;
  const int S = transform ? S_IN : S_GEN_FWD, R = transform ? R_IN : R_GEN_FWD, C = transform ? C_IN : C_GEN_FWD;
  const int KS = transform ? -1 : S_KILL_FWD, KC = transform ? -1 : C_KILL_FWD;
  for (uint32_t k = 0; k < info->n_entries; k++) {
    ARRAYINFO &e = info->table[k];
    ArraycheckBlock &B = info->blocks[e.block];
    if (!B.sets) continue;
    switch (ak_kind(e)) {
      case AK_CHECK: case AK_VALID: {
        const int a = ac_array_id(info, e.array, nl);
        if (e.kind & AK_CONST) {
          int32_t &c = B.consts[a].c[C];
          if (c >= int32_t(e.reg)) W.redundant(k);
          else c = e.reg;
          break;
        }
        const int i = ac_index_id(info, e.reg, nl);
        if (!transform && (e.lo || e.hi)) ac_track(info, i);
        const int p = ac_pair(info, i, a);
        if (ac_add_new_pair(info, B, S, R, i, a, e.lo, e.hi)) {
          raise_const(B, a, e.hi - e.lo, C);
          break;
        }
        const int cl = ac_lo(B, R, p), ch = ac_hi(B, R, p), lo = e.lo, hi = e.hi;
        if (cl <= lo && hi <= ch) {
          W.redundant(k);
          break;
        }
        // A check partly covered tests only the rest (never a derived entry's: it does not own
        // the quadruple). The state stays as it was.
        if (transform && ak_kind(e) == AK_CHECK && !(e.aflags & AF_DERIVED) &&
            ((cl <= lo && lo <= ch && ch < hi) || (lo < cl && cl <= hi && hi <= ch))) {
          const int nlo = cl <= lo ? ch + 1 : lo, nhi = cl <= lo ? hi : cl - 1;
          e.lo = int8_t(nlo);
          e.hi = int8_t(nhi);
          if (!(e.kind & AK_INSERT)) {
            if (cattr *q = ac_live_quad(e)) {
              ac_rewrite_check(q, e.reg, nlo, nhi);
              if (info->placed) info->changed_after_placement = 1;
            }
          }
          break;
        }
        const int ulo = cl < lo ? cl : lo, uhi = ch > hi ? ch : hi;
        ac_lo(B, R, p) = int8_t(ulo);
        ac_hi(B, R, p) = int8_t(uhi);
        raise_const(B, a, uhi - ulo, C);
        break;
      }
      case AK_DEF: case AK_MID:
        ac_kill_reg(info, B, e.reg, nl, S, KS, C, KC);
        break;
      case AK_JSR:
        ac_kill_all(info, B, S, KS, C, KC);
        break;
      case AK_INC: {
        const int i = ac_index_id(info, e.reg, nl);
        if (i >= 0 && ac_shift_pairs(info, B, S, R, i, -e.lo)) ac_track(info, i);
        break;
      }
      case AK_LENCMP:
        if (!transform) edge_fact(mi, info, B, e);
        break;
      default:
        break;
    }
  }
  if (W.removed) info->df->flags |= DF_WANT_DEADSTORE;
  return W.removed ? 1 : 0;
}

}  // namespace

int Arraycheck_Fwd_Init_Dataflow_B(minfo *mi, ArraycheckInfo *info) {
  forward_walk(mi, info, false);
  info->first_summary = 0;
  return 1;
}

int Arraycheck_Fwd_Final_Dataflow_B(minfo *mi, ArraycheckInfo *info) { return forward_walk(mi, info, true); }

void initialize_fwd_info(minfo *mi, ArraycheckInfo *info) {
  for (uint32_t b = 0; b < mi->n_bb; b++) {
    ArraycheckBlock &B = info->blocks[b];
    if (!B.sets) continue;
    for (int i = 0; i < info->n_index; i++) B.sets[i].s[S_GEN_FWD] = B.sets[i].s[S_KILL_FWD] = 0;
    for (int a = 0; a < info->n_array; a++) {
      B.consts[a].c[C_GEN_FWD] = -1;
      B.consts[a].c[C_KILL_FWD] = 0;
    }
    B.edge = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Availability.

namespace {

// A block whose exit state its successors do not take (the transfer block).
bool skipped(const minfo *mi, uint32_t p) {
  const bbattr *bb = mi->bbattr[p];
  return bb && (bb->flags2 & DF_BB2_PASS_NOTHING) && !(bb->flags2 & DF_BB2_PASS_ANYWAY);
}

// Predecessor p's contribution to In (i) of block b: its Out (i), and the array of its edge fact
// into b for i with a range that includes offset 0.
uint64_t contribution(ArraycheckInfo *info, uint32_t p, uint32_t b, int i, int *lo, int *hi) {
  ArraycheckBlock &P = info->blocks[p];
  if (!P.sets) return 0;
  uint64_t set = P.sets[i].s[S_OUT];
  for (int a = 0; a < info->n_array; a++) {
    const int q = ac_pair(info, i, a);
    lo[a] = ac_lo(P, R_OUT, q);
    hi[a] = ac_hi(P, R_OUT, q);
  }
  if (P.edge && P.edge->succ == b && P.edge->index == i) {
    const int a = P.edge->array;
    if (set & ac_bit(a)) {
      if (lo[a] > 0) lo[a] = 0;
      if (hi[a] < 0) hi[a] = 0;
    } else {
      lo[a] = hi[a] = 0;
      set |= ac_bit(a);
    }
  }
  return set;
}

void reach_in(minfo *mi, ArraycheckInfo *info, uint32_t b, int i) {
  ArraycheckBlock &B = info->blocks[b];
  const BB_INFO &I = info->bbinfo[b];
  const int n = I.n_pred;
  if (n == 0) return;
  int lo[64], hi[64], l2[64], h2[64];
  uint64_t set;
  if (n == 1) {
    set = contribution(info, I.pred[0], b, i, lo, hi);
  } else if (n == 2) {
    const bool s0 = skipped(mi, I.pred[0]), s1 = skipped(mi, I.pred[1]);
    if (s1 && !s0) {
      set = contribution(info, I.pred[0], b, i, lo, hi);
    } else if (s0) {
      set = contribution(info, I.pred[1], b, i, lo, hi);
    } else {
      set = contribution(info, I.pred[0], b, i, lo, hi);
      set &= contribution(info, I.pred[1], b, i, l2, h2);
      for (int a = 0; a < info->n_array; a++) {
        if (l2[a] > lo[a]) lo[a] = l2[a];
        if (h2[a] < hi[a]) hi[a] = h2[a];
      }
    }
  } else {
    // The intersection of the predecessors that pass their state on (every array when none
    // does); the ranges meet over every predecessor that has the pair, skipped ones included.
    set = ac_all(info);
    for (int a = 0; a < info->n_array; a++) lo[a] = -128, hi[a] = 127;
    for (int k = 0; k < n; k++) {
      const uint64_t c = contribution(info, I.pred[k], b, i, l2, h2);
      if (!skipped(mi, I.pred[k])) set &= c;
      for (int a = 0; a < info->n_array; a++) {
        if (!(c & ac_bit(a))) continue;
        if (l2[a] > lo[a]) lo[a] = l2[a];
        if (h2[a] < hi[a]) hi[a] = h2[a];
      }
    }
  }
  ac_store_meet(info, B, S_IN, R_IN, i, set, lo, hi);
}

}  // namespace

void Arraycheck_Iter_REACH_Dataflow_B(minfo *mi, ArraycheckInfo *info) {
  const bool regs = info->n_reg_checks > 0, consts = info->n_const_checks > 0;
  ac_forward_start(mi, info, true, true);
  ArraycheckWorklist w;
  if (!w.make(mi)) {
    // Without a worklist nothing is available at any entry: a block proves only its own checks.
    return;
  }
  ac_forward_sweeps(mi, info, w, regs, consts, S_GEN_FWD, R_GEN_FWD, C_GEN_FWD, reach_in);
}

// ---------------------------------------------------------------------------------------------
// Insertion of the placed checks.

int Insert_SIZECHECKs(minfo *mi, ArraycheckInfo *info) {
  for (int64_t k = int64_t(info->n_entries) - 1; k >= 0; k--) {
    const ARRAYINFO &e = info->table[k];
    if (!(e.kind & AK_INSERT) || ak_kind(e) != AK_CHECK) continue;
    const uint32_t b = e.block;
    bbattr *bb = mi->bbattr[b];
    uint32_t shift = 0;
    const uint64_t at = e.index < 0 ? 0 : uint64_t(e.index);
    if (!InsertNOP_codeattr(mi, b, at, e.index < 0 ? 2 : 0, e.index < 0 ? 0 : 2, &shift)) return 0;
    mi->flags |= MI_UD_STALE;
    if (info->length_temp < 0) {
      if (mi->nlocals >= 0xfffe) return 0;
      info->length_temp = mi->nlocals++;
    }
    const uint32_t first = e.index < 0 ? 0 : uint32_t(e.index) + 1;
    cattr *len = bb->cattr[first], *chk = bb->cattr[first + 1];
    // The new quadruples speak for the code around them (trap sites, inlined frames).
    const cattr *near = nullptr;
    if (e.index >= 0) near = bb->cattr[e.index];
    else if (first + 2 < bb->n_cattr) near = bb->cattr[first + 2];
    for (cattr *q : {len, chk}) {
      if (near) {
        q->pc = near->pc;
        q->mb = near->mb;
        q->frame_supplement = near->frame_supplement;
      }
    }
    len->word0 = OPC_ARRAYLENGTH;
    len->slot[0].kind = uint16_t((len->slot[0].kind & 0xff00) | quad_kind(QT_INT, QF_REG));
    len->slot[0].reg = uint16_t(info->length_temp);
    len->slot[1].kind = uint16_t((len->slot[1].kind & 0xff00) | quad_kind(QT_REF, QF_REG));
    len->slot[1].reg = e.array;
    len->oflags = uint16_t(((len->oflags & ~(OF_REMOVED | OF_NSRC_MASK)) | 1 | OF_EXC_NIBBLE));

    const bool range = e.lo != 0 || e.hi != 0;
    chk->word0 = range ? OPC_SIZECHECK_RANGE : OPC_SIZECHECK;
    chk->oflags = uint16_t(((chk->oflags & ~(OF_REMOVED | OF_NSRC_MASK)) | 2) & ~0x1000);
    chk->slot[0].kind = uint16_t((chk->slot[0].kind & 0xff00) | quad_kind(QT_REF, QF_NONE));
    chk->slot[0].reg = e.array;
    chk->slot[2].kind = uint16_t((chk->slot[2].kind & 0xff00) | quad_kind(QT_INT, QF_REG));
    chk->slot[2].reg = uint16_t(info->length_temp);
    chk->slot[1].kind = uint16_t((chk->slot[1].kind & 0xff00) |
                                 quad_kind(QT_INT, (e.kind & AK_CONST) && !range ? QF_IMM : QF_REG));
    chk->slot[1].reg = e.reg;
    if (range) chk->target = (chk->target & ~uint64_t(0xffff)) | uint8_t(e.lo) | uint64_t(uint8_t(e.hi)) << 8;
  }
  return 1;
}
