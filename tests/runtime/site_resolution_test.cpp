// Run-time resolution of unresolved sites: sites and their stub data built in code memory over the
// constant pools of real classes loaded into our VM (java/LateSites.java), resolved by calling the
// resolver as routine 24 does (under the site's integer-keyed monitor) or by executing the site
// through the real routine 24. The resolved words are checked against the assembler
// (oracle/site_resolution.s), the order of writes and flushes through the swappable flush, and the
// errors by their exception classes and messages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "codegen/codegen_start.h"
#include "compiled_world.h"
#include "emit_util.h"
#include "host/compile_stages.h"
#include "host/int_monitor.h"
#include "host/vamo.h"
#include "oracle.h"
#include "reg_call.h"
#include "runtime/rt_lib_block.h"
#include "runtime/unresolved_sites.h"
#include "vm/classfile.h"
#include "vm/loader.h"
#include "vm_boot.h"
#include "vmrecords.h"

namespace {

constexpr uint32_t kNop = 0x60000000u, kBlr = 0x4e800020u;
// Values stored into vamo_processor_type. They matter here through the padding: for kMaple filler
// expects plain nops, for kCedar a branch over them.
constexpr int64_t kCedar = 0xa0000008, kMaple = 0xa000000c;

uint64_t routine(int r) { return reinterpret_cast<const uint64_t *>(_rt_lib_table)[r]; }

std::vector<uint32_t> want(const std::string &lines) { return oracle_words(oracle, oracle_count, lines); }
std::string hex(const std::vector<uint32_t> &w) { return hex_words(w); }

// ---- Sites in code memory ------------------------------------------------------------------------
// mflr r30, the site word (bl to the stub), the reserved words, mtlr r30; blr (so that a call of
// the code runs the site and returns), then the stub: its call of routine 24 and the data at R.
struct TestSite {
  // The stub's return address R doubles as the key of the site: the resolver receives only R and
  // reads the site's address, descriptor and operands from the data there.
  uint32_t *code;   // the whole area
  uint32_t *word;   // the site word
  uint64_t site, R;
  int reserved;
  int words;        // of the whole area
  std::vector<uint32_t> reserved_words() const {
    return std::vector<uint32_t>(word + 1, word + 1 + reserved);
  }
  std::vector<uint32_t> all() const { return std::vector<uint32_t>(code, code + words); }
};

// Builds one unresolved site. With reserved = 5 the words are: 0 mflr, 1 the site, 2-6 reserved, 7
// mtlr, 8 blr, and the stub from 9, 19 words in all. For field, string and call kinds first is the
// method holding the site and second the constant pool; for MQ_CLINIT first is the class and
// second is 0.
TestSite make_site(int kind, int a, int b, int no_result, int cp, uint64_t first, uint64_t second,
                   int reserved) {
  TestSite s{};
  s.reserved = reserved;
  const int stub = 2 + reserved + 2;
  s.words = stub + 10;
  s.code = static_cast<uint32_t *>(codebuffer_malloc(4 * s.words));
  // Zeroed reserved words let a test see whether the resolver has written them.
  std::memset(s.code, 0, 4 * s.words);
  // The bl at the site overwrites LR, so the return address waits in r30 until the mtlr after the
  // reserved words.
  s.code[0] = 0x7fc802a6u;  // mflr r30
  s.word = s.code + 1;
  s.site = reinterpret_cast<uint64_t>(s.word);
  // The stub is stub - 1 words after the site: with reserved = 5 that is 32 bytes, giving
  // 0x48000021.
  s.word[0] = 0x48000001u | (4 * (stub - 1));  // bl stub
  s.code[2 + reserved] = 0x7fc803a6u;          // mtlr r30
  s.code[3 + reserved] = kBlr;
  uint32_t *st = s.code + stub;
  const int64_t d = int64_t(routine(RT_MODIFYQUICK) - reinterpret_cast<uint64_t>(st));
  // A bl holds a signed 26-bit byte displacement, so the routine must be less than 32 MB from the
  // stub; beyond that the mask below would cut the distance to a wrong target.
  EXPECT_LT(std::abs(d), int64_t(1) << 25);
  st[0] = 0x48000001u | (uint32_t(d) & 0x03fffffcu);
  // R is the address after the stub's bl, which is what routine 24 finds in LR.
  s.R = reinterpret_cast<uint64_t>(st + 1);
  // A branch from R back to the word after the site. The distance is negative and is masked to the
  // instruction's field: with reserved = 5 it is -32 bytes, giving 0x4bffffe0.
  st[1] = 0x48000000u | (uint32_t(s.site + 4 - s.R) & 0x03fffffcu);
  // 64-bit values are stored as two words, high half first, because the stub is only sure to be
  // word-aligned.
  st[2] = uint32_t(s.site >> 32);
  st[3] = uint32_t(s.site);
  st[4] = mq_descriptor(kind, a, b, no_result, cp);
  st[5] = uint32_t(first >> 32);
  st[6] = uint32_t(first);
  st[7] = uint32_t(second >> 32);
  st[8] = uint32_t(second);
  // The words were written as data; they have to be flushed before the processor may fetch them as
  // instructions.
  sync_buffer(s.code, 4 * s.words);
  return s;
}

// The resolver called as routine 24 calls it: under the integer-keyed monitor of R.
uint64_t resolve(ExecEnv *ee, const TestSite &s) {
  // The monitor lets one thread at a time resolve a given site. The answer is the address to
  // continue at, site + 4, or 0 with an exception pending in ee.
  vamo_monitorEnterNonObject(s.R, ee);
  void *r = _vamo_modify_quick(reinterpret_cast<void *>(s.R), reinterpret_cast<void *>(0x1230), ee);
  vamo_monitorExitNonObject(s.R, ee);
  return reinterpret_cast<uint64_t>(r);
}

// ---- The flushes, recorded ------------------------------------------------------------------------
struct Flush {
  uint64_t address, length;
  // Shows the order of the writes: if it is not yet a nop when the reserved words are flushed, the
  // site word was changed after them.
  uint32_t site_word;  // the site's first word when the flush ran
};
// Globals, because the hook is a plain function pointer with no argument for context. The vector
// has no lock of its own: threads may share it only while they resolve the same site, one at a
// time under its monitor.
std::vector<Flush> flushes;
uint64_t watched_site;
void recording_sync(void *address, uint64_t length) {
  // The site word is read before the real flush runs, so the record shows the state at the moment
  // of the call.
  flushes.push_back({reinterpret_cast<uint64_t>(address), length,
                     *reinterpret_cast<const uint32_t *>(watched_site)});
  sync_buffer(address, length);
}
struct FlushRecorder {
  // The member initialiser runs before the constructor's body, so the old hook is saved before it
  // is replaced. The destructor puts it back even when an ASSERT leaves the scope early.
  void (*saved)(void *, uint64_t) = jit_compile_stages.sync_buffer;
  explicit FlushRecorder(uint64_t site) {
    flushes.clear();
    watched_site = site;
    jit_compile_stages.sync_buffer = recording_sync;
  }
  ~FlushRecorder() { jit_compile_stages.sync_buffer = saved; }
};

// ---- The classes -------------------------------------------------------------------------------------

ClassBlock *cls(ExecEnv *ee, const char *name) {
  ClassBlock *cb = vm_find_class(ee, name, false);  // loaded, not initialised
  EXPECT_NE(cb, nullptr) << name << " " << vmtest::take_exception(ee);
  return cb;
}

// The constant-pool index of the field reference name in cb's pool (0 if none).
int field_ref(ClassBlock *cb, const char *name) {
  // Slot 0 is not an entry, so the search starts at 1 and 0 can mean failure. The tag's top bit is
  // masked off, so an entry is found whether or not that bit is set. Only the field's name is
  // compared; the first reference with that name wins, whatever its class or type.
  uint64_t *cp = cb->constantpool;
  for (uint64_t i = 1; i < cp_count(cp); i++) {
    if ((cp_tags(cp)[i] & 0x7f) != CONSTANT_Fieldref) continue;
    const char *c = nullptr, *n = nullptr, *sig = nullptr;
    if (vm_cp_member(cp, int(i), &c, &n, &sig) && std::strcmp(n, name) == 0) return int(i);
  }
  ADD_FAILURE() << "no field reference " << name;
  return 0;
}

int string_ref(ClassBlock *cb, const char *text) {
  uint64_t *cp = cb->constantpool;
  for (uint64_t i = 1; i < cp_count(cp); i++) {
    if ((cp_tags(cp)[i] & 0x7f) != CONSTANT_String) continue;
    // This decoding holds only for an unresolved entry, which carries the index of its text in
    // bits 16-31. Once resolved, the slot holds the string itself, so the index has to be looked
    // up before any site resolves the constant.
    if (std::strcmp(vm_cp_utf8(cp, int(cp[i] >> 16 & 0xffff)), text) == 0) return int(i);
  }
  ADD_FAILURE() << "no string " << text;
  return 0;
}

MethodBlock *method(ExecEnv *ee, const char *c, const char *name) {
  return rt::find_method(ee, c, name, "()V");
}

// The value of a static int field of cb.
int32_t &static_int(ClassBlock *cb, const char *name) {
  // For a static field the offset is the absolute address of its storage, so the reference reads
  // the live value. If the name is not found, the failure is recorded and a dummy is returned to
  // keep the caller running.
  for (int i = 0; i < cb->n_fields; i++)
    if (std::strcmp(cb->fields[i].name, name) == 0)
      return *reinterpret_cast<int32_t *>(cb->fields[i].offset);
  ADD_FAILURE() << "no static " << name;
  static int32_t none;
  return none;
}


class SiteResolution : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rt::boot()); }
};

// ---- The resolution table --------------------------------------------------------------------------
// Every field and static kind with its registers: A = r5 or f3, B = r4 (the object) for fields,
// r11 (the address temporary) for float and double statics and for stores.

struct KindCase {
  int kind;
  const char *field;  // a field of LateSites of the kind's type
  const char *insn;   // the access mnemonic (D or DS form) and its indexed form
  // Empty for statics, whose addresses are built in a register and need no indexed form.
  const char *indexed;
  bool fpr;
};

const KindCase kKinds[] = {
    {MQ_GETFIELD_I, "i", "lwa", "lwax", false}, {MQ_GETFIELD_A, "a", "ld", "ldx", false},
    {MQ_GETFIELD_L, "l", "ld", "ldx", false},   {MQ_GETFIELD_F, "f", "lfs", "lfsx", true},
    {MQ_GETFIELD_D, "d", "lfd", "lfdx", true},  {MQ_PUTFIELD_I, "i", "stw", "stwx", false},
    {MQ_PUTFIELD_A, "a", "std", "stdx", false}, {MQ_PUTFIELD_L, "l", "std", "stdx", false},
    {MQ_PUTFIELD_F, "f", "stfs", "stfsx", true}, {MQ_PUTFIELD_D, "d", "stfd", "stfdx", true},
    {MQ_GETSTATIC_I, "si", "lwa", "", false},   {MQ_GETSTATIC_A, "sa", "ld", "", false},
    {MQ_GETSTATIC_L, "sl", "ld", "", false},    {MQ_GETSTATIC_F, "sf", "lfs", "", true},
    {MQ_GETSTATIC_D, "sd", "lfd", "", true},    {MQ_PUTSTATIC_I, "si", "stw", "", false},
    {MQ_PUTSTATIC_A, "sa", "std", "", false},   {MQ_PUTSTATIC_L, "sl", "std", "", false},
    {MQ_PUTSTATIC_F, "sf", "stfs", "", true},   {MQ_PUTSTATIC_D, "sd", "stfd", "", true},
};

// These two tests rely on the numbering of the kinds: 7-11 are field stores, 12-16 static loads
// and 17 upwards static stores. They are meant for field and static kinds only, since any larger
// number also counts as a static store.
bool store_kind(int k) { return (k >= 7 && k <= 11) || k >= 17; }
bool static_kind(int k) { return k >= 12; }
bool ds_form(const char *insn) {
  // The DS-form instructions: the low two bits of their displacement belong to the opcode, so only
  // multiples of 4 can be encoded.
  return !std::strcmp(insn, "lwa") || !std::strcmp(insn, "ld") || !std::strcmp(insn, "std");
}

// Static addresses the table forges (below 2 GiB, as the VM places statics): one with a low half
// below 0x8000 and one above, which the D forms take as a negative displacement.
constexpr uint64_t kStaticLow = 0x10002000, kStaticHigh = 0x1234a008;

// The shortest load of a constant: 24 takes one li, 0x12350000 one lis, and 0x10002000 takes lis
// 0x1000 then ori 0x2000. ori does not sign-extend, so the high half needs no correction when the
// low half is 0x8000 or more. lis does, so addresses must stay below 2 GiB.
std::string load_constant(int r, int64_t v) {
  char b[64];
  if (v >= -32768 && v <= 32767) {
    snprintf(b, sizeof b, "li %d,%lld", r, (long long)v);
  } else if ((v & 0xffff) == 0) {
    snprintf(b, sizeof b, "lis %d,%lld", r, (long long)(v >> 16));
  } else {
    snprintf(b, sizeof b, "lis %d,%lld|ori %d,%d,%lld", r, (long long)(v >> 16), r, r,
             (long long)(v & 0xffff));
  }
  return b;
}

// The expected resolved sequence of a kind (without the filler).
std::string expected(const KindCase &k, int64_t offset_or_address, bool fenced, bool no_result) {
  // Computes independently of the resolver what it should write, as assembler lines joined by '|'.
  // The order is null check, leading barrier, address, access, trailing barrier. For example a
  // volatile int load at offset 8 with archetype 1 is "tdi 4,4,0|isync|lwa 5,24(4)|lwsync".
  const int A = k.fpr ? 3 : 5;
  const int B = static_kind(k.kind) && !(k.kind >= 12 && k.kind <= 14) ? 11 : 4;
  std::string s;
  auto add = [&](const std::string &x) { s += (s.empty() ? "" : "|") + x; };
  char b[96];
  if (!static_kind(k.kind)) {
    // tdi with condition 4 traps when the register equals 0, which is the null check on the
    // object.
    snprintf(b, sizeof b, "tdi 4,%d,0", B);
    add(b);
  }
  // A load whose result is unused keeps only its null check; for a static nothing is left and the
  // string is empty.
  if (no_result && !store_kind(k.kind)) return s;
  const bool store = store_kind(k.kind);
  // A volatile store has lwsync before it and sync after it; a volatile load has isync before it
  // and lwsync after it.
  if (fenced) add(store ? "lwsync" : "isync");
  if (!static_kind(k.kind)) {
    // Field offsets count from the end of a 16-byte header. Offset 32748 gives 32764, which still
    // fits the signed 16-bit displacement; 32752 gives 32768, one too many, and needs the indexed
    // form.
    const int64_t d = offset_or_address + 16;
    if (d <= 32767) {
      snprintf(b, sizeof b, "%s %d,%lld(%d)", k.insn, A, (long long)d, B);
      add(b);
    } else {
      // The offset goes into r0, which must then be the second index operand: as the base operand,
      // register 0 would be read as the constant zero.
      add(load_constant(0, d));
      if (store) snprintf(b, sizeof b, "%s %d,%d,0", k.indexed, A, B);
      else snprintf(b, sizeof b, "%s %d,%d,0", k.indexed, A, B);
      add(b);
    }
  } else {
    const uint64_t a = uint64_t(offset_or_address);
    // A general register can hold the address and then receive the loaded value. A store still
    // needs its value and a floating-point register cannot be a base, so those use r11.
    const int T = k.kind <= 14 ? A : B;  // integer loads use their destination as the temporary
    if (ds_form(k.insn)) {
      // The DS forms get the full address in the register and a displacement of 0.
      add(load_constant(T, int64_t(a)));
      snprintf(b, sizeof b, "%s %d,0(%d)", k.insn, A, T);
    } else {
      // The low half is taken as signed and the high half makes up for it. For 0x1234a008 lo is
      // -24568 and the rest is 0x12350000, so one lis with 4661 is enough: "lis 11,4661|lfs
      // 3,-24568(11)" for a float load. The DS forms need a third instruction for the same
      // address.
      const int64_t lo = int16_t(a & 0xffff);
      add(load_constant(T, int64_t((a - uint64_t(lo)) & 0xffffffffu)));
      snprintf(b, sizeof b, "%s %d,%lld(%d)", k.insn, A, (long long)lo, T);
    }
    add(b);
  }
  if (fenced) add(store ? "sync" : "lwsync");
  return s;
}

// Pads the reserve up to its end. Three words left give "b .+12|nop|nop", a jump to the first word
// after the reserve; a single word is a plain nop, and none gives an empty string. kMaple gets
// nops alone.
std::string filler(int used, int reserved, int64_t cpu) {
  const int k = reserved - used;
  std::string s;
  char b[32];
  if (k > 1 && cpu != kMaple) {
    snprintf(b, sizeof b, "b .+%d", 4 * k);
    s = b;
    for (int i = 1; i < k; i++) s += "|nop";
  } else {
    for (int i = 0; i < k; i++) s += (s.empty() ? "nop" : "|nop");
  }
  return s;
}

// A copy of a resolved field block with another offset (or static address) and access flags,
// placed in the constant-pool slot for the length of a case.
struct ForgedField {
  // The slot must already be resolved, as its content is used as a FieldBlock pointer. While the
  // object lives the slot points into it, so it must not be copied or moved and must outlive every
  // resolution that reads the slot. The real field block is never changed.
  uint64_t *slot;
  uint64_t saved;
  FieldBlock copy;
  ForgedField(uint64_t *cp, int index, uint64_t offset, bool is_volatile)
      : slot(&cp[index]), saved(cp[index]) {
    copy = *reinterpret_cast<FieldBlock *>(saved);
    copy.offset = offset;
    // The flag is only ever added, so a field that is already volatile stays so when is_volatile
    // is false.
    if (is_volatile) copy.access |= ACC_VOLATILE;
    *slot = reinterpret_cast<uint64_t>(&copy);
  }
  ~ForgedField() { *slot = saved; }
};

// Runs the kinds through every mix of place, volatility, processor, archetype and unused result,
// and compares the whole reserve with expected plus filler. That makes 600 cases: 240 field loads,
// 120 field stores, 160 static loads and 80 static stores.
TEST_F(SiteResolution, EveryFieldAndStaticKindWritesItsSequenceThenTheFillerThenTheNop) {
  vmtest::on_vm([](ExecEnv *ee) {
    ClassBlock *cb = cls(ee, "LateSites");
    uint64_t *cp = cb->constantpool;
    MethodBlock *own = method(ee, "LateSites", "own");
    const int64_t saved_archetype = archetype;
    const int64_t saved_cpu = vamo_processor_type;
    int longest[MQ_LAST_KIND + 1] = {};
    int cases = 0;
    for (const KindCase &k : kKinds) {
      const int index = field_ref(cb, k.field);
      // Resolves the entry first, so that the slot holds a field block for ForgedField to copy.
      ASSERT_TRUE(vm_resolve_cp(ee, cp, index, 1u << CONSTANT_Fieldref, false));
      const int reserved = mq_reserved_words(k.kind);
      const bool is_static = static_kind(k.kind);
      // The three field offsets lie well inside, at the end of and just past the displacement's
      // range.
      const std::vector<int64_t> places =
          is_static ? std::vector<int64_t>{int64_t(kStaticLow), int64_t(kStaticHigh)}
                    : std::vector<int64_t>{8, 32748, 32752};
      for (int64_t place : places)
        for (bool vol : {false, true})
          for (int64_t cpu : {kCedar, kMaple})
            for (int arch : {0, 1})
              for (int no_result : {0, 1}) {
                // A store has no result to leave out.
                if (no_result && store_kind(k.kind)) continue;
                SCOPED_TRACE(std::string("kind ") + std::to_string(k.kind) + " at " +
                             std::to_string(place) + (vol ? " volatile" : "") + " cpu " +
                             std::to_string(cpu) + " archetype " + std::to_string(arch) +
                             (no_result ? " no result" : ""));
                archetype = arch;
                vamo_processor_type = cpu;
                ForgedField forged(cp, index, uint64_t(place), vol);
                const int A = k.fpr ? 3 : 5;
                const int B = is_static && !(k.kind <= 14) ? 11 : 4;
                TestSite s = make_site(k.kind, A, B, no_result, index,
                                       reinterpret_cast<uint64_t>(own), reinterpret_cast<uint64_t>(cp),
                                       reserved);
                // The resolver may link a frame of its own while it works; the list head must be
                // the same afterwards.
                void *head = ee->jlf_head;
                uint64_t r;
                {
                  FlushRecorder rec(s.site);
                  r = resolve(ee, s);
                  // Another thread may run the site at any moment. Until the nop appears it goes
                  // to the stub, so the reserved words must be complete and flushed before the nop
                  // lets a thread fall through into them.
                  ASSERT_EQ(flushes.size(), 2u);
                  EXPECT_EQ(flushes[0].address, s.site + 4);
                  EXPECT_EQ(flushes[0].length, 4u * reserved);
                  EXPECT_NE(flushes[0].site_word, kNop) << "the words are flushed before the nop";
                  EXPECT_EQ(flushes[1].address, s.site);
                  EXPECT_EQ(flushes[1].length, 4u);
                  EXPECT_EQ(flushes[1].site_word, kNop);
                }
                EXPECT_EQ(vmtest::take_exception(ee), "");
                EXPECT_EQ(r, s.site + 4);
                EXPECT_EQ(ee->jlf_head, head);
                EXPECT_EQ(s.word[0], kNop);
                const std::string seq =
                    expected(k, place, vol && arch == 1, no_result != 0);
                const std::vector<uint32_t> used = want(seq);
                ASSERT_LE(int(used.size()), reserved);
                if (int(used.size()) > longest[k.kind]) longest[k.kind] = int(used.size());
                std::string all = seq;
                const std::string fill = filler(int(used.size()), reserved, cpu);
                if (!fill.empty()) all += (all.empty() ? "" : "|") + fill;
                EXPECT_EQ(hex(s.reserved_words()), hex(want(all)));
                // The site is a nop now: a second call resolves nothing.
                {
                  FlushRecorder rec(s.site);
                  EXPECT_EQ(resolve(ee, s), s.site + 4);
                  EXPECT_TRUE(flushes.empty());
                }
                cases++;
              }
    }
    // Both settings are global to the process, so later tests need the old values back.
    archetype = saved_archetype;
    vamo_processor_type = saved_cpu;
    // The longest sequence of each kind against its reserve.
    std::string report;
    for (const KindCase &k : kKinds)
      report += " " + std::to_string(k.kind) + ":" + std::to_string(longest[k.kind]) + "/" +
                std::to_string(mq_reserved_words(k.kind));
    printf("longest sequences (kind:used/reserved):%s\n", report.c_str());
    EXPECT_GT(cases, 400);
  });
}

// Stores into byte, char, short and boolean fields and statics: the int narrowed into r0 (after the
// release barrier, before the address), r0 stored, within the int store's reserve.
TEST_F(SiteResolution, NarrowFieldStoresNarrowTheIntIntoR0First) {
  struct NarrowCase {
    const char *field;
    const char *narrow;
  };
  const NarrowCase fields[] = {{"b", "extsb 0,5"},  {"c", "clrlwi 0,5,16"},  {"s", "extsh 0,5"},
                               {"z", "clrlwi 0,5,31"}};
  vmtest::on_vm([&](ExecEnv *ee) {
    ClassBlock *cb = cls(ee, "LateSites");
    uint64_t *cp = cb->constantpool;
    MethodBlock *own = method(ee, "LateSites", "own");
    const int64_t saved_archetype = archetype;
    int cases = 0;
    const KindCase stores[] = {{MQ_PUTFIELD_I, "", "stw", "stwx", false},
                               {MQ_PUTSTATIC_I, "", "stw", "", false}};
    for (const KindCase &k : stores)
      for (const NarrowCase &n : fields) {
        const bool is_static = static_kind(k.kind);
        // The static fields carry the instance fields' names with an s in front: b becomes sb.
        const std::string name = std::string(is_static ? "s" : "") + n.field;
        const int index = field_ref(cb, name.c_str());
        ASSERT_TRUE(vm_resolve_cp(ee, cp, index, 1u << CONSTANT_Fieldref, false));
        const int reserved = mq_reserved_words(k.kind);
        // The field offsets stay within the displacement form. The indexed form would need r0 for
        // the offset, and here r0 holds the narrowed value.
        for (int64_t place : is_static ? std::vector<int64_t>{int64_t(kStaticLow), int64_t(kStaticHigh)}
                                       : std::vector<int64_t>{8, 32748})
          for (bool vol : {false, true})
            for (int arch : {0, 1}) {
              SCOPED_TRACE(name + " at " + std::to_string(place) + (vol ? " volatile" : "") +
                           " archetype " + std::to_string(arch));
              archetype = arch;
              ProcessorType cpu(kCedar);
              ForgedField forged(cp, index, uint64_t(place), vol);
              TestSite s = make_site(k.kind, 5, is_static ? 11 : 4, 0, index,
                                     reinterpret_cast<uint64_t>(own), reinterpret_cast<uint64_t>(cp),
                                     reserved);
              EXPECT_EQ(resolve(ee, s), s.site + 4);
              EXPECT_EQ(vmtest::take_exception(ee), "");
              // The int store's words with the narrowing before the address or the store, and r0
              // in place of the value.
              std::string seq = expected(k, place, vol && arch == 1, false);
              // The narrowing goes before the first address instruction of a static and before the
              // stw of a field. For z at offset 8, volatile with archetype 1, the result is "tdi
              // 4,4,0|lwsync|clrlwi 0,5,31|stw 0,24(4)|sync".
              const size_t at = seq.find(is_static ? "lis" : "stw");
              ASSERT_NE(at, std::string::npos);
              seq.insert(at, std::string(n.narrow) + "|");
              seq.replace(seq.find("stw 5,"), 6, "stw 0,");
              const std::vector<uint32_t> used = want(seq);
              ASSERT_LE(int(used.size()), reserved);
              const std::string fill = filler(int(used.size()), reserved, kCedar);
              EXPECT_EQ(hex(s.reserved_words()), hex(want(fill.empty() ? seq : seq + "|" + fill)));
              cases++;
            }
      }
    archetype = saved_archetype;
    // Two kinds, four fields, two places, two volatilities and two archetypes make 64.
    EXPECT_EQ(cases, 64);
  });
}

TEST_F(SiteResolution, AStringConstantLoadsItsPoolSlotAndAClassInitialisationSiteIsANop) {
  vmtest::on_vm([](ExecEnv *ee) {
    ClassBlock *cb = cls(ee, "LateSites");
    uint64_t *cp = cb->constantpool;
    MethodBlock *own = method(ee, "LateSites", "own");
    // Looked up once, before the loop, because the first round resolves the entry and string_ref
    // can read only unresolved ones.
    const int index = string_ref(cb, "a string constant");
    for (int no_result : {0, 1}) {
      TestSite s = make_site(MQ_SCONST, 6, 0, no_result, index, reinterpret_cast<uint64_t>(own),
                             reinterpret_cast<uint64_t>(cp), 6);
      ProcessorType cpu(kCedar);
      EXPECT_EQ(resolve(ee, s), s.site + 4);
      EXPECT_EQ(vmtest::take_exception(ee), "");
      EXPECT_EQ(s.word[0], kNop);
      // Bit 0 marks an entry that is not resolved yet; a resolved slot holds the pointer. This
      // must hold even when the result is unused and no load is written.
      ASSERT_FALSE(cp[index] & 1) << "the string is resolved";
      // The slot's address (in the VM's metadata, below 2 GiB) goes into the immediate fields of
      // the assembler's words.
      const uint64_t slot = reinterpret_cast<uint64_t>(&cp[index]);
      ASSERT_LT(slot, 0x80000000u);
      // With a low half of zero the ori could be dropped, and the expected words would be
      // different ones.
      ASSERT_NE(slot & 0xffff, 0u);
      std::vector<uint32_t> words = want(no_result ? "b .+24|nop|nop|nop|nop|nop"
                                                   : "lis 6,0|ori 6,6,0|ld 6,0(6)|b .+12|nop|nop");
      if (!no_result) {
        // The immediates occupy the low 16 bits of lis and ori and were assembled as 0, so the two
        // halves of the address can be or'ed in.
        words[0] |= uint32_t(slot >> 16);
        words[1] |= uint32_t(slot & 0xffff);
      }
      EXPECT_EQ(hex(s.reserved_words()), hex(words));
    }
    // Kind 0 of a class already initialised: a nop, and no initialiser runs.
    ClassBlock *counted = cls(ee, "LateSitesCounted");
    ASSERT_TRUE(vm_initialize_class(ee, counted));
    EXPECT_EQ(static_int(counted, "runs"), 1);
    // A class-initialisation site produces no value, so it reserves no words and the only change
    // is the site word itself.
    TestSite s = make_site(MQ_CLINIT, 0, 0, 0, 0, reinterpret_cast<uint64_t>(counted), 0, 0);
    {
      FlushRecorder rec(s.site);
      EXPECT_EQ(resolve(ee, s), s.site + 4);
      ASSERT_EQ(flushes.size(), 1u) << "no words to flush, then the nop";
      EXPECT_EQ(flushes[0].address, s.site);
    }
    EXPECT_EQ(s.word[0], kNop);
    EXPECT_EQ(static_int(counted, "runs"), 1);
  });
}

// ---- Errors --------------------------------------------------------------------------------------
// Each answers 0 with the exception pending, leaves every code word as it was, and fails the same
// way when the site runs again.

struct ErrorCase {
  const char *what;
  const char *holder;     // the class whose pool names the field
  const char *field;
  int kind;
  const char *accessor;   // the method whose code holds the site (class, name)
  const char *accessor_class;
  // A null again means that the second attempt fails as the first did. It differs for a broken
  // initialiser, which runs once: afterwards the class is marked as unusable and the error is
  // another one. Text without a colon is compared by exception class only.
  const char *first, *again;  // the pending exception, the first time and the second
};

const ErrorCase kErrors[] = {
    {"int store into a final field from another class", "LateSites", "fi", MQ_PUTFIELD_I,
     "other", "LateSitesOther", "java/lang/IllegalAccessError: LateSites: field fi is final", nullptr},
    {"long store into a final field from another class", "LateSites", "fl", MQ_PUTFIELD_L,
     "other", "LateSitesOther", "java/lang/IllegalAccessError: LateSites: field fl is final", nullptr},
    {"float store into a final field from another class", "LateSites", "ff", MQ_PUTFIELD_F,
     "other", "LateSitesOther", "java/lang/IllegalAccessError: LateSites: field ff is final", nullptr},
    {"reference store into a final field from another class", "LateSites", "fa", MQ_PUTFIELD_A,
     "other", "LateSitesOther", "java/lang/IllegalAccessError: LateSites: field fa is final", nullptr},
    {"getstatic of an instance field", "LateSites", "i", MQ_GETSTATIC_I, "own", "LateSites",
     "java/lang/IncompatibleClassChangeError: LateSites: field i used to be static", nullptr},
    {"putstatic of an instance field", "LateSites", "l", MQ_PUTSTATIC_L, "own", "LateSites",
     "java/lang/IncompatibleClassChangeError: LateSites: field l used to be static", nullptr},
    {"getfield of a static field", "LateSites", "si", MQ_GETFIELD_I, "own", "LateSites",
     "java/lang/IncompatibleClassChangeError: LateSites: field si did not used to be static",
     nullptr},
    {"a field of a missing class", "LateSitesMissing", "x", MQ_GETSTATIC_I, "own", "LateSites",
     "java/lang/NoClassDefFoundError: LateSitesGone", nullptr},
    {"a static initialiser that throws", "LateSitesBroken", "v", MQ_GETSTATIC_I, "own",
     "LateSites", "java/lang/ExceptionInInitializerError",
     "java/lang/NoClassDefFoundError: Could not initialize class LateSitesBroken"},
};

TEST_F(SiteResolution, RefusedResolutionsLeaveTheCodeAndFailAgain) {
  vmtest::on_vm([](ExecEnv *ee) {
    for (const ErrorCase &e : kErrors) {
      SCOPED_TRACE(e.what);
      ClassBlock *holder = cls(ee, e.holder);
      const int index = field_ref(holder, e.field);
      MethodBlock *mb = method(ee, e.accessor_class, e.accessor);
      const int reserved = mq_reserved_words(e.kind);
      TestSite s = make_site(e.kind, 5, 4, 0, index, reinterpret_cast<uint64_t>(mb),
                             reinterpret_cast<uint64_t>(holder->constantpool), reserved);
      // Covers the whole area, stub and data included, not just the reserved words.
      const std::vector<uint32_t> before = s.all();
      for (int round = 0; round < 2; round++) {
        FlushRecorder rec(s.site);
        EXPECT_EQ(resolve(ee, s), 0u);
        std::string got = vmtest::take_exception(ee);
        const char *w = round == 1 && e.again ? e.again : e.first;
        // Without a colon in the expected text, the message is cut off and only the class name
        // counts; if the actual text has none either, it is compared whole.
        if (std::strchr(w, ':')) {
          EXPECT_EQ(got, w);
        } else {
          EXPECT_EQ(got.substr(0, got.find(':')), w);
        }
        EXPECT_EQ(hex(s.all()), hex(before));
        EXPECT_TRUE(flushes.empty());
      }
    }
    // The same final store from the declaring class is allowed.
    ClassBlock *cb = cls(ee, "LateSites");
    for (const char *f : {"fi", "fl", "ff", "fa"}) {
      const int index = field_ref(cb, f);
      // The second letter of the field's name picks the store that suits its type: i, l, f or a.
      const int kind = *f == 'f' && f[1] == 'i' ? MQ_PUTFIELD_I
                       : f[1] == 'l'            ? MQ_PUTFIELD_L
                       : f[1] == 'f'            ? MQ_PUTFIELD_F
                                                : MQ_PUTFIELD_A;
      TestSite s = make_site(kind, kind == MQ_PUTFIELD_F ? 3 : 5, 4, 0, index,
                             reinterpret_cast<uint64_t>(method(ee, "LateSites", "own")),
                             reinterpret_cast<uint64_t>(cb->constantpool), mq_reserved_words(kind));
      EXPECT_EQ(resolve(ee, s), s.site + 4) << f;
      EXPECT_EQ(vmtest::take_exception(ee), "") << f;
      EXPECT_EQ(s.word[0], kNop) << f;
    }
  });
}

// The constant-pool index of the method reference name in cb's pool (0 if none).
int method_ref(ClassBlock *cb, const char *name) {
  uint64_t *cp = cb->constantpool;
  for (uint64_t i = 1; i < cp_count(cp); i++) {
    const uint8_t t = cp_tags(cp)[i] & 0x7f;
    // Methods called through an interface have their own tag; both kinds of reference can be
    // behind a call site.
    if (t != CONSTANT_Methodref && t != CONSTANT_InterfaceMethodref) continue;
    const char *c = nullptr, *n = nullptr, *sig = nullptr;
    if (vm_cp_member(cp, int(i), &c, &n, &sig) && std::strcmp(n, name) == 0) return int(i);
  }
  ADD_FAILURE() << "no method reference " << name;
  return 0;
}

// Calls that do not suit their methods raise at the site, write nothing and fail again.
TEST_F(SiteResolution, RefusedCallsLeaveTheCodeAndFailAgain) {
  struct Case {
    const char *what, *method;
    int kind;
    const char *error;
  };
  const Case cases[] = {
      {"invokestatic of an instance method", "inst", MQ_INVOKESTATIC,
       "java/lang/IncompatibleClassChangeError: LateSites: method inst()I used to be static"},
      {"invokevirtual of a static method", "own", MQ_INVOKEVIRTUAL,
       "java/lang/IncompatibleClassChangeError: LateSites: method own()V "},
      {"invokespecial of a static method", "text", MQ_INVOKESPECIAL,
       "java/lang/IncompatibleClassChangeError: LateSites: method text()Ljava/lang/String; "},
      {"a method of a missing class", "m", MQ_INVOKESTATIC,
       "java/lang/NoClassDefFoundError: LateSitesGone"},
  };
  vmtest::on_vm([&](ExecEnv *ee) {
    ClassBlock *holder = cls(ee, "LateCallsWrong");
    MethodBlock *caller = method(ee, "LateSites", "own");
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      const int index = method_ref(holder, c.method);
      // The holder supplies only the constant pool with the mismatched references; the method the
      // site belongs to is LateSites' own.
      TestSite s = make_site(c.kind, 3, 0, 0, index, reinterpret_cast<uint64_t>(caller),
                             reinterpret_cast<uint64_t>(holder->constantpool),
                             mq_reserved_words(c.kind));
      const std::vector<uint32_t> before = s.all();
      for (int round = 0; round < 2; round++) {
        FlushRecorder rec(s.site);
        EXPECT_EQ(resolve(ee, s), 0u);
        EXPECT_EQ(vmtest::take_exception(ee), c.error);
        EXPECT_EQ(hex(s.all()), hex(before));
        EXPECT_TRUE(flushes.empty());
      }
    }
  });
}

TEST_F(SiteResolution, AnUnknownKindIsReportedAndRaisesInternalError) {
  vmtest::on_vm([](ExecEnv *ee) {
    // Numbers that no resolution handles. The resolver has to refuse them without relying on the
    // rest of the data, which is 0 here for the method and the pool.
    for (int kind : {27, 31}) {
      TestSite s = make_site(kind, 1, 2, 0, 7, 0, 0, 4);
      const std::vector<uint32_t> before = s.all();
      testing::internal::CaptureStderr();
      EXPECT_EQ(resolve(ee, s), 0u);
      const std::string err = testing::internal::GetCapturedStderr();
      char line[160];
      // The report shows the first four data words at R: the branch back, the two halves of the
      // site's address and the descriptor. pb is the low 32 bits of R.
      const uint32_t *r = reinterpret_cast<const uint32_t *>(s.R);
      snprintf(line, sizeof line, "Incorrent opc=%d, pb=%x[*%x,%x,%x,%x] !!\n", kind,
               uint32_t(s.R), r[0], r[1], r[2], r[3]);
      EXPECT_EQ(err, line);
      // The class name java/lang/InternalError is 23 characters long; the message after it is left
      // open.
      EXPECT_EQ(vmtest::take_exception(ee).substr(0, 23), "java/lang/InternalError");
      EXPECT_EQ(hex(s.all()), hex(before));
    }
  });
}

TEST_F(SiteResolution, ASequenceLongerThanTheReserveWritesNothing) {
  vmtest::on_vm([](ExecEnv *ee) {
    ClassBlock *cb = cls(ee, "LateSites");
    uint64_t *cp = cb->constantpool;
    const int index = field_ref(cb, "vl");
    ASSERT_TRUE(vm_resolve_cp(ee, cp, index, 1u << CONSTANT_Fieldref, false));
    const int64_t saved = archetype;
    archetype = 1;
    ForgedField forged(cp, index, 32752, true);  // null check, isync, lis, ori, ldx, lwsync: 6
    // Overrides the kind's real reserve with a smaller one, matching the five words the site below
    // is built with. It goes back to 0 at the end so that later tests use the real reserves.
    mq_test_reserve = 5;
    TestSite s = make_site(MQ_GETFIELD_L, 5, 4, 0, index,
                           reinterpret_cast<uint64_t>(method(ee, "LateSites", "own")),
                           reinterpret_cast<uint64_t>(cp), 5);
    const std::vector<uint32_t> before = s.all();
    // The length has to be checked before the first word is stored, since a partly written reserve
    // could not be told from a finished one. The site stays a branch, so the second round meets
    // the same error.
    for (int round = 0; round < 2; round++) {
      FlushRecorder rec(s.site);
      EXPECT_EQ(resolve(ee, s), 0u);
      EXPECT_EQ(vmtest::take_exception(ee),
                "java/lang/InternalError: resolved code of 6 words exceeds the 5 reserved");
      EXPECT_EQ(hex(s.all()), hex(before));
      EXPECT_TRUE(flushes.empty());
    }
    mq_test_reserve = 6;
    EXPECT_EQ(resolve(ee, s), s.site + 4) << "six words fit six";
    mq_test_reserve = 0;
    archetype = saved;
  });
}

// ---- Initialisation ----------------------------------------------------------------------------------

TEST_F(SiteResolution, TheInitialisingThreadRunsTheResolvedWordsButTheSiteStaysABranch) {
  vmtest::on_vm([](ExecEnv *ee) {
    ClassBlock *cb = cls(ee, "LateSitesSelf");
    ASSERT_FALSE(cb->flags & CB_FLAGS_INITIALIZED);
    // LateSitesSelf as its initialiser's own site finds it: being initialised by this thread.
    ClassInfo *ci = cinfo(cb);
    const ClassState saved_state = ci->state;
    // The state and the owning thread together make the class look half initialised by this
    // thread. Such a thread may go on using the class, while others have to wait.
    ci->state = CLS_INITIALIZING;
    cb->init_word = ee;
    TestSite clinit = make_site(MQ_CLINIT, 0, 0, 0, 0, reinterpret_cast<uint64_t>(cb), 0, 0);
    {
      FlushRecorder rec(clinit.site);
      EXPECT_EQ(resolve(ee, clinit), clinit.site + 4);
      // Were the site made a nop now, other threads would run past it without waiting for the
      // initialiser to finish.
      EXPECT_TRUE(flushes.empty());
    }
    // The mask keeps the primary opcode and the two lowest bits, AA and LK, so this accepts a bl
    // with any target.
    EXPECT_EQ(clinit.word[0] & 0xfc000003u, 0x48000001u) << "the site still calls its stub";
    EXPECT_EQ(vmtest::take_exception(ee), "");
    // A static of the class: its words are written and flushed for this thread, the site stays.
    const int index = field_ref(cb, "v");
    TestSite get = make_site(MQ_GETSTATIC_I, 5, 0, 0, index,
                             reinterpret_cast<uint64_t>(method(ee, "LateSites", "own")),
                             reinterpret_cast<uint64_t>(cb->constantpool), 5);
    {
      FlushRecorder rec(get.site);
      EXPECT_EQ(resolve(ee, get), get.site + 4);
      // Just the reserved words are flushed: this thread continues at site + 4 and runs them,
      // while others still go through the stub.
      ASSERT_EQ(flushes.size(), 1u);
      EXPECT_EQ(flushes[0].address, get.site + 4);
    }
    EXPECT_EQ(get.word[0] & 0xfc000003u, 0x48000001u);
    EXPECT_NE(get.word[1], 0u) << "the resolved words are in place";
    EXPECT_EQ(vmtest::take_exception(ee), "");
    // The real initialisation afterwards: the next execution makes the site a nop.
    ci->state = saved_state;
    cb->init_word = nullptr;
    EXPECT_EQ(resolve(ee, clinit), clinit.site + 4);
    EXPECT_EQ(clinit.word[0], kNop);
    EXPECT_TRUE(cb->flags & CB_FLAGS_INITIALIZED);
    // The class is complete now, so the same static site, resolved again, gets its nop as well.
    EXPECT_EQ(resolve(ee, get), get.site + 4);
    EXPECT_EQ(get.word[0], kNop);
  });
}

// ---- Routine 24 and the resolver together, on several threads --------------------------------------

struct RaceCase {
  const char *what;
  int threads;
  const char *holder, *field;
  int kind;
  // 64 bits wide because lwa sign-extends: a field holding -7 must arrive in r5 as -7 over the
  // full register.
  int64_t value;
};

TEST_F(SiteResolution, ThreadsAtOneSiteResolveItOnceAndEveryOneReadsTheValue) {
  static const RaceCase kRaces[] = {
      {"getfield, 2 threads", 2, "LateSites", "i", MQ_GETFIELD_I, -7},
      {"getfield, 4 threads", 4, "LateSites", "i", MQ_GETFIELD_I, -7},
      {"getstatic of a slow initialiser, 4 threads", 4, "LateSitesSlow", "v", MQ_GETSTATIC_I, 77},
  };
  for (const RaceCase &c : kRaces) {
    SCOPED_TRACE(c.what);
    // Prepared on one VM thread and then only read by the racing ones, which start after that call
    // has returned.
    ClassBlock *cb = nullptr;
    void *obj = nullptr;
    int index = 0;
    MethodBlock *own = nullptr;
    vmtest::on_vm([&](ExecEnv *ee) {
      cb = cls(ee, c.holder);
      index = field_ref(cb, c.field);
      own = method(ee, "LateSites", "own");
      ASSERT_TRUE(vm_resolve_cp(ee, cb->constantpool, index, 1u << CONSTANT_Fieldref, false));
      if (!static_kind(c.kind)) {
        obj = vm_alloc_object(ee, cb);
        // The slot is resolved by now and gives the field block; the value is stored 16 bytes past
        // the field's offset, where the resolved load will read it.
        auto *fb = reinterpret_cast<FieldBlock *>(cb->constantpool[index]);
        *reinterpret_cast<int32_t *>(static_cast<uint8_t *>(obj) + 16 + fb->offset) = int32_t(c.value);
      }
    });
    TestSite s = make_site(c.kind, 5, 4, 0, index, reinterpret_cast<uint64_t>(own),
                           reinterpret_cast<uint64_t>(cb->constantpool), mq_reserved_words(c.kind));
    std::atomic<int> nops{0};
    std::vector<int64_t> got(size_t(c.threads), 0);
    {
      // One recorder spans all the threads and outlives them: they are joined before it restores
      // the hook and before flushes is read.
      FlushRecorder rec(s.site);
      std::vector<std::thread> threads;
      for (int t = 0; t < c.threads; t++)
        threads.emplace_back([&, t] {
          vmtest::on_vm([&](ExecEnv *ee) {
            RegFile in{}, out{};
            // Each thread passes its own environment in r16. r4 is the B register of the site and
            // holds the object, and the loaded value comes back in r5, its A register.
            in.gpr[16] = reinterpret_cast<uint64_t>(ee);
            in.gpr[15] = 0;
            in.gpr[4] = reinterpret_cast<uint64_t>(obj);
            // Runs the code from its mflr. A thread that comes early takes the stub into routine
            // 24; one that comes late finds the nop and falls straight into the resolved words.
            // Both must read the same value.
            reg_call(reinterpret_cast<uint64_t>(s.code), &in, &out, 0);
            got[size_t(t)] = int64_t(out.gpr[5]);
            EXPECT_EQ(vmtest::take_exception(ee), "");
          });
        });
      for (auto &t : threads) t.join();
      // The flush of the site word alone is 4 bytes at the site's own address; the reserved words
      // are flushed from site + 4, so they are not counted. Two such flushes would mean that a
      // second thread resolved the site again.
      for (const Flush &f : flushes) nops += f.address == s.site && f.length == 4;
    }
    EXPECT_EQ(nops.load(), 1) << "one resolution";
    EXPECT_EQ(s.word[0], kNop);
    for (int64_t g : got) {
      EXPECT_EQ(g, c.value);
    }
    if (c.kind == MQ_GETSTATIC_I) {
      // The threads that arrived while the initialiser was running must have waited for it and not
      // started it again.
      EXPECT_EQ(static_int(cb, "runs"), 1);
    }
  }
}

}  // namespace
