// Stable text form of a block graph (see frontend/bb_dump.h). Pointers into the VM's records print
// symbolically and block ids as B<n>; no raw address of a record is printed.
#include "frontend/bb_dump.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "bbattr.h"
#include "minfo.h"
#include "vmrecords.h"

// Renders a compile context's block graph as text, appending piece by piece to one string held in
// a bb_text. dump_block_graph drives the walk: header counts, depth-first list and blocks come
// first, then the handler, catch-frame, inlined-method, subroutine and loop tables. Each block
// prints its own line and then its code attributes, which in turn print their operand slots. Small
// helpers turn flags, ids and record pointers into strings, and many fields print only when they
// differ from their usual value, which keeps lines short. Every append is formatted in a 512-byte
// buffer, so one call adds at most 511 characters.
void bb_text::f(const char *fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  s += buf;
}

// The sign is taken off before the digits are made, so the minus lands ahead of the letter: -7
// gives -B7, 7 gives B7 and 0 gives B0.
std::string bb_id_text(int64_t id) { return id < 0 ? "-B" + std::to_string(-id) : "B" + std::to_string(id); }

namespace {

using Out = bb_text;

// One mask bit and the name it prints as. Names come out in table order, so reordering a table
// changes the dump text.
struct FlagName {
  uint32_t bit;
  const char *name;
};

// A bit without an entry here is not lost: flag_text prints what remains as hex.
const FlagName kFlags[] = {
    {BB_LOOP, "LOOP"}, {BB_FLAT_LOOP, "FLAT"}, {BB_LOOP_ENTRY, "ENTRY"}, {BB_LOOP_EXIT, "EXIT"},
    {BB_LOOP_TOP, "TOP"}, {BB_LOOP_BOTTOM, "BOTTOM"}, {BB_NEST_ENTRY, "NEST_ENTRY"},
    {BB_NEST_EXIT, "NEST_EXIT"}, {BB_NEST_MEMBER, "NEST_MEMBER"}, {BB_INNER_ENTRY, "INNER_ENTRY"},
    {BB_INNER_EXIT, "INNER_EXIT"}, {BB_DELETED, "DELETED"}, {BB_HANDLER_ENTRY, "HANDLER"},
    {BB_INNER_MEMBER, "INNER_MEMBER"}, {BB_FROM_HANDLER, "FROM_HANDLER"}, {BB_IN_TRY, "IN_TRY"},
    {BB_TRY_CHANGE, "TRY_CHANGE"}, {BB_TRY_START, "TRY_START"}, {BB_JSR_ENTRY, "JSR_ENTRY"},
    {BB_INLINE_ENTRY, "INLINE_ENTRY"}, {BB_ALIGN_HEADER, "HEADER"}, {BB_HAS_ARRAY, "ARRAY"},
    {BB_HAS_INVOKE, "INVOKE"}, {BB_BOOLNOT, "BOOLNOT"}, {BB_TAKEN, "TAKEN"},
    {BB_LAYOUT_MARK, "LAYOUT"}, {BB_JSR_BODY, "JSR_BODY"}, {BB_LOOP_REMOVED, "LOOP_REMOVED"},
};
const FlagName kFlags2[] = {
    {BB2_ALL_THROW, "ALL_THROW"}, {BB2_XFER_RESUME, "RESUME"}, {BB2_XFER_PC, "XFER_PC"},
    {BB2_RARE, "RARE"}, {BB2_NOT_TAKEN, "NOT_TAKEN"}, {BB2_JOIN, "JOIN"},
    {BB2_XFER_BLOCK, "XFER"}, {BB2_XFER_BLOCK2, "XFER2"}, {BB2_PROFILED, "PROFILED"},
};

// Bits 21-25 of a code attribute's first word: the TestedMarks, except on the opcodes that give
// some of them other meanings.
const FlagName kMarks[] = {
    {TM_ARRAY_BASE_TARGET, "BASE_TARGET"}, {TM_ARRAY_INDEX_TARGET, "INDEX_TARGET"},
    {TM_ARRAY_BASE_TESTED, "BASE_TESTED"}, {TM_ARRAY_INDEX_TESTED, "INDEX_TESTED"},
    {TM_ARRAY_TYPE_TESTED, "TYPE_TESTED"},
};
// For invocations the MILIST mark is named, and there is no INDEX_TESTED entry.
const FlagName kInvokeMarks[] = {
    {TM_ARRAY_BASE_TARGET, "BASE_TARGET"}, {TM_ARRAY_INDEX_TARGET, "INDEX_TARGET"},
    {TM_OBJECT_BASE_TESTED, "BASE_TESTED"}, {CA_INVOKE_MILIST, "MILIST"},
    {TM_ARRAY_TYPE_TESTED, "TYPE_TESTED"},
};
const FlagName kLconstMarks[] = {
    {CA_LCONST_FITS_INT, "FITS_INT"}, {TM_ARRAY_INDEX_TARGET, "INDEX_TARGET"},
    {TM_ARRAY_BASE_TESTED, "BASE_TESTED"}, {TM_ARRAY_INDEX_TESTED, "INDEX_TESTED"},
    {TM_ARRAY_TYPE_TESTED, "TYPE_TESTED"},
};
// The operand-sign marks of the int operations and compares (the type flow's): the first
// (deeper) operand is non-negative, the second (top) one is.
const FlagName kSignMarks[] = {
    {0x200000, "NONNEG1"}, {TM_ARRAY_INDEX_TARGET, "INDEX_TARGET"}, {0x800000, "NONNEG2"},
    {TM_ARRAY_INDEX_TESTED, "INDEX_TESTED"}, {TM_ARRAY_TYPE_TESTED, "TYPE_TESTED"},
};
const FlagName kMemcopyMarks[] = {
    {TM_MEMCOPY_SRC_POS, "SRC_POS"}, {TM_MEMCOPY_DST_POS, "DST_POS"},
    {TM_MEMCOPY_LENGTH, "LENGTH"}, {TM_ARRAY_INDEX_TESTED, "INDEX_TESTED"},
    {TM_ARRAY_TYPE_TESTED, "TYPE_TESTED"},
};

// Prints the whole word in hex, then the names of its set bits in parentheses. With a table that
// names only 0x1 as A, the value 0x5 gives 0x5(A|0x4). Zero gives a bare 0x0. The table length is
// deduced from the array, so adding an entry needs no count to be updated.
template <size_t N>
std::string flag_text(uint32_t v, const FlagName (&names)[N]) {
  char buf[16];
  snprintf(buf, sizeof buf, "0x%x", v);
  std::string s = buf;
  if (!v) return s;
  std::string list;
  uint32_t rest = v;
  for (const FlagName &f : names)
    if (v & f.bit) {
      if (!list.empty()) list += "|";
      list += f.name;
      // Clearing each named bit leaves in rest just the bits that no entry covers.
      rest &= ~f.bit;
    }
  if (rest) {
    snprintf(buf, sizeof buf, "0x%x", rest);
    if (!list.empty()) list += "|";
    list += buf;
  }
  return s + "(" + list + ")";
}

std::string bid(int64_t id) { return bb_id_text(id); }

// Signed ids, as successor lists hold them, may be negated: 2 and -5 give [B2,-B5]. A count of
// zero gives [] without reading the array.
std::string id_list(const int32_t *ids, uint32_t n) {
  std::string s = "[";
  for (uint32_t i = 0; i < n; i++) s += (i ? "," : "") + bid(ids[i]);
  return s + "]";
}
// Unsigned ids widen to int64_t without changing sign, so this form never prints a minus.
std::string id_list(const uint32_t *ids, uint32_t n) {
  std::string s = "[";
  for (uint32_t i = 0; i < n; i++) s += (i ? "," : "") + bid(ids[i]);
  return s + "]";
}

std::string class_name(const ClassBlock *cb) { return cb && cb->name ? cb->name : "?"; }

std::string mb_text(const void *p) {
  const MethodBlock *mb = (const MethodBlock *)p;
  if (!mb) return "0";
  return "mb:" + class_name(mb->clazz) + "." + (mb->name ? mb->name : "?") +
         (mb->signature ? mb->signature : "");
}
std::string cb_text(const void *p) { return p ? "cb:" + class_name((const ClassBlock *)p) : "0"; }
std::string fb_text(const void *p) {
  const FieldBlock *fb = (const FieldBlock *)p;
  if (!fb) return "0";
  return "fb:" + class_name(fb->clazz) + "." + (fb->name ? fb->name : "?");
}
// A catch type of zero names no constant-pool entry and stands for a handler that catches
// everything.
std::string cp_index(uint32_t i) { return i ? "cp#" + std::to_string(i) : "any"; }

// The range tests here and in is_field rely on the opcodes of each group being numbered without
// strangers in between.
bool is_invoke(unsigned op) { return op >= OPC_IINVOKE && op <= OPC_ANYINVOKE; }
bool is_field(unsigned op) { return op >= OPC_IGETFIELD && op <= OPC_APUTSTATIC; }
bool is_class_op(unsigned op) {
  return op == OPC_CHECKCAST || op == OPC_INSTANCEOF || op == OPC_NEW || op == OPC_ANEWARRAY;
}
// Prints the class that owns the constant pool, since the pool's address would differ from run to
// run.
std::string cp_text(uint64_t cp) {
  if (!cp) return "0";
  return "cp:" + class_name(cp_owner(reinterpret_cast<const uint64_t *>(cp)));
}

// The first word's bits above the kind nibble, in hex; when any of bits 21-25 is set, followed by
// the names of the bits in parentheses.
std::string word0_text(unsigned op, uint32_t bits) {
  // Without a mark the bits stay plain hex. flag_text would repeat them as a remainder, such as
  // 0x10000(0x10000).
  if (!(bits & TM_MASK)) {
    char buf[16];
    snprintf(buf, sizeof buf, "0x%x", bits);
    return buf;
  }
  if (op >= OPC_IINVOKE && op <= OPC_ANYINVOKE) return flag_text(bits, kInvokeMarks);
  if (op == OPC_LCONST) return flag_text(bits, kLconstMarks);
  if (op == OPC_MEMCOPY) return flag_text(bits, kMemcopyMarks);
  if (op == OPC_IOP2 || op == OPC_IOP1 || op == OPC_ICMP2 || op == OPC_LOP15) return flag_text(bits, kSignMarks);
  return flag_text(bits, kMarks);
}

// A slot whose four fields are all zero prints nothing. Once a slot prints, its kind is shown even
// when zero, and the register is left out only for OPND_REG_NONE.
void dump_slot(Out &o, const char *name, const opnd &s) {
  if (!s.kind && !s.reg && !s.alloc_word && !s.value) return;
  o.f(" %s=[kind=0x%x", name, s.kind);
  if (s.reg != OPND_REG_NONE) o.f(" reg=%u", s.reg);
  if (s.alloc_word) o.f(" w=0x%x", s.alloc_word);
  if (s.value) o.f(" v=0x%llx", (unsigned long long)s.value);
  o.f("]");
}

void dump_cattr(Out &o, uint32_t i, const cattr *c) {
  unsigned op = cattr_opcode(c);
  o.f("  #%u %s", i, OPC_names[op]);
  if (cattr_kind(c)) o.f("/%u", cattr_kind(c));
  // Opcode and kind are already printed by name and number, so only the other bits of the word
  // remain to be shown.
  uint32_t rest = c->word0 & ~(CA_OPCODE_MASK | CA_KIND_MASK);
  // The type flow's range annotation: the range in the high halves of the target word and of the
  // word after the pc.
  const bool ranged = (op == OPC_ILOAD || op == OPC_ISTORE || op == OPC_IOP2) && (rest & 0x80000000u);
  // In a ranged attribute the upper halves of target and ref hold the bounds, so just the lower
  // halves count as the fields' own values. Otherwise a bound would print as a target or make an
  // empty ref look set.
  const uint64_t half = ranged ? 0xffffffffu : ~uint64_t(0);
  // The range text already tells that this bit is set, so it is dropped from w0.
  if (ranged) rest &= ~0x80000000u;
  if (rest) o.f(" w0=%s", word0_text(op, rest).c_str());
  // The low bound sits above target and the high bound above ref. The cast to int32_t restores the
  // sign: upper halves 0xffffffff and 0x00000009 print as [-1,9].
  if (ranged) o.f(" range=[%d,%d]", int(int32_t(c->target >> 32)), int(int32_t(c->ref >> 32)));
  if (c->word1) o.f(" w1=0x%x", c->word1);
  if (c->pc != -1) o.f(" pc=%lld", (long long)c->pc);
  // Here target is a block id, the same field that renumbering rewrites, so it prints even when
  // zero.
  if (cattr_targets_block(op)) o.f(" target=%s", bid((int64_t)c->target).c_str());
  else if (c->target & half) o.f(" target=0x%llx", (unsigned long long)(c->target & half));
  // Invocations and throws hold the class flow's argument list there: its depth, not its address.
  if (c->second && ((op >= OPC_IINVOKE && op <= OPC_ANYINVOKE) || op == OPC_ATHROW))
    o.f(" args=%llu", (unsigned long long)*reinterpret_cast<const uint64_t *>(c->second));
  else if (c->second) o.f(" second=0x%llx", (unsigned long long)c->second);
  // The meaning of subop depends on the opcode: a subroutine number for JSR, where 0 is a real
  // value and still prints, a second block for a GOTO with a nonzero kind, and a block id in one
  // half for CHA_PATCH. Renumbering maps the two block forms, so a new opcode that keeps a block
  // id here needs a case in both places.
  if (op == OPC_JSR) o.f(" jsr#%llu", (unsigned long long)c->subop);
  else if (op == OPC_GOTO && cattr_kind(c) && c->subop) o.f(" second_block=%s", bid((int64_t)c->subop).c_str());
  else if (op == OPC_CHA_PATCH) o.f(" subop=0x%x block=%s", c->subop_h0, bid(c->subop_h1).c_str());
  else if (c->subop) o.f(" subop=0x%llx", (unsigned long long)c->subop);
  if (c->ref & half) {
    // The opcode decides which record type the pointer is cast to. A reference of any other opcode
    // prints only as set, because its address is not stable.
    if (is_invoke(op)) o.f(" ref=%s", cb_text((void *)c->ref).c_str());
    else if (is_field(op)) o.f(" ref=%s", fb_text((void *)c->ref).c_str());
    else o.f(" ref=set");
  }
  if (c->oflags != OF_EXC_NIBBLE) o.f(" oflags=0x%x", c->oflags);
  if (c->cflags) o.f(" cflags=0x%x", c->cflags);
  if (c->word52) o.f(" w52=0x%x", c->word52);
  // Invocations hold a method record here and the class operations a class record. For other
  // opcodes the value itself is printed.
  if (c->constant) {
    if (is_invoke(op)) o.f(" const=%s", mb_text((void *)c->constant).c_str());
    else if (is_class_op(op)) o.f(" const=%s", cb_text((void *)c->constant).c_str());
    else o.f(" const=0x%llx", (unsigned long long)c->constant);
  }
  dump_slot(o, "d", c->slot[0]);
  dump_slot(o, "s1", c->slot[1]);
  dump_slot(o, "s2", c->slot[2]);
  if (c->mb) o.f(" mb=%s", mb_text(c->mb).c_str());
  if (c->frame_supplement) o.f(" fs=%u", c->frame_supplement);
  if (c->test_mark) o.f(" test_mark=%u", c->test_mark);
  if (c->h124 || c->h126) o.f(" h=%u,%u", c->h124, c->h126);
  o.f("\n");
}

void dump_block(Out &o, const minfo *mi, uint32_t id) {
  const bbattr *b = mi->bbattr[id];
  bool exit = id + 1 == mi->n_bb;
  o.f("B%u", id);
  // Renumbering gives each block it keeps the number of its slot, so an id appears here only when
  // record and slot disagree.
  if (b->id != id) o.f(" id=%u", b->id);
  o.f(" flags=%s", flag_text(b->flags, kFlags).c_str());
  if (b->flags2) o.f(" flags2=%s", flag_text(b->flags2, kFlags2).c_str());
  if (b->try_region != -1) o.f(" try=%d", b->try_region);
  if (b->flags & BB_LOOP) o.f(" loop=%d/%d", b->loop_index, b->level_index);
  if (b->flags & BB_LOOP && b->forest_depth) o.f(" depth=%d", b->forest_depth);
  o.f(" n_pred=%u", b->n_pred);
  // The exit pad, which is the last slot, keeps its predecessors in the succ array, counted by
  // n_pred. Reading that array with n_succ would print the wrong length.
  if (exit) {
    o.f(" preds=%s", id_list(b->succ, b->n_pred).c_str());
    if (b->n_succ) o.f(" n_succ=%u", b->n_succ);
  } else {
    o.f(" succ=%s", id_list(b->succ, b->n_succ).c_str());
  }
  if (b->inline_index != -1) o.f(" inl=%d", b->inline_index);
  if (b->frame_supplement) o.f(" fs=%d", b->frame_supplement);
  // Only blocks whose method differs from the one being compiled name it.
  if (b->mb != mi->mb) o.f(" mb=%s", mb_text(b->mb).c_str());
  if (b->exit_link) o.f(" exitlink=%u", b->exit_link);
  if (b->w44 || b->w48) o.f(" w44=%u w48=%u", b->w44, b->w48);
  o.f("\n");
  for (uint32_t i = 0; i < b->n_cattr; i++) dump_cattr(o, i, b->cattr[i]);
}

void dump_level(Out &o, const lattr *la, bool outermost) {
  o.f("  L%u top=%s bottom=%s entry=%s", la->level_index, bid(la->top).c_str(),
      bid(la->bottom).c_str(), la->entry ? bid(la->entry).c_str() : "0");
  if (la->header) o.f(" header=%s", bid(la->header->id).c_str());
  if (la->entry_pad) o.f(" pad=%s", bid(la->entry_pad->id).c_str());
  o.f(" members=[");
  for (uint32_t i = 0; i < la->n_member; i++) o.f("%s%s", i ? "," : "", bid(la->member[i]->id).c_str());
  o.f("] cap=%u n_exit=%d", la->member_capacity, la->n_exit);
  // Renumbering rewrites the exit list of the outermost level alone, so only that list is printed.
  // A negative n_exit becomes zero first, because id_list takes an unsigned count and -1 would
  // turn into 4294967295.
  if (outermost && la->exit) o.f(" exits=%s", id_list(la->exit, la->n_exit > 0 ? la->n_exit : 0).c_str());
  if (la->pre_entry) {
    o.f(" pre=[");
    bool first = true;
    for (const bblist *p = la->pre_entry; p; p = p->next) {
      o.f("%s%s", first ? "" : ",", bid(p->block->id).c_str());
      first = false;
    }
    o.f("]");
  }
  if (la->shape) o.f(" shape=%u", la->shape);
  o.f("\n");
}

}  // namespace

// Only reads the context. The order of the sections and fields is part of the format that golden
// files are compared against.
std::string dump_block_graph(minfo *mi) {
  Out o;
  o.f("graph n_bb=%u cap=%u n_code=%u n_dfs=%u n_loop=%u n_jsr=%u n_ehandler=%u n_catchframe=%u "
      "n_inlined=%u flags=0x%x\n",
      mi->n_bb, mi->bb_capacity, mi->n_code, mi->n_dfs, mi->n_loop, mi->n_jsr, mi->n_ehandler,
      mi->n_catchframe, mi->n_inlined_method, mi->flags);
  o.f("dfs:");
  for (uint32_t i = 0; i < mi->n_dfs; i++) o.f(" %s", bid(mi->dfs[i]).c_str());
  o.f("\n");
  for (uint32_t id = 0; id < mi->n_bb; id++) dump_block(o, mi, id);
  for (uint32_t h = 0; h < mi->n_ehandler; h++) {
    const ehandler_entry &e = mi->ehandler[h];
    // Null is tested first, so an entry without a pointer prints 0 even when the context has no
    // catch-frame table and both values are zero.
    const char *ptr = !e.pointer ? "0" : e.pointer == (uint64_t)mi->catchframe ? "frames" : "set";
    o.f("eh#%u %s..%s -> %s type=%s ptr=%s\n", h, bid(e.start).c_str(), bid(e.end).c_str(),
        bid(e.handler).c_str(), cp_index(e.catch_type).c_str(), ptr);
  }
  // The table pointer is tested as well as the count, so a context that counts frames but has no
  // table prints none.
  for (uint32_t f = 0; f < mi->n_catchframe && mi->catchframe; f++) {
    const CatchFrameT &cf = mi->catchframe[f];
    o.f("cf#%u count=%d", f, cf.count);
    for (int32_t k = 0; k < cf.count; k++) {
      const CatchRecordT &r = cf.records[k];
      o.f(" [h#%llu %s type=%s", (unsigned long long)r.handler, cp_text(r.cp).c_str(),
          cp_index(r.catch_type).c_str());
      if (r.sync_depth) o.f(" sync=%llu", (unsigned long long)r.sync_depth);
      if (r.flag) o.f(" flag=%u", r.flag);
      o.f("]");
    }
    o.f("\n");
  }
  for (uint32_t r = 0; r < mi->n_inlined_method; r++) {
    const inlined_method &im = mi->inlined_methods[r];
    o.f("ccf#%u %s handlers=%d..%d try=%d enc=%d fs=%u\n", r, mb_text(im.mb).c_str(), im.first,
        im.last, im.try_region, im.enclosing, im.frame_supplement);
  }
  for (uint32_t j = 0; j < mi->n_jsr; j++) {
    const jsr_entry &e = mi->jsr[j];
    o.f("jsr#%u flags=0x%x blocks=%s", j, e.flags, id_list(e.block, e.n_block).c_str());
    // -1 is the value table_expansion gives to fresh entries, so it is left out as unset.
    if (e.last != -1) o.f(" last=%d", e.last);
    o.f("\n");
  }
  for (uint32_t l = 0; l < mi->n_loop; l++) {
    const linfo *li = mi->linfo[l];
    o.f("loop#%u index=%u flags=0x%x n_level=%d depth=%d pending=%d", l, li->index, li->flags,
        li->n_level, li->forest_depth, li->pending_growth);
    if (li->outer) o.f(" outer=loop#%u", li->outer->index);
    o.f("\n");
    // A flat loop, or one without a level table, has just its outermost record to print.
    // Renumbering and the pre-entry relinking make the same distinction.
    if ((li->flags & LI_FLAT) || !li->level) {
      if (li->outermost) dump_level(o, li->outermost, true);
    } else {
      // Empty level slots are skipped. The outermost level is recognised by pointer, which decides
      // whether its exits are shown.
      for (int k = 0; k < li->n_level; k++)
        if (li->level[k]) dump_level(o, li->level[k], li->level[k] == li->outermost);
    }
  }
  return o.s;
}

// Writes the finished text with fputs, so a percent sign in a name is not taken as a format. The
// stream stays open for the caller.
void dump_block_graph(FILE *out, minfo *mi) {
  std::string s = dump_block_graph(mi);
  fputs(s.c_str(), out);
}

