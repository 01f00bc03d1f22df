// Trivial methods: the recognition of their bytecode shapes when their class loads, the kind kept
// in bits 4-7 of the method block's compiler flag word, the compile-time checks that the pool
// entries a trivial body uses are resolved and of the right sort, and the expansion of a marked
// call into the callee's operation while quadruples are generated.
#pragma once

#include <cstdint>

#include "vmrecords.h"

struct minfo;
struct bbattr;
struct cattr;

// ---------------------------------------------------------------------------------------------
// The kinds. 9 and 10 are recorded but never expanded; 8 and 11-15 are never produced.
enum TrivKind : int {
  TRIV_NONE = 0,
  TRIV_EMPTY = 1,        // no code, or a lone return
  TRIV_RETURN2BYTE = 2,  // a small constant or an argument returned
  TRIV_RETURN3BYTE = 3,  // ldc of an int, float or string constant returned
  TRIV_GETXSTATIC = 4,   // getstatic returned
  TRIV_PUTXSTATIC = 5,   // a value stored by putstatic
  TRIV_GETAFIELD = 6,    // a field of the receiver returned
  TRIV_PUTAFIELD = 7,    // a value stored into a field of the receiver
  TRIV_PASSTHRU = 9,     // one reference argument passed on to another method
  TRIV_PASSTHRUX = 10,   // the receiver and one more value passed on to another method
};
constexpr uint64_t MBJ_TRIV_KIND_MASK = 0xf0;
constexpr int MBJ_TRIV_KIND_SHIFT = 4;

// The recorded kind of a method.
inline int triv_kind_of(const MethodBlock *mb) {
  return int((__atomic_load_n(&mb->jit_flags, __ATOMIC_RELAXED) & MBJ_TRIV_KIND_MASK) >>
             MBJ_TRIV_KIND_SHIFT);
}

// ---------------------------------------------------------------------------------------------
// Recognition (at class load).

// Clears the kind of every method of the class and records the kind of each one that is neither
// native nor abstract. Answers 0.
int trivJudgeTrivialInvokers(ClassBlock *cb);
// The kind of the method, shifted into place (kind << 4): 0 for code longer than 9 bytes, an
// exception table, or a missing code pointer with a non-zero length.
uint64_t trivMatchingTrivialInvokers(ClassBlock *cb, MethodBlock *mb);

// The matchers by code length (0 to 9), each of the code pointer; the result is kind << 4.
using triv_matcher = uint64_t (*)(const uint8_t *code);
extern const triv_matcher triv_func[10];
uint64_t trivCmpZeroByte(const uint8_t *code);
uint64_t trivCmpOneByte(const uint8_t *code);
uint64_t trivCmpTwoByte(const uint8_t *code);
uint64_t trivCmpThreeByte(const uint8_t *code);
uint64_t trivCmpFourByte(const uint8_t *code);
uint64_t trivCmpFiveByte(const uint8_t *code);
uint64_t trivCmpSixByte(const uint8_t *code);
uint64_t trivCmpSevenByte(const uint8_t *code);
uint64_t trivCmpEightByte(const uint8_t *code);
uint64_t trivCmpNineByte(const uint8_t *code);

// The two-word tests: 1 when both words match their tables, -1 otherwise.
int triv_for_getAfield(const uint32_t *word0, const uint32_t *word1);
int triv_for_putXstatic(const uint32_t *word0, const uint32_t *word1);
int triv_for_putAfield(const uint32_t *word0, const uint32_t *word1);
int triv_for_passthru(const uint32_t *word0, const uint32_t *word1);
int triv_for_passthruX(const uint32_t *word0, const uint32_t *word1);

// ---------------------------------------------------------------------------------------------
// Compile-time checks (on the compiling thread).

// 1 when a call of the trivial method may be expanded now: its body's pool entries are resolved
// and of the right sort; 0 otherwise (and always for kinds 0, 9, 10 and for no method block).
int trivJudgeSetFlag(MethodBlock *mb);
int trivResolveReturn3Byte(MethodBlock *mb);
int trivResolveGetXStatic(MethodBlock *mb);
int trivResolvePutXStatic(MethodBlock *mb);
int trivResolveGetAField(MethodBlock *mb);
int trivResolvePutAField(MethodBlock *mb);

// The instance-field instruction at `position` of the trivial method's code, read in one access
// (waiting while the host rewrites it, re-read under the code lock when it straddles a 32-byte
// boundary on a multiprocessor) and decoded: its constant-pool index, or -1 when it is not a read
// (write = 0) or write (write = 1) form. *opcode_out, when given, receives the opcode read.
int trivReadFieldInstruction(MethodBlock *mb, uint32_t position, int write, unsigned *opcode_out = nullptr);

// The class's initialisation state word has bit 0x4: its own, or with a per-thread state index
// the compiling thread's entry.
int trivIsClassInitialized(const ClassBlock *cb);
// The current value of a static int field, sign-extended.
int64_t trivStaticIntValue(const FieldBlock *fb);
// A getstatic of the field may be replaced by its current value: an int-typed (not L [ J F D)
// final field whose class is initialised.
bool triv_static_foldable(const FieldBlock *fb);
// The constant-pool entry `index` of cb is a resolved field.
FieldBlock *triv_resolved_field(const ClassBlock *cb, uint32_t index);

// ---------------------------------------------------------------------------------------------
// Expansion while quadruples are generated.

int trivCountMargin(minfo *mi, cattr **call, bbattr *b);
int trivGenerateQuadruple(minfo *mi, cattr **call, bbattr *b, uint32_t first_free, int flags);
void trivReplaceNopWithArgcopy(cattr **call, uint32_t n);
int trivGenQuadClsinitialize(minfo *mi, cattr **slot, MethodBlock *callee, ClassBlock *callee_class,
                             FieldBlock *fb);
// The generators by kind - 1, each of (compile context, invocation slot, callee): the number of
// following reserved slots the caller is to skip, or -1, with nothing written, when the field
// the body names is not a resolved field block (trivGenerateQuadruple checked it before).
using triv_generator = int (*)(minfo *mi, cattr **call, MethodBlock *callee);
extern const triv_generator triv_gq_func[7];

