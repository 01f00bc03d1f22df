// Stand-ins for code-generator services of later stages. Each one fails: it records
// EMIT_ERR_NOT_BUILT in the emission context's error word, so the compilation fails.
#include "bbattr.h"
#include "codegen/codegen_services.h"

#include <cstdio>
#include <cstdlib>

#include "host/compile_stages.h"
