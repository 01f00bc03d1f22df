// The linking rule of putfield and putstatic for final fields (vm_check_final_store): a store
// from another class is refused; from the declaring class, a class file of version 52 may store
// in any method, one of version 53 or later only in the initializer (<init> for an instance
// field, <clinit> for a static one). The refusals are worded as the JVM words them.
#include <gtest/gtest.h>

#include <string>

#include "vm/classfile.h"
#include "vm/interp.h"
#include "vm_boot.h"

namespace {

using namespace vmtest;

TEST(FinalStores, TheRuleByClassAndClassFileVersion) {
  ASSERT_TRUE(boot_vm());
  on_vm([](ExecEnv *ee) {
    ClassBlock *cb = vm_find_class(ee, "FinalFields", false);
    ClassBlock *other = vm_find_class(ee, "Calls", false);
    ASSERT_TRUE(cb && other) << take_exception(ee);
    FieldBlock *x = vm_find_field(cb, "x", "I");
    FieldBlock *plain = vm_find_field(cb, "plain", "I");
    FieldBlock *s = vm_find_field(cb, "S", "Ljava/lang/Object;");
    MethodBlock *init = vm_declared_method(cb, "<init>", "()V");
    MethodBlock *clinit = vm_declared_method(cb, "<clinit>", "()V");
    MethodBlock *m = vm_declared_method(cb, "other", "()V");
    MethodBlock *ms = vm_declared_method(cb, "otherStatic", "()V");
    MethodBlock *foreign = other->n_methods ? &other->methods[0] : nullptr;
    ASSERT_TRUE(x && plain && s && init && clinit && m && ms && foreign);
    const std::string iae = "java/lang/IllegalAccessError: ";
    const std::string from_other = " attempted from a different class (Calls) than the field's declaring class";
    struct Case {
      FieldBlock *field;
      MethodBlock *accessor;
      int version;
      std::string error;  // "" when allowed
    } cases[] = {
        {x, foreign, 52, iae + "Update to non-static final field FinalFields.x" + from_other},
        {s, foreign, 52, iae + "Update to static final field FinalFields.S" + from_other},
        {x, foreign, 53, iae + "Update to non-static final field FinalFields.x" + from_other},
        {plain, foreign, 53, ""},
        {x, m, 52, ""},
        {s, ms, 52, ""},
        {x, init, 52, ""},
        {x, m, 53,
         iae + "Update to non-static final field FinalFields.x attempted from a different method (other) than the "
               "initializer method <init> "},
        {s, ms, 53,
         iae + "Update to static final field FinalFields.S attempted from a different method (otherStatic) than the "
               "initializer method <clinit> "},
        {s, init, 53,
         iae + "Update to static final field FinalFields.S attempted from a different method (<init>) than the "
               "initializer method <clinit> "},
        {x, init, 53, ""},
        {s, clinit, 53, ""},
    };
    uint16_t version = cinfo(cb)->major_version;
    for (const Case &c : cases) {
      cinfo(cb)->major_version = static_cast<uint16_t>(c.version);
      bool ok = vm_check_final_store(ee, c.field, c.accessor);
      std::string got = take_exception(ee);
      EXPECT_EQ(ok, c.error.empty()) << c.field->name << " from " << c.accessor->name << " v" << c.version;
      EXPECT_EQ(got, c.error) << c.field->name << " from " << c.accessor->name << " v" << c.version;
    }
    cinfo(cb)->major_version = version;
  });
}

}  // namespace
