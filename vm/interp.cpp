// The bytecode interpreter: one activation per call of vm_interpret, which every Java method's
// invoker runs. Calls go through the callee's mb.invoker, never around it. Resolved constant-pool
// slots are read in place (an odd slot is unresolved). The one rewrite of bytecode is that of a
// switch into its profiling form (below).
//
// Switch profiles: the profile area before a method's code holds one 8-bit field per 4-byte code
// word, word k's in the byte k + 1 before code[0]. A plain tableswitch or lookupswitch, the first
// time it runs, marks the fields of its opcode's word and of the word after its default word (the
// low key, or the pair count; the link vectors publish the 8-bit unit and the history length 8)
// and rewrites its opcode byte to the profiling form. A profiling
// form adds one, saturating at 255, to the field of the word it takes: the default word, jump
// word k, match word k, or for a lookupswitch default between key k and key k + 1 (above key n
// for k = n) the offset word of pair k (defaults below key 1 count in the default word). The
// fields are updated without locks: a racing update may lose a count, never corrupt a field.
//
// Slots are 8 bytes; a 32-bit value sits in the first (most significant) 4 bytes. Java semantics
// are kept exactly: integer overflow wraps, division checks, masked shift counts, saturating
// float-to-integer conversions with NaN -> 0, NaN-aware compares, and single precision after each
// float operation (this file is compiled with -ffp-contract=off, so no fused multiply-add).
#include "vm/interp.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "vm/bytecodes.h"
#include "vm/exceptions.h"
#include "vm/frame_monitors.h"
#include "vm/heap.h"
#include "vm/invoke.h"
#include "vm/loader.h"
#include "vm/xfer.h"

namespace {

using namespace bc;

// The profile field of the code word holding p.
inline uint8_t *profile_field(const uint8_t *code, const uint8_t *p) {
  // Integer division drops the byte position inside the word, so the four bytes of a word share
  // one field. For p = code + 13 the word is 13 / 4 = 3 and the field is code[-4].
  return const_cast<uint8_t *>(code) - (p - code) / 4 - 1;
}
// The mark is 0x80: a branch whose opcode shares the word reads it as a start marker with no
// outcome after it (the history holds 8 bits), not as a history of branches not taken.
inline void profile_mark(const uint8_t *code, const uint8_t *p) {
  uint8_t *f = profile_field(code, p);
  // A field that already holds something is left alone, so marking again, or marking a word that
  // has been counted, loses nothing.
  if (__atomic_load_n(f, __ATOMIC_RELAXED) == 0) __atomic_store_n(f, uint8_t(0x80), __ATOMIC_RELAXED);
}
inline void profile_count(const uint8_t *code, const uint8_t *p) {
  uint8_t *f = profile_field(code, p);
  uint8_t v = __atomic_load_n(f, __ATOMIC_RELAXED);
  // The test keeps a full field at 255. Adding one to it would wrap to 0, which profile_mark takes
  // for a field never touched.
  if (v != 0xff) __atomic_store_n(f, uint8_t(v + 1), __ATOMIC_RELAXED);
}
// First run of a plain switch: mark its two words and switch it to its profiling form.
inline void profile_start(const uint8_t *code, const uint8_t *pc, const uint8_t *dflt,
                          uint8_t quick) {
  // Another thread may still read the plain opcode while this runs and do the same three steps.
  // That is harmless: profile_mark changes a zero field only, and the opcode store writes the same
  // byte again.
  profile_mark(code, pc);
  profile_mark(code, dflt + 4);
  __atomic_store_n(const_cast<uint8_t *>(pc), quick, __ATOMIC_RELAXED);
}

// Operands are big-endian and may start at any address, so they are put together byte by byte. The
// cast to 16 bits supplies the sign: bytes FF FD give 65533, which becomes -3.
inline int16_t s2(const uint8_t *p) { return static_cast<int16_t>(p[0] << 8 | p[1]); }
inline uint16_t u2(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline int32_t s4(const uint8_t *p) {
  // Each byte is widened to unsigned before its shift, so a first byte of 0x80 or more does not
  // shift into the sign bit of an int. The final cast makes the result signed.
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                              static_cast<uint32_t>(p[2]) << 8 | p[3]);
}

inline float slot_float(uint64_t s) {
  // The 32-bit value is the upper half of the slot. memcpy then reinterprets the bits without
  // changing them, so NaN payloads and the sign of zero survive.
  uint32_t b = static_cast<uint32_t>(s >> 32);
  float f;
  memcpy(&f, &b, 4);
  return f;
}
inline uint64_t float_slot(float f) {
  uint32_t b;
  memcpy(&b, &f, 4);
  // The lower half of the slot is left zero, as for any 32-bit value put into a slot here.
  return static_cast<uint64_t>(b) << 32;
}
inline double slot_double(uint64_t s) {
  double d;
  memcpy(&d, &s, 8);
  return d;
}
inline uint64_t double_slot(double d) {
  uint64_t s;
  memcpy(&s, &d, 8);
  return s;
}

inline int32_t f2i(float f) {
  // NaN is the one value unequal to itself. It must be sorted out first because it fails both
  // range tests below and would reach the cast, which is undefined for it.
  if (f != f) return 0;
  // The bound is 2^31 because INT32_MAX has no exact float form. Values from there on must not
  // reach the cast, whose result is undefined outside the range of int.
  if (f >= 2147483648.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(f);
}
inline int64_t f2l(float f) {
  if (f != f) return 0;
  // 2^63 is exact in float, and INT64_MAX is not, so the test is against the first value that no
  // longer fits.
  if (f >= 9223372036854775808.0f) return INT64_MAX;
  if (f <= -9223372036854775808.0f) return INT64_MIN;
  return static_cast<int64_t>(f);
}
inline int32_t d2i(double d) {
  if (d != d) return 0;
  // A double such as 2147483647.5 lies below the bound and falls through to the cast, which
  // truncates it to 2147483647.
  if (d >= 2147483648.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(d);
}
inline int64_t d2l(double d) {
  if (d != d) return 0;
  if (d >= 9223372036854775808.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(d);
}
// long -> float rounded once: exact through double below 2^53, otherwise the bits that double
// would drop are folded into a sticky bit first.
inline float l2f(int64_t v) {
  // The magnitude is negated as an unsigned number, so INT64_MIN gives 2^63 instead of
  // overflowing.
  uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  if (m < (1ull << 53)) return static_cast<float>(static_cast<double>(v));
  // A magnitude has up to 64 significant bits and a double holds 53. Clearing the low 11 bits
  // makes the later conversion to double exact, which leaves the conversion to float as the one
  // rounding step.
  uint64_t low = m & 0x7ff;
  m &= ~0x7ffull;
  // For 2^53 + 2^29 + 1, floats are 2^30 apart and the value lies just above the midpoint. Going
  // straight through double would drop the 1 and then round the tie down to 2^53; with bit 11 set
  // the value stays above the midpoint and rounds up to 2^53 + 2^30.
  if (low) m |= 0x800;  // below float's rounding point: only stickiness matters
  double d = static_cast<double>(m);
  return static_cast<float>(v < 0 ? -d : d);
}

template <typename T>
inline int fcmp(T a, T b, int nan_result) {
  // With a NaN on either side the three comparisons are all false, so control reaches nan_result.
  // The two zeros compare equal and give 0.
  if (a > b) return 1;
  if (a < b) return -1;
  if (a == b) return 0;
  return nan_result;
}

inline uint8_t *array_data(void *a) { return static_cast<uint8_t *>(a) + ARRAY_DATA_OFFSET; }
inline int32_t array_length(void *a) { return static_cast<int32_t>(static_cast<ArrayHeader *>(a)->length); }
inline ClassBlock *ref_array_elem_class(void *a) {
  // A reference array keeps its element class in the word after its last element: with length 3
  // that is 24 bytes past the start of the data. Use this on reference arrays only; in a primitive
  // array the computed place has no such meaning.
  return *reinterpret_cast<ClassBlock **>(array_data(a) + 8 * static_cast<ArrayHeader *>(a)->length);
}

__attribute__((noinline)) void throw_index(ExecEnv *ee, int32_t index, int32_t length) {
  vm_throwf(ee, "java/lang/ArrayIndexOutOfBoundsException", "Index %d out of bounds for length %d", index, length);
}

// True for a java.lang.ThreadDeath (or a subclass's instance).
bool is_thread_death(void *ex) {
  // Classes are compared by name along the superclass chain. A null ex starts the loop with a null
  // class and so gives false.
  for (ClassBlock *c = ex ? vm_class_of(ex) : nullptr; c; c = c->superclass)
    if (strcmp(c->name, "java/lang/ThreadDeath") == 0) return true;
  return false;
}

__attribute__((noinline)) void throw_npe(ExecEnv *ee) { vm_throw(ee, "java/lang/NullPointerException", nullptr); }

__attribute__((noinline)) void throw_div0(ExecEnv *ee) { vm_throw(ee, "java/lang/ArithmeticException", "/ by zero"); }

__attribute__((noinline)) void throw_array_store(ExecEnv *ee, void *value) {
  vm_throw(ee, "java/lang/ArrayStoreException", vm_dotted_name(vm_class_of(value)));
}

__attribute__((noinline)) void throw_cast(ExecEnv *ee, void *obj, ClassBlock *to) {
  // The buffer is large, and noinline on this function keeps it out of the native frame of
  // vm_interpret.
  char msg[1200];
  vm_cast_message(msg, sizeof msg, vm_class_of(obj), to);
  vm_throw(ee, "java/lang/ClassCastException", msg);
}

// The handler of `ex` at bytecode offset bci of mb, or -1. Catch types are resolved as needed; a
// resolution failure replaces the exception being dispatched (*ex) and the search restarts.
int find_handler(ExecEnv *ee, MethodBlock *mb, int bci, void **ex) {
  // Each further attempt follows a failed catch-type resolution, whose exception might itself fail
  // to find its handler in the same way. The limit of eight ends such a chain; the result is then
  // -1 and *ex is the last failure.
  for (int attempt = 0; attempt < 8; attempt++) {
    // The class is read anew on each attempt because *ex may have been replaced.
    ClassBlock *ec = vm_class_of(*ex);
    bool restart = false;
    for (int i = 0; i < mb->exception_table_length && !restart; i++) {
      const ExceptionEntry &e = mb->exception_table[i];
      // The range includes start_pc and excludes end_pc: an entry from 4 to 10 covers offset 9 but
      // not offset 10.
      if (bci < e.start_pc || bci >= e.end_pc) continue;
      // A catch type of 0 matches any exception, so nothing is resolved for it.
      if (e.catch_type == 0) return e.handler_pc;
      uint64_t *cp = mb->clazz->constantpool;
      ClassBlock *ct = vm_resolve_class(ee, cp, e.catch_type);
      if (!ct) {
        *ex = vm_take_exception(ee);
        restart = true;
        break;
      }
      // Entries are tried in table order and the first match wins, so an inner handler has to
      // precede an outer one in the table.
      if (vm_is_subclass_of(ec, ct)) return e.handler_pc;
    }
    if (!restart) return -1;
  }
  return -1;
}

__attribute__((noinline)) bool do_ldc(ExecEnv *ee, uint64_t *cp, int idx, uint64_t *out) {
  // The top bit of the tag byte is masked off before the comparison, so an entry is recognised
  // whether or not that bit is set.
  uint8_t t = cp_tags(cp)[idx] & 0x7f;
  if (t == CONSTANT_String || t == CONSTANT_Class) {
    // On failure the exception is left pending and *out is not written; the caller goes to its
    // exception path. On success the slot is read again, as it now holds the resolved value.
    if (!vm_resolve_cp(ee, cp, idx, CP_MASK_STRING | CP_MASK_CLASS, false)) return false;
    *out = cp[idx];
    return true;
  }
  if (t == CONSTANT_Integer || t == CONSTANT_Float) {
    *out = cp[idx];
    return true;
  }
  vm_throw(ee, "java/lang/UnsupportedOperationException", "method handle and method type constants are not supported");
  return false;
}

bool ensure_initialized(ExecEnv *ee, ClassBlock *cb) {
  // The initializer is called only for a class that is not yet initialized. False means that
  // initialization failed with an exception pending.
  return vm_class_initialized(cb) || vm_initialize_class(ee, cb);
}

__attribute__((noinline)) void *do_new(ExecEnv *ee, uint64_t *cp, int idx) {
  ClassBlock *cb = vm_resolve_class(ee, cp, idx);
  if (!cb) return nullptr;
  // This test comes before initialization, so an attempt to instantiate an interface or abstract
  // class raises InstantiationError without running its static initializer.
  if (cb->access & (ACC_INTERFACE | ACC_ABSTRACT)) {
    vm_throw(ee, "java/lang/InstantiationError", vm_dotted_name(cb));
    return nullptr;
  }
  if (!ensure_initialized(ee, cb)) return nullptr;
  return vm_new_object(ee, cb);
}

__attribute__((noinline)) void *do_multianewarray(ExecEnv *ee, uint64_t *cp, int idx, int dims, uint64_t *counts_sp) {
  ClassBlock *cb = vm_resolve_class(ee, cp, idx);
  if (!cb) return nullptr;
  // The number of dimensions comes from a one-byte operand, so it is at most 255 and fits.
  // counts_sp points at the deepest of the counts on the operand stack, which is that of the
  // outermost dimension.
  int32_t counts[256];
  for (int i = 0; i < dims; i++) counts[i] = slot_to_int(counts_sp[i]);
  return vm_new_multi_array(ee, cb, dims, counts);
}

// A sequentially consistent load as full fence, load, acquire fence (hwsync; ld; lwsync): the
// same ordering as the compare-and-isync form, without isync, which qemu handles slowly.
template <typename T>
inline T volatile_load(const T *p) {
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  T v = __atomic_load_n(p, __ATOMIC_RELAXED);
  __atomic_thread_fence(__ATOMIC_ACQUIRE);
  return v;
}

// Field access by descriptor character. int-class and float fields are 4-byte slots holding the
// 32-bit value; long, double and references 8 bytes.
inline uint64_t load_field(const uint8_t *addr, char c, bool is_volatile) {
  // Small types need no narrowing here: store_field has already brought byte, short, char and
  // boolean values to their 32-bit form.
  switch (c) {
    case 'J': case 'D': case 'L': case '[':
      return is_volatile ? volatile_load(reinterpret_cast<const uint64_t *>(addr))
                         : *reinterpret_cast<const uint64_t *>(addr);
    default: {
      uint32_t v = is_volatile ? volatile_load(reinterpret_cast<const uint32_t *>(addr))
                               : *reinterpret_cast<const uint32_t *>(addr);
      return static_cast<uint64_t>(v) << 32;
    }
  }
}

inline void store_field(uint8_t *addr, char c, bool is_volatile, uint64_t v) {
  uint32_t w;
  // The value is narrowed on the way in, so that a load can take the 32 bits as they are. Nothing
  // here marks a card; a caller that stores a reference into a heap object has to do that itself.
  switch (c) {
    case 'J': case 'D': case 'L': case '[':
      if (is_volatile) __atomic_store_n(reinterpret_cast<uint64_t *>(addr), v, __ATOMIC_SEQ_CST);
      else *reinterpret_cast<uint64_t *>(addr) = v;
      return;
    // An int of 200 stored into a byte field becomes -56 and is kept sign-extended as 0xFFFFFFC8.
    case 'B': w = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v >> 32))); break;
    case 'C': w = static_cast<uint16_t>(v >> 32); break;
    case 'S': w = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v >> 32))); break;
    // Only the lowest bit counts for a boolean: storing 3 leaves 1 and storing 2 leaves 0.
    case 'Z': w = static_cast<uint32_t>(v >> 32) & 1; break;
    default: w = static_cast<uint32_t>(v >> 32); break;
  }
  if (is_volatile) __atomic_store_n(reinterpret_cast<uint32_t *>(addr), w, __ATOMIC_SEQ_CST);
  else *reinterpret_cast<uint32_t *>(addr) = w;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void *vm_new_object(ExecEnv *ee, ClassBlock *cb) {
  void *o = vm_alloc_object(ee, cb);
  // A null result therefore comes with a pending OutOfMemoryError, and callers need to test only
  // the pointer.
  if (!o) vm_throw_oom(ee);
  return o;
}

// The host JVM's largest array length (2^31 - 1 less the two header words); longer requests fail
// before any allocation is tried.
constexpr int32_t MAX_ARRAY_LENGTH = INT32_MAX - 2;

// When this returns false the exception is already pending, so the callers return null without
// raising anything of their own.
static bool array_length_ok(ExecEnv *ee, int32_t length) {
  if (length < 0) {
    vm_throwf(ee, "java/lang/NegativeArraySizeException", "%d", length);
    return false;
  }
  // The longest request let through is 2147483645; 2147483646 and 2147483647 are refused here.
  if (length > MAX_ARRAY_LENGTH) {
    vm_throw(ee, "java/lang/OutOfMemoryError", "Requested array size exceeds VM limit");
    return false;
  }
  return true;
}

void *vm_new_array(ExecEnv *ee, int elem_type, int32_t length) {
  if (!array_length_ok(ee, length)) return nullptr;
  void *a = vm_alloc_array(ee, elem_type, length, nullptr);
  if (!a) vm_throw_oom(ee);
  return a;
}

void *vm_new_object_array(ExecEnv *ee, ClassBlock *component, int32_t length) {
  if (!array_length_ok(ee, length)) return nullptr;
  // The array class has to exist before the array is allocated. If it cannot be had, the method
  // returns at once, so that failure is not reported as lack of memory.
  if (!vm_array_class_of(ee, component, T_REFERENCE)) return nullptr;
  void *a = vm_alloc_array(ee, T_REFERENCE, length, component);
  if (!a) vm_throw_oom(ee);
  return a;
}

// Builds one level and calls itself for the next, moving counts on by one and going down one
// component class. For an int[][] with counts 2 and 3 it allocates an array of two int[]
// references, then twice an int array of length 3.
static void *multi_array(ExecEnv *ee, ClassBlock *ac, int dims, const int32_t *counts) {
  ClassInfo *ci = cinfo(ac);
  ClassBlock *comp = ci->component;
  // A primitive component means that this is the innermost level; no further dimension can follow.
  if (cinfo(comp)->kind == KIND_PRIMITIVE) return vm_new_array(ee, ci->elem_type, counts[0]);
  void *a = vm_new_object_array(ee, comp, counts[0]);
  // With no counts left the elements stay null, as for new int[2][] where one count is given for a
  // two-dimensional class.
  if (!a || dims == 1) return a;
  // A count of 0 gives an empty array, and the deeper levels are never built.
  for (int32_t i = 0; i < counts[0]; i++) {
    void *e = multi_array(ee, comp, dims - 1, counts + 1);
    // One failed level gives up the whole construction. The exception is pending, and the part
    // already built is not returned.
    if (!e) return nullptr;
    reinterpret_cast<void **>(array_data(a))[i] = e;
  }
  return a;
}

void *vm_new_multi_array(ExecEnv *ee, ClassBlock *array_class, int dims, const int32_t *counts) {
  // All counts are checked before anything is allocated. The recursion alone would miss a negative
  // count under a zero one, as in new int[0][-1].
  for (int i = 0; i < dims; i++)
    if (counts[i] < 0) {
      vm_throwf(ee, "java/lang/NegativeArraySizeException", "%d", counts[i]);
      return nullptr;
    }
  return multi_array(ee, array_class, dims, counts);
}

// ---------------------------------------------------------------------------------------------

// Calls of methods whose invoker is the plain interpreter invoker run in the same activation: the
// callee's frame is pushed exactly as that invoker would push it and marked FRAME_INLINE_CALL, so
// that its return (or an exception it does not handle) resumes the caller here. Every other
// invoker is called. This keeps the native stack flat for interpreted recursion.
constexpr uint64_t FRAME_INLINE_CALL = 1;

// Runs the frame's method, and the methods it calls inline, until this frame itself is left. The
// return value is the number of result slots, which then start at the frame's locals[0], or -1
// with the exception pending. Normal exits pass through do_return and returned, exceptions through
// exception and then unwind and unwound when no handler is found.
int vm_interpret(ExecEnv *ee, JavaFrame *frame) {
  // These variables are copies of the current frame's state. An inline call, a return from one and
  // an unwinding out of one must replace all of them together, or the loop would mix two methods.
  MethodBlock *mb = frame->mb;
  uint64_t *locals = frame->locals;
  const uint8_t *code = mb->code;
  uint64_t *cp = mb->clazz->constantpool;
  const uint8_t *pc = code;
  // The operand stack grows upwards and sp points at the next free slot, so the stack is empty
  // when sp equals stack_base.
  uint64_t *sp = frame->stack_base;
  int result_slots;
  int32_t ia, ib;
  int64_t la, lb;
  float fa, fb;
  double da, db;

// Stores the working pc and sp in the frame. It has to run before calls that may raise, allocate
// or run Java code, since what others learn about this activation comes from the frame. lastpc
// must name the current instruction, so pc moves on only afterwards.
#define SYNC() (frame->top = sp, frame->lastpc = pc)
// pc still points at the instruction that failed when control reaches the exception label, and the
// handler search depends on that.
#define RAISE(stmt) do { SYNC(); stmt; goto exception; } while (0)
#define NPE() RAISE(throw_npe(ee))
#define IPOP() slot_to_int(*--sp)
#define IPUSH(v) (*sp++ = slot_int(v))
#define LPOP() (sp -= 2, static_cast<int64_t>(sp[0]))
// A long or double takes two slots: its 64 bits in the lower one, zero in the upper one. DPUSH
// follows the same rule, and the pops read the lower slot.
#define LPUSH(v) (sp[0] = static_cast<uint64_t>(v), sp[1] = 0, sp += 2)
#define FPOP() slot_float(*--sp)
#define FPUSH(v) (*sp++ = float_slot(v))
#define DPOP() (sp -= 2, slot_double(sp[0]))
#define DPUSH(v) (sp[0] = double_slot(v), sp[1] = 0, sp += 2)
  // A taken backward branch may move the activation into compiled code (vm/xfer.h); it then
  // returns or raises from here.
#define BRANCH(off)                                                                         \
  do {                                                                                      \
    int _o = (off);                                                                         \
    if (_o <= 0 && ++mb->backedge_count >= vm_xfer_threshold && sp == frame->stack_base) { \
      SYNC();                                                                               \
      XferOutcome _x = vm_xfer_request(ee, frame, mb, pc);                                  \
      if (_x != XFER_KEEP_INTERPRETING) vm_frame_monitors_forget(ee, frame);                \
      if (_x == XFER_RETURNED) goto transferred;                                            \
      if (_x == XFER_RAISED) goto unwound;                                                  \
    }                                                                                       \
    pc += _o;                                                                               \
  } while (0)

  // Each turn runs one instruction. Cases set pc themselves, because instruction lengths differ
  // and branches replace the increment.
  for (;;) {
    switch (*pc) {
      case NOP: pc++; break;
      case ACONST_NULL: *sp++ = 0; pc++; break;
      case ICONST_M1: case ICONST_0: case ICONST_1: case ICONST_2: case ICONST_3: case ICONST_4: case ICONST_5:
        // The opcodes are consecutive, so the constant is the distance from ICONST_0; ICONST_M1
        // lies one below it and gives -1.
        IPUSH(*pc - ICONST_0);
        pc++;
        break;
      case LCONST_0: case LCONST_1: LPUSH(*pc - LCONST_0); pc++; break;
      case FCONST_0: case FCONST_1: case FCONST_2: FPUSH(static_cast<float>(*pc - FCONST_0)); pc++; break;
      case DCONST_0: case DCONST_1: DPUSH(static_cast<double>(*pc - DCONST_0)); pc++; break;
      // The operand is a signed byte: 0xFF pushes -1, not 255.
      case BIPUSH: IPUSH(static_cast<int8_t>(pc[1])); pc += 2; break;
      case SIPUSH: IPUSH(s2(pc + 1)); pc += 3; break;
      case LDC: case LDC_W: {
        int idx = *pc == LDC ? pc[1] : u2(pc + 1);
        uint64_t s = vm_load_published(&cp[idx]);
        // An odd slot goes to do_ldc, which resolves it or raises. Once the slot is even, later
        // runs push it directly.
        if (s & 1) {
          SYNC();
          if (!do_ldc(ee, cp, idx, &s)) goto exception;
        }
        *sp++ = s;
        pc += *pc == LDC ? 2 : 3;
        break;
      }
      // Long and double constants need no resolution, so the slot is read without the test for an
      // odd value.
      case LDC2_W: sp[0] = cp[u2(pc + 1)]; sp[1] = 0; sp += 2; pc += 3; break;

      case ILOAD: case FLOAD: case ALOAD: *sp++ = locals[pc[1]]; pc += 2; break;
      // The value of a long or double local lies in the first of its two locals. The second is not
      // read; a fresh zero is pushed in its place.
      case LLOAD: case DLOAD: sp[0] = locals[pc[1]]; sp[1] = 0; sp += 2; pc += 2; break;
      case ILOAD_0: case ILOAD_1: case ILOAD_2: case ILOAD_3: *sp++ = locals[*pc - ILOAD_0]; pc++; break;
      case LLOAD_0: case LLOAD_1: case LLOAD_2: case LLOAD_3:
        sp[0] = locals[*pc - LLOAD_0]; sp[1] = 0; sp += 2; pc++; break;
      case FLOAD_0: case FLOAD_1: case FLOAD_2: case FLOAD_3: *sp++ = locals[*pc - FLOAD_0]; pc++; break;
      case DLOAD_0: case DLOAD_1: case DLOAD_2: case DLOAD_3:
        sp[0] = locals[*pc - DLOAD_0]; sp[1] = 0; sp += 2; pc++; break;
      case ALOAD_0: case ALOAD_1: case ALOAD_2: case ALOAD_3: *sp++ = locals[*pc - ALOAD_0]; pc++; break;

      case ISTORE: case FSTORE: case ASTORE: locals[pc[1]] = *--sp; pc += 2; break;
      // The second local is zeroed along with the store, so an older value, such as a reference,
      // does not linger there.
      case LSTORE: case DSTORE: sp -= 2; locals[pc[1]] = sp[0]; locals[pc[1] + 1] = 0; pc += 2; break;
      case ISTORE_0: case ISTORE_1: case ISTORE_2: case ISTORE_3: locals[*pc - ISTORE_0] = *--sp; pc++; break;
      case LSTORE_0: case LSTORE_1: case LSTORE_2: case LSTORE_3:
        sp -= 2; locals[*pc - LSTORE_0] = sp[0]; locals[*pc - LSTORE_0 + 1] = 0; pc++; break;
      case FSTORE_0: case FSTORE_1: case FSTORE_2: case FSTORE_3: locals[*pc - FSTORE_0] = *--sp; pc++; break;
      case DSTORE_0: case DSTORE_1: case DSTORE_2: case DSTORE_3:
        sp -= 2; locals[*pc - DSTORE_0] = sp[0]; locals[*pc - DSTORE_0 + 1] = 0; pc++; break;
      case ASTORE_0: case ASTORE_1: case ASTORE_2: case ASTORE_3: locals[*pc - ASTORE_0] = *--sp; pc++; break;

      // Array loads and stores: null check, then bounds check against the length.
#define ARRAY_ACCESS(a, i)                                                           \
  if (!(a)) NPE();                                                                   \
  if (static_cast<uint32_t>(i) >= static_cast<uint32_t>(array_length(a)))            \
    RAISE(throw_index(ee, (i), array_length(a)));
      // The operands stay on the stack until both checks have passed. Comparing as unsigned covers
      // negative indexes too: -1 becomes 4294967295, which is not below any length.
      case IALOAD: case FALOAD: {
        ib = slot_to_int(sp[-1]);
        void *a = reinterpret_cast<void *>(sp[-2]);
        ARRAY_ACCESS(a, ib);
        // The 32 bits are copied unchanged, which is why int and float arrays can share this case.
        sp[-2] = static_cast<uint64_t>(reinterpret_cast<uint32_t *>(array_data(a))[ib]) << 32;
        sp--;
        pc++;
        break;
      }
      case LALOAD: case DALOAD: {
        ib = slot_to_int(sp[-1]);
        void *a = reinterpret_cast<void *>(sp[-2]);
        ARRAY_ACCESS(a, ib);
        // Array and index take two slots and so does the result, so sp does not move. The former
        // index slot becomes the zero upper half.
        sp[-2] = reinterpret_cast<uint64_t *>(array_data(a))[ib];
        sp[-1] = 0;
        pc++;
        break;
      }
      case AALOAD: {
        ib = slot_to_int(sp[-1]);
        void *a = reinterpret_cast<void *>(sp[-2]);
        ARRAY_ACCESS(a, ib);
        sp[-2] = reinterpret_cast<uint64_t *>(array_data(a))[ib];
        sp--;
        pc++;
        break;
      }
      case BALOAD: {
        ib = slot_to_int(sp[-1]);
        void *a = reinterpret_cast<void *>(sp[-2]);
        ARRAY_ACCESS(a, ib);
        // This serves byte and boolean arrays alike. Bytes are sign-extended, and the 0 or 1 of a
        // boolean is unaffected by that.
        sp[-2] = slot_int(reinterpret_cast<int8_t *>(array_data(a))[ib]);
        sp--;
        pc++;
        break;
      }
      case CALOAD: {
        ib = slot_to_int(sp[-1]);
        void *a = reinterpret_cast<void *>(sp[-2]);
        ARRAY_ACCESS(a, ib);
        // Characters are zero-extended, unlike the shorts in SALOAD: 0xFFFF gives 65535 here and
        // -1 there.
        sp[-2] = slot_int(reinterpret_cast<uint16_t *>(array_data(a))[ib]);
        sp--;
        pc++;
        break;
      }
      case SALOAD: {
        ib = slot_to_int(sp[-1]);
        void *a = reinterpret_cast<void *>(sp[-2]);
        ARRAY_ACCESS(a, ib);
        sp[-2] = slot_int(reinterpret_cast<int16_t *>(array_data(a))[ib]);
        sp--;
        pc++;
        break;
      }
      case IASTORE: case FASTORE: {
        ib = slot_to_int(sp[-2]);
        void *a = reinterpret_cast<void *>(sp[-3]);
        ARRAY_ACCESS(a, ib);
        reinterpret_cast<uint32_t *>(array_data(a))[ib] = static_cast<uint32_t>(sp[-1] >> 32);
        sp -= 3;
        pc++;
        break;
      }
      case LASTORE: case DASTORE: {
        // The value takes two slots, so the index lies at sp[-3] and the array at sp[-4], one
        // deeper than for the narrow stores.
        ib = slot_to_int(sp[-3]);
        void *a = reinterpret_cast<void *>(sp[-4]);
        ARRAY_ACCESS(a, ib);
        reinterpret_cast<uint64_t *>(array_data(a))[ib] = sp[-2];
        sp -= 4;
        pc++;
        break;
      }
      case AASTORE: {
        ib = slot_to_int(sp[-2]);
        void *a = reinterpret_cast<void *>(sp[-3]);
        void *v = reinterpret_cast<void *>(sp[-1]);
        ARRAY_ACCESS(a, ib);
        // Null may be stored into any reference array and needs no type check.
        if (v) {
          ClassBlock *ec = ref_array_elem_class(a);
          // An element class of Object accepts every reference, so the subtype test is skipped for
          // it.
          if (ec != vm_class_Object && !vm_is_instance_of(v, ec)) RAISE(throw_array_store(ee, v));
        }
        reinterpret_cast<void **>(array_data(a))[ib] = v;
        // The card belongs to the array that was written to, not to the value. Leaving the mark
        // out would break the check that collections make when card marking is on.
        vm_card_mark(a);
        sp -= 3;
        pc++;
        break;
      }
      case BASTORE: {
        ib = slot_to_int(sp[-2]);
        void *a = reinterpret_cast<void *>(sp[-3]);
        ARRAY_ACCESS(a, ib);
        ia = slot_to_int(sp[-1]);
        // boolean arrays keep 0 or 1
        if (array_elem_type(static_cast<ArrayHeader *>(a)) == T_BOOLEAN) ia &= 1;
        reinterpret_cast<int8_t *>(array_data(a))[ib] = static_cast<int8_t>(ia);
        sp -= 3;
        pc++;
        break;
      }
      case CASTORE: case SASTORE: {
        ib = slot_to_int(sp[-2]);
        void *a = reinterpret_cast<void *>(sp[-3]);
        ARRAY_ACCESS(a, ib);
        // Storing the low 16 bits is right for both types; whether they are signed matters only
        // when they are loaded.
        reinterpret_cast<uint16_t *>(array_data(a))[ib] = static_cast<uint16_t>(slot_to_int(sp[-1]));
        sp -= 3;
        pc++;
        break;
      }

      case POP: sp--; pc++; break;
      case POP2: sp -= 2; pc++; break;
      case DUP: sp[0] = sp[-1]; sp++; pc++; break;
      case DUP_X1: {
        // The stack ..., v2, v1 becomes ..., v1, v2, v1.
        uint64_t v1 = sp[-1], v2 = sp[-2];
        sp[-2] = v1; sp[-1] = v2; sp[0] = v1; sp++; pc++;
        break;
      }
      case DUP_X2: {
        // The stack ..., v3, v2, v1 becomes ..., v1, v3, v2, v1. Where v3 and v2 are the two
        // halves of a long or double they keep their order, so that form needs no case of its own.
        uint64_t v1 = sp[-1], v2 = sp[-2], v3 = sp[-3];
        sp[-3] = v1; sp[-2] = v3; sp[-1] = v2; sp[0] = v1; sp++; pc++;
        break;
      }
      // Copying two slots in order serves both two narrow values and one long or double.
      case DUP2: sp[0] = sp[-2]; sp[1] = sp[-1]; sp += 2; pc++; break;
      case DUP2_X1: {
        // The stack ..., v3, v2, v1 becomes ..., v2, v1, v3, v2, v1.
        uint64_t v1 = sp[-1], v2 = sp[-2], v3 = sp[-3];
        sp[-3] = v2; sp[-2] = v1; sp[-1] = v3; sp[0] = v2; sp[1] = v1; sp += 2; pc++;
        break;
      }
      case DUP2_X2: {
        // The stack ..., v4, v3, v2, v1 becomes ..., v2, v1, v4, v3, v2, v1. The two pairs stay
        // whole, whether each is two values or one wide one.
        uint64_t v1 = sp[-1], v2 = sp[-2], v3 = sp[-3], v4 = sp[-4];
        sp[-4] = v2; sp[-3] = v1; sp[-2] = v4; sp[-1] = v3; sp[0] = v2; sp[1] = v1; sp += 2; pc++;
        break;
      }
      case SWAP: {
        uint64_t v = sp[-1];
        sp[-1] = sp[-2]; sp[-2] = v; pc++;
        break;
      }

      // Integer arithmetic wraps (computed unsigned).
#define IBIN(expr) ib = IPOP(); ia = IPOP(); IPUSH(expr); pc++; break;
// The right operand is on top and is popped first, which matters for subtraction, division and the
// like. The macros contain the break, so cases that use them have none.
#define LBIN(expr) lb = LPOP(); la = LPOP(); LPUSH(expr); pc++; break;
#define FBIN(expr) fb = FPOP(); fa = FPOP(); FPUSH(expr); pc++; break;
#define DBIN(expr) db = DPOP(); da = DPOP(); DPUSH(expr); pc++; break;
      // For example 2147483647 + 1 gives -2147483648. The same addition on signed ints would be
      // undefined in C++.
      case IADD: IBIN(static_cast<int32_t>(static_cast<uint32_t>(ia) + static_cast<uint32_t>(ib)))
      case ISUB: IBIN(static_cast<int32_t>(static_cast<uint32_t>(ia) - static_cast<uint32_t>(ib)))
      case IMUL: IBIN(static_cast<int32_t>(static_cast<uint32_t>(ia) * static_cast<uint32_t>(ib)))
      case LADD: LBIN(static_cast<int64_t>(static_cast<uint64_t>(la) + static_cast<uint64_t>(lb)))
      case LSUB: LBIN(static_cast<int64_t>(static_cast<uint64_t>(la) - static_cast<uint64_t>(lb)))
      case LMUL: LBIN(static_cast<int64_t>(static_cast<uint64_t>(la) * static_cast<uint64_t>(lb)))
      case FADD: FBIN(fa + fb)
      case FSUB: FBIN(fa - fb)
      case FMUL: FBIN(fa * fb)
      case FDIV: FBIN(fa / fb)
      case FREM: FBIN(fmodf(fa, fb))
      case DADD: DBIN(da + db)
      case DSUB: DBIN(da - db)
      case DMUL: DBIN(da * db)
      case DDIV: DBIN(da / db)
      case DREM: DBIN(fmod(da, db))
      case IDIV:
        ib = slot_to_int(sp[-1]);
        if (ib == 0) RAISE(throw_div0(ee));
        ia = slot_to_int(sp[-2]);
        // Dividing by -1 is done as a negation because INT32_MIN / -1 overflows in C++ and can
        // trap. The unsigned negation wraps it to INT32_MIN, the result Java asks for.
        sp[-2] = slot_int(ib == -1 ? static_cast<int32_t>(0u - static_cast<uint32_t>(ia)) : ia / ib);
        sp--;
        pc++;
        break;
      case IREM:
        ib = slot_to_int(sp[-1]);
        if (ib == 0) RAISE(throw_div0(ee));
        ia = slot_to_int(sp[-2]);
        // Any remainder by -1 is 0; evaluating INT32_MIN % -1 would be undefined.
        sp[-2] = slot_int(ib == -1 ? 0 : ia % ib);
        sp--;
        pc++;
        break;
      case LDIV:
        // Each operand takes two slots, so the divisor is at sp[-2] and the dividend at sp[-4].
        // The result goes into the dividend's slot, whose upper half is zero already.
        lb = static_cast<int64_t>(sp[-2]);
        if (lb == 0) RAISE(throw_div0(ee));
        la = static_cast<int64_t>(sp[-4]);
        sp[-4] = lb == -1 ? 0 - static_cast<uint64_t>(la) : static_cast<uint64_t>(la / lb);
        sp -= 2;
        pc++;
        break;
      case LREM:
        lb = static_cast<int64_t>(sp[-2]);
        if (lb == 0) RAISE(throw_div0(ee));
        la = static_cast<int64_t>(sp[-4]);
        sp[-4] = lb == -1 ? 0 : static_cast<uint64_t>(la % lb);
        sp -= 2;
        pc++;
        break;
      case INEG: sp[-1] = slot_int(static_cast<int32_t>(0u - static_cast<uint32_t>(slot_to_int(sp[-1])))); pc++; break;
      case LNEG: sp[-2] = 0 - sp[-2]; pc++; break;
      // A float fills the upper half of its slot, so bit 63 is its sign, as for a double. Flipping
      // the bit turns 0.0 into -0.0, which subtracting from zero would not do.
      case FNEG: sp[-1] ^= 0x8000000000000000ull; pc++; break;
      case DNEG: sp[-2] ^= 0x8000000000000000ull; pc++; break;
      // The mask uses the low five bits of the count: 33 shifts by 1 and -1 shifts by 31. Without
      // it a count of 32 or more would be undefined in C++.
      case ISHL: IBIN(static_cast<int32_t>(static_cast<uint32_t>(ia) << (ib & 31)))
      case ISHR: IBIN(ia >> (ib & 31))
      case IUSHR: IBIN(static_cast<int32_t>(static_cast<uint32_t>(ia) >> (ib & 31)))
      case LSHL: ib = IPOP(); la = LPOP(); LPUSH(static_cast<int64_t>(static_cast<uint64_t>(la) << (ib & 63))); pc++; break;
      // The count is an int and takes one slot even though the value is a long; its low six bits
      // are used, so 65 shifts by 1.
      case LSHR: ib = IPOP(); la = LPOP(); LPUSH(la >> (ib & 63)); pc++; break;
      case LUSHR: ib = IPOP(); la = LPOP(); LPUSH(static_cast<int64_t>(static_cast<uint64_t>(la) >> (ib & 63))); pc++; break;
      case IAND: IBIN(ia & ib)
      case IOR: IBIN(ia | ib)
      case IXOR: IBIN(ia ^ ib)
      case LAND: LBIN(la & lb)
      case LOR: LBIN(la | lb)
      case LXOR: LBIN(la ^ lb)
      case IINC: {
        // The local is changed in place and the operand stack is not touched. The increment is a
        // signed byte, so 0xFF subtracts 1.
        uint64_t &l = locals[pc[1]];
        l = slot_int(static_cast<int32_t>(static_cast<uint32_t>(slot_to_int(l)) + static_cast<uint32_t>(static_cast<int8_t>(pc[2]))));
        pc += 3;
        break;
      }

      case I2L: ia = IPOP(); LPUSH(static_cast<int64_t>(ia)); pc++; break;
      case I2F: ia = IPOP(); FPUSH(static_cast<float>(ia)); pc++; break;
      case I2D: ia = IPOP(); DPUSH(static_cast<double>(ia)); pc++; break;
      // The low 32 bits are kept: 4294967297 becomes 1.
      case L2I: la = LPOP(); IPUSH(static_cast<int32_t>(la)); pc++; break;
      case L2F: la = LPOP(); FPUSH(l2f(la)); pc++; break;
      case L2D: la = LPOP(); DPUSH(static_cast<double>(la)); pc++; break;
      case F2I: fa = FPOP(); IPUSH(f2i(fa)); pc++; break;
      case F2L: fa = FPOP(); LPUSH(f2l(fa)); pc++; break;
      case F2D: fa = FPOP(); DPUSH(static_cast<double>(fa)); pc++; break;
      case D2I: da = DPOP(); IPUSH(d2i(da)); pc++; break;
      case D2L: da = DPOP(); LPUSH(d2l(da)); pc++; break;
      case D2F: da = DPOP(); FPUSH(static_cast<float>(da)); pc++; break;
      case I2B: sp[-1] = slot_int(static_cast<int8_t>(slot_to_int(sp[-1]))); pc++; break;
      case I2C: sp[-1] = slot_int(static_cast<uint16_t>(slot_to_int(sp[-1]))); pc++; break;
      case I2S: sp[-1] = slot_int(static_cast<int16_t>(slot_to_int(sp[-1]))); pc++; break;

      case LCMP: lb = LPOP(); la = LPOP(); IPUSH(la > lb ? 1 : la < lb ? -1 : 0); pc++; break;
      // A NaN gives -1 here and 1 in FCMPG; that is the whole difference between the two. The pair
      // lets either direction of comparison come out false when a NaN is involved.
      case FCMPL: fb = FPOP(); fa = FPOP(); IPUSH(fcmp(fa, fb, -1)); pc++; break;
      case FCMPG: fb = FPOP(); fa = FPOP(); IPUSH(fcmp(fa, fb, 1)); pc++; break;
      case DCMPL: db = DPOP(); da = DPOP(); IPUSH(fcmp(da, db, -1)); pc++; break;
      case DCMPG: db = DPOP(); da = DPOP(); IPUSH(fcmp(da, db, 1)); pc++; break;

// The operand is popped before BRANCH runs, because BRANCH considers a move into compiled code
// only when the operand stack is empty. A branch not taken skips the three bytes of the
// instruction.
#define IF1(cond) ia = IPOP(); if (cond) BRANCH(s2(pc + 1)); else pc += 3; break;
#define IF2(cond) ib = IPOP(); ia = IPOP(); if (cond) BRANCH(s2(pc + 1)); else pc += 3; break;
      case IFEQ: IF1(ia == 0)
      case IFNE: IF1(ia != 0)
      case IFLT: IF1(ia < 0)
      case IFGE: IF1(ia >= 0)
      case IFGT: IF1(ia > 0)
      case IFLE: IF1(ia <= 0)
      case IF_ICMPEQ: IF2(ia == ib)
      case IF_ICMPNE: IF2(ia != ib)
      case IF_ICMPLT: IF2(ia < ib)
      case IF_ICMPGE: IF2(ia >= ib)
      case IF_ICMPGT: IF2(ia > ib)
      case IF_ICMPLE: IF2(ia <= ib)
      case IF_ACMPEQ: sp -= 2; if (sp[0] == sp[1]) BRANCH(s2(pc + 1)); else pc += 3; break;
      case IF_ACMPNE: sp -= 2; if (sp[0] != sp[1]) BRANCH(s2(pc + 1)); else pc += 3; break;
      case IFNULL: sp--; if (sp[0] == 0) BRANCH(s2(pc + 1)); else pc += 3; break;
      case IFNONNULL: sp--; if (sp[0] != 0) BRANCH(s2(pc + 1)); else pc += 3; break;
      // The offset counts from the opcode itself. An offset of zero or less adds to the method's
      // backedge count, so a jump to itself counts as well.
      case GOTO: BRANCH(s2(pc + 1)); break;
      case GOTO_W: BRANCH(s4(pc + 1)); break;
      // The return address pushed is the native address of the next instruction, not a bytecode
      // offset; RET jumps to it as it stands. These jumps do not go through BRANCH, so they are
      // not counted as backedges.
      case JSR: *sp++ = reinterpret_cast<uint64_t>(pc + 3); pc += s2(pc + 1); break;
      case JSR_W: *sp++ = reinterpret_cast<uint64_t>(pc + 5); pc += s4(pc + 1); break;
      case RET: {
        auto *target = reinterpret_cast<const uint8_t *>(locals[pc[1]]);
        // The address must lie inside the current method's code. The first byte is excluded too,
        // since a return address follows a JSR and cannot be the start of the code.
        if (target <= code || target >= code + mb->code_length)
          RAISE(vm_throw(ee, "java/lang/VerifyError", "ret to an address that is not a return address"));
        pc = target;
        break;
      }
      case TABLESWITCH: case TABLESWITCH_PROFILING: {
        // Skips the opcode and its padding: the default word is at the next multiple of 4, counted
        // from the start of the code. An opcode at offset 5 has it at 8, one at offset 3 has it at
        // 4.
        const uint8_t *p = code + ((pc - code + 4) & ~3);
        int32_t key = IPOP();
        int32_t lo = s4(p + 4), hi = s4(p + 8);
        // The jump words follow the default, low and high words. With low 10 and key 11 the word
        // is at p + 16. The difference is taken in 64 bits, as it can exceed an int when the range
        // is wide.
        const uint8_t *word = (key < lo || key > hi)
                                  ? p
                                  : p + 12 + 4 * (static_cast<int64_t>(key) - lo);
        // The first run marks the words but does not count its own outcome; counting starts with
        // the second run.
        if (*pc == TABLESWITCH) profile_start(code, pc, p, TABLESWITCH_PROFILING);
        else profile_count(code, word);
        // The offset in the word is relative to the switch opcode, so pc must still point there.
        BRANCH(s4(word));
        break;
      }
      case LOOKUPSWITCH: case LOOKUPSWITCH_PROFILING: {
        const uint8_t *p = code + ((pc - code + 4) & ~3);
        int32_t key = IPOP();
        // The pairs of key and offset start at p + 8, eight bytes each. The binary search relies
        // on the keys being in ascending order.
        int32_t n = s4(p + 4);
        int32_t off = s4(p);
        const uint8_t *counted = p;  // the default word: below key 1, or no pairs
        int32_t l = 0, h = n - 1;
        // The loop ends with l <= h only when a key matched, because the break leaves both bounds
        // as they were. Otherwise l is h + 1, and h is the index of the last key below the one
        // sought, or -1.
        while (l <= h) {
          int32_t m = (l + h) >> 1;
          int32_t k = s4(p + 8 + 8 * m);
          if (k == key) {
            off = s4(p + 12 + 8 * m);
            break;
          }
          if (k < key) l = m + 1;
          else h = m - 1;
        }
        // The same midpoint gives the matched pair again. With keys 10, 20, 30: key 30 counts in
        // its match word at p + 24; key 25 ends with h = 1 and counts in the offset word of pair
        // 20, at p + 20; key 5 ends with h = -1 and counts in the default word.
        if (l <= h) counted = p + 8 + 8 * static_cast<int64_t>((l + h) >> 1);
        else if (h >= 0) counted = p + 12 + 8 * static_cast<int64_t>(h);  // above key h + 1
        if (*pc == LOOKUPSWITCH) profile_start(code, pc, p, LOOKUPSWITCH_PROFILING);
        else profile_count(code, counted);
        BRANCH(off);
        break;
      }

      // The result is put at locals[0]. For an inline call that is where the caller's arguments
      // began, so it is already in its place on the caller's operand stack.
      case IRETURN: case FRETURN: case ARETURN: locals[0] = sp[-1]; result_slots = 1; goto do_return;
      case LRETURN: case DRETURN: locals[0] = sp[-2]; locals[1] = 0; result_slots = 2; goto do_return;
      case RETURN: result_slots = 0; goto do_return;

      case GETSTATIC: case PUTSTATIC: {
        int idx = u2(pc + 1);
        uint64_t s = vm_load_published(&cp[idx]);
        FieldBlock *f = reinterpret_cast<FieldBlock *>(s);
        // A slot that is resolved to an instance field also goes to vm_resolve_field, which is
        // told that a static one is wanted.
        if ((s & 1) || !(f->access & ACC_STATIC)) {
          SYNC();
          if (!(f = vm_resolve_field(ee, cp, idx, true))) goto exception;
        }
        // The check depends on the method doing the store, so it is made on each store to a final
        // field and not just when the slot is resolved.
        if (*pc == PUTSTATIC && (f->access & ACC_FINAL)) {
          SYNC();
          if (!vm_check_final_store(ee, f, mb)) goto exception;
        }
        // Resolving a field does not initialize its class, so this is tested on each access. The
        // initializer may run Java code, hence the SYNC before it.
        if (!vm_class_initialized(f->clazz)) {
          SYNC();
          if (!vm_initialize_class(ee, f->clazz)) goto exception;
        }
        // For a static field offset holds the address of the value itself; for an instance field,
        // below, it is relative to the object's fields.
        auto *addr = reinterpret_cast<uint8_t *>(f->offset);
        char c = f->signature[0];
        bool vol = f->access & ACC_VOLATILE;
        if (*pc == GETSTATIC) {
          *sp++ = load_field(addr, c, vol);
          if (c == 'J' || c == 'D') *sp++ = 0;
        } else {
          // Drops the zero upper slot first, so that the next pop yields the value.
          if (c == 'J' || c == 'D') sp--;
          store_field(addr, c, vol, *--sp);
        }
        pc += 3;
        break;
      }
      case GETFIELD: case PUTFIELD: {
        int idx = u2(pc + 1);
        uint64_t s = vm_load_published(&cp[idx]);
        FieldBlock *f = reinterpret_cast<FieldBlock *>(s);
        if ((s & 1) || (f->access & ACC_STATIC)) {
          SYNC();
          if (!(f = vm_resolve_field(ee, cp, idx, false))) goto exception;
        }
        if (*pc == PUTFIELD && (f->access & ACC_FINAL)) {
          SYNC();
          if (!vm_check_final_store(ee, f, mb)) goto exception;
        }
        char c = f->signature[0];
        bool wide = c == 'J' || c == 'D';
        bool vol = f->access & ACC_VOLATILE;
        uint32_t off = static_cast<uint32_t>(f->offset) + OBJ_FIELDS_OFFSET;
        if (*pc == GETFIELD) {
          // The null test follows resolution, so a field that cannot be resolved is reported even
          // when the object is null.
          void *o = reinterpret_cast<void *>(sp[-1]);
          if (!o) NPE();
          sp[-1] = load_field(static_cast<uint8_t *>(o) + off, c, vol);
          if (wide) *sp++ = 0;
        } else {
          // vp points at the value, whose width is known only from the signature, and the object
          // lies just below it. sp is lowered after the store, taking off both.
          uint64_t *vp = sp - (wide ? 2 : 1);
          void *o = reinterpret_cast<void *>(vp[-1]);
          if (!o) NPE();
          store_field(static_cast<uint8_t *>(o) + off, c, vol, vp[0]);
          if (c == 'L' || c == '[') vm_card_mark(o);
          sp = vp - 1;
        }
        pc += 3;
        break;
      }

      case INVOKEVIRTUAL: case INVOKESPECIAL: case INVOKESTATIC: case INVOKEINTERFACE: {
        int op = *pc;
        int idx = u2(pc + 1);
        uint64_t s = vm_load_published(&cp[idx]);
        MethodBlock *m = reinterpret_cast<MethodBlock *>(s);
        // A resolved slot is accepted only if the method is static exactly when the instruction is
        // INVOKESTATIC; otherwise vm_resolve_method deals with it.
        if ((s & 1) || ((m->access & ACC_STATIC) != 0) != (op == INVOKESTATIC)) {
          SYNC();
          if (!(m = vm_resolve_method(ee, cp, idx, op))) goto exception;
        }
        // The size is in slots, a long or double taking two and the receiver being included. args
        // becomes the callee's locals, so arguments are not copied.
        int argsize = m->args_size;
        uint64_t *args = sp - argsize;
        void *obj;
        // Static methods, and methods without a method-table index, are called as resolved. The
        // branches below replace the target where selection depends on a class.
        MethodBlock *target = m;
        if (op == INVOKESTATIC) {
          if (!vm_class_initialized(m->clazz)) {
            SYNC();
            if (!vm_initialize_class(ee, m->clazz)) goto exception;
          }
          obj = m->clazz;
        } else {
          obj = reinterpret_cast<void *>(args[0]);
          if (!obj) NPE();
          if (op == INVOKESPECIAL) {
            ClassBlock *cur = mb->clazz;
            // Super call: a superclass method that is not a constructor or private is selected
            // from the current class's superclass (ACC_SUPER semantics).
            if ((cur->access & ACC_SUPER) && m->mt_index != MT_INDEX_NONE && !vm_is_interface(m->clazz) &&
                m->clazz != cur && cur->superclass && vm_is_subclass_of(cur->superclass, m->clazz))
              target = cur->superclass->methodtable->slots[m->mt_index];
          } else if (m->mt_index != MT_INDEX_NONE) {
            ClassBlock *rc = vm_class_of(obj);
            // What decides is whether the method found belongs to an interface, not the opcode.
            // Interface methods are searched for in the receiver's class, which can fail; the
            // others are taken from its table by index.
            if (vm_is_interface(m->clazz)) {
              SYNC();
              if (!(target = vm_select_method(ee, rc, m))) goto exception;
            } else {
              target = vm_dispatch_table(rc)->slots[m->mt_index];
            }
          }
        }
        if (target->access & ACC_ABSTRACT) RAISE(vm_throw_abstract_method_error(ee, vm_class_of(obj), m, target));
        // The arguments leave the caller's operand stack before the call, and lastpc stays at the
        // invoke instruction. The return adds the instruction's length to it, and the unwinding
        // looks for handlers at it.
        frame->top = args;
        frame->lastpc = pc;
        Invoker inv = reinterpret_cast<Invoker>(target->invoker);
        // Both tests are needed: the thread must be interpreting and the invoker must be one of
        // the two plain ones, or else the method has its own way in and is called through it.
        if ((inv == vm_invokeJavaMethod || inv == vm_invokeJavaMethodWithCatch) && ee->exec_mode == EXEC_INTERPRETING) {
          JavaFrame *callee = vm_push_java_frame(ee, target, args);
          if (!callee) {
            // No callee frame exists, so the exception is raised in the caller at its invoke
            // instruction.
            sp = args;
            goto exception;
          }
          callee->vm_flags = FRAME_INLINE_CALL;
          // From here the loop runs the callee. The caller's pc has not moved past the invoke
          // instruction; the return does that.
          frame = callee;
          mb = target;
          locals = args;
          code = mb->code;
          cp = mb->clazz->constantpool;
          pc = code;
          sp = callee->stack_base;
          break;
        }
        // The invoker leaves its result on the caller's operand stack and updates frame->top, so
        // sp is taken from there. A zero return means that an exception is pending.
        int ok = inv(obj, target, argsize, ee);
        sp = frame->top;
        if (!ok) goto exception;
        // INVOKEINTERFACE is five bytes long, the other three are three.
        pc += op == INVOKEINTERFACE ? 5 : 3;
        break;
      }
      case INVOKEDYNAMIC:
        RAISE(vm_throw(ee, "java/lang/UnsupportedOperationException", "invokedynamic is not supported"));

      case NEW: {
        int idx = u2(pc + 1);
        // Creating an object can resolve and initialize its class and can start a collection, so
        // the frame must be up to date first.
        SYNC();
        void *o = do_new(ee, cp, idx);
        if (!o) goto exception;
        *sp++ = reinterpret_cast<uint64_t>(o);
        pc += 3;
        break;
      }
      case NEWARRAY: {
        SYNC();
        // The length stays on the stack until the array exists, which then takes its slot.
        void *a = vm_new_array(ee, pc[1], slot_to_int(sp[-1]));
        if (!a) goto exception;
        sp[-1] = reinterpret_cast<uint64_t>(a);
        pc += 2;
        break;
      }
      case ANEWARRAY: {
        SYNC();
        ClassBlock *comp = vm_resolve_class(ee, cp, u2(pc + 1));
        if (!comp) goto exception;
        void *a = vm_new_object_array(ee, comp, slot_to_int(sp[-1]));
        if (!a) goto exception;
        sp[-1] = reinterpret_cast<uint64_t>(a);
        pc += 3;
        break;
      }
      case MULTIANEWARRAY: {
        int dims = pc[3];
        SYNC();
        // The counts are passed in place and popped only after success; the deepest one is at sp -
        // dims.
        void *a = do_multianewarray(ee, cp, u2(pc + 1), dims, sp - dims);
        if (!a) goto exception;
        sp -= dims;
        *sp++ = reinterpret_cast<uint64_t>(a);
        pc += 4;
        break;
      }
      case ARRAYLENGTH: {
        void *a = reinterpret_cast<void *>(sp[-1]);
        if (!a) NPE();
        sp[-1] = slot_int(array_length(a));
        pc++;
        break;
      }
      case ATHROW: {
        void *o = reinterpret_cast<void *>(sp[-1]);
        if (!o) NPE();
        SYNC();
        vm_throw_object(ee, o);
        // pc is still at the ATHROW, so a handler of this same method is found if its range covers
        // that instruction.
        goto exception;
      }
      case CHECKCAST: case INSTANCEOF: {
        void *o = reinterpret_cast<void *>(sp[-1]);
        // A null passes any cast and is an instance of nothing. The class is not resolved in this
        // case, so a missing class goes unnoticed as long as the reference is null.
        if (!o) {
          if (*pc == INSTANCEOF) sp[-1] = 0;
          pc += 3;
          break;
        }
        uint64_t s = vm_load_published(&cp[u2(pc + 1)]);
        ClassBlock *c = reinterpret_cast<ClassBlock *>(s);
        if (s & 1) {
          SYNC();
          if (!(c = vm_resolve_class(ee, cp, u2(pc + 1)))) goto exception;
        }
        bool is = vm_is_instance_of(o, c);
        if (*pc == INSTANCEOF) sp[-1] = slot_int(is ? 1 : 0);
        else if (!is) RAISE(throw_cast(ee, o, c));
        pc += 3;
        break;
      }
      // Each frame keeps the monitors it entered (vm/frame_monitors.h).
      case MONITORENTER: {
        void *o = reinterpret_cast<void *>(sp[-1]);
        if (!o) NPE();
        sp--;
        SYNC();
        // The monitor is recorded against the frame, which lets a return or an unwinding find and
        // release monitors still held.
        if (!vm_frame_monitor_enter(ee, frame, o)) goto exception;
        pc++;
        break;
      }
      case MONITOREXIT: {
        void *o = reinterpret_cast<void *>(sp[-1]);
        if (!o) NPE();
        sp--;
        SYNC();
        if (!vm_frame_monitor_exit(ee, frame, o)) goto exception;
        pc++;
        break;
      }

      case WIDE: {
        int w = pc[1];
        // The index is two bytes instead of one. The form is four bytes long, except for IINC,
        // which adds a 16-bit increment and is six.
        int n = u2(pc + 2);
        switch (w) {
          case ILOAD: case FLOAD: case ALOAD: *sp++ = locals[n]; break;
          case LLOAD: case DLOAD: sp[0] = locals[n]; sp[1] = 0; sp += 2; break;
          case ISTORE: case FSTORE: case ASTORE: locals[n] = *--sp; break;
          case LSTORE: case DSTORE: sp -= 2; locals[n] = sp[0]; locals[n + 1] = 0; break;
          case IINC:
            locals[n] = slot_int(static_cast<int32_t>(static_cast<uint32_t>(slot_to_int(locals[n])) +
                                                      static_cast<uint32_t>(static_cast<int32_t>(s2(pc + 4)))));
            pc += 6;
            // This continues the outer loop, passing over the addition of 4 below. RET does so too
            // because it has set pc itself.
            continue;
          case RET: {
            auto *target = reinterpret_cast<const uint8_t *>(locals[n]);
            if (target <= code || target >= code + mb->code_length)
              RAISE(vm_throw(ee, "java/lang/VerifyError", "ret to an address that is not a return address"));
            pc = target;
            continue;
          }
        }
        pc += 4;
        break;
      }

      default:
        RAISE(vm_throwf(ee, "java/lang/VerifyError", "Illegal instruction %d", *pc));
    }
    // Instructions that end with break arrive here. The labels below are reached by goto alone.
    continue;

  transferred:
    // The compiled code finished the activation: its result lies at the operand-stack base.
    result_slots = vm_result_slots(mb);
    // Moves the result to where the interpreted returns leave theirs, so that both share the code
    // at returned. The monitor check is passed over because BRANCH has made the frame forget its
    // monitors.
    for (int i = 0; i < result_slots; i++) locals[i] = frame->stack_base[i];
    goto returned;

  do_return:
    // A frame that still holds a monitor it entered, or no longer holds its synchronized method's
    // lock, releases what it holds and raises IllegalMonitorStateException instead of returning;
    // its own handlers do not see that exception.
    if (vm_frame_monitors_unbalanced(ee, frame, (mb->access & ACC_SYNCHRONIZED) != 0)) {
      SYNC();
      vm_frame_monitors_release(ee, frame);
      vm_throw(ee, "java/lang/IllegalMonitorStateException", nullptr);
      // The exception stays pending and goes directly to the caller, past this method's handler
      // search.
      goto unwound;
    }
  returned:
    // A frame not marked as inline was entered through vm_interpret, so its caller is native code
    // and gets the slot count.
    if (!(frame->vm_flags & FRAME_INLINE_CALL)) return result_slots;
    {
      // Back into the caller's activation, after its invoke instruction.
      JavaFrame *caller = frame->prev;
      vm_set_current_frame(ee, caller, VM_VETO_FRAME_POP);
      // locals still belongs to the callee and points at its first argument on the caller's stack.
      // With three argument slots and an int result the new top is one slot above that place. This
      // has to come before locals is reassigned.
      caller->top = locals + result_slots;
      frame = caller;
      mb = caller->mb;
      locals = caller->locals;
      code = mb->code;
      cp = mb->clazz->constantpool;
      pc = caller->lastpc;
      // lastpc was left at the invoke instruction, so its length is added now.
      pc += *pc == INVOKEINTERFACE ? 5 : 3;
      sp = caller->top;
    }
    continue;

  exception: {
    void *ex = ee->pending_object;
    if (!ex) {  // a pending byte without an object: make one
      ee->pending_exception = 0;
      vm_throw(ee, "java/lang/InternalError", "exception pending without an exception object");
      ex = ee->pending_object;
    }
    // The pending state is cleared before the search, since resolving a catch type may run code of
    // its own and raise another exception.
    ee->pending_exception = 0;
    ee->pending_object = nullptr;
    frame->top = sp;
    int h = find_handler(ee, mb, static_cast<int>(pc - code), &ex);
    if (h < 0) {
      // ex may by now be the failure of a catch-type resolution rather than the exception first
      // raised.
      ee->pending_object = ex;
      ee->pending_exception = 1;
      goto unwind;
    }
    // A handler starts with nothing but the exception on its operand stack; whatever was there
    // before is dropped.
    sp = frame->stack_base;
    *sp++ = reinterpret_cast<uint64_t>(ex);
    pc = code + h;
  }
    continue;

  unwind:
    // The pending exception leaves this activation. What the frame still holds is released, and
    // then the exception becomes IllegalMonitorStateException (a ThreadDeath goes on).
    if (vm_frame_monitors_unbalanced(ee, frame, (mb->access & ACC_SYNCHRONIZED) != 0)) {
      vm_frame_monitors_release(ee, frame);
      // The exception is taken off only after the release, and is then either raised again or
      // replaced, so one is pending at unwound in both cases.
      void *ex = vm_take_exception(ee);
      if (is_thread_death(ex)) vm_throw_object(ee, ex);
      else vm_throw(ee, "java/lang/IllegalMonitorStateException", nullptr);
    }
  unwound:
    if (!(frame->vm_flags & FRAME_INLINE_CALL)) {
      // The stack is emptied for the native caller, which learns from -1 that the exception is
      // pending.
      frame->top = frame->stack_base;
      return -1;
    }
    {
      // Unwind into the caller's activation and look for its handler at the invoke.
      JavaFrame *caller = frame->prev;
      vm_set_current_frame(ee, caller, VM_VETO_FRAME_POP);
      // The top goes back to where the arguments began: they are consumed and there is no result.
      caller->top = locals;
      frame = caller;
      mb = caller->mb;
      locals = caller->locals;
      code = mb->code;
      cp = mb->clazz->constantpool;
      // Unlike in a return, pc stays at the invoke instruction, because its offset decides which
      // handlers of the caller apply.
      pc = caller->lastpc;
      sp = caller->top;
    }
    // The search starts again in the caller. This repeats through inline frames until one has a
    // handler or a frame without the mark returns -1.
    goto exception;
  }
}
