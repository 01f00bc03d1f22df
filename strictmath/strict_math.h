// Java's strict elementary functions: the algorithms of the freely distributable IEEE-754 math
// library (fdlibm), whose results the Java platform defines StrictMath by. The VM's StrictMath
// natives and compiled code (Math.pow calls __ieee754_pow) use these one definitions, so
// interpreted and compiled results agree bit for bit with each other and with the JVM.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// x raised to y, with Java's special cases (pow(1, NaN) and pow(±1, ±Infinity) are NaN).
double __ieee754_pow(double x, double y);

double strict_sin(double x);
double strict_cos(double x);
double strict_tan(double x);
double strict_asin(double x);
double strict_acos(double x);
double strict_atan(double x);
double strict_atan2(double y, double x);
double strict_exp(double x);
double strict_log(double x);
double strict_log10(double x);
double strict_log1p(double x);
double strict_expm1(double x);
double strict_sinh(double x);
double strict_cosh(double x);
double strict_tanh(double x);
double strict_hypot(double x, double y);
double strict_cbrt(double x);
// The IEEE 754 remainder x - n*p, n the integer nearest x/p (ties to even).
double strict_remainder(double x, double p);

#ifdef __cplusplus
}
#endif
