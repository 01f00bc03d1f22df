// Translation of invocations: the inliner's per-call-site decision first (removed call, Math
// method, class constant, trivial callee), the expansion of String.indexOf with a constant
// pattern into a call of the internal search method, else one invocation attribute.
#include <cstring>

#include "frontend/blockgraph.h"
#include "frontend/bytecode_tables.h"
#include "frontend/call_sites.h"
#include "frontend/string_pattern.h"
#include "frontend/translate.h"
#include "host/cp_query.h"
#include "host/options.h"
#include "host/vamo.h"
#include "inliner.h"
#include "inliner/checks.h"
#include "inliner/native_methods.h"
#include "minfo.h"
#include "vmrecords.h"

uint16_t *get_stringUTF_const(void *string, uint16_t *buffer, int32_t *length, int32_t len) {
  auto *obj = static_cast<const uint8_t *>(string);
  auto *value = *reinterpret_cast<const uint8_t *const *>(obj + 16);
  int32_t offset = *reinterpret_cast<const int32_t *>(obj + 24);
  int32_t count = *reinterpret_cast<const int32_t *>(obj + 28);
  *length = count;
  int32_t n = count < len - 1 ? count : len - 1;
  if (n < 0) n = 0;
  const uint16_t *chars = value ? reinterpret_cast<const uint16_t *>(value + 16) + offset : nullptr;
  for (int32_t i = 0; i < n; i++) buffer[i] = chars[i];
  if (len > 0) buffer[n] = 0;
  return buffer;
}

int make_indexof_pattern(const uint16_t *chars, uint32_t n, indexof_pattern *out) {
  if (n < 1 || n > 20) return 1;
  uint32_t mask = 0;
  for (uint32_t i = 0; i < n; i++) mask |= 1u << (chars[i] & 31);
  uint16_t last = chars[n - 1];
  uint32_t shift = n;
  for (uint32_t i = 0; i + 1 < n; i++)
    if (chars[i] == last) shift = n - 1 - i;
  *out = {n, mask, shift, last};
  return 0;
}

namespace {

void set_op(cattr *ca, unsigned opc) { ca->word0 = (ca->word0 & ~CA_OPCODE_MASK) | opc; }

bool option_on(const char *name) { return optionsSet[0] && queryOption(name); }

unsigned invoke_opcode(char letter) {
  switch (letter) {
    case 'V': return OPC_VINVOKE;
    case 'J': return OPC_LINVOKE;
    case 'F': return OPC_FINVOKE;
    case 'D': return OPC_DINVOKE;
    case 'L': case '[': return OPC_AINVOKE;
    case 'B': case 'C': case 'I': case 'S': case 'Z': return OPC_IINVOKE;
    default: return 0;
  }
}

void count_call(minfo *mi, bbattr *block, milist *r, uint32_t nargs) {
  mi->n_invoke += 1;
  if (nargs > mi->n_outargs) mi->n_outargs = uint16_t(nargs);
  if (!block->call) block->call = r;
  block->flags |= BB_HAS_INVOKE;
}

// The String.indexOf expansion into table[slot] .. table[slot + 16]; false when the pattern or
// the String globals do not allow it (then the call stays ordinary).
bool expand_indexof(minfo *mi, bbattr *block, cattr **table, uint32_t slot, uint32_t pc,
                    uint32_t *written, uint32_t *extra_stack) {
  cattr *prev = table[slot - 1];
  if (!java_lang_String_value || !java_lang_String_offset || !java_lang_String_count ||
      !java_lang_String_indexOf_aCIIaCIIIIC || !prev->ref)
    return false;
  if (!mi->indexof_buffer)
    mi->indexof_buffer = static_cast<uint16_t *>(bb_table_alloc(mi->wmem, 512 * sizeof(uint16_t)));
  int32_t length = 0;
  get_stringUTF_const(reinterpret_cast<void *>(prev->ref), mi->indexof_buffer, &length, 512);
  indexof_pattern p;
  if (length < 1 || length > 20 || make_indexof_pattern(mi->indexof_buffer, uint32_t(length), &p))
    return false;

  uint16_t t_recv = mi->nlocals, t_pat = uint16_t(mi->nlocals + 1);
  if (block->stk_fp_in < t_pat + 1) block->stk_fp_in = uint16_t(t_pat + 1);
  uint32_t k = slot;
  auto next = [&](unsigned opc) {
    cattr *c = table[k++];
    init_cattr(c);
    c->pc = pc;
    set_op(c, opc);
    return c;
  };
  next(OPC_ASTORE)->subop_h0 = t_pat;
  next(OPC_ASTORE)->subop_h0 = t_recv;
  auto field = [&](uint16_t local, void *fb, unsigned opc) {
    next(OPC_ALOAD)->subop_h0 = local;
    cattr *g = next(opc);
    g->ref = reinterpret_cast<uint64_t>(fb);
    g->subop_h1 = 0;
  };
  field(t_recv, java_lang_String_value, OPC_AGETFIELD);
  field(t_recv, java_lang_String_offset, OPC_IGETFIELD);
  field(t_recv, java_lang_String_count, OPC_IGETFIELD);
  field(t_pat, java_lang_String_value, OPC_AGETFIELD);
  field(t_pat, java_lang_String_offset, OPC_IGETFIELD);
  next(OPC_ICONST)->constant = p.n;
  next(OPC_ICONST)->constant = p.mask;
  next(OPC_ICONST)->constant = p.shift;
  next(OPC_ICONST)->constant = p.last;
  MethodBlock *m = java_lang_String_indexOf_aCIIaCIIIIC;
  cattr *call = next(OPC_IINVOKE);
  cattr_set_kind(call, INVOKE_STATIC);
  call->constant = reinterpret_cast<uint64_t>(m);
  call->ref = reinterpret_cast<uint64_t>(m->clazz);
  call->subop_h1 = m->args_size;
  count_call(mi, block, nullptr, m->args_size);
  *written = k - slot;
  // Two words (receiver and pattern) were on the stack; the call takes its nine at once.
  *extra_stack = m->args_size > 2 ? uint32_t(m->args_size - 2) : 0;
  return true;
}

// Class.forName(String) becomes forName0(String, true, the translated method's class), and
// Class.newInstance() its class's newInstance1(class, class): two constants, then the call of the
// redirect target. In this VM the class block is the Class object, so the class is pushed as the
// constant itself. False when there is no target or no room (the call stays ordinary).
bool redirect_reflective_call(minfo *mi, bbattr *block, cattr **table, uint32_t slot, uint32_t pc,
                              milist *r, ClassBlock *own, uint32_t *written, uint32_t *extra_stack) {
  const bool for_name = r->flags2 & MIL2_FORNAME;
  MethodBlock *m = for_name ? get_forName0() : get_newInstance1();
  if (!m || !table[slot + 1] || !table[slot + 2]) return false;
  auto at = [&](uint32_t k, unsigned opc) {
    cattr *c = table[slot + k];
    if (k > 0) init_cattr(c);
    c->pc = pc;
    set_op(c, opc);
    return c;
  };
  cattr *first = at(0, for_name ? OPC_ICONST : OPC_ACONST);
  first->constant = for_name ? 1 : reinterpret_cast<uint64_t>(own);
  at(1, OPC_ACONST)->constant = reinterpret_cast<uint64_t>(own);
  cattr *call = at(2, OPC_AINVOKE);
  const int kind = (m->access & ACC_STATIC) ? INVOKE_STATIC : INVOKE_DIRECT;
  cattr_set_kind(call, unsigned(kind));
  call->constant = reinterpret_cast<uint64_t>(m);
  call->ref = reinterpret_cast<uint64_t>(m->clazz);
  call->subop_h0 = 0;
  call->subop_h1 = uint16_t(m->args_size & 0xff);
  if (block->flags2 & BB2_RARE) call->word0 |= CA_RARE_INVOKE;
  count_call(mi, block, r, m->args_size);
  r->flags |= MIL_DONE;
  *written = 3;
  if (*extra_stack < 2) *extra_stack = 2;
  return true;
}

// The callee a call-site record names, when it names one.
MethodBlock *record_callee(const milist *r) {
  switch (r->flags & MIL_TARGET_MASK) {
    case MIL_TARGET_MB: return static_cast<MethodBlock *>(r->target);
    case MIL_TARGET_MISINFO: return r->target ? static_cast<MIsinfoT *>(r->target)->mb : nullptr;
    default: return nullptr;
  }
}

// Whether the in-place expansion of the record's callee fits in `room` slots: the most any
// expansion of that callee writes.
bool expansion_fits(const milist *r, minfo *mi, uint32_t room) {
  MethodBlock *t = record_callee(r);
  return t && uint32_t(ncode_for_triv_method(t, mi)) <= room;
}

}  // namespace

int translate_invocation(minfo *mi, bc_method_ctx *ctx, bbattr *block, cattr **table,
                         uint32_t slot, uint32_t room, uint32_t pc, const uint8_t *insn,
                         uint32_t *written, uint32_t *extra_stack) {
  MIsinfoT *mis = ctx->mis;
  MethodBlock *caller = mis->mb;
  ClassBlock *cb = caller->clazz;
  uint64_t *cp = cb->constantpool;
  cattr *ca = table[slot];
  unsigned op = insn[0];
  *written = 1;

  // 1. The callee.
  int index = bc_u16(insn + 1);
  MethodBlock *callee = nullptr;
  switch (op) {
    case opc_invokevirtual_quick: case opc_invokevirtualobject_quick:
      index = insn[2];
      break;
    case opc_invokesuper_quick: {
      ClassBlock *super = cb->superclass;
      MethodTable *mt = super ? super->methodtable : nullptr;
      if (mt && uint32_t(index) < mt->nslots) callee = static_cast<MethodBlock *>(mt->slots[index]);
      index = 0;
      break;
    }
    default:
      break;
  }
  if (!callee && index > 0 && uint64_t(index) < cp_count(cp) && cp[index] && !(cp[index] & 1))
    callee = reinterpret_cast<MethodBlock *>(cp[index]);
  const char *name = nullptr, *sig = nullptr, *cls = nullptr;
  bool resolved = callee != nullptr;
  if (callee) {
    name = callee->name;
    sig = callee->signature;
    cls = callee->clazz ? callee->clazz->name : nullptr;
  } else {
    get_method_name_sig_and_clname(cb, index, mi, nullptr, &name, &sig, &cls);
    if (!sig) return 1;
    int idx = index;
    MethodBlock *m = get_mb_under_java_lang(cb, &idx, cls, name, sig);
    if (m) {
      // Found by name while the entry stays unresolved: the index is then 0, so that the site's
      // target is the method block itself, not the constant-pool slot.
      callee = m;
      resolved = true;
      index = idx;
    }
  }

  // 2. The call site's record.
  milist *r = nullptr;
  if (ctx->sites) {
    while (*ctx->sites && (*ctx->sites)->pc < pc) {
      milist *x = *ctx->sites;
      x->flags &= ~MIL_INLINABLE_MARKS;
      if (x->explanation == 73 || x->explanation == 0 || x->explanation == 1) x->explanation = 66;
      *ctx->sites = x->next;
    }
    if (*ctx->sites && (*ctx->sites)->pc == pc) {
      r = *ctx->sites;
      *ctx->sites = r->next;
      update_location_info_of_method_invocation_info(r, ctx->pc2bb, mi);
    }
  }

  // 3. The decision.
  if (r && (r->flags2 & MIL2_REMOVED)) {
    set_op(ca, OPC_OTHERS);
    cattr_set_kind(ca, OTHERS_NOP);
    r->flags |= MIL_DONE;
    return 0;
  }
  if (r && (r->flags2 & MIL2_MATH_INDEX) && math_table_row(int(r->flags2 & MIL2_MATH_INDEX)) &&
      math_table_row(int(r->flags2 & MIL2_MATH_INDEX))->mb) {
    set_cattr_as_Math_class_method_invocation(&table[slot], int(r->flags2 & MIL2_MATH_INDEX));
    r->flags |= MIL_DONE;
    return 0;
  }
  if (r && ctx->class_const && (r->flags2 & 0x200) && ctx->class_const->context_slot == 0) {
    set_op(ca, OPC_ACONST);
    ca->constant = reinterpret_cast<uint64_t>(ctx->class_const);
    ca->subop_h0 = 1;
    r->flags |= MIL_DONE;
    return 0;
  }
  if (r && mis->n_code_ext[1] != 0 && (r->flags2 & MIL2_TRIVIAL_ON_CATTR) &&
      !(r->flags & MIL_NEEDS_GUARD) && expansion_fits(r, mi, room) &&
      is_bytecode_inlinable_triv_method(r, mi->miainfo)) {
    cattr **cursor = &table[slot];
    uint32_t count = 0, extra = 0;
    if (set_cattr_as_trivial_method(r, &cursor, &count, &extra, mi)) return 1;
    r->flags |= MIL_DONE;
    *written = count + 1;
    if (extra > *extra_stack) *extra_stack = extra;
    return 0;
  }
  // A callee with none of the instructions that can have an effect outside its frame (the
  // prescan's tiny-by-flag mark: no field, array or monitor access, call, allocation, throw, typed
  // return or backward branch) is expanded as an empty body: its arguments popped, the receiver
  // checked, its class initialised and its monitor taken and released where needed.
  if (r && (r->flags & (MIL_CANDIDATE | MIL_TINY_BY_FLAG)) == (MIL_CANDIDATE | MIL_TINY_BY_FLAG) &&
      !(r->flags & MIL_NEEDS_GUARD) && expansion_fits(r, mi, room)) {
    cattr **cursor = &table[slot];
    uint32_t count = 0;
    if (set_cattr_as_empty_method(r, &cursor, &count, mi)) return 1;
    r->flags |= MIL_DONE;
    *written = count + 1;
    return 0;
  }
  if (r && mis->n_code_ext[1] != 0 && (r->flags2 & (MIL2_FORNAME | MIL2_NEWINSTANCE)) &&
      cb->context_slot == 0 && redirect_reflective_call(mi, block, table, slot, pc, r, cb, written, extra_stack))
    return 0;
  // Registration needs marks that no call-site record carries in this build.
  // Of the devirtualised targets only those of String-building chains exist: the chain's
  // toString becomes a call of the String constructor the record names.
  if (r && (r->flags2 & MIL2_STRING_PATTERN) && (r->flags & MIL_TARGET_MASK) == MIL_TARGET_MB &&
      r->target && r->target != callee) {
    callee = static_cast<MethodBlock *>(r->target);
    resolved = true;
    index = 0;
    name = callee->name;
    sig = callee->signature;
    cls = callee->clazz ? callee->clazz->name : nullptr;
  }
  if (cls && !strcmp(cls, "java/lang/String") && !strcmp(name, "indexOf") &&
      !strcmp(sig, "(Ljava/lang/String;)I") && slot > 0 &&
      cattr_opcode(table[slot - 1]) == OPC_SCONST && !(table[slot - 1]->word0 & CA_UNRESOLVED) &&
      !option_on("NREPLACE_STRINDXOF") && Is_pc_for_str_idx_invoke(mis, pc)) {
    if (expand_indexof(mi, block, table, slot, pc, written, extra_stack)) return 0;
  }

  // 4. An ordinary call.
  unsigned opc = invoke_opcode(char(get_method_return_type(sig)));
  if (!opc) return 1;
  set_op(ca, opc);
  // A resolved method that does not suit the instruction (its static-ness changed since the
  // caller was compiled, say) is no target: the site is compiled unresolved, and the run-time
  // resolver raises the error its checks find whenever the site runs.
  int res = resolved ? 1 : 0, mt_index = 0;
  MethodBlock *t = callee;
  int kind = get_invoke_op(op, &res, caller, &t, &mt_index);
  if (resolved && !res) {
    if (index <= 0) return 1;  // found by name: no entry for the resolver
    resolved = false;
    callee = nullptr;
  }
  if (r) kind = int(r->flags & MIL_KIND_MASK);
  cattr_set_kind(ca, unsigned(kind));
  uint32_t nargs;
  if (resolved) {
    nargs = callee->args_size;
  } else {
    bool receiver = r ? (r->flags & MIL_CLASS_MASK) != 0
                      : (op != opc_invokestatic && op != opc_invokestatic_quick);
    nargs = get_method_args_size(nullptr, sig) + (receiver ? 1 : 0);
  }
  ca->subop_h0 = uint16_t(kind == INVOKE_SUPER && callee ? callee->mt_index : index);
  ca->subop_h1 = uint16_t(nargs & 0xff);
  // An interface call's argument words: the instruction's count, or the arguments of a virtual
  // call that is compiled as an interface call.
  if (kind == INVOKE_INTERFACE_NO_TARGET || kind == INVOKE_INTERFACE)
    ca->subop_h1 = uint16_t(ca->subop_h1 |
                            (uint16_t(op == opc_invokeinterface ? insn[3] : nargs & 0xff) << 8));
  if (resolved) {
    ca->constant = reinterpret_cast<uint64_t>(callee);
    ca->ref = reinterpret_cast<uint64_t>(callee->clazz);
  }
  if (r && (r->flags & MIL_TRIVIAL)) ca->word0 |= CA_INVOKE_MILIST;
  if (block->flags2 & BB2_RARE) ca->word0 |= CA_RARE_INVOKE;
  if (!resolved) {
    ca->word0 |= CA_UNRESOLVED;
    mi->flags |= MI_UNRESOLVED;
    check_unresolved_method_invocation(&table[slot], cls, name, sig);
  }
  count_call(mi, block, r, nargs);
  if (cls && !strcmp(cls, "java/lang/System") && !strcmp(name, "arraycopy") &&
      !strcmp(sig, "(Ljava/lang/Object;ILjava/lang/Object;II)V"))
    mi->bc_arraycopy = 1;
  return 0;
}
