// The registration of call sites with its restriction cascade and tiny test, the extra code
// counts, and the stop lists. Sites are registered through the hook the prescan calls, for
// hand-made callees.
#include <gtest/gtest.h>

#include <cstring>

#include "bytecode_method.h"
#include "frontend/call_sites.h"
#include "host/compile_locked.h"
#include "host/options.h"
#include "inliner/checks.h"
#include "inliner/native_methods.h"
#include "inliner/trivial.h"

namespace {

using Bytes = std::vector<uint8_t>;

void reset_options() {
  memset(hashTbl, 0, sizeof hashTbl);
  optionsSet[0] = optionsSet[1] = 0;
  methodSpecificOptions = 0;
  availableHash = unavailableHash = nullptr;
  availableString = unavailableString = nullptr;
}

// The library classes the special branches look for, made by hand: java/lang/Class with the
// reflective methods, java/lang/ClassLoader and java/lang/Math.
struct Library {
  ClassBlock *klass, *loader, *math;
  MethodBlock *forName, *newInstance, *callerLoader, *abs;
  ClassBlock *klass_ptr;
  Library() {
    bct::environment();
    reset_native_method_caches_for_tests();
    klass = bct::new_class("java/lang/Class");
    loader = bct::new_class("java/lang/ClassLoader");
    math = bct::new_class("java/lang/Math");
    MethodBlock *arr = bct::set_methods(
        klass, {bct::new_method(klass, "forName", "(Ljava/lang/String;ZLjava/lang/Object;)Ljava/lang/Class;",
                                ACC_PUBLIC | ACC_STATIC, Bytes(12, opc_nop)),
                bct::new_method(klass, "forName", "(Ljava/lang/String;)Ljava/lang/Class;", ACC_PUBLIC | ACC_STATIC,
                                Bytes(12, opc_nop)),
                bct::new_method(klass, "forName0", "(Ljava/lang/String;ZLjava/lang/Class;)Ljava/lang/Class;",
                                ACC_PRIVATE | ACC_STATIC | ACC_NATIVE, {}),
                bct::new_method(klass, "newInstance", "()Ljava/lang/Object;", ACC_PUBLIC, Bytes(12, opc_nop)),
                bct::new_method(klass, "newInstance1", "(Ljava/lang/Class;Ljava/lang/Class;)Ljava/lang/Object;",
                                ACC_PRIVATE, Bytes(12, opc_nop))});
    forName = &arr[1];
    newInstance = &arr[3];
    callerLoader = &bct::set_methods(loader, {bct::new_method(loader, "getCallerClassLoader",
                                                              "()Ljava/lang/ClassLoader;", ACC_STATIC,
                                                              Bytes(12, opc_nop))})[0];
    abs = &bct::set_methods(math, {bct::new_method(math, "abs", "(I)I", ACC_PUBLIC | ACC_STATIC, Bytes(12, opc_nop))})[0];
    klass_ptr = klass;
    vamo_classJavaLangClass = reinterpret_cast<void **>(&klass_ptr);
  }
};

Library &library() {
  static Library l;
  return l;
}

// A compilation of root R.m with its request; register() calls the hook for one site.
struct Sites {
  ClassBlock *cb;
  MethodBlock *root;
  crinfo request{};
  bct::Compile c;
  explicit Sites(uint32_t opt0 = 0, const char *root_class = "R")
      : cb(bct::new_class(root_class)),
        root(bct::new_method(cb, "m", "()V", ACC_PUBLIC | ACC_STATIC, {opc_return})),
        c(root) {
    library();
    request.mb = root;
    request.options[0] = opt0;
    c.mi->crinfo = &request;
  }
  milist *site(MethodBlock *callee, int kind, uint32_t pc = 0) {
    milist *r = nullptr;
    EXPECT_EQ(bg_guarded([&] {
                r = check_and_register_invocation_common_info(c.mi, c.mis, 1, callee, callee->clazz->name, callee->name,
                                                              callee->signature, kind, pc, 0, 0, 0);
              }),
              0);
    return r;
  }
};

// A callee of class `cls` with `length` bytes of code, recognised as the class-load hook does.
MethodBlock *callee(const char *cls, uint16_t access, Bytes code, const char *sig = "()V") {
  ClassBlock *cb = bct::new_class(cls);
  bct::Pool(cb).finish();
  MethodBlock *m = bct::new_method(cb, "c", sig, access, code);
  m->jit_flags = trivMatchingTrivialInvokers(cb, m);
  return m;
}
Bytes long_code(size_t n) {
  Bytes b(n, opc_nop);
  b.back() = opc_return;
  return b;
}

TEST(Registration, ExplanationsAndMarks) {
  Library &lib = library();
  const uint16_t S = ACC_PUBLIC | ACC_STATIC;
  struct Case {
    const char *what;
    MethodBlock *callee;
    int kind;
    uint32_t opt0;
    uint32_t explanation;
    uint32_t flags_set, flags_clear, flags2_set;
  } cases[] = {
      {"trivial static callee", callee("A", S, {opc_return}), INVOKE_STATIC, 0, 26,
       MIL_TRIVIAL | MIL_TINY | MIL_TINY_EXTRA | MIL_BINDABLE, MIL_CANDIDATE, MIL2_TRIVIAL_ON_CATTR | MIL2_SPECIAL},
      {"trivial instance callee", callee("A", ACC_PUBLIC, {opc_iconst_1, opc_ireturn}, "()I"), INVOKE_DIRECT, 0,
       26, MIL_TRIVIAL | MIL_TINY | MIL_TINY_EXTRA | MIL_CLASS_NONVIRTUAL, MIL_CANDIDATE, MIL2_TRIVIAL_ON_CATTR},
      {"a tiny callee passes", callee("A", S, long_code(20)), INVOKE_STATIC, 0, 0, MIL_TINY | MIL_INLINABLE_MARKS,
       MIL_TRIVIAL, MIL2_SPECIAL},
      {"a callee that fits passes", callee("A", S, long_code(100)), INVOKE_STATIC, 0, 0, MIL_INLINABLE_MARKS,
       MIL_TINY, MIL2_SPECIAL},
      {"NMI_STATIC", callee("A", S, long_code(100)), INVOKE_STATIC, 0x2, 2, 0, MIL_INLINABLE_MARKS, MIL2_SPECIAL},
      {"NMI_NONVIRTUAL", callee("A", ACC_PUBLIC, long_code(100)), INVOKE_DIRECT, 0x4, 2, 0, MIL_INLINABLE_MARKS,
       MIL2_SPECIAL},
      {"Class.forName", lib.forName, INVOKE_STATIC, 0, 22, 0, 0, MIL2_SPECIAL | MIL2_FORNAME},
      {"Class.newInstance", lib.newInstance, INVOKE_DIRECT, 0, 23, 0, 0, MIL2_SPECIAL | MIL2_NEWINSTANCE},
      {"getCallerClassLoader", lib.callerLoader, INVOKE_STATIC, 0, 24, MIL_NEEDS_FRAME, MIL_CANDIDATE,
       MIL2_SPECIAL | MIL2_CALLER_LOADER},
      {"Math.abs(I)I", lib.abs, INVOKE_STATIC, 0, 25, 0, MIL_INLINABLE_MARKS, MIL2_SPECIAL | 1},
      {"special not resolvable", callee("A", ACC_PUBLIC, long_code(100)), INVOKE_SPECIAL_UNKNOWN, 0, 37,
       MIL_CLASS_NONVIRTUAL, MIL_INLINABLE_MARKS, 0},
      {"synchronized under NMI_SYNC", callee("A", S | ACC_SYNCHRONIZED, long_code(100)), INVOKE_STATIC, 0x40000,
       44, MIL_SYNCHRONIZED, MIL_CANDIDATE, MIL2_SPECIAL},
      {"too large", callee("A", S, long_code(600)), INVOKE_STATIC, 0, 49, 0, MIL_CANDIDATE, MIL2_SPECIAL},
      {"native", callee("A", S | ACC_NATIVE, {}), INVOKE_STATIC, 0, 53, 0, MIL_CANDIDATE, MIL2_SPECIAL},
      {"abstract", callee("A", ACC_PUBLIC | ACC_ABSTRACT, {}), INVOKE_DIRECT, 0, 54, 0, MIL_CANDIDATE,
       MIL2_SPECIAL},
      {"MyException passes", callee("MyException", S, long_code(100)), INVOKE_STATIC, 0, 0, MIL_INLINABLE_MARKS,
       0, 0},
      {"java/io/IOException", callee("java/io/IOException", S, long_code(100)), INVOKE_STATIC, 0, 31, 0,
       MIL_CANDIDATE, 0},
      {"java/security class", callee("java/security/Key", S, long_code(100)), INVOKE_STATIC, 0, 30, 0,
       MIL_CANDIDATE, 0},
  };
  MethodBlock *with_handler = callee("A", S, long_code(100));
  bct::set_handlers(with_handler, {{0, 1, 2, 0}});
  MethodBlock *off = callee("A", S, long_code(100));
  off->jit_flags |= MBJ_INLINING_OFF2;
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Sites s(k.opt0);
    milist *r = s.site(k.callee, k.kind);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->explanation, k.explanation);
    EXPECT_EQ(r->flags & k.flags_set, k.flags_set) << std::hex << r->flags;
    EXPECT_EQ(r->flags & k.flags_clear, 0u) << std::hex << r->flags;
    EXPECT_EQ(r->flags2 & k.flags2_set, k.flags2_set) << std::hex << r->flags2;
    EXPECT_EQ(s.c.mis->callee, r);
  }
  {
    Sites s(0x80000);
    EXPECT_EQ(s.site(with_handler, INVOKE_STATIC)->explanation, 55u);
    EXPECT_EQ(s.site(off, INVOKE_STATIC)->explanation, 14u);
  }
  // An unresolved callee: its signature text is the target; a Math method found by name (the
  // table exists by now) still becomes its operation.
  {
    Sites s;
    milist *r = nullptr, *m = nullptr;
    ASSERT_EQ(bg_guarded([&] {
                r = check_and_register_invocation_common_info(s.c.mi, s.c.mis, 0, nullptr, "U", "u", "()V",
                                                              INVOKE_STATIC, 0, 0, 0, 0);
                m = check_and_register_invocation_common_info(s.c.mi, s.c.mis, 0, nullptr, "java/lang/Math", "abs",
                                                              "(I)I", INVOKE_STATIC, 3, 0, 0, 0);
              }),
              0);
    EXPECT_EQ(r->explanation, 36u);
    EXPECT_STREQ(static_cast<const char *>(r->target), "()V");
    EXPECT_EQ(r->flags & MIL_TARGET_MASK, 0u);
    EXPECT_EQ(m->explanation, 36u);
    EXPECT_EQ(m->flags2 & MIL2_MATH_INDEX, 1u);
  }
  // java/io/IOException is not refused while everything is compiled.
  jit_Edo_compile = 1;
  {
    Sites s;
    EXPECT_EQ(s.site(callee("java/io/IOException", S, long_code(100)), INVOKE_STATIC)->explanation, 0u);
  }
  jit_Edo_compile = 0;
}

// A trivial site expanded on code attributes adds the attributes of its expansion to the second
// count, a forName site 2; a tiny site with extra code its count to the first.
TEST(Registration, ExtraCodeCounts) {
  Library &lib = library();
  Sites s;
  // A getter whose field is not resolved (not trivial) with the prescan's tiny-by-flag mark: the
  // site needs extra code attributes.
  MethodBlock *plain = callee("A", ACC_PUBLIC, {opc_aload_0, opc_getfield, 0, 1, opc_ireturn}, "(I)I");
  plain->jit_flags |= MBJ_PLAIN_CODE;
  s.site(plain, INVOKE_DIRECT);
  EXPECT_EQ(s.c.mis->n_code_ext[1], 0);
  EXPECT_EQ(s.c.mis->n_code_ext[0], 2);  // not static (+1), a receiver and more (+1)
  s.site(callee("A", ACC_PUBLIC | ACC_STATIC, {opc_iconst_1, opc_ireturn}, "()I"), INVOKE_STATIC);
  EXPECT_EQ(s.c.mis->n_code_ext[1], 3 + 1);  // return2byte, static; its class is not initialised
  s.site(lib.forName, INVOKE_STATIC);
  EXPECT_EQ(s.c.mis->n_code_ext[1], 6);
}

// The code attributes an in-place expansion can write, by kind, synchronisation and static-ness,
// with one more for a class-initialisation check.
TEST(Registration, TrivialExpansionSizes) {
  Sites s;
  const struct {
    Bytes code;
    int plain_static, plain_instance, sync_static, sync_instance;
  } rows[] = {
      {{opc_return}, 1, 1, 3, 5},
      {{opc_iconst_1, opc_ireturn}, 3, 3, 5, 6},
      {{opc_ldc, 1, opc_ireturn}, 2, 2, 4, 6},
      {{opc_getstatic, 0, 1, opc_ireturn}, 3, 3, 4, 6},
      {{opc_iconst_1, opc_putstatic, 0, 1, opc_return}, 3, 5, 5, 7},
      {{opc_aload_0, opc_getfield, 0, 1, opc_ireturn}, 2, 4, 4, 7},
      {{opc_aload_0, opc_iload_1, opc_putfield, 0, 1, opc_return}, 3, 7, 5, 10},
      {{opc_iconst_3, opc_ireturn}, 1, 1, 3, 5},
  };
  for (const auto &r : rows) {
    const int want[4] = {r.plain_static, r.plain_instance, r.sync_static, r.sync_instance};
    const uint16_t access[4] = {ACC_STATIC, 0, ACC_STATIC | ACC_SYNCHRONIZED, ACC_SYNCHRONIZED};
    for (int k = 0; k < 4; k++) {
      // The callee's class is the root's: no class check.
      MethodBlock *m = bct::new_method(s.cb, "t", "()V", access[k], r.code);
      m->jit_flags = trivMatchingTrivialInvokers(s.cb, m);
      EXPECT_EQ(ncode_for_triv_method(m, s.c.mi), want[k]) << int(r.code[0]) << " " << k;
    }
  }
  // A static callee of another, uninitialised class: one more.
  MethodBlock *other = callee("B", ACC_STATIC, {opc_iconst_1, opc_ireturn}, "()I");
  EXPECT_EQ(ncode_for_triv_method(other, s.c.mi), 4);
  other->clazz->status |= CLASS_INITIALIZED;
  EXPECT_EQ(ncode_for_triv_method(other, s.c.mi), 3);
}

// Under NMI_TRIVIAL_BY_CATTR a non-synchronized trivial site gets its marks but is not a
// candidate for the expansion on code attributes; a synchronized one goes on as a plain callee.
// Under NMI_TRIVIAL no site is trivial.
TEST(Registration, TinyTestOptions) {
  MethodBlock *getter = callee("A", ACC_PUBLIC | ACC_STATIC, {opc_iconst_1, opc_ireturn}, "()I");
  MethodBlock *locked = callee("A", ACC_PUBLIC | ACC_STATIC | ACC_SYNCHRONIZED, {opc_iconst_1, opc_ireturn}, "()I");
  {
    Sites s(0x20000);
    milist *r = s.site(getter, INVOKE_STATIC);
    EXPECT_EQ(r->flags & (MIL_TRIVIAL | MIL_TINY | MIL_TINY_EXTRA), MIL_TRIVIAL | MIL_TINY | MIL_TINY_EXTRA);
    EXPECT_FALSE(r->flags2 & MIL2_TRIVIAL_ON_CATTR);
    EXPECT_EQ(r->explanation, 26u);
    milist *q = s.site(locked, INVOKE_STATIC);
    EXPECT_FALSE(q->flags & MIL_TRIVIAL);
    EXPECT_TRUE(q->flags & MIL_TINY);
  }
  {
    Sites s(0x8000);
    milist *r = s.site(getter, INVOKE_STATIC);
    EXPECT_FALSE(r->flags & MIL_TRIVIAL);
    EXPECT_FALSE(r->flags2 & MIL2_TRIVIAL_ON_CATTR);
    EXPECT_EQ(r->flags & MIL_INLINABLE_MARKS, MIL_INLINABLE_MARKS);
  }
  // A callee with the prescan's tiny-by-flag mark.
  MethodBlock *plain = callee("A", ACC_PUBLIC | ACC_STATIC, long_code(100));
  plain->jit_flags |= MBJ_PLAIN_CODE;
  Sites s;
  EXPECT_EQ(s.site(plain, INVOKE_STATIC)->flags & (MIL_TINY_BY_FLAG | MIL_TINY), MIL_TINY_BY_FLAG | MIL_TINY);
  EXPECT_TRUE(plain->jit_flags & MBJ_INLINED_TINY);
}

// The cascade without a site record (the pre-resolution's question).
TEST(Registration, RestrictionsWithoutASite) {
  library();
  MethodBlock caller{};
  crinfo request{};
  MethodBlock root{};
  request.mb = &root;
  MethodBlock *indexof = callee("java/lang/String", ACC_PUBLIC, long_code(100));
  indexof->name = "indexOf";
  EXPECT_EQ(check_common_info_and_restriction_using_mb(indexof, &caller, nullptr, &request, nullptr), 0);
  EXPECT_TRUE(indexof->jit_flags & MBJ_INLINING_OFF);
  MethodBlock *virt = callee("A", ACC_PUBLIC, long_code(100));
  virt->jit_flags |= MBJ_VIRTUAL_CALLS;
  EXPECT_EQ(check_common_info_and_restriction_using_mb(virt, &caller, nullptr, &request, nullptr), 1);
  EXPECT_TRUE(caller.jit_flags & MBJ_VIRTUAL_CALLS);
  request.options[0] = 0x8000000;  // NMI_NESTEDVIRTUAL
  EXPECT_EQ(check_common_info_and_restriction_using_mb(virt, &caller, nullptr, &request, nullptr), 0);
  EXPECT_TRUE(caller.jit_flags & MBJ_INLINING_OFF);
  request.options[0] = 0;
  MethodBlock *large_trivial = callee("A", ACC_PUBLIC, long_code(600));
  large_trivial->jit_flags |= uint64_t(TRIV_GETAFIELD) << 4;
  EXPECT_EQ(check_common_info_and_restriction_using_mb(large_trivial, &caller, nullptr, &request, nullptr), 1);
  MethodBlock *overridden = callee("A", ACC_PUBLIC, long_code(10));
  overridden->jit_flags |= MBJ_MOSTLY_OVERRIDDEN;
  EXPECT_EQ(check_common_info_and_restriction_using_mb(overridden, &caller, nullptr, &request, nullptr), 0);
  // A class of another allocation type while the thread's allocation-class mode is on.
  ClassBlock mine{};
  caller.clazz = &mine;
  MethodBlock *typed = callee("A", ACC_PUBLIC, long_code(10));
  typed->clazz->alloc_type = 1;
  fake_vm_ee()->mode_word = 1;
  EXPECT_EQ(check_common_info_and_restriction_using_mb(typed, &caller, nullptr, &request, nullptr), 0);
  typed->clazz->alloc_type = 3;
  EXPECT_EQ(check_common_info_and_restriction_using_mb(typed, &caller, nullptr, &request, nullptr), 1);
  fake_vm_ee()->mode_word = 0;
}

// ---- The stop lists (they change the process's option store: these tests come last) ----

struct StopCase {
  const char *options;
  const char *root_class, *target_class;
  bool disabled;
  const char *stderr_text;
};

TEST(RegistrationOptions, StopLists) {
  const StopCase cases[] = {
      {"NINLINING_ROOT_MB{R}{m}", "R", "A", true, ""},
      {"NINLINING_ROOT_MB{R}{m}", "Q", "A", false, ""},
      {"NINLINING_TARGET_MB(verbose){A}{c}", "Q", "A", true,
       "Q m ()V <=X<= A c ()V\n=============> Inlining disabled by user\n"},
      {"NINLINING_TARGET_MB(verbose){A}{c}", "Q", "B", false, "Q m ()V <=X<= B c ()V\n"},
      {"NINLINING_ROOT_MB{R}{m}:NINLINING_TARGET_MB{A}{c}", "R", "A", true, ""},
      {"NINLINING_ROOT_MB{R}{m}:NINLINING_TARGET_MB{A}{c}", "R", "B", false, ""},
      {"NINLINING_ROOT_MB(verbose){R}{m}:NINLINING_TARGET_MB{A}{c}", "Q", "A", false, "Q m ()V <=X<= A c ()V\n"},
  };
  for (const StopCase &k : cases) {
    SCOPED_TRACE(std::string(k.options) + " " + k.root_class + " " + k.target_class);
    reset_options();
    bct::environment();
    setCompileOptions(k.options);
    Sites s(0, k.root_class);
    MethodBlock *t = callee(k.target_class, ACC_PUBLIC | ACC_STATIC, long_code(100));
    testing::internal::CaptureStderr();
    milist *r = s.site(t, INVOKE_STATIC);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), k.stderr_text);
    EXPECT_EQ(r->explanation, k.disabled ? 2u : 0u);
    EXPECT_EQ((r->flags & MIL_INLINABLE_MARKS) == 0, k.disabled);
  }
  // A site refused earlier keeps its explanation; a forName site counts its redirect all the same.
  reset_options();
  bct::environment();
  setCompileOptions("NINLINING_TARGET_MB{*}{*}");
  Sites s;
  MethodBlock *off = callee("A", ACC_PUBLIC | ACC_STATIC, long_code(100));
  off->jit_flags |= MBJ_INLINING_OFF2;
  EXPECT_EQ(s.site(off, INVOKE_STATIC)->explanation, 14u);
  milist *f = s.site(library().forName, INVOKE_STATIC);
  EXPECT_EQ(f->explanation, 22u);
  EXPECT_EQ(s.c.mis->n_code_ext[1], 2);
  reset_options();
}

}  // namespace
