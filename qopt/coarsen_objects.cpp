// Lock coarsening, its first step: the locked objects. Regions are grouped by the object they lock
// (by the use-def chain of the enter's object operand and its register while the chains are
// valid, else by the sync table's key), each object's regions listed with a region that has an enter in place 0 (its
// representative sync id); an object whose regions' enters do not all see one definition of it is
// not to be extended. The helpers the extension passes share stand here too.
#include <cstring>

#include "dataflow.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "qopt/lock_opt.h"

namespace {

const opnd *object_operand(minfo *mi, uint32_t position) {
  cattr **slot = sync_slot_at(mi, position);
  return slot && *slot ? &(*slot)->slot[1] : nullptr;
}

}  // namespace

// With SE_ONE_ENTER the enters word holds a position, not a list pointer, so the flag decides and
// the word is compared with zero only in the list form.
int region_has_an_enter(const sync_entry *e) {
  if (e->flags & SE_REMOVED) return 0;
  if (e->flags & SE_ONE_ENTER) return 1;
  return e->enters != 0;
}

cattr **find_syncenter_cattr(minfo *mi, sync_entry *e) {
  bool any = false;
  const uint32_t p = sync_first_position(e->enters, e->flags, SE_ONE_ENTER, &any);
  return any ? sync_slot_at(mi, p) : nullptr;
}

// The high half of the chain word counts only when the chain is held inline: 0x0000fffe00000007
// gives 1 with a nonzero flag and 0 with flag 0.
int is_mmi_def(uint64_t chain, uint32_t inline_flag) {
  return inline_flag != 0 && uint32_t(chain >> 32) == 0x0000fffeu;
}

// Compares the object operand of each later enter with a reference, register first and then chain.
// A region that is removed, constant or has fewer than two enters agrees trivially.
int verify_syncenters_have_same_defs(minfo *mi, sync_entry *e) {
  if ((e->flags & (SE_REMOVED | SE_CONST | SE_ONE_ENTER)) || !e->enters) return 1;
  const auto *node = reinterpret_cast<const sync_pos *>(e->enters);
  if (!node->next) return 1;
  const opnd *ref = object_operand(mi, node->position);
  if (!ref) return 1;
  for (node = node->next; node; node = node->next) {
    const opnd *o = object_operand(mi, node->position);
    if (!o) continue;
    if (o->reg != ref->reg) return 0;
    // Such a reference matches any definition of the same register, so the next operand replaces
    // it. With chains M, A, B, where only M is of this kind, A becomes the reference and B is
    // compared with A; keeping M would let A and B pass although they differ.
    if (is_mmi_def(ref->value, ref->kind & OPND_INLINE_CHAIN)) {
      ref = o;
      continue;
    }
    if (is_mmi_def(o->value, o->kind & OPND_INLINE_CHAIN)) continue;
    if (!SAME_CHAIN(sync_chain_word(*ref), sync_chain_word(*o), ref->kind & OPND_INLINE_CHAIN,
                    o->kind & OPND_INLINE_CHAIN))
      return 0;
  }
  return 1;
}

// Gives 1 when each enter and exit of region e comes after quadruple i of block b. With b = 5 and
// i = 3, index 3 of block 5 fails at once, index 4 goes on to the dominator test, and a position
// in block 7 needs block 5 to dominate 7. Without dominator sets every position fails; an empty
// list passes.
int region_dominated_by_block(minfo *, sync_global_info *info, int32_t e, uint32_t b, uint32_t i) {
  const sync_entry &s = info->table[e];
  auto after = [&](uint32_t p) {
    const uint32_t pb = sync_pos_block(p), pi = sync_pos_index(p);
    if (pb == b && pi <= i) return false;
    return info->dom && dominator_bv_test(info->dom[pb], b);
  };
  for (int side = 0; side < 2; side++) {
    const uint64_t list = side ? s.exits : s.enters;
    const uint32_t inline_flag = side ? SE_ONE_EXIT : SE_ONE_ENTER;
    // In this form the word is itself the position and must not be followed as a list.
    if (s.flags & inline_flag) {
      if (!after(uint32_t(list))) return 0;
      continue;
    }
    for (auto *node = reinterpret_cast<const sync_pos *>(list); node; node = node->next)
      if (!after(node->position)) return 0;
  }
  return 1;
}

// Counts the objects in a but not in x, leaving out object 0. With a = {0, 1, 2} and x = {2} only
// object 1 counts, so the result is 0.
int more_than_one_object(const uint64_t *a, const uint64_t *x, int32_t n) {
  int found = 0;
  for (int32_t k = 1; k < n && k < 64; k++)
    if ((*a & sync_bit(uint32_t(k))) && !(*x & sync_bit(uint32_t(k))) && ++found >= 2) return 1;
  return 0;
}

int block_ends_in_return(const bbattr *b) {
  if (!b || b->n_cattr == 0) return 0;
  const cattr *q = b->cattr[b->n_cattr - 1];
  const unsigned op = cattr_opcode(q);
  return (op >= OPC_IRETURN && op <= OPC_ARETURN) || (op == OPC_OTHERS && cattr_kind(q) == OTHERS_RETURN);
}

// The first walk numbers the objects and stores each region's number in entry_obj; the second
// fills the region lists from it.
int64_t identify_synchronized_objects(minfo *mi, sync_global_info *info) {
  const int32_t count = info->count > 0 ? info->count : 0;
  const uint32_t room = uint32_t(count ? count : 1);
  auto alloc = [&](uint64_t bytes) { return sync_alloc(mi, mi->wmem_pass, bytes); };
  info->entry_obj = static_cast<int32_t *>(alloc(sizeof(int32_t) * room));
  info->obj_key = static_cast<uint64_t *>(alloc(sizeof(uint64_t) * room));
  info->obj_const = static_cast<uint64_t *>(alloc(sizeof(uint64_t) * room));
  info->obj_nregion = static_cast<int32_t *>(alloc(sizeof(int32_t) * room));
  info->obj_regions = static_cast<int32_t **>(alloc(sizeof(int32_t *) * room));
  info->obj_chain_flag = static_cast<uint32_t *>(alloc(sizeof(uint32_t) * room));
  auto *obj_chain = static_cast<uint64_t *>(alloc(sizeof(uint64_t) * room));
  auto *has_chain = static_cast<uint8_t *>(alloc(room));
  if (!info->entry_obj || !info->obj_key || !info->obj_const || !info->obj_nregion || !info->obj_regions ||
      !info->obj_chain_flag || !obj_chain || !has_chain)
    return 1;
  memset(info->obj_const, 0, sizeof(uint64_t) * room);
  memset(info->obj_nregion, 0, sizeof(int32_t) * room);
  memset(has_chain, 0, room);
  info->n_multi = 0;
  info->const_objs = 0;
  const bool chains = !(mi->flags & MI_UD_STALE);
  int32_t n_objects = 0;
  for (int32_t i = 0; i < count; i++) {
    sync_entry *e = &info->table[i];
    // Entry 0 stays even without an enter and, being first, becomes object 0 unless it is removed.
    if ((e->flags & SE_REMOVED) || (i != 0 && !region_has_an_enter(e))) {
      info->entry_obj[i] = -1;
      continue;
    }
    int agreed = 1;
    const opnd *first = nullptr;
    if (chains) {
      agreed = verify_syncenters_have_same_defs(mi, e);
      if (cattr **slot = find_syncenter_cattr(mi, e)) first = &(*slot)->slot[1];
    }
    const bool constant = (e->flags & SE_CONST) != 0;
    const bool by_chain = chains && !constant && first;
    int32_t j = 0;
    for (; j < n_objects; j++) {
      // Equal keys are not enough here: two regions on register 4 with different definitions
      // become two objects.
      if (by_chain) {
        // One chain, and one register: the pseudo-definitions of block 0 (the argument words at
        // entry, the transfer block, handler entries, subroutine returns) stand for every
        // variable at once.
        if (has_chain[j] && info->obj_key[j] == e->key &&
            SAME_CHAIN(sync_chain_word(*first), obj_chain[j], first->kind & OPND_INLINE_CHAIN,
                       info->obj_chain_flag[j]))
          break;
      } else if (info->obj_key[j] == e->key) {
        break;
      }
    }
    if (j == n_objects) {
      n_objects++;
      if (by_chain) {
        has_chain[j] = 1;
        obj_chain[j] = sync_chain_word(*first);
        info->obj_chain_flag[j] = first->kind & OPND_INLINE_CHAIN;
      }
      if (constant && j < 64) info->const_objs |= sync_bit(uint32_t(j));
      info->obj_key[j] = e->key;
    }
    if (constant && !info->obj_const[j]) info->obj_const[j] = e->const_ref;
    if (!agreed && j < 64) info->no_extend |= sync_bit(uint32_t(j));
    info->entry_obj[i] = j;
  }
  // The object sets are single 64-bit words, so regions numbered 64 or higher keep their number
  // but get no list.
  info->n_obj = n_objects < 64 ? n_objects : 64;
  // The regions of each object, with one that has an enter in place 0.
  for (int32_t j = 0; j < info->n_obj; j++) info->obj_regions[j] = static_cast<int32_t *>(alloc(sizeof(int32_t) * room));
  auto *first_enter = static_cast<int32_t *>(alloc(sizeof(int32_t) * 64));
  for (int32_t j = 0; j < 64; j++) first_enter[j] = -1;
  for (int32_t i = 0; i < count; i++) {
    const int32_t j = info->entry_obj[i];
    if (j < 0 || j >= info->n_obj) continue;
    const sync_entry *e = &info->table[i];
    const bool constant = (info->const_objs & sync_bit(uint32_t(j))) != 0;
    const bool has_enter = region_has_an_enter(e) != 0;
    // A region of a non-constant object whose key is negative as a signed number is not listed.
    if (!(constant || int64_t(e->key) >= 0) || !(i == 0 || has_enter)) continue;
    if (has_enter && first_enter[j] < 0) first_enter[j] = info->obj_nregion[j];
    info->obj_regions[j][info->obj_nregion[j]++] = i;
  }
  for (int32_t j = 0; j < info->n_obj; j++) {
    // Only entry 0 can be listed without an enter, so the swap turns [0, 3, 5] into [3, 0, 5].
    // Place 0 supplies the id written into the new monitor quadruples.
    if (first_enter[j] > 0) {
      int32_t *r = info->obj_regions[j];
      const int32_t t = r[0];
      r[0] = r[first_enter[j]];
      r[first_enter[j]] = t;
      // For [0, 3] the swap leaves 3 in front and entry 0 is dropped, so the object does not count
      // in n_multi.
      if (info->obj_nregion[j] == 2) info->obj_nregion[j] = 1;
    }
    if (info->obj_nregion[j] > 1) info->n_multi++;
  }
  return 0;
}
