// The allocation helpers against our VM: new through a constant-pool entry (abstract classes and
// interfaces refused, class initialisation), primitive and reference arrays, multi-dimensional
// arrays through the library's allocator and through the VM's (level by level, 33 dimensions),
// negative sizes in every position with nothing allocated, the failure table's exceptions and
// messages, and the class lookups that fail or meet an unresolved element class.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiled_world.h"
#include "host/vamo.h"
#include "runtime/alloc_helpers.h"
#include "vm_boot.h"

namespace {

// A failed boot is a fatal failure in SetUp, so googletest skips the test body and no helper is
// called without a running VM.
class AllocHelpers : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rt::boot()); }
};

// A constant pool of one resolved class entry at index 1 (what the helpers read of it).
struct OneEntryPool {
  // Tag 0 is filler: slot 0 of the pool holds the address of the tag bytes, so real entries start
  // at index 1.
  uint8_t tags[2] = {0, CP_RESOLVED | CONSTANT_Class};
  uint64_t slots[2];
  explicit OneEntryPool(ClassBlock *cb) {
    // The pool points into itself. A copy would keep the address of the first object's tags, so
    // pass cp() on and keep the pool alive for the whole call.
    slots[0] = reinterpret_cast<uint64_t>(tags);
    slots[1] = reinterpret_cast<uint64_t>(cb);
  }
  uint64_t *cp() { return slots; }
};

ClassBlock *cls(ExecEnv *ee, const char *name) {
  ClassBlock *cb = vm_find_class(ee, name, false);
  EXPECT_NE(cb, nullptr) << name;
  return cb;
}
uint64_t length_of(void *a) { return static_cast<ArrayHeader *>(a)->length; }
int type_of(void *a) { return static_cast<int>(array_elem_type(static_cast<ArrayHeader *>(a))); }
// Reads the i-th word as a reference with no bounds or type check: use it only on reference arrays
// and with i below the length.
void *element(void *a, uint64_t i) {
  return reinterpret_cast<void **>(static_cast<uint8_t *>(a) + ARRAY_DATA_OFFSET)[i];
}
// A reference array keeps its element class in the word just past its last element: at index 2 for
// length 2, and at the first data word for an empty array. Primitive arrays must not be passed
// here.
ClassBlock *element_class(void *a) {
  return reinterpret_cast<ClassBlock **>(static_cast<uint8_t *>(a) + ARRAY_DATA_OFFSET)[length_of(a)];
}

// Counts the VM's array allocations.
int array_allocs;
vamo_alloc_array_fn vm_alloc_array_fn;
// Forwards to the saved allocator after counting, so results are the same as without the hook.
void *counting_alloc_array(void *ee, int t, int n) {
  array_allocs++;
  return vm_alloc_array_fn(ee, t, n);
}
// Installs the counting hook for one scope. Scopes must not nest: a second one would save
// counting_alloc_array as the VM's function, and the hook would then call itself without end.
struct CountArrays {
  CountArrays() {
    vm_alloc_array_fn = vamo_AllocArray;
    vamo_AllocArray = counting_alloc_array;
    array_allocs = 0;
  }
  // As a destructor this also runs when a failed ASSERT leaves the lambda early, so the hook
  // cannot leak into later tests.
  ~CountArrays() { vamo_AllocArray = vm_alloc_array_fn; }
};

TEST_F(AllocHelpers, NewRefusesAbstractClassesAndInterfacesAndInitialises) {
  vmtest::on_vm([](ExecEnv *ee) {
    struct Case {
      const char *cls;
      std::string exception;
    };
    // An empty exception string marks the case that must succeed.
    for (const Case &c : {Case{"NewInstance", ""},
                          Case{"AbstractKind", "java/lang/InstantiationError: AbstractKind"},
                          Case{"InterfaceKind", "java/lang/InstantiationError: InterfaceKind"},
                          Case{"FailingInit", "java/lang/ExceptionInInitializerError"}}) {
      SCOPED_TRACE(c.cls);
      ClassBlock *cb = cls(ee, c.cls);
      OneEntryPool pool(cb);
      void *obj = _jit_New(1, nullptr, pool.cp(), ee, 0);
      std::string ex = vmtest::take_exception(ee);
      // Only the expected prefix is compared, so ExceptionInInitializerError may carry any message
      // after its name.
      EXPECT_EQ(ex.substr(0, c.exception.size()), c.exception);
      if (c.exception.empty()) {
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(vm_class_of(obj), cb);
        EXPECT_TRUE(cb->flags & CB_FLAGS_INITIALIZED);
      } else {
        EXPECT_EQ(obj, nullptr);
      }
    }
  });
}

// The failure table: exceptions and messages of each helper.
TEST_F(AllocHelpers, FailuresSignalTheTablesExceptions) {
  vmtest::on_vm([](ExecEnv *ee) {
    ClassBlock *string = cls(ee, "java/lang/String");
    OneEntryPool pool(string);
    // Both allocators are saved because the stubs below replace them for the whole process. Up to
    // the restore only EXPECT is used: an ASSERT could return early and leave the later tests with
    // allocators that always give null.
    vamo_alloc_object_fn alloc_object = vamo_AllocObject;
    vamo_alloc_array_fn alloc_array = vamo_AllocArray;
    vamo_AllocObject = [](void *, void *, long) -> void * { return nullptr; };
    vamo_AllocArray = [](void *, int, int) -> void * { return nullptr; };
    // Only the object helper puts a class name in its OutOfMemoryError, written with dots; the
    // array helpers below give no message.
    EXPECT_EQ(_vamo_ObjAlloc(string, ee, 0), nullptr);
    EXPECT_EQ(vmtest::take_exception(ee), "java/lang/OutOfMemoryError: java.lang.String");
    EXPECT_EQ(_jit_newarray(T_INT, 3, ee), nullptr);
    EXPECT_EQ(vmtest::take_exception(ee), "java/lang/OutOfMemoryError");
    EXPECT_EQ(_jit_anewarray_quick(1, 3, pool.cp(), ee), nullptr);
    EXPECT_EQ(vmtest::take_exception(ee), "java/lang/OutOfMemoryError");
    // The entry here is the array class itself, not the element class that the anewarray helpers
    // take. The temporary pool lives until the end of the full expression, hence through the call.
    EXPECT_EQ(_jit_1to3anewarray_quick(1, 1, OneEntryPool(cls(ee, "[I")).cp(), 3, 0, 0, ee), nullptr);
    EXPECT_EQ(vmtest::take_exception(ee), "java/lang/OutOfMemoryError");
    vamo_AllocObject = alloc_object;
    vamo_AllocArray = alloc_array;

    // The real allocators are back, so a null result from here on comes from the size check, whose
    // message is the offending size.
    EXPECT_EQ(_jit_newarray(T_INT, -5, ee), nullptr);
    EXPECT_EQ(vmtest::take_exception(ee), "java/lang/NegativeArraySizeException: -5");
    EXPECT_EQ(_jit_anewarray(1, -1, pool.cp(), ee), nullptr);
    EXPECT_EQ(vmtest::take_exception(ee), "java/lang/NegativeArraySizeException: -1");
  });
}

TEST_F(AllocHelpers, ArraysOfPrimitivesAndReferences) {
  vmtest::on_vm([](ExecEnv *ee) {
    // The primitive type codes are consecutive, so this loop visits each of them.
    for (int t = T_BOOLEAN; t <= T_LONG; t++) {
      void *a = _jit_newarray(t, 1000, ee);
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(length_of(a), 1000u);
      EXPECT_EQ(type_of(a), t);
    }
    ClassBlock *string = cls(ee, "java/lang/String");
    OneEntryPool pool(string);
    // Length 0 matters because the element class must be stored even when there are no elements
    // before it.
    for (int n : {0, 1, 1000}) {
      void *a = _jit_anewarray_quick(1, n, pool.cp(), ee);
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(length_of(a), uint64_t(n));
      EXPECT_EQ(type_of(a), T_REFERENCE);
      EXPECT_EQ(element_class(a), string) << "the word after the last element";
      EXPECT_EQ(vm_class_of(a), cls(ee, "[Ljava/lang/String;"));
    }
  });
}

// d1 is the innermost size: new int[2][3] is (d1, d2) = (3, 2).
TEST_F(AllocHelpers, LibraryAllocatorBuildsEveryLevel) {
  vmtest::on_vm([](ExecEnv *ee) {
    // The entry names the complete array type and the count says how many sizes are used; with two
    // dimensions the third size is ignored and passed as 0.
    void *a = _jit_1to3anewarray_quick(1, 2, OneEntryPool(cls(ee, "[[I")).cp(), 3, 2, 0, ee);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(vm_class_of(a), cls(ee, "[[I"));
    ASSERT_EQ(length_of(a), 2u);
    EXPECT_EQ(element_class(a), cls(ee, "[I"));
    for (int i = 0; i < 2; i++) {
      EXPECT_EQ(length_of(element(a, i)), 3u);
      EXPECT_EQ(type_of(element(a, i)), T_INT);
    }
    // d3 = 2, d2 = 3, d1 = 0: two arrays of three empty arrays.
    a = _jit_1to3anewarray_quick(1, 3, OneEntryPool(cls(ee, "[[[Ljava/lang/String;")).cp(), 0, 3, 2, ee);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(length_of(a), 2u);
    EXPECT_EQ(element_class(a), cls(ee, "[[Ljava/lang/String;"));
    for (int i = 0; i < 2; i++) {
      void *b = element(a, i);
      ASSERT_EQ(length_of(b), 3u);
      EXPECT_EQ(element_class(b), cls(ee, "[Ljava/lang/String;"));
      for (int j = 0; j < 3; j++) {
        // Even the empty innermost arrays must carry their element class and their own array
        // class.
        EXPECT_EQ(length_of(element(b, j)), 0u);
        EXPECT_EQ(element_class(element(b, j)), cls(ee, "java/lang/String"));
        EXPECT_EQ(vm_class_of(element(b, j)), cls(ee, "[Ljava/lang/String;"));
      }
    }
    // A partial one: new long[2][3][] leaves the innermost level null.
    a = _jit_1to3anewarray_quick(1, 2, OneEntryPool(cls(ee, "[[[J")).cp(), 3, 2, 0, ee);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(length_of(a), 2u);
    for (int i = 0; i < 2; i++) {
      void *b = element(a, i);
      ASSERT_EQ(length_of(b), 3u);
      // The middle level knows its element class although none of its elements has been allocated.
      EXPECT_EQ(element_class(b), cls(ee, "[J"));
      for (int j = 0; j < 3; j++) EXPECT_EQ(element(b, j), nullptr);
    }
  });
}

// The frame order of the VM path: dimension k (0 the outermost) at base + 8k, sizes = base + 8n.
void *vm_path(ExecEnv *ee, const char *cls_name, const std::vector<int32_t> &dims) {
  std::vector<uint64_t> frame(dims.size());
  // Each size sits in the upper half of its 8-byte slot, with junk in the lower half so that
  // reading the wrong half shows up. The cast through uint32_t stops sign extension: 2 becomes
  // 0x000000020000dead and -4 becomes 0xfffffffc0000dead.
  for (size_t k = 0; k < dims.size(); k++)
    frame[k] = static_cast<uint64_t>(static_cast<uint32_t>(dims[k])) << 32 | 0xdeadu;
  OneEntryPool pool(cls(ee, cls_name));
  // The helper gets the address just past the last slot and finds the sizes below it. For {2, 3,
  // 4, 5} the outermost 2 lies at sizes - 32 and the innermost 5 at sizes - 8.
  return _jit_multianewarray_quick(1, int(dims.size()), pool.cp(), frame.data() + dims.size(), ee);
}

TEST_F(AllocHelpers, VmPathTakesTheDimensionsOutermostFirst) {
  vmtest::on_vm([](ExecEnv *ee) {
    void *a = vm_path(ee, "[[[[I", {2, 3, 4, 5});
    ASSERT_NE(a, nullptr);
    // Walks the tree breadth first: 1 array of length 2, then 2 of length 3, 6 of length 4 and 24
    // of length 5.
    std::vector<void *> level = {a};
    for (uint64_t want : {2u, 3u, 4u, 5u}) {
      std::vector<void *> next;
      for (void *x : level) {
        ASSERT_EQ(length_of(x), want);
        // The innermost arrays hold ints, which must not be read as references.
        if (want != 5u)
          for (uint64_t i = 0; i < want; i++) next.push_back(element(x, i));
      }
      level = next;
    }
    // 33 dimensions: the size buffer from the memory manager.
    std::string name(33, '[');
    name += "I";
    // Sizes of 1 keep the tree small: one outermost array and two at each of the 32 levels below,
    // 65 in all. The distinct first and last sizes show whether the order was kept.
    std::vector<int32_t> dims(33, 1);
    dims[0] = 2;
    dims[32] = 7;
    a = vm_path(ee, name.c_str(), dims);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(length_of(a), 2u);
    void *x = element(a, 1);
    // On entry to step k, x is an array of dimension k; after step 31 it is the innermost one,
    // dimension 32.
    for (int k = 1; k < 32; k++) {
      ASSERT_EQ(length_of(x), 1u) << k;
      x = element(x, 0);
    }
    EXPECT_EQ(length_of(x), 7u);
    EXPECT_EQ(type_of(x), T_INT);
    EXPECT_EQ(vmtest::take_exception(ee), "");
  });
}

TEST_F(AllocHelpers, NegativeSizeAnywhereAllocatesNothing) {
  vmtest::on_vm([](ExecEnv *ee) {
    // One counter spans every call in this test, and the final check wants zero. A helper that
    // checked sizes while it built the levels would already have allocated the outer arrays before
    // it met a negative inner size.
    CountArrays count;
    for (int pos = 0; pos < 3; pos++) {
      int d[3] = {1, 2, 3};
      d[pos] = -4;
      SCOPED_TRACE(pos);
      OneEntryPool pool(cls(ee, "[[[I"));
      // d is ordered innermost first, so at least pos + 1 dimensions are needed for the negative
      // size to take part: pos 1 is tried with 2 and 3 dimensions, pos 2 with 3 only.
      for (int dims = pos + 1; dims <= 3; dims++) {
        EXPECT_EQ(_jit_1to3anewarray_quick(1, dims, pool.cp(), d[0], d[1], d[2], ee), nullptr);
        EXPECT_EQ(vmtest::take_exception(ee), "java/lang/NegativeArraySizeException: -4");
      }
      // The VM path wants the opposite order: pos 0 gives {3, 2, -4}.
      std::vector<int32_t> outer_first = {d[2], d[1], d[0]};
      EXPECT_EQ(vm_path(ee, "[[[I", outer_first), nullptr);
      EXPECT_EQ(vmtest::take_exception(ee), "java/lang/NegativeArraySizeException: -4");
    }
    // Two negative sizes: the outermost one is the message, as the interpreter gives it.
    OneEntryPool pool(cls(ee, "[[[I"));
    // The third size is the outermost here, so -3 is reported and not the -1 that comes first in
    // the argument list.
    EXPECT_EQ(_jit_1to3anewarray_quick(1, 3, pool.cp(), -1, 2, -3, ee), nullptr);
    EXPECT_EQ(vmtest::take_exception(ee), "java/lang/NegativeArraySizeException: -3");
    EXPECT_EQ(vm_path(ee, "[[[I", {-3, 2, -1}), nullptr);
    EXPECT_EQ(vmtest::take_exception(ee), "java/lang/NegativeArraySizeException: -3");
    EXPECT_EQ(array_allocs, 0);
  });
}

// The VM's own multi-array allocator checks sizes as its multianewarray does.
TEST_F(AllocHelpers, VmMultiArrayAllocIsTheInterpretersMultianewarray) {
  vmtest::on_vm([](ExecEnv *ee) {
    // Sizes are again in the upper halves, outermost first, but this function takes the address of
    // the first slot, not of the end.
    uint64_t sizes[2] = {uint64_t(2) << 32, uint64_t(3) << 32};
    void *a = vamo_MultiArrayAlloc(2, cls(ee, "[[I"), sizes);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(length_of(a), 2u);
    EXPECT_EQ(length_of(element(a, 1)), 3u);
    // Only the inner size turns negative; the valid outer 2 must not hide it.
    sizes[1] = static_cast<uint64_t>(static_cast<uint32_t>(-5)) << 32;
    EXPECT_EQ(vamo_MultiArrayAlloc(2, cls(ee, "[[I"), sizes), nullptr);
    EXPECT_EQ(vmtest::take_exception(ee), "java/lang/NegativeArraySizeException: -5");
  });
}

// A lookup that fails keeps its exception (no array of the wrong type, no OutOfMemoryError); an
// element class whose entry is unresolved is resolved before it is used.
std::vector<std::string> resolves;
int (*vm_resolve_from_class)(void *, int, void *, uint32_t, int);
TEST_F(AllocHelpers, LookupFailuresAndUnresolvedElementClasses) {
  vmtest::on_vm([](ExecEnv *ee) {
    auto *find = vamo_FindClassFromClass;
    // The replacement leaves an exception pending and returns null, as a failed lookup does.
    vamo_FindClassFromClass = [](void *e, const char *, int, void *) -> void * {
      vm_throw(static_cast<ExecEnv *>(e), "java/lang/NoClassDefFoundError", "forced");
      return nullptr;
    };
    CountArrays count;
    EXPECT_EQ(_jit_1to3anewarray_quick(1, 2, OneEntryPool(cls(ee, "[[I")).cp(), 3, 2, 0, ee), nullptr);
    EXPECT_EQ(vmtest::take_exception(ee), "java/lang/NoClassDefFoundError: forced");
    // The sizes are valid, so a count of zero shows that the class lookup comes before the first
    // allocation.
    EXPECT_EQ(array_allocs, 0);
    vamo_FindClassFromClass = find;

    ClassBlock *outer = cls(ee, "[[Ljava/lang/String;");
    ClassBlock *inner = cls(ee, "[Ljava/lang/String;");
    // Clears only the resolved bit and leaves the class pointer in the slot, so setting the bit
    // again is enough to make the entry usable. These are the VM's own class blocks, shared with
    // later tests.
    for (ClassBlock *c : {outer, inner}) cp_tags(c->constantpool)[ARRAYCP_ELEM_CLASS] &= ~CP_RESOLVED;
    resolves.clear();
    vm_resolve_from_class = vamo_ResolveClassConstantFromClass2;
    // Stands in for the resolver: it logs its arguments, sets the bit cleared above and returns 1
    // for success.
    vamo_ResolveClassConstantFromClass2 = [](void *c, int i, void *e, uint32_t mask, int init) {
      resolves.push_back(std::string(static_cast<ClassBlock *>(c)->name) + " " + std::to_string(i) +
                         " " + std::to_string(mask) + " " + std::to_string(init) +
                         (e == vamo_EE() ? " ee" : " ?"));
      cp_tags(static_cast<ClassBlock *>(c)->constantpool)[i] |= CP_RESOLVED;
      return 1;
    };
    void *a = _jit_1to3anewarray_quick(1, 2, OneEntryPool(outer).cp(), 4, 1, 0, ee);
    // Restored before the ASSERT, which may leave the lambda.
    vamo_ResolveClassConstantFromClass2 = vm_resolve_from_class;
    ASSERT_NE(a, nullptr);
    // One resolution for each array class, outer before inner, made with the current environment.
    EXPECT_EQ(resolves, (std::vector<std::string>{"[[Ljava/lang/String; 3 128 0 ee",
                                                  "[Ljava/lang/String; 3 128 0 ee"}));
    EXPECT_EQ(element_class(element(a, 0)), cls(ee, "java/lang/String"));
  });
}

}  // namespace
