// The common frame of the bytecode-level dataflow passes (see bcopt/pass_frame.h).
#include "bcopt/pass_frame.h"

#include <climits>
#include <cstdlib>

#include "bbattr.h"
#include "cattr_forms.h"
#include "minfo.h"
#include "quadgen/block_edge.h"
#include "host/vamo.h"
#include "runtime/vm_helpers.h"
#include "vmrecords.h"

// Gives the bytecode dataflow passes their off switches, their begin and end bracket, small
// queries on blocks and classes, and the rewrite that folds a decided null compare. Each switch
// starts at -1 and is filled from the environment on first use. Folding runs in two stages:
// ResolveACMP1 rewrites the code attributes, then drop_untaken_edge brings the successor list,
// block flags and backward counts into line with them.
BcEnvSwitch bc_env_classflow{"DISABLE_CLASSFLOW", {-1}};
BcEnvSwitch bc_env_privatize{"DISABLE_PRIVATIZE", {-1}};
BcEnvSwitch bc_env_typeflow{"DISABLE_TYPEFLOW", {-1}};
BcEnvSwitch bc_env_nullcheck{"DISABLE_NULLCHECK", {-1}};
BcEnvSwitch bc_env_arraycheck{"DISABLE_ARRAYCHECK", {-1}};
BcEnvSwitch bc_env_deadstore{"DISABLE_DEADSTORE", {-1}};

int32_t bc_env_parse(const char *text) {
  if (!text) return 0;
  const long v = strtol(text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int32_t(v);
}

int32_t bc_env_value(BcEnvSwitch *s) {
  int32_t v = s->word.load(std::memory_order_relaxed);
  if (v == -1) {
    v = bc_env_parse(getenv(s->name));
    s->word.store(v, std::memory_order_relaxed);
  }
  return v;
}

void bc_pass_begin(dfinfo *df) {
  df->flags |= BCDF_IN_PROGRESS;
  df->arena.top = df->arena.size;
}

void bc_pass_end(dfinfo *df) { df->flags &= ~BCDF_IN_PROGRESS; }

void bc_graph_changed(dfinfo *df) {
  df->flags |= BCDF_GRAPH_CHANGED;
  dfinfo_drop_caches(df);
}

bool bc_class_initialised(ClassBlock *cb) {
  // The execution environment is fetched only for a class with a context slot; otherwise
  // class_initialized gets null.
  ExecEnv *ee = cb->context_slot ? static_cast<ExecEnv *>(vamo_EE()) : nullptr;
  return class_initialized(ee, cb);
}

ClassBlock *bc_allocated_class(const bbattr *block, const cattr *c) {
  const uint16_t index = c->subop_h0;
  if (index == 0) return reinterpret_cast<ClassBlock *>(c->target);
  const MethodBlock *mb = block->mb;
  if (!mb || !mb->clazz || !mb->clazz->constantpool) return nullptr;
  const uint64_t *cp = mb->clazz->constantpool;
  if (index >= cp_count(cp) || (cp_tags(cp)[index] & 0x7f) != CONSTANT_Class || (cp[index] & 1))
    return nullptr;
  return reinterpret_cast<ClassBlock *>(cp[index]);
}

bool bc_walked(const bbattr *b) { return b->n_cattr > 0 && !(b->flags & BB_DELETED); }

bool bc_carries_stack(const minfo *mi, uint64_t prev, const bbattr *b) {
  // A prev at or beyond n_bb counts as no previous block, so the table is never indexed out of
  // range.
  if (b->n_pred != 1 || prev >= mi->n_bb) return false;
  const bbattr *p = mi->bbattr[prev];
  // The unsigned cast keeps a negative successor entry from matching: -5 becomes 4294967291, not
  // block 5, so such an edge carries no stack.
  if (p->n_succ >= 1 && uint32_t(p->succ[0]) == b->id) return true;
  return p->n_succ >= 2 && uint32_t(p->succ[1]) == b->id;
}

int Get_INVOKE_NULLCHECK(cattr **slot) {
  const unsigned kind = cattr_kind(*slot);
  return kind >= 3 && kind <= 11 ? 1 : 0;
}

int ResolveACMP1(minfo *mi, bbattr *block, cattr **slot, uint32_t load_block, int64_t load_index,
                 int taken) {
  // 1. Blocks of a flat loop keep their branches.
  if ((block->flags & (BB_LOOP | BB_FLAT_LOOP)) == (BB_LOOP | BB_FLAT_LOOP)) return 0;
  if (block->n_succ < 2) return 0;
  cattr *branch = *slot;
  // 2.
  const int32_t target = int32_t(uint32_t(branch->target));
  if (load_block == block->id) {
    // 3. The reference was pushed in this block: its load goes with the branch.
    if (load_index < 0 || uint64_t(load_index) >= block->n_cattr) return 0;
    cattr *load = block->cattr[load_index];
    const unsigned op = cattr_opcode(load);
    if (op == OPC_ALOAD) {
      make_nop_cattr(load);
    } else if (op == OPC_STLD) {
      // The combined form also stores to a local, so that half stays and only the push goes.
      make_store_cattr(load, load->subop_h0);
    } else {
      return 0;
    }
    if (taken) make_goto_cattr(branch, uint32_t(target));
    else make_nop_cattr(branch);
  } else {
    // 4. The reference came from another block: a branch never taken still consumes it.
    if (taken) return 0;
    make_pop_cattr(branch);
  }
  // 5.-7.
  drop_untaken_edge(mi, block, target, taken);
  return 1;
}

void drop_untaken_edge(minfo *mi, bbattr *block, int32_t target, int taken) {
  int32_t *succ = block->succ;
  int32_t removed;
  if (taken) {
    // With successors {4, 9} and target 9, a taken branch removes 4 and moves 9 to succ[0]; an
    // untaken one removes 9 and leaves 4 there.
    if (succ[0] != target) {
      removed = succ[0];
      succ[0] = succ[1];
    } else {
      removed = succ[1];
    }
  } else {
    removed = target;
    if (succ[0] == target) succ[0] = succ[1];
  }
  const bool rare = (block->flags2 & BB2_RARE) != 0;
  block->n_succ--;
  block->flags2 &= ~(BB2_NOT_TAKEN | BB2_PROFILED);
  block->flags &= ~BB_TAKEN;
  // Successor entries can be negative, so the magnitude is passed as the block id.
  if (!rare) ClearRarePath(mi, uint32_t(succ[0] < 0 ? -succ[0] : succ[0]));
  DecrementBackward(mi, block->id, uint32_t(removed < 0 ? -removed : removed));
}
