// Loop construction and idioms on block graphs the front end builds from real class files loaded
// by our VM: javac's loop and idiom shapes (golden dumps after the bytecode optimisation driver),
// and a smoke run of the passes over every method of the class library and the fixtures with the
// graph checker after each pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "bytecode_method.h"
#include "frontend/bc_opt_driver.h"
#include "frontend/string_pattern.h"
#include "frontend/idiom.h"
#include "frontend/loops.h"
#include "frontend/straighten.h"
#include "frontend/translate.h"
#include "op_codes.h"
#include "support/vm_compile.h"
#include "vm_boot.h"

// The short-circuit merge's offers, counted on their way in.
static uint32_t sceval_offers;
// The linker's symbol wrapping sends calls for the mangled name to the __wrap_ function, and the
// __real_ name reaches the genuine one. C linkage keeps these spelled-out names from being mangled
// a second time, so both must match the C++ signature letter for letter.
extern "C" int __real__Z44check_and_transform_short_circuit_evaluationP5minfoP6bbattr(minfo *, bbattr *);
extern "C" int __wrap__Z44check_and_transform_short_circuit_evaluationP5minfoP6bbattr(minfo *mi,
                                                                                     bbattr *b) {
  // Counting comes before forwarding, so an offer that the transformation turns down is counted
  // too.
  sceval_offers++;
  return __real__Z44check_and_transform_short_circuit_evaluationP5minfoP6bbattr(mi, b);
}

namespace {

// The class library, the shared fixtures and the loop fixtures, loaded and resolved.
struct World {
  std::vector<ClassBlock *> classes;
  bool booted = false;
  // The order matters: the VM must be up before classes load, and the classes must be loaded
  // before their pools are resolved. If the boot fails, booted stays false and classes stays
  // empty, which is why the tests assert booted first.
  World() {
    std::vector<std::string> names;
    vmworld_list_classes(VM_TEST_CLASSLIB, &names);
    vmworld_list_classes(VM_TEST_CLASSES, &names);
    vmworld_list_classes(LOOP_CLASSES, &names);
    // The three lists are sorted as one, so the order handed to the loader does not depend on how
    // directories are listed.
    std::sort(names.begin(), names.end());
    if (!vmtest::boot_vm(LOOP_CLASSES)) return;
    booted = true;
    vmtest::on_vm([&](ExecEnv *ee) {
      vmworld_load(ee, names, &classes);
      vmworld_resolve_pools(ee, classes, VMWORLD_MEMBER_TAGS);
    });
    vmworld_set_compiler_view(bct::is_special_super_call);
    bct::environment();
    psc_initialization();
  }
  // Compares names but not signatures, so the first overload in the class wins. An unknown class
  // or method gives nullptr.
  MethodBlock *method(const char *cls, const char *name) const {
    for (ClassBlock *cb : classes)
      if (!strcmp(cb->name, cls))
        for (int i = 0; i < cb->n_methods; i++)
          if (!strcmp(cb->methods[i].name, name)) return &cb->methods[i];
    return nullptr;
  }
};

// The function-local static is built on first use and then shared, so the VM is booted and the
// classes loaded once for the tests in this process.
World &world() {
  static World w;
  return w;
}

// A compile context for mb, with the unresolved member names remembered as pre-resolution does,
// and the blocks the front end builds.
struct Method {
  bct::Compile c;
  // Stays -1 when the front end leaves through the recovery point before it can return a value;
  // left then holds the guard's nonzero code.
  int result = -1;
  int left = 0;
  // Prepares the context before the traversal, which runs guarded so that a compilation that bails
  // out ends up in left instead of ending the test program. Callers need both left and result to
  // be 0 before they rely on the graph.
  explicit Method(MethodBlock *mb) : c(mb) {
    vmworld_prepare(c);
    left = bg_guarded([&] { result = JITTraverseByteCode(c.mi, fake_vm_ee()); });
  }
  minfo *mi() const { return c.mi; }
  // Runs f under the recovery point; its result, or -100 - code when the compilation left.
  int run(const std::function<int()> &f) {
    // A nonzero guard code is added to -100, so code 3 gives -97, while a normal return passes f's
    // own value through. The smoke run relies on this to tell a pass that left (negative) from one
    // that declined with 1.
    int r = -1;
    int code = bg_guarded([&] { r = f(); });
    return code ? -100 + code : r;
  }
};

bool has_code(const MethodBlock *mb) {
  return mb->code_length > 0 && !(mb->access & (ACC_NATIVE | ACC_ABSTRACT));
}

// Sums the records of the blocks not marked deleted. The tests compare this with mi->n_code, so a
// pass that drops or adds code must keep that counter in step.
uint32_t live_code(const minfo *mi) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < mi->n_bb; i++)
    if (!(mi->bbattr[i]->flags & BB_DELETED)) n += mi->bbattr[i]->n_cattr;
  return n;
}

// A negative subop matches any suboperation, as the refChoice row needs for OPC_ACMOVE_I. Deleted
// blocks are passed over, since a record left in one is no longer part of the method.
bool has_op(const minfo *mi, unsigned op, int subop = -1) {
  for (uint32_t b = 0; b < mi->n_bb; b++) {
    const bbattr *bb = mi->bbattr[b];
    if (bb->flags & BB_DELETED) continue;
    for (uint32_t i = 0; i < bb->n_cattr; i++)
      if (cattr_opcode(bb->cattr[i]) == op && (subop < 0 || bb->cattr[i]->subop_h0 == subop)) return true;
  }
  return false;
}

bool is_member(const lattr *la, const bbattr *b) {
  for (uint32_t i = 0; i < la->n_member; i++)
    if (la->member[i] == b) return true;
  return false;
}

// Loop records against the blocks: members stand together between top and bottom, carry their
// loop index and member flag; a transformed level is entered through its pad only.
std::string loop_shape(const minfo *mi) {
  // Problems are collected as text, one line each, so an empty string means that the records agree
  // with the blocks.
  std::string err;
  for (uint32_t l = 0; l < mi->n_loop; l++) {
    const linfo *li = mi->linfo[l];
    // A flat record is checked once through its outermost level; other records are checked level
    // by level.
    int levels = (li->flags & LI_FLAT) ? 1 : li->n_level;
    for (int k = 0; k < levels; k++) {
      const lattr *la = (li->flags & LI_FLAT) ? li->outermost : li->level[k];
      std::vector<uint32_t> ids;
      for (uint32_t i = 0; i < la->n_member; i++) {
        const bbattr *m = la->member[i];
        ids.push_back(m->id);
        if (!(m->flags & BB_LOOP)) err += "loop#" + std::to_string(l) + ": B" + std::to_string(m->id) + " lacks the member flag\n";
      }
      std::sort(ids.begin(), ids.end());
      // With the ids sorted, the ends give the bounds: members 4, 5 and 6 require top 4 and bottom
      // 6. A level without members has no bounds to compare.
      if (!ids.empty() && (ids.front() != (uint32_t)la->top || ids.back() != (uint32_t)la->bottom))
        err += "loop#" + std::to_string(l) + ": top and bottom do not bound the members\n";
      // Flat loops need not have adjacent members or a pad, so the remaining checks do not apply
      // to them.
      if (li->flags & LI_FLAT) continue;
      for (size_t i = 1; i < ids.size(); i++)
        if (ids[i] != ids[i - 1] + 1) {
          // One gap is enough to report the level; going on would repeat the same message for
          // further gaps.
          err += "loop#" + std::to_string(l) + ": members do not stand together\n";
          break;
        }
      // A level without an entry pad has not been transformed, so its outside edges may reach any
      // member.
      if (!la->entry_pad) continue;
      for (uint32_t id = 0; id + 1 < mi->n_bb; id++) {
        const bbattr *b = mi->bbattr[id];
        if ((b->flags & BB_DELETED) || is_member(la, b)) continue;
        for (uint32_t s = 0; s < b->n_succ; s++) {
          int32_t t = b->succ[s];
          // The range test must come before the table lookup, because a successor can be a number
          // that names no block in the table. Edges from outside are accepted when they lead to
          // the pad itself.
          if (t > 0 && (uint32_t)t < mi->n_bb && is_member(la, mi->bbattr[t]) && mi->bbattr[t] != la->entry_pad)
            err += "loop#" + std::to_string(l) + ": B" + std::to_string(id) + " enters past the pad\n";
        }
      }
    }
  }
  return err;
}

// ---------------------------------------------------------------------------------------------
// javac's shapes through the front end and the bytecode optimisation driver.

struct Shape {
  const char *cls, *name;
  uint32_t n_loop;
  bool duplicated;  // controllers copied (linfo 0x800)
};

// Perfect nesting shares a record, so nestedFor expects one loop, while sideBySide expects three:
// an outer loop and the two inside it.
const Shape kShapes[] = {
    {"LoopShapes", "noLoop", 0, false},
    {"LoopShapes", "doWhile", 1, false},
    {"LoopShapes", "forArrayStore", 1, true},
    {"LoopShapes", "secondTestReadsArray", 1, true},
    {"LoopShapes", "entryReadsArray", 1, false},
    {"LoopShapes", "nestedFor", 1, true},
    {"LoopShapes", "sideBySide", 3, true},
    {"LoopShapes", "loopInCatch", 2, true},
    {"LoopShapes", "loopWithCall", 1, true},
    {"LoopEntries", "midEntry", 1, false},
};

// Runs the whole bytecode optimisation on each shape, then checks the graph and the loop records
// before comparing the dump, so a structural break shows up as itself and not just as a changed
// golden file.
TEST(LoopsVm, JavacShapes) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  for (const Shape &s : kShapes) {
    SCOPED_TRACE(s.name);
    MethodBlock *mb = w.method(s.cls, s.name);
    ASSERT_NE(mb, nullptr);
    Method m(mb);
    ASSERT_EQ(m.left, 0);
    ASSERT_EQ(m.result, 0);
    ASSERT_EQ(m.run([&] { return bytecode_optimization(m.mi()); }), 0);
    minfo *mi = m.mi();
    EXPECT_EQ(check_block_graph(mi), "");
    EXPECT_EQ(loop_shape(mi), "");
    EXPECT_EQ(mi->n_loop, s.n_loop);
    // The flags are combined over the records, so one loop with copied controllers is enough for a
    // row that expects duplication, and a row that expects none needs every record clear.
    bool dup = false;
    for (uint32_t l = 0; l < mi->n_loop; l++) dup |= (mi->linfo[l]->flags & 0x800) != 0;
    EXPECT_EQ(dup, s.duplicated);
    EXPECT_GOLDEN(std::string("loopvm_") + s.name, vmworld_normalised(dump_block_graph(mi)));
  }
}

TEST(LoopsVm, LoopKinds) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  {
    Method m(w.method("LoopShapes", "nestedFor"));
    ASSERT_EQ(m.run([&] { return bytecode_optimization(m.mi()); }), 0);
    ASSERT_EQ(m.mi()->n_loop, 1u);
    // Both loops of the nest are levels of the single record.
    EXPECT_EQ(m.mi()->linfo[0]->n_level, 2);
  }
  {
    Method m(w.method("LoopShapes", "sideBySide"));
    ASSERT_EQ(m.run([&] { return bytecode_optimization(m.mi()); }), 0);
    minfo *mi = m.mi();
    ASSERT_EQ(mi->n_loop, 3u);
    // Two loops inside one outer loop cannot form a single nest, so the outer one becomes a flat
    // record and the two inner records each carry an outer link.
    int flat = 0, linked = 0;
    for (uint32_t l = 0; l < 3; l++) {
      flat += (mi->linfo[l]->flags & LI_FLAT) != 0;
      linked += mi->linfo[l]->outer != nullptr;
    }
    EXPECT_EQ(flat, 1);
    EXPECT_EQ(linked, 2);
  }
  {
    // The handler's loop comes after the body's (the table is sorted by top block afterwards).
    Method m(w.method("LoopShapes", "loopInCatch"));
    ASSERT_EQ(m.run([&] { return bytecode_optimization(m.mi()); }), 0);
    minfo *mi = m.mi();
    ASSERT_EQ(mi->n_loop, 2u);
    EXPECT_FALSE(mi->linfo[0]->outermost->header->flags & BB_FROM_HANDLER);
    EXPECT_TRUE(mi->linfo[1]->outermost->header->flags & BB_FROM_HANDLER);
  }
  {
    Method m(w.method("LoopEntries", "midEntry"));
    ASSERT_EQ(m.run([&] { return bytecode_optimization(m.mi()); }), 0);
    ASSERT_EQ(m.mi()->n_loop, 1u);
    EXPECT_TRUE(m.mi()->linfo[0]->flags & LI_FLAT);
  }
}

struct IdiomShape {
  const char *name;
  unsigned op;
  int subop;
  bool present;
};

// A row with present set to false demands that the operation be absent. The subop of -1 leaves the
// suboperation open for the conditional moves.
const IdiomShape kIdiomShapes[] = {
    {"notZero", OPC_IOP1, OPU_NOT, true},        {"notEqual", OPC_IOP1, OPU_NOT, false},
    {"max", OPC_IOP2, OPB_MAX, true},            {"min", OPC_IOP2, OPB_MIN, true},
    {"storedMax", OPC_IOP2, OPB_MAX, true},      {"abs", OPC_IOP1, OPU_ABS, true},
    {"absOtherSide", OPC_IOP1, OPU_ABS, true},   {"longAbs", OPC_LOP1, OPU_ABS, true},
    {"longAbsZeroFirst", OPC_LOP1, OPU_ABS, true}, {"longMax", OPC_LOP2, OPB_MAX, true},
    {"floatAbs", OPC_FOP1, OPU_ABS, false},      {"floatMaxG", OPC_FOP2, OPB_MAX, false},
    {"floatMaxL", OPC_FOP2, OPB_MAX, false},     {"doubleAbs", OPC_DOP1, OPU_ABS, false},
    {"doubleMin", OPC_DOP2, OPB_MIN, false},     {"refChoice", OPC_ACMOVE_I, -1, true},
    {"longChoice", OPC_LCMOVE_I, -1, false},
};

TEST(LoopsVm, JavacIdioms) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  for (const IdiomShape &s : kIdiomShapes) {
    SCOPED_TRACE(s.name);
    MethodBlock *mb = w.method("LoopShapes", s.name);
    ASSERT_NE(mb, nullptr);
    Method m(mb);
    ASSERT_EQ(m.result, 0);
    minfo *mi = m.mi();
    // The idioms change the graph and leave the depth-first order to be rebuilt.
    ASSERT_EQ(m.run([&] {
      eliminate_unreachable_bb_by_dfs_search(mi);
      check_and_replace_ideom_pattern(mi);
      return regenerate_dfs_list(mi) ? 0 : 1;
    }), 0);
    EXPECT_EQ(has_op(mi, s.op, s.subop), s.present);
    EXPECT_EQ(mi->n_code, live_code(mi));
    EXPECT_EQ(check_block_graph(mi), "");
    // The float and double diamonds keep their compare and both arms.
    if (!s.present && s.op != OPC_IOP1 && s.op != OPC_LCMOVE_I) {
      EXPECT_TRUE(has_op(mi, s.op == OPC_FOP1 || s.op == OPC_FOP2 ? OPC_FCMP2 : OPC_DCMP2));
    }
    // Dumps are kept for the rewritten methods, with floatMaxG as the one sample of a diamond left
    // alone.
    if (s.present || !strcmp(s.name, "floatMaxG")) EXPECT_GOLDEN(std::string("loopvm_idiom_") + s.name, vmworld_normalised(dump_block_graph(mi)));
  }
  // The and-chain is offered to the short-circuit transformation.
  Method m(w.method("LoopShapes", "andChain"));
  ASSERT_EQ(m.result, 0);
  // The counter is global to the program and has grown during the rows above, so it is cleared
  // right before the pass under test.
  sceval_offers = 0;
  ASSERT_EQ(m.run([&] {
    check_and_replace_ideom_pattern(m.mi());
    return 0;
  }), 0);
  // Proves that the chain was offered, not that the transformation accepted it.
  EXPECT_GE(sceval_offers, 1u);
}

// ---------------------------------------------------------------------------------------------
// Every method of the class library and the fixtures: the front end, then the passes one by one
// with the graph checker after each.

TEST(LoopsVm, SmokeRun) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  uint32_t methods = 0, loops = 0, refused_loops = 0;
  // Failures are gathered here instead of asserted on the spot, so one bad method does not hide
  // those after it.
  std::string unexpected;
  for (ClassBlock *cb : w.classes)
    for (int i = 0; i < cb->n_methods; i++) {
      MethodBlock *mb = &cb->methods[i];
      if (!has_code(mb)) continue;
      Method m(mb);
      if (m.left || m.result != 0) continue;  // the front end's own refusals
      methods++;
      minfo *mi = m.mi();
      std::string key = std::string(cb->name) + "." + mb->name + mb->signature;
      // Returns true when the graph is sound and the code count matches. A false result makes the
      // caller drop the method, because later passes would only repeat damage already reported.
      auto check = [&](const char *pass) {
        std::string g = check_block_graph(mi);
        if (mi->n_code != live_code(mi)) g += "n_code " + std::to_string(mi->n_code) + " live " + std::to_string(live_code(mi)) + "\n";
        if (!g.empty()) unexpected += key + " after " + pass + ":\n" + g;
        return g.empty();
      };
      int r = m.run([&] { return eliminate_unreachable_bb_by_dfs_search(mi) ? 0 : 1; });
      // Only a negative result is a failure here; a plain 1 goes on to the graph check.
      if (r < 0) { unexpected += key + ": unreachable-block removal left\n"; continue; }
      if (!check("unreachable")) continue;
      // Methods of three blocks or fewer skip the idiom pass and its rebuild.
      if (mi->n_bb > 3) {
        r = m.run([&] {
          check_and_replace_ideom_pattern(mi);
          return regenerate_dfs_list(mi) ? 0 : 1;
        });
        if (r != 0) { unexpected += key + ": idioms left with " + std::to_string(r) + "\n"; continue; }
        if (!check("idioms")) continue;
      }
      r = m.run([&] { return construct_loops(mi); });
      if (r != 0) {
        // Loop construction may give the method up; it must not leave through a failure exit.
        refused_loops++;
        if (r < 0) unexpected += key + ": loop construction left with " + std::to_string(r) + "\n";
        continue;
      }
      if (!check("loops")) continue;
      std::string shape = loop_shape(mi);
      if (!shape.empty()) { unexpected += key + ":\n" + shape; continue; }
      loops += mi->n_loop;
      // The special entry block is requested only after the driver has returned 0. The result is 0
      // when both succeed and 1 when either gives up.
      r = m.run([&] { return bytecode_optimization_driver(mi) || alloc_a_special_entry_bbattr(mi); });
      if (r != 0) { unexpected += key + ": driver gave up with " + std::to_string(r) + "\n"; continue; }
      if (!check("driver")) continue;
      r = m.run([&] { remove_nop(mi); return 0; });
      if (!check("remove_nop")) continue;
      // The free list is threaded through the first word of each free record. A record found both
      // there and in a block could be handed out again while still in use.
      std::set<const cattr *> freed;
      for (const cattr *c = mi->cattr_free; c; c = *(cattr *const *)c) freed.insert(c);
      for (uint32_t b = 0; b < mi->n_bb; b++)
        for (uint32_t k = 0; k < mi->bbattr[b]->n_cattr; k++)
          if (freed.count(mi->bbattr[b]->cattr[k])) unexpected += key + ": a used record is free\n";
      // A merge makes the depth-first list stale, so it is rebuilt first and the loop table is
      // then purged of blocks that are gone. Without a merge neither step is needed.
      r = m.run([&] {
        int merged = 0;
        if (bb_straightening(mi, 1, &merged)) return 1;
        if (merged && !regenerate_dfs_list(mi)) return 1;
        if (merged && mi->n_loop && !eliminate_unreachable_bb_from_loop_table(mi)) return 1;
        return 0;
      });
      if (r != 0) { unexpected += key + ": straightening failed with " + std::to_string(r) + "\n"; continue; }
      check("straightening");
    }
  EXPECT_EQ(unexpected, "");
  // The lower bounds keep the run from passing on an empty or barely loaded class list.
  EXPECT_GT(methods, 1000u);
  EXPECT_GT(loops, 100u);
  // A loop construction that gives up with a positive result adds nothing to unexpected, but it
  // still fails the run here.
  EXPECT_EQ(refused_loops, 0u);
  printf("loops smoke run: %u methods, %u loops\n", methods, loops);
}

}  // namespace
