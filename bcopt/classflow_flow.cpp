// Class flow's flow functions and their fixed-point iteration (include/classflow.h): growing and
// appending to a block's flow function, executing one block's function over its sets, the
// iteration over the blocks with OR as the join, and the method's entry state.
#include <cstring>

#include "bbattr.h"
#include "classflow.h"
#include "dataflow.h"
#include "host/recovery.h"
#include "minfo.h"
#include "vmrecords.h"

namespace {

// Raises instead of answering null, also for a size that does not fit the allocator's 32-bit
// argument, so the callers use the result untested.
void *arena(minfo *mi, dfinfo *df, uint64_t size) {
  void *p = size <= 0xffffffffu ? dataflow_arena_alloc(mi, df, uint32_t(size)) : nullptr;
  if (!p) jit_raise(JIT_FAIL_NOMEM);
  return p;
}

// Room for one more entry in a block's flow function: 16 entries at first, then twice as many,
// the old entries copied; the old array is abandoned in the arena.
void ReallocFunc(minfo *mi, ClassflowInfoT *ctx, ClassflowBlockT *r) {
  // Doubling from 16 reaches 0x8000 as the last capacity; a block that needs more entries than
  // that raises.
  if (r->capacity >= 0x8000) jit_raise(JIT_FAIL_NOMEM);  // past the 16-bit count
  const int32_t cap = r->capacity == 0 ? 16 : 2 * r->capacity;
  auto *ops = static_cast<ClassflowOpT *>(arena(mi, ctx->df, uint64_t(cap) * sizeof(ClassflowOpT)));
  if (r->nops > 0) memcpy(ops, r->ops, size_t(r->nops) * sizeof(ClassflowOpT));
  r->ops = ops;
  r->capacity = cap;
}

}  // namespace

// Numbers are handed out in order of first use, and the two maps are kept inverse to each other.
// The local is not range-checked here, so the caller must pass one below nlocals.
int32_t classflow_var(ClassflowInfoT *ctx, uint32_t local) {
  int16_t v = ctx->var_of_local[local];
  if (v >= 0) return v;
  v = ctx->nvars++;
  ctx->var_of_local[local] = v;
  ctx->local_of_var[v] = uint16_t(local);
  return v;
}

// Entries run in the order they are appended. Growing may move the ops array, so a pointer into it
// must not be held across an append.
void classflow_append(minfo *mi, ClassflowInfoT *ctx, uint32_t block, ClassflowOpT op) {
  ClassflowBlockT *r = &ctx->blocks[block];
  if (r->nops + 1 > r->capacity) ReallocFunc(mi, ctx, r);
  r->ops[r->nops++] = op;
}

// The set for an element of an array, where d is the position in the class name of the `[` to
// strip. Whatever cannot be resolved to a named element answers CLASSSET_ANY, which claims
// nothing.
ClassSet classflow_element(minfo *mi, ClassflowInfoT *ctx, ClassSet set, int32_t d) {
  const uint64_t id = GetFirstBit(mi, ctx, set);
  if (id == 0) return CLASSSET_ANY;
  const ClassTableEntry &e = ctx->table->entries[id];
  if (d < 0 || d >= e.length || !e.name || e.name[d] != '[') return CLASSSET_ANY;
  const char *name = e.name + d + 1;
  int32_t length = e.length - (d + 1);
  // An object element loses its `L` and `;`. For `[Ljava/lang/String;` (length 19) and d = 0 the
  // rest has length 18, and the key becomes `java/lang/String` with length 16. The key points into
  // the array's own name; nothing is copied here.
  if (length > 0 && name[0] == 'L') {
    name++;
    length -= 2;
  }
  if (length <= 0) return CLASSSET_ANY;
  ClassTableEntry key{nullptr, name, length, CF_DECLARED, nullptr};
  return classset_of(GetID_ClassTable(mi, ctx->table, &key, ctx->df));
}

// Each variable v has its entry set at sets[2 * v] and its out set at sets[2 * v + 1]. The out
// sets restart from the entry sets, the entries are applied to them in order, and the answer is 1
// when any out set differs from the previous run.
uint64_t ExecuteFlowFunc(minfo *mi, ClassflowInfoT *ctx, uint32_t block, ClassflowDeferT *deferred) {
  const int32_t n = ctx->nvars;
  // Allocated once for the whole iteration and sized by the variable count at that time, so every
  // variable must be numbered before the first call.
  if (!ctx->saved_out && n > 0) ctx->saved_out = static_cast<ClassSet *>(arena(mi, ctx->df, uint64_t(n) * 8));
  ClassflowBlockT *r = &ctx->blocks[block];
  ClassSet *sets = r->sets;
  for (int32_t v = n - 1; v >= 0; v--) {
    ctx->saved_out[v] = sets[2 * v + 1];
    sets[2 * v + 1] = sets[2 * v];
  }
  deferred->id = 0;
  for (int32_t k = 0; k < r->nops; k++) {
    const ClassflowOpT &op = r->ops[k];
    if (op.op < CFOP_SET || op.op > CFOP_ANY) continue;
    // CFOP_ANY is exempt because it uses no destination; other entries naming an unknown variable
    // are skipped.
    if (op.op != CFOP_ANY && op.dest >= n) continue;
    ClassSet &dest = sets[2 * op.dest + 1];
    switch (op.op) {
      case CFOP_SET:
        dest = classset_of(op.operand);
        break;
      case CFOP_COPY:
        // Reads the source's out set, not its entry set, so the effect of earlier entries in this
        // block is seen.
        if (op.operand < n) dest = sets[2 * op.operand + 1];
        break;
      case CFOP_ELEMENT:
        if (op.operand < n) dest = classflow_element(mi, ctx, sets[2 * op.operand + 1], op.extra);
        break;
      case CFOP_DEFER:
        // There is one deferred record per run, so a later CFOP_DEFER replaces an earlier one. It
        // changes no out set; the iteration applies it to the target block.
        deferred->var = op.dest;
        deferred->block = op.operand;
        deferred->id = uint8_t(op.extra & 0xff);
        break;
      case CFOP_ANY:
        for (int32_t v = 0; v < n; v++) sets[2 * v + 1] = CLASSSET_ANY;
        break;
    }
  }
  for (int32_t v = n - 1; v >= 0; v--)
    if (sets[2 * v + 1] != ctx->saved_out[v]) return 1;
  return 0;
}

void Classflow_Iter_Dataflow_B(minfo *mi, ClassflowInfoT *ctx) {
  const uint32_t nbb = mi->n_bb;
  const int32_t n = ctx->nvars;
  const uint64_t per_block = uint64_t(n) * 2;
  // Two 8-byte sets per variable and block: 10 blocks with 3 variables take 480 bytes. The extra 8
  // keep the request above zero when there are no variables.
  auto *all = static_cast<ClassSet *>(arena(mi, ctx->df, uint64_t(nbb) * per_block * 8 + 8));
  memset(all, 0, uint64_t(nbb) * per_block * 8);
  for (uint32_t b = 0; b < nbb; b++) ctx->blocks[b].sets = all + b * per_block;
  const uint64_t words = (uint64_t(nbb) + 63) / 64;
  auto *dirty = static_cast<uint64_t *>(arena(mi, ctx->df, words * 8));
  // Every block starts dirty, so each one in the dfs list runs at least once.
  memset(dirty, 0xff, words * 8);
  auto is_dirty = [&](uint32_t b) { return (dirty[b / 64] >> (b % 64)) & 1; };
  auto set_dirty = [&](uint32_t b) { dirty[b / 64] |= uint64_t(1) << (b % 64); };
  auto clear_dirty = [&](uint32_t b) { dirty[b / 64] &= ~(uint64_t(1) << (b % 64)); };
  // Handler entries are block 0's successors 1 .. n_ehandler: they are entered from wherever the
  // try range throws, so nothing is known of any variable there.
  const uint32_t nhandlers = mi->n_ehandler;
  uint64_t changed;
  do {
    changed = 0;
    for (int32_t k = 0; k < ctx->ndfs; k++) {
      const uint32_t b = ctx->dfs[k];
      if (b >= nbb || !is_dirty(b)) continue;
      clear_dirty(b);
      ClassflowDeferT deferred{0, 0, 0};
      // changed gathers over the whole round, so once one block has changed, the successors of the
      // blocks visited after it are marked dirty too.
      changed |= ExecuteFlowFunc(mi, ctx, b, &deferred);
      const bbattr *bb = mi->bbattr[b];
      ClassSet *out = ctx->blocks[b].sets;
      // With the first flag set and the second clear, the block feeds no successor; its deferred
      // fact is still applied below.
      if (!((bb->flags2 & BB2_XFER_BLOCK2) && !(bb->flags2 & 0x100000))) {
        for (int32_t i = int32_t(bb_n_succ(mi, bb)) - 1; i >= 0; i--) {
          const int32_t s = bb->succ[i];
          // With two handlers, succ[1] and succ[2] of block 0 are handler entries while succ[0]
          // stays an ordinary edge. Negative ids, from any block, are treated the same way as
          // handler entries.
          const bool handler = b == 0 && i >= 1 && uint32_t(i) <= nhandlers && s > 0;
          if (s < 0 || handler) {
            const uint32_t h = uint32_t(s < 0 ? -s : s);
            if (h >= nbb) continue;
            ClassSet *in = ctx->blocks[h].sets;
            // A block whose entry state changed runs again, also when the edge is exceptional:
            // without that, a block visited before the edge was fed would keep out sets made
            // from the empty entry state.
            for (int32_t v = 0; v < n; v++) {
              if (in[2 * v] != CLASSSET_ANY) set_dirty(h);
              in[2 * v] = CLASSSET_ANY;
            }
            continue;
          }
          if (uint32_t(s) >= nbb) continue;
          if (changed) set_dirty(uint32_t(s));
          ClassSet *in = ctx->blocks[s].sets;
          // Entry sets are not cleared between rounds, so this join only ever adds members.
          for (int32_t v = 0; v < n; v++) in[2 * v] |= out[2 * v + 1];
        }
      }
      // This must follow the join above, which would otherwise OR the ordinary out set back in.
      // With a single predecessor the deferred class replaces the entry set; with more it may only
      // be added, as other paths contribute to it.
      if (deferred.id != 0 && deferred.block < nbb && deferred.var < n) {
        ClassSet *in = classflow_in(ctx, deferred.block, deferred.var);
        if (mi->bbattr[deferred.block]->n_pred == 1)
          *in = classset_of(deferred.id);
        else
          *in |= classset_of(deferred.id);
      }
    }
  } while (changed);
}

void set_method_args_type(minfo *mi, ClassflowInfoT *ctx) {
  // This has to be the first entry of block 0: it sets every variable to unknown, and the argument
  // facts appended after it then override that for their own slots.
  classflow_append(mi, ctx, 0, ClassflowOpT{CFOP_ANY, 0, 0, 0});
  const MethodBlock *mb = mi->mb;
  if (!mb) return;
  uint32_t slot = 0;
  auto fact = [&](ClassBlock *cb, const char *name, int32_t length, uint32_t flags) {
    // Slots beyond the method's locals get no fact.
    if (slot >= mi->nlocals) return;
    ClassTableEntry key{cb, name, length, flags, nullptr};
    const uint64_t id = GetID_ClassTable(mi, ctx->table, &key, ctx->df);
    const int32_t var = classflow_var(ctx, slot);
    classflow_append(mi, ctx, 0, ClassflowOpT{CFOP_SET, uint16_t(var), uint16_t(id & 0xff), 0});
  };
  // The receiver takes slot 0, which moves the declared arguments up by one.
  if (!(mb->access & ACC_STATIC)) {
    ClassBlock *cb = mb->clazz;
    const char *name = cb && cb->name ? cb->name : "";
    fact(cb, name, int32_t(strlen(name)), CF_RECEIVER | CF_PREEXIST);
    slot = 1;
  }
  const char *p = mb->signature ? strchr(mb->signature, '(') : nullptr;
  if (!p) return;
  // In an instance method `(I[JLjava/lang/String;D)V` puts the int in slot 1, `[J` in slot 2,
  // `java/lang/String` in slot 3 and the double in slots 4 and 5. Only slots 2 and 3 get a fact
  // from this loop.
  for (p++; *p && *p != ')';) {
    if (*p == 'L' || *p == '[') {
      const char *start = p, *end;
      if (*p == 'L') {
        start = ++p;
        while (*p && *p != ';') p++;
        end = p;
        if (*p) p++;
      } else {
        while (*p == '[') p++;
        if (*p == 'L') {
          while (*p && *p != ';') p++;
        }
        if (*p) p++;
        // An array keeps its full descriptor, including `L` and `;`, which is the form
        // classflow_element takes apart.
        end = p;
      }
      // The slot number travels in the low flag bits, from which the inliner's argument lists read
      // it back. The class block is left null and looked up by name after the iteration.
      fact(nullptr, start, int32_t(end - start), (slot & CF_ARG_SLOT_MASK) | CF_PREEXIST);
      slot++;
    } else {
      slot += (*p == 'J' || *p == 'D') ? 2 : 1;
      p++;
    }
  }
}
