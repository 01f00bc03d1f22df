// The two walks of the class flow (see bcopt/classflow_pass.h): the init step, which records every
// block's flow function, and the final step, which applies the same effects to the blocks' in
// sets as their running state and uses the facts where the code asks for a class.
#include <cstring>

#include "bbattr.h"
#include "bcopt/classflow_pass.h"
#include "bcopt/pass_frame.h"
#include "cattr_forms.h"
#include "cond_code.h"
#include "dataflow.h"
#include "dataflow/quad_edit.h"
#include "frontend/blockgraph.h"
#include "host/class_utils.h"
#include "host/cp_query.h"
#include "host/recovery.h"
#include "host/vamo.h"
#include "minfo.h"
#include "quadgen/block_edge.h"
#include "vmrecords.h"

namespace {

using Item = ClassflowStackItemT;

constexpr uint8_t CP_TAG_CLASS = 7;

int32_t text_length(const char *s) { return s ? int32_t(strlen(s)) : 0; }

// Lengths are compared first, so the lengths passed must already exclude any `L` and `;` wrapping;
// two empty names are equal even when both pointers are null, and a null pointer with a non-zero
// length never matches.
bool same_name(const char *a, int32_t la, const char *b, int32_t lb) {
  return la == lb && (la == 0 || (a && b && memcmp(a, b, size_t(la)) == 0));
}

// Text from the long-lived arena of dfinfo (it outlives the pass).
char *lasting_text(minfo *mi, dfinfo *df, size_t n) {
  // The size is rounded up to a multiple of 8 that is strictly larger than n: 7 gives 8 and 8
  // gives 16. At least one byte past the requested n therefore exists, which array_class_name
  // needs for its terminator.
  auto *p = static_cast<char *>(dataflow_chain_alloc(mi, df, (n + 8) & ~size_t(7)));
  if (!p) jit_raise(JIT_FAIL_NOMEM);
  return p;
}

// `[` + name for an array element class, else `[L` + name + `;`.
const char *array_class_name(minfo *mi, dfinfo *df, const char *elem) {
  // For a class element the text is `[L`, the n name bytes, `;` and a zero, which is n + 4 bytes;
  // the request of n + 3 suffices because lasting_text rounds up past it. A name of 4 characters
  // asks for 7, gets 8 and fills all 8.
  const size_t n = strlen(elem);
  char *p = lasting_text(mi, df, n + 3);
  if (elem[0] == '[') {
    p[0] = '[';
    memcpy(p + 1, elem, n + 1);
  } else {
    p[0] = '[';
    p[1] = 'L';
    memcpy(p + 2, elem, n);
    p[n + 2] = ';';
    p[n + 3] = 0;
  }
  return p;
}

// A descriptor or class name as a class name: a leading `L` skipped, and a final `;` dropped when
// what is left starts with neither `L` nor `[`.
void class_text(const char *text, const char **name, int32_t *length) {
  if (!text) {
    *name = "";
    *length = 0;
    return;
  }
  // The result points into the given text and is bounded by the length, not by a terminator:
  // `Ljava/lang/String;` yields `java/lang/String` with length 16 while the `;` still follows it
  // in memory. An array descriptor such as `[Ljava/lang/String;` comes back whole, with length 19,
  // which is the form class blocks of arrays use.
  if (text[0] == 'L') text++;
  int32_t n = text_length(text);
  if (n > 0 && text[0] != 'L' && text[0] != '[' && text[n - 1] == ';') n--;
  *name = text;
  *length = n;
}

// The element class name of an array class name at `d` (`[` there): the text after it with a
// following `L` and the final `;` dropped. False when there is no `[` at d.
bool element_text(const char *name, int32_t length, int32_t d, const char **out, int32_t *out_len) {
  // The index d selects the array level. With `[[Ljava/lang/String;` (length 20), d = 0 gives
  // `[Ljava/lang/String;`, d = 1 gives `java/lang/String`, and d = 2 fails because the character
  // there is `L`. The output variables are left untouched on failure, so callers must start them
  // at null or test the result.
  if (!name || d < 0 || d >= length || name[d] != '[') return false;
  const char *p = name + d + 1;
  int32_t n = length - (d + 1);
  // Removing 2 accounts for both the `L` just skipped and the closing `;`, so
  // `[Ljava/lang/String;` at d = 0 goes from 18 characters to 16. A primitive element such as the
  // `I` of `[I` keeps its one letter.
  if (n > 0 && p[0] == 'L') {
    p++;
    n -= 2;
  }
  if (n <= 0) return false;
  *out = p;
  *out_len = n;
  return true;
}

bool is_interface(const ClassBlock *cb) { return cb && (cb->access & ACC_INTERFACE); }

// Whether a class met only as a declared type is trustworthy: a class with a class block that is
// not an interface, or an array whose element is primitive or such a class.
bool declared_type_trusted(minfo *mi, ClassBlock *cb, const char *name, int32_t length) {
  // The brackets are skipped to reach the innermost element, since an array of interfaces is no
  // more reliable than the interface itself. For `[Ljava/util/List;`, d is 1 and the looked-up
  // name is the 14 characters after `[L`; a class that SearchClass cannot find makes the answer
  // false.
  if (length > 0 && name && name[0] == '[') {
    int32_t d = 0;
    while (d < length && name[d] == '[') d++;
    if (d >= length) return false;
    if (name[d] != 'L') return true;  // a primitive element
    if (length - d - 2 <= 0) return false;
    ClassBlock *e = SearchClass(mi, name + d + 1, uint32_t(length - d - 2));
    return e && !is_interface(e);
  }
  // A missing class block is searched by name before giving up, so callers that hold only
  // descriptor text may pass null for cb. Without a block it cannot be ruled out that the name is
  // an interface, hence false.
  if (!cb && length > 0) cb = SearchClass(mi, name, uint32_t(length));
  return cb && !is_interface(cb);
}

// Whether a class-table fact was made by checked code (an allocation, a cast, a successful
// instanceof, an exact class) rather than restating a declared type.
bool checked_fact(const ClassTableEntry &e) { return (e.flags & (CF_EXACT | CF_TESTED | CF_CAST)) != 0; }

// Whether the facts of a local's set may decide a check on the class they name: every member is
// checked, or the class is trustworthy as a declared type.
bool set_trusted(minfo *mi, ClassflowInfoT *ctx, uint32_t block, uint32_t local, const ClassTableEntry *r) {
  // The local is not range-checked here. Callers first obtain r from IsOnlyOneClass for the same
  // block and local, which has already refused locals out of range, and r must be that non-null
  // result.
  const int16_t v = ctx->var_of_local[local];
  if (v < 0) return false;
  const ClassSet set = *classflow_in(ctx, block, v);
  bool all_checked = true;
  // One unchecked member is enough to fall back on the declared type, because the set says the
  // object may have come from that member's path. Id 0 names no class and is left out; 64 is the
  // number of bits in a set.
  for (int32_t id = 1; id < ctx->table->count && id < 64; id++)
    if ((set & classset_of(uint64_t(id))) && !checked_fact(ctx->table->entries[id])) all_checked = false;
  return all_checked || declared_type_trusted(mi, r->cb, r->name, r->length);
}

// One pass over the method, used for both steps. The position (bb, b, i) is shared by all rules:
// pushes stamp items with it, and rules that rewrite code use an item's stamp to find the
// attribute that produced the value. Each rule must leave the abstract stack as the bytecode
// would, also on its early returns, or later rules would pair a value with the wrong producer.
struct Walk {
  minfo *mi;
  ClassflowWalkT *w;
  ClassflowInfoT *ctx;
  // A reference into the caller's walk record, so the stack carries over from block to block and
  // is visible to the caller's record as well.
  ClassflowStackT &st;
  const bool final_step;
  bbattr *bb = nullptr;
  uint32_t b = 0;
  // A member and not a loop variable because increment_folding moves it forward past the attribute
  // it has just rewritten.
  uint32_t i = 0;
  uint64_t result = 0;
  // Set by fold_class_compare when it meets a condition it cannot read; run() tests it after every
  // attribute and gives up with 0.
  bool stopped = false;

  Walk(minfo *m, ClassflowWalkT *wk, bool fin)
      : mi(m), w(wk), ctx(wk->ctx), st(wk->stack), final_step(fin) {}

  cattr *at(uint32_t k) const { return bb->cattr[k]; }
  cattr **slot(uint32_t k) const { return &bb->cattr[k]; }
  dfinfo *df() const { return ctx->df; }

  // Constant pool indices mean something only in the pool of the class that owns the code, so the
  // block's own method block is preferred and the method being compiled is the fallback. The
  // result may be null, which every user has to test.
  const uint64_t *pool() const {
    const MethodBlock *m = bb->mb ? bb->mb : mi->mb;
    return m && m->clazz ? m->clazz->constantpool : nullptr;
  }
  // The index is bounded before the tag is read, and the mask drops the tag's top bit so that an
  // entry compares equal whether or not that bit is set.
  bool cp_is_class(uint32_t index) const {
    const uint64_t *cp = pool();
    return cp && index < cp_count(cp) && (cp_tags(cp)[index] & 0x7f) == CP_TAG_CLASS;
  }

  // ---- Pushes and pops ----
  Item *push(uint32_t kind, uint64_t value = ~uint64_t(0), uint32_t flags = 0) {
    // The position i goes into the item, which lets dead_load and the folding rules get back to
    // the producer. Flags are written after the push, so a fresh item starts without CFI_USED
    // unless the caller asks for it.
    Item *it = bcstack::PushSingle(st, i, kind, value);
    if (it) it->flags = flags;
    return it;
  }
  void push_wide(uint32_t kind) { bcstack::PushDouble(st, i, kind, ~uint64_t(0)); }
  // False means that the stack was empty, which is normal after a Reset: an unknown operand, not
  // an error. The item is copied out so that a following push cannot change what the rule is still
  // reading.
  bool pop1(Item *out = nullptr) {
    Item *it = bcstack::PopSingle(st);
    if (it && out) *out = *it;
    return it != nullptr;
  }
  bool pop2(Item *out = nullptr) {
    Item *it = bcstack::PopDouble(st);
    if (it && out) *out = *it;
    return it != nullptr;
  }
  void popn(int64_t n) { bcstack::PopN(st, n); }
  // An invocation's or athrow's argument words; the final step of the inliner's run attaches
  // their class lists.
  void pop_args(int32_t n) {
    if (final_step && w->from_inliner) SetInvokeArgsType(mi, ctx, slot(i), st, b, n);
    else popn(n);
  }

  // ---- Facts ----
  int32_t var(uint32_t local) { return local < mi->nlocals ? classflow_var(ctx, local) : -1; }
  // Needs v >= 0, so callers go through var() first and skip untracked locals.
  ClassSet &state(int32_t v) { return *classflow_in(ctx, b, v); }

  // One flow-function entry: recorded by the init step, applied at once by the final step.
  void record(ClassflowOpT op) {
    // In the init step nothing is known yet about the block's in sets, so the effect is kept for
    // the iteration to replay. The final step changes the in set itself, which makes
    // IsOnlyOneClass answer for the current attribute and not for the block entry.
    if (!final_step) {
      classflow_append(mi, ctx, b, op);
      return;
    }
    switch (op.op) {
      case CFOP_SET: state(op.dest) = classset_of(op.operand); break;
      case CFOP_COPY: state(op.dest) = state(op.operand); break;
      case CFOP_ELEMENT: state(op.dest) = classflow_element(mi, ctx, state(op.operand), op.extra); break;
      case CFOP_ANY:
        for (int32_t v = 0; v < ctx->nvars; v++) state(v) = CLASSSET_ANY;
        break;
      default: break;  // a deferred fact belongs to the iteration
    }
  }

  // The id is 0 when the class table is full; the store then records id 0, which the class queries
  // never return as a class. The same class under different flags gets separate ids.
  uint64_t lookup(ClassBlock *cb, const char *name, int32_t length, uint32_t flags) {
    ClassTableEntry key{cb, name, length, flags, nullptr};
    const uint64_t id = GetID_ClassTable(mi, ctx->table, &key, df());
    // Only a fact registered as rare keeps the list of blocks that made it, so that it can be
    // traced back to them.
    if (id && (flags & CF_RARE)) {
      ClassTableEntry &e = ctx->table->entries[id];
      e.blocks = append_a_bbattr_to_bblist(e.blocks, bb, mi->wmem_df);
    }
    // The flags are read back from the entry because GetID_ClassTable can strengthen them:
    // `java/lang/String` registered as a declared type comes back exact, the class being final.
    if (id && (ctx->table->entries[id].flags & CF_EXACT)) result |= 1;
    return id;
  }

  void register_field_class(const cattr *c) {
    // The init step walks the same blocks and has registered these classes already.
    if (final_step) return;
    const auto *fb = reinterpret_cast<const FieldBlock *>(c->ref);
    if (fb && fb->clazz) RegisterSig2Class(mi, fb->clazz);
  }

  // The store of item e (null: none) into local s.
  void store_effect(uint32_t s, const Item *e, bool store_attr_removable) {
    // An untracked local has no set, so there is nothing to record and its stack items can yield
    // no facts either.
    const int32_t vs = var(s);
    if (vs < 0) return;
    if (!e) {
      record({CFOP_SET, uint16_t(vs), 0, 0});
    } else if (e->kind == CFK_LOCAL && e->source == s) {
      // A value loaded from s and stored back to s changes nothing, so no effect is recorded. The
      // two attributes go away only if the load's value was not duplicated, was produced in this
      // block and its slot still holds an OPC_ALOAD; otherwise another consumer could lose its
      // operand.
      if (store_attr_removable && !(e->flags & CFI_USED) && e->block == int32_t(b) && e->index < bb->n_cattr &&
          cattr_opcode(at(e->index)) == OPC_ALOAD) {
        make_nop_cattr(at(e->index));
        make_nop_cattr(at(i));
        df()->flags |= BCDF_NOPS_LEFT;
      }
    } else if (e->kind == CFK_LOCAL) {
      const int32_t vt = var(uint32_t(e->source));
      // Copying the source's set keeps the facts that reach the source at run time of the
      // analysis, whereas naming a class here would freeze what is known now. An untracked source
      // leaves id 0, no known class.
      if (vt >= 0) record({CFOP_COPY, uint16_t(vs), uint16_t(vt), 0});
      else record({CFOP_SET, uint16_t(vs), 0, 0});
    } else if (e->kind == CFK_ELEMENT) {
      const int32_t va = var(uint32_t(e->source));
      // The depth goes along as the extra operand, so the class is derived from whatever the array
      // local's set holds when the effect is applied.
      if (va >= 0) record({CFOP_ELEMENT, uint16_t(vs), uint16_t(va), int16_t(e->flags & CFI_DEPTH_MASK)});
      else record({CFOP_SET, uint16_t(vs), 0, 0});
    } else if (e->kind >= CFK_NEW && e->kind <= CFK_FIELD) {
      // The range test depends on the order of the CFK values: 3 to 11 stand for a class,
      // CFK_ELEMENT (7) was taken above, and the numeric kinds from 12 on fall through to id 0.
      record({CFOP_SET, uint16_t(vs), uint16_t(item_id(*e) & 0xff), 0});
    } else {
      record({CFOP_SET, uint16_t(vs), 0, 0});
    }
    // Items that name the local no longer describe its contents.
    for (int32_t k = 0; k < st.depth; k++) {
      // Without this, aload 1; aload 2; astore 1; astore 1 would go wrong: the item of the first
      // load still names local 1, so the second store would look like a self-copy and be dropped,
      // although it restores the old value.
      Item &it = st.items[k];
      if ((it.kind == CFK_LOCAL || it.kind == CFK_ELEMENT || it.kind == CFK_INSTANCEOF) && it.source == s) {
        it.kind = CFK_PLAIN;
        it.source = ~uint64_t(0);
      }
    }
  }

  // The class id an item of kinds 3-11 stands for.
  uint64_t item_id(const Item &e) {
    const char *name = "";
    int32_t length = 0;
    ClassBlock *cb = nullptr;
    uint32_t flags = 0;
    switch (e.kind) {
      case CFK_NEW: case CFK_NEW_MULTI: case CFK_NEW_ARRAY: {
        auto *k = reinterpret_cast<ClassBlock *>(e.source);
        // The item holds the element class, so the array's own name is built
        // (`[Ljava/lang/Integer;` from `java/lang/Integer`) and cb stays null; the table then
        // matches by name and may supply a block from an entry it already has. For the other two
        // kinds the source already is the class of the object.
        if (e.kind == CFK_NEW_ARRAY) {
          if (k && k->name) {
            name = array_class_name(mi, df(), k->name);
            RegisterSig2Class(mi, k);
          }
        } else {
          cb = k;
          if (k && k->name) name = k->name;
        }
        length = text_length(name);
        flags = CF_EXACT | CF_NONNULL;
        // The class block is withheld and the entry flagged, which keeps the class compare and
        // hierarchy guard rules from deciding anything with it.
        if (e.flags & CFI_UNRESOLVED) {
          cb = nullptr;
          flags |= CF_UNRESOLVED;
        }
        break;
      }
      case CFK_EXACT_NAME: case CFK_ELEMENT_TYPE: case CFK_DECLARED:
        class_text(reinterpret_cast<const char *>(e.source), &name, &length);
        // Only text from an allocation or a string constant proves both the exact class and a
        // non-null object. Element and declared types allow subclasses and null.
        flags = e.kind == CFK_EXACT_NAME ? CF_EXACT | CF_NONNULL : CF_DECLARED;
        if (e.kind == CFK_DECLARED && w->rare_facts && (bb->flags2 & BB2_RARE)) flags |= CF_RARE;
        break;
      case CFK_CAST: {
        cb = reinterpret_cast<ClassBlock *>(e.source);
        class_text(cb ? cb->name : nullptr, &name, &length);
        // No non-null flag here, because a null reference passes any checkcast. CF_CAST is what
        // makes checked_fact accept the entry although the class is not exact.
        flags = CF_DECLARED | CF_CAST;
        break;
      }
      case CFK_FIELD: {
        const auto *fb = reinterpret_cast<const FieldBlock *>(e.source);
        class_text(fb ? fb->signature : nullptr, &name, &length);
        flags = CF_DECLARED;
        break;
      }
      default:
        return 0;
    }
    return lookup(cb, name, length, flags);
  }

  // ---- Rules of the opcode table ----
  void field_rule(const cattr *c, bool is_static) {
    const auto *fb = reinterpret_cast<const FieldBlock *>(c->ref);
    if (!fb && (c->word0 & CA_UNRESOLVED)) {
      // The constant pool index sits in a different operand for static and instance accesses. The
      // signature found through it is still a declared type, so it is usable even though the field
      // itself has no block yet.
      const uint32_t index = is_static ? c->subop_h0 : uint32_t(c->target);
      const MethodBlock *m = bb->mb ? bb->mb : mi->mb;
      const char *name = nullptr, *sig = nullptr, *cls = nullptr;
      if (index && m && m->clazz &&
          get_field_name_sig_and_clname(m->clazz, int(index), mi, nullptr, &name, &sig, &cls) == 0 && sig)
        push(CFK_DECLARED, reinterpret_cast<uint64_t>(sig));
      else
        push(CFK_PLAIN);
      return;
    }
    if (!fb) {
      push(CFK_PLAIN);
      return;
    }
    register_field_class(c);
    push(CFK_FIELD, reinterpret_cast<uint64_t>(fb));
  }

  void new_rule(const cattr *c) {
    const uint32_t index = c->subop_h0;
    const uint64_t *cp = pool();
    // A set low bit means the entry is not a class block pointer yet but encodes the index of the
    // class name. The object is then pushed as a declared type with the unresolved flag, since
    // there is no block to compare with.
    if (index && cp && index < cp_count(cp) && (cp[index] & 1)) {
      const uint16_t name_index = cp_unresolved_class_name(cp[index]);
      const char *name = name_index < cp_count(cp) ? reinterpret_cast<const char *>(cp[name_index]) : nullptr;
      if (name) push(CFK_DECLARED, reinterpret_cast<uint64_t>(name), CFI_UNRESOLVED);
      else push(CFK_PLAIN);
      return;
    }
    ClassBlock *cb = bc_allocated_class(bb, c);
    if (!cb) {
      push(CFK_PLAIN);
      return;
    }
    push(CFK_NEW, reinterpret_cast<uint64_t>(cb), (c->word0 & CA_UNRESOLVED) ? uint32_t(CFI_UNRESOLVED) : 0u);
  }

  void call_rule(const cattr *c) {
    // The arguments leave the stack before anything else is examined, so every path below needs to
    // push just the one result.
    pop_args(c->subop_h1 & 0xff);
    if (cattr_kind(c) == 12) {
      push(CFK_PLAIN);
      return;
    }
    const char *sig = nullptr;
    const auto *mb = reinterpret_cast<const MethodBlock *>(c->constant);
    if (mb && !(c->word0 & CA_UNRESOLVED)) {
      sig = mb->signature;
      if (mb->clazz && !final_step) RegisterSig2Class(mi, mb->clazz);
    } else {
      const uint64_t *cp = pool();
      const uint32_t index = c->subop_h0;
      if (cp && vamo_GetClassConstantMethodSignature && index && index < cp_count(cp))
        sig = vamo_GetClassConstantMethodSignature(nullptr, const_cast<uint64_t *>(cp), int(index));
    }
    // The return type is the text after `)`: `(I)Ljava/lang/String;` gives `Ljava/lang/String;`.
    // The item points into the signature and makes no copy.
    const char *ret = sig ? strchr(sig, ')') : nullptr;
    if (!ret) {
      push(CFK_PLAIN);
      return;
    }
    push(CFK_DECLARED, reinterpret_cast<uint64_t>(ret + 1), (c->word0 & CA_UNRESOLVED) ? uint32_t(CFI_UNRESOLVED) : 0u);
  }

  void array_element_rule() {
    Item a{};
    pop1();  // the index
    if (!pop1(&a)) {
      push(CFK_PLAIN);
      return;
    }
    const char *text = nullptr;
    switch (a.kind) {
      case CFK_LOCAL:
        // The item names the array's local and not a class, so the element type follows from the
        // local's set at the point of use. aload 1; iconst 0; aaload gives source 1 with depth 0,
        // and a further aaload raises the depth to 1.
        push(CFK_ELEMENT, a.source, 0);
        return;
      case CFK_ELEMENT:
        a.flags = (a.flags & ~CFI_DEPTH_MASK) | (((a.flags & CFI_DEPTH_MASK) + 1) & CFI_DEPTH_MASK);
        // The item is restamped with the current position because its producer is now this aaload,
        // no longer the one that loaded the inner array.
        a.index = i;
        a.block = int32_t(b);
        bcstack::PushItem(st, a);
        return;
      case CFK_NEW: case CFK_NEW_MULTI: {
        auto *cb = reinterpret_cast<ClassBlock *>(a.source);
        text = cb ? cb->name : nullptr;
        break;
      }
      case CFK_NEW_ARRAY: {
        auto *cb = reinterpret_cast<ClassBlock *>(a.source);
        // The source is the element class already, so its name is used as it stands, with no
        // bracket to strip.
        if (cb && cb->name) push(CFK_ELEMENT_TYPE, reinterpret_cast<uint64_t>(cb->name));
        else push(CFK_PLAIN);
        return;
      }
      case CFK_EXACT_NAME: case CFK_ELEMENT_TYPE: case CFK_DECLARED:
        text = reinterpret_cast<const char *>(a.source);
        break;
      case CFK_FIELD: {
        const auto *fb = reinterpret_cast<const FieldBlock *>(a.source);
        text = fb ? fb->signature : nullptr;
        break;
      }
      default:
        break;
    }
    // One bracket is peeled off per load: `[[Ljava/lang/String;` leaves `[Ljava/lang/String;`.
    // Text that is not an array type gives no fact.
    if (text && text[0] == '[') push(CFK_ELEMENT_TYPE, reinterpret_cast<uint64_t>(text + 1));
    else push(CFK_PLAIN);
  }

  // Increment folding at the OPC_IOP2 at i (its effect already applied): iload s; iconst c; iadd;
  // istore s becomes three no-operations and iinc s by c. The stack is left as the four records
  // found it (the add's result, which the store would have taken, is dropped).
  void increment_folding(const cattr *c) {
    // All four records must be adjacent and in the same block, with two before i and one after.
    // Adjacency also proves that nobody else reads the intermediate values.
    if (c->subop_h0 != 1 || i < 2 || i + 1 >= bb->n_cattr) return;
    cattr *load = at(i - 2), *k = at(i - 1), *store = at(i + 1);
    if (cattr_opcode(load) != OPC_ILOAD || cattr_opcode(k) != OPC_ICONST || cattr_opcode(store) != OPC_ISTORE)
      return;
    const int64_t v = int64_t(k->constant);
    // The constant has to fit the signed 16-bit operand of the increment, and both ends must name
    // one local. For iload 3; iconst 5; iadd; istore 3 the outcome is three no-operations and iinc
    // 3 by 5.
    if (v < -32767 || v > 32767 || load->subop_h0 != store->subop_h0) return;
    // Saved first, because cattr_empty clears the record that holds it.
    const uint16_t s = store->subop_h0;
    cattr_empty(store);
    store->word0 = OPC_IINC;
    store->subop_h0 = s;
    store->subop_h1 = uint16_t(int16_t(v));
    make_nop_cattr(load);
    make_nop_cattr(k);
    make_nop_cattr(at(i));
    df()->flags |= BCDF_NOPS_LEFT;
    pop1();
    i++;  // the walk goes on after the new increment
  }

  void dead_load(bool two) {
    Item e{};
    // The pop happens before any test, so the stack is right even when the code is left alone.
    if (!(two ? pop2(&e) : pop1(&e))) return;
    // The producer may be erased only if this pop is its sole consumer and it lies in this block.
    // Its opcode is then checked again, as just a plain load or constant can go without losing a
    // side effect: a call or a field read on a null object would still have to run.
    if ((e.flags & CFI_USED) || e.block != int32_t(b) || e.index >= bb->n_cattr) return;
    const unsigned p = cattr_opcode(at(e.index));
    const bool removable = two ? (p == OPC_LLOAD || p == OPC_LCONST || p == OPC_DLOAD || p == OPC_DCONST)
                               : (p == OPC_ILOAD || p == OPC_ICONST || p == OPC_FLOAD || p == OPC_FCONST ||
                                  p == OPC_ALOAD || p == OPC_ACONST);
    if (!removable) return;
    make_nop_cattr(at(e.index));
    make_nop_cattr(at(i));
    df()->flags |= BCDF_NOPS_LEFT;
  }

  bool in_try() const { return (bb->flags & BB_IN_TRY) != 0; }

  void load_reordering() {
    // The array and index are already on the stack, so the increment does not affect the element
    // read. Inside a try region the swap is refused: if the load throws, a handler would see the
    // local before its increment instead of after.
    if (in_try() || i == 0 || cattr_opcode(at(i - 1)) != OPC_IINC) return;
    cattr *t = bb->cattr[i - 1];
    bb->cattr[i - 1] = bb->cattr[i];
    bb->cattr[i] = t;
  }

  void store_reordering(const cattr *c) {
    if (in_try() || i <= 2) return;
    // Turns iload; iinc; value; iastore into iload; value; iastore; iinc. The index was read
    // before the increment, so it keeps its old value. OPC_ILOAD is absent from the accepted value
    // producers because it could read the very local that the increment changes.
    if (cattr_opcode(at(i - 3)) != OPC_ILOAD || cattr_opcode(at(i - 2)) != OPC_IINC) return;
    const unsigned p = cattr_opcode(at(i - 1));
    const bool ok = p == OPC_ICONST || p == OPC_LLOAD || p == OPC_LCONST || p == OPC_FLOAD || p == OPC_FCONST ||
                    p == OPC_DLOAD || p == OPC_DCONST || p == OPC_ALOAD || p == OPC_ACONST ||
                    (p >= OPC_IGETSTATIC && p <= OPC_AGETSTATIC && !(c->word0 & CA_UNRESOLVED));
    if (!ok) return;
    cattr *inc = bb->cattr[i - 2];
    bb->cattr[i - 2] = bb->cattr[i - 1];
    bb->cattr[i - 1] = bb->cattr[i];
    bb->cattr[i] = inc;
  }

  // The deferred fact of an instanceof test (init step).
  void instanceof_fact(const Item &e, const cattr *branch) {
    // The item is CFK_INSTANCEOF only while the tested local is unchanged, since store_effect
    // downgrades it on a store. Its producer may lie in an earlier block when the stack was
    // carried over, hence the lookup through e.block.
    if (e.kind != CFK_INSTANCEOF || e.block < 0 || uint32_t(e.block) >= mi->n_bb) return;
    const bbattr *pb = mi->bbattr[e.block];
    if (e.index >= pb->n_cattr) return;
    const cattr *t = pb->cattr[e.index];
    if (cattr_opcode(t) != OPC_INSTANCEOF || !cp_is_class(t->subop_h0) || !t->constant) return;
    auto *cb = reinterpret_cast<ClassBlock *>(t->constant);
    // A result of 0 means that the test failed, so success is successor 0 for a COND_EQ branch and
    // successor 1 for COND_NE. Null fails instanceof, which is why the fact may claim a non-null
    // object.
    deferred_fact(e.source, cb, CF_DECLARED | CF_TESTED | CF_NONNULL, branch->subop_h0, 0, 1);
  }

  // Records the fact (local holds cb with flags) for the successor the branch reaches when the
  // test succeeded: successor `eq_index` for condition 2, the other one for condition 3.
  void deferred_fact(uint64_t local, ClassBlock *cb, uint32_t flags, uint32_t cond, int eq_index, int ne_index) {
    // When both edges lead to the same block, that block is also reached on failure and the fact
    // would not hold there.
    if (bb->n_succ < 2 || bb->succ[0] == bb->succ[1] || !cb || local >= mi->nlocals) return;
    int32_t target;
    if (cond == COND_EQ) target = bb->succ[eq_index];
    else if (cond == COND_NE) target = bb->succ[ne_index];
    else return;
    // Block 0 is the entry pad, so it is not accepted as the target of a fact.
    if (target <= 0) return;
    const int32_t v = var(uint32_t(local));
    const uint64_t id = lookup(cb, cb->name, text_length(cb->name), flags);
    // The fact holds on one outgoing edge only, so it is tied to the target block and not applied
    // to this block's running state.
    record({CFOP_DEFER, uint16_t(v), uint16_t(target), int16_t(id & 0xff)});
  }

  // ---- The final step's transformations ----
  void fold_constant_branch(cattr *c) {
    Item e{};
    if (!pop1(&e)) return;
    // The constant must come from this block and have no other consumer, because it is erased
    // together with the branch. The opcode test that follows matters as well: OPC_ACONST pushes
    // the same item kind.
    if (e.kind != CFK_CONST || (e.flags & CFI_USED) || e.block != int32_t(b) || e.index >= bb->n_cattr) return;
    cattr *k = at(e.index);
    if (cattr_opcode(k) != OPC_ICONST || bb->n_succ < 2) return;
    const int64_t v = int64_t(int32_t(uint32_t(e.source)));
    // The operand is compared with zero. For iconst 0 under COND_EQ, taken is 1 and the branch
    // becomes a goto; under COND_NE it is 0 and the branch becomes a no-operation that falls
    // through.
    int taken;
    switch (c->subop_h0) {
      case COND_EQ: taken = v == 0; break;
      case COND_NE: taken = v != 0; break;
      case COND_LT: taken = v < 0; break;
      case COND_LE: taken = v <= 0; break;
      case COND_GT: taken = v > 0; break;
      case COND_GE: taken = v >= 0; break;
      default: return;
    }
    // Read before make_goto_cattr rewrites the record, since drop_untaken_edge still needs the
    // original target.
    const int32_t target = int32_t(uint32_t(c->target));
    make_nop_cattr(k);
    if (taken) make_goto_cattr(c, uint32_t(target));
    else make_nop_cattr(c);
    drop_untaken_edge(mi, bb, target, taken);
    df()->flags |= BCDF_NOPS_LEFT;
    bc_graph_changed(df());
  }

  // A class compare (kind 2: the reference's class against the class block in `ref`) or method
  // compare (kind 1: the method block in `ref` against the entry of the reference's method table
  // at the index in the second source operand's value).
  void fold_class_compare(cattr *c) {
    Item e{};
    const bool have = pop1(&e);
    const unsigned kind = cattr_kind(c);
    if (kind != 1 && kind != 2) return;
    if (!have || e.kind != CFK_LOCAL || (e.flags & CFI_USED)) return;
    const ClassTableEntry *r = IsOnlyOneClass(mi, ctx, b, uint32_t(e.source), 1, 0);
    // IsOnlyOneClass compares exactness only between members, so a set with a single inexact
    // member still gets through it; the flag is therefore tested here too. Were the class inexact,
    // a subclass object could make the compare come out the other way.
    if (!r || (r->flags & (CF_EXACT | CF_UNRESOLVED)) != CF_EXACT || !r->cb) return;
    bool equal;
    if (kind == 2) {
      equal = reinterpret_cast<ClassBlock *>(c->ref) == r->cb;
    } else {
      const MethodTable *mt = r->cb->methodtable;
      const uint64_t index = c->slot[2].value;
      // The slot index is bounded by the table size first; an index outside the table counts as
      // not equal.
      equal = mt && index < mt->nslots && reinterpret_cast<MethodBlock *>(c->ref) == mt->slots[index];
    }
    int taken;
    if (c->subop_h0 == COND_EQ) taken = equal;
    else if (c->subop_h0 == COND_NE) taken = !equal;
    else {
      stopped = true;
      return;
    }
    // Only the return value 1 means that the branch was rewritten; otherwise the flow graph stays
    // as it was and need not be reported as changed.
    if (ResolveACMP1(mi, bb, slot(i), uint32_t(e.block), int64_t(e.index), taken) == 1) {
      df()->flags |= BCDF_NOPS_LEFT;
      bc_graph_changed(df());
    }
  }

  bool subclass(ClassBlock *cb, ClassBlock *super) const {
    // Without the VM's subclass query the answer is false, which leaves the checks in the code.
    return cb && super && vamo_is_subclass_of && vamo_is_subclass_of(cb, super, vamo_EE ? vamo_EE() : nullptr);
  }

  void fold_instanceof(cattr *c) {
    Item e{};
    const bool have = pop1(&e);
    auto unchanged = [&] { push(CFK_INT); };
    if (!have || e.kind != CFK_LOCAL || (c->word0 & CA_UNRESOLVED) || !cp_is_class(c->subop_h0) || !c->constant) {
      unchanged();
      return;
    }
    auto *tested = reinterpret_cast<ClassBlock *>(c->constant);
    const uint32_t local = uint32_t(e.source);
    const ClassTableEntry *r = IsOnlyOneClass(mi, ctx, b, local, 0, 0);
    // Array classes on either side are left alone, as is a fact that merely restates an interface
    // type. Each exit from this rule pushes exactly one item in place of the popped reference.
    if (!r || !r->cb || (r->length > 0 && r->name[0] == '[') || !tested->name || tested->name[0] == '[' ||
        !set_trusted(mi, ctx, b, local, r)) {
      unchanged();
      return;
    }
    int constant = -1;  // 1, 0, or -1 for a null test
    if (subclass(r->cb, tested)) {
      // A subclass passes the test unless the reference is null, so the constant 1 also needs
      // every member of the set to be non-null. Otherwise the outcome equals a null test, written
      // -1.
      constant = (r->flags & CF_NONNULL) && IsOnlyNonNull(mi, ctx, b, local, 0, 0) == 1 ? 1 : -1;
    } else if ((r->flags & CF_EXACT) && IsOnlyOneClass(mi, ctx, b, local, 1, 0)) {
      // An object of exactly this class fails the test, and so does null, so 0 needs no non-null
      // proof. With an inexact class a subclass might still pass, which is why that case stays
      // unchanged.
      constant = 0;
    } else {
      unchanged();
      return;
    }
    if (constant >= 0) {
      // Both the load and the test disappear into one constant, so the load must have no other
      // consumer. The new CFK_CONST item carries this position, which allows a following branch on
      // it to be folded in the same walk.
      if (!(e.flags & CFI_USED) && e.block == int32_t(b) && e.index < bb->n_cattr &&
          cattr_opcode(at(e.index)) == OPC_ALOAD) {
        make_nop_cattr(at(e.index));
        make_iconst_cattr(c, constant);
        df()->flags |= BCDF_NOPS_LEFT;
        push(CFK_CONST, uint64_t(int64_t(constant)));
        return;
      }
      // The load could not be removed. A known 0 cannot be expressed as a null test, whereas a
      // known 1 can: the reference is not null, so the compare below gives the same answer.
      if (constant == 0) {
        unchanged();
        return;
      }
    }
    // A null test: instanceof then a test of its result becomes a compare of the reference.
    if (i + 1 < bb->n_cattr && cattr_opcode(at(i + 1)) == OPC_ICMP1) {
      make_nop_cattr(c);
      cattr *t = at(i + 1);
      // Only the opcode changes, because the condition keeps its meaning: instanceof gives 0 just
      // when the reference is null, so equal to zero becomes equal to null.
      t->word0 = (t->word0 & ~CA_OPCODE_MASK) | OPC_ACMP1;
      df()->flags |= BCDF_NOPS_LEFT;
      // The reference goes back on the stack since the compare, visited next, now consumes it in
      // place of the instanceof result.
      bcstack::PushItem(st, e);
      return;
    }
    unchanged();
  }

  void checkcast(cattr *c) {
    // Marked before the pop so that the value's producer is not removed while the cast reads it.
    bcstack::SetUSEDAttrTosTop(st);
    Item e{};
    const bool have = pop1(&e);
    if ((c->word0 & CA_UNRESOLVED) || !cp_is_class(c->subop_h0) || !c->constant) {
      push(CFK_PLAIN);
      return;
    }
    auto *C = reinterpret_cast<ClassBlock *>(c->constant);
    if (!final_step) {
      // Within the init step the cast is only a source of facts; whether it can go depends on the
      // in sets, which exist after the iteration.
      push(CFK_CAST, reinterpret_cast<uint64_t>(C));
      return;
    }
    const char *cname = C->name ? C->name : "";
    const int32_t clen = text_length(cname);
    bool redundant = false;
    if (have && e.kind == CFK_EXACT_NAME) {
      const char *n;
      int32_t l;
      class_text(reinterpret_cast<const char *>(e.source), &n, &l);
      redundant = same_name(n, l, cname, clen);
    } else if (have && e.kind == CFK_LOCAL) {
      const uint32_t local = uint32_t(e.source);
      const ClassTableEntry *r = IsOnlyOneClass(mi, ctx, b, local, 0, 0);
      if (r && set_trusted(mi, ctx, b, local, r)) {
        // A cast from `java/lang/Integer` to `java/lang/Number` is redundant through the subclass
        // query; the name test also covers a class without a block. Null needs no attention, as it
        // passes every cast.
        redundant = (r->cb && subclass(r->cb, C)) || (r->length > 0 && same_name(r->name, r->length, cname, clen));
        if (!same_name(r->name, r->length, cname, clen) && r->length > 0) {
          // Arrays are instances of these three types, so a value known only as one of them may or
          // may not be an array and the bits in word0 stay as they are. For other classes one of
          // the two bits is set and the other cleared: 0x1000000 for an array class, 0x400000 for
          // a class that is not an array.
          static const char *const kArrayTargets[] = {"java/lang/Object", "java/lang/Cloneable",
                                                      "java/io/Serializable"};
          bool array_target = false;
          for (const char *t : kArrayTargets) array_target |= same_name(r->name, r->length, t, text_length(t));
          if (r->name[0] == '[') c->word0 = (c->word0 & ~0x400000u) | 0x1000000u;
          else if (!array_target) c->word0 = (c->word0 & ~0x1000000u) | 0x400000u;
        }
      }
    }
    if (redundant) {
      make_nop_cattr(c);
      df()->flags |= BCDF_NOPS_LEFT;
      e.flags &= ~CFI_USED;
    }
    push(CFK_CAST, reinterpret_cast<uint64_t>(C));
  }

  // An aastore whose value's class is known to fit the array's element class is marked
  // array-type-tested.
  void EliminateClassTypeCheckForAASTORE(cattr *c) {
    Item v{}, a{};
    // Value, index and array are popped in that order before any early return, matching the stack
    // effect of the store.
    const bool has_v = pop1(&v);
    pop1();
    const bool has_a = pop1(&a);
    if (!has_v || _Is_Array_Type_Tested(slot(i))) return;
    const char *vn = nullptr;
    int32_t vl = 0;
    ClassBlock *vcb = nullptr;
    switch (v.kind) {
      case CFK_CONST:
        // aconst_null (a class constant of the inliner is a pointer, never 0).
        if (v.source == 0) {
          // Null fits an array of any element class, so the array operand need not be known.
          _Set_Array_Type_Tested(slot(i));
          return;
        }
        break;
      case CFK_LOCAL: {
        const ClassTableEntry *r = IsOnlyOneClass(mi, ctx, b, uint32_t(v.source), 0, 0);
        if (r && set_trusted(mi, ctx, b, uint32_t(v.source), r)) {
          vcb = r->cb;
          vn = r->name;
          vl = r->length;
        }
        break;
      }
      case CFK_NEW: case CFK_CAST: {
        vcb = reinterpret_cast<ClassBlock *>(v.source);
        if (vcb && vcb->name) {
          vn = vcb->name;
          vl = text_length(vn);
        }
        break;
      }
      case CFK_EXACT_NAME:
        class_text(reinterpret_cast<const char *>(v.source), &vn, &vl);
        // The string class block comes from the VM's preloaded variable, giving the subclass test
        // at the end something to work with although the item holds text alone.
        if (vl == 16 && same_name(vn, vl, "java/lang/String", 16) && vamo_classJavaLangString)
          vcb = static_cast<ClassBlock *>(*vamo_classJavaLangString);
        break;
      case CFK_NEW_ARRAY: {
        auto *k = reinterpret_cast<ClassBlock *>(v.source);
        if (k && k->name) {
          vn = array_class_name(mi, df(), k->name);
          vl = text_length(vn);
        }
        break;
      }
      case CFK_ELEMENT: {
        const ClassTableEntry *r = IsOnlyOneClass(mi, ctx, b, uint32_t(v.source), 0, 0);
        if (r && set_trusted(mi, ctx, b, uint32_t(v.source), r) &&
            !element_text(r->name, r->length, int32_t(v.flags & CFI_DEPTH_MASK), &vn, &vl))
          vn = nullptr;
        if (!r || !set_trusted(mi, ctx, b, uint32_t(v.source), r)) vn = nullptr;
        // Even if the array's own class is well founded, the element type read from it only
        // restates a declaration, so an interface or an unknown class is rejected here.
        if (vn && !declared_type_trusted(mi, nullptr, vn, vl)) vn = nullptr;
        break;
      }
      case CFK_ELEMENT_TYPE: case CFK_DECLARED:
        class_text(reinterpret_cast<const char *>(v.source), &vn, &vl);
        if (!declared_type_trusted(mi, nullptr, vn, vl)) vn = nullptr;
        break;
      default:
        break;
    }
    if (!has_a) return;
    const char *en = nullptr;
    int32_t el = 0;
    ClassBlock *ecb = nullptr;
    bool exact = false;
    switch (a.kind) {
      case CFK_LOCAL: {
        const ClassTableEntry *r = IsOnlyOneClass(mi, ctx, b, uint32_t(a.source), 0, 0);
        if (r && element_text(r->name, r->length, 0, &en, &el)) {
          // The exact flag is tested next to the query because a single-member set passes the
          // query without it. An exact array class fixes the run-time element class, which is what
          // makes a subclass test sufficient below.
          exact = (r->flags & CF_EXACT) && IsOnlyOneClass(mi, ctx, b, uint32_t(a.source), 1, 0);
          if (!exact && !set_trusted(mi, ctx, b, uint32_t(a.source), r)) en = nullptr;
        }
        break;
      }
      case CFK_NEW_ARRAY: {
        ecb = reinterpret_cast<ClassBlock *>(a.source);
        if (ecb && ecb->name) {
          en = ecb->name;
          el = text_length(en);
          exact = true;
        }
        break;
      }
      case CFK_ELEMENT: {
        const ClassTableEntry *r = IsOnlyOneClass(mi, ctx, b, uint32_t(a.source), 0, 0);
        // One level more than for a value: depth 0 means that the array itself is an element of
        // the local. With the local known as `[[Ljava/lang/String;`, level 1 gives
        // `java/lang/String`, the class that the store must match.
        if (r && !element_text(r->name, r->length, int32_t(a.flags & CFI_DEPTH_MASK) + 1, &en, &el)) en = nullptr;
        if (en && !(r && set_trusted(mi, ctx, b, uint32_t(a.source), r))) en = nullptr;
        break;
      }
      case CFK_ELEMENT_TYPE: {
        const char *t = reinterpret_cast<const char *>(a.source);
        if (t && !element_text(t, text_length(t), 0, &en, &el)) en = nullptr;
        break;
      }
      case CFK_FIELD: {
        const auto *fb = reinterpret_cast<const FieldBlock *>(a.source);
        const char *t = fb ? fb->signature : nullptr;
        if (t && !element_text(t, text_length(t), 0, &en, &el)) en = nullptr;
        break;
      }
      default:
        break;
    }
    // An exact array needs no such test, its element class coming from the allocation and not from
    // a declaration.
    if (en && !exact && !declared_type_trusted(mi, ecb, en, el)) en = nullptr;
    if (en && el == 16 && same_name(en, el, "java/lang/Object", 16)) {
      // An array allocated with Object elements accepts any reference, so nothing about the value
      // is needed. If the array is only declared so, it could be a String array at run time and
      // the check stays.
      if (exact) _Set_Array_Type_Tested(slot(i));
      return;
    }
    if (!vn || !en || vl <= 0) return;
    // Arrays are covariant: a variable of type Number[] may hold an Integer[], and storing a
    // Double must then fail. Unless the array is exact, only a final element class excludes such a
    // narrower array.
    if (!exact && !Is_Final_Object(en, uint32_t(el))) return;
    if (same_name(vn, vl, en, el)) {
      _Set_Array_Type_Tested(slot(i));
      return;
    }
    // With no class block for the value, equal names were the only possible proof.
    if (!vcb) return;
    if (!ecb) ecb = SearchClass(mi, en, uint32_t(el));
    if (ecb && subclass(vcb, ecb)) _Set_Array_Type_Tested(slot(i));
    (void)c;
  }

  void cha_patch(cattr *c) {
    if ((c->subop_h0 & CHA_RECEIVER_MASK) != CHA_RECEIVER_LOCAL) return;
    const uint32_t local = uint32_t(c->target);
    auto *guard = reinterpret_cast<MethodBlock *>(c->second);
    if (!guard || local >= mi->nlocals) return;
    const ClassTableEntry *r = IsOnlyOneClass(mi, ctx, b, local, 1, 0);
    // An exact class settles which method the receiver runs, and classes loaded later cannot alter
    // that, so no registration follows. The path ends here whether or not the guard was removed.
    if (r && (r->flags & (CF_EXACT | CF_UNRESOLVED)) == CF_EXACT && r->cb) {
      if (r->cb->methodtable && guard->mt_index < r->cb->methodtable->nslots)
        Delete_CHAPATCH(mi, ctx, b, i, r->cb, guard);
      return;
    }
    if (mi->crinfo && (mi->crinfo->options[1] & 0x2000)) return;  // NPREEXISTENCE
    // The stricter query: the set must have one member only, and that member must carry
    // CF_PREEXIST, which makes it usable although the class is not exact.
    r = IsOnlyOneClass(mi, ctx, b, local, 0, 1);
    if (!r || (r->flags & CF_UNRESOLVED) || !r->cb || !r->cb->methodtable ||
        r->cb->methodtable->nslots <= guard->mt_index)
      return;
    // The method and class are registered only once the guard has really been removed, since the
    // code depends on them from then on.
    if (Delete_CHAPATCH(mi, ctx, b, i, r->cb, guard)) regist_preexistence_method(mi, guard, r->cb);
  }

  // ---- One code attribute ----
  void step() {
    cattr *c = at(i);
    const unsigned op = cattr_opcode(c);
    if (op >= 184) {
      // An opcode whose stack effect is not modelled empties the abstract stack. Later pops then
      // fail and their rules treat the operand as unknown, which loses facts but cannot pair a
      // value with a wrong producer.
      bcstack::Reset(st);
      return;
    }
    if (op >= OPC_IINVOKE && op <= OPC_ANYINVOKE) {
      if (op == OPC_AINVOKE) {
        call_rule(c);
        return;
      }
      pop_args(c->subop_h1 & 0xff);
      if (op == OPC_IINVOKE) push(CFK_INT);
      else if (op == OPC_FINVOKE) push(CFK_FLOAT);
      else if (op == OPC_LINVOKE) push_wide(CFK_LONG);
      else if (op == OPC_DINVOKE) push_wide(CFK_DOUBLE);
      return;
    }
    switch (op) {
      case OPC_OTHERS: {
        const unsigned k = cattr_kind(c);
        if (k == 1 || k == 2) bcstack::Reset(st);
        return;
      }
      case OPC_ILOAD: push(CFK_INT); return;
      case OPC_ICONST: case OPC_ACONST:
        // The constant is cut to 32 bits and sign-extended, so 0xffffffff is held as -1 and a null
        // reference as 0, the value tested by the aastore rule.
        push(CFK_CONST, uint64_t(int64_t(int32_t(uint32_t(c->constant)))));
        return;
      case OPC_LLOAD: case OPC_LCONST: push_wide(CFK_LONG); return;
      case OPC_FLOAD: case OPC_FCONST: case OPC_FGETSTATIC: push(CFK_FLOAT); return;
      case OPC_DLOAD: case OPC_DCONST: push_wide(CFK_DOUBLE); return;
      // The local's number is pushed and not its class: the consumer reads the set when it needs
      // it, and store_effect cancels the item if the local is overwritten first.
      case OPC_ALOAD: push(CFK_LOCAL, c->subop_h0); return;
      case OPC_ISTORE: case OPC_FSTORE: case OPC_SWITCH: case OPC_MONITOR: case OPC_ESTORE: case OPC_EASTORE:
        pop1();
        return;
      case OPC_IPUTSTATIC: case OPC_FPUTSTATIC: case OPC_APUTSTATIC:
        register_field_class(c);
        pop1();
        return;
      case OPC_ASTORE: {
        Item e{};
        const bool have = pop1(&e);
        store_effect(c->subop_h0, have ? &e : nullptr, true);
        return;
      }
      case OPC_STLD: {
        // The value remains on the stack after the store, so its producer has a second consumer;
        // for the same reason store_effect is told that this attribute may not be removed.
        bcstack::SetUSEDAttrTosTop(st);
        if (cattr_kind(c) != 2) return;
        Item e{};
        const bool have = pop1(&e);
        store_effect(c->subop_h0, have ? &e : nullptr, false);
        if (have) bcstack::PushItem(st, e);
        return;
      }
      case OPC_IOP2:
        pop1(), pop1();
        push(CFK_INT);
        // Called after the push, because a successful fold pops the result again in place of the
        // store it skips.
        increment_folding(c);
        return;
      case OPC_IOP1: case OPC_ARRAYLENGTH: case OPC_F2I: pop1(); push(CFK_INT); return;
      case OPC_FOP1: case OPC_I2F: pop1(); push(CFK_FLOAT); return;
      case OPC_I2L: case OPC_F2L: pop1(); push_wide(CFK_LONG); return;
      case OPC_I2D: case OPC_F2D: pop1(); push_wide(CFK_DOUBLE); return;
      case OPC_L2I: case OPC_D2I: pop2(); push(CFK_INT); return;
      case OPC_L2F: case OPC_D2F: pop2(); push(CFK_FLOAT); return;
      case OPC_LOP1: case OPC_D2L: pop2(); push_wide(CFK_LONG); return;
      case OPC_DOP1: case OPC_L2D: pop2(); push_wide(CFK_DOUBLE); return;
      case OPC_LOP2: pop2(), pop2(); push_wide(CFK_LONG); return;
      case OPC_LOP15: pop1(), pop2(); push_wide(CFK_LONG); return;
      case OPC_DOP2: pop2(), pop2(); push_wide(CFK_DOUBLE); return;
      case OPC_LCMP2: case OPC_DCMP2: pop2(), pop2(); push(CFK_INT); return;
      case OPC_FOP2: case OPC_FCMP2: case OPC_EADDR: pop1(), pop1(); push(CFK_PLAIN); return;
      case OPC_LSTORE: case OPC_DSTORE: pop2(); return;
      case OPC_ICMP1: {
        if (final_step) {
          fold_constant_branch(c);
          return;
        }
        Item e{};
        if (pop1(&e)) instanceof_fact(e, c);
        return;
      }
      case OPC_ACMP1: {
        if (final_step) {
          fold_class_compare(c);
          return;
        }
        Item e{};
        const bool have = pop1(&e);
        // A successful class compare proves the object's exact class, so the edge for equality
        // receives an exact fact: successor 1 under COND_EQ, successor 0 under COND_NE.
        if (have && cattr_kind(c) == 2 && e.kind == CFK_LOCAL)
          deferred_fact(e.source, reinterpret_cast<ClassBlock *>(c->ref), CF_EXACT, c->subop_h0, 1, 0);
        return;
      }
      case OPC_ICMP2: case OPC_ACMP2: pop1(), pop1(); return;
      case OPC_IALOAD:
        pop1(), pop1();
        push(CFK_INT);
        load_reordering();
        return;
      case OPC_LALOAD: pop1(), pop1(); push_wide(CFK_LONG); return;
      case OPC_FALOAD: pop1(), pop1(); push(CFK_FLOAT); return;
      case OPC_DALOAD: pop1(), pop1(); push_wide(CFK_DOUBLE); return;
      case OPC_AALOAD: array_element_rule(); return;
      case OPC_IASTORE:
        pop1(), pop1(), pop1();
        store_reordering(c);
        return;
      case OPC_FASTORE: pop1(), pop1(), pop1(); return;
      case OPC_AASTORE:
        if (final_step) EliminateClassTypeCheckForAASTORE(c);
        else pop1(), pop1(), pop1();
        return;
      case OPC_LASTORE: case OPC_DASTORE: pop2(), pop1(), pop1(); return;
      case OPC_IINC: case OPC_GOTO: case OPC_SYNCENTER: case OPC_SYNCEXIT: return;
      case OPC_CHA_PATCH:
        if (final_step) cha_patch(c);
        return;
      case OPC_NEW: new_rule(c); return;
      case OPC_NEWARRAY: {
        pop1();
        static const char kLetters[] = "ZCFDBSIJ";
        const unsigned t = c->subop_h0;
        // The class table keeps the pointer and not a copy of the name, so the text needs storage
        // that lasts at least as long as the table.
        char *text = lasting_text(mi, df(), 3);
        if (t >= 4 && t <= 11) {
          text[0] = '[';
          // The JVM's type codes 4 to 11 index the letters: code 10 picks letter 6, `I`, and the
          // text becomes `[I`.
          text[1] = kLetters[t - 4];
          text[2] = 0;
        } else {
          text[0] = 0;
        }
        push(CFK_EXACT_NAME, reinterpret_cast<uint64_t>(text));
        return;
      }
      case OPC_ANEWARRAY: {
        pop1();
        const uint64_t *cp = pool();
        const uint32_t index = c->subop_h0;
        // Only a resolved entry, non-zero with its low bit clear, can be used as a class block
        // pointer.
        if (!(c->word0 & CA_UNRESOLVED) && cp && index < cp_count(cp) && !(cp[index] & 1) && cp[index])
          push(CFK_NEW_ARRAY, cp[index], 1);
        else
          push(CFK_PLAIN);
        return;
      }
      case OPC_MULTIANEWARRAY: {
        // One length per dimension is popped, which may be fewer than the array type has brackets;
        // the class block, not this count, gives the type.
        popn(c->subop_h1);
        const uint64_t *cp = pool();
        const uint32_t index = c->subop_h0;
        if (!(c->word0 & CA_UNRESOLVED) && cp && index < cp_count(cp) && !(cp[index] & 1) && cp[index])
          push(CFK_NEW_MULTI, cp[index], c->subop_h1 & CFI_DEPTH_MASK);
        else
          push(CFK_PLAIN);
        return;
      }
      case OPC_CHECKCAST: checkcast(c); return;
      case OPC_INSTANCEOF: {
        if (final_step) {
          fold_instanceof(c);
          return;
        }
        Item e{};
        const bool have = pop1(&e);
        // The item remembers the tested local so that a later branch on the result can attach the
        // fact to it. An unresolved test gives no class and is pushed as a plain int.
        if (have && e.kind == CFK_LOCAL && !(c->word0 & CA_UNRESOLVED)) push(CFK_INSTANCEOF, e.source);
        else push(CFK_INT);
        return;
      }
      case OPC_IGETFIELD: register_field_class(c); pop1(); push(CFK_INT); return;
      case OPC_LGETFIELD: register_field_class(c); pop1(); push_wide(CFK_LONG); return;
      case OPC_FGETFIELD: register_field_class(c); pop1(); push(CFK_FLOAT); return;
      case OPC_DGETFIELD: register_field_class(c); pop1(); push_wide(CFK_DOUBLE); return;
      case OPC_AGETFIELD: pop1(); field_rule(c, false); return;
      case OPC_IPUTFIELD: case OPC_FPUTFIELD: case OPC_APUTFIELD: register_field_class(c); pop1(), pop1(); return;
      case OPC_LPUTFIELD: case OPC_DPUTFIELD: register_field_class(c); pop2(), pop1(); return;
      case OPC_IGETSTATIC: register_field_class(c); push(CFK_INT); return;
      case OPC_LGETSTATIC: register_field_class(c); push_wide(CFK_LONG); return;
      case OPC_DGETSTATIC: register_field_class(c); push_wide(CFK_DOUBLE); return;
      case OPC_AGETSTATIC: field_rule(c, true); return;
      case OPC_LPUTSTATIC: case OPC_DPUTSTATIC: register_field_class(c); pop2(); return;
      case OPC_POP: dead_load(false); return;
      case OPC_POP2: dead_load(true); return;
      case OPC_DUP: bcstack::Dup(st); return;
      case OPC_DUPX1: bcstack::Dupx1(st); return;
      case OPC_DUPX2: bcstack::Dupx2(st); return;
      case OPC_DUP2: bcstack::Dup2(st); return;
      case OPC_DUP2X1: bcstack::Dup2x1(st); return;
      case OPC_DUP2X2: bcstack::Dup2x2(st); return;
      case OPC_SWAP: bcstack::Swap(st); return;
      case OPC_SCONST: push(CFK_EXACT_NAME, reinterpret_cast<uint64_t>("java/lang/String")); return;
      case OPC_ATHROW: pop_args(1); return;
      case OPC_JSR:
        bcstack::Reset(st);
        // The subroutine may store to any local, so every tracked set becomes CLASSSET_ANY and no
        // fact survives the call.
        record({CFOP_ANY, 0, 0, 0});
        return;
      case OPC_POPN: popn(c->subop_h0); return;
      case OPC_ELOAD: case OPC_EALOAD: push(CFK_PLAIN); return;
      case OPC_LDCTABLE: pop1(); push(CFK_PLAIN); return;
      case OPC_ACMOVE_A: case OPC_ACMOVE_I: case OPC_ICMOVE_I: case OPC_FCMOVE_I:
        pop1(), pop1(), pop1(), pop1();
        push(CFK_PLAIN);
        return;
      case OPC_LCMOVE_I: case OPC_DCMOVE_I:
        pop2(), pop2(), pop1(), pop1();
        push(CFK_PLAIN);
        return;
      default:
        bcstack::Reset(st);
        return;
    }
  }

  uint64_t run() {
    uint32_t prev = UINT32_MAX;
    for (int32_t k = 0; k < ctx->ndfs; k++) {
      b = ctx->dfs[k];
      if (b >= mi->n_bb) continue;
      bb = mi->bbattr[b];
      if (!bc_walked(bb)) continue;
      // The operand stack is kept only where bc_carries_stack says that this block continues the
      // one walked before it; otherwise leftovers from an unrelated block would be taken for
      // operands. Skipped blocks do not count as the previous one.
      if (!bc_carries_stack(mi, prev, bb)) bcstack::Reset(st);
      prev = b;
      // Set before the first step, because items pushed from here on carry the block number that
      // the removal rules compare with b.
      st.block = int32_t(b);
      w->block = int32_t(b);
      // The count is read again on every turn and i may be advanced by a rule, so neither may be
      // cached here.
      for (i = 0; i < bb->n_cattr; i++) {
        step();
        if (stopped) return 0;
      }
      // A non-zero capacity shows that the init step recorded something for this block, and it is
      // still there in the final step, which therefore reports the same condition.
      if (ctx->blocks[b].capacity > 0) result |= 1;
    }
    // The entry pad holds no code but carries the method's entry state.
    if (mi->n_bb > 0 && ctx->blocks[0].capacity > 0) result |= 1;
    return result;
  }
};

}  // namespace

uint64_t Classflow_Init_Dataflow(minfo *mi, ClassflowWalkT *walk) {
  // The walk works directly on the record's stack and context, so *walk has to stay alive and must
  // not be shared with another walk while this one runs.
  Walk w(mi, walk, false);
  return w.run();
}

uint64_t Classflow_Final_Dataflow_B(minfo *mi, ClassflowWalkT *walk, int) {
  // The in sets must already hold the fixed point, and this walk overwrites them as it goes:
  // afterwards they describe the end of each walked block and not its entry.
  Walk w(mi, walk, true);
  return w.run();
}
