// Stored-memory summaries of callees (see inliner/ipa.h).
//
// Anything that orders memory in the callee makes it write everything: a monitor operation, a
// synchronized method, and a volatile field access (an unresolved field counts as volatile), so
// that a value is never kept across a call that acquires a lock or reads a volatile. An
// instruction that would end past the code fails the scan, and the recursion over callees stops
// where less than one level's stack is left: such a method gets no summary and a call of it kills
// everything.
#include "inliner/ipa.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "frontend/bytecode_reader.h"
#include "frontend/bytecode_tables.h"
#include "host/compile_entry.h"
#include "host/cp_query.h"
#include "host/options.h"
#include "host/work_pool.h"
#include "inliner.h"
#include "minfo.h"
#include "vmrecords.h"

namespace {

// The opcodes marked here must match the cases of the switch in ipa_scancode: one that is marked
// but has no case there ends in its default branch and fails the scan once it is met in a
// reachable block.
bool examined(unsigned op) {
  return (op >= opc_iastore && op <= opc_sastore) || (op >= opc_getstatic && op <= opc_xxxunusedxxx) ||
         op == opc_athrow || op == opc_monitorenter || op == opc_monitorexit || op == opc_wide ||
         op == opc_tableswitch || op == opc_lookupswitch ||
         (op >= opc_getfield_quick && op <= opc_invokevirtualobject_quick) ||
         (op >= opc_invokevirtual_quick_w && op <= opc_putfield_quick_w) ||
         (op >= opc_tableswitch_quick && op <= 0xfd) || op == opc_hardware;
}

// The type number of a field's signature letter, -1 for none.
int type_number(char letter) {
  switch (letter) {
    case 'J': return 0;
    case 'I': return 1;
    case 'Z': return 2;
    case 'B': return 3;
    case 'S': return 4;
    case 'C': return 5;
    case 'F': return 6;
    case 'D': return 7;
    case 'L': return 8;
    case '[': return 9;
    default: return -1;
  }
}

uint64_t array_store_bits(unsigned op) {
  switch (op) {
    case 0x4f: return 1u << 21;                // iastore
    case 0x50: return 1u << 20;                // lastore
    case 0x51: return 1u << 26;                // fastore
    case 0x52: return 1u << 27;                // dastore
    case 0x53: return 1u << 28 | 1u << 29;     // aastore
    case 0x54: return 1u << 22 | 1u << 23;     // bastore
    case 0x55: return 1u << 25;                // castore
    default: return 1u << 24;                  // sastore
  }
}

// Answers true whenever the field can't be inspected: no constant pool, an index of 0 or past the
// pool, or an entry that is not a resolved field reference. The tag test must come before the
// cast, since only a resolved entry holds a FieldBlock pointer.
bool is_volatile_or_unresolved(const MethodBlock *mb, uint32_t index) {
  const uint64_t *cp = mb->clazz ? mb->clazz->constantpool : nullptr;
  if (!cp || !cp[0] || index == 0 || index >= cp_count(cp)) return true;
  if (cp_tags(cp)[index] != (CP_RESOLVED | CONSTANT_Fieldref)) return true;
  return (reinterpret_cast<const FieldBlock *>(cp[index])->access & ACC_VOLATILE) != 0;
}

// The length of the switch at pc (64-bit arithmetic), or 0 when its operands do not lie in the
// code or are malformed.
uint64_t switch_length(const uint8_t *code, uint64_t pc, uint64_t length, bool table) {
  // Switch operands start at the next multiple of 4 after the opcode: pc 5 gives 8, and pc 3 gives
  // 4 with no padding.
  const uint64_t operands = (pc + 4) & ~uint64_t(3);
  const uint64_t head = table ? 12 : 8;
  // Only the fixed head is checked here, which is enough to read the counts below. The jump
  // entries themselves are covered by the caller's test of pc plus size against the code length.
  if (operands + head > length) return 0;
  const uint8_t *p = code + operands;
  if (table) {
    const int64_t low = bc_s32(p + 4), high = bc_s32(p + 8);
    if (high < low) return 0;
    // With pc 5, low 0 and high 2 the length is 3 (opcode and padding) + 12 + 4 * 3 = 27. The
    // bounds are widened to 64 bits first, so even the full int range gives a positive count.
    return operands - pc + 12 + 4 * uint64_t(high - low + 1);
  }
  const int64_t pairs = bc_s32(p + 4);
  if (pairs < 0) return 0;
  return operands - pc + 8 + 8 * uint64_t(pairs);
}

// The block of pc ends in athrow and its leader lies outside the method's exception ranges.
bool uncaught_throw_block(const MIsinfoT *mis, uint32_t leader) {
  const MethodBlock *mb = mis->mb;
  const uint32_t length = mb->code_length;
  if (ipa_in_try_region(mb, leader)) return false;
  uint32_t next = leader + 1;
  while (next < length && !mis_bit(mis->leaders, next)) next++;
  // Walks back from the next leader to the last instruction start of the block. The leader itself
  // is still visited, because the comparison is made before the decrement; operand bytes are
  // passed over since they have no bit in insns.
  for (uint32_t p = next; p-- > leader;)
    if (mis_bit(mis->insns, p)) return mb->code[p] == opc_athrow;
  return false;
}

// Stops at pc 0 even when no leader bit is set there, so the walk cannot run below the code.
uint32_t leader_of(const MIsinfoT *mis, uint32_t pc) {
  while (pc > 0 && !mis_bit(mis->leaders, pc)) pc--;
  return pc;
}

// The null loader restricts the match to the bootstrap class; a class of the same name defined by
// another loader doesn't qualify.
bool is_system_arraycopy(const MethodBlock *mb) {
  const ClassBlock *cb = mb->clazz;
  return cb && cb->loader == nullptr && cb->name && strcmp(cb->name, "java/lang/System") == 0 && mb->name &&
         strcmp(mb->name, "arraycopy") == 0 && mb->signature &&
         strcmp(mb->signature, "(Ljava/lang/Object;ILjava/lang/Object;II)V") == 0;
}

ipa_summary *summary_of(const MIsinfoT *mis) { return static_cast<ipa_summary *>(mis->summary); }

}  // namespace

const ipa_action *ipa_opc_action() {
  static const struct table {
    ipa_action a[256];
    table() : a() {
      // Counts outside 0 to 0xfe are stored as 0, which keeps 0xff in pushes free as the mark for
      // examined opcodes. The mark is written last and replaces the real push count. The static
      // object is built once, on the first call.
      for (unsigned op = 0; op < 256; op++) {
        const opc_spec &s = jit_opc_spec[op];
        a[op].pops = uint8_t(s.pops >= 0 && s.pops < 0xff ? s.pops : 0);
        a[op].pushes = uint8_t(s.pushes >= 0 && s.pushes < 0xff ? s.pushes : 0);
        if (examined(op)) a[op].pushes = 0xff;
      }
    }
  } t;
  return t.a;
}

bool ipa_in_try_region(const MethodBlock *mb, uint32_t pc) {
  for (unsigned i = 0; i < mb->exception_table_length; i++) {
    const ExceptionEntry &e = mb->exception_table[i];
    // The range is half open: an entry from 4 to 10 covers pc 4 and 9 but not 10.
    if (e.start_pc <= pc && pc < e.end_pc) return true;
  }
  return false;
}

bool ipa_in_uncaught_athrow(const ipa_analysis *a, uint32_t pc) {
  return uncaught_throw_block(a->mis, leader_of(a->mis, pc));
}

MethodBlock *ipa_get_resolved(const MethodBlock *holder, uint32_t index, unsigned op) {
  const ClassBlock *cb = holder->clazz;
  // For this opcode the index is a slot in the superclass's method table, not a constant pool
  // index, so it needs its own lookup and bound.
  if (op == opc_invokesuper_quick) {
    const ClassBlock *super = cb ? cb->superclass : nullptr;
    const MethodTable *mt = super ? super->methodtable : nullptr;
    return mt && index < mt->nslots ? mt->slots[index] : nullptr;
  }
  const uint64_t *cp = cb ? cb->constantpool : nullptr;
  if (!cp || !cp[0] || index == 0 || index >= cp_count(cp)) return nullptr;
  const bool iface = op == opc_invokeinterface || op == opc_invokeinterface_quick;
  // The tag must match the kind of call exactly. A reference that is unresolved or of the other
  // kind yields null, which ipa_is_polymorphic then treats as an unknown target.
  const uint8_t want = CP_RESOLVED | (iface ? CONSTANT_InterfaceMethodref : CONSTANT_Methodref);
  return cp_tags(cp)[index] == want ? reinterpret_cast<MethodBlock *>(cp[index]) : nullptr;
}

// Answers whether the method run may differ from callee. A virtual call is fixed only when the
// class is final or the method is private or final; an unresolved callee counts as polymorphic.
bool ipa_is_polymorphic(unsigned op, const MethodBlock *callee) {
  if (!callee) return true;
  switch (op) {
    case opc_invokeinterface: case opc_invokeinterface_quick: return true;
    case opc_invokevirtual: case opc_invokevirtual_quick: case opc_invokevirtualobject_quick:
    case opc_invokevirtual_quick_w: {
      const ClassBlock *cb = callee->clazz;
      if (cb && (cb->access & ACC_FINAL)) return false;
      return !(callee->access & (ACC_PRIVATE | ACC_FINAL));
    }
    default: return false;  // special and static calls
  }
}

// Folds the word by value type and loses whether a field, a static or an array was written: int
// gives 0x2, long and the small integer types 0x4, references 0x400000, float and double
// 0x20000000. A method with just an iastore and an athrow (bits 21 and 30, plus 31 for computed)
// becomes 0xc0000002.
uint64_t IPAmb_shrink(uint64_t s) {
  uint64_t f = 0;
  if (s & (1u << 1 | 1u << 11 | 1u << 21)) f |= 0x2;
  if (s & 0x03d0f43dull) f |= 0x4;  // bits 0, 2-5, 10, 12-15, 20, 22-25
  if (s & (1u << 8 | 1u << 9 | 1u << 18 | 1u << 19 | 1u << 28 | 1u << 29)) f |= 0x400000;
  if (s & (1u << 6 | 1u << 7 | 1u << 16 | 1u << 17 | 1u << 26 | 1u << 27)) f |= 0x20000000;
  if (s & (1u << 30)) f |= 0x40000000;
  if (s & (1u << 31)) f |= 0x80000000;
  return f & IPA_MB_FLAG_MASK;
}

// Lays out the node table as four fixed nodes, then the locals, then the invocations. With 3
// locals and 2 invocations there are 9 nodes: locals at 4 to 6, invocations at 7 and 8. A negative
// invocation count is taken as 0.
void ipa_mip_init(ipa_analysis *a) {
  const MethodBlock *mb = a->mis->mb;
  a->n_nodes = 4 + uint32_t(mb->nlocals) + uint32_t(a->mis->n_invoke > 0 ? a->mis->n_invoke : 0);
  a->nodes = static_cast<ipa_node *>(jit_wmem_alloc(1, a->pool, sizeof(ipa_node) * a->n_nodes));
  memset(a->nodes, 0, sizeof(ipa_node) * a->n_nodes);
  a->next_invocation = 4 + mb->nlocals;
}

// Walks the signature while counting local slots; ipa_mip_init must have run, since the marks go
// into its nodes. For an instance method with (J[II)V, the receiver is slot 0, the long takes 1
// and 2, the array is slot 3 and so node 7, and the int is slot 4.
void ipa_mark_objarg(ipa_analysis *a) {
  const MethodBlock *mb = a->mis->mb;
  const char *p = mb->signature;
  if (!p) return;
  uint32_t slot = 0;
  // Slots beyond the method's locals are ignored, so a signature that disagrees with nlocals can't
  // mark an invocation node.
  auto mark = [&](uint32_t s) {
    if (s < mb->nlocals) a->nodes[4 + s].kind = IPA_OBJECT_ARG;
  };
  if (!(mb->access & ACC_STATIC)) mark(slot++);
  if (*p == '(') p++;
  while (*p && *p != ')') {
    const char c = *p;
    if (c == 'L' || c == '[') {
      mark(slot++);
      while (*p == '[') p++;
      if (*p == 'L') while (*p && *p != ';') p++;
    } else {
      slot += (c == 'J' || c == 'D') ? 2 : 1;
    }
    // Steps over the primitive letter, the array's element letter or the closing semicolon. The
    // test keeps a truncated signature from being read past its end.
    if (*p) p++;
  }
  if (*p == ')' && (p[1] == 'L' || p[1] == '[')) a->nodes[3].kind = IPA_OBJECT_ARG;
}

int ipa_newnode(ipa_analysis *a) {
  if (a->next_invocation >= a->n_nodes) return -1;
  return int(a->next_invocation++);
}

// One linear pass collects the method's own writes in r and records calls with a known target as
// nodes, for ipa_summarize_stinfo to follow later. On failure local is not stored and no summary
// is made.
int ipa_scancode(ipa_analysis *a, void *ee) {
  const MIsinfoT *mis = a->mis;
  const MethodBlock *mb = mis->mb;
  ClassBlock *cb = mb->clazz;
  const uint8_t *code = mb->code;
  const uint64_t length = mb->code_length;
  const ipa_action *action = ipa_opc_action();
  uint64_t r = (mb->access & ACC_SYNCHRONIZED) ? STINFO_WRITES_ALL : 0;
  bool reachable = false, uncaught = false;
  for (uint64_t pc = 0; pc < length;) {
    // Both flags hold for a whole block, so they change only at leaders. Code in unreached blocks
    // adds no effects, but its instructions are still measured and can fail the scan.
    if (pc == 0 || mis_bit(mis->leaders, pc)) {
      reachable = mis_bit(mis->reached, pc);
      uncaught = reachable && uncaught_throw_block(mis, uint32_t(pc));
    }
    const bc_word w = jit_read_bytecode(code, uint32_t(pc), uint32_t(length), ee);
    const unsigned op = w.op();
    const uint32_t wide_index = uint32_t(w.b[1]) << 8 | w.b[2];
    uint64_t size;
    if (op == opc_wide) size = w.b[1] == opc_iinc ? 6 : 4;
    else if (bc_is_switch(op)) size = switch_length(code, pc, length, bc_is_tableswitch(op));
    else if (op == opc_xxxunusedxxx || op == opc_hardware) size = 1;
    else size = opcode_length[op] > 0 && opcode_length[op] != OPCODE_LENGTH_VARIABLE ? uint64_t(opcode_length[op]) : 0;
    // A size of 0 stands for an opcode without a usable length or a malformed switch; without this
    // test the loop would not advance.
    if (size == 0 || pc + size > length) return 1;

    if (reachable && action[op].pushes == 0xff) {
      switch (op) {
        case 0x4f: case 0x50: case 0x51: case 0x52: case 0x53: case 0x54: case 0x55: case 0x56:
          // Plain stores in a block that ends by throwing out of the method are left out, as
          // control does not return normally to the caller after them. The athrow still sets the
          // may-throw bit.
          if (!uncaught) r |= array_store_bits(op);
          break;
        case opc_putfield: case opc_putfield_quick_w: case opc_putfield_quick: case opc_putfield2_quick:
        case opc_putstatic: case opc_putstatic_quick: case opc_putstatic2_quick: {
          const bool one_byte = op == opc_putfield_quick || op == opc_putfield2_quick;
          const uint32_t index = one_byte ? w.b[2] : wide_index;
          // Tested before uncaught is looked at, so a volatile or unresolved field counts in full
          // even in a block that throws out of the method.
          if (is_volatile_or_unresolved(mb, index)) {
            r |= STINFO_WRITES_ALL;
            break;
          }
          const char *sig = get_field_signature(cb, int(index), a->mi);
          if (!sig) return 1;
          const int t = type_number(sig[0]);
          const bool is_static = op == opc_putstatic || op == opc_putstatic_quick || op == opc_putstatic2_quick;
          // The bit is the type number for an instance field and 10 more for a static: an int
          // field gives bit 1, a static int bit 11.
          if (t >= 0 && !uncaught) r |= uint64_t(1) << (is_static ? 10 + t : t);
          break;
        }
        case opc_getfield: case opc_getfield_quick_w: case opc_getfield_quick: case opc_getfield2_quick:
        case opc_getstatic: case opc_getstatic_quick: case opc_getstatic2_quick: {
          const bool one_byte = op == opc_getfield_quick || op == opc_getfield2_quick;
          // Reads matter only for their ordering effect; an ordinary resolved field read adds
          // nothing.
          if (is_volatile_or_unresolved(mb, one_byte ? w.b[2] : wide_index)) r |= STINFO_WRITES_ALL;
          break;
        }
        case opc_monitorenter: case opc_monitorexit:
          r |= STINFO_WRITES_ALL;
          break;
        case opc_invokevirtual: case opc_invokespecial: case opc_invokestatic: case opc_invokeinterface:
        case opc_invokevirtual_quick: case opc_invokenonvirtual_quick: case opc_invokesuper_quick:
        case opc_invokestatic_quick: case opc_invokeinterface_quick: case opc_invokevirtualobject_quick:
        case opc_invokevirtual_quick_w: {
          const bool one_byte = op == opc_invokevirtual_quick || op == opc_invokevirtualobject_quick;
          const uint32_t index = one_byte ? w.b[2] : wide_index;
          MethodBlock *callee = ipa_get_resolved(mb, index, op);
          const char *name = nullptr, *sig = nullptr, *cls = nullptr;
          // The slot index of this opcode can't be looked up in the constant pool, so the
          // signature comes from the callee. An unresolved super call therefore fails the scan,
          // while other unresolved calls are handled as polymorphic below.
          if (op == opc_invokesuper_quick) {
            if (callee) sig = callee->signature;
          } else if (get_method_name_sig_and_clname(cb, int(index), a->mi, nullptr, &name, &sig, &cls) != 0) {
            sig = nullptr;
          }
          if (!sig) return 1;
          if (ipa_is_polymorphic(op, callee)) {
            if (!uncaught) r |= STINFO_WRITES_ALL;
            break;
          }
          const int k = ipa_newnode(a);
          // A full table fails the scan rather than dropping the call, whose writes would
          // otherwise be missing from the summary.
          if (k < 0) return 1;
          a->nodes[k] = {uint32_t(pc), callee, IPA_INVOCATION, uint16_t(index)};
          break;
        }
        case opc_athrow:
          // Set even when the method has a handler around the athrow, so the bit means may throw,
          // not surely leaves the method.
          r |= STINFO_MAY_THROW;
          break;
        case opc_wide: case opc_tableswitch: case opc_lookupswitch: case opc_tableswitch_quick:
        case opc_lookupswitch_quick: case opc_xxxunusedxxx: case opc_hardware:
          break;
        default:
          fprintf(stderr, "ipa_scancode: unlisted code %d at %d\n", int(op), int(pc));
          return 1;
      }
    }
    pc += size;
  }
  a->summary->local = r | STINFO_COMPUTED;
  return 0;
}

// Adds the callees' summaries to the local word, recursing through ipa_get_stinfo. An early return
// leaves final_word unset, so callers get STINFO_UNKNOWN.
int ipa_summarize_stinfo(ipa_analysis *a, void *ee, int depth) {
  if (!availableStackSpace(IPA_LEVEL_STACK)) return 1;
  const MethodBlock *mb = a->mis->mb;
  uint64_t s = a->summary->local;
  for (uint32_t k = 4 + mb->nlocals; k < a->next_invocation; k++) {
    // Nothing more can be added once all 31 low bits are set, so the remaining callees are not
    // analysed.
    if ((s & STINFO_WRITES_ALL) == STINFO_WRITES_ALL) break;
    const ipa_node &n = a->nodes[k];
    if (ipa_in_uncaught_athrow(a, n.pc)) continue;
    const uint64_t c = ipa_get_stinfo(a->mi, n.callee, a, ee, depth + 1);
    s |= c;
    // If the callee throws here, control may pass to a handler in this method, so the call is
    // counted as writing everything.
    if ((c & STINFO_MAY_THROW) && ipa_in_try_region(mb, n.pc)) s |= STINFO_WRITES_ALL;
  }
  a->summary->final_word = s | STINFO_COMPUTED;
  // The atomic OR keeps bits that other threads may set in the same word; it only adds bits and
  // never clears earlier ones.
  __atomic_fetch_or(&a->mis->mb->jit_flags, IPAmb_shrink(s), __ATOMIC_RELAXED);
  return 0;
}

void ipa_analyze_a_method(minfo *mi, MethodBlock *mb, ipa_analysis *caller, void *ee, int depth) {
  if (!mb || (mb->access & (ACC_NATIVE | ACC_ABSTRACT))) return;
  MIsinfoT *mis = search_existing_misinfo(mi, mb);
  if (!mis) mis = mi_traverse_a_method(mi, mb, caller ? caller->mis : nullptr, ee, nullptr);
  if (!mis) return;
  ipa_summary *sum = summary_of(mis);
  if (!sum) {
    // The record comes from the compilation's pool because it must outlive the working pool, which
    // is freed at the end of this method.
    sum = static_cast<ipa_summary *>(jit_wmem_alloc(1, mi->miainfo->_pool, sizeof(ipa_summary)));
    memset(sum, 0, sizeof *sum);
    sum->mis = mis;
    mis->summary = sum;
  }
  // Analysed already, or being analysed further up this recursion: no summary.
  if (sum->in_progress >> 31) return;
  w_pool_ctrl *pool = jit_wmem_init(0);
  if (!pool) return;
  auto *a = static_cast<ipa_analysis *>(jit_wmem_alloc(1, pool, sizeof(ipa_analysis)));
  memset(a, 0, sizeof *a);
  a->mis = mis;
  a->mi = mi;
  a->pool = pool;
  a->summary = sum;
  ipa_mip_init(a);
  ipa_mark_objarg(a);
  // Must be set before the scan and is never cleared. If A calls B and B calls A, the inner
  // request finds A in progress without a final word and gets STINFO_UNKNOWN, which ends the
  // recursion. A failed analysis is likewise not repeated.
  sum->in_progress = STINFO_COMPUTED;
  if (ipa_scancode(a, ee) == 0) ipa_summarize_stinfo(a, ee, depth);
  jit_wmem_free(pool);
}

uint64_t ipa_get_stinfo(minfo *mi, MethodBlock *mb, ipa_analysis *caller, void *ee, int depth) {
  if (!mb) return STINFO_UNKNOWN;
  // The first round looks for a cached word and, failing that, runs the analysis; the second only
  // picks up its result.
  for (int attempt = 0; attempt < 2; attempt++) {
    if (MIsinfoT *mis = search_existing_misinfo(mi, mb))
      if (ipa_summary *sum = summary_of(mis))
        if (sum->final_word >> 31) return sum->final_word;
    if (attempt == 0) ipa_analyze_a_method(mi, mb, caller, ee, depth);
  }
  // The native arraycopy gets no analysis, so it is recognised here: its word covers all array
  // elements and may throw, but no fields or statics.
  return is_system_arraycopy(mb) ? STINFO_ARRAYCOPY : STINFO_UNKNOWN;
}

uint64_t ipa_check_stored(minfo *mi, void *ee, MethodBlock *callee, uint64_t kill_mask,
                          uint32_t caller_context) {
  if ((mi->crinfo && (mi->crinfo->options[1] & 0x8000000)) || (optionsSet[0] && queryOption("NIPA_ST")))
    return kill_mask;
  // STINFO_UNKNOWN has every bit set and so leaves the mask as it was. A callee that only stores a
  // static int narrows a mask of 0x802 to 0x800.
  uint64_t s = ipa_get_stinfo(mi, callee, nullptr, ee, 0);
  if ((caller_context & STINFO_MAY_THROW) && (s & STINFO_MAY_THROW)) s = STINFO_WRITES_ALL;
  return kill_mask & s;
}
