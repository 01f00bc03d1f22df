// Functions of parts not built yet that this folder calls; their stand-ins are in
// quadgen/placeholders.cpp.
#pragma once

struct minfo;

// The stack-copy expansion (dup2copy) is in quadgen/stack_copy.h.
#include "quadgen/stack_copy.h"
