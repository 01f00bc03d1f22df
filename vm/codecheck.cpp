// Structural checks of bytecode, done once when a class is loaded so that the interpreter can run
// a method without bounds checks on pc, locals or the operand stack: every instruction lies inside
// the code, every branch, switch and handler target is an instruction start, constant-pool operands
// name entries of the right kind, local indices are below max_locals, and the operand stack never
// goes below zero or above max_stack (its height is the same on every path into an instruction).
// Types are not checked: bytecode from javac and jasmin is trusted beyond these rules.
//
// Subroutines (jsr/ret) may leave the stack higher or lower than they found it, so the instruction
// after a jsr is reached from the subroutine's ret instructions, at the height each ret leaves.
// Which subroutine a ret returns from follows from the return address in its local: in methods
// with subroutines the flow also tracks, for the locals that ret reads and for the stack slots,
// which subroutine's return address each holds (a ret may return from an enclosing subroutine).
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "vm/bytecodes.h"
#include "vm/classfile.h"

// Lengths of the fixed-length opcodes; 0 marks invalid opcodes and the variable ones (tableswitch,
// lookupswitch, wide).
const uint8_t vm_opcode_length[256] = {
    // 0x00
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    // 0x10 bipush sipush ldc ldc_w ldc2_w iload lload fload dload aload iload_0..
    2, 3, 2, 3, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1,
    // 0x20
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    // 0x30 ... 0x36 istore .. 0x3a astore
    1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1,
    // 0x40
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    // 0x50
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    // 0x60
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    // 0x70
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    // 0x80 ... 0x84 iinc
    1, 1, 1, 1, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    // 0x90 ... 0x99 ifeq..
    1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 3, 3, 3, 3, 3, 3,
    // 0xa0 if_icmpne.. goto jsr ret tableswitch lookupswitch ireturn..
    3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 0, 0, 1, 1, 1, 1,
    // 0xb0 areturn return getstatic putstatic getfield putfield invokevirtual invokespecial
    //      invokestatic invokeinterface invokedynamic new newarray anewarray arraylength athrow
    1, 1, 3, 3, 3, 3, 3, 3, 3, 5, 5, 3, 2, 3, 1, 1,
    // 0xc0 checkcast instanceof monitorenter monitorexit wide multianewarray ifnull ifnonnull
    //      goto_w jsr_w
    3, 3, 1, 1, 0, 4, 3, 3, 5, 5, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

namespace {

inline int s2(const uint8_t *p) { return static_cast<int16_t>(p[0] << 8 | p[1]); }
inline int u2(const uint8_t *p) { return p[0] << 8 | p[1]; }
inline int32_t s4(const uint8_t *p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                              static_cast<uint32_t>(p[2]) << 8 | p[3]);
}

// Where each value pushed by a stack-shuffling instruction comes from: indices into the values it
// pops, bottom first (0 for the others).
const int8_t *shuffle(int op) {
  static const int8_t dup[] = {0, 0}, dup_x1[] = {1, 0, 1}, dup_x2[] = {2, 0, 1, 2}, dup2[] = {0, 1, 0, 1},
                      dup2_x1[] = {1, 2, 0, 1, 2}, dup2_x2[] = {2, 3, 0, 1, 2, 3}, swap[] = {1, 0};
  switch (op) {
    case bc::DUP: return dup;
    case bc::DUP_X1: return dup_x1;
    case bc::DUP_X2: return dup_x2;
    case bc::DUP2: return dup2;
    case bc::DUP2_X1: return dup2_x1;
    case bc::DUP2_X2: return dup2_x2;
    case bc::SWAP: return swap;
    default: return nullptr;
  }
}

// Return-address tags of the subroutine flow: a subroutine's entry pc, or one of these.
constexpr int32_t TAG_UNSET = -3;     // no path has reached the slot yet
constexpr int32_t TAG_CONFLICT = -2;  // different return addresses (or one and another value)
constexpr int32_t TAG_NONE = -1;      // not a return address
inline int32_t join_tags(int32_t a, int32_t b) {
  if (a == b || b == TAG_UNSET) return a;
  if (a == TAG_UNSET) return b;
  return TAG_CONFLICT;
}

// The calls of one subroutine and the ret instructions that return from it.
struct Subroutine {
  std::vector<int> sites, rets;
};

// Stack effect (pops, pushes) of the opcodes whose effect does not depend on operands; -1 pops
// marks the others.
struct Effect { int8_t pop, push; };
Effect fixed_effect(int op) {
  using namespace bc;
  if (op == NOP || op == IINC || op == GOTO || op == GOTO_W || op == RET || op == RETURN) return {0, 0};
  if (op == ACONST_NULL || (op >= ICONST_M1 && op <= ICONST_5) || op == FCONST_0 || op == FCONST_1 ||
      op == FCONST_2 || op == BIPUSH || op == SIPUSH || op == LDC || op == LDC_W || op == NEW)
    return {0, 1};
  if (op == LCONST_0 || op == LCONST_1 || op == DCONST_0 || op == DCONST_1 || op == LDC2_W) return {0, 2};
  if (op == ILOAD || op == FLOAD || op == ALOAD || (op >= ILOAD_0 && op <= ILOAD_3) ||
      (op >= FLOAD_0 && op <= FLOAD_3) || (op >= ALOAD_0 && op <= ALOAD_3))
    return {0, 1};
  if (op == LLOAD || op == DLOAD || (op >= LLOAD_0 && op <= LLOAD_3) || (op >= DLOAD_0 && op <= DLOAD_3))
    return {0, 2};
  if ((op >= ISTORE_0 && op <= ISTORE_3) || (op >= FSTORE_0 && op <= FSTORE_3) || (op >= ASTORE_0 && op <= ASTORE_3))
    return {1, 0};
  if ((op >= LSTORE_0 && op <= LSTORE_3) || (op >= DSTORE_0 && op <= DSTORE_3)) return {2, 0};
  switch (op) {
    case IALOAD: case FALOAD: case AALOAD: case BALOAD: case CALOAD: case SALOAD: return {2, 1};
    case LALOAD: case DALOAD: return {2, 2};
    case ISTORE: case FSTORE: case ASTORE: return {1, 0};
    case LSTORE: case DSTORE: return {2, 0};
    case IASTORE: case FASTORE: case AASTORE: case BASTORE: case CASTORE: case SASTORE: return {3, 0};
    case LASTORE: case DASTORE: return {4, 0};
    case POP: return {1, 0};
    case POP2: return {2, 0};
    case DUP: return {1, 2};
    case DUP_X1: return {2, 3};
    case DUP_X2: return {3, 4};
    case DUP2: return {2, 4};
    case DUP2_X1: return {3, 5};
    case DUP2_X2: return {4, 6};
    case SWAP: return {2, 2};
    case IADD: case ISUB: case IMUL: case IDIV: case IREM: case ISHL: case ISHR: case IUSHR:
    case IAND: case IOR: case IXOR: case FADD: case FSUB: case FMUL: case FDIV: case FREM:
      return {2, 1};
    case LADD: case LSUB: case LMUL: case LDIV: case LREM: case LAND: case LOR: case LXOR:
    case DADD: case DSUB: case DMUL: case DDIV: case DREM:
      return {4, 2};
    case LSHL: case LSHR: case LUSHR: return {3, 2};
    case INEG: case FNEG: return {1, 1};
    case LNEG: case DNEG: return {2, 2};
    case I2L: case I2D: case F2L: case F2D: return {1, 2};
    case I2F: case F2I: case I2B: case I2C: case I2S: return {1, 1};
    case L2I: case L2F: case D2I: case D2F: return {2, 1};
    case L2D: case D2L: return {2, 2};
    case LCMP: case DCMPL: case DCMPG: return {4, 1};
    case FCMPL: case FCMPG: return {2, 1};
    case IFEQ: case IFNE: case IFLT: case IFGE: case IFGT: case IFLE: case IFNULL: case IFNONNULL:
      return {1, 0};
    case IF_ICMPEQ: case IF_ICMPNE: case IF_ICMPLT: case IF_ICMPGE: case IF_ICMPGT: case IF_ICMPLE:
    case IF_ACMPEQ: case IF_ACMPNE:
      return {2, 0};
    case JSR: case JSR_W: return {0, 1};
    case TABLESWITCH: case LOOKUPSWITCH: return {1, 0};
    case IRETURN: case FRETURN: case ARETURN: return {1, 0};
    case LRETURN: case DRETURN: return {2, 0};
    case NEWARRAY: case ANEWARRAY: case ARRAYLENGTH: case CHECKCAST: case INSTANCEOF: return {1, 1};
    case ATHROW: case MONITORENTER: case MONITOREXIT: return {1, 0};
    default: return {-1, 0};
  }
}

struct Checker {
  ClassBlock *cb;
  MethodBlock *mb;
  ClassError *err;
  const uint8_t *code;
  int len;
  uint64_t *cp;
  int major;

  bool fail(const char *what, int pc) {
    vm_class_error(err, "java/lang/VerifyError", "%s at offset %d in method %s.%s%s", what, pc, cb->name, mb->name,
                   mb->signature);
    return false;
  }
  uint8_t tag(int i) const {
    return i > 0 && static_cast<uint64_t>(i) < cp_count(cp) ? (cp_tags(cp)[i] & 0x7f) : 0;
  }
};

}  // namespace

bool vm_check_code(ClassBlock *cb, MethodBlock *mb, ClassError *err) {
  using namespace bc;
  Checker C{cb, mb, err, mb->code, mb->code_length, cb->constantpool, cinfo(cb)->major_version};
  const uint8_t *code = C.code;
  const int len = C.len;
  const int max_locals = mb->nlocals;
  const int max_stack = mb->maxstack;
  std::vector<uint8_t> start(len + 1, 0);
  std::vector<int> length(len, 0);
  bool subroutines = false;
  std::vector<int> ret_slot(max_locals, -1);  // tag index of each local a ret reads
  int nret = 0;

  // Pass 1: instruction boundaries and operands that do not need the flow.
  for (int pc = 0; pc < len;) {
    int op = code[pc];
    int n = vm_opcode_length[op];
    if (op == TABLESWITCH || op == LOOKUPSWITCH) {
      int p = (pc + 4) & ~3;
      if (p + 12 > len) return C.fail("Truncated switch", pc);
      if (op == TABLESWITCH) {
        int32_t lo = s4(code + p + 4), hi = s4(code + p + 8);
        if (lo > hi) return C.fail("Bad tableswitch bounds", pc);
        int64_t count = static_cast<int64_t>(hi) - lo + 1;
        if (p + 12 + 4 * count > len) return C.fail("Truncated switch", pc);
        n = static_cast<int>(p + 12 + 4 * count - pc);
      } else {
        int32_t npairs = s4(code + p + 4);
        if (npairs < 0 || p + 8 + 8ll * npairs > len) return C.fail("Bad lookupswitch", pc);
        for (int i = 1; i < npairs; i++)
          if (s4(code + p + 8 + 8 * i) <= s4(code + p + 8 + 8 * (i - 1)))
            return C.fail("Unsorted lookupswitch keys", pc);
        n = p + 8 + 8 * npairs - pc;
      }
    } else if (op == WIDE) {
      if (pc + 1 >= len) return C.fail("Truncated wide instruction", pc);
      int w = code[pc + 1];
      if (w == IINC) n = 6;
      else if ((w >= ILOAD && w <= ALOAD) || (w >= ISTORE && w <= ASTORE) || w == RET) n = 4;
      else return C.fail("Bad wide instruction", pc);
    } else if (n == 0) {
      return C.fail("Bad instruction", pc);
    }
    if (pc + n > len) return C.fail("Truncated instruction", pc);
    if (op == INVOKEDYNAMIC && C.major < 51) return C.fail("Bad instruction", pc);
    if (op == JSR || op == JSR_W) subroutines = true;
    if (op == RET || (op == WIDE && code[pc + 1] == RET)) {
      int k = op == RET ? code[pc + 1] : u2(code + pc + 2);
      if (k >= max_locals) return C.fail("Local variable table overflow", pc);
      if (ret_slot[k] < 0) ret_slot[k] = nret++;
      subroutines = true;
    }
    start[pc] = 1;
    length[pc] = n;
    pc += n;
  }
  start[len] = 1;

  auto target_ok = [&](int t) { return t >= 0 && t < len && start[t]; };
  for (int i = 0; i < mb->exception_table_length; i++) {
    const ExceptionEntry &x = mb->exception_table[i];
    if (!start[x.start_pc] || !start[x.end_pc]) return C.fail("Illegal exception table range", x.start_pc);
    if (!target_ok(x.handler_pc)) return C.fail("Illegal exception table handler", x.handler_pc);
  }

  const char rk = vm_return_type(mb->signature)[0];
  // Pass 2: the flow of stack heights, with the per-instruction operand checks. With subroutines,
  // each reached instruction also has a state of return-address tags: `width` entries (the ret
  // locals, then the stack), of which the first nret + height count.
  std::vector<int16_t> height(len, -1);
  std::vector<int> work;
  const int width = subroutines ? nret + max_stack : 0;
  std::vector<int> state_of(subroutines ? len : 0, -1);
  std::vector<int32_t> states;
  std::map<int, Subroutine> subs;
  auto reach = [&](int t, int h, int from, const int32_t *tags) -> bool {
    if (!target_ok(t)) return C.fail("Illegal target of jump or branch", from);
    if (height[t] < 0) {
      height[t] = static_cast<int16_t>(h);
      work.push_back(t);
      if (subroutines) {
        if (states.size() + static_cast<size_t>(width) > (size_t{1} << 26))
          return C.fail("Subroutine flow too large", from);
        state_of[t] = static_cast<int>(states.size() / (width ? width : 1));
        states.insert(states.end(), static_cast<size_t>(width), TAG_UNSET);
        std::copy(tags, tags + nret + h, states.begin() + static_cast<ptrdiff_t>(state_of[t]) * width);
      }
    } else if (height[t] != h) {
      return C.fail("Inconsistent stack height", t);
    } else if (subroutines) {
      int32_t *s = states.data() + static_cast<ptrdiff_t>(state_of[t]) * width;
      bool changed = false;
      for (int i = 0; i < nret + h; i++) {
        int32_t j = join_tags(s[i], tags[i]);
        if (j != s[i]) {
          s[i] = j;
          changed = true;
        }
      }
      if (changed) work.push_back(t);
    }
    return true;
  };
  std::vector<int32_t> cur(static_cast<size_t>(width) + 1, TAG_UNSET), out(cur), tmp(cur);
  for (int i = 0; i < nret; i++) cur[i] = TAG_NONE;
  if (!reach(0, 0, 0, cur.data())) return false;
  std::fill(cur.begin(), cur.end(), TAG_UNSET);
  cur[nret] = TAG_NONE;
  for (int i = 0; i < mb->exception_table_length; i++) {
    if (max_stack < 1) return C.fail("Operand stack overflow", mb->exception_table[i].handler_pc);
    if (!reach(mb->exception_table[i].handler_pc, 1, 0, cur.data())) return false;
  }

  while (!work.empty()) {
    int pc = work.back();
    work.pop_back();
    int h = height[pc];
    const uint8_t *ip = code + pc;
    if (subroutines) {
      const int32_t *s = states.data() + static_cast<ptrdiff_t>(state_of[pc]) * width;
      std::copy(s, s + width, cur.begin());
    }
    int op = ip[0];
    int pop = 0, push = 0;
    Effect e = fixed_effect(op);
    bool falls = true;
    int local = -1, local_width = 1;
    if (e.pop >= 0) {
      pop = e.pop;
      push = e.push;
    }
    switch (op) {
      case ILOAD: case FLOAD: case ALOAD: case ISTORE: case FSTORE: case ASTORE: case RET:
        local = ip[1];
        break;
      case LLOAD: case DLOAD: case LSTORE: case DSTORE:
        local = ip[1];
        local_width = 2;
        break;
      case IINC:
        local = ip[1];
        break;
      case WIDE: {
        int w = ip[1];
        local = u2(ip + 2);
        if (w == LLOAD || w == DLOAD || w == LSTORE || w == DSTORE) local_width = 2;
        Effect we = fixed_effect(w);
        pop = we.pop;
        push = we.push;
        if (w == RET) falls = false;
        break;
      }
      case LDC: case LDC_W: {
        int idx = op == LDC ? ip[1] : u2(ip + 1);
        int t = C.tag(idx);
        bool ok = t == CONSTANT_Integer || t == CONSTANT_Float || t == CONSTANT_String ||
                  (t == CONSTANT_Class && C.major >= 49) || ((t == 15 || t == 16) && C.major >= 51);
        if (!ok) return C.fail("Illegal type in constant pool", pc);
        break;
      }
      case LDC2_W: {
        int t = C.tag(u2(ip + 1));
        if (t != CONSTANT_Long && t != CONSTANT_Double) return C.fail("Illegal type in constant pool", pc);
        break;
      }
      case GETSTATIC: case PUTSTATIC: case GETFIELD: case PUTFIELD: {
        int idx = u2(ip + 1);
        if (C.tag(idx) != CONSTANT_Fieldref) return C.fail("Illegal type in constant pool", pc);
        const char *sig = nullptr;
        vm_cp_member(C.cp, idx, nullptr, nullptr, &sig);
        int s = vm_type_slots(sig[0]);
        if (op == GETSTATIC) push = s;
        else if (op == PUTSTATIC) pop = s;
        else if (op == GETFIELD) { pop = 1; push = s; }
        else pop = 1 + s;
        break;
      }
      case INVOKEVIRTUAL: case INVOKESPECIAL: case INVOKESTATIC: case INVOKEINTERFACE: {
        int idx = u2(ip + 1);
        int t = C.tag(idx);
        bool ok = op == INVOKEINTERFACE ? t == CONSTANT_InterfaceMethodref
                : op == INVOKEVIRTUAL   ? t == CONSTANT_Methodref
                                        : (t == CONSTANT_Methodref || (t == CONSTANT_InterfaceMethodref && C.major >= 52));
        if (!ok) return C.fail("Illegal type in constant pool", pc);
        const char *name = nullptr, *sig = nullptr;
        vm_cp_member(C.cp, idx, nullptr, &name, &sig);
        if (name[0] == '<' && (op != INVOKESPECIAL || strcmp(name, "<init>") != 0))
          return C.fail("Illegal call to internal method", pc);
        int slots = 0;
        vm_parse_method_descriptor(sig, &slots);
        pop = slots + (op == INVOKESTATIC ? 0 : 1);
        push = vm_type_slots(vm_return_type(sig)[0]);
        if (op == INVOKEINTERFACE && (ip[3] != pop || ip[4] != 0))
          return C.fail("Inconsistent args count operand in invokeinterface", pc);
        break;
      }
      case INVOKEDYNAMIC: {
        int idx = u2(ip + 1);
        if (C.tag(idx) != 18 || ip[3] != 0 || ip[4] != 0) return C.fail("Illegal type in constant pool", pc);
        uint64_t nat = C.cp[cp_unresolved_member_nat(C.cp[idx])];
        const char *sig = vm_cp_utf8(C.cp, cp_nat_sig(nat));
        int slots = 0;
        if (!sig || !vm_parse_method_descriptor(sig, &slots)) return C.fail("Illegal type in constant pool", pc);
        pop = slots;
        push = vm_type_slots(vm_return_type(sig)[0]);
        break;
      }
      case NEW: case ANEWARRAY: case CHECKCAST: case INSTANCEOF: {
        int idx = u2(ip + 1);
        if (C.tag(idx) != CONSTANT_Class) return C.fail("Illegal type in constant pool", pc);
        const char *n = vm_cp_class_name(C.cp, idx);
        if (op == NEW && n[0] == '[') return C.fail("Illegal use of new on an array class", pc);
        if (op == ANEWARRAY) {
          int d = 0;
          while (n[d] == '[') d++;
          if (d >= 255) return C.fail("Array with too many dimensions", pc);
        }
        break;
      }
      case MULTIANEWARRAY: {
        int idx = u2(ip + 1);
        int dims = ip[3];
        if (C.tag(idx) != CONSTANT_Class) return C.fail("Illegal type in constant pool", pc);
        const char *n = vm_cp_class_name(C.cp, idx);
        int d = 0;
        while (n[d] == '[') d++;
        if (dims < 1 || d < dims) return C.fail("Illegal dimension in multianewarray", pc);
        pop = dims;
        push = 1;
        break;
      }
      case NEWARRAY:
        if (ip[1] < T_BOOLEAN || ip[1] > T_LONG) return C.fail("Illegal newarray type", pc);
        break;
      case IRETURN: case LRETURN: case FRETURN: case DRETURN: case ARETURN: case RETURN: {
        bool ok = op == IRETURN ? (rk == 'I' || rk == 'Z' || rk == 'B' || rk == 'C' || rk == 'S')
                : op == LRETURN ? rk == 'J'
                : op == FRETURN ? rk == 'F'
                : op == DRETURN ? rk == 'D'
                : op == ARETURN ? (rk == 'L' || rk == '[')
                                : rk == 'V';
        if (!ok) return C.fail("Method expects a return value of another type", pc);
        break;
      }
      default:
        break;
    }
    if (op >= ILOAD_0 && op <= ALOAD_3) {
      int k = (op - ILOAD_0) / 4;
      local = (op - ILOAD_0) % 4;
      local_width = (k == 1 || k == 3) ? 2 : 1;
    } else if (op >= ISTORE_0 && op <= ASTORE_3) {
      int k = (op - ISTORE_0) / 4;
      local = (op - ISTORE_0) % 4;
      local_width = (k == 1 || k == 3) ? 2 : 1;
    }
    if (local >= 0 && local + local_width > max_locals) return C.fail("Local variable table overflow", pc);
    if (pop > h) return C.fail("Operand stack underflow", pc);
    int nh = h - pop + push;
    if (nh > max_stack) return C.fail("Operand stack overflow", pc);

    if (subroutines) {
      // The tags after the instruction: pushed values are no return addresses unless a jsr pushes
      // one or a stack shuffle moves one; astore moves one into a local, other stores overwrite.
      std::copy(cur.begin(), cur.begin() + nret + h - pop, out.begin());
      std::fill(out.begin() + nret + h - pop, out.end(), TAG_UNSET);
      const int32_t *popped = cur.data() + nret + h - pop;
      const int8_t *from = shuffle(op);
      for (int j = 0; j < push; j++) out[nret + h - pop + j] = from ? popped[from[j]] : TAG_NONE;
      if (op == JSR || op == JSR_W) out[nret + h] = pc + (op == JSR ? s2(ip + 1) : s4(ip + 1));
      int w = op == WIDE ? ip[1] : op;
      bool store = (w >= ISTORE && w <= ASTORE) || (w >= ISTORE_0 && w <= ASTORE_3) || w == IINC;
      if (store) {
        bool astore = w == ASTORE || (w >= ASTORE_0 && w <= ASTORE_3);
        for (int k = local; k < local + local_width; k++)
          if (ret_slot[k] >= 0) out[ret_slot[k]] = astore ? popped[0] : TAG_NONE;
      }
      // A handler sees the locals of every instruction its range covers.
      for (int i = 0; i < mb->exception_table_length; i++) {
        const ExceptionEntry &x = mb->exception_table[i];
        if (pc < x.start_pc || pc >= x.end_pc) continue;
        std::copy(cur.begin(), cur.begin() + nret, tmp.begin());
        tmp[nret] = TAG_NONE;
        if (!reach(x.handler_pc, 1, pc, tmp.data())) return false;
      }
    }

    // Successors.
    int next = pc + length[pc];
    switch (op) {
      case GOTO: case GOTO_W:
        if (!reach(pc + (op == GOTO ? s2(ip + 1) : s4(ip + 1)), nh, pc, out.data())) return false;
        falls = false;
        break;
      case JSR: case JSR_W: {
        // The next instruction is reached from the subroutine's rets (those known so far here,
        // later ones when they are met).
        int entry = pc + (op == JSR ? s2(ip + 1) : s4(ip + 1));
        if (!reach(entry, nh, pc, out.data())) return false;
        Subroutine &sub = subs[entry];
        if (std::find(sub.sites.begin(), sub.sites.end(), pc) == sub.sites.end()) sub.sites.push_back(pc);
        std::vector<int> rets = sub.rets;
        for (int r : rets) {
          const int32_t *rs = states.data() + static_cast<ptrdiff_t>(state_of[r]) * width;
          std::copy(rs, rs + width, tmp.begin());
          if (!reach(next, height[r], r, tmp.data())) return false;
        }
        falls = false;
        break;
      }
      case RET: case WIDE:
        if (op == WIDE && ip[1] != RET) break;
        falls = false;
        {
          // Returns to the instructions after the calls of the subroutine whose return address
          // the local holds, with the stack as it is here.
          int32_t entry = cur[ret_slot[local]];
          if (entry == TAG_UNSET) break;
          if (entry < 0) return C.fail("Expecting to find a return address in the local of ret", pc);
          Subroutine &sub = subs[entry];
          if (std::find(sub.rets.begin(), sub.rets.end(), pc) == sub.rets.end()) sub.rets.push_back(pc);
          std::vector<int> sites = sub.sites;
          for (int site : sites)
            if (!reach(site + length[site], h, pc, cur.data())) return false;
        }
        break;
      case IFEQ: case IFNE: case IFLT: case IFGE: case IFGT: case IFLE: case IF_ICMPEQ: case IF_ICMPNE:
      case IF_ICMPLT: case IF_ICMPGE: case IF_ICMPGT: case IF_ICMPLE: case IF_ACMPEQ: case IF_ACMPNE:
      case IFNULL: case IFNONNULL:
        if (!reach(pc + s2(ip + 1), nh, pc, out.data())) return false;
        break;
      case TABLESWITCH: case LOOKUPSWITCH: {
        int p = (pc + 4) & ~3;
        if (!reach(pc + s4(code + p), nh, pc, out.data())) return false;
        if (op == TABLESWITCH) {
          int64_t count = static_cast<int64_t>(s4(code + p + 8)) - s4(code + p + 4) + 1;
          for (int64_t i = 0; i < count; i++)
            if (!reach(pc + s4(code + p + 12 + 4 * i), nh, pc, out.data())) return false;
        } else {
          int npairs = s4(code + p + 4);
          for (int i = 0; i < npairs; i++)
            if (!reach(pc + s4(code + p + 12 + 8 * i), nh, pc, out.data())) return false;
        }
        falls = false;
        break;
      }
      case IRETURN: case LRETURN: case FRETURN: case DRETURN: case ARETURN: case RETURN: case ATHROW:
        falls = false;
        break;
      default:
        break;
    }
    if (falls) {
      if (next >= len) return C.fail("Control flow falls through code end", pc);
      if (!reach(next, nh, pc, out.data())) return false;
    }
  }
  return true;
}
