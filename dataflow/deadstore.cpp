// Dead-store elimination (deadstore.h): the driver, its liveness walks and iteration, the rules for
// dead definitions, the exceptional-use sets and the compaction of the variable numbering.
#include "dataflow/deadstore.h"

#include <cstring>
#include <initializer_list>

#include "bbattr.h"
#include "dataflow/livevar_sets.h"
#include "dataflow/memcopy.h"
#include "dataflow/quad_edit.h"
#include "host/options.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "op_codes.h"
#include "opc_tables.h"
#include "quadgen/qopt_driver.h"
#include "quadgen/quad_form.h"
#include "vmrecords.h"

using livevar::Sets;

namespace {

constexpr uint32_t kSideEffects = OPI_WRITES_MEMORY | OPI_LEAVES_METHOD | OPI_TRANSFER | OPI_ARG_COPY |
                                  OPI_BOUNDARY_COPY | OPI_MONITOR;  // 0x880078
static_assert(kSideEffects == 0x880078);
constexpr uint32_t kSavedNSHRINKLVAR = 1u << 5;  // crinfo.options[1]
constexpr uint32_t kFrameRecords = 256;           // blocks whose records live in the pass's frame
constexpr uint32_t kDropped = 0xffffffffu;
constexpr uint64_t kArrayLengthLimit = 0x1fffffff;
constexpr uint16_t kNullcheckConsumed = 0x1;      // cflags: the next dereference consumes the check
constexpr uint16_t kIndexofCheckFlags = 0xd001;   // exception nibble 0xD, one source

bool analysed(const bbattr *bb) { return bb->n_cattr > 0 && !(bb->flags & BB_DELETED); }
bool removed(const cattr *q) { return (q->oflags & OF_REMOVED) != 0; }
bool is_register(uint16_t kind) { return quad_kind_form(kind) == QF_REG; }
bool subroutine_return(const cattr *q) {
  return cattr_opcode(q) == OPC_OTHERS && cattr_kind(q) == OTHERS_RET;
}
bool in_try_range(const minfo *mi, const bbattr *bb) {
  return (bb->flags & BB_IN_TRY) && mi->n_ehandler != 0;
}
bool handlers_or_subroutines(const minfo *mi) {
  return mi->n_ehandler != 0 || int32_t(mi->n_jsr) > 0;
}
void drop_result(opnd &d) {
  d.kind &= 0xff00;
  d.reg = OPND_REG_NONE;
}

// The String.indexOf(String...) call whose result may be replaced by a null check of its argument.
bool is_string_indexof(minfo *mi, const cattr *q) {
  if (cattr_opcode(q) != OPC_IINVOKE) return false;
  const MethodBlock *m = memcopy_callee(mi, q);
  if (!m || !m->name || !m->signature || !m->clazz || !m->clazz->name) return false;
  if (strcmp(m->name, "indexOf") != 0) return false;
  if (strcmp(m->clazz->name, "java/lang/String") != 0 && strcmp(m->clazz->name, "java/lang/StringBuffer") != 0)
    return false;
  return strncmp(m->signature, "(Ljava/lang/String;", 19) == 0;
}

// One run's work over either set form.
struct Pass {
  minfo *mi;
  DeadstoreContextT *ctx;
  Sets S;

  BitvectorT *use(uint32_t b) { return S.at(ctx->bb[b].use); }
  BitvectorT *def(uint32_t b) { return S.at(ctx->bb[b].def); }
  BitvectorT *in(uint32_t b) { return S.at(ctx->bb[b].in); }
  BitvectorT *out(uint32_t b) { return S.at(ctx->bb[b].out); }
  BitvectorT *ehuse() { return S.at(ctx->df->ehuse); }
  BitvectorT *jsruse() { return S.at(ctx->df->jsruse); }
  bool has(uint32_t v) const { return int64_t(v) < ctx->width; }

  // Deletes quadruple i of block b; rewrites in place mark the chains stale instead.
  void remove(uint32_t b, uint32_t i) { ChangeNOP(mi, b, int32_t(i)); }
  void rewritten() { mi->flags |= MI_UD_STALE; }

  bool dead_definition(bbattr *bb, uint32_t i, int phase);
  void delete_argument_copies(bbattr *bb, uint32_t i);
  void walk_block(bbattr *bb, BitvectorT *live, int phase, bool init);
  uint64_t walk(int phase, bool init);
  void renumber(cattr *q);
  void add_referenced(cattr *q);
};

// The quadruples before q down to the first call: their argument copies go.
void Pass::delete_argument_copies(bbattr *bb, uint32_t i) {
  for (uint32_t k = i; k-- > 0;) {
    cattr *p = bb->cattr[k];
    if (removed(p)) continue;
    const uint32_t info = opc_info_quadruple[cattr_opcode(p)];
    if (info & OPI_CALL) break;
    if ((info & OPI_ARG_COPY) && quad_kind_form(p->slot[0].kind) == QF_ARG) remove(bb->id, k);
  }
}

// q at index i of bb defines a variable that is dead after it. True when q stays (its uses then
// count), false when it was deleted.
bool Pass::dead_definition(bbattr *bb, uint32_t i, int phase) {
  cattr *q = bb->cattr[i];
  const unsigned op = cattr_opcode(q);
  if (phase == 0 || op == OPC_JSR || op == OPC_PINDOWN) return true;
  const uint32_t info = opc_info_quadruple[op];
  if (!(info & kSideEffects) && !quad_may_raise(q)) {
    if (i > 0 && (info & OPI_DEREFERENCE)) {
      cattr *check = bb->cattr[i - 1];
      if (cattr_opcode(check) == OPC_NULLCHECK &&
          quad_kind_form(check->slot[1].kind) == quad_kind_form(q->slot[1].kind) &&
          check->slot[1].reg == q->slot[1].reg)
        check->cflags |= kNullcheckConsumed;
    }
    remove(bb->id, i);
    return false;
  }
  if (op == OPC_SYNCENTER) return true;

  if (!(q->cflags & CF_STRING_CALL)) {
    drop_result(q->slot[0]);
    rewritten();
    switch (op) {
      case OPC_METHODTABLELOAD:
        // The object's null test remains.
        q->word0 = (q->word0 & ~CA_OPCODE_MASK) | OPC_NULLCHECK;
        q->cflags |= kNullcheckConsumed;
        return true;
      case OPC_LOOP_INIT:
        remove(bb->id, i);
        return false;
      case OPC_NEWARRAY: case OPC_ANEWARRAY: {
        const opnd &length = q->slot[1];
        if (quad_kind_type(length.kind) != QT_INT || (bb->flags & BB_IN_TRY) || (q->word0 & CA_UNRESOLVED))
          return true;
        // The length's value decides (a negative one must still raise): a small immediate, or
        // an int constant word, outside loops.
        const uint8_t form = quad_kind_form(length.kind);
        const bool small = form == QF_IMM;
        const bool constant = form == QF_CONST && q->constant <= kArrayLengthLimit && !(bb->flags & BB_LOOP);
        if (!small && !constant) return true;
        remove(bb->id, i);
        return false;
      }
      case OPC_IOP2: case OPC_LOP2:
        if (q->subop_h0 == OPB_DIV || q->subop_h0 == OPB_REM) {
          // The divisor's check stays; the dividend is no longer read.
          q->slot[1].kind = uint16_t((q->slot[1].kind & 0xff00) | quad_kind(QT_INT, QF_IMM));
          q->slot[1].reg = 0;
          q->slot[1].value = 0;
          q->slot[1].kind &= uint16_t(~OPND_INLINE_CHAIN);
        }
        return true;
      default:
        return true;
    }
  }

  // A call that quadruple generation marked deletable when its result is not read.
  if (is_string_indexof(mi, q)) {
    const cattr *arg = nullptr;
    for (uint32_t k = i; k-- > 0;) {
      const cattr *p = bb->cattr[k];
      if (removed(p)) continue;
      if (opc_info_quadruple[cattr_opcode(p)] & OPI_CALL) break;
      if (quad_kind_form(p->slot[0].kind) == QF_ARG && (p->slot[0].reg & 0xff) == 1) {
        arg = p;
        break;
      }
    }
    if (arg && is_register(arg->slot[1].kind)) {
      // The call's only observable effect left is the null test of its String argument.
      const opnd source = arg->slot[1];
      q->word0 = OPC_NULLCHECK;
      q->target = q->second = q->subop = 0;
      q->pc = -1;
      q->ref = 0;
      q->constant = 0;
      q->mb = nullptr;
      q->cflags = kNullcheckConsumed;
      q->oflags = kIndexofCheckFlags;
      q->slot[0] = opnd{};
      q->slot[0].reg = OPND_REG_NONE;
      q->slot[2] = opnd{};
      q->slot[2].reg = OPND_REG_NONE;
      q->slot[1] = source;
      q->slot[1].flag0 = q->slot[1].flag1 = 0;
      q->slot[1].flag_rest = 0;
      q->slot[1].value = 0;
      q->slot[1].kind &= uint16_t(~(OPND_INLINE_CHAIN | OPND_LAST_USE));
      rewritten();
      delete_argument_copies(bb, i);
      return true;
    }
    if (arg) {
      // An argument that is not a register (a null constant among them) keeps the call.
      drop_result(q->slot[0]);
      rewritten();
      return true;
    }
  }
  delete_argument_copies(bb, i);
  remove(bb->id, i);
  return false;
}

// Calls fn(kind, reg) with each register operand's kind and register halfword (the destination,
// then the sources or the operand nodes by the source count).
template <typename Fn>
void for_each_operand(cattr *q, Fn fn) {
  fn(q->slot[0].kind, q->slot[0].reg);
  switch (q->oflags & OF_NSRC_MASK) {
    case 3:
      for (oprand_node *n = quad_oprand_head(q); n; n = n->next) fn(n->kind, n->value);
      break;
    case 2:
      fn(q->slot[2].kind, q->slot[2].reg);
      [[fallthrough]];
    case 1:
      fn(q->slot[1].kind, q->slot[1].reg);
      break;
    default:
      break;
  }
}

void Pass::add_referenced(cattr *q) {
  BitvectorT *ref = S.at(ctx->referenced);
  for_each_operand(q, [&](uint16_t kind, uint16_t reg) {
    if (is_register(kind) && has(reg)) dataflow_bv_set(ref, reg);
  });
}

void Pass::renumber(cattr *q) {
  const uint32_t *map = ctx->map;
  for_each_operand(q, [&](uint16_t kind, uint16_t &reg) {
    if (is_register(kind) && has(reg)) reg = uint16_t(map[reg]);
  });
}

// One block from its last quadruple to its first, `live` holding what is live after the block.
void Pass::walk_block(bbattr *bb, BitvectorT *live, int phase, bool init) {
  const uint32_t b = bb->id;
  const bool in_try = in_try_range(mi, bb);
  const bool collect = init && phase == 1 && ctx->compact;
  for (uint32_t i = bb->n_cattr; i-- > 0;) {
    cattr *q = bb->cattr[i];
    if (removed(q)) continue;
    const opnd &d = q->slot[0];
    if (is_register(d.kind) && has(d.reg)) {
      const uint16_t v = d.reg;
      if (init) {
        dataflow_bv_reset(use(b), v);
        dataflow_bv_set(def(b), v);
      }
      if (dataflow_bv_test(live, v)) dataflow_bv_reset(live, v);
      else if (!dead_definition(bb, i, phase)) continue;
    }
    q = bb->cattr[i];
    // The uses.
    auto gen = [&](const BitvectorT *s) {
      if (init) S.unite(use(b), s);
      S.unite(live, s);
    };
    if (subroutine_return(q)) {
      if (init) S.fill(use(b));
      S.fill(live);
    }
    if (cattr_opcode(q) == OPC_JSR) gen(jsruse());
    if (in_try && quad_may_raise(q)) gen(ehuse());
    livevar::for_each_source_register(q, [&](uint16_t &, uint16_t v) {
      if (!has(v)) return;
      if (init) dataflow_bv_set(use(b), v);
      dataflow_bv_set(live, v);
    });
    if (collect) add_referenced(q);
    if (!init && ctx->map) renumber(q);
  }
}

// The walk of Init (init) or Final over the visiting order, last entry first. True when some
// walked block did not continue straight into the block walked before it.
uint64_t Pass::walk(int phase, bool init) {
  BitvectorT one = 0;
  BitvectorT *live = &one;
  if (S.multi) {
    live = static_cast<BitvectorT *>(dataflow_arena_alloc(mi, ctx->df, uint32_t(S.words * 8)));
    if (!live) return 1;
  }
  S.clear(live);
  memset(ctx->walked, 0, mi->n_bb);
  const uint32_t n = ctx->n_order;
  uint32_t prev = n ? ctx->order[n - 1] : 0;  // the exit block counts as walked first
  bool broken = false;
  for (uint32_t k = n; k-- > 0;) {
    const uint32_t b = ctx->order[k];
    if (b >= mi->n_bb) continue;
    bbattr *bb = mi->bbattr[b];
    if (!analysed(bb)) continue;
    if (ctx->walked[b]) {
      // A block that two subroutines list is walked once; the next one cannot carry on from it.
      prev = ~0u;
      continue;
    }
    ctx->walked[b] = 1;
    const int32_t s = bb_n_succ(mi, bb) == 1 ? bb->succ[0] : 0;
    const bool straight = !(bb->flags & BB_IN_TRY) && bb_n_succ(mi, bb) == 1 &&
                          uint32_t(s < 0 ? -s : s) == prev;
    if (!straight) {
      broken = true;
      if (init) S.fill(live);
      else S.copy(live, out(b));
    }
    prev = b;
    walk_block(bb, live, phase, init);
  }
  // Blocks outside the visiting order keep their variables and are renumbered with the rest.
  if (ctx->compact && phase == 1)
    for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
      bbattr *bb = mi->bbattr[b];
      if (!analysed(bb) || ctx->walked[b]) continue;
      for (uint32_t i = 0; i < bb->n_cattr; i++) {
        cattr *q = bb->cattr[i];
        if (removed(q)) continue;
        if (init) add_referenced(q);
        else if (ctx->map) renumber(q);
      }
    }
  return broken ? 1 : 0;
}

Pass pass_of(minfo *mi, DeadstoreContextT *ctx, bool multi) {
  const int64_t w = ctx->width;
  return Pass{mi, ctx, Sets{multi, multi ? dataflow_bv_words(w) : 1, w}};
}

uint64_t init(minfo *mi, DeadstoreContextT *ctx, int phase, bool multi) {
  Pass p = pass_of(mi, ctx, multi);
  if (phase == 1 && ctx->compact) {
    // The method's argument words always stay.
    BitvectorT *ref = p.S.at(ctx->referenced);
    p.S.clear(ref);
    const uint32_t a = mi->mb ? mi->mb->args_size : 0;
    for (uint32_t v = 0; v < a && p.has(v); v++) dataflow_bv_set(ref, v);
  }
  return p.walk(phase, true);
}

void iter(minfo *mi, DeadstoreContextT *ctx, bool multi) {
  Pass p = pass_of(mi, ctx, multi);
  const uint32_t n = ctx->n_order;
  for (bool changed = true; changed;) {
    changed = false;
    for (uint32_t k = n; k-- > 1;) {
      const uint32_t b = ctx->order[k];
      if (b >= mi->n_bb) continue;
      const bbattr *bb = mi->bbattr[b];
      const uint32_t n_succ = bb_n_succ(mi, bb);
      BitvectorT *out = p.out(b);
      if (n_succ) {
        p.S.clear(out);
        for (uint32_t j = 0; j < n_succ; j++) {
          const int32_t id = bb->succ[j];
          const uint32_t s = uint32_t(id < 0 ? -id : id);
          if (s < mi->n_bb) p.S.unite(out, p.in(s));
        }
      }
      // in(b) = use(b) | (out(b) & ~def(b)), compared word by word.
      BitvectorT *in = p.in(b);
      const BitvectorT *use = p.use(b), *def = p.def(b);
      for (int64_t w = 0; w < p.S.words; w++) {
        const uint64_t next = use[w] | (out[w] & ~def[w]);
        if (next != in[w]) {
          in[w] = next;
          changed = true;
        }
      }
    }
  }
}

void final(minfo *mi, DeadstoreContextT *ctx, int phase, bool multi) {
  Pass p = pass_of(mi, ctx, multi);
  if (ctx->compact) {
    auto *map = static_cast<uint32_t *>(dataflow_arena_alloc(mi, ctx->df, uint32_t(4 * ctx->width)));
    if (map) {
      const BitvectorT *ref = p.S.at(ctx->referenced);
      uint32_t next = 0;
      for (int64_t v = 0; v < ctx->width; v++) map[v] = dataflow_bv_test(ref, uint64_t(v)) ? next++ : kDropped;
      ctx->map = map;
      ctx->n_referenced = next;
    }
  }
  p.walk(phase, false);
}

void clear_records(DeadstoreContextT *ctx, uint32_t nbb, bool multi, int64_t words) {
  for (uint32_t b = 0; b < nbb; b++) {
    DeadstoreBBT &r = ctx->bb[b];
    if (!multi) {
      r = DeadstoreBBT{};
      continue;
    }
    for (uint64_t *slot : {&r.use, &r.def, &r.in, &r.out}) memset(reinterpret_cast<void *>(*slot), 0, size_t(words) * 8);
  }
}

void exceptional_use_info(minfo *mi, DeadstoreContextT *ctx, bool multi) {
  Pass p = pass_of(mi, ctx, multi);
  dfinfo *df = ctx->df;
  if (multi) {
    // Reaching definitions reads the sets after this pass: they come from the chain arena.
    const uint64_t bytes = uint64_t(p.S.words) * 8;
    df->ehuse = reinterpret_cast<uint64_t>(dataflow_chain_alloc(mi, df, bytes));
    df->jsruse = reinterpret_cast<uint64_t>(dataflow_chain_alloc(mi, df, bytes));
  }
  livevar::exceptional_uses_begin(p.S, p.ehuse(), p.jsruse());
  init(mi, ctx, 0, multi);
  iter(mi, ctx, multi);
  livevar::exceptional_uses_collect(mi, p.S, p.ehuse(), p.jsruse(), [&](uint32_t b) { return p.in(b); });
}

}  // namespace

uint64_t Deadstore_Init_Dataflow_B(minfo *mi, DeadstoreContextT *ctx, int phase) { return init(mi, ctx, phase, false); }
uint64_t Deadstore_Init_Dataflow_V(minfo *mi, DeadstoreContextT *ctx, int phase) { return init(mi, ctx, phase, true); }
void Deadstore_Iter_Dataflow_B(minfo *mi, DeadstoreContextT *ctx) { iter(mi, ctx, false); }
void Deadstore_Iter_Dataflow_V(minfo *mi, DeadstoreContextT *ctx) { iter(mi, ctx, true); }
void Deadstore_Final_Dataflow_B(minfo *mi, DeadstoreContextT *ctx, int phase) { final(mi, ctx, phase, false); }
void Deadstore_Final_Dataflow_V(minfo *mi, DeadstoreContextT *ctx, int phase) { final(mi, ctx, phase, true); }
void CreateExceptionalUSEInfo_B(minfo *mi, DeadstoreContextT *ctx) { exceptional_use_info(mi, ctx, false); }
void CreateExceptionalUSEInfo_V(minfo *mi, DeadstoreContextT *ctx) { exceptional_use_info(mi, ctx, true); }

void CreateShrinkTable(minfo *mi, DeadstoreContextT *ctx) {
  if (mi->lvar_map && mi->lvar_map_count != 0) {
    if (!ctx->map) return;
    for (uint32_t k = 0; k < mi->lvar_map_count; k++) {
      const int32_t e = int32_t(mi->lvar_map[k]);
      if (e >= 0 && e < ctx->width) mi->lvar_map[k] = ctx->map[e];
    }
    return;
  }
  const uint32_t w = uint32_t(ctx->width);
  auto *map = static_cast<uint32_t *>(dataflow_chain_alloc(mi, ctx->df, (uint64_t(w) * 4 + 7) & ~uint64_t(7)));
  if (!map) return;
  for (uint32_t k = 0; k < w; k++) map[k] = ctx->map ? ctx->map[k] : k;
  mi->lvar_map = map;
  mi->lvar_map_count = uint16_t(w);
}

int dataflow_Q_deadstore(minfo *mi, dfinfo *df, int compact) {
  if ((optionsSet[0] && queryOption("NQDEADSTORE")) || !(mi->flags & MI_QUADS) || mi->nlocals < 1) return 0;

  DeadstoreContextT ctx{};
  ctx.df = df;
  ctx.width = mi->nlocals;
  // Under NSHRINKLVAR the variables 0 .. a-1 stay the bytecode locals: nothing is renumbered.
  ctx.compact = compact && !(mi->crinfo && (mi->crinfo->options[1] & kSavedNSHRINKLVAR));
  const uint32_t nbb = mi->n_bb;
  DeadstoreBBT frame[kFrameRecords];
  ctx.bb = frame;
  if (nbb > kFrameRecords) {
    ctx.bb = static_cast<DeadstoreBBT *>(jit_wmem_alloc(0, mi->wmem_pass, sizeof(DeadstoreBBT) * uint64_t(nbb)));
    if (!ctx.bb) return 1;
  }
  memset(ctx.bb, 0, sizeof(DeadstoreBBT) * nbb);
  ctx.walked = static_cast<uint8_t *>(jit_wmem_alloc(0, mi->wmem_pass, nbb));
  if (!ctx.walked) return 1;
  if (!CreateDFSforDFQuadruple(mi, df, &ctx.n_order, &ctx.order)) return 1;
  df->flags |= DF_IN_PROGRESS;
  df->arena.top = df->arena.size;

  const bool multi = ctx.width > 64;
  const int64_t words = dataflow_bv_words(ctx.width);
  if (multi) {
    const uint64_t bytes = uint64_t(words) * 8;
    auto *block = static_cast<uint8_t *>(dataflow_arena_alloc(mi, df, uint32_t(4 * bytes * nbb)));
    BitvectorT *ref = ctx.compact ? static_cast<BitvectorT *>(dataflow_arena_alloc(mi, df, uint32_t(bytes))) : nullptr;
    if (!block || (ctx.compact && !ref)) {
      df->flags &= ~DF_IN_PROGRESS;
      return 1;
    }
    memset(block, 0, size_t(4 * bytes * nbb));
    for (uint32_t b = 0; b < nbb; b++) {
      uint8_t *r = block + 4 * bytes * b;
      ctx.bb[b] = DeadstoreBBT{reinterpret_cast<uint64_t>(r), reinterpret_cast<uint64_t>(r + bytes),
                               reinterpret_cast<uint64_t>(r + 2 * bytes), reinterpret_cast<uint64_t>(r + 3 * bytes)};
    }
    if (ref) {
      memset(ref, 0, size_t(bytes));
      ctx.referenced = reinterpret_cast<uint64_t>(ref);
    }
  }

  const bool hs = handlers_or_subroutines(mi);
  if (hs) {
    if (multi) CreateExceptionalUSEInfo_V(mi, &ctx);
    else CreateExceptionalUSEInfo_B(mi, &ctx);
    clear_records(&ctx, nbb, multi, words);
  }
  const uint64_t needs_iteration = multi ? Deadstore_Init_Dataflow_V(mi, &ctx, 1) : Deadstore_Init_Dataflow_B(mi, &ctx, 1);
  if (needs_iteration) {
    if (multi) {
      Deadstore_Iter_Dataflow_V(mi, &ctx);
      Deadstore_Final_Dataflow_V(mi, &ctx, 1);
    } else {
      Deadstore_Iter_Dataflow_B(mi, &ctx);
      Deadstore_Final_Dataflow_B(mi, &ctx, 1);
    }
  }
  bool renumbered = false;
  if (ctx.compact) {
    CreateShrinkTable(mi, &ctx);
    if (ctx.map) {
      for (int64_t v = 0; v < ctx.width && !renumbered; v++) renumbered = ctx.map[v] != uint32_t(v);
      mi->nlocals = uint16_t(ctx.n_referenced);
    }
  }
  df->flags &= ~(DF_IN_PROGRESS | DF_WANT_DEADSTORE);
  df->euse_width = mi->nlocals;
  // The exceptional-use sets hold for the numbering they were made in.
  if (hs && !renumbered) df->flags |= DF_EUSE_VALID;
  else df->flags &= ~DF_EUSE_VALID;
  return 0;
}
