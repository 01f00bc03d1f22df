// The Math operation table and the reflective redirects. Both are built lazily by the first
// compilation that needs them and kept for the process. Several compiling threads may race to
// build them: every writer stores an equivalent value, with release stores that readers pair with
// acquire loads (the table before its class, so that a reader that sees the class sees the table).
#include "inliner/native_methods.h"

#include <cmath>
#include <cstring>

#include "bbattr.h"
#include "host/memory.h"
#include "host/options.h"
#include "host/vamo.h"
#include "op_codes.h"
#include "opcodes.h"
#include "vmrecords.h"

int32_t javaCompliantPOW = 0;

namespace {

struct math_row_desc {
  int index;
  const char *name;
  const char *signature;
  uint16_t opcode;
  uint16_t subop;
};
constexpr math_row_desc kMathRows[] = {
    {1, "abs", "(I)I", OPC_IOP1, OPU_ABS},    {2, "max", "(II)I", OPC_IOP2, OPB_MAX},
    {3, "min", "(II)I", OPC_IOP2, OPB_MIN},   {4, "abs", "(J)J", OPC_LOP1, OPU_ABS},
    {5, "max", "(JJ)J", OPC_LOP2, OPB_MAX},   {6, "min", "(JJ)J", OPC_LOP2, OPB_MIN},
    {7, "abs", "(F)F", OPC_FOP1, OPU_ABS},    {8, "max", "(FF)F", OPC_FOP2, OPB_MAX},
    {9, "min", "(FF)F", OPC_FOP2, OPB_MIN},   {11, "abs", "(D)D", OPC_DOP1, OPU_ABS},
    {17, "cos", "(D)D", OPC_DOP1, OPU_COS},   {22, "max", "(DD)D", OPC_DOP2, OPB_MAX},
    {23, "min", "(DD)D", OPC_DOP2, OPB_MIN},  {24, "pow", "(DD)D", OPC_DOP2, OPB_POW},
    {27, "sin", "(D)D", OPC_DOP1, OPU_SIN},
};
constexpr int kPowIndex = 24;

math_methods_s *g_math_table = nullptr;  // published before g_math_class
ClassBlock *g_math_class = nullptr;

MethodBlock *g_forName = nullptr, *g_forName0 = nullptr, *g_newInstance = nullptr,
            *g_newInstance1 = nullptr;

bool option_on(const char *name) { return optionsSet[0] && queryOption(name); }

// A class of the system loader.
bool system_class(const ClassBlock *cb) { return cb && cb->loader == nullptr; }

bool named(const ClassBlock *cb, const char *name) { return cb && cb->name && strcmp(cb->name, name) == 0; }

// The method of java/lang/Class with this name and descriptor (and static-ness), cached in *cache
// once found.
MethodBlock *class_method(MethodBlock **cache, const char *name, const char *signature, bool is_static) {
  MethodBlock *m = __atomic_load_n(cache, __ATOMIC_ACQUIRE);
  if (m) return m;
  ClassBlock *cls = vamo_classJavaLangClass ? static_cast<ClassBlock *>(*vamo_classJavaLangClass) : nullptr;
  if (!cls || !cls->methods) return nullptr;
  for (int i = 0; i < cls->n_methods; i++) {
    MethodBlock *c = &cls->methods[i];
    if (!c->name || !c->signature || strcmp(c->name, name) != 0 || strcmp(c->signature, signature) != 0)
      continue;
    if (bool(c->access & ACC_STATIC) != is_static) continue;
    __atomic_store_n(cache, c, __ATOMIC_RELEASE);
    return c;
  }
  return nullptr;
}

}  // namespace

void checkMathCompliance() {
  // Operands the compiler cannot fold: the platform's own pow is asked.
  volatile double one = 1.0, infinity = INFINITY;
  double r = pow(one, infinity);
  javaCompliantPOW = std::isnan(r) ? 1 : 0;
}

math_methods_s *init_Math_method_table(ClassBlock *math_class) {
  auto *table = static_cast<math_methods_s *>(
      jit_mem_alloc(sizeof(math_methods_s) * MATH_TABLE_ROWS, JIT_MEM_PERSISTENT));
  if (!table) return nullptr;
  memset(table, 0, sizeof(math_methods_s) * MATH_TABLE_ROWS);
  checkMathCompliance();
  for (int i = 0; math_class && math_class->methods && i < math_class->n_methods; i++) {
    MethodBlock *m = &math_class->methods[i];
    if (!(m->access & ACC_STATIC) || !m->name || !m->signature) continue;
    for (const math_row_desc &row : kMathRows) {
      if (row.index == kPowIndex && !javaCompliantPOW) continue;
      if (strcmp(m->name, row.name) != 0 || strcmp(m->signature, row.signature) != 0) continue;
      table[row.index] = {m, row.opcode, row.subop};
    }
  }
  return table;
}

const math_methods_s *math_table_row(int index) {
  if (index <= 0 || index >= MATH_TABLE_ROWS) return nullptr;
  if (!__atomic_load_n(&g_math_class, __ATOMIC_ACQUIRE)) return nullptr;
  return &__atomic_load_n(&g_math_table, __ATOMIC_ACQUIRE)[index];
}

int get_Math_class_method_index_with_mb(MethodBlock *mb) {
  ClassBlock *cls = mb->clazz;
  ClassBlock *recorded = __atomic_load_n(&g_math_class, __ATOMIC_ACQUIRE);
  if (!recorded) {
    if (!system_class(cls) || !named(cls, "java/lang/Math")) return 0;
    math_methods_s *table = init_Math_method_table(cls);
    if (!table) return 0;
    math_methods_s *expected = nullptr;
    // The first table published wins; a lost race leaves its table unused.
    if (!__atomic_compare_exchange_n(&g_math_table, &expected, table, false, __ATOMIC_RELEASE,
                                     __ATOMIC_ACQUIRE))
      jit_mem_free(table);
    __atomic_store_n(&g_math_class, cls, __ATOMIC_RELEASE);
    recorded = cls;
  }
  if (cls != recorded || !mb->signature) return 0;
  int first, last;
  switch (mb->signature[1]) {
    case 'F': first = 7, last = 10; break;
    case 'D': first = 11, last = 29; break;
    case 'I': first = 1, last = 3; break;
    case 'J': first = 4, last = 6; break;
    default: return 0;
  }
  const math_methods_s *table = __atomic_load_n(&g_math_table, __ATOMIC_ACQUIRE);
  for (int i = first; i <= last; i++)
    if (table[i].mb == mb) return i;
  return 0;
}

int get_Math_class_method_index_with_name(const char *class_name, const char *name,
                                          const char *signature) {
  if (!__atomic_load_n(&g_math_class, __ATOMIC_ACQUIRE)) return 0;
  if (!class_name || !name || !signature || strcmp(class_name, "java/lang/Math") != 0) return 0;
  for (const math_row_desc &row : kMathRows) {
    if (strcmp(name, row.name) != 0 || strcmp(signature, row.signature) != 0) continue;
    if (row.index == kPowIndex && !javaCompliantPOW) return 0;
    // A row the table left empty (its method is missing) is no operation to rewrite to.
    const math_methods_s *r = math_table_row(row.index);
    return r && r->mb ? row.index : 0;
  }
  return 0;
}

int get_Math_class_method_index(MethodBlock *mb, const char *class_name, const char *name,
                                const char *signature) {
  if (option_on("NMI_MATHCALL")) return 0;
  if (mb) return get_Math_class_method_index_with_mb(mb);
  return get_Math_class_method_index_with_name(class_name, name, signature);
}

void set_cattr_as_Math_class_method_invocation(cattr **pp, int index) {
  cattr *c = *pp;
  const math_methods_s *row = math_table_row(index);
  c->pc = -1;
  // The operation in stack form, as the translator writes arithmetic: the call's words go.
  c->word0 = row->opcode;
  c->subop = 0;
  c->subop_h0 = row->subop;
  c->constant = 0;
  c->ref = 0;
}

int is_forName(MethodBlock *mb) {
  return mb && mb == class_method(&g_forName, "forName", "(Ljava/lang/String;)Ljava/lang/Class;", true);
}

MethodBlock *get_forName0() {
  return class_method(&g_forName0, "forName0", "(Ljava/lang/String;ZLjava/lang/Class;)Ljava/lang/Class;",
                      true);
}

int is_newInstance(MethodBlock *mb) {
  auto *ee = static_cast<ExecEnv *>(vamo_EE ? vamo_EE() : nullptr);
  if (ee && ee->reflection_mode != 0) return 0;
  return mb && mb == class_method(&g_newInstance, "newInstance", "()Ljava/lang/Object;", false);
}

MethodBlock *get_newInstance1() {
  return class_method(&g_newInstance1, "newInstance1",
                      "(Ljava/lang/Class;Ljava/lang/Class;)Ljava/lang/Object;", false);
}

int is_getCallerClassLoader_method(MethodBlock *mb) {
  return mb && system_class(mb->clazz) && named(mb->clazz, "java/lang/ClassLoader") && mb->name &&
         strcmp(mb->name, "getCallerClassLoader") == 0;
}

void reset_native_method_caches_for_tests() {
  g_math_class = nullptr;
  g_math_table = nullptr;
  g_forName = g_forName0 = g_newInstance = g_newInstance1 = nullptr;
  javaCompliantPOW = 0;
}
