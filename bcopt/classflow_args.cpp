// The argument class lists of the class flow's run for the inliner (include/classflow.h): at every
// invocation and athrow, what the facts say of each argument word, attached to the code attribute.
#include <cstring>

#include "bbattr.h"
#include "bcopt/classflow_pass.h"
#include "dataflow.h"
#include "frontend/blockgraph.h"
#include "host/class_utils.h"
#include "host/recovery.h"
#include "minfo.h"
#include "vmrecords.h"

namespace {

using Item = ClassflowStackItemT;

// From the long-lived arena of dfinfo (it outlives the pass, so the inliner can read the lists).
void *lasting(minfo *mi, dfinfo *df, uint64_t size) {
  void *p = dataflow_chain_alloc(mi, df, (size + 7) & ~uint64_t(7));
  if (!p) jit_raise(JIT_FAIL_NOMEM);
  return p;
}

ArgClassRec *prepend(minfo *mi, dfinfo *df, InvokeArgSlot *slot) {
  auto *r = static_cast<ArgClassRec *>(lasting(mi, df, sizeof(ArgClassRec)));
  memset(r, 0, sizeof *r);
  r->next = slot->head;
  slot->head = r;
  return r;
}

// A candidate named by text: a leading `L` skipped, a final `;` dropped when the rest starts with
// neither `L` nor `[`; a class block when the compilation knows the class, else the name.
void by_name(minfo *mi, dfinfo *df, InvokeArgSlot *slot, const char *text, int32_t length, bool exact) {
  if (!text || length <= 0) return;
  if (text[0] == 'L') {
    text++;
    length--;
  }
  if (length > 0 && text[0] != 'L' && text[0] != '[' && text[length - 1] == ';') length--;
  if (length <= 0) return;
  ArgClassRec *r = prepend(mi, df, slot);
  r->flags = exact ? ACR_EXACT : 0;
  if (ClassBlock *cb = SearchClass(mi, text, uint32_t(length))) {
    r->kind = ACR_KIND_CLASS;
    r->ref = cb;
  } else {
    r->kind = ACR_KIND_NAME;
    r->ref = text;
    r->length = uint16_t(length);
  }
}

int32_t text_length(const char *s) { return s ? int32_t(strlen(s)) : 0; }

// The candidates of a local: the members of its running set, in ascending id order.
void from_local(minfo *mi, ClassflowInfoT *ctx, uint32_t block, uint32_t local, InvokeArgSlot *slot) {
  if (local >= mi->nlocals) return;
  const int16_t v = ctx->var_of_local[local];
  if (v < 0) return;
  const ClassSet set = *classflow_in(ctx, block, v);
  if (!classset_usable(set)) return;
  const ClassTableEntry *e = ctx->table->entries;
  int members = 0;
  for (int32_t id = ctx->table->count - 1; id >= 1; id--) {
    if (!(set & classset_of(uint64_t(id)))) continue;
    members++;
    ArgClassRec *r = prepend(mi, ctx->df, slot);
    if (e[id].cb) {
      r->kind = ACR_KIND_CLASS;
      r->ref = e[id].cb;
    } else {
      r->kind = ACR_KIND_NAME;
      r->ref = e[id].name;
      r->length = uint16_t(e[id].length);
    }
    if (e[id].flags & CF_EXACT) r->flags |= ACR_EXACT;
    if (e[id].flags & CF_RARE) {
      r->flags |= ACR_RARE;
      for (bblist *l = e[id].blocks; l; l = l->next)
        r->blocks = append_a_bbattr_to_bblist(r->blocks, l->block, mi->wmem_df);
    }
  }
  if (members == 1 && (e[GetFirstBit(mi, ctx, set)].flags & CF_PREEXIST)) {
    slot->head->flags |= ACR_PREEXIST;
    slot->head->arg_slot = uint8_t(e[GetFirstBit(mi, ctx, set)].flags & CF_ARG_SLOT_MASK);
  }
}

}  // namespace

void SetInvokeArgsType(minfo *mi, ClassflowInfoT *ctx, cattr **attr, ClassflowStackT &stack, uint32_t block,
                       int32_t a) {
  if (a < 1) return;
  // 1.
  const int32_t d = stack.depth;
  if (d < a) {
    bcstack::Reset(stack);
    return;
  }
  const int32_t count = d - a;
  stack.depth = count;  // popped; the items stay readable below
  // 2.
  cattr *c = *attr;
  auto *list = reinterpret_cast<InvokeArgsType *>(c->second);
  const uint64_t bytes = uint64_t(d + 1) * sizeof(InvokeArgSlot);
  if (!list || list->depth < uint64_t(d)) {
    list = static_cast<InvokeArgsType *>(dataflow_chain_alloc(mi, ctx->df, bytes));
    if (!list) return;
    c->second = reinterpret_cast<uint64_t>(list);
  }
  memset(static_cast<void *>(list), 0, bytes);
  list->depth = uint64_t(d);
  // 3.
  for (int32_t k = 0; k < a; k++) {
    const Item &e = stack.items[count + k];
    InvokeArgSlot *slot = &list->slot[d - a + k];
    if (e.half) {
      k++;  // both words of a long or double stay empty
      continue;
    }
    switch (e.kind) {
      case CFK_LOCAL:
        from_local(mi, ctx, block, uint32_t(e.source), slot);
        break;
      case CFK_NEW: case CFK_NEW_MULTI: case CFK_CAST: {
        if (!e.source) break;
        ArgClassRec *r = prepend(mi, ctx->df, slot);
        r->kind = ACR_KIND_CLASS;
        r->ref = reinterpret_cast<const void *>(e.source);
        r->flags = e.kind == CFK_CAST ? 0 : ACR_EXACT;
        break;
      }
      case CFK_NEW_ARRAY: {
        const auto *cb = reinterpret_cast<const ClassBlock *>(e.source);
        if (!cb || !cb->name) break;
        // `[` + an array element's name, else `[L` + name + `;`.
        const int32_t n = text_length(cb->name);
        auto *name = static_cast<char *>(lasting(mi, ctx->df, uint64_t(n) + 4));
        const bool nested = cb->name[0] == '[';
        name[0] = '[';
        if (nested) {
          memcpy(name + 1, cb->name, size_t(n) + 1);
        } else {
          name[1] = 'L';
          memcpy(name + 2, cb->name, size_t(n));
          name[n + 2] = ';';
          name[n + 3] = 0;
        }
        by_name(mi, ctx->df, slot, name, nested ? n + 1 : n + 3, true);
        break;
      }
      case CFK_EXACT_NAME: {
        const char *t = reinterpret_cast<const char *>(e.source);
        by_name(mi, ctx->df, slot, t, text_length(t), true);
        break;
      }
      case CFK_ELEMENT: {
        const uint32_t local = uint32_t(e.source);
        if (local >= mi->nlocals || ctx->var_of_local[local] < 0) break;
        const uint64_t id = GetFirstBit(mi, ctx, *classflow_in(ctx, block, ctx->var_of_local[local]));
        if (id == 0) break;
        const ClassTableEntry &t = ctx->table->entries[id];
        const int32_t at = int32_t(e.flags & CFI_DEPTH_MASK);
        if (!t.name || at >= t.length || t.name[at] != '[') break;
        by_name(mi, ctx->df, slot, t.name + at + 1, t.length - at - 1, false);
        break;
      }
      case CFK_ELEMENT_TYPE: case CFK_DECLARED: {
        const char *t = reinterpret_cast<const char *>(e.source);
        by_name(mi, ctx->df, slot, t, text_length(t), false);
        break;
      }
      case CFK_FIELD: {
        const auto *fb = reinterpret_cast<const FieldBlock *>(e.source);
        if (fb) by_name(mi, ctx->df, slot, fb->signature, text_length(fb->signature), false);
        break;
      }
      default:
        break;
    }
  }
}
