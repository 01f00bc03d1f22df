// Class-load and class-free hooks.
#include "host/class_hooks.h"

#include <cstdio>
#include <cstring>

#include "host/compile_stages.h"
#include "host/method_setup.h"
#include "host/options.h"
#include "host/vamo.h"
#include "vmrecords.h"

extern FILE *hist_fp;

uint64_t num = 0;
PicRecord *picAnchor = nullptr;

namespace {

constexpr uint32_t kVmBlockStageWord = 5400;  // u32 initialisation-stage word of the VM block
constexpr uint32_t kClassHasCompiledCode = 0x1;  // class flag word

ExecEnv *current_ee() { return vamo_EE ? static_cast<ExecEnv *>(vamo_EE()) : nullptr; }

uint32_t init_stage(ExecEnv *ee) {
  if (!ee || !ee->vm_block) return 0;
  uint32_t stage;
  memcpy(&stage, static_cast<char *>(ee->vm_block) + kVmBlockStageWord, 4);
  return stage;
}

// The history lines name classes the options RESOLVING or LOADING select.
bool history_for(ClassBlock *cb) {
  if (!hist_fp || !cb->name || !optionsSet[0]) return false;
  return queryClassCompileOption("RESOLVING", cb->name) ||
         queryClassCompileOption("LOADING", cb->name);
}

// The class's source word: its own for loader index 0, else the second word of its entry in the
// loader table of the current thread.
uint32_t source_word(ClassBlock *cb, ExecEnv *ee) {
  if (cb->loader_index == 0 || !ee || !ee->vm_loader_table) return cb->source_word;
  uint32_t w;
  memcpy(&w, static_cast<char *>(ee->vm_loader_table) + 8 * uint64_t(cb->loader_index) + 4, 4);
  return w;
}

}  // namespace

int vamo_InitializeForCompiler(ClassBlock *cb) { return _vamo_InitializeForCompiler(cb, 0, 0); }

int _vamo_InitializeForCompiler(ClassBlock *cb, int startup, int binclass_held) {
  ExecEnv *ee = current_ee();
  uint64_t n = __atomic_fetch_add(&num, 1, __ATOMIC_RELAXED);
  if (history_for(cb)) {
    fprintf(hist_fp, "Resolving %p [%s]%c [%5d] %4.4x/%4.4x\n", static_cast<void *>(cb), cb->name,
            startup == 1 ? '*' : ' ', int(n), cb->access, source_word(cb, ee));
    fflush(hist_fp);
  }
  jit_setup_methods(cb);
  return jit_compile_stages.AddClass(cb, 1, 0, startup, binclass_held);
}

void vamo_CompilerFreeClass(ClassBlock *cb) {
  ExecEnv *ee = current_ee();
  if (history_for(cb)) {
    fprintf(hist_fp, "Unloading %p [%s] %4.4x/%4.4x\n", static_cast<void *>(cb), cb->name,
            cb->access, source_word(cb, ee));
    fflush(hist_fp);
  }
  if (__atomic_load_n(&cb->status, __ATOMIC_RELAXED) & CLASS_HAS_ICACHE) {
    uint64_t key = reinterpret_cast<uint64_t>(cb->methodtable);
    for (PicRecord *r = __atomic_load_n(&picAnchor, __ATOMIC_ACQUIRE); r; r = r->next)
      for (PicRecord::Entry &e : r->entry)
        if (e.key == key) e.key = PIC_KEY_NONE;
    __atomic_fetch_and(&cb->status, ~uint32_t(CLASS_HAS_ICACHE), __ATOMIC_RELAXED);
  }
  bool had_code = __atomic_load_n(&cb->status, __ATOMIC_RELAXED) & kClassHasCompiledCode;
  if (had_code) jit_compile_stages.revoke_committed_codes(cb);
  // A class that never had compiled code may still be linked in its superclass's records.
  if ((had_code || cb->cha) && init_stage(ee) == 0) jit_compile_stages.DeleteClass(cb);
  if (had_code) {
    for (int i = 0; cb->methods && i < cb->n_methods; i++) {
      cb->methods[i].compiled_entry = nullptr;
      cb->methods[i].rejit_info = nullptr;
    }
  }
}

int vamo_CompilerCompileClass(ClassBlock *) { return 0; }
int vamo_CompilerCompileClasses(const char *) { return 0; }
int vamo_CompilerRegisterNatives(void *, ClassBlock *, void *, int) { return 0; }
int vamo_CompilerUnregisterNatives(void *, ClassBlock *) { return 0; }
void vamo_CompilerEnable() {}
void vamo_CompilerDisable() {}
