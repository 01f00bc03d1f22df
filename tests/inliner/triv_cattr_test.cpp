// Calls of trivial methods expanded on code attributes, over hand-made call sites: for every kind
// of callee, synchronized or not, static or not and with several argument shapes, the attributes
// written into the invocation's slot and the slots after it, their count against the most the
// block reserves for the callee, the cursor, index and extra depth afterwards, the monitor of a
// synchronized callee and the class check of a static callee whose class may need initialising.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bbattr.h"
#include "bytecode_method.h"
#include "inliner.h"
#include "inliner/checks.h"
#include "inliner/ctree.h"
#include "inliner/trivial.h"
#include "minfo.h"
#include "opcodes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The callees' class C with its pool, and the class Test whose method is compiled.
struct Callees {
  ClassBlock *cb;
  FieldBlock *s_int, *s_long, *s_final, *s_ref, *i_int, *i_long, *i_ref;
  uint16_t p_s, p_sl, p_sf, p_so, p_i, p_il, p_ir, p_int, p_flt, p_str;
  int32_t final_value = 12345;  // the final static's storage
  Callees() {
    bct::environment();
    cb = bct::new_class("C");
    s_int = bct::new_field(cb, "s", "I", ACC_STATIC);
    s_long = bct::new_field(cb, "sl", "J", ACC_STATIC);
    s_final = bct::new_field(cb, "F", "I", ACC_STATIC | ACC_FINAL);
    s_final->offset = reinterpret_cast<uintptr_t>(&final_value);
    s_ref = bct::new_field(cb, "so", "Ljava/lang/Object;", ACC_STATIC);
    i_int = bct::new_field(cb, "x", "I");
    i_long = bct::new_field(cb, "y", "J");
    i_ref = bct::new_field(cb, "o", "Ljava/lang/Object;");
    bct::Pool p(cb);
    p_s = p.field("C", "s", "I", s_int);
    p_sl = p.field("C", "sl", "J", s_long);
    p_sf = p.field("C", "F", "I", s_final);
    p_so = p.field("C", "so", "Ljava/lang/Object;", s_ref);
    p_i = p.field("C", "x", "I", i_int);
    p_il = p.field("C", "y", "J", i_long);
    p_ir = p.field("C", "o", "Ljava/lang/Object;", i_ref);
    p_int = p.integer(70000);
    p_flt = p.flt(1.5f);
    p_str = p.raw(CONSTANT_String | CP_RESOLVED, 0x1000);
    p.finish();
  }
  // A method of C, recognised as the class load does.
  MethodBlock *method(const char *desc, uint16_t access, const Bytes &code) {
    MethodBlock *m = bct::new_method(cb, "m", desc, access, code);
    m->jit_flags = trivMatchingTrivialInvokers(cb, m);
    return m;
  }
};

Callees &callees() {
  static Callees c;
  return c;
}

// One expansion: a compile context whose block 1 holds the call (locals base 5, inlined-frame
// index 7), twelve fresh slots, and the site.
struct Site {
  bct::Compile c;
  bbattr *blocks[3] = {};
  bbattr block{};
  cattr recs[12] = {};
  cattr *slots[13] = {};
  MImctT node{};
  MIparamT param{};
  uint8_t conv[4] = {1, 0, 0, 0};
  milist r{};
  cattr **cursor = slots;
  uint32_t index = 0, extra = 0;

  Site(MethodBlock *caller, MethodBlock *callee, bool receiver) : c(caller) {
    minfo *mi = c.mi;
    block.frame_supplement = 7;
    block.stk_fp_in = 5;
    blocks[1] = &block;
    mi->bbattr = blocks;
    mi->n_bb = 3;
    mi->flags |= MI_SYNC_SINGLE;
    for (int i = 0; i < 12; i++) {
      slots[i] = &recs[i];
      recs[i].pc = 0x5a5a;  // what an earlier use left
      recs[i].word0 = OPC_IOP2;
      recs[i].ref = 0x77;
    }
    recs[0].pc = 12;  // the invocation's own slot
    r.flags = MIL_TARGET_MB | MIL_TRIVIAL | (receiver ? uint32_t(MIL_CLASS_NONVIRTUAL) : 0u) |
              ((callee->access & ACC_SYNCHRONIZED) ? uint32_t(MIL_SYNCHRONIZED) : 0u);
    r.flags2 = MIL2_TRIVIAL_ON_CATTR;
    r.target = callee;
    r.block = 1;
    r.node = &node;
    r.param = &param;
    param.a0 = receiver ? 2 : -1;
    param.conv_flags = conv;
    param.supplement = 9;
  }
  int expand() { return set_cattr_as_trivial_method(&r, &cursor, &index, &extra, c.mi); }
  // The attributes written, one per " | ".
  std::string text(uint32_t n) const {
    std::string s;
    for (uint32_t i = 0; i < n; i++) {
      const cattr *a = slots[i];
      const unsigned op = cattr_opcode(a), kind = cattr_kind(a);
      if (i) s += " | ";
      s += OPC_names[op] + 4;  // without "OPC_"
      if (kind) s += "/" + std::to_string(kind);
      switch (op) {
        case OPC_POPN: s += " " + std::to_string(a->subop_h0); break;
        case OPC_STLD: case OPC_ISTORE: case OPC_LSTORE: case OPC_ILOAD: case OPC_LLOAD:
          s += " l" + std::to_string(a->subop_h0);
          break;
        case OPC_SYNCENTER: case OPC_SYNCEXIT:
          s += " id" + std::to_string(a->subop_h0) + " save" + std::to_string(a->subop_h1) +
               (kind == 1 ? " l" + std::to_string(a->target) : " class");
          break;
        case OPC_ICONST: s += " " + std::to_string(int64_t(a->constant)); break;
        case OPC_OTHERS:
          if (kind == OTHERS_NOP) s += (a->oflags & OF_REMOVED) ? " removed" : " kept";
          break;
        default:
          if (a->ref && op != OPC_SCONST) s += std::string(" ") + reinterpret_cast<FieldBlock *>(a->ref)->name;
          break;
      }
      if (a->frame_supplement) s += " @" + std::to_string(a->frame_supplement);
    }
    return s;
  }
};

constexpr uint16_t PUB = ACC_PUBLIC, STAT = ACC_PUBLIC | ACC_STATIC, SYNC = ACC_PUBLIC | ACC_SYNCHRONIZED,
                   SSYNC = ACC_PUBLIC | ACC_STATIC | ACC_SYNCHRONIZED;

TEST(TrivialOnCodeAttributes, EveryKindAndShape) {
  Callees &k = callees();
  auto lo = [](uint16_t v) { return uint8_t(v); };
  MethodBlock *own_caller = bct::new_method(k.cb, "caller", "()V", STAT, {opc_return});
  MethodBlock *other_caller = bct::new_method(bct::new_class("Test"), "caller", "()V", STAT, {opc_return});
  const struct Row {
    const char *what;
    const char *desc;
    uint16_t access;
    Bytes code;
    bool receiver, own_class, initialised;
    uint32_t extra;
    const char *written;
  } rows[] = {
      // Empty bodies: a static one without arguments leaves one no-operation; a receiver is
      // popped with its null check; arguments are popped (by the block's frame when not
      // synchronized); a synchronized one holds its monitor over nothing.
      {"empty static", "()V", STAT, {opc_return}, false, true, true, 0, "OTHERS/5 removed"},
      {"empty instance", "()V", PUB, {opc_return}, true, true, true, 0, "POPN/1 1 @7"},
      {"empty instance, three argument words", "(IJ)V", PUB, {opc_return}, true, true, true, 0,
       "POPN/1 4 @7"},
      {"empty static, argument words", "(IJ)V", STAT, {opc_return}, false, true, true, 0, "POPN 3 @7"},
      {"empty synchronized instance", "(I)V", SYNC, {opc_return}, true, true, true, 0,
       "POPN 1 | STLD/2 l2 | POPN/1 1 @7 | SYNCENTER/1 id1 save5 l2 @9 | SYNCEXIT/1 id1 save5 l2 @9"},
      {"empty synchronized static", "()V", SSYNC, {opc_return}, false, true, true, 0,
       "SYNCENTER/2 id1 save5 class @9 | SYNCEXIT/2 id1 save5 class @9"},
      // Constants and arguments returned.
      {"iconst_1, static with an argument", "(I)I", STAT, {opc_iconst_1, opc_ireturn}, false, true, true, 0,
       "POPN 1 @7 | ICONST 1"},
      {"aconst_null on a receiver", "()Ljava/lang/Object;", PUB, {opc_aconst_null, opc_areturn}, true, true,
       true, 0, "POPN/1 1 @7 | ACONST"},
      {"the receiver returned", "(I)LC;", PUB, {opc_aload_0, opc_areturn}, true, true, true, 1,
       "POPN 1 | DUP | POPN/1 1 @7"},
      {"the first argument returned, static", "(Ljava/lang/Object;I)Ljava/lang/Object;", STAT,
       {opc_aload_0, opc_areturn}, false, true, true, 0, "POPN 1"},
      {"the second argument returned, instance", "(Ljava/lang/Object;)Ljava/lang/Object;", PUB,
       {opc_aload_1, opc_areturn}, true, true, true, 0, "SWAP | POPN/1 1 @7"},
      {"the second argument returned, static", "(ILjava/lang/Object;)Ljava/lang/Object;", STAT,
       {opc_aload_1, opc_areturn}, false, true, true, 0, "SWAP | POPN 1 @7"},
      {"the second argument returned, synchronized instance", "(Ljava/lang/Object;)Ljava/lang/Object;", SYNC,
       {opc_aload_1, opc_areturn}, true, true, true, 0,
       "SWAP | STLD/2 l2 | POPN/1 1 @7 | SYNCENTER/1 id1 save5 l2 @9 | SYNCEXIT/1 id1 save5 l2 @9"},
      {"iconst_2, static synchronized of the compiled class", "()I", SSYNC, {opc_iconst_2, opc_ireturn},
       false, true, false, 0, "SYNCENTER/2 id1 save5 class @9 | ICONST 2 | SYNCEXIT/2 id1 save5 class @9"},
      // ldc of an int, a float and a string.
      {"ldc int", "()I", STAT, {opc_ldc, lo(k.p_int), opc_ireturn}, false, true, true, 0, "ICONST 70000"},
      {"ldc float on a receiver", "()F", PUB, {opc_ldc, lo(k.p_flt), opc_freturn}, true, true, true, 0,
       "POPN/1 1 @7 | FCONST"},
      {"ldc string", "()Ljava/lang/String;", STAT, {opc_ldc, lo(k.p_str), opc_areturn}, false, true, true, 0,
       "SCONST"},
      // Static accessors; another class's static callee whose class may need initialising first
      // checks it.
      {"getstatic int", "()I", STAT, {opc_getstatic, 0, lo(k.p_s), opc_ireturn}, false, true, true, 0,
       "IGETSTATIC s @7"},
      {"getstatic long of another, uninitialised class", "()J", STAT, {opc_getstatic, 0, lo(k.p_sl), opc_lreturn},
       false, false, false, 0, "OTHERS/3 @7 | LGETSTATIC sl @7"},
      {"getstatic of another, initialised class", "()J", STAT, {opc_getstatic, 0, lo(k.p_sl), opc_lreturn},
       false, false, true, 0, "LGETSTATIC sl @7"},
      {"getstatic final int of an initialised class: its value", "()I", STAT,
       {opc_getstatic, 0, lo(k.p_sf), opc_ireturn}, false, false, true, 0, "ICONST 12345"},
      {"getstatic, synchronized static", "()I", SSYNC, {opc_getstatic, 0, lo(k.p_s), opc_ireturn}, false, true,
       true, 0, "SYNCENTER/2 id1 save5 class @9 | IGETSTATIC s @9 | SYNCEXIT/2 id1 save5 class @9"},
      {"putstatic of the argument", "(I)V", STAT, {opc_iload_0, opc_putstatic, 0, lo(k.p_s), opc_return}, false,
       true, true, 0, "IPUTSTATIC s @7"},
      {"putstatic of a long argument, more arguments", "(JI)V", STAT,
       {opc_lload_0, opc_putstatic, 0, lo(k.p_sl), opc_return}, false, true, true, 0, "POPN 1 | LPUTSTATIC sl @7"},
      {"putstatic of a constant on a receiver", "(I)V", PUB, {opc_iconst_1, opc_putstatic, 0, lo(k.p_s), opc_return},
       true, true, true, 0, "POPN 1 | POPN/1 1 @7 | ICONST 1 | IPUTSTATIC s @7"},
      {"putstatic of the receiver", "()V", PUB, {opc_aload_0, opc_putstatic, 0, lo(k.p_so), opc_return}, true,
       true, true, 1, "DUP | POPN/1 1 @7 | APUTSTATIC so @7"},
      // Instance fields: a getter, synchronized (six attributes), and setters of a local value
      // (through a temporary) and of a constant.
      {"getfield int", "()I", PUB, {opc_aload_0, opc_getfield, 0, lo(k.p_i), opc_ireturn}, true, true, true, 1,
       "DUP | POPN/1 1 @7 | IGETFIELD x @7"},
      {"getfield int, synchronized", "()I", SYNC, {opc_aload_0, opc_getfield, 0, lo(k.p_i), opc_ireturn}, true,
       true, true, 1,
       "STLD/2 l2 | DUP | POPN/1 1 @7 | SYNCENTER/1 id1 save5 l2 @9 | IGETFIELD x @9 | SYNCEXIT/1 id1 save5 l2 @9"},
      {"putfield int", "(I)V", PUB, {opc_aload_0, opc_iload_1, opc_putfield, 0, lo(k.p_i), opc_return}, true, true,
       true, 1, "ISTORE l5 | DUP | POPN/1 1 @7 | ILOAD l5 | IPUTFIELD x @7"},
      {"putfield long, one more argument", "(JI)V", PUB,
       {opc_aload_0, opc_lload_1, opc_putfield, 0, lo(k.p_il), opc_return}, true, true, true, 1,
       "POPN 1 | LSTORE l5 | DUP | POPN/1 1 @7 | LLOAD l5 | LPUTFIELD y @7"},
      {"putfield of a constant", "()V", PUB, {opc_aload_0, opc_aconst_null, opc_putfield, 0, lo(k.p_ir), opc_return},
       true, true, true, 2, "DUP | POPN/1 1 @7 | ACONST | APUTFIELD o @7"},
      {"putfield int, synchronized", "(I)V", SYNC,
       {opc_aload_0, opc_iload_1, opc_putfield, 0, lo(k.p_i), opc_return}, true, true, true, 1,
       "ISTORE l7 | STLD/2 l2 | DUP | POPN/1 1 @7 | ILOAD l7 | SYNCENTER/1 id1 save5 l2 @9 | IPUTFIELD x @9 | "
       "SYNCEXIT/1 id1 save5 l2 @9"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    MethodBlock *t = k.method(row.desc, row.access, row.code);
    ASSERT_NE(triv_kind_of(t), TRIV_NONE);
    if (row.initialised) k.cb->status |= CLASS_INITIALIZED;
    else k.cb->status &= ~uint32_t(CLASS_INITIALIZED);
    Site s(row.own_class ? own_caller : other_caller, t, row.receiver);
    const uint32_t most = uint32_t(ncode_for_triv_method(t, s.c.mi));
    ASSERT_EQ(s.expand(), 0);
    const uint32_t n = s.index + 1;
    EXPECT_EQ(s.text(n), row.written);
    EXPECT_LE(n, most);
    EXPECT_EQ(s.cursor, &s.slots[n - 1]);
    EXPECT_EQ(s.extra, row.extra);
    for (uint32_t i = 0; i < n; i++) {
      EXPECT_EQ(s.slots[i]->pc, 12) << i;
      EXPECT_TRUE(s.slots[i]->cflags & 0x8) << i;
    }
    EXPECT_EQ(s.recs[n].pc, 0x5a5a);  // the slot after the last one written is untouched
    // A synchronized callee takes monitor id 1 of a method without monitors; the count becomes 2.
    const bool sync = row.access & ACC_SYNCHRONIZED;
    EXPECT_EQ(s.c.mi->n_sync, sync ? 2u : 0u);
    EXPECT_EQ(s.c.mi->next_monitor, sync ? 1u : 0u);
    // The temporaries: the lock's save locals (two), the setter's value.
    const unsigned temps = (sync ? 2 : 0) + (triv_kind_of(t) == TRIV_PUTAFIELD && row.code[1] != opc_aconst_null
                                                 ? (row.code[1] == opc_lload_1 ? 2 : 1)
                                                 : 0);
    EXPECT_EQ(s.block.stk_int_in, temps);
  }
  k.cb->status &= ~uint32_t(CLASS_INITIALIZED);
}

// The monitor's lock operand: the receiver's own local when the parameter record names it, else a
// temporary (the locals base, the save locals after it); a receiver that is a constant takes a
// temporary too. An inlined-frame index not yet assigned is assigned now. The second monitor of a
// method takes the next id, and a synchronized callee in a synchronized context clears the
// method's single-monitor status.
TEST(TrivialOnCodeAttributes, MonitorPreparation) {
  Callees &k = callees();
  MethodBlock *caller = bct::new_method(k.cb, "caller", "()V", STAT, {opc_return});
  MethodBlock *t = k.method("()I", SYNC, {opc_aload_0, opc_getfield, 0, uint8_t(k.p_i), opc_ireturn});
  const struct {
    const char *what;
    bool conv_table, const_receiver;
    int32_t a0;
    const char *written;
  } rows[] = {
      {"the receiver's local", true, false, 2, "STLD/2 l2 | DUP | POPN/1 1 @7 | SYNCENTER/1 id3 save5 l2 @1"},
      {"no conversion table", false, false, 2, "STLD/2 l5 | DUP | POPN/1 1 @7 | SYNCENTER/1 id3 save6 l5 @1"},
      {"no receiver local", true, false, -1, "STLD/2 l5 | DUP | POPN/1 1 @7 | SYNCENTER/1 id3 save6 l5 @1"},
      {"a constant receiver", true, true, 2, "STLD/2 l5 | DUP | POPN/1 1 @7 | SYNCENTER/1 id3 save6 l5 @1"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    Site s(caller, t, true);
    s.param.conv_flags = row.conv_table ? s.conv : nullptr;
    s.param.a0 = row.a0;
    if (row.const_receiver) s.r.flags2 |= MIL2_CONST_RECEIVER;
    s.param.supplement = -2;
    s.node.flags |= MCT_IN_SYNC;
    s.c.mi->n_sync = 3;  // two monitors counted already
    ASSERT_EQ(s.expand(), 0);
    EXPECT_EQ(s.text(4), row.written);
    EXPECT_EQ(s.index + 1, 6u);
    EXPECT_EQ(s.c.mi->n_sync, 4u);
    EXPECT_EQ(s.c.mia->_n_sf_supplement_info, 1);
    EXPECT_EQ(s.param.supplement, 1);
    EXPECT_FALSE(s.c.mi->flags & MI_SYNC_SINGLE);
    EXPECT_EQ(s.block.stk_int_in, row.conv_table && !row.const_receiver && row.a0 >= 0 ? 2u : 3u);
  }
}

// A callee whose body is not in an expected form is refused before anything is written, and the
// call stays a call; the empty member never refuses.
TEST(TrivialOnCodeAttributes, UnexpectedBodiesWriteNothing) {
  Callees &k = callees();
  MethodBlock *caller = bct::new_method(k.cb, "caller", "()V", STAT, {opc_return});
  const struct {
    const char *what;
    const char *desc;
    uint16_t access;
    Bytes code;
    int kind;  // forced when the recognition would not give it
  } rows[] = {
      {"getstatic of an unresolved entry", "()I", STAT, {opc_getstatic, 0, 0x7f, opc_ireturn}, TRIV_GETXSTATIC},
      {"ldc of a field entry", "()I", STAT, {opc_ldc, uint8_t(k.p_s), opc_ireturn}, TRIV_RETURN3BYTE},
      {"putfield of a field that is not resolved", "(I)V", PUB,
       {opc_aload_0, opc_iload_1, opc_putfield, 0, 0x7f, opc_return}, TRIV_PUTAFIELD},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    MethodBlock *t = k.method(row.desc, row.access, row.code);
    t->jit_flags = (t->jit_flags & ~MBJ_TRIV_KIND_MASK) | (uint64_t(row.kind) << MBJ_TRIV_KIND_SHIFT);
    Site s(caller, t, !(row.access & ACC_STATIC));
    EXPECT_EQ(s.expand(), 1);
    EXPECT_EQ(s.cursor, &s.slots[0]);
    EXPECT_EQ(s.index, 0u);
    EXPECT_EQ(cattr_opcode(s.slots[0]), OPC_IOP2);
    EXPECT_EQ(s.slots[0]->ref, 0x77u);
  }
  MethodBlock *plain = k.method("(I)V", PUB, {opc_iload_1, opc_istore_2, opc_return});
  Site s(caller, plain, true);
  EXPECT_EQ(set_cattr_as_empty_method(&s.r, &s.cursor, &s.index, s.c.mi), 0);
  EXPECT_EQ(s.text(s.index + 1), "POPN/1 2 @7");
}

// While the host rewrites the callee's getfield (opcode 0xfe), the expansion waits for the
// rewritten form and takes the field from it.
TEST(TrivialOnCodeAttributes, WaitsForARewrittenFieldInstruction) {
  Callees &k = callees();
  MethodBlock *caller = bct::new_method(k.cb, "caller", "()V", STAT, {opc_return});
  MethodBlock *t = k.method("()I", PUB, {opc_aload_0, opc_getfield, 0, uint8_t(k.p_i), opc_ireturn});
  ASSERT_EQ(triv_kind_of(t), TRIV_GETAFIELD);
  t->code[1] = opc_software;
  t->code[3] = 0x55;
  std::atomic<bool> started{false};
  std::thread rewriter([&] {
    started = true;
    usleep(20000);
    __atomic_store_n(&t->code[3], uint8_t(k.p_i), __ATOMIC_RELAXED);
    __atomic_store_n(&t->code[1], uint8_t(opc_getfield_quick), __ATOMIC_RELEASE);
  });
  while (!started) sched_yield();
  Site s(caller, t, true);
  EXPECT_EQ(s.expand(), 0);
  rewriter.join();
  EXPECT_EQ(s.text(s.index + 1), "DUP | POPN/1 1 @7 | IGETFIELD x @7");
}

// The context rules are applied once: the first question applies them (a site in a synchronized
// context is marked so), a later one leaves the site's marks as they are; the answer is the
// trivial mark.
TEST(TrivialOnCodeAttributes, InlinableAppliesTheContextRulesOnce) {
  Callees &k = callees();
  MethodBlock *caller = bct::new_method(k.cb, "caller", "()V", STAT, {opc_return});
  MethodBlock *t = k.method("()I", STAT, {opc_iconst_1, opc_ireturn});
  Site s(caller, t, false);
  s.node.flags |= MCT_IN_SYNC;
  EXPECT_EQ(is_bytecode_inlinable_triv_method(&s.r, s.c.mia), 1);
  EXPECT_TRUE(s.r.flags2 & MIL2_CONTEXT_MB);
  EXPECT_TRUE(s.r.flags2 & MIL2_IN_SYNC);
  s.r.flags2 &= ~MIL2_IN_SYNC;
  EXPECT_EQ(is_bytecode_inlinable_triv_method(&s.r, s.c.mia), 1);
  EXPECT_FALSE(s.r.flags2 & MIL2_IN_SYNC);
  s.r.flags &= ~MIL_TRIVIAL;
  EXPECT_EQ(is_bytecode_inlinable_triv_method(&s.r, s.c.mia), 0);
}

}  // namespace
