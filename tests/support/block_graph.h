// Test tools for block graphs: build a compile context with its pools and blocks from a short text,
// check the invariants every pass must keep, and compare text (dumps) with golden files.
//
// Graph text, one item per line ('#' starts a comment):
//
//   B1: nop*2 if B3          block 1: two no-operations, then a compare-and-branch to B3
//   B2: goto B1              successors are derived from the terminator:
//   B3: return                 if Bt        [next block, Bt]  (if:OPC_ACMP1 Bt picks the opcode)
//                              goto Bt      [Bt]
//                              fall         [next block] (also a block with no terminator)
//                              switch Ba .. [Ba, ..]
//                              ret | return | throw   [exit pad]
//                              jsr Bt       [next block]; Bt becomes a subroutine entry
//                              cha Bt       OPC_CHA_PATCH naming Bt: [next block, Bt]
//                              igoto K Bt Bs  OPC_GOTO of kind K to Bt with second block id Bs
//                              end          no successor
//     code before the terminator: nop, nop*K, op:OPC_NAME, invoke:Class.name(desc)
//       op:OPC_NAME/S sets the sub-operation (local, condition, operation), =V the constant:
//       op:OPC_ILOAD/3  op:OPC_ICONST=1  if:OPC_ICMP1/2 B4 (a condition code on the branch)
//     marks: taken nottaken deleted rare resume exitlink inline=K fs=K loop-flat
//   eh B2 B4 -> B6 type 3    handler entry {start B2, end B4 (exclusive), handler B6, cp#3}
//   ccf first last [try=R] [enc=E] [mb=Class.name(desc)]   an inlined-method record
//   jsr-entry B9             declares a subroutine entry (in order; jsr targets add the rest)
//   xfer Bt                  transfer-entry compile: a transfer block jumping to Bt is added
//   loop [flat] [pending=N]  a loop record; its levels follow, innermost first:
//   level B3 B4 [header=B3] [entry=B3] [exits=B4,..] [pre=B2,..]
//   flags 0x..               minfo.flags
//
// Blocks must be numbered B1 .. Bn without gaps; the entry pad is B0 and the exit pad (and the
// transfer block) are added after Bn. Predecessor counts, the exit pad's list, try regions and
// catch frames are derived.
#pragma once

#include <cstdio>
#include <string>

#include "frontend/bb_dump.h"

struct minfo;
struct MethodBlock;

// Sets up the fake VM, the memory manager and a compile chain record with a recovery point on the
// calling thread, once per process.
void bg_test_environment();

// A fresh compile context made from `text`. Aborts the test program with a message on a syntax
// error (the texts are part of the tests). bg_free releases its pools.
minfo *bg_build(const std::string &text);
void bg_free(minfo *mi);

// A fake method block "Class.name(desc)" (made once per name, kept for the process).
MethodBlock *bg_method(const std::string &qualified);

// The stable text form of a graph, dump_block_graph, is the library's (frontend/bb_dump.h).

// Invariants of a block graph; the empty string when all hold, else one line per violation.
std::string check_block_graph(minfo *mi);
// Predecessor counts: every block but the two pads counts exactly the edges that name it (the
// successor entries of the blocks that are not deleted, and the jsr call sites of a subroutine
// entry). Checked apart from check_block_graph, since some passes leave counts for a later
// recount. The empty string when all agree, else one line per block.
std::string check_pred_counts(minfo *mi);

// Compares `text` with tests/<area>/golden/<name>.txt beside the calling test source (pass
// __FILE__). With UPDATE_GOLDEN=1 in the environment the file is rewritten instead. Returns the
// empty string on a match (or after an update), else a diff for the failure message.
std::string golden_compare(const char *test_file, const std::string &name, const std::string &text);

#define EXPECT_GOLDEN(name, text)                                   \
  do {                                                              \
    std::string golden_diff_ = golden_compare(__FILE__, name, text); \
    EXPECT_TRUE(golden_diff_.empty()) << golden_diff_;              \
  } while (0)
