// Unresolved code sites: a placeholder word and a reserved area in compiled code that the run-time
// resolver completes on the site's first execution. Emitters register each site; after the
// method body one resolution stub per site is emitted and the site's first word made to branch
// to it.
//
// The site in the method body: its first word (0 while emitting, `bl stub` after the emitting
// pass, `nop` once resolved) and the kind's reserved words (0 until resolved). The stub:
//   bl routine 24 (or r0 = routine; mtctr r0; bctrl)      R denotes the address after the call
//   R+0   b site+4
//   R+4   u64 site address (R+4 is only 4-aligned)
//   R+12  descriptor word: kind<<27 | A<<22 | B<<17 | no-result<<16 | cp index (0 for kind 0)
//   R+16  u64 first address (kind 0: the class block; else the method block of the code)
//   R+24  u64 second address (kinds 1-26: the constant pool, or kind 26's interface method)
//   R+32  kinds 22-26: signed byte offset from this word to the site's 12-word call area
// The no-result bit of a kind-24 descriptor records a 25-word reservation: the resolver takes it
// from there, since the constant pool names the resolved method's class once the entry is
// resolved (by another site or the interpreter), not the class the reservation was made for.
#pragma once
#include <cstdint>

#include "emit_context.h"

struct MethodBlock;
struct ExecEnv;
struct FieldBlock;

// Site kinds.
enum : int {
  MQ_CLINIT = 0,
  MQ_SCONST = 1,
  MQ_GETFIELD_I = 2, MQ_GETFIELD_A = 3, MQ_GETFIELD_L = 4, MQ_GETFIELD_F = 5, MQ_GETFIELD_D = 6,
  MQ_PUTFIELD_I = 7, MQ_PUTFIELD_A = 8, MQ_PUTFIELD_L = 9, MQ_PUTFIELD_F = 10, MQ_PUTFIELD_D = 11,
  MQ_GETSTATIC_I = 12, MQ_GETSTATIC_A = 13, MQ_GETSTATIC_L = 14, MQ_GETSTATIC_F = 15,
  MQ_GETSTATIC_D = 16,
  MQ_PUTSTATIC_I = 17, MQ_PUTSTATIC_A = 18, MQ_PUTSTATIC_L = 19, MQ_PUTSTATIC_F = 20,
  MQ_PUTSTATIC_D = 21,
  MQ_INVOKESTATIC = 22, MQ_INVOKESPECIAL = 23, MQ_INVOKEVIRTUAL = 24, MQ_INVOKEINTERFACE = 25,
  MQ_INVOKEINTERFACE_ZERO = 26,
  MQ_LAST_KIND = 26,
};

// Byte offsets from R (the address after the stub's call) of the stub's data.
enum : int {
  MQ_R_BRANCH = 0, MQ_R_SITE = 4, MQ_R_DESCRIPTOR = 12, MQ_R_FIRST = 16, MQ_R_SECOND = 24,
  MQ_R_AREA_OFFSET = 32,
};

// One unresolved site of the pass, from the compilation's main work pool; the compile context's
// list holds them newest first.
struct ModifyQuickRecordT {
  ModifyQuickRecordT *next;  // the next older record
  uint64_t site;             // address of the site's first word
  uint8_t reg_a;             // value or destination register
  uint8_t reg_b;             // object base or address temporary
  uint64_t first;            // by kind: the class block, or the method block of the site's code
  uint64_t second;           // by kind: the constant pool, or the interface method block
  uint32_t cp_index;         // low 16 bits used
  int64_t bb;                // the site's block index
  int64_t quad;              // the site's quadruple index in its block
  uint16_t kind;             // MQ_*
  uint32_t no_result;        // non-zero: a load whose value is not used
  int64_t sync_depth;        // the monitor depth at the site
};

// The descriptor word of a stub (kind 0: 0).
constexpr uint32_t mq_descriptor(int kind, int a, int b, int no_result, int cp_index) {
  return kind == MQ_CLINIT ? 0u
                           : static_cast<uint32_t>(static_cast<uint64_t>(kind) << 27) +
                                 (static_cast<uint32_t>(a & 31) << 22) +
                                 (static_cast<uint32_t>(b & 31) << 17) +
                                 (static_cast<uint32_t>(no_result ? 1 : 0) << 16) +
                                 (static_cast<uint32_t>(cp_index) & 0xffffu);
}

// Words a kind reserves after the site's first word (kind 24: 14, or 25 for a method reference
// of java/lang/Object; see mq_invokevirtual_reserved). -1 for a kind that does not exist.
int mq_reserved_words(int kind);
// Tests only: when above 0, the number of words the resolver may write at every site, in place of
// the kind's reserve.
extern int mq_test_reserve;
// Kind 24's reservation by the class name of the method reference (null: not readable): 25 when
// the name is missing, names an array class or its first 16 characters are "java/lang/Object"
// (the receiver may be an array: the call needs the array test), else 14.
int mq_invokevirtual_reserved(const char *class_name);

// Empties the compile context's list of sites at the start of a pass.
void init_gen_modify_quick(EmitContextT *ctx);
// After the method body: the resolution stubs of the sites recorded in the pass, newest first,
// and in the emitting pass the site words made `bl` to their stubs.
void gen_call_modify_quick(EmitContextT *ctx);
// Records the site of the given kind (0 class initialisation, 1 string constant, 2-21 field and
// static accesses, 22-26 invocations) with the registers it uses and sets, and emits its first
// word. reg3 and unused are always 0 and are not kept.
void register_gen_modify_quick(EmitContextT *ctx, int kind, int cp_index, int reg1, int reg2,
                               int reg3, uint32_t gprs_written, uint32_t gprs_read,
                               uint32_t fprs_written, uint32_t fprs_read, MethodBlock *holder,
                               void *cp, int no_destination, int unused);
// Fills the rest of a reserved area at the context's address: with k = reserved - used words
// left, `b` over k - 1 nops when k > 1 and the processor is not maple, else k nops; nothing when
// k < 0. Returns reserved.
int skip_extra_codespace(EmitContextT *ctx, int used, int reserved);

// ---- Run-time resolution ----------------------------------------------------------------------

// Entered from routine 24 with R (the stub's data), the compiled frame's stack pointer and the
// thread, under the integer-keyed monitor of R. Resolves the site, writes its resolved words,
// then makes its first word a nop; answers site + 4, or 0 with an exception pending and the code
// unchanged.
extern "C" void *_vamo_modify_quick(void *R, void *sp, void *ee);

// The access checks of a resolved field against the site's kind: 1 allowed, 0 after signalling
// java/lang/IncompatibleClassChangeError or java/lang/IllegalAccessError.
int check_fieldaccess(ExecEnv *ee, MethodBlock *mb, FieldBlock *fb, int is_store);
int check_staticaccess(ExecEnv *ee, MethodBlock *mb, FieldBlock *fb, int is_store);
