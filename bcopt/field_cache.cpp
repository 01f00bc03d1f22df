// Loop-invariant field caching (see bcopt/field_cache.h).
#include "bcopt/field_cache.h"

#include <cstring>

#include "bbattr.h"
#include "bcopt/pass_frame.h"
#include "cattr_forms.h"
#include "frontend/bc_opt_driver.h"
#include "frontend/blockgraph.h"
#include "host/class_utils.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "op_codes.h"
#include "runtime/vm_helpers.h"
#include "vmrecords.h"

namespace {

// Must stay a power of two, because bucket_of masks the offset word with kBuckets - 1: an offset
// word of 14 lands in bucket 2. Reads and writes of one field get the same bucket number, so a
// write is compared with a single chain of reads.
constexpr uint32_t kBuckets = 4;

bool is_getfield(unsigned op) { return op >= OPC_IGETFIELD && op <= OPC_AGETFIELD; }
bool is_putfield(unsigned op) { return op >= OPC_IPUTFIELD && op <= OPC_APUTFIELD; }
bool is_getstatic(unsigned op) { return op >= OPC_IGETSTATIC && op <= OPC_AGETSTATIC; }
bool is_putstatic(unsigned op) { return op >= OPC_IPUTSTATIC && op <= OPC_APUTSTATIC; }
bool is_wide_read(unsigned op) {
  return op == OPC_LGETFIELD || op == OPC_DGETFIELD || op == OPC_LGETSTATIC || op == OPC_DGETSTATIC;
}

// Lists the opcodes whose subop_h0 is a local slot. The scan uses it to find slots that have to
// move up; an opcode of that kind left out here would keep its old number and collide with a
// cached value. OTHERS_RET and OPC_CHA_PATCH are tested separately in the scan.
bool is_local_slot_op(unsigned op) {
  switch (op) {
    case OPC_ILOAD: case OPC_ISTORE: case OPC_LLOAD: case OPC_LSTORE: case OPC_FLOAD:
    case OPC_FSTORE: case OPC_DLOAD: case OPC_DSTORE: case OPC_ALOAD: case OPC_ASTORE:
    case OPC_IINC: case OPC_EALOAD: case OPC_EASTORE: case OPC_STLD:
      return true;
    default:
      return false;
  }
}

// OPC_CHA_PATCH whose receiver is a local: the target word holds its slot.
bool cha_patch_on_local(const cattr *c) { return (c->subop_h0 & 0x3000) == 0x1000; }

uint32_t offset_word(const FieldBlock *f) { return uint32_t(f->offset); }
uint32_t bucket_of(const FieldBlock *f) { return offset_word(f) & (kBuckets - 1); }

// Writes are matched by offset and name, so that different FieldBlock records for one field still
// count as the same. Equal pointers, including two nulls, settle the name at once, and the first
// character is compared before strcmp is called.
bool same_instance_field(const FieldBlock *a, const FieldBlock *b) {
  if (offset_word(a) != offset_word(b)) return false;
  if (a->name == b->name) return true;
  return a->name && b->name && a->name[0] == b->name[0] && std::strcmp(a->name, b->name) == 0;
}

// No constructor runs on this memory, so callers assign the whole record, or null the entries,
// right after the call.
template <typename T>
T *alloc_pass(minfo *mi, uint64_t n = 1) {
  return static_cast<T *>(jit_wmem_alloc(0, mi->wmem_pass, sizeof(T) * n));
}

// Counts a field as cached and reserves its slots, two for a long or double. It must run once per
// record, at the moment the record first gets a selecting flag: the counts later size the new
// block and the locals, and search_and_remove_roaccess_fb takes back exactly what was added here.
void select(fpinfo *fp, FpReadT *r, uint16_t flags) {
  if (r->flags & FP_STATIC) fp->static_count++;
  else fp->inst_count++;
  fp->slot_count += (flags & FP_TWO_WORDS) ? 2 : 1;
}

// The cached value's local opcodes and width, by the field's type character.
struct TypeRow {
  unsigned load, store;
  int slots;
};
// Sub-int types share the int load and store, and references and arrays share the reference forms.
// An unknown type character leaves row untouched and answers false, which makes
// generate_code_for_field_access fail.
bool type_row(char t, TypeRow *row) {
  switch (t) {
    case 'B': case 'C': case 'I': case 'S': case 'Z': *row = {OPC_ILOAD, OPC_ISTORE, 1}; return true;
    case 'F': *row = {OPC_FLOAD, OPC_FSTORE, 1}; return true;
    case 'J': *row = {OPC_LLOAD, OPC_LSTORE, 2}; return true;
    case 'D': *row = {OPC_DLOAD, OPC_DSTORE, 2}; return true;
    case 'L': case '[': *row = {OPC_ALOAD, OPC_ASTORE, 1}; return true;
    default: return false;
  }
}

cattr *new_cattr(minfo *mi) {
  auto *c = static_cast<cattr *>(jit_wmem_alloc(0, mi->wmem, sizeof(cattr)));
  if (c) {
    std::memset(c, 0, sizeof *c);
    c->pc = -1;
    c->oflags = OF_EXC_NIBBLE;
  }
  return c;
}

// A read of f recorded at (block, index).
int record_read(minfo *mi, fpinfo *fp, FieldBlock *f, uint16_t r, int is_static, const bbattr *b,
                uint32_t index) {
  // The position is added even when the record was selected long before, because every recorded
  // read has to be rewritten into a load later. A zero result means that pool memory ran out.
  FpReadT *rec = search_and_check_roaccess_fb(fp, f, r, is_static);
  if (!rec) rec = add_new_roaccess_fb(mi, fp, f, r, is_static);
  if (!rec) return 0;
  return add_new_pos_to_list(mi, &rec->positions, int32_t(b->id), int32_t(index), b->mb);
}

int record_write(minfo *mi, fpinfo *fp, FieldBlock *f, int is_static) {
  // One record per written field is enough: writes serve only to disqualify reads, so their number
  // and place are not kept.
  if (search_defined_fb(fp, f, is_static)) return 1;
  return add_new_defined_fb(mi, fp, f, is_static) != nullptr;
}

}  // namespace

FieldBlock *fp_field_block(const MethodBlock *mb, const cattr *c) {
  if (c->word0 & CA_UNRESOLVED) return nullptr;
  const unsigned op = cattr_opcode(c);
  const bool is_static = is_getstatic(op) || is_putstatic(op);
  // Static accesses carry their constant-pool index in subop_h0, instance accesses in the low 16
  // bits of target. Index 0 means that ref already holds the field block, the form
  // generate_code_for_field_access gives to the reads it creates.
  const uint16_t index = is_static ? c->subop_h0 : uint16_t(c->target);
  if (index == 0) return reinterpret_cast<FieldBlock *>(c->ref);
  if (!mb || !mb->clazz || !mb->clazz->constantpool) return nullptr;
  const uint64_t *cp = mb->clazz->constantpool;
  // An index past the pool, an empty entry or an entry with its low bit set gives null, which the
  // scan treats as a reason to give up.
  if (index >= cp_count(cp) || cp[index] == 0 || (cp[index] & 1)) return nullptr;
  return reinterpret_cast<FieldBlock *>(cp[index]);
}

// Allocation failures are not reported here: the table pointers stay null and
// do_field_privatization tests all four before going on.
void initialize_fpinfo(minfo *mi, fpinfo *fp) {
  fp->inst_reads = alloc_pass<FpReadT *>(mi, kBuckets);
  fp->inst_writes = alloc_pass<FpWriteT *>(mi, kBuckets);
  fp->static_reads = alloc_pass<FpReadT *>(mi, kBuckets);
  fp->static_writes = alloc_pass<FpWriteT *>(mi, kBuckets);
  for (uint32_t k = 0; k < kBuckets; k++) {
    if (fp->inst_reads) fp->inst_reads[k] = nullptr;
    if (fp->inst_writes) fp->inst_writes[k] = nullptr;
    if (fp->static_reads) fp->static_reads[k] = nullptr;
    if (fp->static_writes) fp->static_writes[k] = nullptr;
  }
  fp->shift = nullptr;
  fp->groups = nullptr;
  fp->new_blocks = fp->first_new_block = 0;
  fp->inst_count = fp->static_count = fp->slot_count = 0;
}

// Finds the record of an earlier read and applies the selection rule to the new one. Outside loops
// the first read creates the record with count 1, the second raises it to 2, and the third sees a
// count above 1 and selects the field. A read in a loop block selects at once, whatever the count.
// Null means that no record exists yet.
FpReadT *search_and_check_roaccess_fb(fpinfo *fp, FieldBlock *f, uint16_t r, int is_static) {
  FpReadT *rec = (is_static ? fp->static_reads : fp->inst_reads)[bucket_of(f)];
  for (; rec; rec = rec->next)
    if (is_static ? rec->field == f : offset_word(rec->field) == offset_word(f)) break;
  if (!rec) return nullptr;
  const uint16_t st = is_static ? FP_STATIC : 0;
  // Leaving early for a selected record keeps select from counting its slots a second time.
  if (fp_selected(rec)) return rec;
  if (rec->count > 1) {
    rec->flags |= r | FP_THIRD_READ | st;
    select(fp, rec, rec->flags);
  } else if (r & FP_IN_LOOP) {
    rec->flags |= r | st;
    select(fp, rec, rec->flags);
    rec->count++;
  } else {
    rec->flags |= r | (r ? st : 0);
    rec->count++;
  }
  return rec;
}

FpReadT *add_new_roaccess_fb(minfo *mi, fpinfo *fp, FieldBlock *f, uint16_t r, int is_static) {
  auto *rec = alloc_pass<FpReadT>(mi);
  if (!rec) return nullptr;
  FpReadT **head = &(is_static ? fp->static_reads : fp->inst_reads)[bucket_of(f)];
  *rec = FpReadT{f, nullptr, uint16_t(r | (is_static ? FP_STATIC : 0)), 1, *head};
  *head = rec;
  // A first read that already lies in a loop block needs no further reads to qualify.
  if (r & FP_IN_LOOP) select(fp, rec, rec->flags);
  return rec;
}

// The method block is stored with the position because a constant-pool index has meaning only in
// the class of the code that holds it. Entries of the shift list pass null, as they are never
// resolved to a field.
int add_new_pos_to_list(minfo *mi, FpPosT **head, int32_t block, int32_t index, MethodBlock *mb) {
  auto *p = alloc_pass<FpPosT>(mi);
  if (!p) return 0;
  *p = FpPosT{int16_t(block), int16_t(index), mb, *head};
  *head = p;
  return 1;
}

FpWriteT *search_defined_fb(fpinfo *fp, FieldBlock *f, int is_static) {
  for (FpWriteT *w = (is_static ? fp->static_writes : fp->inst_writes)[bucket_of(f)]; w; w = w->next)
    if (is_static ? w->field == f : same_instance_field(w->field, f)) return w;
  return nullptr;
}

FpWriteT *add_new_defined_fb(minfo *mi, fpinfo *fp, FieldBlock *f, int is_static) {
  auto *w = alloc_pass<FpWriteT>(mi);
  if (!w) return nullptr;
  FpWriteT **head = &(is_static ? fp->static_writes : fp->inst_writes)[bucket_of(f)];
  *w = FpWriteT{f, *head};
  *head = w;
  return w;
}

// Walks the live blocks once and fills three collections: cacheable reads, written fields, and
// code attributes whose local slot is at or above nlocals. The code is not changed, so stopping
// halfway through give_up costs nothing but the records.
int scan_bytecode_to_collect_field_access_info(minfo *mi, fpinfo *fp, uint32_t *give_up) {
  const uint16_t nlocals = mi->nlocals;
  auto shift = [&](const bbattr *b, uint32_t i) {
    return add_new_pos_to_list(mi, &fp->shift, int32_t(b->id), int32_t(i), nullptr);
  };
  for (uint32_t id = 0; id < mi->n_bb; id++) {
    const bbattr *b = mi->bbattr[id];
    if (!b || (b->flags & BB_DELETED)) continue;
    const uint16_t loop = (b->flags & BB_LOOP) ? FP_IN_LOOP : 0;
    for (uint32_t i = 0; i < b->n_cattr; i++) {
      const cattr *c = b->cattr[i];
      const unsigned op = cattr_opcode(c);
      if (is_getfield(op) || is_getstatic(op)) {
        const bool st = is_getstatic(op);
        FieldBlock *f = fp_field_block(b->mb, c);
        // A read that may be volatile is an acquire: nothing may be cached across it.
        if (!f || (f->access & ACC_VOLATILE)) {
          *give_up = 1;
          return 1;
        }
        // A static access of a class still to be initialised runs its initialiser there, which
        // takes the class's initialisation lock (an acquire) and may write any field.
        if (st && (!f->clazz || !bc_class_initialised(f->clazz))) {
          *give_up = 1;
          return 1;
        }
        // Only a getfield directly preceded by a load of local 0 is recorded; at index 0 there is
        // no predecessor to look at. Code generation relies on this shape when it blanks the
        // attribute at index - 1. The volatile test above comes first, so a volatile read through
        // another reference still ends the scan.
        if (!st && (i == 0 || cattr_opcode(b->cattr[i - 1]) != OPC_ALOAD || b->cattr[i - 1]->subop_h0 != 0))
          continue;
        const uint16_t r = uint16_t(loop | (is_wide_read(op) ? FP_TWO_WORDS : 0));
        if (!record_read(mi, fp, f, r, st, b, i)) return 0;
      } else if (is_putfield(op) || is_putstatic(op)) {
        FieldBlock *f = fp_field_block(b->mb, c);
        // Unlike reads, writes are recorded whatever object they go through, since that object may
        // be the same one local 0 holds.
        if (!f || (is_putstatic(op) && (!f->clazz || !bc_class_initialised(f->clazz)))) {
          *give_up = 1;
          return 1;
        }
        if (!record_write(mi, fp, f, is_putstatic(op))) return 0;
      } else if (op == OPC_NEW) {
        ClassBlock *cb = (c->word0 & CA_UNRESOLVED) ? nullptr : bc_allocated_class(b, c);
        // An allocation of an uninitialised class could run its initialiser at this point, and
        // that code may write the fields being cached.
        if (!cb || !bc_class_initialised(cb)) {
          *give_up = 1;
          return 1;
        }
      } else if (op == OPC_MONITOR || op == OPC_SYNCENTER || op == OPC_SYNCEXIT) {
        // Entering a monitor is an acquire; a method that holds one is left alone.
        *give_up = 1;
        return 1;
      } else if (is_local_slot_op(op)) {
        // Slots below nlocals keep their number. With nlocals 5, a store into slot 6 is noted for
        // moving and a store into slot 4 is not.
        if (c->subop_h0 >= nlocals && !shift(b, i)) return 0;
      } else if (op == OPC_OTHERS) {
        if (cattr_kind(c) == OTHERS_RET && c->subop_h0 >= nlocals && !shift(b, i)) return 0;
      } else if (op == OPC_CHA_PATCH) {
        if (cha_patch_on_local(c) && int32_t(c->target) >= int32_t(nlocals) && !shift(b, i)) return 0;
      }
    }
  }
  return 1;
}

// Drops the read record of a written field and undoes its share of the counts if it was selected.
// The loop holds the address of the link rather than the record, so unlinking the head of a bucket
// needs no special case. It stops at the first match.
void search_and_remove_roaccess_fb(fpinfo *fp, FieldBlock *f, int is_static) {
  FpReadT **link = &(is_static ? fp->static_reads : fp->inst_reads)[bucket_of(f)];
  for (; *link; link = &(*link)->next) {
    FpReadT *rec = *link;
    if (!(is_static ? rec->field == f : same_instance_field(rec->field, f))) continue;
    if (fp_selected(rec)) {
      if (is_static) fp->static_count--;
      else fp->inst_count--;
      fp->slot_count -= (rec->flags & FP_TWO_WORDS) ? 2 : 1;
    }
    *link = rec->next;
    return;
  }
}

// Disqualification waits until the whole method has been scanned, because a write may come after
// the reads it affects, in block order.
void get_privatized_field_access(fpinfo *fp) {
  for (uint32_t k = 0; k < kBuckets; k++)
    for (FpWriteT *w = fp->static_writes[k]; w; w = w->next) search_and_remove_roaccess_fb(fp, w->field, 1);
  for (uint32_t k = 0; k < kBuckets; k++)
    for (FpWriteT *w = fp->inst_writes[k]; w; w = w->next) search_and_remove_roaccess_fb(fp, w->field, 0);
}

// Moves the selected records out of the buckets into one cache group, which is created when the
// first of them turns up. Static reads are visited before instance reads and each is put in front,
// so the group's list begins with the instance fields.
void count_up_bb_for_cache_code(minfo *mi, fpinfo *fp) {
  FpGroupT *g = nullptr;
  for (FpReadT **table : {fp->static_reads, fp->inst_reads})
    for (uint32_t k = 0; k < kBuckets; k++)
      for (FpReadT *r = table[k], *next; r; r = next) {
        // The successor is saved first, because next is about to be reused for the group's list.
        next = r->next;
        if (!fp_selected(r)) continue;
        if (!g) {
          g = alloc_pass<FpGroupT>(mi);
          *g = FpGroupT{mi->mb, nullptr, nullptr};
          fp->groups = g;
        }
        r->next = g->reads;
        g->reads = r;
      }
  fp->new_blocks = g ? 1 : 0;
}

// Puts the new block in the place of the terminal block and moves the terminal block up. With 6
// blocks and one group, the new block gets id 5, the terminal block moves to 6, and n_bb becomes
// 7. No other block changes its id, so the positions recorded by the scan stay valid. The caller
// must have made room in the tables with table_expansion.
void generate_bbs_for_field_value_caching(minfo *mi, fpinfo *fp) {
  const uint32_t N = mi->n_bb;
  bbattr *X = mi->bbattr[N - 1];
  fp->first_new_block = N - 1;
  uint32_t id = N - 1;
  for (FpGroupT *g = fp->groups; g; g = g->next, id++) {
    auto *b = static_cast<bbattr *>(jit_wmem_alloc(0, mi->wmem, sizeof(bbattr)));
    auto *succ = static_cast<int32_t *>(jit_wmem_alloc(0, mi->wmem, sizeof(int32_t)));
    std::memset(b, 0, sizeof *b);
    b->try_region = -1;
    b->inline_index = -1;
    b->frame_supplement = -2;
    b->id = id;
    b->n_pred = 1;
    b->n_succ = 1;
    succ[0] = int32_t(id + 1);
    b->succ = succ;
    b->mb = g->mb;
    mi->bbattr[id] = b;
  }
  const int32_t first = int32_t(fp->first_new_block);
  const int32_t last = first + int32_t(fp->new_blocks) - 1;
  gen_cins_info(mi, 0, first, last, CINS_AFTER);
  bbattr *entry = mi->bbattr[0];
  // S must be read before the entry block is redirected. The path entry to S then becomes entry,
  // new block, S, so the cached values are loaded before S is reached from the entry block.
  const int32_t S = entry->succ[0];
  mi->bbattr[last]->succ[0] = S;
  entry->succ[0] = first;
  // A multi-level loop that starts at S gets the last new block as its pre-entry instead of block 0.
  bbattr *s = S > 0 && uint32_t(S) < N - 1 ? mi->bbattr[S] : nullptr;
  if (s && (s->flags & BB_LOOP) && !(s->flags & BB_FLAT_LOOP) && s->loop_index >= 0 &&
      uint32_t(s->loop_index) < mi->n_loop) {
    linfo *l = mi->linfo[s->loop_index];
    for (int k = s->level_index; l->level && k >= 0 && k < l->n_level; k++)
      for (bblist *p = l->level[k]->pre_entry; p; p = p->next)
        if (p->block == entry) {
          p->block = mi->bbattr[last];
          break;
        }
  }
  relink_terminal_link(mi, X, uint32_t(first + fp->new_blocks));
  mi->n_bb += uint32_t(fp->new_blocks);
}

namespace {

// The copy of the caching code into the transfer block, before its closing goto: a compiled
// activation entered there has not run the caching block.
void AddCodeXferTable(minfo *mi, cattr **T, uint32_t n) {
  if (!(mi->flags & MI_XFER) || !mi->xfer_bb) return;
  bbattr *B = mi->xfer_bb;
  const uint32_t m = B->n_cattr;
  auto **table = static_cast<cattr **>(jit_wmem_alloc(0, mi->wmem, sizeof(cattr *) * (m + n)));
  auto *fresh = static_cast<cattr *>(jit_wmem_alloc(0, mi->wmem, sizeof(cattr) * n));
  uint32_t k = m;
  // A closing OPC_GOTO or OPC_OTHERS has to stay last. With 3 attributes ending in a goto and 3 to
  // insert, k is 2: the new ones take places 2 to 4 and the goto moves to 5.
  if (m > 0) {
    const unsigned op = cattr_opcode(B->cattr[m - 1]);
    if (op == OPC_OTHERS || op == OPC_GOTO) k = m - 1;
  }
  catbl_ncopy(table, B->cattr, k);
  for (uint32_t i = 0; i < n; i++) table[k + i] = &fresh[i];
  codeattr_ncopy(table + k, T, n);
  for (uint32_t i = 0; i < n; i++) fresh[i].word0 &= ~CA_FIELD_SPECIALISED;
  if (k < m) table[k + n] = B->cattr[m - 1];
  B->cattr = table;
  B->n_cattr = B->cattr_capacity = m + n;
  mi->n_code += n;
}

}  // namespace

// Fills the new block with one read and one store per cached field, then turns the recorded reads
// into loads of the new local. It runs while nlocals still has its old value, since that is the
// first new slot.
int generate_code_for_field_access(minfo *mi, fpinfo *fp) {
  // An instance field takes three attributes (load of local 0, read, store) and a static two. The
  // counts must agree with the group's list, because append hands out table entries without a
  // bounds check.
  const uint32_t n = uint32_t(3 * fp->inst_count + 2 * fp->static_count);
  bbattr *b = mi->bbattr[fp->first_new_block];
  auto **table = static_cast<cattr **>(jit_wmem_alloc(0, mi->wmem, sizeof(cattr *) * (n ? n : 1)));
  for (uint32_t i = 0; i < n; i++) table[i] = new_cattr(mi);
  b->cattr = table;
  b->n_cattr = b->cattr_capacity = n;
  uint32_t at = 0;
  auto append = [&](unsigned opcode) {
    cattr *c = table[at++];
    cattr_empty(c);
    c->word0 = opcode;
    return c;
  };
  uint16_t s = mi->nlocals;
  for (FpGroupT *g = fp->groups; g; g = g->next)
    for (FpReadT *r = g->reads; r; r = r->next) {
      const FpPosT *first = r->positions;
      // The newest recorded read serves as the model for the opcode. It has to be looked at before
      // the loop below overwrites it with a load.
      const cattr *P = mi->bbattr[first->block]->cattr[first->index];
      FieldBlock *f = fp_field_block(first->mb, P);
      TypeRow row;
      if (!f || !f->signature || !type_row(f->signature[0], &row)) return 0;
      const bool st = (r->flags & FP_STATIC) != 0;
      if (!st) append(OPC_ALOAD)->subop_h0 = 0;
      cattr **slot = &table[at];
      cattr *read = append(cattr_opcode(P));
      read->target = 0;
      // Both index places are zeroed so that ref names the field block directly. The new block may
      // belong to another class than the code the read was taken from, where the old index would
      // mean something else.
      read->subop_h0 = 0;
      read->subop_h1 = 0;
      read->ref = reinterpret_cast<uint64_t>(f);
      read->word0 |= CA_FIELD_SPECIALISED;
      process_specialized_info_classvar(mi, read, 0, st ? 2 : 3);
      // The base of this read is the method's own receiver, so it is marked as needing no null
      // test.
      if (!st) _Set_Object_Base_Tested(slot);
      append(row.store)->subop_h0 = s;
      for (const FpPosT *p = r->positions; p; p = p->next) {
        bbattr *pb = mi->bbattr[p->block];
        // The load of local 0 becomes a no-operation instead of being removed, which keeps the
        // indices of the other recorded positions in this block correct.
        if (!st) make_nop_cattr(pb->cattr[p->index - 1]);
        cattr *c = pb->cattr[p->index];
        cattr_empty(c);
        c->word0 = row.load;
        c->subop_h0 = s;
      }
      // With nlocals 5, a long followed by an int uses slots 5 and 6, then 7; the next free slot
      // is 8, which equals nlocals + slot_count.
      s = uint16_t(s + row.slots);
    }
  mi->n_code += n;
  AddCodeXferTable(mi, table, n);
  return 1;
}

// Moves the noted slots above the cached values: with nlocals 5 and three slots taken, slot 6
// becomes 9. It must run before nlocals is raised, as the old count decides which blocks are
// adjusted. The caching code is not on the shift list and keeps its slots.
void shift_lvar_index_by_cache_space(minfo *mi, fpinfo *fp) {
  const uint16_t d = uint16_t(fp->slot_count);
  const uint16_t old = mi->nlocals;
  for (const FpPosT *p = fp->shift; p; p = p->next) {
    cattr *c = mi->bbattr[p->block]->cattr[p->index];
    if (cattr_opcode(c) == OPC_CHA_PATCH) c->target = uint64_t(int64_t(int32_t(c->target)) + d);
    else c->subop_h0 = uint16_t(c->subop_h0 + d);
  }
  // The blocks whose locals reach past the old count hold the moved slots: their count grows too,
  // so that the locals count taken from the blocks covers every slot in use.
  for (uint32_t id = 0; id < mi->n_bb; id++) {
    bbattr *b = mi->bbattr[id];
    if (b && int32_t(int16_t(b->stk_int_in)) + int16_t(b->stk_fp_in) > int32_t(old))
      b->stk_fp_in = uint16_t(b->stk_fp_in + d);
  }
}

// Runs the steps in a fixed order: scan, remove written fields, group the rest, add the block,
// generate code, move higher slots, raise nlocals, renumber. A result of 1 also covers methods
// where nothing qualified; 0 reports a failure. Callers learn from changed whether the method was
// altered.
int do_field_privatization(minfo *mi, uint32_t *changed) {
  fpinfo fp;
  uint32_t give_up = 0;
  std::memset(&fp, 0, sizeof fp);
  initialize_fpinfo(mi, &fp);
  if (!fp.inst_reads || !fp.inst_writes || !fp.static_reads || !fp.static_writes) return 0;
  // A synchronized method reads its fields after its monitor is entered.
  if (mi->n_sync > 0 || (mi->mb && (mi->mb->access & ACC_SYNCHRONIZED))) return 1;
  if (!scan_bytecode_to_collect_field_access_info(mi, &fp, &give_up)) return 0;
  if (give_up) return 1;
  get_privatized_field_access(&fp);
  // The counts are tested after the removal of written fields, so a method whose hot fields are
  // all written ends here with its code untouched.
  if (fp.inst_count < 1 && fp.static_count < 1) {
    jit_wmem_clear(mi->wmem_pass);
    return 1;
  }
  count_up_bb_for_cache_code(mi, &fp);
  if (fp.new_blocks == 0) return 1;
  int expanded = 0;
  // The block tables must have room before the terminal block is moved up by one. Growing them
  // already counts as a change.
  table_expansion(mi, int32_t(fp.new_blocks), 0, 0, 0, 0, 0, 0, &expanded);
  if (expanded) *changed = 1;
  generate_bbs_for_field_value_caching(mi, &fp);
  if (!generate_code_for_field_access(mi, &fp)) return 0;
  if (fp.shift) shift_lvar_index_by_cache_space(mi, &fp);
  mi->nlocals = uint16_t(mi->nlocals + fp.slot_count);
  if (!bb_renumbering(mi, 0)) return 0;
  *changed = 1;
  jit_wmem_clear(mi->wmem_pass);
  return 1;
}
