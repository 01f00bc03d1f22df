// The allocation checker (quad_sim.h): a symbolic and an allocated run of a method in lock step.
#include "support/quad_sim.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>

#include "bbattr.h"
#include "emit_context.h"
#include "host/startup.h"
#include "minfo.h"
#include "op_codes.h"
#include "opcodes.h"
#include "quadgen/quad_dump.h"
#include "quadgen/quad_form.h"
#include "vmrecords.h"

// Runs a method symbolically, with one value per variable, and beside it, when an EmitContextT is
// given, on a model of the registers and the frame that obeys the allocator's words. The run fails
// at the first place where the two disagree. qs_snapshot() has to come before allocation, because
// the symbolic side reads the operands as they were then. qs_run() builds a Run, whose go() lays
// out the arguments and walks the blocks while step() performs one quadruple. qs_eval() does the
// symbolic half alone, which also models arrays, fields and exceptions.
struct QsSnapshot {
  struct Quad {
    uint16_t kind[3];
    uint16_t reg[3];
    uint16_t oflags;
    int32_t point;
  };
  std::unordered_map<const cattr *, Quad> quads;
};

namespace {

// Marks a register whose content is lost. The low bits carry the point and the register, so a
// failed read shows where the value was destroyed: r5 lost at point 24 holds 0xbadbad0000001805.
constexpr uint64_t kPoison = 0xbadbad0000000000ull;
// Start value of the registers the method has to preserve, with the register number in the low
// bits. go() looks for it again at the end of an allocated run.
constexpr uint64_t kSentinel = 0x5e1f000000000000ull;

// The allocator word as the emitters read it (bytes 4-7 of an operand slot or node).
uint8_t aflags(const void *o) { return static_cast<const uint8_t *>(o)[4]; }
// The register the allocator chose; step() takes 32 and above as none assigned.
uint8_t mreg(const void *o) { return static_cast<const uint8_t *>(o)[5]; }
// Operand slots and list nodes begin with the same layout, which is why these readers take an
// untyped pointer.
uint16_t okind(const void *o) { return static_cast<const uint16_t *>(o)[0]; }
uint16_t oreg(const void *o) { return static_cast<const uint16_t *>(o)[1]; }

unsigned type_of(uint16_t kind) { return (kind >> 4) & 0xf; }
unsigned form_of(uint16_t kind) { return kind & 0xf; }
bool fp_type(unsigned t) { return t == QT_FLOAT || t == QT_DOUBLE; }

// An int is kept sign-extended to 64 bits, so 0x80000000 becomes 0xffffffff80000000. With this one
// form per value, whole registers can be compared for equality.
uint64_t mk_int(int64_t v) { return uint64_t(int64_t(int32_t(uint32_t(v)))); }
uint64_t mk_double(double d) {
  uint64_t b;
  memcpy(&b, &d, 8);
  return b;
}
double as_double(uint64_t v) {
  double d;
  memcpy(&d, &v, 8);
  return d;
}
int32_t as_int(uint64_t v) { return int32_t(uint32_t(v)); }
// A float lives in a floating-point register in double format (conversion to double is a copy);
// only a 4-byte stack slot holds its single-precision bits.
uint64_t mk_float(float f) { return mk_double(double(f)); }
float as_float(uint64_t v) { return float(as_double(v)); }
// From a 4-byte image to the register form: 0x3f800000 becomes the double 1.0, 0x3ff0000000000000.
// float_bits() goes the other way.
uint64_t float_from_bits(uint32_t b) {
  float f;
  memcpy(&f, &b, 4);
  return mk_float(f);
}
uint32_t float_bits(uint64_t v) {
  const float f = as_float(v);
  uint32_t b;
  memcpy(&b, &f, 4);
  return b;
}

uint64_t typed_number(unsigned type, int64_t v) {
  switch (type) {
    case QT_INT: case QT_EINT: return mk_int(v);
    case QT_FLOAT: return mk_float(float(v));
    case QT_DOUBLE: return mk_double(double(v));
    default: return uint64_t(v);
  }
}

// Folds one value into a running hash. The order counts, so an invocation with two swapped
// arguments gets a different result.
uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  h *= 0xff51afd7ed558ccdull;
  return h ^ (h >> 29);
}

// A value of type `type` made from a hash (calls, type tests).
uint64_t typed_hash(unsigned type, uint64_t h) {
  switch (type) {
    case QT_INT: case QT_EINT: return mk_int(int32_t(h >> 20) % 100000);
    // A multiple of 1/8 between -511.875 and 511.875, which a float holds exactly, so a trip
    // through a 4-byte slot does not change it.
    case QT_FLOAT: return mk_float(float(int32_t(h >> 40) % 4096) / 8.0f);
    case QT_DOUBLE: return mk_double(double(int32_t(h >> 30) % 100000) / 16.0);
    case QT_LONG: return h;
    // The set low bit keeps a made-up reference from being null.
    default: return h | 1;
  }
}

std::string hexv(uint64_t v) {
  char b[24];
  snprintf(b, sizeof b, "0x%" PRIx64, v);
  return b;
}

// What the emitted sequence of a quadruple does around its point, as the code generator emits it.
struct Sequence {
  // 0 is no call. Kind 1 destroys the volatile registers; kind 2 destroys r17 and the outgoing
  // argument area as well (see poison_call()).
  int call_kind[3] = {0, 0, 0};  // call point at p, p+1, p+2
  struct Scratch {
    bool fp;
    int reg;
    // When a == b, the register is lost at p+a before the destination is written. A non-empty
    // range is poisoned after the write at each of its points, so a destination placed there is
    // lost.
    int a, b;  // [p+a, p+b)
  };
  std::vector<Scratch> scratch;
  int delay = 0;                  // destination defined at p + delay
  // Bit i stands for srcs[i], so 2 means the second source.
  uint32_t extended = 0;          // source indexes read again at p+1
  bool result_reg = false;        // the destination arrives in r3 / f1
  bool unsupported = false;
};


}  // namespace

// Numbers the quadruples 8 apart in scan order, starting at 8: a first block of three gets 8, 16
// and 24, and the next block starts at 32. The gaps leave room for the points p-1 to p+2 that
// step() uses. The caller releases the result with qs_free().
QsSnapshot *qs_snapshot(minfo *mi) {
  auto *s = new QsSnapshot;
  int32_t point = 8;
  auto take = [&](uint32_t id) {
    bbattr *b = mi->bbattr[id];
    // The point advances in the loop header, so an empty entry uses up its number too and the
    // later ones keep theirs.
    for (uint32_t i = 0; i < b->n_cattr; i++, point += 8) {
      cattr *c = b->cattr[i];
      if (!c) continue;
      QsSnapshot::Quad q;
      for (int k = 0; k < 3; k++) {
        q.kind[k] = c->slot[k].kind;
        q.reg[k] = c->slot[k].reg;
      }
      q.oflags = c->oflags;
      q.point = point;
      // Keyed by the record's address: moving a quadruple between blocks keeps its entry, while a
      // record made later has none and go() rejects it.
      s->quads[c] = q;
    }
  };
  // The first and the last entry of the order are left out; the blocks of the subroutines follow
  // after the main ones.
  for (uint32_t i = 1; i + 1 < mi->n_dfs; i++) take(mi->dfs[i]);
  for (uint32_t j = 0; j < mi->n_jsr; j++)
    for (uint32_t k = 0; k < mi->jsr[j].n_block; k++) take(mi->jsr[j].block[k]);
  return s;
}

void qs_free(QsSnapshot *s) { delete s; }

namespace {

struct Machine {
  uint64_t gpr[32];
  uint64_t fpr[32];
  std::vector<uint8_t> mem;  // the frame from r1 up, then the caller's argument words
};

class Run {
 public:
  // The three pointers are borrowed and must outlive the Run. A null `ctx` selects the plain run
  // without registers.
  Run(const QsSnapshot *s, minfo *mi, const EmitContextT *ctx) : snap_(s), mi_(mi), ctx_(ctx) {}
  // Meant for one call per Run: the incoming argument lists, the heap maps and `raised_` are not
  // reset here.
  QsResult go(const std::vector<uint64_t> &args, uint64_t max_steps);
  const std::map<uint64_t, uint64_t> &memory() const { return memory_; }
  // An element's value (0 until stored); reading does not make it a stored element.
  uint64_t stored(uint64_t address) const {
    const auto it = memory_.find(address);
    return it == memory_.end() ? 0 : it->second;
  }
  bool check_bounds_ = false;

 private:
  const QsSnapshot *snap_;
  minfo *mi_;
  const EmitContextT *ctx_;
  QsResult r_;
  Machine m_{};
  // One value per variable number. `defined_` runs parallel to it and tells a written 0 from a
  // variable not written yet.
  std::vector<uint64_t> vars_;
  std::vector<bool> defined_;
  // Outgoing arguments by class (0 integral, 1 floating) and position. An argument copy fills an
  // entry, and a QF_ARG operand in an invocation's list reads it.
  uint64_t out_args_[2][64] = {};
  std::vector<uint64_t> in_args_[2];  // incoming arguments by class position
  std::vector<int> in_position_[2];   // their 1-based position among all arguments
  int n_args_ = 0;
  uint64_t next_object_ = 0x100000;
  // Used as a stack, so nested subroutine calls return in reverse order: a jsr pushes in go(), a
  // ret pops.
  std::vector<uint32_t> returns_;     // return blocks of the subroutine calls in progress
  cattr *cur_ = nullptr;
  int32_t point_ = 0;
  uint32_t cur_block_ = 0, cur_index_ = 0;
  int last_dest_ = -1;  // the register the last quadruple wrote, -1 for none (the probe's)
  // Called with a null quadruple when a block is entered and again after each completed step. The
  // pointers lead into this Run, so they are of no use once it is gone.
  void probe(uint32_t block, const cattr *c, bool branched) {
    if (qs_probe) qs_probe({block, c, c ? last_dest_ : -1, branched, &vars_, &defined_, &arrays_});
  }

  // The heap of the plain run (no allocation to check): arrays by reference, their elements by
  // byte address (an array's elements start 16 bytes after its reference), and how many objects
  // each allocation quadruple made, which names them: a reference depends on where it was made,
  // not on what else the method allocated.
  std::map<uint64_t, int64_t> arrays_;  // reference -> length
  std::map<uint64_t, uint64_t> bytes_;  // reference -> bytes of its elements
  std::map<uint64_t, uint64_t> memory_;
  // Fields by object and field (the field block, or the target word of a quadruple without one);
  // a field never stored reads as 0 (null), as a new object's fields do.
  std::map<std::pair<uint64_t, uint64_t>, uint64_t> fields_;
  std::map<uint32_t, uint32_t> made_;
  bool raised_ = false;

  // With check_bounds_: whether [address, address + width) lies in the elements of an array the
  // run made (the run's oracle of passes that remove bounds checks).
  bool inside(uint64_t address, uint64_t width) const {
    if (!check_bounds_) return true;
    // Finds the last array whose elements could start at or before the address. An int array of 3
    // at R has its 12 bytes from R+16: four bytes at R+24 end at R+28 and fit, four bytes at R+28
    // do not.
    auto it = bytes_.upper_bound(address - 16);
    if (it == bytes_.begin()) return false;
    --it;
    return address >= it->first + 16 && address + width <= it->first + 16 + it->second;
  }
  // Here `sub` is the element kind of an int access: 3 and 6 take one byte, 4 and 5 two, the
  // others four.
  static uint64_t access_width(unsigned op, unsigned sub) {
    switch (op) {
      case OPC_IALOAD: case OPC_IASTORE: return sub == 3 || sub == 6 ? 1 : sub == 4 || sub == 5 ? 2 : 4;
      case OPC_FALOAD: case OPC_FASTORE: return 4;
      default: return 8;
    }
  }
  // Loads and stores must derive the same key for one field, or a load would miss the value stored
  // before it.
  static uint64_t field_of(const cattr *c) { return c->ref ? c->ref : c->target; }
  // A field access through null: the quadruple raises the exception itself when its exception kind
  // says it may raise; otherwise an explicit check had to come first, and its absence fails the run.
  bool null_base(const cattr *c) {
    if (quad_exc_kind(c) < QUAD_EXC_NONE) return raise("java/lang/NullPointerException");
    return fail("field access through null without a null check");
  }
  // Builds the name from the allocating quadruple and its count of objects so far. Block 2, index
  // 3 gives 0x20003, so its first object is 0x10020003000 and its second 0x10020003010.
  uint64_t new_reference() {
    uint32_t at = cur_block_ << 16 | cur_index_;
    if (qs_objects_by_record) {
      // Named by the quadruple record itself, which survives a renumbering of the blocks.
      static std::map<const cattr *, uint32_t> keys;
      // The table is static, so a record keeps its number across runs in this process. That lets
      // traces from before and after a renumbering be compared.
      at = keys.emplace(cur_, uint32_t(keys.size() + 1)).first->second & 0xffffff;
    }
    return 0x10000000000ull + (uint64_t(at) << 12) + 16 * uint64_t(made_[at]++);
  }
  // A Java exception ends the run; it is the last observation.
  bool raise(const char *cls) {
    r_.exception = cls;
    r_.trace.push_back(std::string("exception ") + cls);
    raised_ = true;
    return true;
  }

  // Returns false so that callers can write `return fail(...)`. The first failure is the one kept;
  // later ones do not overwrite its text.
  bool fail(const std::string &why) {
    if (r_.ok) {
      r_.ok = false;
      char where[64];
      snprintf(where, sizeof where, " at point %d: ", point_);
      r_.error = why + where + (cur_ ? quad_dump_attr(mi_, cur_) : std::string("-"));
    }
    return false;
  }

  // Upper end of the spill area, below 24 bytes and 8 more per monitor level. A frame of 112 bytes
  // with one level gives 112 - 24 - 8 = 80.
  uint32_t slot_top() const { return ctx_->frame_size - 24 - 8 * uint32_t(mi_->max_monitor_depth); }
  static int width_of(unsigned type) { return type == QT_INT || type == QT_EINT || type == QT_FLOAT ? 4 : 8; }
  bool is_parameter(uint16_t var) const {
    uint32_t words = 0;
    for (int cls = 0; cls < 2; cls++) words += uint32_t(in_args_[cls].size());
    (void)words;
    return var < mi_->mb->args_size;
  }

  // Accepts two places: the spill area from the end of the outgoing arguments up to slot_top(),
  // or, for a parameter, the argument words above the frame. With a 112-byte frame and two
  // arguments those are offsets 112 to 127.
  bool slot_ok(int32_t off, unsigned type, uint16_t var) {
    const int w = width_of(type);
    if (off >= int32_t(ctx_->frame_size) && is_parameter(var) &&
        uint32_t(off) + w <= ctx_->frame_size + 8 * uint32_t(n_args_))
      return true;
    if (off < int32_t(ctx_->outarg_size) || uint32_t(off) + w > slot_top())
      return fail("spill slot " + std::to_string(off) + " outside [" + std::to_string(ctx_->outarg_size) + ", " +
                  std::to_string(slot_top()) + ")");
    return true;
  }
  // The frame is big-endian, so the byte at the lowest offset is the highest one. Ints are
  // sign-extended and floats widened to give the register form again.
  uint64_t load(int32_t off, unsigned type) {
    const int w = width_of(type);
    uint64_t v = 0;
    for (int i = 0; i < w; i++) v = v << 8 | m_.mem[off + i];
    if (type == QT_INT || type == QT_EINT) return mk_int(int64_t(v));
    if (type == QT_FLOAT) return float_from_bits(uint32_t(v));
    return v;
  }
  // Writes from the last byte back to the first, and for an int just the low four bytes. A float
  // is first narrowed to its single-precision image.
  void store(int32_t off, unsigned type, uint64_t v) {
    const int w = width_of(type);
    if (type == QT_FLOAT) v = float_bits(v);
    for (int i = w - 1; i >= 0; i--, v >>= 8) m_.mem[off + i] = uint8_t(v);
  }
  uint64_t &reg(bool fp, int r) { return fp ? m_.fpr[r & 31] : m_.gpr[r & 31]; }

  // The stack-offset entry of a spilled operand's variable: its reload.
  bool reload(void *o) {
    const unsigned type = type_of(okind(o));
    const uint16_t var = oreg(o);
    if (!ctx_->spill_slot || var >= mi_->nlocals) return fail("reload without a stack-offset entry");
    const int32_t off = ctx_->spill_slot[var];
    // A negative entry is not an offset but a constant for the variable, with 0xffff above a
    // signed 16-bit value: 0xffff0005 is 5 and 0xfffffffe is -2. Floating types have no such form.
    if (off < 0) {
      if (uint32_t(off) >> 16 != 0xffff || fp_type(type)) return fail("bad constant slot " + hexv(uint32_t(off)));
      reg(false, mreg(o)) = typed_number(type, int16_t(off & 0xffff));
      return true;
    }
    if (!slot_ok(off, type, var)) return false;
    reg(fp_type(type), mreg(o)) = load(off, type);
    return true;
  }
  bool spill_store(void *o, uint64_t v) {
    const unsigned type = type_of(okind(o));
    const uint16_t var = oreg(o);
    if (!ctx_->spill_slot || var >= mi_->nlocals) return fail("store without a stack-offset entry");
    const int32_t off = ctx_->spill_slot[var];
    // A constant entry has no memory behind it, so a variable that is written again must not have
    // one.
    if (off < 0) return fail("store into a constant slot");
    if (!slot_ok(off, type, var)) return false;
    store(off, type, v);
    return true;
  }

  void poison_call(int kind) {
    // Destroys r0, r3 to r12 and f0 to f13, so a value the allocator left there across the call is
    // caught at its next read.
    for (int r : {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) m_.gpr[r] = kPoison | uint64_t(point_) << 8 | r;
    if (kind == 2) m_.gpr[17] = kPoison | uint64_t(point_) << 8 | 17;
    for (int r = 0; r <= 13; r++) m_.fpr[r] = kPoison | uint64_t(point_) << 8 | 0x80 | r;
    // The callee may overwrite the outgoing argument area, so anything kept there across the call
    // is spoiled too.
    if (kind == 2)
      for (uint64_t i = 0; i < ctx_->outarg_size && i < m_.mem.size(); i++) m_.mem[i] = 0xbd;
  }
  void poison_reg(bool fp, int r) { reg(fp, r) = kPoison | uint64_t(point_) << 8 | (fp ? 0x40 : 0) | r; }

  Sequence sequence_of(cattr *c, const QsSnapshot::Quad &q);
  uint64_t sym_value(cattr *c, uint16_t kind, uint16_t regv, bool in_list, bool *ok);
  bool step(cattr *c, const QsSnapshot::Quad &q, bool *branch, bool *returned);
};

// Has to agree with what the code generator emits for each quadruple: a register missing here
// would let a bad allocation pass, and one too many would reject a good one. Operand forms come
// from the snapshot, not from the allocated slots.
Sequence Run::sequence_of(cattr *c, const QsSnapshot::Quad &q) {
  Sequence s;
  const unsigned op = cattr_opcode(c);
  const unsigned sub = c->subop_h0;
  const bool src2_reg = (q.oflags & OF_NSRC_MASK) == 2 && form_of(q.kind[2]) == QF_REG;
  auto gscratch = [&](int r, int a, int b) { s.scratch.push_back({false, r, a, b}); };
  switch (op) {
    case OPC_IINVOKE: case OPC_LINVOKE: case OPC_FINVOKE: case OPC_DINVOKE: case OPC_AINVOKE:
    case OPC_VINVOKE: case OPC_ANYINVOKE:
      s.call_kind[0] = 2;
      s.result_reg = true;
      break;
    case OPC_NEW:
      // With this flag, in a method that has a stack allocation area, no call is modelled, so the
      // volatile registers survive the allocation.
      if (!((c->oflags & 0x400) && mi_->stack_alloc_size)) {
        s.call_kind[0] = 1;
        s.result_reg = true;
      }
      break;
    case OPC_CHECKCAST: case OPC_INSTANCEOF:
      s.call_kind[0] = 1;
      break;
    case OPC_JSR:  // a subroutine call destroys what a Java call does
      s.call_kind[0] = 2;
      break;
    case OPC_MULTIANEWARRAY: {
      // Up to three dimensions travel in r8, r7, r6 (the last in r6) to the call at the end.
      s.call_kind[2] = 1;
      s.result_reg = true;
      s.delay = 2;
      const int dims = int16_t(c->subop_h1);
      if (!(c->word0 & CA_UNRESOLVED) && dims >= 2 && dims <= 3) {
        // With three dimensions r6 is taken from p and r7 from p+1; with two, r6 alone from p+1.
        // Both stay taken until the call at p+2.
        gscratch(6, dims == 3 ? 0 : 1, 2);
        if (dims == 3) gscratch(7, 1, 2);
      }
      break;
    }
    case OPC_FOP2: case OPC_DOP2:
      if (sub == OPB_POW || sub == OPB_REM) {
        // The runtime call ends the sequence: the result is written after it.
        s.call_kind[1] = 1;
        s.delay = 1;
        if (src2_reg) {
          // f1 is overwritten at p, before the second source has been used for the last time. That
          // source is therefore checked again at p+1, which fails if the allocator had put it in
          // f1.
          s.scratch.push_back({true, 1, 0, 1});
          s.extended |= 2;
        }
      } else if ((sub == OPB_MAX || sub == OPB_MIN) && src2_reg) {
        // Lost at p-1, before the sources are read, so neither source may live in r10 or r11. The
        // destination may, since it is written later.
        gscratch(11, -1, 0);
        gscratch(10, -1, 0);
      } else if (sub > OPB_DIV && sub != OPB_REM) {
        s.unsupported = true;
      }
      break;
    case OPC_FOP1: case OPC_DOP1:
      if (sub == OPU_SIN || sub == OPU_COS) s.call_kind[0] = 1;
      break;
    case OPC_LOP1:
      if ((sub == OPU_NEG || sub == OPU_ABS) && form_of(q.kind[1]) == QF_REG) s.delay = 1;
      break;
    case OPC_SYNCENTER: case OPC_SYNCEXIT:
      gscratch(9, 0, 1);
      gscratch(11, 0, 1);
      gscratch(12, 0, 1);
      break;
    case OPC_MONITOR:
      // An empty range: the registers are lost at p once the sources have been read, like those of
      // a call.
      gscratch(9, 0, 0);
      gscratch(11, 0, 0);
      gscratch(12, 0, 0);
      break;
    case OPC_FGETSTATIC: case OPC_DGETSTATIC: case OPC_IPUTSTATIC: case OPC_LPUTSTATIC:
    case OPC_FPUTSTATIC: case OPC_DPUTSTATIC: case OPC_APUTSTATIC:
      gscratch(11, -1, 0);
      break;
    default:
      break;
  }
  // Floating-point constants are loaded through r11 and f13.
  for (int k = 1; k <= 2; k++) {
    // Stops at the number of slot sources. A count of 3 means an operand list, whose nodes are not
    // looked at here.
    if (int(q.oflags & OF_NSRC_MASK) < k || (q.oflags & OF_NSRC_MASK) == 3) break;
    const unsigned f = form_of(q.kind[k]);
    if (fp_type(type_of(q.kind[k])) && f >= QF_IMM && f <= QF_CONST2) {
      gscratch(11, -1, 0);
      s.scratch.push_back({true, 13, -1, 0});
    }
  }
  return s;
}

// Value of an operand on the symbolic side. `kind` and `regv` are passed apart from the quadruple
// because they come from the snapshot or from a list node. On failure `*ok` turns false and the 0
// returned has no meaning.
uint64_t Run::sym_value(cattr *c, uint16_t kind, uint16_t regv, bool in_list, bool *ok) {
  const unsigned type = type_of(kind);
  switch (form_of(kind)) {
    case QF_REG:
      if (regv >= vars_.size() || !defined_[regv]) {
        *ok = fail("read of a variable never written: r" + std::to_string(regv));
        return 0;
      }
      return vars_[regv];
    case QF_ARG: {
      const int cls = fp_type(type) ? 1 : 0;
      // The position within the class sits in the high byte: 0x0200 is the third argument of its
      // class.
      const unsigned pos = regv >> 8;
      // Inside a list the operand means an argument copied out for this invocation; elsewhere it
      // means one that came in with the method.
      if (in_list) return out_args_[cls][pos & 63];
      if (pos >= in_args_[cls].size()) {
        *ok = fail("incoming argument beyond the signature");
        return 0;
      }
      return in_args_[cls][pos];
    }
    case QF_IMM: return typed_number(type, regv);
    case QF_NIMM: return typed_number(type, -int64_t(regv));
    case QF_CONST: case QF_CONST2:
      switch (type) {
        case QT_INT: return mk_int(int64_t(c->constant));
        case QT_LONG:
          // 0, 1 and -1 are held in the field itself; another value means that the field is the
          // address of the 8-byte constant.
          return c->constant > 1 && c->constant != ~0ull ? *reinterpret_cast<const uint64_t *>(c->constant)
                                                           : c->constant;
        case QT_FLOAT: return float_from_bits(*reinterpret_cast<const uint32_t *>(c->constant));
        case QT_DOUBLE: {
          const auto *w = reinterpret_cast<const uint32_t *>(c->constant);
          // The two words are joined with the high one first, whatever the byte order of the host:
          // 1.0 is 0x3ff00000 followed by 0.
          return uint64_t(w[0]) << 32 | w[1];
        }
        default: return c->constant;
      }
    default:
      *ok = fail("operand form " + std::to_string(form_of(kind)) + " not simulated");
      return 0;
  }
}

bool cond_true(unsigned cond, int cmp, bool unordered) {
  // A comparison with a NaN satisfies "not equal" (3) and no other condition.
  if (unordered) return cond == 3;
  switch (cond) {
    case 2: return cmp == 0;
    case 3: return cmp != 0;
    case 4: return cmp < 0;
    case 5: return cmp <= 0;
    case 6: return cmp > 0;
    case 7: return cmp >= 0;
    // Unsigned conditions: the comparison was made on the unsigned values.
    case 9: return cmp < 0;
    case 10: return cmp <= 0;
    case 11: return cmp > 0;
    case 12: return cmp >= 0;
    default: return false;
  }
}

template <class T>
int three_way(T a, T b) {
  // Gives 0 for a NaN as well, which is why the floating compares work out `unordered` separately.
  return a < b ? -1 : a > b ? 1 : 0;
}

template <class T>
T fp_op(unsigned sub, T a, T b, bool *ok) {
  // Works in T, so float arithmetic rounds to single precision. The remainder follows fmod() and
  // takes the sign of the dividend: -7 by 3 gives -1.
  switch (sub) {
    case OPB_ADD: return a + b;
    case OPB_SUB: return a - b;
    case OPB_MUL: return a * b;
    case OPB_DIV: return a / b;
    case OPB_MAX: return a > b ? a : b;
    case OPB_MIN: return a < b ? a : b;
    case OPB_POW: return T(std::pow(double(a), double(b)));
    case OPB_REM: return T(std::fmod(double(a), double(b)));
    default: *ok = false; return 0;
  }
}

// Reads the sources, computes the result and the observation, plays the quadruple on the registers
// when there is an allocation, and writes the destination variable last. False means the run
// failed. An exception returns true from the middle, before any destination is written.
bool Run::step(cattr *c, const QsSnapshot::Quad &q, bool *branch, bool *returned) {
  cur_ = c;
  point_ = q.point;
  const unsigned op = cattr_opcode(c);
  const unsigned sub = c->subop_h0;
  const unsigned nsrc = q.oflags & OF_NSRC_MASK;
  // Tests the live flags, not the snapshot's. A quadruple removed during allocation, such as a
  // copy made needless, still has its symbolic effect but touches no register, so later reads show
  // whether removing it was right.
  const bool machine = ctx_ && !(c->oflags & OF_REMOVED) && !(c->cflags & 0x1000);
  bool ok = true;

  // Sources: the live operand (allocator word, and for an incoming-argument copy the description it
  // took over) and the original description.
  struct Src {
    void *live;
    uint16_t kind, reg;
    bool in_list;
    uint64_t value;
  };
  std::vector<Src> srcs;
  if (nsrc == 3) {
    // The snapshot holds no list nodes, so their kind and number are read from the live list.
    for (oprand_node *n = quad_oprand_head(c); n; n = n->next) srcs.push_back({n, n->kind, n->value, true, 0});
  } else {
    for (unsigned k = 1; k <= nsrc && k <= 2; k++) srcs.push_back({&c->slot[k], q.kind[k], q.reg[k], false, 0});
  }
  // The values are collected before anything is written, so x = x + 1 sees the old x.
  for (Src &s : srcs) {
    s.value = sym_value(c, s.kind, s.reg, s.in_list, &ok);
    if (!ok) return false;
  }
  const Sequence seq = sequence_of(c, q);
  if (seq.unsupported) return fail("operation not simulated");
  const bool compare = op == OPC_ICMP1 || op == OPC_ACMP1 || op == OPC_ICMP2 || op == OPC_ACMP2 ||
                       op == OPC_LCMP2_JMP || op == OPC_FCMP2_JMP || op == OPC_DCMP2_JMP;
  if (compare && form_of(q.kind[0]) != QF_NONE) return fail("compare with a destination");

  // The symbolic result.
  const uint16_t dkind = q.kind[0];
  const unsigned dtype = type_of(dkind);
  bool has_dest = form_of(dkind) == QF_REG;
  uint64_t result = 0;
  // An operand that is not there reads as 0, so the cases below need no count of their own unless
  // they test for one.
  auto src = [&](size_t i) { return i < srcs.size() ? srcs[i].value : 0; };
  auto src_type = [&](size_t i) { return i < srcs.size() ? type_of(srcs[i].kind) : 0u; };
  std::string observe;
  switch (op) {
    case OPC_ICONST: case OPC_LCONST: case OPC_FCONST: case OPC_DCONST: case OPC_ACONST:
    case OPC_ILOAD: case OPC_ISTORE: case OPC_LLOAD: case OPC_LSTORE: case OPC_FLOAD: case OPC_FSTORE:
    case OPC_DLOAD: case OPC_DSTORE: case OPC_ALOAD: case OPC_ASTORE:
    case OPC_IMOVE: case OPC_LMOVE: case OPC_FMOVE: case OPC_DMOVE: case OPC_AMOVE: case OPC_EMOVE:
    case OPC_I2L:
    case OPC_ILOCALCOPY: case OPC_LLOCALCOPY: case OPC_FLOCALCOPY: case OPC_DLOCALCOPY: case OPC_ALOCALCOPY:
      // One copy serves every type because the values are in normal form; widening an int to long
      // changes nothing, as it is sign-extended already.
      result = src(0);
      break;
    case OPC_L2I: result = mk_int(int64_t(src(0))); break;
    case OPC_I2F: result = mk_float(float(as_int(src(0)))); break;
    case OPC_I2D: result = mk_double(double(as_int(src(0)))); break;
    case OPC_L2F: result = mk_float(float(int64_t(src(0)))); break;
    case OPC_L2D: result = mk_double(double(int64_t(src(0)))); break;
    case OPC_F2D: result = src(0); break;
    case OPC_D2F: result = mk_float(float(as_double(src(0)))); break;
    case OPC_F2I: case OPC_D2I: case OPC_F2L: case OPC_D2L: {
      const double d = op == OPC_F2I || op == OPC_F2L ? double(as_float(src(0))) : as_double(src(0));
      const bool wide = op == OPC_F2L || op == OPC_D2L;
      const double lo = wide ? -9223372036854775808.0 : -2147483648.0;
      // The long limit is not a double and rounds up to 2^63, so the test with >= catches all
      // values whose cast would overflow.
      const double hi = wide ? 9223372036854775807.0 : 2147483647.0;
      // NaN becomes 0 and values out of range stop at the limit: 3e9 to int gives 2147483647. The
      // cast at the end sees values in range alone.
      const int64_t v = std::isnan(d) ? 0 : d <= lo ? int64_t(lo) : d >= hi ? (wide ? INT64_MAX : 2147483647) : int64_t(d);
      result = wide ? uint64_t(v) : mk_int(v);
      break;
    }
    case OPC_IOP2: case OPC_LOP2: case OPC_LOP15: {
      const bool wide = op != OPC_IOP2;
      // A long operation may have an int operand, as in an element offset, so each side is widened
      // by its own type.
      const int64_t a = wide && src_type(0) == QT_LONG ? int64_t(src(0)) : as_int(src(0));
      const int64_t b = wide && src_type(1) == QT_LONG ? int64_t(src(1)) : as_int(src(1));
      int64_t v = 0;
      if ((sub == OPB_DIV || sub == OPB_REM) && b == 0) {
        // The allocation check needs no trap: the quotient reads as 0 there.
        if (!ctx_) return raise("java/lang/ArithmeticException");
      } else if (wide) {
        // A zero-extending shift of an int (an element offset) takes its 32 bits unsigned.
        const int64_t x = op == OPC_LOP15 && sub == OPB_USHL && src_type(0) != QT_LONG ? int64_t(uint32_t(a)) : a;
        if (!qs_int_op2<int64_t>(sub, x, b, &v)) return fail("int operation not simulated");
      } else {
        int32_t r32;
        if (!qs_int_op2<int32_t>(sub, int32_t(a), int32_t(b), &r32)) return fail("int operation not simulated");
        v = r32;
      }
      result = wide ? uint64_t(v) : mk_int(v);
      break;
    }
    case OPC_IOP1: case OPC_LOP1: {
      const bool wide = op == OPC_LOP1;
      const int64_t a = wide ? int64_t(src(0)) : as_int(src(0));
      int64_t v;
      if (!qs_int_op1(sub, uint8_t(src_type(0)), a, &v)) return fail("int operation not simulated");
      result = wide ? uint64_t(v) : mk_int(v);
      break;
    }
    case OPC_FOP2:
      result = mk_float(fp_op<float>(sub, as_float(src(0)), as_float(src(1)), &ok));
      if (!ok) return fail("float operation not simulated");
      break;
    case OPC_DOP2:
      result = mk_double(fp_op<double>(sub, as_double(src(0)), as_double(src(1)), &ok));
      if (!ok) return fail("double operation not simulated");
      break;
    case OPC_FOP1: case OPC_DOP1: {
      const bool dbl = op == OPC_DOP1;
      // A float operation is computed in double and rounded to single precision when the result is
      // made.
      const double a = dbl ? as_double(src(0)) : double(as_float(src(0)));
      double v;
      switch (sub) {
        case OPU_NEG: v = -a; break;
        case OPU_ABS: v = std::fabs(a); break;
        case OPU_SIN: v = std::sin(a); break;
        case OPU_COS: v = std::cos(a); break;
        case OPU_SQRT: v = std::sqrt(a); break;
        default: return fail("floating operation not simulated");
      }
      result = dbl ? mk_double(v) : mk_float(float(v));
      break;
    }
    case OPC_ICMP1: case OPC_ACMP1: {
      // For a reference `cmp` is 0 when it is null and 1 otherwise, so conditions 2 and 3 read as
      // "is null" and "is not null".
      const int cmp = op == OPC_ICMP1 ? three_way<int32_t>(as_int(src(0)), 0) : (src(0) != 0);
      *branch = cond_true(sub, cmp, false);
      break;
    }
    case OPC_ICMP2: case OPC_ACMP2: case OPC_LCMP2_JMP: case OPC_FCMP2_JMP: case OPC_DCMP2_JMP: {
      int cmp = 0;
      bool unordered = false;
      // Conditions 9 to 12 compare unsigned: -1 against 1 is then greater, because it counts as
      // 4294967295.
      if (op == OPC_ICMP2 && sub >= 9 && sub <= 12)
        cmp = three_way<uint32_t>(uint32_t(as_int(src(0))), uint32_t(as_int(src(1))));
      else if (op == OPC_ICMP2) cmp = three_way<int32_t>(as_int(src(0)), as_int(src(1)));
      else if (op == OPC_ACMP2) cmp = src(0) != src(1);
      else if (op == OPC_LCMP2_JMP && sub >= 9 && sub <= 12) cmp = three_way<uint64_t>(src(0), src(1));
      else if (op == OPC_LCMP2_JMP) cmp = three_way<int64_t>(int64_t(src(0)), int64_t(src(1)));
      else if (op == OPC_FCMP2_JMP) {
        const float a = as_float(src(0)), b = as_float(src(1));
        unordered = std::isnan(a) || std::isnan(b);
        cmp = three_way(a, b);
      } else {
        const double a = as_double(src(0)), b = as_double(src(1));
        unordered = std::isnan(a) || std::isnan(b);
        cmp = three_way(a, b);
      }
      *branch = cond_true(sub, cmp, unordered);
      break;
    }
    case OPC_PROLOG: case OPC_EPILOG:
      // The plain run has no frame to set up or tear down.
      if (ctx_) return fail("operation not simulated");
      break;
    case OPC_CLSINITIALIZE:
      // The plain run takes every class as initialised; the check is an observation.
      if (ctx_) return fail("operation not simulated");
      observe = "clinit " + hexv(c->constant);
      break;
    case OPC_GOTO:
      if (cattr_kind(c) != GOTO_PLAIN) return fail("goto kind not simulated");
      *branch = true;
      break;
    case OPC_JSR:
      *branch = true;
      break;
    case OPC_IRETURN: case OPC_LRETURN: case OPC_FRETURN: case OPC_DRETURN: case OPC_ARETURN:
      result = src(0);
      // Slot 0 of a return is not a variable to write; the value goes into the trace and `r_.ret`.
      has_dest = false;
      *returned = true;
      observe = "return " + hexv(result);
      break;
    case OPC_OTHERS:
      if (cattr_kind(c) == OTHERS_RETURN) {
        *returned = true;
        observe = "return";
      } else if (cattr_kind(c) == OTHERS_RET) {
        *branch = true;
      } else if (cattr_kind(c) != OTHERS_NOP) {
        return fail("operation not simulated");
      }
      break;
    case OPC_IARGCOPY: case OPC_LARGCOPY: case OPC_FARGCOPY: case OPC_DARGCOPY: case OPC_AARGCOPY:
      // The high byte of the original operand number is the argument's position. No variable is
      // written, since the destination is not of the QF_REG form.
      out_args_[fp_type(dtype) ? 1 : 0][(q.reg[0] >> 8) & 63] = src(0);
      result = src(0);
      break;
    case OPC_IINVOKE: case OPC_LINVOKE: case OPC_FINVOKE: case OPC_DINVOKE: case OPC_AINVOKE:
    case OPC_VINVOKE: case OPC_ANYINVOKE: {
      // The result depends on the callee constant and the argument values alone, so the same
      // invocation gives the same result before and after a pass.
      uint64_t h = mix(0x1234, c->constant);
      observe = "invoke " + std::to_string(cattr_kind(c));
      for (const Src &s : srcs) {
        h = mix(h, s.value);
        observe += " " + hexv(s.value);
      }
      result = typed_hash(dtype, h);
      if (has_dest) observe += " -> " + hexv(result);
      break;
    }
    case OPC_NEW: case OPC_MULTIANEWARRAY:
      // The allocated run needs nothing but distinct references and counts upward. The plain run
      // derives the name from the quadruple, so that two runs of a method can be compared.
      if (ctx_) {
        result = next_object_;
        next_object_ += 0x40;
      } else {
        result = new_reference();
      }
      observe = std::string(op == OPC_NEW ? "new " : "multianewarray ") + hexv(result);
      for (const Src &s : srcs) observe += " " + hexv(s.value);
      break;
    case OPC_CHECKCAST:
      if (ctx_) observe = "checkcast " + hexv(src(0));
      break;
    // Arrays and checks (the plain run).
    case OPC_NEWARRAY: case OPC_ANEWARRAY: {
      if (ctx_) return fail("operation not simulated");
      const int64_t n = as_int(src(0));
      if (n < 0) return raise("java/lang/NegativeArraySizeException");
      result = new_reference();
      arrays_[result] = n;
      static const int kElem[12] = {8, 8, 8, 8, 1, 2, 4, 8, 1, 2, 4, 8};
      // The size in bytes is kept beside the length because inside() checks addresses, not
      // indexes.
      bytes_[result] = uint64_t(n) * uint64_t(op == OPC_ANEWARRAY || sub >= 12 ? 8 : kElem[sub]);
      break;
    }
    case OPC_ARRAYLENGTH: {
      auto it = arrays_.find(src(0));
      // Arrays passed in as arguments are unknown to the run, so a method that asks for their
      // length cannot be simulated.
      if (ctx_ || it == arrays_.end()) return fail("length of an array the run did not make");
      result = mk_int(it->second);
      break;
    }
    case OPC_BASELOAD:
      if (ctx_) return fail("operation not simulated");
      result = src(0) + src(1);
      break;
    case OPC_IALOAD: case OPC_LALOAD: case OPC_FALOAD: case OPC_DALOAD: case OPC_AALOAD: {
      if (ctx_) return fail("operation not simulated");
      if (!inside(src(0) + src(1), access_width(op, sub))) return fail("element access outside every array");
      // Memory is keyed by the element's address, so a load finds a store however the two split
      // the address into base and offset.
      const uint64_t v = stored(src(0) + src(1));
      if (op != OPC_IALOAD) result = v;
      else if (sub == 3) result = mk_int(int8_t(v));
      else if (sub == 4) result = mk_int(int16_t(v));
      else if (sub == 5) result = mk_int(uint16_t(v));
      else if (sub == 6) result = mk_int(uint8_t(v));
      else result = mk_int(int64_t(v));
      break;
    }
    case OPC_IASTORE: case OPC_LASTORE: case OPC_FASTORE: case OPC_DASTORE: case OPC_AASTORE: {
      if (ctx_ || srcs.size() != 3) return fail("operation not simulated");
      if (!inside(src(0) + src(1), access_width(op, sub))) return fail("element access outside every array");
      uint64_t v = src(2);
      // Keeps the element's own bits; the load extends them again by its kind. Storing 200 as kind
      // 3 keeps 0xc8, which reads back as -56 with kind 3 and as 200 with kind 6.
      if (op == OPC_IASTORE) v = sub == 3 || sub == 6 ? uint8_t(v) : sub == 4 || sub == 5 ? uint16_t(v) : uint32_t(v);
      memory_[src(0) + src(1)] = v;
      break;
    }
    case OPC_NULLCHECK:
      if (ctx_) return fail("operation not simulated");
      if (src(0) == 0) return raise("java/lang/NullPointerException");
      break;
    case OPC_SIZECHECK:
      if (ctx_) return fail("operation not simulated");
      // The unsigned comparison catches a negative index as well: -1 becomes 4294967295, which no
      // length reaches.
      if (uint32_t(as_int(src(0))) >= uint32_t(as_int(src(1)))) return raise("java/lang/ArrayIndexOutOfBoundsException");
      break;
    case OPC_SIZECHECK_RANGE: {
      // index + low and index + high, each in 32-bit arithmetic, as the emitted code tests them.
      if (ctx_) return fail("operation not simulated");
      // Two signed bytes packed in the target word: 0x01ff means low -1 and high 1. With index 0
      // the low one wraps to 0xffffffff and the check raises.
      const int32_t lo = int8_t(c->target & 0xff), hi = int8_t((c->target >> 8) & 0xff);
      const uint32_t x = uint32_t(as_int(src(0))), n = uint32_t(as_int(src(1)));
      if (x + uint32_t(lo) >= n || x + uint32_t(hi) >= n) return raise("java/lang/ArrayIndexOutOfBoundsException");
      break;
    }
    case OPC_CLASSTYPECHECK:
      if (ctx_) return fail("operation not simulated");
      break;
    case OPC_ICMOVE_I: case OPC_ICMOVE_A: {
      // Four operands do not fit the slots, so they come as a list: the two compared values, then
      // the result if the condition holds, then the result if not.
      if (srcs.size() != 4) return fail("conditional move without four operands");
      const int cmp = op == OPC_ICMOVE_I ? three_way<int32_t>(as_int(src(0)), as_int(src(1))) : (src(0) != src(1));
      result = cond_true(sub, cmp, false) ? src(2) : src(3);
      break;
    }
    case OPC_MEMCOPY: {
      if (ctx_ || srcs.size() != 5) return fail("operation not simulated");
      static const int kSize[12] = {0, 0, 8, 0, 1, 2, 4, 8, 1, 2, 4, 8};
      const int size = cattr_kind(c) < 12 ? kSize[cattr_kind(c)] : 0;
      const uint64_t from = src(0), to = src(2);
      // The operands are the source array and position, the destination array and position, and
      // the count. They are widened to 64 bits, so `sp + n` below cannot overflow.
      const int64_t sp = as_int(src(1)), dp = as_int(src(3)), n = as_int(src(4));
      if (!size) return fail("memory copy of an unknown element kind");
      if (!from || !to) return raise("java/lang/NullPointerException");
      auto fa = arrays_.find(from), ta = arrays_.find(to);
      if (fa == arrays_.end() || ta == arrays_.end()) return fail("copy between arrays the run did not make");
      if (sp < 0 || dp < 0 || n < 0 || sp + n > fa->second || dp + n > ta->second)
        return raise("java/lang/ArrayIndexOutOfBoundsException");
      // Reads all elements before writing the first, so a copy between overlapping parts of one
      // array gives the right result.
      std::vector<uint64_t> values;
      for (int64_t k = 0; k < n; k++) values.push_back(stored(from + 16 + uint64_t(sp + k) * size));
      for (int64_t k = 0; k < n; k++) memory_[to + 16 + uint64_t(dp + k) * size] = values[size_t(k)];
      break;
    }
    case OPC_IGETFIELD: case OPC_LGETFIELD: case OPC_FGETFIELD: case OPC_DGETFIELD: case OPC_AGETFIELD: {
      if (ctx_ || srcs.size() != 1) return fail("operation not simulated");
      if (src(0) == 0) return null_base(c);
      auto it = fields_.find({src(0), field_of(c)});
      result = it == fields_.end() ? 0 : it->second;
      break;
    }
    case OPC_IPUTFIELD: case OPC_LPUTFIELD: case OPC_FPUTFIELD: case OPC_DPUTFIELD: case OPC_APUTFIELD:
      if (ctx_ || srcs.size() != 2) return fail("operation not simulated");
      if (src(0) == 0) return null_base(c);
      fields_[{src(0), field_of(c)}] = src(1);
      // Stores are observed and loads are not, so a pass may drop a repeated load but not a store.
      observe = "putfield " + hexv(field_of(c)) + " " + hexv(src(0)) + " " + hexv(src(1));
      has_dest = false;
      break;
    case OPC_INSTANCEOF:
      // null is an instance of nothing; another reference by a hash of it.
      result = src(0) == 0 ? 0 : mk_int(int64_t(mix(7, src(0)) & 1));
      observe = "instanceof " + hexv(src(0)) + " -> " + hexv(result);
      break;
    case OPC_MONITOR: case OPC_SYNCENTER: case OPC_SYNCEXIT:
      observe = std::string(op == OPC_MONITOR ? "monitor" : op == OPC_SYNCENTER ? "syncenter" : "syncexit") + " " +
                std::to_string(cattr_kind(c));
      for (const Src &s : srcs) observe += " " + hexv(s.value);
      has_dest = false;
      break;
    case OPC_IPUTSTATIC: case OPC_LPUTSTATIC: case OPC_FPUTSTATIC: case OPC_DPUTSTATIC: case OPC_APUTSTATIC:
      observe = "putstatic " + std::to_string(c->target & 0xffff);
      for (const Src &s : srcs) observe += " " + hexv(s.value);
      break;
    default:
      return fail(std::string("operation not simulated: ") + OPC_names[op]);
  }
  // Added before the registers are checked, so the observation of a quadruple that fails below is
  // in the trace already.
  if (!observe.empty()) r_.trace.push_back(observe);
  if (*returned) r_.ret = result;

  // The allocated run.
  if (machine) {
    void *d = &c->slot[0];
    const unsigned lform = form_of(okind(d));
    const bool lfp = fp_type(type_of(okind(d)));
    // Compares what each source register holds with the symbolic value. `extended_only` limits
    // this to the sources the sequence uses again at p+1.
    auto read_sources = [&](bool extended_only) {
      for (size_t i = 0; i < srcs.size(); i++) {
        if (extended_only && !(seq.extended & (1u << i))) continue;
        void *o = srcs[i].live;
        const uint16_t k = okind(o);
        uint64_t got;
        if (form_of(k) == QF_REG) {
          if (mreg(o) >= 32) return fail("source " + std::to_string(i + 1) + " without a register");
          got = reg(fp_type(type_of(k)), mreg(o));
        } else if (form_of(k) == QF_ARG && srcs[i].in_list) {
          const unsigned pos = oreg(o) >> 8;
          if (pos > 7) return fail("argument in memory not simulated");
          // Arguments of an invocation must already sit where the callee expects them: position 0
          // in r3 or f1, position 7 in r10 or f8.
          got = fp_type(type_of(k)) ? m_.fpr[1 + pos] : m_.gpr[3 + pos];
        } else {
          // Immediates and constants occupy no register, so there is nothing to compare.
          continue;
        }
        if (got != srcs[i].value)
          return fail("source " + std::to_string(i + 1) + (extended_only ? " (after the quadruple)" : "") + " read " +
                      hexv(got) + ", expected " + hexv(srcs[i].value) + " (machReg " + std::to_string(mreg(o)) +
                      ", flags " + hexv(aflags(o)) + ")");
      }
      return true;
    };
    auto scratch_at = [&](int t, bool empty_only) {
      for (const Sequence::Scratch &x : seq.scratch) {
        const bool empty = x.a == x.b;
        if (empty != empty_only) continue;
        if (empty ? x.a == t : (x.a <= t && t < x.b)) poison_reg(x.fp, x.reg);
      }
    };
    auto write_dest = [&](int t) {
      if (t != seq.delay) return true;
      if (lform == QF_REG && has_dest) {
        if (mreg(d) >= 32) return fail("destination without a register");
        // The call leaves its result in r3 or f1 and the sequence copies it on, so both registers
        // hold it afterwards.
        if (seq.result_reg) reg(lfp, lfp ? 1 : 3) = result;
        reg(lfp, mreg(d)) = result;
        // On a destination this flag asks for a store to the variable's slot after the write; on a
        // source the same flag asks for a reload at p-1.
        if (aflags(d) & 0x01) return spill_store(d, result);
      } else if (lform == QF_ARG) {
        if (aflags(d) & 0x01) return fail("argument in memory not simulated");
        reg(lfp, mreg(d)) = result;
      } else if (has_dest && seq.result_reg) {
        reg(lfp, lfp ? 1 : 3) = result;
      }
      return true;
    };
    // p-1
    point_ = q.point - 1;
    for (Src &s : srcs)
      if (form_of(okind(s.live)) == QF_REG && (aflags(s.live) & 0x01) && !reload(s.live)) return false;
    // Comes after the reloads, so a source reloaded into a register that is lost at p-1 is found
    // out when it is read at p.
    scratch_at(-1, false);
    // p, p+1, p+2
    for (int t = 0; t <= 2; t++) {
      point_ = q.point + t;
      // The order within a point matters: sources are read, a call and the empty ranges destroy
      // registers, the destination is written, then the other ranges destroy theirs. So a source
      // may sit in a register the call destroys, and the result survives that call.
      if (t == 0 && !read_sources(false)) return false;
      if (t == 1 && seq.extended && !read_sources(true)) return false;
      if (seq.call_kind[t]) poison_call(seq.call_kind[t]);
      scratch_at(t, true);
      if (!write_dest(t)) return false;
      scratch_at(t, false);
    }
    point_ = q.point;
  }
  last_dest_ = has_dest ? int(q.reg[0]) : -1;
  if (has_dest) {
    const uint16_t v = q.reg[0];
    if (v >= vars_.size()) return fail("destination beyond the variables");
    vars_[v] = result;
    defined_[v] = true;
  }
  return true;
}

// Sets up variables, registers and frame, checks the spill slots, then follows the branches until
// a return, an exception, the exit block or a failure. After an allocated run that ended normally
// it checks the preserved registers.
QsResult Run::go(const std::vector<uint64_t> &args, uint64_t max_steps) {
  r_ = QsResult();
  r_.ok = true;
  const int n = mi_->nlocals;
  vars_.assign(n, 0);
  defined_.assign(n, false);
  // Arguments by class, as the signature lays them out.
  const MethodBlock *mb = mi_->mb;
  std::vector<char> types;
  if (!(mb->access & ACC_STATIC)) types.push_back('L');
  for (const char *s = mb->signature && *mb->signature == '(' ? mb->signature + 1 : ""; *s && *s != ')'; s++) {
    // An array counts as a reference whatever its elements are, so brackets and class names are
    // skipped. An instance method with (I[JLa/B;D)V has five arguments: L, I, L, L, D.
    types.push_back(*s == '[' ? 'L' : *s);
    while (*s == '[') s++;
    if (*s == 'L')
      while (*s && *s != ';') s++;
  }
  n_args_ = int(types.size());
  if (args.size() != types.size()) {
    fail("argument count differs from the signature");
    return r_;
  }
  for (uint32_t r = 0; r < 32; r++) {
    m_.gpr[r] = kPoison | r;
    m_.fpr[r] = kPoison | 0x80 | r;
  }
  // r13 to r31 and f14 to f31 get the sentinel in place of the poison set above, since their
  // content belongs to the caller.
  for (int r = 13; r < 32; r++) m_.gpr[r] = kSentinel | uint64_t(r);
  for (int r = 14; r < 32; r++) m_.fpr[r] = kSentinel | 0x100 | uint64_t(r);
  if (ctx_) {
    m_.mem.assign(ctx_->frame_size + 8 * uint64_t(n_args_) + 8, 0xee);
    if (ctx_->frame_size % 16) fail("frame size " + std::to_string(ctx_->frame_size) + " not a multiple of 16");
  }
  for (int p = 0; p < n_args_; p++) {
    const bool fp = types[p] == 'F' || types[p] == 'D';
    const int cls = fp ? 1 : 0;
    const unsigned type = types[p] == 'F' ? QT_FLOAT : types[p] == 'D' ? QT_DOUBLE : types[p] == 'J' ? QT_LONG
                          : types[p] == 'L' ? QT_REF : QT_INT;
    const uint64_t v = type == QT_INT ? mk_int(int64_t(args[p])) : type == QT_FLOAT ? float_from_bits(uint32_t(args[p]))
                                                                                 : args[p];
    // Integral and floating arguments are counted apart: a static (IDI)V gets r3, f1 and r4. From
    // the ninth of a class on, an argument is in memory alone.
    const size_t pos = in_args_[cls].size();
    in_args_[cls].push_back(v);
    in_position_[cls].push_back(p + 1);
    if (pos < 8) reg(fp, fp ? int(1 + pos) : int(3 + pos)) = v;
    // The words run downward, so the last argument lies right above the frame. With three
    // arguments and a 112-byte frame they are at 128, 120 and 112.
    if (ctx_) store(int32_t(ctx_->frame_size + 8 * uint32_t(n_args_ - (p + 1))), type, v);
  }
  // Every spill slot the operands name lies in the frame.
  for (const auto &e : snap_->quads) {
    if (!ctx_) break;
    cattr *c = const_cast<cattr *>(e.first);
    if (c->oflags & OF_REMOVED) continue;
    for (int k = 0; k < 3; k++) {
      opnd *o = &c->slot[k];
      // Done for all quadruples of the snapshot before the run, so a bad slot in a block these
      // arguments do not reach is found as well.
      if ((k == 0 || int(c->oflags & OF_NSRC_MASK) >= k) && (c->oflags & OF_NSRC_MASK) != 3 &&
          form_of(o->kind) == QF_REG && (o->flag0 & 1) && ctx_->spill_slot && o->reg < n) {
        const int32_t off = ctx_->spill_slot[o->reg];
        cur_ = c;
        if (off >= 0 && !slot_ok(off, type_of(o->kind), o->reg)) return r_;
      }
    }
  }
  if (!r_.ok) return r_;

  uint32_t b = mi_->bbattr[0]->n_succ ? uint32_t(mi_->bbattr[0]->succ[0]) : 1;
  const uint32_t exit = mi_->n_bb - 1;
  for (;;) {
    if (b == exit || b == 0 || b >= mi_->n_bb) break;
    bbattr *bb = mi_->bbattr[b];
    probe(b, nullptr, false);
    bool branched = false, returned = false;
    uint32_t target = 0;
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      cattr *c = bb->cattr[i];
      auto it = c ? snap_->quads.find(c) : snap_->quads.end();
      if (it == snap_->quads.end()) {
        fail("quadruple outside the scan order");
        return r_;
      }
      // Asks the snapshot, not the live flag: what was removed before it has no meaning to
      // simulate, while what was removed later still has to run symbolically.
      if (it->second.oflags & OF_REMOVED) continue;
      // Keeps a method that loops forever from hanging the test; reaching the limit counts as a
      // failure.
      if (++r_.steps > max_steps) {
        fail("step limit");
        return r_;
      }
      bool br = false;
      cur_block_ = b;
      cur_index_ = i;
      last_dest_ = -1;
      if (!step(c, it->second, &br, &returned)) return r_;
      // An exception ends the run like a return, and the probe is not told of the quadruple that
      // raised it.
      if (raised_) returned = true;
      else probe(b, c, br);
      if (returned) break;
      if (br) {
        branched = true;
        target = uint32_t(c->target);
        if (cattr_opcode(c) == OPC_JSR) {
          // The subroutine returns to the first successor of the calling block. Successors may be
          // stored negated, so the sign is dropped. Without one, 0 is pushed, which ends the run
          // at the ret.
          returns_.push_back(bb->n_succ ? uint32_t(bb->succ[0] < 0 ? -bb->succ[0] : bb->succ[0]) : 0);
        } else if (cattr_opcode(c) == OPC_OTHERS) {
          if (returns_.empty()) {
            fail("ret without a subroutine call");
            return r_;
          }
          // A ret has no target of its own; it goes back to the block of the latest call still
          // open.
          target = returns_.back();
          returns_.pop_back();
        }
        break;
      }
    }
    if (returned) break;
    if (branched) b = target;
    else if (bb->n_succ) b = uint32_t(bb->succ[0] < 0 ? -bb->succ[0] : bb->succ[0]);
    else break;
  }
  cur_ = nullptr;
  if (!ctx_) return r_;
  for (int r = 13; r < 32; r++) {
    // r17 may change freely, and r18 to r31 may change when their bit in the save mask is set. r13
    // to r16 have no such exception.
    if (r == 17 || (r >= 18 && (ctx_->gpr_save >> r & 1))) continue;
    if (m_.gpr[r] != (kSentinel | uint64_t(r))) {
      fail("r" + std::to_string(r) + " changed outside the save mask");
      return r_;
    }
  }
  for (int r = 14; r < 32; r++) {
    if (ctx_->fpr_save >> r & 1) continue;
    if (m_.fpr[r] != (kSentinel | 0x100 | uint64_t(r))) {
      fail("f" + std::to_string(r) + " changed outside the save mask");
      return r_;
    }
  }
  return r_;
}

}  // namespace

// `s` must come from the same method before its allocation. With a null `ctx` this is a plain run.
// Each call builds a new Run, so no state carries over from one set of arguments to the next.
QsResult qs_run(const QsSnapshot *s, minfo *mi, const EmitContextT *ctx, const std::vector<uint64_t> &args,
                uint64_t max_steps) {
  Run run(s, mi, ctx);
  return run.go(args, max_steps);
}

// Global switch read by new_reference(). Both runs to be compared need the same setting, or their
// references differ.
bool qs_objects_by_record = false;
// Empty by default, which turns the probe off. When set, it applies to every run until it is
// cleared.
std::function<void(const QsProbePoint &)> qs_probe;

// Takes its own snapshot, so the method is run as it stands now, and frees it before returning.
// `check_bounds` makes an element access outside the arrays of the run a failure.
QsResult qs_eval(minfo *mi, const std::vector<uint64_t> &args, uint64_t max_steps, bool check_bounds) {
  QsSnapshot *s = qs_snapshot(mi);
  QsResult r;
  {
    Run run(s, mi, nullptr);
    run.check_bounds_ = check_bounds;
    r = run.go(args, max_steps);
    // Copied out while the Run still exists, so the caller can compare the stored elements as well
    // as the trace.
    r.memory = run.memory();
  }
  qs_free(s);
  return r;
}
