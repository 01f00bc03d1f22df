// Stand-ins for functions of parts not built yet. Each is removed by the change that lands the
// real one. They never pretend to succeed.
#include "quadgen/placeholders.h"
