// Constant tables: a switch whose every case only stores an int constant into one place (a local,
// a static field, a field of the object in one local, one element of the array in one local) and
// then goes on at one join block R becomes a range check, one load from a table of the constants
// (OPC_LDCTABLE) and a single copy of the store.
//
// The switch block B ends in the range check; of the case bodies two are kept, P (fall-through of
// B: the table load and the store) and Q (B's branch with a default body: the default's constant
// and the store; without one Q stores a loaded value that is not the sentinel 2147483647, which
// marks the keys no case names). The other bodies become pad blocks. Every allocation is made
// before the first change of the graph.
//
// The check also gives every successor reached only from its switch the switch-target mark that
// the switch rewrites clear.
#include <cstring>

#include "bcopt/switch_opt.h"
#include "frontend/blockgraph.h"
#include "frontend/bytecode_tables.h"
#include "frontend/idiom.h"
#include "frontend/translate.h"
#include "host/options.h"
#include "host/work_pool.h"
#include "opcodes.h"

namespace {

enum : uint32_t {
  PAT_LOCAL = 0x1,
  PAT_STATIC = 0x4,
  PAT_FIELD = 0x10,
  PAT_ELEMENT_CONST = 0x40,
  PAT_ELEMENT_LOCAL = 0x80,
  PAT_ALL = 0xd5,
};

bool is_constant(unsigned op) {
  return op == OPC_ICONST || op == OPC_LCONST || op == OPC_FCONST || op == OPC_DCONST ||
         op == OPC_ACONST || op == OPC_SCONST;
}
bool is_local_store(unsigned op) {
  return op == OPC_ISTORE || op == OPC_LSTORE || op == OPC_FSTORE || op == OPC_DSTORE ||
         op == OPC_ASTORE;
}
bool is_static_store(unsigned op) { return op >= OPC_IPUTSTATIC && op <= OPC_APUTSTATIC; }
bool is_field_store(unsigned op) { return op >= OPC_IPUTFIELD && op <= OPC_APUTFIELD; }
bool is_array_store(unsigned op) {
  return op == OPC_IASTORE || op == OPC_LASTORE || op == OPC_FASTORE || op == OPC_DASTORE ||
         op == OPC_AASTORE;
}

unsigned op(const cattr *c) { return cattr_opcode(c); }

// A body's length: its records without a final goto.
uint32_t body_length(const bbattr *s) {
  uint32_t n = s->n_cattr;
  if (n && op(s->cattr[n - 1]) == OPC_GOTO) n--;
  return n;
}

int32_t constant_of(const cattr *c) { return int32_t(uint32_t(c->constant)); }

// The same field of two field accesses: equal constant-pool references, and with both 0 the same
// resolved field.
bool same_field(const cattr *a, const cattr *b, bool is_static) {
  const uint32_t ra = is_static ? a->subop_h0 : uint16_t(a->target);
  const uint32_t rb = is_static ? b->subop_h0 : uint16_t(b->target);
  if (ra != rb || op(a) != op(b)) return false;
  return ra != 0 || (a->constant == b->constant && a->ref == b->ref);
}

struct Keys {
  int32_t low, high;
};

Keys switch_keys(const bbattr *b) {
  const cattr *sw = b->cattr[b->n_cattr - 1];
  if (sw->subop_h0 == 0) return {int32_t(sw->target), int32_t(sw->second)};
  const auto *t = reinterpret_cast<const uint8_t *>(sw->second);
  const uint32_t p = uint32_t(sw->target);
  return {bc_s32(t + 8), bc_s32(t + 8 * uint64_t(p))};
}

template <typename T>
T *wmem_array(minfo *mi, uint64_t n) {
  return static_cast<T *>(bb_table_alloc(mi->wmem, sizeof(T) * (n ? n : 1)));
}

// The conversion of one switch block, with its plan made before anything changes.
struct Conversion {
  minfo *mi;
  bbattr *b;
  uint32_t k;  // position of the constant in the bodies
  Keys keys;
  bool with_default;

  int32_t dflt() const { return b->succ[0]; }
  bbattr *block(int32_t id) const { return mi->bbattr[id]; }

  // The constant a successor stores; the fill value for the default target.
  int32_t constant_for(int32_t id, int32_t fill) const {
    if (id == dflt()) return fill;
    return constant_of(block(id)->cattr[k]);
  }

  // The table, H - L + 1 entries; false when a case constant is the sentinel.
  bool fill_table(int32_t *table, int32_t fill, bool *uses_sentinel) const {
    const cattr *sw = b->cattr[b->n_cattr - 1];
    const uint32_t n = uint32_t(keys.high) - uint32_t(keys.low) + 1;
    for (uint32_t i = 1; i < b->n_succ; i++)
      if (b->succ[i] != dflt() && constant_for(b->succ[i], fill) == LDCTABLE_SENTINEL) return false;
    if (with_default && constant_of(block(dflt())->cattr[k]) == LDCTABLE_SENTINEL) return false;
    for (uint32_t i = 0; i < n; i++) table[i] = fill;
    if (sw->subop_h0 == 0) {
      for (uint32_t i = 0; i < n; i++) table[i] = constant_for(b->succ[i + 1], fill);
    } else {
      const auto *t = reinterpret_cast<const uint8_t *>(sw->second);
      for (uint32_t i = 1; i < b->n_succ; i++) {
        uint32_t at = uint32_t(bc_s32(t + 8 * uint64_t(i))) - uint32_t(keys.low);
        table[at] = constant_for(b->succ[i], fill);
      }
    }
    *uses_sentinel = false;
    if (!with_default)
      for (uint32_t i = 0; i < n; i++)
        if (table[i] == LDCTABLE_SENTINEL) *uses_sentinel = true;
    return true;
  }

  cattr *rec(unsigned opcode) { return switch_new_cattr(mi, opcode); }
  cattr *iconst(int32_t v) {
    cattr *c = rec(OPC_ICONST);
    c->constant = uint64_t(int64_t(v));
    return c;
  }
  cattr *iload(uint32_t t) {
    cattr *c = rec(OPC_ILOAD);
    c->subop_h0 = uint16_t(t);
    return c;
  }
  cattr *istore(uint32_t t) {
    cattr *c = rec(OPC_ISTORE);
    c->subop_h0 = uint16_t(t);
    return c;
  }
  cattr *icmp2(uint16_t cond, int32_t target) {
    cattr *c = rec(OPC_ICMP2);
    c->subop_h0 = cond;
    c->target = uint32_t(target);
    return c;
  }
  cattr *gotoR(int32_t r) {
    cattr *c = rec(OPC_GOTO);
    c->target = uint32_t(r);
    return c;
  }
  cattr *ldctable(int32_t *table, uint32_t n) {
    cattr *c = rec(OPC_LDCTABLE);
    cattr_set_kind(c, LDCTABLE_INT);
    c->target = reinterpret_cast<uint64_t>(table);
    c->subop_h0 = uint16_t(n);
    return c;
  }

  int run(uint32_t *changed, uint64_t *new_locals);
};

struct Code {
  cattr **t;
  uint32_t n;
  void put(cattr *c) { t[n++] = c; }
};

int Conversion::run(uint32_t *changed, uint64_t *new_locals) {
  const uint32_t n_succ = b->n_succ;
  const int32_t D = dflt();
  // The join block: the successor of the first body.
  int32_t first_body = -1;
  for (uint32_t i = 0; i < n_succ && first_body < 0; i++)
    if (b->succ[i] != D || with_default) first_body = b->succ[i];
  const bbattr *fb = block(first_body);
  const int32_t R = fb->succ[0];
  // Roles.
  int32_t P = -1, Q = -1;
  if (with_default) {
    int32_t x = -1;
    for (uint32_t i = 1; i < n_succ && x < 0; i++)
      if (b->succ[i] != D) x = b->succ[i];
    if (x < 0) return 1;
    P = D < x ? D : x;
    Q = D < x ? x : D;
  } else {
    if (D != R) return 1;
    for (uint32_t i = 1; i < n_succ && Q < 0; i++) {
      int32_t s = b->succ[i];
      if (s == D) continue;
      if (P < 0) P = s;
      else if (s != P) Q = s;
    }
    if (Q < 0) return 1;
    if (Q < P) {
      int32_t x = P;
      P = Q;
      Q = x;
    }
  }
  // The table.
  const uint32_t n_entries = uint32_t(keys.high) - uint32_t(keys.low) + 1;
  int32_t *table = wmem_array<int32_t>(mi, n_entries);
  const int32_t fill = with_default ? constant_of(block(D)->cattr[k]) : LDCTABLE_SENTINEL;
  bool sentinel = false;
  if (!fill_table(table, fill, &sentinel)) return 1;

  // The index local: the load just before the switch when it can serve, else a new local.
  const uint32_t nb = b->n_cattr;
  const cattr *before = nb >= 2 ? b->cattr[nb - 2] : nullptr;
  const bool reuse = keys.low == 0 && nb > 2 && op(before) == OPC_ILOAD &&
                     (with_default || !sentinel);
  if (!reuse) switch_assert_locals_covered(mi);
  const uint32_t t = reuse ? before->subop_h0 : mi->nlocals;
  const int32_t branch = with_default ? Q : R;

  // B: its records up to the switch, then the range check.
  Code nbc{wmem_array<cattr *>(mi, nb + 5), 0};
  for (uint32_t i = 0; i + 1 < nb; i++) nbc.put(b->cattr[i]);
  if (keys.low != 0) {
    nbc.put(iconst(keys.low));
    cattr *sub = rec(OPC_IOP2);
    sub->subop_h0 = AOP_SUB;
    nbc.put(sub);
    nbc.put(istore(t));
    nbc.put(iload(t));
    nbc.put(iconst(int32_t(uint32_t(keys.high) - uint32_t(keys.low))));
  } else if (reuse) {
    nbc.put(iconst(keys.high));
  } else {
    nbc.put(istore(t));
    nbc.put(iload(t));
    nbc.put(iconst(keys.high));
  }
  nbc.put(icmp2(SW_COND_GTU, branch));
  int32_t *b_succ = wmem_array<int32_t>(mi, 2);
  b_succ[0] = P;
  b_succ[1] = branch;

  // P and Q keep their own prefix (the records before the constant) and store part (those after
  // it): every body holds the same statement, and the records keep their reference chains.
  const bbattr *pb = block(P), *qb = block(Q);
  const uint32_t len = body_length(pb);
  auto prefix_of = [&](const bbattr *s, Code &c) {
    for (uint32_t i = 0; i < k; i++) c.put(s->cattr[i]);
  };
  auto store_of = [&](const bbattr *s, Code &c) {
    for (uint32_t i = k + 1; i < body_length(s); i++) c.put(s->cattr[i]);
  };
  auto prefix = [&](Code &c) { prefix_of(pb, c); };
  auto store = [&](Code &c) { store_of(pb, c); };
  Code pc{wmem_array<cattr *>(mi, len + 6), 0};
  Code qc{wmem_array<cattr *>(mi, len + 2), 0};
  int32_t *p_succ = nullptr;
  bool q_kept = true;
  if (with_default) {
    prefix(pc);
    pc.put(iload(t));
    pc.put(ldctable(table, n_entries));
    store(pc);
    pc.put(gotoR(R));
    prefix_of(qb, qc);
    qc.put(iconst(fill));
    store_of(qb, qc);
    qc.put(gotoR(R));
  } else if (!sentinel) {
    prefix(pc);
    pc.put(iload(t));
    pc.put(ldctable(table, n_entries));
    store(pc);
    q_kept = false;
  } else {
    pc.put(iload(t));
    pc.put(ldctable(table, n_entries));
    pc.put(istore(t));
    pc.put(iload(t));
    pc.put(iconst(LDCTABLE_SENTINEL));
    pc.put(icmp2(COND_EQ, R));
    p_succ = wmem_array<int32_t>(mi, 2);
    p_succ[0] = Q;
    p_succ[1] = R;
    prefix_of(qb, qc);
    qc.put(iload(t));
    store_of(qb, qc);
  }
  auto exact = [&](Code &c) {
    cattr **x = wmem_array<cattr *>(mi, c.n);
    std::memcpy(x, c.t, sizeof(cattr *) * c.n);
    return x;
  };
  cattr **bt = exact(nbc), **pt = exact(pc), **qt = q_kept ? exact(qc) : nullptr;
  // A mark per block id, for handling each successor once.
  auto *seen = static_cast<uint8_t *>(bb_table_alloc(mi->wmem_pass, mi->n_bb));
  std::memset(seen, 0, mi->n_bb);

  // Commit: nothing below allocates.
  bbattr *r = block(R);
  auto empty = [&](bbattr *s, bool pad) {
    mi->n_code -= s->n_cattr;
    s->n_cattr = 0;
    if (pad) {
      s->n_pred = 0;
      s->n_succ = 0;
      s->flags |= BB_DELETED;
      s->flags &= ~BB_SWITCH_TARGET;
    }
    r->n_pred--;
  };
  for (uint32_t i = 0; i < n_succ; i++) {
    const int32_t s = b->succ[i];
    if (!with_default && s == D) {
      r->n_pred--;  // B's edge to the join block goes
      continue;
    }
    if (seen[s]) continue;
    seen[s] = 1;
    bbattr *sb = block(s);
    if (s == P || s == Q) {
      empty(sb, s == Q && !q_kept);
      continue;
    }
    if (sb->n_cattr == 0 || (sb->flags & BB_DELETED)) continue;
    empty(sb, true);
  }
  mi->n_code += nbc.n - nb;
  b->cattr = bt;
  b->n_cattr = b->cattr_capacity = nbc.n;
  b->succ = b_succ;
  b->n_succ = 2;
  bbattr *p = block(P), *q = block(Q);
  p->cattr = pt;
  p->n_cattr = p->cattr_capacity = pc.n;
  mi->n_code += pc.n;
  p->flags &= ~BB_SWITCH_TARGET;
  p->n_pred = 1;
  if (p_succ) {
    p->succ = p_succ;
    p->n_succ = 2;
  }
  if (q_kept) {
    q->cattr = qt;
    q->n_cattr = q->cattr_capacity = qc.n;
    mi->n_code += qc.n;
    q->flags &= ~BB_SWITCH_TARGET;
    q->n_pred = 1;
  }
  r->n_pred += p_succ ? 3 : 2;
  mi->maxstack++;
  *changed = 1;
  if (!reuse && *new_locals < 1) *new_locals = 1;
  return 1;
}

}  // namespace

int is_same_cattr(const cattr *a, const cattr *b) {
  const unsigned o = op(a);
  if (o != op(b)) return 0;
  switch (o) {
    case OPC_ILOAD: case OPC_LLOAD: case OPC_FLOAD: case OPC_DLOAD: case OPC_ALOAD:
    case OPC_IGETSTATIC: case OPC_LGETSTATIC: case OPC_FGETSTATIC: case OPC_DGETSTATIC:
    case OPC_AGETSTATIC: case OPC_IOP2:
      return a->subop_h0 == b->subop_h0;
    case OPC_ICONST: case OPC_LCONST: case OPC_FCONST: case OPC_DCONST: case OPC_ACONST:
      return a->constant == b->constant;
    case OPC_IGETFIELD: case OPC_LGETFIELD: case OPC_FGETFIELD: case OPC_DGETFIELD:
    case OPC_AGETFIELD:
      return uint16_t(a->target) == uint16_t(b->target);
    case OPC_IALOAD: case OPC_LALOAD: case OPC_FALOAD: case OPC_DALOAD: case OPC_AALOAD:
      return 1;
    default:
      return 0;
  }
}

int is_same_constant_store_statement_pattern(cattr **body, uint32_t len, uint32_t allowed,
                                             uint32_t *pattern, uint32_t *k) {
  auto match = [&](uint32_t p, uint32_t at) {
    if (!(allowed & p)) return 0;
    *pattern = p;
    *k = at;
    return 1;
  };
  if (len == 2 && is_constant(op(body[0]))) {
    if (is_local_store(op(body[1]))) return match(PAT_LOCAL, 0);
    if (is_static_store(op(body[1]))) return match(PAT_STATIC, 0);
    return 0;
  }
  if (len == 3 && op(body[0]) == OPC_ALOAD && is_constant(op(body[1])) &&
      is_field_store(op(body[2])))
    return match(PAT_FIELD, 1);
  if (len == 4 && op(body[0]) == OPC_ALOAD && is_constant(op(body[2])) &&
      is_array_store(op(body[3]))) {
    if (op(body[1]) == OPC_ICONST) return match(PAT_ELEMENT_CONST, 2);
    if (op(body[1]) == OPC_ILOAD) return match(PAT_ELEMENT_LOCAL, 2);
  }
  return 0;
}

int is_same_constant_store_statement(cattr **first, cattr **body, uint32_t k, uint32_t len,
                                     uint32_t pattern) {
  (void)len;
  const cattr *fs = first[k + 1], *bs = body[k + 1];
  switch (pattern) {
    case PAT_LOCAL:
      return op(fs) == op(bs) && fs->subop_h0 == bs->subop_h0;
    case PAT_STATIC:
      return same_field(fs, bs, true);
    case PAT_FIELD:
      return is_same_cattr(first[0], body[0]) && same_field(fs, bs, false);
    case PAT_ELEMENT_CONST:
    case PAT_ELEMENT_LOCAL:
      return is_same_cattr(first[0], body[0]) && is_same_cattr(first[1], body[1]) &&
             op(fs) == op(bs) && fs->subop_h0 == bs->subop_h0;
    default:
      return 0;
  }
}

int is_suitable_for_constant_array_transformation(minfo *mi, bbattr *b, uint32_t *k,
                                                  uint32_t *with_default) {
  const int32_t D = b->succ[0];
  cattr **first = nullptr;
  uint32_t first_len = 0, first_pattern = 0, first_k = 0;
  int32_t join = -1;
  for (uint32_t j = 0; j < b->n_succ; j++) {
    const bbattr *s = mi->bbattr[b->succ[j]];
    if (s->mb != b->mb) return 0;
    if (b->succ[j] == D && !(s->flags & BB_SWITCH_TARGET)) {
      *with_default = 0;
      continue;
    }
    if (s->n_succ != 1 || s->n_cattr <= 1) return 0;
    const uint32_t len = body_length(s);
    if (len <= 1) return 0;
    uint32_t pattern = 0, at = 0;
    if (!is_same_constant_store_statement_pattern(s->cattr, len, first ? first_pattern : PAT_ALL,
                                                  &pattern, &at))
      return 0;
    if (op(s->cattr[at]) != OPC_ICONST) return 0;
    if (!first) {
      first = s->cattr;
      first_len = len;
      first_pattern = pattern;
      first_k = at;
      join = s->succ[0];
      continue;
    }
    if (!is_same_constant_store_statement(first, s->cattr, first_k, first_len, pattern)) return 0;
    if (s->succ[0] != join) return 0;
  }
  if (!first) return 0;
  *k = first_k;
  return 1;
}

int do_constant_array_transformation_with_default(minfo *mi, bbattr *b, uint32_t k, int32_t high,
                                                  int32_t low, uint32_t *changed,
                                                  uint64_t *new_locals) {
  Conversion c{mi, b, k, {low, high}, true};
  return c.run(changed, new_locals);
}

int do_constant_array_transformation_without_default(minfo *mi, bbattr *b, uint32_t k,
                                                     int32_t high, int32_t low, uint32_t *changed,
                                                     uint64_t *new_locals) {
  Conversion c{mi, b, k, {low, high}, false};
  return c.run(changed, new_locals);
}

int switch_to_ldctable_conversion(minfo *mi, bbattr *b, uint32_t *changed, ideom_statistics *stats) {
  // 1. How many of B's successor entries name each block.
  auto *entries = static_cast<uint32_t *>(bb_table_alloc(mi->wmem_pass, sizeof(uint32_t) * mi->n_bb));
  std::memset(entries, 0, sizeof(uint32_t) * mi->n_bb);
  for (uint32_t i = 0; i < b->n_succ; i++) entries[b->succ[i]]++;
  // 2. Marks, and whether the switch and its successors lie outside try regions.
  bool ok = !(b->flags & BB_IN_TRY);
  for (uint32_t i = 0; i < b->n_succ; i++) {
    bbattr *s = mi->bbattr[b->succ[i]];
    if (s->flags & BB_IN_TRY) ok = false;
    if (s->n_pred == entries[s->id]) s->flags |= BB_SWITCH_TARGET;
    else if (b->succ[i] != b->succ[0]) ok = false;
  }
  // 3.
  if (optionsSet[0] && queryOption("NLDCTABLE")) return 1;
  if (!ok || b->n_succ < 10) return 1;
  const Keys keys = switch_keys(b);
  const uint32_t range = uint32_t(keys.high) - uint32_t(keys.low);
  if (range > 998) return 1;
  if ((100 * int32_t(b->n_succ)) / int32_t(range + 1) <= 19) return 1;
  // 4.
  uint32_t k = 0, with_default = 1;
  if (!is_suitable_for_constant_array_transformation(mi, b, &k, &with_default)) return 1;
  // 5.
  uint64_t new_locals = 0;
  int r = with_default
              ? do_constant_array_transformation_with_default(mi, b, k, keys.high, keys.low, changed,
                                                              &new_locals)
              : do_constant_array_transformation_without_default(mi, b, k, keys.high, keys.low,
                                                                 changed, &new_locals);
  if (*changed && stats) {
    stats->conversions++;
    if (new_locals && stats->locals_added < new_locals) stats->locals_added = uint16_t(new_locals);
  }
  return r == 0 ? 0 : 1;
}
