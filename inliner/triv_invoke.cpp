// Expansion of a call of a trivial method while quadruples are generated. The front end marked the
// invocation (word0 0x01000000) when the inliner's check made its site trivial; the argument copies
// before it hold the argument words (the nearest one word 0), and the pass that built them reserved
// behind the invocation as many no-operation slots as trivCountMargin asks for. The expansion
// rewrites the invocation in place into the callee's operation, reading the values from the
// copies' registers, and turns the copies into no-operations. It never grows or shifts the block.
#include <cstring>

#include "bbattr.h"
#include "frontend/bytecode_reader.h"
#include "frontend/bytecode_tables.h"
#include "host/vamo.h"
#include "inliner/trivial.h"
#include "minfo.h"
#include "opcodes.h"
#include "quadgen/expand_calls.h"
#include "quadgen/quad_form.h"
#include "quadgen/quad_gen.h"
#include "vmrecords.h"

namespace {

constexpr uint16_t NONE = OPND_REG_NONE;
constexpr uint16_t OF_ALL_EXC = 0xf000;
constexpr uint16_t CF_CONSTANT = 0x8;       // a constant is held in the constant word
constexpr uint16_t CF_FINAL_INTEGER = 0x4;  // OPC_CLSINITIALIZE of the final class java/lang/Integer

// Call kinds expanded here: static, static quick, non-virtual quick, super quick.
bool expandable_kind(unsigned kind) { return kind == 1 || kind == 2 || kind == 4 || kind == 5; }

// The callee: held directly when the sub-operation is 0; else, in the class C of the block's
// method, C's superclass's method table entry (super calls) or C's resolved pool entry.
MethodBlock *find_callee(minfo *mi, const cattr *c, const bbattr *bb) {
  const uint16_t index = c->subop_h0;
  if (index == 0) return reinterpret_cast<MethodBlock *>(c->constant);
  if (c->word0 & CA_UNRESOLVED) return nullptr;
  const MethodBlock *holder = bb && bb->mb ? bb->mb : mi->mb;
  const ClassBlock *cls = holder ? holder->clazz : nullptr;
  if (!cls) return nullptr;
  if (cattr_kind(c) == 5) {
    const ClassBlock *super = cls->superclass;
    const MethodTable *mt = super ? super->methodtable : nullptr;
    return mt && index < mt->nslots ? mt->slots[index] : nullptr;
  }
  const uint64_t *cp = cls->constantpool;
  if (!cp || !cp[0] || index >= cp_count(cp)) return nullptr;
  const uint8_t tag = cp_tags(cp)[index];
  if (tag != (CP_RESOLVED | CONSTANT_Methodref) && tag != (CP_RESOLVED | CONSTANT_InterfaceMethodref))
    return nullptr;
  return reinterpret_cast<MethodBlock *>(cp[index]);
}

bool is_argcopy(unsigned op) {
  return op == OPC_IARGCOPY || op == OPC_LARGCOPY || op == OPC_AARGCOPY || op == OPC_FARGCOPY ||
         op == OPC_DARGCOPY;
}

// The n slots before the invocation are its argument copies, word k at distance k + 1 (the second
// word of a long or double is a no-operation).
bool copies_in_place(cattr **call, uint32_t index, uint32_t n) {
  if (index < n) return false;
  for (uint32_t k = 0; k < n; k++) {
    const cattr *a = call[-int64_t(k) - 1];
    if (is_argcopy(cattr_opcode(a))) {
      if ((a->slot[0].reg & 0xff) != k) return false;
    } else if (!(k > 0 && cattr_is_nop(a))) {
      return false;
    }
  }
  return true;
}

// The register of argument word k (the first source of its copy).
uint16_t word_reg(cattr **call, uint32_t k) { return call[-int64_t(k) - 1]->slot[1].reg; }

// Starts a quadruple of opcode `op` in c: the opcode replaces the low byte of the first word;
// pc, code method and frame supplement stay; everything else is cleared and the slots are empty.
void fresh(cattr *c, unsigned op) {
  c->word0 = (c->word0 & ~CA_OPCODE_MASK) | op;
  c->word1 = 0;
  c->target = c->second = c->subop = c->ref = c->constant = 0;
  c->oflags = c->cflags = 0;
  c->word52 = 0;
  for (opnd &s : c->slot) {
    s.kind = 0;
    s.reg = NONE;
    s.alloc_word = 0;
    s.value = 0;
  }
  c->test_mark = c->h124 = c->h126 = 0;
}

void put(cattr *c, int k, uint8_t kind, uint16_t reg) {
  c->slot[k].kind = kind;
  c->slot[k].reg = reg;
}

void finish(cattr *c, unsigned sources) { c->oflags = uint16_t(sources | OF_ALL_EXC); }

// The no-operation form.
void make_nop(cattr *c) {
  const int64_t pc = c->pc;
  memset(c, 0, sizeof *c);
  c->pc = pc;
  c->word0 = OPC_OTHERS | (OTHERS_NOP << CA_KIND_SHIFT);
  c->oflags = OF_REMOVED | OF_ALL_EXC;
  c->cflags = CF_CONSTANT;
  for (opnd &s : c->slot) s.reg = NONE;
}

// An int constant moved into dest: a small immediate, a negated small immediate or the constant
// word.
void int_move(cattr *c, uint16_t dest, int32_t value) {
  fresh(c, OPC_IMOVE);
  put(c, 0, 0x11, dest);
  c->constant = uint64_t(int64_t(value));
  c->cflags = CF_CONSTANT;
  if (uint32_t(value) <= 0xffff) put(c, 1, 0x13, uint16_t(value));
  else if (value >= -0xffff && value <= -1) put(c, 1, 0x14, uint16_t(-value));
  else put(c, 1, 0x15, NONE);
  finish(c, 1);
}

// The type nibble of a field's signature letter, and the typed opcode of an I L F D A group.
uint8_t field_type(const FieldBlock *fb) {
  switch (fb->signature[0]) {
    case 'L': case '[': return QT_REF;
    case 'D': return QT_DOUBLE;
    case 'F': return QT_FLOAT;
    case 'J': return QT_LONG;
    default: return QT_INT;
  }
}
unsigned typed(unsigned int_form, uint8_t type) {
  switch (type) {
    case QT_LONG: return int_form + 1;
    case QT_FLOAT: return int_form + 2;
    case QT_DOUBLE: return int_form + 3;
    case QT_REF: return int_form + 4;
    default: return int_form;
  }
}

// The value a putstatic or putfield body stores: a constant immediate, or argument word `word`
// with the field's type.
void stored_value(cattr *c, int k, unsigned load, uint8_t type, cattr **call, uint32_t word) {
  switch (load) {
    case opc_aconst_null: put(c, k, 0x23, 0); break;
    case opc_iconst_0: put(c, k, 0x13, 0); break;
    case opc_iconst_1: put(c, k, 0x13, 1); break;
    default: put(c, k, uint8_t(type << 4 | QF_REG), word_reg(call, word)); break;
  }
}

uint32_t arg_words(const cattr *c) { return c->subop_h1 & 0xff; }

void *compiling_ee() { return vamo_EE ? vamo_EE() : nullptr; }

// The static field a getstatic (at byte 0) or putstatic (at byte 1) body names.
FieldBlock *static_field_of(MethodBlock *callee, uint32_t at) {
  bc_word w = jit_read_bytecode(callee->code, at, callee->code_length, compiling_ee());
  return triv_resolved_field(callee->clazz, uint32_t(w.b[1]) << 8 | w.b[2]);
}

// ---- The generators ----

int trivGenQuadNULL_METHOD(minfo *, cattr **call, MethodBlock *) {
  const uint32_t n = arg_words(*call);
  make_nop(*call);
  trivReplaceNopWithArgcopy(call, n);
  return 0;
}

int trivGenQuadReturn2Byte(minfo *, cattr **call, MethodBlock *callee) {
  cattr *c = *call;
  const uint32_t n = arg_words(c);
  const uint16_t dest = c->slot[0].reg;
  switch (callee->code[0]) {
    case opc_iconst_0: case opc_iconst_1: case opc_iconst_2:
      int_move(c, dest, callee->code[0] - opc_iconst_0);
      break;
    case opc_aconst_null:
      fresh(c, OPC_AMOVE);
      put(c, 0, 0x21, dest);
      put(c, 1, 0x23, 0);
      c->cflags = CF_CONSTANT;
      finish(c, 1);
      break;
    default: {  // aload_0, aload_1: the argument word is the result
      const uint32_t word = callee->code[0] == opc_aload_1 ? 1 : 0;
      const uint16_t src = word_reg(call, word);
      fresh(c, OPC_AMOVE);
      c->subop_h0 = uint16_t(word);
      put(c, 0, 0x21, dest);
      put(c, 1, 0x21, src);
      finish(c, 1);
      break;
    }
  }
  trivReplaceNopWithArgcopy(call, n);
  return 0;
}

int trivGenQuadReturn3Byte(minfo *, cattr **call, MethodBlock *callee) {
  cattr *c = *call;
  const uint32_t n = arg_words(c);
  const uint16_t dest = c->slot[0].reg;
  uint64_t *cp = callee->clazz->constantpool;
  const uint32_t index = callee->code[1];
  switch (cp_tags(cp)[index] & 0x7f) {
    case CONSTANT_Integer:
      int_move(c, dest, *reinterpret_cast<const int32_t *>(&cp[index]));
      break;
    case CONSTANT_Float:
      fresh(c, OPC_FMOVE);
      put(c, 0, 0x51, dest);
      put(c, 1, 0x55, NONE);
      c->constant = reinterpret_cast<uint64_t>(&cp[index]);
      c->cflags = CF_CONSTANT;
      finish(c, 1);
      break;
    default:  // a resolved String
      fresh(c, OPC_SCONST);
      put(c, 0, 0x21, dest);
      put(c, 1, 0x25, NONE);
      c->constant = reinterpret_cast<uint64_t>(&cp[index]);
      c->target = index;
      c->ref = cp[index];
      c->cflags = CF_CONSTANT;
      finish(c, 1);
      break;
  }
  trivReplaceNopWithArgcopy(call, n);
  return 0;
}

int trivGenQuadGetXStatic(minfo *mi, cattr **call, MethodBlock *callee) {
  cattr *c = *call;
  const uint32_t n = arg_words(c);
  const uint16_t dest = c->slot[0].reg;
  FieldBlock *fb = static_field_of(callee, 0);
  if (!fb) return -1;
  const uint8_t type = field_type(fb);
  cattr **at = trivGenQuadClsinitialize(mi, call, callee, callee->clazz, fb) ? call + 1 : call;
  cattr *q = *at;
  if (type == QT_INT && triv_static_foldable(fb)) {
    int_move(q, dest, int32_t(trivStaticIntValue(fb)));
  } else {
    fresh(q, typed(OPC_IGETSTATIC, type));
    put(q, 0, uint8_t(type << 4 | QF_REG), dest);
    q->ref = reinterpret_cast<uint64_t>(fb);
    finish(q, 0);
  }
  q->mb = callee;
  trivReplaceNopWithArgcopy(call, n);
  return 1;
}

int trivGenQuadPutXStatic(minfo *mi, cattr **call, MethodBlock *callee) {
  cattr *c = *call;
  const uint32_t n = arg_words(c);
  FieldBlock *fb = static_field_of(callee, 1);
  if (!fb) return -1;
  const uint8_t type = field_type(fb);
  const unsigned load = callee->code[0];
  // The value's register before the copies become no-operations.
  cattr value{};
  stored_value(&value, 1, load, type, call, 0);
  cattr **at = trivGenQuadClsinitialize(mi, call, callee, callee->clazz, fb) ? call + 1 : call;
  cattr *q = *at;
  fresh(q, typed(OPC_IPUTSTATIC, type));
  q->slot[1].kind = value.slot[1].kind;
  q->slot[1].reg = value.slot[1].reg;
  q->ref = reinterpret_cast<uint64_t>(fb);
  finish(q, 1);
  q->mb = callee;
  trivReplaceNopWithArgcopy(call, n);
  return 1;
}

int trivGenQuadGetAField(minfo *, cattr **call, MethodBlock *callee) {
  cattr *c = *call;
  const uint32_t n = arg_words(c);
  const uint16_t dest = c->slot[0].reg, receiver = word_reg(call, 0);
  const int index = trivReadFieldInstruction(callee, 1, 0);
  FieldBlock *fb = index < 0 ? nullptr : triv_resolved_field(callee->clazz, uint32_t(index));
  if (!fb) return -1;
  const uint8_t type = field_type(fb);
  fresh(c, typed(OPC_IGETFIELD, type));
  put(c, 0, uint8_t(type << 4 | QF_REG), dest);
  put(c, 1, 0x21, receiver);
  c->ref = reinterpret_cast<uint64_t>(fb);
  finish(c, 1);
  c->mb = callee;
  trivReplaceNopWithArgcopy(call, n);
  return 0;
}

int trivGenQuadPutAField(minfo *, cattr **call, MethodBlock *callee) {
  cattr *c = *call;
  const uint32_t n = arg_words(c);
  const uint16_t receiver = word_reg(call, 0);
  const int index = trivReadFieldInstruction(callee, 2, 1);
  FieldBlock *fb = index < 0 ? nullptr : triv_resolved_field(callee->clazz, uint32_t(index));
  if (!fb) return -1;
  const uint8_t type = field_type(fb);
  cattr value{};
  stored_value(&value, 2, callee->code[1], type, call, 1);
  fresh(c, typed(OPC_IPUTFIELD, type));
  put(c, 1, 0x21, receiver);
  c->slot[2].kind = value.slot[2].kind;
  c->slot[2].reg = value.slot[2].reg;
  c->ref = reinterpret_cast<uint64_t>(fb);
  finish(c, 2);
  c->mb = callee;
  trivReplaceNopWithArgcopy(call, n);
  return 0;
}

// The receiver's copy of an instance call becomes its null check (the call would have raised
// NullPointerException before the callee ran).
void receiver_check(cattr *copy, uint16_t receiver, MethodBlock *holder) {
  fresh(copy, OPC_NULLCHECK);
  copy->mb = holder;
  cattr_set_kind(copy, 0);
  put(copy, 1, 0x21, receiver);
  copy->cflags = CF_NULLCHECK_EXPLICIT;
  finish(copy, 1);
}

}  // namespace

const triv_generator triv_gq_func[7] = {trivGenQuadNULL_METHOD, trivGenQuadReturn2Byte,
                                        trivGenQuadReturn3Byte, trivGenQuadGetXStatic,
                                        trivGenQuadPutXStatic,  trivGenQuadGetAField,
                                        trivGenQuadPutAField};

void trivReplaceNopWithArgcopy(cattr **call, uint32_t n) {
  for (uint32_t k = n; k > 0; k--) make_nop(call[-int64_t(k)]);
}

int trivGenQuadClsinitialize(minfo *mi, cattr **slot, MethodBlock *callee, ClassBlock *callee_class,
                             FieldBlock *fb) {
  ClassBlock *fc = fb ? fb->clazz : nullptr;
  if (!fc || fc == callee_class) return 0;
  cattr *c = *slot;
  const int64_t pc = c->pc;
  MethodBlock *holder = c->mb;
  const uint16_t supplement = c->frame_supplement;
  memset(c, 0, sizeof *c);
  c->pc = pc;
  c->mb = holder;
  c->frame_supplement = supplement;
  c->word0 = OPC_CLSINITIALIZE;
  c->subop = reinterpret_cast<uint64_t>(callee);
  c->constant = reinterpret_cast<uint64_t>(fc);
  c->cflags = CF_CONSTANT;
  if ((fc->access & ACC_FINAL) && fc->name && strcmp(fc->name, "java/lang/Integer") == 0)
    c->cflags |= CF_FINAL_INTEGER;
  for (opnd &s : c->slot) s.reg = NONE;
  mi->flags2 |= MI2_CLINIT_CHECKS;
  return 1;
}

int trivCountMargin(minfo *mi, cattr **call, bbattr *b) {
  if (!expandable_kind(cattr_kind(*call))) return 0;
  MethodBlock *callee = find_callee(mi, *call, b);
  if (!callee) return 0;
  const bool sync = callee->access & ACC_SYNCHRONIZED;
  switch (triv_kind_of(callee)) {
    case TRIV_EMPTY: return sync ? 1 : 0;
    case TRIV_RETURN2BYTE: case TRIV_RETURN3BYTE: case TRIV_GETAFIELD: case TRIV_PUTAFIELD:
      return sync ? 2 : 0;
    case TRIV_GETXSTATIC: case TRIV_PUTXSTATIC: return sync ? 3 : 1;
    default: return 0;
  }
}

int trivGenerateQuadruple(minfo *mi, cattr **call, bbattr *b, uint32_t, int) {
  cattr *c = *call;
  const unsigned kind = cattr_kind(c);
  if (!expandable_kind(kind)) return 0;
  MethodBlock *callee = find_callee(mi, c, b);
  if (!callee || !callee->clazz) return 0;
  // A synchronized callee stays a call; its spare slots stay no-operations.
  if (callee->access & ACC_SYNCHRONIZED) return 0;
  // A static callee runs its class's initialiser first: expanded only when that class is the
  // compiled method's own or already initialised.
  if ((kind == 1 || kind == 2) && callee->clazz != (mi->mb ? mi->mb->clazz : nullptr) &&
      !trivIsClassInitialized(callee->clazz))
    return 0;
  const int tk = triv_kind_of(callee);
  if (tk < TRIV_EMPTY || tk > TRIV_PUTAFIELD) return 0;
  // Everything the body needs is checked before anything is written: the pool entries (they
  // only ever become resolved, but the instruction may have been rewritten meanwhile), the
  // argument copies and the spare slot of a class-initialisation check.
  if (!trivJudgeSetFlag(callee)) return 0;
  const uint32_t n = arg_words(c);
  const uint32_t index = uint32_t(call - b->cattr);
  if (!copies_in_place(call, index, n)) return 0;
  const bool instance = kind == 4 || kind == 5;
  if (instance && (n == 0 || cattr_opcode(call[-1]) != OPC_AARGCOPY)) return 0;
  if (tk == TRIV_GETXSTATIC || tk == TRIV_PUTXSTATIC) {
    FieldBlock *fb = static_field_of(callee, tk == TRIV_GETXSTATIC ? 0 : 1);
    const bool spare = index + 1 < b->n_cattr && cattr_is_nop(call[1]);
    if (!fb || (fb->clazz != callee->clazz && !spare)) return 0;
  }
  const uint16_t receiver = instance ? word_reg(call, 0) : NONE;
  MethodBlock *holder = c->mb;
  const bool spare = index + 1 < b->n_cattr && cattr_is_nop(call[1]);
  const int skip = triv_gq_func[tk - 1](mi, call, callee);
  if (skip < 0) return 0;  // the body's field could not be found: nothing was written
  if (instance && tk <= TRIV_PUTXSTATIC) receiver_check(call[-1], receiver, holder);
  // The static generators report the reserved slot; there is none when the margin was 0.
  return skip > 0 && spare ? skip : 0;
}
