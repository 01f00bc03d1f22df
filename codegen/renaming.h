// Live-range renaming (renaming, declared with the stages in host/compile_stages.h) and the count
// of variables the block live sets are over.
#pragma once
#include <cstdint>

struct minfo;

// The variables of the block live sets: minfo.live_vars once the emission driver or renaming has
// set it, else minfo.nlocals. Renaming may leave more symbolic registers (minfo.nlocals) than
// this: the block-local pieces it numbers last are never live across a block boundary.
uint32_t live_set_width(const minfo *mi);
