// The trivial-method database: the bytecode shapes of at most nine bytes that a call can be
// replaced by, matched once per method when its class loads, and the compile-time checks that the
// pool entries of such a body are resolved and of the right sort.
//
// A matcher reads the code as two big-endian words, word0 = bytes 0-3 and word1 = bytes 4-7 (bytes
// beyond the code read as zero), masks a word and compares it with every entry of a table; every
// mask keeps only bytes inside the code.
#include <cstring>

#include "frontend/bytecode_reader.h"
#include "frontend/bytecode_tables.h"
#include "host/cp_query.h"
#include "host/vamo.h"
#include "inliner/trivial.h"
#include "vmrecords.h"

namespace {

// ---- The candidate tables ----

constexpr uint32_t code_cand_one[] = {0xb1000000};
// Only the top two bytes count here. The opcodes accepted by set_cattr_as_return2byte_method must
// cover these entries, or a matched method is refused at expansion.
constexpr uint32_t code_cand_two[] = {0x03ac0000, 0x04ac0000, 0x01b00000,
                                      0x2bb00000, 0x2ab00000, 0x05ac0000};
// The second byte is the pool index. It is zero in each entry because the mask 0xff00ff00 clears
// it in the code word; an entry with a bit there could never match.
constexpr uint32_t code_cand_three[] = {0x1200b000, 0x1200ae00, 0x1200ac00};
// Bytes 1 and 2 hold the field index and are masked out, so they are zero in these entries.
constexpr uint32_t code_cand_four_getXstatic[] = {0xb20000ac, 0xb20000b0, 0xb20000ad, 0xb20000ae,
                                                  0xb20000af};
constexpr uint32_t code_cand_five_getAfield_first[] = {0x2ab40000};
constexpr uint32_t code_cand_five_getAfield_second[] = {0xac000000, 0xb0000000, 0xae000000,
                                                        0xaf000000, 0xad000000};
constexpr uint32_t code_cand_five_putXstatic_first[] = {0x2ab30000, 0x03b30000, 0x04b30000,
                                                        0x1ab30000, 0x1eb30000, 0x22b30000,
                                                        0x26b30000, 0x01b30000};
constexpr uint32_t code_cand_five_putXstatic_second[] = {0xb1000000};
constexpr uint32_t code_cand_five_passthru_special_first[] = {0x2ab70000, 0x2bb70000};
constexpr uint32_t code_cand_five_passthru_virtual_first[] = {0x2ab60000, 0x2bb60000};
constexpr uint32_t code_cand_five_passthru_static_first[] = {0x2ab80000, 0x2bb80000};
constexpr uint32_t code_cand_five_passthru_second[] = {0xb1000000, 0xb0000000};
constexpr uint32_t code_cand_six_putAfield_first[] = {0x2a1bb500, 0x2a2bb500, 0x2a01b500,
                                                      0x2a04b500, 0x2a03b500, 0x2a1fb500,
                                                      0x2a23b500, 0x2a27b500};
// Tested under 0x00ff0000, that is byte 5 of the code; byte 4 before it is still part of the index
// and is ignored.
constexpr uint32_t code_cand_six_putAfield_second[] = {0x00b10000};
constexpr uint32_t code_cand_six_passthruX_aconst_null[] = {0x2a01b700, 0x2a01b600, 0x2a01b800};
constexpr uint32_t code_cand_six_passthruX_iconst_0[] = {0x2a03b700, 0x2a03b600, 0x2a03b800};
constexpr uint32_t code_cand_six_passthruX_iconst_1[] = {0x2a04b700, 0x2a04b600, 0x2a04b800};
constexpr uint32_t code_cand_six_passthruX_iload_1[] = {0x2a1bb700, 0x2a1bb600, 0x2a1bb800};
constexpr uint32_t code_cand_six_passthruX_lload_1[] = {0x2a1fb700, 0x2a1fb600, 0x2a1fb800};
constexpr uint32_t code_cand_six_passthruX_fload_1[] = {0x2a23b700, 0x2a23b600, 0x2a23b800};
constexpr uint32_t code_cand_six_passthruX_dload_1[] = {0x2a27b700, 0x2a27b600, 0x2a27b800};
constexpr uint32_t code_cand_six_passthruX_aload_1[] = {0x2a2bb700, 0x2a2bb600, 0x2a2bb800};
constexpr uint32_t code_cand_six_passthruX_second[] = {0x00b10000, 0x00b00000};

// Only the code word is masked, not the entry, so an entry must have no bits outside the mask used
// with it.
template <size_t N>
bool match(uint32_t word, uint32_t mask, const uint32_t (&table)[N]) {
  for (uint32_t entry : table)
    if ((word & mask) == entry) return true;
  return false;
}

// The two words of code of n bytes (n <= 8 read; bytes beyond n are zero).
void read_words(const uint8_t *code, uint32_t n, uint32_t *word0, uint32_t *word1) {
  // The zero fill lets a matcher build both words from a short body without reading past its end;
  // null code gives two zero words.
  uint8_t b[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  if (code) memcpy(b, code, n < 8 ? n : 8);
  *word0 = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  *word1 = uint32_t(b[4]) << 24 | uint32_t(b[5]) << 16 | uint32_t(b[6]) << 8 | b[7];
}

// Puts a kind at its place in jit_flags, so a matcher's result can be merged into the word
// directly. A result of 0 means no shape matched.
constexpr uint64_t kind_bits(int kind) { return uint64_t(kind) << MBJ_TRIV_KIND_SHIFT; }

// Null when the host provides no vamo_EE; trivIsClassInitialized then reports classes with a
// context slot as not initialised.
void *compiling_ee() { return vamo_EE ? vamo_EE() : nullptr; }

// The pool entry `index` of cb: its tag byte, or 0 when the index lies outside the pool.
uint8_t tag_of(const ClassBlock *cb, uint32_t index) {
  // Entry 0 of the pool leads to the tags, so it is tested before they are read, and index 0 is
  // refused as a field or constant. The resolved bit is left in the result for the caller to test.
  const uint64_t *cp = cb ? cb->constantpool : nullptr;
  if (!cp || !cp[0] || index == 0 || index >= cp_count(cp)) return 0;
  return cp_tags(cp)[index];
}

// The field of a static-field body: static, and its class initialised no later than the callee's
// own (the callee's class, one of its superclasses, or a class already initialised).
bool static_field_usable(const MethodBlock *mb, const FieldBlock *fb) {
  if (!fb || !(fb->access & ACC_STATIC)) return false;
  ClassBlock *own = mb->clazz, *fc = fb->clazz;
  if (!fc) return false;
  // A superclass is initialised before its subclass, so by the time the callee may run, a field of
  // its own class or of a superclass needs no separate check.
  if (fc == own || is_superclass(fc, own)) return true;
  return trivIsClassInitialized(fc) != 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Matchers.

uint64_t trivCmpZeroByte(const uint8_t *) { return kind_bits(TRIV_EMPTY); }

// The length passed to read_words is also the promise made by triv_func: the matcher at index n is
// only called for code of exactly n bytes.
uint64_t trivCmpOneByte(const uint8_t *code) {
  uint32_t w0, w1;
  read_words(code, 1, &w0, &w1);
  return match(w0, 0xff000000, code_cand_one) ? kind_bits(TRIV_EMPTY) : 0;
}

uint64_t trivCmpTwoByte(const uint8_t *code) {
  uint32_t w0, w1;
  read_words(code, 2, &w0, &w1);
  return match(w0, 0xffff0000, code_cand_two) ? kind_bits(TRIV_RETURN2BYTE) : 0;
}

// Tests bytes 0 and 2 and lets byte 1, the pool index, be anything. Whether that entry is usable
// is decided later by trivResolveReturn3Byte.
uint64_t trivCmpThreeByte(const uint8_t *code) {
  uint32_t w0, w1;
  read_words(code, 3, &w0, &w1);
  return match(w0, 0xff00ff00, code_cand_three) ? kind_bits(TRIV_RETURN3BYTE) : 0;
}

// Tests the first and last byte; the two index bytes between them are ignored.
uint64_t trivCmpFourByte(const uint8_t *code) {
  uint32_t w0, w1;
  read_words(code, 4, &w0, &w1);
  return match(w0, 0xff0000ff, code_cand_four_getXstatic) ? kind_bits(TRIV_GETXSTATIC) : 0;
}

uint64_t trivCmpFiveByte(const uint8_t *code) {
  uint32_t w0, w1;
  read_words(code, 5, &w0, &w1);
  // The helpers answer 1 or -1, so the comparison with 1 matters: -1 would also count as true. The
  // three shapes differ in byte 1, so the order of the tests does not change the result.
  if (triv_for_passthru(&w0, &w1) == 1) return kind_bits(TRIV_PASSTHRU);
  if (triv_for_getAfield(&w0, &w1) == 1) return kind_bits(TRIV_GETAFIELD);
  if (triv_for_putXstatic(&w0, &w1) == 1) return kind_bits(TRIV_PUTXSTATIC);
  return 0;
}

uint64_t trivCmpSixByte(const uint8_t *code) {
  uint32_t w0, w1;
  read_words(code, 6, &w0, &w1);
  // The two shapes differ in byte 2, so at most one of them can match.
  if (triv_for_putAfield(&w0, &w1) == 1) return kind_bits(TRIV_PUTAFIELD);
  if (triv_for_passthruX(&w0, &w1) == 1) return kind_bits(TRIV_PASSTHRUX);
  return 0;
}

// Bodies of seven to nine bytes have no shape here; these matchers keep the table complete for the
// length limit of nine.
uint64_t trivCmpSevenByte(const uint8_t *) { return 0; }
uint64_t trivCmpEightByte(const uint8_t *) { return 0; }
uint64_t trivCmpNineByte(const uint8_t *) { return 0; }

// Indexed by code length. The limit of 9 in trivMatchingTrivialInvokers has to agree with the size
// of this table.
const triv_matcher triv_func[10] = {trivCmpZeroByte,  trivCmpOneByte,   trivCmpTwoByte,
                                    trivCmpThreeByte, trivCmpFourByte,  trivCmpFiveByte,
                                    trivCmpSixByte,   trivCmpSevenByte, trivCmpEightByte,
                                    trivCmpNineByte};

// The first word gives bytes 0 and 1 and the top of the second word gives byte 4, the return.
// Bytes 2 and 3, the field index, are ignored.
int triv_for_getAfield(const uint32_t *w0, const uint32_t *w1) {
  return match(*w0, 0xffff0000, code_cand_five_getAfield_first) &&
                 match(*w1, 0xff000000, code_cand_five_getAfield_second)
             ? 1
             : -1;
}

int triv_for_putXstatic(const uint32_t *w0, const uint32_t *w1) {
  return match(*w0, 0xffff0000, code_cand_five_putXstatic_first) &&
                 match(*w1, 0xff000000, code_cand_five_putXstatic_second)
             ? 1
             : -1;
}

// The index straddles the two words here, at bytes 3 and 4, so the first mask keeps three bytes
// and the second keeps only byte 5.
int triv_for_putAfield(const uint32_t *w0, const uint32_t *w1) {
  return match(*w0, 0xffffff00, code_cand_six_putAfield_first) &&
                 match(*w1, 0x00ff0000, code_cand_six_putAfield_second)
             ? 1
             : -1;
}

int triv_for_passthru(const uint32_t *w0, const uint32_t *w1) {
  // The first table by the invocation at byte 1. The mask folds aload_1 onto aload_0.
  bool first;
  switch ((*w0 >> 16) & 0xff) {
    // As an example of the folding, a first word of 0x2bb70012 masked with 0xfeff0000 becomes
    // 0x2ab70000, which is the first entry of the table.
    case opc_invokespecial: first = match(*w0, 0xfeff0000, code_cand_five_passthru_special_first); break;
    case opc_invokevirtual: first = match(*w0, 0xfeff0000, code_cand_five_passthru_virtual_first); break;
    case opc_invokestatic: first = match(*w0, 0xfeff0000, code_cand_five_passthru_static_first); break;
    default: return -1;
  }
  return first && match(*w1, 0xff000000, code_cand_five_passthru_second) ? 1 : -1;
}

int triv_for_passthruX(const uint32_t *w0, const uint32_t *w1) {
  const uint32_t *table;
  // Byte 1 selects the table by the value passed on; the table then settles byte 0 and the
  // invocation opcode at byte 2.
  switch ((*w0 >> 16) & 0xff) {
    case opc_aconst_null: table = code_cand_six_passthruX_aconst_null; break;
    case opc_iconst_0: table = code_cand_six_passthruX_iconst_0; break;
    case opc_iconst_1: table = code_cand_six_passthruX_iconst_1; break;
    case opc_iload_1: table = code_cand_six_passthruX_iload_1; break;
    case opc_lload_1: table = code_cand_six_passthruX_lload_1; break;
    case opc_fload_1: table = code_cand_six_passthruX_fload_1; break;
    case opc_dload_1: table = code_cand_six_passthruX_dload_1; break;
    case opc_aload_1: table = code_cand_six_passthruX_aload_1; break;
    default: return -1;
  }
  if (!match(*w1, 0x00ff0000, code_cand_six_passthruX_second)) return -1;
  // The pointer has lost the array size that match() relies on, so the count is written out: each
  // of these tables must have exactly three entries.
  for (int i = 0; i < 3; i++)
    if ((*w0 & 0xffffff00) == table[i]) return 1;
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Recognition.

uint64_t trivMatchingTrivialInvokers(ClassBlock *, MethodBlock *mb) {
  // The length test keeps the index into triv_func in range. A method with exception handlers is
  // refused whatever its bytes, since an in-place expansion has no place for them.
  if (mb->code_length > 9 || mb->exception_table_length != 0) return 0;
  // A missing body counts as empty only when its length is 0 as well; a length without code is no
  // match.
  if (!mb->code) return mb->code_length == 0 ? trivCmpZeroByte(nullptr) : 0;
  return triv_func[mb->code_length](mb->code);
}

int trivJudgeTrivialInvokers(ClassBlock *cb) {
  for (int i = 0; cb && cb->methods && i < cb->n_methods; i++) {
    MethodBlock *mb = &cb->methods[i];
    uint64_t kind = 0;
    // Native and abstract methods must not reach the matcher: without code and with length 0 they
    // would pass for empty methods. Their kind is still written, as 0, which clears an older one.
    if (!(mb->access & (ACC_NATIVE | ACC_ABSTRACT))) kind = trivMatchingTrivialInvokers(cb, mb);
    // Other bits of the word belong to other writers: one read-modify-write.
    uint64_t old = __atomic_load_n(&mb->jit_flags, __ATOMIC_RELAXED);
    // A failed exchange reloads old, so the next try merges the kind into the newest bits of the
    // word. The weak form may fail without a conflict, which the loop absorbs.
    while (!__atomic_compare_exchange_n(&mb->jit_flags, &old, (old & ~MBJ_TRIV_KIND_MASK) | kind,
                                        true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Compile-time checks.

int trivReadFieldInstruction(MethodBlock *mb, uint32_t position, int write, unsigned *opcode_out) {
  // The opcode and both operand bytes must lie inside the code: position 2 in a six-byte body
  // passes as 4 < 6, position 4 does not.
  if (!mb || !mb->code || position + 2 >= mb->code_length) return -1;
  // One access for the opcode and its operand bytes: an index read after the opcode could belong
  // to another field once the host has rewritten the instruction in between.
  bc_word w = jit_read_bytecode(mb->code, position, mb->code_length, compiling_ee());
  unsigned op = w.op();
  if (opcode_out) *opcode_out = op;
  // Both the original instruction and its quick_w form carry a 16-bit big-endian index: bytes 0x01
  // 0x02 give 258.
  const uint32_t wide = uint32_t(w.b[1]) << 8 | w.b[2];
  if (!write) {
    if (op == opc_getfield || op == opc_getfield_quick_w) return int(wide);
    // In the short quick forms only the last operand byte is taken as the index, so it is at most
    // 255.
    if (op == opc_getfield_quick || op == opc_getfield2_quick) return w.b[2];
  } else {
    if (op == opc_putfield || op == opc_putfield_quick_w) return int(wide);
    if (op == opc_putfield_quick || op == opc_putfield2_quick) return w.b[2];
  }
  return -1;
}

// The answer may turn from 0 to 1 while compiling, so a 0 only means that initialisation could not
// be confirmed, and callers then keep the check or refuse the expansion.
int trivIsClassInitialized(const ClassBlock *cb) {
  if (!cb) return 0;
  uint32_t state;
  if (cb->context_slot != 0) {
    auto *ee = static_cast<ExecEnv *>(compiling_ee());
    if (!ee || !ee->ctx_class_states) return 0;
    auto *entries = static_cast<const uint32_t *>(ee->ctx_class_states);
    // Each slot has four 32-bit words and the state is the second: slot 3 is read at word 13. The
    // acquire load makes what was written before the state was published visible to this thread.
    state = __atomic_load_n(&entries[uint64_t(cb->context_slot) * 4 + 1], __ATOMIC_ACQUIRE);
  } else {
    state = __atomic_load_n(&cb->status, __ATOMIC_ACQUIRE);
  }
  return (state & CLASS_INITIALIZED) ? 1 : 0;
}

// Call only after triv_static_foldable has accepted the field. That test also lets boolean, byte,
// char and short fields through, and they are read here as a 4-byte int and sign-extended.
int64_t trivStaticIntValue(const FieldBlock *fb) {
  const int32_t *p;
  if (fb->context_slot == 0) {
    // Without a context slot the offset field holds the address of the value itself; with one, its
    // low 32 bits are an offset into that context's statics area.
    p = reinterpret_cast<const int32_t *>(fb->offset);
  } else {
    auto *ee = static_cast<ExecEnv *>(compiling_ee());
    auto *areas = static_cast<const uint64_t *>(ee->ctx_statics);
    p = reinterpret_cast<const int32_t *>(areas[fb->context_slot] + uint32_t(fb->offset));
  }
  return int64_t(__atomic_load_n(p, __ATOMIC_RELAXED));
}

// A static final may be replaced by its value only once its class is initialised; before that the
// storage may still hold the default zero, and the compiled code would keep it.
bool triv_static_foldable(const FieldBlock *fb) {
  if (!fb || !fb->signature || !(fb->access & ACC_STATIC) || !(fb->access & ACC_FINAL)) return false;
  switch (fb->signature[0]) {
    case 'L': case '[': case 'J': case 'F': case 'D': return false;
    default: break;
  }
  // Offset 0 without a context slot would be a null address, so there is no value to read.
  if (fb->context_slot == 0 && fb->offset == 0) return false;
  return trivIsClassInitialized(fb->clazz) != 0;
}

FieldBlock *triv_resolved_field(const ClassBlock *cb, uint32_t index) {
  // Tag and resolved bit are compared together, because the entry holds a FieldBlock pointer only
  // once it is resolved. Index 0 or one past the pool has tag 0 and ends here too.
  if (tag_of(cb, index) != (CP_RESOLVED | CONSTANT_Fieldref)) return nullptr;
  return reinterpret_cast<FieldBlock *>(cb->constantpool[index]);
}

int trivResolveReturn3Byte(MethodBlock *mb) {
  if (mb->code_length < 2 || !mb->code) return 0;
  uint8_t tag = tag_of(mb->clazz, mb->code[1]);
  switch (tag & 0x7f) {
    case CONSTANT_Integer: case CONSTANT_Float: return 1;
    // An int or float is stored in the pool itself, while a string entry is usable only after the
    // host has resolved it.
    case CONSTANT_String: return (tag & CP_RESOLVED) ? 1 : 0;
    default: return 0;
  }
}

int trivResolveGetXStatic(MethodBlock *mb) {
  if (mb->code_length < 3 || !mb->code) return 0;
  bc_word w = jit_read_bytecode(mb->code, 0, mb->code_length, compiling_ee());
  FieldBlock *fb = triv_resolved_field(mb->clazz, uint32_t(w.b[1]) << 8 | w.b[2]);
  // Refusing a field whose class may still be uninitialised matters because the expansion writes a
  // check for the callee's class only, not for the field's.
  return static_field_usable(mb, fb) ? 1 : 0;
}

int trivResolvePutXStatic(MethodBlock *mb) {
  // The store occupies bytes 1 to 3, after the one-byte push, so at least four bytes are needed.
  if (mb->code_length < 4 || !mb->code) return 0;
  bc_word w = jit_read_bytecode(mb->code, 1, mb->code_length, compiling_ee());
  FieldBlock *fb = triv_resolved_field(mb->clazz, uint32_t(w.b[1]) << 8 | w.b[2]);
  if (!static_field_usable(mb, fb)) return 0;
  // A final field may be stored only from its own class. While the instruction is still the plain
  // putstatic, a foreign store is refused and stays a real call, where the host can deal with it.
  if ((fb->access & ACC_FINAL) && w.op() == opc_putstatic && fb->clazz != mb->clazz) return 0;
  return 1;
}

int trivResolveGetAField(MethodBlock *mb) {
  int index = trivReadFieldInstruction(mb, 1, 0);
  if (index < 0) return 0;
  FieldBlock *fb = triv_resolved_field(mb->clazz, uint32_t(index));
  // The instance access would be wrong for a static field, so such an entry is refused even though
  // it is resolved.
  return fb && !(fb->access & ACC_STATIC) ? 1 : 0;
}

int trivResolvePutAField(MethodBlock *mb) {
  unsigned op = 0;
  // The opcode comes from the same read as the index, so the test for a final field below judges
  // the instruction that the index belongs to.
  int index = trivReadFieldInstruction(mb, 2, 1, &op);
  if (index < 0) return 0;
  FieldBlock *fb = triv_resolved_field(mb->clazz, uint32_t(index));
  if (!fb || (fb->access & ACC_STATIC)) return 0;
  if ((fb->access & ACC_FINAL) && op == opc_putfield && fb->clazz != mb->clazz) return 0;
  return 1;
}

// The kind is fixed when the class loads, but pool entries and class states change later, so the
// answer is worked out anew on each call: a method refused now can be accepted in a later
// compilation.
int trivJudgeSetFlag(MethodBlock *mb) {
  if (!mb) return 0;
  switch (triv_kind_of(mb)) {
    case TRIV_EMPTY: case TRIV_RETURN2BYTE: return 1;
    case TRIV_RETURN3BYTE: return trivResolveReturn3Byte(mb);
    case TRIV_GETXSTATIC: return trivResolveGetXStatic(mb);
    case TRIV_PUTXSTATIC: return trivResolvePutXStatic(mb);
    case TRIV_GETAFIELD: return trivResolveGetAField(mb);
    case TRIV_PUTAFIELD: return trivResolvePutAField(mb);
    default: return 0;  // not trivial, or a pass-through, which is never expanded
  }
}
