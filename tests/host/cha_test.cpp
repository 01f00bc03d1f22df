// The class-hierarchy database with real classes: javac's fixtures (cha_fixtures/) are loaded into
// our VM in the order each test chooses, the load hook adds them to the database, fake dependent
// sites lie in bodies registered as committed code, and the patching stages record their calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "emit_context.h"
#include "host/cha.h"
#include "host/class_utils.h"
#include "host/compile_locked.h"
#include "host/compile_stages.h"
#include "host/memory.h"
#include "host/options.h"
#include "host/registry.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "support/cha_world.h"
#include "support/memory_support.h"
#include "vmrecords.h"

namespace {

constexpr uint32_t kNop = 0x60000000;

class Cha : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(cw_setup()); }
  void TearDown() override {
    cc_set_options(nullptr);
    fake_vm_set_stage(0);
    EXPECT_EQ(jitChaLockCount, 0u);
    EXPECT_FALSE(jit_monitor_entered(fake_vm_ee(), vamo_cha_lock));
  }
};

cha_t *rec(ClassBlock *cb) { return static_cast<cha_t *>(cb->cha); }

bool lists(ClassBlock *in, ClassBlock *cb) {
  for (uint64_t i = 0; rec(in) && i < rec(in)->n_subs; i++)
    if (rec(in)->subs[i]->cb == cb) return true;
  return false;
}
int times_listed(ClassBlock *in, ClassBlock *cb) {
  int n = 0;
  for (uint64_t i = 0; rec(in) && i < rec(in)->n_subs; i++) n += rec(in)->subs[i]->cb == cb;
  return n;
}

// A bound site: asks IsDirectBind and registers the site under the hierarchy lock.
MethodBlock *bind_site(ClassBlock *cls, MethodBlock *m, const CwBody &body, void *site,
                       uint32_t word = kNop) {
  ExecEnv *ee = fake_vm_ee();
  jit_take_cha_hold(ee);
  MethodBlock *r = IsDirectBind(nullptr, cls, m);
  if (r) {
    EXPECT_EQ(RegistMethodOverrideCodePtr(nullptr, cls, m, site, word, body.mb, body.code), 0);
  }
  jit_release_cha_hold(ee);
  return r;
}

// A compile context with a main pool and an emission context naming it.
struct Context {
  minfo *mi;
  EmitContextT ectx{};
  Context() {
    mi = static_cast<minfo *>(calloc(1, sizeof(minfo)));
    mi->wmem = jit_wmem_init(0);
    ectx.minfo = mi;
  }
  ~Context() {
    auto *a = static_cast<cha_assumption *>(mi->cha_assumptions);
    while (a) {
      cha_assumption *next = a->next;
      jit_mem_free(a);
      a = next;
    }
    jit_wmem_free(mi->wmem);
    free(mi);
  }
  int assumptions() const {
    int n = 0;
    for (auto *a = static_cast<cha_assumption *>(mi->cha_assumptions); a; a = a->next) n++;
    return n;
  }
  cha_patch_table *patches() const { return static_cast<cha_patch_table *>(mi->cha_patches); }
};

// Fills code memory so that only blocks of the given user sizes are free (one each): the next
// requests that fit them succeed, any further one fails. release() gives everything back.
struct ShortMemory {
  std::vector<void *> filler;
  explicit ShortMemory(std::vector<uint64_t> holes) {
    std::vector<void *> kept;
    for (uint64_t size : holes) {
      kept.push_back(jit_mem_alloc(size, JIT_MEM_CHA));
      filler.push_back(jit_mem_alloc(32, JIT_MEM_CHA));  // keeps the holes apart
    }
    mm_fail_buffers(1 << 30);
    for (uint64_t size = uint64_t(1) << 23; size >= 32; size /= 2)
      while (void *p = jit_mem_alloc(size, JIT_MEM_CHA)) filler.push_back(p);
    for (void *p : kept) jit_mem_free(p);
  }
  void release() {
    for (void *p : filler) jit_mem_free(p);
    filler.clear();
    mm_fail_buffers(0);
  }
  ~ShortMemory() { release(); }
};

// ---------------------------------------------------------------------------------------------
// Invalidation by a class load.

TEST_F(Cha, AnOverridingClassPatchesTheSiteBoundToTheMethod) {
  ClassBlock *a = cw_load("PatchA");
  MethodBlock *m = cw_method(a, "m");
  ASSERT_NE(rec(a), nullptr);
  EXPECT_EQ(rec(a)->registered, 1u);
  CwBody body = cw_body("patched");
  EXPECT_EQ(bind_site(a, m, body, body.site(3)), m);
  // Asked again, the answer comes from the same set.
  applies2set_t *set = nullptr;
  EXPECT_EQ(_IsDirectBind(nullptr, a, m, &set), m);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(rec(a)->applies, set);
  EXPECT_EQ(set->next, nullptr);
  EXPECT_EQ(set->count, 1u);
  EXPECT_TRUE(cw_invalidations().empty());

  cw_load("PatchB");
  auto calls = cw_invalidations();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].a, body.site(3));
  EXPECT_EQ(calls[0].n, kNop);
  EXPECT_EQ(search_applies2set_t(m, a), nullptr);
  EXPECT_EQ(rec(a)->applies, nullptr);
  EXPECT_EQ(IsDirectBind(nullptr, a, m), nullptr);
}

TEST_F(Cha, WithoutAPatchAddressTheMethodRecompiles) {
  ClassBlock *a = cw_load("RecompA");
  MethodBlock *m = cw_method(a, "m");
  CwBody body = cw_body("recompiled");
  body.mb->invocation_count = 77;
  EXPECT_EQ(bind_site(a, m, body, nullptr, 0), m);
  cw_load("RecompB");
  EXPECT_TRUE(cw_invalidations().empty());
  auto gates = cw_gates();
  ASSERT_EQ(gates.size(), 1u);
  EXPECT_EQ(gates[0].a, static_cast<void *>(body.code));
  EXPECT_EQ(gates[0].b, body.mb);
  EXPECT_EQ(body.mb->invocation_count, 0);
  EXPECT_EQ(body.mb->recompile_requests, 1);
}

TEST_F(Cha, AnAbstractOverrideInvalidatesNothing) {
  ClassBlock *a = cw_load("AbstractA");
  MethodBlock *m = cw_method(a, "m");
  CwBody body = cw_body("abstract");
  EXPECT_EQ(bind_site(a, m, body, body.site(1)), m);
  ClassBlock *b = cw_load("AbstractB");
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(lists(a, b));
  EXPECT_TRUE(cc_patch_calls().empty());
  EXPECT_EQ(IsDirectBind(nullptr, a, m), m);
}

TEST_F(Cha, ASetKeyedOnBIsBrokenOnlyBelowB) {
  auto c = cw_load_all({"KeyA", "KeyB"});
  MethodBlock *m = cw_method(c[0], "m");
  CwBody body = cw_body("keyed");
  EXPECT_EQ(bind_site(c[1], m, body, body.site(2)), m);
  ASSERT_NE(search_applies2set_t(m, c[1]), nullptr);
  cw_load("KeyC");  // overrides m beside KeyB
  EXPECT_TRUE(cw_invalidations().empty());
  EXPECT_NE(search_applies2set_t(m, c[1]), nullptr);
  EXPECT_EQ(IsDirectBind(nullptr, c[1], m), m);
  cw_load("KeyD");  // overrides m below KeyB
  auto calls = cw_invalidations();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].a, body.site(2));
  EXPECT_EQ(IsDirectBind(nullptr, c[1], m), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Interfaces.

TEST_F(Cha, TheSecondImplementorOfAnInterfaceBreaksItsSets) {
  struct Row {
    const char *iface, *first, *second;
  } rows[] = {{"Ione", "IoneA", "IoneB"},   // directly
              {"Itwo", "ItwoA", "ItwoB"}};  // through its superclass
  for (const Row &r : rows) {
    ClassBlock *i = cw_load(r.iface);
    MethodBlock *f = cw_method(i, "f");
    int status = -1;
    MethodBlock *impl = nullptr;
    EXPECT_EQ(IsDirectBindIntf(nullptr, f, nullptr, &status, &impl), nullptr) << r.iface;
    EXPECT_EQ(status, 0) << r.iface;  // no implementor yet
    ClassBlock *first = cw_load(r.first);
    MethodBlock *ff = cw_method(first, "f");
    CwBody body = cw_body(r.first);
    ExecEnv *ee = fake_vm_ee();
    jit_take_cha_hold(ee);
    EXPECT_EQ(IsDirectBindIntf(nullptr, f, nullptr, &status, &impl), ff) << r.iface;
    EXPECT_EQ(status, 1) << r.iface;
    EXPECT_EQ(impl, ff) << r.iface;
    EXPECT_EQ(
        RegistMethodOverrideCodePtr(nullptr, nullptr, f, body.site(5), kNop, body.mb, body.code),
        0);
    jit_release_cha_hold(ee);
    cc_patch_calls().clear();
    cw_load(r.second);
    auto calls = cw_invalidations();
    ASSERT_EQ(calls.size(), 1u) << r.iface;
    EXPECT_EQ(calls[0].a, body.site(5)) << r.iface;
    EXPECT_EQ(rec(i)->n_implementors, 2u) << r.iface;
    EXPECT_EQ(IsDirectBindIntf(nullptr, f, nullptr, &status, &impl), nullptr) << r.iface;
    EXPECT_EQ(status, 2) << r.iface;
  }
}

TEST_F(Cha, TheSingleImplementationIsFoundThroughTheReceiverClassBelowIt) {
  auto c = cw_load_all({"Ibelow", "IbelowC", "IbelowD"});
  MethodBlock *f = cw_method(c[0], "f");
  MethodBlock *cf = cw_method(c[1], "f");
  int status = -1;
  MethodBlock *impl = nullptr;
  EXPECT_EQ(IsDirectBindIntf(nullptr, f, c[2], &status, &impl), cf);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(impl, cf);
}

TEST_F(Cha, ADefaultMethodInTheSlotIsNeverBound) {
  auto c = cw_load_all({"Idef", "IdefC", "ImirB"});
  MethodBlock *g = cw_method(c[0], "g");
  EXPECT_EQ(IsDirectBind(nullptr, c[1], g), nullptr);
  int status = -1;
  MethodBlock *impl = nullptr;
  EXPECT_EQ(IsDirectBindIntf(nullptr, g, nullptr, &status, &impl), nullptr);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(impl, g);
  // An abstract class's interface method without a body (the VM's Miranda method) whose slot a
  // subclass fills with a default method.
  ClassBlock *ma = c[2]->superclass;
  ASSERT_EQ(ma->n_methods2, 1);
  MethodBlock *miranda = &ma->methods2[0];
  MethodBlock *in_slot = cha_slot_method(c[2], miranda->mt_index);
  ASSERT_NE(in_slot, nullptr);
  ASSERT_TRUE(in_slot->clazz->access & ACC_INTERFACE);
  EXPECT_EQ(IsDirectBind(nullptr, c[2], miranda), nullptr);
  EXPECT_EQ(IsDirectBind(nullptr, ma, miranda), nullptr);  // the subclass overrides it
  EXPECT_EQ(rec(ma)->applies, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Records that are not registered.

TEST_F(Cha, AClassAddedBeforeItsSuperclass) {
  ClassBlock *b = cw_load_unseen("EarlyB");
  ClassBlock *c = cw_load_unseen("EarlyC");
  ClassBlock *a = b->superclass;
  MethodBlock *m = cw_method(a, "m");
  ASSERT_EQ(a->cha, nullptr);
  EXPECT_EQ(AddClass(b, 0, 1, 1, 0), 0);
  ASSERT_NE(rec(a), nullptr);
  EXPECT_EQ(rec(a)->registered, 0u);
  EXPECT_TRUE(lists(a, b));
  // The subclass's bits come from the method tables although its superclass is not registered.
  EXPECT_TRUE(cha_override_bit(rec(b), m->mt_index));
  EXPECT_EQ(IsDirectBind(nullptr, a, m), nullptr);
  EXPECT_EQ(rec(a)->applies, nullptr);
  EXPECT_EQ(IsDirectBind(nullptr, b, cw_method(b, "m")), cw_method(b, "m"));
  EXPECT_EQ(AddClass(a, 0, 1, 1, 0), 0);
  EXPECT_EQ(rec(a)->registered, 1u);
  EXPECT_EQ(times_listed(a, b), 1);
  EXPECT_EQ(IsDirectBind(nullptr, a, m), nullptr);
  EXPECT_EQ(AddClass(c, 0, 1, 1, 0), 0);
  EXPECT_FALSE(cha_override_bit(rec(c), m->mt_index));
  EXPECT_EQ(IsDirectBind(nullptr, c, m), m);
}

TEST_F(Cha, MemoryRunningOutWhileAddingAClass) {
  auto ac = cw_load_all({"ShortA"});
  ClassBlock *a = ac[0];
  MethodBlock *m = cw_method(a, "m");
  CwBody body = cw_body("short");
  EXPECT_EQ(bind_site(a, m, body, body.site(4)), m);
  ClassBlock *c = cw_load_unseen("ShortC");
  ClassBlock *i = nullptr;
  for (int k = 0; k < c->n_interfaces; k++)
    i = reinterpret_cast<ClassBlock *>(c->constantpool[c->interfaces[k]]);
  ASSERT_NE(i, nullptr);
  ASSERT_EQ(i->cha, nullptr);  // the interface has no record yet: adding the class makes one
  {
    // Room for the class's record, its subclass array and its bits, not for the interface's.
    ShortMemory mem({sizeof(cha_t), 32, 32});
    EXPECT_EQ(AddClass(c, 0, 1, 1, 0), 1);
  }
  ASSERT_NE(rec(c), nullptr);
  EXPECT_EQ(rec(c)->registered, 0u);
  EXPECT_TRUE(lists(a, c));
  EXPECT_EQ(i->cha, nullptr);
  // Nothing binds through the class, and what it may break is broken.
  EXPECT_EQ(IsDirectBind(nullptr, a, m), nullptr);
  EXPECT_EQ(IsDirectBind(nullptr, c, cw_method(c, "m")), nullptr);
  auto calls = cw_invalidations();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].a, body.site(4));
  EXPECT_EQ(rec(a)->open, 0u);  // listed with its superclass: the walks see it
  // With memory, the class is added once more: listed once, with the interface's record.
  EXPECT_EQ(AddClass(c, 0, 1, 1, 0), 0);
  EXPECT_EQ(rec(c)->registered, 1u);
  EXPECT_EQ(times_listed(a, c), 1);
  ASSERT_NE(rec(i), nullptr);
  EXPECT_EQ(times_listed(i, c), 1);
  EXPECT_EQ(IsDirectBind(nullptr, a, m), nullptr);  // ShortC overrides m
  EXPECT_EQ(IsDirectBind(nullptr, c, cw_method(c, "m")), cw_method(c, "m"));
}

TEST_F(Cha, AClassNotListedWithItsSuperclassMakesTheSuperclassOpen) {
  ClassBlock *a = cw_load("OpenA");
  ClassBlock *b = cw_load_unseen("OpenB");
  {
    ShortMemory mem({sizeof(cha_t), 32});  // no room for the bits
    EXPECT_EQ(AddClass(b, 0, 1, 1, 0), 1);
  }
  ASSERT_NE(rec(b), nullptr);
  EXPECT_FALSE(lists(a, b));
  EXPECT_EQ(rec(a)->open, 1u);
  EXPECT_EQ(IsDirectBind(nullptr, a, cw_method(a, "m")), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Deletion.

TEST_F(Cha, DeletingAClassKeepsItsSiblings) {
  ClassBlock *a = cw_load("DelA");
  auto s = cw_load_all({"DelC", "DelD", "DelE"});
  ClassBlock *b = cw_load_unseen("DelB");
  {
    ShortMemory mem({sizeof(cha_t), 32});  // the record, but no room for its bits
    EXPECT_EQ(AddClass(b, 0, 1, 1, 0), 1);
  }
  ASSERT_NE(rec(b), nullptr);
  ASSERT_FALSE(lists(a, b));
  DeleteClass(b);  // not listed with its superclass: nothing else leaves
  EXPECT_EQ(b->cha, nullptr);
  EXPECT_EQ(rec(a)->n_subs, 3u);
  for (ClassBlock *c : s) EXPECT_TRUE(lists(a, c)) << c->name;
  // A class that implements an interface leaves the interface's record too.
  ClassBlock *i = reinterpret_cast<ClassBlock *>(s[2]->constantpool[s[2]->interfaces[0]]);
  EXPECT_TRUE(lists(i, s[2]));
  DeleteClass(s[2]);
  EXPECT_FALSE(lists(i, s[2]));
  EXPECT_EQ(rec(a)->n_subs, 2u);
  // The superclass first, then a subclass: no record to leave.
  DeleteClass(a);
  EXPECT_EQ(a->cha, nullptr);
  DeleteClass(s[0]);
  EXPECT_EQ(s[0]->cha, nullptr);
  DeleteClass(s[0]);  // a class without a record
}

TEST_F(Cha, DeletionPatchesTheCodeThatNeedsTheClassLoaded) {
  ClassBlock *a = cw_load("DelA");
  MethodBlock *m = cw_method(a, "m");
  CwBody body = cw_body("unload");
  EXPECT_EQ(RegistMethodUnloadCodePtr(nullptr, m, body.site(6), 0x4c000242, body.mb, body.code), 0);
  EXPECT_EQ(add_classunload_codeinfo(nullptr, rec(a), body.site(7), kNop, body.mb, body.code), 0);
  EXPECT_EQ(bind_site(a, m, body, body.site(8)), m);  // the class's own set: not patched
  DeleteClass(a);
  auto calls = cw_invalidations();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].a, body.site(7));
  EXPECT_EQ(calls[1].a, body.site(6));
  EXPECT_EQ(calls[1].n, 0x4c000242u);
}

TEST_F(Cha, ImplementorCountsNeverDecrease) {
  auto c = cw_load_all({"Ihaz", "IhazA"});
  EXPECT_EQ(rec(c[0])->n_implementors, 1u);
  DeleteClass(c[1]);
  EXPECT_FALSE(lists(c[0], c[1]));
  EXPECT_EQ(rec(c[0])->n_implementors, 1u);
  int status = -1;
  MethodBlock *impl = nullptr;
  EXPECT_EQ(IsDirectBindIntf(nullptr, cw_method(c[0], "f"), nullptr, &status, &impl), nullptr);
  EXPECT_EQ(status, 0);  // counted, but no implementor left to find
  cw_load("IhazB");
  EXPECT_EQ(rec(c[0])->n_implementors, 2u);  // a later implementor is the second
  EXPECT_EQ(IsDirectBindIntf(nullptr, cw_method(c[0], "f"), nullptr, &status, &impl), nullptr);
  EXPECT_EQ(status, 2);
}

// ---------------------------------------------------------------------------------------------
// Entries whose code is gone.

TEST_F(Cha, NothingIsPatchedInCodeThatIsGoneOrDisabled) {
  // A freed body.
  ClassBlock *gone = cw_load("GoneA");
  CwBody freed = cw_body("freed");
  EXPECT_EQ(bind_site(gone, cw_method(gone, "m"), freed, freed.site(1)), cw_method(gone, "m"));
  deregister_committed_code(&freed.record, 1);
  cw_load("GoneB");

  // A body replaced by another method's at the same address; a method whose entry moved on.
  ClassBlock *swap = cw_load("SwapA");
  MethodBlock *sm = cw_method(swap, "m");
  CwBody old_body = cw_body("old");
  CwBody moved = cw_body("moved");
  CwBody other = cw_body("other");
  EXPECT_EQ(bind_site(swap, sm, old_body, old_body.site(2)), sm);
  EXPECT_EQ(bind_site(swap, sm, moved, nullptr, 0), sm);
  deregister_committed_code(&old_body.record, 1);
  cc_info *reuse = static_cast<cc_info *>(jit_mem_alloc(sizeof(cc_info), JIT_MEM_CODE));
  memset(reuse, 0, sizeof *reuse);
  register_committed_code0(reuse, other.mb, old_body.code,
                           reinterpret_cast<char *>(old_body.code) + 255, old_body.code, nullptr,
                           nullptr, nullptr, nullptr);
  moved.mb->compiled_entry = other.code;
  cw_load("SwapB");

  // Entries disabled after a failed emission.
  ClassBlock *unreg = cw_load("UnregA");
  MethodBlock *um = cw_method(unreg, "m");
  CwBody failed = cw_body("failed");
  {
    Context k;
    ExecEnv *ee = fake_vm_ee();
    jit_take_cha_hold(ee);
    ASSERT_EQ(IsDirectBind(&k.ectx, unreg, um), um);
    EXPECT_EQ(
        RegistMethodOverrideCodePtr(&k.ectx, unreg, um, failed.site(3), kNop, failed.mb, nullptr),
        0);
    jit_release_cha_hold(ee);
    EXPECT_EQ(k.assumptions(), 1);
    ASSERT_EQ(k.patches()->count, 1u);
    EXPECT_EQ(UnRegistCodeInfo(k.mi), 0);
    EXPECT_EQ(k.patches()->count, 0u);
    EXPECT_EQ(search_applies2set_t(um, unreg)->table[0].code_mb, nullptr);
  }
  cw_load("UnregB");

  // Entries of a body registered but never installed.
  ClassBlock *dis = cw_load("DisA");
  CwBody never = cw_body("never");
  EXPECT_EQ(bind_site(dis, cw_method(dis, "m"), never, never.site(4)), cw_method(dis, "m"));
  cha_disable_body_entries(never.mb, never.code);
  cw_load("DisB");

  EXPECT_TRUE(cc_patch_calls().empty());
}

TEST_F(Cha, NineRegistrationsGrowTheSetAndKeepTheContextsPointers) {
  ClassBlock *cb = cw_load("Many");
  MethodBlock *m = cw_method(cb, "m");
  CwBody body = cw_body("many");
  Context k;
  ExecEnv *ee = fake_vm_ee();
  jit_take_cha_hold(ee);
  ASSERT_EQ(IsDirectBind(&k.ectx, cb, m), m);
  for (int i = 0; i < 9; i++)
    EXPECT_EQ(RegistMethodOverrideCodePtr(&k.ectx, cb, m, body.site(i), kNop + i, body.mb, nullptr),
              0);
  jit_release_cha_hold(ee);
  applies2set_t *set = search_applies2set_t(m, cb);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->capacity, 12u);
  EXPECT_EQ(set->count, 9u);
  ASSERT_EQ(k.patches()->count, 9u);
  EXPECT_EQ(k.patches()->capacity, 12u);
  for (int i = 0; i < 9; i++) {
    EXPECT_EQ(k.patches()->entries[i], &set->table[i]) << i;
    EXPECT_EQ(k.patches()->entries[i]->patch_addr, reinterpret_cast<uint64_t>(body.site(i))) << i;
  }
  EXPECT_EQ(k.assumptions(), 9);
  // After the emission the entries get the body's start.
  k.mi->code_start = body.code;
  EXPECT_EQ(Prolog_RegistCodeInfo(k.mi), 0);
  EXPECT_EQ(k.patches()->count, 0u);
  for (int i = 0; i < 9; i++)
    EXPECT_EQ(set->table[i].code_start, reinterpret_cast<uint64_t>(body.code)) << i;
}

// ---------------------------------------------------------------------------------------------
// Targets of a virtual call.

TEST_F(Cha, VirtualCallTargetsInPreOrder) {
  auto c = cw_load_all({"TgtA", "TgtB", "TgtC", "TgtD"});
  MethodBlock *m = cw_method(c[0], "m");
  MethodBlock *found[2] = {};
  EXPECT_EQ(GetVCallTargetMethods(m, found, 2), 3);
  EXPECT_EQ(found[0], m);
  EXPECT_EQ(found[1], cw_method(c[1], "m"));
  EXPECT_EQ(CountOverriddenMethod(nullptr, m), 2);
  EXPECT_EQ(CountOverriddenClass(nullptr, c[0]), 2);
  // A class registered while the VM initialises is open.
  fake_vm_set_stage(1);
  ClassBlock *e = cw_load("TgtE");
  fake_vm_set_stage(0);
  EXPECT_EQ(rec(e)->open, 1u);
  EXPECT_EQ(GetVCallTargetMethods(m, found, 2), -1);
  EXPECT_EQ(CountOverriddenMethod(nullptr, m), -1);
  EXPECT_EQ(IsDirectBind(nullptr, c[3], m), nullptr);
}

TEST_F(Cha, CandidateTargetsForGuardedDevirtualisation) {
  auto c =
      cw_load_all({"Trav0", "Trav1", "Trav1B", "Trav1C", "Trav1D", "Trav2", "Trav2B", "Trav2C"});
  CHTravNode nodes[10];
  int status = -1;
  // No overriding class: a single target.
  EXPECT_EQ(CHTravInit(cw_method(c[0], "m"), nullptr, 10, nodes, 0, &status), nullptr);
  EXPECT_EQ(status, 1);
  // One overriding class at each level: the class's own method, then the overrides in walk order,
  // from the caller's nodes taken from the last one down.
  MethodBlock *m1 = cw_method(c[1], "m");
  CHTravNode *list = CHTravInit(m1, nullptr, 10, nodes, 0, &status);
  EXPECT_EQ(status, 1);
  std::vector<MethodBlock *> got;
  for (CHTravNode *n = list; n; n = n->next) {
    got.push_back(n->method);
    EXPECT_EQ(n->zero, 0u);
  }
  EXPECT_EQ(got, (std::vector<MethodBlock *>{m1, cw_method(c[2], "m"), cw_method(c[3], "m")}));
  EXPECT_EQ(list, &nodes[7]);
  EXPECT_EQ(list->next, &nodes[9]);
  // With two nodes, the third comes from the pool.
  w_pool_ctrl *pool = jit_wmem_init(0);
  list = CHTravInit(m1, pool, 2, nodes, 0, &status);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->next, &nodes[1]);
  EXPECT_EQ(list->next->next, &nodes[0]);
  EXPECT_TRUE(list < nodes || list >= nodes + 10);
  jit_wmem_free(pool);
  // Two overriding direct subclasses.
  EXPECT_EQ(CHTravInit(cw_method(c[5], "m"), nullptr, 10, nodes, 0, &status), nullptr);
  EXPECT_EQ(status, 0);
  // Skipped.
  status = -1;
  EXPECT_EQ(CHTravInit(m1, nullptr, 10, nodes, 1, &status), nullptr);
  EXPECT_EQ(status, 0);
}

TEST_F(Cha, SwitchedOff) {
  cc_set_options("NCHA");
  auto c = cw_load_all({"OffA", "OffI", "OffC"});
  for (ClassBlock *cb : c) EXPECT_EQ(cb->cha, nullptr) << cb->name;
  MethodBlock *m = cw_method(c[0], "m");
  EXPECT_EQ(IsDirectBind(nullptr, c[0], m), nullptr);
  int status = -1;
  MethodBlock *impl = m;
  EXPECT_EQ(IsDirectBindIntf(nullptr, cw_method(c[1], "f"), nullptr, &status, &impl), nullptr);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(impl, nullptr);
  status = -1;
  CHTravNode nodes[2];
  EXPECT_EQ(CHTravInit(m, nullptr, 2, nodes, 0, &status), nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(GetVCallTargetMethods(m, nullptr, 0), -1);
  CwBody body = cw_body("off");
  EXPECT_EQ(RegistMethodUnloadCodePtr(nullptr, m, body.site(0), kNop, body.mb, body.code), 1);
  EXPECT_EQ(RegistMethodPreexistence(nullptr, c[0], m, body.mb), 0);
  DeleteClass(c[0]);
  EXPECT_EQ(jitChaLockCount, 0u);
}

// ---------------------------------------------------------------------------------------------
// Class utilities with real classes.

TEST_F(Cha, ListedLibraryClassesAreFinal) {
  int found = 0;
  vmtest::on_vm([&](ExecEnv *ee) {
    for (const final_class_entry &e : FINAL_CLASS_DATABASE) {
      ClassBlock *cb = vm_find_class(ee, e.name, false);
      if (!cb) {
        vmtest::take_exception(ee);
        continue;
      }
      found++;
      EXPECT_TRUE(cb->access & ACC_FINAL) << e.name;
    }
  });
  EXPECT_GE(found, 13);
}

TEST_F(Cha, FindClassFromSignatureBySameLoader) {
  ClassBlock *app = cw_load("PreC");
  ClassBlock *boot = cw_load("java/lang/Integer");
  ASSERT_NE(app->loader, boot->loader);
  Context k;
  EXPECT_EQ(FindClassFromSignature(k.mi, "PreC", 4, boot), nullptr);
  EXPECT_EQ(FindClassFromSignature(k.mi, "java/lang/Integer", 17, app), nullptr);
  EXPECT_EQ(FindClassFromSignature(k.mi, "PreCx", 4, app), app);  // the first 4 bytes
  EXPECT_EQ(SearchClass(k.mi, "PreC", 4), app);                   // registered on the way
  EXPECT_EQ(FindClassFromSignature(k.mi, "java/lang/Integer", 17, boot), boot);
  EXPECT_EQ(FindClassFromSignature(k.mi, "NoSuchClass", 11, app), nullptr);
  EXPECT_EQ(jit_binclasses, nullptr);
  EXPECT_FALSE(jit_monitor_entered(fake_vm_ee(), vamo_binclass_lock));
}

TEST_F(Cha, PreexistenceRegistrationStopsAtTheFirstBrokenAssumption) {
  auto c = cw_load_all({"PreC", "PreA", "PreB", "PreD"});
  CwBody body = cw_body("preexisting");
  Context k;
  k.mi->mb = body.mb;
  regist_preexistence_method(k.mi, cw_method(c[0], "m"), c[0]);
  regist_preexistence_method(k.mi, cw_method(c[1], "m"), c[1]);  // PreB overrides it
  regist_preexistence_method(k.mi, cw_method(c[3], "m"), c[3]);
  EXPECT_EQ(regist_preexistence_cha(k.mi), 1);
  applies2set_t *set = search_applies2set_t(cw_method(c[0], "m"), c[0]);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->count, 1u);
  EXPECT_EQ(set->table[0].patch_addr, 0u);
  EXPECT_EQ(set->table[0].code_mb, body.mb);
  EXPECT_EQ(search_applies2set_t(cw_method(c[3], "m"), c[3]), nullptr);  // never asked
  EXPECT_EQ(k.assumptions(), 1);
  auto *a = static_cast<cha_assumption *>(k.mi->cha_assumptions);
  EXPECT_EQ(a->cls, c[0]);
  EXPECT_EQ(a->site, nullptr);
}

}  // namespace
