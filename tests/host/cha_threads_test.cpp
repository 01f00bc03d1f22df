// The class-hierarchy database under concurrency: one thread loads 200 generated subclasses, each
// overriding the method of a base class of its own, while two threads ask IsDirectBind and
// register sites under the hierarchy lock and a third compiles methods whose emission binds and
// registers sites of its own. Every site registered against a base that a loaded subclass
// overrides ends up patched, and nothing deadlocks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "emit_context.h"
#include "host/cha.h"
#include "host/code_memory.h"
#include "host/compile_entry.h"
#include "host/compile_locked.h"
#include "host/compile_stages.h"
#include "host/recovery.h"
#include "minfo.h"
#include "support/cha_world.h"

namespace {

constexpr int kClasses = 200;
constexpr uint32_t kNop = 0x60000000;

// ---- Generated class files: public class <name> extends <super> { public int m() { return v; } }

using Bytes = std::vector<uint8_t>;
void put1(Bytes &b, unsigned v) { b.push_back(static_cast<uint8_t>(v)); }
void put2(Bytes &b, unsigned v) {
  put1(b, v >> 8);
  put1(b, v);
}
void put4(Bytes &b, uint32_t v) {
  put2(b, v >> 16);
  put2(b, v & 0xffff);
}
void utf8(Bytes &b, const std::string &s) {
  put1(b, CONSTANT_Utf8);
  put2(b, static_cast<unsigned>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}

Bytes class_file(const std::string &name, const std::string &super, int value) {
  Bytes b;
  put4(b, 0xCAFEBABE);
  put2(b, 0);
  put2(b, 52);
  put2(b, 8);  // constant-pool entries 1..7
  utf8(b, name);
  put1(b, CONSTANT_Class);
  put2(b, 1);
  utf8(b, super);
  put1(b, CONSTANT_Class);
  put2(b, 3);
  utf8(b, "m");
  utf8(b, "()I");
  utf8(b, "Code");
  put2(b, ACC_PUBLIC | ACC_SUPER);
  put2(b, 2);  // this
  put2(b, 4);  // super
  put2(b, 0);  // interfaces
  put2(b, 0);  // fields
  put2(b, 1);  // methods
  put2(b, ACC_PUBLIC);
  put2(b, 5);
  put2(b, 6);
  put2(b, 1);
  put2(b, 7);
  put4(b, 16);
  put2(b, 1);  // max_stack
  put2(b, 1);  // max_locals
  put4(b, 4);
  put1(b, 0x11);  // sipush value
  put2(b, static_cast<unsigned>(value));
  put1(b, 0xac);  // ireturn
  put2(b, 0);     // handlers
  put2(b, 0);     // code attributes
  put2(b, 0);     // class attributes
  return b;
}

std::string write_classes() {
  char dir[] = "/tmp/cha_threads_XXXXXX";
  if (!mkdtemp(dir)) return "";
  for (int i = 0; i < kClasses; i++) {
    for (auto [name, super, v] :
         {std::tuple{"ThreadBase" + std::to_string(i), std::string("java/lang/Object"), 1},
          {"ThreadSub" + std::to_string(i), "ThreadBase" + std::to_string(i), 2}}) {
      Bytes b = class_file(name, super, v);
      FILE *f = fopen((std::string(dir) + "/" + name + ".class").c_str(), "wb");
      if (!f) return "";
      fwrite(b.data(), 1, b.size(), f);
      fclose(f);
    }
  }
  return dir;
}

// ---- The compiling thread's emission stage ----

std::vector<ClassBlock *> g_bases;
std::atomic<int> g_next_base{0};
std::mutex g_sites_mutex;
std::set<void *> g_sites;  // every site registered, by any thread

void note_site(void *site) {
  std::lock_guard<std::mutex> g(g_sites_mutex);
  g_sites.insert(site);
}

// Emits a 16-word body whose word 1 is a site bound to the next base's method (when it binds).
int binding_emit(minfo *mi) {
  void *body = nullptr;
  if (!jit_code_mem_alloc(&body, mi, 64)) return 1;
  memset(body, 0, 64);
  ClassBlock *base = g_bases[g_next_base++ % kClasses];
  MethodBlock *m = cw_method(base, "m");
  EmitContextT ectx{};
  ectx.minfo = mi;
  void *site = static_cast<uint32_t *>(body) + 1;
  if (IsDirectBind(&ectx, base, m)) {
    RegistMethodOverrideCodePtr(&ectx, base, m, site, kNop, mi->mb, nullptr);
    note_site(site);
  }
  mi->code_start = body;
  CompiledCodeInfoT *rec = jit_current_chain_record();
  rec->code_start = body;
  rec->code_end = static_cast<char *>(body) + 63;
  rec->entry = body;
  rec->invoker = cc_invoker("compiled");
  return 0;
}

TEST(ChaThreads, LoadingWhileBindingRegisteringAndCompiling) {
  std::string dir = write_classes();
  ASSERT_FALSE(dir.empty());
  ASSERT_TRUE(cw_setup(dir));
  // A watchdog: a deadlock fails the test instead of hanging it.
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 600 && !finished; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!finished) {
      fprintf(stderr, "deadlock: the threads did not finish within 60 s\n");
      abort();
    }
  });
  std::vector<std::string> bases, subs;
  for (int i = 0; i < kClasses; i++) {
    bases.push_back("ThreadBase" + std::to_string(i));
    subs.push_back("ThreadSub" + std::to_string(i));
  }
  g_bases = cw_load_all(bases);
  for (ClassBlock *cb : g_bases) ASSERT_NE(cb, nullptr);
  cc_stages_succeed();
  jit_compile_stages.emitCodeDriver = binding_emit;

  std::atomic<bool> loaded{false};
  std::atomic<int> started{0};  // the loader begins once the three others are at work
  std::thread loader([&] {
    while (started < 3) std::this_thread::yield();
    std::vector<ClassBlock *> got = cw_load_all(subs);
    for (ClassBlock *cb : got) EXPECT_NE(cb, nullptr);
    loaded = true;
  });
  auto binder = [&](int t) {
    CwBody body = cw_body(t ? "binder1" : "binder0", kClasses);
    std::vector<bool> registered(kClasses);
    ExecEnv *ee = fake_vm_ee();
    started++;
    for (int round = 0; !loaded || round < 2; round++) {
      for (int i = 0; i < kClasses; i++) {
        MethodBlock *m = cw_method(g_bases[i], "m");
        jit_take_cha_hold(ee);
        MethodBlock *r = IsDirectBind(nullptr, g_bases[i], m);
        if (r && !registered[i]) {
          EXPECT_EQ(RegistMethodOverrideCodePtr(nullptr, g_bases[i], m, body.site(i), kNop, body.mb,
                                                body.code),
                    0);
          registered[i] = true;
          note_site(body.site(i));
        }
        jit_release_cha_hold(ee);
      }
    }
    EXPECT_FALSE(jit_monitor_entered(ee, vamo_cha_lock));
  };
  std::thread b0(binder, 0), b1(binder, 1);
  std::thread compiler([&] {
    ExecEnv *ee = fake_vm_ee();
    started++;
    for (int n = 0; !loaded || n < 4; n++) {
      MethodBlock *mb = cc_method("Compiled", ("c" + std::to_string(n)).c_str(), "()V");
      cc_new_method_state(mb);
      EXPECT_EQ(_jit_fast_compile(mb, ee, reinterpret_cast<void *>(0x40), 1, 0, nullptr), 0);
    }
  });
  loader.join();
  b0.join();
  b1.join();
  compiler.join();
  finished = true;
  watchdog.join();

  // Every base is overridden now: nothing binds, and every site registered was patched.
  std::set<void *> patched;
  for (const PatchCall &c : cw_invalidations()) patched.insert(c.a);
  EXPECT_FALSE(g_sites.empty());
  for (void *site : g_sites) EXPECT_TRUE(patched.count(site)) << site;
  for (ClassBlock *cb : g_bases) {
    EXPECT_EQ(IsDirectBind(nullptr, cb, cw_method(cb, "m")), nullptr) << cb->name;
    EXPECT_EQ(static_cast<cha_t *>(cb->cha)->applies, nullptr) << cb->name;
  }
  EXPECT_EQ(jitChaLockCount, 0u);
  for (const std::string &n : bases) unlink((dir + "/" + n + ".class").c_str());
  for (const std::string &n : subs) unlink((dir + "/" + n + ".class").c_str());
  rmdir(dir.c_str());
}

}  // namespace
