// The three atomic primitives, written in load-reserved / store-conditional instructions.
#include "host/atomic_lock.h"

extern "C" {

uint32_t mblock_lockf = 0;
uint32_t wpool_lockf = 0;
uint32_t cc_lockf = 0;

int compare_and_swap(uint32_t *word, uint32_t *expected, uint32_t new_value) {
  uint32_t want = *expected;  // read once; a lost reservation retries with the same value
  uint32_t seen;
  uint64_t low_bits;
  int ok;
  __asm__ __volatile__(
      "   andi.   %[t],%[w],3\n"
      "   tdnei   %[t],0\n"  // a misaligned word is a program error
      "1: lwarx   %[seen],0,%[w]\n"
      "   cmpw    %[seen],%[want]\n"
      "   bne-    2f\n"
      "   stwcx.  %[nv],0,%[w]\n"
      "   bne-    1b\n"
      "   li      %[ok],1\n"
      "   b       3f\n"
      "2: li      %[ok],0\n"
      "3:\n"
      : [seen] "=&r"(seen), [ok] "=&r"(ok), [t] "=&r"(low_bits)
      : [w] "b"(word), [want] "r"(want), [nv] "r"(new_value)
      : "cr0", "memory");
  if (!ok) *expected = seen;
  return ok;
}

int _check_lock(uint32_t *word, uint32_t old_value, uint32_t new_value) {
  uint32_t seen;
  uint64_t low_bits;
  int busy;
  __asm__ __volatile__(
      "   andi.   %[t],%[w],3\n"
      "   tdnei   %[t],0\n"
      "1: lwarx   %[seen],0,%[w]\n"
      "   cmpw    %[seen],%[old]\n"
      "   bne-    2f\n"
      "   stwcx.  %[nv],0,%[w]\n"
      "   isync\n"  // does not change cr0: the branch below still tests the store
      "   bne-    1b\n"
      "   li      %[busy],0\n"
      "   b       3f\n"
      "2: li      %[busy],1\n"
      "3:\n"
      : [seen] "=&r"(seen), [busy] "=&r"(busy), [t] "=&r"(low_bits)
      : [w] "b"(word), [old] "r"(old_value), [nv] "r"(new_value)
      : "cr0", "memory");
  return busy;
}

void _clear_lock(uint32_t *word, uint32_t value) {
  __asm__ __volatile__(
      "   sync\n"
      "   stw     %[v],0(%[w])\n"
      :
      : [w] "b"(word), [v] "r"(value)
      : "memory");
}

}  // extern "C"
