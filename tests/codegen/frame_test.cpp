// Compiled frames: the prologue and epilogue words of each kind of method against the assembler,
// the save area of the shared mask table (words, slots, counts), the sizing pass's counts, the
// crash points, and executed methods: preserved registers and the frame link surviving a save area
// beyond 16-bit reach, the stack check's trap, a call found only by the sizing pass returning to
// its caller, the profiling hooks' calls, and the return sequences.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "codegen/codegen_start.h"
#include "codegen/compiled_regs.h"
#include "codegen/frame.h"
#include "cond_code.h"
#include "emit_operand.h"
#include "emit_util.h"
#include "exec_util.h"
#include "ppc/fake/fake_codegen.h"
#include "host/link_vector.h"
#include "host/options.h"
#include "host/vamo.h"
#include "mem_kind.h"
#include "minfo.h"
#include "oracle.h"
#include "ppc/encoders.h"
#include "ppcrt.h"
#include "runtime/support/sentinel_call.h"
#include "runtime/toc_access.h"
#include "support/fake_vm.h"
#include "support/save_area_cases.h"
#include "vmrecords.h"

namespace {

// Turns assembler lines separated by a bar into their instruction words, the form in which
// expected sequences are written below.
std::vector<uint32_t> oracle_of(const std::string &lines) {
  return oracle_words(oracle, oracle_count, lines);
}

// A method as the emission driver hands it to the frame code.
struct Method {
  // Owns every record the frame code reads. The constructor links them by address (table to
  // blocks, mi to table and mb), so a copied Method would still point into the original; the
  // helpers take it by reference for that reason and because emission writes marks and counts back
  // into it.
  ClassBlock cb{};
  MethodBlock mb{};
  minfo mi{};
  bbattr blocks[3]{};
  bbattr *table[3];
  uint32_t frame_size = 96, save_off = 32, gpr_save = 0, fpr_save = 0, flags2 = 0;

  Method() {
    cb.name = "Kernels";
    mb.clazz = &cb;
    mb.name = "m";
    mb.signature = "()V";
    mb.access = ACC_STATIC;
    for (int i = 0; i < 3; i++) table[i] = &blocks[i];
    mi.bbattr = table;
    mi.n_bb = 3;
    mi.mb = &mb;
  }
  // Has to run inside each emit function, since every pass starts with its own context. The Method
  // carries over what one pass recorded for the next.
  void into(EmitContextT *c) {
    c->mb = &mb;
    c->minfo = &mi;
    c->bbtable = table;
    c->frame_size = frame_size;
    c->save_off = save_off;
    c->gpr_save = gpr_save;
    c->fpr_save = fpr_save;
    c->nsave_gpr = uint8_t(__builtin_popcount(gpr_save & kSavableGprs));
    uint32_t f = fpr_save & kSavableFprs;
    // FPR slots are counted from the lowest saved register up to f31, gaps included: f20 and f31
    // give 32 - 20 = 12. GPRs are counted by set bits instead. The test for zero is needed because
    // __builtin_ctz(0) is undefined.
    c->nsave_fpr = uint8_t(f ? 32 - __builtin_ctz(f) : 0);
    c->flags2 |= flags2;
  }
};

// Generates only the entry sequence, either as real words or as the sizing pass's count. The
// Method may come back changed, for instance with its hook count raised.
Emitted prologue(Method &m, bool sizing = false) {
  EmitFn fn = [&](EmitContextT *c) {
    m.into(c);
    emit_prolog(c);
  };
  return sizing ? size_words(fn) : emit_words(fn);
}
Emitted epilogue(Method &m, bool sizing = false) {
  EmitFn fn = [&](EmitContextT *c) {
    m.into(c);
    emit_method_return(c);
  };
  return sizing ? size_words(fn) : emit_words(fn);
}

// The debug options live in process-wide tables, so a crash option set by one test would otherwise
// add a store to the frames of the next.
void reset_options() {
  memset(hashTbl, 0, sizeof hashTbl);
  optionsSet[0] = optionsSet[1] = 0;
  methodSpecificOptions = 0;
  availableHash = unavailableHash = nullptr;
  availableString = unavailableString = nullptr;
}

class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_vm_install();
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without the
    // TOC pool.
    ASSERT_EQ(toc_pool_initialize(), 0);
    reset_options();
    jit_jvmpi_internal_flags = 0;
    fake_codegen_reset();
  }
  void TearDown() override {
    reset_options();
    jit_jvmpi_internal_flags = 0;
  }
};

// ---- Prologue and epilogue words -------------------------------------------------------------

constexpr const char *kFrameOnlyIn = "std 15,-8(1)|mr 15,1|addi 1,1,-96|td 1,14,1";
// The old r15 and the return address are stored below the caller's stack pointer, at -8 and -16,
// before r1 moves. r15 then keeps the caller's r1 for the epilogue. The stack check comes last
// because it compares the limit in r14 with the new r1.
constexpr const char *kLinkSaveIn = "mflr 11|std 15,-8(1)|mr 15,1|std 11,-16(1)|addi 1,1,-96|td 1,14,1";
constexpr const char *kFrameOnlyOut = "mr 1,15|ld 15,-8(15)|blr";
// Everything is read relative to r15, so r15 itself is reloaded last; restoring it earlier would
// lose the base address. Moving r15 to r1 drops the frame whatever its size.
constexpr const char *kLinkSaveOut = "ld 0,-16(15)|mr 1,15|mtlr 0|ld 15,-8(15)|blr";

// One kind of method: setup turns a default Method into it, and the two strings are its complete
// entry and exit.
struct ShapeCase {
  const char *name;
  void (*setup)(Method &);
  const char *in;   // prologue lines
  const char *out;  // epilogue lines
};

// The reasons for a frame fall into two groups. Invocations, counted hooks, synchronization and a
// block's call mark also need the return address saved; spills, exception handlers and a transfer
// compile need the frame alone.
const ShapeCase kShapes[] = {
    {"leaf with nothing", [](Method &) {}, "", "blr"},
    {"spill only", [](Method &m) { m.flags2 = EMIT2_FRAME_USED; }, kFrameOnlyIn, kFrameOnlyOut},
    {"calls", [](Method &m) { m.mi.n_invoke = 2; }, kLinkSaveIn, kLinkSaveOut},
    {"runtime calls counted as hooks", [](Method &m) { m.mi.n_jvmpi_hooks = 1; }, kLinkSaveIn, kLinkSaveOut},
    {"synchronized", [](Method &m) { m.mb.access |= ACC_SYNCHRONIZED; }, kLinkSaveIn, kLinkSaveOut},
    {"handlers", [](Method &m) { m.mb.exception_table_length = 1; }, kFrameOnlyIn, kFrameOnlyOut},
    {"transfer compile", [](Method &m) { m.mi.flags |= MI_XFER; }, kFrameOnlyIn, kFrameOnlyOut},
    {"a call only the sizing pass saw",
     [](Method &m) { m.blocks[2].emit_word[BB_EMIT_HAS_CALL] = 1; }, kLinkSaveIn, kLinkSaveOut},
    {"frame beyond 16 bits",
     [](Method &m) {
       m.flags2 = EMIT2_FRAME_USED;
       // -40000 is out of reach for a single addi, so it is split into -1 * 65536 + 25536. The
       // exit words don't change, because the epilogue takes the old stack pointer from r15.
       m.frame_size = 40000;
     },
     "std 15,-8(1)|mr 15,1|addis 1,1,-1|addi 1,1,25536|td 1,14,1", kFrameOnlyOut},
};

TEST_F(Frame, PrologueAndEpilogueOfEachKindOfMethod) {
  for (const ShapeCase &c : kShapes) {
    Method m;
    c.setup(m);
    Emitted in = prologue(m), out = epilogue(m);
    EXPECT_EQ(in.error, 0u) << c.name;
    EXPECT_EQ(out.error, 0u) << c.name;
    EXPECT_EQ(hex_words(in.words), hex_words(oracle_of(c.in))) << c.name;
    EXPECT_EQ(hex_words(out.words), hex_words(oracle_of(c.out))) << c.name;
    // The sizing pass counts the longest entry and exit: never fewer words.
    Method sized;
    c.setup(sized);
    sized.blocks[2].emit_word[BB_EMIT_HAS_CALL] = 0;  // the sizing pass is what sets the marks
    EXPECT_GE(prologue(sized, true).nwords, in.nwords) << c.name;
    EXPECT_GE(epilogue(sized, true).nwords, out.nwords) << c.name;
  }
}

TEST_F(Frame, SizingPassCountsTheFrameWithTheLinkSave) {
  Method m;  // a leaf with nothing
  // With nothing known about calls yet, sizing assumes the full link-saving form: six words in,
  // five out. A frame of 40000 adds one word, for the addis.
  EXPECT_EQ(prologue(m, true).nwords, 6u);
  EXPECT_EQ(epilogue(m, true).nwords, 5u);
  Method big;
  big.frame_size = 40000;
  EXPECT_EQ(prologue(big, true).nwords, 7u);
}

TEST_F(Frame, FrameShapeIsOneAnswerForEntryAndExit) {
  Method m;
  m.blocks[1].emit_word[BB_EMIT_HAS_CALL] = 1;
  EmitContextT c{};
  // The pass matters to the answer: while emitting, the shape follows the recorded marks, whereas
  // sizing assumes the longest form.
  c.pass = EMIT_PASS_EMITTING;
  m.into(&c);
  EXPECT_TRUE(method_makes_calls(&c));
  FrameShape in = frame_shape(&c, true), out = frame_shape(&c, false);
  EXPECT_TRUE(in.link_save && in.frame && out.link_save && out.frame);
  EXPECT_FALSE(in.polling);
  // The profiling interface's internal flag asks the prologue only; the entry hook then counts.
  m.blocks[1].emit_word[BB_EMIT_HAS_CALL] = 0;
  jit_jvmpi_internal_flags = 1;
  EXPECT_TRUE(frame_shape(&c, true).link_save);
  // Still false here because no hook has been emitted. In a real run the entry hook raises
  // n_jvmpi_hooks first, and that count makes the exit restore the link register too.
  EXPECT_FALSE(frame_shape(&c, false).link_save);
}

// The crash is a store to address 0, since a base register field of 0 means the constant zero.
// These sequences are only compared as words and never executed. Entry options leave the epilogue
// alone and exit options leave the prologue alone.
TEST_F(Frame, CrashPoints) {
  struct Case {
    const char *option;
    const char *in, *out;
  } cases[] = {
      {"crash", "std 15,-8(1)|mr 15,1|addi 1,1,-96|td 1,14,1|stw 0,0(0)", kFrameOnlyOut},
      {"crash(prolog)", "std 15,-8(1)|stw 0,0(0)|addi 1,1,-96|td 1,14,1", kFrameOnlyOut},
      {"crash(entry)", "std 15,-8(1)|mr 15,1|addi 1,1,-96|td 1,14,1|stw 0,0(0)", kFrameOnlyOut},
      {"crash(exit)", kFrameOnlyIn, "stw 0,0(0)|mr 1,15|ld 15,-8(15)|blr"},
      {"crash(epilog)", kFrameOnlyIn, "stw 0,0(0)|mr 1,15|ld 15,-8(15)|blr"},
  };
  for (const Case &c : cases) {
    // Clears the previous case's option first; otherwise the crash points would add up from case
    // to case.
    reset_options();
    setDebugOptions(c.option);
    Method m;
    m.flags2 = EMIT2_FRAME_USED;
    EXPECT_EQ(hex_words(prologue(m).words), hex_words(oracle_of(c.in))) << c.option;
    EXPECT_EQ(hex_words(epilogue(m).words), hex_words(oracle_of(c.out))) << c.option;
    EXPECT_GE(prologue(m, true).nwords, prologue(m).nwords) << c.option;
    EXPECT_GE(epilogue(m, true).nwords, epilogue(m).nwords) << c.option;
  }
}

// ---- The save area of the shared mask table --------------------------------------------------

std::string save_lines(const SaveAreaCase &c, bool store) {
  // Builds the expected stores or loads in emission order: f14 to f31 ascending, then r18 to r31.
  // The 32 is Method's default save_off. Each line ends in a separator, so the epilogue's lines
  // can be appended directly.
  std::string s;
  for (int k = 14; k < 32; k++)
    if (c.fpr_save & (1u << k))
      s += std::string(store ? "stfd " : "lfd ") + std::to_string(k) + "," +
           std::to_string(32 + save_case_fpr_slot(c, k)) + "(1)|";
  for (int k = 18; k < 32; k++)
    if (c.gpr_save & (1u << k))
      s += std::string(store ? "std " : "ld ") + std::to_string(k) + "," +
           std::to_string(32 + save_case_gpr_slot(c, k)) + "(1)|";
  return s;
}

TEST_F(Frame, SaveAreaOfEachMaskCase) {
  for (const SaveAreaCase &c : kSaveAreaCases) {
    Method m;
    m.gpr_save = c.gpr_save;
    m.fpr_save = c.fpr_save;
    // Forces a frame even for a case whose masks might ask for none, so one expected prologue fits
    // the whole table.
    m.flags2 = EMIT2_FRAME_USED;
    Emitted in = prologue(m), out = epilogue(m);
    EXPECT_EQ(hex_words(in.words), hex_words(oracle_of(std::string(kFrameOnlyIn) + "|" + save_lines(c, true))))
        << c.name;
    EXPECT_EQ(hex_words(out.words), hex_words(oracle_of(save_lines(c, false) + kFrameOnlyOut))) << c.name;
    EXPECT_GE(prologue(m, true).nwords, in.nwords) << c.name;
    EXPECT_GE(epilogue(m, true).nwords, out.nwords) << c.name;
    // The slot offsets the frame code reports are the rule's.
    EmitContextT ctx{};
    m.into(&ctx);
    // Asks about all 32 registers, not just the saved ones: a register without a slot must report
    // -1 and not an offset that looks usable.
    for (int k = 0; k < 32; k++) {
      int f = save_case_fpr_slot(c, k), g = save_case_gpr_slot(c, k);
      EXPECT_EQ(save_slot_fpr(&ctx, k), f < 0 ? -1 : 32 + f) << c.name << " f" << k;
      EXPECT_EQ(save_slot_gpr(&ctx, k), g < 0 ? -1 : 32 + g) << c.name << " r" << k;
    }
  }
}

TEST_F(Frame, TwelveFprSlotsForF20AndF31ThenTheGprs) {
  // The FPR area spans f20 to f31, so f31 sits at (31 - 20) * 8 = 88 and r18 follows at 12 * 8 =
  // 96. Adding the save offset of 32 gives the 120 and 128 in the expected stores, with f20 itself
  // at 32.
  const SaveAreaCase c{"f20_f31_r18", 1u << 18, (1u << 20) | (1u << 31)};
  EXPECT_EQ(save_case_nfpr(c), 12);
  EXPECT_EQ(save_case_fpr_slot(c, 31), 88);
  EXPECT_EQ(save_case_gpr_slot(c, 18), 96) << "after the twelfth FPR slot";
  // No spill flag is set here: the save masks alone are enough to make the prologue build a frame.
  Method m;
  m.gpr_save = c.gpr_save;
  m.fpr_save = c.fpr_save;
  EXPECT_EQ(hex_words(prologue(m).words),
            hex_words(oracle_of(std::string(kFrameOnlyIn) + "|stfd 20,32(1)|stfd 31,120(1)|std 18,128(1)")));
}

TEST_F(Frame, SaveAreaBeyond32KGoesThroughR0) {
  Method m;
  m.frame_size = 40000;
  m.save_off = 33000;
  m.gpr_save = (1u << 18) | (1u << 31);
  m.fpr_save = (1u << 20) | (1u << 31);
  Emitted sized = prologue(m, true), in = prologue(m);
  // 14 slots, three words each.
  EXPECT_EQ(sized.nwords, 7u + 3 * 14);
  EXPECT_GE(sized.nwords, in.nwords);
  // Each register: r0 = its offset (as the immediate loader emits it), then the indexed store.
  std::vector<uint32_t> want = oracle_of("std 15,-8(1)|mr 15,1|addis 1,1,-1|addi 1,1,25536|td 1,14,1");
  // Takes the offset load from the emitter itself, so the test fixes the offset and the indexed
  // store but not how the constant is put together.
  auto r0_then = [&](int64_t off, const char *indexed) {
    Emitted r0 = emit_words([&](EmitContextT *c) { emit_move_gr_i8(c, 0, off); });
    want.insert(want.end(), r0.words.begin(), r0.words.end());
    want.push_back(oracle_of(indexed)[0]);
  };
  r0_then(33000, "stfdx 20,1,0");
  r0_then(33000 + 88, "stfdx 31,1,0");
  r0_then(33000 + 96, "stdx 18,1,0");
  // r31 comes right after r18: GPR slots are packed, without gaps for the registers in between.
  r0_then(33000 + 104, "stdx 31,1,0");
  EXPECT_EQ(hex_words(in.words), hex_words(want));
}

// ---- Executed methods --------------------------------------------------------------------------

// A method built from its prologue, a body and its epilogue, called through sentinel_call with the
// library's TOC.
struct Run {
  Built code;
  SentinelRecord rec{};
  uint64_t result = 0;
};

// Joins entry, body and exit into one callable piece. The epilogue already ends in a return, so
// the closing word passed to build_code is a trap.
Built build_method(Method &m, const EmitFn &body) {
  return build_code(
      [&](EmitContextT *c) {
        m.into(c);
        emit_prolog(c);
        body(c);
        emit_method_return(c);
      },
      0x7fe00008 /* trap: never reached */);
}

void set_sentinels(SentinelRecord &r, uint64_t ee) {
  for (int k = 14; k < 32; k++) {
    // Puts the register number into the second byte, so a mixed-up restore names its source: r18
    // gets 0x5e00000000001211. FPRs get 1000 plus their number, copied as raw bits.
    r.in_gpr[k] = 0x5e00000000000000ull | uint64_t(k) << 8 | 0x11;
    double d = 1000.0 + k;
    memcpy(&r.in_fpr[k], &d, 8);
  }
  r.in_gpr[14] = 0x1000;  // the stack limit, far below the stack
  // r14 and r16 must be set after the loop, which would otherwise overwrite both with sentinels.
  r.in_gpr[16] = ee;
}

uint64_t run_method(const Built &b, SentinelRecord &rec, uint64_t a0 = 0) {
  // Calls go through a function descriptor of entry address, TOC pointer and environment word, so
  // the raw code address is wrapped in one that lives for the duration of the call.
  ppcrt::Descriptor d{reinterpret_cast<uint64_t>(b.entry), __returnToc(), 0};
  return sentinel_call(&d, a0, 0, 0, 0, &rec);
}

// Static storage, because the generated code embeds these addresses. The junk value -77.25 can't
// be mistaken for an FPR sentinel, as those run from 1014 to 1031.
uint64_t slot_values[16];
double junk_double = -77.25;

TEST_F(Frame, PreservedRegistersSurviveASaveAreaBeyond32K) {
  Method m;
  m.frame_size = 40000;
  m.save_off = 33000;
  m.gpr_save = (1u << 18) | (1u << 31);
  m.fpr_save = (1u << 20) | (1u << 31);
  memset(slot_values, 0, sizeof slot_values);
  Built b = build_method(m, [&](EmitContextT *c) {
    // What the save area holds: f20 and f31 in FPR slots 0 and 11, r18 and r31 right after.
    const int64_t offs[4] = {33000, 33000 + 88, 33000 + 96, 33000 + 104};
    for (int i = 0; i < 4; i++) {
      emit_move_gr_memd(c, 3, 1, offs[i], MEMK_STACK);
      // Copies each saved word out while the frame still exists. r3 carries the value and r11 the
      // address, so none of the registers under test is disturbed.
      emit_move_memdi_gr(c, 11, reinterpret_cast<uint64_t>(&slot_values[i]), 3, MEMK_FIELD);
    }
    // Then the body destroys them.
    emit_move_gr_i2(c, 18, -1);
    emit_move_gr_i2(c, 31, -2);
    emit_move_fr8_memi(c, 20, 11, reinterpret_cast<uint64_t>(&junk_double), MEMK_FIELD);
    emit_move_fr8_memi(c, 31, 11, reinterpret_cast<uint64_t>(&junk_double), MEMK_FIELD);
    emit_move_gr_i2(c, 3, 99);
  });
  ASSERT_EQ(b.error, 0u);
  SentinelRecord rec{};
  set_sentinels(rec, 0);
  EXPECT_EQ(run_method(b, rec), 99u);
  for (int k = 14; k < 32; k++) {
    EXPECT_EQ(rec.out_gpr[k], rec.in_gpr[k]) << "r" << k;
    EXPECT_EQ(rec.out_fpr[k], rec.in_fpr[k]) << "f" << k;
  }
  // Confirms where each value was kept. The register comparison alone would also accept a prologue
  // and epilogue that agree on a wrong slot.
  EXPECT_EQ(slot_values[0], rec.in_fpr[20]);
  EXPECT_EQ(slot_values[1], rec.in_fpr[31]);
  EXPECT_EQ(slot_values[2], rec.in_gpr[18]);
  EXPECT_EQ(slot_values[3], rec.in_gpr[31]);
}

struct TrapSeen {
  uint64_t at = 0;
  int count = 0;
};
TrapSeen trap_seen;
void record_trap(uint64_t address, ppcrt::SavedRegs regs, void *) {
  trap_seen.at = address;
  trap_seen.count++;
  // Steps over the trap word so the method runs on to its normal return.
  regs.nip() = address + 4;
}

TEST_F(Frame, StackCheckTrapsWhenTheLimitLiesAboveTheNewStackPointer) {
  Method m;
  m.flags2 = EMIT2_FRAME_USED;
  Built b = build_method(m, [](EmitContextT *c) { emit_move_gr_i2(c, 3, 5); });
  ASSERT_EQ(b.error, 0u);
  uint64_t td_address = reinterpret_cast<uint64_t>(b.entry) + 4 * 3;  // std, mr, addi, td
  // Makes sure the computed address really holds the stack check before the trap address is
  // compared with it.
  ASSERT_EQ(*reinterpret_cast<uint32_t *>(td_address), oracle_of("td 1,14,1")[0]);
  trap_seen = {};
  ppcrt::set_trap_hook(record_trap, nullptr);
  SentinelRecord rec{};
  set_sentinels(rec, 0);
  EXPECT_EQ(run_method(b, rec), 5u);
  EXPECT_EQ(trap_seen.count, 0) << "a limit below the stack never traps";
  // The limit is 0xffffffffffffff00. The check compares unsigned, which places it above every
  // stack address; a signed comparison would see a negative number and not trap.
  rec.in_gpr[14] = ~uint64_t(0) - 0xff;  // above any stack address
  EXPECT_EQ(run_method(b, rec), 5u);
  ppcrt::clear_trap_hook();
  EXPECT_EQ(trap_seen.count, 1);
  EXPECT_EQ(trap_seen.at, td_address);
  EXPECT_EQ(rec.out_gpr[15], rec.in_gpr[15]);
}

int routine_calls;
extern "C" uint64_t test_routine(uint64_t x) {
  routine_calls++;
  return x + 7;
}

TEST_F(Frame, CallSeenOnlyInTheSizingPassReturnsToTheCaller) {
  // No invocation and no hook counted, but a block holds a call (as a runtime routine, a
  // type-check stub or a class-initialisation site would): the return address must be saved.
  Method m;
  m.frame_size = 128;  // the callee may write 8-111(r1)
  EmitFn body = [](EmitContextT *c) {
    // The call mark is recorded for the current block, so block 1 has to be current while the call
    // is emitted. It is reset afterwards so the epilogue isn't attributed to that block.
    c->cur_bb = 1;
    emit_call_CGLUE(c, descriptor_of(test_routine));
    c->cur_bb = -1;
  };
  // The sizing pass sets the block's mark; the emitting pass reads it.
  Emitted sized = size_words([&](EmitContextT *c) {
    m.into(c);
    emit_prolog(c);
    body(c);
    emit_method_return(c);
  });
  EXPECT_EQ(m.blocks[1].emit_word[BB_EMIT_HAS_CALL], 1u);
  Built b = build_method(m, body);
  ASSERT_EQ(b.error, 0u);
  EXPECT_GE(sized.nwords, b.nwords);
  routine_calls = 0;
  SentinelRecord rec{};
  set_sentinels(rec, 0);
  // 35 + 7 = 42 shows that the routine ran and its result got through. Had the link register not
  // been saved, the final blr would jump back to the instruction after the call instead of to the
  // caller.
  EXPECT_EQ(run_method(b, rec, 35), 42u);
  EXPECT_EQ(routine_calls, 1);
  EXPECT_EQ(rec.out_gpr[15], rec.in_gpr[15]);
}

// ---- The profiling interface's hooks -----------------------------------------------------------

struct HookCall {
  void *ee, *obj, *mb;
  // The stack pointer as the hook's callee sees it. It is kept for its alignment only, which the
  // ABI preserves from frame to frame because frame sizes are multiples of 16.
  uint64_t r1;
  void *jlf_head;
};
std::vector<HookCall> entries, exits;
uint32_t vm_event_flags;  // the VM's event-flag word

uint64_t current_sp() {
  uint64_t sp;
  asm volatile("mr %0,1" : "=r"(sp));
  return sp;
}
void fake_entry(void *ee, void *obj, void *mb) {
  // The chain head has to be sampled during the call, since the generated code restores it before
  // the method goes on.
  entries.push_back({ee, obj, mb, current_sp(), static_cast<ExecEnv *>(ee)->jlf_head});
}
void fake_exit(void *ee, void *mb) {
  exits.push_back({ee, nullptr, mb, current_sp(), static_cast<ExecEnv *>(ee)->jlf_head});
}

TEST_F(Frame, ProfilingHooksCallTheVmWithAnAlignedStackAndKeepTheResult) {
  jit_jvmpi_internal_flags = 1;
  vamo_jvmpi_method_entry = fake_entry;
  vamo_jvmpi_method_exit = fake_exit;
  vamo_jvmpi_info_flags = reinterpret_cast<uint64_t>(&vm_event_flags);
  // The generated code finds the flag word in two steps: it loads the word's address from this TOC
  // entry, then the flags themselves. Changing vm_event_flags between runs therefore needs no
  // rebuild.
  vamo_jvmpi_info_flags_ofs = uint32_t(defineImmedInToc(vamo_jvmpi_info_flags));
  alignas(16) static uint8_t ee_area[EE_SIZE];
  auto *ee = reinterpret_cast<ExecEnv *>(ee_area);
  for (bool is_static : {false, true}) {
    Method m;
    m.frame_size = 96;
    m.mb.access = is_static ? ACC_STATIC : 0;
    // Leaves 42 in r3 ahead of the exit hook, whose call would clobber it unless the hook saved
    // the result.
    EmitFn body = [](EmitContextT *c) { emit_move_gr_i2(c, 3, 42); };
    Emitted sized = size_words([&](EmitContextT *c) {
      m.into(c);
      emit_prolog(c);
      body(c);
      emit_method_return(c);
    });
    EXPECT_EQ(m.mi.n_jvmpi_hooks, 2u) << "each hook counts, in both passes";
    Built b = build_method(m, body);
    ASSERT_EQ(b.error, 0u);
    EXPECT_GE(sized.nwords, b.nwords);
    // 0xc0000000 sets both event bits: 0x80000000, which the entry hook tests, and 0x40000000,
    // which the exit hook tests. With 0 the same code must skip both calls.
    for (uint32_t flags : {0xc0000000u, 0u}) {
      vm_event_flags = flags;
      entries.clear();
      exits.clear();
      // A recognisable value for the chain head. Inside a hook it must be different, and after the
      // method has returned it must be back.
      ee->jlf_head = reinterpret_cast<void *>(0x77770);
      SentinelRecord rec{};
      set_sentinels(rec, reinterpret_cast<uint64_t>(ee));
      EXPECT_EQ(run_method(b, rec, 0x1234), 42u);
      for (int k = 14; k < 32; k++) EXPECT_EQ(rec.out_gpr[k], rec.in_gpr[k]) << "r" << k;
      EXPECT_EQ(ee->jlf_head, reinterpret_cast<void *>(0x77770)) << "the chain is restored";
      if (flags == 0) {
        EXPECT_TRUE(entries.empty() && exits.empty()) << "events not asked for";
        continue;
      }
      ASSERT_EQ(entries.size(), 1u);
      ASSERT_EQ(exits.size(), 1u);
      EXPECT_EQ(entries[0].ee, ee);
      EXPECT_EQ(entries[0].mb, &m.mb);
      // A static method has no receiver, so its class block is passed as the object. An instance
      // method passes its first argument, here 0x1234.
      EXPECT_EQ(entries[0].obj, is_static ? static_cast<void *>(&m.cb) : reinterpret_cast<void *>(0x1234));
      EXPECT_EQ(exits[0].mb, &m.mb);
      EXPECT_EQ(entries[0].r1 % 16, 0u) << "the C callee's stack is 16-byte aligned";
      EXPECT_EQ(exits[0].r1 % 16, 0u);
      EXPECT_NE(entries[0].jlf_head, reinterpret_cast<void *>(0x77770)) << "a record is pushed";
    }
  }
  // The fixture's TearDown doesn't cover these two pointers, so the test clears them itself.
  vamo_jvmpi_method_entry = nullptr;
  vamo_jvmpi_method_exit = nullptr;
}

TEST_F(Frame, HookWordsTestTheEventFlagWordAndSkipTheCall) {
  jit_jvmpi_internal_flags = 1;
  vamo_jvmpi_method_entry = fake_entry;
  vamo_jvmpi_method_exit = fake_exit;
  // Casting -32000 to unsigned keeps its low 16 bits, which the load encodes as a negative
  // displacement from the TOC register.
  vamo_jvmpi_info_flags_ofs = uint32_t(-32000);
  Method m;
  Emitted e = emit_words([&](EmitContextT *c) {
    m.into(c);
    emit_jvmpi_method_entry_hook(c, 0);
  });
  ASSERT_GE(e.words.size(), 8u);
  std::vector<uint32_t> head(e.words.begin(), e.words.begin() + 3);
  EXPECT_EQ(hex_words(head), hex_words(oracle_of("ld 0,-32000(2)|lwzx 0,0,0|andis. 0,0,32768")));
  // beq+ over the rest, to the word after the last.
  uint32_t beq = e.words[3];
  EXPECT_EQ(beq >> 26, 16u) << std::hex << beq;
  // The shift by 22 drops the lowest bit of the branch option field, which is a prediction hint,
  // and the mask keeps the remaining four. The value 6 then means branch if the condition bit is
  // set.
  EXPECT_EQ((beq >> 22) & 0xf, 6u) << "branch if CR0 eq, with its hint bit" << std::hex << beq;
  EXPECT_EQ((beq >> 16) & 31, 2u) << std::hex << beq;
  // The branch is word 3, so a distance of size - 3 words lands just past the end: in a hook of 20
  // words it jumps 17 words, to index 20. That also skips the addi that gives the 184 bytes back,
  // matching the skipped allocation.
  EXPECT_EQ((beq & 0xfffc) / 4, e.words.size() - 3);
  EXPECT_EQ(e.words[4], oracle_of("addi 1,1,-184")[0]);
  EXPECT_EQ(e.words.back(), oracle_of("addi 1,1,184")[0]);
  EXPECT_EQ(m.mi.n_jvmpi_hooks, 1u);
  Emitted exit = emit_words([&](EmitContextT *c) {
    m.into(c);
    emit_jvmpi_method_exit_hook(c, 0);
  });
  ASSERT_GE(exit.words.size(), 8u);
  // The exit hook differs in the bit it tests: 16384 in the upper half is 0x40000000, against the
  // entry hook's 0x80000000.
  EXPECT_EQ(exit.words[2], oracle_of("andis. 0,0,16384")[0]);
  // In a prologue the hook follows the frame, which saves the link register for it.
  Method leaf;
  Emitted in = prologue(leaf);
  std::vector<uint32_t> want = oracle_of(kLinkSaveIn);
  ASSERT_GT(in.words.size(), want.size());
  EXPECT_EQ(hex_words(std::vector<uint32_t>(in.words.begin(), in.words.begin() + long(want.size()))),
            hex_words(want));
  EXPECT_EQ(in.words[want.size()], oracle_of("ld 0,-32000(2)")[0]);
  EXPECT_GE(prologue(leaf, true).nwords, in.nwords);
  jit_jvmpi_internal_flags = 0;
  EXPECT_EQ(emit_words([&](EmitContextT *c) { emit_jvmpi_method_entry_hook(c, 0); }).nwords, 0u)
      << "no hooks without the internal flag";
  vamo_jvmpi_method_entry = nullptr;
  vamo_jvmpi_method_exit = nullptr;
}

// ---- Returns -----------------------------------------------------------------------------------

EmitOperandT reg_operand(opnd *slot, int reg) {
  slot->flag1 = static_cast<uint8_t>(reg);
  return EmitOperandT{EOP_REG, 'I', reg, slot};
}

TEST_F(Frame, IntegerReturnMovesTheResultToR3) {
  Method m;
  opnd slot{};
  slot.kind = OPND_T_INT | OPND_F_REG;
  EmitOperandT r5 = reg_operand(&slot, 5);
  Emitted e = emit_words([&](EmitContextT *c) {
    m.into(c);
    emit_method_ireturn(c, &r5);
  });
  EXPECT_EQ(hex_words(e.words), hex_words(oracle_of("mr 3,5|blr")));
}

TEST_F(Frame, SpilledResultIsReloadedStraightIntoR3) {
  Method m;
  m.flags2 = EMIT2_FRAME_USED;  // the method spills
  opnd slot{};
  slot.kind = OPND_T_REF | OPND_F_REG;
  slot.reg = 2;        // the fake's spill value 2
  slot.flag0 = OPND_SPILLED;
  slot.flag1 = 9;      // its register before the return
  EmitOperandT op = reg_operand(&slot, 9);
  EmitFn body = [&](EmitContextT *c) { emit_method_ireturn(c, &op); };
  Emitted sized = size_words([&](EmitContextT *c) {
    m.into(c);
    emit_prolog(c);
    body(c);
  });
  // Discards what the sizing run recorded in the fake, so the reload list checked below belongs to
  // the build alone.
  fake_codegen_reset();
  fake_codegen.spill_values[2] = 0x123456789abcull;
  Built b = build_code([&](EmitContextT *c) {
    m.into(c);
    emit_prolog(c);
    body(c);
  }, 0x7fe00008);
  ASSERT_EQ(b.error, 0u);
  // The reload targets r3 rather than the slot's earlier register 9, and the slot is updated to
  // match. This is what saves the extra move.
  EXPECT_EQ(fake_codegen.reload_regs, std::vector<int>{3});
  EXPECT_EQ(slot.flag1, 3);
  EXPECT_GE(sized.nwords, b.nwords);
  // The frame, the reload into r3 and the exit: no copy between them.
  std::vector<uint32_t> want = oracle_of(kFrameOnlyIn);
  // Rebuilds the fake's reload, a load from the address of spill value 2 with r3 as both address
  // and target register, so the whole method can be compared word for word.
  Emitted reload = emit_words([](EmitContextT *c) {
    emit_move_gr_memdi(c, 3, 3, reinterpret_cast<uint64_t>(&fake_codegen.spill_values[2]), MEMK_STACK);
  });
  want.insert(want.end(), reload.words.begin(), reload.words.end());
  for (uint32_t w : oracle_of(kFrameOnlyOut)) want.push_back(w);
  EXPECT_EQ(hex_words(built_words(b)), hex_words(want));
  SentinelRecord rec{};
  set_sentinels(rec, 0);
  EXPECT_EQ(run_method(b, rec), 0x123456789abcull);
}

TEST_F(Frame, IntConstantResultIsSignExtendedFromItsLow32Bits) {
  // An int keeps only its low 32 bits: 0x180000000 becomes 0x80000000 and, sign-extended,
  // 0xffffffff80000000. The value 0xffffffff becomes -1 as an int but stays 0xffffffff as a long.
  struct Case {
    uint16_t type;
    int64_t value;
    uint64_t r3;
  } cases[] = {{OPND_T_INT, -1, ~0ull},
               {OPND_T_INT, 0xffffffff, ~0ull},
               {OPND_T_INT, 0x180000000ll, 0xffffffff80000000ull},
               {OPND_T_LONG, 0xffffffff, 0xffffffffull},
               {OPND_T_LONG, -5, uint64_t(-5)}};
  for (const Case &c : cases) {
    Method m;
    opnd slot{};
    slot.kind = uint16_t(c.type | OPND_F_CONST);
    EmitOperandT op{EOP_CONST, 'I', c.value, &slot};
    Built b = build_code([&](EmitContextT *ctx) {
      m.into(ctx);
      emit_method_ireturn(ctx, &op);
    }, 0x7fe00008);
    ASSERT_EQ(b.error, 0u);
    EXPECT_EQ(call_built(b), c.r3) << std::hex << c.value;
  }
  Method m;
  opnd slot{};
  slot.kind = OPND_T_INT | OPND_F_CONST;
  EmitOperandT minus_one{EOP_CONST, 'I', -1, &slot};
  EXPECT_EQ(hex_words(emit_words([&](EmitContextT *c) {
              m.into(c);
              emit_method_ireturn(c, &minus_one);
            }).words),
            hex_words(oracle_of("li 3,-1|blr")));
}

double returned_double(const Built &b) {
  ppcrt::Descriptor d{reinterpret_cast<uint64_t>(b.entry), __returnToc(), 0};
  void *p = &d;
  // Hides from the compiler what p points to and forces the descriptor's fields into memory before
  // the call, which reads them through what looks like an ordinary function pointer.
  asm volatile("" : "+r"(p) : : "memory");
  return reinterpret_cast<double (*)()>(p)();
}

TEST_F(Frame, FloatingResultsGoToF1) {
  Method m;
  opnd slot{};
  slot.kind = OPND_T_DOUBLE | OPND_F_REG;
  slot.flag1 = 7;
  EmitOperandT f7{EOP_REG, 'D', 7, &slot};
  EXPECT_EQ(hex_words(emit_words([&](EmitContextT *c) {
              m.into(c);
              emit_method_dreturn(c, &f7);
            }).words),
            hex_words(oracle_of("fmr 1,7|blr")));
  // A constant at a fixed address.
  static const double fixed = 2.5;
  EmitOperandT x{EOP_FCONST, 'D', int64_t(reinterpret_cast<uint64_t>(&fixed)), nullptr};
  Built bx = build_code([&](EmitContextT *c) {
    m.into(c);
    emit_method_dreturn(c, &x);
  }, 0x7fe00008);
  ASSERT_EQ(bx.error, 0u);
  EXPECT_EQ(returned_double(bx), 2.5);
  // A constant copied into the data table (sized first, as the driver does).
  static const double table_value = -0.125;
  EmitOperandT y{EOP_FTABLE, 'D', int64_t(reinterpret_cast<uint64_t>(&table_value)), nullptr};
  fake_codegen_reset();
  EmitFn ret_y = [&](EmitContextT *c) {
    m.into(c);
    emit_method_dreturn(c, &y);
  };
  // Run for its effect on the data table, not for the count, which is ignored. The build that
  // follows relies on it.
  size_words(ret_y);
  Built by = build_code(ret_y, 0x7fe00008);
  ASSERT_EQ(by.error, 0u);
  EXPECT_EQ(returned_double(by), -0.125);
}

}  // namespace
