// A world of real classes for tests that boot our VM in-process: listing the class files of a
// directory, loading them with the VM's loader, resolving their constant pools, and pointing the
// compiler's class globals at the VM. Header-only, for tests that link the VM (vm_link_whole) and
// have tests/vm on their include path.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/vamo.h"
#include "vm_boot.h"
#include "vmrecords.h"

// The constant-pool entries that name classes, members and strings.
constexpr uint32_t VMWORLD_MEMBER_TAGS = (1u << CONSTANT_Class) | (1u << CONSTANT_Fieldref) |
                                         (1u << CONSTANT_Methodref) |
                                         (1u << CONSTANT_InterfaceMethodref) |
                                         (1u << CONSTANT_String);

inline void vmworld_walk(const std::string &root, const std::string &rel,
                         std::vector<std::string> *out) {
  DIR *d = opendir((root + "/" + rel).c_str());
  if (!d) return;
  while (dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    std::string r = rel.empty() ? n : rel + "/" + n;
    if (n.size() > 6 && n.compare(n.size() - 6, 6, ".class") == 0)
      out->push_back(r.substr(0, r.size() - 6));
    else if (e->d_type == DT_DIR)
      vmworld_walk(root, r, out);
  }
  closedir(d);
}

// Appends the internal names of the class files under root (in directory order) to out.
inline void vmworld_list_classes(const std::string &root, std::vector<std::string> *out) {
  vmworld_walk(root, "", out);
}

// Loads each named class in turn and appends it to out; a class that does not load is left out
// and its pending exception taken (and, when errors is given, noted there as "<name>: <exception>").
inline void vmworld_load(ExecEnv *ee, const std::vector<std::string> &names,
                         std::vector<ClassBlock *> *out, std::vector<std::string> *errors = nullptr) {
  for (const std::string &n : names) {
    ClassBlock *cb = vm_find_class(ee, n.c_str(), false);
    if (!cb) {
      std::string e = vmtest::take_exception(ee);
      if (errors) errors->push_back(n + ": " + e);
      continue;
    }
    out->push_back(cb);
  }
}

// Resolves the still unresolved constant-pool entries whose tag is in tag_mask, in every class
// that skip (when given) does not pass over; a failed resolution's exception is taken.
inline void vmworld_resolve_pools(ExecEnv *ee, const std::vector<ClassBlock *> &classes,
                                  uint32_t tag_mask,
                                  const std::function<bool(ClassBlock *)> &skip = nullptr) {
  for (ClassBlock *cb : classes) {
    if (skip && skip(cb)) continue;
    uint64_t *cp = cb->constantpool;
    for (uint64_t i = 1; cp && i < cp_count(cp); i++) {
      uint8_t tag = cp_tags(cp)[i] & 0x7f;
      if (tag >= 32 || !(tag_mask & (1u << tag))) continue;
      if (!(cp[i] & 1)) continue;
      if (!vm_resolve_cp(ee, cp, int(i), 1u << tag, false)) vmtest::take_exception(ee);
    }
  }
}

// The method of the given class and name among classes (the first of that name), or null.
inline MethodBlock *vmworld_method(const std::vector<ClassBlock *> &classes, const char *cls,
                                   const char *name) {
  for (ClassBlock *cb : classes)
    if (!strcmp(cb->name, cls))
      for (int i = 0; i < cb->n_methods; i++)
        if (!strcmp(cb->methods[i].name, name)) return &cb->methods[i];
  return nullptr;
}

// Points the compiler's well-known class globals and its access check at the booted VM, and sets
// the super-call query.
inline void vmworld_set_compiler_view(int (*is_special_super_call)(void *, void *)) {
  vamo_classJavaLangObject = reinterpret_cast<void **>(&vm_class_Object);
  vamo_classJavaLangString = reinterpret_cast<void **>(&vm_class_String);
  vamo_classJavaLangClass = reinterpret_cast<void **>(&vm_class_Class);
  vamo_classJavaLangThrowable = reinterpret_cast<void **>(&vm_class_Throwable);
  vamo_classJavaLangException = reinterpret_cast<void **>(&vm_class_Exception);
  vamo_classJavaLangRuntimeException = reinterpret_cast<void **>(&vm_class_RuntimeException);
  vamo_VerifyClassAccess = [](void *from, void *to, int) -> int {
    return vm_class_accessible(static_cast<ClassBlock *>(from), static_cast<ClassBlock *>(to));
  };
  vamo_isSpecialSuperCall = is_special_super_call;
}
