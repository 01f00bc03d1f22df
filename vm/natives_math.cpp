// Natives of java.lang.StrictMath. The elementary functions are the strict ones of strictmath/,
// whose results are the Java platform's by definition; pow is the __ieee754_pow that compiled code
// calls too. sqrt, floor, ceil and rint are exact in the C library.
#include <cmath>

#include "strictmath/strict_math.h"
#include "vm/natives.h"

#define MATH1(jname, fn)                                                               \
  JNIEXPORT jdouble Java_java_lang_StrictMath_##jname(JNIEnv *, jclass, jdouble x) { \
    return fn(x);                                                                      \
  }
#define MATH2(jname, fn)                                                                           \
  JNIEXPORT jdouble Java_java_lang_StrictMath_##jname(JNIEnv *, jclass, jdouble x, jdouble y) { \
    return fn(x, y);                                                                               \
  }

MATH1(sin, strict_sin)
MATH1(cos, strict_cos)
MATH1(tan, strict_tan)
MATH1(asin, strict_asin)
MATH1(acos, strict_acos)
MATH1(atan, strict_atan)
MATH1(exp, strict_exp)
MATH1(log, strict_log)
MATH1(log10, strict_log10)
MATH1(cbrt, strict_cbrt)
MATH1(expm1, strict_expm1)
MATH1(log1p, strict_log1p)
MATH1(sinh, strict_sinh)
MATH1(cosh, strict_cosh)
MATH1(tanh, strict_tanh)
MATH1(sqrt, std::sqrt)
MATH1(floor, std::floor)
MATH1(ceil, std::ceil)
MATH1(rint, std::rint)
MATH2(atan2, strict_atan2)
MATH2(hypot, strict_hypot)
MATH2(IEEEremainder, strict_remainder)
MATH2(pow, __ieee754_pow)
