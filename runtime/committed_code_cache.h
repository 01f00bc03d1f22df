// The run time's lookup of committed code by pc, for frame walks and exception dispatch. It stands
// for the lock-free search cache in front of the registry; runtime/placeholders.cpp answers it
// from the registry itself (host/registry.h) until the cache exists.
#pragma once

struct cc_info;
struct MethodBlock;

// The committed-code record whose code contains pc, or null.
cc_info *search_cached_committed_code0(void *pc);
// Its method block, or null.
MethodBlock *search_cached_committed_code(void *pc);
