// Test environment of the block-graph tests.
#include "support/block_graph_env.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "host/support/fake_vm.h"
#include "bbattr.h"
#include "host/memory.h"
#include "host/options.h"
#include "host/recovery.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "support/block_graph.h"
#include "vmrecords.h"

namespace {

// Supplies a compile context and fake VM records so that tests can run compiler passes without a
// real VM. Class and method blocks are built on first request and kept in maps by name, so asking
// again with the same text gives the same pointer. One lock, taken in bg_method, covers both maps.
// bg_new_minfo and bg_set_option set up the environment themselves before they use it. bg_guarded
// runs a test body under a chain record and turns a non-local failure into a return code.
struct FakeClass {
  ClassBlock *cb;
  uint64_t *cp;
};
std::map<std::string, FakeClass> &classes() {
  static std::map<std::string, FakeClass> m;
  return m;
}
std::map<std::string, MethodBlock *> &methods() {
  static std::map<std::string, MethodBlock *> m;
  return m;
}
std::mutex fake_lock;

// The caller must hold fake_lock, as bg_method does; taking it here again would deadlock. The
// returned reference stays valid when more classes are added, since std::map does not move its
// elements.
FakeClass &fake_class(const std::string &name) {
  auto it = classes().find(name);
  if (it != classes().end()) return it->second;
  FakeClass fc;
  fc.cb = (ClassBlock *)calloc(1, sizeof(ClassBlock));
  fc.cb->name = strdup(name.c_str());
  // Three words before slot 0, as the VM lays a pool out: the owning class, a private word and
  // the entry count (0: no entries).
  uint64_t *words = (uint64_t *)calloc(7, sizeof(uint64_t));
  words[0] = (uint64_t)fc.cb;
  // The pool pointer skips the three header words, which leaves four zeroed slots of the seven
  // allocated words.
  fc.cp = words + 3;
  fc.cb->constantpool = fc.cp;
  return classes()[name] = fc;
}

}  // namespace

void bg_test_environment() {
  static std::once_flag once;
  std::call_once(once, [] {
    fake_vm_install();
    jit_init_memory_manager(4096);
  });
}

// Splits a name such as "Test.m()V" into class "Test", name "m" and descriptor "()V". A bare "foo"
// becomes method foo of class Test with "()V". The cache key is the whole text, so "foo" and
// "Test.foo()V" are two method blocks sharing one class block.
MethodBlock *bg_method(const std::string &qualified) {
  std::lock_guard<std::mutex> g(fake_lock);
  auto it = methods().find(qualified);
  if (it != methods().end()) return it->second;
  size_t paren = qualified.find('(');
  std::string head = qualified.substr(0, paren);
  std::string desc = paren == std::string::npos ? "()V" : qualified.substr(paren);
  // The search runs on the part before the parenthesis, so dots in a descriptor cannot shift the
  // split, and "a.b.C.m" gives class "a.b.C".
  size_t dot = head.rfind('.');
  std::string cls = dot == std::string::npos ? "Test" : head.substr(0, dot);
  std::string name = dot == std::string::npos ? head : head.substr(dot + 1);
  MethodBlock *mb = (MethodBlock *)calloc(1, sizeof(MethodBlock));
  mb->clazz = fake_class(cls).cb;
  mb->name = strdup(name.c_str());
  mb->signature = strdup(desc.c_str());
  return methods()[qualified] = mb;
}

void *bg_constant_pool_of(MethodBlock *mb) { return mb && mb->clazz ? mb->clazz->constantpool : nullptr; }

minfo *bg_new_minfo() {
  bg_test_environment();
  minfo *mi = (minfo *)calloc(1, sizeof(minfo));
  // The context is its own root, as it stands for the outermost method.
  mi->root = mi;
  mi->mb = bg_method("Test.m()V");
  mi->wmem = jit_wmem_init(0);
  mi->wmem_pass = jit_wmem_init(0);
  if (!mi->wmem || !mi->wmem_pass) {
    fprintf(stderr, "block-graph tests: no work pools\n");
    abort();
  }
  return mi;
}

// The pools are freed before the record that points to them. The method block is left alone
// because the cache shares it between contexts.
void bg_free(minfo *mi) {
  if (!mi) return;
  if (mi->wmem_df) jit_wmem_free(mi->wmem_df);
  if (mi->wmem_pass) jit_wmem_free(mi->wmem_pass);
  if (mi->wmem) jit_wmem_free(mi->wmem);
  free(mi);
}

int bg_guarded(const std::function<void()> &fn) {
  ExecEnv *ee = fake_vm_ee();
  CompiledCodeInfoT cci;
  memset(&cci, 0, sizeof cci);
  jmp_buf recovery;
  cci.recovery = &recovery;
  jit_push_chain_record(ee, &cci);
  // Saved before setjmp and not changed afterwards, so the value is still defined after a longjmp.
  uint32_t saved_mode = ee->exec_mode;
  ee->exec_mode = EXEC_COMPILING;
  volatile int code = setjmp(recovery);
  // setjmp gives 0 on the direct call and the failure code after a jump. Both paths continue
  // below, so the mode is restored and the record popped either way.
  if (code == 0) fn();
  ee->exec_mode = saved_mode;
  jit_pop_chain_record(ee, &cci);
  return code;
}

void bg_set_option(const char *name, bool on) {
  bg_test_environment();  // the option store takes its records from the memory manager
  if (on) {
    addOption(name, (int)strlen(name));
    return;
  }
  // Switching off leaves the records in the table and clears active on each one with this name.
  for (OptionRecord *bucket : hashTbl)
    for (OptionRecord *r = bucket; r; r = r->next)
      if (strcmp(r->name, name) == 0) r->active = 0;
}
