// The virtual machine's records as the VM lays them out and the compiler (and the code it emits)
// reads them. Every offset here is fixed: compiled code embeds them as displacements, so each one is
// checked with static_assert. Bytes marked vm_* are private to the VM: zeroed at creation, never read
// by the compiler.
//
// All records live in non-moving memory. Multi-byte values are big-endian; "the first 4 bytes" of an
// 8-byte slot is its most significant half.
#pragma once

#include <cstddef>
#include <cstdint>

struct ClassBlock;
struct MethodBlock;
struct FieldBlock;
struct ExecEnv;
struct JavaFrame;

// ---------------------------------------------------------------------------------------------
// Access flags (class file flags masked to 0x0fff, plus system bits).
enum : uint16_t {
  ACC_PUBLIC = 0x0001,
  ACC_PRIVATE = 0x0002,
  ACC_PROTECTED = 0x0004,
  ACC_STATIC = 0x0008,
  ACC_FINAL = 0x0010,
  ACC_SYNCHRONIZED = 0x0020,
  ACC_SUPER = 0x0020,
  ACC_VOLATILE = 0x0040,
  ACC_TRANSIENT = 0x0080,
  ACC_NATIVE = 0x0100,
  ACC_INTERFACE = 0x0200,
  ACC_ABSTRACT = 0x0400,
  ACC_STRICT = 0x0800,
  ACC_CLASSFILE_MASK = 0x0fff,
  // System bits of mb.access.
  ACC_NO_RECOMPILE = 0x1000,   // excluded from recompilation / replaced body (compiler)
  ACC_COMPILED = 0x4000,       // has compiled code (compiler)
  ACC_MIRANDA = 0x8000,        // interface method inherited without a body (VM)
};

// Element type codes (newarray operand values; 2 = reference).
enum : int {
  T_REFERENCE = 2,
  T_BOOLEAN = 4,
  T_CHAR = 5,
  T_FLOAT = 6,
  T_DOUBLE = 7,
  T_BYTE = 8,
  T_SHORT = 9,
  T_INT = 10,
  T_LONG = 11,
};

// Terse signature codes: one byte per argument (receiver excluded), TERSE_END, then the return code.
enum : uint8_t {
  TERSE_REF = 1,
  TERSE_LONG = 2,
  TERSE_DOUBLE = 3,
  TERSE_INT = 4,  // boolean, byte, char, short, int
  TERSE_FLOAT = 9,
  TERSE_VOID = 10,
  TERSE_END = 11,
};

// ---------------------------------------------------------------------------------------------
// Method block, 192 bytes; the method blocks of a class lie contiguous in cb.methods.

struct ExceptionEntry {  // 8 bytes
  uint16_t start_pc, end_pc, handler_pc, catch_type;  // catch_type: cp index, 0 = any
};

struct LineEntry {  // VM-private line-number table entry
  uint16_t start_pc, line;
};

struct MethodBlock {
  ClassBlock *clazz;                  // 0x00 declaring class
  const char *signature;              // 0x08 descriptor "(I)V"
  const char *name;                   // 0x10
  uint16_t access;                    // 0x18 ACC_* and system bits
  uint16_t maxstack;                  // 0x1a operand-stack slots
  uint16_t code_length;               // 0x1c bytecode length
  uint16_t line_table_length;         // 0x1e (VM)
  const uint8_t *terse_signature;     // 0x20 TERSE_* bytes
  uint8_t *code;                      // 0x28 bytecode, 8-aligned; the profile-trace area precedes it
  uint16_t mt_index;                  // 0x30 vtable slot, or interface-method number; 0xffff if none
  uint16_t vm_method_index;           // 0x32 (VM) index in cb.methods
  uint32_t vm_34;                     // 0x34
  uint16_t native_index;              // 0x38 entry in cb.native_table
  uint16_t vm_3a;                     // 0x3a
  uint16_t exception_table_length;    // 0x3c
  uint16_t vm_3e;                     // 0x3e
  ExceptionEntry *exception_table;    // 0x40
  LineEntry *line_table;              // 0x48 (VM)
  uint64_t vm_50[2];                  // 0x50
  void *invoker;                      // 0x60 descriptor: int inv(obj, mb, argsize, ee)
  uint16_t args_size;                 // 0x68 argument slots incl. receiver; J and D count 2
  uint16_t vm_6a;                     // 0x6a
  uint16_t nlocals;                   // 0x6c local slots
  uint16_t vm_6e;                     // 0x6e
  uint32_t backedge_count;            // 0x70 (VM) taken backward branches, for transfer requests
  uint32_t vm_74[3];                  // 0x74
  uint16_t invocation_count;          // 0x80 countdown to compilation
  uint8_t n_long_args;                // 0x82 (compiler) long/double arguments
  uint8_t vm_83[5];                   // 0x83
  void *compiled_entry;               // 0x88 raw code address compiled callers branch to (r12 = mb)
  void *rejit_info;                   // 0x90 compiled-code / re-JIT record (word 8: transfer points)
  uint64_t jit_flags;                 // 0x98 compiler's flag word
  void *pdata;                        // 0xa0 persistent compile data
  void *last_entry;                   // 0xa8 previous compiled entry
  uint64_t entry_copy;                // 0xb0 saved gate word
  int32_t recompile_requests;         // 0xb8
  uint32_t sample_word;               // 0xbc bit 31: marked for profile recompilation
};
static_assert(sizeof(MethodBlock) == 192);
static_assert(offsetof(MethodBlock, signature) == 0x08);
static_assert(offsetof(MethodBlock, name) == 0x10);
static_assert(offsetof(MethodBlock, access) == 0x18);
static_assert(offsetof(MethodBlock, maxstack) == 0x1a);
static_assert(offsetof(MethodBlock, code_length) == 0x1c);
static_assert(offsetof(MethodBlock, terse_signature) == 0x20);
static_assert(offsetof(MethodBlock, code) == 0x28);
static_assert(offsetof(MethodBlock, mt_index) == 0x30);
static_assert(offsetof(MethodBlock, native_index) == 0x38);
static_assert(offsetof(MethodBlock, exception_table_length) == 0x3c);
static_assert(offsetof(MethodBlock, exception_table) == 0x40);
static_assert(offsetof(MethodBlock, invoker) == 0x60);
static_assert(offsetof(MethodBlock, args_size) == 0x68);
static_assert(offsetof(MethodBlock, nlocals) == 0x6c);
static_assert(offsetof(MethodBlock, backedge_count) == 0x70);
static_assert(offsetof(MethodBlock, invocation_count) == 0x80);
static_assert(offsetof(MethodBlock, n_long_args) == 0x82);
static_assert(offsetof(MethodBlock, compiled_entry) == 0x88);
static_assert(offsetof(MethodBlock, rejit_info) == 0x90);
static_assert(offsetof(MethodBlock, jit_flags) == 0x98);
static_assert(offsetof(MethodBlock, pdata) == 0xa0);
static_assert(offsetof(MethodBlock, last_entry) == 0xa8);
static_assert(offsetof(MethodBlock, entry_copy) == 0xb0);
static_assert(offsetof(MethodBlock, recompile_requests) == 0xb8);
static_assert(offsetof(MethodBlock, sample_word) == 0xbc);

constexpr uint16_t MT_INDEX_NONE = 0xffff;
constexpr uint16_t COUNT_GIVEN_UP = 0xffff;  // invocation_count: never compile, never count

// ---------------------------------------------------------------------------------------------
// Field block, 40 bytes; a class's own fields lie contiguous in cb.fields.

struct FieldBlock {
  ClassBlock *clazz;      // 0x00 declaring class (same three first words as a method block)
  const char *signature;  // 0x08 descriptor; its first character is the type
  const char *name;       // 0x10
  uint16_t access;        // 0x18
  uint16_t vm_1a;         // 0x1a
  uint32_t context_slot;  // 0x1c static-area index, always 0
  uint64_t offset;        // 0x20 instance: byte offset from object+16; static: absolute address
};
static_assert(sizeof(FieldBlock) == 40);
static_assert(offsetof(FieldBlock, access) == 0x18);
static_assert(offsetof(FieldBlock, context_slot) == 0x1c);
static_assert(offsetof(FieldBlock, offset) == 0x20);

// ---------------------------------------------------------------------------------------------
// Objects and arrays. An object pointer points at the header; the pre-header word at obj-8 holds the
// block size in bytes, with the contention bit in its upper half.

struct ObjectHeader {
  void *methodtable;  // 0x00 = cb.methodtable of the object's class
  uint32_t lock;      // 0x08 thin lock: owner id 31-16, recursion 15-8, flags 7-0
  uint32_t pad;       // 0x0c
  // fields from 0x10
};
static_assert(sizeof(ObjectHeader) == 16);

struct ArrayHeader {
  uint64_t length;    // 0x00 length (< 2^31); the u32 at +4 is the same value
  uint32_t typeword;  // 0x08 (element type << 3) | 2 in the low byte, lock bits above
  uint32_t pad;       // 0x0c
  // elements from 0x10; a reference array's element class (cb) follows the last element
};
static_assert(sizeof(ArrayHeader) == 16);

constexpr int OBJ_FIELDS_OFFSET = 16;
constexpr int ARRAY_DATA_OFFSET = 16;
constexpr uint32_t OBJ_FLAG_ARRAY = 0x2;
constexpr uint32_t OBJ_CONTENTION_BIT = 0x40000000;  // in the u32 at obj-8
constexpr uint64_t PREHEADER_SIZE_MASK = 0x00000000ffffffffull;  // block size part of obj-8

// Lock word (u32 at obj+8).
constexpr uint32_t LOCK_OWNER_MASK = 0xffff0000u;
constexpr uint32_t LOCK_INFLATED = 0xffff0000u;  // owner field 0xffff: the side-table monitor holds it
constexpr uint32_t LOCK_COUNT_UNIT = 0x100;
constexpr uint32_t LOCK_COUNT_MASK = 0x0000ff00u;
constexpr uint32_t LOCK_FLAGS_MASK = 0x000000ffu;

inline uint32_t array_elem_type(const ArrayHeader *a) { return (a->typeword & 0xff) >> 3; }
inline bool obj_is_array(const void *obj) {
  return (static_cast<const ObjectHeader *>(obj)->lock & OBJ_FLAG_ARRAY) != 0;
}

// Element size in bytes of an element type code (T_REFERENCE: 8).
constexpr int elem_size(int t) {
  switch (t) {
    case T_BOOLEAN: case T_BYTE: return 1;
    case T_CHAR: case T_SHORT: return 2;
    case T_FLOAT: case T_INT: return 4;
    case T_DOUBLE: case T_LONG: case T_REFERENCE: return 8;
    default: return 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Method table (pointed to by cb.methodtable; it is also the header word of every instance).

struct MethodTable {
  uint64_t nslots;          // 0x00
  ClassBlock *clazz;        // 0x08
  MethodBlock *slots[1];    // 0x10 + 8*i (nslots entries)
};
static_assert(offsetof(MethodTable, clazz) == 0x08);
static_assert(offsetof(MethodTable, slots) == 0x10);

// Interface table: every interface a class implements (an interface lists itself first).
struct ItableEntry {
  ClassBlock *iface;   // interface class block
  uint16_t *map;       // interface-method number -> vtable slot of the implementing class
};
struct Itable {
  uint32_t count;
  uint32_t pad;
  ItableEntry entries[1];
};
static_assert(offsetof(Itable, entries) == 8);
static_assert(sizeof(ItableEntry) == 16);

// Native binding table entry (cb.native_table[mb.native_index]).
struct NativeBinding {
  const char *vm_name;  // (VM) JNI name
  void *function;       // bound function descriptor address, 0 while unbound
};
static_assert(sizeof(NativeBinding) == 16);

// ---------------------------------------------------------------------------------------------
// Class block. It is also the java/lang/Class object: a pre-header word at cb-8, the object header
// at cb+0 (lock word cb+8). java/lang/Class declares no instance fields. 0x208 bytes from cb.

struct ClassBlock {
  void *header;                     // 0x000 method table of java/lang/Class
  uint32_t lock;                    // 0x008
  uint32_t pad0c;                   // 0x00c
  const char *super_name;           // 0x010 0 for java/lang/Object
  ClassBlock *superclass;           // 0x018 0 only for Object; interfaces and arrays: Object
  uint16_t *interfaces;             // 0x020 cp indices of the direct interfaces
  uint16_t n_interfaces;            // 0x028
  uint16_t cp_count;                // 0x02a
  uint32_t methodtable_size;        // 0x02c vtable slots
  FieldBlock *fields;               // 0x030 own fields
  uint16_t n_fields;                // 0x038
  uint16_t n_methods2;              // 0x03a
  uint32_t alloc_type;              // 0x03c 0
  MethodBlock *methods2;            // 0x040 VM-made Miranda methods
  void *cha;                        // 0x048 compiler's class-hierarchy record
  ExecEnv *init_word;               // 0x050 thread running <clinit>, else 0
  uint8_t state;                    // 0x058 always 0
  uint8_t vm_59[3];                 // 0x059
  uint32_t loader_index;            // 0x05c 0
  void *cachability;                // 0x060 compiled code's cache; VM keeps 0
  uint32_t source_word;             // 0x068 0
  uint32_t vm_6c;                   // 0x06c
  uint8_t *vm_statics;              // 0x070 (VM) static storage base
  void *finalizer;                  // 0x078 0
  ClassBlock *vm_array_class;       // 0x080 (VM) class of arrays of this class
  ClassBlock *aastore_cache;        // 0x088 compiled code's aastore cache
  uint64_t vm_90;                   // 0x090
  uint32_t flags;                   // 0x098 bit 0x4: static initialisers done
  uint32_t vm_9c;                   // 0x09c
  uint64_t vm_a0[2];                // 0x0a0
  NativeBinding *native_table;      // 0x0b0
  uint64_t vm_b8;                   // 0x0b8
  uint32_t context_slot;            // 0x0c0 0
  uint32_t vm_c4;                   // 0x0c4
  const char *name;                 // 0x0c8 internal name "java/lang/String", "[I"
  uint64_t vm_d0;                   // 0x0d0
  const char *source_file;          // 0x0d8 or 0
  uint64_t vm_e0;                   // 0x0e0
  uint64_t alloc_word;              // 0x0e8 0: fast allocation allowed
  uint64_t vm_f0[3];                // 0x0f0
  uint64_t *constantpool;           // 0x108
  MethodBlock *methods;             // 0x110
  uint64_t vm_118[2];               // 0x118
  MethodTable *methodtable;         // 0x128 0 for interfaces and array classes
  uint64_t vm_130[4];               // 0x130
  void *loader;                     // 0x150 0 = bootstrap
  const char *package;              // 0x158 interned package name
  uint32_t vm_160;                  // 0x160
  uint16_t vm_164;                  // 0x164
  uint16_t n_methods;               // 0x166
  uint64_t vm_168;                  // 0x168
  uint32_t instance_size;           // 0x170 bytes of instance fields
  uint32_t vm_174;                  // 0x174
  uint16_t access;                  // 0x178
  uint16_t vm_17a;                  // 0x17a
  uint32_t flags2;                  // 0x17c 0x80: has finalizer
  uint32_t status;                  // 0x180 CLASS_* bits
  uint32_t vm_184;                  // 0x184
  uint64_t vm_188[2];               // 0x188
  Itable *itable;                   // 0x198 never 0
  uint64_t vm_1a0[5];               // 0x1a0
  uint8_t vm_1c8;                   // 0x1c8
  uint8_t vm_1c9;                   // 0x1c9 must stay 0
  uint8_t vm_1ca[6];                // 0x1ca
  uint64_t vm_1d0[4];               // 0x1d0
  void *instanceof_fail_cache;      // 0x1f0
  void *instanceof_pass_cache;      // 0x1f8
  void *checkcast_pass_cache;       // 0x200
};
static_assert(sizeof(ClassBlock) == 0x208);
static_assert(offsetof(ClassBlock, lock) == 0x08);
static_assert(offsetof(ClassBlock, super_name) == 0x10);
static_assert(offsetof(ClassBlock, superclass) == 0x18);
static_assert(offsetof(ClassBlock, interfaces) == 0x20);
static_assert(offsetof(ClassBlock, n_interfaces) == 0x28);
static_assert(offsetof(ClassBlock, cp_count) == 0x2a);
static_assert(offsetof(ClassBlock, methodtable_size) == 0x2c);
static_assert(offsetof(ClassBlock, fields) == 0x30);
static_assert(offsetof(ClassBlock, n_fields) == 0x38);
static_assert(offsetof(ClassBlock, n_methods2) == 0x3a);
static_assert(offsetof(ClassBlock, alloc_type) == 0x3c);
static_assert(offsetof(ClassBlock, methods2) == 0x40);
static_assert(offsetof(ClassBlock, cha) == 0x48);
static_assert(offsetof(ClassBlock, init_word) == 0x50);
static_assert(offsetof(ClassBlock, state) == 0x58);
static_assert(offsetof(ClassBlock, loader_index) == 0x5c);
static_assert(offsetof(ClassBlock, cachability) == 0x60);
static_assert(offsetof(ClassBlock, source_word) == 0x68);
static_assert(offsetof(ClassBlock, vm_statics) == 0x70);
static_assert(offsetof(ClassBlock, finalizer) == 0x78);
static_assert(offsetof(ClassBlock, aastore_cache) == 0x88);
static_assert(offsetof(ClassBlock, flags) == 0x98);
static_assert(offsetof(ClassBlock, native_table) == 0xb0);
static_assert(offsetof(ClassBlock, context_slot) == 0xc0);
static_assert(offsetof(ClassBlock, name) == 0xc8);
static_assert(offsetof(ClassBlock, source_file) == 0xd8);
static_assert(offsetof(ClassBlock, alloc_word) == 0xe8);
static_assert(offsetof(ClassBlock, constantpool) == 0x108);
static_assert(offsetof(ClassBlock, methods) == 0x110);
static_assert(offsetof(ClassBlock, methodtable) == 0x128);
static_assert(offsetof(ClassBlock, loader) == 0x150);
static_assert(offsetof(ClassBlock, package) == 0x158);
static_assert(offsetof(ClassBlock, n_methods) == 0x166);
static_assert(offsetof(ClassBlock, instance_size) == 0x170);
static_assert(offsetof(ClassBlock, access) == 0x178);
static_assert(offsetof(ClassBlock, flags2) == 0x17c);
static_assert(offsetof(ClassBlock, status) == 0x180);
static_assert(offsetof(ClassBlock, itable) == 0x198);
static_assert(offsetof(ClassBlock, vm_1c9) == 0x1c9);
static_assert(offsetof(ClassBlock, instanceof_fail_cache) == 0x1f0);
static_assert(offsetof(ClassBlock, instanceof_pass_cache) == 0x1f8);
static_assert(offsetof(ClassBlock, checkcast_pass_cache) == 0x200);

constexpr size_t CLASSBLOCK_ALLOC_SIZE = 0x210;  // with the pre-header word

// cb.status bits (also the "class flag word"); set by the VM with an atomic OR.
enum : uint32_t {
  CLASS_LINKED = 0x1,
  CLASS_PREPARED = 0x2,
  CLASS_INITIALIZED = 0x4,
  CLASS_STATUS_40 = 0x40,      // never set
  CLASS_HAS_ICACHE = 0x1000,   // compiled code made inline-cache entries for it
};
constexpr uint32_t CB_FLAGS_INITIALIZED = 0x4;  // cb.flags mirror of CLASS_INITIALIZED
constexpr uint32_t CB_FLAGS2_FINALIZER = 0x80;

// ---------------------------------------------------------------------------------------------
// Constant pool: an array of u64 slots preceded by three words.
//   cp[-3] owning class block, cp[-2] VM-private, cp[-1] entry count, cp[0] -> tag bytes.
// Tag byte: class-file tag in the low 7 bits, CP_RESOLVED when resolved.

enum : uint8_t {
  CONSTANT_Utf8 = 1,
  CONSTANT_Integer = 3,
  CONSTANT_Float = 4,
  CONSTANT_Long = 5,
  CONSTANT_Double = 6,
  CONSTANT_Class = 7,
  CONSTANT_String = 8,
  CONSTANT_Fieldref = 9,
  CONSTANT_Methodref = 10,
  CONSTANT_InterfaceMethodref = 11,
  CONSTANT_NameAndType = 12,
  CP_RESOLVED = 0x80,
};

// Masks for resolution requests: (1 << tag).
enum : uint32_t {
  CP_MASK_CLASS = 1u << CONSTANT_Class,
  CP_MASK_STRING = 1u << CONSTANT_String,
  CP_MASK_FIELD = 1u << CONSTANT_Fieldref,
  CP_MASK_METHOD = 1u << CONSTANT_Methodref,
  CP_MASK_IMETHOD = 1u << CONSTANT_InterfaceMethodref,
};

inline uint8_t *cp_tags(const uint64_t *cp) { return reinterpret_cast<uint8_t *>(cp[0]); }
inline ClassBlock *cp_owner(const uint64_t *cp) { return reinterpret_cast<ClassBlock *>(cp[-3]); }
inline uint64_t cp_count(const uint64_t *cp) { return cp[-1]; }
// Unresolved slot forms:
//   Class:  (name_utf8_index << 16) | 1          String: (utf8_index << 16) | 1
//   Field/Method/InterfaceMethod: (class_index << 48) | (nat_index << 16) | 1
//   NameAndType (always): (name_index << 48) | (sig_index << 32)
//   Integer/Float: value in the first 4 bytes; Long/Double: the whole slot, next slot tag 0x80.
inline uint32_t cp_slot_hi32(uint64_t slot) { return static_cast<uint32_t>(slot >> 32); }
inline uint16_t cp_unresolved_class_name(uint64_t slot) { return static_cast<uint16_t>(slot >> 16); }
inline uint16_t cp_unresolved_member_class(uint64_t slot) { return static_cast<uint16_t>(slot >> 48); }
inline uint16_t cp_unresolved_member_nat(uint64_t slot) { return static_cast<uint16_t>(slot >> 16); }
inline uint16_t cp_nat_name(uint64_t slot) { return static_cast<uint16_t>(slot >> 48); }
inline uint16_t cp_nat_sig(uint64_t slot) { return static_cast<uint16_t>(slot >> 32); }

// Array classes: the constant pool of an array class is its array-type record.
enum : int {
  ARRAYCP_DIMENSIONS = 1,   // tag 0x83, u32 in the first 4 bytes
  ARRAYCP_ELEM_TYPE = 2,    // tag 0x83, innermost element type code
  ARRAYCP_ELEM_CLASS = 3,   // tag 0x87 (cb) / 0x07 (unresolved), 0 for primitive elements
  ARRAYCP_ELEM_NAME = 4,    // Utf8: innermost element class name
  ARRAYCP_COUNT = 5,
};

// ---------------------------------------------------------------------------------------------
// Execution environment, one per thread; compiled code holds it in r16. It begins like a JNIEnv.
// 0x600 bytes, 16-aligned, never moved. The system-thread part is embedded at 0x368.

constexpr size_t EE_SIZE = 0x600;
constexpr size_t EE_SYS_OFFSET = 0x368;
constexpr uint64_t SYS_THREAD_MAGIC = 0x5359535448524421ull;  // "SYSTHRD!"

struct ExecEnv {
  const void *jni_functions;        // 0x000 JNI function table (JNIEnv* == ee)
  uint64_t vm_008;                  // 0x008
  uint32_t alloc_in_progress;       // 0x010 compiled code: 1 while a fast allocator runs
  uint32_t tlh_free;                // 0x014 free bytes in the allocation cache
  uint8_t *tlh_base;                // 0x018 cache base; blocks come from the top
  uint64_t vm_020[3];               // 0x020
  uint64_t wb_heap_addr_mask;       // 0x038 0
  uint8_t *wb_card_table_start;     // 0x040 -> 8-byte dummy
  uint64_t vm_048[5];               // 0x048
  uint8_t pending_exception;        // 0x070 exception pending byte
  uint8_t vm_071[7];                // 0x071
  uint32_t lock_id;                 // 0x078 tid << 16, tid in 1..0xfffe
  uint32_t vm_07c;                  // 0x07c
  uint64_t vm_080[13];              // 0x080
  void *ctx_class_records;          // 0x0e8 -> 1-entry dummy
  void *ctx_statics;                // 0x0f0 -> dummy
  void *ctx_class_states;           // 0x0f8 -> dummy (16-byte entries, state u32 at +4)
  void *vm_loader_table;            // 0x100 never read
  JavaFrame *current_frame;         // 0x108 current interpreter frame
  void *current_thread;             // 0x110 java/lang/Thread object
  void *pending_object;             // 0x118 pending exception object
  uint64_t vm_120[18];              // 0x120
  uint32_t mode_word;               // 0x1b0 0
  uint32_t reflection_mode;         // 0x1b4 0
  uint64_t vm_1b8[11];              // 0x1b8
  uint64_t poll_word;               // 0x210 compiler: profiler poll flag (1 << 63)
  uint64_t vm_218[2];               // 0x218
  uint32_t exec_mode;               // 0x228 0 interpreting, 1 compiled, 2 compiling
  uint32_t vm_22c;                  // 0x22c
  void *jlf_head;                   // 0x230 compiler: head of the jlf chain
  void *cci_head;                   // 0x238 compiler: head of the CompiledCodeInfoT chain
  uint64_t vm_240;                  // 0x240
  uint64_t zero_doubleword;         // 0x248 compiler: +0.0 for floating-point code
  uint64_t vm_250[2];               // 0x250
  uint64_t compiling_flag;          // 0x260 compiler: 1 while a compile glue runs the compiler
  uint64_t vm_268;                  // 0x268
  uint64_t stack_limit;             // 0x270 compiler: r14 = stack top + 18432
  uint64_t vm_278;                  // 0x278
  void *mmi_jlf;                    // 0x280 compiler: jlf head saved on entry from the interpreter
  void *vm_block;                   // 0x288 -> VM block
  uint64_t vm_290[18];              // 0x290
  uint32_t walk_veto;               // 0x320 VM reason code while no frame walk may see the thread
  uint32_t vm_324;                  // 0x324
  uint64_t vm_328[8];               // 0x328
  uint64_t sys[(EE_SIZE - EE_SYS_OFFSET) / 8];  // 0x368 system-thread part; sys[0] = magic
};
static_assert(sizeof(ExecEnv) == EE_SIZE);
static_assert(offsetof(ExecEnv, alloc_in_progress) == 0x10);
static_assert(offsetof(ExecEnv, tlh_free) == 0x14);
static_assert(offsetof(ExecEnv, tlh_base) == 0x18);
static_assert(offsetof(ExecEnv, wb_heap_addr_mask) == 0x38);
static_assert(offsetof(ExecEnv, wb_card_table_start) == 0x40);
static_assert(offsetof(ExecEnv, pending_exception) == 0x70);
static_assert(offsetof(ExecEnv, lock_id) == 0x78);
static_assert(offsetof(ExecEnv, ctx_class_records) == 0xe8);
static_assert(offsetof(ExecEnv, ctx_statics) == 0xf0);
static_assert(offsetof(ExecEnv, ctx_class_states) == 0xf8);
static_assert(offsetof(ExecEnv, current_frame) == 0x108);
static_assert(offsetof(ExecEnv, current_thread) == 0x110);
static_assert(offsetof(ExecEnv, pending_object) == 0x118);
static_assert(offsetof(ExecEnv, mode_word) == 0x1b0);
static_assert(offsetof(ExecEnv, reflection_mode) == 0x1b4);
static_assert(offsetof(ExecEnv, poll_word) == 0x210);
static_assert(offsetof(ExecEnv, exec_mode) == 0x228);
static_assert(offsetof(ExecEnv, jlf_head) == 0x230);
static_assert(offsetof(ExecEnv, cci_head) == 0x238);
static_assert(offsetof(ExecEnv, zero_doubleword) == 0x248);
static_assert(offsetof(ExecEnv, compiling_flag) == 0x260);
static_assert(offsetof(ExecEnv, stack_limit) == 0x270);
static_assert(offsetof(ExecEnv, mmi_jlf) == 0x280);
static_assert(offsetof(ExecEnv, vm_block) == 0x288);
static_assert(offsetof(ExecEnv, walk_veto) == 0x320);
static_assert(offsetof(ExecEnv, sys) == EE_SYS_OFFSET);

enum : uint32_t { EXEC_INTERPRETING = 0, EXEC_COMPILED = 1, EXEC_COMPILING = 2 };

inline void *ee_sys(ExecEnv *ee) { return &ee->sys[0]; }
inline ExecEnv *sys_ee(void *sys) {
  return reinterpret_cast<ExecEnv *>(static_cast<char *>(sys) - EE_SYS_OFFSET);
}

// ---------------------------------------------------------------------------------------------
// Interpreter frame (on the thread's Java stack). Locals and the operand stack lie outside the
// 0x70-byte header. Slots are 8 bytes: a 32-bit value in the first 4 bytes, long/double in the
// first of two slots.

struct JavaFrame {
  uint64_t vm_kind;        // 0x00 (VM) frame kind / magic
  uint64_t fp;             // 0x08 0
  uint64_t *top;           // 0x10 operand-stack top = next free slot
  uint64_t *locals;        // 0x18
  JavaFrame *prev;         // 0x20 0 = the thread's root frame
  uint64_t jni_mark;       // 0x28 (VM) JNI local-frame mark
  const uint8_t *lastpc;   // 0x30 absolute address of the current bytecode
  MethodBlock *mb;         // 0x38 0 = a frame for no method
  void *lock;              // 0x40 lock object of a synchronized method's frame
  uint64_t profinfo;       // 0x48 method-less frame: F | 1 links to compiled frames at F
  uint64_t *stack_base;    // 0x50 (VM)
  uint64_t *stack_limit;   // 0x58 (VM)
  uint64_t jni_refs;       // 0x60 (VM) JNI local-ref list head/count
  uint64_t vm_flags;       // 0x68 (VM)
};
static_assert(sizeof(JavaFrame) == 0x70);
static_assert(offsetof(JavaFrame, top) == 0x10);
static_assert(offsetof(JavaFrame, locals) == 0x18);
static_assert(offsetof(JavaFrame, prev) == 0x20);
static_assert(offsetof(JavaFrame, jni_mark) == 0x28);
static_assert(offsetof(JavaFrame, lastpc) == 0x30);
static_assert(offsetof(JavaFrame, mb) == 0x38);
static_assert(offsetof(JavaFrame, lock) == 0x40);
static_assert(offsetof(JavaFrame, profinfo) == 0x48);
static_assert(offsetof(JavaFrame, jni_refs) == 0x60);

// Record of the last compiled frame: {link to the previous record, compiled position F}, with the
// pc at F-16 and that method's frame pointer at F-8.
struct JitLastFrame {
  JitLastFrame *link;
  uint64_t position;
};

// Frame iterator storage handed to the compiler's frame-walking table (6 words).
struct FrameIteratorT {
  uint64_t kind;       // 1 interpreter, 2 compiled, 3 inlined, 4 being compiled
  JavaFrame *frame;    // interpreter frame
  uint64_t position;   // F
  void *cc;            // committed-code record
  void *inlined;       // inlined record
  ExecEnv *ee;
};
static_assert(sizeof(FrameIteratorT) == 48);

// ---------------------------------------------------------------------------------------------
// Library classes whose layouts the compiler relies on (byte offsets from the object).
constexpr int STRING_VALUE = 0x10, STRING_OFFSET = 0x18, STRING_COUNT = 0x1c;
constexpr int STRINGBUFFER_VALUE = 0x10, STRINGBUFFER_COUNT = 0x18, STRINGBUFFER_SHARED = 0x1c;
constexpr int INTEGER_VALUE = 0x10;
constexpr int RANDOM_SEED = 0x10;
constexpr int THROWABLE_BACKTRACE = 0x10, THROWABLE_DETAIL_MESSAGE = 0x18;
constexpr int FILESTREAM_FD = 0x10;
constexpr int FILEDESCRIPTOR_FD = 0x10;

// Profile-trace area before the bytecode: registry unit u and history length H published to the
// compiler; the area is at least ceil(len/4) + 8 bytes, zeroed.
constexpr uint32_t PROFILE_TRACE_REGISTRY_UNIT = 3;
constexpr uint32_t PROFILE_TRACE_HISTORY_LENGTH = 8;
