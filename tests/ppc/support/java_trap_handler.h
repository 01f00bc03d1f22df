// A minimal trap handler for the tests, with the contract the runtime's trap handler keeps for the
// division checks of compiled code:
// - twi/tdi with TO 2 against 1 (the zero-divisor check) is Java's ArithmeticException "/ by zero":
//   here it is counted, r3 is set to ARITH_SENTINEL and execution resumes at LR (the code under test
//   is a leaf, so this returns from it);
// - twi/tdi with TO 4 against -1 (the overflow check): when the next word is divw (divd) and its
//   dividend register holds MIN_VALUE (the low word 0x80000000 for divw), MIN_VALUE sign-extended is
//   written into the divide's target register (and CR0 set for it when the divide has the record
//   bit) and execution resumes after the divide; otherwise it resumes at the divide.
#pragma once
#include <cstdint>

constexpr uint64_t ARITH_SENTINEL = 0xdead0000beefull;

struct JavaTrapCounts {
  int arithmetic = 0;      // zero-divisor traps
  int overflow_fixed = 0;  // overflow traps that supplied MIN_VALUE
  int overflow_passed = 0; // overflow traps that resumed at the divide
  int other = 0;           // any other trap (a test failure)
};

extern JavaTrapCounts java_traps;

void install_java_trap_handler();
void remove_java_trap_handler();
