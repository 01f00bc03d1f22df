// Dumps of register allocation (alloc_dump.h).
#include "support/alloc_dump.h"

#include <cstdio>

#include "bbattr.h"
#include "codegen/linear_scan.h"
#include "emit_context.h"
#include "minfo.h"
#include "opcodes.h"
#include "quadgen/quad_form.h"

namespace {

// Renders the register allocator's working state and its outcome as text. ls_dump_state prints the
// linear scan's variables, register span lists, calls and active list, while alloc_result_text
// prints the instructions block by block with their operands and then appends the text of
// alloc_frame_text. Both only read the structures they are given. The letters here are indexed by
// an operand's 4-bit type.
const char kType[] = "?ialdfemw";

std::string hex(uint32_t v) {
  char b[16];
  snprintf(b, sizeof b, "0x%x", v);
  return b;
}

std::string spans_text(const Span *list) {
  std::string s;
  if (!list) return s;
  // The list is circular and the pointer names its last span, so printing starts at list->next and
  // stops after coming round to it.
  const Span *p = list->next;
  do {
    s += " [" + std::to_string(p->start) + "," + std::to_string(p->end) + ")";
    // Owners from 0 up are variable numbers; negative values are markers.
    if (p->owner >= 0) s += "v" + std::to_string(p->owner);
    else if (p->owner == SPAN_FIXED) s += "fixed";
    else if (p->owner == SPAN_USE) s += "use";
    else s += "used";
    p = p->next;
  } while (p != list->next);
  return s;
}

std::string reg_name(bool fp, int r) { return (fp ? "f" : "r") + std::to_string(r); }

std::string operand_text(const void *o) {
  const uint16_t kind = static_cast<const uint16_t *>(o)[0];
  const uint16_t reg = static_cast<const uint16_t *>(o)[1];
  // The first halfword packs the form in bits 0-3 and the type in bits 4-7. For example, kind 0x12
  // with reg 0x0305 is type 1, form 2, and starts as "i:arg(3,5)".
  const unsigned type = (kind >> 4) & 0xf, form = kind & 0xf;
  if (type == 0 && form == 0) return "-";
  std::string s(1, kType[type]);
  s += ':';
  switch (form) {
    case 0: return s + "none";
    case 1: s += "r" + std::to_string(reg); break;
    case 2: s += "arg(" + std::to_string(reg >> 8) + "," + std::to_string(reg & 0xff) + ")"; break;
    case 3: return s + "#" + std::to_string(reg);
    case 4: return s + "#-" + std::to_string(reg);
    case 5: case 6: return s + "const";
    default: return s + "form" + std::to_string(form);
  }
  // Only register and argument forms get here, since the others returned above. Byte 0 holds
  // flags, byte 1 the assigned register (0xff for none) and byte 2 a number shown when nonzero.
  const uint8_t *w = static_cast<const uint8_t *>(o) + 4;
  const bool fp = type == 4 || type == 5;
  s += "=" + (w[1] == 0xff ? std::string("none") : reg_name(fp, w[1]));
  if (w[0] & 0x01) s += "*";
  if (w[0] & 0x02) s += "+";
  if (w[0] & 0x04) s += "R";
  if (w[0] & 0x08) s += "@";
  if (w[2]) s += "^" + std::to_string(w[2]);
  if (kind & 0x100) s += "!";
  return s;
}

}  // namespace

std::string ls_dump_state(const LsState *st) {
  std::string out;
  for (int32_t v = 0; v < st->n; v++) {
    const ScanVar &sv = st->vars[v];
    if (!sv.spans && !sv.useSpans && sv.weight == 0 && sv.reg == REG_NONE) continue;
    out += "v" + std::to_string(v) + " reg " + (sv.reg == REG_NONE ? std::string("none") : std::to_string(sv.reg)) +
           " weight " + std::to_string(sv.weight) + " flags " + hex(sv.flags) + " call " + std::to_string(sv.callKind);
    if (sv.prefMask) out += " pref " + hex(sv.prefMask);
    if (sv.flags & SV_CONST) out += " const " + std::to_string(sv.constValue);
    out += spans_text(sv.spans);
    if (sv.useSpans) out += " use" + spans_text(sv.useSpans);
    out += "\n";
  }
  for (const RegClass *rc : {&st->gpr, &st->fpr}) {
    for (int r = 0; r < 32; r++) {
      if (!rc->lists[r]) continue;
      out += reg_name(rc->classId == 1, r) + ":" + spans_text(rc->lists[r]) + "\n";
    }
  }
  if (st->calls) {
    out += "calls:";
    // Unlike the span lists above, this one ends at null.
    for (const Span *c = st->calls; c; c = c->next)
      out += " " + std::to_string(c->start) + "/" + std::to_string(c->owner);
    out += "\n";
  }
  if (st->active) {
    out += "active:";
    const ActiveList *a = st->active;
    // The active list is linked by array index: entry 0 is only the head, and ACTIVE_END stops the
    // walk.
    for (uint8_t i = a->e[0].next; i != ACTIVE_END; i = a->e[i].next)
      out += " r" + std::to_string(a->e[i].reg) + "@" + std::to_string(a->e[i].span->end);
    out += "\n";
  }
  return out;
}

std::string alloc_frame_text(const minfo *mi, const EmitContextT *ctx) {
  std::string out;
  out += "frame " + std::to_string(ctx->frame_size) + " outargs " + std::to_string(ctx->outarg_size) + " save " +
         std::to_string(ctx->save_off) + " stackobj " + std::to_string(ctx->stackobj_off) + " monitors " +
         std::to_string(mi->max_monitor_depth) + "\n";
  out += "gpr used " + hex(ctx->gpr_used) + " save " + hex(ctx->gpr_save) + " n " + std::to_string(ctx->nsave_gpr) +
         "\n";
  out += "fpr used " + hex(ctx->fpr_used) + " save " + hex(ctx->fpr_save) + " n " + std::to_string(ctx->nsave_fpr) +
         "\n";
  if (ctx->spill_slot) {
    std::string slots;
    for (int v = 0; v < mi->nlocals; v++)
      if (ctx->spill_slot[v])
        slots += " v" + std::to_string(v) + "@" +
                 (ctx->spill_slot[v] < 0 ? hex(uint32_t(ctx->spill_slot[v])) : std::to_string(ctx->spill_slot[v]));
    if (!slots.empty()) out += "slots:" + slots + "\n";
  }
  return out;
}

std::string alloc_result_text(minfo *mi, const EmitContextT *ctx) {
  std::string out;
  // Points advance by 8 per instruction across block boundaries, counting removed ones too, so the
  // third instruction printed is p24.
  int32_t point = 8;
  auto block = [&](uint32_t id) {
    bbattr *b = mi->bbattr[id];
    for (uint32_t i = 0; i < b->n_cattr; i++, point += 8) {
      cattr *c = b->cattr[i];
      out += "B" + std::to_string(id) + "." + std::to_string(i) + " p" + std::to_string(point) + " " +
             std::string(OPC_names[cattr_opcode(c)] + 4);
      if (cattr_kind(c)) out += "/" + std::to_string(cattr_kind(c));
      out += " " + operand_text(&c->slot[0]);
      const unsigned nsrc = c->oflags & OF_NSRC_MASK;
      // A source count of 3 means the operands are in a linked list; smaller counts use slot[1]
      // and slot[2], as slot[0] is printed first for every instruction.
      if (nsrc == 3) {
        out += " [";
        bool first = true;
        for (oprand_node *n = quad_oprand_head(c); n; n = n->next, first = false)
          out += (first ? "" : " ") + operand_text(n);
        out += "]";
      } else {
        for (unsigned k = 1; k <= nsrc && k <= 2; k++) out += " " + operand_text(&c->slot[k]);
      }
      if (c->oflags & OF_REMOVED) out += " (removed)";
      out += "\n";
    }
  };
  // Skips the first and last dfs entries: with n_dfs 4, blocks at 1 and 2 are printed. Writing i +
  // 1 < n_dfs avoids unsigned wraparound when n_dfs is 0.
  for (uint32_t i = 1; i + 1 < mi->n_dfs; i++) block(mi->dfs[i]);
  // Subroutine blocks follow the main ones and continue the same point numbering.
  for (uint32_t j = 0; j < mi->n_jsr; j++)
    for (uint32_t k = 0; k < mi->jsr[j].n_block; k++) block(mi->jsr[j].block[k]);
  return out + alloc_frame_text(mi, ctx);
}
