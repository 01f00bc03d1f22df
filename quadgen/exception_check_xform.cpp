// The explicit-check transformation (see exception_check_xform.h).
//
// A null check at index k of block B:            a size check:
//   B: ... ACMP1 eq ref -> T                       B: ... [t = index + lo] ICMP2 geu t, length -> T
//   T: NULLCHECK of the null constant (rare)       [C2: [t = index + hi] ICMP2 geu t, length -> T]
//   N: the quadruples after k                      T: the check itself (rare)
//                                                  N: the quadruples after k
// The throwing blocks leave the method like a throw (their successor is the exit pad). A throwing
// block of null checks is shared by the checks of one try region, inlined frame and monitor depth,
// so that the exception it raises is dispatched as the original check's would be.
#include "quadgen/exception_check_xform.h"

#include <cstring>

#include "bbattr.h"
#include "cond_code.h"
#include "frontend/blockgraph.h"
#include "host/options.h"
#include "minfo.h"
#include "op_codes.h"
#include "opcodes.h"
#include "quadgen/block_split.h"
#include "quadgen/qopt_driver.h"
#include "quadgen/quad_form.h"

namespace {

// Makes the null checks and size checks of loop blocks into compares that end their block, with
// the failing edge leading to a rare block that performs the check. The work takes two walks over
// the same blocks in id order: the first sums the blocks needed, then the tables are grown and the
// exit pad moved up once, and the second splits, taking ids from the gap this opened. Both walks
// must therefore reach the same counts. The state object carries the throwers that null checks
// share, the next id and the two index temporaries.
constexpr uint8_t K_INT = 0x11, K_NULL = 0x23;

void set_sources(cattr *c, unsigned n) { c->oflags = (uint16_t)((c->oflags & ~OF_NSRC_MASK) | n); }
opnd operand(uint8_t kind, uint16_t reg) {
  opnd o{};
  o.kind = kind;
  o.reg = reg;
  return o;
}
opnd none() { return operand(0, OPND_REG_NONE); }

bool is_size_check(unsigned op) { return op == OPC_SIZECHECK || op == OPC_SIZECHECK_RANGE; }

// The signed offsets of a range check (low byte of the target word, then the next byte).
void range_offsets(const cattr *c, int *lo, int *hi) {
  *lo = *hi = 0;
  // A plain size check leaves both offsets 0, and equal offsets later select the form with one
  // compare. For a range check, low target bits 0x02ff give lo = -1 and hi = 2.
  if (cattr_opcode(c) != OPC_SIZECHECK_RANGE) return;
  *lo = (int8_t)(c->target & 0xff);
  *hi = (int8_t)((c->target >> 8) & 0xff);
}

// Linear search by the four keys. An entry may still have a null block, so callers must test
// `block` before using it.
ExceptionCheckXform::Thrower *find_thrower(ExceptionCheckXform *x, const bbattr *b) {
  for (uint32_t k = 0; k < x->n_thrower; k++) {
    ExceptionCheckXform::Thrower &t = x->thrower[k];
    if (t.try_region == b->try_region && t.inline_index == b->inline_index &&
        t.frame_supplement == b->frame_supplement && t.sync_depth == b->sync_depth[0])
      return &t;
  }
  return nullptr;
}

ExceptionCheckXform::Thrower *plan_thrower(ExceptionCheckXform *x, const bbattr *b) {
  // With the table full nothing is recorded: each later check with new keys then counts two blocks
  // in the estimate and gets a thrower of its own in the transformation, so the two walks still
  // agree.
  if (x->n_thrower == sizeof x->thrower / sizeof x->thrower[0]) return nullptr;
  ExceptionCheckXform::Thrower &t = x->thrower[x->n_thrower++];
  t = {b->try_region, b->inline_index, b->frame_supplement, b->sync_depth[0], nullptr};
  return &t;
}

// The blocks of loops not on a rare path, as a mark per block id (main work memory).
uint8_t *loop_blocks(minfo *mi) {
  uint8_t *in = static_cast<uint8_t *>(bb_table_alloc(mi->wmem, mi->n_bb));
  memset(in, 0, mi->n_bb);
  for (uint32_t l = 0; l < mi->n_loop; l++) {
    const linfo *li = mi->linfo[l];
    // The member list is taken from the outermost loop, and marking a block twice does no harm.
    if (!li || (li->flags & LI_RARE) || !li->outermost) continue;
    const lattr *la = li->outermost;
    for (uint32_t m = 0; m < la->n_member; m++) {
      const bbattr *b = la->member[m];
      if (b && b->id < mi->n_bb && !(b->flags & BB_DELETED)) in[b->id] = 1;
    }
  }
  return in;
}

uint32_t new_id(ExceptionCheckXform *x) { return x->next_id++; }

// Uses up one reserved id and enters the copy in the block table at once. Edges, predecessor count
// and code are left for the caller to set.
bbattr *new_block(ExceptionCheckXform *x, const bbattr *b) {
  bbattr *nb = static_cast<bbattr *>(bb_table_alloc(x->mi->wmem, sizeof(bbattr)));
  const uint32_t id = new_id(x);
  split_copy_block(nb, b, id);
  x->mi->bbattr[id] = nb;
  return nb;
}

int32_t *succ_array(minfo *mi, uint32_t n) {
  return static_cast<int32_t *>(bb_table_alloc(mi->wmem, sizeof(int32_t) * n));
}

// Copies the record pointers, not the records, into a table of exactly n entries, so the block
// holds the caller's own records.
void set_code(minfo *mi, bbattr *b, cattr *const *code, uint32_t n) {
  b->cattr = split_code_table(mi, n);
  memcpy(b->cattr, code, sizeof(cattr *) * n);
  b->n_cattr = b->cattr_capacity = n;
}

uint16_t temp(ExceptionCheckXform *x, int k) {
  // The local is numbered at first use, so a method without offsets gains none. All checks of the
  // run can share it because each add stands directly before the compare that reads it.
  if (x->temp[k] < 0) x->temp[k] = x->mi->nlocals++;
  return (uint16_t)x->temp[k];
}

// Appends to `code` the compare of index + offset against the length, branching to `to`.
uint32_t compare_code(ExceptionCheckXform *x, cattr **code, const cattr *check, int offset, int k,
                      const bbattr *to) {
  uint32_t n = 0;
  opnd index = check->slot[1];
  if (offset != 0) {
    cattr *add = split_new_quad(x->mi, OPC_IOP2);
    // The operand holds the magnitude and the operation carries the sign: offset -1 becomes index
    // SUB 1.
    add->subop_h0 = offset > 0 ? OPB_ADD : OPB_SUB;
    add->slot[0] = operand(K_INT, temp(x, k));
    add->slot[1] = index;
    add->slot[2] = operand(0x13, (uint16_t)(offset > 0 ? offset : -offset));
    set_sources(add, 2);
    code[n++] = add;
    index = add->slot[0];
  }
  cattr *cmp = split_new_quad(x->mi, OPC_ICMP2);
  // The unsigned compare covers both bounds: index -1 reads as 0xffffffff, which is at or above
  // any array length, so it branches just as index 10 does for length 10.
  cmp->subop_h0 = COND_GEU;
  cmp->slot[1] = index;
  cmp->slot[2] = check->slot[2];
  cmp->target = to->id;
  set_sources(cmp, 2);
  code[n++] = cmp;
  return n;
}

}  // namespace

// Planning the thrower here makes the next check with the same keys cost one block, as it will in
// the transformation.
uint32_t estimate_add_bb_nullcheck(ExceptionCheckXform *x, const bbattr *b) {
  if (find_thrower(x, b)) return 1;
  plan_thrower(x, b);
  return 2;
}

uint32_t estimate_add_bb_sizecheck(const cattr *check) {
  if (quad_kind_form(check->slot[1].kind) != QF_REG || quad_kind_form(check->slot[2].kind) != QF_REG) return 0;
  int lo, hi;
  range_offsets(check, &lo, &hi);
  return lo != hi ? 3 : 2;
}

// Must run while b still has its old successors and quadruple count, since both are read here. The
// continuation takes over b's successor array itself, not a copy, so the caller has to give b a
// new array afterwards.
bbattr *create_new_bb(ExceptionCheckXform *x, bbattr *b, uint32_t k) {
  minfo *mi = x->mi;
  bbattr *n = new_block(x, b);
  n->n_succ = b->n_succ;
  n->succ = b->succ;
  // Loops entered from B are now entered from the continuation.
  for (uint32_t s = b->n_succ; s-- > 0;) {
    const int32_t id = b->succ[s];
    if (id <= 0 || (uint32_t)id >= mi->n_bb) continue;
    bbattr *sb = mi->bbattr[id];
    if ((sb->flags & BB_LOOP) && sb->loop_index >= 0 && !(mi->linfo[sb->loop_index]->flags & LI_FLAT))
      relink_loop_pre_entry_links(mi->linfo[sb->loop_index], sb, n, b);
  }
  // The exit pad is the last block, and its `succ` array lists the blocks that lead to it,
  // `n_pred` entries long. A block whose sole successor is the exit pad has its entry there
  // renamed to the continuation.
  const int32_t exit = (int32_t)(mi->n_bb - 1);
  if (b->n_succ == 1 && b->succ[0] == exit) {
    bbattr *xb = mi->bbattr[exit];
    for (uint32_t p = 0; p < xb->n_pred; p++)
      if (xb->succ[p] == (int32_t)b->id) {
        xb->succ[p] = (int32_t)n->id;
        break;
      }
  }
  const uint32_t after = b->n_cattr - k - 1;
  if (after) {
    n->cattr = split_code_table(mi, after);
    catbl_ncopy(n->cattr, b->cattr + k + 1, after);
    n->n_cattr = n->cattr_capacity = after;
  } else {
    // A check in last place leaves nothing to move, so the continuation gets a jump to the
    // successor b fell into. This needs b to have at least one successor.
    cattr *g = split_new_quad(mi, OPC_GOTO);
    g->target = (uint64_t)n->succ[0];
    set_code(mi, n, &g, 1);
  }
  n->n_pred = 1;
  return n;
}

bbattr *create_new_bb2(ExceptionCheckXform *x, bbattr *b, cattr *check) {
  minfo *mi = x->mi;
  bbattr *t = new_block(x, b);
  t->flags2 |= BB2_RARE;
  t->n_succ = 1;
  t->succ = succ_array(mi, 1);
  t->succ[0] = (int32_t)(mi->n_bb - 1);
  bbattr *xb = mi->bbattr[mi->n_bb - 1];
  // Adds an entry to the exit pad's predecessor list; room for it was reserved from the `throwers`
  // count before the second walk began.
  xb->succ[xb->n_pred++] = (int32_t)t->id;
  set_code(mi, t, &check, 1);
  return t;
}

bbattr *create_new_bb3(ExceptionCheckXform *x, bbattr *b) {
  bbattr *c = new_block(x, b);
  c->n_succ = 2;
  c->succ = succ_array(x->mi, 2);
  c->n_pred = 1;
  return c;
}

bbattr *transform_nullcheck(ExceptionCheckXform *x, bbattr *b, uint32_t k) {
  minfo *mi = x->mi;
  cattr *check = b->cattr[k];
  ExceptionCheckXform::Thrower *shared = find_thrower(x, b);
  bbattr *thrower = shared && shared->block ? shared->block : nullptr;
  if (!thrower) {
    cattr *copy = split_new_quad(mi, OPC_NULLCHECK);
    // The copy keeps the remaining fields of the check, because the original record is turned into
    // the compare below.
    memcpy(static_cast<void *>(copy), check, sizeof *copy);
    // The null constant makes the check in the thrower fail whichever reference led there, which
    // lets checks of different registers share it.
    copy->slot[1] = operand(K_NULL, 0);
    thrower = create_new_bb2(x, b, copy);
    if (!shared) shared = plan_thrower(x, b);
    if (shared) shared->block = thrower;
  }
  thrower->n_pred++;
  bbattr *cont = create_new_bb(x, b, k);
  bbattr *members[2] = {cont, thrower};
  // A thrower with one predecessor was made just now and joins the loop members along with the
  // continuation. A shared one was entered earlier, so the count of 1 leaves it out.
  split_add_loop_members(mi, b, members, thrower->n_pred == 1 ? 2 : 1, cont);
  // The check becomes the compare with null at the end of B.
  check->word0 = OPC_ACMP1;
  check->subop_h0 = COND_EQ;
  check->target = thrower->id;
  check->slot[0] = none();
  check->slot[2] = none();
  set_sources(check, 1);
  check->oflags |= OF_EXC_NIBBLE;
  b->n_cattr = k + 1;
  // The old array now belongs to the continuation, so writing the two new edges into it would
  // change that block's successors.
  b->succ = succ_array(mi, 2);
  b->n_succ = 2;
  b->succ[0] = (int32_t)cont->id;
  b->succ[1] = (int32_t)thrower->id;
  return cont;
}

bbattr *transform_sizecheck(ExceptionCheckXform *x, bbattr *b, uint32_t k) {
  minfo *mi = x->mi;
  cattr *check = b->cattr[k];
  int lo, hi;
  range_offsets(check, &lo, &hi);
  // The thrower comes first because the compares need its id as their target. It receives the
  // check record itself; the compares copy just the index and length operands from it.
  bbattr *thrower = create_new_bb2(x, b, check);
  bbattr *second = lo != hi ? create_new_bb3(x, b) : nullptr;
  bbattr *cont = create_new_bb(x, b, k);
  // Two entries are enough, since compare_code writes at most an add and a compare.
  cattr *code[2];
  thrower->n_pred = 1;
  if (second) {
    // The argument call fills `code` before set_code copies it. With lo 0, hi 2, length 10 and
    // index 8, the first compare passes and this one branches, as 10 is not below 10.
    set_code(mi, second, code, compare_code(x, code, check, hi, 1, thrower));
    second->succ[0] = (int32_t)cont->id;
    second->succ[1] = (int32_t)thrower->id;
    thrower->n_pred = 2;
  }
  bbattr *members[3] = {second ? second : cont, second ? cont : thrower, thrower};
  split_add_loop_members(mi, b, members, second ? 3 : 2, cont);
  // B ends with the first compare.
  const uint32_t n = compare_code(x, code, check, lo, 0, thrower);
  // One check may become two records, so B gets a new table: with k = 3 and a nonzero offset it
  // holds 5 entries.
  cattr **table = split_code_table(mi, k + n);
  if (k) catbl_ncopy(table, b->cattr, k);
  memcpy(table + k, code, sizeof(cattr *) * n);
  b->cattr = table;
  b->n_cattr = b->cattr_capacity = k + n;
  b->succ = succ_array(mi, 2);
  b->n_succ = 2;
  b->succ[0] = (int32_t)(second ? second : cont)->id;
  b->succ[1] = (int32_t)thrower->id;
  return cont;
}

uint32_t transform_codeattr(minfo *mi, dfinfo *) {
  const uint32_t n_old = mi->n_bb;
  uint8_t *in_loop = loop_blocks(mi);
  ExceptionCheckXform x;
  memset(&x, 0, sizeof x);
  x.mi = mi;
  x.temp[0] = x.temp[1] = -1;

  // The blocks and the throwing blocks' exit-pad entries to make room for.
  uint32_t total = 0, throwers = 0;
  for (uint32_t id = 1; id + 1 < n_old; id++) {
    if (!in_loop[id]) continue;
    const bbattr *b = mi->bbattr[id];
    for (uint32_t i = 0; i < b->n_cattr; i++) {
      const cattr *c = b->cattr[i];
      if (c->oflags & OF_REMOVED) continue;
      const unsigned op = cattr_opcode(c);
      uint32_t add = 0;
      if (op == OPC_NULLCHECK) add = estimate_add_bb_nullcheck(&x, b);
      else if (is_size_check(op)) add = estimate_add_bb_sizecheck(c);
      total += add;
      throwers += add == 2 || add == 3 ? 1 : 0;
    }
  }
  // Nothing in the method has been changed up to here, so the early return leaves it as it was.
  if (total == 0) return 0;
  // The planned entries have no blocks; the second walk records each thrower again as it builds
  // it.
  x.n_thrower = 0;

  int reset = 0;
  table_expansion(mi, (int32_t)total, 0, 0, (int32_t)throwers, 0, 0, 0, &reset);
  // With 10 blocks and 3 to add, the exit pad moves from id 9 to 12, the new blocks take ids 9 to
  // 11, and n_bb becomes 13.
  const uint32_t first = n_old - 1;
  relink_terminal_link(mi, mi->bbattr[first], first + total);
  mi->n_bb += total;
  x.next_id = first;
  x.end_id = first + total;

  // Walks the old ids. Continuations are reached through `b = cont` below, so several checks in
  // one block split it again and again.
  for (uint32_t id = 1; id < first; id++) {
    if (!in_loop[id]) continue;
    const uint32_t run_first = x.next_id;
    bbattr *b = mi->bbattr[id];
    for (uint32_t i = 0; i < b->n_cattr; i++) {
      const cattr *c = b->cattr[i];
      if (c->oflags & OF_REMOVED) continue;
      const unsigned op = cattr_opcode(c);
      bbattr *cont = nullptr;
      if (op == OPC_NULLCHECK) cont = transform_nullcheck(&x, b, i);
      else if (is_size_check(op) && estimate_add_bb_sizecheck(c)) cont = transform_sizecheck(&x, b, i);
      if (!cont) continue;
      b = cont;
      // The loop's increment wraps this to 0. The continuation begins after the check just
      // handled, so the walk moves forward and ends.
      i = (uint32_t)-1;  // the continuation from its first quadruple
    }
    if (x.next_id > run_first)
      jit_quad_passes.gen_cins_info(mi, (int32_t)id, (int32_t)run_first, (int32_t)x.next_id - 1, CINS_AFTER);
  }
  mi->flags |= MI_UD_STALE;
  return total;
}

int TransformExceptionCheck(minfo *mi, dfinfo *df, int *changed) {
  *changed = 0;
  if (mi->n_loop < 1) return 0;
  if (optionsSet[0] && queryOption("NEXCEPTION_CHK_XFORM")) return 0;
  if (!(mi->flags & MI_QUADS)) return 0;
  df->flags |= DF_IN_PROGRESS;
  const uint32_t added = transform_codeattr(mi, df);
  if (added) {
    *changed = 1;
    if (mi->cins) {
      jit_quad_passes.bb_renumbering(mi, 0);
      mi->flags |= MI_UD_STALE;
      dfinfo_drop_caches(df);
    }
    // Rebuilt after the renumbering so that the list describes the final block order.
    jit_quad_passes.regenerate_dfs_list(mi);
  }
  df->flags &= ~DF_IN_PROGRESS;
  return 0;
}

char *Conv_bit(char *buf, const BitvectorT *set, uint32_t n_bits, uint32_t group) {
  char *p = buf;
  for (uint32_t i = 0; i < n_bits; i++) {
    // The test of i keeps a blank from the front, and the test of `group` avoids a remainder by
    // zero. Ten bits in groups of 4 give 4, 4 and 2 digits with two blanks, 13 characters with the
    // terminator.
    if (group && i && i % group == 0) *p++ = ' ';
    *p++ = dataflow_bv_test(set, i) ? '1' : '0';
  }
  *p = 0;
  return buf;
}
