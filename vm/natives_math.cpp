// Natives of java.lang.StrictMath: the C library's functions of the same names. Java's special
// cases that differ from C (pow(1, NaN) and pow(±1, ±Infinity)) are handled in Java.
#include <cmath>

#include "vm/natives.h"

#define MATH1(name)                                                                   \
  JNIEXPORT jdouble Java_java_lang_StrictMath_##name(JNIEnv *, jclass, jdouble x) { \
    return ::name(x);                                                                 \
  }
#define MATH2(jname, cname)                                                                        \
  JNIEXPORT jdouble Java_java_lang_StrictMath_##jname(JNIEnv *, jclass, jdouble x, jdouble y) { \
    return ::cname(x, y);                                                                          \
  }

MATH1(sin)
MATH1(cos)
MATH1(tan)
MATH1(asin)
MATH1(acos)
MATH1(atan)
MATH1(exp)
MATH1(log)
MATH1(log10)
MATH1(sqrt)
MATH1(cbrt)
MATH1(floor)
MATH1(ceil)
MATH1(rint)
MATH1(expm1)
MATH1(log1p)
MATH1(sinh)
MATH1(cosh)
MATH1(tanh)
MATH2(atan2, atan2)
MATH2(pow, pow)
MATH2(hypot, hypot)
MATH2(IEEEremainder, remainder)
MATH2(pow0, pow)
