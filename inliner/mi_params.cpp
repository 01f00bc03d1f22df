// Invocation parameter analysis, the argument transfer in front of an inlined body, and the
// replication of inlined-frame entries.
#include "inliner/params.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bbattr.h"
#include "frontend/invoke_args.h"
#include "frontend/translate.h"
#include "host/code_memory.h"
#include "host/pipeline.h"
#include "host/recovery.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "inliner.h"
#include "inliner/ctree.h"
#include "minfo.h"
#include "opcodes.h"
#include "vmrecords.h"

// Both tables are indexed by the low three bits of a parameter's kind, in the order reference,
// int, float, long, double, so they must keep the same order as kind_of_type.
const uint8_t xstore_table[5] = {OPC_ASTORE, OPC_ISTORE, OPC_FSTORE, OPC_LSTORE, OPC_DSTORE};
const uint8_t xload_table[5] = {OPC_ALOAD, OPC_ILOAD, OPC_FLOAD, OPC_LLOAD, OPC_DLOAD};

namespace {

// The inlined-frame table cannot get code memory: the attempt is given up as when the table is
// first built.
[[noreturn]] void fail_without_code_memory() {
  // The lines after this call run only if jit_raise returns; abort then keeps the promise of
  // noreturn.
  jit_raise(-619);
  fprintf(stderr, "JIT ERROR: inlined-frame table without code memory outside a compilation\n");
  abort();
}

// The kind of a parameter of descriptor type letter c.
uint16_t kind_of_type(char c) {
  // The low three bits select the store opcode: 0x53 & 7 is 3, which gives OPC_LSTORE, and 0x64 &
  // 7 is 4, which gives OPC_DSTORE. References fall to the default, 0, and so to OPC_ASTORE.
  switch (c) {
    case 'B': case 'C': case 'I': case 'S': case 'Z': return 0x11;
    case 'F': return 0x22;
    case 'J': return 0x53;
    case 'D': return 0x64;
    default: return 0;
  }
}

int slots_of(uint16_t kind) { return (kind & MIP_TWO_SLOT) ? 2 : 1; }

bool callee_writes(const MIsinfoT *callee, int slot, bool two) {
  // The bits of arg_slots mark argument slots the callee stores into. A long or double counts as
  // written when either half is, because an alias or a constant has to stand for both. A summary
  // without the bit set answers false.
  const uint64_t *w = callee->arg_slots;
  const int n = callee->mb->args_size;
  if (!w) return false;
  if (slot >= 0 && slot < n && mis_bit(w, uint64_t(slot))) return true;
  return two && slot + 1 < n && mis_bit(w, uint64_t(slot) + 1);
}

cattr *fresh_cattr(minfo *mi) {
  // Free attributes are chained through their first word. The initialisation follows on both
  // paths, since a recycled record still holds that link and its old contents.
  cattr *ca = mi->cattr_free;
  if (ca) mi->cattr_free = *reinterpret_cast<cattr **>(ca);
  else ca = static_cast<cattr *>(jit_wmem_alloc(1, mi->wmem, sizeof(cattr)));
  init_cattr(ca);
  return ca;
}

void set_op(cattr *ca, unsigned op) { ca->word0 = (ca->word0 & ~CA_OPCODE_MASK) | op; }

// The local that callee local n of a body placed at base reads in the enclosing frame (m argument
// slots, conversion table F, V); *constant receives the constant's attribute instead when the slot
// holds a constant (and the answer is then -1).
int64_t mapped_local(int64_t n, int32_t base, int32_t m, const uint8_t *F, const uint64_t *V,
                     uint64_t *constant) {
  *constant = 0;
  // A local past the arguments moves by the final shift in V[m]. With base 10, m 3 and one
  // argument slot dropped, V[3] is -2 and local 5 becomes 10 + 5 - 2 + 1 = 14.
  if (n >= m) return int64_t(base) + n + int64_t(V[m]) + 1;
  if (F[n] & CONV_CONSTANT) {
    *constant = V[n];
    // The second half of a wide constant has the value 0, so *constant can be 0 here as well; a
    // caller must look at F to recognise a constant.
    return -1;
  }
  // A value of 0 or more is a local of the enclosing frame itself; a negative one is a shift. With
  // base 10, slot 1 with value -1 is local 11, and slot 1 with value 4 is local 4.
  const int64_t v = int64_t(V[n]);
  return v >= 0 ? v : int64_t(base) + n + v + 1;
}

}  // namespace

// ---- The common analysis ----

void analyze_an_invocation_parameter_type(milist *r, MIainfoT *mia) {
  const MethodBlock *callee = milist_target_mb(r);
  if (!callee || !callee->signature) return;  // no record for other targets
  auto *p = static_cast<MIparamT *>(jit_wmem_alloc(1, mia->_pool, sizeof(MIparamT)));
  memset(p, 0, sizeof *p);
  // -1 in base and a0 means not known, and -2 in supplement is the starting value that
  // duplicate_milist also gives to its copies.
  p->base = -1;
  p->a0 = -1;
  p->supplement = -2;
  r->param = p;
  if (callee->args_size == 0) {
    // No argument slots: a one-entry table placing every local at base + n.
    p->np = 0;
    p->conv_flags = static_cast<uint8_t *>(jit_wmem_alloc(1, mia->_pool, 1));
    p->conv_values = static_cast<uint64_t *>(jit_wmem_alloc(1, mia->_pool, sizeof(uint64_t)));
    p->conv_flags[0] = 0;
    // Under the rule base + n + V[m] + 1 a value of -1 cancels the 1.
    p->conv_values[0] = uint64_t(int64_t(-1));
    return;
  }
  // Parameters: the receiver, then one per descriptor parameter whatever its type.
  const bool receiver = (r->flags & MIL_CLASS_MASK) != 0;
  // The method format allows at most 255 argument slots, receiver included; the loop still stops
  // at 256 so that a longer text cannot run past the array.
  uint16_t kinds[256];
  int np = 0;
  if (receiver) kinds[np++] = 0;
  const char *s = callee->signature + 1;
  while (*s && *s != ')' && np < 256) {
    // The first character is kept because the scan moves past the brackets to the element type,
    // yet an array is a reference. With a receiver, ([IJLa/B;)V gives the kinds 0, 0, 0x53, 0.
    const char c = *s;
    while (*s == '[') s++;
    if (*s == 'L')
      while (*s && *s != ';') s++;
    if (*s) s++;
    kinds[np++] = c == '[' ? 0 : kind_of_type(c);
  }
  // Counts parameters, not slots: a long is one entry here but two in args_size.
  p->np = uint16_t(np);
  p->kinds = static_cast<uint16_t *>(jit_wmem_alloc(1, mia->_pool, np * sizeof(uint16_t)));
  p->locations = static_cast<MIparam_location *>(jit_wmem_alloc(1, mia->_pool, np * sizeof(MIparam_location)));
  for (int i = 0; i < np; i++) {
    p->kinds[i] = kinds[i];
    // A pc of -1 means that no loading instruction is known, which makes the table generation give
    // the parameter a new local.
    p->locations[i] = {-1, 0, 0xffff};
  }
}

void analyze_invokevirtualobject(milist *r, MIsinfoT *summary) {
  const MethodBlock *caller = summary->mb;
  const MIparamT *p = r->param;
  // Only a call on local 0 qualifies, and the next test makes sure that local 0 is the caller's
  // receiver: the caller must be an instance method.
  if ((r->flags2 & MIL2_CONST_RECEIVER) || !p || p->a0 != 0) return;
  if ((caller->access & ACC_STATIC) || caller->args_size == 0) return;
  const char *name = caller->clazz ? caller->clazz->name : nullptr;
  if (!name) return;
  // The name is exactly 16 characters long, so the character after it decides: a longer name that
  // merely starts the same way is not taken for Object.
  const bool object = strncmp(name, "java/lang/Object", 16) == 0 && (name[16] == 0 || name[16] == ';');
  if (!object) r->flags = (r->flags & ~MIL_KIND_MASK) | 8;
}

void analyze_an_invocation_parameter_for_root_method(milist *r, MIsinfoT *summary, MIainfoT *mia) {
  // 1.
  if (!r->param) analyze_an_invocation_parameter_type(r, mia);
  MIparamT *p = r->param;
  if (!p) return;
  // 2. The loaders; a receiver whose local is stored again before the call is no alias of it.
  if (p->np > 0) {
    analysis_a_invocation_parameter_loader_on_bytecode(r, summary, mia);
    if (!(r->flags2 & MIL2_CONST_RECEIVER) && !(p->kinds[0] & MIP_LOCAL_KEPT)) p->a0 = -1;
  }
  // 3.
  if ((r->flags & MIL_KIND_MASK) == 9) analyze_invokevirtualobject(r, summary);
}

void parameter_analysis_on_bytecode_for_common_information(MIsinfoT *summary, MIainfoT *mia) {
  const crinfo *request = mia->_crinfo;
  // When the request carries call contexts, every site with a known method is analysed; without
  // them only bindable sites and those of kind 9 are.
  const bool profiles = request && request->call_contexts;
  for (milist *r = summary->callee; r; r = r->next) {
    const uint32_t target = r->flags & MIL_TARGET_MASK;
    const bool named = (target == MIL_TARGET_MB || target == MIL_TARGET_MISINFO) && milist_target_mb(r);
    if ((profiles && named) || (r->flags & MIL_BINDABLE) || (r->flags & MIL_KIND_MASK) == 9)
      analyze_an_invocation_parameter_for_root_method(r, summary, mia);
  }
}

// ---- The conversion table of one site ----

void analysis_read_only_argument(milist *r) {
  // Only a summary target has the written-slot bits, so sites with another target keep their kinds
  // as they are.
  if ((r->flags & MIL_TARGET_MASK) != MIL_TARGET_MISINFO || !r->param) return;
  const auto *callee = static_cast<const MIsinfoT *>(r->target);
  MIparamT *p = r->param;
  int s = 0;
  for (unsigned i = 0; i < p->np; i++) {
    uint16_t &k = p->kinds[i];
    const int n = slots_of(k);
    if (k & (MIP_LOCAL | MIP_CONSTANT)) {
      // A self-recursive site does not get the mark, whatever the summary says. The other branch
      // also removes a mark left from an earlier run.
      if (!(r->flags & MIL_SELF_RECURSIVE) && !callee_writes(callee, s, n == 2)) k |= MIP_NOT_WRITTEN;
      else k &= uint16_t(~MIP_NOT_WRITTEN);
    }
    s += n;
  }
}

void parameter_analysis_for_lvar_table(milist *r, MIsinfoT *summary, MIainfoT *mia) {
  if (r->param && r->param->np > 0) {
    // Must precede the table generation, which chooses between constant, alias and new local by
    // the MIP_NOT_WRITTEN bits set here.
    analysis_read_only_argument(r);
    const bool body = (r->flags & (MIL_CANDIDATE | MIL_TINY_BY_FLAG | MIL_TRIVIAL)) == MIL_CANDIDATE;
    if (!(r->flags & MIL_SELF_RECURSIVE) && (body || (r->flags & MIL_NEEDS_GUARD)) &&
        (r->flags & MIL_TARGET_MASK) == MIL_TARGET_MISINFO)
      generate_lvar_index_convert_table_on_bytecode(r, summary, mia);
  }
  // Set even when no table was built, so the flag means that the site was handled, not that
  // conv_flags exists.
  r->flags2 |= MIL2_PARAM_DONE;
}

void generate_lvar_index_convert_table_on_bytecode(milist *r, MIsinfoT *summary, MIainfoT *mia) {
  MIparamT *p = r->param;
  const MethodBlock *callee = milist_target_mb(r);
  if (!p || !callee) return;
  minfo *mi = mia->_method_info;
  const int t = callee->args_size;
  // One entry per argument slot and one more, whose value is the shift for the callee's locals
  // behind its arguments.
  auto *F = static_cast<uint8_t *>(jit_wmem_alloc(1, mia->_pool, uint64_t(t) + 1));
  auto *V = static_cast<uint64_t *>(jit_wmem_alloc(1, mia->_pool, (uint64_t(t) + 1) * sizeof(uint64_t)));
  memset(F, 0, uint64_t(t) + 1);
  memset(V, 0, (uint64_t(t) + 1) * sizeof(uint64_t));
  const uint8_t *code = summary->mb->code;
  // Starts at -1 and falls by one for each slot that needs no new local, so the remaining locals
  // close up. Take a receiver aliasing local 2, a constant long and an overwritten int: the shift
  // ends at -4, the int in slot 3 lands at base + 3 - 4 + 1 = base, and callee local 4 at base +
  // 1.
  int64_t shift = -1;
  int s = 0;
  for (unsigned i = 0; i < p->np && s < t; i++) {
    uint16_t &k = p->kinds[i];
    const int n = slots_of(k);
    const int32_t at = p->locations[i].pc;
    bool placed = false;
    // 1. A constant the callee never overwrites.
    if ((k & MIP_NOT_WRITTEN) && (k & MIP_CONSTANT) && at >= 0) {
      cattr *c = nullptr;
      if (generate_xconst_from_bytecode(&c, code + at, mi) == 0 && c) {
        F[s] = CONV_CONSTANT;
        V[s] = reinterpret_cast<uint64_t>(c);
        if (n == 2 && s + 1 < t) {
          F[s + 1] = CONV_CONSTANT;
          // The attribute is kept in the first half only; the second is flagged as a constant with
          // no value.
          V[s + 1] = 0;
        }
        shift -= n;
        placed = true;
      }
    } else if ((k & MIP_NOT_WRITTEN) && (k & MIP_LOCAL_KEPT) && at >= 0) {
      // 2. A caller local the callee never overwrites: the slot reads it in place.
      const int l = get_xload_index(code + at);
      if (l >= 0) {
        F[s] = CONV_ALIAS;
        V[s] = uint64_t(int64_t(l));
        if (n == 2 && s + 1 < t) {
          F[s + 1] = CONV_ALIAS;
          V[s + 1] = uint64_t(int64_t(l) + 1);
        }
        shift -= n;
        placed = true;
      }
    }
    // 3. A new local.
    if (!placed) {
      // The argument transfer pops a constant parameter that is not written instead of storing it.
      // Once the slot has a local of its own the bit has to go, or that local would never be
      // filled.
      k &= uint16_t(~MIP_CONSTANT);
      F[s] = CONV_NEW_LOCAL;
      V[s] = uint64_t(shift);
      if (n == 2 && s + 1 < t) {
        F[s + 1] = CONV_NEW_LOCAL;
        // Both halves share one shift; as the mapping adds the slot number, they still land in
        // neighbouring locals.
        V[s + 1] = uint64_t(shift);
      }
    }
    s += n;
  }
  V[t] = uint64_t(shift);
  p->conv_flags = F;
  p->conv_values = V;
}

// ---- Renumbering into an outer frame ----

void update_a_convtbl_for_inlining(milist *x, milist *, int32_t base, int32_t m, const uint8_t *F,
                                   const uint64_t *V, int keep) {
  MIparamT *p = x->param;
  if (!p || !F || !V) return;
  // 1. The receiver's local.
  if (!keep && !(x->flags2 & MIL2_CONST_RECEIVER) && p->a0 >= 0) {
    const int32_t n = p->a0;
    uint64_t constant = 0;
    const int64_t local = mapped_local(n, base, m, F, V, &constant);
    // The second test catches a constant slot whose value is 0, which the first alone would take
    // for a local.
    if (constant || (n < m && (F[n] & CONV_CONSTANT))) {
      p->a0_constant = reinterpret_cast<cattr *>(constant);
      x->flags2 |= MIL2_CONST_RECEIVER;
    } else {
      const int16_t a0 = int16_t(local);
      if (a0 < 0) {
        p->a0_constant = reinterpret_cast<cattr *>(V[n]);
        x->flags2 |= MIL2_CONST_RECEIVER;
      } else {
        // a0 and a0_constant share one 64-bit place, so the whole place is cleared before the
        // local is written; the other order would wipe a0. MIL2_CONST_RECEIVER tells which of the
        // two is held.
        p->a0_constant = nullptr;
        p->a0 = a0;
      }
    }
  }
  // 2.
  if (!p->conv_flags) return;
  // 3. Aliases of the site's own table.
  const int t = milist_callee_args(x);
  for (int j = 0; j < t; j++) {
    // Only aliases name a local of the frame being moved. New locals are relative to the site's
    // own base and constants belong to no frame, so both stay as they are.
    if (!(p->conv_flags[j] & CONV_ALIAS)) continue;
    const int64_t n = int64_t(p->conv_values[j]);
    if (n < 0) continue;
    uint64_t constant = 0;
    const int64_t local = mapped_local(n, base, m, F, V, &constant);
    if (n < m && (F[n] & CONV_CONSTANT)) {
      // The aliased argument is itself a constant in the outer site, so the inner slot takes over
      // the constant. Otherwise the alias follows the local: with base 10 and V[1] of -2, an alias
      // of local 1 becomes 10 + 1 - 2 + 1 = 10.
      p->conv_flags[j] = CONV_CONSTANT;
      p->conv_values[j] = constant;
    } else {
      p->conv_values[j] = uint64_t(local);
    }
  }
  // 4.
  x->flags2 |= MIL2_RENUMBERED;
}

milist *update_convtbl_for_inlining(milist *list, milist *enclosing, int32_t base, int32_t m) {
  const MIparamT *e = enclosing ? enclosing->param : nullptr;
  // Returns the last bindable site, or null if there is none. Without an enclosing record nothing
  // is renumbered and the walk only finds that site.
  milist *last = nullptr;
  for (milist *r = list; r; r = r->next) {
    if (!(r->flags & MIL_BINDABLE)) continue;
    if (e) update_a_convtbl_for_inlining(r, enclosing, base, m, e->conv_flags, e->conv_values, 0);
    last = r;
  }
  return last;
}

// ---- The argument transfer ----

int gen_bytecode_for_method_arglist_core(minfo *mi, milist *r, cattr **out, int32_t base,
                                         int nullcheck, int analysed, MethodBlock *cmb, int sfs) {
  const MIparamT *p = r->param;
  const MethodBlock *callee = milist_target_mb(r);
  const int t = callee ? callee->args_size : 0;
  const uint64_t *V = p ? p->conv_values : nullptr;
  const bool table = analysed && V;
  // out needs room for np + 2 attributes: one per parameter, then either the two of the null test
  // or the single class check, as a site is either an instance or a static call. At least one is
  // written.
  int written = 0;
  // 1. The arguments, the last (top of the operand stack) first.
  const int np = p ? p->np : 0;
  // Starts behind the last argument slot and steps back by each parameter's width, so s is the
  // first slot of the parameter in hand.
  int s = t;
  for (int i = np - 1; i >= 0; i--) {
    const uint16_t k = p->kinds[i];
    s -= slots_of(k);
    cattr *ca = fresh_cattr(mi);
    // A value that is already in place, or that the body reads as an alias or a constant, needs no
    // store, but it is still on the operand stack and has to be popped.
    const bool discard = analysed && ((base == 0 && (k & MIP_SAME_SLOT)) ||
                                      (table && (k & MIP_NOT_WRITTEN) && (k & (MIP_LOCAL_KEPT | MIP_CONSTANT))));
    if (discard) {
      set_op(ca, (k & MIP_TWO_SLOT) ? OPC_POP2 : OPC_POP);
    } else {
      set_op(ca, xstore_table[k & 7]);
      int64_t local = int64_t(base) + s;
      // With base 10, slot 3 and V[3] of -4 the store goes to 10 + 3 - 4 + 1 = 10.
      if (table) local += int64_t(V[s]) + 1;
      ca->subop_h0 = uint16_t(local);
    }
    out[written++] = ca;
  }
  // 2. The receiver's null test.
  const bool instance = (r->flags & MIL_CLASS_MASK) != 0;
  // The test reloads the receiver, so it comes after the stores that may have put it in its local.
  // A receiver marked MIP_RECEIVER_THIS needs none, since an instance method's this is not null.
  if (instance && nullcheck && p && np > 0 && !(p->kinds[0] & MIP_RECEIVER_THIS)) {
    cattr *load = fresh_cattr(mi);
    const uint8_t *F = p->conv_flags;
    if (F && (F[0] & CONV_CONSTANT) && V && V[0]) {
      const auto *def = reinterpret_cast<const cattr *>(V[0]);
      set_op(load, cattr_opcode(def));
      load->constant = def->constant;
    } else {
      set_op(load, OPC_ALOAD);
      int64_t local;
      // An a0 of -1 means the receiver was stored into the body's own first local: with base 10
      // the load reads 10 - 1 + 1 = 10.
      if (base == 0) local = 0;
      else if (!(r->flags2 & MIL2_CONST_RECEIVER) && p->a0 >= 0) local = p->a0;
      else local = int64_t(base) + (r->flags2 & MIL2_CONST_RECEIVER ? -1 : p->a0) + 1;
      load->subop_h0 = uint16_t(local);
    }
    out[written++] = load;
    cattr *pop = fresh_cattr(mi);
    set_op(pop, OPC_POPN);
    cattr_set_kind(pop, 1);
    pop->subop_h0 = 1;
    if (sfs > 0) pop->frame_supplement = uint16_t(sfs);
    out[written++] = pop;
  }
  // 3. The class-initialisation check of a static callee's class.
  if (!instance && cmb) {
    auto *ee = static_cast<ExecEnv *>(vamo_EE ? vamo_EE() : nullptr);
    if (!ee || ee->mode_word == 0) {
      cattr *check = fresh_cattr(mi);
      set_op(check, OPC_OTHERS);
      cattr_set_kind(check, 3);
      check->subop = reinterpret_cast<uint64_t>(cmb);
      if (sfs > 0) check->frame_supplement = uint16_t(sfs);
      out[written++] = check;
    }
  }
  // 4. Nothing written: one removed no-operation.
  if (written == 0) {
    // Keeps the result from being empty when there is neither an argument nor a check, so the
    // caller has an attribute to work with.
    cattr *nop = fresh_cattr(mi);
    set_op(nop, OPC_OTHERS);
    cattr_set_kind(nop, OTHERS_NOP);
    nop->oflags = uint16_t((nop->oflags & ~OF_NSRC_MASK) | OF_REMOVED);
    for (opnd &o : nop->slot) {
      o.kind = 0;
      o.reg = OPND_REG_NONE;
    }
    out[written++] = nop;
  }
  return written;
}

// ---- Replication of inlined-frame entries ----

void replicate_supplement_info(minfo *mi, int n, int first, int last, bbattr **blocks) {
  if (!(mi->flags & MI_SFS) || n <= 0 || !mi->sfs || first < 0 || last < first) return;
  const int c = int(mi->sfs_capacity);
  if (last >= c) return;
  // With 10 entries, a range from 4 to 6 and two copies, len is 3, total is 16 and the copies
  // start at 10 and 13.
  const int len = last - first + 1;
  const uint64_t total = uint64_t(c) + uint64_t(n) * uint64_t(len);
  // 1.
  void *mem = nullptr;
  if (!jit_code_mem_alloc(&mem, mi, total * sizeof(sfs_entry)) || !mem) fail_without_code_memory();
  jit_code_mem_partial_free(mem, static_cast<char *>(mem) + total * sizeof(sfs_entry));
  auto *old_table = static_cast<sfs_entry *>(mi->sfs);
  auto *t = static_cast<sfs_entry *>(mem);
  // 2.
  memcpy(t, old_table, uint64_t(c) * sizeof(sfs_entry));
  // Parents are pointers into the table, so the copied ones still point into the old block; each
  // is turned into an index and applied to the new one.
  for (int i = 1; i < c; i++)
    if (old_table[i].parent) t[i].parent = t + (old_table[i].parent - old_table);
  // 3. The copies; an entry whose parent lies outside the copied range keeps its parent.
  for (int k = 1; k <= n; k++) {
    const int at = c + (k - 1) * len;
    for (int i = 0; i < len; i++) {
      sfs_entry &e = t[at + i];
      e = t[first + i];
      if (i == 0 && blocks) {
        const bbattr *b = blocks[k - 1];
        // The first entry of a copy hangs below the frame of the block it is made for. A missing
        // block gives index 0, and an index outside the new table also falls back to entry 0.
        const int parent = b ? b->frame_supplement : 0;
        e.parent = parent >= 0 && parent < int(total) ? t + parent : t;
        continue;
      }
      const sfs_entry *old_parent = t[first + i].parent;
      const int64_t pi = old_parent ? old_parent - t : -1;
      // A parent inside the range moves with its copy: with first 4 and a copy at 13, parent 5
      // becomes 14. Step 2 already rebased the source, which is why the index is taken against t.
      if (pi >= first && pi <= last) e.parent = t + pi + (at - first);
    }
  }
  // 4.
  mi->sfs = t;
  mi->sfs_capacity = uint32_t(total);
  mi->n_sfs = uint32_t(mi->n_sfs + uint32_t(n) * uint32_t(len));
}
