// The whole class library, verified as -Xverify:all verifies it: the VM trusts the boot class path
// by default, so this is the test an ill-typed library class fails. Its monitor code (javac's) is
// structured on every path, so no library method is kept from compilation for its locking.
#include <gtest/gtest.h>
#include <ftw.h>

#include <string>
#include <vector>

#include "vm/classfile.h"
#include "vm/verifier.h"
#include "vm_boot.h"

namespace {

using namespace vmtest;

std::vector<std::string> *found;

int note_class_file(const char *path, const struct stat *, int type, struct FTW *) {
  std::string p = path;
  const std::string root = VM_TEST_CLASSLIB;
  if (type == FTW_F && p.size() > 6 && p.compare(p.size() - 6, 6, ".class") == 0)
    found->push_back(p.substr(root.size() + 1, p.size() - root.size() - 7));
  return 0;
}

TEST(ClassLibrary, EveryClassVerifiesWithItsMonitorsStructured) {
  ASSERT_TRUE(boot_vm());
  std::vector<std::string> names;
  found = &names;
  ASSERT_EQ(nftw(VM_TEST_CLASSLIB, note_class_file, 16, FTW_PHYS), 0);
  ASSERT_GT(names.size(), 100u);
  on_vm([&](ExecEnv *ee) {
    VmVerifyMode mode = vm_verify_mode;
    vm_verify_mode = VM_VERIFY_ALL;
    int with_monitors = 0;
    for (const std::string &name : names) {
      ClassBlock *cb = vm_find_class(ee, name.c_str(), false);
      ASSERT_TRUE(cb) << name << ": " << take_exception(ee);
      EXPECT_TRUE(vm_verify_class(ee, cb)) << name << ": " << take_exception(ee);
      for (int i = 0; i < cb->n_methods; i++) {
        MethodBlock *mb = &cb->methods[i];
        if (!vm_has_monitor_instructions(mb)) continue;
        with_monitors++;
        EXPECT_TRUE(vm_locking_structured(mb)) << name << "." << mb->name << mb->signature;
      }
    }
    EXPECT_GT(with_monitors, 5);
    vm_verify_mode = mode;
  });
}

}  // namespace
