// Blocks from a switch's decision tree: one compare-and-branch block per test in chain order (a
// widened default range adds one block per case it covers), and a smaller switch, or one equality
// test, for the cases left in the default switch. The switch block keeps its code up to the
// switch, stores the switch operand into the switch temporary and goes on to the first new block.
//
// Each test block has two successors: 0 where control goes when the test fails, 1 where its branch
// goes. A regenerated lookup switch's match table lies in the compilation's code memory, laid out
// like a lookupswitch's operands: entry k (1 .. c) holds key k in its first four bytes.
#include <cstring>
#include <initializer_list>

#include "bcopt/switch_opt.h"
#include "cattr_forms.h"
#include "frontend/blockgraph.h"
#include "frontend/translate.h"
#include "host/code_memory.h"
#include "opcodes.h"

namespace {

constexpr uint32_t kNewBlockFlags = BB_KEEP_ON_ALLOC;  // 0x3a203
constexpr uint32_t kNewBlockFlags2 = 0x07000140;

struct Regen {
  minfo *mi;
  converted_switch *cs;
  bbattr *sw;
  bbattr *blocks;  // the switch's new blocks, by index
  uint32_t base;   // id of blocks[0]
  uint32_t temp;

  int32_t key(int32_t i) const { return cs->keys[i]; }
  uint32_t id(uint32_t index) const { return base + index; }

  void add_pred(uint32_t block) { mi->bbattr[block]->n_pred++; }

  // The records of block x (a table of exactly their number) and its successors.
  void fill(bbattr *x, std::initializer_list<cattr *> code, std::initializer_list<uint32_t> succ) {
    x->n_cattr = x->cattr_capacity = uint32_t(code.size());
    x->cattr = static_cast<cattr **>(bb_table_alloc(mi->wmem, sizeof(cattr *) * code.size()));
    uint32_t i = 0;
    for (cattr *c : code) x->cattr[i++] = c;
    mi->n_code += x->n_cattr;
    set_succ(x, succ);
  }
  void fill_n(bbattr *x, cattr **code, uint32_t n, const int32_t *succ, uint32_t n_succ) {
    x->n_cattr = x->cattr_capacity = n;
    x->cattr = static_cast<cattr **>(bb_table_alloc(mi->wmem, sizeof(cattr *) * n));
    std::memcpy(x->cattr, code, sizeof(cattr *) * n);
    mi->n_code += n;
    x->n_succ = n_succ;
    x->succ = static_cast<int32_t *>(bb_table_alloc(mi->wmem, sizeof(int32_t) * n_succ));
    for (uint32_t i = 0; i < n_succ; i++) {
      x->succ[i] = succ[i];
      add_pred(uint32_t(succ[i]));
    }
  }
  void set_succ(bbattr *x, std::initializer_list<uint32_t> succ) {
    x->n_succ = uint32_t(succ.size());
    x->succ = static_cast<int32_t *>(bb_table_alloc(mi->wmem, sizeof(int32_t) * succ.size()));
    uint32_t i = 0;
    for (uint32_t s : succ) {
      x->succ[i++] = int32_t(s);
      add_pred(s);
    }
  }

  cattr *load() {
    cattr *c = switch_new_cattr(mi, OPC_ILOAD);
    c->subop_h0 = uint16_t(temp);
    return c;
  }
  cattr *iconst(int32_t v) {
    cattr *c = switch_new_cattr(mi, OPC_ICONST);
    c->constant = uint64_t(int64_t(v));
    return c;
  }
  cattr *cmp(uint16_t cond, uint32_t target) {
    cattr *c = switch_new_cattr(mi, OPC_ICMP2);
    c->subop_h0 = cond;
    c->target = target;
    return c;
  }
  cattr *sub() {
    cattr *c = switch_new_cattr(mi, OPC_IOP2);
    c->subop_h0 = AOP_SUB;
    return c;
  }

  // t == v, or a <= t <= b by one unsigned compare (cond 10) or its negation (cond 11).
  void equal_test(bbattr *x, int32_t v, uint32_t fail, uint32_t target) {
    fill(x, {load(), iconst(v), cmp(COND_EQ, target)}, {fail, target});
  }
  void range_test(bbattr *x, int32_t a, int32_t b, uint16_t cond, uint32_t fail, uint32_t target) {
    if (a == b && cond == SW_COND_LEU) {
      equal_test(x, a, fail, target);
      return;
    }
    const int32_t width = int32_t(uint32_t(b) - uint32_t(a));
    fill(x, {load(), iconst(a), sub(), iconst(width), cmp(cond, target)}, {fail, target});
  }
  void compare_test(bbattr *x, int32_t v, uint16_t cond, uint32_t fail, uint32_t target) {
    fill(x, {load(), iconst(v), cmp(cond, target)}, {fail, target});
  }

  // Inner tests of a widened range: cases lo .. hi, the last failing to `dflt`.
  void inner_tests(uint32_t first, int32_t lo, int32_t hi, uint32_t dflt) {
    for (int32_t j = lo; j <= hi; j++) {
      uint32_t index = first + uint32_t(j - lo);
      uint32_t fail = j < hi ? id(index + 1) : dflt;
      equal_test(&blocks[index], key(j), fail, uint32_t(cs->succ[j]));
    }
  }

  void default_switch(bbattr *x, const decision_tree_element *d) {
    const uint32_t c = uint32_t(d->lo);
    const uint32_t *list = d->case_list;
    const int32_t dflt = cs->succ[0];
    if (c == 1) {
      equal_test(x, key(int32_t(list[1])), uint32_t(dflt), uint32_t(cs->succ[list[1]]));
      return;
    }
    cattr *sw = switch_new_cattr(mi, OPC_SWITCH);
    int32_t *succ;
    uint32_t n_succ;
    if (cs->is_table && c > 4) {
      const int32_t low = key(int32_t(list[1])), high = key(int32_t(list[c]));
      sw->subop_h0 = 0;
      sw->target = uint64_t(int64_t(low));
      sw->second = uint64_t(int64_t(high));
      n_succ = uint32_t(high - low) + 2;
      succ = static_cast<int32_t *>(bb_table_alloc(mi->wmem, sizeof(int32_t) * n_succ));
      for (uint32_t i = 0; i < n_succ; i++) succ[i] = dflt;
      for (uint32_t i = 1; i <= c; i++) succ[1 + (key(int32_t(list[i])) - low)] = cs->succ[list[i]];
    } else {
      void *table = nullptr;
      const uint64_t bytes = (uint64_t(c) + 1) * 8;
      jit_code_mem_alloc(&table, mi, bytes);
      if (!table) switch_fail();
      jit_code_mem_partial_free(table, static_cast<char *>(table) + bytes);
      auto *t = static_cast<uint8_t *>(table);
      std::memset(t, 0, bytes);
      for (uint32_t i = 1; i <= c; i++) {
        uint32_t k = uint32_t(key(int32_t(list[i])));
        uint8_t *e = t + 8 * uint64_t(i);
        e[0] = uint8_t(k >> 24);
        e[1] = uint8_t(k >> 16);
        e[2] = uint8_t(k >> 8);
        e[3] = uint8_t(k);
      }
      sw->subop_h0 = 1;
      sw->target = c;
      sw->second = reinterpret_cast<uint64_t>(t);
      n_succ = c + 1;
      succ = static_cast<int32_t *>(bb_table_alloc(mi->wmem, sizeof(int32_t) * n_succ));
      succ[0] = dflt;
      for (uint32_t i = 1; i <= c; i++) succ[i] = cs->succ[list[i]];
    }
    cattr *code[2] = {load(), sw};
    fill_n(x, code, 2, succ, n_succ);
  }
};

}  // namespace

void gencattr_from_decision_tree(minfo *mi, converted_switch *cs, bbattr *b, uint32_t slot,
                                 uint32_t temp, uint32_t *next) {
  // 1. The new blocks, initialised from the switch block.
  const uint32_t n = cs->n_blocks;
  auto *blocks = static_cast<bbattr *>(bb_table_alloc(mi->wmem, sizeof(bbattr) * n));
  std::memset(blocks, 0, sizeof(bbattr) * n);
  for (uint32_t i = 0; i < n; i++) {
    bbattr *x = &blocks[i];
    x->flags = b->flags & kNewBlockFlags;
    x->flags2 = b->flags2 & kNewBlockFlags2;
    x->mb = b->mb;
    x->try_region = b->try_region;
    x->frame_supplement = b->frame_supplement;
    x->inline_index = -1;
    x->id = *next + i;
    mi->bbattr[x->id] = x;
  }
  Regen g{mi, cs, b, blocks, *next, temp};
  // 2. One block per test, in chain order.
  for (decision_tree_element *e = cs->head; e;) {
    const uint32_t first = e->first_block;
    bbattr *x = &blocks[first];
    const bool has_next = (e->flags & DTE_HAS_NEXT) != 0;
    const uint32_t fail = has_next ? g.id(e->next->first_block) : e->fail;
    const uint32_t target = e->target;
    switch (e->flags & DTE_KIND_MASK) {
      case DTE_CASE: g.equal_test(x, g.key(e->lo), fail, target); break;
      case DTE_BELOW: g.compare_test(x, g.key(e->lo), COND_LT, fail, target); break;
      case DTE_ABOVE: g.compare_test(x, g.key(e->lo), COND_GT, fail, target); break;
      case DTE_RUN: g.range_test(x, g.key(e->lo), g.key(e->hi), SW_COND_LEU, fail, target); break;
      case DTE_BETWEEN:
        g.range_test(x, int32_t(uint32_t(g.key(e->lo)) + 1), int32_t(uint32_t(g.key(e->hi)) - 1),
                     SW_COND_LEU, fail, target);
        break;
      case DTE_TABLE_DEFAULT:
        g.range_test(x, g.key(e->lo), g.key(e->hi), SW_COND_GTU, fail, target);
        break;
      case DTE_WIDE_LOW:
        g.compare_test(x, g.key(e->hi + 1), COND_LT, fail, g.id(first + 1));
        g.inner_tests(first + 1, 1, e->hi, target);
        break;
      case DTE_WIDE_HIGH:
        g.compare_test(x, g.key(e->lo), COND_GT, fail, g.id(first + 1));
        g.inner_tests(first + 1, e->lo + 1, e->hi, target);
        break;
      case DTE_DEFAULT_SWITCH: g.default_switch(x, e); break;
      default: break;
    }
    if ((e->flags & DTE_PROB_80) == DTE_PROB_80) x->flags |= BB_TAKEN;
    if ((e->flags & DTE_PROB_95) == DTE_PROB_95) x->flags2 |= BB2_STRONG_BIAS;
    if (!has_next) break;
    e = e->next;
  }
  // 3. The switch block stores the operand and goes on to the first new block.
  cattr *st = b->cattr[slot];
  const int64_t pc = st->pc;
  init_cattr(st);
  st->word0 = OPC_ISTORE;
  st->subop_h0 = uint16_t(temp);
  st->pc = pc;
  st->cflags = CF_CONST_OPERAND;
  b->succ = static_cast<int32_t *>(bb_table_alloc(mi->wmem, sizeof(int32_t)));
  b->succ[0] = int32_t(*next);
  b->n_succ = 1;
  blocks[0].n_pred++;
  // 4.
  *next += n;
}
