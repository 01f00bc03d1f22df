// The quadruple listing of a method (see quad_dump.h).
#include "quadgen/quad_dump.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "bbattr.h"
#include "host/cp_query.h"
#include "minfo.h"
#include "op_codes.h"
#include "opcodes.h"
#include "quadgen/quad_form.h"
#include "vmrecords.h"

namespace {

// Indexed by the type nibble of an operand kind, so the sixteen entries cover whatever a nibble
// can hold and no bounds test is needed. Entry 0 prints as a question mark, and the nibbles 9 to
// 15, which have no QT_ name, print as their own hexadecimal digit.
const char kTypeLetter[16] = {'?', 'i', 'a', 'l', 'd', 'f', 'e', 'm', 'w', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

std::string hex(uint64_t v) {
  char buf[24];
  snprintf(buf, sizeof buf, "0x%" PRIx64, v);
  return buf;
}

// A float or double constant by value: its bit pattern.
std::string const_bits(uint8_t type, uint64_t pointer) {
  // A null entry prints as a question mark instead of being read. The words print in table order,
  // so the double 1.0, entered by quad_gen.cpp as 0x3ff00000 and 0, comes out as
  // 0x3ff0000000000000.
  if (!pointer) return "?";
  const auto *w = reinterpret_cast<const uint32_t *>(pointer);
  char buf[32];
  if (type == QT_DOUBLE) snprintf(buf, sizeof buf, "0x%08x%08x", w[0], w[1]);
  else snprintf(buf, sizeof buf, "0x%08x", w[0]);
  return buf;
}

// Builds the text from the low byte of the kind; flags in the high byte do not show. Kind 0x11
// with halfword 12 gives i:r12, kind 0x14 with halfword 5 gives i:#-5, and kind 0x22 with halfword
// 0x0103 gives a:arg(1,3). A constant's value comes from the attribute's single constant field,
// not from the halfword.
std::string operand(const cattr *c, uint16_t kind, uint16_t reg) {
  const uint8_t type = quad_kind_type(kind), form = quad_kind_form(kind);
  if (type == 0 && form == 0) return "-";
  std::string s(1, kTypeLetter[type]);
  s += ':';
  switch (form) {
    case QF_NONE: return s + "none";
    case QF_REG: return s + "r" + std::to_string(reg);
    case QF_ARG: return s + "arg(" + std::to_string(reg >> 8) + "," + std::to_string(reg & 0xff) + ")";
    case QF_IMM: return s + "#" + std::to_string(reg);
    case QF_NIMM: return s + "#-" + std::to_string(reg);
    case QF_CONST:
    case QF_CONST2:
      if (type == QT_FLOAT || type == QT_DOUBLE)
        return s + (form == QF_CONST ? "pool(" : "own(") + const_bits(type, c->constant) + ")";
      if (type == QT_INT) return s + "=" + std::to_string((int32_t)(uint32_t)c->constant);
      if (type == QT_LONG) {
        // The field holds the value itself (0 or 1), the marker ~0 for the value 1, or the address
        // of a 64-bit constant. The special values must be sorted out before the read because they
        // are not addresses.
        const uint64_t v = c->constant > 1 && c->constant != ~0ull
                               ? *reinterpret_cast<const uint64_t *>(c->constant)
                               : (c->constant == ~0ull ? 1 : c->constant);
        return s + "=" + hex(v);
      }
      return s + "=const";  // references, strings and base addresses: no address is printed
    case QF_RETVAL: return "ret";
    default: return s + "form" + std::to_string(form) + "(" + std::to_string(reg) + ")";
  }
}

std::string marks(uint32_t w0) {
  std::string m;
  if (w0 & TM_ARRAY_BASE_TARGET) m += 'B';
  if (w0 & TM_ARRAY_INDEX_TARGET) m += 'I';
  if (w0 & TM_ARRAY_BASE_TESTED) m += 'b';
  if (w0 & TM_ARRAY_INDEX_TESTED) m += 'i';
  if (w0 & TM_ARRAY_TYPE_TESTED) m += 't';
  return m.empty() ? "" : " [" + m + "]";
}

// For these opcodes the target word holds a block number. Other opcodes keep pointers or register
// numbers there, so an opcode may join this list only if its target really is a block; otherwise
// the listing would print an address and differ from run to run.
bool names_block(unsigned op) {
  return op == OPC_GOTO || op == OPC_ICMP1 || op == OPC_ICMP2 || op == OPC_ACMP1 || op == OPC_ACMP2 ||
         op == OPC_LCMP2_JMP || op == OPC_FCMP2_JMP || op == OPC_DCMP2_JMP || op == OPC_IOP2_JMP ||
         op == OPC_MBCMP_JMP || op == OPC_MTCMP_JMP;
}

// Opcodes that quadruple generation never leaves in place: still present means not converted.
bool stack_only(unsigned op) {
  switch (op) {
    case OPC_ILOAD: case OPC_LLOAD: case OPC_FLOAD: case OPC_DLOAD: case OPC_ALOAD: case OPC_ELOAD:
    case OPC_ISTORE: case OPC_LSTORE: case OPC_FSTORE: case OPC_DSTORE: case OPC_ASTORE: case OPC_ESTORE:
    case OPC_ICONST: case OPC_LCONST: case OPC_FCONST: case OPC_DCONST: case OPC_IINC: case OPC_POP:
    case OPC_POP2: case OPC_DUP: case OPC_DUP2: case OPC_DUPX1: case OPC_DUP2X1: case OPC_DUPX2:
    case OPC_DUP2X2: case OPC_SWAP: case OPC_SIZELOAD: case OPC_EXTRACT_DIV: case OPC_EXTRACT_REM:
    case OPC_STLD:
      return true;
    default:
      return false;
  }
}

// Looks for the traces the rules of quad_gen.cpp leave: a top oflags bit, a source count, a kind
// in some slot, or the 0xFFFF halfword of an empty slot. One trace is enough. The slot test
// matters for OPC_CLSINITIALIZE, whose rule clears the top bits and counts no sources, so only the
// empty halfwords show that it was converted.
bool in_stack_form(const cattr *c) {
  const unsigned op = cattr_opcode(c);
  if (op >= OPC_COUNT || stack_only(op)) return true;
  if ((c->oflags & 0xf000) != 0 || (c->oflags & OF_NSRC_MASK) != 0) return false;
  // Never rewritten: no slot has a kind, and a register halfword still holds a stack position.
  for (int k = 0; k < 3; k++)
    if ((c->slot[k].kind & 0xff) != 0 || c->slot[k].reg == OPND_REG_NONE) return false;
  return true;
}

std::string class_name(const ClassBlock *cb) { return cb && cb->name ? cb->name : "?"; }

// Opcodes whose sub-operation is an arithmetic operation code (OPBU_names).
bool arithmetic(unsigned op) {
  switch (op) {
    case OPC_IOP1: case OPC_IOP2: case OPC_LOP1: case OPC_LOP2: case OPC_LOP15: case OPC_FOP1:
    case OPC_FOP2: case OPC_DOP1: case OPC_DOP2: case OPC_EOP2: case OPC_FOP3: case OPC_DOP3:
      return true;
    default:
      return false;
  }
}

std::string sub_text(unsigned op, const cattr *c) {
  // Sub-operation 0 and codes from OP_CODE_COUNT up print as numbers, which keeps the index into
  // the name table in range.
  std::string first = arithmetic(op) && c->subop_h0 > 0 && c->subop_h0 < OP_CODE_COUNT
                          ? OPBU_names[c->subop_h0]
                          : std::to_string(c->subop_h0);
  return first + "," + std::to_string(c->subop_h1);
}

bool is_invoke(unsigned op) { return op >= OPC_IINVOKE && op <= OPC_ANYINVOKE; }

// The constant pool of the method whose code the quadruple holds, when it has the entry.
uint64_t *pool_with(minfo *mi, const cattr *c, unsigned index) {
  // The attribute's own method comes first because an index means something only in the pool it
  // was taken from. Index 0 and indexes from the count up are refused, so a caller may use the
  // index on the returned pool directly.
  const MethodBlock *mb = c->mb ? c->mb : mi->mb;
  uint64_t *cp = mb && mb->clazz ? mb->clazz->constantpool : nullptr;
  if (!cp || !cp_tags(cp) || index == 0 || index >= cp_count(cp)) return nullptr;
  return cp;
}

// The callee of an invocation as {class}{method}{signature}: its method block, else the names
// remembered for the unresolved entry; "?" for what is not known.
std::string callee_text(minfo *mi, const cattr *c) {
  const char *cls = nullptr, *name = nullptr, *sig = nullptr;
  if (c->constant) {
    const auto *m = reinterpret_cast<const MethodBlock *>(c->constant);
    cls = m->clazz ? m->clazz->name : nullptr;
    name = m->name;
    sig = m->signature;
  } else if (uint64_t *cp = pool_with(mi, c, c->subop_h0)) {
    get_method_name_sig_and_clname(cp_owner(cp), c->subop_h0, mi, nullptr, &name, &sig, &cls);
  }
  auto part = [](const char *t) { return std::string("{") + (t ? t : "?") + "}"; };
  return part(cls) + part(name) + part(sig) + ((c->word0 & CA_UNRESOLVED) ? " unresolved" : "");
}

// The class an OPC_NEW allocates: the resolved class, else the name in its constant-pool entry.
std::string new_class_text(minfo *mi, const cattr *c) {
  // The ref word, the target word and the pool entry are tried in that order; the ref word counts
  // only when the attribute is not marked unresolved.
  if (!(c->word0 & CA_UNRESOLVED) && c->ref) return class_name(reinterpret_cast<const ClassBlock *>(c->ref));
  if (c->target) return class_name(reinterpret_cast<const ClassBlock *>(c->target));
  uint64_t *cp = pool_with(mi, c, c->subop_h0);
  if (!cp) return "?";
  // The resolved tag decides how the entry is read: with it the entry is the address of a class
  // block, without it the entry encodes the index of the class name, which is checked against the
  // pool's count before use.
  if (cp_tags(cp)[c->subop_h0] & CP_RESOLVED) return class_name(reinterpret_cast<const ClassBlock *>(cp[c->subop_h0]));
  unsigned utf8 = cp_unresolved_class_name(cp[c->subop_h0]);
  const char *n = utf8 < cp_count(cp) ? reinterpret_cast<const char *>(cp[utf8]) : nullptr;
  return std::string(n ? n : "?") + " unresolved";
}

}  // namespace

std::string quad_dump_attr(minfo *mi, const cattr *c) {
  if (c->oflags & OF_REMOVED) return "nop";
  const unsigned op = cattr_opcode(c);
  char head[200];
  // Printing the name from its fifth character on drops the OPC_ prefix. A head longer than the
  // buffer is cut by snprintf, while the operands and extras are appended to the string and have
  // no such limit.
  snprintf(head, sizeof head, "pc=%" PRId64 " %s/%u sub=%s%s n%u o%x cf=%x", c->pc,
           op < OPC_COUNT ? OPC_names[op] + 4 : "?", cattr_kind(c), sub_text(op, c).c_str(),
           marks(c->word0).c_str(), c->oflags & OF_NSRC_MASK, c->oflags >> 12, c->cflags);
  std::string s = head;
  s += "  " + operand(c, c->slot[0].kind, c->slot[0].reg);
  // A source count of 3 does not mean three sources: it says that slot 1 holds the head of an
  // operand list, whose length is found only by walking it.
  if ((c->oflags & OF_NSRC_MASK) == 3) {
    s += " [";
    bool first = true;
    for (const oprand_node *n = quad_oprand_head(const_cast<cattr *>(c)); n; n = n->next) {
      s += (first ? "" : " ") + operand(c, n->kind, n->value);
      first = false;
    }
    s += "]";
  } else {
    s += " " + operand(c, c->slot[1].kind, c->slot[1].reg) + " " + operand(c, c->slot[2].kind, c->slot[2].reg);
  }
  if (names_block(op)) s += " ->B" + std::to_string((int32_t)(uint32_t)c->target);
  if (op >= OPC_IGETFIELD && op <= OPC_APUTSTATIC && c->ref && !(c->word0 & CA_UNRESOLVED)) {
    const auto *fb = reinterpret_cast<const FieldBlock *>(c->ref);
    s += std::string(" field ") + class_name(fb->clazz) + "." + (fb->name ? fb->name : "?");
  }
  if (is_invoke(op)) s += " call " + callee_text(mi, c);
  if (op == OPC_NEW) s += " class " + new_class_text(mi, c);
  if (op == OPC_CLSINITIALIZE && c->constant)
    s += " class " + class_name(reinterpret_cast<const ClassBlock *>(c->constant));
  if (in_stack_form(c)) s += " !stack";
  return s;
}

void quad_dump_method(FILE *out, minfo *mi) {
  const MethodBlock *mb = mi->mb;
  fprintf(out, "method %s.%s%s\n", mb && mb->clazz ? class_name(mb->clazz).c_str() : "?",
          mb && mb->name ? mb->name : "?", mb && mb->signature ? mb->signature : "");
  fprintf(out, "registers %u own-locals %u int-stack %u fp-stack %u maxstack %u code %u%s\n", mi->nlocals,
          mi->n_own_locals, mi->n_int_stack, mi->n_fp_stack, mi->maxstack, mi->n_code,
          (mi->flags & MI_QUADS) ? " quadruples" : "");
  for (uint32_t id = 0; id < mi->n_bb; id++) {
    bbattr *b = mi->bbattr[id];
    if (!b) continue;
    fprintf(out, "B%u:%s succ", id, (b->flags & BB_DELETED) ? " deleted" : "");
    for (uint32_t k = 0; k < b->n_succ; k++) fprintf(out, " %d", b->succ[k]);
    fprintf(out, "\n");
    // The first and last blocks print only their header line, matching generate_quadruple, which
    // converts blocks 1 to n_bb - 2. With n_bb = 5 the attributes of blocks 1, 2 and 3 are listed.
    if (id == 0 || id + 1 == mi->n_bb || (b->flags & BB_DELETED)) continue;
    for (uint32_t i = 0; i < b->n_cattr; i++)
      fprintf(out, "  %u %s\n", i, quad_dump_attr(mi, b->cattr[i]).c_str());
  }
}

std::string quad_dump_text(minfo *mi) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  if (!f) return "";
  quad_dump_method(f, mi);
  // The stream has to be closed before buf and len are read, since open_memstream brings them up
  // to date only on a flush or close. The buffer then belongs to this function, which frees it
  // after the copy.
  fclose(f);
  std::string s(buf, len);
  free(buf);
  return s;
}
