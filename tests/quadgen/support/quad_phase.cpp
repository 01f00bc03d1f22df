// Quadruple methods and the model machine of the quadruple-phase tests (quad_phase.h).
#include "quad_phase.h"

#include <cstring>
#include <limits>
#include <type_traits>

#include "bbattr.h"
#include "host/options.h"
#include "minfo.h"
#include "op_codes.h"
#include "opc_tables.h"
#include "quadgen/quad_dump.h"
#include "quadgen/quad_form.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"
#include "support/dataflow_ref.h"
#include "support/quad_sim.h"
#include "support/quad_text.h"

// Turns quadruple text into methods for the tests and interprets their int and long quadruples on
// a map of register values. qp_build attaches the dataflow record and, for optlevel 0 and up, a
// zeroed compile request, which qp_free releases before it hands the method to qt_free.
// qp_eval_block passes each quadruple to qp_eval_quad, which fetches sources through read,
// computes in 64 bits and narrows the result to the destination's type. Registers are shared
// across the calls, so values must be seeded before the block runs. A failure returns false with
// the reason in *why, which must not be null.
minfo *qp_build(const std::string &text, int optlevel) {
  jit_quadruple_initialize();
  minfo *mi = qt_build(text);
  ref_new_dfinfo(mi, 0x10000);
  if (optlevel >= 0) {
    auto *cr = static_cast<crinfo *>(calloc(1, sizeof(crinfo)));
    cr->mb = mi->mb;
    cr->optlevel = (uint32_t)optlevel;
    mi->crinfo = cr;
  }
  return mi;
}

void qp_free(minfo *mi) {
  // Clearing the field after the free keeps qt_free from seeing a dangling request. The field may
  // already be null when the method was built with a negative optlevel.
  if (!mi) return;
  free(mi->crinfo);
  mi->crinfo = nullptr;
  qt_free(mi);
}

// Each piece between semicolons becomes one indented line, so "a;b" gives two lines. The loop runs
// while at <= size, so empty code or a trailing semicolon still adds a blank line.
std::string qp_method(const std::string &code, int registers) {
  std::string s = registers > 0 ? "registers " + std::to_string(registers) + "\n" : "";
  s += "B1: succ 2\n";
  size_t at = 0;
  while (at <= code.size()) {
    size_t end = code.find(';', at);
    if (end == std::string::npos) end = code.size();
    s += "  " + code.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return s;
}

void qp_set_option(const char *name, bool on) { bg_set_option(name, on); }

// Finds the second newline of the dump and keeps what follows, so methods that differ only in
// those header lines compare equal.
std::string qp_blocks(minfo *mi) {
  std::string s = quad_dump_text(mi);
  size_t at = s.find('\n');
  at = s.find('\n', at + 1);
  return s.substr(at + 1);
}

// Builds with qt_build alone, without dataflow record or compile request, and therefore releases
// with qt_free and not qp_free.
std::string qp_blocks_of(const std::string &text) {
  minfo *mi = qt_build(text);
  std::string s = qp_blocks(mi);
  qt_free(mi);
  return s;
}

namespace {

// The constant word is used as an address in this process. memcpy reads it without needing
// alignment or a matching object type there.
uint64_t load64(uint64_t address) {
  uint64_t v;
  memcpy(&v, reinterpret_cast<const void *>(address), sizeof v);
  return v;
}
uint32_t load32(uint64_t address) {
  uint32_t v;
  memcpy(&v, reinterpret_cast<const void *>(address), sizeof v);
  return v;
}

// Keeps the invariant that int values are stored sign-extended: 2147483648 as an int becomes
// -2147483648, while a long passes unchanged.
int64_t as_type(uint8_t type, int64_t v) { return type == QT_LONG ? v : (int64_t)(int32_t)v; }

bool read(const cattr *q, const opnd &o, const QuadRegs &regs, int64_t *v, std::string *why) {
  const uint8_t type = quad_kind_type(o.kind), form = quad_kind_form(o.kind);
  if (type != QT_INT && type != QT_LONG) {
    *why = "operand type " + std::to_string(type);
    return false;
  }
  switch (form) {
    case QF_REG: {
      // A lookup with find, not operator[], so that a register never written is reported and does
      // not quietly become 0.
      auto it = regs.find(o.reg);
      if (it == regs.end()) {
        *why = "r" + std::to_string(o.reg) + " read before written";
        return false;
      }
      *v = as_type(type, it->second);
      return true;
    }
    case QF_IMM: *v = o.reg; return true;
    // The field holds the magnitude and is widened before negation, so a stored 5 reads as -5.
    case QF_NIMM: *v = -(int64_t)o.reg; return true;
    case QF_CONST:
      // A long constant word of 0 or 1 is the value itself; a larger one is the address of the
      // 8-byte value. An int constant sits in the low 32 bits of the word.
      if (type == QT_LONG) *v = q->constant <= 1 ? (int64_t)q->constant : (int64_t)load64(q->constant);
      else *v = (int64_t)(int32_t)(uint32_t)q->constant;
      return true;
    // Here the word is an address for both types, with no exception for small values.
    case QF_CONST2:
      *v = type == QT_LONG ? (int64_t)load64(q->constant) : (int64_t)(int32_t)load32(q->constant);
      return true;
    default:
      *why = "operand form " + std::to_string(form);
      return false;
  }
}

}  // namespace

bool qp_eval_quad(const cattr *q, QuadRegs &regs, std::string *why) {
  // A removed quadruple counts as success and leaves the registers alone, so a rewritten block can
  // be run without being compacted first.
  if (q->oflags & OF_REMOVED) return true;
  const unsigned op = cattr_opcode(q);
  const opnd &d = q->slot[0];
  const uint8_t dt = quad_kind_type(d.kind);
  if (quad_kind_form(d.kind) != QF_REG || (dt != QT_INT && dt != QT_LONG)) {
    *why = std::string("destination of ") + OPC_names[op];
    return false;
  }
  int64_t a = 0, b = 0, r = 0;
  switch (op) {
    case OPC_IMOVE: case OPC_LMOVE: case OPC_I2L: case OPC_L2I:
      if (!read(q, q->slot[1], regs, &a, why)) return false;
      // Only the narrowing move changes the value: 0x100000005 becomes 5. The widening move needs
      // no work because read already sign-extended the int.
      r = op == OPC_L2I ? (int64_t)(int32_t)a : a;
      break;
    case OPC_IOP1: case OPC_LOP1:
      if (!read(q, q->slot[1], regs, &a, why)) return false;
      // The type passed on is that of the source operand, not of the destination.
      if (!qs_int_op1(q->subop_h0, quad_kind_type(q->slot[1].kind), a, &r)) {
        *why = "sub-operation " + std::to_string(q->subop_h0);
        return false;
      }
      break;
    case OPC_IOP2: {
      if (!read(q, q->slot[1], regs, &a, why) || !read(q, q->slot[2], regs, &b, why)) return false;
      int32_t ir;
      // Both operands are cut to 32 bits and the int32_t form is used, so the operation works at
      // int width and not on the 64-bit values held in the map.
      if (!qs_int_op2<int32_t>(q->subop_h0, (int32_t)a, (int32_t)b, &ir)) {
        *why = "int sub-operation " + std::to_string(q->subop_h0);
        return false;
      }
      r = ir;
      break;
    }
    case OPC_LOP2: case OPC_LOP15:
      if (!read(q, q->slot[1], regs, &a, why) || !read(q, q->slot[2], regs, &b, why)) return false;
      if (!qs_int_op2<int64_t>(q->subop_h0, a, b, &r)) {
        *why = "long sub-operation " + std::to_string(q->subop_h0);
        return false;
      }
      break;
    default:
      *why = std::string("opcode ") + OPC_names[op];
      return false;
  }
  // The write comes after both sources are read, so the destination may also be a source. Every
  // failing path returns earlier and leaves the registers as they were.
  regs[d.reg] = as_type(dt, r);
  return true;
}

// Stops at the first quadruple that fails; the register writes of those before it remain.
bool qp_eval_block(const minfo *, const bbattr *bb, QuadRegs &regs, std::string *why) {
  for (uint32_t i = 0; i < bb->n_cattr; i++)
    if (!qp_eval_quad(bb->cattr[i], regs, why)) return false;
  return true;
}
