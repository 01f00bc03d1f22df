// The trap protocol of compiled code: every check is one trap instruction, and the trapping word
// (with its neighbours, r0 and a few registers) says which exception it raises. Decoding is a pure
// function of what the handler sees, so that it can be tested without a trap.
//
// Exception codes: the low 12 bits are the exception index; 0x4000 says the throw position is the
// return address in LR (the trap lies in code the compiled method called), 0x2000 that the
// context's instruction address becomes LR - 1 before the catch search, 0x1000 that the detail
// arguments come from the trapping context although 0x4000 is set.
#pragma once
#include <cstdint>

constexpr uint64_t EXC_AT_LR = 0x4000;
constexpr uint64_t EXC_NIP_LR = 0x2000;
constexpr uint64_t EXC_CONTEXT_ARGS = 0x1000;
constexpr uint64_t EXC_FLAGS = 0x7000;

// The exception indices.
enum : uint64_t {
  EXC_UNSATISFIED_LINK = 1,
  EXC_ABSTRACT_METHOD = 2,
  EXC_DIVIDE_BY_ZERO = 3,
  EXC_NULL_POINTER = 4,
  EXC_INDEX_OUT_OF_BOUNDS = 5,
  EXC_INCOMPATIBLE_CLASS_CHANGE = 7,
  EXC_ARRAY_STORE = 8,
  EXC_PENDING = 9,
  EXC_STACK_OVERFLOW = 16,
  EXC_OUT_OF_MEMORY = 17,
  EXC_ILLEGAL_ACCESS = 18,
  EXC_NEGATIVE_ARRAY_SIZE = 32,
  EXC_ILLEGAL_ACCESS_2 = 33,
  EXC_INSTANTIATION = 34,
  EXC_CLASS_CAST = 35,
  EXC_PENDING_AFTER_CALL = 36,
  EXC_INDICES = 37,  // indices 0-36 are looked up in tables of this many entries
};

inline uint64_t exception_index(uint64_t code) { return code & ~EXC_FLAGS; }
// A code whose detail arguments were handed over by the raiser (0x4000 set, 0x1000 clear).
inline bool exception_code_explicit(uint64_t code) { return (code & 0x5000) == EXC_AT_LR; }

// The words around the trapping address and the registers the decoding reads.
struct TrapSite {
  uint32_t prev;        // the word before the trap
  uint32_t word;        // the trap
  uint32_t next;        // the word after it
  const uint64_t *gpr;  // r0-r31 at the trap
  uint64_t nip;         // the trap's address
};

// What a trap means: an exception code with its first detail argument, or the divide-overflow
// check, which is no exception (the handler completes the division).
struct TrapMeaning {
  bool divide_overflow;
  uint64_t code;
  int64_t p1;
};

// Decodes a trap. The four li r0,imm codes before an eq trap (0x4004, 0x6004, 0x4011, 0x4020)
// are produced only by the allocation glue, so they are decoded only when the trap lies in
// [glue_start, glue_end); elsewhere such a trap is a plain null check.
TrapMeaning trap_decode(const TrapSite &site, uint64_t glue_start, uint64_t glue_end);

// The division after a divide-overflow check: its registers, width and record bit.
struct DivideWord {
  bool is_divide;  // divw or divd (OE and Rc ignored)
  bool doubleword;
  bool record;
  int rt, ra;
};
DivideWord divide_word(uint32_t word);

// Completes MIN / -1 in a saved register set: when the dividend (RA of the division) is the
// minimum of the division's width, RT := that minimum sign-extended, CR0 := "less than" for the
// record form (SO kept), and the answer is the address after the division; otherwise the answer
// is the division's address, so that it runs.
uint64_t complete_divide_overflow(uint32_t divide, uint64_t *gpr, uint64_t *ccr, uint64_t nip);

// The stack-limit check of a prologue, td 1,r14,r1.
constexpr uint32_t kStackCheckWord = 0x7c2e0888;
