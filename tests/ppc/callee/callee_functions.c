/* C functions that the native-call tests call from emitted code: once in the test program (same
 * TOC, prefix local_) and once in a shared library of its own (another TOC, prefix foreign_). */
#include <math.h>
#include <stdint.h>
#include <string.h>

#define CAT2(a, b) a##b
#define CAT(a, b) CAT2(a, b)
#define NAME(n) CAT(CALLEE_PREFIX, n)

/* Keeps the compiler from keeping the arguments in registers: they live in the parameter save
 * area of the caller's frame while their addresses escape here. */
__attribute__((noinline)) static uint64_t NAME(weigh)(uint64_t *const *p, int n) {
  uint64_t s = 0;
  for (int i = 0; i < n; i++) s += (uint64_t)(i + 1) * *p[i];
  return s;
}

/* a + 2b + 3c + ... + 8h, with the eight arguments' addresses taken. */
uint64_t NAME(sum8)(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e, uint64_t f,
                    uint64_t g, uint64_t h) {
  uint64_t *const p[8] = {&a, &b, &c, &d, &e, &f, &g, &h};
  return NAME(weigh)(p, 8);
}

/* The C library's math functions on a value chosen by `sel`, through a 16-byte aligned local;
 * the bits of the result. */
uint64_t NAME(math)(uint64_t sel) {
  _Alignas(16) volatile double v[3];
  double x = 0.25 + (double)sel * 0.73;
  v[0] = sin(x) * cos(x) + pow(x, 1.37);
  v[1] = fmod(x * 9.1, 0.3) + fmin(x, 1.0 / x) + hypot(x, 2.5);
  v[2] = exp(x / 3.0) + log(x + 1.0);
  double r = v[0] * 3.0 + v[1] * 5.0 + v[2] * 7.0;
  uint64_t bits;
  memcpy(&bits, &r, sizeof bits);
  return bits;
}

/* The stack pointer modulo 16 as the callee sees it (its own frame is a multiple of 16). */
uint64_t NAME(stack_mod16)(void) {
  uint64_t sp;
  __asm__ volatile("mr %0,1" : "=r"(sp));
  return sp & 15;
}
