// The type flow's records and abstract-stack services (see bcopt/typeflow.h).
#include <algorithm>

#include "bcopt/typeflow.h"

#include "bbattr.h"
#include "opcodes.h"

bool tf_type_range(uint32_t code, int32_t *lo, int32_t *hi) {
  static const int32_t kRange[5][2] = {
      {0, 65535}, {-32768, 32767}, {-128, 127}, {0, 255}, {0, 1}};
  if (code < TFC_CHAR || code > TFC_TO_BOOLEAN) return false;
  const uint32_t k = (code - TFC_CHAR) % 5;
  *lo = kRange[k][0];
  *hi = kRange[k][1];
  return true;
}

TypeflowStackItemT *PushSingleAttr(TypeflowStackT &s, uint32_t index, uint32_t kind, int32_t source,
                                   uint32_t type) {
  TypeflowStackItemT it = bcstack::MakeItem(s, index, kind, source, 0);
  tf_set_code(it, type);
  return bcstack::PushItem(s, it);
}

TypeflowStackItemT *PushSingleMINMAX(TypeflowStackT &s, uint32_t index, uint32_t kind,
                                     int32_t source, int32_t min, int32_t max) {
  TypeflowStackItemT it = bcstack::MakeItem(s, index, kind, source, 0);
  it.min = min;
  it.max = max;
  return bcstack::PushItem(s, it);
}

TypeflowStackItemT *PushSingleTosItem(TypeflowStackT &s, const TypeflowStackItemT &item) {
  return bcstack::PushItem(s, item);
}

namespace {

void push_double(TypeflowStackT &s, uint32_t index, uint32_t kind, int32_t source, int32_t min,
                 int32_t max, uint32_t flags) {
  if (s.depth < 0 || s.depth >= s.capacity - 1) {
    bcstack::Reset(s);
    return;
  }
  TypeflowStackItemT it = bcstack::MakeItem(s, index, kind, source, 1);
  it.min = min;
  it.max = max;
  it.flags = flags;
  s.items[s.depth] = it;
  s.items[s.depth + 1] = it;
  s.depth += 2;
}

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

void PushDoubleMINMAX(TypeflowStackT &s, uint32_t index, uint32_t kind, int32_t source,
                      int32_t min, int32_t max) {
  push_double(s, index, kind, source, min, max, TF_FROM_INT);
}

void PushDoubleFromINT(TypeflowStackT &s, uint32_t index, uint32_t kind, int32_t source) {
  push_double(s, index, kind, source, TF_MIN, TF_MAX, TF_FROM_INT);
}

void ChangeAndMINMAXData(TypeflowStackItemT *item, int32_t min, int32_t max) {
  if (!item) return;
  const uint32_t code = tf_code(*item);
  int32_t lo = TF_MIN, hi = TF_MAX;
  if (tf_type_range(code, &lo, &hi)) {
    // A value of the type (codes 8-12 convert the local, so under max or min they count as a
    // value of their type too, not as the local clipped).
    const int32_t nlo = clamp(lo, min, max), nhi = clamp(hi, min, max);
    if (nlo == lo && nhi == hi) return;
    item->min = nlo;
    item->max = nhi;
    tf_set_code(*item, TFC_RANGE);
    return;
  }
  if (code == TFC_CLIP || code == TFC_RANGE) {
    // The clip of a clip is a clip with clipped bounds: max(clip(L, m, M), K) is
    // clip(L, max(m, K), max(M, K)).
    item->min = clamp(item->min, min, max);
    item->max = clamp(item->max, min, max);
    return;
  }
  if (code == TFC_OFFSET) {
    item->kind = TFK_PLAIN;
    item->source = -1;
  }
  item->min = min;
  item->max = max;
  tf_set_code(*item, TFC_RANGE);
}

uint32_t get_sig2type(int c) {
  switch (c) {
    case 'C': return TFC_CHAR;
    case 'B': return TFC_BYTE;
    case 'S': return TFC_SHORT;
    case 'Z': return TFC_BOOLEAN;
    default: return TFC_INT;
  }
}

void show_flowfunc(const TypeflowBBT *) {}

namespace {

void pop1(TypeflowStackT &s) { bcstack::PopSingle(s); }
void pop2(TypeflowStackT &s) { bcstack::PopDouble(s); }
void plain(TypeflowStackT &s, uint32_t index) { bcstack::PushSingle(s, index, TFK_PLAIN, -1); }
void plain2(TypeflowStackT &s, uint32_t index) { bcstack::PushDouble(s, index, TFK_PLAIN, -1); }

bool is_invoke(unsigned op) { return op >= OPC_IINVOKE && op <= OPC_ANYINVOKE; }

}  // namespace

void tf_common_effect(TypeflowStackT &s, const cattr *c, uint32_t index) {
  const unsigned op = cattr_opcode(c);
  if (op > OPC_LDCTABLE) {
    bcstack::Reset(s);
    return;
  }
  if (is_invoke(op)) {
    bcstack::PopN(s, c->subop_h1 & 0xff);
    switch (op) {
      case OPC_IINVOKE: case OPC_FINVOKE: case OPC_AINVOKE: plain(s, index); break;
      case OPC_LINVOKE: case OPC_DINVOKE: plain2(s, index); break;
      default: break;  // OPC_VINVOKE, OPC_ANYINVOKE
    }
    return;
  }
  switch (op) {
    case OPC_OTHERS: {
      const unsigned k = cattr_kind(c);
      if (k == OTHERS_RETURN || k == OTHERS_RET) bcstack::Reset(s);
      return;
    }
    case OPC_IASTORE: case OPC_FASTORE: case OPC_AASTORE:
      pop1(s), pop1(s), pop1(s);
      return;
    case OPC_LASTORE: case OPC_DASTORE:
      pop2(s), pop1(s), pop1(s);
      return;
    case OPC_LLOAD: case OPC_DLOAD: case OPC_DCONST: case OPC_LGETSTATIC: case OPC_DGETSTATIC:
    case OPC_LCONST:
      plain2(s, index);
      return;
    case OPC_LSTORE: case OPC_DSTORE: case OPC_LPUTSTATIC: case OPC_DPUTSTATIC: case OPC_POP2:
      pop2(s);
      return;
    case OPC_LOP2: case OPC_DOP2:
      pop2(s), pop2(s);
      plain2(s, index);
      return;
    case OPC_LOP15:
      pop1(s), pop2(s);
      plain2(s, index);
      return;
    case OPC_LOP1: case OPC_DOP1: case OPC_L2D: case OPC_D2L:
      pop2(s);
      plain2(s, index);
      return;
    case OPC_LCMP2: case OPC_DCMP2:
      pop2(s), pop2(s);
      plain(s, index);
      return;
    case OPC_FCONST: case OPC_NEW: case OPC_FGETSTATIC: case OPC_AGETSTATIC: case OPC_SCONST:
    case OPC_ELOAD: case OPC_EALOAD: case OPC_ICONST: case OPC_IGETSTATIC:
      plain(s, index);
      return;
    case OPC_FSTORE: case OPC_ASTORE: case OPC_ACMP1: case OPC_MONITOR: case OPC_IPUTSTATIC:
    case OPC_FPUTSTATIC: case OPC_APUTSTATIC: case OPC_POP: case OPC_ESTORE: case OPC_EASTORE:
    case OPC_ISTORE: case OPC_ICMP1: case OPC_SWITCH:
      pop1(s);
      return;
    case OPC_FOP2: case OPC_FCMP2: case OPC_EADDR: case OPC_IOP2:
    case OPC_IALOAD: case OPC_FALOAD: case OPC_AALOAD:
      pop1(s), pop1(s);
      plain(s, index);
      return;
    case OPC_LALOAD: case OPC_DALOAD:
      pop1(s), pop1(s);
      plain2(s, index);
      return;
    case OPC_FOP1: case OPC_CHECKCAST: case OPC_FGETFIELD: case OPC_AGETFIELD: case OPC_NEWARRAY:
    case OPC_ANEWARRAY: case OPC_I2F: case OPC_IOP1: case OPC_IGETFIELD: case OPC_INSTANCEOF:
    case OPC_ARRAYLENGTH: case OPC_F2I: case OPC_LDCTABLE:
      pop1(s);
      plain(s, index);
      return;
    case OPC_ACMP2: case OPC_ICMP2: case OPC_IPUTFIELD: case OPC_FPUTFIELD: case OPC_APUTFIELD:
      pop1(s), pop1(s);
      return;
    case OPC_LGETFIELD: case OPC_DGETFIELD: case OPC_I2D: case OPC_F2L: case OPC_F2D: case OPC_I2L:
      pop1(s);
      plain2(s, index);
      return;
    case OPC_LPUTFIELD: case OPC_DPUTFIELD:
      pop2(s), pop1(s);
      return;
    case OPC_MULTIANEWARRAY:
      bcstack::PopN(s, int16_t(c->subop_h1));
      plain(s, index);
      return;
    case OPC_L2I: case OPC_D2I: case OPC_L2F: case OPC_D2F:
      pop2(s);
      plain(s, index);
      return;
    case OPC_ILOAD: case OPC_FLOAD: case OPC_ALOAD:
      bcstack::PushSingle(s, index, TFK_LOCAL, int32_t(c->subop_h0));
      return;
    case OPC_DUP: bcstack::Dup(s); return;
    case OPC_DUP2: bcstack::Dup2(s); return;
    case OPC_DUPX1: bcstack::Dupx1(s); return;
    case OPC_DUP2X1: bcstack::Dup2x1(s); return;
    case OPC_DUPX2: bcstack::Dupx2(s); return;
    case OPC_DUP2X2: bcstack::Dup2x2(s); return;
    case OPC_SWAP: bcstack::Swap(s); return;
    case OPC_POPN:
      bcstack::PopN(s, c->subop_h0);
      return;
    case OPC_IINC:
      bcstack::FlushStackLVAR(s, int32_t(c->subop_h0));
      return;
    default:
      // OPC_ACONST, the returns, OPC_ATHROW, OPC_JSR, OPC_GOTO, OPC_STLD, and anything else.
      bcstack::Reset(s);
      return;
  }
}
