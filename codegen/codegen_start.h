// Start of the code generator: the immediate pool, the runtime library and glue code, the
// floating-point strictness setting and the trap handler.
#pragma once
#include <cstdint>

extern "C" {
extern int64_t archetype;   // 1 on a multiprocessor, 0 otherwise
extern int32_t strict_ieee; // 0 when JAVA_FLOAT is "NONIEEE", else 1
// Address of the routine table of the runtime library's copy in code memory (entry i: the address
// of routine i, 0 when absent); 0 when there is no table.
extern uint64_t _rt_lib_table;
}

// 0 when the code generator is ready; -1 when the immediate pool cannot be set up (nothing can be
// compiled then, and start-up leaves the VM interpreting).
int jit_InitializeCodeGen();
