// The environment the block-graph tests run in: the fake VM, the memory manager, compile contexts
// with their pools, fake method and class blocks, and a compile chain record whose recovery point
// catches non-local failures.
#pragma once

#include <functional>
#include <string>

struct minfo;
struct MethodBlock;
struct bbattr;

// A zeroed compile context with a main and a per-stage pool, for the root method Test.m()V.
minfo *bg_new_minfo();

// The constant pool of a fake method's class.
void *bg_constant_pool_of(MethodBlock *mb);

// Runs fn with a compile chain record on the thread; answers 0 when fn returned, else the code of
// the non-local failure that left it.
int bg_guarded(const std::function<void()> &fn);

// A new block record with id `id`, made from the items of one block line of the graph text
// ("nop*2 goto B3"). Its successors follow the terminator (fall: id + 1); predecessor counts are
// left alone. The block is not stored in the block table.
bbattr *bg_make_block(minfo *mi, uint32_t id, const std::string &items);

// Switches a compile option on (optionsSet[0] becomes 1) or off again.
void bg_set_option(const char *name, bool on);
