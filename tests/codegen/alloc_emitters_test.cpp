// The allocation and type-test emitters, word by word against the assembler: the glue chosen by
// the object size, the helpers (NINLINENEW, finalizers, unresolved classes), constant and variable
// array lengths, the element-class store and its lwsync on a multiprocessor only, the registers of
// multianewarray (r6 the innermost count, zeros in the unused ones, the frame stores of the VM
// path), stack allocation (clearing by stores and by the counted loop, the no-clearing flag, the
// element class of an object array), the STACKALLOC lines, and the type-test sites. Records live
// at fixed addresses, so that every address the emitters load is known to the oracle lines; a
// call is checked by its decoded target, a helper call against the library's own call sequence at
// the same place.
//
// Patterns are oracle lines separated by '|'; "BL:<name>" is a bl to the named fake glue entry,
// "CALL:<helper>" the transition frame around the thread move and the call of that helper.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bbattr.h"
#include "codegen/alloc_emitters.h"
#include "codegen/type_test_emitters.h"
#include "emit_util.h"
#include "exec_util.h"
#include "host/link_vector.h"
#include "host/options.h"
#include "host/startup.h"
#include "minfo.h"
#include "oracle.h"
#include "ppc/encoders.h"
#include "quadgen/quad_form.h"
#include "runtime/alloc_glue.h"
#include "runtime/alloc_helpers.h"
#include "runtime/type_checks.h"
#include "support/block_graph.h"
#include "vmrecords.h"

extern "C" int64_t archetype;

namespace {

// ---- The fixed-address world ------------------------------------------------------------------

constexpr uint64_t kArena = 0x3a000000, kCode = kArena, kGlue = kArena + 0x10000;
constexpr uint64_t kRecords = kArena + 0x20000, kHeader = kArena + 0x30010;
constexpr int kIndex = 5, kElementIndex = 6;

// The records, each at a fixed address (oracle/alloc_emitters.py writes the same addresses).
struct World {
  ClassBlock &cls = *reinterpret_cast<ClassBlock *>(kRecords + 0x100);
  ClassBlock &element = *reinterpret_cast<ClassBlock *>(kRecords + 0x400);
  ClassBlock &owner = *reinterpret_cast<ClassBlock *>(kRecords + 0x700);
  uint64_t *cp = reinterpret_cast<uint64_t *>(kRecords + 0xa08);
  uint8_t *tags = reinterpret_cast<uint8_t *>(kRecords + 0xb00);
  MethodBlock &mb = *reinterpret_cast<MethodBlock *>(kRecords + 0xc08);
};
World *world;

const std::map<std::string, uint64_t> &glue_entries() {
  static const std::map<std::string, uint64_t> m = {
      {"woinit", kGlue}, {"small", kGlue + 0x100}, {"even", kGlue + 0x200}, {"odd", kGlue + 0x300},
      {"final", kGlue + 0x400}, {"arr1", kGlue + 0x500}, {"arr2", kGlue + 0x600},
      {"arr4", kGlue + 0x700}, {"arr8", kGlue + 0x800}, {"class", kGlue + 0x900}};
  return m;
}
void set_glue(bool present) {
  auto g = [&](const char *n) { return present ? glue_entries().at(n) : 0; };
  fastCacheAllocWoInitPtr = g("woinit");
  fastCacheAllocSmallPtr = g("small");
  fastCacheAllocEvenPtr = g("even");
  fastCacheAllocOddPtr = g("odd");
  fastCacheAllocFinalPtr = g("final");
  sizeCacheArrayAllocPtr_1 = g("arr1");
  sizeCacheArrayAllocPtr_2 = g("arr2");
  sizeCacheArrayAllocPtr_4 = g("arr4");
  sizeCacheArrayAllocPtr_8 = g("arr8");
  sizeCacheArrayAllocPtr_Class = g("class");
}

uint32_t oracle_word(const std::string &line) { return oracle_words(oracle, oracle_count, line).at(0); }

// The words of the library's call of a helper, emitted at `at`.
std::vector<uint32_t> helper_call_words(uint64_t at, const FunctionDescriptorT *fd) {
  Emitted e = emit_words_at(reinterpret_cast<void *>(at), 64, [fd](EmitContextT *c) { emit_call_CGLUE(c, fd); });
  return e.words;
}

const std::map<std::string, const FunctionDescriptorT *> &helpers() {
  static const std::map<std::string, const FunctionDescriptorT *> m = {
      {"_vamo_ObjAlloc", descriptor_of(_vamo_ObjAlloc)},
      {"_jit_New", descriptor_of(_jit_New)},
      {"_jit_newarray", descriptor_of(_jit_newarray)},
      {"_jit_anewarray", descriptor_of(_jit_anewarray)},
      {"_jit_anewarray_quick", descriptor_of(_jit_anewarray_quick)},
      {"_jit_multianewarray", descriptor_of(_jit_multianewarray)},
      {"_jit_multianewarray_quick", descriptor_of(_jit_multianewarray_quick)},
      {"_jit_1to3anewarray_quick", descriptor_of(_jit_1to3anewarray_quick)},
      {"_jit_checkcast", descriptor_of(_jit_checkcast)},
      {"_jit_is_instance_of", descriptor_of(_jit_is_instance_of)}};
  return m;
}

// Checks the emitted words against a pattern; answers a description of the first difference.
std::string match(const std::vector<uint32_t> &w, const std::string &pattern) {
  size_t i = 0;
  std::string rest = pattern;
  while (!rest.empty()) {
    size_t bar = rest.find('|');
    std::string tok = rest.substr(0, bar);
    rest = bar == std::string::npos ? "" : rest.substr(bar + 1);
    uint64_t site = kCode + 4 * i;
    if (tok.rfind("BL:", 0) == 0) {
      if (i >= w.size()) return "missing " + tok;
      uint64_t target = glue_entries().at(tok.substr(3));
      int64_t d = int64_t(target) - int64_t(site);
      uint32_t want = 0x48000001u | (uint32_t(d) & 0x03fffffcu);
      if (w[i] != want) return "word " + std::to_string(i) + " is not " + tok;
      i++;
    } else if (tok.rfind("CALL:", 0) == 0) {
      // addi 1,1,-152 ... (the transition frame) mr <ee>,16 <call> ... addi 1,1,152.
      size_t colon = tok.find(':', 5);
      std::string name = tok.substr(5, colon - 5);
      std::string ee = tok.substr(colon + 1);  // the register that gets r16 in the frame, or "-"
      uint32_t push = oracle_word("addi 1,1,-152"), pop = oracle_word("addi 1,1,152");
      if (i >= w.size() || w[i] != push) return "no transition frame at word " + std::to_string(i);
      // The call: right after the move of r16 into the helper's thread register, or (without
      // one) somewhere inside the frame.
      size_t mr = i;
      std::vector<uint32_t> call;
      auto call_at = [&](size_t at) {
        call = helper_call_words(kCode + 4 * at, helpers().at(name));
        for (size_t k = 0; k < call.size(); k++)
          if (at + k >= w.size() || w[at + k] != call[k]) return false;
        return true;
      };
      if (ee != "-") {
        uint32_t mr_word = oracle_word("addi " + ee + ",16,0");
        while (mr < w.size() && w[mr] != mr_word) mr++;
        if (mr == w.size()) return "no move of r16 into r" + ee;
        if (!call_at(mr + 1)) return "not the call of " + name;
      } else {
        while (mr + 1 < w.size() && !call_at(mr + 1)) mr++;
        if (mr + 1 >= w.size()) return "no call of " + name;
      }
      size_t end = mr + 1 + call.size();
      while (end < w.size() && w[end] != pop) end++;
      if (end == w.size()) return "the frame is not closed";
      i = end + 1;
    } else {
      std::vector<uint32_t> want = oracle_words(oracle, oracle_count, tok);
      for (uint32_t x : want) {
        if (i >= w.size()) return "missing " + tok;
        if (w[i] != x) return "word " + std::to_string(i) + " is not " + tok;
        i++;
      }
    }
  }
  if (i != w.size()) return "extra words from " + std::to_string(i);
  return "";
}

// ---- Quadruples and operands ------------------------------------------------------------------

struct Quad {
  cattr q{};
  opnd dst_slot{}, src_slot{};
  oprand_node nodes[8]{};
  EmitOperandT dst{}, src{};
  Quad(int opcode, int subop) {
    q.word0 = uint32_t(opcode);
    q.subop_h0 = uint16_t(subop);
    q.mb = &world->mb;
    dst_slot.kind = 0x21;
    dst_slot.flag1 = 9;
    dst = EmitOperandT{EOP_REG, 'A', 9, &dst_slot};
  }
  EmitOperandT *length_const(int64_t v) {
    src = EmitOperandT{EOP_CONST, 'I', v, nullptr};
    return &src;
  }
  EmitOperandT *length_reg(int r) {
    src_slot.kind = 0x11;
    src_slot.flag1 = uint8_t(r);
    src = EmitOperandT{EOP_REG, 'I', r, &src_slot};
    return &src;
  }
  // Dimension registers of a multianewarray, outermost first.
  void dims(std::vector<int> regs) {
    q.subop_h1 = uint16_t(regs.size());
    auto reg_slot = [](opnd *s, int r) {
      s->kind = 0x11;
      s->reg = uint16_t(r);
      s->flag1 = uint8_t(r);
    };
    if (regs.size() <= 2) {
      reg_slot(&q.slot[1], regs[0]);
      if (regs.size() == 2) reg_slot(&q.slot[2], regs[1]);
      return;
    }
    for (size_t k = 0; k < regs.size(); k++) {
      nodes[k].kind = 0x11;
      nodes[k].value = uint16_t(regs[k]);
      nodes[k].pad[0] = uint8_t(regs[k]);
      nodes[k].next = k + 1 < regs.size() ? &nodes[k + 1] : nullptr;
    }
    quad_oprand_head(&q) = &nodes[0];
  }
};

class AllocEmitters : public ::testing::Test {
 protected:
  int64_t saved_archetype = archetype;
  uint32_t saved_clear = P_clearTLH, saved_wb = ANEWARRAY_WB_REQUIRED;
  long (*saved_sizearray)(int, int) = vamo_sizearray;
  static void SetUpTestSuite() {
    if (!world) {
      ASSERT_NE(map_fixed(kArena, 0x40000), nullptr);
      world = new World;
    }
  }
  void SetUp() override {
    ASSERT_NE(world, nullptr);
    World &w = *world;
    memset(reinterpret_cast<void *>(kRecords), 0, 0x1000);
    w.cls.name = "pk/Plain";
    w.cls.methodtable = reinterpret_cast<MethodTable *>(kHeader);
    w.element.name = "pk/Element";
    w.owner.name = "pk/Owner";
    w.owner.constantpool = w.cp;
    w.cp[0] = reinterpret_cast<uint64_t>(w.tags);
    w.cp[kIndex] = reinterpret_cast<uint64_t>(&w.cls);
    w.cp[kElementIndex] = reinterpret_cast<uint64_t>(&w.element);
    w.tags[kIndex] = w.tags[kElementIndex] = CP_RESOLVED | CONSTANT_Class;
    w.mb.clazz = &w.owner;
    w.mb.name = "make";
    w.mb.signature = "()V";
    set_glue(true);
    vamo_sizearray = [](int t, int n) { return long(elem_size(t)) * n; };
    archetype = 0;
    P_clearTLH = 0;
    ANEWARRAY_WB_REQUIRED = 0;
  }
  void TearDown() override {
    archetype = saved_archetype;
    P_clearTLH = saved_clear;
    ANEWARRAY_WB_REQUIRED = saved_wb;
    vamo_sizearray = saved_sizearray;
    set_glue(false);
  }
  // The addresses of the records as oracle lines: lis/ori of reg.
  static std::string addr(int reg, uint64_t a) {
    char buf[80];
    snprintf(buf, sizeof buf, "lis %d,0x%llx|ori %d,%d,0x%llx", reg, (unsigned long long)(a >> 16), reg,
             reg, (unsigned long long)(a & 0xffff));
    return buf;
  }
  static std::string cls_addr(int reg) { return addr(reg, reinterpret_cast<uint64_t>(&world->cls)); }
  static std::string element_addr(int reg) { return addr(reg, reinterpret_cast<uint64_t>(&world->element)); }
  static std::string cp_addr(int reg) { return addr(reg, reinterpret_cast<uint64_t>(world->cp)); }
  static std::string mb_addr(int reg) { return addr(reg, reinterpret_cast<uint64_t>(&world->mb)); }
};

Emitted emit(const EmitFn &fn, minfo *mi = nullptr) {
  return emit_words_at(reinterpret_cast<void *>(kCode), 4096, [&](EmitContextT *c) {
    c->minfo = mi;
    fn(c);
  });
}
#define EXPECT_WORDS(e, pattern)                                      \
  do {                                                                \
    EXPECT_EQ((e).error, 0u);                                         \
    EXPECT_EQ(match((e).words, pattern), "") << hex_words((e).words); \
  } while (0)

// ---- new ----------------------------------------------------------------------------------------

TEST_F(AllocEmitters, NewChoosesTheGlueByFieldWords) {
  struct Case {
    uint32_t instance_size;
    std::string words;
  };
  const Case cases[] = {
      {0, "li 3,24|" + addr(4, kHeader) + "|li 5,0|BL:woinit|addi 9,3,0"},
      {8, "li 3,32|" + addr(4, kHeader) + "|li 5,0|li 6,1|BL:small|addi 9,3,0"},
      {24, "li 3,48|" + addr(4, kHeader) + "|li 5,0|li 6,1|BL:odd|addi 9,3,0"},
      {32, "li 3,56|" + addr(4, kHeader) + "|li 5,0|li 6,2|BL:even|addi 9,3,0"},
      {4, "li 3,32|" + addr(4, kHeader) + "|li 5,0|li 6,1|BL:small|addi 9,3,0"},  // raised to 8
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.instance_size);
    world->cls.instance_size = c.instance_size;
    Quad k(OPC_NEW, kIndex);
    EXPECT_WORDS(emit([&](EmitContextT *x) { emit_new(x, &k.dst, &k.q); }), c.words);
  }
  // Cleared caches, or fields that need no clearing: always without initialisation.
  world->cls.instance_size = 32;
  P_clearTLH = 1;
  Quad k(OPC_NEW, kIndex);
  EXPECT_WORDS(emit([&](EmitContextT *x) { emit_new(x, &k.dst, &k.q); }),
               "li 3,56|" + addr(4, kHeader) + "|li 5,0|BL:woinit|addi 9,3,0");
  P_clearTLH = 0;
  k.q.cflags |= ALLOC_NO_CLEAR;
  EXPECT_WORDS(emit([&](EmitContextT *x) { emit_new(x, &k.dst, &k.q); }),
               "li 3,56|" + addr(4, kHeader) + "|li 5,0|BL:woinit|addi 9,3,0");
}

TEST_F(AllocEmitters, NewCallsTheHelpersWithoutGlueForFinalizersAndUnresolvedClasses) {
  std::string helper = cls_addr(3) + "|CALL:_vamo_ObjAlloc:4|lbz 4,112(16)|li 0,9|tdi 8,4,0|addi 9,3,0";
  world->cls.instance_size = 16;
  Quad k(OPC_NEW, kIndex);
  set_glue(false);  // as under NINLINENEW, which leaves the glue out
  EXPECT_WORDS(emit([&](EmitContextT *x) { emit_new(x, &k.dst, &k.q); }), helper);
  set_glue(true);
  world->cls.flags2 = CB_FLAGS2_FINALIZER;
  EXPECT_WORDS(emit([&](EmitContextT *x) { emit_new(x, &k.dst, &k.q); }), helper);
  world->cls.flags2 = 0;
  // A finalizer word: the glue, then the registration inside a transition frame.
  world->cls.finalizer = &world->cls;
  Emitted e = emit([&](EmitContextT *x) { emit_new(x, &k.dst, &k.q); });
  std::vector<uint32_t> head(e.words.begin(), e.words.begin() + 6);
  EXPECT_EQ(match(head, "li 3,40|" + addr(4, kHeader) + "|li 5,0|li 6,1|BL:even"), "");
  world->cls.finalizer = nullptr;
  // Unresolved: _jit_New (index, -, constant pool, thread) with r8 the method.
  k.q.word0 |= CA_UNRESOLVED;
  EXPECT_WORDS(emit([&](EmitContextT *x) { emit_new(x, &k.dst, &k.q); }),
               "li 3,5|" + cp_addr(5) + "|" + mb_addr(8) + "|CALL:_jit_New:6|lbz 4,112(16)|li 0,9|tdi 8,4,0|addi 9,3,0");
}

// ---- newarray and anewarray --------------------------------------------------------------------

TEST_F(AllocEmitters, NewarrayConstantAndVariableLengths) {
  struct Case {
    int64_t length;
    std::string words;
  };
  const Case cases[] = {
      {0, "li 3,24|li 4,0|li 5,82|BL:woinit|addi 9,3,0"},
      {1, "li 3,32|li 4,1|li 5,82|li 6,1|BL:small|addi 9,3,0"},
      {(1 << 28) - 1, "lis 3,0x4000|ori 3,3,0x18|lis 4,0xfff|ori 4,4,0xffff|li 5,82|lis 6,0x400|BL:even|addi 9,3,0"},
      {1 << 28, "lis 4,0x1000|li 5,82|BL:arr4|addi 9,3,0"},
      {-1, "li 4,-1|li 5,82|BL:arr4|addi 9,3,0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    Quad k(OPC_NEWARRAY, T_INT);
    EXPECT_WORDS(emit([&](EmitContextT *x) { emit_newarray(x, &k.dst, k.length_const(c.length), &k.q); }),
                 c.words);
  }
  // A length in a register: sign-extended into r4; the prologue by element size.
  const std::pair<int, const char *> prologues[] = {{T_BYTE, "arr1"}, {T_BOOLEAN, "arr1"},
                                                    {T_CHAR, "arr2"}, {T_SHORT, "arr2"},
                                                    {T_FLOAT, "arr4"}, {T_LONG, "arr8"},
                                                    {T_DOUBLE, "arr8"}};
  for (auto [t, entry] : prologues) {
    SCOPED_TRACE(t);
    Quad k(OPC_NEWARRAY, t);
    EXPECT_WORDS(emit([&](EmitContextT *x) { emit_newarray(x, &k.dst, k.length_reg(7), &k.q); }),
                 "extsw 4,7|li 5," + std::to_string(t * 8 + 2) + "|BL:" + entry + "|addi 9,3,0");
  }
  // Without the glue: _jit_newarray (type, length, thread).
  set_glue(false);
  Quad k(OPC_NEWARRAY, T_INT);
  EXPECT_WORDS(emit([&](EmitContextT *x) { emit_newarray(x, &k.dst, k.length_reg(3), &k.q); }),
               "extsw 4,3|li 3,10|CALL:_jit_newarray:5|lbz 4,112(16)|li 0,9|tdi 8,4,0|addi 9,3,0");
}

TEST_F(AllocEmitters, AnewarrayStoresTheElementClassWithLwsyncOnAMultiprocessorOnly) {
  for (int mp : {0, 1}) {
    SCOPED_TRACE(mp);
    archetype = mp;
    std::string sync = mp ? "|lwsync" : "";
    Quad k(OPC_ANEWARRAY, kElementIndex);
    EXPECT_WORDS(emit([&](EmitContextT *x) { emit_anewarray(x, &k.dst, k.length_const(3), &k.q); }),
                 "li 3,56|li 4,3|li 5,18|li 6,2|BL:even|" + element_addr(4) + "|std 4,40(3)" + sync + "|addi 9,3,0");
    EXPECT_WORDS(emit([&](EmitContextT *x) { emit_anewarray(x, &k.dst, k.length_reg(7), &k.q); }),
                 "extsw 4,7|li 5,18|BL:class|ld 0,0(3)|sldi 0,0,3|addic. 0,0,16|" + element_addr(4) +
                     "|stdx 4,3,0" + sync + "|addi 9,3,0");
    // Length 0: the element class right after the header.
    EXPECT_WORDS(emit([&](EmitContextT *x) { emit_anewarray(x, &k.dst, k.length_const(0), &k.q); }),
                 "li 3,32|li 4,0|li 5,18|li 6,1|BL:small|" + element_addr(4) + "|std 4,16(3)" + sync + "|addi 9,3,0");
  }
  // Unresolved and without the glue: the helpers with (index, length, constant pool, thread).
  Quad k(OPC_ANEWARRAY, kElementIndex);
  k.q.word0 |= CA_UNRESOLVED;
  EXPECT_WORDS(emit([&](EmitContextT *x) { emit_anewarray(x, &k.dst, k.length_reg(3), &k.q); }),
               "extsw 4,3|li 3,6|" + cp_addr(5) + "|CALL:_jit_anewarray:6|lbz 4,112(16)|li 0,9|tdi 8,4,0|addi 9,3,0");
  k.q.word0 &= ~CA_UNRESOLVED;
  set_glue(false);
  EXPECT_WORDS(emit([&](EmitContextT *x) { emit_anewarray(x, &k.dst, k.length_const(4), &k.q); }),
               "li 4,4|li 3,6|" + cp_addr(5) + "|CALL:_jit_anewarray_quick:6|lbz 4,112(16)|li 0,9|tdi 8,4,0|addi 9,3,0");
}

// ---- multianewarray ------------------------------------------------------------------------------

TEST_F(AllocEmitters, MultianewarrayRegistersInnermostFirstWithZerosInTheUnusedOnes) {
  const std::string tail = "|li 3,5|li 4,DIMS|" + cp_addr(5) +
                           "|CALL:_jit_1to3anewarray_quick:9|lbz 4,112(16)|li 0,9|tdi 8,4,0|addi 9,3,0";
  auto with_dims = [&](int n) {
    std::string t = tail;
    t.replace(t.find("DIMS"), 4, std::to_string(n));
    return t;
  };
  struct Case {
    std::vector<int> regs;  // outermost first
    std::string moves;
  };
  const Case cases[] = {
      {{7}, "extsw 6,7|li 7,0|li 8,0"},
      {{8, 7}, "extsw 6,7|extsw 7,8|li 8,0"},
      {{6, 7}, "addi 0,6,0|extsw 6,7|extsw 7,0|li 8,0"},  // an exchange through r0
      {{10, 11, 12}, "extsw 6,12|extsw 7,11|extsw 8,10"},
      {{6, 7, 8}, "extsw 7,7|addi 0,6,0|extsw 6,8|extsw 8,0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.moves);
    Quad k(OPC_MULTIANEWARRAY, kIndex);
    k.dims(c.regs);
    EXPECT_WORDS(emit([&](EmitContextT *x) { emit_multianewarray(x, &k.dst, &k.q); }),
                 c.moves + with_dims(int(c.regs.size())));
  }
}

TEST_F(AllocEmitters, MultianewarrayOfFourDimensionsStoresThemInTheFrame) {
  Quad k(OPC_MULTIANEWARRAY, kIndex);
  k.dims({10, 11, 12, 7});
  EXPECT_WORDS(emit([&](EmitContextT *x) { emit_multianewarray(x, &k.dst, &k.q); }),
               "stw 10,0(1)|stw 7,24(1)|stw 11,8(1)|stw 12,16(1)|li 3,5|li 4,4|" + cp_addr(5) +
                   "|addi 6,1,32|CALL:_jit_multianewarray_quick:7|lbz 4,112(16)|li 0,9|tdi 8,4,0|addi 9,3,0");
  // Dimensions that lowering left in outgoing-argument slots (dimension k in the word at 8(n-1-k)):
  // taken pairwise and put in the frame order.
  Quad a(OPC_MULTIANEWARRAY, kIndex);
  a.dims({20, 21, 22, 23});
  for (int k = 0; k < 4; k++) {
    a.nodes[k].kind = 0x12;
    a.nodes[k].value = uint16_t((9 + k) << 8 | (3 - k));
    a.nodes[k].flag = OPND_SPILLED;
  }
  EXPECT_WORDS(emit([&](EmitContextT *x) { emit_multianewarray(x, &a.dst, &a.q); }),
               "lwz 11,24(1)|lwz 12,0(1)|stw 11,0(1)|stw 12,24(1)|lwz 11,16(1)|lwz 12,8(1)|stw 11,8(1)|stw 12,16(1)|"
               "li 3,5|li 4,4|" + cp_addr(5) +
                   "|addi 6,1,32|CALL:_jit_multianewarray_quick:7|lbz 4,112(16)|li 0,9|tdi 8,4,0|addi 9,3,0");
  // An unresolved class takes the VM path whatever the count.
  Quad u(OPC_MULTIANEWARRAY, kIndex);
  u.q.word0 |= CA_UNRESOLVED;
  u.dims({10, 11});
  EXPECT_WORDS(emit([&](EmitContextT *x) { emit_multianewarray(x, &u.dst, &u.q); }),
               "stw 10,0(1)|stw 11,8(1)|li 3,5|li 4,2|" + cp_addr(5) +
                   "|addi 6,1,16|CALL:_jit_multianewarray:7|lbz 4,112(16)|li 0,9|tdi 8,4,0|addi 9,3,0");
}

// ---- Stack allocation ----------------------------------------------------------------------------

struct StackMinfo {
  minfo mi{};
  StackMinfo() { mi.stack_alloc_size = 512; }
};

Emitted emit_stack(const EmitFn &fn, minfo *mi) {
  return emit([&](EmitContextT *c) {
    c->stackobj_off = 128;
    fn(c);
  }, mi);
}

TEST_F(AllocEmitters, StackAllocationClearsByStoresOrByTheCountedLoop) {
  StackMinfo s;
  // An object of 16 field bytes at offset 32: o = 128 + 32 + 8 = 168; header, pre-header 0, the
  // lock word and the fields cleared (24 bytes: 6 words), the address, no call.
  world->cls.instance_size = 16;
  Quad k(OPC_NEW, kIndex);
  k.q.oflags |= ALLOC_ON_STACK;
  k.q.word52 = 32;
  EXPECT_WORDS(emit_stack([&](EmitContextT *x) { emit_new(x, &k.dst, &k.q); }, &s.mi),
               addr(9, kHeader) + "|std 9,168(1)|li 0,0|std 0,160(1)|std 0,176(1)|std 0,184(1)|std 0,192(1)|addi 9,1,168");
  // Fields that need no clearing: only the lock word.
  k.q.cflags |= ALLOC_NO_CLEAR;
  EXPECT_WORDS(emit_stack([&](EmitContextT *x) { emit_new(x, &k.dst, &k.q); }, &s.mi),
               addr(9, kHeader) + "|std 9,168(1)|li 0,0|std 0,160(1)|std 0,176(1)|addi 9,1,168");
  // An int array of 23 words (92 bytes) and of 24 (96 bytes: the loop), and an odd count of words.
  struct ArrayCase {
    int t;
    uint16_t length;
    std::string clear;
  };
  const ArrayCase arrays[] = {
      {T_INT, 23, "std 0,152(1)|std 0,160(1)|std 0,168(1)|std 0,176(1)|std 0,184(1)|std 0,192(1)|std 0,200(1)|"
                  "std 0,208(1)|std 0,216(1)|std 0,224(1)|std 0,232(1)|stw 0,240(1)"},
      {T_INT, 24, "li 9,12|mtctr 9|addi 9,1,144|stdu 0,8(9)|bdnz .-4"},
      {T_INT, 25, "li 9,12|mtctr 9|addi 9,1,144|stdu 0,8(9)|bdnz .-4|stw 0,248(1)"},
      {T_BYTE, 5, "std 0,152(1)"},
      {T_SHORT, 3, "std 0,152(1)"},
  };
  for (const ArrayCase &a : arrays) {
    SCOPED_TRACE(std::to_string(a.t) + " " + std::to_string(a.length));
    Quad n(OPC_NEWARRAY, a.t);
    n.q.oflags |= ALLOC_ON_STACK;
    n.q.word52 = 0;
    n.q.h124 = a.length;
    // o = 136: length, type word, pre-header, the elements from 152... (o + 16 = 152).
    const std::string &clear = a.clear;
    EXPECT_WORDS(emit_stack([&](EmitContextT *x) { emit_newarray(x, &n.dst, n.length_const(a.length), &n.q); }, &s.mi),
                 "li 9," + std::to_string(a.length) + "|std 9,136(1)|li 9," + std::to_string(a.t * 8 + 2) +
                     "|stw 9,144(1)|li 0,0|std 0,128(1)|" + clear + "|addi 9,1,136");
  }
  // An object array of 2: elements cleared, the element class at 8 * 2 + 16 from the array.
  Quad o(OPC_ANEWARRAY, kElementIndex);
  o.q.oflags |= ALLOC_ON_STACK;
  o.q.h124 = 2;
  EXPECT_WORDS(emit_stack([&](EmitContextT *x) { emit_anewarray(x, &o.dst, o.length_const(2), &o.q); }, &s.mi),
               "li 9,2|std 9,136(1)|li 9,18|stw 9,144(1)|li 0,0|std 0,128(1)|std 0,152(1)|std 0,160(1)|addi 9,1,136|" +
                   element_addr(0) + "|std 0,32(9)");
  // Without a destination nothing is emitted; without a stack-allocation area the heap is used.
  o.dst = EmitOperandT{EOP_NONE, 0, -1, nullptr};
  EXPECT_TRUE(emit_stack([&](EmitContextT *x) { emit_anewarray(x, &o.dst, o.length_const(2), &o.q); }, &s.mi).words.empty());
}

// ---- Type tests ----------------------------------------------------------------------------------

TEST_F(AllocEmitters, TypeTestSitesAndDirectCalls) {
  TypeCheckSiteT sites[4];
  Quad k(OPC_CHECKCAST, kIndex);
  k.length_reg(7);  // the object in r7
  // A constant object: nothing at all.
  EmitOperandT null_obj{EOP_CONST, 'A', 0, nullptr};
  EXPECT_TRUE(emit([&](EmitContextT *x) { emit_checkcast(x, kIndex, &null_obj, &k.q); }).words.empty());
  // Resolved: one placeholder word for the shared stub.
  Emitted e = emit([&](EmitContextT *x) {
    x->tc_sites = x->tc_next = sites;
    emit_checkcast(x, kIndex, &k.src, &k.q);
    EXPECT_EQ(x->tc_next - x->tc_sites, 1);
    EXPECT_EQ(sites[0].kind, 0u);
  });
  EXPECT_WORDS(e, "addi 3,7,0|li 4,5|" + cp_addr(5) + "|addi 6,16,0|.long 0|lbz 7,112(16)|li 0,9|tdi 8,7,0");
  e = emit([&](EmitContextT *x) {
    x->tc_sites = x->tc_next = sites;
    emit_instanceof(x, kIndex, &k.dst, &k.src, &k.q);
    EXPECT_EQ(sites[0].kind, 1u);
  });
  EXPECT_WORDS(e, "addi 3,7,0|li 4,5|" + cp_addr(5) + "|addi 6,16,0|.long 0|lbz 7,112(16)|li 0,9|tdi 8,7,0|addi 9,3,0");
  // Unresolved: the resolving helpers in a transition frame.
  k.q.word0 |= CA_UNRESOLVED;
  EXPECT_WORDS(emit([&](EmitContextT *x) { emit_checkcast(x, kIndex, &k.src, &k.q); }),
               "addi 3,7,0|li 4,5|" + cp_addr(5) + "|addi 6,16,0|CALL:_jit_checkcast:-|lbz 7,112(16)|li 0,9|tdi 8,7,0");
  EXPECT_WORDS(emit([&](EmitContextT *x) { emit_instanceof(x, kIndex, &k.dst, &null_obj, &k.q); }),
               "li 3,0|li 4,5|" + cp_addr(5) + "|addi 6,16,0|CALL:_jit_is_instance_of:-|lbz 7,112(16)|li 0,9|tdi 8,7,0|addi 9,3,0");
}

}  // namespace

// ---- The STACKALLOC lines ------------------------------------------------------------------------

namespace {

// Standard output while fn runs.
std::string stdout_of(const std::function<void()> &fn) {
  fflush(stdout);
  char path[] = "/tmp/stackalloc_XXXXXX";
  int fd = mkstemp(path);
  int saved = dup(1);
  dup2(fd, 1);
  fn();
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::string out;
  char buf[4096];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  close(fd);
  unlink(path);
  return out;
}

TEST_F(AllocEmitters, StackAllocationLines) {
  if (!vamo_malloc) vamo_malloc = malloc;
  StackMinfo s;
  world->cls.instance_size = 8;
  std::string text;
  for (const char *opts : {"STACKALLOC_METHOD_PRINT", "STACKALLOC_METHOD_PRINT{pk/Other}{*}",
                           "STACKALLOC_OBJECT_PRINT", "STACKALLOC_OBJECT_PRINT(INT)",
                           "STACKALLOC_OBJECT_PRINT(BYTE)", "STACKALLOC_OBJECT_PRINT(QUAD)",
                           "STACKALLOC_OBJECT_PRINT{pk/Plain}{OBJ}{OBJ}"}) {
    std::memset(hashTbl, 0, sizeof hashTbl);
    optionsSet[0] = optionsSet[1] = 0;
    setCompileOptions(opts);
    activateOptions(world->owner.name, world->mb.name, world->mb.signature);
    text += std::string("-- ") + opts + "\n";
    text += stdout_of([&] {
      Quad obj(OPC_NEW, kIndex);
      obj.q.oflags |= ALLOC_ON_STACK;
      emit_stack([&](EmitContextT *x) { emit_new(x, &obj.dst, &obj.q); }, &s.mi);
      for (int t : {T_INT, T_BYTE, T_DOUBLE}) {
        Quad arr(OPC_NEWARRAY, t);
        arr.q.oflags |= ALLOC_ON_STACK;
        arr.q.h124 = 4;
        emit_stack([&](EmitContextT *x) { emit_newarray(x, &arr.dst, arr.length_const(4), &arr.q); }, &s.mi);
      }
      Quad refs(OPC_ANEWARRAY, kElementIndex);
      refs.q.oflags |= ALLOC_ON_STACK;
      refs.q.h124 = 1;
      emit_stack([&](EmitContextT *x) { emit_anewarray(x, &refs.dst, refs.length_const(1), &refs.q); }, &s.mi);
    });
  }
  std::memset(hashTbl, 0, sizeof hashTbl);
  optionsSet[0] = optionsSet[1] = 0;
  EXPECT_GOLDEN("stackalloc_lines", text);
  EXPECT_STREQ(stackalloc_type_name(T_FLOAT), "FLT ");
  EXPECT_STREQ(stackalloc_type_name(3), "NULL");
}

}  // namespace

// ---- String constants ----------------------------------------------------------------------------

namespace {

TEST_F(AllocEmitters, StringConstantsLoadTheSlotOrReserveTheSite) {
  constexpr uint64_t kSlot = kRecords + 0xd00;
  Quad k(OPC_SCONST, 7);
  EXPECT_WORDS(emit([&](EmitContextT *x) { emit_sconst(x, &k.dst, kSlot, 7, &k.q); }), "lis 9,0x3a02|ori 9,9,0xd00|ld 9,0(9)");
  // Unresolved: the site's first word and its 6 reserved words, with or without a destination.
  k.q.word0 |= CA_UNRESOLVED;
  Emitted s = size_words([&](EmitContextT *x) {
    x->minfo = nullptr;
    emit_sconst(x, &k.dst, 0, 7, &k.q);
  });
  EXPECT_EQ(s.nwords, 7u);
  EmitOperandT none{EOP_NONE, 0, -1, nullptr};
  s = size_words([&](EmitContextT *x) { emit_sconst(x, &none, 0, 7, &k.q); });
  EXPECT_EQ(s.nwords, 7u);
}

}  // namespace
