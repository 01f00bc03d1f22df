// Stand-ins for the parts of the VM that later changes provide. Each one fails its stage.
#include <cstdio>

#include "vm/vm.h"

// Loading the compiler: will dlopen the library, build the link vectors and tables, call
// java_lang_Compiler_start(&std) on this thread and take over the entry points it hands back.
// Until then the VM stays an interpreter with its plain invokers.
bool vm_start_compiler(ExecEnv *ee, const char *library) {
  (void)ee;
  (void)library;
  return false;
}
