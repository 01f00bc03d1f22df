// Calls in the escape analysis: applying a callee's summary at a call site (invoke), the worst
// case for a call without one (escape_all_args), and the predicates on node sets the transfers
// ask (non-escaping receivers, casts that always succeed).
#include <cstring>

#include "bbattr.h"
#include "host/vamo.h"
#include "minfo.h"
#include "qopt/escape.h"
#include "vmrecords.h"

namespace {

using Set = uint64_t[FSEA_MAX_WORDS];

// A null set holds nothing, so a summary's optional sets need no test by the caller. Node 70 is
// bit 6 of word 1. n is not checked against the set's size.
bool sum_has(const uint64_t *s, uint32_t n) { return s && ((s[n >> 6] >> (n & 63)) & 1); }

const uint64_t *arg_set(uint64_t **args, int n_args, int i) {
  return (args && i >= 0 && i < n_args) ? args[i] : nullptr;
}

// X when X holds no globally escaped node, else (X minus escaped) plus node 0.
void filter(const fsea_ctx *c, const fsea_state *s, const uint64_t *x, uint64_t *out) {
  // out is cleared before x is read, so the two must be different arrays. With x = {3, 5} and node
  // 5 escaped, the result is {0, 3}.
  fsea_clear(c, out);
  if (!x) return;
  if (!fsea_intersects(c, x, s->escaped)) {
    fsea_copy(c, out, x);
    return;
  }
  for (uint32_t w = 0; w < c->n_words; w++) out[w] = x[w] & ~s->escaped[w];
  fsea_add(out, 0);
}

// Skips one reference type at p ('L...;' or '['...), returning the character after it.
const char *skip_reference(const char *p) {
  // For "[[I" the result is just after the I, for "[Lx;" just after the semicolon. A truncated
  // type stops at the terminator, so the caller's loop still sees the end of the string.
  if (*p == '[') {
    while (*p == '[') p++;
    if (*p == 'L')
      while (*p && *p != ';') p++;
    return *p ? p + 1 : p;
  }
  while (*p && *p != ';') p++;
  return *p ? p + 1 : p;
}

}  // namespace

// Maps each callee node to a set of caller nodes (row n of M), then replays the summary's edges,
// escapes and result through that map. A return of -1 can come after s and c have already changed,
// so it does not mean that nothing happened.
int invoke(fsea_ctx *c, minfo *, fsea_state *s, uint32_t d, unsigned opcode, unsigned kind,
           const char *signature, const ea_summary *sum, uint32_t site, uint64_t **args,
           int n_args) {
  const uint32_t Pp = sum->n_params, Fp = sum->n_outside, Op = sum->n_allocs;
  // Callee nodes are numbered 0 for global, then parameters, outside nodes and allocations. With
  // 1, 2 and 1 of them, T is 5 and the allocation is node 4.
  const uint32_t T = Pp + Fp + Op + 1;
  const uint32_t P = c->n_params, Lp = c->n_outside, N = c->n_nodes;
  if (site >= c->n_call_sites) return -1;
  // 1. The mapping from callee nodes to caller nodes.
  auto *M = static_cast<uint64_t *>(fsea_alloc(c, sizeof(uint64_t) * c->n_words * T));
  auto *queue = static_cast<uint16_t *>(fsea_alloc(c, sizeof(uint16_t) * (Pp + Fp + 1)));
  auto *pending = static_cast<uint8_t *>(fsea_alloc(c, Pp + Fp + 1));
  if (!M || !queue || !pending) {
    fsea_out_of_memory();
    return -1;
  }
  auto row = [&](uint32_t n) { return M + uint64_t(n) * c->n_words; };
  // Outside rows and pending flags are read without being cleared here, so they rely on fsea_alloc
  // returning zeroed memory.
  fsea_add(row(0), 0);
  Set tmp;
  // 2. Parameters.
  int i = 0;
  uint32_t p = 1;
  if (kind != 1 && kind != 2 && p <= Pp) {
    filter(c, s, arg_set(args, n_args, 0), row(1));
    i = 1;
    p = 2;
  }
  const char *q = signature ? signature : "";
  if (*q == '(') q++;
  while (p <= Pp) {
    if (*q == ')' || *q == 0) return -1;
    if (*q == 'L' || *q == '[') {
      filter(c, s, arg_set(args, n_args, i), row(p));
      p++;
      i++;
      q = skip_reference(q);
      continue;
    }
    i += (*q == 'D' || *q == 'J') ? 2 : 1;
    q++;
  }
  // 3. Outside nodes, by a queue of the callee nodes whose mapping grew. A node waiting in the
  // queue is not queued again, so it never holds more than P'+F' entries.
  uint32_t head = 0, tail = 0, count = 0;
  const uint32_t cap = Pp + Fp + 1;
  auto push = [&](uint32_t n) {
    if (pending[n]) return;
    pending[n] = 1;
    queue[tail] = uint16_t(n);
    tail = (tail + 1) % cap;
    count++;
  };
  for (uint32_t n = 1; n <= Pp; n++) push(n);
  while (count) {
    const uint32_t qn = queue[head];
    head = (head + 1) % cap;
    count--;
    pending[qn] = 0;
    const uint64_t *out_edges = (sum->outsideEdges && qn >= 1) ? sum->outsideEdges[qn - 1] : nullptr;
    if (!out_edges) continue;
    for (uint32_t n = Pp + 1; n <= Pp + Fp; n++) {
      if (!sum_has(out_edges, n)) continue;
      const uint32_t f = sum->loadNodeFields ? sum->loadNodeFields[n - Pp - 1] : 0;
      uint64_t *Mq = row(qn), *Mn = row(n);
      if (fsea_empty(c, Mq)) continue;
      bool grew = false;
      // Whatever is read from the global node is global too, so no outside node of the caller is
      // needed.
      if (fsea_has(Mq, 0)) {
        if (!fsea_has(Mn, 0)) grew = true;
        fsea_add(Mn, 0);
      } else {
        bool any = false;
        for (uint32_t w = 0; w < c->n_words; w++) {
          tmp[w] = Mq[w] & s->local_escaped[w];
          any |= tmp[w] != 0;
        }
        if (any) {
          // A locally escaped node may hold references the caller has not seen, so the load gets
          // an outside node reserved for this site. With P = 2, base 3, Pp = 1 and n = 3, o is 4
          // and m is 7.
          const uint32_t o = uint32_t(c->call_outside_base[site]) + (n - Pp) - 1;
          const uint32_t m = P + o + 1;
          if (m >= N || o >= Lp) return -1;
          if (fsea_has(s->escaped, m)) {
            fsea_add(Mn, 0);
            continue;
          }
          if (fsea_has(Mn, m)) continue;
          fsea_add(Mn, m);
          grew = true;
          fsea_add(s->local_escaped, m);
          if (c->load_field) c->load_field[o] = uint16_t(f);
          for (uint32_t j = 1; j <= P + Lp && j < N; j++)
            if (fsea_has(tmp, j)) fsea_add(c->outside_rows[j - 1], m);
        }
      }
      // The load also yields what the caller's graph already has in field f of the mapped nodes.
      for (uint32_t j = 1; j < N; j++) {
        if (!fsea_has(Mq, j) || c->edge_count[j] <= f) continue;
        Set filtered;
        filter(c, s, c->edges[j][f], filtered);
        if (fsea_or(c, Mn, filtered)) grew = true;
      }
      if (grew) {
        fsea_or(c, c->require_ref, Mn);
        // Edges leaving n were followed with the smaller row, so n must be visited again. Rows
        // only gain nodes, which is why the loop ends.
        push(n);
      }
    }
  }
  // 4. Allocation nodes.
  for (uint32_t o = 0; o < Op; o++) {
    // Allocations of the callee are numbered after all parameters and outside nodes: P = 2, Lp =
    // 5, base 1 and o = 0 give 9. One that has already escaped is represented by node 0.
    const uint32_t m = P + Lp + uint32_t(c->call_alloc_base[site]) + o + 1;
    if (m >= N) return -1;
    uint64_t *Mo = row(Pp + Fp + 1 + o);
    fsea_clear(c, Mo);
    fsea_add(Mo, fsea_has(s->escaped, m) ? 0 : m);
  }
  // 5. Field edges the callee makes.
  if (sum->succNodes) {
    for (uint32_t sn = 1; sn < T; sn++) {
      if (fsea_empty(c, row(sn)) || !sum->succNodes[sn]) continue;
      const uint32_t nf = sum->nFields ? sum->nFields[sn] : 0;
      for (uint32_t f = 0; f < nf; f++) {
        const uint64_t *targets = sum->succNodes[sn][f];
        if (!targets) continue;
        for (uint32_t t = 0; t < T; t++) {
          if (!sum_has(targets, t) || fsea_empty(c, row(t))) continue;
          if (fsea_intersects(c, row(sn), s->escaped)) {
            propagate_global_escaped(c, s, row(t));
            continue;
          }
          for (uint32_t j = 1; j < N; j++) {
            // row(sn) held no escaped node at the test above; this check matters for a node that
            // escapes while edges are being added.
            if (!fsea_has(row(sn), j) || fsea_has(s->escaped, j)) continue;
            if (add_edges(c, s, j, f, row(t)) < 0) return -1;
          }
        }
      }
    }
  }
  // 6. Escapes.
  for (uint32_t sn = 1; sn < T; sn++) {
    if (sum_has(sum->escaped, sn)) propagate_global_escaped(c, s, row(sn));
    if (sum_has(sum->heap_alloc, sn)) fsea_or(c, c->heap_alloc, row(sn));
  }
  // 7. The result.
  if (opcode == OPC_AINVOKE && d < c->n_regs) {
    // Node 0 takes part here, so a summary returning {0} makes the register global. The union
    // replaces the old contents of locals[d], because the call overwrites that register.
    Set r;
    fsea_clear(c, r);
    for (uint32_t sn = 0; sn < T; sn++)
      if (sum_has(sum->returned, sn)) fsea_or(c, r, row(sn));
    fsea_copy(c, s->locals[d], r);
  }
  return 0;
}

// Walks the slots as invoke does, but with no parameter count to stop it early. The result
// register is not touched here.
void escape_all_args(fsea_ctx *c, fsea_state *s, unsigned kind, const char *signature,
                     uint64_t **args, int n_args) {
  int i = 0;
  if (kind != 1 && kind != 2) {
    if (const uint64_t *a = arg_set(args, n_args, 0)) propagate_global_escaped(c, s, a);
    i = 1;
  }
  const char *q = signature ? signature : "";
  if (*q == '(') q++;
  while (*q && *q != ')') {
    if (*q == 'L' || *q == '[') {
      if (const uint64_t *a = arg_set(args, n_args, i)) propagate_global_escaped(c, s, a);
      i++;
      q = skip_reference(q);
      continue;
    }
    i += (*q == 'D' || *q == 'J') ? 2 : 1;
    q++;
  }
}

// ---- Predicates -------------------------------------------------------------------------------

int only_nonescaped(fsea_ctx *c, fsea_state *s, const uint64_t *set) {
  return !fsea_intersects(c, set, s->escaped) && !fsea_intersects(c, set, s->local_escaped);
}

int only_nonnull(fsea_ctx *c, const uint64_t *set) {
  for (uint32_t w = 0; w < c->n_words; w++)
    if (set[w] & ~c->nonnull[w]) return 0;
  return 1;
}

static int only_range(const fsea_ctx *c, const uint64_t *set, uint32_t lo, uint32_t hi) {
  for (uint32_t n = 0; n < c->n_nodes; n++)
    if (fsea_has(set, n) && (n < lo || n > hi)) return 0;
  return 1;
}
// With 2 parameters, 5 outside nodes and 3 allocation sites, the accepted nodes are 8 to 10.
int only_ocs(fsea_ctx *c, void *, const uint64_t *set) {
  const uint32_t base = uint32_t(c->n_params) + c->n_outside;
  return only_range(c, set, base + 1, base + c->n_alloc_sites);
}
int only_preexistant(fsea_ctx *c, void *, const uint64_t *set) {
  return only_range(c, set, 1, c->n_params);
}

namespace {

// A constant-pool index has meaning only in the class of the method the quad belongs to, which
// need not be the method being analysed.
MethodBlock *quad_method(const fsea_ctx *c, const cattr *q) { return q->mb ? q->mb : c->method; }

// The resolved class entry `index` of the constant pool of q's method, or null.
ClassBlock *resolved_class_entry(const fsea_ctx *c, const cattr *q, uint32_t index) {
  const MethodBlock *m = quad_method(c, q);
  const ClassBlock *owner = m ? m->clazz : nullptr;
  if (!owner || !owner->constantpool || index == 0 || index >= owner->cp_count) return nullptr;
  if (!(cp_tags(owner->constantpool)[index] & CP_RESOLVED)) return nullptr;
  const uint64_t slot = owner->constantpool[index];
  return (slot & 1) ? nullptr : reinterpret_cast<ClassBlock *>(slot);
}

bool is_thread_death(void *obj) {
  if (!obj) return false;
  auto *mt = static_cast<MethodTable *>(static_cast<ObjectHeader *>(obj)->methodtable);
  ClassBlock *cb = mt ? mt->clazz : nullptr;
  return cb && cb->name && strcmp(cb->name, "java/lang/ThreadDeath") == 0;
}

// The class of that name as the loader of `from` sees it, or null. Whatever the lookup leaves
// pending is taken back and the thread's earlier pending state restored, except a ThreadDeath,
// which stays pending (and the answer is null).
ClassBlock *find_class_quietly(ExecEnv *ee, const char *name, ClassBlock *from) {
  if (!vamo_FindClassFromClass || !ee) return nullptr;
  const uint8_t saved_flag = ee->pending_exception;
  void *const saved_object = ee->pending_object;
  // Cleared first, so that anything pending afterwards comes from the lookup.
  ee->pending_exception = 0;
  ee->pending_object = nullptr;
  auto *found = static_cast<ClassBlock *>(vamo_FindClassFromClass(ee, name, 0, from));
  if (ee->pending_exception || ee->pending_object) {
    // Leaves before the restore below, so the ThreadDeath takes the place of the earlier pending
    // state.
    if (is_thread_death(ee->pending_object)) return nullptr;
    found = nullptr;
  }
  ee->pending_exception = saved_flag;
  ee->pending_object = saved_object;
  return found;
}

}  // namespace

// Answers 1 only when each node of the set is proven to pass; 0 means unproven, not that the cast
// fails.
int checkcast_always_successful(fsea_ctx *c, const cattr *q, const uint64_t *set) {
  if (q->word0 & CA_UNRESOLVED) return 0;
  // The class a cast or test names: the class it carries, else its constant-pool entry.
  ClassBlock *target = q->constant ? reinterpret_cast<ClassBlock *>(q->constant)
                                   : resolved_class_entry(c, q, q->subop_h0);
  if (!target) return 0;
  auto *ee = static_cast<ExecEnv *>(vamo_EE ? vamo_EE() : nullptr);
  const uint32_t base = uint32_t(c->n_params) + c->n_outside;
  bool any = false;
  for (uint32_t n = 0; n < c->n_nodes; n++) {
    if (!fsea_has(set, n)) continue;
    any = true;
    if (n <= base || n > base + c->n_alloc_sites) return 0;
    const cattr *alloc = *c->alloc_site_table.q[n - base - 1];
    ClassBlock *cls = nullptr, *want = target;
    switch (cattr_opcode(alloc)) {
      case OPC_NEW:
        if (alloc->word0 & CA_UNRESOLVED) return 0;
        cls = alloc->subop_h0 ? resolved_class_entry(c, alloc, alloc->subop_h0)
                              : reinterpret_cast<ClassBlock *>(alloc->target);
        break;
      case OPC_ANEWARRAY: {
        if (alloc->word0 & CA_UNRESOLVED) return 0;
        // For an array, cls is the element class, so the target's element class has to be found
        // for the comparison. "[Ljava/lang/String;" has length 19, and the 16 characters after
        // "[L" are copied. Targets such as Object or "[[L...;" are left unproven.
        cls = alloc->subop_h0 ? resolved_class_entry(c, alloc, alloc->subop_h0)
                              : reinterpret_cast<ClassBlock *>(alloc->target);
        const char *tn = target->name;
        if (!cls || !tn || strncmp(tn, "[L", 2) != 0) return 0;
        char element[512];
        const size_t len = strlen(tn);
        if (len < 3 || len - 3 >= sizeof(element) || tn[len - 1] != ';') return 0;
        memcpy(element, tn + 2, len - 3);
        element[len - 3] = 0;
        const MethodBlock *m = quad_method(c, alloc);
        want = find_class_quietly(ee, element, m ? m->clazz : nullptr);
        break;
      }
      default:
        return 0;
    }
    if (!cls || !want || !vamo_is_subclass_of || !vamo_is_subclass_of(cls, want, ee)) return 0;
    // A null passes a checkcast but makes instanceof false, so the class alone does not settle an
    // instanceof.
    if (cattr_opcode(q) == OPC_INSTANCEOF && !(q->word0 & TM_OBJECT_BASE_TESTED)) return 0;
  }
  // An empty set proves nothing about the cast and answers 0.
  return any ? 1 : 0;
}
