// Stand-ins for functions of parts not built yet. Each is removed by the change that lands the
// real one. They never pretend to succeed.
#include "quadgen/placeholders.h"

#include "quadgen/lowering.h"

// Inline type checks: not built. The check stays as it is and the emitters call the runtime for
// it, which is what the expansion does when NINLINECAST is given.
void rewrite_type(minfo *, TypeCheckTemps *, bbattr *, int, ClassBlock *, int *) {}
