// The prescan and the stack-effect tables over real class files: every method of the class
// library and of the javac (and jasmin) fixtures, loaded and resolved by our VM, checked against
// independent oracles:
//   - the instruction starts the prescan finds are the offsets the JDK's javap -c prints, and
//     n_code is their count;
//   - a depth walk over the prescan's blocks with jit_opc_spec and the variable stack-size queries
//     never underflows, agrees at every join and peaks at exactly the class file's max_stack;
//   - the only methods the prescan refuses are those with the constructs it does not take, as
//     javap shows them (invokedynamic, ldc of a class constant, static or special calls of
//     interface methods).
// The fixtures' summaries are also kept as golden dumps, and the call kinds of a javac hierarchy
// are checked by name.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <sstream>

#include "bytecode_method.h"
#include "frontend/bytecode_reader.h"
#include "frontend/call_sites.h"
#include "frontend/stack_effect.h"
#include "support/vm_world.h"
#include "vm_boot.h"

namespace {

struct Listed {
  std::string marks;
  std::vector<uint32_t> offsets;
};

// "<class> <name><desc> <marks> <offsets...>" lines of javap_listing.py.
std::map<std::string, Listed> read_listing(const std::string &path, std::vector<std::string> *classes) {
  std::map<std::string, Listed> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string cls, method, marks;
    s >> cls >> method >> marks;
    if (cls.empty()) continue;
    Listed l;
    l.marks = marks;
    uint32_t off;
    while (s >> off) l.offsets.push_back(off);
    out[cls + "." + method] = l;
    if (classes && (classes->empty() || classes->back() != cls)) classes->push_back(cls);
  }
  return out;
}

std::string key_of(const MethodBlock *mb) {
  return std::string(mb->clazz->name) + "." + mb->name + mb->signature;
}

// The loaded world: the class library and the fixtures, loaded by the VM; every pool resolved
// except those of the fixture classes whose name begins with "Unresolved".
struct World {
  std::map<std::string, Listed> listing;
  std::vector<std::string> library, fixtures;
  std::vector<ClassBlock *> classes;
  std::vector<std::string> load_errors;
  bool booted = false;

  World() {
    listing = read_listing(ORACLE_CLASSLIB_LISTING, &library);
    auto fx = read_listing(ORACLE_FIXTURE_LISTING, &fixtures);
    listing.insert(fx.begin(), fx.end());
    // Interfaces and classes without code have no listed method; take every class file name.
    fixtures = class_files(ORACLE_FIXTURE_CLASSES);
    library = class_files(VM_TEST_CLASSLIB);
    if (!vmtest::boot_vm()) return;
    booted = true;
    vmtest::on_vm([&](ExecEnv *ee) {
      for (auto *names : {&library, &fixtures}) vmworld_load(ee, *names, &classes, &load_errors);
      // Strings stay unresolved here.
      vmworld_resolve_pools(ee, classes, VMWORLD_MEMBER_TAGS & ~(1u << CONSTANT_String),
                            [](ClassBlock *cb) { return strncmp(cb->name, "Unresolved", 10) == 0; });
    });
    // The compiler's view of the VM for these classes.
    vmworld_set_compiler_view(bct::is_special_super_call);
    bct::environment();
  }

  static std::vector<std::string> class_files(const std::string &dir) {
    std::vector<std::string> out;
    vmworld_list_classes(dir, &out);
    std::sort(out.begin(), out.end());
    return out;
  }

  ClassBlock *find(const std::string &name) const {
    for (ClassBlock *cb : classes)
      if (name == cb->name) return cb;
    return nullptr;
  }
  MethodBlock *method(const std::string &cls, const std::string &name, const std::string &desc) const {
    ClassBlock *cb = find(cls);
    for (int i = 0; cb && i < cb->n_methods; i++)
      if (name == cb->methods[i].name && desc == cb->methods[i].signature) return &cb->methods[i];
    return nullptr;
  }
};

World &world() {
  static World w;
  return w;
}

// A compile context for mb, with the names of its pool's unresolved member entries remembered as
// call-graph pre-resolution would, and the root analysis the front end starts with (the prescan,
// then the loop marks of the call sites).
struct Scan {
  bct::Compile c;
  int result;
  explicit Scan(MethodBlock *mb) : c(mb) {
    uint64_t *cp = mb->clazz->constantpool;
    for (uint64_t i = 1; cp && i < cp_count(cp); i++) {
      uint8_t tag = cp_tags(cp)[i] & 0x7f;
      if (!(cp[i] & 1)) continue;
      if (tag == CONSTANT_Fieldref) c.remember_field(int(i));
      if (tag == CONSTANT_Methodref || tag == CONSTANT_InterfaceMethodref) c.remember_method(int(i));
    }
    result = -1;
    int code = bg_guarded([&] { result = analyze_root_method(c.mis, c.mi); });
    if (code) result = -100 - code;
  }
};

bool has_code(const MethodBlock *mb) {
  return mb->code_length > 0 && !(mb->access & (ACC_NATIVE | ACC_ABSTRACT));
}

std::string join(const std::vector<uint32_t> &v) {
  std::string s;
  for (uint32_t x : v) s += (s.empty() ? "" : " ") + std::to_string(x);
  return s.empty() ? "-" : s;
}

// The operand-stack depth over the prescan's blocks; "" when it never underflows, agrees at every
// join and peaks at max_stack.
std::string depth_walk(MethodBlock *mb, MIsinfoT *mis, minfo *mi) {
  const uint8_t *code = mb->code;
  uint32_t len = mb->code_length;
  ClassBlock *cb = mb->clazz;
  uint64_t *cp = cb->constantpool;
  const uint8_t *tags = cp_tags(cp);
  std::vector<int> entry(len + 1, -1);
  std::vector<uint32_t> work;
  std::string err;
  auto reach = [&](int64_t pc, int d) {
    if (pc < 0 || pc >= int64_t(len)) {
      err = "target outside the code";
      return;
    }
    if (entry[pc] < 0) {
      entry[pc] = d;
      work.push_back(uint32_t(pc));
    } else if (entry[pc] != d) {
      err = "depth " + std::to_string(d) + " meets " + std::to_string(entry[pc]) + " at pc " +
            std::to_string(pc);
    }
  };
  reach(0, 0);
  for (unsigned i = 0; i < mb->exception_table_length; i++) reach(mb->exception_table[i].handler_pc, 1);
  int peak = 0;
  while (!work.empty() && err.empty()) {
    uint32_t pc = work.back();
    work.pop_back();
    int d = entry[pc];
    for (;;) {
      bc_word w = jit_read_bytecode(code, pc, len, nullptr);
      unsigned op = w.op();
      int pops = jit_opc_spec[op].pops, pushes = jit_opc_spec[op].pushes;
      if (pops < 0) pops = get_pop_stack_size_for_variable_stack_size(w.b, code + pc, cp, tags, cb, mi);
      if (pushes < 0) pushes = get_push_stack_size_for_variable_stack_size(w.b, cp, tags, cb, mi);
      if (pops < 0 || pushes < 0) return std::string("no stack effect for ") + opnames[op] + " at pc " + std::to_string(pc);
      d -= pops;
      if (d < 0) return "underflow at pc " + std::to_string(pc);
      d += pushes;
      if (d > peak) peak = d;
      uint32_t size = bc_insn_length(code, pc, len, op);
      if (size == 0) return "no length at pc " + std::to_string(pc);
      bool ends = false;
      if (bc_is_cond_branch(op)) {
        reach(int64_t(pc) + bc_s16(code + pc + 1), d);
      } else if (op == opc_goto || op == opc_goto_w) {
        reach(int64_t(pc) + (op == opc_goto ? bc_s16(code + pc + 1) : bc_s32(code + pc + 1)), d);
        ends = true;
      } else if (bc_is_switch(op)) {
        bc_switch s;
        bc_decode_switch(code, pc, len, op, &s);
        reach(int64_t(pc) + bc_switch_default(code, &s), d);
        for (uint32_t i = 0; i < s.n_targets; i++) reach(int64_t(pc) + bc_switch_target(code, &s, op, i), d);
        ends = true;
      } else if (bc_is_return(op) || op == opc_athrow) {
        ends = true;
      } else if (op == opc_jsr || op == opc_jsr_w || op == opc_ret) {
        return "subroutine at pc " + std::to_string(pc);
      }
      if (!err.empty()) return err;
      uint32_t next = pc + size;
      if (ends || next >= len) break;
      if (mis_bit(mis->leaders, next)) {
        reach(next, d);
        break;
      }
      pc = next;
    }
  }
  if (!err.empty()) return err;
  if (peak != mb->maxstack)
    return "peak " + std::to_string(peak) + ", max_stack " + std::to_string(mb->maxstack);
  return "";
}

// One line per disagreement; at most `limit` lines are kept, with the count of the rest.
struct Findings {
  std::vector<std::string> lines;
  size_t total = 0;
  void add(const std::string &s) {
    if (lines.size() < 30) lines.push_back(s);
    total++;
  }
  std::string text() const {
    std::string s;
    for (auto &l : lines) s += l + "\n";
    if (total > lines.size()) s += "... and " + std::to_string(total - lines.size()) + " more\n";
    return s;
  }
};

class Oracle : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world().booted) << "cannot boot the VM from " VM_TEST_CLASSLIB;
  }
};

TEST_F(Oracle, EveryClassLoads) {
  World &w = world();
  EXPECT_TRUE(w.load_errors.empty()) << w.load_errors.size() << " classes failed, first "
                                     << w.load_errors[0];
  EXPECT_GT(w.library.size(), 100u);
  EXPECT_NE(w.find("CallKinds"), nullptr);
}

void check_methods(const std::vector<ClassBlock *> &classes, size_t *checked, size_t *refused) {
  World &w = world();
  Findings f;
  for (ClassBlock *cb : classes) {
    for (int i = 0; i < cb->n_methods; i++) {
      MethodBlock *mb = &cb->methods[i];
      if (!has_code(mb)) continue;
      auto it = w.listing.find(key_of(mb));
      if (it == w.listing.end()) {
        f.add(key_of(mb) + ": not in the javap listing");
        continue;
      }
      const Listed &l = it->second;
      Scan s(mb);
      ++*checked;
      bool refuse = l.marks != "-";
      bool indy = l.marks.find("indy") != std::string::npos;
      bool marked = (mb->jit_flags & MBJ_NOT_INLINABLE) == MBJ_NOT_INLINABLE;
      if (s.result != (refuse ? 1 : 0) || marked != refuse)
        f.add(key_of(mb) + ": result " + std::to_string(s.result) + (marked ? " marked" : "") +
              ", javap marks " + l.marks);
      if (refuse) ++*refused;
      if (!indy) {
        std::string got = bct::pcs(s.c.mis->insns, uint32_t(mb->code_length) + 1);
        if (got != join(l.offsets)) f.add(key_of(mb) + ": instruction starts " + got + ", javap " + join(l.offsets));
      }
      if (s.result == 0) {
        if (uint32_t(s.c.mis->n_code) != l.offsets.size())
          f.add(key_of(mb) + ": n_code " + std::to_string(s.c.mis->n_code) + ", javap " +
                std::to_string(l.offsets.size()));
        // The stack effects of calls need the resolved pool.
        if (strncmp(cb->name, "Unresolved", 10) != 0) {
          std::string depth = depth_walk(mb, s.c.mis, s.c.mi);
          if (!depth.empty()) f.add(key_of(mb) + ": " + depth);
        }
      }
    }
  }
  EXPECT_EQ(f.total, 0u) << f.text();
}

TEST_F(Oracle, ClassLibraryMethods) {
  World &w = world();
  std::vector<ClassBlock *> lib;
  for (ClassBlock *cb : w.classes)
    if (std::find(w.library.begin(), w.library.end(), cb->name) != w.library.end()) lib.push_back(cb);
  size_t checked = 0, refused = 0;
  check_methods(lib, &checked, &refused);
  EXPECT_GT(checked, 1000u);
  // The refusals are the documented ones and few.
  EXPECT_LT(refused * 10, checked);
}

TEST_F(Oracle, FixtureMethods) {
  World &w = world();
  std::vector<ClassBlock *> fx;
  for (const std::string &n : w.fixtures)
    if (ClassBlock *cb = w.find(n)) fx.push_back(cb);
  size_t checked = 0, refused = 0;
  check_methods(fx, &checked, &refused);
  EXPECT_GT(checked, 30u);
  EXPECT_EQ(refused, 3u);  // Lambdas.run, ClassLiterals.literal, ClassLiterals.lockOnClass
}

// Golden dumps of every fixture method's summary, one file per fixture class.
TEST_F(Oracle, FixtureSummaries) {
  World &w = world();
  for (const std::string &n : w.fixtures) {
    ClassBlock *cb = w.find(n);
    ASSERT_NE(cb, nullptr) << n;
    std::string text;
    for (int i = 0; i < cb->n_methods; i++) {
      MethodBlock *mb = &cb->methods[i];
      if (!has_code(mb)) continue;
      Scan s(mb);
      text += bct::summary_text(s.c.mis, s.result);
    }
    if (!text.empty()) EXPECT_GOLDEN("prescan_" + n, text);
  }
}

// The call kinds of a javac hierarchy, in bytecode order.
TEST_F(Oracle, CallKindsOfAJavacHierarchy) {
  World &w = world();
  MethodBlock *mb = w.method("CallKinds", "calls", "(LBase;LLeaf;LGreeter;Ljava/lang/Object;)V");
  ASSERT_NE(mb, nullptr);
  Scan s(mb);
  ASSERT_EQ(s.result, 0);
  struct Expect { int kind; const char *target; } rows[] = {
      {1, "Base.s()V"},                   // static
      {4, "CallKinds.q()V"},              // private
      {4, "Base.f()V"},                   // final method
      {4, "Leaf.m()V"},                   // final class
      {4, "Base.m()V"},                   // super.m(): javac names the direct superclass
      {4, "Base.<init>()V"},              // constructor
      {9, "java/lang/Object.hashCode()I"},  // a method of Object
      {6, "Base.m()V"},                   // plain virtual
      {11, "Greeter.greet()Ljava/lang/String;"},  // interface
  };
  milist *r = s.c.mis->callee;
  for (auto &e : rows) {
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(int(r->flags & MIL_KIND_MASK), e.kind) << e.target;
    ASSERT_EQ(r->flags & MIL_TARGET_MASK, MIL_TARGET_MB) << e.target;
    EXPECT_EQ(key_of(static_cast<MethodBlock *>(r->target)), e.target);
    r = r->next;
  }
  EXPECT_EQ(r, nullptr);
  // Through a pool the VM has not resolved: the interface call keeps no target (10); String's
  // method is found in the preloaded class by name.
  MethodBlock *u = w.method("UnresolvedCalls", "length", "(LGreeter;Ljava/lang/String;)I");
  ASSERT_NE(u, nullptr);
  Scan su(u);
  ASSERT_EQ(su.result, 0);
  std::vector<int> kinds;
  for (milist *x = su.c.mis->callee; x; x = x->next) kinds.push_back(int(x->flags & MIL_KIND_MASK));
  EXPECT_EQ(kinds, (std::vector<int>{10, 4, 1}));
  EXPECT_TRUE((su.c.mis->attr & MIS_UNRESOLVED) == MIS_UNRESOLVED);
}

// A super call naming the grandparent's method (jasmin) while the parent overrides it: kind 5,
// the parent's method-table entry, and the named method's index.
TEST_F(Oracle, SuperCallSelectsTheSuperclassTableEntry) {
  World &w = world();
  MethodBlock *caller = w.method("Grand", "callsGrandparent", "()V");
  MethodBlock *named = w.method("Base", "m", "()V");
  MethodBlock *mid = w.method("Mid", "m", "()V");
  ASSERT_NE(caller, nullptr) << "the jasmin fixtures were not assembled";
  ASSERT_TRUE(named && mid);
  Scan s(caller);
  ASSERT_EQ(s.result, 0);
  ASSERT_NE(s.c.mis->callee, nullptr);
  EXPECT_EQ(int(s.c.mis->callee->flags & MIL_KIND_MASK), INVOKE_SUPER);
  EXPECT_EQ(s.c.mis->callee->target, mid);
  int resolved = 1, mt = -1;
  MethodBlock *t = named;
  EXPECT_EQ(get_invoke_op(opc_invokespecial, &resolved, caller, &t, &mt), INVOKE_SUPER);
  EXPECT_EQ(t, mid);
  EXPECT_EQ(mt, int(named->mt_index));
}

// A lambda (invokedynamic) fails the scan at once and marks the method not inlinable.
TEST_F(Oracle, LambdaRefusedPromptly) {
  World &w = world();
  MethodBlock *mb = w.method("Lambdas", "run", "(I)I");
  ASSERT_NE(mb, nullptr);
  auto scan = std::async(std::launch::async, [mb] {
    bct::environment();
    Scan s(mb);
    return s.result;
  });
  if (scan.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the prescan of a method with invokedynamic does not end";
    std::_Exit(1);
  }
  EXPECT_EQ(scan.get(), 1);
  EXPECT_EQ(mb->jit_flags & MBJ_NOT_INLINABLE, MBJ_NOT_INLINABLE);
  MethodBlock *plain = w.method("Lambdas", "plain", "(I)I");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(Scan(plain).result, 0);
}

// A class literal (ldc of a Class constant) fails the scan and marks the method not inlinable; a
// monitor on an object instead of the class is taken.
TEST_F(Oracle, ClassLiteralRefused) {
  World &w = world();
  for (auto [n, desc] : {std::pair{"literal", "()Ljava/lang/Class;"}, std::pair{"lockOnClass", "(I)I"}}) {
    MethodBlock *mb = w.method("ClassLiterals", n, desc);
    ASSERT_NE(mb, nullptr) << n;
    EXPECT_EQ(Scan(mb).result, 1) << n;
    EXPECT_EQ(mb->jit_flags & MBJ_NOT_INLINABLE, MBJ_NOT_INLINABLE) << n;
  }
  MethodBlock *plain = w.method("ClassLiterals", "lockOnObject", "(Ljava/lang/Object;I)I");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(Scan(plain).result, 0);
}

// The VM keeps a zeroed profile-trace area before every method's code: enough bytes for the last
// code word's field at the published registry unit.
TEST_F(Oracle, ZeroedTraceAreaBeforeEveryMethod) {
  World &w = world();
  uint32_t u = PROFILE_TRACE_REGISTRY_UNIT;
  Findings f;
  for (ClassBlock *cb : w.classes) {
    for (int i = 0; i < cb->n_methods; i++) {
      MethodBlock *mb = &cb->methods[i];
      if (!has_code(mb)) continue;
      uint64_t bytes = (((uint64_t(mb->code_length) - 1) / 4 << u) + 8) / 8;
      for (uint64_t b = 1; b <= bytes; b++)
        if (mb->code[-int64_t(b)] != 0) {
          f.add(key_of(mb) + ": byte " + std::to_string(b) + " before the code is not zero");
          break;
        }
    }
  }
  EXPECT_EQ(f.total, 0u) << f.text();
}

}  // namespace
