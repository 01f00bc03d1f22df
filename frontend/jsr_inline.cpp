// Subroutine inlining. Each call site (top-level or nested) gets a private copy of the blocks of
// the subroutine it calls; the call becomes a jump to the copy and each ret that returns to the
// site a jump to its return point. The copies are numbered after the last original block; the
// exit pad stands aside under the placeholder id -666 meanwhile and takes the last id at the end.
#include "frontend/jsr_inline.h"

#include <cstring>

#include "bbattr.h"
#include "frontend/blockgraph.h"
#include "frontend/translate.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "opcodes.h"
#include "vmrecords.h"

namespace {

// Copies are numbered from the last original id upward, so the first one takes the id the exit pad
// had. A negative id keeps edges to the exit apart from edges to that copy until recount writes
// the final one.
constexpr int32_t EXIT_PLACEHOLDER = -666;
constexpr uint32_t BB_DELETED_FLAG = 0x2000;
constexpr uint32_t BB2_XFER_MARK = 0x2000;

struct block_node {
  bbattr *block;
  block_node *next;
};
struct ret_node {
  uint32_t local;
  bbattr *block;
  ret_node *next;
};

// The state of one call of inline_jsr.
thread_local w_pool_ctrl *wsid_local;
thread_local int32_t newbbindex;
// Kept from the highest id down to the lowest: a new copy goes to the head, and one that must
// follow another is inserted just before it in the list. The renumbering in create_basic_block
// relies on this order.
thread_local block_node *newbbs;
thread_local ret_node *rets;
thread_local uint32_t n_orig;          // block count on entry
thread_local bbattr *exit_pad;
thread_local uint64_t *rewritten_sites;  // call-site blocks rewritten by the top-level loop

// Change in stack slots made by one code attribute. 127 marks codes without a fixed change;
// inline_jsr_recursive has its own case for each of them, so the value is not added to a depth
// there. A new code of that sort needs a case too.
constexpr int16_t depth_change(unsigned op) {
  switch (op) {
    case OPC_LASTORE: case OPC_DASTORE: return -4;
    case OPC_IASTORE: case OPC_LCMP2: case OPC_FASTORE: case OPC_DCMP2: case OPC_AASTORE:
    case OPC_LPUTFIELD: case OPC_DPUTFIELD: return -3;
    case OPC_ICMP2: case OPC_LSTORE: case OPC_LOP2: case OPC_DSTORE: case OPC_DOP2:
    case OPC_ACMP2: case OPC_LRETURN: case OPC_DRETURN: case OPC_IPUTFIELD: case OPC_FPUTFIELD:
    case OPC_APUTFIELD: case OPC_LPUTSTATIC: case OPC_DPUTSTATIC: case OPC_POP2: return -2;
    case OPC_ISTORE: case OPC_IOP2: case OPC_IALOAD: case OPC_ICMP1: case OPC_LOP15:
    case OPC_FSTORE: case OPC_FOP2: case OPC_FALOAD: case OPC_FCMP2: case OPC_ASTORE:
    case OPC_ACMP1: case OPC_AALOAD: case OPC_IRETURN: case OPC_FRETURN: case OPC_ARETURN:
    case OPC_SWITCH: case OPC_MONITOR: case OPC_IPUTSTATIC: case OPC_FPUTSTATIC:
    case OPC_APUTSTATIC: case OPC_L2I: case OPC_L2F: case OPC_D2I: case OPC_D2F: case OPC_POP:
    case OPC_ATHROW: return -1;
    case OPC_ILOAD: case OPC_ICONST: case OPC_FLOAD: case OPC_FCONST: case OPC_ALOAD:
    case OPC_ACONST: case OPC_NEW: case OPC_LGETFIELD: case OPC_DGETFIELD: case OPC_IGETSTATIC:
    case OPC_FGETSTATIC: case OPC_AGETSTATIC: case OPC_I2L: case OPC_I2D: case OPC_F2L:
    case OPC_F2D: case OPC_DUP: case OPC_DUPX1: case OPC_DUPX2: case OPC_SCONST: case OPC_JSR:
      return 1;
    case OPC_LLOAD: case OPC_LCONST: case OPC_DLOAD: case OPC_DCONST: case OPC_LGETSTATIC:
    case OPC_DGETSTATIC: case OPC_DUP2: case OPC_DUP2X1: case OPC_DUP2X2: return 2;
    case OPC_OTHERS: case OPC_IINVOKE: case OPC_LINVOKE: case OPC_FINVOKE: case OPC_DINVOKE:
    case OPC_AINVOKE: case OPC_VINVOKE: case OPC_ANYINVOKE: case OPC_MULTIANEWARRAY:
    case OPC_POPN: case OPC_EADDR: case OPC_ELOAD: case OPC_ESTORE: case OPC_EALOAD:
    case OPC_EASTORE: case OPC_STLD: case OPC_LDCTABLE: case OPC_MEMSET: return 127;
    default: return 0;
  }
}

struct depth_table {
  int16_t v[118];
  constexpr depth_table() : v() {
    for (unsigned i = 0; i < 118; i++) v[i] = depth_change(i);
  }
};
constexpr depth_table kDepth;

bool bit(const uint64_t *s, uint32_t i) { return (s[i >> 6] >> (i & 63)) & 1; }
void set_bit(uint64_t *s, uint32_t i) { s[i >> 6] |= 1ull << (i & 63); }
void clear_bit(uint64_t *s, uint32_t i) { s[i >> 6] &= ~(1ull << (i & 63)); }

cattr *last_of(const bbattr *b) { return b->n_cattr ? b->cattr[b->n_cattr - 1] : nullptr; }
bool is_ret(const cattr *c) {
  return c && cattr_opcode(c) == OPC_OTHERS && cattr_kind(c) == OTHERS_RET;
}
// These codes hold a block id in target that has to follow the copies. OPC_JSR holds one as well
// but is left out on purpose: the nested case in inline_jsr_recursive reads it as an original
// block number and then replaces it itself.
bool is_branch(unsigned op) {
  return op == OPC_ICMP1 || op == OPC_ICMP2 || op == OPC_LCMP2 || op == OPC_FCMP2 ||
         op == OPC_DCMP2 || op == OPC_ACMP1 || op == OPC_ACMP2 || op == OPC_GOTO;
}
bool can_fall_through(const cattr *c) {
  if (!c) return true;
  unsigned op = cattr_opcode(c);
  return op != OPC_SWITCH && op != OPC_GOTO && op != OPC_JSR && op != OPC_CHA_PATCH;
}
bool is_exit(int32_t s) { return s == EXIT_PLACEHOLDER || s == int32_t(n_orig - 1); }

void *alloc(w_pool_ctrl *pool, uint64_t size) {
  void *p = jit_wmem_alloc(0, pool, size);
  if (p) std::memset(p, 0, size);
  return p;
}

// Changes the code attribute only. The edge list is separate, so each caller also sets succ[0] to
// the same id; the two must stay in step.
void make_goto(cattr *c, int32_t target) {
  c->word0 = (c->word0 & ~(CA_OPCODE_MASK | CA_KIND_MASK)) | OPC_GOTO;
  c->target = uint64_t(int64_t(target));
  c->subop = 0;
}

// Kind 2 means the entry begins by taking the return address off the stack, so the copy can
// usually drop that code. Kind 1 means the address is used later, and the copy must begin by
// pushing a null constant in its place.
int subroutine_kind(const bbattr *s) {
  const cattr *first = s->n_cattr ? s->cattr[0] : nullptr;
  unsigned op = first ? cattr_opcode(first) : unsigned(OPC_OTHERS);
  return (op == OPC_ASTORE || op == OPC_POP) ? 2 : 1;
}

// A double-ended work list of {source id, stack count}.
struct work_list {
  // The arrays have 2n + 2 entries and both ends start at n + 1, leaving room to grow in either
  // direction. A source block is queued only when its copy is made, so at most n entries are ever
  // added and neither end can run off the arrays.
  uint32_t *id;
  int32_t *depth;
  uint32_t head, tail;
  bool empty() const { return head == tail; }
};

struct instance {
  minfo *mi;
  bbattr **map;
  work_list work;
  bbattr *k;  // the copy whose successors are being filled
};

bbattr *get_or_create_basic_block(instance &in, uint32_t s, int32_t d, bool following) {
  bbattr **map = in.map;
  if (map[s]) {
    // An existing copy that must follow its predecessor can only do so when it already does.
    if (following && map[s]->id != in.k->id + 1) return nullptr;
    map[s]->n_pred++;
    return map[s];
  }
  bbattr *c = create_basic_block(in.mi, in.mi->bbattr[s], 0, map, following);
  if (!c) return nullptr;
  map[s] = c;
  work_list &w = in.work;
  // A fall-through successor goes to the front and is handled next, which lays out the whole chain
  // before the blocks waiting at the back.
  if (following) {
    w.head--;
    w.id[w.head] = s;
    w.depth[w.head] = d;
  } else {
    w.id[w.tail] = s;
    w.depth[w.tail] = d;
    w.tail++;
  }
  return c;
}

int addSuccessors(instance &in, bbattr *src, bbattr *k, int32_t d) {
  in.k = k;
  bool falls = can_fall_through(last_of(src));
  for (uint32_t i = 0; i < src->n_succ; i++) {
    int32_t s = src->succ[i];
    if (is_exit(s)) {
      k->succ[i] = EXIT_PLACEHOLDER;
      continue;
    }
    if (s < 0 || uint32_t(s) >= n_orig) return -1;
    bbattr *c = get_or_create_basic_block(in, uint32_t(s), d, i == 0 && falls);
    if (!c) return -1;
    k->succ[i] = int32_t(c->id);
  }
  // A block in a try region makes the attempt fail, even though its successors have been copied by
  // now.
  return (src->flags & BB_IN_TRY) ? -1 : 0;
}

// Frees the walk's own pool and forgets its lists.
void end_walk();

}  // namespace

const int16_t operand_stack_depth_change[118] = {
#define R8(i) kDepth.v[i], kDepth.v[i + 1], kDepth.v[i + 2], kDepth.v[i + 3], kDepth.v[i + 4], \
              kDepth.v[i + 5], kDepth.v[i + 6], kDepth.v[i + 7]
    R8(0),  R8(8),  R8(16), R8(24), R8(32), R8(40), R8(48), R8(56), R8(64), R8(72),
    R8(80), R8(88), R8(96), R8(104), kDepth.v[112], kDepth.v[113], kDepth.v[114],
    kDepth.v[115], kDepth.v[116], kDepth.v[117]
#undef R8
};

void update_branch_target(cattr *last, int32_t old_id, int32_t new_id) {
  if (last && is_branch(cattr_opcode(last)) && int64_t(last->target) == old_id)
    last->target = uint64_t(int64_t(new_id));
}

void update_branch_targets(cattr *last, bbattr **map) {
  if (!last || !is_branch(cattr_opcode(last))) return;
  // Needs addSuccessors to have run first, as that enters the successors' copies in the map. A
  // target without a copy keeps its id.
  int64_t t = int64_t(last->target);
  if (t >= 0 && uint64_t(t) < n_orig && map[t]) last->target = map[t]->id;
}

void renumber_bb(minfo *, uint32_t id) {
  // Only references held by copies are moved. An original block refers to a copy only as the entry
  // of its call site, and that entry has the lowest id of everything copied for the site, so later
  // insertions do not shift it.
  for (block_node *n = newbbs; n; n = n->next) {
    bbattr *b = n->block;
    for (uint32_t i = 0; i < b->n_succ; i++)
      if (b->succ[i] == int32_t(id - 1)) b->succ[i] = int32_t(id);
    update_branch_target(last_of(b), int32_t(id - 1), int32_t(id));
  }
}

bbattr *create_basic_block(minfo *mi, bbattr *src, int kind, bbattr **map, bool following) {
  // The copies must leave a table within the block limit (the new id, the exit pad after it):
  // past it the attempt ends as exhausted memory does, and the method stays interpreted.
  const uint64_t table = uint64_t(newbbindex) + 3;
  if (table > jit_bb_table_limit) {
    end_walk();
    check_bb_table_limit(mi, table);
  }
  uint32_t id = uint32_t(++newbbindex);
  auto *b = static_cast<bbattr *>(alloc(mi->wmem, sizeof(bbattr)));
  *b = *src;
  b->n_pred = 1;
  b->id = id;
  b->flags &= ~BB_JSR_ENTRY;
  b->succ = static_cast<int32_t *>(alloc(mi->wmem, sizeof(int32_t) * (src->n_succ + 1)));

  uint32_t skip = 0, lead = 0;
  // With five codes in the source, kind 0 gives five, kind 1 gives six with the null constant in
  // front, and kind 2 gives four without the leading store or pop. If that store or pop is the
  // only code, it is kept and the constant is put before it, so the copy is not empty.
  if (kind == 2 && src->n_cattr > 1) skip = 1;
  else if (kind == 1 || kind == 2) lead = 1;
  uint32_t n = src->n_cattr - skip + lead;
  auto *arr = static_cast<cattr *>(alloc(mi->wmem, sizeof(cattr) * (n ? n : 1)));
  auto **tab = static_cast<cattr **>(alloc(mi->wmem, sizeof(cattr *) * (n ? n : 1)));
  uint32_t k = 0;
  if (lead) {
    cattr &c = arr[k];
    c.word0 = OPC_ACONST;
    c.constant = 0;
    c.cflags = CF_CONST_OPERAND;
    c.pc = src->n_cattr ? src->cattr[0]->pc : -1;
    for (opnd &o : c.slot) o.reg = OPND_REG_NONE;
    tab[k] = &arr[k];
    k++;
  }
  for (uint32_t i = skip; i < src->n_cattr; i++, k++) {
    // Copied by value, because the last code of the copy is rewritten later while the source must
    // stay intact for copies made for other sites.
    arr[k] = *src->cattr[i];
    tab[k] = &arr[k];
  }
  b->cattr = tab;
  b->n_cattr = n;
  b->cattr_capacity = n;
  cattr *last = last_of(b);
  if (last && cattr_opcode(last) == OPC_SWITCH) mi->n_switch_targets += b->n_succ;
  mi->n_code += n;

  auto *node = static_cast<block_node *>(alloc(wsid_local, sizeof(block_node)));
  node->block = b;
  if (!following) {
    node->next = newbbs;
    newbbs = node;
    return b;
  }
  // Place the copy right after the copy P of the source's layout predecessor.
  bbattr *p = (map && src->id >= 1) ? map[src->id - 1] : nullptr;
  if (!p) return nullptr;
  block_node **at = &newbbs;
  while (*at && (*at)->block != p) at = &(*at)->next;
  if (!*at) return nullptr;
  // Every copy newer than P moves up by one id, highest first.
  for (uint32_t i = id; i > p->id + 1; i--) {
    for (block_node *q = newbbs; q != *at; q = q->next)
      if (q->block->id == i - 1) q->block->id = i;
    renumber_bb(mi, i);
  }
  // With P at 12 and copies at 13 and 14, the new block first has 15; the loop turns 14 into 15
  // and 13 into 14, which frees 13 for it. Going upward instead would give two blocks the id 14
  // and merge the references to them.
  b->id = p->id + 1;
  node->next = *at;
  *at = node;
  return b;
}

int inline_jsr_recursive(minfo *mi, bbattr *s, bbattr *c, bbattr *r, uint64_t *entry_set) {
  // The set holds the subroutines now being copied, so meeting one again means recursion and ends
  // the attempt. The bit is cleared on success, which lets another site inline the same
  // subroutine.
  if (bit(entry_set, s->id)) return -1;
  set_bit(entry_set, s->id);
  uint32_t n = n_orig;
  instance in{mi, nullptr, {}, nullptr};
  in.map = static_cast<bbattr **>(alloc(wsid_local, sizeof(bbattr *) * n));
  in.work.id = static_cast<uint32_t *>(alloc(wsid_local, sizeof(uint32_t) * (2 * n + 2)));
  in.work.depth = static_cast<int32_t *>(alloc(wsid_local, sizeof(int32_t) * (2 * n + 2)));
  in.work.head = in.work.tail = n + 1;
  in.map[s->id] = c;
  in.work.id[in.work.tail] = s->id;
  in.work.depth[in.work.tail++] = -1;

  // ra is -1 while the return address is still tracked on the stack, the number of the local once
  // it is stored, and -2 when tracking ended without a store. d counts the slots above the
  // address; it starts at -1 because the null constant that leads a kind 1 copy raises it to 0.
  int64_t ra = -1;
  if (s->n_cattr) {
    unsigned op = cattr_opcode(s->cattr[0]);
    if (op == OPC_ASTORE) ra = s->cattr[0]->subop_h0;
    else if (op == OPC_POP) ra = -2;
  }

  while (!in.work.empty()) {
    uint32_t bid = in.work.id[in.work.head];
    int32_t d = in.work.depth[in.work.head++];
    bbattr *src = mi->bbattr[bid];
    bbattr *k = in.map[bid];
    // A call site already turned into a jump to a copy cannot be copied again.
    if (bit(rewritten_sites, bid)) return -1;
    if (ra == -1) {
      bool ended = false;
      for (uint32_t i = 0; i < k->n_cattr && !ended; i++) {
        cattr *a = k->cattr[i];
        unsigned op = cattr_opcode(a);
        uint32_t args = a->subop_h1 & 0xff;
        switch (op) {
          case OPC_ASTORE:
            if (d == 0) {
              // Blocks still waiting were reached on paths that have not stored the address, and
              // the single ra could not describe them, so the attempt fails.
              if (!in.work.empty()) return -1;
              ra = a->subop_h0;
              ended = true;
            } else {
              d--;
            }
            break;
          case OPC_IINVOKE: case OPC_FINVOKE: case OPC_AINVOKE: d += 1 - int32_t(args); break;
          case OPC_LINVOKE: case OPC_DINVOKE: d += 2 - int32_t(args); break;
          case OPC_VINVOKE: d -= int32_t(args); break;
          case OPC_MULTIANEWARRAY: d += 1 - int32_t(a->subop_h1); break;
          case OPC_DUP: d = d == 0 ? -1 : d + 1; break;
          case OPC_DUP2: d = d <= 1 ? -1 : d + 2; break;
          // With one slot above the address, dup_x1 turns address, v into v, address, v: there is
          // still one slot above it, so d stays 1. At d = 0 the address itself would be
          // duplicated, which ends the tracking.
          case OPC_DUPX1: d = d == 0 ? -1 : d == 1 ? d : d + 1; break;
          case OPC_DUP2X1: d = d <= 1 ? -1 : d == 2 ? d : d + 2; break;
          case OPC_DUPX2: d = d == 0 ? -1 : d <= 2 ? d : d + 1; break;
          case OPC_DUP2X2: d = d <= 1 ? -1 : d <= 3 ? d : d + 2; break;
          // With one value above the address, swap brings the address to the top: d goes from 1 to
          // 0, and an astore that follows directly is recognised as storing it.
          case OPC_SWAP: d = d == 0 ? 1 : d == 1 ? 0 : d; break;
          case OPC_OTHERS:
            if (cattr_kind(a) == OTHERS_RET) ended = true;
            break;
          case OPC_ANYINVOKE: case OPC_JSR: case OPC_POPN: case OPC_EADDR: case OPC_ELOAD:
          case OPC_ESTORE: case OPC_EALOAD: case OPC_EASTORE: case OPC_STLD: case OPC_LDCTABLE:
          case OPC_MEMSET:
            return -1;
          default:
            if (op < 118) d += operand_stack_depth_change[op];
            break;
        }
        if (!ended && d < 0) {
          ra = -2;  // the return address has been consumed
          ended = true;
        }
      }
      if (!ended) {
        if (addSuccessors(in, src, k, d) != 0) return -1;
        update_branch_targets(last_of(k), in.map);
        continue;
      }
    }
    if (addSuccessors(in, src, k, d) != 0) return -1;
    cattr *last = last_of(k);
    if (is_ret(last)) {
      // A ret through the local holding this subroutine's address returns to r. One through
      // another local may belong to an enclosing subroutine, so it is put on rets. The node keeps
      // the block pointer, which stays valid when ids shift.
      if (int64_t(last->subop_h0) == ra) {
        make_goto(last, int32_t(r->id));
        k->succ[0] = int32_t(r->id);
      } else {
        auto *rn = static_cast<ret_node *>(alloc(wsid_local, sizeof(ret_node)));
        *rn = ret_node{last->subop_h0, k, rets};
        rets = rn;
      }
    } else if (last && cattr_opcode(last) == OPC_JSR) {
      uint32_t r2 = bid + 1;
      int64_t s2 = int64_t(last->target);
      // Execution resumes at the next original block after the call, which must exist before the
      // exit pad.
      if (r2 >= n - 1 || s2 <= 0 || uint64_t(s2) >= n - 1) return -1;
      bbattr *s2b = mi->bbattr[s2];
      int kind = subroutine_kind(s2b);
      bbattr *c2 = create_basic_block(mi, s2b, kind, nullptr, false);
      make_goto(last, int32_t(c2->id));
      bbattr *rp = in.map[r2];
      if (!rp) return -1;
      k->succ[0] = int32_t(c2->id);
      s2b->n_pred = 0;
      cattr *l2 = last_of(c2);
      // A subroutine of one block that stores the address and returns through the same local needs
      // no walk; its ret becomes a jump straight to the return block's copy.
      if (kind == 2 && is_ret(l2) && cattr_opcode(s2b->cattr[0]) == OPC_ASTORE &&
          l2->subop_h0 == s2b->cattr[0]->subop_h0) {
        make_goto(l2, int32_t(rp->id));
        c2->succ[0] = int32_t(rp->id);
      } else {
        if (inline_jsr_recursive(mi, s2b, c2, rp, entry_set) != 0) return -1;
        // The nested copy may leave this subroutine directly. If this level keeps its address in
        // local 3 and the inner one in local 4, a ret 3 found inside the inner copy is patched
        // here to go to r; rets through other locals stay listed for the levels further out.
        for (ret_node **p = &rets; *p;) {
          if (int64_t((*p)->local) == ra) {
            bbattr *rb = (*p)->block;
            make_goto(last_of(rb), int32_t(r->id));
            rb->succ[0] = int32_t(r->id);
            *p = (*p)->next;
          } else {
            p = &(*p)->next;
          }
        }
      }
    } else {
      update_branch_targets(last, in.map);
    }
  }

  // The interpreter must not enter the method inside a subroutine copy.
  if (mi->flags & MI_XFER) {
    bbattr *entry = mi->bbattr[0];
    for (uint32_t i = 0; i < entry->n_succ; i++) {
      // The entry pad may hold successors as negated ids, hence the absolute value. Setting
      // MI_GAVE_UP below also keeps give_up from asking for a retry without inlining.
      int32_t v = entry->succ[i] < 0 ? -entry->succ[i] : entry->succ[i];
      if (v <= 0 || uint32_t(v) >= n) continue;
      bbattr *x = mi->bbattr[v];
      if (!(x->flags2 & BB2_XFER_MARK)) continue;
      if (x->n_succ && x->succ[0] >= 0 && uint32_t(x->succ[0]) < n && in.map[x->succ[0]]) {
        mi->flags |= MI_GAVE_UP;
        return -1;
      }
    }
  }
  clear_bit(entry_set, s->id);
  return 0;
}

namespace {

bool is_load_library0(const MethodBlock *mb) {
  const char *cn = mb && mb->clazz ? mb->clazz->name : nullptr;
  const char *mn = mb ? mb->name : nullptr;
  if (!cn || !mn || !mb->signature) return false;
  // Single characters are compared first to reject most names cheaply; the length tests keep the
  // indexes 10 and 4 inside the strings.
  if (cn[0] != 'j' || std::strlen(cn) < 11 || cn[10] != 'C') return false;
  if (mn[0] != 'l' || std::strlen(mn) < 5 || mn[4] != 'L') return false;
  return std::strcmp(cn, "java/lang/ClassLoader") == 0 && std::strcmp(mn, "loadLibrary0") == 0 &&
         std::strcmp(mb->signature, "(Ljava/lang/Class;Ljava/io/File;)Z") == 0;
}

void end_walk() {
  // The lists and bit sets live in this pool and the pointers are thread-local, so they are
  // cleared to keep a later call on the thread from following freed memory.
  if (wsid_local) jit_wmem_free(wsid_local);
  wsid_local = nullptr;
  newbbs = nullptr;
  rets = nullptr;
  rewritten_sites = nullptr;
}

int give_up(minfo *mi, bool retry) {
  end_walk();
  // The option set here is the one inline_jsr tests on entry, so a further attempt with the same
  // options leaves the subroutines as they are.
  if (retry && !(mi->flags & MI_GAVE_UP)) {
    mi->flags |= MI_RETRY_NOJSRINLINE;
    if (mi->crinfo) mi->crinfo->options[1] |= OPT1_NINLINEJSR;
  }
  return 1;
}

// Predecessor counts from the edges as they are now; the exit pad's list of predecessors.
void recount(minfo *mi) {
  uint32_t n = mi->n_bb;
  for (uint32_t i = 1; i < n; i++) mi->bbattr[i]->n_pred = 0;
  // Deleted blocks name no block, except that one marked with an exit link stays on the exit
  // pad's list.
  auto live = [](const bbattr *b) { return !(b->flags & BB_DELETED_FLAG); };
  // An upper bound for the list: exit edges of deleted blocks are counted here, but entered below
  // only if the block has an exit link.
  uint32_t to_exit = 0;
  for (uint32_t i = 0; i + 1 < n; i++) {
    bbattr *b = mi->bbattr[i];
    for (uint32_t k = 0; k < b->n_succ; k++) {
      int32_t s = b->succ[k];
      if (s == EXIT_PLACEHOLDER) to_exit++;
      else if (live(b) && s > 0 && uint32_t(s) < n - 1) mi->bbattr[s]->n_pred++;
    }
  }
  bbattr *exit = mi->bbattr[n - 1];
  auto *list = static_cast<int32_t *>(alloc(mi->wmem, sizeof(int32_t) * (to_exit + 1)));
  uint32_t m = 0;
  for (uint32_t i = 0; i + 1 < n; i++) {
    bbattr *b = mi->bbattr[i];
    for (uint32_t k = 0; k < b->n_succ; k++)
      if (b->succ[k] == EXIT_PLACEHOLDER) {
        b->succ[k] = int32_t(n - 1);
        if (live(b) || b->exit_link) list[m++] = int32_t(i);
      }
  }
  exit->succ = list;
  exit->n_succ = m;
  exit->n_pred = m;
}

}  // namespace

int inline_jsr(minfo *mi, w_pool_ctrl *) {
  if (mi->crinfo && (mi->crinfo->options[1] & OPT1_NINLINEJSR)) return 0;
  if (is_load_library0(mi->mb)) return 0;
  wsid_local = jit_wmem_init(4096);
  if (!wsid_local) return 1;
  uint32_t n = mi->n_bb;
  n_orig = n;
  newbbindex = int32_t(n) - 2;
  newbbs = nullptr;
  rets = nullptr;
  exit_pad = mi->bbattr[n - 1];
  exit_pad->id = uint32_t(EXIT_PLACEHOLDER);
  uint32_t words = (n + 63) / 64;
  rewritten_sites = static_cast<uint64_t *>(alloc(wsid_local, 8ull * words));
  uint64_t *entry_set = nullptr;

  for (uint32_t i = 1; i + 1 < n; i++) {
    bbattr *b = mi->bbattr[i];
    if ((b->flags & BB_DELETED_FLAG) || (b->flags2 & BB2_XFER_MARK)) continue;
    // Must precede the rewriting of the call below: the first copy gets id n - 1, and an edge to
    // it would otherwise look like an edge to the exit.
    for (uint32_t k = 0; k < b->n_succ; k++)
      if (b->succ[k] == int32_t(n - 1)) b->succ[k] = EXIT_PLACEHOLDER;
    cattr *last = last_of(b);
    if (!last || cattr_opcode(last) != OPC_JSR) continue;
    // The block after the call is its return point; here that would be the exit pad.
    if (i == n - 2) return give_up(mi, true);
    bbattr *r = mi->bbattr[i + 1];
    int64_t st = int64_t(last->target);
    if (st <= 0 || uint64_t(st) >= n - 1) return give_up(mi, true);
    bbattr *s = mi->bbattr[st];
    int kind = subroutine_kind(s);
    bbattr *c = create_basic_block(mi, s, kind, nullptr, false);
    make_goto(last, int32_t(c->id));
    b->succ[0] = int32_t(c->id);
    set_bit(rewritten_sites, i);
    s->n_pred = 0;
    cattr *cl = last_of(c);
    // No subroutine encloses a top-level site, so a ret ending the entry block is taken as the
    // return to this site without comparing locals, unlike in the nested case.
    if (is_ret(cl)) {
      make_goto(cl, int32_t(r->id));
      c->n_succ = 1;
      c->succ[0] = int32_t(r->id);
      continue;
    }
    rets = nullptr;
    if (!entry_set) entry_set = static_cast<uint64_t *>(alloc(wsid_local, 8ull * words));
    if (inline_jsr_recursive(mi, s, c, r, entry_set) != 0) return give_up(mi, true);
  }

  if (newbbs) {
    // From ten blocks and three copies, newbbindex ends at 11 and count is 13: originals at 0 to
    // 8, copies at 9 to 11, the exit pad at 12. The old depth-first order does not cover the
    // copies, so it is emptied.
    uint32_t count = uint32_t(newbbindex) + 2;
    auto **table = static_cast<bbattr **>(alloc(mi->wmem, sizeof(bbattr *) * count));
    for (uint32_t i = 0; i + 1 < n; i++) table[i] = mi->bbattr[i];
    for (block_node *p = newbbs; p; p = p->next) table[p->block->id] = p->block;
    table[count - 1] = exit_pad;
    mi->bbattr = table;
    mi->n_bb = mi->bb_capacity = count;
    mi->dfs = static_cast<uint32_t *>(alloc(mi->wmem, sizeof(uint32_t) * count));
    mi->n_dfs = 0;
  }
  // n_bb must be final by now, as recount turns the placeholder edges into this id.
  exit_pad->id = mi->n_bb - 1;
  recount(mi);
  // The subroutine entries no longer hang off the entry pad.
  bbattr *entry = mi->bbattr[0];
  uint32_t from = 0;
  while (from < entry->n_succ && entry->succ[from] > 0) from++;
  uint32_t to = from;
  while (to < entry->n_succ && entry->succ[to] <= 0) to++;
  if (to > from) {
    // Closes the gap left by the run of non-positive entries: {1, -5, -8, 12} has from = 1 and to
    // = 3 and becomes {1, 12}.
    std::memmove(entry->succ + from, entry->succ + to, sizeof(int32_t) * (entry->n_succ - to));
    entry->n_succ -= to - from;
  }
  mi->n_jsr = 0;
  end_walk();
  return 0;
}
