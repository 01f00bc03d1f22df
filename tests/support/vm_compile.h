// Set-up shared by the tests that compile real class files loaded by our VM in-process: the world
// of the class library and the fixtures, a compile context prepared as pre-resolution leaves it,
// a full-level compile request, the stages from register assignment to the end of the quadruple
// phase as the compile pipeline runs them, and block-graph dumps made comparable from run to run. Header-only, for tests that link the VM
// (vm_link_whole) and have tests/vm on their include path.
#pragma once

#include <algorithm>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/bytecode_method.h"
#include "frontend/string_pattern.h"
#include "host/pipeline.h"
#include "minfo.h"
#include "quadgen/qopt_driver.h"
#include "quadgen/regalloc.h"
#include "support/dataflow_ref.h"
#include "support/vm_world.h"
#include "vm_boot.h"

// Points the compiler's class globals, the tests' environment and the string patterns at the VM,
// once its classes are loaded.
inline void vmworld_point_compiler_at_vm() {
  vmworld_set_compiler_view(bct::is_special_super_call);
  bct::environment();
  psc_initialization();
}

// Lists the class library and the classes under each of fixture_roots (each list sorted by name),
// boots the VM with boot_dir added to its class path, loads the library into *library and then
// the fixtures into *fixtures, resolves their pools (but not those of the classes skip passes
// over), and points the compiler at the VM. False when the VM does not boot.
inline bool vmworld_boot_and_load(const std::vector<std::string> &fixture_roots, const std::string &boot_dir,
                                  std::vector<ClassBlock *> *library, std::vector<ClassBlock *> *fixtures,
                                  const std::function<bool(ClassBlock *)> &skip = nullptr) {
  std::vector<std::string> lib, fix;
  vmworld_list_classes(VM_TEST_CLASSLIB, &lib);
  for (const std::string &root : fixture_roots) vmworld_list_classes(root, &fix);
  std::sort(lib.begin(), lib.end());
  std::sort(fix.begin(), fix.end());
  if (!vmtest::boot_vm(boot_dir)) return false;
  vmtest::on_vm([&](ExecEnv *ee) {
    vmworld_load(ee, lib, library);
    vmworld_load(ee, fix, fixtures);
    vmworld_resolve_pools(ee, *library, VMWORLD_MEMBER_TAGS, skip);
    vmworld_resolve_pools(ee, *fixtures, VMWORLD_MEMBER_TAGS, skip);
  });
  vmworld_point_compiler_at_vm();
  return true;
}

// The compile context of c for its method, as pre-resolution leaves it: the names of the pool's
// entries still unresolved remembered (unless remember_unresolved is false), and the method's
// local and stack counts.
inline void vmworld_prepare(bct::Compile &c, bool remember_unresolved = true) {
  const MethodBlock *mb = c.mi->mb;
  uint64_t *cp = mb->clazz->constantpool;
  for (uint64_t i = 1; remember_unresolved && cp && i < cp_count(cp); i++) {
    uint8_t tag = cp_tags(cp)[i] & 0x7f;
    if (!(cp[i] & 1)) continue;
    if (tag == CONSTANT_Fieldref) c.remember_field(int(i));
    if (tag == CONSTANT_Methodref || tag == CONSTANT_InterfaceMethodref) c.remember_method(int(i));
  }
  c.mi->nlocals = mb->nlocals;
  c.mi->maxstack = mb->maxstack;
}

// Makes *request a full-level request for mi's method and hands it to mi, with one monitor for a
// synchronized method. The caller clears mi->crinfo before the request goes.
inline void vmworld_full_request(minfo *mi, crinfo *request) {
  mi->n_sync = (mi->mb->access & ACC_SYNCHRONIZED) ? 1 : 0;
  *request = crinfo{};
  request->mb = mi->mb;
  request->optlevel = CR_LEVEL_FULL;
  mi->crinfo = request;
}

// Register assignment as the pipeline runs it: the stack tops of a method the front end did not
// simulate set first, the stack-register totals after. 1 when the assignment failed, else 0.
inline int vmworld_regalloc(minfo *mi) {
  if (mi->maxstack == 0) set_unsimulated_stack_tops(mi);
  if (method_regalloc(mi) == 1) return 1;
  set_stack_register_totals(mi);
  return 0;
}

// The whole quadruple phase after register assignment, on a fresh dataflow record; the phase's
// result, with its reason in *sub.
inline int vmworld_quad_phase(minfo *mi, int *sub) {
  ref_new_dfinfo(mi, jit_df_arena_size_qopt(mi->n_bb));
  return quadruple_optimization(mi, sub);
}

// A block-graph dump with the addresses that differ from run to run (the constant-pool slots of
// constants, switch operands) shown as @.
inline std::string vmworld_normalised(const std::string &text) {
  static const std::regex slot("(const|second)=0x[0-9a-f]+");
  std::string out, line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    bool addresses = line.find("OPC_SCONST") != std::string::npos ||
                     line.find("OPC_FCONST") != std::string::npos ||
                     line.find("OPC_DCONST") != std::string::npos ||
                     line.find("OPC_SWITCH") != std::string::npos ||
                     line.find("OPC_LCONST") != std::string::npos;
    out += (addresses ? std::regex_replace(line, slot, "$1=@") : line) + "\n";
  }
  return out;
}
