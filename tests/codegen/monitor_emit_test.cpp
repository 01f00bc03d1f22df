// The monitor emitters: the in-line enter and exit and their slow paths against the assembler
// (uniprocessor, multiprocessor, larch), the sites past the 32nd as routine calls, the far form,
// the synchronized-method slots with the guard, and the sizing pass's count.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "alloc_word.h"
#include "bbattr.h"
#include "codegen/codegen_start.h"
#include "codegen/monitor_emit.h"
#include "emit_util.h"
#include "host/options.h"
#include "support/memory_support.h"
#include "host/pipeline.h"
#include "minfo.h"
#include "oracle.h"
#include "ppc/cpu_model.h"
#include "runtime/rt_lib_block.h"
#include "vmrecords.h"

namespace {

// Emitted code lies at the start of `code`; the routine table points into the same buffer.
alignas(16) uint32_t code[0x4000];
uint64_t fake_table[kRtLibRoutines];
constexpr uint64_t kNotOurs = 0x1000, kInflated = 0x1000, kContended = 0x1100, kFull = 0x1200;

uint64_t at(uint64_t offset) { return reinterpret_cast<uint64_t>(code) + offset; }

struct World {
  minfo mi{};
  MonitorPathTableT table{};
  MonitorPathTableT *anchor = &table;  // the pass's anchor, as the emission driver keeps it
  int64_t saved_archetype = archetype;
  uint64_t saved_table = _rt_lib_table;
  explicit World(int mp) {
    archetype = mp;
    mi.slow_paths = &anchor;
    for (int r : {RT_ENTERPPC_NOTOURS_MP, RT_ENTERPPC_NOTOURS_UP, RT_EXIT_INFLATED}) fake_table[r] = at(kNotOurs);
    fake_table[RT_EXIT_CONTENDED] = at(kContended);
    for (int r : {RT_MONITORENTER_PPCMP, RT_MONITORENTER_PPC, RT_MONITOREXIT_MP, RT_MONITOREXIT_UP})
      fake_table[r] = at(kFull);
    _rt_lib_table = reinterpret_cast<uint64_t>(fake_table);
  }
  ~World() {
    archetype = saved_archetype;
    _rt_lib_table = saved_table;
  }
  // Runs fn at the start of `code` in the emitting pass with this compile context.
  Emitted emit(const EmitFn &fn) {
    memset(code, 0, sizeof code);
    return emit_words_at(code, 0x4000, [&](EmitContextT *c) {
      c->minfo = &mi;
      fn(c);
    });
  }
  Emitted size(const EmitFn &fn) {
    return size_words([&](EmitContextT *c) {
      c->minfo = &mi;
      fn(c);
    });
  }
};

std::vector<uint32_t> want(const std::string &lines) { return oracle_words(oracle, oracle_count, lines); }

struct SeqCase {
  const char *what;
  int mp;
  int64_t cpu;
  bool enter;
  const char *words;
};

// The in-line sequence, then its slow path right behind it.
const SeqCase kSequences[] = {
    {"enter, uniprocessor", 0, 0, true,
     "lwz 11,120(16)|lwarx 12,0,9|cmplwi 0,12,0|bne 0,.+12|stwcx. 11,0,9|bne- 0,.-16|"
     "rlwinm 0,12,0,0,16|cmpw 0,11,0|bne 0,.+16|addi 11,12,256|stw 11,0(9)|b .-20|bl .+4048|b .-28"},
    {"enter, multiprocessor", 1, 0, true,
     "lwz 11,120(16)|lwarx 12,0,9|cmplwi 0,12,0|bne 0,.+16|stwcx. 11,0,9|bne- 0,.-16|isync|"
     "rlwinm 0,12,0,0,16|cmpw 0,11,0|bne 0,.+16|addi 11,12,256|stw 11,0(9)|b .-20|bl .+4044|b .-28"},
    {"enter, larch", 1, CPU_TYPE_LARCH, true,
     "lwz 11,120(16)|lwarx 12,0,9|cmplwi 0,12,0|bne 0,.+16|stwcx. 11,0,9|bne- 0,.-16|sync|"
     "rlwinm 0,12,0,0,16|cmpw 0,11,0|bne 0,.+16|addi 11,12,256|stw 11,0(9)|b .-20|bl .+4044|b .-28"},
    {"exit, uniprocessor", 0, 0, false,
     "lwz 12,8(9)|lwz 11,120(16)|li 0,0|cmpw 0,12,11|bne 0,.+20|stw 0,8(9)|lwz 12,-8(9)|"
     "andis. 12,12,16384|bne- 0,.+48|"
     "rlwinm 0,12,0,0,15|cmpw 1,11,0|andi. 0,12,65280|bne 1,.+24|xor 0,11,12|beq 0,.-36|"
     "addi 12,12,-256|stw 12,8(9)|b .-32|bl .+4024|b .-40|bl .+4272|b .-48"},
    {"exit, multiprocessor", 1, 0, false,
     "lwz 12,8(9)|lwz 11,120(16)|lwsync|li 0,0|cmpw 0,12,11|bne 0,.+20|stw 0,8(9)|lwz 12,-8(9)|"
     "andis. 12,12,16384|bne- 0,.+48|"
     "rlwinm 0,12,0,0,15|cmpw 1,11,0|andi. 0,12,65280|bne 1,.+24|xor 0,11,12|beq 0,.-36|"
     "addi 12,12,-256|stw 12,8(9)|b .-32|bl .+4020|b .-40|bl .+4268|b .-48"},
};

TEST(MonitorWords, InLineSequencesAndTheirNearSlowPathsAgainstTheAssembler) {
  for (const SeqCase &k : kSequences) {
    SCOPED_TRACE(k.what);
    World w(k.mp);
    ProcessorType cpu(k.cpu ? k.cpu : vamo_processor_type == CPU_TYPE_LARCH ? 0 : vamo_processor_type);
    Emitted e = w.emit([&](EmitContextT *c) {
      if (k.enter) emit_call_OPC_MonitorEnter(c, 0);
      else emit_call_OPC_MonitorExit(c, 0);
      emit_finalMonitorPaths(c, w.mi.slow_paths);
    });
    EXPECT_EQ(hex_words(e.words), hex_words(want(k.words)));
    EXPECT_EQ(e.error, 0u);
    ASSERT_EQ(k.enter ? w.table.n_enter : w.table.n_exit, 1u);
    EXPECT_EQ((k.enter ? w.table.enter : w.table.exit)[0].address, at(0));
    // The sizing pass counts the in-line words and the slow path's (its calls in their long form).
    World ws(k.mp);
    Emitted s = ws.size([&](EmitContextT *c) {
      if (k.enter) emit_call_OPC_MonitorEnter(c, 0);
      else emit_call_OPC_MonitorExit(c, 0);
    });
    EXPECT_GE(s.nwords, e.nwords);
    EXPECT_EQ(ws.table.n_enter + ws.table.n_exit, 0u) << "the sizing pass records no site";
  }
}

TEST(MonitorWords, TheThirtyThirdSiteOfADirectionCallsTheFullRoutine) {
  for (int mp : {0, 1}) {
    World w(mp);
    Emitted e = w.emit([&](EmitContextT *c) {
      for (int i = 0; i < 33; i++) emit_call_OPC_MonitorEnter(c, 0);
      for (int i = 0; i < 33; i++) emit_call_OPC_MonitorExit(c, 0);
    });
    EXPECT_EQ(w.table.n_enter, 32u);
    EXPECT_EQ(w.table.n_exit, 32u);
    const int k = mp;
    const uint64_t enter_call = 32 * (24 + 4 * k), exit_call = enter_call + 4 + 32 * (36 + 4 * k);
    uint32_t bl_enter = code[enter_call / 4], bl_exit = code[exit_call / 4];
    EXPECT_EQ(bl_enter, 0x48000001u | uint32_t(kFull - enter_call)) << "bl routine " << (mp ? 4 : 7);
    EXPECT_EQ(bl_exit, 0x48000001u | uint32_t(kFull - exit_call)) << "bl routine " << (mp ? 5 : 8);
    EXPECT_EQ(e.error, 0u);
  }
}

TEST(MonitorWords, FullRoutineCallsForTheNativeGlueForgetR0) {
  World w(1);
  Emitted e = w.emit([&](EmitContextT *c) {
    c->flags |= EMIT_R0_KNOWN;
    emit_call_MonitorEnter(c);
    EXPECT_EQ(c->flags & EMIT_R0_KNOWN, 0u);
    c->flags |= EMIT_R0_KNOWN;
    emit_call_MonitorExit(c);
    EXPECT_EQ(c->flags & EMIT_R0_KNOWN, 0u);
  });
  EXPECT_EQ(hex_words(e.words), hex_words({0x48000001u | uint32_t(kFull), 0x48000001u | uint32_t(kFull - 4)}));
}

// Slow paths beyond the branches' 16-bit reach: the first in-line word skips the sequence.
TEST(MonitorWords, FarSlowPathsBypassTheInLineSequence) {
  for (int mp : {0, 1}) {
    World w(mp);
    const int k = mp;
    constexpr uint64_t kPad = 0x8100;  // bytes of padding between the body and the slow paths
    uint64_t far_enter = 0, far_exit = 0;
    Emitted e = w.emit([&](EmitContextT *c) {
      emit_call_OPC_MonitorEnter(c, 0);
      emit_call_OPC_MonitorExit(c, 0);
      emit_word(c, 0x60000000u, int(kPad / 4));
      far_enter = c->code_ptr - reinterpret_cast<uint64_t>(code);
      emit_finalMonitorPaths(c, w.mi.slow_paths);
    });
    EXPECT_EQ(e.error, 0u);
    const uint64_t exit_at = 24 + 4 * k;
    far_exit = far_enter + 8;
    EXPECT_EQ(code[0], 0x48000000u | uint32_t(far_enter)) << "b to the enter's path";
    EXPECT_EQ(code[exit_at / 4], 0x48000000u | uint32_t(far_exit - exit_at)) << "b to the exit's path";
    // bl the full routine, b to the continuation.
    EXPECT_EQ(code[far_enter / 4], 0x48000001u | (uint32_t(kFull - far_enter) & 0x03fffffcu));
    EXPECT_EQ(code[far_enter / 4 + 1], 0x48000000u | (uint32_t(24 + 4 * k - (far_enter + 4)) & 0x03fffffcu));
    EXPECT_EQ(code[far_exit / 4], 0x48000001u | (uint32_t(kFull - far_exit) & 0x03fffffcu));
    EXPECT_EQ(code[far_exit / 4 + 1],
              0x48000000u | (uint32_t(exit_at + 36 + 4 * k - (far_exit + 4)) & 0x03fffffcu));
  }
}

TEST(MonitorWords, MonitorOperationsLoadR9FromTheObject) {
  World w(0);
  opnd slot{};
  slot.kind = OPND_T_REF | OPND_F_REG;
  machReg(&slot) = 5;
  EmitOperandT reg{EOP_REG, 0, 5, &slot};
  Emitted enter = w.emit([&](EmitContextT *c) { emit_monitor(c, 0, &reg, 0); });
  EXPECT_EQ(enter.words.at(0), want("addi 9,5,8").at(0));
  World w2(0);
  Emitted exit = w2.emit([&](EmitContextT *c) { emit_monitor(c, 1, &reg, 0); });
  EXPECT_EQ(exit.words.at(0), want("addi 9,5,0").at(0));
}

// ---- Synchronized methods ------------------------------------------------------------------------

struct SyncWorld : World {
  MethodBlock mb{};
  cattr q{};
  sfs_entry sfs[2]{};
  explicit SyncWorld(bool synchronized_method) : World(0) {
    mb.access = synchronized_method ? ACC_SYNCHRONIZED : 0;
    q.slot[1].kind = OPND_T_REF | OPND_F_REG;
    machReg(&q.slot[1]) = 5;
  }
  Emitted run(bool exit, uint16_t subop, int64_t depth, bool guard = false) {
    q.subop_h0 = subop;
    q.cflags = guard ? 1 : 0;
    return emit([&](EmitContextT *c) {
      c->mb = &mb;
      c->frame_size = 112;
      c->sync_depth = depth;
      if (exit) emit_syncexit(c, &q, 0);
      else emit_syncenter(c, &q, 0);
    });
  }
};

TEST(MonitorWords, SynchronizedMethodSlotsAtFrameSizeMinus24AndBelow) {
  SyncWorld w(true);
  // The method's own monitor; an inlined synchronized callee at depth 1.
  EXPECT_EQ(w.run(false, 0, 0).words.at(0), want("std 5,88(1)").at(0));
  EXPECT_EQ(w.run(false, 0, 0).words.at(1), want("addi 9,5,8").at(0));
  EXPECT_EQ(w.run(false, 1, 1).words.at(0), want("std 5,80(1)").at(0));
  EXPECT_EQ(w.run(true, 1, 1).words.at(0), want("ld 9,80(1)").at(0)) << "its exit";
  EXPECT_EQ(w.run(true, 0, 0).words.at(0), want("ld 9,88(1)").at(0));
}

TEST(MonitorWords, GuardedInlinedMonitorSkipsANullObject) {
  SyncWorld w(false);
  Emitted e = w.run(false, 1, 0, true);
  // std; cmpdi; beq over the addi and the in-line enter (7 words: addi + 6).
  EXPECT_EQ(e.words.at(0), want("std 5,88(1)").at(0));
  EXPECT_EQ(e.words.at(1), want("cmpdi 0,5,0").at(0));
  EXPECT_EQ(e.words.at(2), 0x41820000u | 4 * 8) << "beq 0,.+32";
  Emitted x = w.run(true, 1, 0, true);
  EXPECT_EQ(x.words.at(0), want("ld 9,88(1)").at(0));
  EXPECT_EQ(x.words.at(1), want("cmpdi 0,9,0").at(0));
  EXPECT_EQ(x.words.at(2), 0x41820000u | 4 * 10) << "beq 0,.+40 over the in-line exit";
}

// Mend: under NCOARSENLOCKS an inlined synchronized method's slot comes from its inlined frame;
// without the frame information the attempt fails instead of taking the return address's slot.
TEST(MonitorWords, WithoutInlinedFrameInformationNCoarsenLocksFailsTheAttempt) {
  ASSERT_EQ(mm_test_init(), 0);  // the option store takes its records from the memory manager
  memset(hashTbl, 0, sizeof hashTbl);
  setCompileOptions("NCOARSENLOCKS");
  SyncWorld w(false);
  Emitted e = w.run(false, 1, 0);
  EXPECT_EQ(e.error, uint32_t(EMIT_ERR_MONITOR_SLOT));
  // With the frame: one synchronized frame from the root (this one) in a method that is not
  // synchronized: depth 0.
  w.mi.flags |= MI_SFS;
  w.mi.sfs = w.sfs;
  w.mi.n_sfs = 2;
  w.sfs[1].monitors = 1;
  w.q.frame_supplement = 1;
  Emitted ok = w.run(false, 1, 5);
  EXPECT_EQ(ok.error, 0u);
  EXPECT_EQ(ok.words.at(0), want("std 5,88(1)").at(0));
  SyncWorld s(true);
  s.mi.flags |= MI_SFS;
  s.mi.sfs = s.sfs;
  s.mi.n_sfs = 2;
  s.sfs[1].monitors = 1;
  s.q.frame_supplement = 1;
  EXPECT_EQ(s.run(false, 1, 0).words.at(0), want("std 5,80(1)").at(0)) << "below the method's own";
  memset(hashTbl, 0, sizeof hashTbl);
  optionsSet[0] = 0;
}

}  // namespace
