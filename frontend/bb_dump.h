// Stable text form of a method's block graph, for traces and tests: a header of counts, the
// depth-first list, each block (flags by name, try region, loop, predecessor count, successors)
// with its code attributes (opcode, kind, pc, branch target, sub-operation, operand slots, the
// method, field or class a reference names), then the handler entries, catch frames,
// inlined-method records, subroutine entries and loop records. Pointers into the VM's records
// print by name and block ids as B<n>, so dumps can be compared with golden files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct minfo;

std::string dump_block_graph(minfo *mi);
void dump_block_graph(FILE *out, minfo *mi);

// Helpers the dump's text is made with, shared with the graph checker of the tests.
struct bb_text {
  std::string s;
  void f(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
};
std::string bb_id_text(int64_t id);  // B<n>, or -B<n> for a negated (subroutine-entry) id
