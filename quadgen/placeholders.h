// Functions of parts not built yet that this folder calls; their stand-ins are in
// quadgen/placeholders.cpp.
#pragma once

struct minfo;

// Stack-copy expansion between the operand-stack simulation and quadruple generation: 0 done,
// 1 failure. Until it exists it fails, so that method_regalloc fails and the method stays
// interpreted.
int dup2copy(minfo *mi);
