// Field and static accesses and class-initialisation sites. A resolved access is one load or store
// at k + 16 from the object, or at the static field's absolute address, with the barriers of a
// volatile field, the card mark after a reference store into an object, and the stored int
// narrowed first for a byte, char, short or boolean field. An unresolved access
// is a site for the run-time resolver: its first word and a reserved area of zero words that the
// resolver overwrites with the resolved sequence.
#include "bbattr.h"
#include "codegen/codegen_services.h"
#include "codegen/dispatch_targets.h"
#include "codegen/field_emitters.h"
#include "codegen/operand_regs.h"
#include "host/startup.h"
#include "host/vamo.h"
#include "mem_kind.h"
#include "op_codes.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "runtime/unresolved_sites.h"
#include "vmrecords.h"

namespace {

// Scratch registers of these sequences. r0 takes integer constants, narrowed values and unread
// results; r11 takes a static's address, the card mark's work value, or a constant stored through
// an unresolved site. r12 stands in as the address register when r11 already holds that constant.
// f0 is the floating counterpart of r0. A change to one use has to be checked against the others
// in the same sequence.
constexpr int R0 = 0, R11 = 11, R12 = 12;
constexpr int F0 = 0;
constexpr int64_t kFieldBase = 16;  // instance fields start after the object header
constexpr uint64_t kMemKindInlined = 0x100000;

// One bit per register, register n at bit n from the low end, so r11 gives 0x800. General and
// floating registers share the numbering and are told apart only by which mask of SiteRegs the bit
// goes into. A number outside 0..31 gives an empty mask.
uint32_t reg_bit(int r) { return r >= 0 && r < 32 ? 1u << r : 0; }

// The method block whose code holds the quadruple (an inlined callee's, or the method's own).
MethodBlock *holder_of(const EmitContextT *ctx, const cattr *q) { return q->mb ? q->mb : ctx->mb; }

// The field block: the resolved-reference field when the constant-pool index is 0, else the
// resolved constant-pool entry of the holder's class.
const FieldBlock *field_of(const EmitContextT *ctx, int cp, const cattr *q) {
  // A reference already on the quadruple wins even when cp is not 0. With cp 0 and no reference
  // the answer is null, which the callers treat like an unresolved field and turn into a site.
  if (cp == 0 || q->ref) return reinterpret_cast<const FieldBlock *>(q->ref);
  // A constant-pool index has meaning only in the pool of the class that holds the bytecode. For
  // an inlined callee that is the callee's class, and looking in the compiled method's own pool
  // would find an unrelated entry.
  MethodBlock *mb = holder_of(ctx, q);
  if (!mb || !mb->clazz || !mb->clazz->constantpool) return nullptr;
  return reinterpret_cast<const FieldBlock *>(mb->clazz->constantpool[cp]);
}

// Sets the extra bit when cattr_kind is nonzero. The result goes to the memory emitters as a
// description of the access; it does not change the address or the registers.
uint32_t mem_kind(const cattr *q) { return cattr_kind(q) ? uint32_t(MEMK_FIELD | kMemKindInlined) : uint32_t(MEMK_FIELD); }

// Needs a non-null field block, as do the four barrier helpers that call it. The emitters
// therefore leave for the site form before reaching a barrier.
bool is_volatile(const FieldBlock *fb) { return (fb->access & ACC_VOLATILE) != 0; }
// The flag on the quadruple decides by itself: when it is set, the emitters do not even look the
// field up and emit a site.
bool unresolved(const cattr *q) { return (q->word0 & CA_UNRESOLVED) != 0; }

// The static field's address at compile time: the field block's word, or with a static-area index
// the area's address (the compiling thread's table at ee+0xf0) plus the field's offset.
uint64_t static_address(const FieldBlock *fb) {
  // Slot 0 means the offset word is already the full 64-bit address. Otherwise only its low 32
  // bits count, as an offset into the area: with slot 3, table[3] = 0x10000 and offset 0x28 the
  // answer is 0x10028. The address becomes a constant in the generated code, so the code stays
  // bound to the area of the thread that compiled it.
  if (fb->context_slot == 0) return fb->offset;
  auto *ee = static_cast<ExecEnv *>(vamo_EE());
  auto *table = static_cast<const uint64_t *>(ee->ctx_statics);
  return table[fb->context_slot] + static_cast<uint32_t>(fb->offset);
}

// A value operand's register; a constant goes through r0 (an int constant sign-extended from its
// low 32 bits).
int value_reg(EmitContextT *ctx, const EmitOperandT *v) {
  if (v->kind == EOP_CONST) {
    int64_t x = v->value;
    // An int constant may arrive with its upper half clear: 0xFFFFFFFF becomes -1 here. A long
    // store of an int constant depends on this, because the put emitters add extsw only for values
    // that are not constants.
    if (operand_type(v) == OPND_T_INT || v->type == 'I') x = static_cast<int32_t>(x);
    emit_move_gr_i8(ctx, R0, x);
    return R0;
  }
  return emit_source_reg(ctx, v);
}

int fvalue_reg(EmitContextT *ctx, const EmitOperandT *v) { return emit_fsource_reg(ctx, v, F0); }

// The destination of a get; a get whose value is never read still loads (into r0 or f0).
int dest_reg(EmitContextT *ctx, const EmitOperandT *d) {
  return d->kind == EOP_NONE ? R0 : emit_dest_reg(ctx, d);
}
int fdest_reg(EmitContextT *ctx, const EmitOperandT *d) {
  return d->kind == EOP_NONE ? F0 : emit_fdest_reg(ctx, d);
}

// Asks about the operand, not the access: a long opcode can carry an int-typed operand, and the
// wide paths below then add a sign extension.
bool int_typed(const EmitOperandT *op) { return operand_type(op) == OPND_T_INT; }

// Acquire: isync before the load, lwsync after it. Release: lwsync before the store, sync after.
void before_load(EmitContextT *ctx, const FieldBlock *fb) {
  if (is_volatile(fb)) emit_isync(ctx);
}
void after_load(EmitContextT *ctx, const FieldBlock *fb) {
  if (is_volatile(fb)) emit_lwsync(ctx);
}
void before_store(EmitContextT *ctx, const FieldBlock *fb) {
  if (is_volatile(fb)) emit_lwsync(ctx);
}
void after_store(EmitContextT *ctx, const FieldBlock *fb) {
  // The full sync is needed because lwsync does not order an earlier store before a later load, so
  // a volatile store could otherwise be passed by a volatile load that follows it.
  if (is_volatile(fb)) emit_sync(ctx);
}

// ---- Unresolved sites ---------------------------------------------------------------------------

struct SiteRegs {
  // first is the destination of a get or the value of a put; second is the object register or the
  // one that will hold a static's address. The masks tell the resolver which general (gw, gr) and
  // floating (fw, fr) registers the resolved sequence writes and reads.
  int first, second;
  uint32_t gw, gr, fw, fr;
};

void resolve_site(EmitContextT *ctx, int kind, int cp, const SiteRegs &r, bool no_destination,
                  int reserved, const cattr *q) {
  // The site records the holder's method block and pool for the same reason as field_of: cp is
  // looked up later, at run time, and must be read against the class that owns it.
  MethodBlock *mb = holder_of(ctx, q);
  void *pool = mb && mb->clazz ? mb->clazz->constantpool : nullptr;
  if (no_destination) {
    // The object register stays: the resolved code still tests the object for null.
    register_gen_modify_quick(ctx, kind, cp, 0, r.second, 0, 0, r.gr, 0, 0, mb, pool, 1, 0);
  } else {
    // The record is registered before the zero words are emitted, so it belongs to the position
    // where the reserved area starts.
    register_gen_modify_quick(ctx, kind, cp, r.first, r.second, 0, r.gw, r.gr, r.fw, r.fr, mb,
                              pool, 0, 0);
  }
  // The window is closed around the reserved words and then put back to the state found here. The
  // words must stay together and in place, since the resolver overwrites them as one block.
  bool was_open = emit_window_close(ctx);
  emit_word(ctx, 0, reserved);
  emit_window_reopen(ctx, was_open);
}

// Site kinds of the family table, by type I, A, L, F, D.
enum { SITE_GETFIELD = 2, SITE_PUTFIELD = 7, SITE_GETSTATIC = 12, SITE_PUTSTATIC = 17 };
enum { T_I = 0, T_A = 1, T_L = 2, T_F = 3, T_D = 4 };

void resolve_getfield(EmitContextT *ctx, int type, int cp, EmitOperandT *dst, EmitOperandT *obj,
                      cattr *q) {
  int ro = emit_source_reg(ctx, obj);
  bool none = dst->kind == EOP_NONE;
  bool fp = type == T_F || type == T_D;
  int rd = none ? 0 : fp ? emit_fdest_reg(ctx, dst) : emit_dest_reg(ctx, dst);
  // With an int destination in r3 and the object in r4, gw is 0x8 and gr is 0x10; with a double in
  // f3 the 0x8 moves to fw and gw is 0. If there is no destination, rd is a placeholder 0 and
  // resolve_site drops its write bit.
  SiteRegs r{rd, ro, fp ? 0 : reg_bit(rd), reg_bit(ro), fp ? reg_bit(rd) : 0, 0};
  // The resolved sequence is written over these words, so the count must cover the longest one for
  // the kind. Int and long gets reserve one word more than the others.
  int reserved = (type == T_I || type == T_L) ? 7 : 6;
  resolve_site(ctx, SITE_GETFIELD + type, cp, r, none, reserved, q);
}

// The value of an unresolved store: a constant goes to `reg`, which the resolution call keeps
// (it loses r0), and which the register allocator keeps free for it.
int site_value_reg(EmitContextT *ctx, const EmitOperandT *v, int reg) {
  if (v->kind != EOP_CONST) return emit_source_reg(ctx, v);
  int64_t x = v->value;
  if (operand_type(v) == OPND_T_INT || v->type == 'I') x = static_cast<int32_t>(x);
  emit_move_gr_i8(ctx, reg, x);
  return reg;
}

void resolve_putfield(EmitContextT *ctx, int type, int cp, EmitOperandT *obj, EmitOperandT *value,
                      cattr *q) {
  int ro = emit_source_reg(ctx, obj);
  bool fp = type == T_F || type == T_D;
  // An integer constant goes to r11 here, unlike the r0 of a resolved store, while a floating
  // value is fetched with f0 as the scratch register.
  int rv = fp ? fvalue_reg(ctx, value) : site_value_reg(ctx, value, R11);
  // A store defines no register, so both write masks are empty. An object in r4 and a constant in
  // r11 give gr = 0x10 | 0x800 = 0x810; a floating value is listed in fr instead.
  SiteRegs r{rv, ro, 0, reg_bit(ro) | (fp ? 0 : reg_bit(rv)), 0, fp ? reg_bit(rv) : 0};
  resolve_site(ctx, SITE_PUTFIELD + type, cp, r, false, 6, q);
}

void resolve_getstatic(EmitContextT *ctx, int type, int cp, EmitOperandT *dst, cattr *q) {
  bool none = dst->kind == EOP_NONE;
  bool fp = type == T_F || type == T_D;
  SiteRegs r{};
  if (fp) {
    int fd = none ? 0 : emit_fdest_reg(ctx, dst);
    int base = none ? R0 : R11;
    // A floating register cannot serve as a base address, so the sequence needs a general register
    // for the static's address, and that one is reported as written. The integer form below needs
    // no second register because the address can be built in the destination itself.
    r = SiteRegs{fd, base, reg_bit(base), 0, none ? 0 : reg_bit(fd), 0};
  } else {
    int rd = none ? 0 : emit_dest_reg(ctx, dst);
    r = SiteRegs{rd, 0, reg_bit(rd), 0, 0, 0};
  }
  resolve_site(ctx, SITE_GETSTATIC + type, cp, r, none, 5, q);
}

void resolve_putstatic(EmitContextT *ctx, int type, int cp, EmitOperandT *value, cattr *q) {
  bool fp = type == T_F || type == T_D;
  int rv = fp ? fvalue_reg(ctx, value) : site_value_reg(ctx, value, R11);
  // The address must not be built over the value: a constant sits in r11, so r12 takes the address
  // then. The test compares numbers only, so a floating value in f11 also selects r12, which does
  // no harm.
  int base = rv == R11 ? R12 : R11;
  // The address register counts as written even though this is a store, because the resolved
  // sequence builds the static's address in it.
  SiteRegs r{rv, base, reg_bit(base), fp ? 0 : reg_bit(rv), 0, fp ? reg_bit(rv) : 0};
  resolve_site(ctx, SITE_PUTSTATIC + type, cp, r, false, 5, q);
}

}  // namespace

// ---- Instance fields ----------------------------------------------------------------------------

void emit_resolve_igetfield(EmitContextT *ctx, int cp, EmitOperandT *d, EmitOperandT *o, cattr *q) {
  // The type constant is all that differs among these ten entry points; it selects the site kind,
  // the register file and the number of reserved words. Gets take the destination before the
  // object, puts the object before the value.
  resolve_getfield(ctx, T_I, cp, d, o, q);
}
void emit_resolve_lgetfield(EmitContextT *ctx, int cp, EmitOperandT *d, EmitOperandT *o, cattr *q) {
  resolve_getfield(ctx, T_L, cp, d, o, q);
}
void emit_resolve_agetfield(EmitContextT *ctx, int cp, EmitOperandT *d, EmitOperandT *o, cattr *q) {
  resolve_getfield(ctx, T_A, cp, d, o, q);
}
void emit_resolve_fgetfield(EmitContextT *ctx, int cp, EmitOperandT *d, EmitOperandT *o, cattr *q) {
  resolve_getfield(ctx, T_F, cp, d, o, q);
}
void emit_resolve_dgetfield(EmitContextT *ctx, int cp, EmitOperandT *d, EmitOperandT *o, cattr *q) {
  resolve_getfield(ctx, T_D, cp, d, o, q);
}
void emit_resolve_iputfield(EmitContextT *ctx, int cp, EmitOperandT *o, EmitOperandT *v, cattr *q) {
  resolve_putfield(ctx, T_I, cp, o, v, q);
}
void emit_resolve_lputfield(EmitContextT *ctx, int cp, EmitOperandT *o, EmitOperandT *v, cattr *q) {
  resolve_putfield(ctx, T_L, cp, o, v, q);
}
void emit_resolve_aputfield(EmitContextT *ctx, int cp, EmitOperandT *o, EmitOperandT *v, cattr *q) {
  resolve_putfield(ctx, T_A, cp, o, v, q);
}
void emit_resolve_fputfield(EmitContextT *ctx, int cp, EmitOperandT *o, EmitOperandT *v, cattr *q) {
  resolve_putfield(ctx, T_F, cp, o, v, q);
}
void emit_resolve_dputfield(EmitContextT *ctx, int cp, EmitOperandT *o, EmitOperandT *v, cattr *q) {
  resolve_putfield(ctx, T_D, cp, o, v, q);
}

// Serves both int and long fields, with the opcode of the quadruple choosing the width. When the
// field is flagged unresolved or cannot be found, a site of the same width is emitted instead; the
// other emitters follow the same pattern.
void emit_igetfield(EmitContextT *ctx, int cp, EmitOperandT *dst, EmitOperandT *obj, cattr *q) {
  const bool wide = cattr_opcode(q) == OPC_LGETFIELD;
  const FieldBlock *fb = unresolved(q) ? nullptr : field_of(ctx, cp, q);
  if (!fb) {
    if (wide) return emit_resolve_lgetfield(ctx, cp, dst, obj, q);
    return emit_resolve_igetfield(ctx, cp, dst, obj, q);
  }
  int ro = emit_source_reg(ctx, obj);
  int rd = dest_reg(ctx, dst);
  // The offset is taken as an unsigned 32-bit number and counted from the end of the header, so a
  // field at offset 8 is loaded from 24 bytes past the object pointer.
  int64_t disp = static_cast<uint32_t>(fb->offset) + kFieldBase;
  before_load(ctx, fb);
  if (wide) {
    emit_move_gr_memd(ctx, rd, ro, disp, mem_kind(q));
    // A long field read into an int-typed destination keeps its low 32 bits, sign-extended: a
    // loaded 0x1FFFFFFFF becomes -1. Without this the register would carry stray upper bits into
    // later uses as an int.
    if (dst->kind != EOP_NONE && int_typed(dst)) emit_extsw(ctx, rd, rd, 0);
  } else {
    emit_move_gr_memwa(ctx, rd, ro, disp, mem_kind(q));
  }
  after_load(ctx, fb);
}

void emit_agetfield(EmitContextT *ctx, int cp, EmitOperandT *dst, EmitOperandT *obj, cattr *q) {
  const FieldBlock *fb = unresolved(q) ? nullptr : field_of(ctx, cp, q);
  if (!fb) return emit_resolve_agetfield(ctx, cp, dst, obj, q);
  int ro = emit_source_reg(ctx, obj);
  int rd = dest_reg(ctx, dst);
  before_load(ctx, fb);
  emit_move_gr_memd(ctx, rd, ro, static_cast<uint32_t>(fb->offset) + kFieldBase, mem_kind(q));
  after_load(ctx, fb);
}

void emit_fgetfield(EmitContextT *ctx, int cp, EmitOperandT *dst, EmitOperandT *obj, cattr *q) {
  const FieldBlock *fb = unresolved(q) ? nullptr : field_of(ctx, cp, q);
  if (!fb) return emit_resolve_fgetfield(ctx, cp, dst, obj, q);
  int ro = emit_source_reg(ctx, obj);
  int fd = fdest_reg(ctx, dst);
  before_load(ctx, fb);
  emit_move_fr4_mem(ctx, fd, ro, static_cast<uint32_t>(fb->offset) + kFieldBase, mem_kind(q));
  after_load(ctx, fb);
}

void emit_dgetfield(EmitContextT *ctx, int cp, EmitOperandT *dst, EmitOperandT *obj, cattr *q) {
  const FieldBlock *fb = unresolved(q) ? nullptr : field_of(ctx, cp, q);
  if (!fb) return emit_resolve_dgetfield(ctx, cp, dst, obj, q);
  int ro = emit_source_reg(ctx, obj);
  int fd = fdest_reg(ctx, dst);
  before_load(ctx, fb);
  emit_move_fr8_mem(ctx, fd, ro, static_cast<uint32_t>(fb->offset) + kFieldBase, mem_kind(q));
  after_load(ctx, fb);
}

void emit_iputfield(EmitContextT *ctx, int cp, EmitOperandT *obj, EmitOperandT *value, cattr *q) {
  const bool wide = cattr_opcode(q) == OPC_LPUTFIELD;
  const FieldBlock *fb = unresolved(q) ? nullptr : field_of(ctx, cp, q);
  if (!fb) {
    if (wide) return emit_resolve_lputfield(ctx, cp, obj, value, q);
    return emit_resolve_iputfield(ctx, cp, obj, value, q);
  }
  int ro = emit_source_reg(ctx, obj);
  int rv = value_reg(ctx, value);
  int64_t disp = static_cast<uint32_t>(fb->offset) + kFieldBase;
  before_store(ctx, fb);
  if (wide) {
    // Extends the value in its own register. The low 32 bits do not change, so later int uses see
    // the same number, while the 8-byte store now writes proper sign bits. Constants were extended
    // by value_reg.
    if (value->kind != EOP_CONST && int_typed(value)) emit_extsw(ctx, rv, rv, 0);
    emit_move_memd_gr(ctx, ro, disp, rv, mem_kind(q));
  } else {
    // The narrowed copy goes to r0, leaving the value's own register intact for later uses. For a
    // byte field, 300 (0x12C) is stored as 0x2C, that is 44; for a boolean field, 2 is stored as
    // 0.
    const int rs = emit_narrowed_field_value(ctx, fb->signature, rv);
    emit_move_memw_gr(ctx, ro, disp, rs, mem_kind(q));
  }
  after_store(ctx, fb);
}

void emit_aputfield(EmitContextT *ctx, int cp, EmitOperandT *obj, EmitOperandT *value, cattr *q) {
  const FieldBlock *fb = unresolved(q) ? nullptr : field_of(ctx, cp, q);
  int ro;
  if (!fb) {
    emit_resolve_aputfield(ctx, cp, obj, value, q);
    // The object register is asked for again because the site emitter does not hand it back, and
    // the card mark below needs it. By then the store has consumed any constant in r11, so r11 is
    // free as the card mark's scratch.
    ro = emit_source_reg(ctx, obj);
  } else {
    ro = emit_source_reg(ctx, obj);
    int rv = value_reg(ctx, value);
    before_store(ctx, fb);
    emit_move_memd_gr(ctx, ro, static_cast<uint32_t>(fb->offset) + kFieldBase, rv, mem_kind(q));
    after_store(ctx, fb);
  }
  // The card mark follows the store, also when the store is an unresolved site.
  if (PUTFIELD_WB_REQUIRED) emit_write_barrier(ctx, R11, ro);
}

void emit_fputfield(EmitContextT *ctx, int cp, EmitOperandT *obj, EmitOperandT *value, cattr *q) {
  const FieldBlock *fb = unresolved(q) ? nullptr : field_of(ctx, cp, q);
  if (!fb) return emit_resolve_fputfield(ctx, cp, obj, value, q);
  int ro = emit_source_reg(ctx, obj);
  int fv = fvalue_reg(ctx, value);
  before_store(ctx, fb);
  emit_move_mem_fr4(ctx, ro, static_cast<uint32_t>(fb->offset) + kFieldBase, fv, mem_kind(q));
  after_store(ctx, fb);
}

void emit_dputfield(EmitContextT *ctx, int cp, EmitOperandT *obj, EmitOperandT *value, cattr *q) {
  const FieldBlock *fb = unresolved(q) ? nullptr : field_of(ctx, cp, q);
  if (!fb) return emit_resolve_dputfield(ctx, cp, obj, value, q);
  int ro = emit_source_reg(ctx, obj);
  int fv = fvalue_reg(ctx, value);
  before_store(ctx, fb);
  emit_move_mem_fr8(ctx, ro, static_cast<uint32_t>(fb->offset) + kFieldBase, fv, mem_kind(q));
  after_store(ctx, fb);
}

// ---- Statics --------------------------------------------------------------------------------------

void emit_resolve_igetstatic(EmitContextT *ctx, int cp, EmitOperandT *d, cattr *q) {
  // Static sites differ from the field sites in having no object register and in reserving 5 words
  // for each type.
  resolve_getstatic(ctx, T_I, cp, d, q);
}
void emit_resolve_lgetstatic(EmitContextT *ctx, int cp, EmitOperandT *d, cattr *q) {
  resolve_getstatic(ctx, T_L, cp, d, q);
}
void emit_resolve_agetstatic(EmitContextT *ctx, int cp, EmitOperandT *d, cattr *q) {
  resolve_getstatic(ctx, T_A, cp, d, q);
}
void emit_resolve_fgetstatic(EmitContextT *ctx, int cp, EmitOperandT *d, cattr *q) {
  resolve_getstatic(ctx, T_F, cp, d, q);
}
void emit_resolve_dgetstatic(EmitContextT *ctx, int cp, EmitOperandT *d, cattr *q) {
  resolve_getstatic(ctx, T_D, cp, d, q);
}
void emit_resolve_iputstatic(EmitContextT *ctx, int cp, EmitOperandT *v, cattr *q) {
  resolve_putstatic(ctx, T_I, cp, v, q);
}
void emit_resolve_lputstatic(EmitContextT *ctx, int cp, EmitOperandT *v, cattr *q) {
  resolve_putstatic(ctx, T_L, cp, v, q);
}
void emit_resolve_aputstatic(EmitContextT *ctx, int cp, EmitOperandT *v, cattr *q) {
  resolve_putstatic(ctx, T_A, cp, v, q);
}
void emit_resolve_fputstatic(EmitContextT *ctx, int cp, EmitOperandT *v, cattr *q) {
  resolve_putstatic(ctx, T_F, cp, v, q);
}
void emit_resolve_dputstatic(EmitContextT *ctx, int cp, EmitOperandT *v, cattr *q) {
  resolve_putstatic(ctx, T_D, cp, v, q);
}

void emit_igetstatic(EmitContextT *ctx, int cp, EmitOperandT *dst, cattr *q) {
  const bool wide = cattr_opcode(q) == OPC_LGETSTATIC;
  const FieldBlock *fb = unresolved(q) ? nullptr : field_of(ctx, cp, q);
  if (!fb) {
    if (wide) return emit_resolve_lgetstatic(ctx, cp, dst, q);
    return emit_resolve_igetstatic(ctx, cp, dst, q);
  }
  int rd = dest_reg(ctx, dst);
  // Worked out while compiling, so the emitted code neither reads the field block nor the table of
  // static areas.
  uint64_t address = static_address(fb);
  before_load(ctx, fb);
  if (wide) {
    // The destination register is also passed as the address register: the load overwrites the
    // address with the value, so a get with a destination needs no further scratch register.
    emit_move_gr_memdi(ctx, rd, rd, address, mem_kind(q));
    if (dst->kind != EOP_NONE && int_typed(dst)) emit_extsw(ctx, rd, rd, 0);
  } else {
    emit_move_gr_memwai(ctx, rd, rd, address, mem_kind(q));
  }
  after_load(ctx, fb);
}

void emit_agetstatic(EmitContextT *ctx, int cp, EmitOperandT *dst, cattr *q) {
  const FieldBlock *fb = unresolved(q) ? nullptr : field_of(ctx, cp, q);
  if (!fb) return emit_resolve_agetstatic(ctx, cp, dst, q);
  int rd = dest_reg(ctx, dst);
  before_load(ctx, fb);
  emit_move_gr_memdi(ctx, rd, rd, static_address(fb), mem_kind(q));
  after_load(ctx, fb);
}

void emit_fgetstatic(EmitContextT *ctx, int cp, EmitOperandT *dst, cattr *q) {
  const FieldBlock *fb = unresolved(q) ? nullptr : field_of(ctx, cp, q);
  if (!fb) return emit_resolve_fgetstatic(ctx, cp, dst, q);
  int fd = fdest_reg(ctx, dst);
  before_load(ctx, fb);
  // The address goes through r11 because the destination is a floating register and cannot hold
  // it.
  emit_move_fr4_memi(ctx, fd, R11, static_address(fb), mem_kind(q));
  after_load(ctx, fb);
}

void emit_dgetstatic(EmitContextT *ctx, int cp, EmitOperandT *dst, cattr *q) {
  const FieldBlock *fb = unresolved(q) ? nullptr : field_of(ctx, cp, q);
  if (!fb) return emit_resolve_dgetstatic(ctx, cp, dst, q);
  int fd = fdest_reg(ctx, dst);
  before_load(ctx, fb);
  emit_move_fr8_memi(ctx, fd, R11, static_address(fb), mem_kind(q));
  after_load(ctx, fb);
}

void emit_iputstatic(EmitContextT *ctx, int cp, EmitOperandT *value, cattr *q) {
  const bool wide = cattr_opcode(q) == OPC_LPUTSTATIC;
  const FieldBlock *fb = unresolved(q) ? nullptr : field_of(ctx, cp, q);
  if (!fb) {
    if (wide) return emit_resolve_lputstatic(ctx, cp, value, q);
    return emit_resolve_iputstatic(ctx, cp, value, q);
  }
  int rv = value_reg(ctx, value);
  uint64_t address = static_address(fb);
  before_store(ctx, fb);
  if (wide) {
    if (value->kind != EOP_CONST && int_typed(value)) emit_extsw(ctx, rv, rv, 0);
    // r11 is free for the address here because value_reg puts constants in r0, unlike the site
    // form. The narrowed value in the other branch is in r0 as well, so building the address does
    // not disturb it.
    emit_move_memdi_gr(ctx, R11, address, rv, mem_kind(q));
  } else {
    const int rs = emit_narrowed_field_value(ctx, fb->signature, rv);
    emit_move_memwi_gr(ctx, R11, address, rs, mem_kind(q));
  }
  after_store(ctx, fb);
}

// Unlike emit_aputfield, no card mark follows: the store goes to a static's address and there is
// no object whose card could be marked.
void emit_aputstatic(EmitContextT *ctx, int cp, EmitOperandT *value, cattr *q) {
  const FieldBlock *fb = unresolved(q) ? nullptr : field_of(ctx, cp, q);
  if (!fb) return emit_resolve_aputstatic(ctx, cp, value, q);
  int rv = value_reg(ctx, value);
  before_store(ctx, fb);
  emit_move_memdi_gr(ctx, R11, static_address(fb), rv, MEMK_FIELD);
  after_store(ctx, fb);
}

void emit_fputstatic(EmitContextT *ctx, int cp, EmitOperandT *value, cattr *q) {
  const FieldBlock *fb = unresolved(q) ? nullptr : field_of(ctx, cp, q);
  if (!fb) return emit_resolve_fputstatic(ctx, cp, value, q);
  int fv = fvalue_reg(ctx, value);
  before_store(ctx, fb);
  emit_move_memi_fr4(ctx, R11, static_address(fb), fv, mem_kind(q));
  after_store(ctx, fb);
}

void emit_dputstatic(EmitContextT *ctx, int cp, EmitOperandT *value, cattr *q) {
  const FieldBlock *fb = unresolved(q) ? nullptr : field_of(ctx, cp, q);
  if (!fb) return emit_resolve_dputstatic(ctx, cp, value, q);
  int fv = fvalue_reg(ctx, value);
  before_store(ctx, fb);
  emit_move_memi_fr8(ctx, R11, static_address(fb), fv, mem_kind(q));
  after_store(ctx, fb);
}

// ---- Class initialisation -------------------------------------------------------------------------

void emit_execute_static_initializer(EmitContextT *ctx, ClassBlock *cb) {
  // A missing class is reported through the error state of the context, and no site is emitted.
  if (!cb) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
  uint32_t state = cb->status;
  if (cb->context_slot != 0) {
    auto *ee = static_cast<ExecEnv *>(vamo_EE());
    auto *table = static_cast<const uint8_t *>(ee->ctx_class_states);
    // Classes with a slot keep their state per context, in 16-byte entries with the state word at
    // byte 4; slot 3 is read at 3 * 16 + 4 = 52. The status in the class block is then ignored.
    state = *reinterpret_cast<const uint32_t *>(table + 16 * uint64_t(cb->context_slot) + 4);
  }
  // A class already initialised at compile time needs no code at all.
  if (state & CLASS_INITIALIZED) return;
  ClinitSeenT *seen = ctx->clinit_seen;
  const uint64_t key = reinterpret_cast<uint64_t>(cb);
  if (seen) {
    // count is the index of the last entry, not the number of entries, so -1 means empty and 7
    // means full. Leaving out the site is right only if the earlier site for the class has run on
    // every path that reaches this point, so whoever carries the list from block to block must
    // keep to that.
    for (int32_t i = 0; i <= seen->count && i < 8; i++)
      if (seen->classes[i] == key) return;
  }
  bool was_open = emit_window_close(ctx);
  // Kind 0 marks a class-initialisation site. The class block travels in the argument that holds
  // the method block for field sites, so a reader of the record must check the kind before using
  // that pointer. No zero words are reserved here.
  register_gen_modify_quick(ctx, 0, 0, 0, 0, 0, 0, 0, 0, 0, reinterpret_cast<MethodBlock *>(cb),
                            nullptr, 0, 0);
  emit_window_reopen(ctx, was_open);
  // Entries go in at indices 0 to 7. Once the list is full, further classes are not remembered and
  // a repeated use simply gets another site, which costs space but loses no initialisation.
  if (seen && seen->count + 1 <= 7) seen->classes[++seen->count] = key;
}
