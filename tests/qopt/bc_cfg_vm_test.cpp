// Bytecode control-flow graphs of real methods loaded into our VM (the class library, the front
// end's javac and jasmin fixtures, the end-to-end programs of tests/java):
//  - against the front end, an independent builder of the same program: block starts, successor
//    lists edge for edge, and handler ranges, for every method both accept; and every graph's try
//    regions against the exception table;
//  - entry depths against a plain walk of the operand-stack height written here;
//  - the counts against javap's listing;
//  - the return edges of tests/java/jsr's subroutines against a hand listing;
//  - the graphs of every class-library method built twice and freed: the memory comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "bc_cfg_support.h"
#include "bytecode_method.h"
#include "frontend/string_pattern.h"
#include "frontend/translate.h"
#include "support/vm_compile.h"
#include "support/vm_world.h"
#include "vm_boot.h"

namespace {

std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(s);
  while (std::getline(in, item, sep))
    if (!item.empty()) out.push_back(item);
  return out;
}

struct World {
  std::vector<ClassBlock *> library, programs;
  bool booted = false;
  World() {
    std::vector<std::string> dirs = {TRAVERSE_CLASSES, LOOP_CLASSES};
    for (const std::string &d : split(JAVA_CLASSES, ':')) dirs.push_back(d);
    std::string extra;
    for (const std::string &d : dirs) extra += (extra.empty() ? "" : ":") + d;
    std::vector<std::string> lib, names;
    vmworld_list_classes(VM_TEST_CLASSLIB, &lib);
    std::sort(lib.begin(), lib.end());
    std::set<std::string> seen;
    for (const std::string &d : std::vector<std::string>{VM_TEST_CLASSES} ) {
      std::vector<std::string> n;
      vmworld_list_classes(d, &n);
      std::sort(n.begin(), n.end());
      for (auto &x : n)
        if (seen.insert(x).second) names.push_back(x);
    }
    for (const std::string &d : dirs) {
      std::vector<std::string> n;
      vmworld_list_classes(d, &n);
      std::sort(n.begin(), n.end());
      for (auto &x : n)
        if (seen.insert(x).second) names.push_back(x);
    }
    if (!vmtest::boot_vm(extra)) return;
    booted = true;
    vmtest::on_vm([&](ExecEnv *ee) {
      vmworld_load(ee, lib, &library);
      vmworld_load(ee, names, &programs);
      // The Unresolved* fixtures keep their entries unresolved.
      auto unresolved = [](ClassBlock *cb) { return strncmp(cb->name, "Unresolved", 10) == 0; };
      for (auto *set : {&library, &programs})
        vmworld_resolve_pools(ee, *set, VMWORLD_MEMBER_TAGS, unresolved);
    });
    vmworld_point_compiler_at_vm();
  }
  template <typename F>
  void each_method(F f) const {
    for (auto *set : {&library, &programs})
      for (ClassBlock *cb : *set)
        for (int i = 0; i < cb->n_methods; i++) {
          MethodBlock *mb = &cb->methods[i];
          if (mb->code_length > 0 && mb->code && !(mb->access & (ACC_NATIVE | ACC_ABSTRACT))) f(mb);
        }
  }
  MethodBlock *method(const char *cls, const char *name) const {
    for (auto *set : {&library, &programs})
      for (ClassBlock *cb : *set)
        if (!strcmp(cb->name, cls))
          for (int i = 0; i < cb->n_methods; i++)
            if (!strcmp(cb->methods[i].name, name)) return &cb->methods[i];
    return nullptr;
  }
};

World &world() {
  static World w;
  return w;
}

std::string name_of(const MethodBlock *mb) {
  return std::string(mb->clazz->name) + "." + mb->name + mb->signature;
}

// ---- The front end's graph ----

struct Traversal {
  bct::Compile c;
  int result = -1, left = 0;
  explicit Traversal(MethodBlock *mb) : c(mb) {
    vmworld_prepare(c);
    left = bg_guarded([&] { result = JITTraverseByteCode(c.mi, fake_vm_ee()); });
  }
  bool ok() const { return left == 0 && result == 0; }
};

// Instruction starts of the code, walked linearly (0 when the code cannot be walked).
std::vector<uint32_t> instruction_starts(const MethodBlock *mb) {
  std::vector<uint32_t> starts;
  for (uint32_t pc = 0; pc < mb->code_length;) {
    uint32_t size = bc_insn_length(mb->code, pc, mb->code_length, mb->code[pc]);
    if (size == 0) return {};
    starts.push_back(pc);
    pc += size;
  }
  return starts;
}

// Whether some conditional branch of the code targets the instruction after it (the front end
// does not end a block there; the graph does).
bool has_branch_to_next(const MethodBlock *mb) {
  for (uint32_t pc : instruction_starts(mb))
    if (bc_is_cond_branch(mb->code[pc]) && bc_s16(mb->code + pc + 1) == 3) return true;
  return false;
}

// The differences between the graph and the front end's blocks of the same method, "" for none.
//  - Every block the front end generated starts where a block of the graph starts, and every
//    graph block whose start the front end reached is one of the front end's (the front end
//    leaves out code it does not reach; the graph's pads, handler entries and the code-length
//    leader are mapped by pc).
//  - Without subroutines (the front end inlines them), the successors of each front-end block
//    name, by start pc, the blocks the graph's block names (the exit block is the exit pad), and
//    each handler's covered blocks and handler block are the graph's.
//  - The front end also ends a block right after a call the inliner may inline or bind; the graph
//    has no block there. Such a block (its start follows an invocation and is no graph block)
//    continues the block before it: its start is not compared, and the block before it is
//    compared by the successors of the last block of the chain.
std::string compare(const MethodBlock *mb, const bc_cfg &g, Traversal &t, int *handlers) {
  minfo *mi = t.c.mi;
  MIsinfoT *mis = &mi->miainfo->_misinfo;
  uint32_t len = mb->code_length;
  std::string diff;
  auto note = [&](const std::string &what, int64_t pc) {
    if (diff.size() < 400) diff += what + " at pc " + std::to_string(pc) + "; ";
  };
  std::map<uint32_t, uint32_t> fe_start;   // front-end block id -> start pc
  std::map<int32_t, uint32_t> our_block;   // start pc -> graph block id
  for (uint32_t id = BCB_FIRST; id < g.n_blocks; id++) our_block[g.blocks[id].start_pc] = id;
  auto *pc2bb = static_cast<pc2bb_entry *>(mi->miainfo->_working_pc2bb_table);
  auto after_call = [&](uint32_t pc) {
    auto invoke_at = [&](uint32_t at, bool interface) {
      if (!mis_bit(mis->insns, at)) return false;
      const uint8_t op = mb->code[at];
      return interface ? op == opc_invokeinterface : op >= opc_invokevirtual && op <= opc_invokestatic;
    };
    return (pc >= 3 && invoke_at(pc - 3, false)) || (pc >= 5 && invoke_at(pc - 5, true));
  };
  std::set<uint32_t> cuts;  // front-end block starts that are the inliner's cuts after calls
  for (uint32_t pc = 0; pc < len; pc++) {
    if (!mis_bit(mis->leaders, pc) || !mis_bit(mis->reached, pc)) continue;
    if (!our_block.count(int32_t(pc))) {
      if (after_call(pc)) cuts.insert(pc);
      else note("front-end block start missing", pc);
    }
    fe_start[pc2bb[pc].block] = pc;
  }
  for (auto [pc, id] : our_block)
    if (mis_bit(mis->insns, uint32_t(pc)) && !(mis_bit(mis->leaders, uint32_t(pc))))
      note("block start not a front-end leader", pc);
  if (!diff.empty() || mi->n_jsr > 0 || mis->n_jsr > 0) return diff;

  uint32_t exit = mi->n_bb - 1;
  for (auto [fid, pc] : fe_start) {
    bbattr *b = mi->bbattr[fid];
    if ((b->flags & BB_DELETED) || cuts.count(pc)) continue;
    // A chain of cut blocks continues this one: its last block's successors are the graph block's.
    while (b->n_succ == 1 && b->succ[0] > 0 && fe_start.count(uint32_t(b->succ[0])) &&
           cuts.count(fe_start[uint32_t(b->succ[0])]))
      b = mi->bbattr[b->succ[0]];
    const bc_block &ours = g.blocks[our_block[int32_t(pc)]];
    std::vector<int64_t> want, got;
    for (uint32_t k = 0; k < ours.n_succ; k++)
      want.push_back(ours.succs[k] == BCB_EXIT ? -1 : g.blocks[ours.succs[k]].start_pc);
    for (uint32_t k = 0; k < b->n_succ; k++) {
      uint32_t s = uint32_t(b->succ[k] < 0 ? -b->succ[k] : b->succ[k]);
      got.push_back(s == exit ? -1 : fe_start.count(s) ? int64_t(fe_start[s]) : -2);
    }
    if (want != got) note("successors differ", pc);
  }
  if (mi->n_ehandler != mb->exception_table_length) return diff;
  for (uint32_t i = 0; i < g.n_handlers; i++) {
    const ehandler_entry &e = mi->ehandler[i];
    const bc_handler &h = g.handlers[i];
    if (!fe_start.count(e.start) || !fe_start.count(e.handler) || !fe_start.count(e.end)) continue;
    // The front end's end is the block after the range (none when the range ends the code).
    int64_t after = h.last_block + 1 < g.n_blocks ? g.blocks[h.last_block + 1].start_pc : -1;
    (*handlers)++;
    if (fe_start[e.start] != uint32_t(g.blocks[h.first_block].start_pc) ||
        fe_start[e.handler] != uint32_t(g.blocks[h.handler_block].start_pc) ||
        int64_t(fe_start[e.end]) != after)
      note("handler " + std::to_string(i) + " range differs (front end " +
               std::to_string(fe_start[e.start]) + ".." + std::to_string(fe_start[e.end]) + " -> " +
               std::to_string(fe_start[e.handler]) + ", graph " +
               std::to_string(g.blocks[h.first_block].start_pc) + ".." + std::to_string(after) +
               " -> " + std::to_string(g.blocks[h.handler_block].start_pc) + ")",
           mb->exception_table[i].start_pc);
  }
  return diff;
}

TEST(BcCfgVm, AgreesWithTheFrontEnd) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  int compared = 0, edges_compared = 0, handlers = 0, refused = 0, front_refused = 0;
  std::string diffs, refusals;
  w.each_method([&](MethodBlock *mb) {
    bc_cfg g;
    int r = compute_bc_cfg(mb, &g, nullptr);
    Traversal t(mb);
    if (r) {
      refused++;
      refusals += " " + name_of(mb);
    }
    if (!t.ok()) front_refused++;
    if (r == 0) {
      std::string d = bcg::check_regions(g, mb);
      if (!d.empty() && diffs.size() < 4000) diffs += name_of(mb) + ": " + d + "\n";
    }
    if (r == 0 && t.ok() && !has_branch_to_next(mb)) {
      compared++;
      if (t.c.mis->n_jsr == 0) edges_compared++;
      std::string d = compare(mb, g, t, &handlers);
      if (!d.empty() && diffs.size() < 4000) diffs += name_of(mb) + ": " + d + "\n";
    }
    free_bc_cfg(&g);
  });
  EXPECT_EQ(diffs, "");
  EXPECT_GT(compared, 2000);
  EXPECT_GT(edges_compared, 2000);
  EXPECT_GT(handlers, 100);
  printf("compared %d methods (%d edge for edge, %d handlers); the graph refused %d:%s; the front "
         "end refused %d\n",
         compared, edges_compared, handlers, refused, refusals.c_str(), front_refused);
}

// ---- Entry depths against a walk of the operand-stack height ----

// The descriptor a field or method instruction names, read from the pool here.
const char *descriptor(ClassBlock *cb, uint32_t index) {
  uint64_t *cp = cb->constantpool;
  if (index == 0 || index >= cp_count(cp)) return nullptr;
  uint64_t v = cp[index];
  if (cp_tags(cp)[index] & CP_RESOLVED) return reinterpret_cast<FieldBlock *>(v)->signature;
  return reinterpret_cast<const char *>(cp[cp_nat_sig(cp[cp_unresolved_member_nat(v)])]);
}

int words_of(char c) { return c == 'J' || c == 'D' ? 2 : c == 'V' ? 0 : 1; }

// Pushes minus pops of the JVM's instructions with a fixed effect (not the field, invocation,
// jsr, ret and switch instructions), by their groups in the opcode table.
int fixed_effect(unsigned op) {
  auto two = [](unsigned k) { return k == 1 || k == 3; };  // l and d of the i l f d (a) groups
  if (op == 0x00) return 0;
  if (op <= 0x08) return 1;                                      // aconst_null, iconst_m1 .. 5
  if (op <= 0x0a) return 2;                                      // lconst
  if (op <= 0x0d) return 1;                                      // fconst
  if (op <= 0x0f) return 2;                                      // dconst
  if (op <= 0x13) return 1;                                      // bipush, sipush, ldc, ldc_w
  if (op == 0x14) return 2;                                      // ldc2_w
  if (op <= 0x19) return two(op - 0x15) ? 2 : 1;                 // iload .. aload
  if (op <= 0x2d) return two((op - 0x1a) / 4) ? 2 : 1;           // iload_0 .. aload_3
  if (op <= 0x35) return op == 0x2f || op == 0x31 ? 0 : -1;      // iaload .. saload
  if (op <= 0x3a) return two(op - 0x36) ? -2 : -1;               // istore .. astore
  if (op <= 0x4e) return two((op - 0x3b) / 4) ? -2 : -1;         // istore_0 .. astore_3
  if (op <= 0x56) return op == 0x50 || op == 0x52 ? -4 : -3;     // iastore .. sastore
  switch (op) {
    case 0x57: return -1;                                        // pop
    case 0x58: return -2;                                        // pop2
    case 0x59: case 0x5a: case 0x5b: return 1;                   // dup, dup_x1, dup_x2
    case 0x5c: case 0x5d: case 0x5e: return 2;                   // dup2, dup2_x1, dup2_x2
    case 0x5f: return 0;                                         // swap
  }
  if (op <= 0x73) return two((op - 0x60) % 4) ? -2 : -1;         // add, sub, mul, div, rem
  if (op <= 0x77) return 0;                                      // neg
  if (op <= 0x7d) return -1;                                     // shifts
  if (op <= 0x83) return op % 2 ? -2 : -1;                       // and, or, xor
  if (op == 0x84) return 0;                                      // iinc
  if (op <= 0x93) {                                              // conversions
    static const int8_t conv[] = {1, 0, 1, -1, -1, 0, 0, 1, 1, -1, 0, -1, 0, 0, 0};
    return conv[op - 0x85];
  }
  if (op <= 0x98) return op == 0x95 || op == 0x96 ? -1 : -3;     // lcmp, fcmpl/g, dcmpl/g
  if (op <= 0x9e) return -1;                                     // if<cond>
  if (op <= 0xa6) return -2;                                     // if_icmp<cond>, if_acmp<cond>
  if (op == 0xa7 || op == 0xc8) return 0;                        // goto, goto_w
  if (op >= 0xac && op <= 0xb1) return op == 0xb1 ? 0 : two(op - 0xac) ? -2 : -1;  // returns
  switch (op) {
    case 0xbb: return 1;                                         // new
    case 0xbf: case 0xc2: case 0xc3: case 0xc6: case 0xc7: return -1;  // athrow, monitors, ifnull
    default: return 0;  // newarray, anewarray, arraylength, checkcast, instanceof
  }
}

// Net stack effect of the instruction at pc, by the JVM's rules; false when it cannot be told.
bool effect(const MethodBlock *mb, uint32_t pc, int *delta) {
  const uint8_t *p = mb->code + pc;
  unsigned op = p[0];
  switch (op) {
    case 0xb2: case 0xb3: case 0xb4: case 0xb5: {
      const char *d = descriptor(mb->clazz, bc_u16(p + 1));
      if (!d) return false;
      int n = words_of(d[0]);
      *delta = op == 0xb2 ? n : op == 0xb3 ? -n : op == 0xb4 ? n - 1 : -n - 1;
      return true;
    }
    case 0xb6: case 0xb7: case 0xb8: case 0xb9: {
      const char *d = descriptor(mb->clazz, bc_u16(p + 1));
      if (!d) return false;
      int args = 0;
      const char *q = d + 1;
      while (*q != ')') {
        if (*q == 'V' || !*q) return false;
        bool array = false;
        while (*q == '[') array = true, q++;
        if (*q == 'L') q = strchr(q, ';');
        args += array ? 1 : words_of(*q);
        q++;
      }
      *delta = words_of(q[1]) - args - (op == 0xb8 ? 0 : 1);
      return true;
    }
    case 0xc5: *delta = 1 - p[3]; return p[3] != 0;
    case 0xc4: op = p[1]; break;
    default: break;
  }
  if ((op >= 0xb2 && op <= 0xba) || op > 0xc8) return false;
  *delta = fixed_effect(op);
  return true;
}

// Depths by pc from a walk of the code that follows subroutine calls as the JVM runs them: each
// path carries the stack of jsr sites it is inside, a ret goes back after the innermost one (the
// only return the graph describes: methods it refuses are not compared), at the depth the ret
// leaves. pc 0 starts at 0 with no call open, every handler at 1. Per pc, the depths it is
// reached at (one unless the walk found two); empty when the walk fails (a depth out of range,
// an instruction it cannot tell, calls nested deeper than 16).
std::map<uint32_t, std::set<int>> walk_depths(const MethodBlock *mb) {
  struct Item {
    uint32_t pc;
    int depth;
    std::vector<uint32_t> calls;
  };
  std::map<uint32_t, std::set<int>> depths;
  std::set<std::pair<uint32_t, std::vector<uint32_t>>> seen;
  std::vector<Item> work = {{0, 0, {}}};
  for (uint32_t i = 0; i < mb->exception_table_length; i++)
    work.push_back({mb->exception_table[i].handler_pc, 1, {}});
  while (!work.empty()) {
    Item it = work.back();
    work.pop_back();
    depths[it.pc].insert(it.depth);
    if (!seen.insert({it.pc, it.calls}).second) continue;
    uint32_t pc = it.pc;
    int d = it.depth;
    const uint8_t *p = mb->code + pc;
    unsigned op = p[0];
    uint32_t size = bc_insn_length(mb->code, pc, mb->code_length, op);
    if (size == 0) return {};
    if (op == 0xa8 || op == 0xc9) {  // jsr, jsr_w
      if (it.calls.size() >= 16 || d + 1 > mb->maxstack) return {};
      std::vector<uint32_t> calls = it.calls;
      calls.push_back(pc + size);
      work.push_back({uint32_t(pc + (op == 0xa8 ? bc_s16(p + 1) : bc_s32(p + 1))), d + 1, calls});
      continue;
    }
    if (op == 0xa9 || (op == 0xc4 && p[1] == 0xa9)) {  // ret, wide ret
      if (it.calls.empty()) continue;
      std::vector<uint32_t> calls = it.calls;
      uint32_t back = calls.back();
      calls.pop_back();
      work.push_back({back, d, calls});
      continue;
    }
    if ((op >= 0xac && op <= 0xb1) || op == 0xbf) continue;  // returns, athrow
    if (op == 0xaa || op == 0xab) {
      bc_switch s;
      if (bc_decode_switch(mb->code, pc, mb->code_length, op, &s) || d < 1) return {};
      work.push_back({uint32_t(pc + bc_switch_default(mb->code, &s)), d - 1, it.calls});
      for (uint32_t i = 0; i < s.n_targets; i++)
        work.push_back({uint32_t(pc + bc_switch_target(mb->code, &s, op, i)), d - 1, it.calls});
      continue;
    }
    int delta;
    if (!effect(mb, pc, &delta)) return {};
    int after = d + delta;
    if (after < 0 || after > mb->maxstack) return {};
    if (op == 0xa7 || op == 0xc8) {
      work.push_back({uint32_t(pc + (op == 0xa7 ? bc_s16(p + 1) : bc_s32(p + 1))), after, it.calls});
      continue;
    }
    if (bc_is_cond_branch(op)) work.push_back({uint32_t(pc + bc_s16(p + 1)), after, it.calls});
    if (pc + size < mb->code_length) work.push_back({pc + size, after, it.calls});
  }
  return depths;
}

TEST(BcCfgVm, DepthsAgreeWithAWalkOfTheStackHeight) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  int checked = 0;
  std::string diffs;
  w.each_method([&](MethodBlock *mb) {
    bc_cfg g;
    if (compute_bc_cfg(mb, &g, nullptr) == 0) {
      std::map<uint32_t, std::set<int>> walk = walk_depths(mb);
      if (walk.empty()) {
        if (diffs.size() < 4000) diffs += name_of(mb) + ": the walk fails\n";
      } else {
        checked++;
        // The graph's own reach: from the first block and the handlers, over its edges.
        std::vector<bool> reached(g.n_blocks, false);
        std::vector<uint32_t> work = {BCB_FIRST};
        for (uint32_t i = 0; i < g.n_handlers; i++) work.push_back(g.handlers[i].handler_block);
        while (!work.empty()) {
          uint32_t id = work.back();
          work.pop_back();
          if (reached[id]) continue;
          reached[id] = true;
          for (uint32_t k = 0; k < g.blocks[id].n_succ; k++) work.push_back(g.blocks[id].succs[k]);
        }
        for (uint32_t id = BCB_FIRST; id < g.n_blocks; id++) {
          if (!reached[id]) continue;
          auto it = walk.find(uint32_t(g.blocks[id].start_pc));
          if (it != walk.end() && it->second != std::set<int>{g.blocks[id].entry_depth} &&
              diffs.size() < 4000)
            diffs += name_of(mb) + ": depth at pc " + std::to_string(g.blocks[id].start_pc) + " " +
                     std::to_string(g.blocks[id].entry_depth) + ", walked " +
                     std::to_string(*it->second.begin()) + " (" +
                     std::to_string(it->second.size()) + " depths)\n";
        }
      }
    }
    free_bc_cfg(&g);
  });
  EXPECT_EQ(diffs, "");
  EXPECT_GT(checked, 2000);
}

// ---- Counts against javap ----

TEST(BcCfgVm, CountsAgreeWithJavap) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  std::map<std::string, std::string> listed;  // "class name+desc" -> "i j a r"
  for (const char *file : {JAVAP_CLASSLIB_COUNTS, JAVAP_PROGRAM_COUNTS}) {
    std::ifstream in(file);
    ASSERT_TRUE(in.good()) << file;
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> f = split(line, ' ');
      if (f.size() != 6) continue;
      listed.emplace(f[0] + " " + f[1], f[2] + " " + f[3] + " " + f[4] + " " + f[5]);
    }
  }
  int checked = 0;
  std::string diffs;
  w.each_method([&](MethodBlock *mb) {
    auto it = listed.find(std::string(mb->clazz->name) + " " + mb->name + mb->signature);
    if (it == listed.end()) return;
    bc_cfg g;
    bc_counts c;
    compute_bc_cfg(mb, &g, &c);
    free_bc_cfg(&g);
    // The counts come from the boundary walk: a method refused before its end has partial ones.
    if (instruction_starts(mb).empty()) return;
    checked++;
    char got[96];
    snprintf(got, sizeof got, "%llu %llu %llu %llu", (unsigned long long)c.invocations,
             (unsigned long long)c.jsrs, (unsigned long long)c.allocations,
             (unsigned long long)c.ref_loads);
    if (it->second != got && diffs.size() < 4000)
      diffs += name_of(mb) + ": " + got + ", javap " + it->second + "\n";
  });
  EXPECT_EQ(diffs, "");
  EXPECT_GT(checked, 2000);
}

// ---- tests/java/jsr's subroutines ----

// "ret@<pc> -> <pcs>" for every ret block of the method, in id order.
std::string return_edges(MethodBlock *mb) {
  bc_cfg g;
  if (compute_bc_cfg(mb, &g, nullptr)) return "fail";
  std::string s;
  for (uint32_t id = BCB_FIRST; id < g.n_blocks; id++) {
    const bc_block &b = g.blocks[id];
    if (!(b.flags & BCB_ENDS_RET)) continue;
    s += "ret@" + std::to_string(b.start_pc) + " ->";
    for (uint32_t k = 0; k < b.n_succ; k++) s += " " + std::to_string(g.blocks[b.succs[k]].start_pc);
    s += " (depth " + std::to_string(b.entry_depth) + ");";
  }
  free_bc_cfg(&g);
  return s;
}

TEST(BcCfgVm, ReturnEdgesOfTheJsrPrograms) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  // JsrNested.main: Outer (32) is called at 7 and returns to 10 through ret 1 at 53; Inner (65) is
  // called at 42 and 50 and returns to 45 and 53; Keep (55, entered with 77 below the address)
  // is called at 21 and returns to 24.
  MethodBlock *nested = w.method("JsrNested", "main");
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(return_edges(nested), "ret@53 -> 10 (depth 0);ret@55 -> 24 (depth 2);ret@65 -> 45 53 (depth 1);");
  // JsrTwoCallers.main: Sub (49) is called at 3, 15 and 33 (in a loop) and returns after each.
  MethodBlock *two = w.method("JsrTwoCallers", "main");
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(return_edges(two), "ret@49 -> 6 18 36 (depth 1);");
  // JsrShapes.nestedOuter: Inner returns through Outer's address, past Outer's own ret: a return
  // the graph's edges cannot describe.
  MethodBlock *outer = w.method("JsrShapes", "nestedOuter");
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(return_edges(outer), "fail");
  // JsrWide.main: Sub (34) ends with wide ret 350 and is called at 7 and 20.
  MethodBlock *wide = w.method("JsrWide", "main");
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(return_edges(wide), "ret@34 -> 10 23 (depth 1);");
}

// Handlers600.nested: 600 exception-table entries over nested ranges, the innermost first, as a
// class file gives them: one region per entry, each list the entries that cover it.
TEST(BcCfgVm, SixHundredHandlersFromAClassFile) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  MethodBlock *mb = w.method("Handlers600", "nested");
  ASSERT_NE(mb, nullptr);
  ASSERT_EQ(mb->exception_table_length, 600);
  uint64_t overruns = bcg::overruns();
  bc_cfg g;
  ASSERT_EQ(compute_bc_cfg(mb, &g, nullptr), 0);
  EXPECT_EQ(g.n_handlers, 600u);
  EXPECT_EQ(g.n_regions, 600u);
  EXPECT_EQ(bcg::check_regions(g, mb), "");
  uint32_t longest = 0;
  for (uint32_t r = 0; r < g.n_regions; r++) longest = std::max<uint32_t>(longest, g.region_lengths[r]);
  EXPECT_EQ(longest, 600u);
  free_bc_cfg(&g);
  EXPECT_EQ(bcg::overruns(), overruns);
}

// ---- Memory ----

TEST(BcCfgVm, EveryGraphGivesItsMemoryBack) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  int64_t records = bcg::held(JIT_MEM_COMPILE), work = bcg::held(JIT_MEM_WORK);
  uint64_t overruns = bcg::overruns();
  int built = 0;
  for (int round = 0; round < 2; round++)
    for (ClassBlock *cb : w.library)
      for (int i = 0; i < cb->n_methods; i++) {
        MethodBlock *mb = &cb->methods[i];
        if (!mb->code_length || (mb->access & (ACC_NATIVE | ACC_ABSTRACT))) continue;
        bc_cfg g;
        bc_counts c;
        if (compute_bc_cfg(mb, &g, &c) == 0) built++;
        free_bc_cfg(&g);
      }
  EXPECT_GT(built, 2000);
  EXPECT_EQ(bcg::held(JIT_MEM_COMPILE), records);
  EXPECT_EQ(bcg::held(JIT_MEM_WORK), work);
  EXPECT_EQ(bcg::overruns(), overruns);
}

}  // namespace
