// The call, prologue and monitor expansion: block starts, monitor exits, invocations with their
// reserved records and argument copies, and the Unsafe accesses replaced by memory operations.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "bbattr.h"
#include "host/options.h"
#include "host/vamo.h"
#include "minfo.h"
#include "quadgen/expand_calls.h"
#include "quadgen/quad_form.h"
#include "quadgen/regalloc.h"
#include "quadgen/stack_copy.h"
#include "stack_regs.h"
#include "support/shape_methods.h"
#include "support/stack_code.h"
#include "vmrecords.h"

namespace {

// A register prints in decimal, so the packed argument numbers of the copies read that way in the
// expected texts: 0x0202 appears as 514.
std::string reg(uint16_t r) { return r == OPND_REG_NONE ? "-" : std::to_string(r); }

// Formats one attribute as name/kind, then slots 1, 2 and 0, then the flags in hexadecimal. The
// destination therefore comes last: "LMOVE/4 1 - 3 cf=4000" moves register 1 to register 3.
std::string line_of(const cattr *c) {
  char buf[160];
  std::string name = OPC_names[cattr_opcode(c)] + 4;
  snprintf(buf, sizeof buf, "%s/%u %s %s %s cf=%x", name.c_str(), cattr_kind(c), reg(c->slot[1].reg).c_str(),
           reg(c->slot[2].reg).c_str(), reg(c->slot[0].reg).c_str(), c->cflags);
  return buf;
}

// Joins the attributes of a block in order, one per line, so a comparison with the whole text also
// fails on an extra, absent or reordered attribute.
std::string block_lines(minfo *mi, uint32_t id) {
  std::string s;
  bbattr *b = mi->bbattr[id];
  for (uint32_t k = 0; k < b->n_cattr; k++) s += line_of(b->cattr[k]) + "\n";
  return s;
}

// Returns the attribute with this opcode after skipping nth earlier matches, or null when the
// block has too few. The count goes down only on a match, because the opcode is tested first.
cattr *find(minfo *mi, uint32_t id, unsigned opc, int nth = 0) {
  bbattr *b = mi->bbattr[id];
  for (uint32_t k = 0; k < b->n_cattr; k++)
    if (cattr_opcode(b->cattr[k]) == opc && nth-- == 0) return b->cattr[k];
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Block starts and returns.

TEST(ExpandCalls, StaticSynchronizedMethod) {
  minfo *mi = sc_build({"B1: if B3\nB2: return\nB3: return\nC1: iload 0; icmp1/0 B3 h0=1\nC2: iload 0; ireturn\n"
                        "C3: return\n",
                        2, 1, "(I)I", ACC_STATIC | ACC_SYNCHRONIZED});
  // The monitor count and the flag are set by hand before the expansion, so the check at the end
  // shows whether the expansion kept the flag.
  mi->n_sync = 1;
  mi->flags |= MI_SYNC_SINGLE;
  ASSERT_EQ(method_regalloc(mi), 0u);
  // The argument is copied to its local before the monitor is entered, and the block's own code
  // follows both. Kind 2 on SYNCENTER goes with the static method; the instance method in a later
  // test gets kind 1.
  EXPECT_EQ(block_lines(mi, 1),
            "PROLOG/0 - - - cf=8\n"
            "ILOCALCOPY/0 0 - 0 cf=0\n"
            "SYNCENTER/2 - - - cf=0\n"
            "ILOAD/0 - - - cf=0\n"
            "ICMP1/0 - - - cf=0\n");
  cattr *enter = find(mi, 1, OPC_SYNCENTER);
  ASSERT_NE(enter, nullptr);
  // A static synchronized method locks its class, as the interpreter does.
  ASSERT_NE(mi->mb->clazz, nullptr);
  EXPECT_EQ(enter->target, reinterpret_cast<uint64_t>(mi->mb->clazz));
  const uint16_t monitor = enter->subop_h1;
  // The method was built with one local, number 0 for the int parameter. The monitor takes number
  // 1, and the local count grows from 1 to 2.
  EXPECT_EQ(monitor, 1) << "the first fresh local";
  EXPECT_EQ(enter->subop_h0, 0);
  EXPECT_EQ(mi->nlocals, 2);
  // Both returns need their own exit from the monitor, whether they return a value (block 2) or
  // not (block 3).
  for (uint32_t id : {2u, 3u}) {
    bbattr *b = mi->bbattr[id];
    ASSERT_GE(b->n_cattr, 2u);
    // The exit has to stand directly before the return, which is the last attribute. The size
    // assertion above keeps this index from wrapping below zero.
    cattr *exit = b->cattr[b->n_cattr - 2];
    EXPECT_EQ(cattr_opcode(exit), OPC_SYNCEXIT) << "B" << id;
    EXPECT_EQ(cattr_kind(exit), 2u);
    EXPECT_EQ(exit->target, reinterpret_cast<uint64_t>(mi->mb->clazz));
    // Enter and exit must name the same local, since that is what ties the exit to the monitor
    // that was entered.
    EXPECT_EQ(exit->subop_h1, monitor);
  }
  EXPECT_TRUE(mi->flags & MI_SYNC_SINGLE) << "one monitor";
  sc_free(mi);
}

// The flag set beforehand must survive with one monitor and be cleared with two, so the expansion
// is expected to decide by n_sync.
TEST(ExpandCalls, MoreThanOneMonitorClearsTheSingleMonitorFlag) {
  for (uint32_t n_sync : {1u, 2u}) {
    minfo *mi = sc_build({"B1: return\nC1: return\n", 1, 1, "()V", ACC_STATIC | ACC_SYNCHRONIZED});
    mi->n_sync = n_sync;
    mi->flags |= MI_SYNC_SINGLE;
    ASSERT_EQ(dup2copy(mi), 0);
    EXPECT_EQ((mi->flags & MI_SYNC_SINGLE) != 0, n_sync == 1);
    sc_free(mi);
  }
}

// The method's first block is expanded before the others, so a return in a block numbered before
// it still names the monitor local.
TEST(ExpandCalls, MonitorExitBeforeTheFirstBlockInOrder) {
  minfo *mi = sc_build({"B1: return\nB2: goto B1\nC1: return\nC2: goto B1\n", 1, 1, "()V", ACC_SYNCHRONIZED});
  // Block 2 was unreachable when the graph was built; make it the method's first block.
  mi->bbattr[0]->succ[0] = 2;
  // The block has to count as live again, and it gets its code anew on the next line; the
  // assertion after that confirms that exactly the goto is there.
  mi->bbattr[2]->flags &= ~BB_DELETED;
  sc_code(mi, 2, "goto B1");
  ASSERT_EQ(mi->bbattr[2]->n_cattr, 1u);
  ASSERT_EQ(dup2copy(mi), 0);
  // The receiver is copied first, then the monitor is entered, and the goto stays last so that all
  // of it runs before control reaches the return in block 1.
  EXPECT_EQ(block_lines(mi, 2), "PROLOG/0 - - - cf=8\nALOCALCOPY/0 0 - 0 cf=0\nSYNCENTER/1 - - - cf=0\nGOTO/0 - - - cf=0\n");
  cattr *enter = find(mi, 2, OPC_SYNCENTER), *exit = find(mi, 1, OPC_SYNCEXIT);
  ASSERT_NE(enter, nullptr);
  ASSERT_NE(exit, nullptr);
  // An instance method has no class to name as the lock, so the target stays zero in both
  // attributes and kind 1 tells them from the static form.
  EXPECT_EQ(enter->target, 0u);
  EXPECT_EQ(exit->target, 0u);
  EXPECT_EQ(cattr_kind(exit), 1u);
  EXPECT_EQ(exit->subop_h1, enter->subop_h1);
  EXPECT_EQ(enter->subop_h1, 1);
  sc_free(mi);
}

// The packed argument number holds the position within its register class in the high byte and the
// word number in the low byte. Integer and floating-point arguments are counted apart: the double
// is the second floating-point argument and starts at word 5, giving 0x0105, while the array after
// it is the fourth integer-class one at word 7, giving 0x0307.
TEST(ExpandCalls, InstanceMethodArgumentCopies) {
  minfo *mi = sc_build({"B1: return\nC1: return\n", 1, 9, "(IJFD[Ljava/lang/String;Z)V", 0});
  ASSERT_EQ(method_regalloc(mi), 0u);
  struct copy {
    unsigned opc;
    uint16_t d0kind, d1kind, d, arg;
  };
  const copy want[] = {
      {OPC_ALOCALCOPY, 0x21, 0x22, 0, 0x0000}, {OPC_ILOCALCOPY, 0x11, 0x12, 1, 0x0101},
      {OPC_LLOCALCOPY, 0x31, 0x32, 2, 0x0202}, {OPC_FLOCALCOPY, 0x51, 0x52, 4, 0x0004},
      {OPC_DLOCALCOPY, 0x41, 0x42, 5, 0x0105}, {OPC_ALOCALCOPY, 0x21, 0x22, 7, 0x0307},
      {OPC_ILOCALCOPY, 0x11, 0x12, 8, 0x0408},
  };
  bbattr *b = mi->bbattr[1];
  // One prologue mark, seven copies for the receiver and six parameters, and the return.
  ASSERT_EQ(b->n_cattr, 1u + 7 + 1);
  EXPECT_EQ(cattr_opcode(b->cattr[0]), OPC_PROLOG);
  for (int k = 0; k < 7; k++) {
    cattr *c = b->cattr[1 + k];
    SCOPED_TRACE(k);
    EXPECT_EQ(cattr_opcode(c), want[k].opc);
    EXPECT_EQ(c->slot[0].kind & 0xff, want[k].d0kind);
    EXPECT_EQ(c->slot[1].kind & 0xff, want[k].d1kind);
    EXPECT_EQ(c->slot[0].reg, want[k].d);
    EXPECT_EQ(c->slot[1].reg, want[k].arg);
    // The copies stand for no bytecode, so their pc is -1.
    EXPECT_EQ(c->pc, -1);
  }
  sc_free(mi);
}

// A float parameter whose slot is reused as an int: its floating-point uses were moved to the
// split local, and the prologue copy writes that local too.
TEST(ExpandCalls, SplitFloatParameterIsCopiedIntoTheSplitLocal) {
  minfo *mi = sc_build(kShapeFloatParamReused.method);
  // The load is fetched before the allocation because the prologue and the copies are put in front
  // of it, after which index 0 is another attribute.
  cattr *fload = sc_attr(mi, 1, 0);
  ASSERT_EQ(method_regalloc(mi), 0u);
  ASSERT_NE(mi->fp_split_map, nullptr);
  // The map is indexed by the original local, here parameter 0, and gives the local that took over
  // its floating-point uses.
  const uint16_t split = mi->fp_split_map[0];
  EXPECT_NE(split, 0);
  EXPECT_EQ(fload->subop_h0, split);
  cattr *copy = find(mi, 1, OPC_FLOCALCOPY);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->slot[0].reg, split);
  // The low byte of the argument number follows the split local too, while the high byte stays 0
  // for the first floating-point argument.
  EXPECT_EQ(copy->slot[1].reg & 0xff, split);
  EXPECT_EQ(copy->slot[1].reg >> 8, 0);
  sc_free(mi);
}

// An OBJECTLINK is put in front of each handler's code, and its frame_supplement is the number of
// the inlined record that the handler belongs to.
TEST(ExpandCalls, HandlerLinkNamesTheInlinedRecordOfItsHandler) {
  // Handler 0 (block 3) lies in record 1's range [0, 0]; record 0 covers only handler 1.
  minfo *mi = sc_build({"B1: fall\nB2: return\nB3: return\nB4: return\neh B1 B2 -> B3 type 0\neh B1 B2 -> B4\n"
                        "ccf 1 1\nccf 0 0\nC3: aload 0; areturn\nC4: return\n",
                        2, 1, "()V"});
  bbattr *h = mi->bbattr[3];
  ASSERT_TRUE(h->flags & BB_HANDLER_ENTRY);
  cattr_itop_in(h->cattr[0]) = -1;
  cattr_ftop_in(h->cattr[0]) = -1;
  // Block 4 gets tops that differ from the empty stack of block 3, so the checks below can tell
  // that the link takes them from the attribute it precedes.
  cattr_itop_in(mi->bbattr[4]->cattr[0]) = 0;
  cattr_ftop_in(mi->bbattr[4]->cattr[0]) = 2;
  ASSERT_EQ(dup2copy(mi), 0);
  cattr *link = mi->bbattr[3]->cattr[0];
  ASSERT_EQ(cattr_opcode(link), OPC_OBJECTLINK);
  EXPECT_EQ(link->frame_supplement, 1);
  cattr *link4 = mi->bbattr[4]->cattr[0];
  ASSERT_EQ(cattr_opcode(link4), OPC_OBJECTLINK);
  EXPECT_EQ(link4->frame_supplement, 0);
  // The link leaves the stack as it is: its tops on entry and on exit both equal the tops on entry
  // of the handler's first attribute.
  EXPECT_EQ(cattr_itop_in(link4), 0);
  EXPECT_EQ(cattr_itop_out(link4), 0);
  EXPECT_EQ(cattr_ftop_in(link4), 2);
  EXPECT_EQ(cattr_ftop_out(link4), 2);
  EXPECT_EQ(link4->pc, -1);
  sc_free(mi);
}

// The method entry and the transfer block both begin with a PROLOG, told apart by subop_h0: 0 for
// the entry and 6 for the transfer block, which then jumps on with a goto.
TEST(ExpandCalls, TransferBlockPrologue) {
  minfo *mi = sc_build({"B1: fall\nB2: return\nxfer B2\nC1: iconst 1; istore 0\nC2: return\n", 1, 1, "()V"});
  ASSERT_EQ(dup2copy(mi), 0);
  EXPECT_EQ(cattr_opcode(mi->bbattr[1]->cattr[0]), OPC_PROLOG);
  EXPECT_EQ(mi->bbattr[1]->cattr[0]->subop_h0, 0);
  bbattr *x = nullptr;
  // The transfer block is found by its flag and not by a fixed number; the first and last blocks,
  // which are the method's entry and exit, are passed over.
  for (uint32_t id = 1; id + 1 < mi->n_bb; id++)
    if (mi->bbattr[id]->flags2 & BB2_XFER_BLOCK) x = mi->bbattr[id];
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(cattr_opcode(x->cattr[0]), OPC_PROLOG);
  EXPECT_EQ(x->cattr[0]->subop_h0, 6);
  EXPECT_EQ(cattr_opcode(x->cattr[1]), OPC_GOTO);
  sc_free(mi);
}

// ---------------------------------------------------------------------------------------------
// Invocations.

struct fake_call {
  ClassBlock cls{};
  MethodBlock callee{};
  // The callee points at the class block inside the same object, and the call attribute holds the
  // callee's raw address. The object must therefore outlive the expansion and must not be copied.
  // The class starts as initialised, so a static call needs no class check unless a test changes
  // the status.
  fake_call(const char *class_name, const char *name, const char *sig, uint16_t mt_index = 9) {
    cls.name = class_name;
    cls.status = CLASS_INITIALIZED;
    callee.clazz = &cls;
    callee.name = name;
    callee.signature = sig;
    callee.mt_index = mt_index;
  }
};

// Block 2 holds `code`; the call at `at` gets the tops, a stack map of the argument kinds (bottom
// first) and `setup`.
std::string expand_call(minfo *mi, uint32_t at, int t, int ft, const std::vector<uint32_t> &kinds,
                        const std::function<void(cattr *)> &setup, int *rc = nullptr) {
  bbattr *b = mi->bbattr[2];
  for (uint32_t k = 0; k < b->n_cattr; k++) {
    cattr *c = b->cattr[k];
    // A top of -1 means an empty stack. The call then gets its own tops, which are zero-based: t =
    // 3 says that four integer positions are in use.
    cattr_itop_in(c) = cattr_itop_out(c) = cattr_ftop_in(c) = cattr_ftop_out(c) = -1;
  }
  cattr **slot = &b->cattr[at];
  cattr_itop_in(*slot) = (int16_t)t;
  cattr_ftop_in(*slot) = (int16_t)ft;
  // With no kinds there is no stack map at all, which is the case of a call without arguments.
  // Otherwise the map has a record for each stack word, so a long or double takes two.
  if (!kinds.empty()) {
    stack_map *map = AllocStackmap(mi, slot, kinds.size());
    for (size_t k = 0; k < kinds.size(); k++) map->rec[k].kind = kinds[k];
  }
  // The expected texts take their temporaries from this height on: with t = 3 the first one is
  // register 4.
  bb_stk_int_max(b) = (int16_t)(t + 1);
  // The setup runs after the defaults and before the expansion, so a test can set the callee or
  // the marks that the expansion reads.
  if (setup) setup(*slot);
  int r = dup2copy(mi);
  // A caller that passes no rc expects success, and any other result fails the test here.
  if (rc) *rc = r;
  else EXPECT_EQ(r, 0);
  return block_lines(mi, 2);
}

// The receiver is at position 0, the int at 1 and the long at 2-3. The method table goes to
// temporary 4, the method block is loaded from it with index 9, the fake callee's mt_index, into
// 5, and the call goes through 5. The arguments are copied from the last to the first.
TEST(ExpandCalls, CallKind7ReceiverIntLong) {
  fake_call fc("p/C", "m", "(IJ)V");
  minfo *mi = sc_build({"B1: fall\nB2: return\nC2: vinvoke/7 nargs=4; return\n", 8, 2});
  // The call is fetched before the expansion, which puts the checks, loads and copies in front of
  // it.
  cattr *call = mi->bbattr[2]->cattr[0];
  std::string got = expand_call(mi, 0, 3, -1, {STK_REF, STK_INT, STK_LONG_LO, STK_LONG_HI}, [&](cattr *c) {
    c->constant = reinterpret_cast<uint64_t>(&fc.callee);
  });
  EXPECT_EQ(got,
            "NULLCHECK/7 0 - - cf=0\n"
            "METHODTABLELOAD/7 0 - 4 cf=0\n"
            "METHODBLOCKLOAD/7 4 9 5 cf=0\n"
            "OTHERS/5 - - - cf=0\n"
            "LARGCOPY/7 2 - 514 cf=0\n"   // 0x0202: third int-class argument, word 2
            "IARGCOPY/7 1 - 257 cf=0\n"   // 0x0101
            "AARGCOPY/7 0 - 0 cf=0\n"
            "VINVOKE/7 5 - - cf=0\n"
            "OTHERS/1 - - - cf=0\n");
  // Each copy names the argument count, and the type list points at the copies' entries.
  stack_map *map = reinterpret_cast<stack_map *>(call->target);
  // The map now has one used record for each argument and not for each word: record 2 leads to the
  // copy of the whole long. The low byte of its destination is its word number, which equals the
  // record number here because only the last argument is wide.
  for (int k : {0, 1, 2}) {
    cattr **entry = reinterpret_cast<cattr **>(map->rec[k].producer);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ((*entry)->slot[2].top_in, 4);
    EXPECT_EQ((*entry)->slot[0].reg & 0xff, k);
  }
  EXPECT_EQ(mi->n_invoke, 1u);
  // The outgoing area is counted in words: receiver 1, int 1 and long 2 make 4.
  EXPECT_EQ(mi->n_outargs, 4);
  sc_free(mi);
}

TEST(ExpandCalls, TestedReceiverAndStaticClassCheck) {
  fake_call fc("p/C", "m", "(I)V");
  {
    minfo *mi = sc_build({"B1: fall\nB2: return\nC2: vinvoke/3 nargs=2; return\n", 8, 2});
    std::string got = expand_call(mi, 0, 1, -1, {STK_REF, STK_INT}, [&](cattr *c) {
      c->constant = reinterpret_cast<uint64_t>(&fc.callee);
      // The mark says that the receiver has already been tested, so the expected text has no
      // NULLCHECK.
      c->word0 |= TM_OBJECT_BASE_TESTED;
    });
    EXPECT_EQ(got, "IARGCOPY/3 1 - 257 cf=0\nAARGCOPY/3 0 - 0 cf=0\nVINVOKE/3 - - - cf=0\nOTHERS/1 - - - cf=0\n");
    sc_free(mi);
  }
  {
    // Without the mark the check comes back. The map holds just the receiver, and the copies
    // follow the map although the callee's signature also has an int.
    minfo *mi = sc_build({"B1: fall\nB2: return\nC2: vinvoke/4 nargs=1; return\n", 8, 2});
    std::string got = expand_call(mi, 0, 0, -1, {STK_REF}, [&](cattr *c) {
      c->constant = reinterpret_cast<uint64_t>(&fc.callee);
    });
    EXPECT_EQ(got, "NULLCHECK/4 0 - - cf=1\nAARGCOPY/4 0 - 0 cf=0\nVINVOKE/4 - - - cf=0\nOTHERS/1 - - - cf=0\n");
    sc_free(mi);
  }
  // A static call has no receiver to check, but a class that is not initialised needs
  // CLSINITIALIZE before the first argument copy. Its constant names the class block.
  for (bool initialised : {true, false}) {
    fc.cls.status = initialised ? (uint32_t)CLASS_INITIALIZED : 0u;
    minfo *mi = sc_build({"B1: fall\nB2: return\nC2: vinvoke/1 nargs=1; return\n", 8, 2});
    std::string got = expand_call(mi, 0, 0, -1, {STK_INT}, [&](cattr *c) {
      c->constant = reinterpret_cast<uint64_t>(&fc.callee);
    });
    if (initialised) {
      EXPECT_EQ(got, "IARGCOPY/1 0 - 0 cf=0\nVINVOKE/1 - - - cf=0\nOTHERS/1 - - - cf=0\n");
    } else {
      EXPECT_EQ(got, "CLSINITIALIZE/1 - - - cf=0\nIARGCOPY/1 0 - 0 cf=0\nVINVOKE/1 - - - cf=0\nOTHERS/1 - - - cf=0\n");
      EXPECT_EQ(find(mi, 2, OPC_CLSINITIALIZE)->constant, reinterpret_cast<uint64_t>(&fc.cls));
    }
    sc_free(mi);
  }
}

TEST(ExpandCalls, NoArgumentsAndDoubles) {
  fake_call fc("p/C", "m", "(FD)V");
  minfo *mi = sc_build({"B1: fall\nB2: return\nC2: vinvoke/9 nargs=4; return\n", 8, 2});
  // The float and the double sit on the floating-point stack at 0 and 1, the receiver on the
  // integer stack at 0. Word numbers run across both classes, so the float is word 1 and the
  // double word 2. A call of kind 9 goes through the method table register itself, without a
  // METHODBLOCKLOAD.
  std::string got = expand_call(mi, 0, 0, 1, {STK_REF, STK_FLOAT, STK_DOUBLE_LO, STK_DOUBLE_HI}, [&](cattr *c) {
    c->constant = reinterpret_cast<uint64_t>(&fc.callee);
  });
  EXPECT_EQ(got,
            "NULLCHECK/9 0 - - cf=0\n"
            "METHODTABLELOAD/9 0 - 1 cf=0\n"
            "OTHERS/5 - - - cf=0\n"
            "DARGCOPY/9 1 - 258 cf=0\n"  // 0x0102: second floating-point argument, word 2
            "FARGCOPY/9 0 - 1 cf=0\n"
            "AARGCOPY/9 0 - 0 cf=0\n"
            "VINVOKE/9 1 - - cf=0\n"
            "OTHERS/1 - - - cf=0\n");
  sc_free(mi);
  minfo *none = sc_build({"B1: fall\nB2: return\nC2: vinvoke/1 nargs=0; return\n", 8, 2});
  // Integer top 2 leaves values on the stack that are not arguments; nothing is copied for them.
  EXPECT_EQ(expand_call(none, 0, 2, -1, {}, [&](cattr *c) { c->constant = reinterpret_cast<uint64_t>(&fc.callee); }),
            "VINVOKE/1 - - - cf=0\nOTHERS/1 - - - cf=0\n");
  sc_free(none);
}

// A call marked for the expansion of its trivial callee gets as many no-operation slots behind it
// as the callee's kind and synchronisation ask for; a virtual call of one, or a call without the
// mark, gets none.
TEST(ExpandCalls, TrivialCalleeMarginSlots) {
  const struct {
    int kind;                // the callee's trivial kind
    bool sync, mark;
    const char *call;        // the invocation's mnemonic and call kind
    uint32_t spares;
  } cases[] = {
      {1, false, true, "vinvoke/1", 0}, {1, true, true, "vinvoke/1", 1},
      {2, false, true, "vinvoke/2", 0}, {3, true, true, "vinvoke/1", 2},
      {4, false, true, "vinvoke/1", 1}, {5, true, true, "vinvoke/1", 3},
      {6, true, true, "vinvoke/1", 2},  {7, false, true, "vinvoke/1", 0},
      {9, true, true, "vinvoke/1", 0},  {4, false, false, "vinvoke/1", 0},
      {4, false, true, "vinvoke/6", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + (c.sync ? " synchronized " : " ") + c.call);
    fake_call fc("p/C", "m", "()V");
    // The trivial kind is stored from bit 4 of jit_flags upwards, so kind 6 gives 0x60.
    fc.callee.jit_flags = uint64_t(c.kind) << 4;
    fc.callee.access = uint16_t(ACC_STATIC | (c.sync ? ACC_SYNCHRONIZED : 0));
    minfo *mi = sc_build({("B1: fall\nB2: return\nC2: " + std::string(c.call) + " nargs=0; return\n").c_str(), 8, 2});
    std::string got = expand_call(mi, 0, -1, -1, {}, [&](cattr *call) {
      call->constant = reinterpret_cast<uint64_t>(&fc.callee);
      if (c.mark) call->word0 |= CA_INVOKE_MILIST;
    });
    uint32_t spares = 0;
    // Each slot prints as one OTHERS/5 line. Stepping one character past a match keeps the search
    // from finding the same line again.
    for (size_t at = 0; (at = got.find("OTHERS/5", at)) != std::string::npos; at++) spares++;
    EXPECT_EQ(spares, c.spares) << got;
    sc_free(mi);
  }
}

// The mark depends on class name, method name, signature and the class being final, all together.
// The sixth row differs from the first only in the missing ACC_FINAL, the seventh only in the
// class name.
TEST(ExpandCalls, StringCallsMarked) {
  const struct {
    const char *cls, *name, *sig;
    uint16_t access;
    bool marked;
  } cases[] = {
      {"java/lang/String", "indexOf", "(I)I", ACC_FINAL, true},
      {"java/lang/StringBuffer", "toString", "()Ljava/lang/String;", ACC_FINAL, true},
      {"java/lang/String", "<init>", "(Ljava/lang/StringBuffer;)V", ACC_FINAL, true},
      {"java/lang/String", "<init>", "([C)V", ACC_FINAL, false},
      {"java/lang/String", "charAt", "(I)C", ACC_FINAL, false},
      {"java/lang/String", "indexOf", "(I)I", 0, false},
      {"p/String", "indexOf", "(I)I", ACC_FINAL, false},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(std::string(c.cls) + "." + c.name + c.sig);
    fake_call fc(c.cls, c.name, c.sig);
    // The final bit is read from the class and not from the method, so the test sets it on the
    // class block.
    fc.cls.access = c.access;
    minfo *mi = sc_build({"B1: fall\nB2: return\nC2: vinvoke/4 nargs=1; return\n", 8, 2});
    expand_call(mi, 0, 0, -1, {STK_REF}, [&](cattr *call) {
      call->constant = reinterpret_cast<uint64_t>(&fc.callee);
      call->word0 |= TM_OBJECT_BASE_TESTED;
    });
    cattr *call = find(mi, 2, OPC_VINVOKE);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ((call->cflags & CF_STRING_CALL) != 0, c.marked);
    sc_free(mi);
  }
}

// ---------------------------------------------------------------------------------------------
// Unsafe.

TEST(ExpandCalls, UnsafeTable) {
  // The table has three groups of 16 entries: a bare address, an object with an int offset, and an
  // object with a long offset. The first group lists its eight kinds in another order than the
  // other two.
  const char *g1[] = {"Byte", "Short", "Char", "Int", "Long", "Float", "Double", "Address"};
  const char *g23[] = {"Double", "Float", "Long", "Int", "Char", "Short", "Boolean", "Object"};
  auto desc = [](const std::string &k) -> std::string {
    if (k == "Byte") return "B";
    if (k == "Short") return "S";
    if (k == "Char") return "C";
    if (k == "Int") return "I";
    if (k == "Long" || k == "Address") return "J";
    if (k == "Float") return "F";
    if (k == "Double") return "D";
    if (k == "Boolean") return "Z";
    return "Ljava/lang/Object;";
  };
  EXPECT_EQ(unsafe_methods[0].name, nullptr);
  std::set<std::string> seen;
  for (int e = 1; e < UNSAFE_METHODS; e++) {
    // Entry 0 has no name, so counting starts at 1. Within a group each kind has its put and then
    // its get: entry 18 gives group 1, m = 1, a load of kind Double, hence getDouble(Object, int).
    const int g = (e - 1) / 16, m = (e - 1) % 16;
    const bool load = m & 1;
    const std::string kind = (g == 0 ? g1 : g23)[m / 2];
    const std::string prefix = g == 0 ? "(J" : g == 1 ? "(Ljava/lang/Object;I" : "(Ljava/lang/Object;J";
    const std::string sig = prefix + (load ? "" : desc(kind)) + ")" + (load ? desc(kind) : "V");
    const unsafe_method &u = unsafe_methods[e];
    SCOPED_TRACE(std::to_string(e) + " " + u.name + u.signature);
    EXPECT_EQ(std::string(u.name), (load ? "get" : "put") + kind);
    EXPECT_EQ(std::string(u.signature), sig);
    // A name with its signature may occur only once, as a repeated pair would make a lookup
    // ambiguous.
    EXPECT_TRUE(seen.insert(std::string(u.name) + u.signature).second);
    const bool fp = kind == "Float" || kind == "Double";
    const bool wide = kind == "Long" || kind == "Address";
    unsigned want_op;
    if (kind == "Object") want_op = load ? OPC_AMEMLOAD : OPC_AMEMSTORE;
    else if (wide) want_op = load ? OPC_LMEMLOAD : OPC_LMEMSTORE;
    else if (kind == "Float") want_op = load ? OPC_FMEMLOAD : OPC_FMEMSTORE;
    else if (kind == "Double") want_op = load ? OPC_DMEMLOAD : OPC_DMEMSTORE;
    else want_op = load ? OPC_IMEMLOAD : OPC_IMEMSTORE;
    EXPECT_EQ(u.opcode, want_op);
    // The width tells apart the kinds that share the int opcodes; for the others the opcode alone
    // fixes the size, and the width is 0.
    const int width = kind == "Int" ? 1 : kind == "Byte" || kind == "Boolean" ? 2 : kind == "Short" ? 3
                      : kind == "Char" ? 4 : 0;
    EXPECT_EQ(u.width, width);
    const int base = g == 1 ? 0 : -1;
    // The address or offset is given relative to the integer top. A stored value above it pushes
    // it down by one for an int or a reference and by two for a long, but not at all for a float
    // or double, which lies on the other stack. For getInt(long) with top 2 this gives 2 - 1 = 1,
    // the lower half of the address.
    EXPECT_EQ(u.a, load || fp ? base : wide ? base - 2 : base - 1);
    EXPECT_EQ(u.b, g == 2 ? -3 : -2);
    EXPECT_EQ(u.fp, fp);
    EXPECT_EQ(u.load, load);
    EXPECT_EQ(u.object, g != 0);
    EXPECT_EQ(u.long_offset, g != 1);
  }
}

// Only the address of this block matters: the global class pointer and the ref of the call must
// both point to it for the call to count as one of Unsafe.
ClassBlock unsafe_class{};

struct unsafe_case {
  const char *name, *sig;
  int nargs, t, ft;
  std::vector<uint32_t> kinds;
  const char *want;
};

std::string expand_unsafe(const unsafe_case &c, uint64_t *constant = nullptr) {
  fake_call fc("sun/misc/Unsafe", c.name, c.sig);
  // The class pointer is global, so it is set just for this expansion and cleared at the end,
  // which keeps it from reaching the tests that follow.
  vamo_classSunMiscUnsafe = &unsafe_class;
  std::string code = "iinvoke/4 nargs=" + std::to_string(c.nargs) + "; return";
  minfo *mi = sc_build({("B1: fall\nB2: return\nC2: " + code + "\n").c_str(), 8, 2});
  std::string got = expand_call(mi, 0, c.t, c.ft, c.kinds, [&](cattr *call) {
    call->constant = reinterpret_cast<uint64_t>(&fc.callee);
    call->ref = reinterpret_cast<uint64_t>(&unsafe_class);
  });
  bbattr *b = mi->bbattr[2];
  // The last attribute is the return, so the one before it is the memory access. It has to be read
  // before the method is freed.
  if (constant) *constant = b->cattr[b->n_cattr - 2]->constant;
  sc_free(mi);
  vamo_classSunMiscUnsafe = nullptr;
  return got;
}

// The bare address form has no object and so no null check: the address is copied from 1-2 to
// temporary 3, and the loaded int lands in 0, where the receiver was.
const unsafe_case kGetIntAddress = {"getInt", "(J)I", 3, 2, -1, {STK_REF, STK_LONG_LO, STK_LONG_HI},
                                    "LMOVE/4 1 - 3 cf=4000\nIMEMLOAD/4 3 0 0 cf=4008\nOTHERS/1 - - - cf=0\n"};

TEST(ExpandCalls, UnsafeAccesses) {
  const unsafe_case cases[] = {
      kGetIntAddress,
      // getInt(Object, long): receiver 0, object 1, offset 2-3.
      {"getInt", "(Ljava/lang/Object;J)I", 4, 3, -1, {STK_REF, STK_REF, STK_LONG_LO, STK_LONG_HI},
       "NULLCHECK/4 1 - - cf=1\nBASELOAD/4 1 0 4 cf=0\nLMOVE/4 2 - 6 cf=0\nEOP2/4 4 6 6 cf=4000\n"
       "IMEMLOAD/4 6 0 0 cf=4008\nOTHERS/1 - - - cf=0\n"},
      // getInt(Object, int): receiver 0, object 1, offset 2.
      {"getInt", "(Ljava/lang/Object;I)I", 3, 2, -1, {STK_REF, STK_REF, STK_INT},
       "NULLCHECK/4 1 - - cf=1\nBASELOAD/4 1 0 3 cf=0\nI2L/4 2 - 5 cf=4000\nEOP2/4 3 5 5 cf=4000\n"
       "IMEMLOAD/4 5 0 0 cf=4008\nOTHERS/1 - - - cf=0\n"},
      // putLong(Object, long, long): receiver 0, object 1, offset 2-3, value 4-5.
      {"putLong", "(Ljava/lang/Object;JJ)V", 6, 5, -1,
       {STK_REF, STK_REF, STK_LONG_LO, STK_LONG_HI, STK_LONG_LO, STK_LONG_HI},
       "NULLCHECK/4 1 - - cf=1\nBASELOAD/4 1 0 6 cf=0\nLMOVE/4 2 - 8 cf=0\nEOP2/4 6 8 8 cf=4000\n"
       "LMEMSTORE/4 8 0 - cf=4008\nOTHERS/1 - - - cf=0\n"},
      // getDouble(long): the result goes to fp top + 1.
      {"getDouble", "(J)D", 3, 2, 0, {STK_REF, STK_LONG_LO, STK_LONG_HI},
       "LMOVE/4 1 - 3 cf=4000\nDMEMLOAD/4 3 0 1 cf=4008\nOTHERS/1 - - - cf=0\n"},
      // putFloat(long, float): address 1-2, value on the floating-point stack.
      {"putFloat", "(JF)V", 4, 2, 0, {STK_REF, STK_LONG_LO, STK_LONG_HI, STK_FLOAT},
       "LMOVE/4 1 - 3 cf=4000\nFMEMSTORE/4 3 0 - cf=4008\nOTHERS/1 - - - cf=0\n"},
  };
  for (const unsafe_case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + c.sig);
    uint64_t constant = 0;
    // In the object forms the null check is on the object at position 1, not on the Unsafe
    // receiver at 0. The base and the offset are then added as longs, so an int offset is widened
    // by I2L first.
    EXPECT_EQ(expand_unsafe(c, &constant), c.want);
  }
  uint64_t p = 0;
  expand_unsafe(cases[1], &p);
  EXPECT_EQ(p, 1u) << "the object position";
  expand_unsafe(cases[0], &p);
  // An access by bare address has no object position and holds -1, hence the signed comparison.
  EXPECT_EQ((int64_t)p, -1);
}

// The option store is global: these run last in this program.
TEST(ExpandCallsOptions, UnsafeClassWinsOverNoUnsafeClass) {
  sc_free(sc_build({"B1: return\n", 1, 1}));  // the test environment first: it sets up the option store
  ASSERT_EQ(addOption("NUNSAFECLASS", 12), 1);
  // The same method and stack that gave a memory load before must now come out as an ordinary
  // call, with its null check and argument copies.
  EXPECT_EQ(expand_unsafe(kGetIntAddress),
            "NULLCHECK/4 0 - - cf=1\nOTHERS/5 - - - cf=0\nLARGCOPY/4 1 - 257 cf=0\nAARGCOPY/4 0 - 0 cf=0\n"
            "IINVOKE/4 - - - cf=0\nOTHERS/1 - - - cf=0\n")
      << "a call when only NUNSAFECLASS is set";
  // The first option stays set, so both are present from here on and the access has to be replaced
  // again.
  ASSERT_EQ(addOption("UNSAFECLASS", 11), 1);
  EXPECT_EQ(expand_unsafe(kGetIntAddress), kGetIntAddress.want);
}

// The index scaling of array accesses is a long shift unless NLAINDEX asks for an int one.
TEST(ExpandCallsOptions, ScalingOpcode) {
  sc_free(sc_build({"B1: return\n", 1, 1}));
  // Each run builds the method afresh, so the two results differ only through the option set
  // between them.
  auto scaling_ops = [] {
    minfo *mi = sc_build({"B1: fall\nB2: return\nC2: iaload 1; ireturn\n", 8, 2});
    cattr *load = mi->bbattr[2]->cattr[0];
    cattr_itop_in(load) = 1;
    cattr_itop_out(load) = 0;
    cattr_ftop_in(load) = cattr_ftop_out(load) = -1;
    // Both marks are set so that no null or bounds check is put in front; that leaves the scaling
    // as the second attribute, where the subop check looks for it.
    load->word0 |= TM_ARRAY_BASE_TESTED | TM_ARRAY_INDEX_TESTED;
    EXPECT_EQ(dup2copy(mi), 0);
    std::string s = block_lines(mi, 2);
    EXPECT_EQ(mi->bbattr[2]->cattr[1]->subop_h0, 22) << "shift left by the immediate";
    sc_free(mi);
    return s;
  };
  // The index at position 1 is shifted left by 2, which multiplies it by the four bytes of an int
  // element, and the result goes to temporary 4.
  EXPECT_EQ(scaling_ops(), "BASELOAD/0 0 16 3 cf=0\nLOP15/0 1 2 4 cf=0\nIALOAD/0 - - - cf=0\nIRETURN/0 - - - cf=0\n");
  ASSERT_EQ(addOption("NLAINDEX", 8), 1);
  // Only the opcode changes, from LOP15 to IOP2; registers, shift count and the check on the subop
  // stay the same.
  EXPECT_EQ(scaling_ops(), "BASELOAD/0 0 16 3 cf=0\nIOP2/0 1 2 4 cf=0\nIALOAD/0 - - - cf=0\nIRETURN/0 - - - cf=0\n");
}

}  // namespace
