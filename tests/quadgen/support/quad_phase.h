// Quadruple methods for the tests of the quadruple phase: a method from the quadruple text
// (tests/support/quad_text.h) with a dataflow control record and a compile request; its code as
// text; and a model machine that runs straight-line int and long quadruples, so that a rewrite can
// be checked to compute what it replaced.
#pragma once

#include <cstdint>
#include <map>
#include <string>

struct minfo;
struct bbattr;
struct cattr;

// qt_build(text) plus a dataflow control record (minfo.dfinfo) and a compile request at `optlevel`
// (no request at all for optlevel < 0).
minfo *qp_build(const std::string &text, int optlevel = 4);
void qp_free(minfo *mi);

// The text of a method of one block B1 whose code is `code`, quadruple lines separated by ';'; a
// "registers N" header when registers > 0.
std::string qp_method(const std::string &code, int registers = 0);

// Switches a compile option on (optionsSet[0] becomes 1) or off again.
void qp_set_option(const char *name, bool on);

// The blocks of the quadruple dump (quad_dump_text without its two header lines).
std::string qp_blocks(minfo *mi);
// The blocks of the method that `text` builds: what qp_blocks of a rewritten method is compared with.
std::string qp_blocks_of(const std::string &text);

// Registers of the model machine: 64-bit values by register number. Int registers hold their
// value sign-extended.
using QuadRegs = std::map<uint32_t, int64_t>;

// Runs the quadruples of the block in order, skipping removed ones. Models the int and long
// moves, OPC_IOP1, OPC_IOP2, OPC_LOP1, OPC_LOP2, OPC_LOP15, OPC_I2L and OPC_L2I over the operand
// forms 1 and 3 to 6. Returns false, with the reason in *why, for anything else (or a division
// by 0, or a register read before it was written).
bool qp_eval_block(const minfo *mi, const bbattr *bb, QuadRegs &regs, std::string *why);
bool qp_eval_quad(const cattr *q, QuadRegs &regs, std::string *why);
