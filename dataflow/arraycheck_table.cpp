// Array bounds-check elimination: the driver, the table of everything that matters to the
// checks, the numbering of index and array locals, the per-block records and the block lists
// (arraycheck.h).
#include "dataflow/arraycheck.h"

#include <cmath>
#include <cstring>

#include "bbattr.h"
#include "cond_code.h"
#include "dataflow.h"
#include "dataflow/quad_edit.h"
#include "host/options.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "op_codes.h"
#include "opc_tables.h"
#include "quadgen/lowering.h"
#include "quadgen/quad_form.h"

// ---------------------------------------------------------------------------------------------
// Scratch memory and the table.

void *arraycheck_alloc(minfo *mi, dfinfo *df, uint64_t n) {
  // Sizes are rounded up to a multiple of 8, and a zero request becomes 8 bytes, so a caller with
  // nothing to store still gets a pointer it can test for failure. The arena takes a 32-bit size,
  // so anything larger is refused here rather than cut down by the cast. Callers that need zeroed
  // memory clear it themselves.
  n = (n + 7) & ~uint64_t(7);
  if (n == 0) n = 8;
  if (n > 0xffffffffull) return nullptr;
  return dataflow_arena_alloc(mi, df, uint32_t(n));
}

namespace {

// Moves the table into a block twice as large, starting at 16 entries when there was none.
// Pointers and references into the old table go stale here, so anything that appends must hold
// entry numbers instead.
bool grow(minfo *mi, ArraycheckInfo *info) {
  const uint64_t cap = info->capacity ? uint64_t(info->capacity) * 2 : 16;
  auto *t = static_cast<ARRAYINFO *>(arraycheck_alloc(mi, info->df, cap * sizeof(ARRAYINFO)));
  if (!t) return false;
  if (info->n_entries) memcpy(t, info->table, info->n_entries * sizeof(ARRAYINFO));
  info->table = t;
  info->capacity = uint32_t(cap);
  return true;
}

}  // namespace

// The table grows only when full. A false return means the arena had no room, and the existing
// entries are then unchanged.
bool arraycheck_append(minfo *mi, ArraycheckInfo *info, const ARRAYINFO &e) {
  if (info->n_entries == info->capacity && !grow(mi, info)) return false;
  info->table[info->n_entries++] = e;
  return true;
}

// Opens a gap by moving the entries from at onwards up by one, so at may equal n_entries, which
// appends, but must not exceed it. Entry numbers from at upwards that were saved earlier are off
// by one afterwards.
bool arraycheck_insert_at(minfo *mi, ArraycheckInfo *info, uint32_t at, const ARRAYINFO &e) {
  if (info->n_entries == info->capacity && !grow(mi, info)) return false;
  memmove(&info->table[at + 1], &info->table[at], (info->n_entries - at) * sizeof(ARRAYINFO));
  info->table[at] = e;
  info->n_entries++;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Table building.

namespace {

constexpr uint32_t kMaxTableEntries = 21845;  // 524,288 bytes of 24-byte entries

bool is_size_check(unsigned op) { return op == OPC_SIZECHECK || op == OPC_SIZECHECK_RANGE; }
// An empty slot counts as removed, so callers may read the quadruple once this returns false.
bool removed(const cattr *q) { return !q || (q->oflags & OF_REMOVED); }
bool is_reg(const opnd &o) { return quad_kind_form(o.kind) == QF_REG; }
bool is_imm(const opnd &o) { return quad_kind_form(o.kind) == QF_IMM; }
bool is_nimm(const opnd &o) { return quad_kind_form(o.kind) == QF_NIMM; }
void set_low_kind(opnd &o, uint8_t low) { o.kind = uint16_t((o.kind & 0xff00) | low); }

// Turns the quadruples of one block after another into table entries, in program order. It also
// records in two bit sets which locals matter: arrays come from checks and constant-length
// allocations, index registers from checks alone.
struct Builder {
  minfo *mi;
  ArraycheckInfo *info;
  uint64_t *index_set;  // registers used as indexes, least significant bit first
  uint64_t *array_set;  // registers used as arrays
  bool failed = false;
  bool any_check = false;
  // The tracked definition of the block: an int addition or subtraction (not an increment).
  cattr *tracked = nullptr;

  void mark(uint64_t *set, uint32_t r) {
    // Operand registers can be numbered beyond the locals. Those get no bit, and the test also
    // keeps the write inside the set.
    if (r < mi->nlocals) set[r >> 6] |= 1ull << (r & 63);
  }
  void add(uint32_t pos, uint32_t b, uint16_t kind, uint16_t reg, uint16_t array, int lo, int hi,
           int32_t index, cattr **slot, uint8_t aflags = 0) {
    // The failure is sticky: once an append fails, later calls do nothing, so the scan has to test
    // failed only once per quadruple.
    if (failed) return;
    ARRAYINFO e{uint16_t(pos), uint16_t(b), kind, reg, array, int8_t(lo), int8_t(hi), index, slot, aflags};
    if (!arraycheck_append(mi, info, e)) failed = true;
  }
  // With collapse set, a barrier that directly follows another one of the same block replaces it,
  // so a run of raising quadruples with no entry between them costs one entry, holding the last
  // position. The checks in a try region pass false, to keep their own barrier on both sides.
  void barrier(uint32_t pos, uint32_t b, int32_t i, cattr **slot, bool collapse) {
    if (collapse && info->n_entries > 0) {
      const ARRAYINFO &last = info->table[info->n_entries - 1];
      if (last.kind == AK_BARRIER && last.block == b) info->n_entries--;
    }
    add(pos, b, AK_BARRIER, 0, 0, 0, 0, i, slot);
  }
  // Whether the tracked definition reads register r (its base).
  bool tracked_reads(uint32_t r) const {
    if (!tracked) return false;
    const unsigned n = tracked->oflags & OF_NSRC_MASK;
    for (unsigned k = 1; k <= n && k <= 2; k++)
      if (is_reg(tracked->slot[k]) && tracked->slot[k].reg == r) return true;
    return false;
  }
  // The amount the tracked definition i = j + c (c + j, j - c) adds to its base j; false when it
  // has another shape.
  bool tracked_offset(uint16_t *base, int *d) const {
    // QF_NIMM operands store the magnitude of a negative number. For i = j - 3 the amount is 3 and
    // the result -3; for i = j + (-3) the amount is already -3. The form c - j is refused because
    // it negates the base.
    if (!tracked) return false;
    const opnd &s1 = tracked->slot[1], &s2 = tracked->slot[2];
    const bool add = tracked->subop_h0 == OPB_ADD;
    auto amount = [](const opnd &c, int *v) {
      if (is_imm(c)) *v = c.reg;
      else if (is_nimm(c)) *v = -int(c.reg);
      else return false;
      return true;
    };
    int v = 0;
    if (is_reg(s1) && amount(s2, &v)) {
      *base = s1.reg;
      *d = add ? v : -v;
      return true;
    }
    if (add && is_reg(s2) && amount(s1, &v)) {
      *base = s2.reg;
      *d = v;
      return true;
    }
    return false;
  }

  void definition(uint32_t pos, uint32_t b, bbattr *bb, uint32_t &i);
  void length_compare(uint32_t pos, uint32_t b, bbattr *bb, uint32_t i);
  void size_check(uint32_t pos, uint32_t b, bbattr *bb, uint32_t i, bool in_try);
};

// A quadruple whose destination is a register r. May consume the next quadruple (i advances).
void Builder::definition(uint32_t pos, uint32_t b, bbattr *bb, uint32_t &i) {
  cattr **slot = &bb->cattr[i];
  cattr *q = *slot;
  const unsigned op = cattr_opcode(q);
  const uint16_t r = q->slot[0].reg;
  // A destination that is not a local can be neither a numbered index nor a numbered array, so it
  // gets no entry.
  if (r >= mi->nlocals) return;
  // The register that held the tracked sum is being overwritten, so a later check of it must no
  // longer be carried over to the old base.
  if (tracked && tracked->slot[0].reg == r) tracked = nullptr;
  bool made = false;
  if (op == OPC_IOP2 && quad_kind_type(q->slot[0].kind) == QT_INT && (q->oflags & OF_NSRC_MASK) == 2) {
    const opnd &s1 = q->slot[1], &s2 = q->slot[2];
    const unsigned sub = q->subop_h0;
    const bool self = is_reg(s1) && s1.reg == r;
    // The step has to fit the signed byte that AK_INC stores it in. For i = i + 200 this is false,
    // and i gets a plain AK_DEF instead.
    const bool small = (is_imm(s2) || is_nimm(s2)) && s2.reg <= 127;
    if ((sub == OPB_ADD || sub == OPB_SUB) && self && small) {
      int d = is_nimm(s2) ? -int(s2.reg) : int(s2.reg);
      // Subtracting flips the sign: i = i - 4 gives -4, and i = i - (-4) gives 4.
      if (sub == OPB_SUB) d = -d;
      add(pos, b, AK_INC, r, 0, d, 0, int32_t(i), slot);
      made = true;
    } else if ((sub == OPB_ADD && !(is_reg(s1) && s1.reg == r)) ||
               (sub == OPB_SUB && is_reg(s1) && s1.reg != r)) {
      add(pos, b, AK_DEF, r, 0, 0, 0, int32_t(i), slot);
      tracked = q;
      return;
    } else if (sub == OPB_DIV && is_imm(s2) && s2.reg == 2 && is_reg(s1) && tracked &&
               tracked->subop_h0 == OPB_ADD && tracked->slot[0].reg == s1.reg &&
               is_reg(tracked->slot[1]) && is_reg(tracked->slot[2]) && tracked->slot[1].reg < 128 &&
               tracked->slot[2].reg < 128) {
      // Matches t = a + b followed by m = t / 2. The lo and hi fields carry the register numbers
      // of a and b here, not a range, which is why both must be below 128. If m is the same
      // register as t, tracked was cleared above and m gets a plain AK_DEF.
      add(pos, b, AK_MID, r, 0, tracked->slot[1].reg, tracked->slot[2].reg, int32_t(i), slot);
      made = true;
    }
  }
  if (!made) add(pos, b, AK_DEF, r, 0, 0, 0, int32_t(i), slot);
  // Once the base changes, the tracked sum no longer describes it: after i = j + 1 and then a new
  // value for j, a check of i says nothing about the current j.
  if (tracked_reads(r)) tracked = nullptr;

  // A new array of a constant length n: n - 1 is a valid index.
  if ((op == OPC_NEWARRAY || op == OPC_ANEWARRAY ||
       (op == OPC_MULTIANEWARRAY && (q->oflags & OF_NSRC_MASK) < 3)) &&
      (q->oflags & OF_NSRC_MASK) >= 1 && is_imm(q->slot[1]) && q->slot[1].reg != 0) {
    // With AK_CONST the reg field holds a constant and not a register: a length of 10 gives index
    // 9. The AK_DEF of r comes first in the table, so the register's old array ends before the new
    // fact starts.
    add(pos, b, AK_VALID | AK_CONST, uint16_t(q->slot[1].reg - 1), r, 0, 0, int32_t(i), slot);
    mark(array_set, r);
  }
  // h % a.length with h known not to be negative: a valid index of a.
  if (op == OPC_IOP2 && q->subop_h0 == OPB_REM && (q->word0 & TM_ARRAY_BASE_TARGET) && i > 0 &&
      (q->oflags & OF_NSRC_MASK) == 2 && is_reg(q->slot[2])) {
    // The length load must be the quadruple right before the remainder. Nothing can then have
    // changed the array register or the length in between.
    const cattr *len = bb->cattr[i - 1];
    if (!removed(len) && cattr_opcode(len) == OPC_ARRAYLENGTH && is_reg(len->slot[0]) &&
        len->slot[0].reg == q->slot[2].reg && is_reg(len->slot[1])) {
      const uint16_t a = len->slot[1].reg;
      // The index register is not marked here. Compaction therefore keeps this entry only if r is
      // also the index of some check.
      add(pos, b, AK_VALID, r, a, 0, 0, int32_t(i), slot);
      if (i + 1 < bb->n_cattr) {
        cattr *m = bb->cattr[i + 1];
        if (!removed(m) && cattr_opcode(m) == OPC_IMOVE && (m->slot[1].kind & 0xff) == 0x11 &&
            m->slot[1].reg == r && is_reg(m->slot[0]) && m->slot[0].reg < mi->nlocals) {
          const uint16_t r2 = m->slot[0].reg;
          // Advancing the caller's counter makes the scan skip the move. Otherwise it would add a
          // second AK_DEF of r2 after the AK_VALID below and so cancel that fact.
          i++;
          if (tracked && tracked->slot[0].reg == r2) tracked = nullptr;
          add(pos, b, AK_DEF, r2, 0, 0, 0, int32_t(i), &bb->cattr[i]);
          add(pos, b, AK_VALID, r2, a, 0, 0, int32_t(i), &bb->cattr[i]);
          if (tracked_reads(r2)) tracked = nullptr;
        }
      }
    }
  }
}

// OPC_ICMP2 of a value with the length just loaded: on one edge the value is a valid index.
void Builder::length_compare(uint32_t pos, uint32_t b, bbattr *bb, uint32_t i) {
  cattr *q = bb->cattr[i];
  if (i == 0 || (q->oflags & OF_NSRC_MASK) != 2) return;
  const cattr *len = bb->cattr[i - 1];
  if (removed(len) || cattr_opcode(len) != OPC_ARRAYLENGTH || !is_reg(len->slot[1]) || !is_reg(len->slot[0]))
    return;
  const uint16_t a = len->slot[1].reg;
  const opnd &d = len->slot[0];
  const opnd &s1 = q->slot[1], &s2 = q->slot[2];
  auto is_length = [&](const opnd &o) { return (o.kind & 0xff) == (d.kind & 0xff) && o.reg == d.reg; };
  const unsigned cond = q->subop_h0;
  const opnd *x = nullptr;
  // Position 1 means the value is below the length when the condition holds, 0 when the condition
  // fails. For x < length it is 1, for x >= length 0; with the operands swapped, length > x gives
  // 1 and length <= x gives 0. Other conditions leave -1 and produce no entry.
  int position = -1;
  if (is_length(s2) && !is_length(s1)) {
    if (!(q->word0 & TM_ARRAY_BASE_TARGET)) return;
    if (cond == COND_LT) position = 1;
    else if (cond == COND_GE) position = 0;
    x = &s1;
  } else if (is_length(s1) && !is_length(s2)) {
    if (!(q->word0 & TM_ARRAY_BASE_TESTED)) return;
    if (cond == COND_GT) position = 1;
    else if (cond == COND_LE) position = 0;
    x = &s2;
  }
  if (!x || position < 0 || quad_kind_type(x->kind) != QT_INT) return;
  uint16_t xr;
  if (is_reg(*x)) {
    xr = x->reg;
  } else if (is_imm(*x)) {
    // The nearest move of that immediate into a register that nothing redefines before the compare.
    int found = -1;
    // The search starts at i - 2 because i - 1 is the length load.
    for (int k = int(i) - 2; k >= 0 && found < 0; k--) {
      const cattr *m = bb->cattr[k];
      if (removed(m) || cattr_opcode(m) != OPC_IMOVE || (m->slot[1].kind & 0xff) != 0x13 ||
          m->slot[1].reg != x->reg || !is_reg(m->slot[0]))
        continue;
      found = k;
    }
    if (found < 0) return;
    xr = bb->cattr[found]->slot[0].reg;
    // The register must still hold the immediate at the compare, and the length load itself is
    // included in the scan. If the nearest move was overwritten, the compare is given up and older
    // moves are not tried.
    for (uint32_t k = uint32_t(found) + 1; k < i; k++) {
      const cattr *m = bb->cattr[k];
      if (!removed(m) && is_reg(m->slot[0]) && m->slot[0].reg == xr) return;
    }
  } else {
    return;
  }
  if (xr >= mi->nlocals) return;
  // For AK_LENCMP the lo field carries the position, not the start of a range.
  add(pos, b, AK_LENCMP, xr, a, position, 0, int32_t(i), &bb->cattr[i]);
  q->word0 |= TM_ARRAY_INDEX_TARGET;
}

// Simplifies a check with a constant index where it can, then records the check and, if the index
// came from a tracked sum, a second one on the base of that sum. The scan has already put the
// array register into slot[0], or OPND_REG_NONE if it found none.
void Builder::size_check(uint32_t pos, uint32_t b, bbattr *bb, uint32_t i, bool in_try) {
  cattr **slot = &bb->cattr[i];
  cattr *q = *slot;
  if (in_try) barrier(pos, b, int32_t(i), slot, false);
  any_check = true;
  int lo = 0, hi = 0;
  if (cattr_opcode(q) == OPC_SIZECHECK_RANGE) {
    // The two low bytes of target are signed offsets: the check covers index + lo to index + hi. A
    // plain check behaves as the range 0 to 0.
    lo = int8_t(q->target & 0xff);
    hi = int8_t((q->target >> 8) & 0xff);
  }
  opnd &x = q->slot[1], &n = q->slot[2];
  const uint16_t array = q->slot[0].reg;
  bool constant = false;
  bool entry = true;
  if (is_imm(x)) {
    const int c = x.reg;
    if (cattr_opcode(q) == OPC_SIZECHECK_RANGE) {
      if (c + lo < 0) {
        // Always fails: a check of the negative index c + lo.
        q->word0 = (q->word0 & ~CA_OPCODE_MASK) | OPC_SIZECHECK;
        set_low_kind(x, quad_kind(QT_INT, QF_NIMM));
        // With index 1 and lo -3 the failing index is -2, stored as magnitude 2 under the negative
        // kind. The check stays in the code because it has to raise, but gets no table entry.
        x.reg = uint16_t(-(c + lo));
        q->target &= ~uint64_t(0xffff);
        entry = false;
      } else if (c + hi > 0xffff) {
        entry = false;  // c + hi does not fit the immediate: the check stays as it is
      } else {
        q->word0 = (q->word0 & ~CA_OPCODE_MASK) | OPC_SIZECHECK;
        // As c + lo is not negative, testing the highest index covers the whole range: index 4
        // with offsets -1 to 2 becomes a plain check of 6.
        x.reg = uint16_t(c + hi);
        q->target &= ~uint64_t(0xffff);
        lo = hi = 0;
      }
    }
    // Counts the checks seen, including those that are turned into a no-op below or get no entry.
    info->n_const_checks++;
    constant = true;
  } else if (is_reg(x)) {
    info->n_reg_checks++;
  } else {
    entry = false;
  }
  // Index and length are both known: index 6 against length 10 passes and is removed, while index
  // 10 against length 10 must raise and stays.
  if (entry && constant && is_imm(n) && int(x.reg) + lo >= 0 && int(x.reg) + hi < int(n.reg)) {
    ChangeNOP(mi, b, int32_t(i));
    entry = false;
  }
  if (entry && !is_reg(n) && !is_imm(n)) entry = false;
  if (entry && array == OPND_REG_NONE) entry = false;
  if (entry && array >= mi->nlocals) entry = false;
  if (entry) {
    add(pos, b, uint16_t(AK_CHECK | (constant ? AK_CONST : 0)), x.reg, array, lo, hi, int32_t(i), slot);
    if (!constant) mark(index_set, x.reg);
    mark(array_set, array);
    uint16_t base;
    int d;
    if (!constant && tracked && tracked->slot[0].reg == x.reg && tracked_offset(&base, &d) &&
        base < mi->nlocals && lo + d >= -128 && lo + d <= 127 && hi + d >= -128 && hi + d <= 127) {
      // After i = j + 3, a check of i with offsets -1 to 0 also proves j with offsets 2 to 3. Both
      // entries point at the same quadruple, and AF_DERIVED marks the one whose register is not
      // the operand. Offsets that do not fit a signed byte are not recorded.
      add(pos, b, AK_CHECK, base, array, lo + d, hi + d, int32_t(i), slot, AF_DERIVED);
      mark(index_set, base);
    }
  }
  if (in_try) barrier(pos, b, int32_t(i), slot, false);
}

uint32_t count_bits(const uint64_t *set, uint32_t n) {
  uint32_t c = 0;
  for (uint32_t w = 0; w < (n + 63) / 64; w++) c += uint32_t(__builtin_popcountll(set[w]));
  return c;
}
bool has_bit(const uint64_t *set, uint32_t r) { return (set[r >> 6] >> (r & 63)) & 1; }

}  // namespace

// How many index and array pairs a method with n blocks may track. For n = 100, sqrt(5242.88) / 3
// - 6.2 is about 17.94, and its square gives 321. The result falls as n grows.
uint32_t arraycheck_pair_capacity(uint32_t n) {
  if (n == 0) return 0;
  const double x = std::sqrt(524288.0 / double(n)) / 3.0 - 6.2;
  if (x <= 0) return 0;
  return uint32_t(x * x);
}

// One allocation holds four maps of n entries: register to id for indexes and arrays, then id to
// register for both. The value -1 means that there is no id, so it has to be filled in before any
// lookup.
int AllocGlobalInfo(minfo *mi, ArraycheckInfo *info) {
  const uint32_t n = mi->nlocals;
  auto *maps = static_cast<int16_t *>(arraycheck_alloc(mi, info->df, uint64_t(n) * 4 * sizeof(int16_t)));
  if (!maps) return 0;
  for (uint32_t k = 0; k < 4 * n; k++) maps[k] = -1;
  info->g.index_map = maps;
  info->g.array_map = maps + n;
  info->g.index_inv = maps + 2 * n;
  info->g.array_inv = maps + 3 * n;
  auto *ri = static_cast<uint64_t *>(arraycheck_alloc(mi, info->df, ((n + 63) / 64) * 8));
  if (!ri) return 0;
  memset(ri, 0, ((n + 63) / 64) * 8);
  info->range_index = ri;
  return 1;
}

// Scans the blocks into the table, numbers the registers that checks depend on, then drops entries
// that concern no numbered register. A return of 0 means there is no work or no memory, and the
// driver sets MI_ARRAYCHECK_IDLE in either case.
int Arraycheck_Create_Table_Dataflow(minfo *mi, ArraycheckInfo *info) {
  bool arrays = false;
  for (uint32_t p = 0; p < info->n_order && !arrays; p++) {
    const bbattr *bb = mi->bbattr[info->order[p]];
    arrays = bb && (bb->flags & BB_HAS_ARRAY);
  }
  if (!arrays || mi->nlocals == 0) return 0;
  if (mi->n_code > kMaxTableEntries) return 0;

  // The two local sets: on the stack when they fit.
  const uint32_t words = (uint32_t(mi->nlocals) + 63) / 64;
  uint64_t buffer[16];
  uint64_t *sets = buffer;
  // The buffer holds two sets of 8 words, enough for 512 locals.
  if (2 * words > 16) {
    sets = static_cast<uint64_t *>(arraycheck_alloc(mi, info->df, uint64_t(words) * 16));
    if (!sets) return 0;
  }
  memset(sets, 0, uint64_t(words) * 16);
  Builder B{mi, info, sets, sets + words};

  // One entry per unit of n_code is a starting size, not a bound. A check in a try region can add
  // four entries: two barriers, the check and its derived check.
  info->capacity = mi->n_code ? mi->n_code : 1;
  info->table = static_cast<ARRAYINFO *>(arraycheck_alloc(mi, info->df, uint64_t(info->capacity) * sizeof(ARRAYINFO)));
  if (!info->table) return 0;
  info->n_entries = 0;

  // A block that the order lists twice (a subroutine's block) is scanned once.
  auto *seen = static_cast<uint64_t *>(arraycheck_alloc(mi, info->df, ((mi->n_bb + 63) / 64) * 8));
  if (!seen) return 0;
  memset(seen, 0, ((mi->n_bb + 63) / 64) * 8);
  for (uint32_t p = 0; p < info->n_order; p++) {
    const uint32_t b = info->order[p];
    bbattr *bb = b < mi->n_bb ? mi->bbattr[b] : nullptr;
    if (!bb || (bb->flags & BB_DELETED) || bb->n_cattr == 0 || has_bit(seen, b)) continue;
    seen[b >> 6] |= 1ull << (b & 63);
    // The tracked sum is valid only inside its block, since another path may enter the next one
    // with different values.
    B.tracked = nullptr;
    const bool in_try = (bb->flags & BB_IN_TRY) != 0;
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      cattr **slot = &bb->cattr[i];
      cattr *q = *slot;
      if (removed(q)) continue;
      const unsigned op = cattr_opcode(q);
      const bool check = is_size_check(op);
      const bool effect = (opc_info_quadruple[op] & (OPI_WRITES_MEMORY | OPI_LOCAL_COPY)) || quad_may_raise(q);
      if (effect && !check) {
        // Goes in before the quadruple's own AK_DEF, and that definition keeps a later barrier
        // from replacing this one.
        B.barrier(p, b, int32_t(i), slot, true);
      } else if (effect && check) {
        // The array: the OPC_ARRAYLENGTH just before that loads the checked length.
        cattr **prev = i > 0 ? SkipNopBackward(&bb->cattr[i - 1], &bb->cattr[0]) : nullptr;
        uint16_t array = OPND_REG_NONE;
        if (prev && cattr_opcode(*prev) == OPC_ARRAYLENGTH && is_reg((*prev)->slot[1]) &&
            ((*prev)->slot[0].kind & 0xff) == (q->slot[2].kind & 0xff) && (*prev)->slot[0].reg == q->slot[2].reg)
          array = (*prev)->slot[1].reg;
        // The array is kept in the destination slot, but with a form that is not a register, so
        // that scans for redefined registers do not take the check for an assignment to the array.
        q->slot[0].kind = uint16_t((q->slot[0].kind & 0xff00) | quad_kind(QT_REF, QF_NONE));
        q->slot[0].reg = array;
      }
      if (op == OPC_JSR) B.add(p, b, AK_JSR, 0, 0, 0, 0, int32_t(i), slot);
      if (is_reg(q->slot[0]) && !check) B.definition(p, b, bb, i);
      if (op == OPC_ICMP2) B.length_compare(p, b, bb, i);
      if (check) B.size_check(p, b, bb, i, in_try);
      if (B.failed) return 0;
    }
  }
  if (!B.any_check) return 0;

  // Capacity and numbering.
  const uint32_t capacity = arraycheck_pair_capacity(info->n_order);
  // For 1124 to 1515 blocks the formula gives a fraction below 1 and the capacity is 0 too. Those
  // cases go on with an array limit of 0 and leave at the n_array test further down.
  if (capacity == 0 && info->n_order >= 1516) return 0;
  const uint32_t ni = count_bits(B.index_set, mi->nlocals), na = count_bits(B.array_set, mi->nlocals);
  if (na == 0) return 0;
  uint32_t index_limit = ni, array_limit = na;
  const bool limited = !(uint64_t(ni) * na < capacity);
  if (limited) {
    // Arrays take priority and the indexes share what is left: capacity 321 with 10 arrays allows
    // 32 indexes. With more arrays than capacity, one index is kept and the arrays are limited
    // instead.
    index_limit = capacity / na;
    if (index_limit == 0) {
      index_limit = 1;
      array_limit = capacity;
    }
  }
  if (!AllocGlobalInfo(mi, info)) return 0;
  uint32_t n_index = 0, n_array = 0, skipped = 0;
  const uint32_t skip = info->df->arraycheck_offset > 0 ? uint32_t(info->df->arraycheck_offset) : 0;
  for (uint32_t r = 0; r < mi->nlocals; r++) {
    if (has_bit(B.index_set, r) && n_index < index_limit) {
      // When an earlier run stopped at its index limit, its registers are passed over, so that
      // this run numbers the next group. With an offset of 32, the 33rd marked register gets id 0.
      if (skipped < skip) {
        skipped++;
      } else {
        info->g.index_map[r] = int16_t(n_index);
        info->g.index_inv[n_index++] = int16_t(r);
      }
    }
    // Array ids are bit positions in 64-bit sets, hence the hard limit of 64 whatever the
    // capacity.
    if (has_bit(B.array_set, r) && n_array < array_limit && n_array < 64) {
      info->g.array_map[r] = int16_t(n_array);
      info->g.array_inv[n_array++] = int16_t(r);
    }
  }
  // The offset moves on only if the limit was reached. A last group that is not full leaves it
  // unchanged.
  if (limited && n_index == index_limit) info->df->arraycheck_offset += int32_t(index_limit);
  if (n_array == 0) return 0;
  info->n_index = int16_t(n_index);
  info->n_array = int16_t(n_array);

  // Compaction.
  const uint32_t nl = mi->nlocals;
  uint32_t kept = 0;
  for (uint32_t k = 0; k < info->n_entries; k++) {
    const ARRAYINFO &e = info->table[k];
    bool keep = false;
    switch (ak_kind(e)) {
      case AK_CHECK: case AK_VALID: case AK_LENCMP:
        // A constant check has no index register to look up, so its array id alone decides. This
        // keeps such checks even when no index was numbered.
        keep = ac_array_id(info, e.array, nl) >= 0 && ((e.kind & AK_CONST) || ac_index_id(info, e.reg, nl) >= 0);
        break;
      case AK_DEF: case AK_INC: case AK_MID:
        // A redefinition matters for either role, as a new value in an index or in an array
        // register ends what was known about it.
        keep = ac_index_id(info, e.reg, nl) >= 0 || ac_array_id(info, e.reg, nl) >= 0;
        break;
      case AK_JSR: case AK_BARRIER:
        keep = true;
        break;
      default:
        break;
    }
    // Compacts in place: kept is at most k, so no entry is overwritten before it has been read.
    if (keep) info->table[kept++] = e;
  }
  info->n_entries = kept;
  for (uint32_t k = 0; k < kept; k++) {
    const ARRAYINFO &e = info->table[k];
    const int i = ac_index_id(info, e.reg, nl);
    // The reg field of a constant entry is a number, and looking it up would mistake the constant
    // 3 for local 3.
    if (i < 0 || (e.kind & AK_CONST)) continue;
    if ((ak_kind(e) == AK_CHECK && (e.lo || e.hi)) || ak_kind(e) == AK_INC) ac_track(info, i);
  }
  return kept > 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Per-block records and block lists.

uint64_t arraycheck_budget(uint32_t n_bb, uint32_t nb, uint32_t ni, uint32_t na) {
  const uint64_t P = (uint64_t(ni) * na + 7) & ~uint64_t(7);
  return 152ull * n_bb + (32ull * na + 64ull * ni + 13ull * P) * nb;
}

// Carves one zeroed allocation into block records, BB_INFO records and then the sets of the live
// blocks. Absent or deleted blocks keep null pointers, so later stages must skip them. P being a
// multiple of 8 keeps the 64-bit sets of the following block aligned.
int Arraycheck_Alloc_Dataflow_B(minfo *mi, ArraycheckInfo *info) {
  const uint32_t ni = uint32_t(info->n_index), na = uint32_t(info->n_array);
  const uint64_t P = (uint64_t(ni) * na + 7) & ~uint64_t(7);
  if (arraycheck_budget(mi->n_bb, info->n_order, ni, na) > kArraycheckBudget) return 0;
  uint32_t sets = 0;
  for (uint32_t b = 0; b < mi->n_bb; b++)
    if (mi->bbattr[b] && !(mi->bbattr[b]->flags & BB_DELETED)) sets++;
  const uint64_t per_block = 64ull * ni + 13ull * P + 32ull * na;
  const uint64_t head = uint64_t(mi->n_bb) * (sizeof(ArraycheckBlock) + sizeof(BB_INFO));
  auto *mem = static_cast<uint8_t *>(arraycheck_alloc(mi, info->df, head + per_block * sets));
  if (!mem) return 0;
  memset(mem, 0, head + per_block * sets);
  info->blocks = reinterpret_cast<ArraycheckBlock *>(mem);
  info->bbinfo = reinterpret_cast<BB_INFO *>(mem + uint64_t(mi->n_bb) * sizeof(ArraycheckBlock));
  uint8_t *at = mem + head;
  for (uint32_t b = 0; b < mi->n_bb; b++) {
    if (!mi->bbattr[b] || (mi->bbattr[b]->flags & BB_DELETED)) continue;
    ArraycheckBlock &B = info->blocks[b];
    B.sets = reinterpret_cast<IndexSets *>(at);
    at += 64ull * ni;
    for (int k = 0; k < 2 * R_COUNT; k++) {
      B.range[k] = P ? reinterpret_cast<int8_t *>(at) : nullptr;
      at += P;
    }
    B.shift = P ? reinterpret_cast<int8_t *>(at) : nullptr;
    at += P;
    B.consts = reinterpret_cast<ArrayConsts *>(at);
    at += 32ull * na;
    for (uint32_t a = 0; a < na; a++)
      for (int k = 0; k < C_COUNT; k++)
        B.consts[a].c[k] = (k == C_KILL_FWD || k == C_KILL_BWD) ? 0 : -1;
  }
  return 1;
}

// Works in three passes: copy the successors while counting incoming edges, allocate predecessor
// lists of those sizes, then fill them. The counts include repeated edges, so a list may be larger
// than needed but not too small.
void Arraycheck_Create_BB_INFO(minfo *mi, ArraycheckInfo *info) {
  const uint32_t n = mi->n_bb;
  // Successor lists: negated ids as block ids; more than three successors without repeats.
  auto *count = static_cast<uint32_t *>(arraycheck_alloc(mi, info->df, uint64_t(n) * 4));
  if (!count) return;
  memset(count, 0, uint64_t(n) * 4);
  for (int64_t b = int64_t(n) - 1; b >= 0; b--) {
    bbattr *bb = mi->bbattr[b];
    BB_INFO &I = info->bbinfo[b];
    if (!bb) continue;
    const uint32_t ns = bb_n_succ(mi, bb);
    auto *list = static_cast<uint32_t *>(arraycheck_alloc(mi, info->df, uint64_t(ns ? ns : 1) * 4));
    if (!list) return;
    uint32_t kept = 0, largest = 0;
    for (uint32_t k = 0; k < ns; k++) {
      const int32_t id = bb->succ[k];
      const uint32_t s = uint32_t(id < 0 ? -id : id);
      if (s >= n) continue;
      // Compares only with the largest and the latest id kept, which avoids a search of the list.
      // Sorted targets lose their repeats this way, but 5, 2, 3, 2 keeps both 2s.
      if (ns > 3 && kept > 0 && (s == largest || s == list[kept - 1])) continue;
      list[kept++] = s;
      if (s > largest) largest = s;
    }
    I.succ = list;
    I.n_succ = int16_t(kept);
    // A deleted block keeps its successor list but is nobody's predecessor. The fill pass below
    // applies the same test, and the two must agree for the counts to hold.
    if (bb->flags & BB_DELETED) continue;
    for (uint32_t k = 0; k < kept; k++) count[list[k]]++;
  }
  for (uint32_t b = 0; b < n; b++) {
    info->bbinfo[b].n_pred = 0;
    info->bbinfo[b].pred = nullptr;
    if (count[b]) {
      info->bbinfo[b].pred = static_cast<uint32_t *>(arraycheck_alloc(mi, info->df, uint64_t(count[b]) * 4));
      if (!info->bbinfo[b].pred) return;
    }
  }
  for (int64_t b = int64_t(n) - 1; b >= 0; b--) {
    const bbattr *bb = mi->bbattr[b];
    if (!bb || (bb->flags & BB_DELETED)) continue;
    const BB_INFO &I = info->bbinfo[b];
    for (int k = I.n_succ - 1; k >= 0; k--) {
      BB_INFO &S = info->bbinfo[I.succ[k]];
      // One block's edges are handled together, so an earlier copy of b can only be the last
      // element. Comparing with that one is enough to keep the list free of repeats.
      if (S.n_pred > 0 && S.pred[S.n_pred - 1] == uint32_t(b)) continue;
      S.pred[S.n_pred++] = uint32_t(b);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The driver.

int dataflow_Q_arraycheck(minfo *mi, dfinfo *df) {
  if (optionsSet[0] && queryOption("NQARRAYCHECK")) return 0;
  if (!(mi->flags & MI_QUADS) || (mi->flags & MI_ARRAYCHECK_IDLE)) return 0;
  df->flags |= DF_IN_PROGRESS;
  df->arena.top = df->arena.size;
  ArraycheckInfo info{};
  info.df = df;
  info.first_summary = 1;
  info.length_temp = -1;
  int result = 0;
  if (!CreateDFSforDFQuadruple(mi, df, &info.n_order, &info.order) || info.n_order == 0) {
    df->flags &= ~DF_IN_PROGRESS;
    return 0;
  }
  if (!Arraycheck_Create_Table_Dataflow(mi, &info)) {
    mi->flags |= MI_ARRAYCHECK_IDLE;
  } else if (Arraycheck_Alloc_Dataflow_B(mi, &info)) {
    Arraycheck_Create_BB_INFO(mi, &info);
    Arraycheck_Bwd_Init_Dataflow_B(mi, &info);
    const auto forward = [&] {
      Arraycheck_Iter_REACH_Dataflow_B(mi, &info);
      Arraycheck_Fwd_Final_Dataflow_B(mi, &info);
    };
    if (info.no_reg_candidates && info.no_const_candidates) {
      Arraycheck_Fwd_Init_Dataflow_B(mi, &info);
      forward();
    } else {
      Arraycheck_Fwd_Init_Dataflow_B(mi, &info);
      Arraycheck_Iter_OPT_Dataflow_B(mi, &info);
      // Iter_OPT may use up the last candidates, so the flags are tested again before the
      // placement is tried. Without a placement, the forward information set up above is still
      // good and goes straight to the final stage.
      if ((info.no_reg_candidates && info.no_const_candidates) || !Arraycheck_Bwd_Final_Dataflow_B(mi, &info)) {
        forward();
      } else {
        df->flags |= DF_WANT_COPYPROPA;
        // The placement changes what holds at the blocks, so the forward information is reset and
        // computed again, this time with placed set.
        initialize_fwd_info(mi, &info);
        info.placed = 1;
        Arraycheck_Fwd_Init_Dataflow_B(mi, &info);
        forward();
        // Checks were removed or narrowed on the strength of placed checks: insert them all.
        if (info.changed_after_placement && !Insert_SIZECHECKs(mi, &info)) result = 1;
      }
    }
  }
  df->flags &= ~DF_IN_PROGRESS;
  return result;
}

// ---------------------------------------------------------------------------------------------
// Helpers of the three stages.

bool ArraycheckWorklist::make(minfo *mi) {
  words = (mi->n_bb + 63) / 64;
  bits = words <= 16 ? buffer : static_cast<uint64_t *>(jit_wmem_alloc(0, mi->wmem_pass, uint64_t(words) * 8));
  if (!bits) return false;
  fill();
  return true;
}

// Every bit is set, also those past the last block: with 70 blocks, bits 70 to 127 are on as well.
// Whoever takes ids from the list has to compare them with n_bb.
void ArraycheckWorklist::fill() { memset(bits, 0xff, uint64_t(words) * 8); }

// Moves the ranges of index i by d for the arrays in its set, and returns whether a remaining
// range is other than 0 to 0. The set is changed in place.
bool ac_shift_pairs(ArraycheckInfo *info, ArraycheckBlock &B, int s, int r, int i, int d) {
  uint64_t &set = B.sets[i].s[s];
  bool nonzero = false;
  for (int a = 0; a < info->n_array; a++) {
    if (!(set & ac_bit(a))) continue;
    const int p = ac_pair(info, i, a);
    const int lo = ac_lo(B, r, p) + d, hi = ac_hi(B, r, p) + d;
    // The whole range has left the signed byte, so the pair is dropped. A partial overflow is cut
    // instead: 120 to 125 moved by 5 becomes 125 to 127, which claims less than the true range,
    // while moving it by 10 drops it.
    if (lo > 127 || hi < -128) {
      set &= ~ac_bit(a);
      continue;
    }
    ac_lo(B, r, p) = int8_t(ac_clamp(lo));
    ac_hi(B, r, p) = int8_t(ac_clamp(hi));
    if (ac_lo(B, r, p) || ac_hi(B, r, p)) nonzero = true;
  }
  return nonzero;
}

// Entries refer to the slot and not to the quadruple, so a replacement in the block is seen here.
// Callers get null once the quadruple is gone.
cattr *ac_live_quad(const ARRAYINFO &e) {
  if (!e.slot || !*e.slot || ((*e.slot)->oflags & OF_REMOVED)) return nullptr;
  return *e.slot;
}

// Writes the encoding that size_check reads: offsets -1 and 2 give the low bytes 0x02ff. Both must
// fit a signed byte. A range of 0 to 0 becomes a plain check with those bytes cleared, and the
// upper bits of target are kept.
void ac_rewrite_check(cattr *q, uint16_t reg, int lo, int hi) {
  const bool range = lo != 0 || hi != 0;
  q->word0 = (q->word0 & ~CA_OPCODE_MASK) | (range ? OPC_SIZECHECK_RANGE : OPC_SIZECHECK);
  q->slot[1].kind = uint16_t((q->slot[1].kind & 0xff00) | quad_kind(QT_INT, QF_REG));
  q->slot[1].reg = reg;
  q->target = (q->target & ~uint64_t(0xffff)) | (range ? (uint64_t(uint8_t(lo)) | uint64_t(uint8_t(hi)) << 8) : 0);
}
