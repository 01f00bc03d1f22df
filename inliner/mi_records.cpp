// Copies of call-site lists: one per call-tree node that may inline the method holding the sites.
// A copy is independent of its source: later changes to either do not reach the other.
#include <cstring>

#include "host/work_pool.h"
#include "inliner.h"
#include "inliner/ctree.h"
#include "vmrecords.h"

namespace {

// The size of a record with the optional fields its first word asks for. The registration gives
// the optional fields only to sites whose callee is resolved: an unresolved target (a signature
// text) marks a record without them.
uint64_t record_size(const milist *r) {
  if ((r->flags & MIL_TARGET_MASK) == 0) return MILIST_BASE_SIZE;
  if ((r->flags & MIL_CLASS_MASK) == MIL_CLASS_INTERFACE) return MILIST_INTERFACE_SIZE;
  if (r->flags & MIL_NEEDS_GUARD) return MILIST_VIRTUAL_SIZE;
  return MILIST_BASE_SIZE;
}

void *take(MIainfoT *mia, uint64_t bytes) {
  if (bytes == 0) return nullptr;
  return jit_wmem_alloc(1, mia->_pool, bytes);
}

}  // namespace

MethodBlock *milist_target_mb(const milist *r) {
  if (!r->target) return nullptr;
  switch (r->flags & MIL_TARGET_MASK) {
    case MIL_TARGET_MB:
    case MIL_TARGET_IMPL:
      return static_cast<MethodBlock *>(r->target);
    case MIL_TARGET_MISINFO:
      return static_cast<MIsinfoT *>(r->target)->mb;
    default:
      return nullptr;
  }
}

int milist_callee_args(const milist *r) {
  const MethodBlock *t = milist_target_mb(r);
  return t ? t->args_size : 0;
}

milist *duplicate_milist(milist *first, milist *end, MImctT *node, MIainfoT *mia) {
  // 1. Sizes of the range.
  uint64_t record_bytes = 0, n_params = 0, n_slots = 0, n_conv = 0;
  for (milist *r = first; r && r != end; r = r->next) {
    record_bytes += record_size(r);
    if (MIparamT *p = r->param) {
      n_params++;
      n_slots += p->np;
      if (p->conv_flags) n_conv += uint64_t(milist_callee_args(r)) + 1;
    }
  }
  // 2.
  if (record_bytes == 0) return nullptr;
  // 3. One block per kind of array.
  auto *records = static_cast<char *>(take(mia, record_bytes));
  auto *params = static_cast<MIparamT *>(take(mia, n_params * sizeof(MIparamT)));
  auto *kinds = static_cast<uint16_t *>(take(mia, n_slots * sizeof(uint16_t)));
  auto *locations = static_cast<MIparam_location *>(take(mia, n_slots * sizeof(MIparam_location)));
  auto *conv_flags = static_cast<uint8_t *>(take(mia, n_conv));
  auto *conv_values = static_cast<uint64_t *>(take(mia, n_conv * sizeof(uint64_t)));

  // 4, 5.
  milist *head = nullptr, **tail = &head;
  for (milist *src = first; src && src != end; src = src->next) {
    const uint64_t size = record_size(src);
    auto *r = reinterpret_cast<milist *>(records);
    records += size;
    memset(r, 0, size);
    r->flags = src->flags;
    r->flags2 = src->flags2;
    r->number = mia->_next_milist_id++;
    r->node = node ? node : src->node;
    r->profile = src->profile;
    r->explanation = src->explanation;
    r->pc = src->pc;
    r->block = src->block;
    r->position = src->position;
    r->target = src->target;
    if (size >= MILIST_VIRTUAL_SIZE) {
      r->resolved = src->resolved;
      r->candidate = src->candidate;
    }
    if (size >= MILIST_INTERFACE_SIZE) r->implementation = src->implementation;
    if (const MIparamT *sp = src->param) {
      MIparamT *p = params++;
      memset(p, 0, sizeof *p);
      p->np = sp->np;
      p->base = sp->base;
      p->a0_constant = sp->a0_constant;  // the whole 64-bit place: a local or a constant's attribute
      p->kinds = kinds;
      p->locations = locations;
      if (sp->np) {
        memcpy(kinds, sp->kinds, sp->np * sizeof(uint16_t));
        memcpy(locations, sp->locations, sp->np * sizeof(MIparam_location));
      }
      kinds += sp->np;
      locations += sp->np;
      if (sp->conv_flags) {
        const uint64_t n = uint64_t(milist_callee_args(src)) + 1;
        p->conv_flags = conv_flags;
        p->conv_values = conv_values;
        memcpy(conv_flags, sp->conv_flags, n);
        memcpy(conv_values, sp->conv_values, n * sizeof(uint64_t));
        conv_flags += n;
        conv_values += n;
      }
      p->callees = nullptr;
      p->supplement = -2;
      r->param = p;
    }
    *tail = r;
    tail = &r->next;
  }
  *tail = nullptr;
  return head;
}

milist *duplicate_callee_list_to_milist(MIsinfoT *summary, MImctT *node, MIainfoT *mia) {
  return duplicate_milist(summary->callee, nullptr, node, mia);
}
