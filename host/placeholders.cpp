// Stand-ins for functions and data of parts not built yet. Each is removed by the change that
// lands the real one. They never pretend to succeed: lookups find nothing, removals do nothing.
#include <cstdio>

#include "host/placeholders.h"

// ---------------------------------------------------------------------------------------------
// Stand-ins that compile control calls.
#include <cstdlib>

#include "host/code_memory.h"
#include "host/compile_stages.h"
#include "host/versions.h"
#include "minfo.h"
#include "vmrecords.h"

// Start-up: the trivial-method recognition of a loaded class.
int search_bytecode_in_a_class(ClassBlock *cb) { return trivJudgeTrivialInvokers(cb); }
