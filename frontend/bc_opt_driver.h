// The bytecode optimisation driver: after the front end has built the blocks of a method it runs
// the bytecode-level transformations in a fixed order under fixed gates (inlining, subroutines that
// never return, unreachable blocks and idioms, switches, loops, field privatisation and the
// bytecode dataflow passes), then inserts the special entry block.
#pragma once
#include <cstdint>

struct minfo;
struct dfinfo;

// 0 when the method may go on to the quadruple phase, 1 to give up the compilation at this level.
int bytecode_optimization(minfo *mi);
// The dataflow part; 0 or 1 likewise.
int bytecode_optimization_driver(minfo *mi);
// Inserts the special entry block right after the entry pad; 0, or 1 on failure.
int alloc_a_special_entry_bbattr(minfo *mi);
// Sorts the loop table by the top block of each loop's outermost level and re-indexes the loops.
void jit_sort_loop_table(minfo *mi);

// Services of the bytecode-level optimiser the driver runs (their results are not examined,
// except do_field_privatization's: 0 gives the compilation up).
int switch_optimization(minfo *mi);
int dataflow_classflow(minfo *mi, dfinfo *df, int a, int b);
int dataflow_nullcheck(minfo *mi, dfinfo *df);
int dataflow_arraycheck(minfo *mi, dfinfo *df);
int dataflow_typeflow(minfo *mi, dfinfo *df);
int dataflow_privatize(minfo *mi, dfinfo *df);
int do_field_privatization(minfo *mi, uint32_t *changed);
// The inliner's hook called last (it has no effect).
void set_compile_status_for_method_inlining(minfo *mi);
