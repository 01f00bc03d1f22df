// A test interpreter for hand-built bytecode-level methods, with Java int semantics (the tests' one
// copy of the arithmetic, support/quad_sim.h): it runs the
// code attributes of a compile context's blocks (int locals, int arrays, int and long arithmetic,
// compares, jumps, switches) and records what a program observably does (the blocks it enters,
// its stores, its exceptions), and, while it runs, whether every fact a bytecode pass wrote into a
// record holds for the values the record sees:
//   - a range annotation (bit 31 of word0 on OPC_ILOAD, OPC_ISTORE, OPC_IOP2; the range in the high
//     halves of the target word and of the word after the pc) holds the value loaded, stored or
//     computed;
//   - the operand-sign marks (0x200000 first operand, 0x800000 second) of OPC_IOP2, OPC_IOP1 and
//     OPC_ICMP2 hold non-negative operands;
//   - an element access with the index-tested mark (0x1000000) is inside its array.
// Two runs of a program before and after a pass must observe the same; a run that breaks a fact
// lists it in `violations`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bbattr.h"
#include "cond_code.h"
#include "minfo.h"
#include "op_codes.h"
#include "support/quad_sim.h"

struct BcInterp {
  const minfo *mi;
  std::vector<int64_t> locals;             // ints; an array local holds its handle (index + 1)
  std::vector<std::vector<int32_t>> arrays;
  std::vector<std::string> events;         // what the program observably did
  std::vector<std::string> violations;     // facts of the records that a value broke
  uint32_t fuel = 400;                     // blocks entered before the run stops
  uint64_t annotated = 0, signed_ops = 0, tested = 0;  // facts that were checked

  BcInterp(const minfo *m, std::vector<int64_t> init) : mi(m), locals(std::move(init)) {
    locals.resize(m->nlocals, 0);
  }

  static int32_t wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

  void fact(const cattr *c, uint32_t b, uint32_t i, const char *what, int64_t v) {
    violations.push_back("B" + std::to_string(b) + "#" + std::to_string(i) + " " + what + " " + std::to_string(v));
    (void)c;
  }
  void range_check(const cattr *c, uint32_t b, uint32_t i, int32_t v) {
    if (!(c->word0 & 0x80000000u)) return;
    annotated++;
    const int32_t lo = int32_t(c->target >> 32), hi = int32_t(c->ref >> 32);
    if (v < lo || v > hi)
      fact(c, b, i, ("outside [" + std::to_string(lo) + "," + std::to_string(hi) + "]:").c_str(), v);
  }
  void sign_check(const cattr *c, uint32_t b, uint32_t i, bool has1, int32_t first, bool has2, int32_t second) {
    if (has1 && (c->word0 & 0x200000)) {
      signed_ops++;
      if (first < 0) fact(c, b, i, "first operand negative:", first);
    }
    if (has2 && (c->word0 & 0x800000)) {
      signed_ops++;
      if (second < 0) fact(c, b, i, "second operand negative:", second);
    }
  }

  static bool decide(uint32_t cond, int32_t a, int32_t b) {
    switch (cond & COND_MASK) {
      case COND_EQ: return a == b;
      case COND_NE: return a != b;
      case COND_LT: return a < b;
      case COND_LE: return a <= b;
      case COND_GT: return a > b;
      case COND_GE: return a >= b;
      default: return false;
    }
  }

  std::vector<int32_t> *array_of(int64_t handle) {
    return handle > 0 && uint64_t(handle) <= arrays.size() ? &arrays[handle - 1] : nullptr;
  }

  // Runs from block `start` until a return, an exception, a record it does not know, or the fuel
  // runs out.
  void run(uint32_t start) {
    uint32_t b = start;
    std::vector<int64_t> st;
    auto pop = [&](bool *has) -> int64_t {
      if (st.empty()) {
        *has = false;
        return 0;
      }
      *has = true;
      int64_t v = st.back();
      st.pop_back();
      return v;
    };
    while (fuel-- > 0) {
      if (b == 0 || b + 1 >= mi->n_bb) {
        events.push_back("exit");
        return;
      }
      events.push_back("B" + std::to_string(b));
      const bbattr *bb = mi->bbattr[b];
      int64_t next = bb->n_succ ? bb->succ[0] : -1;
      for (uint32_t i = 0; i < bb->n_cattr; i++) {
        const cattr *c = bb->cattr[i];
        const unsigned op = cattr_opcode(c);
        bool h1 = true, h2 = true;
        switch (op) {
          case OPC_OTHERS:
            if (cattr_kind(c) == 1) {
              events.push_back("return");
              return;
            }
            break;
          case OPC_ILOAD: {
            const int32_t v = wrap(locals[c->subop_h0]);
            range_check(c, b, i, v);
            st.push_back(v);
            break;
          }
          case OPC_ICONST: st.push_back(int32_t(c->constant)); break;
          case OPC_ISTORE: {
            const int32_t v = wrap(pop(&h1));
            range_check(c, b, i, v);
            locals[c->subop_h0] = v;
            events.push_back("s" + std::to_string(c->subop_h0) + "=" + std::to_string(v));
            break;
          }
          case OPC_IINC: {
            locals[c->subop_h0] = wrap(wrap(locals[c->subop_h0]) + int64_t(int16_t(c->subop_h1)));
            events.push_back("s" + std::to_string(c->subop_h0) + "=" + std::to_string(locals[c->subop_h0]));
            break;
          }
          case OPC_IOP2: {
            const int32_t y = wrap(pop(&h2)), x = wrap(pop(&h1));
            sign_check(c, b, i, h1, x, h2, y);
            int32_t r;
            if ((c->subop_h0 == OPB_DIV || c->subop_h0 == OPB_REM) && y == 0) {
              events.push_back("ArithmeticException");
              return;
            }
            if (!qs_int_op2<int32_t>(c->subop_h0, x, y, &r)) {
              events.push_back("unknown operation " + std::to_string(c->subop_h0));
              return;
            }
            range_check(c, b, i, r);
            st.push_back(r);
            break;
          }
          case OPC_IOP1: {
            const int32_t x = wrap(pop(&h1));
            sign_check(c, b, i, h1, x, false, 0);
            int64_t r;
            if (!qs_int_op1(c->subop_h0, 1, x, &r)) {
              events.push_back("unknown operation " + std::to_string(c->subop_h0));
              return;
            }
            st.push_back(wrap(r));
            break;
          }
          case OPC_ICMP1: case OPC_ICMP2: {
            int32_t y = 0;
            if (op == OPC_ICMP2) y = wrap(pop(&h2));
            const int32_t x = wrap(pop(&h1));
            if (op == OPC_ICMP2) sign_check(c, b, i, h1, x, h2, y);
            if (decide(c->subop_h0, x, y)) next = int64_t(c->target);
            break;
          }
          case OPC_GOTO: next = int64_t(c->target); break;
          case OPC_SWITCH: {
            const int32_t k = wrap(pop(&h1));
            const int64_t lo = int32_t(c->target), hi = int32_t(c->second);
            next = (k >= lo && k <= hi) ? bb->succ[k - lo + 1] : bb->succ[0];
            break;
          }
          case OPC_ALOAD: st.push_back(locals[c->subop_h0]); break;
          case OPC_ASTORE: locals[c->subop_h0] = pop(&h1); break;
          case OPC_NEWARRAY: {
            const int32_t n = wrap(pop(&h1));
            if (n < 0) {
              events.push_back("NegativeArraySizeException");
              return;
            }
            arrays.emplace_back(size_t(n), 0);
            st.push_back(int64_t(arrays.size()));
            break;
          }
          case OPC_ARRAYLENGTH: {
            std::vector<int32_t> *a = array_of(pop(&h1));
            st.push_back(a ? int32_t(a->size()) : 0);
            break;
          }
          case OPC_IALOAD: case OPC_IASTORE: {
            int32_t v = 0;
            if (op == OPC_IASTORE) v = wrap(pop(&h1));
            const int32_t k = wrap(pop(&h1));
            std::vector<int32_t> *a = array_of(pop(&h2));
            if (!a) {
              events.push_back("NullPointerException");
              return;
            }
            const bool inside = k >= 0 && uint32_t(k) < a->size();
            if (c->word0 & TM_ARRAY_INDEX_TESTED) {
              tested++;
              if (!inside) fact(c, b, i, "index outside the array:", k);
            }
            if (!inside) {
              events.push_back("ArrayIndexOutOfBoundsException");
              return;
            }
            if (op == OPC_IALOAD) {
              st.push_back((*a)[k]);
            } else {
              (*a)[k] = v;
              events.push_back("a[" + std::to_string(k) + "]=" + std::to_string(v));
            }
            break;
          }
          case OPC_I2L: st.push_back(int64_t(wrap(pop(&h1)))); break;
          case OPC_L2I: st.push_back(wrap(pop(&h1))); break;
          case OPC_LCONST: st.push_back(c->constant == ~uint64_t(0) ? 1 : 0); break;
          case OPC_LOP2: {
            const int64_t y = pop(&h2), x = pop(&h1);
            st.push_back(c->subop_h0 == OPB_AND ? (x & y) : c->subop_h0 == OPB_OR ? (x | y) : x + y);
            break;
          }
          case OPC_LCMP2: {
            const int64_t y = pop(&h2), x = pop(&h1);
            st.push_back(x < y ? -1 : x > y ? 1 : 0);
            break;
          }
          case OPC_DUP: st.push_back(st.empty() ? 0 : st.back()); break;
          case OPC_POP: pop(&h1); break;
          case OPC_SWAP:
            if (st.size() >= 2) std::swap(st[st.size() - 1], st[st.size() - 2]);
            break;
          default:
            events.push_back(std::string("unknown ") + std::to_string(op));
            return;
        }
      }
      if (next < 0) {
        events.push_back("no successor");
        return;
      }
      b = uint32_t(next);
    }
    events.push_back("out of fuel");
  }
};
