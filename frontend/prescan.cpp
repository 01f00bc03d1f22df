// The method prescan and its reachability analysis.
#include "frontend/prescan.h"

#include <cstring>

#include "bbattr.h"
#include "frontend/bytecode_reader.h"
#include "frontend/bytecode_tables.h"
#include "frontend/call_sites.h"
#include "frontend/string_pattern.h"
#include "host/cp_query.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "inliner.h"
#include "minfo.h"
#include "vmrecords.h"

namespace {

inline bool bit(const uint64_t *set, uint64_t k) { return mis_bit(set, k); }
inline void set_bit(uint64_t *set, uint64_t k) { mis_set_bit(set, k); }

// The flag goes in with an atomic OR because jit_flags holds other bits as well, and a plain read
// and write could lose one set at the same moment. Relaxed order is enough, as no other data is
// published through this bit.
void mark_not_inlinable(MethodBlock *mb) {
  __atomic_fetch_or(&mb->jit_flags, MBJ_NOT_INLINABLE, __ATOMIC_RELAXED);
}

// Work areas of the control block kept across calls and grown when too small.
void *scratch(MIainfoT *mia, void **area, uint32_t *size, uint64_t bytes) {
  // Growing neither copies nor releases the old area, so a caller must take the contents as
  // undefined; prescan_bytecode clears the bit set after this call. When allocation fails, the old
  // pointer and size stay as they were.
  if (*size < bytes || !*area) {
    void *p = jit_wmem_alloc(1, mia->_pool, bytes);
    if (!p) return nullptr;
    *area = p;
    *size = uint32_t(bytes);
  }
  return *area;
}

// ---- analyze_reachable_bb ----

struct Reach {
  const uint8_t *code;
  uint32_t length;
  uint32_t nbits;
  // All four sets are indexed by bytecode offset. A leader starts a block, reached says that
  // control can get to that block, insns marks the first byte of every instruction walked, and
  // pushed keeps an offset from being stacked twice.
  uint64_t *leaders, *reached, *insns, *pushed;
  uint32_t *stack;
  uint32_t sp;

  void push(uint32_t offset) {
    // Since an offset is stacked once at most, and callers pass only offsets below the code
    // length, a stack with one entry per code byte cannot overflow.
    if (!bit(pushed, offset)) stack[sp++] = offset;
    if (offset < nbits) {
      set_bit(leaders, offset);
      set_bit(pushed, offset);
    }
  }
  void leader(uint32_t offset) {
    // Marks a block start without claiming that control gets there, as for the bytes after a goto.
    // The offset may equal the code length, when the last instruction ends the code; the sets have
    // one extra bit for that.
    if (offset < nbits) set_bit(leaders, offset);
  }
  // A branch target inside the code.
  bool target(uint32_t pc, int64_t offset, uint32_t *out) const {
    // The sum is signed and 64 bits wide so that a branch before the start shows up as negative
    // instead of wrapping: pc 10 with offset -12 gives -2 and is refused.
    int64_t t = int64_t(pc) + offset;
    if (t < 0 || t >= int64_t(length)) return false;
    *out = uint32_t(t);
    return true;
  }
  bool fits(uint32_t pc, uint32_t size) const { return uint64_t(pc) + size <= length; }
};

// Walks from `start` to the end of its run of code; 0, or 1 when the code is malformed.
int walk(Reach &r, uint32_t start) {
  uint32_t pc = start;
  for (;;) {
    // Falling into a block that was already reached ends the walk, as the rest of that run is
    // done. A later branch into the middle of a walked run makes that offset a leader without its
    // reached bit, so the run is walked again from there; pushed keeps its targets from being
    // stacked twice.
    if (bit(r.leaders, pc)) {
      if (bit(r.reached, pc)) return 0;
      set_bit(r.reached, pc);
    }
    // prescan_bytecode relies on these bits to find overlapping code: a bit set strictly inside an
    // instruction means that some path decodes the same bytes from another starting point.
    set_bit(r.insns, pc);
    unsigned op = r.code[pc];
    uint32_t size;
    if (bc_is_cond_branch(op)) {
      if (!r.fits(pc, 3)) return 1;
      int16_t offset = bc_s16(r.code + pc + 1);
      // A conditional branch is three bytes long, so offset 3 leads to the same place whether it
      // is taken or not. It is passed over like a plain instruction and starts no new block.
      if (offset != 3) {
        uint32_t next = pc + 3, t;
        if (next >= r.length || !r.target(pc, offset, &t)) return 1;
        r.push(next);
        r.push(t);
        return 0;
      }
      size = 3;
    } else if (op == opc_jsr || op == opc_jsr_w || op == opc_goto || op == opc_goto_w) {
      bool wide_offset = op == opc_jsr_w || op == opc_goto_w;
      size = wide_offset ? 5 : 3;
      if (!r.fits(pc, size)) return 1;
      int64_t offset = wide_offset ? bc_s32(r.code + pc + 1) : bc_s16(r.code + pc + 1);
      uint32_t next = pc + size, t;
      if (!r.target(pc, offset, &t)) return 1;
      // The instruction after a jsr is stacked here because ret, which gets back to it, names no
      // target and simply ends a walk. After a goto the next offset is only a leader, and stays
      // unreached unless something else leads there.
      if (op == opc_jsr || op == opc_jsr_w) {
        if (next >= r.length) return 1;
        r.push(next);
      } else {
        r.leader(next);
      }
      r.push(t);
      return 0;
    } else if (bc_is_return(op) || op == opc_athrow || op == opc_ret ||
               (op == opc_wide && r.fits(pc, 2) && r.code[pc + 1] == opc_ret)) {
      size = op == opc_ret ? 2 : op == opc_wide ? 4 : 1;
      if (!r.fits(pc, size)) return 1;
      r.leader(pc + size);
      return 0;
    } else if (bc_is_switch(op)) {
      bc_switch s;
      if (bc_decode_switch(r.code, pc, r.length, op, &s)) return 1;
      // The bytes after a switch begin a block but are not stacked, since control leaves a switch
      // only through its default or one of its cases.
      r.leader(pc + s.length);
      uint32_t t;
      if (!r.target(pc, bc_switch_default(r.code, &s), &t)) return 1;
      r.push(t);
      for (uint32_t i = 0; i < s.n_targets; i++) {
        if (!r.target(pc, bc_switch_target(r.code, &s, op, i), &t)) return 1;
        r.push(t);
      }
      return 0;
    } else if (op == opc_wide) {
      if (!r.fits(pc, 2)) return 1;
      // A widened iinc has a two-byte index and a two-byte constant after the two opcode bytes, 6
      // in all; the other widened forms have the index alone, 4 in all.
      size = r.code[pc + 1] == opc_iinc ? 6 : 4;
    } else if (op == opc_software) {
      size = 3;
    } else if (op == opc_hardware) {
      size = 1;
    } else {
      // An opcode without a length (xxxunusedxxx, which javac writes as invokedynamic, and
      // 248-253) cannot be walked past: the code is treated as malformed.
      size = uint32_t(opcode_length[op]);
      if (size == 0) return 1;
    }
    pc += size;
    if (pc >= r.length) return 1;  // control runs off the end of the code
  }
}

// ---- prescan ----

enum Act { ACT_OK = 0, ACT_FAIL_MARKED = 1, ACT_FAIL = 2 };

// State of one pass over the bytecode. prescan_bytecode calls act for one instruction after
// another in rising address order; the acts fill the MIsinfoT counts and attributes as they go,
// while the booleans here are turned into method flags only after the last instruction.
struct Scan {
  minfo *mi;
  MIsinfoT *mis;
  MethodBlock *mb;
  ClassBlock *cb;
  uint64_t *cp;
  const uint8_t *tags;
  uint64_t count;
  const uint8_t *code;
  uint32_t length;
  bool marked = false;    // an instruction of the marked kinds was met
  bool backward = false;  // a backward branch was met
  bool returns = false;   // a return instruction was met
  bool first_jsr = true;
  void *ee = nullptr;
  psc_scan psc{-1, -1, {0, 0, 0}, 0, false};  // String-building chain being recognised

  bool entry(unsigned index, uint8_t tag) const {
    // Index 0 is never a usable entry. The top bit of the tag byte is masked off, so an entry
    // matches whether or not that bit is set.
    return index >= 1 && index < count && (tags[index] & 0x7f) == tag;
  }
  bool in_pool(unsigned index) const { return index >= 1 && index < count; }
  // The acquire load keeps the fields read through a resolved pointer from appearing older than
  // the pointer itself, provided the thread that resolved the entry stored it with release order.
  uint64_t slot(unsigned index) const { return __atomic_load_n(cp + index, __ATOMIC_ACQUIRE); }
  bool unresolved(unsigned index) const {
    uint64_t v = slot(index);
    // A resolved slot holds a pointer, whose low bit is clear by alignment, so an odd value can
    // mark an entry that is still unresolved. Zero counts as unresolved too, which means that code
    // past this test may use the slot as a pointer.
    return (v & 1) || v == 0;
  }
  void attr(uint32_t bits) { mis->attr |= bits; }

  // Local-variable checks of loads, stores, iinc and ret: `slots` is 1 or 2.
  Act local(uint32_t index, int slots, bool store) {
    if (mb->nlocals < slots) return ACT_FAIL_MARKED;
    // The set has only args_size bits, so stores to higher locals must be left out. Bit 0 later
    // tells prescan_bytecode whether an instance method overwrites its receiver.
    if (store && index < mb->args_size) set_bit(mis->arg_slots, index);
    return ACT_OK;
  }
  void branch(int64_t offset) {
    // Offset 0, an instruction that branches to itself, counts as backward because it loops. One
    // such branch is enough to give the method MIS_LOOPS and to deny it MBJ_PLAIN_CODE.
    if (offset <= 0) {
      backward = true;
      marked = true;
    }
  }
  Act class_ref(unsigned index) {
    if (!entry(index, CONSTANT_Class)) return ACT_FAIL_MARKED;
    if (unresolved(index)) attr(MIS_UNRESOLVED);
    return ACT_OK;
  }
  Act act_new(unsigned index) {
    mis->n_new++;
    if (!entry(index, CONSTANT_Class)) return ACT_FAIL_MARKED;
    if (unresolved(index)) {
      attr(MIS_UNRESOLVED);
    } else {
      auto *k = reinterpret_cast<ClassBlock *>(slot(index));
      bool ready = k->status & CLASS_LINKED;
      bool abstract = k->access & (ACC_ABSTRACT | ACC_INTERFACE);
      bool accessible = !vamo_VerifyClassAccess || vamo_VerifyClassAccess(cb, k, 0);
      // A resolved class that is not linked, cannot be instantiated or is not accessible from this
      // class is handled like an unresolved one. The scan still succeeds, and the attribute
      // records that the new cannot be taken for granted.
      if (!ready || abstract || !accessible) attr(MIS_UNRESOLVED);
    }
    attr(MIS_MAY_THROW);
    marked = true;
    return ACT_OK;
  }
  Act field(unsigned op, unsigned index, bool check_entry) {
    bool is_static = op == opc_getstatic || op == opc_putstatic ||
                     (op >= opc_getstatic_quick && op <= opc_putstatic2_quick);
    bool is_store = op == opc_putstatic || op == opc_putfield || op == opc_putfield_quick ||
                    op == opc_putfield2_quick || op == opc_putstatic_quick ||
                    op == opc_putstatic2_quick || op == opc_putfield_quick_w;
    if (check_entry ? !entry(index, CONSTANT_Fieldref) : !in_pool(index)) return ACT_FAIL_MARKED;
    if (unresolved(index)) {
      // When the signature cannot be obtained the scan fails, but the method is not marked against
      // inlining, unlike the failure for a bad pool index above.
      if (!get_field_signature(cb, int(index), mi)) return ACT_FAIL;
      attr(MIS_UNRESOLVED);
    } else {
      auto *fb = reinterpret_cast<FieldBlock *>(slot(index));
      // A static opcode on an instance field, or the reverse, is an error that Java raises when
      // the instruction runs, so the scan records the access as unresolved and goes on. A store to
      // a final field of another class is treated the same way.
      if (bool(fb->access & ACC_STATIC) != is_static) attr(MIS_UNRESOLVED);
      if (is_store && (fb->access & ACC_FINAL) && fb->clazz != mb->clazz) attr(MIS_UNRESOLVED);
    }
    attr(MIS_MAY_THROW);
    marked = true;
    return ACT_OK;
  }
  // Tells the registration whether the call is directly followed by a return. The bound is needed
  // because the call may be the last instruction in the code.
  bool next_is_return(uint32_t next) const { return next < length && bc_is_return(code[next]); }

  Act invoke(unsigned op, unsigned index, uint32_t pc, uint32_t next) {
    // invokespecial and invokestatic may name an interface method (I.super.m(), I.sm()).
    bool named = op == opc_invokeinterface ? entry(index, CONSTANT_InterfaceMethodref)
                 : op == opc_invokevirtual ? entry(index, CONSTANT_Methodref)
                                           : entry(index, CONSTANT_Methodref) ||
                                                 entry(index, CONSTANT_InterfaceMethodref);
    if (!named) return ACT_FAIL_MARKED;
    const char *name, *signature, *class_name;
    MethodBlock *target;
    if (!unresolved(index)) {
      target = reinterpret_cast<MethodBlock *>(slot(index));
      name = target->name;
      signature = target->signature;
      class_name = target->clazz ? target->clazz->name : nullptr;
    } else {
      if (get_method_name_sig_and_clname(cb, int(index), mi, nullptr, &name, &signature,
                                         &class_name))
        return ACT_FAIL;
      int lookup = int(index);
      // An entry still unresolved in the pool may get its target from this lookup. It then counts
      // as resolved below, where only the target pointer is tested.
      target = get_mb_under_java_lang(cb, &lookup, class_name, name, signature);
    }
    mis->n_invoke++;
    // A non-null result means that this call completes a String-building chain. The site is then
    // registered as a call of the returned constructor, and the ordinary registration below must
    // be skipped or the call would be recorded twice.
    if (MethodBlock *ctor = psc_scan_invoke(&psc, op, target, name, signature, pc, mis, mi, ee)) {
      register_chain(ctor, pc, next, 0);
      attr(MIS_MAY_THROW);
      marked = true;
      return ACT_OK;
    }
    int resolved = target != nullptr;
    int mt_index = 0;
    int kind = get_invoke_op(op, &resolved, mb, &target, &mt_index);
    // This test has to follow get_invoke_op, which receives both the resolved flag and the target
    // by address and may change them.
    if (!resolved) attr(MIS_UNRESOLVED);
    check_and_register_invocation_common_info(mi, mis, resolved, target, class_name, name,
                                              signature, kind, pc, next_is_return(next), 0, 0);
    attr(MIS_MAY_THROW);
    marked = true;
    return ACT_OK;
  }

  Act invoke_quick(unsigned op, const bc_word &w, uint32_t pc, uint32_t next) {
    MethodBlock *target = nullptr;
    if (op == opc_invokesuper_quick) {
      // The operand of this form is an index into the superclass's method table, not into the
      // constant pool, so it is checked against nslots.
      ClassBlock *super = cb->superclass;
      MethodTable *mt = super ? super->methodtable : nullptr;
      uint16_t i = bc_u16(w.b + 1);
      if (mt && i < mt->nslots) target = mt->slots[i];
    } else {
      // These two forms carry the pool index in the second operand byte alone and so reach no
      // entry above 255; the remaining forms use a 16-bit index.
      unsigned index = (op == opc_invokevirtual_quick || op == opc_invokevirtualobject_quick)
                           ? w.b[2]
                           : bc_u16(w.b + 1);
      if (in_pool(index) && !unresolved(index))
        target = reinterpret_cast<MethodBlock *>(slot(index));
    }
    // A rewritten instruction names a resolved method; anything else is a bad operand.
    if (!target) return ACT_FAIL_MARKED;
    mis->n_invoke++;
    const char *name = target->name, *signature = target->signature;
    const char *class_name = target->clazz ? target->clazz->name : nullptr;
    if (MethodBlock *ctor = psc_scan_invoke(&psc, op, target, name, signature, pc, mis, mi, ee)) {
      register_chain(ctor, pc, next, 1);
      attr(MIS_MAY_THROW);
      marked = true;
      return ACT_OK;
    }
    int resolved = 1, mt_index = 0;
    int kind = get_invoke_op(op, &resolved, mb, &target, &mt_index);
    check_and_register_invocation_common_info(mi, mis, resolved, target, class_name, name,
                                              signature, kind, pc, next_is_return(next), 1, 0);
    attr(MIS_MAY_THROW);
    marked = true;
    return ACT_OK;
  }

  // The toString call that ends a String-building chain becomes a call of the String constructor
  // that takes the chain's parts; the chain's other calls are marked removed.
  void register_chain(MethodBlock *ctor, uint32_t pc, uint32_t next, int quick) {
    int resolved = 1, mt_index = 0;
    MethodBlock *target = ctor;
    // The site is classified as invokespecial, the way Java calls constructors, whatever opcode
    // the replaced toString call had. n_invoke is not raised here because the caller has already
    // counted that call.
    int kind = get_invoke_op(opc_invokespecial, &resolved, mb, &target, &mt_index);
    milist *site = check_and_register_invocation_common_info(
        mi, mis, 1, ctor, "java/lang/String", ctor->name, ctor->signature, kind, pc,
        next_is_return(next), quick, 1);
    psc_scan_chain_registered(&psc, site, mis, mi);
  }

  // A new of a usable class may start a String-building chain.
  void chain_new(unsigned index, uint32_t pc) {
    // act_new also succeeds for classes that are unresolved or unusable, so the conditions are
    // tested again here; such a new is scanned normally but starts no chain.
    if (!entry(index, CONSTANT_Class) || unresolved(index)) return;
    auto *k = reinterpret_cast<ClassBlock *>(slot(index));
    bool ready = k->status & CLASS_LINKED;
    bool abstract = k->access & (ACC_ABSTRACT | ACC_INTERFACE);
    bool accessible = !vamo_VerifyClassAccess || vamo_VerifyClassAccess(cb, k, 0);
    if (ready && !abstract && accessible) psc_scan_new(&psc, k, pc);
  }

  Act jsr(uint32_t pc, int64_t offset, uint32_t size) {
    mis->n_jsr++;
    uint32_t target = uint32_t(int64_t(pc) + offset);
    // n_jsr_body has two meanings. While MIS_ONE_SUBROUTINE is set it is the subroutine's bytecode
    // offset: a first jsr at 10 to an astore at 40 gives n_jsr_body 40 and return_point 13. A
    // second jsr then clears the attribute and restarts the count, leaving 2.
    if (first_jsr) {
      first_jsr = false;
      if (bc_is_astore(code[target])) {
        if (mis->attr & MIS_ALLOW_SUBROUTINE) attr(MIS_ONE_SUBROUTINE);
        mis->n_jsr_body = int32_t(target);
        mis->return_point = int32_t(pc + size);
      } else {
        mis->n_jsr_body = 1;
        mis->return_point = -1;
      }
    } else {
      if (mis->attr & MIS_ONE_SUBROUTINE) {
        mis->attr &= ~MIS_ONE_SUBROUTINE;
        mis->n_jsr_body = 1;
      }
      mis->n_jsr_body++;
    }
    marked = true;
    return ACT_OK;
  }

  // The acts of wide: the widened load, store, ret or iinc.
  Act wide(const uint8_t *at) {
    unsigned widened = at[1];
    uint32_t index = bc_u16(at + 2);
    switch (widened) {
      case opc_iload: case opc_fload: case opc_aload: return local(index, 1, false);
      case opc_lload: case opc_dload: return local(index, 2, false);
      // iinc is grouped with the stores because it writes its local, so incrementing an argument
      // also marks the argument's slot.
      case opc_istore: case opc_fstore: case opc_astore: case opc_iinc:
        return local(index, 1, true);
      case opc_lstore: case opc_dstore: return local(index, 2, true);
      case opc_ret:
        mis->n_term_link++;
        marked = true;
        return local(index, 1, false);
      default: return ACT_FAIL_MARKED;
    }
  }

  Act act(const bc_word &w, uint32_t pc, uint32_t size) {
    unsigned op = w.op();
    uint32_t next = pc + size;
    switch (op) {
      case opc_iload: case opc_fload: case opc_aload: return local(w.b[1], 1, false);
      // These are the one-byte iload, fload and aload forms for locals 0 to 3. Passing 0 for the
      // local is enough, because local uses the index only for stores.
      case 0x1a: case 0x1b: case 0x1c: case 0x1d: case 0x22: case 0x23: case 0x24: case 0x25:
      case 0x2a: case 0x2b: case 0x2c: case 0x2d:
        return local(0, 1, false);
      case opc_lload: case opc_dload: return local(w.b[1], 2, false);
      case 0x1e: case 0x1f: case 0x20: case 0x21: case 0x26: case 0x27: case 0x28: case 0x29:
        return local(0, 2, false);
      case opc_istore: case opc_fstore: case opc_astore: case opc_iinc:
        return local(w.b[1], 1, true);
      // Here the opcode itself contains the local number, and the store forms need it for
      // arg_slots: istore_0 is 0x3b, so 0x3d gives local 2. The cases below do the same from the
      // first opcode of their own group.
      case 0x3b: case 0x3c: case 0x3d: case 0x3e: return local(op - 0x3b, 1, true);
      case 0x43: case 0x44: case 0x45: case 0x46: return local(op - 0x43, 1, true);
      case 0x4b: case 0x4c: case 0x4d: case 0x4e: return local(op - 0x4b, 1, true);
      case opc_lstore: case opc_dstore: return local(w.b[1], 2, true);
      case 0x3f: case 0x40: case 0x41: case 0x42: return local(op - 0x3f, 2, true);
      case 0x47: case 0x48: case 0x49: case 0x4a: return local(op - 0x47, 2, true);
      case opc_jsr: return jsr(pc, bc_s16(w.b + 1), size);
      case opc_jsr_w: return jsr(pc, bc_s32(code + pc + 1), size);
      case opc_ret:
        mis->n_term_link++;
        marked = true;
        return local(w.b[1], 1, false);
      case opc_ireturn: case opc_lreturn: case opc_freturn: case opc_dreturn: case opc_areturn:
        mis->n_term_link++;
        returns = true;
        marked = true;
        return ACT_OK;
      // Unlike the returns that carry a value, this one does not set marked, so a void method can
      // still qualify as MBJ_PLAIN_CODE.
      case opc_return:
        mis->n_term_link++;
        returns = true;
        return ACT_OK;
      case opc_athrow:
        mis->n_term_link++;
        attr(MIS_MAY_THROW);
        marked = true;
        return ACT_OK;
      case opc_goto_w: branch(bc_s32(code + pc + 1)); return ACT_OK;
      case opc_ldc: case opc_ldc_quick: case opc_ldc_w: case opc_ldc_w_quick: {
        bool wide_index = op == opc_ldc_w || op == opc_ldc_w_quick;
        unsigned index = wide_index ? bc_u16(w.b + 1) : w.b[1];
        if (!in_pool(index)) return ACT_FAIL_MARKED;
        switch (tags[index] & 0x7f) {
          case CONSTANT_Integer: case CONSTANT_Float: break;
          case CONSTANT_String:
            if (unresolved(index)) attr(MIS_UNRESOLVED_STRING);
            break;
          // A class constant ends up here as well, so a method that loads a class literal with ldc
          // fails the prescan and is marked not inlinable.
          default: return ACT_FAIL_MARKED;
        }
        if (wide_index) marked = true;
        return ACT_OK;
      }
      case opc_ldc2_w: case opc_ldc2_w_quick: {
        unsigned index = bc_u16(w.b + 1);
        if (!entry(index, CONSTANT_Long) && !entry(index, CONSTANT_Double)) return ACT_FAIL_MARKED;
        return ACT_OK;
      }
      case opc_new: {
        Act a = act_new(bc_u16(w.b + 1));
        if (a == ACT_OK) chain_new(bc_u16(w.b + 1), pc);
        return a;
      }
      case opc_anewarray: case opc_multianewarray: {
        mis->n_new++;
        Act a = class_ref(bc_u16(w.b + 1));
        attr(MIS_MAY_THROW);
        marked = true;
        return a;
      }
      case opc_checkcast: {
        Act a = class_ref(bc_u16(w.b + 1));
        attr(MIS_MAY_THROW);
        marked = true;
        return a;
      }
      case opc_instanceof: return class_ref(bc_u16(w.b + 1));
      case opc_getstatic: case opc_putstatic: case opc_getfield: case opc_putfield:
      case opc_getstatic_quick: case opc_putstatic_quick: case opc_getstatic2_quick:
      case opc_putstatic2_quick: case opc_getfield_quick_w: case opc_putfield_quick_w:
        return field(op, bc_u16(w.b + 1), true);
      case opc_getfield_quick: case opc_putfield_quick: case opc_getfield2_quick:
      case opc_putfield2_quick:
        // The rewritten field forms name their pool entry by the second operand byte; its tag
        // is not tested, but the index must lie inside the pool.
        return field(op, w.b[2], false);
      case opc_invokevirtual: case opc_invokespecial: case opc_invokestatic:
      case opc_invokeinterface:
        return invoke(op, bc_u16(w.b + 1), pc, next);
      case opc_invokevirtual_quick: case opc_invokenonvirtual_quick: case opc_invokesuper_quick:
      case opc_invokestatic_quick: case opc_invokeinterface_quick:
      case opc_invokevirtualobject_quick: case opc_invokevirtual_quick_w:
        return invoke_quick(op, w, pc, next);
      case opc_invokeignored_quick:
        if (w.b[2] == 1) {
          attr(MIS_MAY_THROW);
          marked = true;
        }
        return ACT_OK;
      case opc_new_quick: case opc_newarray: case opc_anewarray_quick:
      case opc_multianewarray_quick:
        if (op == opc_new_quick && in_pool(bc_u16(w.b + 1)) && !unresolved(bc_u16(w.b + 1)))
          psc_scan_new(&psc, reinterpret_cast<ClassBlock *>(slot(bc_u16(w.b + 1))), pc);
        mis->n_new++;
        attr(MIS_MAY_THROW);
        marked = true;
        return ACT_OK;
      case opc_monitorenter: case opc_monitorexit:
        attr(MIS_MAY_THROW | MIS_MONITOR);
        marked = true;
        return ACT_OK;
      // Integer division and remainder can throw on a zero divisor. Their float and double
      // counterparts never throw, so they fall through to the default and leave no attribute.
      case opc_idiv: case opc_ldiv: case opc_irem: case opc_lrem: case opc_arraylength:
      case opc_checkcast_quick: case opc_nonnull_quick:
        attr(MIS_MAY_THROW);
        marked = true;
        return ACT_OK;
      case opc_wide: return wide(code + pc);
      default:
        break;
    }
    if ((op >= opc_iaload && op <= opc_saload) || (op >= opc_iastore && op <= opc_sastore)) {
      attr(MIS_MAY_THROW);
      marked = true;
    } else if (bc_is_cond_branch(op) || op == opc_goto) {
      branch(bc_s16(w.b + 1));
    } else if (bc_is_switch(op)) {
      bc_switch s;
      if (!bc_decode_switch(code, pc, length, op, &s)) {
        branch(bc_switch_default(code, &s));
        for (uint32_t i = 0; i < s.n_targets; i++) branch(bc_switch_target(code, &s, op, i));
      }
    }
    return ACT_OK;
  }
};

milist *reverse(milist *list) {
  // Relinks the nodes in place and allocates nothing, so the old head pointer ends up naming the
  // last node. An empty list gives null.
  milist *out = nullptr;
  while (list) {
    milist *next = list->next;
    list->next = out;
    out = list;
    list = next;
  }
  return out;
}

uint32_t popcount(const uint64_t *set, uint64_t words) {
  uint32_t n = 0;
  for (uint64_t i = 0; i < words; i++) n += uint32_t(__builtin_popcountll(set[i]));
  return n;
}

}  // namespace

void initialize_misinfo(minfo *mi, MIsinfoT *mis) {
  MethodBlock *mb = mis->mb;
  uint64_t n = mis_words(uint64_t(mb->code_length) + 1);
  uint64_t m = mis_words(mb->args_size);
  // One zeroed block holds the three code sets of n words each, followed by the argument set of m
  // words. With 100 code bytes and 3 argument slots, n is 2 and m is 1, which makes 7 words or 56
  // bytes. The extra code bit stands for the offset just past the end.
  uint64_t bytes = (3 * n + m) * sizeof(uint64_t);
  auto *block = static_cast<uint64_t *>(jit_wmem_alloc(1, mi->miainfo->_pool, bytes));
  if (block) std::memset(block, 0, bytes);
  // If the allocation failed, all four pointers are null, so a caller need test only leaders.
  mis->leaders = block;
  mis->reached = block ? block + n : nullptr;
  mis->insns = block ? block + 2 * n : nullptr;
  mis->arg_slots = block ? block + 3 * n : nullptr;
}

int analyze_reachable_bb(MethodBlock *mb, uint32_t nbits, uint64_t *leaders, uint64_t *reached,
                         uint64_t *insns, uint64_t *pushed, uint32_t *stack) {
  // The caller must pass all four sets cleared, since old bits would cut walks short, and a stack
  // with room for nbits entries.
  Reach r{mb->code, mb->code_length, nbits, leaders, reached, insns, pushed, stack, 0};
  uint32_t length = mb->code_length;
  if (length == 0 || nbits < length + 1) return 1;
  for (unsigned i = 0; i < mb->exception_table_length; i++) {
    uint32_t handler = mb->exception_table[i].handler_pc;
    if (handler >= length) return 1;
    // Handlers are starting points of their own because no branch leads to them. They count as
    // reachable even if the range they protect is never executed.
    r.push(handler);
  }
  r.push(0);
  while (r.sp > 0) {
    uint32_t offset = r.stack[--r.sp];
    // An offset can be reached by falling through from another walk while it waits on the stack.
    if (bit(reached, offset)) continue;
    if (walk(r, offset)) return 1;
  }
  // The ends of every exception range begin blocks of their own.
  for (unsigned i = 0; i < mb->exception_table_length; i++) {
    const ExceptionEntry &e = mb->exception_table[i];
    // This must come after the walks, as it needs the finished insns set. An end inside dead code
    // moves up to the next walked instruction: with 20 to 27 dead, 20 becomes 28. If none follows,
    // the bit for the code length itself is set, and n_bb counts it later.
    uint32_t ends[2] = {e.start_pc < length ? e.start_pc : length,
                        e.end_pc < length ? e.end_pc : length};
    for (uint32_t p : ends) {
      while (p < length && !bit(insns, p)) p++;
      set_bit(leaders, p);
      set_bit(reached, p);
    }
  }
  return 0;
}

int prescan_bytecode(minfo *mi, MIsinfoT *mis, void *ee) {
  MethodBlock *mb = mis->mb;
  MIainfoT *mia = mi->miainfo;
  initialize_misinfo(mi, mis);
  // The counters are reset but attr is not, because it carries the caller's MIS_ALLOW_SUBROUTINE
  // into the scan.
  mis->n_code = mis->n_new = mis->n_bb = mis->n_invoke = mis->n_term_link = mis->n_jsr = 0;
  mis->n_jsr_body = 0;
  mis->return_point = -1;
  mis->callee = nullptr;
  ClassBlock *cb = mb->clazz;
  uint64_t *cp = cb ? cb->constantpool : nullptr;
  // A missing constant pool or lack of memory says nothing about the bytecode, so the scan fails
  // here without marking the method as not inlinable.
  if (!cp || !cp_tags(cp) || !mis->leaders) return 1;

  uint32_t length = mb->code_length;
  uint32_t nbits = length + 1;
  uint64_t set_bytes = mis_words(nbits) * sizeof(uint64_t);
  auto *pushed = static_cast<uint64_t *>(
      scratch(mia, reinterpret_cast<void **>(&mia->_working_bitvector), &mia->_n_working_bits,
              set_bytes));
  auto *stack = static_cast<uint32_t *>(
      scratch(mia, &mia->_working_buf, &mia->_n_working_buf, uint64_t(nbits) * sizeof(uint32_t)));
  if (!pushed || !stack) return 1;
  // The area may still hold bits from an earlier method, and a stale bit would keep a branch
  // target from being walked. The stack needs no clearing, as only entries already written are
  // read.
  std::memset(pushed, 0, set_bytes);

  if (analyze_reachable_bb(mb, nbits, mis->leaders, mis->reached, mis->insns, pushed, stack)) {
    mark_not_inlinable(mb);
    return 1;
  }

  Scan s{mi, mis, mb, cb, cp, cp_tags(cp), cp_count(cp), mb->code, length};
  s.ee = ee;
  mis->psc_info = nullptr;
  int32_t cost = 0;
  bool abandoned = false;
  uint32_t pc = 0;
  while (pc < length) {
    // An unreached leader begins dead code. After a goto at 5, offset 8 is such a leader if
    // nothing else leads there, and the scan jumps to the next reached offset. Dead instructions
    // are neither checked nor counted.
    if (bit(mis->leaders, pc) && !bit(mis->reached, pc)) {
      while (pc < length && !bit(mis->reached, pc)) pc++;
      continue;
    }
    bc_word w = jit_read_bytecode(mb->code, pc, length, ee);
    unsigned op = w.op();
    if (!abandoned) {
      // A wide prefix is charged at the cost of the instruction it widens. A negative cost stops
      // the adding for good, though not the scan, and the method can then no longer be tagged
      // MBJ_TINY.
      int16_t c = jit_opc_spec[op == opc_wide ? w.b[1] : op].cost;
      if (c < 0) abandoned = true;
      else cost += c;
    }
    uint32_t size = bc_insn_length(mb->code, pc, length, op);
    if (size == 0) {
      mark_not_inlinable(mb);
      return 1;
    }
    switch (s.act(w, pc, size)) {
      case ACT_OK: break;
      case ACT_FAIL_MARKED: mark_not_inlinable(mb); return 1;
      case ACT_FAIL: return 1;
    }
    for (uint32_t k = pc + 1; k < pc + size; k++)
      if (bit(mis->insns, k)) return 1;  // a branch lands inside this instruction
    mis->n_code++;
    pc += size;
  }

  mis->n_bb = int32_t(popcount(mis->reached, mis_words(nbits)));
  if (!mis->callee && !(mis->attr & MIS_UNRESOLVED_STRING) && mis->n_invoke == 0 &&
      !(mb->access & ACC_SYNCHRONIZED) && !(mis->attr & MIS_MAY_THROW) &&
      mb->exception_table_length == 0)
    __atomic_fetch_or(&mb->jit_flags, MBJ_LEAF, __ATOMIC_RELAXED);
  // Only a successful scan gets this far, so after a failure the list is still in the order in
  // which registration left it.
  mis->callee = reverse(mis->callee);

  uint64_t flags = 0;
  // The bits gathered from here on are only added to jit_flags, never removed, so those from an
  // earlier scan of the same method stay.
  if (!s.marked) flags |= MBJ_PLAIN_CODE;
  if (s.backward) mis->attr |= MIS_LOOPS;
  // Slot 0 holds the receiver only in instance methods. The args_size test also protects the read,
  // since arg_slots has no words when there are no arguments.
  if (mb->args_size > 0 && !(mb->access & ACC_STATIC) && bit(mis->arg_slots, 0))
    mis->attr |= MIS_WRITES_RECEIVER;
  // Without a return instruction in the scanned code, the method can end only by throwing, or it
  // loops forever.
  if (!s.returns) flags |= MBJ_NO_RETURN;
  if (!abandoned && cost <= micntr_info[MI2P_TINY_ECODE]) flags |= MBJ_TINY;
  if (flags) __atomic_fetch_or(&mb->jit_flags, flags, __ATOMIC_RELAXED);
  mis->return_signature = get_method_return_signature(mb->signature);
  return 0;
}

void set_resolved_fbinfo(void *, cattr *ca, uint64_t *cp, int index) {
  // An unresolved attribute keeps the ref it already has, so the pool slot is never copied into it
  // as if it were a resolved pointer.
  if (ca->word0 & CA_UNRESOLVED) return;
  ca->ref = cp[index];
}

void set_resolved_cbinfo(void *, cattr *ca, uint64_t *cp, int index) {
  if (ca->word0 & CA_UNRESOLVED) return;
  // An index below 1 names no pool entry and selects the java.lang.String class instead, or null
  // when the VM variable that holds it is not available.
  if (index < 1) ca->ref = reinterpret_cast<uint64_t>(vamo_classJavaLangString ? *vamo_classJavaLangString : nullptr);
  else ca->ref = cp[index];
}
