// The tables of replaced library methods and their installation as the methods' code.
#include "host/replaced_methods.h"

#include <cstdlib>
#include <cstring>

#include "codegen/codegen_start.h"
#include "host/link_vector.h"
#include "host/options.h"
#include "host/registry.h"
#include "host/startup.h"
#include "minfo.h"
#include "runtime/invokers.h"
#include "vmrecords.h"

// The bodies belong to the runtime library (ELFv1 functions: a row holds the function pointer,
// whose descriptor's first word is the body's code address); a body not linked into the program has
// address 0 and its row never matches.
#define REPLACED_BODY(sym) extern "C" __attribute__((weak, visibility("hidden"))) void sym();
// The init symbols are weak as well: one that is not linked has address 0, so the row's init
// pointer is null and replace_a_method skips the call.
#define REPLACED_INIT(sym) \
  extern "C" __attribute__((weak, visibility("hidden"))) void sym(MethodBlock *);
// A row stores the address of the size word, not its value; the word itself is read only when
// replace_a_method computes the end of the body.
#define REPLACED_SIZE(sym) \
  extern "C" __attribute__((weak, visibility("hidden"))) const uint32_t sym;
// A method's init routine, plain and profiling bodies, and (with SIZED) both size words.
#define REPLACED(stem)     \
  REPLACED_INIT(stem##_init) \
  REPLACED_BODY(stem)        \
  REPLACED_BODY(stem##_jvmpi)
#define REPLACED_SIZED(stem) \
  REPLACED(stem)             \
  REPLACED_SIZE(stem##_size) \
  REPLACED_SIZE(stem##_jvmpi_size)

REPLACED(_vamo_java_lang_Integer_equals_Ljava_lang_Object_2)
REPLACED(_vamo_java_lang_String_equals_Ljava_lang_Object_2)
REPLACED_SIZED(_vamo_java_lang_String_indexOf_Ljava_lang_String_int)
REPLACED_SIZED(_vamo_java_lang_String_indexOf_Ljava_lang_String)
REPLACED_SIZED(_vamo_java_lang_String_compareTo_Ljava_lang_String)
REPLACED_INIT(_vamo_java_lang_StringBuffer_append_Ljava_lang_String_init)
REPLACED_BODY(_vamo_java_lang_StringBuffer_append_Ljava_lang_String_PPC)
REPLACED_BODY(_vamo_java_lang_StringBuffer_append_Ljava_lang_String_PPC_jvmpi)
REPLACED_BODY(_vamo_java_lang_StringBuffer_append_Ljava_lang_String_PPC_wb)
REPLACED_BODY(_vamo_java_lang_StringBuffer_append_Ljava_lang_String_PPC_jvmpi_wb)
REPLACED_BODY(_vamo_java_lang_StringBuffer_append_Ljava_lang_String_PPCMP)
REPLACED_BODY(_vamo_java_lang_StringBuffer_append_Ljava_lang_String_PPCMP_jvmpi)
REPLACED_BODY(_vamo_java_lang_StringBuffer_append_Ljava_lang_String_PPCMP_wb)
REPLACED_BODY(_vamo_java_lang_StringBuffer_append_Ljava_lang_String_PPCMP_jvmpi_wb)
REPLACED_SIZE(_vamo_java_lang_StringBuffer_append_Ljava_lang_String_size)
REPLACED_SIZE(_vamo_java_lang_StringBuffer_append_Ljava_lang_String_jvmpi_size)
REPLACED_SIZE(_vamo_java_lang_StringBuffer_append_Ljava_lang_String_wb_size)
REPLACED_SIZE(_vamo_java_lang_StringBuffer_append_Ljava_lang_String_jvmpi_wb_size)
REPLACED(_vamo_java_util_Random_next_int_PPC)
REPLACED_SIZED(_vamo_java_lang_Class_newInstance2_I_2)

#define FN(sym) reinterpret_cast<const void *>(&sym)
#define ROW(name, sig, stem, offset, mark) \
  {name, sig, stem##_init, FN(stem), nullptr, FN(stem##_jvmpi), nullptr, offset, mark, 0}
#define SIZED_ROW(name, sig, stem, offset, mark) \
  {name, sig, stem##_init, FN(stem), &stem##_size, FN(stem##_jvmpi), &stem##_jvmpi_size, offset, \
   mark, 0}

ReplaceMethodEntry JavaLangInteger_replace[1] = {
    ROW("equals", "(Ljava/lang/Object;)Z", _vamo_java_lang_Integer_equals_Ljava_lang_Object_2, 4, 0),
};
// The two indexOf rows share a name and are told apart by signature alone. Their entry offsets
// differ: 5 instruction words put the compiled entry 20 bytes into the body, 4 words put it at 16.
// The last argument is the no_frame mark, which ends up as CCI_CODE_NO_FRAME in the method's code
// record.
ReplaceMethodEntry JavaLangString_replace[4] = {
    ROW("equals", "(Ljava/lang/Object;)Z", _vamo_java_lang_String_equals_Ljava_lang_Object_2, 4, 0),
    SIZED_ROW("indexOf", "(Ljava/lang/String;I)I",
              _vamo_java_lang_String_indexOf_Ljava_lang_String_int, 5, 1),
    SIZED_ROW("indexOf", "(Ljava/lang/String;)I", _vamo_java_lang_String_indexOf_Ljava_lang_String,
              4, 1),
    SIZED_ROW("compareTo", "(Ljava/lang/String;)I",
              _vamo_java_lang_String_compareTo_Ljava_lang_String, 4, 1),
};
// The body columns are filled from the variant table at installation.
ReplaceMethodEntry JavaLangStringBuffer_replace[1] = {
    {"append", "(Ljava/lang/String;)Ljava/lang/StringBuffer;",
     _vamo_java_lang_StringBuffer_append_Ljava_lang_String_init, nullptr,
     &_vamo_java_lang_StringBuffer_append_Ljava_lang_String_size, nullptr,
     &_vamo_java_lang_StringBuffer_append_Ljava_lang_String_jvmpi_size, 4, 0, 0},
};
// A row without size words gets no committed-code record at installation; only the method block is
// changed.
ReplaceMethodEntry JavaUtilRandom_replace[1] = {
    ROW("next", "(I)I", _vamo_java_util_Random_next_int_PPC, 4, 0),
};
// This body has size words but mark 0, so its record is registered with the no-frame flag left
// off.
ReplaceMethodEntry JavaLangClass_replace[1] = {
    SIZED_ROW("newInstance2", "(Ljava/lang/Class;)Ljava/lang/Object;",
              _vamo_java_lang_Class_newInstance2_I_2, 4, 0),
};

// The order matters: kStringBufferRow addresses the StringBuffer row by position, and callers keep
// the index returned by get_class_index_for_replacing. Each count must equal the length of its
// array, since is_method_replaced walks that many entries. The class block column starts null and
// is filled on a name match.
ReplaceClassEntry rcb[kReplacedClasses] = {
    {"java/lang/Integer", 1, JavaLangInteger_replace, nullptr},
    {"java/lang/String", 4, JavaLangString_replace, nullptr},
    {"java/lang/StringBuffer", 1, JavaLangStringBuffer_replace, nullptr},
    {"java/util/Random", 1, JavaUtilRandom_replace, nullptr},
    {"java/lang/Class", 1, JavaLangClass_replace, nullptr},
};

void *(*jit_replace_record_alloc)(size_t count, size_t size) = calloc;

namespace {

// Must stay equal to the position of java/lang/StringBuffer in rcb. With another value the variant
// bodies would be written over a different class's row, and append would keep its null bodies and
// never match.
constexpr int kStringBufferRow = 2;

#define SB(suffix) _vamo_java_lang_StringBuffer_append_Ljava_lang_String_##suffix

// The row's body columns as installation will use them.
ReplaceMethodEntry effective_entry(int index, int entry) {
  // Works on a copy, so is_method_replaced can test a row without changing the table; only
  // replace_a_method writes the result back.
  ReplaceMethodEntry e = rcb[index].methods[entry];
  if (index == kStringBufferRow) {
    StringBufferAppendVariant v = string_buffer_append_variant(archetype, PUTFIELD_WB_REQUIRED);
    e.body = v.body;
    e.profiling_body = v.profiling_body;
    e.body_size = v.body_size;
    e.profiling_size = v.profiling_size;
  }
  return e;
}

// Consulted once when a method is matched and again when it is installed. Both places test the
// chosen body for null, so a row that lacks the selected kind of body is not installed.
bool profiling_bodies() { return jit_jvmpi_internal_flags & 0x8; }

// Gives the option lookup an empty string instead of a null pointer when the class or its name is
// absent.
const char *class_name(MethodBlock *mb) {
  return mb->clazz && mb->clazz->name ? mb->clazz->name : "";
}

}  // namespace

StringBufferAppendVariant string_buffer_append_variant(int64_t archetype_value,
                                                       uint32_t write_barrier) {
  // Size words depend on write barrier and profiling but not on the archetype: the PPC and PPCMP
  // bodies share them. For archetype 1 without a barrier the result is the PPCMP bodies with
  // plain_size and plain_jvmpi_size. The paired bodies must therefore keep equal lengths.
  const uint32_t *plain_size = &SB(size), *plain_jvmpi_size = &SB(jvmpi_size);
  const uint32_t *wb_size = &SB(wb_size), *wb_jvmpi_size = &SB(jvmpi_wb_size);
  if (archetype_value == 0) {
    if (!write_barrier) return {FN(SB(PPC)), FN(SB(PPC_jvmpi)), plain_size, plain_jvmpi_size};
    return {FN(SB(PPC_wb)), FN(SB(PPC_jvmpi_wb)), wb_size, wb_jvmpi_size};
  }
  if (!write_barrier) return {FN(SB(PPCMP)), FN(SB(PPCMP_jvmpi)), plain_size, plain_jvmpi_size};
  return {FN(SB(PPCMP_wb)), FN(SB(PPCMP_jvmpi_wb)), wb_size, wb_jvmpi_size};
}

int get_class_index_for_replacing(ClassBlock *cb) {
  if (!cb || !cb->name) return -1;
  for (int i = 0; i < kReplacedClasses; i++) {
    // The match is by name alone; the class loader is checked later, for each method, in
    // is_method_replaced.
    if (strcmp(cb->name, rcb[i].name) == 0) {
      rcb[i].cb = cb;
      return i;
    }
  }
  return -1;
}

int is_method_replaced(int index, MethodBlock *mb) {
  if (index < 0 || index >= kReplacedClasses || !mb || !mb->name || !mb->signature) return -1;
  if (mb->clazz && mb->clazz->loader) return -1;  // a class of an application loader
  const ReplaceClassEntry &row = rcb[index];
  for (uint32_t i = 0; i < row.n_methods; i++) {
    const ReplaceMethodEntry &e = row.methods[i];
    if (strcmp(mb->name, e.name) != 0 || strcmp(mb->signature, e.signature) != 0) continue;
    ReplaceMethodEntry chosen = effective_entry(index, int(i));
    // Name and signature occur together only once in a row, so a missing body ends the search
    // instead of moving on to the next entry.
    if (!(profiling_bodies() ? chosen.profiling_body : chosen.body)) return -1;
    if (optionsSet[0] &&
        queryOptionByMethod("NBUILTIN", class_name(mb), mb->name, mb->signature))
      return -1;
    return int(i);
  }
  return -1;
}

void replace_a_method(MethodBlock *mb, int index, int entry) {
  // A method that already has compiled code keeps it; none of its fields are touched.
  if (mb->access & ACC_COMPILED) return;
  ReplaceMethodEntry &row = rcb[index].methods[entry];
  // For append the chosen variant is written into the table itself, because the static row has
  // null bodies. The reference then serves the rest of the function like any other row.
  if (index == kStringBufferRow) row = effective_entry(index, entry);
  bool profiling = profiling_bodies();
  const void *body = profiling ? row.profiling_body : row.body;
  const uint32_t *size = profiling ? row.profiling_size : row.body_size;
  if (!body) return;
  const char *code = replaced_body_code(body);
  // The pointer counts bytes and an instruction is 4 bytes, hence the factor: offset 4 gives code
  // + 16.
  char *compiled_entry = const_cast<char *>(code) + 4 * row.entry_offset;
  // The record is allocated before anything changes: a method whose body traps must never be
  // left installed without one.
  cc_info *record = nullptr;
  if (size) {
    record = static_cast<cc_info *>(jit_replace_record_alloc(1, sizeof(cc_info)));
    if (!record) return;
  }
  mb->access |= ACC_COMPILED | ACC_NO_RECOMPILE;
  mb->invoker = reinterpret_cast<void *>(&invokerFromMMI);
  mb->compiled_entry = compiled_entry;
  if (record) {
    // The size counts from the compiled entry, not from the body's first instruction, so the
    // registered range ends at compiled_entry + *size and leaves out the words in front of the
    // entry.
    register_committed_code0(record, mb, compiled_entry, compiled_entry + *size, compiled_entry,
                             nullptr, nullptr, nullptr, nullptr);
    // Keeps the low 16 flag bits and clears the upper ones, so the no-frame mark has to be added
    // after this step.
    record->code_flags &= 0xffffu;
    if (row.no_frame == 1) record->code_flags |= CCI_CODE_NO_FRAME;
  }
  mb->jit_flags |= MBJ_REPLACED;
  // Runs last, so the init routine sees a method block that already carries its entry, invoker and
  // flags.
  if (row.init) row.init(mb);
}
