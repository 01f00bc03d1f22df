// The USEREXIT hook: a user-exit quadruple inserted at block.position of the method.
#include <cstdio>
#include <cstring>

#include "bbattr.h"
#include "host/code_memory.h"
#include "host/options.h"
#include "host/pipeline.h"
#include "host/work_pool.h"
#include "minfo.h"

void processUserExit(minfo *mi, const char *spec) {
  char *name = getSubOpt(spec, 1, "userexit");
  char *function = getSubOpt(spec, 2, "fnTrace");
  char *range = getSubOpt(spec, 3, "1.0");
  int64_t block = 1, position = 0;
  if (!range || !getRange(range, &block, &position)) {
    fprintf(stderr,
            "WARNING. USEREXIT Range Invalid. Range specified was %s but should be of the form "
            "N.N\n",
            range ? range : "");
    fflush(stderr);
    // A malformed range does not cancel the hook: both values are reset to what the default "1.0"
    // means, whatever getRange left in them.
    block = 1;
    position = 0;
  }
  // Valid blocks are 0 to n_bb - 1, so even the default block 1 is refused in a method with a
  // single block.
  if (block < 0 || block >= int64_t(mi->n_bb) || !mi->bbattr) {
    fprintf(stderr,
            "WARNING. USEREXIT Block Range was less than zero or too large (%d). USEREXIT "
            "ignored\n",
            int(block));
    fflush(stderr);
    return;
  }
  bbattr *b = mi->bbattr[block];
  // A position equal to n_cattr is accepted and appends: with 3 attributes, 0 inserts before the
  // first and 3 after the last.
  if (position < 0 || position > int64_t(b->n_cattr)) {
    fprintf(stderr,
            "WARNING. USEREXIT Quad Range was less than zero or too large (%d). USEREXIT "
            "ignored\n",
            int(position));
    fflush(stderr);
    return;
  }
  void *data = nullptr;
  if (!jit_code_mem_alloc(&data, mi, sizeof(user_exit_record))) return;
  auto *record = static_cast<user_exit_record *>(data);
  record->name = name;
  record->function = function;
  record->block = uint32_t(block);
  record->position = uint32_t(position);
  createUserExitQuad(mi, record);
}

// The record's block must already be a valid index; only its position is clamped here, to the end
// of the block.
void createUserExitQuad(minfo *mi, user_exit_record *record) {
  bbattr *b = mi->bbattr[record->block];
  uint32_t n = b->n_cattr;
  uint32_t at = record->position <= n ? record->position : n;
  auto *c = static_cast<cattr *>(jit_wmem_alloc(1, mi->wmem, sizeof(cattr)));
  memset(c, 0, sizeof *c);
  c->word0 = OPC_OTHERS;
  cattr_set_kind(c, OTHERS_USEREXIT);
  c->pc = -1;
  c->ref = reinterpret_cast<uint64_t>(record);
  for (opnd &slot : c->slot) slot.reg = OPND_REG_NONE;
  auto **table = static_cast<cattr **>(jit_wmem_alloc(1, mi->wmem, sizeof(cattr *) * (n + 1)));
  // With n = 3 and at = 1, entry 0 stays, the new one takes 1, and old entries 1 and 2 move to 2
  // and 3.
  for (uint32_t i = 0; i < at; i++) table[i] = b->cattr[i];
  table[at] = c;
  for (uint32_t i = at; i < n; i++) table[i + 1] = b->cattr[i];
  b->cattr = table;
  b->n_cattr = n + 1;
  // The new table has no spare entries, so keeping a larger old capacity would claim room it
  // lacks.
  b->cattr_capacity = n + 1;
}
