// The records that frame a method and its calls (prologue, argument copies into locals, monitor
// entry and exit, the link of a handler's exception object, receiver checks, argument copies,
// virtual-target loads, placeholders of in-place expansions) and the replacement of
// sun/misc/Unsafe accesses by inline memory accesses.
#pragma once

#include <cstdint>

struct minfo;
struct cattr;
struct bbattr;

// One searched entry of the Unsafe table (entries 1 to 48; entry 0 is empty).
struct unsafe_method {
  const char *name;
  const char *signature;
  uint8_t opcode;     // the memory load or store that replaces the call
  uint8_t width;      // 1 int, 2 byte or boolean, 3 short, 4 char, 0 otherwise
  int8_t a;           // address / offset operand, relative to the topmost argument position
  int8_t b;           // result position of a load, relative to it
  uint8_t fp;         // float or double value
  uint8_t load;       // get method
  uint8_t object;     // object form (base object plus offset)
  uint8_t long_offset;
};
constexpr int UNSAFE_METHODS = 49;
extern const unsafe_method unsafe_methods[UNSAFE_METHODS];

// The number of spare code attributes an in-place expansion of the invoked trivial method needs
// after the call (the inliner's service; negative while it is not available).
int trivCountMargin(minfo *mi, cattr **call, bbattr *b);
