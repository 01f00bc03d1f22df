// The verifier: type checking against StackMapTable frames (class files of version 50 and later)
// and data-flow type inference (older class files, and version 50 files whose frames do not check,
// as the JVM falls back). Both run every instruction through one set of rules (exec) over a frame
// of local and operand-stack types; they differ in where frames at branch targets come from:
// type checking reads them from the StackMapTable and checks every edge against them in one pass
// over the code; inference merges the frames of all edges into a target until nothing changes.
//
// The structural checks of vm/codecheck.cpp have run before (instruction boundaries, operand
// kinds of reachable code, stack heights); every rule here still checks its own bounds, since type
// checking also covers unreachable code.
#include "vm/verifier.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vm/bytecodes.h"
#include "vm/classfile.h"
#include "vm/loader.h"

// Decides whether the bytecode of a class is acceptable by simulating its methods on types instead
// of values. vm_verify_class goes through the superclass and interfaces first, then hands methods
// that have code to verify_method, which fills a Verifier and calls run(). run() measures the
// instructions, builds the entry frame and works out the catch types before either pass starts,
// since both passes rely on those tables. From there exec() changes one frame instruction by
// instruction, and targets() names the edges leaving it. A rule answers false once fail() has
// recorded a failure or a class load has left an exception pending, and verify_method throws the
// recorded failure.
VmVerifyMode vm_verify_mode = VM_VERIFY_REMOTE;

namespace {

using namespace bc;

// Indexed directly by opcode for the text of error messages, so the order must follow the opcode
// numbers exactly.
const char *const opcode_names[] = {
    "nop", "aconst_null", "iconst_m1", "iconst_0", "iconst_1", "iconst_2", "iconst_3", "iconst_4", "iconst_5",
    "lconst_0", "lconst_1", "fconst_0", "fconst_1", "fconst_2", "dconst_0", "dconst_1", "bipush", "sipush", "ldc",
    "ldc_w", "ldc2_w", "iload", "lload", "fload", "dload", "aload", "iload_0", "iload_1", "iload_2", "iload_3",
    "lload_0", "lload_1", "lload_2", "lload_3", "fload_0", "fload_1", "fload_2", "fload_3", "dload_0", "dload_1",
    "dload_2", "dload_3", "aload_0", "aload_1", "aload_2", "aload_3", "iaload", "laload", "faload", "daload",
    "aaload", "baload", "caload", "saload", "istore", "lstore", "fstore", "dstore", "astore", "istore_0",
    "istore_1", "istore_2", "istore_3", "lstore_0", "lstore_1", "lstore_2", "lstore_3", "fstore_0", "fstore_1",
    "fstore_2", "fstore_3", "dstore_0", "dstore_1", "dstore_2", "dstore_3", "astore_0", "astore_1", "astore_2",
    "astore_3", "iastore", "lastore", "fastore", "dastore", "aastore", "bastore", "castore", "sastore", "pop",
    "pop2", "dup", "dup_x1", "dup_x2", "dup2", "dup2_x1", "dup2_x2", "swap", "iadd", "ladd", "fadd", "dadd",
    "isub", "lsub", "fsub", "dsub", "imul", "lmul", "fmul", "dmul", "idiv", "ldiv", "fdiv", "ddiv", "irem",
    "lrem", "frem", "drem", "ineg", "lneg", "fneg", "dneg", "ishl", "lshl", "ishr", "lshr", "iushr", "lushr",
    "iand", "land", "ior", "lor", "ixor", "lxor", "iinc", "i2l", "i2f", "i2d", "l2i", "l2f", "l2d", "f2i", "f2l",
    "f2d", "d2i", "d2l", "d2f", "i2b", "i2c", "i2s", "lcmp", "fcmpl", "fcmpg", "dcmpl", "dcmpg", "ifeq", "ifne",
    "iflt", "ifge", "ifgt", "ifle", "if_icmpeq", "if_icmpne", "if_icmplt", "if_icmpge", "if_icmpgt", "if_icmple",
    "if_acmpeq", "if_acmpne", "goto", "jsr", "ret", "tableswitch", "lookupswitch", "ireturn", "lreturn",
    "freturn", "dreturn", "areturn", "return", "getstatic", "putstatic", "getfield", "putfield",
    "invokevirtual", "invokespecial", "invokestatic", "invokeinterface", "invokedynamic", "new", "newarray",
    "anewarray", "arraylength", "athrow", "checkcast", "instanceof", "monitorenter", "monitorexit", "wide",
    "multianewarray", "ifnull", "ifnonnull", "goto_w", "jsr_w",
};
// Catches a name dropped from or added to the table; it cannot catch two names swapped.
static_assert(sizeof(opcode_names) / sizeof(opcode_names[0]) == JSR_W + 1);

// The cast to int16_t is what makes branch offsets signed: bytes 0xFF 0xFD give 0xFFFD, which
// becomes -3, where u2 gives 65533.
inline int s2(const uint8_t *p) { return static_cast<int16_t>(p[0] << 8 | p[1]); }
inline int u2(const uint8_t *p) { return p[0] << 8 | p[1]; }
inline int32_t s4(const uint8_t *p) {
  // The shifts are done unsigned because a first byte of 0x80 or more, shifted by 24, does not fit
  // a signed int.
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                              static_cast<uint32_t>(p[2]) << 8 | p[3]);
}

// Frames hold at most this many type slots in all (frames times locals and stack); a method that
// needs more is refused rather than verified in part.
constexpr size_t MAX_FRAME_SLOTS = size_t{1} << 23;
// Instructions run by inference before a method is refused as too complex.
constexpr long MAX_INFERENCE_STEPS = 20000000;

// Types the rules name often, interned once.
VType known(const char *name, const char **cache) {
  // Two threads may both find the slot empty and both look the name up; interning gives them the
  // same pointer, so it does not matter whose store comes last. The acquire load pairs with the
  // release store, so a thread that sees the pointer also sees the symbol behind it.
  const char *s = __atomic_load_n(cache, __ATOMIC_ACQUIRE);
  if (!s) {
    s = vm_symbol(name);
    __atomic_store_n(cache, s, __ATOMIC_RELEASE);
  }
  return vt_ref(s);
}
// One slot for each function below. Two functions sharing an index would return whichever type was
// asked for first.
const char *sym_cache[4];
VType t_object() { return known("java/lang/Object", &sym_cache[0]); }
VType t_string() { return known("java/lang/String", &sym_cache[1]); }
VType t_throwable() { return known("java/lang/Throwable", &sym_cache[2]); }
VType t_class() { return known("java/lang/Class", &sym_cache[3]); }

// Locals modified since a subroutine was entered (inference only).
struct Sub {
  int entry;
  // One bit per local, 64 to a word: local 70 is bit 6 of word 1.
  std::vector<uint64_t> bits;
};

// A long or double takes two neighbouring slots, the value type in the lower and its second-half
// type in the upper. Both vectors keep their full size all the time; popping only lowers sp, so
// slots at or above sp hold old types that mean nothing to the rules.
struct Frame {
  std::vector<VType> locals, stack;  // max_locals and max_stack slots; stack[0..sp)
  // Counts slots, not values: an int with a long on top of it gives 3.
  int sp = 0;
  bool this_uninit = false;          // `this` not yet initialised (constructors)
  std::vector<Sub> subs;             // subroutines entered on the way here (inference)
};

// A subroutine's calls and returns (inference): the frame at each jsr and each ret.
struct SubroutineFlow {
  int entry;
  // Each pair is the pc of the jsr or ret and the frame there, with one pair per pc that is
  // replaced when inference passes it again. A site's frame is the one before the jsr pushes its
  // return address.
  std::vector<std::pair<int, Frame>> sites, rets;
};

// Holds the state of one method's verification. run() may be called twice on the same object, and
// it resets the recorded failure but not load_failed, because no second run follows a failed load.
struct Verifier {
  ExecEnv *ee;
  ClassBlock *cb;
  MethodBlock *mb;
  // These queries may have to load classes, so each has two outcomes to look at: whether it could
  // be answered, and the answer itself.
  TypeQueries tq;
  const uint8_t *code;
  int len, max_locals, max_stack, major;
  uint64_t *cp;
  bool checking = true;  // type checking (else inference)
  bool is_init = false;  // a constructor of a class other than Object
  VType this_type;

  // The failure: the exception is pending when load_failed, else the VerifyError's parts.
  bool load_failed = false;
  // -1 means that no failure is recorded yet, which is how fail() knows it is the first.
  int err_pc = -1;
  bool format_error = false;  // the failure is a ClassFormatError
  std::string category, reason;

  std::vector<int> insn_len;  // 0 where no instruction starts
  std::vector<int> map_at;    // type checking: index in maps, or -1
  std::vector<Frame> maps;
  std::vector<VType> catch_types;
  // Overwritten by each use of arguments() on it, so its contents must be used up or copied before
  // the next call.
  std::vector<VType> ret_type_args;  // scratch: argument types of a call

  // Inference.
  std::vector<int> leader;  // index in states, or -1
  // The merged frame on entry to each block, found through leader[pc].
  std::vector<Frame> states;
  // queued keeps a block from standing in the work list twice; has_state tells a block not reached
  // yet from one whose frame must be merged.
  std::vector<uint8_t> has_state, queued;
  // Holds the pcs of block starts, not indices into states.
  std::vector<int> work;
  std::vector<SubroutineFlow> subflows;
  bool has_jsr = false;
  // Shared by merge_handlers and merge_return to build a frame for merge_into, which copies what
  // it needs, so the next use may overwrite it.
  Frame scratch;

  // ---- failures
  bool fail(int pc, const char *cat, const char *fmt, ...) __attribute__((format(printf, 4, 5))) {
    // Only the first failure is kept, and a pending load exception takes precedence over it. The
    // result is false in either case, so a rule can simply return fail(...).
    if (err_pc < 0 && !load_failed) {
      err_pc = pc;
      category = cat;
      // Longer reasons are cut off by vsnprintf, which matters for long class names.
      char buf[400];
      va_list ap;
      va_start(ap, fmt);
      vsnprintf(buf, sizeof buf, fmt, ap);
      va_end(ap);
      reason = buf;
    }
    return false;
  }
  // Separates "the question could not be answered" from "the answer is no". Only the first sets
  // load_failed; the second comes back through the query's out parameter.
  bool loaded(bool ok) {
    if (!ok) load_failed = true;
    return ok;
  }
  // False means a class failed to load; the verdict is in *r. Callers have to test both, and must
  // not call fail() in the first case.
  bool assignable(VType from, VType to, bool *r) { return loaded(tq.assignable(from, to, r)); }

  int cp_tag(int idx) const {
    // Answering 0 for an index outside the pool lets callers compare the tag straight away: 0
    // matches none of the tags they ask for. Entry 0 of a constant pool is never usable.
    if (idx <= 0 || static_cast<uint64_t>(idx) >= cp_count(cp)) return 0;
    // The mask drops the top bit of the tag byte, so an entry with that bit set still compares
    // equal to its plain tag.
    return cp_tags(cp)[idx] & 0x7f;
  }
  // The type named by a Class entry: a class, or an array by its descriptor.
  VType class_entry_type(int idx) {
    const char *n = cp_tag(idx) == CONSTANT_Class ? vm_cp_class_name(cp, idx) : nullptr;
    // VT_TOP stands for "no such class" here, so callers reject any result whose tag is not
    // VT_REF.
    if (!n) return vt(VT_TOP);
    return vt_ref(n);
  }

  // ---- stack and locals
  // The type of an array element by descriptor character (byte, char, short and boolean are ints).
  static VType elem_type(char e) {
    return e == 'J' ? vt(VT_LONG) : e == 'F' ? vt(VT_FLOAT) : e == 'D' ? vt(VT_DOUBLE) : vt(VT_INT);
  }
  static bool wide(VType t) { return t.tag == VT_LONG || t.tag == VT_DOUBLE; }
  // Meaningful for wide types only: whatever is not a long yields the second half of a double.
  static VType second(VType t) { return vt(t.tag == VT_LONG ? VT_LONG2 : VT_DOUBLE2); }

  bool push(int pc, Frame &f, VType t) {
    int n = wide(t) ? 2 : 1;
    // Room for both halves is tested before anything is written, so a failed push leaves the frame
    // as it was.
    if (f.sp + n > max_stack) return fail(pc, "Operand stack overflow", "Exceeded max stack size.");
    f.stack[f.sp++] = t;
    if (n == 2) f.stack[f.sp++] = second(t);
    return true;
  }
  bool underflow(int pc) { return fail(pc, "Operand stack underflow", "Attempt to pop empty stack."); }
  // slot may equal f.sp: rules that have already popped the value pass it, and the type is still
  // there because popping does not erase the slot.
  bool bad_stack(int pc, const Frame &f, int slot, const std::string &want) {
    return fail(pc, "Bad type on operand stack", "Type %s (current frame, stack[%d]) is not assignable to %s",
                vt_text(f.stack[slot]).c_str(), slot, want.c_str());
  }
  // Pops a value of a primitive or reference type (references by assignability).
  bool pop(int pc, Frame &f, VType want) {
    if (wide(want)) {
      if (f.sp < 2) return underflow(pc);
      // The second half lies on top. With sp at 5, a long occupies slots 3 and 4, so slot 4 must
      // be VT_LONG2 and slot 3 VT_LONG; the message names the lower slot.
      if (f.stack[f.sp - 1] != second(want) || f.stack[f.sp - 2] != want) return bad_stack(pc, f, f.sp - 2, vt_text(want));
      f.sp -= 2;
      return true;
    }
    if (f.sp < 1) return underflow(pc);
    VType t = f.stack[f.sp - 1];
    // References may match a supertype, which can load classes; all other types have to be equal.
    // sp is lowered only after the match, so bad_stack still finds the value under it.
    if (want.tag == VT_REF) {
      bool ok = false;
      if (!assignable(t, want, &ok)) return false;
      if (!ok) return bad_stack(pc, f, f.sp - 1, vt_text(want));
    } else if (t != want) {
      return bad_stack(pc, f, f.sp - 1, vt_text(want));
    }
    f.sp--;
    return true;
  }
  // Pops any reference (null, initialised or not).
  bool pop_ref(int pc, Frame &f, VType *out) {
    if (f.sp < 1) return underflow(pc);
    VType t = f.stack[f.sp - 1];
    if (!vt_is_reference(t)) return bad_stack(pc, f, f.sp - 1, "reference");
    *out = t;
    f.sp--;
    return true;
  }
  // Pops an array reference (or null); *out is its type.
  bool pop_array(int pc, Frame &f, VType *out) {
    if (f.sp < 1) return underflow(pc);
    VType t = f.stack[f.sp - 1];
    // Null is let through because it can stand for any array type; using it fails only at run
    // time.
    if (t.tag != VT_NULL && !(t.tag == VT_REF && vt_name(t)[0] == '[')) return bad_stack(pc, f, f.sp - 1, "array");
    *out = t;
    f.sp--;
    return true;
  }

  void set_local(Frame &f, int i, VType t) {
    if (f.locals[i] == t) return;
    f.locals[i] = t;
    // Marks the local in every subroutine on this path, not just the innermost, since merge_return
    // looks at them one by one.
    for (auto &s : f.subs) s.bits[static_cast<size_t>(i) / 64] |= uint64_t{1} << (i % 64);
  }
  bool local_range(int pc, int i, int n) {
    // n is the number of slots the value needs. With 4 locals, a long at index 3 is refused
    // because 3 + 2 exceeds 4, while an int at 3 fits.
    if (i < 0 || i + n > max_locals) return fail(pc, "Local variable table overflow", "Local index %d is invalid", i);
    return true;
  }
  bool bad_local(int pc, const Frame &f, int i, VType want) {
    return fail(pc, "Bad local variable type", "Type %s (current frame, locals[%d]) is not assignable to %s",
                vt_text(f.locals[i]).c_str(), i, vt_text(want).c_str());
  }
  // kind: 0 int, 1 long, 2 float, 3 double, 4 reference.
  static VType kind_type(int kind) {
    // The order is that of the typed opcode families (iload, lload, fload, dload, aload), so
    // callers get the kind by subtracting the first opcode of a family.
    static const VTag tags[] = {VT_INT, VT_LONG, VT_FLOAT, VT_DOUBLE, VT_REF};
    return vt(tags[kind]);
  }
  bool load(int pc, Frame &f, int kind, int i) {
    VType want = kind_type(kind);
    if (!local_range(pc, i, wide(want) ? 2 : 1)) return false;
    VType t = f.locals[i];
    // For references kind_type gives a bare VT_REF without a class, good only for the width test
    // above. What gets pushed is the type found in the local, so its exact class, null or
    // uninitialised state is kept.
    if (kind == 4) {
      if (!vt_is_reference(t)) return bad_local(pc, f, i, t_object());
      return push(pc, f, t);
    }
    // Both halves are tested, because a later store may have replaced one of them.
    if (t != want || (wide(want) && f.locals[i + 1] != second(want))) return bad_local(pc, f, i, want);
    return push(pc, f, want);
  }
  bool store_local(int pc, Frame &f, int i, VType t) {
    int n = wide(t) ? 2 : 1;
    if (!local_range(pc, i, n)) return false;
    // A value whose half is overwritten is gone.
    if (i > 0 && wide(f.locals[i - 1])) set_local(f, i - 1, vt(VT_TOP));
    // With a long in locals 2 and 3, an int stored to 3 turns local 2 into VT_TOP by the line
    // above, and an int stored to 2 turns local 3 into VT_TOP here. Without this a half value
    // would stay readable.
    if (wide(f.locals[i + n - 1]) && i + n < max_locals) set_local(f, i + n, vt(VT_TOP));
    set_local(f, i, t);
    if (n == 2) set_local(f, i + 1, second(t));
    return true;
  }
  bool store(int pc, Frame &f, int kind, int i) {
    if (kind == 4) {
      if (f.sp < 1) return underflow(pc);
      VType t = f.stack[f.sp - 1];
      // astore also takes a return address, as that is how a subroutine saves the address that its
      // ret uses later.
      if (!vt_is_reference(t) && t.tag != VT_RETADDR) return bad_stack(pc, f, f.sp - 1, "reference");
      f.sp--;
      return store_local(pc, f, i, t);
    }
    VType t = kind_type(kind);
    return pop(pc, f, t) && store_local(pc, f, i, t);
  }

  // Replaces every occurrence of an uninitialised type by the initialised class.
  void initialize(Frame &f, VType from, VType to) {
    // All copies have to change together: after new and dup the object sits in two stack slots,
    // and the constructor call consumes only one. Copies left unchanged would still count as
    // uninitialised.
    for (int i = 0; i < max_locals; i++)
      if (f.locals[i] == from) set_local(f, i, to);
    for (int i = 0; i < f.sp; i++)
      if (f.stack[i] == from) f.stack[i] = to;
    if (from.tag == VT_UNINIT_THIS) f.this_uninit = false;
  }

  // Stack shuffles: the groups of slots taken from the top (top group first) must not split a
  // long or double, and are pushed back in the order `order` gives (indices into the taken slots,
  // bottom first).
  bool shuffle(int pc, Frame &f, int op) {
    // take is the number of slots removed, groups how they divide into values from the top down,
    // push the number of slots written back. For dup2_x1 on an int a below a long b, the taken
    // slots are a, b, b's second half, and the order 1, 2, 0, 1, 2 writes b, a, b with b in two
    // slots each time.
    struct Shape { int take; int groups[2]; int8_t order[6]; int push; };
    static const Shape shapes[] = {
        {1, {1, 0}, {}, 0},                    // pop
        {2, {2, 0}, {}, 0},                    // pop2
        {1, {1, 0}, {0, 0}, 2},                // dup
        {2, {1, 1}, {1, 0, 1}, 3},             // dup_x1
        {3, {1, 2}, {2, 0, 1, 2}, 4},          // dup_x2
        {2, {2, 0}, {0, 1, 0, 1}, 4},          // dup2
        {3, {2, 1}, {1, 2, 0, 1, 2}, 5},       // dup2_x1
        {4, {2, 2}, {2, 3, 0, 1, 2, 3}, 6},    // dup2_x2
        {2, {1, 1}, {1, 0}, 2},                // swap
    };
    // The table rows follow the opcode order from pop to swap.
    const Shape &s = shapes[op - POP];
    if (f.sp < s.take) return underflow(pc);
    int top = f.sp;
    for (int g = 0; g < 2 && s.groups[g]; g++) {
      // After this, top is the lowest slot of the group. For dup_x2 the first group must be a
      // one-slot value, and the second may be two one-slot values or one long or double.
      top -= s.groups[g];
      // The lowest slot of a group may not be the second half of a value below it.
      if (vt_is_second_half(f.stack[top]) || (s.groups[g] == 1 && wide(f.stack[top])))
        return fail(pc, "Bad type on operand stack", "Type %s (current frame, stack[%d]) splits a two-word value",
                    vt_text(f.stack[top]).c_str(), top);
    }
    // The slots are copied out first because the write-back overlaps the slots it reads.
    VType taken[4];
    int base = f.sp - s.take;
    for (int i = 0; i < s.take; i++) taken[i] = f.stack[base + i];
    // The limit applies to the final height, so a swap on a full stack passes.
    if (base + s.push > max_stack) return fail(pc, "Operand stack overflow", "Exceeded max stack size.");
    for (int i = 0; i < s.push; i++) f.stack[base + i] = taken[s.order[i]];
    f.sp = base + s.push;
    return true;
  }

  // Argument types of a method descriptor, in order.
  bool arguments(int pc, const char *sig, std::vector<VType> &out) {
    // A long or double gives one entry here, not two; pop() and expand() account for the second
    // slot.
    out.clear();
    if (!sig || sig[0] != '(') return fail(pc, "Illegal type in constant pool", "Bad method descriptor");
    const char *p = sig + 1;
    while (*p && *p != ')') {
      size_t n = 0;
      // n returns the length of the descriptor just read, which moves p to the next argument.
      VType t = vt_of_descriptor(p, &n);
      if (t.tag == VT_TOP) return fail(pc, "Illegal type in constant pool", "Bad method descriptor");
      out.push_back(t);
      p += n;
    }
    return true;
  }
  bool pop_arguments(int pc, Frame &f, const std::vector<VType> &args) {
    // Arguments are pushed left to right, so the last one is on top and is popped first.
    for (size_t i = args.size(); i-- > 0;)
      if (!pop(pc, f, args[i])) return false;
    return true;
  }
  bool push_return(int pc, Frame &f, const char *sig) {
    // A void method pushes nothing.
    const char *r = vm_return_type(sig);
    if (r[0] == 'V') return true;
    size_t n = 0;
    return push(pc, f, vt_of_descriptor(r, &n));
  }

  // Access to a protected member of a superclass in another package needs a receiver of the
  // current class (or a subclass).
  bool protected_check(int pc, const char *cls, const char *name, const char *sig, bool method, VType recv) {
    // Names are interned, so they are compared by pointer. If cls is not a superclass of the
    // current class, the rule does not apply and the access passes here.
    ClassBlock *k = cb->superclass;
    while (k && k->name != cls) k = k->superclass;
    if (!k) return true;
    int access;
    ClassBlock *decl;
    if (method) {
      // A member that is not found is not a failure of this check.
      MethodBlock *m = vm_lookup_method(k, name, sig);
      if (!m) return true;
      access = m->access;
      decl = m->clazz;
    } else {
      FieldBlock *fb = vm_lookup_field(k, name, sig);
      if (!fb) return true;
      access = fb->access;
      decl = fb->clazz;
    }
    // A package counts as the same only when the loader is the same too.
    if (!(access & ACC_PROTECTED) || (decl->package == cb->package && decl->loader == cb->loader)) return true;
    // Arrays inherit clone from Object, where it is protected, yet the language makes it public on
    // arrays.
    if (method && recv.tag == VT_REF && vt_name(recv)[0] == '[' && strcmp(name, "clone") == 0) return true;
    bool ok = false;
    // Example: a class p.B that extends q.A may call a protected method of q.A on a p.B, but not
    // on a plain q.A.
    if (!assignable(recv, this_type, &ok)) return false;
    if (!ok)
      return fail(pc, "Bad access to protected data", "Type %s is not assignable to %s", vt_text(recv).c_str(),
                  vt_text(this_type).c_str());
    return true;
  }

  bool exec_field(int pc, Frame &f, int op) {
    int idx = u2(code + pc + 1);
    const char *cls = nullptr, *name = nullptr, *sig = nullptr;
    if (cp_tag(idx) != CONSTANT_Fieldref || !vm_cp_member(cp, idx, &cls, &name, &sig) || !cls || !name || !sig)
      return fail(pc, "Illegal type in constant pool", "Expecting a field reference");
    size_t n = 0;
    VType ft = vt_of_descriptor(sig, &n);
    VType owner = vt_ref(cls);
    switch (op) {
      case GETSTATIC: return push(pc, f, ft);
      case PUTSTATIC: return pop(pc, f, ft);
      case GETFIELD: {
        if (f.sp < 1) return underflow(pc);
        // Read before the pop because protected_check needs the type actually on the stack, not
        // the class named in the field reference.
        VType recv = f.stack[f.sp - 1];
        if (!pop(pc, f, owner) || !protected_check(pc, cls, name, sig, false, recv)) return false;
        return push(pc, f, ft);
      }
      default: {  // PUTFIELD
        // The value lies above the object, so it goes first.
        if (!pop(pc, f, ft)) return false;
        if (f.sp < 1) return underflow(pc);
        VType recv = f.stack[f.sp - 1];
        // A constructor may set its own class's fields before calling the superclass constructor.
        if (recv.tag == VT_UNINIT_THIS && cls == cb->name) {
          // The field must be declared in this very class and not be static. An inherited field
          // finds no match and goes on to the ordinary receiver check below.
          for (int i = 0; i < cb->n_fields; i++)
            if (cb->fields[i].name == name && cb->fields[i].signature == sig && !(cb->fields[i].access & ACC_STATIC)) {
              f.sp--;
              return true;
            }
        }
        return pop(pc, f, owner) && protected_check(pc, cls, name, sig, false, recv);
      }
    }
  }

  bool exec_invoke(int pc, Frame &f, int op) {
    int idx = u2(code + pc + 1);
    const char *cls = nullptr, *name = nullptr, *sig = nullptr;
    int tag = cp_tag(idx);
    // From version 52 on, invokespecial and invokestatic may name an interface method too, since
    // interfaces can have method bodies from then on.
    bool ok_tag = op == INVOKEINTERFACE ? tag == CONSTANT_InterfaceMethodref
                : op == INVOKEVIRTUAL   ? tag == CONSTANT_Methodref
                : op == INVOKEDYNAMIC   ? tag == 18
                                        : tag == CONSTANT_Methodref || (tag == CONSTANT_InterfaceMethodref && major >= 52);
    if (!ok_tag) return fail(pc, "Illegal type in constant pool", "Expecting a method reference");
    if (op == INVOKEDYNAMIC) {
      // A dynamic call has no class and no receiver: only the descriptor counts. If the entry is
      // not a NameAndType, sig is null and arguments() reports it.
      int nat = cp_unresolved_member_nat(cp[idx]);
      sig = cp_tag(nat) == CONSTANT_NameAndType ? vm_cp_utf8(cp, cp_nat_sig(cp[nat])) : nullptr;
      if (!arguments(pc, sig, ret_type_args) || !pop_arguments(pc, f, ret_type_args)) return false;
      return push_return(pc, f, sig);
    }
    if (!vm_cp_member(cp, idx, &cls, &name, &sig) || !cls || !name || !sig)
      return fail(pc, "Illegal type in constant pool", "Expecting a method reference");
    if (!arguments(pc, sig, ret_type_args)) return false;
    // Names starting with '<' are special methods: only <init> may be called, and only by
    // invokespecial. A static initialiser is never called from bytecode.
    if (name[0] == '<' && (op != INVOKESPECIAL || strcmp(name, "<init>") != 0))
      return fail(pc, "Illegal call to internal method", "Illegal call to %s", name);
    if (op == INVOKEINTERFACE) {
      // The count operand covers the receiver and counts slots: for (IJ)V it must be 1 + 1 + 2 =
      // 4. The byte after it must be zero.
      int count = code[pc + 3];
      int slots = 1;
      for (VType t : ret_type_args) slots += wide(t) ? 2 : 1;
      if (count != slots || code[pc + 4] != 0)
        return fail(pc, "Inconsistent args count operand in invokeinterface", "Wrong args count %d", count);
    }
    if (!pop_arguments(pc, f, ret_type_args)) return false;
    if (op == INVOKESTATIC) return push_return(pc, f, sig);
    VType owner = vt_ref(cls);
    if (f.sp < 1) return underflow(pc);
    VType recv = f.stack[f.sp - 1];
    if (op == INVOKESPECIAL && strcmp(name, "<init>") == 0) {
      f.sp--;
      if (recv.tag == VT_UNINIT_THIS) {
        // Inside a constructor, `this` may be initialised by another constructor of the same class
        // or by one of the direct superclass, not by one further up.
        if (cls != cb->name && cls != cb->super_name)
          return fail(pc, "Bad <init> method call", "Type %s is not the current class or its superclass", vt_text(owner).c_str());
        initialize(f, recv, this_type);
      } else if (recv.tag == VT_UNINIT) {
        // The type of an uninitialised object carries the pc of its new instruction, so the class
        // is read again from that instruction's operand. It must be exactly the class whose
        // constructor is called; a superclass will not do.
        int np = static_cast<int>(recv.data);
        VType made = np < len && code[np] == NEW ? class_entry_type(u2(code + np + 1)) : vt(VT_TOP);
        if (made != owner)
          return fail(pc, "Bad <init> method call", "Call to wrong <init> method: %s for %s", vt_text(owner).c_str(),
                      vt_text(made).c_str());
        initialize(f, recv, made);
      } else {
        return bad_stack(pc, f, f.sp, "uninitialized object");
      }
      return true;
    }
    if (op == INVOKESPECIAL) {
      // A superclass method, or one of the current class or of a direct superinterface.
      bool ok = cls == cb->name;
      // The subclass query runs only when the class is not the current one, and the interface loop
      // only when both earlier tests say no.
      if (!ok && !loaded(tq.is_subclass(cb->name, cls, &ok))) return false;
      for (int i = 0; !ok && i < cb->n_interfaces; i++) ok = vm_cp_class_name(cb->constantpool, cb->interfaces[i]) == cls;
      if (!ok)
        return fail(pc, "Bad invokespecial instruction", "current class isn't assignable to reference class.");
      // The receiver is tested against the current class, not the class named in the call: a super
      // call may only be made on an object of the calling class.
      if (!pop(pc, f, this_type)) return false;
      return push_return(pc, f, sig);
    }
    if (op == INVOKEINTERFACE) {
      VType r;
      if (!pop_ref(pc, f, &r)) return false;
      // Whether the object implements the interface is not tested here, as the JVM leaves that to
      // run time; an object whose constructor has not run is still refused.
      if (r.tag == VT_UNINIT || r.tag == VT_UNINIT_THIS) return bad_stack(pc, f, f.sp, vt_text(owner));
      return push_return(pc, f, sig);
    }
    if (!pop(pc, f, owner) || !protected_check(pc, cls, name, sig, true, recv)) return false;
    return push_return(pc, f, sig);
  }

  bool exec_return(int pc, Frame &f, int op) {
    const char *r = vm_return_type(mb->signature);
    size_t n = 0;
    // VT_TOP for void equals none of the return kinds, so an ireturn in a void method fails the
    // comparison below.
    VType want = r[0] == 'V' ? vt(VT_TOP) : vt_of_descriptor(r, &n);
    if (op == RETURN) {
      if (r[0] != 'V') return fail(pc, "Bad return type", "Method expects a return value");
      // The flag is tested rather than local 0, since a constructor may have overwritten local 0
      // without ever calling super().
      if (is_init && f.this_uninit)
        return fail(pc, "Constructor must call super() or this() before return", "Error exists in the bytecode");
      return true;
    }
    static const VTag kinds[] = {VT_INT, VT_LONG, VT_FLOAT, VT_DOUBLE, VT_REF};
    VTag k = kinds[op - IRETURN];
    if (want.tag != k) return fail(pc, "Bad return type", "Method does not expect a return value of this kind");
    if (!pop(pc, f, want)) {
      // Only a type mismatch is renamed; an underflow or a failed load keeps its own report.
      if (category == "Bad type on operand stack") category = "Bad return type";
      return false;
    }
    return true;
  }

  // Runs the instruction at pc on f. *stores is set when it writes a local.
  bool exec(int pc, Frame &f, bool *stores) {
    // The range tests below rely on the opcode numbering, where related instructions are
    // consecutive and typed ones follow the order int, long, float, double, reference. Branch
    // edges are not followed here; the callers get them from targets().
    const uint8_t *ip = code + pc;
    int op = ip[0];
    *stores = false;
    if (op >= ILOAD && op <= ALOAD) return load(pc, f, op - ILOAD, ip[1]);
    // Each kind has four opcodes, for locals 0 to 3: aload_2 is 18 past iload_0, giving kind 18 /
    // 4 = 4 and local 18 % 4 = 2.
    if (op >= ILOAD_0 && op <= ALOAD_3) return load(pc, f, (op - ILOAD_0) / 4, (op - ILOAD_0) % 4);
    if (op >= ISTORE && op <= ASTORE) return *stores = true, store(pc, f, op - ISTORE, ip[1]);
    if (op >= ISTORE_0 && op <= ASTORE_3) return *stores = true, store(pc, f, (op - ISTORE_0) / 4, (op - ISTORE_0) % 4);
    if (op >= POP && op <= SWAP) return shuffle(pc, f, op);
    if (op >= IADD && op <= DREM) {
      // Each operation comes in four types in a row, so the remainder picks the type: ladd is 1
      // past iadd, hence long.
      VType t = kind_type((op - IADD) % 4);
      return pop(pc, f, t) && pop(pc, f, t) && push(pc, f, t);
    }
    if (op >= INEG && op <= DNEG) {
      VType t = kind_type((op - INEG) % 4);
      return pop(pc, f, t) && push(pc, f, t);
    }
    if (op >= ISHL && op <= LUSHR) {
      // Int and long forms alternate. The shift count on top is an int even when a long is
      // shifted.
      VType t = kind_type((op - ISHL) % 2);
      return pop(pc, f, vt(VT_INT)) && pop(pc, f, t) && push(pc, f, t);
    }
    if (op >= IAND && op <= LXOR) {
      VType t = kind_type((op - IAND) % 2);
      return pop(pc, f, t) && pop(pc, f, t) && push(pc, f, t);
    }
    if (op >= I2L && op <= I2S) {
      // Source and target kinds in opcode order from i2l to i2s. The last three narrow an int to
      // byte, char or short, which are still ints on the stack.
      static const int8_t conv[][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 2}, {1, 3}, {2, 0}, {2, 1},
                                       {2, 3}, {3, 0}, {3, 1}, {3, 2}, {0, 0}, {0, 0}, {0, 0}};
      const int8_t *c = conv[op - I2L];
      return pop(pc, f, kind_type(c[0])) && push(pc, f, kind_type(c[1]));
    }
    if (op >= IFEQ && op <= IFLE) return pop(pc, f, vt(VT_INT));
    if (op >= IF_ICMPEQ && op <= IF_ICMPLE) return pop(pc, f, vt(VT_INT)) && pop(pc, f, vt(VT_INT));
    if (op >= IRETURN && op <= RETURN) return exec_return(pc, f, op);
    VType r, a;
    switch (op) {
      case NOP: case GOTO: case GOTO_W: return true;
      case ACONST_NULL: return push(pc, f, vt(VT_NULL));
      case ICONST_M1: case ICONST_0: case ICONST_1: case ICONST_2: case ICONST_3: case ICONST_4: case ICONST_5:
      case BIPUSH: case SIPUSH:
        return push(pc, f, vt(VT_INT));
      case LCONST_0: case LCONST_1: return push(pc, f, vt(VT_LONG));
      case FCONST_0: case FCONST_1: case FCONST_2: return push(pc, f, vt(VT_FLOAT));
      case DCONST_0: case DCONST_1: return push(pc, f, vt(VT_DOUBLE));
      case LDC: case LDC_W: {
        int idx = op == LDC ? ip[1] : u2(ip + 1);
        switch (cp_tag(idx)) {
          case CONSTANT_Integer: return push(pc, f, vt(VT_INT));
          case CONSTANT_Float: return push(pc, f, vt(VT_FLOAT));
          case CONSTANT_String: return push(pc, f, t_string());
          case CONSTANT_Class:
            // An entry kind that is newer than the class file version breaks out of the switch and
            // ends in the failure below.
            if (major >= 49) return push(pc, f, t_class());
            break;
          case 15:
            if (major >= 51) return push(pc, f, vt_ref(vm_symbol("java/lang/invoke/MethodHandle")));
            break;
          case 16:
            if (major >= 51) return push(pc, f, vt_ref(vm_symbol("java/lang/invoke/MethodType")));
            break;
          default: break;
        }
        return fail(pc, "Illegal type in constant pool", "Bad ldc operand %d", idx);
      }
      case LDC2_W: {
        int t = cp_tag(u2(ip + 1));
        if (t == CONSTANT_Long) return push(pc, f, vt(VT_LONG));
        if (t == CONSTANT_Double) return push(pc, f, vt(VT_DOUBLE));
        return fail(pc, "Illegal type in constant pool", "Bad ldc2_w operand");
      }
      case IALOAD: case LALOAD: case FALOAD: case DALOAD: case AALOAD: case BALOAD: case CALOAD: case SALOAD: {
        if (!pop(pc, f, vt(VT_INT)) || !pop_array(pc, f, &a)) return false;
        // One letter per opcode in order, with L for the reference form.
        static const char elem[] = "IJFDLBCS";
        char e = elem[op - IALOAD];
        // The element of a null array: null for aaload, the instruction's own type otherwise.
        if (a.tag == VT_NULL) return push(pc, f, e == 'L' ? vt(VT_NULL) : elem_type(e));
        char c = vt_name(a)[1];
        bool ok = e == 'L' ? (c == 'L' || c == '[') : e == 'B' ? (c == 'B' || c == 'Z') : c == e;
        if (!ok) return fail(pc, "Bad type on operand stack", "Type %s (current frame, stack[%d]) is not assignable to an array of %s",
                             vt_text(a).c_str(), f.sp, opcode_names[op]);
        size_t n = 0;
        return push(pc, f, vt_of_descriptor(vt_name(a) + 1, &n));
      }
      case IASTORE: case LASTORE: case FASTORE: case DASTORE: case AASTORE: case BASTORE: case CASTORE: case SASTORE: {
        static const char elem[] = "IJFDLBCS";
        char e = elem[op - IASTORE];
        if (e == 'L') {
          // Any object is accepted as the element. Whether it fits the array's element class is
          // checked at run time, when a mismatch throws ArrayStoreException.
          if (!pop(pc, f, t_object())) return false;
        } else if (!pop(pc, f, elem_type(e))) {
          return false;
        }
        if (!pop(pc, f, vt(VT_INT)) || !pop_array(pc, f, &a)) return false;
        if (a.tag == VT_NULL) return true;
        char c = vt_name(a)[1];
        bool ok = e == 'L' ? (c == 'L' || c == '[') : e == 'B' ? (c == 'B' || c == 'Z') : c == e;
        if (!ok) return fail(pc, "Bad type on operand stack", "Type %s (current frame, stack[%d]) is not assignable to an array of %s",
                             vt_text(a).c_str(), f.sp, opcode_names[op]);
        return true;
      }
      case IINC:
        *stores = true;
        if (!local_range(pc, ip[1], 1)) return false;
        if (f.locals[ip[1]].tag != VT_INT) return bad_local(pc, f, ip[1], vt(VT_INT));
        return true;
      case LCMP: return pop(pc, f, vt(VT_LONG)) && pop(pc, f, vt(VT_LONG)) && push(pc, f, vt(VT_INT));
      case FCMPL: case FCMPG: return pop(pc, f, vt(VT_FLOAT)) && pop(pc, f, vt(VT_FLOAT)) && push(pc, f, vt(VT_INT));
      case DCMPL: case DCMPG: return pop(pc, f, vt(VT_DOUBLE)) && pop(pc, f, vt(VT_DOUBLE)) && push(pc, f, vt(VT_INT));
      case IF_ACMPEQ: case IF_ACMPNE: return pop_ref(pc, f, &r) && pop_ref(pc, f, &r);
      case IFNULL: case IFNONNULL: return pop_ref(pc, f, &r);
      case JSR: case JSR_W:
        if (checking) return fail(pc, "Bad instruction", "jsr and ret are not allowed in class files of version 50 and later");
        // The data is the subroutine's entry, not the address to return to: a jsr at 10 with
        // offset 20 pushes 30. That lets a ret tell which subroutine it is ending, while the
        // return points come from the recorded call sites.
        return push(pc, f, vt(VT_RETADDR, static_cast<uint32_t>(pc + (op == JSR ? s2(ip + 1) : s4(ip + 1)))));
      case RET: return ret_local(pc, f, ip[1]);
      case TABLESWITCH: case LOOKUPSWITCH: return pop(pc, f, vt(VT_INT));
      case GETSTATIC: case PUTSTATIC: case GETFIELD: case PUTFIELD: return exec_field(pc, f, op);
      case INVOKEVIRTUAL: case INVOKESPECIAL: case INVOKESTATIC: case INVOKEINTERFACE: case INVOKEDYNAMIC:
        return exec_invoke(pc, f, op);
      case NEW: {
        VType c = class_entry_type(u2(ip + 1));
        if (c.tag != VT_REF || vt_name(c)[0] == '[') return fail(pc, "Illegal type in constant pool", "Bad new operand");
        // Tying the type to the pc keeps objects of two different new instructions apart and lets
        // initialize() find all copies of one object.
        VType u = vt(VT_UNINIT, static_cast<uint32_t>(pc));
        // In a loop the same new can run again while an older object from it is still around. Both
        // would have the same type, and one constructor call would mark both as initialised, so an
        // old one on the stack is refused and old ones in locals are forgotten.
        for (int i = 0; i < f.sp; i++)
          if (f.stack[i] == u) return fail(pc, "Bad type on operand stack", "Uninitialized object of this new already on the stack");
        for (int i = 0; i < max_locals; i++)
          if (f.locals[i] == u) set_local(f, i, vt(VT_TOP));
        return push(pc, f, u);
      }
      case NEWARRAY: {
        static const char *const names[] = {"[Z", "[C", "[F", "[D", "[B", "[S", "[I", "[J"};
        // The bounds keep the index below inside the table, whose order is that of the type codes
        // from T_BOOLEAN to T_LONG.
        if (ip[1] < T_BOOLEAN || ip[1] > T_LONG) return fail(pc, "Illegal newarray type", "Bad newarray type %d", ip[1]);
        return pop(pc, f, vt(VT_INT)) && push(pc, f, vt_ref(vm_symbol(names[ip[1] - T_BOOLEAN])));
      }
      case ANEWARRAY: {
        VType c = class_entry_type(u2(ip + 1));
        if (c.tag != VT_REF) return fail(pc, "Illegal type in constant pool", "Bad anewarray operand");
        const char *n = vt_name(c);
        std::string arr = n[0] == '[' ? std::string("[") + n : std::string("[L") + n + ";";
        if (arr.size() > 1 && vm_parse_field_type(arr.c_str(), false) != arr.size())
          return fail(pc, "Illegal type in constant pool", "Array with too many dimensions");
        return pop(pc, f, vt(VT_INT)) && push(pc, f, vt_ref(vm_symbol(arr.c_str())));
      }
      case MULTIANEWARRAY: {
        VType c = class_entry_type(u2(ip + 1));
        int dims = ip[3];
        const char *n = c.tag == VT_REF ? vt_name(c) : "";
        int d = 0;
        while (n[d] == '[') d++;
        if (dims < 1 || d < dims) return fail(pc, "Illegal dimension in multianewarray", "Bad dimensions");
        for (int i = 0; i < dims; i++)
          if (!pop(pc, f, vt(VT_INT))) return false;
        return push(pc, f, c);
      }
      case ARRAYLENGTH: return pop_array(pc, f, &a) && push(pc, f, vt(VT_INT));
      case ATHROW:
        if (!pop(pc, f, t_throwable())) return false;
        return true;
      case CHECKCAST: case INSTANCEOF: {
        VType c = class_entry_type(u2(ip + 1));
        if (c.tag != VT_REF) return fail(pc, "Illegal type in constant pool", "Bad class operand");
        if (!pop(pc, f, t_object())) return false;
        // checkcast gives the new type without comparing it to the old one, since the test itself
        // happens at run time.
        return push(pc, f, op == CHECKCAST ? c : vt(VT_INT));
      }
      case MONITORENTER: case MONITOREXIT: return pop_ref(pc, f, &r);
      case WIDE: {
        // The wide form has a two-byte local index. compute_lengths accepts any second byte, so
        // unknown ones are refused at the end of this case.
        int w = ip[1], i = u2(ip + 2);
        if (w >= ILOAD && w <= ALOAD) return load(pc, f, w - ILOAD, i);
        if (w >= ISTORE && w <= ASTORE) return *stores = true, store(pc, f, w - ISTORE, i);
        if (w == IINC) {
          *stores = true;
          if (!local_range(pc, i, 1)) return false;
          if (f.locals[i].tag != VT_INT) return bad_local(pc, f, i, vt(VT_INT));
          return true;
        }
        if (w == RET) return ret_local(pc, f, i);
        return fail(pc, "Bad instruction", "Bad wide instruction");
      }
      default:
        return fail(pc, "Bad instruction", "Bad instruction %d", op);
    }
  }

  bool ret_local(int pc, Frame &f, int i) {
    if (checking) return fail(pc, "Bad instruction", "jsr and ret are not allowed in class files of version 50 and later");
    if (!local_range(pc, i, 1)) return false;
    if (f.locals[i].tag != VT_RETADDR) return bad_local(pc, f, i, vt(VT_RETADDR));
    return true;
  }

  // ---- control flow
  int length_at(int pc) const { return pc >= 0 && pc < len ? insn_len[pc] : 0; }
  // Branch and switch targets of the instruction at pc (jsr and ret excluded); *falls: whether
  // it may continue with the next instruction.
  void targets(int pc, std::vector<int> &out, bool *falls) {
    // Reads operands without bounds tests, so compute_lengths must have accepted the code first.
    // The targets are returned as found; valid_target judges them later.
    const uint8_t *ip = code + pc;
    int op = ip[0];
    out.clear();
    *falls = true;
    if ((op >= IFEQ && op <= IF_ACMPNE) || op == IFNULL || op == IFNONNULL) {
      out.push_back(pc + s2(ip + 1));
    } else if (op == GOTO || op == GOTO_W) {
      out.push_back(pc + (op == GOTO ? s2(ip + 1) : s4(ip + 1)));
      *falls = false;
    } else if (op == TABLESWITCH || op == LOOKUPSWITCH) {
      // Switch operands start at the next multiple of 4 after the opcode: for pc 5 and for pc 7
      // alike that is 8, and for pc 8 it is 12.
      int p = (pc + 4) & ~3;
      out.push_back(pc + s4(code + p));
      if (op == TABLESWITCH) {
        // Computed in 64 bits because high minus low can exceed the range of an int.
        int64_t count = static_cast<int64_t>(s4(code + p + 8)) - s4(code + p + 4) + 1;
        for (int64_t i = 0; i < count; i++) out.push_back(pc + s4(code + p + 12 + 4 * i));
      } else {
        int n = s4(code + p + 4);
        // Each entry is a match value followed by an offset, eight bytes together, so offsets
        // begin at p + 12.
        for (int i = 0; i < n; i++) out.push_back(pc + s4(code + p + 12 + 8 * i));
      }
      *falls = false;
    } else if ((op >= IRETURN && op <= RETURN) || op == ATHROW || op == RET || op == JSR || op == JSR_W ||
               (op == WIDE && ip[1] == RET)) {
      *falls = false;
    }
  }
  bool valid_target(int from, int t) {
    // The length is 0 in the middle of an instruction, so a jump into operands is caught as well.
    if (t < 0 || t >= len || !insn_len[t]) return fail(from, "Illegal target of jump or branch", "Illegal target %d", t);
    return true;
  }

  // ---- frames of the StackMapTable
  bool frame_assignable(int pc, const Frame &from, const Frame &to, const char *cat) {
    if (from.sp != to.sp) return fail(pc, cat, "Current frame's stack size doesn't match stackmap.");
    bool ok = false;
    for (int i = 0; i < from.sp; i++) {
      if (!assignable(from.stack[i], to.stack[i], &ok)) return false;
      if (!ok)
        return fail(pc, cat, "Type %s (current frame, stack[%d]) is not assignable to %s (stack map, stack[%d])",
                    vt_text(from.stack[i]).c_str(), i, vt_text(to.stack[i]).c_str(), i);
    }
    if (!locals_assignable(pc, from, to, cat)) return false;
    return true;
  }
  bool locals_assignable(int pc, const Frame &from, const Frame &to, const char *cat) {
    bool ok = false;
    for (int i = 0; i < max_locals; i++) {
      // VT_TOP in the map means the local is unusable from there on, so whatever it holds may be
      // dropped. Equal types skip the query, which could load a class.
      if (to.locals[i].tag == VT_TOP || from.locals[i] == to.locals[i]) continue;
      if (!assignable(from.locals[i], to.locals[i], &ok)) return false;
      if (!ok)
        return fail(pc, cat, "Type %s (current frame, locals[%d]) is not assignable to %s (stack map, locals[%d])",
                    vt_text(from.locals[i]).c_str(), i, vt_text(to.locals[i]).c_str(), i);
    }
    // A path on which super() has not run may not enter a frame that claims it has, even when
    // `this` is no longer in any local.
    if (from.this_uninit && !to.this_uninit) return fail(pc, cat, "Current frame's flags are not assignable to stack map frame's.");
    return true;
  }

  bool map_type(const uint8_t *&p, const uint8_t *end, VType *t) {
    // p moves past what has been read, so the caller continues with the next entry. False means
    // truncated data or an entry that makes no sense.
    if (p >= end) return false;
    int tag = *p++;
    // These numbers come from the class file format, and their order differs from the kinds used
    // above: here double comes before long.
    switch (tag) {
      case 0: *t = vt(VT_TOP); return true;
      case 1: *t = vt(VT_INT); return true;
      case 2: *t = vt(VT_FLOAT); return true;
      case 3: *t = vt(VT_DOUBLE); return true;
      case 4: *t = vt(VT_LONG); return true;
      case 5: *t = vt(VT_NULL); return true;
      case 6: *t = vt(VT_UNINIT_THIS); return true;
      case 7: {
        if (end - p < 2) return false;
        *t = class_entry_type(u2(p));
        p += 2;
        // An index that is not a Class entry came back as VT_TOP and is refused here.
        return t->tag == VT_REF;
      }
      case 8: {
        if (end - p < 2) return false;
        int off = u2(p);
        p += 2;
        // An uninitialised object must point to a new instruction, since exec_invoke later reads
        // the class from it.
        if (off >= len || !insn_len[off] || code[off] != NEW) return false;
        *t = vt(VT_UNINIT, static_cast<uint32_t>(off));
        return true;
      }
      default: return false;
    }
  }
  // Expands a list of types (long and double as one entry) into slots; false if they do not fit.
  bool expand(const std::vector<VType> &list, std::vector<VType> &slots, int limit, int *used) {
    int n = 0;
    for (VType t : list) {
      // slots must have room for limit entries. An int followed by a long fills three slots, sets
      // *used to 3, and the rest become VT_TOP.
      if (n + (wide(t) ? 2 : 1) > limit) return false;
      slots[n++] = t;
      if (wide(t)) slots[n++] = second(t);
    }
    for (int i = n; i < static_cast<int>(slots.size()); i++) slots[i] = vt(VT_TOP);
    *used = n;
    return true;
  }
  // A StackMapTable that cannot be read is a format error (ClassFormatError, as the JVM throws
  // it); a readable one whose frames do not fit the code is a VerifyError.
  bool bad_map(const char *what) {
    // Set only when this failure will be the recorded one, so that the flag and the reason agree.
    // It also keeps verify_method from falling back to inference.
    if (err_pc < 0 && !load_failed) format_error = true;
    return fail(0, "StackMapTable format error", "%s", what);
  }
  bool parse_stack_map(const uint8_t *p, uint32_t n, const std::vector<VType> &initial_list) {
    const uint8_t *end = p + n;
    if (n < 2) return bad_map("bad table");
    int count = u2(p);
    p += 2;
    // Frames describe changes to the previous frame, so the locals are carried along in list,
    // starting from the method's arguments. They stay unexpanded because the table adds and
    // removes whole values, not slots.
    std::vector<VType> list = initial_list, stack_list;
    // Makes the first offset equal to its delta, while later ones add one more: deltas 5 and 3
    // give offsets 5 and 9. Offsets therefore strictly increase, and two frames can never share
    // one.
    int prev = -1;
    // Checked before memory is reserved, because a small table could otherwise ask for very large
    // frames.
    if (static_cast<size_t>(count) * static_cast<size_t>(max_locals + max_stack) > MAX_FRAME_SLOTS)
      return fail(0, "Method too complex to verify", "Too many stack map frames for its locals and stack");
    maps.reserve(static_cast<size_t>(count));
    for (int k = 0; k < count; k++) {
      if (p >= end) return bad_map("bad table");
      int ft = *p++;
      int delta;
      stack_list.clear();
      VType t;
      if (ft < 64) {
        delta = ft;
      } else if (ft < 128) {
        delta = ft - 64;
        if (!map_type(p, end, &t)) return bad_map("bad verification type");
        stack_list.push_back(t);
      } else if (ft < 247) {
        return bad_map("reserved frame type");
      } else {
        if (end - p < 2) return bad_map("bad table");
        delta = u2(p);
        p += 2;
        if (ft == 247) {
          if (!map_type(p, end, &t)) return bad_map("bad verification type");
          stack_list.push_back(t);
        } else if (ft < 251) {
          // Types 248, 249 and 250 remove 3, 2 and 1 values. A long counts as one value although
          // it fills two slots.
          size_t chop = static_cast<size_t>(251 - ft);
          if (chop > list.size()) return bad_map("chop frame removes more locals than there are");
          list.resize(list.size() - chop);
        } else if (ft < 255) {
          // Types 252 to 254 append 1 to 3 locals; 251 adds none and only carries a longer delta.
          for (int i = 0; i < ft - 251; i++) {
            if (!map_type(p, end, &t)) return bad_map("bad verification type");
            list.push_back(t);
          }
        } else {
          if (end - p < 2) return bad_map("bad table");
          int nl = u2(p);
          p += 2;
          // A full frame starts over and ignores the locals carried so far.
          list.clear();
          for (int i = 0; i < nl; i++) {
            if (!map_type(p, end, &t)) return bad_map("bad verification type");
            list.push_back(t);
          }
          if (end - p < 2) return bad_map("bad table");
          int ns = u2(p);
          p += 2;
          for (int i = 0; i < ns; i++) {
            if (!map_type(p, end, &t)) return bad_map("bad verification type");
            stack_list.push_back(t);
          }
        }
      }
      int offset = prev + delta + 1;
      // Reported through fail() and not bad_map(), so a version 50 class may still go on to
      // inference.
      if (offset >= len || !insn_len[offset]) return fail(0, "StackMapTable error", "bad offset");
      prev = offset;
      maps.emplace_back();
      Frame &f = maps.back();
      f.locals.resize(static_cast<size_t>(max_locals));
      f.stack.resize(static_cast<size_t>(max_stack));
      int used = 0;
      if (!expand(list, f.locals, max_locals, &used)) return bad_map("local variable table overflow");
      if (!expand(stack_list, f.stack, max_stack, &f.sp)) return bad_map("operand stack overflow");
      // The table has no flags of its own, so an uninitialised `this` among the locals is what
      // sets the flag.
      for (int i = 0; i < used; i++)
        if (f.locals[i].tag == VT_UNINIT_THIS) f.this_uninit = true;
      map_at[offset] = static_cast<int>(maps.size()) - 1;
    }
    // Bytes left over after the last frame make the attribute invalid too.
    if (p != end) return bad_map("wrong attribute size");
    return true;
  }

  // ---- set-up
  bool initial_frame(Frame &f, std::vector<VType> &list) {
    f.locals.assign(static_cast<size_t>(max_locals), vt(VT_TOP));
    f.stack.assign(static_cast<size_t>(max_stack), vt(VT_TOP));
    f.sp = 0;
    f.this_uninit = false;
    f.subs.clear();
    list.clear();
    // Returns the entry types twice: as slots in f, and unexpanded in list, which parse_stack_map
    // takes as the starting point of its first frame.
    if (!(mb->access & ACC_STATIC)) {
      VType t = is_init ? vt(VT_UNINIT_THIS) : this_type;
      f.this_uninit = is_init;
      list.push_back(t);
    }
    if (!arguments(0, mb->signature, ret_type_args)) return false;
    list.insert(list.end(), ret_type_args.begin(), ret_type_args.end());
    int used = 0;
    if (!expand(list, f.locals, max_locals, &used))
      return fail(0, "Local variable table overflow", "Arguments can't fit into locals");
    return true;
  }

  bool compute_lengths() {
    insn_len.assign(static_cast<size_t>(len), 0);
    for (int pc = 0; pc < len;) {
      int op = code[pc];
      int n = vm_opcode_length[op];
      if (op == TABLESWITCH || op == LOOKUPSWITCH) {
        int p = (pc + 4) & ~3;
        if (p + 12 > len) return fail(pc, "Bad instruction", "Truncated switch");
        // Worked out in 64 bits so that extreme bounds cannot wrap around. A tableswitch at 5 with
        // cases 1 to 3 has p = 8, ends at 8 + 12 + 3 * 4 = 32 and is 27 bytes long.
        int64_t end = op == TABLESWITCH
                          ? p + 12 + 4 * (static_cast<int64_t>(s4(code + p + 8)) - s4(code + p + 4) + 1)
                          : p + 8 + 8 * static_cast<int64_t>(s4(code + p + 4));
        if (end > len || end <= p) return fail(pc, "Bad instruction", "Truncated switch");
        n = static_cast<int>(end - pc);
      } else if (op == WIDE) {
        int w = pc + 1 < len ? code[pc + 1] : 0;
        // wide iinc has a two-byte index and a two-byte constant; the other wide forms have only
        // the index.
        n = w == IINC ? 6 : 4;
      }
      // A length of 0 would keep this loop and the later walks on the same instruction for ever.
      if (n <= 0 || pc + n > len) return fail(pc, "Bad instruction", "Bad instruction");
      if (op == JSR || op == JSR_W || op == RET || (op == WIDE && code[pc + 1] == RET)) has_jsr = true;
      insn_len[pc] = n;
      pc += n;
    }
    return true;
  }

  bool check_catch_types() {
    catch_types.clear();
    VType throwable = t_throwable();
    for (int i = 0; i < mb->exception_table_length; i++) {
      const ExceptionEntry &x = mb->exception_table[i];
      // Type 0 means that the handler catches everything. The list stays parallel to the exception
      // table, so both passes index it by entry number.
      VType c = x.catch_type ? class_entry_type(x.catch_type) : throwable;
      bool ok = false;
      if (c.tag != VT_REF) return fail(x.handler_pc, "Bad exception handler", "Bad catch type");
      if (!assignable(c, throwable, &ok)) return false;
      if (!ok)
        return fail(x.handler_pc, "Catch type is not a subclass of Throwable in exception handler",
                    "Catch type %s is not a subclass of Throwable", vt_text(c).c_str());
      catch_types.push_back(c);
    }
    return true;
  }

  // ---- type checking
  bool check_handlers(int pc, const Frame &f) {
    for (int i = 0; i < mb->exception_table_length; i++) {
      const ExceptionEntry &x = mb->exception_table[i];
      // The range includes start_pc and excludes end_pc.
      if (pc < x.start_pc || pc >= x.end_pc) continue;
      int m = x.handler_pc < len ? map_at[x.handler_pc] : -1;
      if (m < 0) return fail(pc, "Expecting a stackmap frame at branch target", "Expected stackmap frame at exception handler %d", x.handler_pc);
      const Frame &h = maps[static_cast<size_t>(m)];
      const char *cat = "Stack map does not match the one at exception handler";
      bool ok = false;
      if (h.sp != 1) return fail(pc, cat, "Exception handler's stack map must hold one item");
      if (!assignable(catch_types[static_cast<size_t>(i)], h.stack[0], &ok)) return false;
      if (!ok)
        return fail(pc, cat, "Type %s (current frame, stack[0]) is not assignable to %s (stack map, stack[0])",
                    vt_text(catch_types[static_cast<size_t>(i)]).c_str(), vt_text(h.stack[0]).c_str());
      // Only the locals carry over. The operand stack is thrown away when an exception is caught,
      // and the handler starts with just the exception on it.
      if (!locals_assignable(pc, f, h, cat)) return false;
    }
    return true;
  }

  bool check_target(int pc, const Frame &f, int t) {
    if (!valid_target(pc, t)) return false;
    if (map_at[t] < 0) return fail(pc, "Expecting a stackmap frame at branch target", "Expected stackmap frame at this location.");
    return frame_assignable(pc, f, maps[static_cast<size_t>(map_at[t])], "Inconsistent stackmap frames at branch target");
  }

  bool type_check(const uint8_t *stack_map, const std::vector<VType> &initial_list, const Frame &initial) {
    map_at.assign(static_cast<size_t>(len), -1);
    maps.clear();
    // The attribute data starts with its four-byte length. Without a table the code still passes
    // if no instruction needs a frame.
    if (stack_map && !parse_stack_map(stack_map + 4, static_cast<uint32_t>(s4(stack_map)), initial_list)) return false;
    Frame f = initial;
    bool falls = true;
    std::vector<int> ts;
    for (int pc = 0; pc < len; pc += insn_len[pc]) {
      if (map_at[pc] >= 0) {
        const Frame &m = maps[static_cast<size_t>(map_at[pc])];
        if (falls && !frame_assignable(pc, f, m, "Inconsistent stackmap frames at branch target")) return false;
        // From here on the declared frame counts, not the computed one. This is why one pass is
        // enough: code after this point depends only on what the map promises.
        f = m;
      } else if (!falls) {
        // After a goto, return, throw or switch nothing flows into the next instruction, so its
        // types can only come from the map.
        return fail(pc, "Expecting a stackmap frame at branch target", "Expected stackmap frame at this location.");
      }
      // The handlers of a store are checked against the frame before it (the stored value never
      // reaches them); those of every other instruction against the frame after it, with the
      // flags from before (a constructor that fails leaves `this` uninitialised), as the JVM does.
      int op = code[pc];
      // The opcodes from istore to astore_3 are one unbroken run, ending just before the array
      // stores.
      bool store = (op >= ISTORE && op <= ASTORE_3) || (op == WIDE && code[pc + 1] >= ISTORE && code[pc + 1] <= ASTORE);
      if (store && !check_handlers(pc, f)) return false;
      bool uninit_before = f.this_uninit, stores = false;
      if (!exec(pc, f, &stores)) return false;
      if (!store) {
        bool uninit_after = f.this_uninit;
        // After the call to super() the flag is clear, but an exception thrown by that very call
        // reaches the handler with `this` uninitialised, so the handlers see the old value.
        f.this_uninit = uninit_before || uninit_after;
        bool ok = check_handlers(pc, f);
        f.this_uninit = uninit_after;
        if (!ok) return false;
      }
      // Targets are compared after exec, with the condition or switch key already popped.
      targets(pc, ts, &falls);
      for (int t : ts)
        if (!check_target(pc, f, t)) return false;
    }
    if (falls) return fail(len - 1, "Control flow falls through code end", "Control flow falls through code end");
    return true;
  }

  // ---- inference
  bool merge_type(VType a, VType b, VType *out) {
    if (a == b) {
      *out = a;
      return true;
    }
    // Only references and null have a common supertype to look for. Different primitives,
    // uninitialised objects and return addresses have nothing in common and become unusable.
    if ((a.tag == VT_REF || a.tag == VT_NULL) && (b.tag == VT_REF || b.tag == VT_NULL)) return loaded(tq.merge(a, b, out));
    *out = vt(VT_TOP);
    return true;
  }
  // Merges f into the state at leader t (the first path to reach it sets it).
  bool merge_into(int from, int t, const Frame &f) {
    if (!valid_target(from, t)) return false;
    int s = leader[t];
    // infer() marks the targets it finds before running, and states has room for those only.
    if (s < 0) return fail(from, "Illegal target of jump or branch", "Not a block start");
    Frame &d = states[static_cast<size_t>(s)];
    if (!has_state[s]) {
      d = f;
      has_state[s] = 1;
    } else {
      if (d.sp != f.sp) return fail(from, "Inconsistent stack height", "Inconsistent stack height %d != %d", d.sp, f.sp);
      bool changed = false;
      VType m;
      for (int i = 0; i < max_locals; i++) {
        // VT_TOP is the end of the line for a local: merging anything more into it changes
        // nothing.
        if (d.locals[i] == f.locals[i] || d.locals[i].tag == VT_TOP) continue;
        if (!merge_type(d.locals[i], f.locals[i], &m)) return false;
        if (m != d.locals[i]) {
          d.locals[i] = m;
          changed = true;
        }
      }
      for (int i = 0; i < f.sp; i++) {
        if (d.stack[i] == f.stack[i]) continue;
        if (!merge_type(d.stack[i], f.stack[i], &m)) return false;
        // An unusable local is harmless until it is read, but an unusable stack slot is refused at
        // once.
        if (m.tag == VT_TOP) return fail(from, "Mismatched stack types", "Type %s and %s merge at %d (stack[%d])",
                                         vt_text(d.stack[i]).c_str(), vt_text(f.stack[i]).c_str(), t, i);
        if (m != d.stack[i]) {
          d.stack[i] = m;
          changed = true;
        }
      }
      // Uninitialised on one path means uninitialised at the join.
      if (f.this_uninit && !d.this_uninit) {
        d.this_uninit = true;
        changed = true;
      }
      for (const Sub &fs : f.subs) {
        // The subroutines of both paths are kept, and a local marked on either path stays marked.
        auto it = std::find_if(d.subs.begin(), d.subs.end(), [&](const Sub &x) { return x.entry == fs.entry; });
        if (it == d.subs.end()) {
          d.subs.push_back(fs);
          changed = true;
          continue;
        }
        for (size_t w = 0; w < fs.bits.size(); w++)
          if ((it->bits[w] | fs.bits[w]) != it->bits[w]) {
            it->bits[w] |= fs.bits[w];
            changed = true;
          }
      }
      // Queueing a block again only after a change is what lets the work list run empty.
      if (!changed) return true;
    }
    // A block still waiting needs no second entry, as it will start from the updated state.
    if (!queued[s]) {
      queued[s] = 1;
      work.push_back(t);
    }
    return true;
  }

  bool merge_handlers(int pc, const Frame &f) {
    for (int i = 0; i < mb->exception_table_length; i++) {
      const ExceptionEntry &x = mb->exception_table[i];
      if (pc < x.start_pc || pc >= x.end_pc) continue;
      scratch.locals = f.locals;
      scratch.stack.assign(static_cast<size_t>(max_stack), vt(VT_TOP));
      if (max_stack < 1) return fail(pc, "Operand stack overflow", "Exception handler needs a stack slot");
      scratch.stack[0] = catch_types[static_cast<size_t>(i)];
      scratch.sp = 1;
      scratch.this_uninit = f.this_uninit;
      scratch.subs = f.subs;
      // The handler's stack holds only the exception, whatever was on the operand stack at pc.
      if (!merge_into(pc, x.handler_pc, scratch)) return false;
    }
    return true;
  }

  SubroutineFlow &flow_of(int entry) {
    // The reference is good only until a new entry is added, since the vector may then move its
    // elements.
    for (auto &s : subflows)
      if (s.entry == entry) return s;
    subflows.push_back(SubroutineFlow{entry, {}, {}});
    return subflows.back();
  }
  // The frame after a jsr at a call site once the subroutine has returned through ret frame r:
  // the locals the subroutine modified from r, the others from the call site.
  bool merge_return(int site, const Frame &at_site, int ret_pc, const Frame &r, int entry) {
    scratch = r;
    const Sub *s = nullptr;
    for (const Sub &x : r.subs)
      if (x.entry == entry) s = &x;
    for (int i = 0; i < max_locals; i++) {
      // If the ret's frame does not list this subroutine, nothing is known about its changes and
      // all locals count as modified. Taking the others from the call site lets one subroutine
      // serve callers whose locals differ.
      bool modified = !s || (s->bits[static_cast<size_t>(i) / 64] >> (i % 64) & 1);
      scratch.locals[i] = modified ? r.locals[i] : at_site.locals[i];
    }
    scratch.this_uninit = r.this_uninit || at_site.this_uninit;
    // The subroutine is over, so only those the caller was already in remain; the loop below
    // passes its marks on to them, because a change made in a nested subroutine is a change for
    // the outer one as well.
    scratch.subs = at_site.subs;
    for (Sub &x : scratch.subs)
      for (size_t w = 0; w < x.bits.size(); w++) x.bits[w] |= s ? s->bits[w] : ~uint64_t{0};
    return merge_into(ret_pc, site + insn_len[site], scratch);
  }

  bool infer(const Frame &initial) {
    // Blocks start at 0, at branch, switch, handler and subroutine targets and after each jsr.
    leader.assign(static_cast<size_t>(len), -1);
    int nblocks = 0;
    auto mark = [&](int t) {
      if (t >= 0 && t < len && insn_len[t] && leader[t] < 0) leader[t] = nblocks++;
    };
    mark(0);
    std::vector<int> ts;
    bool falls;
    for (int pc = 0; pc < len; pc += insn_len[pc]) {
      // Targets outside the code or inside an instruction are skipped by mark; merge_into reports
      // them if the branch is ever reached.
      targets(pc, ts, &falls);
      for (int t : ts) mark(t);
      int op = code[pc];
      // targets() leaves jsr out, so its entry and the point it returns to are marked here.
      if (op == JSR || op == JSR_W) {
        mark(pc + (op == JSR ? s2(code + pc + 1) : s4(code + pc + 1)));
        mark(pc + insn_len[pc]);
      }
    }
    for (int i = 0; i < mb->exception_table_length; i++) mark(mb->exception_table[i].handler_pc);
    // The limit comes before the states are allocated, as each block keeps a whole frame.
    if (static_cast<size_t>(nblocks) * static_cast<size_t>(max_locals + max_stack) > MAX_FRAME_SLOTS)
      return fail(0, "Method too complex to verify", "Too many blocks for its locals and stack");
    states.assign(static_cast<size_t>(nblocks), Frame{});
    has_state.assign(static_cast<size_t>(nblocks), 0);
    queued.assign(static_cast<size_t>(nblocks), 0);
    work.clear();
    subflows.clear();
    if (!merge_into(0, 0, initial)) return false;
    long steps = 0;
    Frame f;
    while (!work.empty()) {
      int start = work.back();
      work.pop_back();
      // Cleared before the block runs, so that a loop back to its own start can queue it again.
      queued[static_cast<size_t>(leader[start])] = 0;
      // Works on a copy, since merge_into may change the stored state while the block is still
      // running.
      f = states[static_cast<size_t>(leader[start])];
      for (int pc = start;;) {
        if (++steps > MAX_INFERENCE_STEPS) return fail(pc, "Method too complex to verify", "Too many steps");
        // An exception may strike at any covered instruction, so the handler must accept the
        // locals as they are before it.
        if (!merge_handlers(pc, f)) return false;
        Frame before;
        int op = code[pc];
        bool is_ret = op == RET || (op == WIDE && code[pc + 1] == RET);
        if (op == JSR || op == JSR_W) before = f;
        bool stores = false;
        if (!exec(pc, f, &stores)) return false;
        // The next instruction may lie outside the handler's range, in which case its own merge
        // would not pass on the changed local.
        if (stores && !merge_handlers(pc, f)) return false;
        targets(pc, ts, &falls);
        for (int t : ts)
          if (!merge_into(pc, t, f)) return false;
        if (op == JSR || op == JSR_W) {
          int entry = pc + (op == JSR ? s2(code + pc + 1) : s4(code + pc + 1));
          if (!valid_target(pc, entry)) return false;
          // An entry that is already active on this path means the subroutine calls itself, which
          // the return matching cannot represent.
          for (const Sub &s : f.subs)
            if (s.entry == entry) return fail(pc, "Recursive call to jsr entry", "Recursive call to jsr entry %d", entry);
          f.subs.push_back(Sub{entry, std::vector<uint64_t>((static_cast<size_t>(max_locals) + 63) / 64, 0)});
          if (!merge_into(pc, entry, f)) return false;
          SubroutineFlow *sf = &flow_of(entry);
          bool found = false;
          for (auto &site : sf->sites)
            if (site.first == pc) {
              site.second = before;
              found = true;
            }
          if (!found) sf->sites.emplace_back(pc, before);
          std::vector<std::pair<int, Frame>> rets = sf->rets;
          // A call site may be found after the subroutine's ret was already run, so earlier
          // returns are applied to it here. The ret branch below does the opposite for sites that
          // are already known; whichever comes second creates the edge.
          for (auto &r : rets)
            if (!merge_return(pc, before, r.first, r.second, entry)) return false;
        } else if (is_ret) {
          int i = op == RET ? code[pc + 1] : u2(code + pc + 2);
          // exec has just confirmed that the local holds a return address, whose data is the
          // subroutine's entry.
          int entry = static_cast<int>(f.locals[i].data);
          SubroutineFlow *sf = &flow_of(entry);
          bool found = false;
          for (auto &r : sf->rets)
            if (r.first == pc) {
              r.second = f;
              found = true;
            }
          if (!found) sf->rets.emplace_back(pc, f);
          std::vector<std::pair<int, Frame>> sites = sf->sites;
          for (auto &site : sites)
            if (!merge_return(site.first, site.second, pc, f, entry)) return false;
        }
        if (!falls) break;
        int next = pc + insn_len[pc];
        if (next >= len) return fail(pc, "Control flow falls through code end", "Control flow falls through code end");
        // The next block has its own merged state, so this run hands its frame over and stops
        // there.
        if (leader[next] >= 0) {
          if (!merge_into(pc, next, f)) return false;
          break;
        }
        pc = next;
      }
    }
    return true;
  }

  // ---- the method
  bool run(bool type_checking, const uint8_t *stack_map) {
    checking = type_checking;
    err_pc = -1;
    format_error = false;
    category.clear();
    reason.clear();
    // Must come first: the later steps use insn_len to tell instruction starts from operands.
    if (!compute_lengths()) return false;
    Frame initial;
    std::vector<VType> list;
    if (!initial_frame(initial, list)) return false;
    if (!check_catch_types()) return false;
    return checking ? type_check(stack_map, list, initial) : infer(initial);
  }

  std::string message() const {
    char head[1200];
    int pc = err_pc < 0 ? 0 : err_pc;
    // An unreadable table has no instruction to blame, so neither offset nor opcode is printed.
    if (format_error) {
      snprintf(head, sizeof head, "%s: %s in method %s.%s%s", category.c_str(), reason.c_str(), cb->name, mb->name,
               mb->signature);
      return head;
    }
    // A failure's pc can come from an exception table entry, so it is tested against the code
    // length before the byte is read.
    const char *opn = pc < len ? opcode_names[code[pc] <= JSR_W ? code[pc] : 0] : "?";
    if (checking) {
      snprintf(head, sizeof head,
               "%s in method %s.%s%s at offset %d\nException Details:\n  Location:\n    %s.%s%s @%d: %s\n  Reason:\n    %s",
               category.c_str(), cb->name, mb->name, mb->signature, pc, cb->name, mb->name, mb->signature, pc, opn,
               reason.c_str());
    } else {
      snprintf(head, sizeof head, "(class: %s, method: %s signature: %s) %s: %s (at @%d: %s)", cb->name, mb->name,
               mb->signature, category.c_str(), reason.c_str(), pc, opn);
    }
    return head;
  }
};

// Verifies one method; false with the exception pending.
bool verify_method(ExecEnv *ee, ClassBlock *cb, MethodBlock *mb) {
  Verifier v;
  v.ee = ee;
  v.cb = cb;
  v.mb = mb;
  v.tq.ee = ee;
  v.code = mb->code;
  v.len = mb->code_length;
  v.max_locals = mb->nlocals;
  v.max_stack = mb->maxstack;
  v.major = cinfo(cb)->major_version;
  v.cp = cb->constantpool;
  // Object's constructor has no superclass constructor to call, so its `this` counts as
  // initialised from the start.
  v.is_init = strcmp(mb->name, "<init>") == 0 && cb != vm_class_Object;
  v.this_type = vt_ref(cb->name);
  const uint8_t *map = cinfo(cb)->stack_maps ? cinfo(cb)->stack_maps[mb->vm_method_index] : nullptr;
  bool ok;
  // From version 51 on a failed type check is final.
  if (v.major >= 50) {
    ok = v.run(true, map);
    // Version 50 falls back to inference when its frames do not check (not when they cannot be read).
    if (!ok && !v.load_failed && !v.format_error && v.major == 50) ok = v.run(false, nullptr);
  } else {
    ok = v.run(false, nullptr);
  }
  if (ok) return true;
  // The exception from loading is already pending and must not be replaced by a VerifyError.
  if (v.load_failed) return false;
  vm_throw(ee, v.format_error ? "java/lang/ClassFormatError" : "java/lang/VerifyError", v.message().c_str());
  return false;
}

}  // namespace

bool vm_verify_class(ExecEnv *ee, ClassBlock *cb) {
  ClassInfo *ci = cinfo(cb);
  // In remote mode, classes without a loader, which are those of the bootstrap loader, are
  // accepted without being checked.
  if (vm_verify_mode == VM_VERIFY_NONE || (vm_verify_mode == VM_VERIFY_REMOTE && !cb->loader)) return true;
  if (ci->kind != KIND_CLASS || __atomic_load_n(&ci->verified, __ATOMIC_ACQUIRE)) return true;
  // Supertypes come first, and a failure in one of them fails this class too, with that exception
  // pending.
  if (cb->superclass && !vm_verify_class(ee, cb->superclass)) return false;
  for (int i = 0; i < cb->n_interfaces; i++) {
    // The pool entry is used as a class pointer, so the interfaces must have been resolved before
    // this is called.
    auto *ic = reinterpret_cast<ClassBlock *>(cb->constantpool[cb->interfaces[i]]);
    if (!vm_verify_class(ee, ic)) return false;
  }
  for (int i = 0; i < cb->n_methods; i++) {
    MethodBlock *mb = &cb->methods[i];
    // Abstract and native methods have no bytecode to check.
    if (mb->code && !verify_method(ee, cb, mb)) return false;
  }
  // Set only after all methods have passed, so a class that failed is examined again on the next
  // call. Two threads may do the work twice, and both then store the same value.
  __atomic_store_n(&ci->verified, true, __ATOMIC_RELEASE);
  return true;
}
