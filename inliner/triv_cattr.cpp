// In-place expansion of calls of trivial methods on code attributes, while the front end
// translates a block's bytecode: the invocation's slot and the slots after it receive the stack
// operations that perform the callee's body (argument pops, the receiver's null check, the class
// check, the monitor of a synchronized callee, the body's constant or field access). No block is
// made and nothing is called at run time; quadruple generation later gives the operations
// registers.
#include <cstring>

#include "bbattr.h"
#include "frontend/bytecode_reader.h"
#include "frontend/bytecode_tables.h"
#include "frontend/translate.h"
#include "host/vamo.h"
#include "inliner.h"
#include "inliner/checks.h"
#include "inliner/context.h"
#include "inliner/ctree.h"
#include "inliner/trivial.h"
#include "minfo.h"
#include "opcodes.h"
#include "vmrecords.h"

namespace {

// Set on every attribute an expansion writes, whatever its operation, because next() adds it to
// each slot it hands out.
constexpr uint16_t CF_CONSTANT = 0x8;
constexpr unsigned KIND_NULLCHECK = 1;   // OPC_POPN: the deepest word popped is tested for null
constexpr unsigned KIND_CLASS_CHECK = 3; // OPC_OTHERS: class-initialisation check

void *compiling_ee() { return vamo_EE ? vamo_EE() : nullptr; }

// Replaces the opcode bits only; the kind and the other bits of word0 stay, so the order of set_op
// and cattr_set_kind on one attribute does not matter.
void set_op(cattr *c, unsigned op) { c->word0 = (c->word0 & ~CA_OPCODE_MASK) | op; }

// The callee's typed opcode of an I L F D A group by the field's signature letter.
unsigned typed(unsigned int_form, const FieldBlock *fb) {
  // Relies on the five typed opcodes being consecutive in the order I, J, F, D, reference: a
  // signature starting with J turns OPC_IGETSTATIC into OPC_IGETSTATIC + 1, and an array gives +
  // 4. Boolean, byte, char and short fall to the int form.
  switch (fb->signature[0]) {
    case 'L': case '[': return int_form + 4;
    case 'D': return int_form + 3;
    case 'F': return int_form + 2;
    case 'J': return int_form + 1;
    default: return int_form;
  }
}

// One expansion: the callee, the call's block, the facts of the common frame, and the slots.
struct Expansion {
  milist *r;
  minfo *mi;
  MethodBlock *t;
  bbattr *k;
  // R: the call has a receiver, which is the deepest argument word and must be tested for null. S:
  // the callee is synchronized, so the body runs between a monitor enter and exit.
  bool R, S;
  uint32_t w;          // the callee's argument words
  cattr **slots;
  uint32_t n = 0;      // attributes written
  uint16_t block_sfs;  // the block's inlined-frame index (0 when not positive)
  // The monitor, when S.
  uint32_t mon_id = 0, lock_kind = 0, save = 0;
  // A local-variable index when the receiver is locked, the callee's MethodBlock address when a
  // static callee is.
  uint64_t lock_operand = 0;
  uint16_t mon_sfs = 0;

  // Copied from the invocation's slot before that slot is reused, since the first next() clears
  // it.
  int64_t pc = -1;     // the invocation's pc, which every written attribute takes

  // The next slot, cleared (the slots after the invocation's hold whatever an earlier use left).
  cattr *next() {
    // There is no bound check: the caller must supply enough slots after the invocation's for the
    // longest sequence the chosen expansion can write.
    cattr *c = slots[n++];
    init_cattr(c);
    c->pc = pc;
    c->cflags = uint16_t(c->cflags | CF_CONSTANT);
    return c;
  }
  // A field access inside a synchronized body is attributed to the frame that holds the monitor,
  // otherwise to the frame of the call's block.
  uint16_t access_sfs() const { return S ? mon_sfs : block_sfs; }
  // Pops the top words of the operand stack in one operation; zero words write no slot. A checked
  // pop of a single word takes the block's frame index whatever sfs says, because that word is the
  // receiver and its null check belongs to the call, not to the callee's frame.
  void pop(uint32_t words, bool check, uint16_t sfs) {
    if (words == 0) return;
    cattr *c = next();
    set_op(c, OPC_POPN);
    c->subop_h0 = uint16_t(words);
    if (check) cattr_set_kind(c, KIND_NULLCHECK);
    c->frame_supplement = (check && words == 1) ? block_sfs : sfs;
  }
  void check() { pop(1, true, block_sfs); }
  // Tests the word on top of the stack without losing it: the check consumes the duplicate and the
  // original stays for the body. The caller's extra count grows by one for the duplicate.
  void dup_check(uint32_t *extra) {
    set_op(next(), OPC_DUP);
    check();
    if (extra) ++*extra;
  }
  // Copies the receiver into the local that the monitor operations will name, and leaves it on the
  // stack, so a check or dup_check must still follow. Only meaningful with a receiver, as only
  // then is lock_operand a local index.
  void keep_receiver_for_lock() {
    cattr *c = next();
    set_op(c, OPC_STLD);
    cattr_set_kind(c, 2);
    c->subop_h0 = uint16_t(lock_operand);
    c->subop_h1 = uint16_t(c->subop_h1 & ~1u);
  }
  void class_check() {
    if (!class_check_required()) return;
    cattr *c = next();
    set_op(c, OPC_OTHERS);
    cattr_set_kind(c, KIND_CLASS_CHECK);
    c->subop = reinterpret_cast<uint64_t>(t);
    c->frame_supplement = block_sfs;
  }
  // With MI_EE_BIT0 set, a class in state 2 is checked even for an instance callee. Otherwise only
  // a static callee can need the check, and not when its class is that of the method being
  // compiled or is already initialised.
  bool class_check_required() const {
    const ClassBlock *cls = t->clazz;
    if (!cls) return false;
    if ((mi->ee_bits & MI_EE_BIT0) && cls->state == 2) return true;
    return (t->access & ACC_STATIC) && cls != mi->mb->clazz && !trivIsClassInitialized(cls);
  }
  // Enter and exit are built from the same id, operand and save area, which is what pairs them;
  // only the opcode differs.
  void monitor(unsigned op) {
    cattr *c = next();
    set_op(c, op);
    cattr_set_kind(c, lock_kind);
    c->subop_h0 = uint16_t(mon_id);
    c->target = lock_operand;
    c->subop_h1 = uint16_t(save);
    c->frame_supplement = mon_sfs;
  }
  void enter() {
    if (S) monitor(OPC_SYNCENTER);
  }
  // Must be the last step of an expansion, because it releases the monitor and then reports how
  // many slots were used.
  void exit_and_finish(uint32_t *index, cattr ***cursor) {
    if (S) {
      monitor(OPC_SYNCEXIT);
      if (r->node && (r->node->flags & MCT_IN_SYNC)) mi->flags &= ~uint32_t(MI_SYNC_SINGLE);
    }
    // A static callee with no arguments, no class check and an empty body writes nothing, yet the
    // slot still holds the invocation. It is overwritten with a removed no-op whose operands are
    // cleared, so that no call remains.
    if (n == 0) {
      cattr *c = next();
      set_op(c, OPC_OTHERS);
      cattr_set_kind(c, OTHERS_NOP);
      c->oflags = uint16_t((c->oflags & ~OF_NSRC_MASK) | OF_REMOVED);
      for (opnd &s : c->slot) {
        s.kind = 0;
        s.reg = 0xffff;
      }
    }
    *cursor += n - 1;
    *index += n - 1;
  }
};

// The target field holds different pointer types, told apart by the flag bits; a site in some
// other form yields null, which makes the expansions refuse it.
MethodBlock *site_callee(const milist *r) {
  switch (r->flags & MIL_TARGET_MASK) {
    case MIL_TARGET_MB: return static_cast<MethodBlock *>(r->target);
    case MIL_TARGET_MISINFO: return static_cast<MIsinfoT *>(r->target)->mb;
    default: return nullptr;
  }
}

// Gathers the facts without writing to a slot or to the method, so an expansion can still return 1
// after this and leave the call as it was.
Expansion start(milist *r, cattr **slots, minfo *mi) {
  Expansion e{};
  e.r = r;
  e.mi = mi;
  e.t = site_callee(r);
  // A block number outside the table gives a null block; later steps then use nlocals as the base
  // of their temporaries and frame index 0.
  e.k = r->block >= 0 && uint32_t(r->block) < mi->n_bb ? mi->bbattr[r->block] : nullptr;
  e.R = (r->flags & MIL_CLASS_MASK) != 0;
  e.S = (r->flags & MIL_SYNCHRONIZED) != 0;
  e.w = e.t ? e.t->args_size : 0;
  e.slots = slots;
  e.pc = slots[0]->pc;
  const int16_t bs = e.k ? e.k->frame_supplement : 0;
  e.block_sfs = bs > 0 ? uint16_t(bs) : 0;
  return e;
}

// Steps 1 and 3's lock: the monitor, when the callee is synchronized.
void prepare(Expansion &e) {
  // Callers come here only after their last refusal, since this uses up a monitor id and may
  // enlarge the block's stack need. It also has to precede keep_receiver_for_lock, which needs
  // lock_operand.
  if (!e.S) return;
  int32_t sfs = 0;
  prepare_synchronized_trivial_method_inlining(e.r, &e.mon_id, &e.lock_kind, &e.lock_operand,
                                               &e.save, &sfs, e.mi);
  e.mon_sfs = uint16_t(sfs > 0 ? sfs : 0);
}

// The lead of the members whose body ignores every argument: the argument pop and, with a
// receiver, its check.
void ignore_arguments(Expansion &e) {
  // With a receiver to lock, the pop is split so that the receiver can be saved while it is on
  // top. For three argument words: pop 2, store the receiver, then pop 1 with the null check.
  if (e.R && e.S) {
    e.pop(e.w - 1, false, 0);
    e.keep_receiver_for_lock();
    e.check();
  } else {
    // One pop is enough here: the receiver is the deepest word, and that is the word a checked pop
    // tests.
    e.pop(e.w, e.R, e.S ? 0 : e.block_sfs);
  }
}

// Reads opcode and index in one access, as the host may rewrite the instruction meanwhile. The
// result is null while the pool entry is unresolved.
FieldBlock *static_field(MethodBlock *t, uint32_t at) {
  bc_word w = jit_read_bytecode(t->code, at, t->code_length, compiling_ee());
  return triv_resolved_field(t->clazz, uint32_t(w.b[1]) << 8 | w.b[2]);
}

}  // namespace

// Reserves what a synchronized expansion needs: a monitor id, the object to lock, a save area and
// a frame index. It writes no attribute.
int prepare_synchronized_trivial_method_inlining(milist *r, uint32_t *mon_id, uint32_t *lock_kind,
                                                 uint64_t *lock_operand, uint32_t *save,
                                                 int32_t *sfs, minfo *mi) {
  // 1.
  const uint32_t id = mi->n_sync ? mi->n_sync : 1;
  // Ids start at 1: with n_sync at 0 the first call gets 1 and leaves 2, so 0 is never handed out.
  mi->n_sync = id + 1;
  mi->next_monitor++;
  *mon_id = id;
  // 2. - 4.
  const bool receiver = (r->flags & MIL_CLASS_MASK) != 0;
  *lock_kind = receiver ? 1 : 2;
  bbattr *k = r->block >= 0 && uint32_t(r->block) < mi->n_bb ? mi->bbattr[r->block] : nullptr;
  // Temporaries start at the block's stack base, or just after the locals when the block is
  // unknown.
  const uint16_t base = k ? k->stk_fp_in : uint16_t(mi->nlocals);
  uint32_t temps = 0;
  MIparamT *p = r->param;
  if (receiver) {
    // A receiver that already lives in a caller local is locked through that local and needs no
    // temporary; a constant receiver has no such local and takes the first temporary.
    if (p && p->conv_flags && !(r->flags2 & MIL2_CONST_RECEIVER) && p->a0 >= 0) {
      *lock_operand = uint64_t(p->a0);
    } else {
      *lock_operand = base;
      temps = 1;
    }
  } else {
    *lock_operand = reinterpret_cast<uint64_t>(site_callee(r));
  }
  *save = base + temps;
  // Room for the lock temporary, if there is one, and two words of save area. With base 5 and a
  // temporary, the lock is at 5, the save area at 6 and 7, and the need is at least 3. The value
  // is raised to that minimum, not added to.
  if (k && k->stk_int_in < temps + 2) k->stk_int_in = uint16_t(temps + 2);
  // 5.
  int32_t s = p ? p->supplement : -2;
  // An index that is missing, zero or negative is asked for now; a negative answer is passed on as
  // 0, so callers never see a negative frame index.
  if (s <= 0) s = set_suppl_index_to_mp(r, mi->miainfo);
  *sfs = s < 0 ? 0 : s;
  return 0;
}

// The flag is read only after the context information is present, which is filled in here on the
// first question about a site.
int is_bytecode_inlinable_triv_method(milist *r, MIainfoT *mia) {
  if (!(r->flags2 & MIL2_CONTEXT_MB))
    set_a_context_specific_info_of_invocation_using_mb(r, site_callee(r),
                                                       r->node ? r->node->summary : nullptr, mia);
  return (r->flags & MIL_TRIVIAL) ? 1 : 0;
}

// Even an empty body keeps the effects of the call: the receiver's null check, the class check
// and, for a synchronized callee, taking and releasing the lock.
int set_cattr_as_empty_method(milist *r, cattr ***cursor, uint32_t *index, minfo *mi) {
  Expansion e = start(r, *cursor, mi);
  if (!e.t) return 1;
  prepare(e);
  ignore_arguments(e);
  e.class_check();
  e.enter();
  e.exit_and_finish(index, cursor);
  return 0;
}

int set_cattr_as_return2byte_method(milist *r, cattr ***cursor, uint32_t *index, uint32_t *extra,
                                    minfo *mi) {
  Expansion e = start(r, *cursor, mi);
  if (!e.t || !e.t->code) return 1;
  // The body is recognised by its first byte alone, so the callee must already have been matched
  // as TRIV_RETURN2BYTE.
  const unsigned op = e.t->code[0];
  if (op != opc_iconst_0 && op != opc_iconst_1 && op != opc_iconst_2 && op != opc_aconst_null &&
      op != opc_aload_0 && op != opc_aload_1)
    return 1;
  prepare(e);
  if (op == opc_aload_0) {
    // Local 0 is the deepest word, so dropping the words above it leaves the result in place. It
    // is checked through a duplicate only when it is the receiver.
    e.pop(e.w - 1, false, 0);
    if (e.R) {
      if (e.S) e.keep_receiver_for_lock();
      e.dup_check(extra);
    }
  } else if (op == opc_aload_1) {
    // Keeps locals 0 and 1 and drops local 0 from beneath. With words a0 a1 a2: pop 1 gives a0 a1,
    // the swap gives a1 a0, and popping a0, with the null check if it is the receiver, leaves a1.
    e.pop(e.w - 2, false, 0);
    set_op(e.next(), OPC_SWAP);
    // The receiver is on top only between the swap and the pop, so it has to be saved here.
    if (e.R && e.S) e.keep_receiver_for_lock();
    e.pop(1, e.R, e.block_sfs);
  } else {
    ignore_arguments(e);
  }
  e.class_check();
  e.enter();
  if (op != opc_aload_0 && op != opc_aload_1) {
    cattr *c = e.next();
    if (op == opc_aconst_null) {
      set_op(c, OPC_ACONST);
    } else {
      set_op(c, OPC_ICONST);
      // The iconst opcodes are consecutive, so the difference is the value: iconst_2 is opcode 5
      // and iconst_0 is 3, giving 2.
      c->constant = uint64_t(int64_t(op) - opc_iconst_0);
    }
  }
  e.exit_and_finish(index, cursor);
  return 0;
}

int set_cattr_as_return3byte_method(milist *r, cattr ***cursor, uint32_t *index, minfo *mi) {
  Expansion e = start(r, *cursor, mi);
  if (!e.t || !e.t->code || !e.t->clazz) return 1;
  uint64_t *cp = e.t->clazz->constantpool;
  // The index is a single byte, as the three-byte body has room for no more.
  const unsigned i = e.t->code[1];
  if (!cp || !cp[0] || i >= cp_count(cp)) return 1;
  // Drops the resolved bit. Whether a string entry is resolved is not tested here but by
  // trivResolveReturn3Byte.
  const unsigned tag = cp_tags(cp)[i] & 0x7f;
  if (tag != CONSTANT_Integer && tag != CONSTANT_Float && tag != CONSTANT_String) return 1;
  prepare(e);
  ignore_arguments(e);
  e.class_check();
  e.enter();
  cattr *c = e.next();
  if (tag == CONSTANT_Integer) {
    set_op(c, OPC_ICONST);
    // Sign-extended to 64 bits, so an int of -1 becomes all ones. Floats and strings below are
    // instead carried by the address of their pool entry.
    c->constant = uint64_t(int64_t(*reinterpret_cast<const int32_t *>(&cp[i])));
  } else if (tag == CONSTANT_Float) {
    set_op(c, OPC_FCONST);
    c->constant = reinterpret_cast<uint64_t>(&cp[i]);
  } else {
    set_op(c, OPC_SCONST);
    c->constant = reinterpret_cast<uint64_t>(&cp[i]);
    c->target = i;
    c->ref = cp[i];
  }
  e.exit_and_finish(index, cursor);
  return 0;
}

int set_cattr_as_getXstatic_method(milist *r, cattr ***cursor, uint32_t *index, minfo *mi) {
  Expansion e = start(r, *cursor, mi);
  if (!e.t || !e.t->code) return 1;
  FieldBlock *fb = static_field(e.t, 0);
  if (!fb) return 1;
  prepare(e);
  ignore_arguments(e);
  e.class_check();
  e.enter();
  cattr *c = e.next();
  // A foldable field becomes an int constant and no load remains; the class check and the monitor
  // written above stay.
  if (triv_static_foldable(fb)) {
    set_op(c, OPC_ICONST);
    c->constant = uint64_t(trivStaticIntValue(fb));
  } else {
    set_op(c, typed(OPC_IGETSTATIC, fb));
    c->ref = reinterpret_cast<uint64_t>(fb);
    c->frame_supplement = e.access_sfs();
  }
  e.exit_and_finish(index, cursor);
  return 0;
}

int set_cattr_as_putXstatic_method(milist *r, cattr ***cursor, uint32_t *index, uint32_t *extra,
                                   minfo *mi) {
  Expansion e = start(r, *cursor, mi);
  if (!e.t || !e.t->code) return 1;
  // Byte 0 pushes the value and byte 1 starts the store. The value's size decides how many
  // argument words must survive the first pop.
  const unsigned value = e.t->code[0];
  uint32_t keep;
  bool constant = false;
  switch (value) {
    // The constant needs no argument, but a receiver is kept one step longer for its null check.
    case opc_aconst_null: case opc_iconst_0: case opc_iconst_1: constant = true; keep = e.R ? 1 : 0; break;
    case opc_aload_0: case opc_iload_0: case opc_fload_0: keep = 1; break;
    case opc_lload_0: case opc_dload_0: keep = 2; break;
    default: return 1;
  }
  FieldBlock *fb = static_field(e.t, 1);
  // Guards the subtraction below: keeping more words than the callee takes would wrap the unsigned
  // count.
  if (!fb || keep > e.w) return 1;
  prepare(e);
  // For a static callee with two int arguments that stores the first, w is 2 and keep is 1, so one
  // word is popped and the value is on top.
  e.pop(e.w - keep, false, 0);
  if (e.R) {
    if (e.S) e.keep_receiver_for_lock();
    // Here the receiver itself is the value to store, so it is checked through a duplicate;
    // otherwise the check consumes it.
    if (value == opc_aload_0) e.dup_check(extra);
    else e.check();
  }
  e.class_check();
  e.enter();
  if (constant) {
    cattr *c = e.next();
    if (value == opc_aconst_null) {
      set_op(c, OPC_ACONST);
    } else {
      set_op(c, OPC_ICONST);
      c->constant = value == opc_iconst_1 ? 1 : 0;
    }
  }
  cattr *s = e.next();
  set_op(s, typed(OPC_IPUTSTATIC, fb));
  s->ref = reinterpret_cast<uint64_t>(fb);
  s->frame_supplement = e.access_sfs();
  e.exit_and_finish(index, cursor);
  return 0;
}

int set_cattr_as_getAfield_method(milist *r, cattr ***cursor, uint32_t *index, uint32_t *extra,
                                  minfo *mi) {
  Expansion e = start(r, *cursor, mi);
  if (!e.t || !e.t->clazz) return 1;
  // The getfield starts at byte 1, after the one-byte load of local 0; a negative result means the
  // instruction is not a known getfield form.
  const int i = trivReadFieldInstruction(e.t, 1, 0);
  FieldBlock *fb = i < 0 ? nullptr : triv_resolved_field(e.t->clazz, uint32_t(i));
  if (!fb || e.w < 1) return 1;
  prepare(e);
  e.pop(e.w - 1, false, 0);
  if (e.R) {
    if (e.S) e.keep_receiver_for_lock();
    // The field load still needs the receiver, hence the duplicate. The check comes before the
    // class check and the monitor, so a null receiver fails before either takes place.
    e.dup_check(extra);
  }
  e.class_check();
  e.enter();
  cattr *c = e.next();
  set_op(c, typed(OPC_IGETFIELD, fb));
  c->ref = reinterpret_cast<uint64_t>(fb);
  c->frame_supplement = e.access_sfs();
  e.exit_and_finish(index, cursor);
  return 0;
}

int set_cattr_as_putAfield_method(milist *r, cattr ***cursor, uint32_t *index, uint32_t *extra,
                                  minfo *mi) {
  Expansion e = start(r, *cursor, mi);
  if (!e.t || !e.t->clazz || !e.t->code) return 1;
  // Byte 0 loads the object, byte 1 the value, and the putfield starts at byte 2.
  const unsigned value = e.t->code[1];
  uint32_t words;  // 0 for a constant
  unsigned store = 0, load = 0;
  switch (value) {
    case opc_aconst_null: case opc_iconst_0: case opc_iconst_1: words = 0; break;
    case opc_iload_1: words = 1; store = OPC_ISTORE; load = OPC_ILOAD; break;
    case opc_fload_1: words = 1; store = OPC_FSTORE; load = OPC_FLOAD; break;
    case opc_aload_1: words = 1; store = OPC_ASTORE; load = OPC_ALOAD; break;
    case opc_lload_1: words = 2; store = OPC_LSTORE; load = OPC_LLOAD; break;
    case opc_dload_1: words = 2; store = OPC_DSTORE; load = OPC_DLOAD; break;
    default: return 1;
  }
  const int i = trivReadFieldInstruction(e.t, 2, 1);
  FieldBlock *fb = i < 0 ? nullptr : triv_resolved_field(e.t->clazz, uint32_t(i));
  // The object and the value must both be among the arguments, or the pop count below would wrap.
  if (!fb || e.w < 1 + words) return 1;
  prepare(e);
  e.pop(e.w - 1 - words, false, 0);
  uint16_t temp = 0;
  // The value lies on top of the object and hides it from the null check, so it is parked in a
  // temporary, the object is checked, and the value is loaded back.
  if (words) {
    // With a monitor the temporary lies past the two-word save area: a save area at 6 puts it at
    // 8. A long or double takes two words there, and the block's need grows by the same number.
    temp = uint16_t(e.S ? e.save + 2 : (e.k ? e.k->stk_fp_in : e.mi->nlocals));
    if (e.k) e.k->stk_int_in = uint16_t(e.k->stk_int_in + words);
    cattr *c = e.next();
    set_op(c, store);
    c->subop_h0 = temp;
  }
  if (e.R && e.S) e.keep_receiver_for_lock();
  e.dup_check(extra);
  if (words) {
    cattr *c = e.next();
    set_op(c, load);
    c->subop_h0 = temp;
  }
  e.class_check();
  e.enter();
  // A constant is pushed only now, directly above the object, where the field store expects its
  // value.
  if (!words) {
    cattr *c = e.next();
    if (value == opc_aconst_null) {
      set_op(c, OPC_ACONST);
    } else {
      set_op(c, OPC_ICONST);
      c->constant = value == opc_iconst_1 ? 1 : 0;
    }
    if (extra) ++*extra;
  }
  cattr *s = e.next();
  set_op(s, typed(OPC_IPUTFIELD, fb));
  s->ref = reinterpret_cast<uint64_t>(fb);
  s->frame_supplement = e.access_sfs();
  e.exit_and_finish(index, cursor);
  return 0;
}

// Returns 0 when the call was replaced and 1 when it was left untouched. Kinds without a case are
// expanded as an empty body, so a caller must first have seen is_bytecode_inlinable_triv_method
// succeed; otherwise a real body would be dropped.
int set_cattr_as_trivial_method(milist *r, cattr ***cursor, uint32_t *index, uint32_t *extra,
                                minfo *mi) {
  MethodBlock *t = site_callee(r);
  switch (t ? triv_kind_of(t) : TRIV_EMPTY) {
    case TRIV_RETURN2BYTE: return set_cattr_as_return2byte_method(r, cursor, index, extra, mi);
    case TRIV_RETURN3BYTE: return set_cattr_as_return3byte_method(r, cursor, index, mi);
    case TRIV_GETXSTATIC: return set_cattr_as_getXstatic_method(r, cursor, index, mi);
    case TRIV_PUTXSTATIC: return set_cattr_as_putXstatic_method(r, cursor, index, extra, mi);
    case TRIV_GETAFIELD: return set_cattr_as_getAfield_method(r, cursor, index, extra, mi);
    case TRIV_PUTAFIELD: return set_cattr_as_putAfield_method(r, cursor, index, extra, mi);
    default: return set_cattr_as_empty_method(r, cursor, index, mi);
  }
}
