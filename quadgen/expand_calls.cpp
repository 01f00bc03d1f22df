// Block starts (handler link, prologue, argument copies into locals, monitor entry), monitor exits
// before returns, invocations (receiver check, class check, argument copies, virtual-target loads,
// placeholders) and the inline memory accesses that replace sun/misc/Unsafe calls.
#include <cstring>

#include "host/options.h"
#include "host/vamo.h"
#include "minfo.h"
#include "quadgen/expand.h"
#include "quadgen/expand_calls.h"
#include "quadgen/quad_form.h"
#include "stack_regs.h"
#include "vmrecords.h"

// ---------------------------------------------------------------------------------------------
// The Unsafe table, derived from its three groups of sixteen methods.

namespace {

// Writes the records that surround calls, returns and block starts when the operand stack is
// turned into registers. A block start is counted first and then written: handler link, prologue,
// argument copies, monitor entry. A call gets its checks and table loads, then its argument copies
// from the last word backwards, then the call itself; a call to a known Unsafe method becomes a
// memory access instead, described by a table built at compile time. The walk state carries the
// output cursor and the monitor local, so the first block must be expanded before the returns that
// use that local.
struct unsafe_text {
  char name[16];
  // The longest text, that of the third group's putObject, has 40 characters and fits with its
  // terminator.
  char sig[48];
};

// Value kinds of the methods, by name suffix.
enum vk : uint8_t { VK_BYTE, VK_SHORT, VK_CHAR, VK_INT, VK_LONG, VK_FLOAT, VK_DOUBLE, VK_ADDRESS, VK_BOOLEAN, VK_OBJECT };

struct unsafe_name {
  const char *suffix;
  vk kind;
};
// The order matters: each suffix yields two consecutive rows, put and then get, so eight names
// fill the sixteen rows of a group.
constexpr unsafe_name kGroup1[8] = {{"Byte", VK_BYTE},     {"Short", VK_SHORT}, {"Char", VK_CHAR},
                                    {"Int", VK_INT},       {"Long", VK_LONG},   {"Float", VK_FLOAT},
                                    {"Double", VK_DOUBLE}, {"Address", VK_ADDRESS}};
constexpr unsafe_name kGroup23[8] = {{"Double", VK_DOUBLE}, {"Float", VK_FLOAT},     {"Long", VK_LONG},
                                     {"Int", VK_INT},       {"Char", VK_CHAR},       {"Short", VK_SHORT},
                                     {"Boolean", VK_BOOLEAN}, {"Object", VK_OBJECT}};

constexpr const char *descriptor(vk k) {
  switch (k) {
    case VK_BYTE: return "B";
    case VK_SHORT: return "S";
    case VK_CHAR: return "C";
    case VK_INT: return "I";
    case VK_LONG: case VK_ADDRESS: return "J";
    case VK_FLOAT: return "F";
    case VK_DOUBLE: return "D";
    case VK_BOOLEAN: return "Z";
    default: return "Ljava/lang/Object;";
  }
}

// Leaves n on the terminator, so the next call overwrites it and the pieces join up.
constexpr void append(char *dst, int &n, const char *s) {
  while (*s) dst[n++] = *s++;
  dst[n] = 0;
}

struct unsafe_tables {
  unsafe_text text[UNSAFE_METHODS];
  unsafe_method row[UNSAFE_METHODS];
};

// Row e is 1 + 16 * (g - 1) + m, and row 0 stays empty. Row 20, for example, has g = 2 and m = 3:
// names[1] is Float and m is odd, which gives getFloat with the signature (Ljava/lang/Object;I)F.
constexpr unsafe_tables build_unsafe() {
  unsafe_tables t{};
  int e = 1;
  for (int g = 1; g <= 3; g++) {
    const unsafe_name *names = g == 1 ? kGroup1 : kGroup23;
    for (int m = 0; m < 16; m++) {
      const unsafe_name &nm = names[m / 2];
      const bool load = (m & 1) != 0;
      unsafe_text &x = t.text[e];
      int n = 0;
      append(x.name, n, load ? "get" : "put");
      append(x.name, n, nm.suffix);
      n = 0;
      append(x.sig, n, g == 1 ? "(J" : g == 2 ? "(Ljava/lang/Object;I" : "(Ljava/lang/Object;J");
      if (!load) append(x.sig, n, descriptor(nm.kind));
      append(x.sig, n, ")");
      append(x.sig, n, load ? descriptor(nm.kind) : "V");
      unsafe_method &r = t.row[e];
      const bool fp = nm.kind == VK_FLOAT || nm.kind == VK_DOUBLE;
      const bool wide = nm.kind == VK_LONG || nm.kind == VK_ADDRESS;
      switch (nm.kind) {
        case VK_OBJECT: r.opcode = load ? OPC_AMEMLOAD : OPC_AMEMSTORE; break;
        case VK_LONG: case VK_ADDRESS: r.opcode = load ? OPC_LMEMLOAD : OPC_LMEMSTORE; break;
        case VK_FLOAT: r.opcode = load ? OPC_FMEMLOAD : OPC_FMEMSTORE; break;
        case VK_DOUBLE: r.opcode = load ? OPC_DMEMLOAD : OPC_DMEMSTORE; break;
        default: r.opcode = load ? OPC_IMEMLOAD : OPC_IMEMSTORE; break;
      }
      // Zero means that the opcode alone settles the access; unsafe_access then leaves the target
      // word untouched.
      r.width = nm.kind == VK_INT ? 1 : (nm.kind == VK_BYTE || nm.kind == VK_BOOLEAN) ? 2 : nm.kind == VK_SHORT ? 3
                : nm.kind == VK_CHAR ? 4 : 0;
      const int base = g == 2 ? 0 : -1;  // loads and stores of a float or double value
      // Distance from the integer stack top to the address or offset, a long being named by its
      // lower word. In the first group a load has the long on top, so -1; an int value above it
      // gives -2 and a long value -3. A float or double value lies on the other stack and moves
      // nothing.
      r.a = (int8_t)(load || fp ? base : wide ? base - 2 : base - 1);
      // Distance from the top to the receiver of a load, whose place an integer-class result
      // takes: below two argument words in the first two groups, below three in the third.
      r.b = (int8_t)(g == 3 ? -3 : -2);
      r.fp = fp;
      r.load = load;
      r.object = g != 1;
      r.long_offset = g != 2;
      e++;
    }
  }
  return t;
}

constexpr unsafe_tables kUnsafe = build_unsafe();

// The text pointers are set here because they must point into the static table; inside
// build_unsafe they would point into a local object.
constexpr unsafe_method with_text(int e) {
  unsafe_method r = kUnsafe.row[e];
  r.name = e ? kUnsafe.text[e].name : nullptr;
  r.signature = e ? kUnsafe.text[e].sig : nullptr;
  return r;
}

}  // namespace

const unsafe_method unsafe_methods[UNSAFE_METHODS] = {
#define U(i) with_text(i)
    U(0),  U(1),  U(2),  U(3),  U(4),  U(5),  U(6),  U(7),  U(8),  U(9),  U(10), U(11), U(12), U(13), U(14), U(15), U(16),
    U(17), U(18), U(19), U(20), U(21), U(22), U(23), U(24), U(25), U(26), U(27), U(28), U(29), U(30), U(31), U(32), U(33),
    U(34), U(35), U(36), U(37), U(38), U(39), U(40), U(41), U(42), U(43), U(44), U(45), U(46), U(47), U(48),
#undef U
};

namespace {

bool is_static(const MethodBlock *mb) { return mb && (mb->access & ACC_STATIC); }
bool is_synchronized(const MethodBlock *mb) { return mb && (mb->access & ACC_SYNCHRONIZED); }
// The object a static synchronized method locks: its class block, as the interpreter and the
// native glue lock it (the method block is no object: its word at +8, the lock word's place, is
// the descriptor's address).
uint64_t monitor_of_static(const MethodBlock *mb) { return reinterpret_cast<uint64_t>(mb->clazz); }

uint32_t first_block_id(const minfo *mi) {
  const bbattr *b0 = mi->bbattr[0];
  // Block 0's first successor is where the method's code begins; 1 serves when block 0 is missing
  // or has no successor.
  return b0 && b0->n_succ > 0 ? (uint32_t)b0->succ[0] : 1;
}

bool is_xfer_block(const bbattr *b) { return (b->flags2 & BB2_XFER_BLOCK) != 0; }

// Incoming argument count (receiver included).
uint32_t incoming_args(const MethodBlock *mb) {
  // A long or double counts once, as does an array or class type whatever its length. An instance
  // method with (I[JLjava/lang/String;)V gives 1 + 3 = 4.
  if (!mb || !mb->signature) return 0;
  uint32_t n = is_static(mb) ? 0 : 1;
  const char *s = mb->signature;
  if (*s == '(') s++;
  while (*s && *s != ')') {
    while (*s == '[') s++;
    if (*s == 'L') {
      while (*s && *s != ';') s++;
    }
    if (*s) s++;
    n++;
  }
  return n;
}

// The inlined-method record whose handler range holds the handler of block `id`, or -1.
int handler_supplement(const minfo *mi, uint32_t id) {
  for (uint32_t h = 0; h < mi->n_ehandler; h++) {
    // The first handler entry that names the block decides; later entries for the same block are
    // not looked at.
    if (mi->ehandler[h].handler != id) continue;
    for (uint32_t k = 0; k < mi->n_inlined_method; k++) {
      const inlined_method &m = mi->inlined_methods[k];
      if (m.first >= 0 && (int32_t)h >= m.first && (int32_t)h <= m.last) return (int)k;
    }
    return -1;
  }
  return -1;
}

cattr *local_copy(expand_walk &w, cattr **first, uint8_t opc, uint8_t type, uint32_t local, uint32_t class_pos,
                  uint32_t node_local) {
  cattr *c = new_record(w, first, opc);
  if (!c) return nullptr;
  c->slot[0].kind = (uint16_t)((c->slot[0].kind & 0xff00) | quad_kind(type, QF_REG));
  c->slot[0].reg = (uint16_t)local;
  c->slot[1].kind = (uint16_t)((c->slot[1].kind & 0xff00) | quad_kind(type, QF_ARG));
  // Packs two bytes: position 2 within its register class and local 5 give 0x0205.
  c->slot[1].reg = (uint16_t)((class_pos & 0xff) << 8 | (node_local & 0xff));
  return c;
}

}  // namespace

// Must count exactly what expand_block_start writes, since that function does not ask for room
// itself. A change to one has to be made in the other.
uint32_t block_start_extras(expand_walk &w, bbattr *b) {
  uint32_t n = 0;
  if (b->flags & BB_HANDLER_ENTRY) n++;
  const bool first = b->id == first_block_id(w.mi);
  if (first || is_xfer_block(b)) n++;
  if (first) {
    n += incoming_args(w.mi->mb);
    if (is_synchronized(w.mi->mb)) n++;
  }
  return n;
}

int expand_block_start(expand_walk &w, bbattr *b) {
  minfo *mi = w.mi;
  cattr **first = &b->cattr[0];
  if (b->flags & BB_HANDLER_ENTRY) {
    cattr *l = fresh_record(w, OPC_OBJECTLINK);
    if (!l) return 1;
    // The link changes neither stack, so its tops before and after are those of the block's first
    // attribute.
    cattr_itop_in(l) = cattr_itop_out(l) = cattr_itop_in(*first);
    cattr_ftop_in(l) = cattr_ftop_out(l) = cattr_ftop_in(*first);
    // A handler outside the inlined ranges gives -1, stored as 0xffff.
    l->frame_supplement = (uint16_t)handler_supplement(mi, b->id);
  }
  const bool is_first = b->id == first_block_id(mi);
  if (is_first || is_xfer_block(b)) {
    cattr *p = fresh_record(w, OPC_PROLOG);
    if (!p) return 1;
    if (!is_first) p->subop_h0 = 6;
  }
  if (!is_first) return 0;

  // The local copies are made from the first attribute with its pc, operands, flags and method
  // cleared. The attribute itself keeps them (its operands hold the stack registers of its own
  // code): they are put back once the copies are made.
  cattr *f = *first;
  const cattr kept = *f;
  f->pc = -1;
  for (opnd &s : f->slot) {
    s.kind = 0;
    s.alloc_word = 0;
    s.value = 0;
  }
  f->oflags = f->cflags = 0;
  f->mb = nullptr;
  f->h126 = 0;

  const MethodBlock *mb = mi->mb;
  // `local` counts local slots, while the two positions count arguments per register class. A
  // static (IJFD)V copies to locals 0, 1, 3 and 4 from integer positions 0 and 1 and
  // floating-point positions 0 and 1.
  uint32_t local = 0, int_pos = 0, fp_pos = 0;
  if (!is_static(mb)) {
    if (!local_copy(w, first, OPC_ALOCALCOPY, QT_REF, 0, int_pos++, 0)) return 1;
    local = 1;
  }
  const char *s = mb && mb->signature ? mb->signature : "()V";
  if (*s == '(') s++;
  while (*s && *s != ')') {
    uint8_t opc, type;
    uint32_t words = 1;
    bool fp = false;
    // The type is chosen before the brackets are skipped, so [J is copied as one reference and not
    // as a long.
    switch (*s) {
      case 'J': opc = OPC_LLOCALCOPY; type = QT_LONG; words = 2; break;
      case 'F': opc = OPC_FLOCALCOPY; type = QT_FLOAT; fp = true; break;
      case 'D': opc = OPC_DLOCALCOPY; type = QT_DOUBLE; words = 2; fp = true; break;
      case 'L': case '[': opc = OPC_ALOCALCOPY; type = QT_REF; break;
      default: opc = OPC_ILOCALCOPY; type = QT_INT; break;
    }
    while (*s == '[') s++;
    if (*s == 'L') {
      while (*s && *s != ';') s++;
    }
    if (*s) s++;
    // A float or double parameter whose slot is also an int-class local has its floating-point
    // uses in the split local: the copy must write that one.
    uint32_t d = local;
    // The bound keeps the lookup inside the map for parameters beyond the numbered locals; those
    // use their own slot.
    if (fp && mi->fp_split_map && local < mi->nlocals) d = mi->fp_split_map[local];
    if (!local_copy(w, first, opc, type, d, fp ? fp_pos++ : int_pos++, d)) return 1;
    local += words;
  }
  // Comes after the copies, so the receiver is already in its local when an instance method takes
  // its monitor.
  if (is_synchronized(mb)) {
    cattr *e = new_record(w, first, OPC_SYNCENTER);
    if (!e) return 1;
    const bool st = is_static(mb);
    cattr_set_kind(e, st ? 2 : 1);
    e->target = st ? monitor_of_static(mb) : 0;
    // Kept in the walk state because each SYNCEXIT placed before a return must name the same
    // local.
    w.monitor_local = make_fresh_local(w);
    e->subop_h0 = 0;
    e->subop_h1 = (uint16_t)w.monitor_local;
    if (mi->n_sync > 1) mi->flags &= ~MI_SYNC_SINGLE;
  }
  f->pc = kept.pc;
  for (int k = 0; k < 3; k++) f->slot[k] = kept.slot[k];
  f->oflags = kept.oflags;
  f->cflags = kept.cflags;
  f->mb = kept.mb;
  f->h126 = kept.h126;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Returns and invocations.

namespace {

constexpr uint32_t kTrivialCallee = CA_INVOKE_MILIST;  // word0: the callee may be expanded in place

// Uses the class of the method whose code the block holds, since pool indexes in inlined code
// refer to that class and not to the compiled method's.
uint64_t *constant_pool(const expand_walk &w) {
  MethodBlock *mb = code_method(w);
  return mb && mb->clazz ? mb->clazz->constantpool : nullptr;
}

// The target method block of an invocation, or null when it is not known.
MethodBlock *call_target(const expand_walk &w, const cattr *c) {
  const uint16_t index = c->subop_h0;
  // Index 0 means that the record carries the method block's address directly, so no table is
  // consulted.
  if (index == 0) return reinterpret_cast<MethodBlock *>(c->constant);
  if (c->word0 & CA_UNRESOLVED) return nullptr;
  if (cattr_kind(c) == 5) {
    MethodBlock *mb = code_method(w);
    ClassBlock *super = mb && mb->clazz ? mb->clazz->superclass : nullptr;
    MethodTable *mt = super ? super->methodtable : nullptr;
    // Here the index is a slot in the superclass's method table and not a pool index; a slot past
    // the end counts as an unknown target.
    return mt && index < mt->nslots ? mt->slots[index] : nullptr;
  }
  uint64_t *cp = constant_pool(w);
  return cp ? reinterpret_cast<MethodBlock *>(cp[index]) : nullptr;
}

bool resolved_entry_is_method(const expand_walk &w, const cattr *c) {
  if (c->subop_h0 == 0) return true;
  uint64_t *cp = constant_pool(w);
  if (!cp || !cp[0]) return false;
  // Pool entry 0 holds the address of the tag bytes, one per entry. The tag must be exactly a
  // resolved method reference, so other entry types are refused.
  return reinterpret_cast<const uint8_t *>(cp[0])[c->subop_h0] == (CP_RESOLVED | CONSTANT_Methodref);
}

bool string_call(const MethodBlock *m) {
  if (!m || !m->clazz || !m->name) return false;
  const ClassBlock *cb = m->clazz;
  // The final flag is tested before the names, which spares most classes the string compares.
  if (!(cb->access & ACC_FINAL) || !cb->name) return false;
  if (strcmp(cb->name, "java/lang/String") != 0 && strcmp(cb->name, "java/lang/StringBuffer") != 0) return false;
  if (strcmp(m->name, "<init>") == 0) return m->signature && strcmp(m->signature, "(Ljava/lang/StringBuffer;)V") == 0;
  return strcmp(m->name, "toString") == 0 || strcmp(m->name, "indexOf") == 0;
}

const unsafe_method *find_unsafe(const MethodBlock *m) {
  if (!m || !m->name || !m->signature) return nullptr;
  // NUNSAFECLASS switches the replacement off unless UNSAFECLASS is set as well.
  if (optionsSet[0] && queryOption("NUNSAFECLASS") && !queryOption("UNSAFECLASS")) return nullptr;
  // Name and signature must both match, because getInt, for one, occurs in all three groups. The
  // search stops before row 0, whose texts are null.
  for (int e = UNSAFE_METHODS - 1; e >= 1; e--)
    if (strcmp(unsafe_methods[e].name, m->name) == 0 && strcmp(unsafe_methods[e].signature, m->signature) == 0)
      return &unsafe_methods[e];
  return nullptr;
}

// Replaces the call by a load or store whose address is built in registers above the stack top.
// For getInt(Object, long) with t = 5, the receiver is in 2, the object in 3 and the offset in 4
// and 5; the address is formed in 8 and the result goes to 2.
int unsafe_access(expand_walk &w, cattr **op, const tops &tp, const unsafe_method &u) {
  const int t = tp.t;
  int P = -1;
  // With an object, four records precede the access: null check, base load, offset move and the
  // combination of both. A plain address needs just the move.
  if (room(w, u.object ? 4 : 1)) return 1;
  maintain_maxstack_value_int(w.bb, u.object && u.long_offset ? t + 4 : t + 3, w.mi);
  cattr *r;
  if (u.object) {
    // The object lies directly below its offset. Without an object P stays -1.
    P = t + u.a - 1;
    if (!(r = new_record(w, op, OPC_NULLCHECK))) return 1;
    set_regs(r, P, KEEP, KEEP);
    r->cflags |= CF_NULLCHECK_EXPLICIT;
    if (!(r = new_record(w, op, OPC_BASELOAD))) return 1;
    set_regs(r, P, 0, t + 1);
    if (!(r = new_record(w, op, u.long_offset ? OPC_LMOVE : OPC_I2L))) return 1;
    // An int offset is widened first, so that the combination below works on long operands for
    // both offset types.
    if (!u.long_offset) r->cflags |= CF_FINAL_OPERANDS;
    set_regs(r, t + u.a, KEEP, t + 3);
    if (!(r = new_record(w, op, OPC_EOP2))) return 1;
    r->subop_h0 = 1;
    set_regs(r, t + 1, t + 3, t + 3);
    r->cflags |= CF_FINAL_OPERANDS;
  } else {
    if (!(r = new_record(w, op, OPC_LMOVE))) return 1;
    r->cflags |= CF_FINAL_OPERANDS;
    set_regs(r, t + u.a, KEEP, t + 1);
  }
  // The call record is changed only now because new_record copies from it; an earlier change would
  // have gone into the records before it.
  cattr *c = *op;
  c->word0 = (c->word0 & ~CA_OPCODE_MASK) | u.opcode;
  if (u.width) c->target = u.width;
  if (u.object) c->second = 1;
  set_regs(c, u.object ? t + 3 : t + 1, 0, KEEP);
  // A floating-point result is pushed on its own stack at ft + 1, while other results take the
  // receiver's place.
  if (u.load) c->slot[0].reg = (uint16_t)(u.fp ? tp.ft + 1 : t + u.b);
  c->cflags = (uint16_t)(c->cflags | CF_FINAL_OPERANDS | CF_CONST_OPERAND);
  c->constant = (uint64_t)(int64_t)P;
  place(w, op);
  return 0;
}

int invocation(expand_walk &w, cattr **op, const tops &tp) {
  cattr *c = *op;
  const unsigned kind = cattr_kind(c);
  const uint32_t n = c->subop_h1 & 0xff;
  const bool is_resolved = !(c->word0 & CA_UNRESOLVED);
  MethodBlock *target = call_target(w, c);

  if (kind == 4 && vamo_classSunMiscUnsafe && c->ref == reinterpret_cast<uint64_t>(vamo_classSunMiscUnsafe) &&
      target) {
    if (const unsafe_method *u = find_unsafe(target)) return unsafe_access(w, op, tp, *u);
  }

  // Reached after the Unsafe replacement has returned, so an access expanded in place is not
  // counted as a call.
  w.n_invoke++;
  if (n > w.max_args) w.max_args = n;
  // OPC_ANYINVOKE flushes the whole operand stack: its stack map runs from the top down and its
  // stack tops are -1, so there are no argument positions to copy from; it is placed as it is.
  if (kind == 0 || kind >= 12 || cattr_opcode(c) == OPC_ANYINVOKE) {
    place(w, op);
    return 0;
  }
  // Covers one record per argument word, up to four checks and loads, and the call itself, with
  // some to spare.
  if (room(w, n + 10)) return 1;

  // These records are created ahead of the argument copies because they must run first, but their
  // registers are filled in later, when the walk over the arguments has found the receiver.
  cattr *null_rec = nullptr, *class_rec = nullptr, *mt_rec = nullptr, *mb_rec = nullptr;
  ClassBlock *check_class = nullptr;
  const bool virtual_kinds = kind >= 3 && kind <= 11;
  // An unresolved call tests its receiver only once resolved (the resolver writes the test): a
  // missing class raises NoClassDefFoundError before a null receiver raises NullPointerException.
  if (virtual_kinds && is_resolved && !_Is_Object_Base_Tested(op) &&
      !(null_rec = new_record(w, op, OPC_NULLCHECK)))
    return 1;
  if (is_resolved && target && target->clazz) {
    ClassBlock *cls = target->clazz;
    // The method is looked up in the superclass of the code's own class, so that is the class
    // whose initialisation is tested.
    if (kind == 5) {
      MethodBlock *own = code_method(w);
      cls = own && own->clazz ? own->clazz->superclass : nullptr;
    }
    if (cls && (kind == 1 || kind == 2) && clinit_needed_for_class(w.mi, cls)) check_class = cls;
    if (cls && virtual_kinds && clinit_needed_for_member(w.mi, cls)) check_class = cls;
  }
  if (check_class && !(class_rec = new_record(w, op, OPC_CLSINITIALIZE))) return 1;
  const bool mt_load = kind >= 6 && kind <= 9 && is_resolved;
  const bool mb_load = kind == 7 || kind == 8 || (kind == 6 && is_resolved);
  if (mt_load && !(mt_rec = new_record(w, op, OPC_METHODTABLELOAD))) return 1;
  if (mb_load && !(mb_rec = new_record(w, op, OPC_METHODBLOCKLOAD))) return 1;

  // Argument copies, from the last argument word backwards.
  stack_map *map = reinterpret_cast<stack_map *>(c->target);
  int p = tp.t, q = tp.ft;
  // Without a usable map no copies are made, and R below becomes the register just above the top.
  if (map && n > 0 && n <= map->count) {
    stack_map_record *rec = &map->rec[map->count - n];
    int n_int = 0, n_fp = 0;
    // Counts argument positions per register class. Only the low word of a long or double counts,
    // so each takes one position.
    for (uint32_t k = 0; k < n; k++) {
      const uint64_t code = rec[k].kind;
      if (code == STK_INT || code == STK_REF || code == STK_NEWOBJ || code == STK_NEWARRAY || code == STK_LONG_LO)
        n_int++;
      else if (code == STK_FLOAT || code == STK_DOUBLE_LO)
        n_fp++;
    }
    int int_pos = n_int - 1, fp_pos = n_fp - 1;
    for (int k = (int)n - 1; k >= 0; k--) {
      const uint64_t code = rec[k].kind;
      uint8_t opc = 0;
      int s1 = 0, cls_pos = 0;
      switch (code) {
        case STK_INT: opc = OPC_IARGCOPY; break;
        case STK_REF: case STK_NEWOBJ: case STK_NEWARRAY: opc = OPC_AARGCOPY; break;
        case STK_LONG_LO: opc = OPC_LARGCOPY; break;
        case STK_FLOAT: opc = OPC_FARGCOPY; break;
        case STK_DOUBLE_LO: opc = OPC_DARGCOPY; break;
        case STK_LONG_HI: case STK_DOUBLE_HI: {
          // A long fills two integer registers, so its high word steps p down to the low one. A
          // double has one floating-point register, and its high word leaves q alone.
          if (code == STK_LONG_HI) p--;
          cattr *nop = new_record(w, op, OPC_OTHERS);
          if (!nop) return 1;
          // The high word needs no copy but still gets a record, a no-operation.
          cattr_set_kind(nop, OTHERS_NOP);
          continue;
        }
        default: continue;
      }
      if (opc == OPC_FARGCOPY || opc == OPC_DARGCOPY) {
        s1 = q--;
        cls_pos = fp_pos--;
      } else {
        s1 = p--;
        cls_pos = int_pos--;
      }
      // Taken before new_record advances the cursor, so the stack map refers to the entry of this
      // copy.
      cattr **entry = w.cursor;
      cattr *a = new_record(w, op, opc);
      if (!a) return 1;
      // The destination packs the position within the class and the word index: J in the example
      // above has position 1 and word 1, giving 0x0101.
      set_regs(a, s1, KEEP, (cls_pos & 0xff) << 8 | (k & 0xff));
      a->slot[2].top_in = (int16_t)n;
      rec[k].producer = reinterpret_cast<uint64_t>(entry);
    }
  }
  // p has stepped past the integer-class arguments, so p + 1 is the lowest of them, which for a
  // call with a receiver is the receiver.
  const int R = p + 1;

  if (null_rec) {
    set_regs(null_rec, R, KEEP, KEEP);
    if (kind == 3 || kind == 4) null_rec->cflags |= CF_NULLCHECK_EXPLICIT;
    else null_rec->cflags &= ~CF_NULLCHECK_EXPLICIT;
  }
  if (class_rec) class_rec->constant = reinterpret_cast<uint64_t>(check_class);
  if (mt_rec) {
    // The loads form a chain above the stack: with t = 4 the method table goes to 5, the method
    // block to 6, and the call reads 6, or 5 when there is no method block load. The block's
    // maximum stack is raised to match.
    set_regs(mt_rec, R, KEEP, tp.t + 1);
    mt_rec->subop_h1 = 0;
    if (mb_rec) {
      // An unknown target has no table index, so the operand keeps what was copied from the call.
      set_regs(mb_rec, tp.t + 1, target ? target->mt_index : KEEP, tp.t + 2);
      mb_rec->subop_h1 = 0;
      set_regs(c, tp.t + 2, KEEP, KEEP);
      maintain_maxstack_value_int(w.bb, tp.t + 2, w.mi);
    } else {
      set_regs(c, tp.t + 1, KEEP, KEEP);
      maintain_maxstack_value_int(w.bb, tp.t + 1, w.mi);
    }
  }
  if (kind == 4 && is_resolved && resolved_entry_is_method(w, c) && string_call(target)) c->cflags |= CF_STRING_CALL;

  place(w, op);
  if (c->word0 & kTrivialCallee) {
    // Asked after the call has been placed. A negative answer fails the whole walk, and zero
    // leaves no placeholders.
    const int m = trivCountMargin(w.mi, op, w.bb);
    if (m < 0) {
      w.failed = true;
      return 1;
    }
    if (m > 0 && room(w, (uint64_t)m)) return 1;
    for (int k = 0; k < m; k++) {
      cattr *h = new_record(w, op, OPC_OTHERS);
      if (!h) return 1;
      h->word0 = OPC_OTHERS | (OTHERS_NOP << CA_KIND_SHIFT);
      // The placeholder begins as a copy of the call, so its operands, references and stack map
      // address are wiped to keep them from being read as a second call.
      h->target = h->second = h->subop = h->ref = h->constant = 0;
      h->mb = nullptr;
      h->slot[2].value = 0;
      h->frame_supplement = h->test_mark = h->h124 = h->h126 = 0;
      h->cflags = CF_CONST_OPERAND;
      // Clears the source count and marks the record removed, so walks that test OF_REMOVED pass
      // over it.
      h->oflags = (uint16_t)((h->oflags & ~OF_NSRC_MASK) | OF_REMOVED);
      for (opnd &s : h->slot) s.reg = OPND_REG_NONE;
    }
  }
  return 0;
}

// Writes the SYNCEXIT and then the return itself. For a method that is not synchronized it writes
// nothing and answers -1, which leaves the placing to the caller.
int monitor_exit_before(expand_walk &w, cattr **op) {
  const MethodBlock *mb = w.mi->mb;
  if (!is_synchronized(mb)) return -1;
  if (room(w, 1)) return 1;
  cattr *x = new_record(w, op, OPC_SYNCEXIT);
  if (!x) return 1;
  const bool st = is_static(mb);
  cattr_set_kind(x, st ? 2 : 1);
  // Names the same object as the monitor entry did: the class block for a static method, 0 for an
  // instance method.
  x->target = st ? monitor_of_static(mb) : 0;
  x->subop_h0 = 0;
  x->subop_h1 = (uint16_t)w.monitor_local;
  place(w, op);
  return 0;
}

}  // namespace

// Invocations are placed by this call, whatever their kind. Returns are placed here just in
// synchronized methods; otherwise -1 passes them back.
int expand_call(expand_walk &w, cattr **op, const tops &tp) {
  switch (cattr_opcode(*op)) {
    case OPC_IINVOKE: case OPC_LINVOKE: case OPC_FINVOKE: case OPC_DINVOKE: case OPC_AINVOKE: case OPC_VINVOKE:
    case OPC_ANYINVOKE:
      return invocation(w, op, tp);
    case OPC_IRETURN: case OPC_LRETURN: case OPC_FRETURN: case OPC_DRETURN: case OPC_ARETURN:
      return monitor_exit_before(w, op);
    case OPC_OTHERS:
      // A return without a value has no opcode of its own but is a kind of OPC_OTHERS, so the kind
      // must be tested before a monitor exit is added.
      return cattr_kind(*op) == OTHERS_RETURN ? monitor_exit_before(w, op) : -1;
    default:
      return -1;
  }
}
