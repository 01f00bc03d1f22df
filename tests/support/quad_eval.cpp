// The quadruple evaluator of the property tests (quad_eval.h).
#include "support/quad_eval.h"

#include <cmath>
#include <cstring>

#include "bbattr.h"
#include "minfo.h"
#include "op_codes.h"
#include "quadgen/quad_dump.h"
#include "quadgen/quad_form.h"
#include "support/quad_sim.h"

float qe_long_to_float(int64_t v) {
  // Round to nearest, ties to even, from the exact integer: the magnitude's top 24 bits and the
  // bits below them.
  if (v == 0) return 0.0f;
  // The magnitude is formed in unsigned arithmetic, so the smallest long, which has no positive
  // counterpart, gives 2^63 without overflow.
  const bool neg = v < 0;
  uint64_t m = neg ? 0 - (uint64_t)v : (uint64_t)v;
  int top = 63;
  while (!(m >> top)) top--;
  // Below 2^24 the magnitude fits a float's 24 significant bits, so there is nothing to round.
  if (top < 24) {
    const float f = (float)m;  // exact
    return neg ? -f : f;
  }
  // Keeps 24 bits in q. For 16777217 drop is 1, q is 8388608 and rest equals half; q is even, so
  // it stays and the result is 16777216. For 16777219 q is 8388609, odd, so it goes up and the
  // result is 16777220.
  const int drop = top - 23;
  uint64_t q = m >> drop;
  const uint64_t rest = m & ((uint64_t(1) << drop) - 1), half = uint64_t(1) << (drop - 1);
  if (rest > half || (rest == half && (q & 1))) q++;
  // Rounding may carry q to 2^24, which a float still holds exactly, so the scaling adds no second
  // rounding.
  const float f = std::ldexp((float)q, drop);
  return neg ? -f : f;
}

// Java's conversion: NaN gives 0, values out of range stop at the nearest end, and others lose
// their fraction. The bounds must be tested before the cast, which C++ leaves undefined for values
// that do not fit.
int32_t qe_fp_to_int(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return (int32_t)d;
}

int64_t qe_fp_to_long(double d) {
  if (std::isnan(d)) return 0;
  // As a double this bound is 2^63, since the largest long has no exact double. The >= therefore
  // catches it, and the next smaller double, 2^63 - 1024, is cast without trouble.
  if (d >= 9223372036854775807.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return (int64_t)d;
}

namespace {

uint8_t type_of(uint16_t kind) { return quad_kind_type(kind); }
uint8_t form_of(uint16_t kind) { return quad_kind_form(kind); }
bool fp_type(uint8_t t) { return t == QT_FLOAT || t == QT_DOUBLE; }
bool int_type(uint8_t t) { return t == QT_INT || t == QT_EINT; }

// Reads through memcpy, so the address needs no alignment and no type-punned pointer is used.
uint32_t load32(uint64_t a) {
  uint32_t v;
  memcpy(&v, reinterpret_cast<const void *>(a), 4);
  return v;
}
uint64_t load64(uint64_t a) {
  uint64_t v;
  memcpy(&v, reinterpret_cast<const void *>(a), 8);
  return v;
}
float f_of(uint32_t b) {
  float f;
  memcpy(&f, &b, 4);
  return f;
}
double d_of(uint64_t b) {
  double d;
  memcpy(&d, &b, 8);
  return d;
}

QeValue integral(int64_t v) {
  QeValue x;
  x.defined = true;
  x.i = v;
  return x;
}
// Floats are also held as doubles, which represent each float exactly; read and write round to
// float where the operand's type asks for it.
QeValue floating(double d) {
  QeValue x;
  x.defined = true;
  x.fp = true;
  x.d = d;
  return x;
}

// A value as an observation shows it: integers in decimal, floating values by their bits (a NaN in
// Java's one form, whose sign and payload Java leaves open).
std::string shown(const QeValue &v, uint8_t type) {
  if (!v.fp) return std::to_string(v.i);
  if (std::isnan(v.d)) return "nan";
  char buf[32];
  // Bits show what a decimal print could hide, such as 0.0 against -0.0. A float 1.0 is shown as
  // f3f800000, a double 1.0 as d3ff0000000000000.
  if (type == QT_FLOAT) {
    const float f = (float)v.d;
    uint32_t b;
    memcpy(&b, &f, 4);
    snprintf(buf, sizeof buf, "f%08x", b);
  } else {
    uint64_t b;
    memcpy(&b, &v.d, 8);
    snprintf(buf, sizeof buf, "d%016llx", (unsigned long long)b);
  }
  return buf;
}

// Folds one value into a running hash with wrapping arithmetic. The result depends on the order of
// the values, so swapped call arguments give another result.
uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h * 0xff51afd7ed558ccdull;
}

// Runs one method. run goes from block to block, step does one quadruple, and read and write are
// the gates to the variables that check and narrow values by operand type. What the method does to
// the outside collects in r.trace; the first error ends the run.
struct Eval {
  minfo *mi;
  // Kept by reference, so the caller's arguments must live as long as the evaluator.
  const std::vector<QeValue> &args;
  std::vector<QeValue> vars;
  QeResult r;
  const cattr *cur = nullptr;
  uint64_t next_object = 0x1000;

  // Returns false so that callers can leave with it in one statement. Only the first error is
  // kept, with the dump of the quadruple being run, since later ones may just follow from it.
  bool fail(const std::string &why) {
    if (r.ok) {
      r.ok = false;
      r.error = why + ": " + (cur ? quad_dump_attr(mi, cur) : std::string("-"));
    }
    return false;
  }

  // The value of an operand as its type reads it.
  bool read(const cattr *q, uint16_t kind, uint16_t reg, QeValue *out) {
    const uint8_t t = type_of(kind);
    QeValue v;
    switch (form_of(kind)) {
      case QF_REG:
        // A variable must have been written, or given by the start state, before it is read; this
        // catches a definition that was wrongly removed or moved.
        if (reg >= vars.size() || !vars[reg].defined) return fail("read of an unwritten variable r" + std::to_string(reg));
        v = vars[reg];
        break;
      case QF_ARG:
        // The low byte of the register field is the argument's index; the upper bits are ignored.
        if ((reg & 0xff) >= args.size()) return fail("argument beyond the arguments");
        v = args[reg & 0xff];
        break;
      case QF_IMM: case QF_NIMM: {
        if (fp_type(t)) return fail("a floating immediate");
        // A negative immediate stores its magnitude: 5 in the register field reads as -5.
        v = integral(form_of(kind) == QF_IMM ? (int64_t)reg : -(int64_t)reg);
        break;
      }
      case QF_CONST: case QF_CONST2: {
        const bool pointer = form_of(kind) == QF_CONST2;
        switch (t) {
          case QT_INT: case QT_EINT:
            // The two constant forms differ here: one has the int in the field itself, the other
            // the address of its four bytes.
            v = integral(pointer ? (int32_t)load32(q->constant) : (int32_t)(uint32_t)q->constant);
            break;
          case QT_LONG:
            // Some long constants are not addresses: 0 gives 0, and 1 and all ones give 1. Any
            // other field is the address of the eight bytes, in both constant forms.
            if (q->constant == 0) v = integral(0);
            else if (q->constant == 1 || q->constant == ~uint64_t(0)) v = integral(1);
            else v = integral((int64_t)load64(q->constant));
            break;
          case QT_FLOAT: v = floating(f_of(load32(q->constant))); break;
          case QT_DOUBLE: v = floating(d_of(load64(q->constant))); break;
          default: v = integral((int64_t)q->constant); break;
        }
        break;
      }
      default:
        return fail("operand form " + std::to_string(form_of(kind)) + " not modelled");
    }
    // An integer and a floating value are never converted silently into each other, so an operand
    // whose type does not fit its variable shows up as an error.
    if (fp_type(t) != v.fp) return fail("a value read as the other kind of number");
    // An int operand over a long value takes its low 32 bits, sign-extended: 0x100000005 reads as
    // 5.
    if (int_type(t)) v.i = (int32_t)v.i;
    if (t == QT_FLOAT) v.d = (float)v.d;
    *out = v;
    return true;
  }
  bool write(const cattr *q, QeValue v) {
    const opnd &d = q->slot[0];
    // A quadruple without a register destination is accepted and its value dropped.
    if (form_of(d.kind) != QF_REG) return true;
    const uint8_t t = type_of(d.kind);
    if (fp_type(t) != v.fp) return fail("a value written as the other kind of number");
    if (int_type(t)) v.i = (int32_t)v.i;
    if (t == QT_FLOAT) v.d = (float)v.d;
    if (d.reg >= vars.size()) return fail("destination beyond the variables");
    vars[d.reg] = v;
    return true;
  }

  // One quadruple: false when the run must stop (error); *exc the name of an exception raised,
  // *next the block to continue with (-1: the next quadruple), *done the method finished.
  bool step(const cattr *q, const bbattr *bb, const char **exc, int64_t *next, bool *done) {
    cur = q;
    const unsigned op = cattr_opcode(q);
    const unsigned sub = q->subop_h0;
    const unsigned ns = q->oflags & OF_NSRC_MASK;
    QeValue a, b;
    // Sources are fetched before any write, so a destination may name the same variable as a
    // source. With a count of 3 nothing is read here; a call reads its operand list itself.
    if (ns >= 1 && ns <= 2 && !read(q, q->slot[1].kind, q->slot[1].reg, &a)) return false;
    if (ns == 2 && !read(q, q->slot[2].kind, q->slot[2].reg, &b)) return false;
    const uint8_t dt = type_of(q->slot[0].kind);
    // When the branch is not taken, control goes to the successor that is not the target: target 7
    // with successors 7 and 4 goes to 4. With a single successor both ways lead there.
    auto branch = [&](bool taken) {
      const int32_t t = (int32_t)(uint32_t)q->target;
      if (taken) {
        *next = t;
      } else {
        const int32_t s0 = bb->succ[0] < 0 ? -bb->succ[0] : bb->succ[0];
        const int32_t s1 = bb->n_succ > 1 ? (bb->succ[1] < 0 ? -bb->succ[1] : bb->succ[1]) : s0;
        *next = s0 != t ? s0 : s1;
      }
      return true;
    };
    auto cond = [&](int c, bool uns, uint64_t ua, uint64_t ub, int64_t sa, int64_t sb, bool *ok) {
      switch (c) {
        case 2: return sa == sb;
        case 3: return sa != sb;
        case 4: return uns ? ua < ub : sa < sb;
        case 5: return uns ? ua <= ub : sa <= sb;
        case 6: return uns ? ua > ub : sa > sb;
        case 7: return uns ? ua >= ub : sa >= sb;
        default: *ok = false; return false;
      }
    };
    auto icond = [&](int c, int64_t x, int64_t y, bool wide, bool *ok) {
      // Conditions 9 to 12 are the unsigned forms of 4 to 7, hence the 5 taken off. For ints the
      // values are cut to 32 bits first, so -1 compares as 4294967295 and not as a 64-bit number.
      if (c >= 9 && c <= 12) {
        const uint64_t ux = wide ? (uint64_t)x : (uint32_t)x, uy = wide ? (uint64_t)y : (uint32_t)y;
        return cond(c - 5, true, ux, uy, x, y, ok);
      }
      return cond(c, false, 0, 0, x, y, ok);
    };
    switch (op) {
      case OPC_OTHERS:
        if (cattr_kind(q) == OTHERS_RETURN) {
          r.trace.push_back("return");
          *done = true;
          return true;
        }
        if (cattr_kind(q) == OTHERS_NOP) return true;
        return fail("not modelled");
      case OPC_IMOVE: case OPC_LMOVE: case OPC_FMOVE: case OPC_DMOVE: case OPC_AMOVE: case OPC_EMOVE:
      case OPC_ILOCALCOPY: case OPC_LLOCALCOPY: case OPC_FLOCALCOPY: case OPC_DLOCALCOPY:
      case OPC_ALOCALCOPY:
        return write(q, a);
      case OPC_I2L: return write(q, integral(a.i));
      case OPC_L2I: return write(q, integral((int32_t)a.i));
      case OPC_I2F: return write(q, floating((float)(int32_t)a.i));
      case OPC_I2D: return write(q, floating((double)(int32_t)a.i));
      // Uses the integer-based rounding above. Going through a double would round twice and can
      // give a neighbouring float.
      case OPC_L2F: return write(q, floating(qe_long_to_float(a.i)));
      case OPC_L2D: return write(q, floating((double)a.i));
      case OPC_F2D: return write(q, floating(a.d));
      case OPC_D2F: return write(q, floating((float)a.d));
      case OPC_F2I: case OPC_D2I: return write(q, integral(qe_fp_to_int(a.d)));
      case OPC_F2L: case OPC_D2L: return write(q, integral(qe_fp_to_long(a.d)));
      case OPC_IOP1: case OPC_LOP1: {
        const bool wide = op == OPC_LOP1;
        // Besides negation, each width accepts only the conversion to its own type; anything else
        // stops the run as an error rather than giving a guessed value.
        if (sub != OPU_NEG && sub != (wide ? OPU_x2L : OPU_x2I)) return fail("not modelled");
        int64_t v;
        if (!qs_int_op1(sub, type_of(q->slot[1].kind), a.i, &v)) return fail("not modelled");
        return write(q, integral(wide ? v : (int32_t)v));
      }
      case OPC_IOP2: case OPC_LOP2: case OPC_LOP15: {
        const bool wide = op != OPC_IOP2;
        // Tested before the operation, as an integer division by zero is undefined in C++. The
        // destination keeps its old value, which a handler may read.
        if ((sub == OPB_DIV || sub == OPB_REM) && b.i == 0) {
          *exc = "ArithmeticException";
          return true;
        }
        int64_t v;
        if (wide) {
          if (!qs_int_op2<int64_t>(sub, a.i, b.i, &v)) return fail("not modelled");
        } else {
          // Computed at int width and then widened, so overflow and the like behave as for an int
          // before the value is stored as 64 bits.
          int32_t w;
          if (!qs_int_op2<int32_t>(sub, (int32_t)a.i, (int32_t)b.i, &w)) return fail("not modelled");
          v = w;
        }
        return write(q, integral(v));
      }
      case OPC_FOP2: case OPC_DOP2: {
        double v;
        if (op == OPC_FOP2) {
          // Narrows the operands first, so the operation itself is a float one; v only carries its
          // result.
          const float x = (float)a.d, y = (float)b.d;
          switch (sub) {
            case OPB_ADD: v = x + y; break;
            case OPB_SUB: v = x - y; break;
            case OPB_MUL: v = x * y; break;
            case OPB_DIV: v = x / y; break;
            default: return fail("not modelled");
          }
        } else {
          switch (sub) {
            case OPB_ADD: v = a.d + b.d; break;
            case OPB_SUB: v = a.d - b.d; break;
            case OPB_MUL: v = a.d * b.d; break;
            case OPB_DIV: v = a.d / b.d; break;
            default: return fail("not modelled");
          }
        }
        return write(q, floating(v));
      }
      case OPC_FOP1: case OPC_DOP1:
        if (sub == OPU_NEG) return write(q, floating(-a.d));
        if (sub == OPU_ABS) return write(q, floating(std::fabs(a.d)));
        return fail("not modelled");
      case OPC_LCMP2: return write(q, integral(a.i < b.i ? -1 : a.i == b.i ? 0 : 1));
      case OPC_FCMP2: case OPC_DCMP2: {
        int v;
        // A NaN on either side is unordered. Java has one compare that answers 1 and one that
        // answers -1, and sub 6 selects the former.
        if (std::isnan(a.d) || std::isnan(b.d)) v = sub == 6 ? 1 : -1;
        else v = a.d < b.d ? -1 : a.d == b.d ? 0 : 1;
        return write(q, integral(v));
      }
      case OPC_ICMP1: case OPC_ACMP1: {
        bool ok = true;
        // A reference is reduced to 0 or 1 before the compare with zero, because the narrow form
        // looks at 32 bits and could lose the upper half of an address.
        const bool t = icond((int)sub, op == OPC_ICMP1 ? (int32_t)a.i : (a.i != 0), 0, false, &ok);
        if (!ok) return fail("condition not modelled");
        return branch(t);
      }
      case OPC_ICMP2: case OPC_ACMP2: case OPC_LCMP2_JMP: {
        bool ok = true;
        const bool wide = op != OPC_ICMP2;
        const bool t = icond((int)sub, wide ? a.i : (int32_t)a.i, wide ? b.i : (int32_t)b.i, wide, &ok);
        if (!ok) return fail("condition not modelled");
        return branch(t);
      }
      case OPC_GOTO:
        *next = (int64_t)q->target;
        return true;
      case OPC_SWITCH: {
        if (sub != 0) return fail("a lookup switch");
        const int32_t low = (int32_t)(uint32_t)q->target, high = (int32_t)(uint32_t)q->second;
        const int32_t k = (int32_t)a.i;
        // Successor 0 is the default and case low stands at 1. With low 3 and high 5, key 4 takes
        // successor 2 and key 9 takes successor 0. The subtraction is done in 64 bits, so a wide
        // key range cannot overflow.
        const int64_t pos = k < low || k > high ? 0 : (int64_t)k - low + 1;
        if (pos >= bb->n_succ) return fail("switch successor beyond the block's");
        *next = bb->succ[pos] < 0 ? -bb->succ[pos] : bb->succ[pos];
        return true;
      }
      case OPC_IRETURN: case OPC_LRETURN: case OPC_FRETURN: case OPC_DRETURN: case OPC_ARETURN:
        // The opcode says what is returned: an int or a float operand may feed a long or a double.
        r.trace.push_back("return " + shown(a, op == OPC_FRETURN ? QT_FLOAT : QT_DOUBLE));
        *done = true;
        return true;
      case OPC_ATHROW:
        *exc = "Throw";
        return true;
      case OPC_NEW:
        // Objects are just numbers, 4096 first and 16 apart, so they are never null and are named
        // by order of allocation. Two runs agree only if they allocate in the same order.
        r.trace.push_back("new " + std::to_string(next_object));
        if (!write(q, integral((int64_t)next_object))) return false;
        next_object += 0x10;
        return true;
      case OPC_NULLCHECK:
        if (a.i == 0) *exc = "NullPointerException";
        return true;
      case OPC_SIZECHECK:
        // The first source is the index, the second the length; a negative index fails as well as
        // one equal to the length.
        if (!((int32_t)a.i >= 0 && (int32_t)a.i < (int32_t)b.i)) *exc = "ArrayIndexOutOfBoundsException";
        return true;
      case OPC_IPUTSTATIC: case OPC_LPUTSTATIC: case OPC_FPUTSTATIC: case OPC_DPUTSTATIC: case OPC_APUTSTATIC:
        r.trace.push_back("static " + std::to_string(sub) + " " + shown(a, op == OPC_FPUTSTATIC ? QT_FLOAT : QT_DOUBLE));
        return true;
      case OPC_IINVOKE: case OPC_LINVOKE: case OPC_FINVOKE: case OPC_DINVOKE: case OPC_VINVOKE: {
        if (ns != 3) return fail("a call without an operand list");
        // A call has no body to run: its result is a hash of the sub-operation field and the
        // arguments, so equal calls give equal results in two versions of a method, and a changed
        // argument most likely shows later in the trace.
        uint64_t h = mix(0x51, q->subop_h0);
        std::string line = "call";
        for (const oprand_node *n = quad_oprand_head(const_cast<cattr *>(q)); n; n = n->next) {
          QeValue v;
          if (!read(q, n->kind, n->value, &v)) return false;
          h = mix(h, v.fp ? (std::isnan(v.d) ? 7 : (uint64_t)(int64_t)(v.d * 1024)) : (uint64_t)v.i);
          line += " " + shown(v, type_of(n->kind));
        }
        r.trace.push_back(line);
        if (form_of(q->slot[0].kind) != QF_REG) return true;
        // Gives values from -250 to 250 in steps of 1/8, such as 4000 / 8 - 250 = 250. They are
        // exact in a float too, so storing the result in either type loses nothing.
        if (fp_type(dt)) return write(q, floating((double)(int64_t)(h % 4001) / 8.0 - 250.0));
        return write(q, integral((int64_t)h));
      }
      default:
        return fail("not modelled");
    }
  }

  // The handler that catches an exception raised in bb: the first of its try region's.
  int64_t handler_of(const bbattr *bb) const {
    // Answers -1 when no handler of the method applies; run then records the exception as thrown
    // out of the method.
    if (!(bb->flags & BB_IN_TRY) || bb->try_region < 0 || (uint32_t)bb->try_region >= mi->n_catchframe) return -1;
    const CatchFrameT &f = mi->catchframe[bb->try_region];
    if (f.count <= 0 || !f.records) return -1;
    const uint64_t h = f.records[0].handler;
    if (h >= mi->n_ehandler) return -1;
    return mi->ehandler[h].handler;
  }

  // Stops on an error, at the method's end, when the trace is long enough, or at the step limit.
  // In the last two cases ok stays true and finished false, so a caller can tell a cut run from a
  // complete one.
  void run(uint32_t block, size_t max_trace, uint64_t max_steps,
           void (*at_block)(void *, uint32_t, const std::vector<QeValue> &), void *ctx) {
    int64_t b = block;
    while (r.ok && !r.finished && r.trace.size() < max_trace) {
      // Block 0 and the last block are pads, not code, so a jump to them counts as an error;
      // falling through to the last one is handled below as a normal end.
      if (b <= 0 || (uint64_t)b >= mi->n_bb - 1) {
        fail("a jump out of the method's blocks");
        return;
      }
      const bbattr *bb = mi->bbattr[b];
      if (bb->flags & BB_DELETED) {
        fail("entered a deleted block B" + std::to_string(b));
        return;
      }
      // Called before the block's first quadruple, so the observer sees the variables as they are
      // on entry.
      if (at_block) at_block(ctx, (uint32_t)b, vars);
      int64_t next = -1;
      bool done = false;
      const char *exc = nullptr;
      // Ends at the first quadruple that jumps, returns or raises; later ones in the block are not
      // run.
      for (uint32_t i = 0; i < bb->n_cattr && next < 0 && !done && !exc; i++) {
        const cattr *q = bb->cattr[i];
        if (q->oflags & OF_REMOVED) continue;
        // Removed quadruples are skipped above and do not count towards the limit.
        if (++r.steps > max_steps) return;
        if (!step(q, bb, &exc, &next, &done)) return;
      }
      if (done) {
        r.finished = true;
        return;
      }
      if (exc) {
        const int64_t h = handler_of(bb);
        if (h < 0) {
          r.trace.push_back(std::string("throws ") + exc);
          r.finished = true;
          return;
        }
        // The handler's block id becomes part of the trace, so two runs that catch in differently
        // numbered blocks compare as different.
        r.trace.push_back(std::string("catch ") + exc + " in B" + std::to_string(h));
        next = h;
      }
      if (next < 0) {
        // Falls through to the first successor; a block without one ends the method.
        const uint32_t ns = bb_n_succ(mi, bb);
        if (ns == 0 || (uint32_t)(bb->succ[0] < 0 ? -bb->succ[0] : bb->succ[0]) == mi->n_bb - 1) {
          r.trace.push_back("end");
          r.finished = true;
          return;
        }
        next = bb->succ[0] < 0 ? -bb->succ[0] : bb->succ[0];
      }
      b = next;
    }
  }
};

}  // namespace

QeResult qe_run(minfo *mi, const std::vector<QeValue> &args, size_t max_trace, const QeStart *start,
                uint64_t max_steps, void (*at_block)(void *, uint32_t, const std::vector<QeValue> &),
                void *ctx) {
  Eval e{mi, args, {}, {}};
  // Variables begin undefined rather than zero, so a read before any write is reported by
  // Eval::read.
  e.vars.assign(mi->nlocals, QeValue{});
  // The normal entry is the first successor of pad block 0, or block 1 if it has none; a start
  // state overrides this below.
  uint32_t block = mi->bbattr[0]->n_succ ? (uint32_t)mi->bbattr[0]->succ[0] : 1;
  if (start) {
    block = start->block;
    // Copies as many values as both sides have; variables beyond the given ones stay undefined.
    for (size_t v = 0; v < start->vars.size() && v < e.vars.size(); v++) e.vars[v] = start->vars[v];
  }
  e.run(block, max_trace, max_steps, at_block, ctx);
  return e.r;
}
