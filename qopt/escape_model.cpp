// The escape analysis's model: node sets, the site tables and parameter nodes, the block states
// and edge tables of a run, the entry state, and the small mappings from quadruples and bytecode
// positions to nodes.
#include <cstdio>
#include <cstring>

#include "bbattr.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "qopt/escape.h"
#include "vmrecords.h"

// ---- Node sets --------------------------------------------------------------------------------

bool fsea_empty(const fsea_ctx *c, const uint64_t *s) {
  // Set operations work on whole words, so c->n_words must be fixed before a set is allocated or
  // used, and must not change afterwards.
  for (uint32_t i = 0; i < c->n_words; i++)
    if (s[i]) return false;
  return true;
}
void fsea_clear(const fsea_ctx *c, uint64_t *s) { memset(s, 0, sizeof(uint64_t) * c->n_words); }
void fsea_copy(const fsea_ctx *c, uint64_t *d, const uint64_t *s) {
  if (d != s) memmove(d, s, sizeof(uint64_t) * c->n_words);
}
// Returns whether d gained a bit, not whether s had one: adding {1, 2} to {1, 2, 5} returns false.
// The fixed-point loop depends on this to stop.
bool fsea_or(const fsea_ctx *c, uint64_t *d, const uint64_t *s) {
  uint64_t grew = 0;
  for (uint32_t i = 0; i < c->n_words; i++) {
    grew |= s[i] & ~d[i];
    d[i] |= s[i];
  }
  return grew != 0;
}
bool fsea_intersects(const fsea_ctx *c, const uint64_t *a, const uint64_t *b) {
  for (uint32_t i = 0; i < c->n_words; i++)
    if (a[i] & b[i]) return true;
  return false;
}

void *fsea_alloc(fsea_ctx *c, uint64_t bytes) {
  // A zero-byte request is rounded up so that a null result can only mean the pool failed.
  if (bytes == 0) bytes = 8;
  void *p = jit_wmem_alloc(0, c->pool, bytes);
  if (p) memset(p, 0, bytes);
  return p;
}
uint64_t *fsea_new_set(fsea_ctx *c) {
  return static_cast<uint64_t *>(fsea_alloc(c, sizeof(uint64_t) * c->n_words));
}

// Tells whether exactly one of the first width_bits bits is set; an empty set gives 0, and
// counting stops at the second bit found.
int BV_ONLY_ONE_BIT_SET(const uint64_t *set, uint32_t width_bits) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < (width_bits + 63) / 64; i++) {
    uint64_t w = set[i];
    // Masks bits past the width in the last word: for width 70, word 1 keeps its low 6 bits. A
    // width of exactly 64 skips the mask, which avoids an undefined shift by 64.
    if (width_bits < (i + 1) * 64) w &= (uint64_t(1) << (width_bits - i * 64)) - 1;
    count += uint32_t(__builtin_popcountll(w));
    if (count > 1) return 0;
  }
  return count == 1;
}

// Only prints the message. It does not unwind, so the caller still has to return its own failure.
void fsea_out_of_memory() { fwrite(kFseaOutOfMemory, 1, strlen(kFseaOutOfMemory), stderr); }

// ---- Site tables and parameters ---------------------------------------------------------------

int alloc_mappings(fsea_ctx *c) {
  const uint16_t slots = c->method ? c->method->args_size : 0;
  // Entries are addresses of quadruple slots, not quadruples, so a reader such as site_quad sees
  // what the slot holds at that moment. These two tables have a fixed capacity, while the call
  // tables are sized from n_invoke.
  c->alloc_site_table.q = static_cast<cattr ***>(fsea_alloc(c, sizeof(cattr **) * FSEA_MAX_ALLOC_SITES));
  c->load_site_table.q = static_cast<cattr ***>(fsea_alloc(c, sizeof(cattr **) * FSEA_MAX_LOAD_SITES));
  c->param_node = static_cast<uint16_t *>(fsea_alloc(c, sizeof(uint16_t) * (slots ? slots : 1)));
  bool ok = c->alloc_site_table.q && c->load_site_table.q && c->param_node;
  if (ok && c->n_invoke > 0) {
    c->call_site_table.q = static_cast<cattr ***>(fsea_alloc(c, sizeof(cattr **) * uint64_t(c->n_invoke)));
    c->call_summary = static_cast<ea_summary **>(fsea_alloc(c, sizeof(ea_summary *) * uint64_t(c->n_invoke)));
    ok = c->call_site_table.q && c->call_summary;
  }
  if (!ok) fsea_out_of_memory();
  return ok ? 0 : -1;
}

int alloc_mappings_bc(fsea_ctx *c) {
  const uint16_t slots = c->method ? c->method->args_size : 0;
  bool ok = true;
  auto table = [&](int64_t n) -> int32_t * {
    // No sites means no table, which is not an error: getID_bc accepts a null table and reports no
    // match.
    if (n < 1) return nullptr;
    auto *t = static_cast<int32_t *>(fsea_alloc(c, sizeof(int32_t) * uint64_t(n)));
    if (!t) ok = false;
    return t;
  };
  c->alloc_site_table.bc = table(c->n_new_bc);
  c->load_site_table.bc = table(c->n_load_bc);
  c->call_site_table.bc = table(c->n_invoke);
  if (c->n_invoke > 0) {
    c->call_summary = static_cast<ea_summary **>(fsea_alloc(c, sizeof(ea_summary *) * uint64_t(c->n_invoke)));
    if (!c->call_summary) ok = false;
  }
  c->param_node = static_cast<uint16_t *>(fsea_alloc(c, sizeof(uint16_t) * (slots ? slots : 1)));
  if (!c->param_node) ok = false;
  if (!ok) fsea_out_of_memory();
  return ok ? 0 : -1;
}

// Gives each reference argument the next node number, from 1, and maps its slot to it. For an
// instance method with (IJLjava/lang/String;[I)V, the receiver takes slot 0 as node 1, slots 1 to
// 3 get FSEA_NO_NODE, the string in slot 4 is node 2, the array in slot 5 is node 3, and n_params
// becomes 3.
int parseMethodSignature(fsea_ctx *c) {
  const MethodBlock *mb = c->method;
  const uint32_t slots = mb->args_size;
  uint32_t counter = 0, slot = 0;
  auto put = [&](uint16_t v) {
    // The bound protects param_node, which has args_size entries, if the signature describes more
    // slots than that; slot still advances.
    if (slot < slots) c->param_node[slot] = v;
    slot++;
  };
  if (!(mb->access & ACC_STATIC)) {
    put(1);
    counter = 1;
  }
  const char *p = mb->signature;
  if (p && *p == '(') p++;
  while (p && *p && *p != ')') {
    switch (*p) {
      case 'L':
        put(uint16_t(++counter));
        while (*p && *p != ';') p++;
        break;
      // An array is one reference whatever its dimensions or element type, so all brackets and any
      // element class name are consumed for a single slot.
      case '[':
        while (*p == '[') p++;
        put(uint16_t(++counter));
        if (*p == 'L')
          while (*p && *p != ';') p++;
        break;
      case 'B': case 'C': case 'F': case 'I': case 'S': case 'Z':
        put(FSEA_NO_NODE);
        break;
      case 'D': case 'J':
        put(FSEA_NO_NODE);
        // long and double occupy two argument slots; without the second entry, later references
        // would be mapped to the wrong slot.
        put(FSEA_NO_NODE);
        break;
      default:
        break;
    }
    if (*p) p++;
  }
  c->n_params = uint16_t(counter);
  return 0;
}

// ---- States and edges -------------------------------------------------------------------------

// One table of `rows` row references followed by the rows, all zero.
static uint64_t **new_rows(fsea_ctx *c, uint32_t rows) {
  // Pointers and rows share one allocation: rows is the number of pointers, and row i starts i *
  // n_words words after the last pointer.
  const uint64_t bytes = sizeof(uint64_t *) * rows + sizeof(uint64_t) * c->n_words * rows;
  auto *t = static_cast<uint64_t **>(fsea_alloc(c, bytes));
  if (!t) return nullptr;
  auto *base = reinterpret_cast<uint64_t *>(t + rows);
  for (uint32_t i = 0; i < rows; i++) t[i] = base + uint64_t(i) * c->n_words;
  return t;
}

// Node numbers run in bands: 0 is reserved, 1 to P are parameters, P+1 to P+Lp are outside nodes,
// and allocation sites fill the rest up to N-1. With P = 2, Lp = 3 and N = 8, the sites are nodes
// 6 and 7.
int alloc_sets(fsea_ctx *c, bbattr **blocks) {
  const uint32_t P = c->n_params, Lp = c->n_outside, N = c->n_nodes;
  // Rounds up to whole words, so 64 nodes need one word and 65 need two. It must come before the
  // first fsea_new_set or new_rows call below.
  c->n_words = uint16_t((N + 63) / 64);
  bool ok = true;
  c->states = static_cast<fsea_state *>(fsea_alloc(c, sizeof(fsea_state) * c->n_bb));
  if (!c->states) ok = false;
  for (uint32_t b = 0; ok && b < c->n_bb; b++) {
    // Pad blocks get no state, except the entry pad (the working state) and the exit pad (the
    // escape sets of every block end).
    const bool pad = !blocks[b] || (blocks[b]->flags & BB_DELETED);
    if (pad && b != 0 && b + 1 != c->n_bb) continue;
    fsea_state *s = &c->states[b];
    s->escaped = fsea_new_set(c);
    s->local_escaped = fsea_new_set(c);
    s->locals = c->n_regs ? new_rows(c, c->n_regs) : nullptr;
    ok = s->escaped && s->local_escaped && (s->locals || !c->n_regs);
  }
  if (ok && c->n_outside) ok = (c->outside_rows = new_rows(c, P + Lp)) != nullptr;
  if (ok) ok = (c->require_ref = fsea_new_set(c)) && (c->returned = fsea_new_set(c));
  c->sync_escapes = 0;
  if (ok && c->n_sync > 0) ok = (c->sync_objects = new_rows(c, uint32_t(c->n_sync))) != nullptr;
  if (ok) ok = (c->tracked = fsea_new_set(c)) && (c->nonnull = fsea_new_set(c));
  if (ok) {
    // Allocation results cannot be null, so these nodes enter both sets. Node 0 and the outside
    // nodes stay untracked, and all_nodes_escaped therefore does not wait for them.
    for (uint32_t n = P + Lp + 1; n < N; n++) {
      fsea_add(c->tracked, n);
      fsea_add(c->nonnull, n);
    }
    for (uint32_t n = 1; n <= P; n++) fsea_add(c->tracked, n);
    // Only the receiver is known to be non-null on entry; other parameters may be null and are
    // left out.
    if (!(c->method->access & ACC_STATIC) && N > 1) fsea_add(c->nonnull, 1);
    c->edge_count = static_cast<uint16_t *>(fsea_alloc(c, sizeof(uint16_t) * N));
    c->edges = static_cast<uint64_t ***>(fsea_alloc(c, sizeof(uint64_t **) * N));
    ok = c->edge_count && c->edges;
  }
  if (!ok) fsea_out_of_memory();
  return ok ? 0 : -1;
}

// Makes sure the node has an edge row for field, keeping its existing rows. A node with one row
// asked for field 5 gets six, of which rows 1 to 5 are empty. The table moves when it grows, so a
// row pointer fetched from c->edges before the call must be fetched again.
int insure_size(fsea_ctx *c, fsea_state *, uint32_t node, uint32_t field) {
  if (c->edge_count[node] > field) return 0;
  uint64_t **t = new_rows(c, field + 1);
  if (!t) return -1;
  for (uint32_t f = 0; f < c->edge_count[node]; f++) fsea_copy(c, t[f], c->edges[node][f]);
  c->edges[node] = t;
  c->edge_count[node] = uint16_t(field + 1);
  return 0;
}

// Seeds block 1, the entry: each reference argument's register points to its parameter node.
// Parameters and load-site nodes start as locally escaped, and node 0 starts as escaped and heap
// allocated.
void init_entry_bb(fsea_ctx *c, minfo *mi, uint32_t n_arg_slots) {
  fsea_state *s = &c->states[1];
  const uint32_t P = c->n_params, Lp = c->n_outside;
  for (uint32_t slot = 0; slot < n_arg_slots && slot < c->n_regs; slot++) {
    const uint16_t n = c->param_node[slot];
    if (n == FSEA_NO_NODE) continue;
    fsea_add(s->locals[slot], n);
    fsea_add(s->local_escaped, n);
  }
  fsea_add(s->escaped, 0);
  for (uint32_t n = P + 1; n <= P + c->n_load_sites; n++) fsea_add(s->local_escaped, n);
  fsea_add(c->heap_alloc, 0);
  if (mi && (mi->flags & MI_XFER)) {
    // Compiled code entered from the interpreter mid-way: objects the interpreter allocated may
    // stand for any own allocation site, so none of them may live in the frame. The special entry
    // block only jumps to the transfer point's block; it changes no state.
    for (uint32_t n = P + Lp + 1; n <= P + Lp + c->n_alloc_sites; n++) fsea_add(c->heap_alloc, n);
    for (uint32_t b = 0; b < c->n_bb; b++) {
      const bbattr *bb = mi->bbattr[b];
      if (bb && (bb->flags2 & BB2_XFER_BLOCK2)) fsea_add(c->identity_blocks, b);
    }
  }
}

// The bytecode form starts at block 2, because block 1 is its exit.
void init_entry_bb_bc(fsea_ctx *c, bbattr **, uint32_t n_arg_slots) {
  fsea_state *s = &c->states[2];
  for (uint32_t slot = 0; slot < n_arg_slots && slot < c->n_regs; slot++) {
    const uint16_t n = c->param_node[slot];
    if (n == FSEA_NO_NODE) continue;
    fsea_add(s->locals[slot], n);
    fsea_add(s->local_escaped, n);
  }
  fsea_add(s->escaped, 0);
  for (uint32_t n = c->n_params + 1; n <= uint32_t(c->n_params) + c->n_load_sites; n++)
    fsea_add(s->local_escaped, n);
  fsea_add(c->heap_alloc, 0);
}

// ---- Mappings ---------------------------------------------------------------------------------

static uint32_t field_index_of(const FieldBlock *fb) { return uint32_t((fb->offset / 4) % 16); }

uint32_t getFieldIndex(fsea_ctx *c, fsea_state *s, const cattr *q, uint32_t base_reg) {
  const auto *fb = reinterpret_cast<const FieldBlock *>(q->ref);
  if (!(q->word0 & CA_UNRESOLVED) && fb) return field_index_of(fb);
  // Without a known offset the access cannot be tied to a replaced local, so all objects the base
  // may refer to are put in require_ref, which scalar_replacement excludes.
  if (s && base_reg < c->n_regs) fsea_or(c, c->require_ref, s->locals[base_reg]);
  return FSEA_FIELD_UNRESOLVED;
}
uint32_t getFieldIndex_bc(const FieldBlock *fb) {
  return fb ? field_index_of(fb) : FSEA_FIELD_UNRESOLVED;
}
// All elements of an array share row 0, so a fact about one element holds for the whole array.
uint32_t getArrayIndex() { return 0; }
uint32_t getOCSNodeIndex(const cattr *q) { return q->word52 & 0xffff; }
uint32_t getOutsideNodeIndex(const cattr *q) { return q->word52 & 0xffff; }

// Accepts an immediate second operand up to 256; 257 is refused.
int isSmallConstant(const cattr *q) {
  return (q->slot[1].kind & OPND_FORM_MASK) == OPND_F_IMM && q->slot[1].reg < 257;
}

int isInvokeResolved(ClassBlock *owner, const cattr *q) {
  if (q->word0 & CA_UNRESOLVED) return 0;
  const uint32_t index = q->subop_h0;
  // Index 0 and kind 5 count as resolved without a look at the constant pool.
  if (index == 0 || cattr_kind(q) == 5) return 1;
  if (!owner || !owner->constantpool || index >= owner->cp_count) return 0;
  return (cp_tags(owner->constantpool)[index] & CP_RESOLVED) != 0;
}

MethodBlock *getInvokeMethodBlock(ClassBlock *owner, const cattr *q) {
  // The call carries its callee's method block once it is bound (every resolved form; for the
  // super form it is the superclass's method at the call's table index).
  if (q->constant) return reinterpret_cast<MethodBlock *>(q->constant);
  const uint32_t index = q->subop_h0;
  if (!owner || !owner->constantpool || index == 0 || index >= owner->cp_count) return nullptr;
  const uint64_t slot = owner->constantpool[index];
  // A set low bit means the entry is not a usable method pointer, so the callee is reported as
  // unknown.
  if (slot & 1) return nullptr;
  return reinterpret_cast<MethodBlock *>(slot);
}

int getID_bc(const int32_t *table, int64_t count, int32_t position) {
  for (int64_t i = 0; table && i < count; i++)
    if (table[i] == position) return int(i);
  return -1;
}
// Turns a bytecode position into its allocation node, using the same numbering as alloc_sets: with
// 2 parameters and 3 outside nodes, the first site is node 6. An unknown position gives 0, the
// node that is escaped from the start.
uint32_t getNEWID_bc(const fsea_ctx *c, int32_t position) {
  const int i = getID_bc(c->alloc_site_table.bc, c->n_new_bc, position);
  return i < 0 ? 0 : uint32_t(c->n_params) + c->n_outside + uint32_t(i) + 1;
}
// Load nodes follow the parameters directly: with 2 parameters, table index 1 gives node 4.
uint32_t getLOADID_bc(const fsea_ctx *c, int32_t position) {
  const int i = getID_bc(c->load_site_table.bc, c->n_load_bc, position);
  return i < 0 ? 0 : uint32_t(c->n_params) + uint32_t(i) + 1;
}
void setID_bc(uint16_t *table, int index, uint16_t value) { table[index] = value; }
int local2reg(const fsea_ctx *c, int local) {
  if (local < 0 || !c->method || local >= int(c->method->nlocals)) return -1;
  return local;
}
// Operand stack entries are numbered after the locals: with 4 locals, depth 2 is register 6.
// Depths that reach past n_regs give -1.
int stack2reg(const fsea_ctx *c, int depth) {
  if (depth < 0 || !c->method) return -1;
  const int r = int(c->method->nlocals) + depth;
  return r < int(c->n_regs) ? r : -1;
}

// Moves bit n to bit n+1 in one set (bit n+1 cleared when bit n is clear).
static void shift_bit(uint64_t *s, uint32_t n) {
  if (fsea_has(s, n)) fsea_add(s, n + 1);
  else fsea_del(s, n + 1);
  fsea_del(s, n);
}
static void copy_bit_up(uint64_t *s, uint32_t n) {
  if (fsea_has(s, n)) fsea_add(s, n + 1);
}

// Moves node n to n+1 in the locals and stack of s and in the edge tables, which belong to the run
// and not to one state. Earlier references to n+1 in those sets are replaced, not merged. Does
// nothing when n+1 is not a valid node.
void renumber_node(fsea_ctx *c, fsea_state *s, uint32_t n) {
  if (n + 1 >= c->n_nodes) return;
  for (uint32_t r = 0; r < c->n_regs; r++) shift_bit(s->locals[r], n);
  for (int r = 0; r < s->stack_depth; r++) shift_bit(s->stack[r], n);
  for (uint32_t m = 1; m < c->n_nodes; m++)
    for (uint32_t f = 0; f < c->edge_count[m]; f++) shift_bit(c->edges[m][f], n);
  // The edge sets were shifted first, so a self-reference of n already names n+1 when its table
  // moves. Clearing n's entry keeps both nodes from sharing one table.
  c->edge_count[n + 1] = c->edge_count[n];
  c->edges[n + 1] = c->edges[n];
  c->edge_count[n] = 0;
  c->edges[n] = nullptr;
  // These facts are copied, not moved: n keeps its bit, and n+1 keeps one it already had, so
  // neither node loses an escape or a heap requirement.
  copy_bit_up(s->escaped, n);
  copy_bit_up(s->local_escaped, n);
  if (c->heap_alloc) copy_bit_up(c->heap_alloc, n);
  if (c->require_ref) copy_bit_up(c->require_ref, n);
}
