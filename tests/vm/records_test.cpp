// The records the compiler reads, as the VM lays them out for real classes: field layout, statics,
// method blocks, method and interface tables, array classes and their array-type records, objects,
// arrays and constant-pool resolution in place.
#include <gtest/gtest.h>

#include <cstring>

#include "vm/interp.h"
#include "vm/invoke.h"
#include "vm_boot.h"

namespace {

using namespace vmtest;

// Checks the VM's in-memory records by loading small Java classes into a booted VM and comparing
// fields, tables and raw words with exact expected values. Each test runs its body in a lambda
// handed to on_vm, which supplies the ExecEnv the VM calls need. The static helpers load and field
// record a failure and still return null, so callers test the pointer with ASSERT before using it.
// An ASSERT inside a lambda leaves just that lambda. Loading does not initialise a class, and
// several tests depend on seeing it in that earlier state.
class Records : public ::testing::Test {
 protected:
  // GoogleTest calls this before every test, so boot_vm must cope with a VM that is already up in
  // the same process. A fatal failure here keeps the test body from running.
  void SetUp() override {
    // The macro is joined to the message by literal concatenation, so it has to expand to a string
    // literal.
    ASSERT_TRUE(boot_vm()) << "cannot boot the VM from " VM_TEST_CLASSLIB;
  }
  // The streamed take_exception is evaluated just when the check fails, so a successful load
  // leaves the pending-exception state alone.
  static ClassBlock *load(ExecEnv *ee, const char *name) {
    ClassBlock *cb = vm_find_class(ee, name, false);
    EXPECT_NE(cb, nullptr) << name << ": " << take_exception(ee);
    return cb;
  }
  static FieldBlock *field(ClassBlock *cb, const char *name, const char *sig) {
    FieldBlock *fb = vm_lookup_field(cb, name, sig);
    EXPECT_NE(fb, nullptr) << name;
    return fb;
  }
};

// Narrow fields still take four bytes each, giving 0, 4, 8, 12 and 16. The long must be 8-aligned,
// so it skips from 20 to 24; the float at 32 ends at 36 and the double moves on to 40. The
// reference at 48 brings the size to 56.
TEST_F(Records, InstanceFieldsUseFourByteSlotsForIntClassTypes) {
  on_vm([](ExecEnv *ee) {
    ClassBlock *cb = load(ee, "Layout");
    ASSERT_TRUE(cb);
    struct { const char *name, *sig; uint64_t offset; } expect[] = {
        {"z", "Z", 0}, {"b", "B", 4}, {"c", "C", 8}, {"s", "S", 12}, {"i", "I", 16},
        {"j", "J", 24}, {"f", "F", 32}, {"d", "D", 40}, {"o", "Ljava/lang/Object;", 48},
    };
    for (auto &e : expect) {
      FieldBlock *fb = field(cb, e.name, e.sig);
      ASSERT_TRUE(fb);
      EXPECT_EQ(fb->offset, e.offset) << e.name;
      EXPECT_EQ(fb->clazz, cb);
      EXPECT_EQ(fb->context_slot, 0u);
    }
    EXPECT_EQ(cb->instance_size, 56u);
    ClassBlock *sub = load(ee, "Layout$Sub");
    ASSERT_TRUE(sub);
    // A subclass's own fields begin where the superclass's instance size ends. One int there
    // reaches 60, and the size is rounded up to a multiple of eight, 64.
    EXPECT_EQ(field(sub, "extra", "I")->offset, 56u);
    EXPECT_EQ(sub->instance_size, 64u);
    // An instance: size word before the header, the method table, a zero lock word.
    void *o = vm_alloc_object(ee, sub);
    ASSERT_TRUE(o);
    // The size word may carry other bits, so it is masked first. The block is 24 bytes larger than
    // the fields: 64 + 24 = 88.
    EXPECT_EQ(reinterpret_cast<uint64_t *>(o)[-1] & PREHEADER_SIZE_MASK, 64u + 24u);
    EXPECT_EQ(static_cast<ObjectHeader *>(o)->methodtable, sub->methodtable);
    EXPECT_EQ(static_cast<ObjectHeader *>(o)->lock, 0u);
    EXPECT_EQ(vm_class_of(o), sub);
  });
}

// For a static field, offset holds the absolute address of its storage, not a distance from some
// base, which is why the test casts it straight to a pointer.
TEST_F(Records, StaticsAtFixedAddressesWithConstantValues) {
  on_vm([](ExecEnv *ee) {
    ClassBlock *cb = load(ee, "Layout");
    ASSERT_TRUE(cb);
    FieldBlock *sj = field(cb, "sj", "J"), *si = field(cb, "si", "I"), *ss = field(cb, "SS", "S");
    FieldBlock *sc = field(cb, "SC", "C"), *str = field(cb, "STR", "Ljava/lang/String;");
    ASSERT_TRUE(sj && si && ss && sc && str);
    // Slots are naturally aligned, so a long can be loaded and stored as one doubleword.
    EXPECT_EQ(sj->offset % 8, 0u);
    EXPECT_EQ(si->offset % 4, 0u);
    // Constant values are in place before initialisation: short sign-extended, char zero-extended.
    EXPECT_EQ(*reinterpret_cast<int32_t *>(ss->offset), -2);
    // SS and SC are read as full 32-bit words, so the widening is tested too: a short of -2 stored
    // without sign extension would read as 65534 here.
    EXPECT_EQ(*reinterpret_cast<int32_t *>(sc->offset), 'x');
    // Remembered across initialisation because code may embed the address; running the initialiser
    // must not move the storage.
    uint64_t sj_addr = sj->offset;
    ASSERT_TRUE(vm_initialize_class(ee, cb)) << take_exception(ee);
    EXPECT_EQ(sj->offset, sj_addr);
    EXPECT_EQ(*reinterpret_cast<int64_t *>(sj->offset), 0x123456789abcdefLL);
    EXPECT_EQ(*reinterpret_cast<int32_t *>(si->offset), -7);
    EXPECT_EQ(java_string(*reinterpret_cast<void **>(str->offset)), "constant");
    // The linked, prepared and initialised bits together make 0x7, so this fails if one of them is
    // missing.
    EXPECT_EQ(cb->status & (CLASS_LINKED | CLASS_PREPARED | CLASS_INITIALIZED), 0x7u);
    EXPECT_EQ(cb->flags & CB_FLAGS_INITIALIZED, CB_FLAGS_INITIALIZED);
    EXPECT_EQ(cb->init_word, nullptr);
  });
}

// A ClassBlock pointer doubles as a reference to the java/lang/Class instance. It therefore needs
// the same header and preceding size word as a heap object, and vm_class_of must work on it.
TEST_F(Records, ClassBlockIsTheClassObject) {
  on_vm([](ExecEnv *ee) {
    ClassBlock *cb = load(ee, "Calls");
    ASSERT_TRUE(cb);
    EXPECT_EQ(cb->header, vm_class_Class->methodtable);
    // Compared without the size mask, so the bits outside the mask have to be zero as well.
    EXPECT_EQ(reinterpret_cast<uint64_t *>(cb)[-1], CLASSBLOCK_ALLOC_SIZE);
    EXPECT_EQ(vm_class_of(cb), vm_class_Class);
    EXPECT_EQ(cb->superclass, vm_class_Object);
    EXPECT_STREQ(cb->super_name, "java/lang/Object");
    // Object is the root of the hierarchy: both the superclass pointer and the superclass name are
    // null, so a walk up the chain must stop on null.
    EXPECT_EQ(vm_class_Object->superclass, nullptr);
    EXPECT_EQ(vm_class_Object->super_name, nullptr);
    EXPECT_NE(cb->itable, nullptr);
    EXPECT_NE(cb->native_table, nullptr);
    // The back pointer lets code go from an object's header through its method table to the class.
    EXPECT_EQ(cb->methodtable->clazz, cb);
    EXPECT_EQ(cb->methodtable->nslots, cb->methodtable_size);
    // Classes of the application loader record that loader, while a core class such as String has
    // a null loader.
    EXPECT_EQ(cb->loader, vm_app_loader());
    EXPECT_EQ(vm_class_String->loader, nullptr);
    EXPECT_EQ(cb->alloc_word, 0u);
    EXPECT_EQ(cb->context_slot, 0u);
    EXPECT_EQ(cb->vm_1c9, 0);
  });
}

TEST_F(Records, MethodBlocks) {
  on_vm([](ExecEnv *ee) {
    ClassBlock *cb = load(ee, "Calls");
    ASSERT_TRUE(cb);
    MethodBlock *mix = vm_declared_method(cb, "mix", "(IJDFLjava/lang/Object;)J");
    ASSERT_TRUE(mix);
    EXPECT_EQ(mix->clazz, cb);
    // Counted in argument words, with long and double taking two: 1 + 2 + 2 + 1 + 1 = 7. No word
    // is included for a receiver.
    EXPECT_EQ(mix->args_size, 7);  // I J(2) D(2) F L
    // Arguments occupy the first local variables, so there can never be fewer locals than argument
    // words.
    EXPECT_GE(mix->nlocals, mix->args_size);
    // One code per argument whatever its width, then the end mark, then the return type. The long
    // return is therefore the byte after TERSE_END.
    const uint8_t terse[] = {TERSE_INT, TERSE_LONG, TERSE_DOUBLE, TERSE_FLOAT, TERSE_REF, TERSE_END, TERSE_LONG};
    EXPECT_EQ(memcmp(mix->terse_signature, terse, sizeof terse), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mix->code) % 8, 0u);
    // Zero bytes must precede the bytecode: one for every four bytes of code, rounded up, plus
    // eight. With a code length of 10 that is 3 + 8 = 11 bytes, read backwards from code[-1].
    for (int i = 1; i <= (mix->code_length + 3) / 4 + 8; i++) EXPECT_EQ(mix->code[-i], 0) << i;
    // This method is not dispatched through the method table, so it carries the reserved index
    // instead of a slot number.
    EXPECT_EQ(mix->mt_index, MT_INDEX_NONE);
    EXPECT_EQ(mix->invoker, reinterpret_cast<void *>(vm_invokeJavaMethod));
    EXPECT_EQ(mix->invocation_count, vm_initial_invocation_count(mix));
    // Loading alone compiles nothing, so there is no compiled entry and the flags are still clear.
    EXPECT_EQ(mix->compiled_entry, nullptr);
    EXPECT_EQ(mix->jit_flags, 0u);
    EXPECT_EQ(mix->access & 0xf000, 0);
    MethodBlock *nat = vm_declared_method(cb, "missing", "(I)I");
    ASSERT_TRUE(nat);
    EXPECT_EQ(nat->invoker, reinterpret_cast<void *>(vm_SelectInvokeJNINativeMethod));
    // The index selects the method's entry in the class's native table, so it must be below the
    // number of natives.
    EXPECT_LT(nat->native_index, cinfo(cb)->n_natives);
    // The function stays null until the native is bound; until then the invoker checked above is
    // the one that selects how to call it.
    EXPECT_EQ(cb->native_table[nat->native_index].function, nullptr);
    MethodBlock *toString = vm_lookup_method(cb, "toString", "()Ljava/lang/String;");
    ASSERT_TRUE(toString);
    // The slot holds the very block that lookup returns, so lookup and table dispatch agree on the
    // target.
    EXPECT_EQ(cb->methodtable->slots[toString->mt_index], toString);
  });
}

// Covers both dispatch routes. A virtual call indexes the method table directly; an interface call
// first translates the interface's method number through an itable map and then indexes the same
// table.
TEST_F(Records, VirtualAndInterfaceTables) {
  on_vm([](ExecEnv *ee) {
    ClassBlock *v1 = load(ee, "Dispatch$V1"), *v2 = load(ee, "Dispatch$V2");
    ClassBlock *i1 = load(ee, "Dispatch$I1"), *i2 = load(ee, "Dispatch$I2");
    ASSERT_TRUE(v1 && v2 && i1 && i2);
    MethodBlock *v1b = vm_declared_method(v1, "b", "()I"), *v2b = vm_declared_method(v2, "b", "()I");
    MethodBlock *v1a = vm_declared_method(v1, "a", "()I"), *v2c = vm_declared_method(v2, "c", "()I");
    ASSERT_TRUE(v1b && v2b && v1a && v2c);
    // Inherited slots are copied, overriding methods take their slot, new ones are appended.
    EXPECT_EQ(v2b->mt_index, v1b->mt_index);
    EXPECT_EQ(v2->methodtable->slots[v1a->mt_index], v1a);
    EXPECT_EQ(v2->methodtable->slots[v1b->mt_index], v2b);
    EXPECT_EQ(v1->methodtable->slots[v1b->mt_index], v1b);
    EXPECT_GE(v2c->mt_index, v1->methodtable_size);
    uint32_t object_slots = vm_class_Object->methodtable_size;
    // Object's methods keep their slots in the subclass even when overridden, so names are
    // compared here and not blocks. Names are unique symbols, so comparing pointers is enough.
    for (uint32_t s = 0; s < object_slots; s++) EXPECT_EQ(v2->methodtable->slots[s]->name, vm_class_Object->methodtable->slots[s]->name);
    // Interfaces: no method table; their own methods numbered in declaration order.
    EXPECT_EQ(i1->methodtable, nullptr);
    // For an interface method, mt_index is its position within that interface and not a
    // method-table slot. I1.p and I2.r are both 0, so the number means nothing without the
    // interface it belongs to.
    EXPECT_EQ(vm_declared_method(i1, "p", "()I")->mt_index, 0);
    EXPECT_EQ(vm_declared_method(i1, "q", "()I")->mt_index, 1);
    EXPECT_EQ(vm_declared_method(i2, "r", "()I")->mt_index, 0);
    // An interface lists itself (no map) and its superinterfaces.
    ASSERT_EQ(i2->itable->count, 2u);
    EXPECT_EQ(i2->itable->entries[0].iface, i2);
    EXPECT_EQ(i2->itable->entries[0].map, nullptr);
    EXPECT_EQ(i2->itable->entries[1].iface, i1);
    // A class lists every interface it implements; maps give vtable slots.
    bool saw_i1 = false, saw_i2 = false;
    // Entries are matched by interface and not by position, so the test does not depend on their
    // order in a class's table.
    for (uint32_t k = 0; k < v2->itable->count; k++) {
      ItableEntry &e = v2->itable->entries[k];
      // Unlike an interface's entry for itself, entries of a concrete class need a map; it is
      // indexed just below.
      ASSERT_NE(e.map, nullptr);
      if (e.iface == i1) {
        saw_i1 = true;
        // Two steps: number 0 (p) gives a slot through the map, and that slot gives V2's
        // implementation.
        EXPECT_EQ(v2->methodtable->slots[e.map[0]], vm_declared_method(v2, "p", "()I"));
        EXPECT_EQ(v2->methodtable->slots[e.map[1]], vm_declared_method(v2, "q", "()I"));
      }
      if (e.iface == i2) {
        saw_i2 = true;
        EXPECT_EQ(v2->methodtable->slots[e.map[0]], vm_declared_method(v2, "r", "()I"));
      }
    }
    // Without this the loop would pass even if neither interface were listed.
    EXPECT_TRUE(saw_i1 && saw_i2);
    EXPECT_TRUE(vm_is_subclass_of(v2, i1));
    EXPECT_FALSE(vm_is_subclass_of(v1, i1));
    // A null class is accepted and counts as a subclass of nothing.
    EXPECT_FALSE(vm_is_subclass_of(nullptr, v1));
  });
}

TEST_F(Records, AbstractClassesGetMirandaMethodsAndDefaultsAreInherited) {
  on_vm([](ExecEnv *ee) {
    ClassBlock *partial = load(ee, "Dispatch$Partial"), *full = load(ee, "Dispatch$Full");
    ClassBlock *disp = load(ee, "Dispatch");
    ASSERT_TRUE(partial && full && disp);
    // Partial implements I1 but declares no q(): the VM makes an abstract method block for it.
    ASSERT_EQ(partial->n_methods2, 1);
    // Blocks made by the VM sit in methods2, apart from the methods the class file declares.
    MethodBlock *mir = &partial->methods2[0];
    EXPECT_STREQ(mir->name, "q");
    // The whole access word is compared, so no other flag may be set on the made-up method.
    EXPECT_EQ(mir->access, ACC_MIRANDA | ACC_ABSTRACT);
    // Having a real slot lets a subclass override the method at a fixed index, which the checks on
    // Full and ByDefault rely on.
    EXPECT_EQ(partial->methodtable->slots[mir->mt_index], mir);
    EXPECT_EQ(mir->invoker, reinterpret_cast<void *>(vm_invokeAbstractMethod));
    // Full overrides the Miranda slot and inherits dflt() from its interface.
    EXPECT_EQ(full->methodtable->slots[mir->mt_index], vm_declared_method(full, "q", "()I"));
    void *obj = vm_alloc_object(ee, full);
    ASSERT_TRUE(obj);
    // Arguments are passed as 64-bit words. The receiver of the interface call is the single
    // parameter of a static helper, hence the count of 1.
    uint64_t arg = reinterpret_cast<uint64_t>(obj);
    MethodBlock *via1 = vm_declared_method(disp, "viaI1", "(LDispatch$I1;)I");
    MethodBlock *viad = vm_declared_method(disp, "viaDefault", "(LDispatch$WithDefault;)I");
    ASSERT_TRUE(via1 && viad);
    // The call returns a 64-bit word, which is narrowed for a method whose result is int.
    EXPECT_EQ(static_cast<int32_t>(vm_call_method(ee, via1, &arg, 1)), 7008) << take_exception(ee);
    EXPECT_EQ(static_cast<int32_t>(vm_call_method(ee, viad, &arg, 1)), 49) << take_exception(ee);
    ClassBlock *bydef = load(ee, "Dispatch$ByDefault");
    ASSERT_TRUE(bydef);
    // The slot that held the abstract q() in Partial now holds a block owned by MoreSpecific, so
    // the inherited body sits directly in the method table and needs no copy owned by ByDefault.
    EXPECT_EQ(bydef->methodtable->slots[mir->mt_index]->clazz, load(ee, "Dispatch$MoreSpecific"));
    void *o2 = vm_alloc_object(ee, bydef);
    uint64_t arg2 = reinterpret_cast<uint64_t>(o2);
    // The same viaI1 gave 7008 for Full and gives 7005 here, so the receiver's tables decide which
    // body runs.
    EXPECT_EQ(static_cast<int32_t>(vm_call_method(ee, via1, &arg2, 1)), 7005) << take_exception(ee);
  });
}

TEST_F(Records, ArrayClassesAndTheirArrayTypeRecords) {
  on_vm([](ExecEnv *ee) {
    ClassBlock *sa2 = load(ee, "[[Ljava/lang/String;");
    ClassBlock *ia = load(ee, "[I");
    ClassBlock *da3 = load(ee, "[[[D");
    ASSERT_TRUE(sa2 && ia && da3);
    for (ClassBlock *a : {sa2, ia, da3}) {
      EXPECT_EQ(a->methodtable, nullptr);
      EXPECT_EQ(a->superclass, vm_class_Object);
      // Public (0x1), final (0x10) and abstract (0x400), the usual modifiers of an array class.
      EXPECT_EQ(a->access, 0x411);
      EXPECT_EQ(a->instance_size, 0u);
      // Array classes have no static initialiser to run, so they are linked, prepared and
      // initialised as soon as they have been loaded.
      EXPECT_EQ(a->status & 0x7, 0x7u);
      ASSERT_EQ(a->itable->count, 2u);
      // The order is fixed too: Cloneable first, then Serializable.
      EXPECT_EQ(a->itable->entries[0].iface, vm_class_Cloneable);
      EXPECT_EQ(a->itable->entries[1].iface, vm_class_Serializable);
      EXPECT_EQ(cp_owner(a->constantpool), a);
      EXPECT_EQ(a->header, vm_class_Class->methodtable);
    }
    // An array class has no class-file constants; its constant pool holds the array-type record at
    // fixed indexes, with a tag byte per entry.
    uint64_t *cp = sa2->constantpool;
    // 0x80 marks a resolved entry and 3 is the integer constant tag. The value is kept in the
    // upper half of the 64-bit slot.
    EXPECT_EQ(cp_tags(cp)[ARRAYCP_DIMENSIONS], 0x83);
    EXPECT_EQ(cp_slot_hi32(cp[ARRAYCP_DIMENSIONS]), 2u);
    EXPECT_EQ(cp_slot_hi32(cp[ARRAYCP_ELEM_TYPE]), static_cast<uint32_t>(T_REFERENCE));
    EXPECT_EQ(cp_tags(cp)[ARRAYCP_ELEM_CLASS], 0x87);
    // This is the innermost element class: for String[][] it is String and not String[]. The
    // dimension count carries the nesting.
    EXPECT_EQ(cp[ARRAYCP_ELEM_CLASS], reinterpret_cast<uint64_t>(vm_class_String));
    EXPECT_STREQ(reinterpret_cast<const char *>(cp[ARRAYCP_ELEM_NAME]), "java/lang/String");
    cp = da3->constantpool;
    EXPECT_EQ(cp_slot_hi32(cp[ARRAYCP_DIMENSIONS]), 3u);
    EXPECT_EQ(cp_slot_hi32(cp[ARRAYCP_ELEM_TYPE]), static_cast<uint32_t>(T_DOUBLE));
    // A primitive element has no class, so the tag and the slot both stay zero and readers must go
    // by the element type instead.
    EXPECT_EQ(cp_tags(cp)[ARRAYCP_ELEM_CLASS], 0);
    EXPECT_EQ(cp[ARRAYCP_ELEM_CLASS], 0u);
    // Subtyping of arrays.
    ClassBlock *oa = load(ee, "[Ljava/lang/Object;"), *sa = load(ee, "[Ljava/lang/String;");
    EXPECT_TRUE(vm_is_subclass_of(sa, oa));
    // String[][] is an Object[] because its elements, String[], are themselves objects. An int[]
    // fails the same test since int is not a reference.
    EXPECT_TRUE(vm_is_subclass_of(sa2, oa));
    EXPECT_FALSE(vm_is_subclass_of(oa, sa));
    EXPECT_FALSE(vm_is_subclass_of(ia, oa));
    EXPECT_TRUE(vm_is_subclass_of(ia, vm_class_Object));
    EXPECT_TRUE(vm_is_subclass_of(ia, vm_class_Cloneable));
  });
}

TEST_F(Records, ObjectsAndArraysInTheHeap) {
  on_vm([](ExecEnv *ee) {
    auto *a = static_cast<ArrayHeader *>(vm_alloc_array(ee, T_SHORT, 5, nullptr));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->length, 5u);
    EXPECT_EQ(reinterpret_cast<uint32_t *>(a)[1], 5u);  // the u32 at +4
    // The low byte packs the element type shifted left by three, with 2 in the bottom bits.
    EXPECT_EQ(a->typeword & 0xff, (static_cast<uint32_t>(T_SHORT) << 3) | 2);
    // Ten bytes of data plus 24 make 34, rounded up to 40.
    EXPECT_EQ(reinterpret_cast<uint64_t *>(a)[-1], (10u + 24 + 7) & ~7u);
    EXPECT_TRUE(vm_in_heap(a));
    // Heap addresses stay below 4 GB, so the upper half of a reference is zero.
    EXPECT_LT(reinterpret_cast<uint64_t>(a), 1ull << 32);
    void *s = vm_new_object_array(ee, vm_class_String, 3);
    ASSERT_TRUE(s);
    auto *w = reinterpret_cast<uint64_t *>(s);
    // Three references take 24 bytes, and 32 are added where the primitive array added 24. The
    // extra word is the element class stored behind the last element.
    EXPECT_EQ(w[-1], 8u * 3 + 32);
    // Two header words come first, then three elements, so the class is word 5.
    EXPECT_EQ(w[2 + 3], reinterpret_cast<uint64_t>(vm_class_String));  // element class after the elements
    EXPECT_EQ(vm_class_of(s), vm_loaded_class("[Ljava/lang/String;"));
    int32_t counts[3] = {2, 3, 4};
    void *m = vm_new_multi_array(ee, vm_loaded_class("[[[D") ? vm_loaded_class("[[[D") : vm_find_class(ee, "[[[D", false), 3, counts);
    ASSERT_TRUE(m);
    EXPECT_EQ(static_cast<ArrayHeader *>(m)->length, 2u);
    // Elements start 16 bytes into an array. The walk takes the last element at each level, [1]
    // and then [2], so a row that was never filled in would show up.
    void *inner = reinterpret_cast<void **>(static_cast<uint8_t *>(m) + 16)[1];
    EXPECT_EQ(static_cast<ArrayHeader *>(inner)->length, 3u);
    void *leaf = reinterpret_cast<void **>(static_cast<uint8_t *>(inner) + 16)[2];
    EXPECT_EQ(static_cast<ArrayHeader *>(leaf)->length, 4u);
    EXPECT_EQ(array_elem_type(static_cast<ArrayHeader *>(leaf)), static_cast<uint32_t>(T_DOUBLE));
    // The first count is valid, so this shows that a bad inner count is reported as well, with the
    // offending number as the message.
    int32_t neg[2] = {2, -1};
    EXPECT_EQ(vm_new_multi_array(ee, vm_find_class(ee, "[[I", false), 2, neg), nullptr);
    EXPECT_EQ(take_exception(ee), "java/lang/NegativeArraySizeException: -1");
  });
}

TEST_F(Records, ResolutionInPlace) {
  on_vm([](ExecEnv *ee) {
    ClassBlock *cb = load(ee, "Calls");
    ASSERT_TRUE(cb);
    uint64_t *cp = cb->constantpool;
    int strings = 0, members = 0;
    // Entry 0 of a constant pool is reserved, so the walk starts at 1.
    for (int i = 1; i < cb->cp_count; i++) {
      // Copied before resolving, because resolution sets a bit in the tag byte. Entries that are
      // already resolved match none of the cases below and are skipped.
      uint8_t tag = cp_tags(cp)[i];
      if (tag == CONSTANT_String) {
        ASSERT_TRUE(vm_resolve_cp(ee, cp, i, CP_MASK_STRING, false)) << take_exception(ee);
        EXPECT_EQ(cp_tags(cp)[i], CONSTANT_String | CP_RESOLVED);
        // The slot itself has been overwritten with the String reference.
        EXPECT_EQ(vm_class_of(reinterpret_cast<void *>(cp[i])), vm_class_String);
        strings++;
      } else if (tag == CONSTANT_Methodref || tag == CONSTANT_Fieldref) {
        const char *cls = nullptr, *name = nullptr, *sig = nullptr;
        // The names are fetched first, so they can be compared with the block that replaces the
        // entry.
        ASSERT_TRUE(vm_cp_member(cp, i, &cls, &name, &sig));
        ASSERT_TRUE(vm_resolve_cp(ee, cp, i, CP_MASK_METHOD | CP_MASK_FIELD, false)) << name << take_exception(ee);
        EXPECT_EQ(cp_tags(cp)[i], tag | CP_RESOLVED);
        auto *fb = reinterpret_cast<FieldBlock *>(cp[i]);  // method and field blocks share 3 words
        // Names and signatures are interned symbols, so equal text means equal pointers.
        EXPECT_EQ(fb->name, vm_symbol(name));
        EXPECT_EQ(fb->signature, vm_symbol(sig));
        // The accessors still decode a resolved entry.
        const char *n2 = nullptr;
        ASSERT_TRUE(vm_cp_member(cp, i, nullptr, &n2, nullptr));
        EXPECT_EQ(n2, fb->name);
        members++;
      }
    }
    // Guards against a pass in which the pool held no entry of either kind.
    EXPECT_GT(strings, 0);
    EXPECT_GT(members, 0);
  });
}

// Needs Initialized to be uninitialised on entry, so no earlier test in the same process may
// trigger its initialiser.
TEST_F(Records, ResolutionInitialisesOnlyWhenAsked) {
  on_vm([](ExecEnv *ee) {
    ClassBlock *user = load(ee, "Calls");
    ClassBlock *init = load(ee, "Initialized");
    ASSERT_TRUE(user && init);
    // Find a Class entry naming Initialized in some constant pool: use Initialized's own.
    uint64_t *cp = init->constantpool;
    int self = -1;
    for (int i = 1; i < init->cp_count; i++)
      if ((cp_tags(cp)[i] & 0x7f) == CONSTANT_Class && vm_cp_class_name(cp, i) == init->name) self = i;
    // Also rejects the starting value -1, meaning that no entry named the class.
    ASSERT_GT(self, 0);
    ASSERT_TRUE(vm_resolve_cp(ee, cp, self, CP_MASK_CLASS, false));
    EXPECT_EQ(cinfo(init)->state, CLS_LINKED);
    EXPECT_EQ(init->status & CLASS_INITIALIZED, 0u);
    // The entry is already resolved by now, so a request to initialise must still be honoured and
    // not cut short by the resolved tag.
    ASSERT_TRUE(vm_resolve_cp(ee, cp, self, CP_MASK_CLASS, true)) << take_exception(ee);
    EXPECT_EQ(cinfo(init)->state, CLS_INITIALIZED);
    FieldBlock *ran = vm_lookup_field(init, "ran", "I");
    ASSERT_TRUE(ran);
    // The static reads 1 once initialisation is complete, the visible effect of the class having
    // been initialised.
    EXPECT_EQ(*reinterpret_cast<int32_t *>(ran->offset), 1);
  });
}

}  // namespace
