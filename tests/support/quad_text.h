// Quadruple methods for the tests: a compile context built from the block-graph text
// (block_graph.h) whose blocks carry quadruples written in the syntax of the quadruple dump
// (quadgen/quad_dump.h), so that a dumped method reads back; and that dump extended with what live
// variables leaves behind.
//
// Method text, one item per line (a '#' at the start of a line or after a blank starts a comment):
//
//   method Test.m(II)I [static] [synchronized] [args=N]
//                                           the method (default Test.m()V, not static, not
//                                           synchronized); args= sets the method block's
//                                           argument-slot count
//   registers N [maxstack N] [own-locals N] [int-stack N] [fp-stack N] [outargs N]
//                                           counts of the compile context (default: registers one
//                                           more than the largest register named, maxstack 1,
//                                           outgoing-argument slots one more than the largest
//                                           argument index of a call operand or destination)
//   B1: if B3                               a block line of the graph text: successors from the
//                                           terminator (block_graph.h)
//   B1: [deleted] succ 2 -5 7 [items]       the dump's form: exactly these successor ids (the exit
//                                           pad is the id after the last code block); graph-text
//                                           items (flags=, rare, ...) may follow
//     0 pc=3 IOP2/0 sub=1,0 n2 of cf=0  i:r2 i:r2 i:r3!
//     ICMP2 sub=4 i:r2 i:#0 ->B3            quadruple lines: indented, after their block line;
//                                           they replace the block's whole code (so the last one
//                                           should agree with the successors)
//     live-in {0,2} live-out {2} peak 2     the block's live sets (what qt_dump prints)
//   eh / jsr-entry / dfs / xfer / flags / loop / level lines as in the graph text
//
// A dump reads back: its "B0:" line and its exit pad's line are dropped (the builder makes both),
// and the "method" and "registers" header lines set the method and the counts.
//
// Quadruple line: [index] [pc=P] NAME[/K] [sub=H0[,H1]] [[marks]] [nN] [oX] [cf=C] operands
// [->Bt] [extras]; every field but the opcode name (without OPC_, in either case) is optional.
//   nop        a removed quadruple (NOP form: OTHERS/5, removed, no operands)
//   pc=P       bytecode pc (default -1)          /K    the sub-kind nibble
//   sub=H0,H1  the sub-operation halfwords (H0 of an arithmetic operation by name, OPB_ADD)
//                                                [marks]  check-elision marks B I b i t
//   nN         source count (default: 3 with an operand list, else the sources given)
//   oX         exception nibble, hex (default f: cannot raise)      cf=C  second flag halfword, hex
//   operands   destination, first and second source, or destination and a list "[a b ...]";
//              "-" none; T:rN register; T:#N, T:#-N immediates; T:=V constant (int value, long
//              value, "=const" for a reference); T:pool(bits), T:own(bits) float or double
//              constants; T:arg(P,I) argument; T:none typed form 0; T:formN(R); ret the return
//              register. T is i a l d f e m w (types 1-8). A trailing '!' sets the last-use flag.
//   ->Bt       the branch target word
//   extras     w0=V (bits ORed into the first word, e.g. w0=0x80000000 unresolved), c=V (constant
//              word), t=V (target word), class=Name (the class word: constant word of
//              CLSINITIALIZE, target word otherwise; the class of Name.m()V's fake method),
//              callee=Class.name(desc) (an invocation's method block in the constant word), and
//              the dump's own "class Name", "call {C}{M}{S}" (the callee), "unresolved" (w0 bit
//              31), "field C.f" and "!stack" (the last two ignored)
// Quadruple records come from minfo.wmem, zeroed; the method block is the method's own, and so is
// its class: a copy of the fake class whose constant pool has 256 empty entries (tests store
// resolved entries there).
// Unless dfs lines are given the depth-first order and subroutine block lists are built by the
// front end (regenerate_dfs_list). minfo.n_code counts the quadruples of blocks that are not
// deleted; minfo.flags gets MI_QUADS.
#pragma once

#include <cstdint>
#include <string>

struct minfo;
struct cattr;

// Aborts with the line on a syntax error (the texts are part of the tests).
minfo *qt_build(const std::string &text);
void qt_free(minfo *mi);

// Replaces block `id`'s code with the quadruples of `lines` (one per line, or separated by ';').
void qt_code(minfo *mi, uint32_t id, const std::string &lines);
// One quadruple record from a quadruple line (from minfo.wmem).
cattr *qt_quad(minfo *mi, const std::string &line);
// Quadruple `index` of block `id`.
cattr *qt_at(minfo *mi, uint32_t id, uint32_t index);

// The method's blocks as the quadruple dump prints them, without its two header lines.
std::string qt_blocks(minfo *mi);
// The quadruple dump (quad_dump_text) with, after each block line of a block 1 .. n_bb-2 whose
// live sets or peak are not all zero, a line "  live-in {..} live-out {..} peak N", and '!' after
// every operand whose last-use flag is set. A method without those marks dumps exactly as
// quad_dump_text.
std::string qt_dump(minfo *mi);
// The variables of a live set of the method (a one-word set, or the address of a vector when
// minfo.nlocals is above 64): "{0,3,5}".
std::string qt_live_text(const minfo *mi, uint64_t set);
