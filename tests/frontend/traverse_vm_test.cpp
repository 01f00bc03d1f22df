// The front end over real class files loaded and resolved by our VM: golden dumps of the block
// graphs of the javac fixture methods (blocks, code attributes, handlers, catch frames, pc2bb,
// depth-first order), the refusal of exception tables that are not nested inner-first, and a
// smoke run over every method of the class library and the fixtures: the graph checker passes,
// every predecessor count equals the incoming edges, and every refusal is of an expected class.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "bytecode_method.h"
#include "frontend/call_sites.h"
#include "frontend/string_pattern.h"
#include "frontend/catch_frames.h"
#include "frontend/translate.h"
#include "host/options.h"
#include "support/vm_compile.h"
#include "vm_boot.h"

namespace {

struct World {
  std::vector<ClassBlock *> library, fixtures;
  bool booted = false;
  World() {
    // The Unresolved* fixtures keep their entries unresolved.
    auto unresolved = [](ClassBlock *cb) { return strncmp(cb->name, "Unresolved", 10) == 0; };
    booted = vmworld_boot_and_load({VM_TEST_CLASSES, TRAVERSE_CLASSES}, TRAVERSE_CLASSES, &library, &fixtures,
                                   unresolved);
    if (!booted) return;
    // The fixture class is initialised (its INIT_FINAL folds); Later is not.
    vmtest::on_vm([&](ExecEnv *ee) {
      for (ClassBlock *cb : fixtures)
        if (!strcmp(cb->name, "Traverse")) vm_initialize_class(ee, cb);
    });
  }
  ClassBlock *find(const char *name) const {
    for (auto *set : {&library, &fixtures})
      for (ClassBlock *cb : *set)
        if (!strcmp(cb->name, name)) return cb;
    return nullptr;
  }
  MethodBlock *method(const char *cls, const char *name) const {
    ClassBlock *cb = find(cls);
    for (int i = 0; cb && i < cb->n_methods; i++)
      if (!strcmp(cb->methods[i].name, name)) return &cb->methods[i];
    return nullptr;
  }
};

World &world() {
  static World w;
  return w;
}

bool has_code(const MethodBlock *mb) {
  return mb->code_length > 0 && !(mb->access & (ACC_NATIVE | ACC_ABSTRACT));
}

// A compile context for mb with the unresolved member names remembered, as pre-resolution does.
struct Traversal {
  bct::Compile c;
  int result = -1;
  int left = 0;  // non-local failure code
  explicit Traversal(MethodBlock *mb) : c(mb) { vmworld_prepare(c); }
  void traverse() {
    left = bg_guarded([&] { result = JITTraverseByteCode(c.mi, fake_vm_ee()); });
  }
};

// Every block's predecessor count equals its incoming edges (the calls of a subroutine count).
std::string pred_check(minfo *mi) {
  std::vector<uint32_t> in(mi->n_bb, 0);
  uint32_t exit = mi->n_bb - 1;
  for (uint32_t i = 0; i + 1 < mi->n_bb; i++) {
    bbattr *b = mi->bbattr[i];
    if (b->flags & BB_DELETED) continue;
    for (uint32_t k = 0; k < b->n_succ; k++)
      if (b->succ[k] >= 0) in[b->succ[k]]++;
    if (b->n_cattr && cattr_opcode(b->cattr[b->n_cattr - 1]) == OPC_JSR)
      in[b->cattr[b->n_cattr - 1]->target]++;
  }
  std::string out;
  for (uint32_t i = 1; i < mi->n_bb; i++) {
    bbattr *b = mi->bbattr[i];
    if (b->flags & BB_DELETED) continue;
    if (b->n_pred != in[i])
      out += (i == exit ? "exit" : "B" + std::to_string(i)) + " n_pred " +
             std::to_string(b->n_pred) + " edges " + std::to_string(in[i]) + "; ";
  }
  return out;
}

// Addresses in the dumps (constant-pool slots of constants, switch operands) differ from run to
// run; they are shown as @.
std::string normalised(const std::string &text) {
  static const std::regex slot("(const|second)=0x[0-9a-f]+");
  std::string out, line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    bool addresses = line.find("OPC_SCONST") != std::string::npos ||
                     line.find("OPC_FCONST") != std::string::npos ||
                     line.find("OPC_DCONST") != std::string::npos ||
                     line.find("OPC_SWITCH") != std::string::npos ||
                     (line.find("OPC_LCONST") != std::string::npos && line.find("pc=") != std::string::npos &&
                      line.find("const=0x") != std::string::npos &&
                      line.find("const=0xffffffffffffffff") == std::string::npos);
    out += (addresses ? std::regex_replace(line, slot, "$1=@") : line) + "\n";
  }
  return out;
}

std::string frames_text(minfo *mi) {
  std::string s;
  char line[160];
  for (uint32_t i = 0; i < mi->n_ehandler; i++) {
    const ehandler_entry &e = mi->ehandler[i];
    snprintf(line, sizeof line, "handler %u: B%u..B%u -> B%u type %u; frame", i, e.start, e.end,
             e.handler, e.catch_type);
    s += line;
    const CatchFrameT &f = mi->catchframe[i];
    if (f.count < 0) s += " repeats";
    for (int32_t k = 0; k < f.count; k++) s += " " + std::to_string(f.records[k].handler);
    s += "\n";
  }
  auto *p = static_cast<pc2bb_entry *>(mi->miainfo->_working_pc2bb_table);
  s += "pc2bb:";
  for (uint32_t pc = 0; pc <= mi->mb->code_length; pc++) {
    snprintf(line, sizeof line, " %u:B%u.%u", pc, p[pc].block, p[pc].position);
    s += line;
  }
  s += "\n";
  return s;
}

TEST(TraverseVm, GoldenFixtures) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  const char *names[] = {"add",   "sum",    "tryCatch", "nested", "tryFinally",
                         "table", "lookup", "synced",   "constants", "initialisedStatic",
                         "uninitialisedStatic", "calls", "copy", "indexOf"};
  for (const char *n : names) {
    SCOPED_TRACE(n);
    MethodBlock *mb = w.method("Traverse", n);
    ASSERT_NE(mb, nullptr);
    Traversal r(mb);
    r.traverse();
    ASSERT_EQ(r.left, 0);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(check_block_graph(r.c.mi), "");
    EXPECT_EQ(pred_check(r.c.mi), "");
    std::string text = normalised(dump_block_graph(r.c.mi) + frames_text(r.c.mi));
    EXPECT_EQ(golden_compare(__FILE__, std::string("traverse_") + n, text), "");
  }
  // A private call and a call of the superclass's method through invokespecial.
  MethodBlock *both = w.method("Traverse$Square", "both");
  ASSERT_NE(both, nullptr);
  Traversal r(both);
  r.traverse();
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(pred_check(r.c.mi), "");
  std::string text = normalised(dump_block_graph(r.c.mi) + frames_text(r.c.mi));
  EXPECT_EQ(golden_compare(__FILE__, "traverse_Square_both", text), "");
}

TEST(TraverseVm, FixtureFacts) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  {
    Traversal r(w.method("Traverse", "initialisedStatic"));
    r.traverse();
    ASSERT_EQ(r.result, 0);
    cattr *c = r.c.mi->bbattr[1]->cattr[0];
    EXPECT_EQ(cattr_opcode(c), OPC_ICONST);
    EXPECT_EQ(c->constant, 7u);
  }
  {
    Traversal r(w.method("Traverse", "uninitialisedStatic"));
    r.traverse();
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(cattr_opcode(r.c.mi->bbattr[1]->cattr[0]), OPC_IGETSTATIC);
  }
  {
    Traversal r(w.method("Traverse", "copy"));
    r.traverse();
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.c.mi->bc_arraycopy, 1u);
    EXPECT_EQ(r.c.mi->n_invoke, 1u);
  }
  {
    // s.indexOf("ab"): the call becomes the internal search with the pattern's description.
    ASSERT_NE(java_lang_String_indexOf_aCIIaCIIIIC, nullptr);
    Traversal r(w.method("Traverse", "indexOf"));
    r.traverse();
    ASSERT_EQ(r.result, 0);
    bbattr *b = r.c.mi->bbattr[1];
    cattr *call = nullptr;
    for (uint32_t i = 0; i < b->n_cattr; i++)
      if (cattr_opcode(b->cattr[i]) == OPC_IINVOKE) call = b->cattr[i];
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->constant, reinterpret_cast<uint64_t>(java_lang_String_indexOf_aCIIaCIIIIC));
    EXPECT_EQ(b->n_cattr, 20u);  // aload, ldc, the 17 of the expansion, ireturn
  }
}

// The String.indexOf expansion: patterns of 1 to 20 characters, never with NREPLACE_STRINDXOF,
// and only at the call pcs the summary lists.
TEST(TraverseVm, IndexOfExpansion) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  auto internal_calls = [&](const char *name, const char *options) {
    memset(hashTbl, 0, sizeof hashTbl);
    optionsSet[0] = 0;
    if (options) setCompileOptions(options);
    Traversal r(w.method("Traverse", name));
    r.traverse();
    memset(hashTbl, 0, sizeof hashTbl);
    optionsSet[0] = 0;
    EXPECT_EQ(r.result, 0) << name;
    int n = 0;
    minfo *mi = r.c.mi;
    for (uint32_t b = 1; b + 1 < mi->n_bb; b++)
      for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++) {
        cattr *c = mi->bbattr[b]->cattr[i];
        if (c->constant == reinterpret_cast<uint64_t>(java_lang_String_indexOf_aCIIaCIIIIC) &&
            cattr_opcode(c) == OPC_IINVOKE) {
          n++;
          // Every expansion is at a pc the summary lists.
          EXPECT_TRUE(Is_pc_for_str_idx_invoke(r.c.mis, uint32_t(c->pc))) << name << " pc " << c->pc;
        }
      }
    return n;
  };
  EXPECT_EQ(internal_calls("indexOf", nullptr), 1);
  EXPECT_EQ(internal_calls("indexOfLongest", nullptr), 1);
  EXPECT_EQ(internal_calls("indexOfEmpty", nullptr), 0);
  EXPECT_EQ(internal_calls("indexOfLong", nullptr), 0);
  EXPECT_EQ(internal_calls("calls", nullptr), 1);
  EXPECT_EQ(internal_calls("indexOf", "NREPLACE_STRINDXOF"), 0);
}

// A super call that names the grandparent's method (kind 5): the subop holds the callee's
// method-table index instead of the pool index.
TEST(TraverseVm, SuperCallSubop) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  MethodBlock *mb = w.method("Grand", "callsGrandparent");
  ASSERT_NE(mb, nullptr);
  Traversal r(mb);
  r.traverse();
  ASSERT_EQ(r.result, 0);
  cattr *call = r.c.mi->bbattr[1]->cattr[1];
  ASSERT_EQ(cattr_opcode(call), OPC_VINVOKE);
  if (cattr_kind(call) == INVOKE_SUPER) {
    auto *callee = reinterpret_cast<MethodBlock *>(call->constant);
    ASSERT_NE(callee, nullptr);
    EXPECT_EQ(call->subop_h0, callee->mt_index);
  } else {
    ADD_FAILURE() << "kind " << cattr_kind(call);
  }
}

TEST(TraverseVm, DeadCodeAtTheEndInsideATryRange) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  MethodBlock *mb = w.method("DeadTail", "deadTail");
  ASSERT_NE(mb, nullptr);
  Traversal r(mb);
  r.traverse();
  ASSERT_EQ(r.left, 0);
  ASSERT_EQ(r.result, 0);
  minfo *mi = r.c.mi;
  ASSERT_EQ(mi->n_ehandler, 1u);
  EXPECT_EQ(mi->ehandler[0].end, mi->n_bb - 1);  // the exit pad, not past the block table
  EXPECT_EQ(mi->bbattr[mi->n_bb - 1]->flags & (BB_IN_TRY | BB_TRY_START), 0u);
  EXPECT_EQ(check_block_graph(mi), "");
  EXPECT_EQ(pred_check(mi), "");
}

TEST(TraverseVm, TablesNotNestedInnerFirstAreRefused) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  for (const char *n : {"inside", "overlap"}) {
    SCOPED_TRACE(n);
    MethodBlock *mb = w.method("Fault1", n);
    ASSERT_NE(mb, nullptr);
    Traversal r(mb);
    r.traverse();
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.result, 1);
  }
}

// Why the front end refuses a method, by the instruction or table that causes the refusal; empty
// when it has none of them. These are the refusals the front end keeps.
std::string refusal_class(MethodBlock *mb) {
  if (check_exception_table_nesting(mb)) return "exception table not nested inner-first";
  const uint8_t *tags = cp_tags(mb->clazz->constantpool);
  for (uint32_t pc = 0; pc < mb->code_length;) {
    unsigned op = mb->code[pc];
    if (op == opc_xxxunusedxxx) return "invokedynamic";
    if (op == opc_ldc || op == opc_ldc_w) {
      unsigned index = op == opc_ldc ? mb->code[pc + 1] : bc_u16(mb->code + pc + 1);
      if ((tags[index] & 0x7f) == CONSTANT_Class) return "ldc of a class constant";
    }
    uint32_t n = bc_insn_length(mb->code, pc, mb->code_length, op);
    if (!n) break;
    pc += n;
  }
  return "";
}

// Every method of the class library and the fixtures. A method the front end refuses must be of
// one of the expected refusal classes, and the prescan must be what refuses the instruction kinds.
TEST(TraverseVm, SmokeRun) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  const std::set<std::string> expected = {"exception table not nested inner-first", "invokedynamic",
                                          "ldc of a class constant"};
  uint32_t translated = 0, refused = 0;
  std::map<std::string, uint32_t> by_class;
  std::string unexpected;
  for (auto *set : {&w.library, &w.fixtures})
    for (ClassBlock *cb : *set)
      for (int i = 0; i < cb->n_methods; i++) {
        MethodBlock *mb = &cb->methods[i];
        if (!has_code(mb)) continue;
        std::string key = std::string(cb->name) + "." + mb->name + mb->signature;
        Traversal r(mb);
        r.traverse();
        if (r.left) {
          unexpected += key + ": left with " + std::to_string(r.left) + "\n";
          continue;
        }
        if (r.result == 0) {
          translated++;
          std::string g = check_block_graph(r.c.mi), p = pred_check(r.c.mi);
          if (!g.empty() || !p.empty()) unexpected += key + ": " + g + p + "\n";
          continue;
        }
        refused++;
        std::string why = refusal_class(mb);
        if (!expected.count(why)) {
          unexpected += key + ": refused" + (why.empty() ? "" : " (" + why + ")") + "\n";
          continue;
        }
        by_class[why]++;
        if (why != "exception table not nested inner-first") {
          Traversal scan(mb);
          int pre = -1;
          bg_guarded([&] { pre = analyze_root_method(scan.c.mis, scan.c.mi); });
          if (pre != 1) unexpected += key + ": " + why + " not refused by the prescan\n";
        }
      }
  EXPECT_EQ(unexpected, "");
  EXPECT_GT(translated, 500u);
  // The fixtures show each class (Fault1, Lambdas, ClassLiterals).
  for (const std::string &k : expected) EXPECT_GT(by_class[k], 0u) << k;
  RecordProperty("translated", int(translated));
  RecordProperty("refused", int(refused));
}

}  // namespace
