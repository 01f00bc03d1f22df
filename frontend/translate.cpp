// Translation of one basic block's bytecode into code attributes, one per instruction as a rule,
// with the block's successor list. Resolves what the constant pool already knows, marks what is
// still unresolved, folds constant static finals, branches to the next instruction and dup of a
// load or constant, and hands invocations to the invocation rules.
#include <unistd.h>

#include <cstring>

#include "frontend/blockgraph.h"
#include "frontend/bytecode_reader.h"
#include "frontend/bytecode_tables.h"
#include "frontend/mmi_trace.h"
#include "frontend/prescan.h"
#include "frontend/string_pattern.h"
#include "frontend/translate.h"
#include "host/cp_query.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "inliner.h"
#include "minfo.h"
#include "vmrecords.h"

// Each attribute starts from zeroed memory, and later code relies on it: aconst_null, for
// instance, sets only the opcode and leaves the constant at 0. A pc of -1 stands until the caller
// fills in the real one. Call this before setting anything, since it wipes the whole record.
void init_cattr(cattr *ca) {
  memset(ca, 0, sizeof *ca);
  ca->pc = -1;
  ca->oflags = OF_EXC_NIBBLE;
}

namespace {

// The order must follow the opcode order eq, ne, lt, ge, gt, le, because the branch code indexes
// this table with the distance from ifeq or if_icmpeq. For example, ifge is three opcodes after
// ifeq and picks COND_GE.
const uint16_t kCond[6] = {COND_EQ, COND_NE, COND_LT, COND_GE, COND_GT, COND_LE};

// Replaces only the opcode bits, so marks already in word0 survive. field_op depends on this: it
// marks the attribute unresolved before it sets the opcode. The new opcode isn't masked, so it
// must fit in CA_OPCODE_MASK.
void set_op(cattr *ca, unsigned opc) { ca->word0 = (ca->word0 & ~CA_OPCODE_MASK) | opc; }

// Sets the mark at both levels, on the attribute itself and on the whole method, so a reader of
// the method flags needn't walk the attributes.
void mark_unresolved(minfo *mi, cattr *ca) {
  ca->word0 |= CA_UNRESOLVED;
  mi->flags |= MI_UNRESOLVED;
}

// A store into slot 0 of an instance method (any store, iinc included): local 0 no longer surely
// holds the receiver, which every pass that trusts it tests through MI_NO_PRIVATIZE.
void note_store(minfo *mi, uint16_t slot) {
  if (slot == 0 && mi->mb && !(mi->mb->access & ACC_STATIC)) mi->flags |= MI_NO_PRIVATIZE;
}

// A slot holds a usable pointer only when it is nonzero and its low bit is clear. The index isn't
// checked here, so callers compare it with cp_count first.
bool slot_resolved(const uint64_t *cp, unsigned index) {
  uint64_t v = cp[index];
  return v != 0 && !(v & 1);
}

// Local-variable renumbering of an inlined callee. A load of a constant argument becomes a copy of
// the constant (returns true).
bool renumber_local(minfo *, bc_method_ctx *ctx, cattr *ca, int32_t index, bool is_load,
                    int32_t *max_local, uint16_t *out) {
  // Outside inlining the index passes through unchanged, and only the max_local update below has
  // an effect.
  int32_t ni = index;
  if (ctx->inlining) {
    const bc_arg_record *a = ctx->args;
    if (a && uint32_t(index) < a->nargs) {
      // Here the entry isn't a slot number but the address of the attribute that produced the
      // constant. Only its opcode and constant are copied, and the caller's out parameter stays
      // unset, so a caller that passes is_load must test the result before using it.
      if (is_load && (a->flag[index] & 0x2)) {
        const cattr *def = reinterpret_cast<const cattr *>(a->entry[index]);
        set_op(ca, cattr_opcode(def));
        ca->constant = def->constant;
        ca->cflags |= CF_CONST_OPERAND;
        return true;
      }
      // A non-negative entry is the local to use as it stands. A negative one is a shift against
      // the callee's own area: -1 means no shift, and lower values move the local down. With index
      // 3, locals_base 10 and entry -2, the result is 3 + 10 - 2 + 1 = 12.
      int64_t e = a->entry[index];
      ni = e >= 0 ? int32_t(e) : index + ctx->locals_base + int32_t(e) + 1;
    } else if (a) {
      // Locals beyond the arguments share one shift, held in the element after the last argument,
      // so the entry array needs nargs + 1 elements.
      ni = index + ctx->locals_base + int32_t(a->entry[a->nargs]) + 1;
    } else {
      ni = index + ctx->locals_base;
    }
  }
  // Tracks the highest local in use after renumbering. A load that became a constant has already
  // returned and doesn't raise it.
  if (ni > *max_local) *max_local = ni;
  *out = uint16_t(ni);
  return false;
}

// Records a successor of the block being translated; every entry counts one predecessor of its
// target (the return block counts through its predecessor list instead).
struct succ_list {
  int32_t ids[4];
  int32_t *more = nullptr;
  uint32_t n = 0;
  bool set = false;
};

// The target's block record must exist already, also for a forward branch to a block that hasn't
// been translated yet.
void add_pred(minfo *mi, uint32_t id) { mi->bbattr[id]->n_pred += 1; }

// Replaces the block's successor list with a copy of ids, so callers may pass a local array. It
// doesn't count predecessors: callers pair it with add_pred, or with the return block's own list.
// At least one element is allocated even when n is 0.
void install_succ(minfo *mi, bbattr *block, const int32_t *ids, uint32_t n) {
  block->succ = static_cast<int32_t *>(bb_table_alloc(mi->wmem, sizeof(int32_t) * (n ? n : 1)));
  for (uint32_t i = 0; i < n; i++) block->succ[i] = ids[i];
  block->n_succ = n;
}

// Makes the return block the only successor and appends this block to ret_preds. The caller
// provides that array and its counter, and it needs room for one more entry, as no bound is
// checked here.
void to_return_block(minfo *mi, bc_method_ctx *ctx, bbattr *block) {
  int32_t id = int32_t(ctx->ret_block);
  install_succ(mi, block, &id, 1);
  ctx->ret_preds[(*ctx->ret_pred_count)++] = int32_t(block->id);
}

// Marks the likely direction of a conditional branch, from the recorded trace values if they are
// in use and otherwise from the sign of the offset: backward counts as taken, forward as not
// taken. The quick and plain opcodes keep their trace values in different encodings, hence the two
// decoders.
void branch_marks(minfo *mi, bc_method_ctx *ctx, bbattr *block, const uint8_t *insn,
                  unsigned op, int32_t offset) {
  const uint32_t *cf = mi->miainfo->_control_flags;
  bool nouse = mi2_flag_set(cf, MI2C_NOUSE_BRANCH_HEURISTICS);
  // The guess by offset alone, which the control flag can switch off. An offset of 0 counts as
  // backward.
  auto direction = [&] {
    if (nouse) return;
    if (offset <= 0) block->flags |= BB_TAKEN;
    else block->flags2 |= BB2_NOT_TAKEN;
  };
  if (mi2_flag_set(cf, MI2C_UNSET_MMI_TRACE_INFO_TO_CATTR)) {
    direction();
    return;
  }
  int32_t a = 0, b = 0;
  if (op >= opc_ifeq_quick && op <= opc_if_acmpne_quick)
    decodeMmiTrace_quick(insn, ctx->mis->mb, &a, &b);
  else
    decodeMmiTrace_nonquick(insn, ctx->mis->mb, &a, &b);
  // With no trace values at all, a pair is made up from the direction. A backward branch gets 1
  // and 0 and is marked taken just below; a forward one gets 1 and 1, which matches neither of the
  // first two cases and ends in direction().
  if (a == 0 && b == 0) {
    a = 1;
    b = offset <= 0 ? 0 : 1;
  }
  if (b == 0) {
    block->flags |= BB_TAKEN;
    block->flags2 |= BB2_PROFILED;
  } else if (a == 0 && offset > 0) {
    block->flags2 |= BB2_NOT_TAKEN | BB2_PROFILED;
  } else {
    direction();
  }
}

// Tells which opcodes may throw without referring to a constant-pool class or field; those are in
// references_pool. The hex values 0x50 to 0x55 are the array stores between iastore and sastore.
// Integer and long division and remainder belong here because of a zero divisor, while the
// floating-point ones don't throw. Invocations are covered by the default case.
bool throws_on(unsigned op) {
  switch (op) {
    case opc_iaload: case opc_laload: case opc_faload: case opc_daload: case opc_aaload:
    case opc_baload: case opc_caload: case opc_saload:
    case opc_iastore: case 0x50: case 0x51: case 0x52: case 0x53: case 0x54: case 0x55:
    case opc_sastore: case opc_arraylength: case opc_idiv: case opc_irem: case opc_ldiv:
    case opc_lrem: case opc_newarray: case opc_athrow: case opc_monitorenter:
    case opc_monitorexit: case opc_invokeignored_quick: case opc_nonnull_quick:
      return true;
    default:
      return bc_is_invoke(op);
  }
}

// Kept apart from throws_on because these opcodes can also fail while their class or field is
// being resolved, and the frame-supplement step at the end of the main loop treats them
// differently when they are still unresolved.
bool references_pool(unsigned op) {
  switch (op) {
    case opc_getstatic: case opc_putstatic: case opc_getfield: case opc_putfield:
    case opc_getstatic_quick: case opc_putstatic_quick: case opc_getstatic2_quick:
    case opc_putstatic2_quick: case opc_getfield_quick: case opc_putfield_quick:
    case opc_getfield2_quick: case opc_putfield2_quick: case opc_getfield_quick_w:
    case opc_putfield_quick_w: case opc_new: case opc_new_quick: case opc_anewarray:
    case opc_anewarray_quick: case opc_multianewarray: case opc_multianewarray_quick:
    case opc_checkcast: case opc_checkcast_quick: case opc_instanceof: case opc_instanceof_quick:
      return true;
    default:
      return false;
  }
}

// The pc of the astore that begins the single subroutine: the target of the jsr that ends at the
// summary's return point; -1 when there is none.
int64_t single_subroutine_entry(const MIsinfoT *mis) {
  // The return point is the pc just after the jsr, so the jsr opcode is 3 bytes before it and
  // jsr_w is 5 bytes before it. With a return point of 20, a jsr at 17 with offset 30 gives an
  // entry of 47.
  int32_t rp = mis->return_point;
  const uint8_t *code = mis->mb->code;
  if (rp >= 3 && code[rp - 3] == opc_jsr) return rp - 3 + bc_s16(code + rp - 2);
  if (rp >= 5 && code[rp - 5] == opc_jsr_w) return rp - 5 + bc_s32(code + rp - 4);
  return -1;
}

// Builds the attribute for a field access, resolved or not. The type variant of the opcode comes
// from the field's signature, and a field that can't be used directly leaves its pool index in the
// attribute in place of a FieldBlock pointer. Returns 0 on each path.
int field_op(minfo *mi, bc_method_ctx *ctx, cattr *ca, unsigned op, const uint8_t *b,
             uint64_t *cp) {
  ClassBlock *own = ctx->mis->mb->clazz;
  // These four quick forms carry their index in a single byte, b[2]. The other forms, including
  // the _w ones, have the usual 16-bit index.
  bool short_quick = op == opc_getfield_quick || op == opc_getfield2_quick ||
                     op == opc_putfield_quick || op == opc_putfield2_quick;
  unsigned index = short_quick ? b[2] : bc_u16(b + 1);
  bool is_static, is_put;
  switch (op) {
    case opc_getstatic: case opc_getstatic_quick: case opc_getstatic2_quick:
      is_static = true, is_put = false; break;
    case opc_putstatic: case opc_putstatic_quick: case opc_putstatic2_quick:
      is_static = true, is_put = true; break;
    case opc_getfield: case opc_getfield_quick: case opc_getfield2_quick: case opc_getfield_quick_w:
      is_static = false, is_put = false; break;
    default:
      is_static = false, is_put = true; break;
  }
  // A resolved field is used only if it suits this access: static or instance must match the
  // opcode, and a final field may be written only from its own class. Otherwise fb goes back to
  // null and the access is handled like an unresolved one.
  FieldBlock *fb = nullptr;
  if (index < cp_count(cp) && slot_resolved(cp, index)) {
    fb = reinterpret_cast<FieldBlock *>(cp[index]);
    bool st = (fb->access & ACC_STATIC) != 0;
    bool ok = is_static ? st : !st;
    if (ok && is_put && (fb->access & ACC_FINAL) && fb->clazz != own) ok = false;
    if (!ok) fb = nullptr;
  }
  if (!fb) mark_unresolved(mi, ca);
  // Without a usable field the type letter still has to be known, so it is looked up through the
  // pool index.
  char letter = fb ? fb->signature[0] : char(get_field_signature_type(own, int(index), mi));
  unsigned t;
  // The number is added to the int opcode of the group, so each group must list its variants as
  // int, long, float, double, reference. Boolean, byte, char and short share the int variant
  // through the default case: a static read of type J becomes OPC_IGETSTATIC + 1.
  switch (letter) {
    case 'L': case '[': t = 4; break;
    case 'D': t = 3; break;
    case 'F': t = 2; break;
    case 'J': t = 1; break;
    default: t = 0; break;
  }
  unsigned base = is_static ? (is_put ? OPC_IPUTSTATIC : OPC_IGETSTATIC)
                            : (is_put ? OPC_IPUTFIELD : OPC_IGETFIELD);
  set_op(ca, base + t);
  // The target or subop_h0 holds the pool index only while ref is null; once the field is known,
  // ref identifies it and the index is 0.
  if (!is_static) {
    ca->target = fb ? 0 : index;
    ca->ref = reinterpret_cast<uint64_t>(fb);
    if (!is_put) ca->subop_h1 = 0;
  } else {
    ca->subop_h0 = uint16_t(fb ? 0 : index);
    ca->ref = reinterpret_cast<uint64_t>(fb);
    ClassBlock *fc = fb ? fb->clazz : nullptr;
    // Folding needs a class that has finished initialising, because only then does a final static
    // hold its lasting value. Since base + t must equal OPC_IGETSTATIC, only the int variant
    // qualifies; long, float, double and reference fields are still read at run time.
    if (fb && base + t == OPC_IGETSTATIC && (fb->access & ACC_FINAL) && fc &&
        (fc->status & CLASS_INITIALIZED) && fc->context_slot == 0 && fb->offset) {
      // An initialised constant static: its current value.
      int32_t v = *reinterpret_cast<const int32_t *>(fb->offset);
      // Starting afresh drops the field reference and subop set above, so later passes see a plain
      // constant.
      init_cattr(ca);
      set_op(ca, OPC_ICONST);
      ca->constant = uint64_t(int64_t(v));
    }
  }
  return 0;
}

// Class references of new, anewarray, multianewarray, checkcast and instanceof.
void class_op(minfo *mi, bc_method_ctx *ctx, cattr *ca, unsigned op, unsigned index,
              uint64_t *cp) {
  // Only new, checkcast and instanceof have a case here. The array-creating opcodes are built in
  // the main loop and would leave this method unchanged through the default case.
  ClassBlock *own = ctx->mis->mb->clazz;
  bool resolved = index < cp_count(cp) && slot_resolved(cp, index);
  ClassBlock *cls = resolved ? reinterpret_cast<ClassBlock *>(cp[index]) : nullptr;
  switch (op) {
    case opc_new: case opc_new_quick:
      set_op(ca, OPC_NEW);
      ca->subop_h0 = uint16_t(index);
      // A resolved class isn't enough for new: it must also be linked, be neither an interface nor
      // abstract, and pass the access check if the VM provides one. If one of these fails, the
      // attribute is marked unresolved although the slot holds a class.
      if (!(cls && (cls->status & CLASS_LINKED) && !(cls->access & (ACC_INTERFACE | ACC_ABSTRACT)) &&
            (!vamo_VerifyClassAccess || vamo_VerifyClassAccess(own, cls, 0))))
        mark_unresolved(mi, ca);
      set_resolved_cbinfo(nullptr, ca, cp, int(index));
      break;
    case opc_checkcast: case opc_checkcast_quick:
    case opc_instanceof: case opc_instanceof_quick: {
      bool cc = op == opc_checkcast || op == opc_checkcast_quick;
      set_op(ca, cc ? OPC_CHECKCAST : OPC_INSTANCEOF);
      ca->subop_h0 = uint16_t(index);
      // An unresolved slot still gives the index of the class name, and some classes can be found
      // by name alone. That spares the type test from being marked unresolved.
      if (!cls && index < cp_count(cp)) {
        const char *name = reinterpret_cast<const char *>(cp[cp_unresolved_class_name(cp[index])]);
        cls = name ? get_primitive_class_under_java_lang_from_name(name) : nullptr;
      }
      if (cls) ca->constant = reinterpret_cast<uint64_t>(cls);
      else mark_unresolved(mi, ca);
      if (cc) mi->n_checkcast++;
      else mi->n_instanceof++;
      break;
    }
    default:
      break;
  }
}

}  // namespace

// Gives the local-variable index of a load instruction, or -1 for other opcodes. The compact forms
// come in groups of four, so fload_2, ten opcodes after iload_0, gives 10 % 4 = 2. For wide, the
// opcode that follows isn't examined, so the caller must know that it is a load.
int get_xload_index(const uint8_t *p) {
  unsigned op = p[0];
  if (op >= opc_iload && op <= opc_aload) return p[1];
  if (op >= opc_iload_0 && op <= opc_aload_3) return int((op - opc_iload_0) % 4);
  if (op == opc_wide) return bc_u16(p + 2);
  return -1;
}

// Constants written into the opcode are stored as values. Long, float and double ones are stored
// negated: lconst_1 gives -1 and fconst_2 gives -2. The ldc forms of those types store the address
// of the pool slot in the same field, so a reader must tell 0, -1 and -2 from an address.
static void const_attr(cattr *ca, const uint8_t *p) {
  unsigned op = p[0];
  if (op == opc_aconst_null) {
    set_op(ca, OPC_ACONST);
  } else if (op >= opc_iconst_0 && op <= opc_iconst_5) {
    set_op(ca, OPC_ICONST);
    ca->constant = uint64_t(int64_t(op) - opc_iconst_0);
  } else if (op == opc_iconst_m1) {
    set_op(ca, OPC_ICONST);
    ca->constant = uint64_t(int64_t(-1));
  } else if (op == opc_lconst_0 || op == opc_lconst_1) {
    set_op(ca, OPC_LCONST);
    ca->word0 |= CA_LCONST_FITS_INT;
    ca->constant = uint64_t(-int64_t(op - opc_lconst_0));
  } else if (op >= opc_fconst_0 && op <= opc_fconst_2) {
    set_op(ca, OPC_FCONST);
    ca->constant = uint64_t(-int64_t(op - opc_fconst_0));
  } else if (op == opc_dconst_0 || op == opc_dconst_1) {
    set_op(ca, OPC_DCONST);
    ca->constant = uint64_t(-int64_t(op - opc_dconst_0));
  } else if (op == opc_bipush) {
    set_op(ca, OPC_ICONST);
    // The operand is signed: byte 0xF0 becomes -16, widened to 64 bits.
    ca->constant = uint64_t(int64_t(int8_t(p[1])));
  } else if (op == opc_sipush) {
    set_op(ca, OPC_ICONST);
    ca->constant = uint64_t(int64_t(bc_s16(p + 1)));
  } else {
    // An opcode not listed above also yields the int constant -1, so callers must pass only
    // constant opcodes if they want a meaningful value.
    set_op(ca, OPC_ICONST);
    ca->constant = uint64_t(int64_t(-1));
  }
}

// Builds a single constant attribute outside a block table, reusing a freed one when there is any.
// Here nop stands for the int constant -1. The caller owns the choice of where the attribute goes
// and of its pc, which is still -1.
int generate_xconst_from_bytecode(cattr **out, const uint8_t *p, minfo *mi) {
  cattr *ca = mi->cattr_free;
  // Free attributes are chained through their first word, so the link must be read before
  // init_cattr clears the record.
  if (ca) mi->cattr_free = *reinterpret_cast<cattr **>(ca);
  else ca = static_cast<cattr *>(bb_table_alloc(mi->wmem, sizeof(cattr)));
  init_cattr(ca);
  unsigned op = p[0];
  if (op == opc_iconst_m1 || op == opc_nop) {
    set_op(ca, OPC_ICONST);
    ca->constant = uint64_t(int64_t(-1));
  } else {
    const_attr(ca, p);
  }
  *out = ca;
  return 0;
}

// Translates count instructions from the first reached leader at or after start_pc into the
// attributes that table points to. Returns 0 on success and 1 when the block can't be translated;
// on 1 the block may already have successors and its targets raised predecessor counts, so the
// result can't be used. The pc-to-block map and the block records of all branch targets must be in
// place beforehand.
int gen_bb_cattr_from_bytecode(minfo *mi, bc_method_ctx *ctx, bbattr *block, uint32_t capacity,
                               cattr **table, uint32_t count, uint32_t start_pc,
                               uint32_t *extra_stack, int32_t *max_local) {
  MIsinfoT *mis = ctx->mis;
  MethodBlock *mb = mis->mb;
  ClassBlock *cb = mb->clazz;
  uint64_t *cp = cb ? cb->constantpool : nullptr;
  if (!cp || !cp[0]) return 1;
  const uint8_t *types = cp_tags(cp);
  const uint8_t *code = mb->code;
  uint32_t len = mb->code_length;
  void *ee = mi->miainfo->_ee;
  uint32_t next_id = block->id + 1;

  // A block without instructions still has to be part of the graph: it falls through to the block
  // with the next id, unless it has successors already.
  auto finish_empty = [&] {
    block->cattr = table;
    block->cattr_capacity = capacity;
    block->n_cattr = 0;
    if (block->n_succ == 0) {
      int32_t id = int32_t(next_id);
      install_succ(mi, block, &id, 1);
      add_pred(mi, next_id);
    }
    return 0;
  };
  if (count == 0) return finish_empty();
  // Moves on to the next pc that both starts a block and can be reached, passing over dead code.
  // If there is none before the end of the code, the block becomes an empty one.
  uint32_t pc = start_pc;
  while (pc < len && !(mis_bit(mis->leaders, pc) && mis_bit(mis->reached, pc))) pc++;
  if (pc >= len) return finish_empty();

  block->frame_supplement = ctx->frame_supplement;
  bool strict = (mb->access & ACC_STRICT) != 0;
  // With exactly one subroutine call, jsr and ret can be plain gotos. Three places must then
  // agree: the jsr pushes no return address, the astore at the subroutine's entry becomes a nop,
  // and ret jumps to the fixed return point.
  bool single = (mis->attr & MIS_ONE_SUBROUTINE) != 0;
  int64_t sub_entry = single ? single_subroutine_entry(mis) : -1;
  bool succ_set = false;
  uint32_t n = 0;  // attributes in use

  for (uint32_t k = 0; k < count; k++) {
    if (n >= capacity - 1) return 1;  // the sizing left no room: give up rather than overrun
    cattr *ca = table[n];
    init_cattr(ca);
    ca->pc = pc;
    // From here on, b is the instruction as fetched by jit_read_bytecode, while insn points into
    // the code itself. Operands that may lie further along, such as those of wide, goto_w and the
    // switches, are read through insn.
    bc_word w = jit_read_bytecode(code, pc, len, ee);
    unsigned op = w.op();
    const uint8_t *b = w.b;
    const uint8_t *insn = code + pc;
    uint32_t length = uint32_t(opcode_length[op]);
    uint32_t written = 1;
    bool removed_call = false;
    bool is_wide = false;
    unsigned wop = op;
    uint32_t local = 0;

    // Treated as a one-byte aload_0. Changing op here is enough, because the load case takes the
    // local from the opcode and not from b.
    if (op == opc_hardware) {
      op = opc_aload_0;
      length = 1;
    }
    // The prefix and the opcode it widens become one attribute, whose pc is that of the widened
    // opcode. A wide iinc at pc 10 gives an attribute with pc 11 and a length of 6, so the next
    // instruction is at 16. Only loads, stores, iinc and ret may follow the prefix.
    if (op == opc_wide) {
      is_wide = true;
      wop = insn[1];
      local = bc_u16(insn + 2);
      length = wop == opc_iinc ? 6 : 4;
      ca->pc = pc + 1;
      bool ok = (wop >= opc_iload && wop <= opc_aload) || (wop >= opc_istore && wop <= opc_astore) ||
                wop == opc_iinc || wop == opc_ret;
      if (!ok) return 1;
      op = wop;
    } else if ((op >= opc_iload && op <= opc_aload) || (op >= opc_istore && op <= opc_astore) ||
               op == opc_iinc || op == opc_ret) {
      local = b[1];
    }
    // A block with an array load or store (the bounds-check elimination looks only at methods
    // that have one).
    if ((op >= opc_iaload && op <= opc_saload) || (op >= opc_iastore && op <= opc_sastore))
      block->flags |= BB_HAS_ARRAY;

    switch (op) {
      case opc_nop:
        set_op(ca, OPC_OTHERS);
        cattr_set_kind(ca, OTHERS_NOP);
        break;
      case opc_aconst_null: case opc_iconst_m1: case opc_iconst_0: case opc_iconst_1:
      case opc_iconst_2: case opc_iconst_3: case opc_iconst_4: case opc_iconst_5:
      case opc_lconst_0: case opc_lconst_1: case opc_fconst_0: case opc_fconst_1:
      case opc_fconst_2: case opc_dconst_0: case opc_dconst_1: case opc_bipush: case opc_sipush:
        const_attr(ca, b);
        break;
      case opc_ldc: case opc_ldc_w: case opc_ldc_quick: case opc_ldc_w_quick: {
        unsigned index = (op == opc_ldc || op == opc_ldc_quick) ? b[1] : bc_u16(b + 1);
        if (index >= cp_count(cp)) return 1;
        // The top bit of the tag byte isn't part of the type, so it is masked off before the
        // comparison.
        unsigned tag = types[index] & 0x7f;
        if (tag == CONSTANT_Integer) {
          set_op(ca, OPC_ICONST);
          // An int is copied by value, while float and string keep the address of their pool slot.
          // For a string this means the slot can be filled in later and still be found.
          ca->constant = uint64_t(int64_t(*reinterpret_cast<const int32_t *>(&cp[index])));
        } else if (tag == CONSTANT_Float) {
          set_op(ca, OPC_FCONST);
          ca->constant = reinterpret_cast<uint64_t>(&cp[index]);
        } else if (tag == CONSTANT_String) {
          set_op(ca, OPC_SCONST);
          ca->constant = reinterpret_cast<uint64_t>(&cp[index]);
          ca->target = index;
          if (cp[index] & 1) mark_unresolved(mi, ca);
          set_resolved_fbinfo(nullptr, ca, cp, int(index));
        } else {
          return 1;
        }
        break;
      }
      case opc_ldc2_w: case opc_ldc2_w_quick: {
        unsigned index = bc_u16(b + 1);
        if (index >= cp_count(cp)) return 1;
        unsigned tag = types[index] & 0x7f;
        if (tag == CONSTANT_Long) {
          set_op(ca, OPC_LCONST);
          // A pool long is kept by address even when it is small. The flag tells later passes that
          // the value fits in 32 bits: 100000 gets it, 2147483648 doesn't.
          ca->constant = reinterpret_cast<uint64_t>(&cp[index]);
          int64_t v = int64_t(cp[index]);
          if (v >= INT32_MIN && v <= INT32_MAX) ca->word0 |= CA_LCONST_FITS_INT;
        } else if (tag == CONSTANT_Double) {
          set_op(ca, OPC_DCONST);
          ca->constant = reinterpret_cast<uint64_t>(&cp[index]);
        } else {
          return 1;
        }
        break;
      }
      case opc_iload: case opc_lload: case opc_fload: case opc_dload: case opc_aload:
      case opc_iload_0: case opc_iload_1: case opc_iload_2: case opc_iload_3:
      case opc_lload_0: case opc_lload_1: case opc_lload_2: case opc_lload_3:
      case opc_fload_0: case opc_fload_1: case opc_fload_2: case opc_fload_3:
      case opc_dload_0: case opc_dload_1: case opc_dload_2: case opc_dload_3:
      case opc_aload_0: case opc_aload_1: case opc_aload_2: case opc_aload_3: {
        static const unsigned ops[5] = {OPC_ILOAD, OPC_LLOAD, OPC_FLOAD, OPC_DLOAD, OPC_ALOAD};
        unsigned t;
        // The plain forms follow the type order of ops directly. The compact ones hold type and
        // local in one number: dload_2 is 14 after iload_0, so the type is 14 / 4 = 3 and the
        // local is 14 % 4 = 2.
        if (op <= opc_aload) {
          t = op - opc_iload;
        } else {
          t = (op - opc_iload_0) / 4;
          local = (op - opc_iload_0) % 4;
        }
        set_op(ca, ops[t]);
        uint16_t ni;
        // On true the attribute has already turned into a constant, and there is no local to
        // record.
        if (!renumber_local(mi, ctx, ca, int32_t(local), true, max_local, &ni)) ca->subop_h0 = ni;
        break;
      }
      case opc_istore: case opc_lstore: case opc_fstore: case opc_dstore: case opc_astore:
      case opc_istore_0: case opc_istore_1: case opc_istore_2: case opc_istore_3:
      case opc_lstore_0: case opc_lstore_1: case opc_lstore_2: case opc_lstore_3:
      case opc_fstore_0: case opc_fstore_1: case opc_fstore_2: case opc_fstore_3:
      case opc_dstore_0: case opc_dstore_1: case opc_dstore_2: case opc_dstore_3:
      case opc_astore_0: case opc_astore_1: case opc_astore_2: case opc_astore_3: {
        static const unsigned ops[5] = {OPC_ISTORE, OPC_LSTORE, OPC_FSTORE, OPC_DSTORE, OPC_ASTORE};
        unsigned t;
        if (op <= opc_astore) {
          t = op - opc_istore;
        } else {
          t = (op - opc_istore_0) / 4;
          local = (op - opc_istore_0) % 4;
        }
        // The jsr that led here is translated as a goto and pushes nothing, so storing a return
        // address would take a value off the stack that isn't there.
        if (single && t == 4 && int64_t(pc) == sub_entry) {
          if (!ctx->inlining) note_store(mi, uint16_t(local));
          set_op(ca, OPC_OTHERS);
          cattr_set_kind(ca, OTHERS_NOP);
          break;
        }
        set_op(ca, ops[t]);
        uint16_t ni = 0;
        renumber_local(mi, ctx, ca, int32_t(local), false, max_local, &ni);
        ca->subop_h0 = ni;
        // The renumbered slot is passed because note_store tests slot 0 of the method being
        // compiled. When a callee is inlined, its own local 0 matters only if it maps to that
        // slot.
        note_store(mi, ni);
        break;
      }
      case opc_iaload: case opc_baload: case opc_caload: case opc_saload:
        set_op(ca, OPC_IALOAD);
        // One opcode serves all int-like element types, and this code keeps them apart: 1 int, 3
        // byte, 5 char, 4 short. References use 2, and the stores below use the same codes.
        ca->subop_h0 = op == opc_iaload ? 1 : op == opc_baload ? 3 : op == opc_caload ? 5 : 4;
        break;
      case opc_laload: set_op(ca, OPC_LALOAD); break;
      case opc_faload: set_op(ca, OPC_FALOAD); break;
      case opc_daload: set_op(ca, OPC_DALOAD); break;
      case opc_aaload: set_op(ca, OPC_AALOAD); ca->subop_h0 = 2; break;
      case opc_iastore: case 0x54: case 0x55: case opc_sastore:
        set_op(ca, OPC_IASTORE);
        ca->subop_h0 = op == opc_iastore ? 1 : op == 0x54 ? 3 : op == 0x55 ? 5 : 4;
        break;
      case 0x50: set_op(ca, OPC_LASTORE); break;
      case 0x51: set_op(ca, OPC_FASTORE); break;
      case 0x52: set_op(ca, OPC_DASTORE); break;
      case 0x53: set_op(ca, OPC_AASTORE); ca->subop_h0 = 2; break;
      case opc_pop: set_op(ca, OPC_POP); break;
      case opc_pop2: set_op(ca, OPC_POP2); break;
      // After a simple one-slot load or constant, the same push is repeated instead of copying the
      // stack top. That holds because nothing lies between the two in this block. At the start of
      // a block, or after another opcode, it stays a real dup.
      case opc_dup: {
        cattr *prev = n > 0 ? table[n - 1] : nullptr;
        unsigned po = prev ? cattr_opcode(prev) : unsigned(OPC_OTHERS);
        if (prev && (po == OPC_ILOAD || po == OPC_ICONST || po == OPC_FLOAD || po == OPC_ALOAD ||
                     po == OPC_ACONST)) {
          // The copy brings the previous instruction's pc along, so this instruction's own pc is
          // put back.
          int64_t keep = ca->pc;
          *ca = *prev;
          ca->pc = keep;
        } else {
          set_op(ca, OPC_DUP);
        }
        break;
      }
      case 0x5a: set_op(ca, OPC_DUPX1); break;
      case 0x5b: set_op(ca, OPC_DUPX2); break;
      case 0x5c: set_op(ca, OPC_DUP2); break;
      case 0x5d: set_op(ca, OPC_DUP2X1); break;
      case 0x5e: set_op(ca, OPC_DUP2X2); break;
      case opc_swap: set_op(ca, OPC_SWAP); break;
      case opc_iinc: {
        set_op(ca, OPC_IINC);
        uint16_t ni = 0;
        renumber_local(mi, ctx, ca, int32_t(local), false, max_local, &ni);
        ca->subop_h0 = ni;
        note_store(mi, ni);
        // The increment is signed in both forms but kept in an unsigned 16-bit field: -1 is stored
        // as 0xFFFF, and a reader must sign-extend it.
        ca->subop_h1 = uint16_t(is_wide ? bc_s16(insn + 4) : int16_t(int8_t(b[2])));
        break;
      }
      case opc_i2l: case opc_i2f: case opc_i2d: case opc_l2i: case opc_l2f: case opc_l2d:
      case opc_f2i: case opc_f2l: case opc_f2d: case opc_d2i: case opc_d2l: case opc_d2f: {
        // Indexed in opcode order from i2l to d2f. The code depends only on the type converted to:
        // 42 for int, 49 for long, 50 for float and 51 for double.
        static const uint16_t target_code[12] = {49, 50, 51, 42, 50, 51, 42, 49, 51, 42, 49, 50};
        set_op(ca, OPC_I2L + (op - opc_i2l));
        ca->subop_h0 = target_code[op - opc_i2l];
        break;
      }
      case opc_i2b: set_op(ca, OPC_IOP1); ca->subop_h0 = 46; break;
      case opc_i2c: set_op(ca, OPC_IOP1); ca->subop_h0 = 45; break;
      case opc_i2s: set_op(ca, OPC_IOP1); ca->subop_h0 = 44; break;
      case opc_lcmp: set_op(ca, OPC_LCMP2); ca->subop_h0 = 0; break;
      // The l and g forms differ only in their result when an operand is NaN, so the two codes
      // must stay distinct. The double comparisons use the same pair.
      case opc_fcmpl: set_op(ca, OPC_FCMP2); ca->subop_h0 = 4; break;
      case opc_fcmpg: set_op(ca, OPC_FCMP2); ca->subop_h0 = 6; break;
      case opc_dcmpl: set_op(ca, OPC_DCMP2); ca->subop_h0 = 4; break;
      case opc_dcmpg: set_op(ca, OPC_DCMP2); ca->subop_h0 = 6; break;
      case opc_goto: case opc_goto_w: {
        int32_t off = op == opc_goto ? bc_s16(b + 1) : bc_s32(insn + 1);
        // The offset is signed and pc unsigned; the sum wraps around to the right place, so pc 20
        // with offset -15 gives 5.
        uint32_t t = ctx->pc2bb[pc + off].block;
        set_op(ca, OPC_GOTO);
        ca->target = t;
        ca->subop = 0;
        int32_t id = int32_t(t);
        install_succ(mi, block, &id, 1);
        add_pred(mi, t);
        succ_set = true;
        break;
      }
      case opc_jsr: case opc_jsr_w: {
        int32_t off = op == opc_jsr ? bc_s16(b + 1) : bc_s32(insn + 1);
        uint32_t t = ctx->pc2bb[pc + off].block;
        ca->target = t;
        add_pred(mi, t);
        if (single) {
          set_op(ca, OPC_GOTO);
          int32_t id = int32_t(t);
          install_succ(mi, block, &id, 1);
          succ_set = true;
          break;
        }
        // A real jsr adds a predecessor to its target but sets no successor. The block therefore
        // gets the next block as its successor at the end of this method.
        set_op(ca, OPC_JSR);
        bbattr *tb = mi->bbattr[t];
        // Subroutine entries are kept as negated block ids, each listed once, and the attribute
        // refers to its entry by position. If the list holds -7 and -12, a jsr to block 12 finds
        // position 1 and stores jsr_base + 1.
        uint32_t pos = 0;
        for (; pos < *ctx->jsr_count; pos++)
          if (ctx->jsr_list[pos] == -int32_t(t)) break;
        if (pos == *ctx->jsr_count) {
          tb->flags |= BB_JSR_ENTRY;
          ctx->jsr_list[(*ctx->jsr_count)++] = -int32_t(t);
        }
        ca->subop = uint64_t(int64_t(ctx->jsr_base) + pos);
        break;
      }
      case opc_ret: {
        if (single) {
          uint32_t t = ctx->pc2bb[mis->return_point].block;
          set_op(ca, OPC_GOTO);
          ca->target = t;
          int32_t id = int32_t(t);
          install_succ(mi, block, &id, 1);
          add_pred(mi, t);
          succ_set = true;
          break;
        }
        // With several subroutine calls the place to return to isn't known here, so the attribute
        // names the local with the address and the block is linked to the return block.
        set_op(ca, OPC_OTHERS);
        cattr_set_kind(ca, OTHERS_RET);
        uint16_t ni = 0;
        renumber_local(mi, ctx, ca, int32_t(local), false, max_local, &ni);
        ca->subop_h0 = ni;
        to_return_block(mi, ctx, block);
        succ_set = true;
        break;
      }
      case opc_tableswitch: case opc_lookupswitch: case opc_tableswitch_quick:
      case opc_lookupswitch_quick: {
        bc_switch s;
        // A switch has padding and a variable number of cases, so its length comes from the
        // decoder and replaces the one from the opcode table.
        if (bc_decode_switch(code, pc, len, op, &s)) return 1;
        length = s.length;
        set_op(ca, OPC_SWITCH);
        bool table_form = bc_is_tableswitch(op);
        ca->subop_h0 = table_form ? 0 : 1;
        if (table_form) {
          ca->target = uint64_t(int64_t(s.low));
          ca->second = uint64_t(int64_t(s.high));
        } else {
          ca->target = s.n_targets;
          ca->second = reinterpret_cast<uint64_t>(code + s.operands);
        }
        ca->ref = reinterpret_cast<uint64_t>(insn);
        mi->flags |= MI_SWITCH;
        if (op == opc_tableswitch_quick || op == opc_lookupswitch_quick)
          block->flags2 |= BB2_PROFILED;
        // Successor 0 is the default target and the cases follow in order, so successor i + 1
        // belongs to case i. Repeated targets aren't merged: a block reached by the default and
        // two cases gets three predecessor counts.
        uint32_t ns = s.n_targets + 1;
        auto *ids = static_cast<int32_t *>(bb_table_alloc(mi->wmem, sizeof(int32_t) * ns));
        ids[0] = int32_t(ctx->pc2bb[pc + bc_switch_default(code, &s)].block);
        for (uint32_t i = 0; i < s.n_targets; i++)
          ids[i + 1] = int32_t(ctx->pc2bb[pc + bc_switch_target(code, &s, op, i)].block);
        block->succ = ids;
        block->n_succ = ns;
        for (uint32_t i = 0; i < ns; i++) add_pred(mi, uint32_t(ids[i]));
        mi->n_switch_targets += ns;
        succ_set = true;
        break;
      }
      case opc_ireturn: case opc_lreturn: case opc_freturn: case opc_dreturn: case opc_areturn:
      case opc_return: {
        unsigned r = op - opc_ireturn;
        if (!ctx->inlining) {
          if (op == opc_return) {
            set_op(ca, OPC_OTHERS);
            cattr_set_kind(ca, OTHERS_RETURN);
          } else {
            set_op(ca, OPC_IRETURN + r);
          }
          to_return_block(mi, ctx, block);
        } else {
          // A return in an inlined callee is a jump to the block where the caller goes on.
          int32_t id = int32_t(ctx->cont_block);
          if (ctx->result_local >= 0 && op != opc_return) {
            // The store and the jump need two slots, and the last slot of the table stays free.
            // With a capacity of 10, n = 7 still passes and n = 8 gives up.
            if (n + 2 > capacity - 1) return 1;  // no slot for the jump
            set_op(ca, OPC_ASTORE);
            ca->subop_h0 = uint16_t(ctx->result_local);
            // The jump prefers a freed attribute and otherwise uses the one already in the next
            // slot. Either way it is written back to table[n + 1], and written becomes 2 so that
            // the loop steps over it.
            cattr *g = mi->cattr_free;
            if (g) mi->cattr_free = *reinterpret_cast<cattr **>(g);
            else g = table[n + 1];
            init_cattr(g);
            g->pc = pc;
            set_op(g, OPC_GOTO);
            cattr_set_kind(g, GOTO_INLINED_VOID);
            g->target = ctx->cont_block;
            g->subop = ctx->callee_first_bb;
            table[n + 1] = g;
            written = 2;
          } else {
            set_op(ca, OPC_GOTO);
            // Without a result local, the kind of the goto tells which type the callee returned.
            // Adding r requires the kinds to follow the order of the return opcodes, from ireturn
            // to areturn.
            cattr_set_kind(ca, op == opc_return ? GOTO_INLINED_VOID : GOTO_INLINED_INT + r);
            ca->target = ctx->cont_block;
            ca->subop = ctx->callee_first_bb;
          }
          install_succ(mi, block, &id, 1);
          add_pred(mi, ctx->cont_block);
        }
        succ_set = true;
        break;
      }
      case opc_getstatic: case opc_putstatic: case opc_getfield: case opc_putfield:
      case opc_getstatic_quick: case opc_putstatic_quick: case opc_getstatic2_quick:
      case opc_putstatic2_quick: case opc_getfield_quick: case opc_putfield_quick:
      case opc_getfield2_quick: case opc_putfield2_quick: case opc_getfield_quick_w:
      case opc_putfield_quick_w:
        if (field_op(mi, ctx, ca, op, b, cp)) return 1;
        break;
      case opc_new: case opc_new_quick: case opc_checkcast: case opc_checkcast_quick:
      case opc_instanceof: case opc_instanceof_quick:
        class_op(mi, ctx, ca, op, bc_u16(b + 1), cp);
        // Only the record at the cursor is compared, and a match moves the cursor on, so the
        // records must come in the order in which the new instructions are translated. class_op
        // has filled in the attribute for the class named in the code; the lines below replace
        // that with String.
        if ((op == opc_new || op == opc_new_quick) && ctx->psc_cursor &&
            static_cast<psc_record *>(ctx->psc_cursor)->new_offset == int32_t(pc)) {
          // The buffer of a String-building chain: the chain's constructor call builds a String.
          ca->word0 &= ~CA_UNRESOLVED;
          ca->subop_h0 = 0;
          ca->target = reinterpret_cast<uint64_t>(vamo_classJavaLangString ? *vamo_classJavaLangString
                                                                           : nullptr);
          set_resolved_cbinfo(nullptr, ca, cp, 0);
          ctx->psc_cursor = static_cast<psc_record *>(ctx->psc_cursor)->next;
        }
        // Marks an instanceof whose result is tested at once by ifeq or ifne. The next instruction
        // must not be a leader, since then it would belong to another block and could be reached
        // from elsewhere.
        if ((op == opc_instanceof || op == opc_instanceof_quick) && pc + length < len &&
            !mis_bit(mis->leaders, pc + length)) {
          unsigned nx = code[pc + length];
          if (nx == opc_ifeq || nx == opc_ifne || nx == opc_ifeq_quick || nx == opc_ifne_quick)
            ca->test_mark = 1;
        }
        break;
      case opc_newarray:
        set_op(ca, OPC_NEWARRAY);
        ca->subop_h0 = b[1];
        break;
      case opc_anewarray: case opc_anewarray_quick: {
        unsigned index = bc_u16(b + 1);
        set_op(ca, OPC_ANEWARRAY);
        ca->subop_h0 = uint16_t(index);
        if (!(index < cp_count(cp) && slot_resolved(cp, index))) mark_unresolved(mi, ca);
        set_resolved_cbinfo(nullptr, ca, cp, int(index));
        break;
      }
      case opc_multianewarray: case opc_multianewarray_quick: {
        unsigned index = bc_u16(b + 1);
        set_op(ca, OPC_MULTIANEWARRAY);
        ca->subop_h0 = uint16_t(index);
        ca->subop_h1 = b[3];
        if (!(index < cp_count(cp) && slot_resolved(cp, index))) mark_unresolved(mi, ca);
        set_resolved_cbinfo(nullptr, ca, cp, int(index));
        break;
      }
      case opc_arraylength:
        set_op(ca, OPC_ARRAYLENGTH);
        ca->subop_h1 = 0;
        break;
      case opc_athrow:
        set_op(ca, OPC_ATHROW);
        // The throw ends the block like a return does, and the flag records for the whole method
        // that its bytecode contains one.
        mi->bc_throws = 1;
        to_return_block(mi, ctx, block);
        succ_set = true;
        break;
      case opc_monitorenter: set_op(ca, OPC_MONITOR); ca->subop_h0 = 0; break;
      case opc_monitorexit: set_op(ca, OPC_MONITOR); ca->subop_h0 = 1; break;
      case opc_breakpoint:
        set_op(ca, OPC_OTHERS);
        cattr_set_kind(ca, OTHERS_BREAKPOINT);
        break;
      // Pops the number of stack words given in b[1]. Kind 1, set here when b[2] is 1, is the same
      // one that nonnull_quick uses for its single operand.
      case opc_invokeignored_quick:
        set_op(ca, OPC_POPN);
        ca->subop_h0 = b[1];
        if (b[2] == 1) cattr_set_kind(ca, 1);
        break;
      case opc_nonnull_quick:
        set_op(ca, OPC_POPN);
        ca->subop_h0 = 1;
        cattr_set_kind(ca, 1);
        break;
      default:
        if (bc_is_cond_branch(op)) {
          int32_t off = bc_s16(b + 1);
          bool one = (op >= opc_ifeq && op <= opc_ifle) || op == opc_ifnull || op == opc_ifnonnull ||
                     (op >= opc_ifeq_quick && op <= opc_ifle_quick) || op == opc_ifnull_quick ||
                     op == opc_ifnonnull_quick;
          // A branch to the following instruction has the same outcome either way, so only its
          // operands are popped: one for the tests against zero or null, two for the comparisons.
          // No successor is set here, and the block gets its single fall-through edge at the end.
          // For example, ifeq at pc 10 with offset 3 becomes a pop.
          if (uint32_t(off) == length) {
            set_op(ca, one ? OPC_POP : OPC_POP2);
            break;
          }
          if (op >= opc_ifeq && op <= opc_ifle) {
            set_op(ca, OPC_ICMP1), ca->subop_h0 = kCond[op - opc_ifeq];
          } else if (op >= opc_ifeq_quick && op <= opc_ifle_quick) {
            set_op(ca, OPC_ICMP1), ca->subop_h0 = kCond[op - opc_ifeq_quick];
          } else if (op >= opc_if_icmpeq && op <= opc_if_icmple) {
            set_op(ca, OPC_ICMP2), ca->subop_h0 = kCond[op - opc_if_icmpeq];
          } else if (op >= opc_if_icmpeq_quick && op <= opc_if_icmple_quick) {
            set_op(ca, OPC_ICMP2), ca->subop_h0 = kCond[op - opc_if_icmpeq_quick];
          } else if (op == opc_if_acmpeq || op == opc_if_acmpne) {
            set_op(ca, OPC_ACMP2), ca->subop_h0 = op == opc_if_acmpeq ? COND_EQ : COND_NE;
          } else if (op == opc_if_acmpeq_quick || op == opc_if_acmpne_quick) {
            set_op(ca, OPC_ACMP2), ca->subop_h0 = op == opc_if_acmpeq_quick ? COND_EQ : COND_NE;
          } else {
            set_op(ca, OPC_ACMP1);
            ca->subop_h0 = (op == opc_ifnull || op == opc_ifnull_quick) ? COND_EQ : COND_NE;
          }
          uint32_t t = ctx->pc2bb[pc + off].block;
          ca->target = t;
          // The fall-through block always comes first and the branch target second, and each gets
          // its own predecessor count.
          int32_t ids[2] = {int32_t(next_id), int32_t(t)};
          install_succ(mi, block, ids, 2);
          add_pred(mi, next_id);
          add_pred(mi, t);
          succ_set = true;
          branch_marks(mi, ctx, block, insn, op, off);
          break;
        }
        if (op >= opc_iadd && op <= opc_lxor) {
          unsigned d = op - opc_iadd;
          unsigned t, code_op;
          // Up to the negations the opcodes run in groups of four types, int, long, float, double:
          // dmul is 11 after iadd, so its type is 3 and its operation g[2], a multiplication. From
          // ishl on the groups have two, int and long: lushr is 5 after ishl, giving long and
          // g[2], an unsigned shift.
          if (op < opc_ishl) {
            static const uint16_t g[6] = {AOP_ADD, AOP_SUB, AOP_MUL, AOP_DIV, AOP_REM, AOP_NEG};
            t = d & 3;
            code_op = g[d >> 2];
          } else {
            static const uint16_t g[6] = {AOP_SHL, AOP_SHR, AOP_USHR, AOP_AND, AOP_OR, AOP_XOR};
            unsigned e = op - opc_ishl;
            t = e & 1;
            code_op = g[e >> 1];
          }
          bool neg = code_op == AOP_NEG;
          bool shift = code_op == AOP_SHL || code_op == AOP_SHR || code_op == AOP_USHR;
          if (t == 0 && !neg) {
            // Only int operations with two operands are offered to the matcher. If it succeeds,
            // the slot has its final content, and leaving the switch here keeps the opcode and
            // operation code below from overwriting it.
            int r = bytecode_pattern_matching(nullptr, uint16_t(code_op), &table[n], int32_t(n));
            if (r > 0) {
              removed_call = true;  // the current slot is already a removed attribute
              break;
            }
            set_op(ca, OPC_IOP2);
          } else if (t == 0) {
            set_op(ca, OPC_IOP1);
          } else if (t == 1) {
            // Long shifts have an opcode of their own because their operands differ in size: a
            // long value and an int count.
            set_op(ca, neg ? OPC_LOP1 : shift ? OPC_LOP15 : OPC_LOP2);
          } else if (t == 2) {
            set_op(ca, neg ? OPC_FOP1 : OPC_FOP2);
            if (strict) ca->word0 |= CA_STRICTFP;
          } else {
            set_op(ca, neg ? OPC_DOP1 : OPC_DOP2);
            if (strict) ca->word0 |= CA_STRICTFP;
          }
          ca->subop_h0 = uint16_t(code_op);
          break;
        }
        if (bc_is_invoke(op)) {
          uint32_t extra = 0;
          // The invocation may use several attributes, but one slot is held back for each
          // instruction still to come. With capacity 20, n = 5, count 10 and k = 4, 14 slots are
          // free, 5 are reserved and room is 9. When nothing is left over, it still gets 1.
          const uint32_t free_slots = capacity - 1 - n, later = count - k - 1;
          const uint32_t room = free_slots > later ? free_slots - later : 1;
          if (translate_invocation(mi, ctx, block, table, n, room, pc, insn, &written, &extra))
            return 1;
          // Keeps the largest need of all invocations, since their extra stack space isn't in use
          // at the same time.
          if (extra > *extra_stack) *extra_stack = extra;
          break;
        }
        return 1;  // xxxunusedxxx, 248-253 and anything else without a meaning here
    }
    (void)removed_call;

    // Frame-supplement mark of the attributes that may throw.
    if (throws_on(op) || references_pool(op)) {
      // This comes after the switch because folding a field or a dup rewrites the whole attribute.
      // A positive number goes to every opcode that may throw; zero or a negative one is stored
      // only for pool references that are still unresolved, and only if the method has supplement
      // records.
      int16_t fs = ctx->frame_supplement;
      if (fs > 0) ca->frame_supplement = uint16_t(fs);
      else if (references_pool(op) && (ca->word0 & CA_UNRESOLVED) &&
               mi->miainfo->_n_sf_supplement_info > 0)
        ca->frame_supplement = uint16_t(fs);
    }

    n += written;
    // When one instruction became several attributes, those after it in the same block move up.
    // The map is told by how many: an instruction that turned into 4 attributes shifts the rest by
    // 3. If the next pc is a leader, this block has nothing left to shift.
    if (written > 1 && pc + length < len && !mis_bit(mis->leaders, pc + length))
      update_pc2bb_table(ctx->pc2bb, nullptr, pc + length, int32_t(written) - 1, mis);
    // A length of 0 would translate the same pc again on the next round, so it ends the
    // translation.
    if (length == 0) return 1;
    pc += length;
  }

  block->cattr = table;
  block->cattr_capacity = capacity;
  block->n_cattr = n;
  // Reached without a successor when the last instruction doesn't branch, was a branch folded into
  // a pop, or is a real jsr. Checking n_succ as well keeps successors that the block already has.
  if (!succ_set && block->n_succ == 0) {
    int32_t id = int32_t(next_id);
    install_succ(mi, block, &id, 1);
    add_pred(mi, next_id);
  }
  return 0;
}
