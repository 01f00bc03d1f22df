// Random quadruple programs (quad_random.h).
#include "support/quad_random.h"

#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "quadgen/quad_form.h"
#include "support/dataflow_ref.h"

namespace {

// Fills a random block graph with random quadruples. rq_generate() takes the graph from
// rg_generate(), then gives the blocks between the first and the last a new list made by quad(),
// ending in the block's old terminator once terminate() has given it sources. The choices after
// the graph come from the one generator in Gen, so the order of the draws is part of the result: a
// draw added or moved changes the program that follows it for the same seed.
struct Gen {
  minfo *mi;
  RefRng rng;
  const RandomProgramOptions &opt;

  cattr *fresh() {
    auto *c = static_cast<cattr *>(jit_wmem_alloc(1, mi->wmem, sizeof(cattr)));
    memset(c, 0, sizeof *c);
    c->pc = -1;
    c->oflags = OF_EXC_NIBBLE;
    c->mb = mi->mb;
    // Variable 0 is a valid one, so a zeroed slot would name it; an unused slot has to say
    // explicitly that it has no register.
    for (opnd &s : c->slot) s.reg = OPND_REG_NONE;
    return c;
  }
  uint16_t var() { return uint16_t(rng.below(opt.width)); }
  void reg(opnd &s, uint8_t type, uint16_t v) {
    s.kind = quad_kind(type, QF_REG);
    s.reg = v;
  }
  void reg(opnd &s, uint8_t type) { reg(s, type, var()); }
  void imm(opnd &s, uint8_t type) {
    s.kind = quad_kind(type, QF_IMM);
    s.reg = uint16_t(rng.below(100));
  }
  // Replaces the source count alone and keeps the exception kind and the other flags. A count of 3
  // stands for an operand list instead of slots.
  void sources(cattr *c, unsigned n) { c->oflags = uint16_t((c->oflags & ~OF_NSRC_MASK) | n); }
  uint8_t type() {
    static const uint8_t types[] = {QT_INT, QT_LONG, QT_FLOAT, QT_DOUBLE};
    return types[rng.below(4)];
  }
  unsigned op2(uint8_t t) {
    switch (t) {
      case QT_LONG: return OPC_LOP2;
      case QT_FLOAT: return OPC_FOP2;
      case QT_DOUBLE: return OPC_DOP2;
      default: return OPC_IOP2;
    }
  }
  unsigned move(uint8_t t) {
    switch (t) {
      case QT_LONG: return OPC_LMOVE;
      case QT_FLOAT: return OPC_FMOVE;
      case QT_DOUBLE: return OPC_DMOVE;
      default: return OPC_IMOVE;
    }
  }

  oprand_node *node(uint16_t kind, uint16_t value) {
    auto *n = static_cast<oprand_node *>(jit_wmem_alloc(1, mi->wmem, sizeof(oprand_node)));
    memset(n, 0, sizeof *n);
    n->kind = kind;
    n->value = value;
    return n;
  }

  // The type and `pick` are drawn before the invocation test, so they are used up even when an
  // invocation comes out. The other quadruples split by `pick` into 35% arithmetic, 10%
  // self-updates, 10% squares, 20% moves, 10% conversions, 8% loads and 7% null checks.
  cattr *quad() {
    cattr *c = fresh();
    const uint8_t t = type();
    const int pick = rng.below(100);
    if (rng.percent(opt.calls)) {
      const bool value = rng.percent(50);
      c->word0 = value ? OPC_IINVOKE : OPC_VINVOKE;
      if (value) reg(c->slot[0], QT_INT);
      else c->slot[0].kind = 0;
      sources(c, 3);
      oprand_node *head = nullptr, *last = nullptr;
      // Makes up to three nodes. With none, `head` stays null and the null pointer is what gets
      // stored: an invocation without arguments.
      for (int k = rng.below(4); k > 0; k--) {
        oprand_node *n = rng.percent(80) ? node(quad_kind(type(), QF_REG), var())
                                         : node(quad_kind(QT_INT, QF_IMM), uint16_t(rng.below(9)));
        if (last) last->next = n;
        else head = n;
        last = n;
      }
      memcpy(&c->slot[1], &head, sizeof head);  // the head is stored as bytes (the slot is an operand too)
      c->oflags = uint16_t((c->oflags & 0x0fff) | 0x3000);  // an invocation may raise
    } else if (pick < 35) {
      c->word0 = op2(t);
      // Draws 1 to 3, from the addition (1) to the multiplication (3) of the branches below, so no
      // division by 0 can come up.
      c->subop_h0 = uint16_t(1 + rng.below(3));
      reg(c->slot[0], t);
      reg(c->slot[1], t);
      if (t == QT_INT && rng.percent(30)) imm(c->slot[2], QT_INT);
      else reg(c->slot[2], t);
      sources(c, 2);
    } else if (pick < 45) {
      // x = x + 1
      c->word0 = op2(t);
      c->subop_h0 = 1;
      // Drawn once and used twice, so that the destination is also the source.
      const uint16_t v = var();
      reg(c->slot[0], t, v);
      reg(c->slot[1], t, v);
      imm(c->slot[2], QT_INT);
      sources(c, 2);
    } else if (pick < 55) {
      // y = x * x
      c->word0 = op2(t);
      c->subop_h0 = 3;
      const uint16_t x = var();
      reg(c->slot[0], t);
      reg(c->slot[1], t, x);
      reg(c->slot[2], t, x);
      sources(c, 2);
    } else if (pick < 75) {
      c->word0 = move(t);
      reg(c->slot[0], t);
      if (rng.percent(70)) {
        reg(c->slot[1], t);
      } else if (t == QT_LONG) {
        c->slot[1].kind = quad_kind(QT_LONG, QF_CONST);  // the constant 0
      } else {
        imm(c->slot[1], QT_INT);
      }
      sources(c, 1);
    } else if (pick < 85) {
      c->word0 = OPC_I2L;
      reg(c->slot[0], QT_LONG);
      reg(c->slot[1], QT_INT);
      sources(c, 1);
    } else if (pick < 93) {
      // An array element load: may raise (bounds, null).
      c->word0 = OPC_IALOAD;
      reg(c->slot[0], QT_INT);
      reg(c->slot[1], QT_REF);
      reg(c->slot[2], QT_INT);
      sources(c, 2);
      c->oflags = uint16_t((c->oflags & 0x0fff) | 0x2000);
    } else {
      // An explicit null check: kind 15, raises all the same.
      c->word0 = OPC_NULLCHECK;
      reg(c->slot[1], QT_REF);
      sources(c, 1);
    }
    // Loads and null checks keep the kind set above. The others, invocations included, may get a
    // kind from 0 to 14; 15 is left out because it means that the quadruple does not raise.
    if (cattr_opcode(c) != OPC_IALOAD && cattr_opcode(c) != OPC_NULLCHECK && rng.percent(opt.raising))
      c->oflags = uint16_t((c->oflags & 0x0fff) | uint16_t(rng.below(15) << 12));
    if (rng.percent(opt.removed)) c->oflags |= OF_REMOVED;
    return c;
  }

  // Sources for a terminator the graph text made.
  void terminate(cattr *c) {
    switch (cattr_opcode(c)) {
      case OPC_ICMP2:
        // Conditions 2 to 7: equal, not equal, less, less or equal, greater, greater or equal.
        c->subop_h0 = uint16_t(2 + rng.below(6));
        reg(c->slot[1], QT_INT);
        if (rng.percent(30)) imm(c->slot[2], QT_INT);
        else reg(c->slot[2], QT_INT);
        sources(c, 2);
        break;
      case OPC_SWITCH:
        reg(c->slot[1], QT_INT);
        sources(c, 1);
        break;
      case OPC_ATHROW:
        reg(c->slot[1], QT_REF);
        sources(c, 1);
        c->oflags = uint16_t((c->oflags & 0x0fff) | 0x1000);
        break;
      default:
        break;
    }
  }
};

}  // namespace

// OPC_OTHERS covers several operations, such as the no-op, so the opcode alone does not decide
// there and the kind is tested too.
bool rq_is_terminator(const cattr *c) {
  switch (cattr_opcode(c)) {
    case OPC_ICMP2: case OPC_GOTO: case OPC_SWITCH: case OPC_ATHROW: case OPC_JSR: case OPC_CHA_PATCH:
      return true;
    case OPC_OTHERS:
      return cattr_kind(c) == OTHERS_RETURN || cattr_kind(c) == OTHERS_RET;
    default:
      return false;
  }
}

RandomGraph rq_generate(uint64_t seed, const RandomProgramOptions &opt) {
  RandomGraph g = rg_generate(seed, opt.graph);
  minfo *mi = g.mi;
  // Gen keeps a reference to `opt`, which outlives it here. The scrambled seed gives the
  // quadruples a stream that starts apart from the graph's.
  Gen gen{mi, RefRng{seed * 0x2545f4914f6cdd1dull + 7}, opt};
  mi->nlocals = uint16_t(opt.width + opt.unused);
  mi->maxstack = 1;
  mi->flags |= MI_QUADS;
  uint32_t n_code = 0;
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
    bbattr *bb = mi->bbattr[b];
    cattr *last = bb->n_cattr ? bb->cattr[bb->n_cattr - 1] : nullptr;
    cattr *term = last && rq_is_terminator(last) ? last : nullptr;
    std::vector<cattr *> code;
    // A block with a terminator is not left empty, since its branch carries the graph's edges. The
    // draw is made first, so it is used up for such blocks as well.
    if (!gen.rng.percent(opt.empty) || term) {
      for (int k = gen.rng.below(opt.max_quads + 1); k > 0; k--) code.push_back(gen.quad());
      if (term) {
        gen.terminate(term);
        code.push_back(term);
      }
    }
    if (code.empty() && gen.rng.percent(opt.pads)) bb->flags |= BB_DELETED;
    // One entry more than needed, so that an empty block has an array too and `cattr_capacity`
    // leaves room for one insertion.
    bb->cattr = static_cast<cattr **>(jit_wmem_alloc(1, mi->wmem, sizeof(cattr *) * (code.size() + 1)));
    for (size_t k = 0; k < code.size(); k++) bb->cattr[k] = code[k];
    bb->n_cattr = uint32_t(code.size());
    bb->cattr_capacity = uint32_t(code.size() + 1);
    if (!(bb->flags & BB_DELETED)) n_code += bb->n_cattr;
    if ((bb->flags & BB_IN_TRY) && opt.all_try_change) bb->flags |= BB_TRY_CHANGE;
  }
  for (uint32_t h = 0; h < mi->n_ehandler; h++)
    mi->bbattr[mi->ehandler[h].handler]->flags |= BB_FROM_HANDLER;
  mi->n_code = n_code;
  return g;
}
