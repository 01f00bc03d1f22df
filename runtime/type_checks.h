// The type-test helpers of compiled code: checkcast, instanceof and the array-store check of
// aastore, asked of the VM's vamo_is_instance_of and remembered in one-entry caches in the
// object's class block (0x1f0 the last class an instanceof failed for, 0x1f8 the last it passed
// for, 0x200 the last class a checkcast passed; 0x88 the last element class an aastore passed),
// which the inline checks consult before they call. The cache key of a class is its canonical
// class block (cb+0x128) when it has one, else the class itself. Objects whose header flags have
// bits 3-7 set (arrays among them) never touch the caches. The quick forms and the array-store
// check are called from the shared type-check stubs after a method's body with the registers the
// check site set up (r3 the object, r4 the constant-pool index, r5 the constant pool, r6 the
// thread); the others directly at the site.
#pragma once
#include <cstdint>

#include "host/atomic_lock.h"  // JIT_EXPORT

struct ClassBlock;
struct ExecEnv;

extern "C" {
// 1 when the object may be cast to the class of entry index (null always may), else 0 with
// ClassCastException pending naming the object's class; the unresolved form resolves the entry
// first (0 with the VM's exception pending when that fails).
int _jit_checkcast(void *obj, int index, uint64_t *cp, ExecEnv *ee);
int _jit_checkcast_quick(void *obj, int index, uint64_t *cp, ExecEnv *ee);
// 1 when the object is an instance of the class of entry index, else 0 (also for null, and when
// resolution failed, with the exception pending).
int _jit_is_instance_of(void *obj, int index, uint64_t *cp, ExecEnv *ee);
int _jit_is_instance_of_quick(void *obj, int index, uint64_t *cp, ExecEnv *ee);
// The same test against a class block; the VM's answer unchanged.
JIT_EXPORT int _jit_is_instance_of_for_precompiled(void *obj, ClassBlock *cb, ExecEnv *ee);
// 1 when the object may be stored into an array of the element class (always for null), else 0.
int _jit_aastore_is_instance_of(void *obj, ClassBlock *element, ExecEnv *ee);
}

// Shared by the helpers above. The class of a plain object (word 0 its method table, whose word 8
// is the class); whether an object's class block caches its tests (not null, header bits 3-7
// clear); instanceof through the failure cache with the answer cached (the VM's answer); checkcast
// of an object that is not null (1, or 0 with ClassCastException pending).
ClassBlock *type_test_class_of(const void *obj);
bool type_test_caches(const void *obj);
int type_test_instance_of(void *obj, ClassBlock *cb, ExecEnv *ee);
int type_test_checkcast(void *obj, ClassBlock *cb, ExecEnv *ee);
