// Processor identification: the type code of the running processor, the execution model chosen
// for it, and its display name.
#pragma once
#include <cstdint>

// Type code of the running processor (0xa000000c when it is not recognised).
int64_t _get_cpu_type();
// Selects the execution model of the scheduler for a type code.
void set_get_execute_info(int64_t type);
// Display name of a type code for the start-up banner.
const char *_get_cpu_string(int64_t type);
