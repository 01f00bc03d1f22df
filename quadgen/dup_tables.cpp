// The duplication tables, generated at compile time from the copying rule.
//
// Moves of a shape, for each register file (integer class first, then floating point) that holds
// one of the duplicated values: first the duplicated values are copied above the top, from the top
// down (these copies already sit where the top copy belongs); then the skipped values of that file
// move up by the duplicated size, from the top down; then the saved copies move down into the
// vacated bottom positions. No position is overwritten before it is read. Identical lists are
// shared; the lists of a few shapes have fixed indices that the stack-copy expansion relies on.
#include "quadgen/dup_tables.h"

#include <cstddef>

namespace {

struct move_spec {
  uint8_t opcode;
  uint8_t src_base, dst_base;
  int8_t src, dst;
};
struct move_list {
  int n;
  move_spec m[6];
};

constexpr bool same_list(const move_list &a, const move_list &b) {
  if (a.n != b.n) return false;
  for (int i = 0; i < a.n; i++) {
    const move_spec &x = a.m[i], &y = b.m[i];
    if (x.opcode != y.opcode || x.src_base != y.src_base || x.dst_base != y.dst_base || x.src != y.src ||
        x.dst != y.dst)
      return false;
  }
  return true;
}

constexpr bool class_is_fp(uint8_t c) { return c == DUPC_FLOAT || c == DUPC_DOUBLE; }
constexpr int class_words(uint8_t c) { return c == DUPC_LONG || c == DUPC_DOUBLE ? 2 : 1; }
// Positions the value takes in its own register file.
constexpr int class_positions(uint8_t c) { return c == DUPC_LONG ? 2 : 1; }
constexpr uint8_t class_move(uint8_t c) {
  switch (c) {
    case DUPC_INT: return OPC_IMOVE;
    case DUPC_REF: return OPC_AMOVE;
    case DUPC_FLOAT: return OPC_FMOVE;
    case DUPC_LONG: return OPC_LMOVE;
    default: return OPC_DMOVE;
  }
}
// Stack-entry kinds of a value, bottom first.
constexpr int class_kinds(uint8_t c, uint32_t *out) {
  switch (c) {
    case DUPC_INT: out[0] = STK_INT; return 1;
    case DUPC_REF: out[0] = STK_REF; return 1;
    case DUPC_FLOAT: out[0] = STK_FLOAT; return 1;
    case DUPC_LONG: out[0] = STK_LONG_LO; out[1] = STK_LONG_HI; return 2;
    default: out[0] = STK_DOUBLE_LO; out[1] = STK_DOUBLE_HI; return 2;
  }
}

constexpr uint16_t shape_key(const dup_shape &s) {
  uint32_t dk[4] = {}, sk[4] = {};
  int nd = 0, ns = 0;
  for (int v = 0; v < s.n_dup; v++) nd += class_kinds(s.dup[v], dk + nd);
  for (int v = 0; v < s.n_skip; v++) ns += class_kinds(s.skip[v], sk + ns);
  uint32_t dupkey = 0, skipkey = 0, i = 0, f = 0;
  for (int e = nd - 1; e >= 0; e--) dupkey = dupkey * 4 | hash_dup_code_for_attrib(dk[e]);
  for (int e = ns - 1; e >= 0; e--) skipkey = skipkey * 4 | hash_skip_code_for_attrib(sk[e]);
  for (int e = 0; e < nd; e++) {
    i += stk_is_intclass(dk[e]);
    f += dk[e] == STK_FLOAT || dk[e] == STK_DOUBLE_HI;
  }
  for (int e = 0; e < ns; e++) {
    i += stk_is_intclass(sk[e]);
    f += sk[e] == STK_FLOAT || sk[e] == STK_DOUBLE_HI;
  }
  return (uint16_t)(dupkey + skipkey + i + 8 * f);
}

constexpr move_list shape_moves(const dup_shape &s) {
  move_list out{};
  for (int file = 0; file < 2; file++) {
    const bool fp = file == 1;
    const uint8_t base = fp ? DUP_BASE_FTOP_IN : DUP_BASE_ITOP_IN;
    uint8_t D[2] = {}, S[2] = {};
    int nD = 0, nS = 0, sd = 0, ss = 0;
    for (int v = 0; v < s.n_dup; v++)
      if (class_is_fp(s.dup[v]) == fp) { D[nD++] = s.dup[v]; sd += class_positions(s.dup[v]); }
    for (int v = 0; v < s.n_skip; v++)
      if (class_is_fp(s.skip[v]) == fp) { S[nS++] = s.skip[v]; ss += class_positions(s.skip[v]); }
    if (nD == 0) continue;
    // Lower positions relative to the top position of this file (the top is 0).
    int Spos[2] = {}, Dpos[2] = {};
    int p = 1 - (sd + ss);
    for (int v = 0; v < nS; v++) { Spos[v] = p; p += class_positions(S[v]); }
    for (int v = 0; v < nD; v++) { Dpos[v] = p; p += class_positions(D[v]); }
    for (int v = nD - 1; v >= 0; v--)
      out.m[out.n++] = {class_move(D[v]), base, base, (int8_t)Dpos[v], (int8_t)(Dpos[v] + sd)};
    if (nS == 0) continue;
    for (int v = nS - 1; v >= 0; v--)
      out.m[out.n++] = {class_move(S[v]), base, base, (int8_t)Spos[v], (int8_t)(Spos[v] + sd)};
    for (int v = nD - 1; v >= 0; v--)
      out.m[out.n++] = {class_move(D[v]), base, base, (int8_t)(Dpos[v] + sd), (int8_t)(Dpos[v] - ss)};
  }
  return out;
}

constexpr int kMaxMoves = 512;

struct built_tables {
  dup_shape shapes[DUP_SHAPE_COUNT];
  dup_move moves[kMaxMoves];
  uint32_t n_moves;
  dup_hash_slot hash[DUP_HASH_SIZE];
  int max_probes;
  int n_lists;
  int n_list_entries;
  bool overflow;
};

// Value groups of one or two words, in shape order: I, A, F; then I I .. F F (bottom first), L, D.
struct group {
  int n;
  uint8_t c[2];
};
constexpr int groups_of(int words, group *out) {
  if (words == 0) {
    out[0] = {0, {0, 0}};
    return 1;
  }
  const uint8_t one[3] = {DUPC_INT, DUPC_REF, DUPC_FLOAT};
  int k = 0;
  if (words == 1) {
    for (uint8_t c : one) out[k++] = {1, {c, 0}};
    return k;
  }
  for (uint8_t a : one)
    for (uint8_t b : one) out[k++] = {2, {a, b}};
  out[k++] = {1, {DUPC_LONG, 0}};
  out[k++] = {1, {DUPC_DOUBLE, 0}};
  return k;
}

constexpr bool is_shape(const dup_shape &s, uint8_t op, int nd, uint8_t d0, uint8_t d1, int ns, uint8_t s0,
                        uint8_t s1) {
  return s.opcode == op && s.n_dup == nd && s.n_skip == ns && s.dup[0] == d0 && (nd < 2 || s.dup[1] == d1) &&
         (ns < 1 || s.skip[0] == s0) && (ns < 2 || s.skip[1] == s1);
}

// Fixed index of a shape's list, or -1.
constexpr int fixed_index(const dup_shape &s) {
  constexpr uint8_t I = DUPC_INT, A = DUPC_REF, F = DUPC_FLOAT, L = DUPC_LONG, D = DUPC_DOUBLE;
  if (is_shape(s, OPC_DUP, 1, A, 0, 0, 0, 0)) return 0;
  if (is_shape(s, OPC_DUP, 1, I, 0, 0, 0, 0)) return 1;
  if (is_shape(s, OPC_DUP, 1, F, 0, 0, 0, 0)) return 2;
  if (is_shape(s, OPC_DUPX1, 1, I, 0, 1, I, 0)) return 4;
  if (is_shape(s, OPC_DUPX2, 1, I, 0, 2, I, I)) return 22;
  if (is_shape(s, OPC_DUP2X1, 1, L, 0, 1, I, 0)) return 64;
  if (is_shape(s, OPC_DUP2, 1, L, 0, 0, 0, 0)) return 70;
  if (is_shape(s, OPC_DUP2, 1, D, 0, 0, 0, 0)) return 71;
  if (is_shape(s, OPC_DUPX1, 1, I, 0, 1, A, 0)) return 412;
  return -1;
}

constexpr built_tables build() {
  built_tables t{};
  struct opspec {
    uint8_t op;
    int n, x;
  };
  const opspec ops[6] = {{OPC_DUP, 1, 0},   {OPC_DUPX1, 1, 1},  {OPC_DUPX2, 1, 2},
                         {OPC_DUP2, 2, 0},  {OPC_DUP2X1, 2, 1}, {OPC_DUP2X2, 2, 2}};
  int ns = 0;
  for (const opspec &o : ops) {
    group dg[11] = {}, sg[11] = {};
    int ndg = groups_of(o.n, dg), nsg = groups_of(o.x, sg);
    for (int a = 0; a < ndg; a++)
      for (int b = 0; b < nsg; b++) {
        dup_shape &s = t.shapes[ns++];
        s.opcode = o.op;
        s.n_dup = (uint8_t)dg[a].n;
        s.dup[0] = dg[a].c[0];
        s.dup[1] = dg[a].c[1];
        s.n_skip = (uint8_t)sg[b].n;
        s.skip[0] = sg[b].c[0];
        s.skip[1] = sg[b].c[1];
        s.key = shape_key(s);
      }
  }
  if (ns != DUP_SHAPE_COUNT) t.overflow = true;

  // Distinct lists in order of first use; the fixed ones placed first.
  move_list lists[DUP_SHAPE_COUNT] = {};
  int list_of[DUP_SHAPE_COUNT] = {};
  int list_index[DUP_SHAPE_COUNT] = {};
  int nl = 0;
  for (int i = 0; i < DUP_SHAPE_COUNT; i++) {
    move_list m = shape_moves(t.shapes[i]);
    int found = -1;
    for (int k = 0; k < nl; k++)
      if (same_list(lists[k], m)) found = k;
    if (found < 0) {
      found = nl;
      lists[nl] = m;
      list_index[nl] = -1;
      nl++;
    }
    list_of[i] = found;
  }
  t.n_lists = nl;
  bool used[kMaxMoves] = {};
  auto place = [&](int k, int at) {
    const move_list &m = lists[k];
    if (at + m.n > kMaxMoves) {
      t.overflow = true;
      return;
    }
    for (int j = 0; j < m.n; j++) {
      if (used[at + j]) t.overflow = true;
      used[at + j] = true;
      const move_spec &ms = m.m[j];
      dup_move &e = t.moves[at + j];
      e.opcode = ms.opcode;
      e.count = (uint16_t)(m.n - j);
      e.src_offset = ms.src;
      e.dst_offset = ms.dst;
      e.copy = j + 1 < m.n ? 1 : 0;
      e.src_base = ms.src_base;
      e.dst_base = ms.dst_base;
    }
    list_index[k] = at;
    t.n_list_entries += m.n;
    if ((uint32_t)(at + m.n) > t.n_moves) t.n_moves = (uint32_t)(at + m.n);
  };
  for (int i = 0; i < DUP_SHAPE_COUNT; i++) {
    int at = fixed_index(t.shapes[i]);
    if (at < 0) continue;
    if (list_index[list_of[i]] < 0) place(list_of[i], at);
    else if (list_index[list_of[i]] != at) t.overflow = true;  // two fixed indices for one list
  }
  for (int k = 0; k < nl; k++) {
    if (list_index[k] >= 0) continue;
    int at = 0;
    for (;; at++) {
      if (at + lists[k].n > kMaxMoves) {
        t.overflow = true;
        break;
      }
      bool free = true;
      for (int j = 0; j < lists[k].n; j++) free = free && !used[at + j];
      if (free) break;
    }
    if (t.overflow) break;
    place(k, at);
  }
  for (int i = 0; i < DUP_SHAPE_COUNT; i++) t.shapes[i].pattern = (uint16_t)list_index[list_of[i]];

  // The hash table, filled in shape order.
  for (int i = 0; i < DUP_SHAPE_COUNT; i++) {
    uint32_t k = t.shapes[i].key;
    uint32_t h = k % DUP_HASH_SIZE, step = k % 15 + 1;
    int probes = 1;
    while (t.hash[h].key != 0) {
      if (t.hash[h].key == k) t.overflow = true;  // two shapes with one key
      h = (h + step) % DUP_HASH_SIZE;
      if (++probes > (int)DUP_HASH_SIZE) {
        t.overflow = true;
        break;
      }
    }
    t.hash[h] = {(uint16_t)k, t.shapes[i].pattern};
    if (probes > t.max_probes) t.max_probes = probes;
  }
  return t;
}

constexpr built_tables kTables = build();

static_assert(!kTables.overflow, "duplication tables do not fit or keys collide");
static_assert(kTables.max_probes <= 5);
static_assert(kTables.n_lists == 94 && kTables.n_list_entries == 400);

constexpr const dup_hash_slot *find(uint32_t key) {
  if (key == 0) return nullptr;
  uint32_t h = key % DUP_HASH_SIZE, step = key % 15 + 1;
  for (uint32_t probe = 0; probe < DUP_HASH_SIZE; probe++) {
    const dup_hash_slot &s = kTables.hash[h];
    if (s.key == key) return &s;
    if (s.key == 0) return nullptr;
    h = (h + step) % DUP_HASH_SIZE;
  }
  return nullptr;
}
constexpr bool move_is(uint32_t at, uint8_t op, uint8_t sb, int src, uint8_t db, int dst, uint32_t copy) {
  const dup_move &m = kTables.moves[at];
  return m.opcode == op && m.src_base == sb && m.src_offset == src && m.dst_base == db && m.dst_offset == dst &&
         m.copy == copy;
}
constexpr uint8_t B0 = DUP_BASE_ITOP_IN, B2 = DUP_BASE_FTOP_IN;
// The lists whose indices and moves the stack-copy expansion relies on.
static_assert(kTables.moves[0].count == 1 && move_is(0, OPC_AMOVE, B0, 0, B0, 1, 0));
static_assert(kTables.moves[1].count == 1 && move_is(1, OPC_IMOVE, B0, 0, B0, 1, 0));
static_assert(kTables.moves[2].count == 1 && move_is(2, OPC_FMOVE, B2, 0, B2, 1, 0));
static_assert(kTables.moves[4].count == 3 && move_is(4, OPC_IMOVE, B0, 0, B0, 1, 1) &&
              move_is(5, OPC_IMOVE, B0, -1, B0, 0, 1) && move_is(6, OPC_IMOVE, B0, 1, B0, -1, 0));
static_assert(kTables.moves[22].count == 4 && move_is(22, OPC_IMOVE, B0, 0, B0, 1, 1) &&
              move_is(23, OPC_IMOVE, B0, -1, B0, 0, 1) && move_is(24, OPC_IMOVE, B0, -2, B0, -1, 1) &&
              move_is(25, OPC_IMOVE, B0, 1, B0, -2, 0));
static_assert(kTables.moves[64].count == 3 && move_is(64, OPC_LMOVE, B0, -1, B0, 1, 1) &&
              move_is(65, OPC_IMOVE, B0, -2, B0, 0, 1) && move_is(66, OPC_LMOVE, B0, 1, B0, -2, 0));
static_assert(kTables.moves[70].count == 1 && move_is(70, OPC_LMOVE, B0, -1, B0, 1, 0));
static_assert(kTables.moves[71].count == 1 && move_is(71, OPC_DMOVE, B2, 0, B2, 1, 0));
static_assert(kTables.moves[412].count == 3 && move_is(412, OPC_IMOVE, B0, 0, B0, 1, 1) &&
              move_is(413, OPC_AMOVE, B0, -1, B0, 0, 1) && move_is(414, OPC_IMOVE, B0, 1, B0, -1, 0));

// The telling keys of the simulation and the lists they lead to.
static_assert(find(0x41)->pattern == 1);   // dup of an int
static_assert(find(0x81)->pattern == 0);   // dup of a reference
static_assert(find(0xc8)->pattern == 2);   // dup of a float
static_assert(find(0x102)->pattern == 0x46);  // dup2 of a long
static_assert(find(0x208)->pattern == 0x47);  // dup2 of a double
static_assert(find(0x40) == nullptr);      // dup over an entry of kind 0

}  // namespace

const dup_shape *const DUP_shapes = kTables.shapes;
const dup_move *const DUP_MOVE_table = kTables.moves;
const uint32_t DUP_MOVE_count = kTables.n_moves;
const dup_hash_slot *const DUP_hash_table = kTables.hash;

const dup_hash_slot *DUPhash_bytecode(uint32_t key) { return find(key); }
