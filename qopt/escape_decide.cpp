// The decisions of the escape analysis once its iteration has converged: the closures over the
// exit state, the casts and type tests that always succeed, which allocations become locals
// (scalar replacement) and which live in the frame (stack allocation), the monitors that go, and
// the summary the method leaves for its callers.
#include <cstring>

#include "bbattr.h"
#include "dataflow/quad_edit.h"
#include "host/cp_query.h"
#include "host/options.h"
#include "host/recovery.h"
#include "host/vamo.h"
#include "inliner.h"
#include "minfo.h"
#include "opcodes.h"
#include "qopt/escape.h"
#include "quadgen/quad_form.h"
#include "vmrecords.h"

namespace {

bool option(const char *name) { return optionsSet[0] && queryOption(name); }

uint32_t alloc_site_node(const fsea_ctx *c, uint32_t k) { return uint32_t(c->n_params) + c->n_outside + k + 1; }

cattr *site_quad(const fsea_ctx *c, uint32_t k) {
  cattr **slot = c->alloc_site_table.q ? c->alloc_site_table.q[k] : nullptr;
  return slot ? *slot : nullptr;
}

bool has_zero_init(const cattr *q) { return (q->cflags & CF_ZERO_INIT) != 0; }

bool small_length(const cattr *q, uint32_t *len) {
  if ((q->slot[1].kind & OPND_FORM_MASK) != QF_IMM) return false;
  *len = q->slot[1].reg;
  return true;
}

// The constant pool of the quadruple's own method.
const uint64_t *quad_pool(const fsea_ctx *c, const cattr *q, uint32_t *count) {
  const MethodBlock *m = q->mb ? q->mb : c->method;
  const ClassBlock *owner = m ? m->clazz : nullptr;
  if (!owner || !owner->constantpool) return nullptr;
  *count = owner->cp_count;
  return owner->constantpool;
}

// Whether entry `index` of the quadruple's pool is resolved (index 0: the class is carried).
bool entry_resolved(const fsea_ctx *c, const cattr *q, uint32_t index) {
  if (index == 0) return true;
  uint32_t n = 0;
  const uint64_t *cp = quad_pool(c, q, &n);
  return cp && index < n && (cp_tags(cp)[index] & CP_RESOLVED) && !(cp[index] & 1);
}

// The class an OPC_NEW allocates, or null when its entry is not resolved.
ClassBlock *new_class(const fsea_ctx *c, const cattr *q) {
  if (q->subop_h0 == 0) return reinterpret_cast<ClassBlock *>(q->target);
  if (!entry_resolved(c, q, q->subop_h0)) return nullptr;
  uint32_t n = 0;
  return reinterpret_cast<ClassBlock *>(quad_pool(c, q, &n)[q->subop_h0]);
}


// A rewrite walk that cannot finish has changed some blocks already: the attempt is abandoned so
// that the retry starts again from the bytecode.
void abandon_half_rewritten() { jit_raise(JIT_FAIL_NOMEM); }

}  // namespace

void fsescape_summarize(fsea_ctx *c, fsea_state *exit_state, uint64_t *result, void *, void *) {
  propagate_heap_alloc(c, exit_state);
  propagate_require_ref(c, exit_state);
  propagate_global_escaped_final(c, exit_state);
  find_reachable_local_escape_nodes(c, exit_state, result);
}

void elim_unnecessary_quads(fsea_ctx *c, minfo *mi) {
  for (uint32_t b = 1; b + 1 < mi->n_bb && c->always_ok_count > 0; b++) {
    bbattr *bb = mi->bbattr[b];
    if (!bb || (bb->flags & BB_DELETED)) continue;
    for (uint32_t i = 0; i < bb->n_cattr && c->always_ok_count > 0; i++) {
      cattr *q = bb->cattr[i];
      if (!q || !(q->oflags & FSEA_OF_PASS_MARK)) continue;
      switch (cattr_opcode(q)) {
        case OPC_CHECKCAST:
          ChangeNOP(mi, b, int32_t(i));
          break;
        case OPC_INSTANCEOF:
          mi->flags |= MI_UD_STALE;
          q->oflags &= uint16_t(~FSEA_OF_PASS_MARK);
          q->word0 = (q->word0 & ~CA_OPCODE_MASK) | OPC_IMOVE;
          q->slot[1].kind = uint16_t((q->slot[1].kind & 0xff00) | 0x13);
          q->slot[1].reg = 1;
          q->slot[2].kind = uint16_t(q->slot[2].kind & 0xff00);
          q->slot[2].reg = OPND_REG_NONE;
          q->oflags = uint16_t((q->oflags & ~OF_NSRC_MASK) | 1);
          break;
        default:
          break;
      }
      c->always_ok_count--;
    }
  }
}

int try_scalar_replacement(fsea_ctx *c, uint32_t k) {
  const cattr *q = site_quad(c, k);
  if (!q || !has_zero_init(q)) return -1;
  switch (cattr_opcode(q)) {
    case OPC_NEW: {
      const ClassBlock *cb = new_class(c, q);
      return cb ? int(cb->instance_size / 4) : -1;
    }
    case OPC_NEWARRAY: case OPC_ANEWARRAY: {
      uint32_t len;
      return small_length(q, &len) ? int(len) : -1;
    }
    default:
      return -1;
  }
}

int scalar_replacement(fsea_ctx *c, minfo *mi, const uint64_t *excluded) {
  uint64_t *set = fsea_new_set(c);
  if (!set) {
    fsea_out_of_memory();
    return 0;
  }
  for (uint32_t w = 0; w < c->n_words; w++) set[w] = ~(c->require_ref[w] | excluded[w]);
  c->scalar_replaced = set;
  if (c->n_alloc_sites == 0) return 0;
  // The rewrite walk deletes the allocations before it meets their lengths' uses.
  c->site_length = static_cast<int32_t *>(fsea_alloc(c, sizeof(int32_t) * c->n_alloc_sites));
  if (!c->site_length) {
    fsea_out_of_memory();
    fsea_clear(c, set);
    return 0;
  }
  for (uint32_t k = 0; k < c->n_alloc_sites; k++) {
    uint32_t len;
    const cattr *q = site_quad(c, k);
    c->site_length[k] = q && cattr_opcode(q) != OPC_NEW && small_length(q, &len) ? int32_t(len) : -1;
  }
  bool any = false;
  for (uint32_t k = 0; k < c->n_alloc_sites; k++) {
    const uint32_t n = alloc_site_node(c, k);
    if (!fsea_has(set, n)) continue;
    const int slots = try_scalar_replacement(c, k);
    // New locals are numbered in 16 bits: a site whose locals would not fit stays a real object.
    if (slots < 0 || uint32_t(mi->nlocals) + uint32_t(slots) > 0xfffe) {
      fsea_del(set, n);
      continue;
    }
    if (!c->scalar_base) {
      c->scalar_base = static_cast<uint32_t *>(fsea_alloc(c, sizeof(uint32_t) * c->n_alloc_sites));
      if (!c->scalar_base) {
        fsea_out_of_memory();
        // Nothing is replaced: the set keeps no allocation site.
        for (uint32_t j = 0; j < c->n_alloc_sites; j++) fsea_del(set, alloc_site_node(c, j));
        return 0;
      }
    }
    c->scalar_base[k] = mi->nlocals;
    mi->nlocals = uint16_t(mi->nlocals + slots);
    any = true;
  }
  return any ? 1 : 0;
}

int try_stack_allocation(fsea_ctx *c, minfo *, uint32_t k) {
  cattr *q = site_quad(c, k);
  if (!q) return -1;
  int64_t bytes = -1;
  uint32_t len;
  switch (cattr_opcode(q)) {
    case OPC_NEW: {
      const ClassBlock *cb = new_class(c, q);
      if (cb) bytes = int64_t(cb->instance_size) + 24;
      break;
    }
    case OPC_NEWARRAY:
      if (small_length(q, &len) && vamo_sizearray) bytes = vamo_sizearray(q->subop_h0, int(len)) + 24;
      break;
    case OPC_ANEWARRAY:
      if (!(q->word0 & CA_UNRESOLVED) && entry_resolved(c, q, q->subop_h0) && small_length(q, &len) &&
          vamo_sizearray)
        bytes = vamo_sizearray(T_REFERENCE, int(len)) + 32;
      break;
    default:
      break;
  }
  if (bytes < 0) return -1;
  return int((bytes + 7) & ~int64_t(7));
}

int stack_allocation(fsea_ctx *c, minfo *mi, const uint64_t *excluded) {
  if (option("NQFSEA_STACK_ALLOC")) return 0;
  uint64_t t[FSEA_MAX_WORDS];
  fsea_copy(c, t, excluded);
  if (c->scalar_replaced) fsea_or(c, t, c->scalar_replaced);
  uint32_t offset = 0;
  for (uint32_t k = 0; k < c->n_alloc_sites; k++) {
    if (fsea_has(t, alloc_site_node(c, k))) continue;
    const int size = try_stack_allocation(c, mi, k);
    if (size < 0) {
      offset = 0;
      break;
    }
    cattr *q = site_quad(c, k);
    fsea_scratch(q) = offset;
    // The code generator lays out an array of the frame from its length in halfword 124.
    uint32_t len;
    if (cattr_opcode(q) != OPC_NEW && small_length(q, &len)) q->h124 = uint16_t(len);
    q->oflags |= FSEA_OF_ON_STACK;
    offset += uint32_t(size);
    if (offset > 4096) {
      offset = 0;
      break;
    }
  }
  mi->stack_alloc_size = uint16_t(offset);
  return int(offset);
}

int fsescape_optimize(fsea_ctx *c, minfo *mi, const uint64_t *excluded, dfinfo *df) {
  int mode = 0;
  const bool keep_monitors = option("NQFSEA_ELIM_SYNC");
  // A monitor that stays locks a real object: its objects are never replaced.
  const uint32_t n_sync = c->n_sync < int64_t(FSEA_MAX_MONITORS) ? uint32_t(c->n_sync) : FSEA_MAX_MONITORS;
  for (uint32_t k = 0; k < n_sync && c->sync_objects; k++)
    if (keep_monitors || (c->sync_escapes >> k & 1)) fsea_or(c, c->require_ref, c->sync_objects[k]);
  if (!option("NQFSEA_SCALAR_REPLACE") && scalar_replacement(c, mi, excluded) == 1) mode = FSEA_MODE_REWRITE;
  if (!keep_monitors) {
    c->sync_removed = 0;
    mode |= FSEA_MODE_LOCK_REMOVAL;
  }
  if (mode) {
    // Rewritten quadruples keep no chains: the next reaching-definitions run rebuilds them.
    if (mode & FSEA_MODE_REWRITE) mi->flags |= MI_UD_STALE;
    for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
      bbattr *bb = mi->bbattr[b];
      if (!bb || (bb->flags & BB_DELETED)) continue;
      if (fsea_ignore_rare_path == 1 && (bb->flags2 & BB2_RARE)) continue;
      if (b >= c->n_bb || !c->states[b].escaped) continue;
      if (fsescape_local(c, mi, bb, &c->states[b], mode) < 0) {
        abandon_half_rewritten();
        return -1;
      }
    }
    if (df) df->flags |= DF_WANT_COPYPROPA;
    if (mode & FSEA_MODE_LOCK_REMOVAL) reinit_n_syncentered(mi);
  }
  stack_allocation(c, mi, excluded);
  return 0;
}

int final_pass(fsea_ctx *c, fsea_state *exit_state, minfo *mi, dfinfo *df) {
  // A run that left rare blocks out has not seen every use: it decides nothing.
  if (c->left_out_blocks) return 0;
  uint64_t reachable[FSEA_MAX_WORDS], excluded[FSEA_MAX_WORDS];
  fsea_clear(c, reachable);
  fsescape_summarize(c, exit_state, reachable, nullptr, nullptr);
  for (uint32_t w = 0; w < c->n_words; w++) excluded[w] = reachable[w] | exit_state->escaped[w] | c->heap_alloc[w];
  if (c->always_ok_count > 0) elim_unnecessary_quads(c, mi);
  fsescape_optimize(c, mi, excluded, df);
  generate_summary(c, exit_state, reachable, mi);
  return 0;
}

int all_escaping_final_pass(fsea_ctx *c) {
  if (option("NQFSEA_SAVE") || (c->mi && (c->mi->flags & MI_XFER))) return 0;
  bool found;
  fsea_stored_summary(c->method, &found);
  if (found) return 0;
  fsea_push_summary(c->method, nullptr);
  return 0;
}

const char *get_cname_quad(fsea_ctx *c, uint32_t k) {
  const cattr *q = site_quad(c, k);
  if (!q) return nullptr;
  if (cattr_opcode(q) == OPC_NEW) {
    const ClassBlock *cb = new_class(c, q);
    return cb ? cb->name : nullptr;
  }
  return OPC_names[cattr_opcode(q)];
}
