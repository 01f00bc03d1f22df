// Copy and constant propagation against an evaluator: random well-typed methods (loops, diamonds,
// switches, exception handlers that read variables, divisions by zero, null checks, calls, int,
// long, float, double and reference variables with their specials) run before and after the
// passes with the same arguments and must do the same (support/quad_eval.h); so must a run that
// enters a transfer-point target in the middle with the bytecode locals a real run had there.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/copypropa.h"
#include "frontend/blockgraph.h"
#include "host/options.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "op_codes.h"
#include "opc_tables.h"
#include "quadgen/quad_dump.h"
#include "quadgen/quad_form.h"
#include "support/block_graph.h"
#include "support/dataflow_ref.h"
#include "support/quad_eval.h"
#include "support/quad_random.h"
#include "support/quad_text.h"
#include "support/random_graph.h"
#include "vmrecords.h"

namespace {

// Bit patterns, not values: constant() copies them unchanged into a cell. It draws with below(16),
// so a new entry here needs that bound raised too.
const uint32_t kFloats[] = {0x00000000, 0x80000000, 0x3f800000, 0xbf800000, 0x40000000, 0x3e800000,
                            0x7fc00000, 0x7f800000, 0xff800000, 0x00000001, 0x00800000, 0x7f7fffff,
                            0x4f000000, 0xcf000001, 0x40400000, 0x3f8ccccd};
// Also 16 entries drawn by constant(), which splits each into two 32-bit words, the high word
// first.
const uint64_t kDoubles[] = {0x0000000000000000, 0x8000000000000000, 0x3ff0000000000000, 0xbff0000000000000,
                             0x4000000000000000, 0x3fd0000000000000, 0x7ff8000000000000, 0x7ff0000000000000,
                             0xfff0000000000000, 0x0000000000000001, 0x0010000000000000, 0x7fefffffffffffff,
                             0x41e0000000000000, 0xc1e0000000200000, 0x4008000000000000, 0x3fb999999999999a};
// 65535 and 65536 lie on either side of the immediate limit in constant(): the first is encoded in
// the operand, the second in a memory cell. The draw there is below(10).
const int64_t kLongs[] = {0, 1, -1, 65535, 65536, -65536, int64_t(1) << 40, INT64_MIN, INT64_MAX, 0x123456789abcLL};
// Chosen to reach each int encoding of constant(): 7 is an immediate, -7 a negated immediate, and
// 65536, -65536 and the two extremes need the constant field. The draw there is below(13).
const int32_t kInts[] = {0, 1, -1, 2, 7, -7, 31, 32, 65535, 65536, -65536, INT32_MIN, INT32_MAX};

// Variables 0 .. locals-1 play the bytecode locals, the others compiler variables: a block reads a
// compiler variable only after writing it, so that none is live where a block starts (as at a
// transfer point, where the interpreter hands over the bytecode locals only).
struct Gen {
  minfo *mi;
  // The code's choices all come from this stream, so one seed gives the same method each time;
  // check_seed relies on that to get two equal copies.
  RefRng rng;
  int width;
  // Variables 0 .. params-1 are loaded from the arguments by entry().
  int params;
  std::vector<uint8_t> type;  // per variable: QT_INT, QT_LONG, QT_FLOAT, QT_DOUBLE, QT_REF
  int locals = 0;
  std::vector<bool> written;  // compiler variables written so far in the current block

  // A blank quadruple in the method's work memory. It gets no destination here, so quadruples
  // without a result simply leave slot 0 alone.
  cattr *fresh(unsigned op) {
    auto *c = static_cast<cattr *>(jit_wmem_alloc(1, mi->wmem, sizeof(cattr)));
    memset(static_cast<void *>(c), 0, sizeof *c);
    c->word0 = op;
    c->pc = -1;
    // Quadruples that may raise later replace the top four bits and keep the low twelve.
    c->oflags = OF_EXC_NIBBLE;
    c->mb = mi->mb;
    // After the memset each slot would name variable 0, so the register has to be marked as none
    // explicitly.
    for (opnd &s : c->slot) s.reg = OPND_REG_NONE;
    return c;
  }
  // Changes the source count alone, so it can be called before or after the exception bits are
  // set; quad() does both.
  void set_n(cattr *c, unsigned n) { c->oflags = uint16_t((c->oflags & ~OF_NSRC_MASK) | n); }
  void reg(opnd &o, uint8_t t, int v) {
    o.kind = quad_kind(t, QF_REG);
    o.reg = uint16_t(v);
  }
  bool readable(int v) const { return v < locals || written[v]; }
  // A variable of type t that may be read here.
  int var_of(uint8_t t) {
    // Random tries spread the choice. The scan below makes sure that a readable variable of the
    // type is found if there is one, however rare it is.
    for (int tries = 0; tries < 40; tries++) {
      const int v = rng.below(width);
      if (type[v] == t && readable(v)) return v;
    }
    for (int v = 0; v < width; v++)
      if (type[v] == t && readable(v)) return v;
    // Not reached for the five types in use: generate() gives variables 3 to 7 one type each, and
    // these are bytecode locals, which are always readable.
    return -1;
  }
  void wrote(int v) {
    if (v >= 0 && v < width) written[v] = true;
  }
  uint8_t some_type() {
    // Out of 100: 35 int, 20 long, 15 float, 15 double and 15 reference.
    const int p = rng.below(100);
    return p < 35 ? QT_INT : p < 55 ? QT_LONG : p < 70 ? QT_FLOAT : p < 85 ? QT_DOUBLE : QT_REF;
  }
  static unsigned move_of(uint8_t t) {
    switch (t) {
      case QT_LONG: return OPC_LMOVE;
      case QT_FLOAT: return OPC_FMOVE;
      case QT_DOUBLE: return OPC_DMOVE;
      case QT_REF: return OPC_AMOVE;
      default: return OPC_IMOVE;
    }
  }
  static unsigned putstatic_of(uint8_t t) {
    switch (t) {
      case QT_LONG: return OPC_LPUTSTATIC;
      case QT_FLOAT: return OPC_FPUTSTATIC;
      case QT_DOUBLE: return OPC_DPUTSTATIC;
      case QT_REF: return OPC_APUTSTATIC;
      default: return OPC_IPUTSTATIC;
    }
  }
  // A constant into the first source of c, of type t.
  void constant(cattr *c, uint8_t t) {
    opnd &o = c->slot[1];
    switch (t) {
      case QT_INT: {
        // Half the draws come from the table of special values, the others from -100 to 99.
        const int32_t k = rng.percent(50) ? kInts[rng.below(13)] : rng.below(200) - 100;
        // The operand holds 16 unsigned bits. So 100 becomes an immediate 100, -7 a negated
        // immediate 7, and 65536 goes into the constant field as the value itself. INT32_MIN takes
        // the last way too, so the negation cannot overflow.
        if (k >= 0 && k <= 65535) o.kind = quad_kind(QT_INT, QF_IMM), o.reg = uint16_t(k);
        else if (k < 0 && k >= -65535) o.kind = quad_kind(QT_INT, QF_NIMM), o.reg = uint16_t(-k);
        else o.kind = quad_kind(QT_INT, QF_CONST), c->constant = uint64_t(int64_t(k)), c->cflags |= CF_CONST_OPERAND;
        break;
      }
      case QT_LONG: {
        const int64_t k = kLongs[rng.below(10)];
        if (k >= 0 && k <= 65535) {
          // A small long is written as an int immediate; there is no negated form here, so -1
          // already needs a cell.
          o.kind = quad_kind(QT_INT, QF_IMM), o.reg = uint16_t(k);
        } else {
          auto *cell = static_cast<int64_t *>(jit_wmem_alloc(1, mi->wmem, 8));
          *cell = k;
          o.kind = quad_kind(QT_LONG, QF_CONST);
          // For long, float and double the constant field holds the address of a cell, unlike the
          // int case, where it holds the value. The cell comes from the method's work memory.
          c->constant = reinterpret_cast<uint64_t>(cell);
          c->cflags |= CF_CONST_OPERAND;
        }
        break;
      }
      case QT_FLOAT: case QT_DOUBLE: {
        auto *cell = static_cast<uint32_t *>(jit_wmem_alloc(1, mi->wmem, 8));
        if (t == QT_FLOAT) {
          cell[0] = kFloats[rng.below(16)];
        } else {
          const uint64_t b = kDoubles[rng.below(16)];
          // High word first, whatever the host's byte order: 0x3ff0000000000000 is stored as
          // 0x3ff00000 and then 0.
          cell[0] = uint32_t(b >> 32);
          cell[1] = uint32_t(b);
        }
        // Both constant kinds refer to the cell in the same way; drawing either one covers both in
        // the passes.
        o.kind = quad_kind(t, rng.percent(50) ? QF_CONST : QF_CONST2);
        c->constant = reinterpret_cast<uint64_t>(cell);
        c->cflags |= CF_CONST_OPERAND;
        break;
      }
      default:
        // Null is the only reference constant; other references come from OPC_NEW or an argument.
        o.kind = quad_kind(QT_REF, QF_IMM);
        o.reg = 0;
        break;
    }
    set_n(c, 1);
  }

  // A source slot of type t: a variable, or an int immediate.
  void source(cattr *c, int k, uint8_t t, bool immediate_ok) {
    if (t == QT_INT && immediate_ok && rng.percent(30)) {
      // The range is -8 to 31. A negative value is stored as its magnitude with the negated kind,
      // so -3 becomes QF_NIMM with 3. Zero is possible, which gives divisions by a literal zero.
      const int32_t v = rng.below(40) - 8;
      c->slot[k].kind = quad_kind(QT_INT, v < 0 ? QF_NIMM : QF_IMM);
      c->slot[k].reg = uint16_t(v < 0 ? -v : v);
      return;
    }
    reg(c->slot[k], t, var_of(t));
  }

  cattr *observe() {
    int v = rng.below(width);
    // The drawn variable may be a compiler variable not yet written in this block; a bytecode
    // local can always be read instead.
    if (!readable(v)) v = rng.below(locals);
    cattr *c = fresh(putstatic_of(type[v]));
    // Tags the store with the variable's number. At most 40 variables exist, so these tags never
    // meet the 100 + v of observe_locals().
    c->subop_h0 = uint16_t(v);
    reg(c->slot[1], type[v], v);
    set_n(c, 1);
    return c;
  }

  cattr *quad() {
    // The destination is drawn first and its type decides which operations are possible. A
    // reference destination fails the arithmetic and conversion tests, so for it every p from 45
    // to 89 ends at the null check.
    const int d = rng.below(width);
    const uint8_t t = type[d];
    const int p = rng.below(100);
    cattr *c;
    if (p < 30) {
      // A copy; an int into a long through I2L, a float into a double through F2D.
      if (t == QT_LONG && rng.percent(30) && var_of(QT_INT) >= 0) {
        c = fresh(OPC_I2L);
        c->subop_h0 = OPU_x2L;
        reg(c->slot[1], QT_INT, var_of(QT_INT));
      } else if (t == QT_DOUBLE && rng.percent(30) && var_of(QT_FLOAT) >= 0) {
        c = fresh(OPC_F2D);
        c->subop_h0 = OPU_x2D;
        reg(c->slot[1], QT_FLOAT, var_of(QT_FLOAT));
      } else {
        c = fresh(move_of(t));
        reg(c->slot[1], t, var_of(t));
      }
      set_n(c, 1);
    } else if (p < 45) {
      c = fresh(move_of(t));
      constant(c, t);
    } else if (p < 75 && t != QT_REF) {
      static const uint16_t kIntOps[] = {OPB_ADD, OPB_SUB, OPB_MUL, OPB_AND, OPB_OR, OPB_XOR, OPB_SHL,
                                         OPB_SHR, OPB_USHR, OPB_MAX, OPB_MIN, OPB_DIV, OPB_REM};
      static const uint16_t kLongOps[] = {OPB_ADD, OPB_SUB, OPB_MUL, OPB_AND, OPB_OR, OPB_XOR, OPB_DIV, OPB_REM};
      static const uint16_t kFpOps[] = {OPB_ADD, OPB_SUB, OPB_MUL, OPB_DIV};
      if (t == QT_INT) {
        c = fresh(OPC_IOP2);
        c->subop_h0 = kIntOps[rng.below(13)];
        // The first source is always a variable; only the second may be an immediate.
        source(c, 1, QT_INT, false);
        source(c, 2, QT_INT, true);
      } else if (t == QT_LONG && rng.percent(25)) {
        // Long shifts have an opcode of their own because the count is an int while the value is a
        // long.
        static const uint16_t kShifts[] = {OPB_SHL, OPB_SHR, OPB_USHR};
        c = fresh(OPC_LOP15);
        c->subop_h0 = kShifts[rng.below(3)];
        source(c, 1, QT_LONG, false);
        source(c, 2, QT_INT, true);
      } else if (t == QT_LONG) {
        c = fresh(OPC_LOP2);
        c->subop_h0 = kLongOps[rng.below(8)];
        source(c, 1, QT_LONG, false);
        source(c, 2, QT_LONG, false);
      } else {
        c = fresh(t == QT_FLOAT ? OPC_FOP2 : OPC_DOP2);
        c->subop_h0 = kFpOps[rng.below(4)];
        source(c, 1, t, false);
        source(c, 2, t, false);
      }
      // Only int and long division can raise. Float and double use the same OPB_DIV but yield an
      // infinity or NaN, so they keep their exception bits.
      if (c->subop_h0 == OPB_DIV || c->subop_h0 == OPB_REM)
        if (t == QT_INT || t == QT_LONG) c->oflags = uint16_t((c->oflags & 0x0fff) | 0x3000);
      set_n(c, 2);
    } else if (p < 85 && t != QT_REF) {
      // A conversion or a compare into d.
      const uint8_t from = some_type();
      // No conversion exists from a reference or from a type to itself. Leaving here also keeps
      // the zero entries of kConv from being used as opcodes.
      if (from == QT_REF || from == t || var_of(from) < 0) return observe();
      // Indexed by source type, then target type, so the layout depends on the numeric values of
      // the QT_ constants, as do kTarget and kLocalCopy.
      static const unsigned kConv[6][6] = {
          {}, {0, 0, 0, OPC_I2L, OPC_I2D, OPC_I2F}, {}, {0, OPC_L2I, 0, 0, OPC_L2D, OPC_L2F},
          {0, OPC_D2I, 0, OPC_D2L, 0, OPC_D2F}, {0, OPC_F2I, 0, OPC_F2L, OPC_F2D, 0}};
      // A compare yields an int, so it is offered only for an int destination; both of its
      // operands have the source type.
      if (t == QT_INT && from != QT_INT && rng.percent(40)) {
        c = fresh(from == QT_LONG ? OPC_LCMP2 : from == QT_FLOAT ? OPC_FCMP2 : OPC_DCMP2);
        c->subop_h0 = from == QT_LONG ? 0 : (rng.percent(50) ? 4 : 6);
        source(c, 1, from, false);
        source(c, 2, from, false);
        set_n(c, 2);
      } else {
        c = fresh(kConv[from][t]);
        static const uint16_t kTarget[6] = {0, OPU_x2I, 0, OPU_x2L, OPU_x2D, OPU_x2F};
        c->subop_h0 = kTarget[t];
        source(c, 1, from, false);
        set_n(c, 1);
      }
    } else if (p < 90 && var_of(QT_REF) >= 0) {
      c = fresh(OPC_NULLCHECK);
      reg(c->slot[1], QT_REF, var_of(QT_REF));
      set_n(c, 1);
      // A null check has no result, so it must not reach the code below that sets and marks d.
      return c;
    } else if (p < 95) {
      // Only an int destination gets a call with a result; for the other types the call is void
      // and returns before d is written.
      c = fresh(t == QT_INT ? OPC_IINVOKE : OPC_VINVOKE);
      c->subop_h0 = uint16_t(1 + rng.below(5));  // the callee: a constant-pool entry
      oprand_node *head = nullptr, *last = nullptr;
      for (int k = rng.below(4); k > 0; k--) {
        const int v = rng.below(width);
        // References and unreadable variables are skipped, not redrawn, so a call may have fewer
        // arguments than drawn, or none.
        if (type[v] == QT_REF || !readable(v)) continue;
        auto *n = static_cast<oprand_node *>(jit_wmem_alloc(1, mi->wmem, sizeof(oprand_node)));
        memset(n, 0, sizeof *n);
        n->kind = quad_kind(type[v], QF_REG);
        n->value = uint16_t(v);
        // Appending at the tail keeps the arguments in the order they were drawn.
        if (last) last->next = n;
        else head = n;
        last = n;
      }
      // The head pointer is laid over the operand slots from slot 1 on. It is copied even when
      // null, since fresh() left register marks there that would otherwise be read as a pointer.
      memcpy(&c->slot[1], &head, sizeof head);
      set_n(c, 3);
      c->oflags = uint16_t((c->oflags & 0x0fff) | 0x3000);
      if (t != QT_INT) return c;
    } else {
      return observe();
    }
    reg(c->slot[0], t, d);
    // Marked only after the sources were chosen, so a compiler variable is not its own source in
    // its first write of the block.
    wrote(d);
    return c;
  }

  // The shapes where an exception must find the old value of a variable: x := a followed by a
  // division into x that raises, and t := a + b; null check; x := t (backward propagation must not
  // move the write of x above the check).
  void raising_shapes(std::vector<cattr *> &code) {
    const int x = var_of(QT_INT) < locals ? var_of(QT_INT) : 0;
    if (rng.percent(50)) {
      cattr *m = fresh(OPC_IMOVE);
      reg(m->slot[1], QT_INT, var_of(QT_INT));
      reg(m->slot[0], QT_INT, x);
      set_n(m, 1);
      cattr *d = fresh(OPC_IOP2);
      d->subop_h0 = rng.percent(50) ? OPB_DIV : OPB_REM;
      source(d, 1, QT_INT, false);
      source(d, 2, QT_INT, false);
      reg(d->slot[0], QT_INT, x);
      set_n(d, 2);
      d->oflags = uint16_t((d->oflags & 0x0fff) | 0x3000);
      code.push_back(m);
      code.push_back(d);
    } else {
      int t = -1;
      for (int v = locals; v < width && t < 0; v++)
        if (type[v] == QT_INT) t = v;
      // Without an int compiler variable the shape cannot be built, and nothing has been added to
      // the code yet.
      if (t < 0) return;
      cattr *a = fresh(OPC_IOP2);
      a->subop_h0 = OPB_ADD;
      source(a, 1, QT_INT, false);
      source(a, 2, QT_INT, true);
      reg(a->slot[0], QT_INT, t);
      set_n(a, 2);
      wrote(t);
      cattr *n = fresh(OPC_NULLCHECK);
      reg(n->slot[1], QT_REF, var_of(QT_REF));
      set_n(n, 1);
      cattr *m = fresh(OPC_IMOVE);
      reg(m->slot[1], QT_INT, t);
      reg(m->slot[0], QT_INT, x);
      set_n(m, 1);
      code.push_back(a);
      code.push_back(n);
      code.push_back(m);
    }
  }

  // A handler's first words: every bytecode local is observed.
  void observe_locals(std::vector<cattr *> &code) {
    for (int v = 0; v < locals; v++) {
      cattr *c = fresh(putstatic_of(type[v]));
      // The offset of 100 separates a handler's observations from the ordinary ones, so a trace
      // shows which of them ran.
      c->subop_h0 = uint16_t(100 + v);
      reg(c->slot[1], type[v], v);
      set_n(c, 1);
      code.push_back(c);
    }
  }

  // The code of block 1: every variable written, the parameters from their arguments.
  std::vector<cattr *> entry() {
    std::vector<cattr *> code;
    static const unsigned kLocalCopy[6] = {0, OPC_ILOCALCOPY, OPC_ALOCALCOPY, OPC_LLOCALCOPY, OPC_DLOCALCOPY,
                                           OPC_FLOCALCOPY};
    // Compiler variables are written here too, but that makes them readable only in the rest of
    // block 1: generate() clears the marks for each block.
    for (int v = 0; v < width; v++) {
      cattr *c;
      if (v < params) {
        c = fresh(kLocalCopy[type[v]]);
        cattr_set_kind(c, 5);
        c->slot[1].kind = quad_kind(type[v], QF_ARG);
        c->slot[1].reg = uint16_t(v);
        set_n(c, 1);
      } else if (type[v] == QT_REF && rng.percent(60)) {
        c = fresh(OPC_NEW);
      } else {
        c = fresh(move_of(type[v]));
        constant(c, type[v]);
      }
      reg(c->slot[0], type[v], v);
      wrote(v);
      code.push_back(c);
    }
    return code;
  }

  // The opcode and the successors come from the random graph and stay as they are; only operands
  // are filled in here. A terminator that needs none, such as a goto, is left alone.
  void terminator(cattr *c, bbattr *bb) {
    switch (cattr_opcode(c)) {
      case OPC_ICMP2: {
        static const uint16_t kConds[] = {2, 3, 4, 5, 6, 7, 9, 10, 11, 12};
        c->subop_h0 = kConds[rng.below(10)];
        source(c, 1, QT_INT, false);
        source(c, 2, QT_INT, true);
        set_n(c, 2);
        break;
      }
      case OPC_SWITCH:
        c->subop_h0 = 0;
        // The lowest case is -1, 0 or 1.
        c->target = uint64_t(int64_t(rng.below(3) - 1));
        // One successor is the default, the others are one case each. With 4 successors and a
        // lowest case of -1 the highest is -1 + 4 - 2 = 1, which gives the three cases -1, 0 and
        // 1.
        c->second = uint64_t(int64_t((int32_t)c->target + (int32_t)bb->n_succ - 2));
        source(c, 1, QT_INT, false);
        set_n(c, 1);
        break;
      case OPC_ATHROW:
        reg(c->slot[1], QT_REF, var_of(QT_REF));
        set_n(c, 1);
        c->oflags = uint16_t((c->oflags & 0x0fff) | 0x1000);
        break;
      default:
        break;
    }
  }
};

// The method's memory belongs to whoever called generate(), who must release it with qt_free().
struct Program {
  minfo *mi = nullptr;
  std::vector<QeValue> args;
  int locals = 0;  // the bytecode locals: variables 0 .. locals - 1
};

// Depends on the seed alone. It takes a random graph, keeps the blocks, edges and terminators, and
// replaces all other code with typed quadruples.
Program generate(uint64_t seed) {
  RandomGraphOptions g;
  g.body_blocks = 4 + int(seed % 11);
  g.handlers = int(seed % 3);
  g.no_successor = 3;
  RandomGraph rg = rg_generate(seed, g);
  Program p;
  p.mi = rg.mi;
  minfo *mi = p.mi;
  // Between 16 and 40 variables, of which the first three are parameters. Seed 30 gives 16 + 5 =
  // 21 variables, and so 10 bytecode locals.
  Gen gen{mi, RefRng{seed * 7919 + 3}, 16 + int(seed % 25), 3, {}, 0, {}};
  gen.locals = gen.width / 2;
  static const uint8_t kEvery[5] = {QT_INT, QT_LONG, QT_FLOAT, QT_DOUBLE, QT_REF};
  for (int v = 0; v < gen.width; v++)
    gen.type.push_back(v == 0 ? uint8_t(QT_INT) : v >= 3 && v < 8 ? kEvery[v - 3] : gen.some_type());
  gen.written.assign(gen.width, false);
  mi->nlocals = uint16_t(gen.width);
  mi->flags |= MI_QUADS;
  uint32_t n_code = 0;
  // The first and the last block of the graph get no code.
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
    bbattr *bb = mi->bbattr[b];
    if (bb->flags & BB_DELETED) continue;
    cattr *last = bb->n_cattr ? bb->cattr[bb->n_cattr - 1] : nullptr;
    cattr *term = last && rq_is_terminator(last) ? last : nullptr;
    std::vector<cattr *> code;
    // Forgetting the writes at each block start is what keeps compiler variables from being live
    // across blocks.
    gen.written.assign(gen.width, false);
    if (b == 1) code = gen.entry();
    if (bb->flags & BB_HANDLER_ENTRY) gen.observe_locals(code);
    code.push_back(gen.observe());
    // Up to six steps; a raising shape counts as one step though it adds two or three quadruples.
    for (int k = gen.rng.below(7); k > 0; k--) {
      if (gen.rng.percent(12)) gen.raising_shapes(code);
      else code.push_back(gen.quad());
    }
    if (term) {
      gen.terminator(term, bb);
      code.push_back(term);
    }
    bb->cattr = static_cast<cattr **>(jit_wmem_alloc(1, mi->wmem, sizeof(cattr *) * (code.size() + 1)));
    for (size_t k = 0; k < code.size(); k++) bb->cattr[k] = code[k];
    bb->n_cattr = uint32_t(code.size());
    bb->cattr_capacity = uint32_t(code.size() + 1);
    n_code += bb->n_cattr;
  }
  // The code was replaced, so the method's total has to be counted anew.
  mi->n_code = n_code;
  p.locals = gen.locals;
  // The border between bytecode locals and compiler variables is held in several fields, and they
  // must agree.
  mi->n_own_locals = uint16_t(p.locals);
  mi->short_lvar_base = uint16_t(p.locals);
  mi->mb->nlocals = uint16_t(p.locals);
  // A separate stream, so a change to the code generator does not shift the argument values.
  RefRng arng{seed * 31 + 17};
  for (int v = 0; v < 3; v++) {
    QeValue a;
    a.defined = true;
    if (gen.type[v] == QT_FLOAT || gen.type[v] == QT_DOUBLE) {
      a.fp = true;
      // Multiples of 1/16 from -62.5 to 62.4375, which a float holds exactly.
      a.d = double(arng.below(2000) - 1000) / 16.0;
      if (gen.type[v] == QT_FLOAT) a.d = float(a.d);
    } else if (gen.type[v] == QT_REF) {
      a.i = arng.percent(50) ? 0 : 0x777000;
    } else {
      // Zero is made frequent so that divisions raise and tests against zero go both ways.
      a.i = arng.percent(30) ? 0 : int64_t(arng.below(2000)) - 1000;
    }
    p.args.push_back(a);
  }
  return p;
}

// Each pass works on what the one before left. The last forward run picks up copies that the
// backward pass exposed or moved. A failed ASSERT leaves only this function, so check_seed() still
// compares the two runs.
void run_passes(minfo *mi, uint32_t flags) {
  dfinfo *df = ref_new_dfinfo(mi, 0x10000);
  mi->dfinfo = df;
  df->flags |= flags;
  Initialize_lvar_characteristics(mi, df);
  ASSERT_EQ(dataflow_Q_copypropa(mi, df, 1), 0);
  ASSERT_EQ(dataflow_Q_copypropa(mi, df, 0), 0);
  ASSERT_EQ(dataflow_Q_bwd_copypropa(mi, df), 0);
  ASSERT_EQ(dataflow_Q_copypropa(mi, df, 0), 0);
}

struct Snapshot {
  uint32_t block;
  bool taken = false;
  std::vector<QeValue> vars;
};
void at_block(void *ctx, uint32_t block, const std::vector<QeValue> &vars) {
  auto *s = static_cast<Snapshot *>(ctx);
  // Only the first arrival is kept; later rounds of a loop must not overwrite it.
  if (!s->taken && block == s->block) {
    s->taken = true;
    s->vars = vars;
  }
}

std::string trace_text(const QeResult &r) {
  std::string s;
  for (const std::string &l : r.trace) s += l + "\n";
  // The error is part of the text, so a run that fails where the other succeeds also counts as a
  // difference.
  return s + (r.ok ? "" : "error: " + r.error + "\n");
}

// The tests put lower bounds on some of these, so that a run in which the passes changed nothing,
// or no target was entered, does not pass unnoticed.
struct Counts {
  int cases = 0, compared = 0, entries = 0, rewritten = 0;
};

void check_seed(uint64_t seed, uint32_t flags, Counts *n) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  if (getenv("PROP_DEBUG")) fprintf(stderr, "seed %llu\n", (unsigned long long)seed);
  {
    // Only graphs the front end can order again (a folded branch rebuilds the order): no handler
    // entry reached by ordinary control flow.
    Program c = generate(seed);
    // Tried on a program of its own, so that the two compared below are still as generated.
    const int ordered = regenerate_dfs_list(c.mi);
    qt_free(c.mi);
    if (!ordered) return;
  }
  // The passes rewrite a method in place, so a stays untouched as the reference and b goes through
  // them.
  Program a = generate(seed), b = generate(seed);
  n->cases++;
  // A transfer-point target: a block with two predecessors or more, neither a handler nor block 1.
  uint32_t target = 0;
  for (uint32_t k = 2; k + 1 < a.mi->n_bb && !target; k++) {
    const bbattr *x = a.mi->bbattr[k];
    // Only seeds divisible by 3 get a target, and the first block that fits is taken.
    if (!(x->flags & (BB_DELETED | BB_HANDLER_ENTRY)) && x->n_pred >= 2 && (seed % 3 == 0)) target = k;
  }
  if (target) {
    // The interpreter's way in: the transfer block, one predecessor more (it makes everything
    // available, so only its edge is modelled).
    for (minfo *m : {a.mi, b.mi}) {
      m->bbattr[target]->flags2 |= BB2_XFER_RESUME;
      // Raises the count without adding an edge. For b this is undone after the passes, because
      // check_pred_counts() would otherwise find one predecessor too many.
      m->bbattr[target]->n_pred++;
    }
  }
  Snapshot snap;
  snap.block = target;
  const QeResult ra = qe_run(a.mi, a.args, 300, nullptr, 200000, target ? at_block : nullptr, &snap);
  if (!ra.ok) {
    // This is a fault of the generator, not of the passes, so it is reported apart and nothing is
    // compared.
    ADD_FAILURE() << "the generated program does not run: " << ra.error;
    qt_free(a.mi);
    qt_free(b.mi);
    return;
  }
  // Taken before the passes run, both to see whether they changed anything and to show in a
  // failure message.
  const std::string before = quad_dump_text(b.mi);
  run_passes(b.mi, flags);
  if (quad_dump_text(b.mi) != before) n->rewritten++;
  if (target) b.mi->bbattr[target]->n_pred--;
  EXPECT_EQ(check_pred_counts(b.mi), "");
  const QeResult rb = qe_run(b.mi, b.args, 300);
  n->compared++;
  EXPECT_EQ(trace_text(rb), trace_text(ra)) << "before:\n" << before << "after:\n" << quad_dump_text(b.mi);
  if (target && snap.taken) {
    // Enter at the target with the bytecode locals of the real run, compiler variables unwritten.
    QeStart st;
    st.block = target;
    st.vars = snap.vars;
    // The interpreter hands over bytecode locals only. If a pass made code at the target depend on
    // a compiler variable from before it, this run would show it.
    for (size_t v = a.locals; v < st.vars.size(); v++) st.vars[v] = QeValue{};
    const QeResult xa = qe_run(a.mi, a.args, 100, &st);
    // The passes may have folded away every path to the target, and then b has no block left to
    // enter.
    if (xa.ok && !(b.mi->bbattr[target]->flags & BB_DELETED)) {
      n->entries++;
      const QeResult xb = qe_run(b.mi, b.args, 100, &st);
      EXPECT_EQ(trace_text(xb), trace_text(xa)) << "entered at B" << target << "\nafter:\n" << quad_dump_text(b.mi);
    }
  }
  qt_free(a.mi);
  qt_free(b.mi);
}

TEST(CopypropaProperty, RandomMethodsDoWhatTheyDidBefore) {
  jit_quadruple_initialize();
  Counts n;
  for (uint64_t seed = 1; seed <= 400; seed++) check_seed(seed, DF_CONST_PROPAGATED | DF_XFER_KILLS_ALL, &n);
  printf("cases %d, compared %d, rewritten %d, transfer entries %d\n", n.cases, n.compared, n.rewritten, n.entries);
  // If few methods were rewritten, equal traces would prove little about the passes.
  EXPECT_GT(n.rewritten, n.compared * 3 / 4);
  // At most 133 of the 400 seeds are divisible by 3, and not each of them has a fitting block that
  // its run reaches.
  EXPECT_GT(n.entries, 20);
}

TEST(CopypropaProperty, TransferTargetsKeepingTheLocalsAndArrayLengths) {
  jit_quadruple_initialize();
  Counts n;
  // Without DF_XFER_KILLS_ALL, facts about bytecode locals survive at a transfer target, so the
  // runs that enter there are the ones that matter and have the lower bound.
  for (uint64_t seed = 1000; seed <= 1300; seed++) check_seed(seed, DF_CONST_PROPAGATED | DF_ARRAY_LENGTHS, &n);
  printf("cases %d, compared %d, rewritten %d, transfer entries %d\n", n.cases, n.compared, n.rewritten, n.entries);
  EXPECT_GT(n.entries, 20);
}

TEST(CopypropaProperty, OnlyCopiesWithoutConstants) {
  jit_quadruple_initialize();
  Counts n;
  // Leaving out DF_CONST_PROPAGATED gives the passes less to rewrite, hence the lower bound of one
  // half instead of three quarters.
  for (uint64_t seed = 2000; seed <= 2150; seed++) check_seed(seed, DF_XFER_KILLS_ALL, &n);
  EXPECT_GT(n.rewritten, n.compared / 2);
}

}  // namespace
