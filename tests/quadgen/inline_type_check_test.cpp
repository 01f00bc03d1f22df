// The inline type checks: block shapes of every edge case as goldens (blocks, second-flag bits,
// quadruples, successors, predecessor counts, the code and local counts, the flags), a decision
// matrix that runs the generated test blocks over a fake heap laid out as the VM lays out its
// records and compares every inline answer with Java's, the splicing's edge cases (index 0, the
// last quadruple, the exit pad, loop records, pre-entry links, renumbering), and the temporaries
// shared with the multiplications of the same stage.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bbattr.h"
#include "cond_code.h"
#include "frontend/blockgraph.h"
#include "host/vamo.h"
#include "minfo.h"
#include "opcodes.h"
#include "quadgen/lowering.h"
#include "quadgen/qopt_driver.h"
#include "quadgen/quad_dump.h"
#include "quadgen/quad_form.h"
#include "support/block_graph.h"
#include "support/quad_phase.h"
#include "support/quad_text.h"
#include "vmrecords.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Fake classes, laid out as include/vmrecords.h gives them.

struct Fake {
  std::string name;
  ClassBlock *cb = nullptr;
  MethodTable *mt = nullptr;  // none for interfaces and arrays
  Fake *super = nullptr;
  std::vector<Fake *> interfaces;
  Fake *component = nullptr;  // arrays
  int prim = 0;               // element type code of a primitive array
  uint32_t dims = 0;          // arrays: the array-type record
  Fake *inner = nullptr;
  int inner_prim = 0;
};

struct World {
  std::map<std::string, Fake *> by_name;
  std::vector<std::pair<const char *, size_t>> regions;  // readable memory
  ClassBlock *object_cb = nullptr;
  void **saved_object = nullptr;

  void *region(size_t bytes) {
    char *p = static_cast<char *>(aligned_alloc(16, (bytes + 15) / 16 * 16));
    memset(p, 0, bytes);
    regions.push_back({p, bytes});
    return p;
  }
  Fake *klass(const std::string &name, Fake *super, uint16_t access, std::vector<Fake *> ifaces = {}) {
    Fake *f = new Fake;
    f->name = name;
    f->super = super;
    f->interfaces = ifaces;
    f->cb = static_cast<ClassBlock *>(region(sizeof(ClassBlock)));
    f->cb->name = strdup(name.c_str());
    f->cb->access = access;
    f->cb->superclass = super ? super->cb : nullptr;
    if (!(access & ACC_INTERFACE)) {
      f->mt = static_cast<MethodTable *>(region(sizeof(MethodTable)));
      f->mt->clazz = f->cb;
      f->cb->methodtable = f->mt;
    }
    by_name[name] = f;
    return f;
  }
  // An array class of `component` (a class or an array) or of a primitive type.
  Fake *array(Fake *component, int prim, char prim_char = 0) {
    std::string name = component ? (component->name[0] == '[' ? "[" + component->name : "[L" + component->name + ";")
                                 : std::string("[") + prim_char;
    Fake *f = klass(name, by_name["java/lang/Object"], ACC_PUBLIC | ACC_FINAL | ACC_ABSTRACT);
    f->cb->methodtable = nullptr;
    f->mt = nullptr;
    f->component = component;
    f->prim = prim;
    uint64_t *raw = static_cast<uint64_t *>(region(8 * (ARRAYCP_COUNT + 3)));
    uint64_t *cp = raw + 3;
    uint8_t *tags = static_cast<uint8_t *>(region(8));
    cp[0] = reinterpret_cast<uint64_t>(tags);
    const bool nested = component && (component->component || component->prim);
    f->dims = nested ? component->dims + 1 : 1;
    f->inner = nested ? component->inner : component;
    f->inner_prim = nested ? component->inner_prim : prim;
    cp[ARRAYCP_DIMENSIONS] = (uint64_t)f->dims << 32;
    cp[ARRAYCP_ELEM_TYPE] = (uint64_t)(uint32_t)(f->inner ? T_REFERENCE : f->inner_prim) << 32;
    cp[ARRAYCP_ELEM_CLASS] = f->inner ? reinterpret_cast<uint64_t>(f->inner->cb) : 0;
    tags[ARRAYCP_ELEM_CLASS] = f->inner ? (CONSTANT_Class | CP_RESOLVED) : 0;
    f->cb->constantpool = cp;
    return f;
  }

  World() {
    Fake *object = klass("java/lang/Object", nullptr, ACC_PUBLIC);
    object_cb = object->cb;
    Fake *i = klass("I", object, ACC_PUBLIC | ACC_INTERFACE | ACC_ABSTRACT);
    Fake *c = klass("C", object, ACC_PUBLIC);
    klass("D", c, ACC_PUBLIC, {i});
    klass("F", object, ACC_PUBLIC | ACC_FINAL);
    klass("U", object, ACC_PUBLIC);
    Fake *ia = array(nullptr, T_INT, 'I');
    Fake *ja = array(nullptr, T_LONG, 'J');
    array(ia, 0);
    array(ja, 0);
    Fake *ca = array(c, 0);
    array(by_name["D"], 0);
    array(ca, 0);
    array(object, 0);
  }
  Fake *operator[](const std::string &n) {
    auto it = by_name.find(n);
    if (it == by_name.end()) {
      ADD_FAILURE() << "no class " << n;
      return nullptr;
    }
    return it->second;
  }
  bool readable(uint64_t address, unsigned bytes) const {
    for (const auto &r : regions) {
      const uint64_t b = reinterpret_cast<uint64_t>(r.first);
      if (address >= b && address + bytes <= b + r.second) return true;
    }
    return false;
  }
  // Names of fake records for dumps.
  std::string name_of(uint64_t v) const {
    for (const auto &kv : by_name) {
      if (v == reinterpret_cast<uint64_t>(kv.second->cb)) return "cb:" + kv.first;
      if (kv.second->mt && v == reinterpret_cast<uint64_t>(kv.second->mt)) return "mt:" + kv.first;
    }
    return v ? "?" : "0";
  }
  void clear_caches() {
    for (auto &kv : by_name) {
      ClassBlock *cb = kv.second->cb;
      cb->aastore_cache = nullptr;
      cb->instanceof_fail_cache = cb->instanceof_pass_cache = cb->checkcast_pass_cache = nullptr;
    }
  }
};

World &world() {
  static World *w = new World;
  return *w;
}

// Java's assignability of class s to class t.
bool assignable(const Fake *s, const Fake *t) {
  if (s == t || t->name == "java/lang/Object") return true;
  if (s->component || s->prim) {
    if (!t->component && !t->prim) return false;  // no array implements I here
    if (s->prim || t->prim) return false;         // primitive arrays: only the same class
    if (!t->component) return false;
    return assignable(s->component, t->component);
  }
  for (const Fake *k = s; k; k = k->super) {
    if (k == t) return true;
    for (const Fake *i : k->interfaces)
      if (i == t) return true;
  }
  return false;
}

// The key the runtime's slow paths store in a cache: the method-table word when the class has one.
void *cache_key(const Fake *f) { return f->mt ? static_cast<void *>(f->mt) : static_cast<void *>(f->cb); }

// Objects of the fake heap.
void *make_object(World &w, Fake *cls) {
  if (!cls->component && !cls->prim) {
    auto *o = static_cast<ObjectHeader *>(w.region(24));
    o->methodtable = cls->mt;
    return o;
  }
  const uint32_t length = 3;
  const int elem = cls->prim ? cls->prim : T_REFERENCE;
  auto *a = static_cast<ArrayHeader *>(w.region(24 + 8 * length + 8));
  a->length = length;
  a->typeword = (uint32_t)elem << 3 | OBJ_FLAG_ARRAY;
  if (elem == T_REFERENCE)
    *reinterpret_cast<ClassBlock **>(reinterpret_cast<char *>(a) + ARRAY_DATA_OFFSET + 8 * length) = cls->component->cb;
  return a;
}

// ---------------------------------------------------------------------------------------------
// Test methods and their shapes.

struct ObjectClassScope {
  ObjectClassScope() {
    saved = vamo_classJavaLangObject;
    holder = world().object_cb;
    vamo_classJavaLangObject = &holder;
  }
  ~ObjectClassScope() { vamo_classJavaLangObject = saved; }
  void **saved;
  void *holder;
};

constexpr uint32_t W_NONNULL = 0x800000, W_CLASSFLOW = 0x400000;

std::string hexs(uint64_t v) {
  char b[24];
  snprintf(b, sizeof b, "0x%llx", (unsigned long long)v);
  return b;
}

// "CHECKCAST", "INSTANCEOF" or "CLASSTYPECHECK" at index 1 of B1, between two moves; the object
// in r1 (r3 for a destination equal to the object register), the class operand of the store
// check in r2.
std::string check_method(const std::string &op, const Fake *target, uint32_t marks, bool dst_is_object = false,
                         const std::string &object = "a:r1") {
  std::string q;
  const std::string w0 = marks ? " w0=" + hexs(marks) : "";
  if (op == "CHECKCAST") q = "CHECKCAST o0 - " + object + " c=" + hexs(reinterpret_cast<uint64_t>(target->cb)) + w0;
  else if (op == "INSTANCEOF")
    q = std::string("INSTANCEOF o0 ") + (dst_is_object ? "i:r1 " : "i:r4 ") + object + " c=" +
        hexs(reinterpret_cast<uint64_t>(target->cb)) + w0;
  else q = "CLASSTYPECHECK o0 - a:r2 " + object + w0;
  return "registers 8\nB1: succ 2\n  IMOVE i:r5 i:#7\n  " + q + "\n  IMOVE i:r6 i:#8\nB2: return\n";
}

std::string shape_text(minfo *mi, const TypeCheckTemps &temps, int added) {
  World &w = world();
  char head[160];
  snprintf(head, sizeof head, "n_bb %u added %d n_code %u nlocals %u temps %u%s%s\n", mi->n_bb, added, mi->n_code,
           mi->nlocals, temps.count, (mi->flags & MI_RARE_REORDER) ? " rare-slow-path" : "",
           (mi->flags & MI_UD_STALE) ? " chains-stale" : "");
  std::string s = head;
  for (uint32_t id = 1; id + 1 < mi->n_bb; id++) {
    const bbattr *b = mi->bbattr[id];
    char line[160];
    snprintf(line, sizeof line, "B%u n_pred %u f2 %x succ", id, b->n_pred, b->flags2);
    s += line;
    for (uint32_t k = 0; k < b->n_succ; k++) s += " " + std::to_string(b->succ[k]);
    s += "\n";
    for (uint32_t i = 0; i < b->n_cattr; i++) {
      const cattr *c = b->cattr[i];
      s += "  " + quad_dump_attr(mi, c);
      const unsigned op = cattr_opcode(c);
      if (op == OPC_ACONST || op == OPC_CHECKCAST || op == OPC_INSTANCEOF) s += " c=" + w.name_of(c->constant);
      if (op == OPC_SCMP2) s += " ->B" + std::to_string(c->target);
      if (op == OPC_SMEMLOAD) s += " disp=" + std::to_string(c->smem_disp);
      s += "\n";
    }
  }
  return s;
}

struct Expanded {
  minfo *mi;
  TypeCheckTemps temps;
  int added;
};

Expanded expand(const std::string &text, const Fake *target, int index = 1) {
  Expanded e{qp_build(text), {}, 0};
  memset(&e.temps, 0, sizeof e.temps);
  bbattr *b = e.mi->bbattr[1];
  cattr *q = b->cattr[index];
  // The splicing moves the exit pad's entry of B only when the exit pad is B's single successor:
  // no block with a check lists it among two or more.
  for (uint32_t k = 0; b->n_succ >= 2 && k < b->n_succ; k++) EXPECT_NE((uint32_t)b->succ[k], e.mi->n_bb - 1);
  rewrite_type(e.mi, &e.temps, b, index, cattr_opcode(q) == OPC_CLASSTYPECHECK ? nullptr : target->cb, &e.added);
  return e;
}

class InlineTypeCheck : public ::testing::Test {
 protected:
  void TearDown() override {
    qp_set_option("NINLINECAST", false);
    jit_reset_quad_passes();
  }
  ObjectClassScope object_scope;
};

TEST_F(InlineTypeCheck, BlockShapes) {
  World &w = world();
  struct Row {
    const char *name, *op, *target;
    uint32_t marks;
    bool dst_is_object;
  };
  const Row kRows[] = {
      {"cast_plain", "CHECKCAST", "C", 0, false},
      {"cast_nonnull", "CHECKCAST", "C", W_NONNULL, false},
      {"cast_classflow", "CHECKCAST", "C", W_CLASSFLOW, false},
      {"cast_both_marks", "CHECKCAST", "C", W_NONNULL | W_CLASSFLOW, false},
      {"cast_classflow_cancelled", "CHECKCAST", "C", W_CLASSFLOW | 0x1000000, false},
      {"cast_final", "CHECKCAST", "F", 0, false},
      {"instanceof_final", "INSTANCEOF", "F", 0, false},
      {"cast_interface", "CHECKCAST", "I", 0, false},
      {"instanceof_plain", "INSTANCEOF", "C", 0, false},
      {"instanceof_object", "INSTANCEOF", "java/lang/Object", 0, false},
      {"instanceof_interface", "INSTANCEOF", "I", 0, false},
      {"instanceof_into_object_register", "INSTANCEOF", "C", 0, true},
      {"cast_int_array", "CHECKCAST", "[I", 0, false},
      {"instanceof_int_array", "INSTANCEOF", "[I", 0, false},
      {"cast_ref_array", "CHECKCAST", "[LC;", 0, false},
      {"cast_2d_ref_array", "CHECKCAST", "[[LC;", 0, false},
      {"cast_2d_int_array", "CHECKCAST", "[[I", 0, false},
      {"cast_2d_ref_array_nonnull", "CHECKCAST", "[[LC;", W_NONNULL, false},
      {"cast_int_array_classflow", "CHECKCAST", "[I", W_CLASSFLOW, false},
      {"storecheck", "CLASSTYPECHECK", "C", 0, false},
  };
  for (const Row &r : kRows) {
    SCOPED_TRACE(r.name);
    Expanded e = expand(check_method(r.op, w[r.target], r.marks, r.dst_is_object), w[r.target]);
    EXPECT_EQ(check_block_graph(e.mi), "");
    EXPECT_EQ(check_pred_counts(e.mi), "");
    EXPECT_GOLDEN(std::string("typecheck/") + r.name, shape_text(e.mi, e.temps, e.added));
    qp_free(e.mi);
  }
}

// The cases that leave the method as it was, and the null constant.
TEST_F(InlineTypeCheck, LeftUnchanged) {
  World &w = world();
  auto unchanged = [&](const std::string &text, const Fake *target, int index = 1) {
    SCOPED_TRACE(text);
    const std::string before = qp_blocks_of(text);
    Expanded e = expand(text, target, index);
    EXPECT_EQ(qp_blocks(e.mi), before);
    EXPECT_EQ(e.added, 0);
    EXPECT_EQ(e.temps.count, 0);
    EXPECT_FALSE(e.mi->flags & MI_UD_STALE);
    qp_free(e.mi);
  };
  qp_set_option("NINLINECAST", true);
  unchanged(check_method("CHECKCAST", w["C"], 0), w["C"]);
  qp_set_option("NINLINECAST", false);
  // A rare block.
  std::string rare = check_method("CHECKCAST", w["C"], 0);
  rare.replace(rare.find("B1: succ 2"), 10, "B1: succ 2 rare");
  unchanged(rare, w["C"]);
  // An instance test without a destination; a store check with a constant class operand.
  unchanged("registers 8\nB1: succ 2\n  INSTANCEOF o0 - a:r1 c=" + hexs(reinterpret_cast<uint64_t>(w["C"]->cb)) +
                "\nB2: return\n",
            w["C"], 0);
  unchanged("registers 8\nB1: succ 2\n  CLASSTYPECHECK o0 - a:=const a:r1\nB2: return\n", w["C"], 0);
  // Array targets the expansion cannot decide.
  unchanged(check_method("INSTANCEOF", w["[LC;"], 0), w["[LC;"]);
  unchanged(check_method("INSTANCEOF", w["[[I"], 0), w["[[I"]);
  unchanged(check_method("CHECKCAST", w["[[LC;"], W_NONNULL), w["[[LC;"]);
  unchanged(check_method("CHECKCAST", w["[[J"], W_NONNULL), w["[[J"]);
  unchanged(check_method("CHECKCAST", w["[I"], W_CLASSFLOW | W_NONNULL), w["[I"]);
  unchanged(check_method("INSTANCEOF", w["[I"], W_CLASSFLOW), w["[I"]);

  // The null constant: the cast and the store check vanish, the instance test answers 0.
  for (const char *op : {"CHECKCAST", "CLASSTYPECHECK", "INSTANCEOF"}) {
    SCOPED_TRACE(op);
    Expanded e = expand(check_method(op, w["C"], 0, false, "a:#0"), w["C"]);
    EXPECT_EQ(e.added, 0);
    EXPECT_EQ(e.mi->n_bb, 4u);
    EXPECT_GOLDEN(std::string("typecheck/null_constant_") + op, shape_text(e.mi, e.temps, e.added));
    qp_free(e.mi);
  }
}

// ---------------------------------------------------------------------------------------------
// The decision matrix: the generated blocks run over the fake heap.

enum Outcome { O_UNCHANGED, O_SLOW, O_PASS, O_RESULT0, O_RESULT1, O_BROKEN };

struct BlockRun {
  Outcome outcome;
  std::string why;
};

// Runs the blocks from B1's successor: the slow path (the block holding the check record), the
// continuation (with the instance test's result in r4), or a broken run.
BlockRun run_blocks(minfo *mi, uint64_t object, uint64_t class_operand, const cattr *check, bool instance_test) {
  World &w = world();
  bbattr *b = mi->bbattr[1];
  for (uint32_t i = 0; i < b->n_cattr; i++)
    if (check && b->cattr[i] == check) return {O_UNCHANGED, ""};
  std::map<uint32_t, uint64_t> regs;
  regs[1] = object;
  regs[2] = class_operand;
  auto value = [&](const opnd &o, uint64_t *v) -> bool {
    switch (quad_kind_form(o.kind)) {
      case QF_REG: {
        auto it = regs.find(o.reg);
        if (it == regs.end()) return false;
        *v = it->second;
        return true;
      }
      case QF_IMM: *v = o.reg; return true;
      default: return false;
    }
  };
  auto load = [&](uint64_t address, unsigned bytes, uint64_t *v) -> bool {
    if (!w.readable(address, bytes)) return false;
    *v = bytes == 4 ? *reinterpret_cast<const uint32_t *>(address) : *reinterpret_cast<const uint64_t *>(address);
    return true;
  };
  const uint32_t cont = mi->n_bb - 2;  // the continuation is the last new block
  uint32_t at = (uint32_t)b->succ[0];
  for (int steps = 0; steps < 20; steps++) {
    if (at == cont) {
      if (!instance_test) return {O_PASS, ""};
      auto it = regs.find(4);
      if (it == regs.end()) return {O_BROKEN, "no result"};
      const uint64_t r = it->second;
      return {r == 1 ? O_RESULT1 : r == 0 ? O_RESULT0 : O_BROKEN, "result"};
    }
    bbattr *blk = mi->bbattr[at];
    uint32_t next = (uint32_t)blk->succ[0];
    for (uint32_t i = 0; i < blk->n_cattr; i++) {
      const cattr *c = blk->cattr[i];
      if (check && c == check) return {O_SLOW, ""};
      uint64_t a = 0, bv = 0, v = 0;
      const unsigned op = cattr_opcode(c);
      const std::string where = "B" + std::to_string(at) + "#" + std::to_string(i);
      switch (op) {
        case OPC_SMEMLOAD: {
          if (!value(c->slot[1], &a) || !value(c->slot[2], &bv)) return {O_BROKEN, where + " operand"};
          const bool word = quad_kind_type(c->slot[1].kind) == QT_REF && bv == 8;
          if (!load(a + bv, word ? 4 : 8, &v)) return {O_BROKEN, where + " wild read"};
          regs[c->slot[0].reg] = v;
          break;
        }
        case OPC_SOP2:
          if (!value(c->slot[1], &a) || !value(c->slot[2], &bv)) return {O_BROKEN, where + " operand"};
          regs[c->slot[0].reg] = a & bv;
          break;
        case OPC_IOP2:
          if (!value(c->slot[1], &a) || !value(c->slot[2], &bv)) return {O_BROKEN, where + " operand"};
          regs[c->slot[0].reg] = (uint64_t)(int64_t)(int32_t)((uint32_t)a << bv);
          break;
        case OPC_ACONST: regs[c->slot[0].reg] = c->constant; break;
        case OPC_IMOVE:
          if (!value(c->slot[1], &a)) return {O_BROKEN, where + " operand"};
          regs[c->slot[0].reg] = a;
          break;
        case OPC_ARRAYLENGTH:
          if (!value(c->slot[1], &a) || !load(a + 4, 4, &v)) return {O_BROKEN, where + " length"};
          regs[c->slot[0].reg] = v;
          break;
        case OPC_BASELOAD:
          if (!value(c->slot[1], &a) || !value(c->slot[2], &bv)) return {O_BROKEN, where + " operand"};
          regs[c->slot[0].reg] = a + bv;
          break;
        case OPC_TARGETTYPELOAD:
          if (!value(c->slot[1], &a) || !value(c->slot[2], &bv) || !load(a + bv, 8, &v))
            return {O_BROKEN, where + " element class"};
          regs[c->slot[0].reg] = v;
          break;
        case OPC_SCMP2: case OPC_ACMP2: {
          if (!value(c->slot[1], &a) || !value(c->slot[2], &bv)) return {O_BROKEN, where + " operand"};
          const bool eq = a == bv;
          const bool taken = c->subop_h0 == COND_EQ ? eq : c->subop_h0 == COND_NE ? !eq : false;
          if (c->subop_h0 != COND_EQ && c->subop_h0 != COND_NE) return {O_BROKEN, where + " condition"};
          if (i + 1 != blk->n_cattr) return {O_BROKEN, where + " compare not last"};
          if (taken) next = (uint32_t)c->target;
          break;
        }
        default:
          return {O_BROKEN, where + " unexpected " + std::string(OPC_names[op])};
      }
    }
    at = next;
  }
  return {O_BROKEN, "no end"};
}

TEST_F(InlineTypeCheck, DecisionsNeverContradictJava) {
  World &w = world();
  const char *kTargets[] = {"C", "F", "I", "java/lang/Object", "[I", "[[I", "[[J", "[LC;", "[[LC;",
                            "[Ljava/lang/Object;"};
  const char *kObjects[] = {"null", "C", "D", "F", "U", "[I", "[[I", "[[J", "[LC;", "[LD;", "[[LC;",
                            "[Ljava/lang/Object;"};
  std::map<std::string, void *> objects;
  for (const char *o : kObjects) objects[o] = std::string(o) == "null" ? nullptr : make_object(w, w[o]);
  int inline_decisions = 0, slow = 0, combos = 0;
  for (const char *op : {"CHECKCAST", "INSTANCEOF", "CLASSTYPECHECK"}) {
    for (const char *tn : kTargets) {
      Fake *target = w[tn];
      for (uint32_t marks : {0u, W_NONNULL, W_CLASSFLOW, W_NONNULL | W_CLASSFLOW}) {
        Expanded e = expand(check_method(op, target, marks), target);
        const cattr *check = nullptr;
        // The check record: the slow path keeps it, an unchanged method still holds it at B1#1.
        for (uint32_t id = 1; id + 1 < e.mi->n_bb && !check; id++)
          for (uint32_t i = 0; i < e.mi->bbattr[id]->n_cattr; i++) {
            const unsigned o = cattr_opcode(e.mi->bbattr[id]->cattr[i]);
            if (o == OPC_CHECKCAST || o == OPC_INSTANCEOF || o == OPC_CLASSTYPECHECK) check = e.mi->bbattr[id]->cattr[i];
          }
        for (const char *on : kObjects) {
          const bool is_null = std::string(on) == "null";
          Fake *ocls = is_null ? nullptr : w[on];
          if ((marks & W_NONNULL) && is_null) continue;  // the mark's promise
          // The class-flow mark promises a non-array object for a non-array target.
          const bool array_target = tn[0] == '[';
          if ((marks & W_CLASSFLOW) && ocls && (ocls->component || ocls->prim) &&
              (std::string(op) == "CLASSTYPECHECK" || !array_target))
            continue;
          const bool java = is_null ? std::string(op) != "INSTANCEOF" : assignable(ocls, target);
          for (int cache = 0; cache < 3; cache++) {
            w.clear_caches();
            if (ocls && cache == 1) {  // the pass cache, as the runtime fills it after a success
              if (!java) continue;
              if (std::string(op) == "CHECKCAST") ocls->cb->checkcast_pass_cache = cache_key(target);
              else if (std::string(op) == "INSTANCEOF") ocls->cb->instanceof_pass_cache = cache_key(target);
              else ocls->cb->aastore_cache = static_cast<ClassBlock *>(cache_key(target));
            }
            if (ocls && cache == 2) {  // the failure cache of the instance test
              if (java || std::string(op) != "INSTANCEOF") continue;
              ocls->cb->instanceof_fail_cache = cache_key(target);
            }
            combos++;
            const std::string what = std::string(op) + " " + tn + " marks " + hexs(marks) + " object " + on +
                                     " cache " + std::to_string(cache);
            const BlockRun r = run_blocks(e.mi, reinterpret_cast<uint64_t>(objects[on]),
                                     reinterpret_cast<uint64_t>(target->cb), check, std::string(op) == "INSTANCEOF");
            ASSERT_NE(r.outcome, O_BROKEN) << what << ": " << r.why;
            if (r.outcome == O_SLOW || r.outcome == O_UNCHANGED) {
              slow++;
              continue;
            }
            inline_decisions++;
            if (std::string(op) == "INSTANCEOF") EXPECT_EQ(r.outcome == O_RESULT1, java) << what;
            else EXPECT_TRUE(java) << what << ": passed inline";
          }
        }
        qp_free(e.mi);
      }
    }
  }
  printf("combinations %d: decided inline %d, slow path or unchanged %d\n", combos, inline_decisions, slow);
  EXPECT_GT(inline_decisions, combos / 5);
}

// The store check compares the object's class block, and its cache word at 136, with the class
// operand's register (a class block). The runtime keys the cache by the method-table word when the
// class has one: such an entry never matches inline and the slow path decides; a class without a
// method table (an interface) hits inline.
TEST_F(InlineTypeCheck, StoreCheckComparands) {
  World &w = world();
  Fake *d = w["D"];
  void *object = make_object(w, d);
  for (const char *element : {"C", "I"}) {
    SCOPED_TRACE(element);
    Fake *target = w[element];
    Expanded e = expand(check_method("CLASSTYPECHECK", target, 0), target);
    const cattr *check = e.mi->bbattr[e.mi->n_bb - 3]->cattr[0];
    ASSERT_EQ(cattr_opcode(check), (unsigned)OPC_CLASSTYPECHECK);
    w.clear_caches();
    d->cb->aastore_cache = static_cast<ClassBlock *>(cache_key(target));
    BlockRun r = run_blocks(e.mi, reinterpret_cast<uint64_t>(object), reinterpret_cast<uint64_t>(target->cb), check, false);
    EXPECT_EQ(r.outcome, target->mt ? O_SLOW : O_PASS);
    d->cb->aastore_cache = target->cb;  // keyed by the class block: a hit for either
    r = run_blocks(e.mi, reinterpret_cast<uint64_t>(object), reinterpret_cast<uint64_t>(target->cb), check, false);
    EXPECT_EQ(r.outcome, O_PASS);
    // The exact class passes by the class test.
    w.clear_caches();
    r = run_blocks(e.mi, reinterpret_cast<uint64_t>(object), reinterpret_cast<uint64_t>(d->cb), check, false);
    EXPECT_EQ(r.outcome, O_PASS);
    qp_free(e.mi);
  }
}

// ---------------------------------------------------------------------------------------------
// Splicing.

std::string cast_of(const Fake *f, uint32_t marks = 0) {
  return "CHECKCAST o0 - a:r1 c=" + hexs(reinterpret_cast<uint64_t>(f->cb)) + (marks ? " w0=" + hexs(marks) : "");
}

TEST_F(InlineTypeCheck, CheckAtIndexZero) {
  World &w = world();
  Expanded e = expand("registers 8\nB1: succ 2\n  " + cast_of(w["C"]) + "\n  IMOVE i:r6 i:#8\nB2: return\n",
                      w["C"], 0);
  bbattr *b = e.mi->bbattr[1];
  ASSERT_EQ(b->n_cattr, 1u);
  EXPECT_EQ(b->cattr_capacity, 1u);
  EXPECT_TRUE(b->cattr[0]->oflags & OF_REMOVED);
  EXPECT_EQ(b->cattr[0]->word0, 0x50000u);
  EXPECT_EQ(b->cattr[0]->oflags >> 12, 15);
  ASSERT_EQ(b->n_succ, 1u);
  EXPECT_EQ(b->succ[0], 4);  // the null test, created after the class test
  EXPECT_EQ(check_block_graph(e.mi), "");
  EXPECT_EQ(check_pred_counts(e.mi), "");
  qp_free(e.mi);
}

TEST_F(InlineTypeCheck, CheckAsTheLastQuadruple) {
  World &w = world();
  Expanded e = expand("registers 8\nB1: succ 2\n  IMOVE i:r5 i:#7\n  " + cast_of(w["C"]) + "\nB2: return\n", w["C"]);
  const uint32_t n_code_before = 3;  // IMOVE, the cast, B2's return
  bbattr *cont = e.mi->bbattr[e.mi->n_bb - 2];
  ASSERT_EQ(cont->n_cattr, 1u);
  EXPECT_EQ(cattr_opcode(cont->cattr[0]), (unsigned)OPC_GOTO);
  EXPECT_EQ(cont->cattr[0]->target, 2u);
  EXPECT_EQ(cont->cattr[0]->pc, -1);
  EXPECT_EQ(cont->cattr[0]->oflags, OF_EXC_NIBBLE);
  ASSERT_EQ(cont->n_succ, 1u);
  EXPECT_EQ(cont->succ[0], 2);
  EXPECT_EQ(e.mi->bbattr[2]->n_pred, 1u);  // B2 keeps its count: the continuation replaced B1
  // The null test (1), the header, class and cache tests (3 each) and the goto.
  EXPECT_EQ(e.mi->n_code, n_code_before + 1 + 3 + 3 + 3 + 1);
  qp_free(e.mi);
}

TEST_F(InlineTypeCheck, ExitPadAsTheOnlySuccessor) {
  World &w = world();
  Expanded e = expand("registers 8\nB1: succ 2\n  IMOVE i:r5 i:#7\n  " + cast_of(w["C"]) + "\n  IMOVE i:r6 i:#8\n",
                      w["C"]);
  const uint32_t exit = e.mi->n_bb - 1;
  bbattr *x = e.mi->bbattr[exit];
  EXPECT_EQ(x->id, exit);
  ASSERT_EQ(x->n_pred, 1u);
  EXPECT_EQ(x->succ[0], (int32_t)exit - 1);  // the continuation
  EXPECT_EQ(e.mi->bbattr[exit - 1]->succ[0], (int32_t)exit);
  EXPECT_EQ(check_block_graph(e.mi), "");
  qp_free(e.mi);
}

// B2 loops on itself; the check is the first quadruple of B2.
const char *kLoopMethod =
    "registers 8\nB1: succ 2\n  IMOVE i:r5 i:#7\nB2: succ 3 2\n  %s\n  ICMP2 sub=2 - i:r5 i:r6 ->B2\n"
    "B3: return\n";

std::string loop_method(const std::string &check, const std::string &loops) {
  char buf[512];
  snprintf(buf, sizeof buf, kLoopMethod, check.c_str());
  return buf + loops;
}

std::vector<uint32_t> member_ids(const lattr *la) {
  std::vector<uint32_t> v;
  for (uint32_t k = 0; k < la->n_member; k++) v.push_back(la->member[k]->id);
  return v;
}

TEST_F(InlineTypeCheck, LoopMembersGrowAndAppend) {
  World &w = world();
  minfo *mi = qp_build(loop_method(cast_of(w["C"]), "loop flat\nlevel B2 header=B2\n"));
  lattr *la = mi->linfo[0]->outermost;
  ASSERT_EQ(la->n_member, 1u);
  bbattr **four = static_cast<bbattr **>(bb_table_alloc(mi->wmem, 4 * sizeof(bbattr *)));
  four[0] = la->member[0];
  la->member = four;
  la->member_capacity = 4;
  TypeCheckTemps temps{};
  int added = 0;
  rewrite_type(mi, &temps, mi->bbattr[2], 0, w["C"]->cb, &added);
  ASSERT_EQ(added, 6);
  EXPECT_EQ(la->n_member, 7u);
  EXPECT_EQ(la->member_capacity, 14u);
  // New blocks B4.. in creation order: class 4, null 5, header 6, cache 7, slow 8, continuation 9;
  // appended header, class, null, cache, slow path, continuation.
  EXPECT_EQ(member_ids(la), (std::vector<uint32_t>{2, 6, 4, 5, 7, 8, 9}));
  EXPECT_EQ(la->bottom, 9);
  for (uint32_t id = 4; id <= 9; id++) {
    EXPECT_TRUE(mi->bbattr[id]->flags & BB_LOOP);
    EXPECT_EQ(mi->bbattr[id]->loop_index, 0);
    EXPECT_FALSE(mi->bbattr[id]->flags & BB_ALIGN_HEADER);  // the loop-head alignment is not copied
  }
  EXPECT_EQ(check_block_graph(mi), "");
  EXPECT_EQ(check_pred_counts(mi), "");
  qp_free(mi);

  // Two levels: the inner record of B2 and the outermost record both get the blocks; the bottom
  // of a record whose last block is not B2 stays.
  mi = qp_build(loop_method(cast_of(w["C"], W_NONNULL | W_CLASSFLOW), "loop\nlevel B2 header=B2\nlevel B2 B3 header=B2\n"));
  lattr *inner = mi->linfo[0]->level[0], *outer = mi->linfo[0]->outermost;
  temps = TypeCheckTemps{};
  added = 0;
  rewrite_type(mi, &temps, mi->bbattr[2], 0, w["C"]->cb, &added);
  ASSERT_EQ(added, 4);  // class test, cache test, slow path, continuation
  EXPECT_EQ(member_ids(inner), (std::vector<uint32_t>{2, 4, 5, 6, 7}));
  EXPECT_EQ(member_ids(outer), (std::vector<uint32_t>{2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(inner->bottom, 7);
  EXPECT_EQ(outer->bottom, 3);
  EXPECT_EQ(inner->member_capacity, 10u);
  qp_free(mi);
}

TEST_F(InlineTypeCheck, PreEntryLinksNameTheContinuation) {
  World &w = world();
  // The cast sits in B1, before the loop B2 whose pre-entry list names B1.
  minfo *mi = qp_build("registers 8\nB1: succ 2\n  IMOVE i:r5 i:#7\n  " + cast_of(w["C"]) +
                       "\nB2: succ 3 2\n  ICMP2 sub=2 - i:r5 i:r6 ->B2\nB3: return\n"
                       "loop\nlevel B2 header=B2 entry=B2 pre=B1\n");
  TypeCheckTemps temps{};
  int added = 0;
  rewrite_type(mi, &temps, mi->bbattr[1], 1, w["C"]->cb, &added);
  const uint32_t cont = mi->n_bb - 2;
  ASSERT_NE(mi->linfo[0]->outermost->pre_entry, nullptr);
  EXPECT_EQ(mi->linfo[0]->outermost->pre_entry->block, mi->bbattr[cont]);
  EXPECT_EQ(mi->bbattr[2]->n_pred, 2u);
  qp_free(mi);
}

// Through the last lowering stage: the insertion request and the renumbering put the new blocks
// right after B in creation order; the multiplication by 6 and the instance test take the same
// temporary numbers, whose live ranges stay apart.
TEST_F(InlineTypeCheck, ThroughTheLastStage) {
  World &w = world();
  minfo *mi = qp_build("registers 8\nB1: succ 2\n  IOP2 sub=3 i:r5 i:r6 i:#6\n  INSTANCEOF o0 i:r4 a:r1 c=" +
                       hexs(reinterpret_cast<uint64_t>(w["C"]->cb)) + "\n  IMOVE i:r7 i:#1\nB2: return\n");
  ASSERT_EQ(TransformForArchitecture_last(mi, mi->dfinfo), 0);
  EXPECT_EQ(check_block_graph(mi), "");
  EXPECT_EQ(check_pred_counts(mi), "");
  // B1, then the new blocks in creation order (class test, null test, false block, header test,
  // cache test, negative cache, slow path, continuation), then the old B2.
  ASSERT_EQ(mi->n_bb, 12u);
  EXPECT_EQ(mi->bbattr[1]->succ[0], 3);  // the null test is the entry
  EXPECT_EQ(cattr_opcode(mi->bbattr[2]->cattr[0]), (unsigned)OPC_SMEMLOAD);  // class test
  EXPECT_EQ(cattr_opcode(mi->bbattr[3]->cattr[0]), (unsigned)OPC_ACMP2);     // null test
  EXPECT_EQ(cattr_opcode(mi->bbattr[4]->cattr[0]), (unsigned)OPC_IMOVE);     // false block
  EXPECT_EQ(cattr_opcode(mi->bbattr[8]->cattr[0]), (unsigned)OPC_INSTANCEOF);  // slow path
  // The multiplication before the test took the first number of the test temporaries.
  EXPECT_EQ(mi->bbattr[2]->cattr[0]->slot[0].reg, 8);
  // Temporaries: a register read in B1 or the continuation was written before in the same block;
  // those of the test blocks are never touched in B1 or the continuation.
  std::set<uint16_t> test_regs;
  for (uint32_t id = 2; id <= 8; id++)
    for (uint32_t i = 0; i < mi->bbattr[id]->n_cattr; i++)
      test_regs.insert(mi->bbattr[id]->cattr[i]->slot[0].reg);
  for (uint32_t id : {1u, 9u}) {
    std::set<uint16_t> written;
    const bbattr *b = mi->bbattr[id];
    for (uint32_t i = 0; i < b->n_cattr; i++) {
      const cattr *c = b->cattr[i];
      for (int k = 1; k <= 2; k++)
        if (quad_kind_form(c->slot[k].kind) == QF_REG && c->slot[k].reg >= 8) {
          EXPECT_TRUE(written.count(c->slot[k].reg)) << "B" << id << "#" << i << " reads r" << c->slot[k].reg;
        }
      if (quad_kind_form(c->slot[0].kind) == QF_REG) written.insert(c->slot[0].reg);
    }
  }
  EXPECT_GOLDEN("typecheck/through_last_stage", qp_blocks(mi));
  qp_free(mi);
}

// Two checks in one block inside a try range, through the last stage: the earlier check expands
// from the block the later one already cut, every new block keeps the try region, and the graph,
// the handler entry and the predecessor counts stay consistent.
TEST_F(InlineTypeCheck, TwoChecksInATryRange) {
  World &w = world();
  minfo *mi = qp_build("registers 8\nB1: succ 2\n  " + cast_of(w["C"]) + "\n  IMOVE i:r5 i:#7\n  INSTANCEOF o0 i:r4 a:r1 c=" +
                       hexs(reinterpret_cast<uint64_t>(w["F"]->cb)) + "\n  IMOVE i:r6 i:#8\nB2: return\nB3: return\n"
                       "eh B1 B2 -> B3 type 0\n");
  ASSERT_EQ(TransformForArchitecture_last(mi, mi->dfinfo), 0);
  EXPECT_EQ(check_block_graph(mi), "");
  EXPECT_EQ(check_pred_counts(mi), "");
  // The cast's 6 blocks and the final-class instance test's 5 (class, null, false, header,
  // continuation) follow B1; B2 and the handler B3 come after them.
  ASSERT_EQ(mi->n_bb, 5u + 11u);
  for (uint32_t id = 1; id <= 12; id++) EXPECT_EQ(mi->bbattr[id]->try_region, 0) << id;
  EXPECT_EQ(mi->ehandler[0].handler, 14);
  EXPECT_TRUE(mi->bbattr[14]->flags & BB_HANDLER_ENTRY);
  for (uint32_t id = 2; id <= 12; id++) EXPECT_FALSE(mi->bbattr[id]->flags & BB_HANDLER_ENTRY) << id;
  EXPECT_EQ(mi->nlocals, 8 + 6);  // one set of temporaries for the stage run
  qp_free(mi);
}

}  // namespace
