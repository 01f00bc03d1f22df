// Readable text form of a method's quadruples, stable from run to run (no addresses): a header,
// then per block its successors and one line per code attribute:
//
//   index pc NAME/kind sub=h0,h1 [marks] nN oX cf=C  d s1 s2 (or d [list])  extras
//
// Operands are a type letter (i int, a reference, l long, d double, f float, e/m/w the internal
// types 6, 7, 8) and a form: r12 register, #5 / #-5 immediates, =0x1234 a constant value,
// pool(bits) / own(bits) a float or double in the pool or own half of the constant table,
// arg(position,index) an argument position, ret the return-value register; "-" is no operand.
// Marks are the check-elision bits (B base target, I index target, b base tested, i index tested,
// t type tested). The first sub-operation halfword of an arithmetic opcode prints by name (OPB_DIV).
// Extras name what the quadruple refers to: the branch target (->B3), the callee of an invocation
// (call {class}{method}{signature}), the class of an allocation or class initialisation, the field
// of a field access. A removed attribute prints as "nop"; one still in stack form is flagged
// "!stack".
#pragma once

#include <cstdio>
#include <string>

struct minfo;
struct cattr;

void quad_dump_method(FILE *out, minfo *mi);
std::string quad_dump_text(minfo *mi);
// One attribute's line (without the index and the newline).
std::string quad_dump_attr(minfo *mi, const cattr *c);
