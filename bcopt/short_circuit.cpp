// The short-circuit condition merge. A chain of `||` tests over int locals compiles into one
// conditional branch per operand:
//   B:      ... iload a; ifne T        (falls into C1)
//   C1..Ck: iload c;   ifne T          (each falls into the next)
//   Z:      iload z;   ifeq E          (falls into T)
// It becomes straight-line code in Z, reached from B alone:
//   Z:      iload a; iload c1; ior; ... iload z; ior; ifeq E
// The middle blocks become empty pad blocks. Control reaches E exactly when every local is zero,
// as before; every other path reaches T.
//
// Every allocation is made before the first change, so that a refusal leaves the method as it
// was. The blocks rewritten are exactly those the walk visited: after inlining and other rewrites
// the chain's ids need not be consecutive.
#include <cstring>

#include "bbattr.h"
#include "cattr_forms.h"
#include "frontend/idiom.h"
#include "frontend/translate.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "op_codes.h"

namespace {

// The loop key of a block: its loop index when it lies in a loop, else -1.
int32_t loop_key(const bbattr *b) { return (b->flags & BB_LOOP) ? int32_t(b->loop_index) : -1; }

bool is_load_compare(const cattr *load, const cattr *cmp) {
  return cattr_opcode(load) == OPC_ILOAD && cattr_opcode(cmp) == OPC_ICMP1;
}

// A usable fall-through or branch successor id: a block of the table other than the two pads.
bbattr *body_block(const minfo *mi, int32_t id) {
  if (id <= 0 || uint32_t(id) + 1 >= mi->n_bb) return nullptr;
  bbattr *b = mi->bbattr[id];
  return (b->flags & BB_DELETED) ? nullptr : b;
}

cattr *new_record(minfo *mi, unsigned opcode, uint16_t subop, int64_t pc) {
  auto *c = static_cast<cattr *>(jit_wmem_alloc(0, mi->wmem, sizeof(cattr)));
  if (!c) return nullptr;
  init_cattr(c);
  c->cflags |= CF_CONST_OPERAND;
  c->word0 = opcode;
  c->subop_h0 = subop;
  c->pc = pc;
  return c;
}

}  // namespace

int check_and_transform_short_circuit_evaluation(minfo *mi, bbattr *B) {
  // 1. B ends in a test for non-zero of a local a.
  const uint32_t n = B->n_cattr;
  if (n < 2 || B->n_succ != 2) return 0;
  cattr *b_load = B->cattr[n - 2], *b_cmp = B->cattr[n - 1];
  if (!is_load_compare(b_load, b_cmp) || b_cmp->subop_h0 != COND_NE) return 0;
  const int32_t T = B->succ[1];
  bbattr *tb = body_block(mi, T);
  if (!tb) return 0;
  const int32_t key = loop_key(B);

  // 2. The fall-through chain: middle blocks testing for non-zero with target T, ended by Z
  // testing for zero. A chain that came back to B would not end: at most n_bb steps.
  uint32_t k = 0;
  bbattr *C = body_block(mi, B->succ[0]);
  bbattr *Z = nullptr;
  for (uint32_t steps = 0; C && steps < mi->n_bb; steps++) {
    if (C == B || C->n_cattr != 2 || C->n_pred != 1 || C->n_succ != 2) return 0;
    if (!is_load_compare(C->cattr[0], C->cattr[1]) || loop_key(C) != key) return 0;
    const uint16_t cond = C->cattr[1]->subop_h0;
    if (cond == COND_EQ) {
      Z = C;
      break;
    }
    if (cond != COND_NE || C->succ[1] != T) return 0;
    k++;
    C = body_block(mi, C->succ[0]);
  }
  // 3. Z falls through into T.
  if (!Z || Z->succ[0] != T) return 0;

  // Allocations: the middle blocks as the walk met them, B's no-operation table when B held only
  // its test, and Z's new code.
  auto **middle = static_cast<bbattr **>(jit_wmem_alloc(0, mi->wmem_pass, sizeof(bbattr *) * (k + 1)));
  if (!middle) return 0;
  C = mi->bbattr[B->succ[0]];
  for (uint32_t j = 0; j < k; j++) {
    middle[j] = C;
    C = mi->bbattr[C->succ[0]];
  }
  cattr **b_table = nullptr;
  if (n == 2) {
    b_table = static_cast<cattr **>(jit_wmem_alloc(0, mi->wmem, sizeof(cattr *)));
    cattr *nop = b_table ? new_record(mi, OPC_OTHERS, 0, b_cmp->pc) : nullptr;
    if (!nop) return 0;
    make_nop_cattr(nop);
    b_table[0] = nop;
  }
  const uint32_t m = 2 * k + 4;
  auto **z_table = static_cast<cattr **>(jit_wmem_alloc(0, mi->wmem, sizeof(cattr *) * m));
  if (!z_table) return 0;
  const cattr *z_load = Z->cattr[0], *z_cmp = Z->cattr[1];
  uint32_t at = 0;
  auto put = [&](unsigned opcode, uint16_t subop, int64_t pc) {
    cattr *c = new_record(mi, opcode, subop, pc);
    z_table[at++] = c;
    return c != nullptr;
  };
  bool ok = put(OPC_ILOAD, b_load->subop_h0, b_load->pc);
  for (uint32_t j = 0; ok && j <= k; j++) {
    const cattr *load = j < k ? middle[j]->cattr[0] : z_load;
    ok = put(OPC_ILOAD, load->subop_h0, load->pc) && put(OPC_IOP2, AOP_OR, load->pc);
  }
  ok = ok && put(OPC_ICMP1, COND_EQ, z_cmp->pc);
  if (!ok) return 0;
  cattr *cmp = z_table[m - 1];
  cmp->target = z_cmp->target;

  // The rewrite.
  if (b_table) {
    B->cattr = b_table;
    B->n_cattr = B->cattr_capacity = 1;
    mi->n_code += 1;
  } else {
    B->n_cattr -= 2;
  }
  B->n_succ = 1;
  B->succ[0] = int32_t(Z->id);
  for (uint32_t j = 0; j < k; j++) {
    bbattr *p = middle[j];
    p->flags |= BB_DELETED;
    p->n_succ = 0;
    p->n_pred = 0;
    p->n_cattr = 0;
  }
  tb->n_pred -= k + 1;
  Z->cattr = z_table;
  Z->n_cattr = Z->cattr_capacity = m;
  // The merged code holds one more value on the stack than the chain's compares; each merge
  // deepens only its own point, so raising the depth once covers every merge of the compilation.
  if (!(mi->flags2 & MI2_SCEVAL_STACK)) {
    mi->flags2 |= MI2_SCEVAL_STACK;
    mi->maxstack = uint16_t(mi->maxstack + 1);
  }
  return 1;
}
