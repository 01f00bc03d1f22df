// Functions of parts not built yet that this folder calls; their stand-ins are in
// host/placeholders.cpp.
#pragma once
#include <cstdint>

#include "host/cha.h"       // the class-hierarchy database (jitChaLockCount was stood in for here)
#include "host/registry.h"  // the registry of installed code (formerly stood in for here)

struct cc_info;
