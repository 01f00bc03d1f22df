// Library methods the compiler turns into operations or redirects instead of calling them: the
// static java/lang/Math methods that are one arithmetic operation, Class.forName and
// Class.newInstance (redirected by the front end to the class's own forName0 and newInstance1),
// and ClassLoader.getCallerClassLoader (recognised so that it is never inlined).
#pragma once

#include <cstdint>

struct ClassBlock;
struct MethodBlock;
struct cattr;

// One row of the Math operation table: the method, its quadruple opcode and sub-operation.
struct math_methods_s {
  MethodBlock *mb;
  uint16_t opcode;
  uint16_t subop;
};
constexpr int MATH_TABLE_ROWS = 30;  // row 0 is never used: index 0 means no Math method

// 1 when the platform's pow gives NaN for pow(1.0, +infinity), as Java requires (set by
// checkMathCompliance); Math.pow becomes an operation only then.
extern int32_t javaCompliantPOW;
void checkMathCompliance();

// A new table of MATH_TABLE_ROWS rows filled from the class's static methods, or 0 when the
// long-lived memory cannot be had.
math_methods_s *init_Math_method_table(ClassBlock *math_class);

// The Math index (1-29) of a call of a recognised java/lang/Math method, else 0; always 0 while
// the option store holds NMI_MATHCALL. With a method block the table is built on first use; by
// name only once some compilation built it.
int get_Math_class_method_index(MethodBlock *mb, const char *class_name, const char *name,
                                const char *signature);
int get_Math_class_method_index_with_mb(MethodBlock *mb);
int get_Math_class_method_index_with_name(const char *class_name, const char *name, const char *signature);
// The table's row (null before the table exists or for an index out of range).
const math_methods_s *math_table_row(int index);

// Rewrites the invocation attribute *pp into the operation of table row `index`.
void set_cattr_as_Math_class_method_invocation(cattr **pp, int index);

// The reflective methods, matched by descriptor in java/lang/Class's methods:
//   forName (Ljava/lang/String;)Ljava/lang/Class;
//   forName0 (Ljava/lang/String;ZLjava/lang/Class;)Ljava/lang/Class;   the redirect of forName
//   newInstance ()Ljava/lang/Object;
//   newInstance1 (Ljava/lang/Class;Ljava/lang/Class;)Ljava/lang/Object;  the redirect of newInstance
int is_forName(MethodBlock *mb);
int is_newInstance(MethodBlock *mb);  // 0 while the thread's reflection mode word is set
MethodBlock *get_forName0();
MethodBlock *get_newInstance1();
int is_getCallerClassLoader_method(MethodBlock *mb);

// Forgets the table and the caches (tests only: the process normally keeps them for good).
void reset_native_method_caches_for_tests();
