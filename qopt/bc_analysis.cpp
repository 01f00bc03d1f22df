// The control-flow graph of a method's bytecode (qopt/bc_analysis.h), built in seven steps:
// block boundaries, blocks, successors, predecessors, try regions, subroutine return edges and
// operand-stack depths. Every step answers 1 when the code cannot be analysed, and the build then
// gives back everything it took.
//
// The code may come from a class that was never verified: every branch and switch target must lie
// inside the code, switch tables are sized in 64 bits, the try-region tables are sized in 64 bits
// and never asked for beyond the memory manager's largest request, and a subroutine shape that the
// return edges cannot describe (two ret blocks of one subroutine, one ret block reached from two
// subroutines, a ret to an outer subroutine's address) fails the build rather than losing paths.
#include "qopt/bc_analysis.h"

#include <cstring>

#include "frontend/bytecode_reader.h"
#include "frontend/bytecode_tables.h"
#include "host/memory.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "vmrecords.h"

namespace {

// ---- Memory ----

void *graph_alloc(uint64_t bytes) {
  if (bytes == 0) bytes = 8;
  if (bytes > kMaxRequest) return nullptr;
  void *p = jit_mem_alloc(bytes, JIT_MEM_COMPILE);
  if (p) memset(p, 0, bytes);
  return p;
}

void graph_free(void *p) {
  if (p) jit_mem_free(p);
}

// ---- Bit sets over pcs 0 .. code length, least significant bit first ----

inline bool bit(const uint64_t *set, uint64_t k) { return (set[k >> 6] >> (k & 63)) & 1; }
inline void set_bit(uint64_t *set, uint64_t k) { set[k >> 6] |= uint64_t(1) << (k & 63); }

// ---- Descriptors ----

// Argument and return words of a method descriptor; false when it is malformed ('V' among the
// arguments, an unterminated class name or argument list, an unknown letter).
bool method_words(const char *d, int *args, int *ret) {
  if (!d || *d != '(') return false;
  const char *p = d + 1;
  int words = 0;
  for (;;) {
    if (*p == ')') break;
    bool array = false;
    while (*p == '[') {
      array = true;
      p++;
    }
    char c = *p;
    if (c == 'L') {
      const char *semi = strchr(p, ';');
      if (!semi) return false;
      p = semi + 1;
      words += 1;
    } else if (c && strchr("BCFISZ", c)) {
      p++;
      words += 1;
    } else if (c == 'J' || c == 'D') {
      p++;
      words += array ? 1 : 2;
    } else {
      return false;  // 'V', the end of the text or an unknown letter
    }
  }
  p++;
  char c = *p;
  if (c == 'V') *ret = 0;
  else if (c == 'J' || c == 'D') *ret = 2;
  else if (c == '[' || c == 'L' || (c && strchr("BCFISZ", c))) *ret = 1;
  else return false;
  *args = words;
  return true;
}

// Words of a field descriptor, 0 when it is malformed.
int field_words(const char *d) {
  if (!d) return 0;
  char c = d[0];
  if (c == 'J' || c == 'D') return 2;
  if (c == '[' || c == 'L' || (c && strchr("BCFISZ", c))) return 1;
  return 0;
}

bool is_invoke(unsigned op) { return bc_is_invoke(op); }
bool is_static_invoke(unsigned op) {
  return op == opc_invokestatic || op == opc_invokestatic_quick;
}
bool is_field_op(unsigned op) {
  return (op >= opc_getstatic && op <= opc_putfield) || op == opc_getfield_quick_w ||
         op == opc_putfield_quick_w;
}
bool widenable(unsigned op) {
  return (op >= opc_iload && op <= opc_aload) || (op >= opc_istore && op <= opc_astore) ||
         op == opc_iinc || op == opc_ret;
}

// ---- The build ----

struct Build {
  MethodBlock *mb;
  ClassBlock *cb;
  const uint8_t *code;
  uint32_t len;
  void *ee;
  bc_cfg *cfg;
  uint64_t *leaders = nullptr;  // pcs that begin a block
  uint64_t *ends = nullptr;     // pcs of instructions that end a block
  uint64_t set_words = 0;
  uint32_t n_jsr = 0;
  w_pool_ctrl *pool = nullptr;  // temporary state of the subroutine and depth steps

  bc_word read(uint32_t pc) const { return jit_read_bytecode(code, pc, len, ee); }
  bc_block &block(uint32_t id) { return cfg->blocks[id]; }
  uint32_t n_blocks() const { return cfg->n_blocks; }

  // The id of the block that starts exactly at pc.
  bool block_at(int64_t pc, uint32_t *id) {
    if (pc < 0 || pc >= len || n_blocks() <= BCB_FIRST) return false;
    uint32_t b = find_basic_block_index(cfg->blocks, n_blocks(), int32_t(pc), 1);
    if (b < BCB_FIRST || b >= n_blocks() || cfg->blocks[b].start_pc != pc) return false;
    *id = b;
    return true;
  }
};

// Length of the instruction read as w at pc: wide 4 (6 before iinc), the switches as decoded,
// "hardware" 1; 0 when the opcode has no length or the instruction does not fit in the code.
uint32_t insn_length(const Build &g, const bc_word &w, uint32_t pc) {
  unsigned op = w.op();
  uint32_t size;
  if (op == opc_wide) {
    if (uint64_t(pc) + 2 > g.len) return 0;
    size = w.b[1] == opc_iinc ? 6 : 4;
  } else if (bc_is_switch(op)) {
    bc_switch s;
    if (bc_decode_switch(g.code, pc, g.len, op, &s)) return 0;
    size = s.length;
  } else if (op == opc_hardware) {
    size = 1;
  } else if (op == opc_xxxunusedxxx) {
    return 0;
  } else {
    int16_t l = opcode_length[op];
    if (l <= 0 || l == OPCODE_LENGTH_VARIABLE) return 0;
    size = uint32_t(l);
  }
  if (uint64_t(pc) + size > g.len) return 0;
  return size;
}

// Branch offset of a branch instruction (16 bits, 32 for goto_w and jsr_w).
int64_t branch_offset(const Build &g, const bc_word &w, uint32_t pc) {
  unsigned op = w.op();
  if (op == opc_goto_w || op == opc_jsr_w) return bc_s32(g.code + pc + 1);
  return bc_s16(w.b + 1);
}

bool is_branch(unsigned op) {
  return bc_is_cond_branch(op) || op == opc_goto || op == opc_jsr || op == opc_goto_w ||
         op == opc_jsr_w;
}
bool is_jsr(unsigned op) { return op == opc_jsr || op == opc_jsr_w; }
bool ends_method(unsigned op) { return bc_is_return(op) || op == opc_athrow; }
bool is_wide_ret(const bc_word &w) { return w.op() == opc_wide && w.b[1] == opc_ret; }

void count(bc_counts *c, unsigned op) {
  if (!c) return;
  if ((op >= opc_invokevirtual && op <= opc_invokeinterface) ||
      (op >= opc_invokevirtual_quick && op <= opc_invokevirtualobject_quick) ||
      op == opc_invokevirtual_quick_w)
    c->invocations++;
  if (is_jsr(op)) c->jsrs++;
  if (op == opc_new || op == opc_newarray || op == opc_anewarray || op == opc_multianewarray ||
      (op >= opc_new_quick && op <= opc_multianewarray_quick))
    c->allocations++;
  if (op == opc_aaload || op == opc_getfield || op == opc_getfield_quick ||
      op == opc_getfield2_quick || op == opc_getfield_quick_w)
    c->ref_loads++;
}

// Step 1: the leader and block-end sets, and the counts.
int compute_bb_boundaries(Build &g, bc_counts *counts) {
  g.set_words = (uint64_t(g.len) + 1 + 63) / 64;
  g.leaders = static_cast<uint64_t *>(graph_alloc(g.set_words * 8));
  g.ends = static_cast<uint64_t *>(graph_alloc(g.set_words * 8));
  if (!g.leaders || !g.ends) return 1;
  set_bit(g.leaders, 0);
  uint32_t pc = 0;
  while (pc < g.len) {
    bc_word w = g.read(pc);
    unsigned op = w.op();
    uint32_t size = insn_length(g, w, pc);
    if (size == 0) return 1;
    count(counts, op);
    uint32_t next = pc + size;
    if (is_branch(op)) {
      int64_t target = int64_t(pc) + branch_offset(g, w, pc);
      if (target < 0 || target >= g.len) return 1;
      set_bit(g.leaders, uint64_t(target));
      set_bit(g.ends, pc);
      set_bit(g.leaders, next);
    } else if (bc_is_switch(op)) {
      bc_switch s;
      if (bc_decode_switch(g.code, pc, g.len, op, &s)) return 1;
      int64_t target = int64_t(pc) + bc_switch_default(g.code, &s);
      if (target < 0 || target >= g.len) return 1;
      set_bit(g.leaders, uint64_t(target));
      for (uint32_t i = 0; i < s.n_targets; i++) {
        target = int64_t(pc) + bc_switch_target(g.code, &s, op, i);
        if (target < 0 || target >= g.len) return 1;
        set_bit(g.leaders, uint64_t(target));
      }
      set_bit(g.ends, pc);
      set_bit(g.leaders, next);
    } else if (op == opc_ret || is_wide_ret(w) || ends_method(op)) {
      set_bit(g.ends, pc);
      set_bit(g.leaders, next);
    }
    pc = next;
  }
  set_bit(g.leaders, g.len);
  for (uint32_t i = 0; i < g.mb->exception_table_length; i++) {
    const ExceptionEntry &e = g.mb->exception_table[i];
    if (e.start_pc >= g.len || e.handler_pc >= g.len || e.end_pc > g.len) return 1;
    set_bit(g.leaders, e.start_pc);
    set_bit(g.leaders, e.end_pc);
    set_bit(g.leaders, e.handler_pc);
  }
  return 0;
}

// Step 2: one record per leader but the code-length one, and the two pads.
int make_blocks(Build &g) {
  uint64_t leaders = 0;
  for (uint64_t i = 0; i < g.set_words; i++) leaders += uint64_t(__builtin_popcountll(g.leaders[i]));
  uint32_t n = uint32_t(leaders + 1);
  g.cfg->blocks = static_cast<bc_block *>(graph_alloc(uint64_t(n) * sizeof(bc_block)));
  if (!g.cfg->blocks) return 1;
  g.cfg->n_blocks = n;
  for (uint32_t i = 0; i < n; i++) {
    bc_block &b = g.block(i);
    b.id = i;
    b.start_pc = b.end_pc = -1;
    b.try_region = -1;
  }
  uint32_t id = BCB_FIRST;
  for (uint32_t pc = 0; pc < g.len; pc++) {
    if (!bit(g.leaders, pc)) continue;
    if (id > BCB_FIRST) g.block(id - 1).end_pc = int32_t(pc) - 1;
    g.block(id++).start_pc = int32_t(pc);
  }
  if (id > BCB_FIRST) g.block(id - 1).end_pc = int32_t(g.len) - 1;
  // The entry pad leads to the first block.
  g.block(BCB_ENTRY).succs = static_cast<uint32_t *>(graph_alloc(sizeof(uint32_t)));
  if (!g.block(BCB_ENTRY).succs) return 1;
  g.block(BCB_ENTRY).succs[0] = BCB_FIRST;
  g.block(BCB_ENTRY).n_succ = 1;
  return 0;
}

// The highest block-end pc in [from, to], or -1.
int64_t end_in(const Build &g, int32_t from, int32_t to) {
  for (int64_t pc = to; pc >= from; pc--)
    if (bit(g.ends, uint64_t(pc))) return pc;
  return -1;
}

bool set_succs(bc_block &b, uint32_t n) {
  b.succs = static_cast<uint32_t *>(graph_alloc(uint64_t(n) * sizeof(uint32_t)));
  b.n_succ = 0;
  return b.succs != nullptr;
}

// Step 3: successor lists, predecessor counts, jsr and ret marks.
int compute_successors(Build &g) {
  uint32_t n = g.n_blocks();
  for (uint32_t id = BCB_FIRST; id < n; id++) {
    bc_block &b = g.block(id);
    int64_t e = end_in(g, b.start_pc, b.end_pc);
    if (e < 0) {
      // Ends without a branch: falls into the next block, or off the code.
      if (id + 1 < n) {
        if (!set_succs(b, 1)) return 1;
        b.succs[b.n_succ++] = id + 1;
      }
      continue;
    }
    uint32_t pc = uint32_t(e);
    bc_word w = g.read(pc);
    unsigned op = w.op();
    uint32_t t, f;
    if (is_branch(op)) {
      if (!g.block_at(int64_t(pc) + branch_offset(g, w, pc), &t)) return 1;
      if (bc_is_cond_branch(op)) {
        if (!g.block_at(int64_t(pc) + 3, &f) || !set_succs(b, 2)) return 1;
        b.succs[b.n_succ++] = f;
      } else if (!set_succs(b, 1)) {
        return 1;
      }
      b.succs[b.n_succ++] = t;
      if (is_jsr(op)) {
        b.flags |= BCB_ENDS_JSR;
        g.block(t).flags |= BCB_SUBROUTINE_ENTRY;
        g.n_jsr++;
      }
    } else if (bc_is_switch(op)) {
      bc_switch s;
      if (bc_decode_switch(g.code, pc, g.len, op, &s) || !set_succs(b, uint64_t(s.n_targets) + 1))
        return 1;
      if (!g.block_at(int64_t(pc) + bc_switch_default(g.code, &s), &t)) return 1;
      b.succs[b.n_succ++] = t;
      for (uint32_t i = 0; i < s.n_targets; i++) {
        if (!g.block_at(int64_t(pc) + bc_switch_target(g.code, &s, op, i), &t)) return 1;
        b.succs[b.n_succ++] = t;
      }
    } else if (ends_method(op)) {
      if (!set_succs(b, 1)) return 1;
      b.succs[b.n_succ++] = BCB_EXIT;
    } else if (op == opc_ret || is_wide_ret(w)) {
      b.flags |= BCB_ENDS_RET;
    } else {
      return 1;  // the instruction changed under the walk
    }
  }
  for (uint32_t id = 0; id < n; id++) {
    bc_block &b = g.block(id);
    for (uint32_t k = 0; k < b.n_succ; k++) g.block(b.succs[k]).n_pred++;
  }
  return 0;
}

// Step 4: predecessor arrays, in increasing id order.
int compute_predecessors(Build &g) {
  uint32_t n = g.n_blocks();
  for (uint32_t id = 0; id < n; id++) {
    bc_block &b = g.block(id);
    if (b.n_pred == 0) continue;
    b.preds = static_cast<uint32_t *>(graph_alloc(uint64_t(b.n_pred) * sizeof(uint32_t)));
    if (!b.preds) return 1;
    b.n_pred = 0;
  }
  for (uint32_t id = 0; id < n; id++) {
    bc_block &b = g.block(id);
    for (uint32_t k = 0; k < b.n_succ; k++) {
      bc_block &s = g.block(b.succs[k]);
      s.preds[s.n_pred++] = id;
    }
  }
  return 0;
}

// ---- Step 5: try regions ----

// a * b, saturated at ~0.
uint64_t mul_sat(uint64_t a, uint64_t b) {
  uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? ~uint64_t(0) : r;
}

// The try-region tables: per region its list (pointing into one array of entries) and length.
struct RegionTables {
  uint32_t **lists = nullptr;    // null while only counting
  uint16_t *lengths = nullptr;
  uint32_t *entries = nullptr;
  void release() {
    graph_free(lists);
    graph_free(lengths);
    graph_free(entries);
    *this = RegionTables();
  }
};

// Gives every covered block its region, from the last table entry to the first: the blocks of a
// run that shared one old region get one new region whose list is the old one's followed by the
// entry. 1 when more than max_regions regions or max_entries list entries would be needed, else
// 0 with the numbers used. Without lists only the lengths are kept (a counting run).
int assign_regions(Build &g, RegionTables &t, uint64_t max_regions, uint64_t max_entries,
                   uint32_t *used_regions, uint64_t *used_entries) {
  for (uint32_t id = 0; id < g.n_blocks(); id++) g.block(id).try_region = -1;
  uint32_t r = 0;
  uint64_t e = 0;
  for (uint32_t i = g.cfg->n_handlers; i-- > 0;) {
    const bc_handler &h = g.cfg->handlers[i];
    int32_t prev_old = -2, current = -1;
    for (uint32_t id = h.first_block; id <= h.last_block && id < g.n_blocks(); id++) {
      bc_block &b = g.block(id);
      int32_t old = b.try_region;
      if (id == h.first_block || old != prev_old) {
        uint64_t len = (old >= 0 ? t.lengths[old] : 0) + uint64_t(1);
        if (r >= max_regions || e + len > max_entries) return 1;
        if (t.lists) {
          t.lists[r] = t.entries + e;
          if (old >= 0) memcpy(t.lists[r], t.lists[old], sizeof(uint32_t) * (len - 1));
          t.lists[r][len - 1] = i;
        }
        t.lengths[r] = uint16_t(len);
        e += len;
        current = int32_t(r++);
      }
      prev_old = old;
      b.try_region = current;
    }
  }
  *used_regions = r;
  *used_entries = e;
  return 0;
}

// The room of attempt k (1 .. 4): 2^(k+1) x n - 1 regions and n^(k+1) list entries; false when
// its tables would exceed the memory manager's largest request.
bool attempt_room(uint32_t k, uint32_t n, uint64_t *regions, uint64_t *entries) {
  *regions = (uint64_t(1) << (k + 1)) * n - 1;
  uint64_t e = n;
  for (uint32_t j = 0; j < k; j++) e = mul_sat(e, n);
  *entries = e;
  return mul_sat(e, sizeof(uint32_t)) <= kMaxRequest &&
         *regions * sizeof(uint32_t *) <= kMaxRequest;
}

int compute_try_regions(Build &g) {
  uint32_t n = g.mb->exception_table_length;
  if (n == 0) return 0;
  g.cfg->handlers = static_cast<bc_handler *>(graph_alloc(uint64_t(n) * sizeof(bc_handler)));
  if (!g.cfg->handlers) return 1;
  g.cfg->n_handlers = n;
  for (uint32_t i = 0; i < n; i++) {
    const ExceptionEntry &x = g.mb->exception_table[i];
    bc_handler &h = g.cfg->handlers[i];
    uint32_t first, handler, stop;
    if (!g.block_at(x.start_pc, &first) || !g.block_at(x.handler_pc, &handler)) return 1;
    if (x.end_pc >= g.len) stop = g.n_blocks();
    else if (!g.block_at(x.end_pc, &stop)) return 1;
    h.index = i;
    h.first_block = first;
    h.last_block = stop - 1;
    h.handler_block = handler;
    h.catch_type = x.catch_type;
    g.block(handler).flags |= BCB_HANDLER_ENTRY;
  }
  // The assignment depends on the table alone, the attempts only on their room: one counting
  // run within the last attempt's room tells the first attempt that succeeds, and the graph's
  // tables are made to the size used, so that no attempt's room is ever allocated.
  uint64_t max_regions, max_entries;
  attempt_room(4, n, &max_regions, &max_entries);
  RegionTables count;
  count.lengths = static_cast<uint16_t *>(jit_wmem_alloc(1, g.pool, max_regions * sizeof(uint16_t)));
  uint32_t regions;
  uint64_t entries;
  int refused = assign_regions(g, count, max_regions, max_entries, &regions, &entries);
  for (uint32_t id = 0; id < g.n_blocks(); id++) g.block(id).try_region = -1;
  if (refused) return 1;
  bool fits = false;
  for (uint32_t k = 1; k <= 4 && !fits; k++) {
    uint64_t room_regions, room_entries;
    fits = attempt_room(k, n, &room_regions, &room_entries) && regions <= room_regions &&
           entries <= room_entries;
  }
  if (!fits) return 1;
  RegionTables t;
  t.lists = static_cast<uint32_t **>(graph_alloc(uint64_t(regions) * sizeof(uint32_t *)));
  t.lengths = static_cast<uint16_t *>(graph_alloc(uint64_t(regions) * sizeof(uint16_t)));
  t.entries = static_cast<uint32_t *>(graph_alloc(entries * sizeof(uint32_t)));
  if (!t.lists || !t.lengths || !t.entries || assign_regions(g, t, regions, entries, &regions, &entries)) {
    t.release();
    for (uint32_t id = 0; id < g.n_blocks(); id++) g.block(id).try_region = -1;
    return 1;
  }
  g.cfg->region_lists = t.lists;
  g.cfg->region_lengths = t.lengths;
  g.cfg->n_regions = regions;
  // The first region's list begins the entries: free_bc_cfg gives them back through it.
  if (regions == 0) graph_free(t.entries);
  return 0;
}

// ---- Effects of instructions whose stack effect the instruction decides ----

// Pops and pushes of the instruction read as w at pc, for the opcodes the depth table marks
// variable; false when its descriptor is missing or malformed or it cannot be told.
bool variable_effect(const Build &g, const bc_word &w, uint32_t pc, int *pops, int *pushes) {
  unsigned op = w.op();
  if (is_field_op(op)) {
    int size = field_words(getFieldSignature(g.cb, w.b));
    if (size == 0) return false;
    switch (op) {
      case opc_getstatic: *pops = 0, *pushes = size; break;
      case opc_putstatic: *pops = size, *pushes = 0; break;
      case opc_getfield: case opc_getfield_quick_w: *pops = 1, *pushes = size; break;
      default: *pops = 1 + size, *pushes = 0; break;
    }
    return true;
  }
  if (is_invoke(op)) {
    int args, ret;
    if (!method_words(getMethodSignature(g.cb, w.b), &args, &ret)) return false;
    *pops = args + (is_static_invoke(op) ? 0 : 1);
    *pushes = ret;
    return true;
  }
  if (op == opc_multianewarray || op == opc_multianewarray_quick) {
    int dims = g.code[pc + 3];
    if (dims == 0) return false;
    *pops = dims;
    *pushes = 1;
    return true;
  }
  if (op == opc_invokeignored_quick) {
    *pops = w.b[1];
    *pushes = 0;
    return true;
  }
  return false;
}

// Net stack effect of an instruction; false when it cannot be told.
bool depth_change(const Build &g, const bc_word &w, uint32_t pc, int *delta) {
  unsigned op = w.op();
  if (op == opc_wide) {
    if (!widenable(w.b[1])) return false;
    op = w.b[1];
  }
  int8_t d = java_operand_stack_depth_change[op];
  if (d != STACK_DEPTH_VARIABLE) {
    *delta = d;
    return true;
  }
  int pops, pushes;
  if (op != w.op() || !variable_effect(g, w, pc, &pops, &pushes)) return false;
  *delta = pushes - pops;
  return true;
}

// ---- Step 6: subroutine return edges ----

// The simulated state of one path: the operand stack (2 x the maximum depth, the unknown part of
// the caller's stack below the middle) and the locals; 0 an untracked value, s + 1 the return
// address of subroutine s.
struct SubWalk {
  Build &g;
  uint32_t cap = 0, nlocals = 0, words = 0;  // stack capacity, locals, words per state (sp first)
  uint32_t *sub_of = nullptr;    // per block: subroutine number + 1 of an entry, else 0
  int32_t *ret_of = nullptr;     // per subroutine: its ret block, -1 none yet
  int32_t *owner = nullptr;      // per block: the subroutine whose ret it is, -1 none
  bool *explored = nullptr;      // per subroutine

  struct Item {
    uint32_t block;
    uint32_t *state;
  };
  struct Frame {
    uint32_t sub;
    uint64_t *visited;  // per block
    Item *items;
    uint32_t n_items, cap_items;
  };

  uint32_t *new_state(const uint32_t *from) {
    auto *s = static_cast<uint32_t *>(jit_wmem_alloc(1, g.pool, uint64_t(words) * 4));
    if (from) memcpy(s, from, uint64_t(words) * 4);
    else memset(s, 0, uint64_t(words) * 4);
    return s;
  }
  uint32_t &sp(uint32_t *s) { return s[0]; }
  uint32_t *stack(uint32_t *s) { return s + 1; }
  uint32_t *locals(uint32_t *s) { return s + 1 + cap; }

  bool pop(uint32_t *s, uint32_t *v) {
    if (sp(s) == 0) return false;
    *v = stack(s)[--sp(s)];
    return true;
  }
  bool push(uint32_t *s, uint32_t v) {
    if (sp(s) >= cap) return false;
    stack(s)[sp(s)++] = v;
    return true;
  }
  bool drop(uint32_t *s, int n) {
    uint32_t v;
    for (int i = 0; i < n; i++)
      if (!pop(s, &v)) return false;
    return true;
  }
  bool push_untracked(uint32_t *s, int n) {
    for (int i = 0; i < n; i++)
      if (!push(s, 0)) return false;
    return true;
  }
  void store(uint32_t *s, uint32_t index, uint32_t v, int words_) {
    for (int i = 0; i < words_; i++)
      if (index + i < nlocals) locals(s)[index + i] = i == 0 ? v : 0;
  }

  // The stack forms that move values: dup, dup_x1, dup_x2, dup2, dup2_x1, dup2_x2, swap.
  bool shuffle(uint32_t *s, unsigned op) {
    // Values from the top: pops, then the order in which they go back (indices into the popped
    // values, 0 the top).
    static const struct {
      uint8_t pops, n;
      uint8_t order[6];
    } forms[] = {
        {1, 2, {0, 0}},                 // dup: a -> a a
        {2, 3, {0, 1, 0}},              // dup_x1: b a -> a b a
        {3, 4, {0, 2, 1, 0}},           // dup_x2: c b a -> a c b a
        {2, 4, {1, 0, 1, 0}},           // dup2: b a -> b a b a
        {3, 5, {1, 0, 2, 1, 0}},        // dup2_x1: c b a -> b a c b a
        {4, 6, {1, 0, 3, 2, 1, 0}},     // dup2_x2: d c b a -> b a d c b a
        {2, 2, {0, 1}},                 // swap: b a -> a b
    };
    const auto &f = forms[op - opc_dup];
    uint32_t v[4];
    for (int i = 0; i < f.pops; i++)
      if (!pop(s, &v[i])) return false;
    for (int i = 0; i < f.n; i++)
      if (!push(s, v[f.order[i]])) return false;
    return true;
  }

  // Runs the instructions of block b on state s, up to (not including) a jsr or ret at its end.
  bool run_block(const bc_block &b, uint32_t *s) {
    uint32_t pc = uint32_t(b.start_pc);
    while (pc <= uint32_t(b.end_pc)) {
      bc_word w = g.read(pc);
      unsigned op = w.op();
      uint32_t size = insn_length(g, w, pc);
      if (size == 0) return false;
      if (is_jsr(op) || op == opc_ret || is_wide_ret(w)) return true;
      uint32_t v;
      if (bc_is_astore(op) || (op == opc_wide && w.b[1] == opc_astore)) {
        uint32_t index = op == opc_astore ? w.b[1]
                         : op == opc_wide ? bc_u16(w.b + 2)
                                          : op - opc_astore_0;
        if (!pop(s, &v)) return false;
        store(s, index, v, 1);
      } else if (op >= opc_dup && op <= opc_swap) {
        if (!shuffle(s, op)) return false;
      } else {
        unsigned base = op == opc_wide ? w.b[1] : op;
        int pops, pushes;
        const opc_spec &spec = jit_opc_spec[base];
        if (op == opc_wide && !widenable(base)) return false;
        if (spec.pops >= 0 && spec.pushes >= 0) {
          pops = spec.pops;
          pushes = spec.pushes;
        } else if (op == opc_wide || !variable_effect(g, w, pc, &pops, &pushes)) {
          return false;
        }
        if (!drop(s, pops) || !push_untracked(s, pushes)) return false;
        // Stores of other kinds overwrite the locals they write.
        if ((base >= opc_istore && base <= opc_dstore) || (base >= opc_istore_0 && base <= opc_dstore_3)) {
          bool two = base == opc_lstore || base == opc_dstore ||
                     (base >= opc_lstore_0 && base <= opc_lstore_3) ||
                     (base >= opc_dstore_0 && base <= opc_dstore_3);
          uint32_t index = base <= opc_dstore ? (op == opc_wide ? bc_u16(w.b + 2) : w.b[1])
                                              : (base - opc_istore_0) % 4;
          store(s, index, 0, two ? 2 : 1);
        }
      }
      pc += size;
    }
    return true;
  }

  bool open(Frame *frames, uint32_t *depth, uint32_t sub, uint32_t entry, const uint32_t *from) {
    Frame &f = frames[(*depth)++];
    f.sub = sub;
    uint64_t vwords = (uint64_t(g.n_blocks()) + 63) / 64;
    f.visited = static_cast<uint64_t *>(jit_wmem_alloc(1, g.pool, vwords * 8));
    memset(f.visited, 0, vwords * 8);
    f.cap_items = g.n_blocks() + 1;
    f.items = static_cast<Item *>(jit_wmem_alloc(1, g.pool, uint64_t(f.cap_items) * sizeof(Item)));
    f.n_items = 0;
    explored[sub] = true;
    uint32_t *s = new_state(from);
    if (!from) sp(s) = cap / 2;
    if (!push(s, sub + 1)) return false;
    set_bit(f.visited, entry);
    f.items[f.n_items++] = {entry, s};
    return true;
  }

  bool queue(Frame &f, uint32_t block, const uint32_t *s) {
    if (bit(f.visited, block)) return true;
    if (f.n_items >= f.cap_items) return false;
    set_bit(f.visited, block);
    f.items[f.n_items++] = {block, new_state(s)};
    return true;
  }

  // The explorations from every subroutine entry; the explorations in progress form a stack
  // (frames), the innermost one owning the rets it meets.
  bool explore_all(uint32_t n_subs) {
    Frame *frames = static_cast<Frame *>(jit_wmem_alloc(1, g.pool, uint64_t(n_subs) * sizeof(Frame)));
    for (uint32_t entry = BCB_FIRST; entry < g.n_blocks(); entry++) {
      if (!sub_of[entry] || explored[sub_of[entry] - 1]) continue;
      uint32_t depth = 0;
      if (!open(frames, &depth, sub_of[entry] - 1, entry, nullptr)) return false;
      while (depth > 0) {
        Frame &f = frames[depth - 1];
        if (f.n_items == 0) {
          depth--;
          continue;
        }
        Item it = f.items[--f.n_items];
        const bc_block &b = g.block(it.block);
        if (!run_block(b, it.state)) return false;
        if (b.flags & BCB_ENDS_JSR) {
          uint32_t target = b.succs[0];
          if (it.block + 1 >= g.n_blocks()) return false;  // a jsr in the last block
          // The jsr's return point continues this exploration once the subroutine's is done.
          if (!queue(f, it.block + 1, it.state)) return false;
          uint32_t t = sub_of[target] - 1;
          if (!explored[t] && !open(frames, &depth, t, target, it.state)) return false;
        } else if (b.flags & BCB_ENDS_RET) {
          bc_word w = g.read(uint32_t(end_in(g, b.start_pc, b.end_pc)));
          uint32_t index = w.op() == opc_ret ? w.b[1] : bc_u16(w.b + 2);
          if (index >= nlocals) return false;
          uint32_t v = locals(it.state)[index];
          if (v != 0 && v != f.sub + 1) return false;  // returns from an outer subroutine
          if (ret_of[f.sub] >= 0 && uint32_t(ret_of[f.sub]) != it.block) return false;
          if (owner[it.block] >= 0 && uint32_t(owner[it.block]) != f.sub) return false;
          ret_of[f.sub] = int32_t(it.block);
          owner[it.block] = int32_t(f.sub);
        } else {
          for (uint32_t k = 0; k < b.n_succ; k++)
            if (b.succs[k] != BCB_EXIT && !queue(f, b.succs[k], it.state)) return false;
        }
      }
    }
    return true;
  }
};

int add_ret_edges(Build &g) {
  uint32_t n = g.n_blocks();
  if (g.block(n - 1).flags & BCB_ENDS_JSR) return 1;
  uint32_t maxstack = g.mb->maxstack;
  SubWalk w{g};
  w.cap = 2 * maxstack;
  w.nlocals = g.mb->nlocals;
  w.words = 1 + w.cap + w.nlocals;
  // The temporary states stay within what one work pool can sensibly hold.
  if (mul_sat(uint64_t(w.words) * 4, uint64_t(n) * 2) > (uint64_t(1) << 28)) return 1;
  w.sub_of = static_cast<uint32_t *>(jit_wmem_alloc(1, g.pool, uint64_t(n) * 4));
  w.owner = static_cast<int32_t *>(jit_wmem_alloc(1, g.pool, uint64_t(n) * 4));
  uint32_t n_subs = 0;
  for (uint32_t id = 0; id < n; id++) {
    w.owner[id] = -1;
    w.sub_of[id] = (g.block(id).flags & BCB_SUBROUTINE_ENTRY) ? ++n_subs : 0;
  }
  w.ret_of = static_cast<int32_t *>(jit_wmem_alloc(1, g.pool, uint64_t(n_subs) * 4));
  w.explored = static_cast<bool *>(jit_wmem_alloc(1, g.pool, uint64_t(n_subs)));
  for (uint32_t s = 0; s < n_subs; s++) {
    w.ret_of[s] = -1;
    w.explored[s] = false;
  }
  if (!w.explore_all(n_subs)) return 1;

  for (uint32_t id = BCB_FIRST; id < n; id++) {
    bc_block &j = g.block(id);
    if (!(j.flags & BCB_ENDS_JSR)) continue;
    uint32_t entry = j.succs[0];
    int32_t r = w.ret_of[w.sub_of[entry] - 1];
    if (r < 0) continue;
    bc_block &ret = g.block(uint32_t(r));
    bc_block &back = g.block(id + 1);
    if (!ret.succs) {
      ret.succs = static_cast<uint32_t *>(
          graph_alloc(uint64_t(g.block(entry).n_pred) * sizeof(uint32_t)));
      if (!ret.succs) return 1;
    }
    if (ret.n_succ >= g.block(entry).n_pred) return 1;
    ret.succs[ret.n_succ++] = id + 1;
    auto *preds = static_cast<uint32_t *>(graph_alloc((uint64_t(back.n_pred) + 1) * sizeof(uint32_t)));
    if (!preds) return 1;
    if (back.n_pred) memcpy(preds, back.preds, uint64_t(back.n_pred) * sizeof(uint32_t));
    preds[back.n_pred++] = uint32_t(r);
    graph_free(back.preds);
    back.preds = preds;
  }
  return 0;
}

// ---- Step 7: operand-stack depths ----

int compute_stack_depths(Build &g) {
  uint32_t n = g.n_blocks();
  if (n <= BCB_FIRST) return 0;
  int maxstack = g.mb->maxstack;
  auto *seen = static_cast<bool *>(jit_wmem_alloc(1, g.pool, n));
  auto *queue = static_cast<uint32_t *>(jit_wmem_alloc(1, g.pool, uint64_t(n) * 4));
  memset(seen, 0, n);
  uint32_t head = 0, tail = 0;
  seen[BCB_FIRST] = true;
  g.block(BCB_FIRST).entry_depth = 0;
  queue[tail++] = BCB_FIRST;
  for (uint32_t i = 0; i < g.cfg->n_handlers; i++) {
    uint32_t h = g.cfg->handlers[i].handler_block;
    if (seen[h]) {
      if (g.block(h).entry_depth != 1) return 1;
      continue;
    }
    if (maxstack < 1) return 1;
    seen[h] = true;
    g.block(h).entry_depth = 1;
    queue[tail++] = h;
  }
  while (head < tail) {
    bc_block &b = g.block(queue[head++]);
    int depth = b.entry_depth;
    uint32_t pc = uint32_t(b.start_pc);
    while (pc <= uint32_t(b.end_pc)) {
      bc_word w = g.read(pc);
      uint32_t size = insn_length(g, w, pc);
      if (size == 0 || pc + size - 1 > uint32_t(b.end_pc)) return 1;
      int delta;
      if (!depth_change(g, w, pc, &delta)) return 1;
      depth += delta;
      if (depth < 0 || depth > maxstack) return 1;
      pc += size;
    }
    for (uint32_t k = 0; k < b.n_succ; k++) {
      uint32_t s = b.succs[k];
      if (s == BCB_EXIT) continue;
      if (seen[s]) {
        if (g.block(s).entry_depth != depth) return 1;
        continue;
      }
      seen[s] = true;
      g.block(s).entry_depth = uint16_t(depth);
      queue[tail++] = s;
    }
  }
  return 0;
}

int build(Build &g, bc_counts *counts) {
  if (compute_bb_boundaries(g, counts) || make_blocks(g) || compute_successors(g) ||
      compute_predecessors(g))
    return 1;
  g.pool = jit_wmem_init(0);
  if (!g.pool || compute_try_regions(g)) return 1;
  if (g.n_jsr > 0 && add_ret_edges(g)) return 1;
  return compute_stack_depths(g);
}

}  // namespace

int compute_bc_cfg(MethodBlock *mb, bc_cfg *cfg, bc_counts *counts) {
  memset(cfg, 0, sizeof *cfg);
  if (counts) memset(counts, 0, sizeof *counts);
  if (!mb || !mb->code || mb->code_length == 0 || !mb->clazz) return 1;
  Build g{};
  g.mb = mb;
  g.cb = mb->clazz;
  g.code = mb->code;
  g.len = mb->code_length;
  g.ee = vamo_EE ? vamo_EE() : nullptr;
  g.cfg = cfg;
  int result = build(g, counts);
  graph_free(g.leaders);
  graph_free(g.ends);
  if (g.pool) jit_wmem_free(g.pool);
  if (result) free_bc_cfg(cfg);
  return result;
}

void free_bc_cfg(bc_cfg *cfg) {
  if (!cfg) return;
  for (uint32_t i = 0; cfg->blocks && i < cfg->n_blocks; i++) {
    graph_free(cfg->blocks[i].preds);
    graph_free(cfg->blocks[i].succs);
  }
  graph_free(cfg->blocks);
  graph_free(cfg->handlers);
  if (cfg->region_lists && cfg->n_regions) graph_free(cfg->region_lists[0]);
  graph_free(cfg->region_lists);
  graph_free(cfg->region_lengths);
  memset(cfg, 0, sizeof *cfg);
}

uint32_t find_basic_block_index(const bc_block *blocks, uint32_t count, int32_t pc, int selector) {
  if (count < 3) return (count - 1 + 2) / 2;
  uint32_t lo = BCB_FIRST, hi = count - 1;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo + 1) / 2;
    int32_t key = selector ? blocks[mid].start_pc : blocks[mid].end_pc;
    if (key <= pc) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}
