// The value level: effect words, quad nodes, the unified index and the linking of definitions,
// uses and side effects.
#include "dopt/dopt_dag.h"

#include <cassert>
#include <cstring>

#include "bbattr.h"
#include "codegen/call_queries.h"
#include "host/compile_entry.h"
#include "dopt/dopt_quad2dag.h"
#include "minfo.h"
#include "op_codes.h"
#include "opc_tables.h"
#include "quadgen/quad_form.h"
#include "vmrecords.h"

// ---------------------------------------------------------------------------------------------
// Effect words.

namespace {

// Opcodes at or beyond OPC_COUNT have no table entry; giving them no properties keeps the lookup
// within opc_info_quadruple and makes each property test on them fail.
uint32_t props(unsigned op) { return op < OPC_COUNT ? opc_info_quadruple[op] : 0; }

// Opcodes 213 and 214 count as transfers whatever the table says. For the rest the OPI_TRANSFER
// property is honoured up to OPC_PROLOG, so an opcode numbered above that does not become a
// control transfer through its properties alone.
bool is_control_transfer_op(unsigned op) {
  return op == 213 || op == 214 || (op <= OPC_PROLOG && (props(op) & OPI_TRANSFER));
}

// The second test is a numeric range, so it depends on the order of the opcode numbers: an opcode
// inserted between OPC_AMEMLOAD and OPC_DMEMSTORE becomes raw memory here, and through this also
// memory class 4 and a dereference.
bool is_raw_memory(unsigned op) {
  return op == OPC_SMEMLOAD || op == OPC_SMEMSTORE || (op >= OPC_AMEMLOAD && op <= OPC_DMEMSTORE);
}

// Decides DOPT_SE_DEREF. The field opcodes are again matched as a numeric range, from
// OPC_IGETFIELD to OPC_APUTFIELD, so renumbering opcodes changes the answer without any change in
// this function.
bool dereferences(unsigned op) {
  switch (op) {
    case OPC_IALOAD: case OPC_IASTORE: case OPC_LALOAD: case OPC_LASTORE: case OPC_FALOAD:
    case OPC_FASTORE: case OPC_DALOAD: case OPC_DASTORE: case OPC_AALOAD: case OPC_AASTORE:
    case OPC_ARRAYLENGTH: case OPC_EALOAD: case OPC_EASTORE: case OPC_EALOADU: case OPC_EASTOREU:
    case OPC_EGETFIELD: case OPC_EPUTFIELD: case OPC_TARGETTYPELOAD: case OPC_METHODTABLELOAD:
    case OPC_SPEC_CHK:
      return true;
    default:
      return (op >= OPC_IGETFIELD && op <= OPC_APUTFIELD) || is_raw_memory(op);
  }
}

// The value type code of a quadruple that has a memory class.
uint32_t type_code(const cattr *c) {
  const unsigned op = cattr_opcode(c);
  switch (op) {
    case OPC_IGETFIELD: case OPC_IPUTFIELD: case OPC_IGETSTATIC: case OPC_IPUTSTATIC:
    case OPC_IMEMLOAD: case OPC_IMEMSTORE:
      return 5;
    case OPC_IALOAD: case OPC_IASTORE:
      // The int array opcodes cover several element types; the sub-operation tells them apart. The
      // codes match those of the other rows, for example sub-operation 1 gives 5, the same code as
      // an int field, and an unlisted one gives 0.
      switch (c->subop_h0) {
        case 1: return 5;
        case 3: return 1;
        case 4: return 4;
        case 5: return 3;
        case 6: return 2;
        default: return 0;
      }
    case OPC_LALOAD: case OPC_LASTORE: case OPC_LGETFIELD: case OPC_LPUTFIELD:
    case OPC_LGETSTATIC: case OPC_LPUTSTATIC: case OPC_LMEMLOAD: case OPC_LMEMSTORE:
      return 6;
    case OPC_FALOAD: case OPC_FASTORE: case OPC_FGETFIELD: case OPC_FPUTFIELD:
    case OPC_FGETSTATIC: case OPC_FPUTSTATIC: case OPC_FMEMLOAD: case OPC_FMEMSTORE:
      return 7;
    case OPC_DALOAD: case OPC_DASTORE: case OPC_DGETFIELD: case OPC_DPUTFIELD:
    case OPC_DGETSTATIC: case OPC_DPUTSTATIC: case OPC_DMEMLOAD: case OPC_DMEMSTORE:
      return 8;
    case OPC_AALOAD: case OPC_AASTORE: case OPC_AGETFIELD: case OPC_APUTFIELD:
    case OPC_AGETSTATIC: case OPC_APUTSTATIC: case OPC_AMEMLOAD: case OPC_AMEMSTORE:
      return 9;
    case OPC_SPEC_CHK: case OPC_SMEMLOAD: case OPC_SMEMSTORE:
      return 10;
    case OPC_EALOAD: case OPC_EASTORE: case OPC_MEMCOPY: {
      static constexpr uint8_t by_kind[16] = {0, 10, 9, 0, 11, 3, 7, 8, 1, 4, 5, 6, 2, 0, 0, 0};
      return by_kind[cattr_kind(c)];
    }
    case OPC_EGETFIELD: case OPC_EPUTFIELD:
      // The low five bits of the sub-operation select the type here; any higher bits are masked
      // off first, so they cannot turn a known field type into the default 0.
      switch (c->subop_h0 & 0x1f) {
        case 2: return 9;
        case 6: return 7;
        case 7: return 8;
        case 10: return 5;
        case 11: return 6;
        default: return 0;
      }
    default:
      return 0;
  }
}

}  // namespace

// Builds the word in three parts: the effect mask in bits 0 to 17, the memory class from bit 24
// and the type code from bit 28. Class 2 with type 5, for example, adds 0x52000000 to the mask.
// Zero means no effect, which is also the answer for a null or removed attribute. The word ends up
// as the number of the node's side-effect darg.
uint32_t dopt_quad_effect(const cattr *c) {
  if (!c || (c->oflags & OF_REMOVED)) return 0;
  const unsigned op = cattr_opcode(c);
  const uint32_t p = props(op);
  uint32_t mask = 0, cls = 0, type = 0;
  if (p & OPI_WRITES_MEMORY) mask |= DOPT_SE_WRITE;
  if (is_control_transfer_op(op)) mask |= DOPT_SE_CONTROL;
  // A call gets every effect bit, and so do the allocations and type tests below. This includes
  // DOPT_SE_EXCEPTION, so inside a try region exception_point holds for them and the values a
  // handler reads are captured there.
  if (p & OPI_CALL) mask |= DOPT_EFFECT_ALL;
  switch (op) {
    case OPC_NEW: case OPC_NEWARRAY: case OPC_ANEWARRAY: case OPC_MULTIANEWARRAY:
    case OPC_CHECKCAST: case OPC_INSTANCEOF: case OPC_CLASSTYPECHECK: case OPC_JVMPI:
      mask |= DOPT_EFFECT_ALL;
      break;
    case OPC_SYNCEXIT:
      mask |= DOPT_SE_MONITOR | DOPT_SE_BOUNDARY | DOPT_SE_MONITOR_EXIT;
      break;
    case OPC_MONITOR:
      mask |= DOPT_SE_MONITOR | DOPT_SE_BOUNDARY;
      // OPC_MONITOR covers both directions, and sub-operation 1 is the one counted as an exit.
      // OPC_SYNCEXIT and OPC_SYNCENTER need no such test because the opcode itself gives the
      // direction.
      if (c->subop_h0 == 1) mask |= DOPT_SE_MONITOR_EXIT;
      break;
    case OPC_SYNCENTER:
      mask |= DOPT_SE_MONITOR | DOPT_SE_BOUNDARY;
      break;
    case OPC_ATHROW:
      mask |= DOPT_SE_EXCEPTION;
      break;
    default:
      break;
  }
  switch (op) {
    case OPC_IRETCOPY: case OPC_LRETCOPY: case OPC_FRETCOPY: case OPC_DRETCOPY: case OPC_ARETCOPY:
    case OPC_PROLOG: case OPC_EPILOG:
      mask |= DOPT_SE_BOUNDARY;
      break;
    default:
      if (p & OPI_ARG_COPY) mask |= DOPT_SE_BOUNDARY;
      break;
  }
  if (p & (OPI_FIELD_LOAD | OPI_FIELD_STORE | OPI_STATIC_LOAD | OPI_STATIC_STORE)) {
    const auto *f = reinterpret_cast<const FieldBlock *>(c->ref);
    // The unresolved bit is tested first, so the access flags are read through f just when the
    // reference is resolved and not null. Either an unresolved or a volatile field orders the
    // access against all effects, not merely against memory of its own class.
    if ((c->word0 & CA_UNRESOLVED) || (f && (f->access & ACC_VOLATILE))) mask |= DOPT_EFFECT_ALL;
  }
  // Memory class: a later match overrides an earlier one.
  if ((p & (OPI_ARRAY_LOAD | OPI_ARRAY_STORE)) || op == OPC_MEMCOPY) cls = 1;
  if (p & (OPI_FIELD_LOAD | OPI_FIELD_STORE)) cls = 2;
  if (p & (OPI_STATIC_LOAD | OPI_STATIC_STORE)) cls = 3;
  if (is_raw_memory(op) || op == OPC_SPEC_CHK) cls = 4;
  // Without a memory class both the class and the type stay 0, so the upper bits of the word are
  // set only together with DOPT_SE_MEMORY.
  if (cls) {
    mask |= DOPT_SE_MEMORY;
    type = type_code(c);
  }
  // May raise: asked through quad_may_raise, so that the explicit checks, whose exception nibble
  // says nothing, count; a nibble with bit 0x2000 set leaves the bit to the rows below.
  if (op != OPC_OBJECTLINK && quad_may_raise(c) &&
      (quad_is_check(op) || !(c->oflags & 0x2000)))
    mask |= DOPT_SE_MAY_RAISE;
  // Of the two-operand arithmetic, division and remainder alone can get this bit, and then just
  // when quad_may_raise still reports that the quadruple may raise. One known not to raise is left
  // without it.
  if ((op == OPC_IOP2 || op == OPC_LOP2) && (c->subop_h0 == OPB_DIV || c->subop_h0 == OPB_REM) &&
      quad_may_raise(c))
    mask |= DOPT_SE_DIVIDE;
  if (op == OPC_DIV_REM && quad_may_raise(c)) mask |= DOPT_SE_DIVIDE;
  if (op == OPC_SIZECHECK || op == OPC_SIZECHECK_RANGE) mask |= DOPT_SE_SIZE;
  if (op == OPC_MEMCOPY) mask |= DOPT_SE_THROW | DOPT_SE_SIZE | DOPT_SE_MAY_RAISE;
  if (op == OPC_ATHROW) mask |= DOPT_SE_THROW | DOPT_SE_SIZE;
  if (dereferences(op)) mask |= DOPT_SE_DEREF;
  if (op == OPC_SPEC_CHK) mask |= DOPT_SE_SPEC;
  // No class or type is lost by this return, since a class has already put DOPT_SE_MEMORY into the
  // mask. The plain 0 lets dopt_set_se_dagn leave the node without a side-effect darg and so out
  // of the ordering chain.
  if (!mask) return 0;
  return mask | (cls << 24) | (type << 28);
}

// Gives the node a side-effect darg just when its quadruple has an effect. A node without a code
// attribute or without effects is left as it was and still counts as success; 0 is returned for a
// failed allocation. node->quad must be set before the call.
int dopt_set_se_dagn(dagn *node, DoptT *d) {
  if (!node->quad || !*node->quad) return 1;
  const uint32_t word = dopt_quad_effect(*node->quad);
  if (!word) return 1;
  if (!dopt_create_se(node, d)) return 0;
  node->se->number = word;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Quad nodes.

namespace {

// Both the number of dargs per long operand and the pairing of halves in the component search
// depend on this answer, so the table entry has to stay the same for as long as a graph exists.
bool long_two_word() { return opc_table_type[OPND_T_LONG >> 4].wide != 0; }

}  // namespace

// An operand slot turns into no darg for form 0, two for form 13, two for a long register or
// argument slot when long takes two words, and otherwise one. A long immediate therefore stays a
// single darg. The arrays are sized by this count and dopt_init_darg writes by it, so the two must
// agree.
uint64_t dopt_operand_dargs(uint16_t kind) {
  const unsigned form = kind & OPND_FORM_MASK;
  if (form == 0) return 0;
  if (form == 13) return 2;
  if ((form == 1 || form == 2) && (kind & OPND_TYPE_MASK) == OPND_T_LONG && long_two_word()) return 2;
  return 1;
}

// Fills one darg from an operand slot, or two adjacent ones when dopt_operand_dargs says 2; the
// caller must have room for both at `a`. An argument slot spreads its two bytes over two
// halfwords: register field 0x0104 becomes number 0x00010004, and the second word of a long there
// becomes 0x00010005.
void dopt_init_darg(const opnd *slot, darg *a, dagn *owner, uint64_t position) {
  const unsigned form = slot->kind & OPND_FORM_MASK;
  const uint32_t byte2 = slot->reg >> 8, byte3 = slot->reg & 0xff;
  a->index = position;
  a->kind = slot->kind;
  a->dagn = owner;
  a->role &= ~DARG_HIGH;
  if (form == DARG_F_ARG) a->number = (byte2 << 16) | byte3;
  else if (form == 13) a->number = byte2;
  else a->number = slot->reg;
  if (dopt_operand_dargs(slot->kind) < 2) return;
  darg *b = a + 1;
  b->index = position + 1;
  b->kind = slot->kind;
  b->dagn = owner;
  // The two dargs of form 13 are separate locations named by the two bytes of the slot, so the
  // second one loses the DARG_HIGH mark. A long pair instead names consecutive locations and marks
  // its second half, which liveness and the component search rely on.
  if (form == 13) {
    b->number = byte3;
    b->role &= ~DARG_HIGH;
  } else {
    b->number = form == DARG_F_ARG ? ((byte2 << 16) | ((byte3 + 1) & 0xffff)) : slot->reg + 1u;
    b->role |= DARG_HIGH;
  }
}

namespace {

// The sources of a code attribute as operand slots: the two slots, or the operand-node list.
struct Sources {
  opnd slots[64];
  uint64_t n = 0;
  bool overflow = false;
};

// Brings both operand layouts into one array. Counts 0, 1 and 2 are read from the slots of the
// attribute; any other count value means that the operands hang on a list. A list longer than 64
// sets overflow with the first 64 collected, and the caller then has to give up.
void collect_sources(const cattr *c, Sources *s) {
  s->n = 0;
  if (c->oflags & OF_REMOVED) return;
  switch (c->oflags & OF_NSRC_MASK) {
    case 0:
      return;
    case 1:
      s->slots[s->n++] = c->slot[1];
      return;
    case 2:
      s->slots[s->n++] = c->slot[1];
      s->slots[s->n++] = c->slot[2];
      return;
    default:
      for (const oprand_node *o = quad_oprand_head(const_cast<cattr *>(c)); o; o = o->next) {
        if (s->n == 64) {
          s->overflow = true;
          return;
        }
        opnd &x = s->slots[s->n++];
        // A list operand carries just a kind and a value, so the other fields of the slot are
        // zeroed rather than left over from the quadruple collected before into the same buffer.
        memset(&x, 0, sizeof x);
        x.kind = o->kind;
        x.reg = o->value;
      }
      return;
  }
}

}  // namespace

// Makes one node per code-attribute position, null and removed ones included, so that entry i of
// the node table stands for entry i of the block. Giving up is not a failure: it sets a flag in
// d->flags and returns 1 with the remaining quadruples unbuilt, so a caller has to look at the
// flags as well as the result.
int dopt_generate_dag_nodes_from_cattr(DoptT *d) {
  Sources src;
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    pdgn *p = d->rpo[r];
    bbattr *b = p->block;
    if (!b) continue;
    if (!dopt_require_dagn_table_pdgn(p, b->n_cattr, d)) return 0;
    // The count restarts at 0 and grows after each stored node, so on an early return it covers
    // exactly the entries that were filled.
    p->n_dagn = 0;
    for (uint32_t i = 0; i < b->n_cattr; i++) {
      cattr *c = b->cattr[i];
      uint64_t n_src = 0, n_dst = 0;
      if (c && !(c->oflags & OF_REMOVED)) {
        collect_sources(c, &src);
        if (src.overflow) {
          d->flags |= DOPT_GIVEUP_UNDEF;
          return 1;
        }
        // Counts dargs, not slots: an int followed by a two-word long makes three sources, at
        // positions 0, 1 and 2. That is why the fill loop below advances its own position by the
        // width of each operand and skips operands of width 0.
        for (uint64_t k = 0; k < src.n; k++) n_src += dopt_operand_dargs(src.slots[k].kind);
        n_dst = dopt_operand_dargs(c->slot[0].kind);
      } else {
        src.n = 0;
      }
      dagn *node;
      if (!dopt_create_dagn(n_dst, n_src, 0, &node, d)) return 0;
      node->kind = DAGN_K_QUAD;
      // The node keeps the address of the table entry and not the attribute itself, so it sees
      // whatever the block's table holds at that place later. The table must therefore stay where
      // it is while the node is in use.
      node->quad = &b->cattr[i];
      node->pdgn = p;
      uint64_t pos = 0;
      for (uint64_t k = 0; k < src.n; k++) {
        const uint64_t w = dopt_operand_dargs(src.slots[k].kind);
        if (!w) continue;
        dopt_init_darg(&src.slots[k], &node->src[pos], node, pos);
        pos += w;
      }
      if (n_dst) dopt_init_darg(&c->slot[0], &node->dst[0], node, 0);
      if (!dopt_set_se_dagn(node, d)) return 0;
      p->dagn[i] = node;
      p->n_dagn = i + 1;
      // The node for the JSR is already in the table when this stops the whole walk, so neither
      // the rest of this block nor any later block gets nodes.
      if (c && cattr_opcode(c) == OPC_JSR) {
        d->flags |= DOPT_GIVEUP_JSR;
        return 1;
      }
    }
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------
// The unified index.

uint64_t dopt_n_registers(const DoptT *d) { return d->minfo->nlocals; }

// Incoming and outgoing argument slots share one index range, so it has to be as wide as the
// larger of the two. A method without a method block counts 0 of its own.
uint64_t dopt_n_arg_slots(const DoptT *d) {
  const minfo *mi = d->minfo;
  const uint64_t own = mi->mb ? mi->mb->args_size : 0;
  return mi->n_outargs > own ? mi->n_outargs : own;
}

// Registers come first, then argument slots, then two special locations. With 10 locals, 3 own
// arguments and 5 outgoing ones, registers are 0 to 9, argument slots 10 to 14 and the special
// locations 15 and 16, 17 indices in all.
uint64_t dopt_n_unified(const DoptT *d) { return dopt_n_registers(d) + dopt_n_arg_slots(d) + 2; }

bool dopt_tracked_darg(const darg *a) { return dopt_register_like(darg_form(a)); }

// Maps a variable to its place in the tables of the linker. With 10 locals and 5 argument slots,
// slot number 0x00010004 gives 14, since just its low byte counts. Form 7 lands at or beyond
// dopt_n_unified. An untracked form gives 0, the same as register 0, so callers must ask
// dopt_tracked_darg first.
uint64_t dopt_get_unified_idx_darg(const darg *a, const DoptT *d) {
  const uint64_t n = dopt_n_registers(d), m = dopt_n_arg_slots(d);
  switch (darg_form(a)) {
    case 1: return a->number;
    case 2: return n + (a->number & 0xff);
    case 9: return n + m + (a->number & 0xffff);
    case 13: return n + m + (a->number & 0xff);
    case 7: return n + m + 2 + (a->number & 0xffff);
    default: return 0;
  }
}

// Together with dopt_get_separated_idx_from_uidx this is the way back from an index to a form and
// a number, used when a merge is made without a darg as a model. Forms 9 and 13 share their two
// indices, and both come back as form 9.
uint32_t dopt_get_memclass_from_uidx(uint64_t u, const DoptT *d) {
  const uint64_t n = dopt_n_registers(d), m = dopt_n_arg_slots(d);
  if (u < n) return 1;
  if (u < n + m) return 2;
  if (u < n + m + 2) return 9;
  return 0;
}

uint64_t dopt_get_separated_idx_from_uidx(uint64_t u, const DoptT *d) {
  const uint64_t n = dopt_n_registers(d), m = dopt_n_arg_slots(d);
  if (u < n) return u;
  if (u < n + m) return u - n;
  if (u < n + m + 2) return u - n - m;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Contain flags, links, merges.

int kills_loop_reg_dagn_power(const dagn *node, minfo *mi) {
  // Nodes without a quadruple, such as merges and handler uses, produce no code attribute to
  // examine and so do not count as killing a loop register.
  if (node->kind != DAGN_K_QUAD || !node->quad || !*node->quad) return 0;
  cattr *c = *node->quad;
  const unsigned op = cattr_opcode(c);
  if (op == OPC_LOOP_INIT || op == OPC_LOOP_JMP || (op >= OPC_IINVOKE && op <= OPC_ANYINVOKE) ||
      op == OPC_MEMSET || op == OPC_MEMCOPY)
    return 1;
  // For an opcode not listed above the answer comes from NeedCCall: a call reported in either
  // output counts as a kill.
  uint32_t runtime = 0, c_call = 0;
  NeedCCall(mi, &c, &runtime, &c_call);
  return runtime || c_call ? 1 : 0;
}

void dopt_set_pdgn_contain_info(pdgn *p, DoptT *d) {
  // PDGN_HEAVY is deliberately absent from the cleared bits, so a node that once held a heavy
  // operation stays marked after that quadruple is gone. The other content bits are computed
  // afresh, which allows the function to be called after each change of the table.
  p->flags &= ~(PDGN_CALL | PDGN_JSR | PDGN_KILLS_LOOP_REG | PDGN_CONTENT_400);
  for (uint64_t i = 0; i < p->n_dagn; i++) {
    const dagn *x = p->dagn[i];
    if (!x || x->kind != DAGN_K_QUAD || !x->quad || !*x->quad) continue;
    const cattr *c = *x->quad;
    const unsigned op = cattr_opcode(c);
    if (props(op) & OPI_CALL) p->flags |= PDGN_CALL;
    if (op == OPC_JSR) p->flags |= PDGN_JSR;
    switch (op) {
      case OPC_NEW: case OPC_NEWARRAY: case OPC_ANEWARRAY: case OPC_MULTIANEWARRAY:
      case OPC_CHECKCAST: case OPC_INSTANCEOF: case OPC_MONITOR: case OPC_SWITCH:
      case OPC_LDCTABLE: case OPC_SYNCENTER: case OPC_SYNCEXIT: case OPC_MEMCOPY:
        p->flags |= PDGN_HEAVY;
        break;
      default:
        break;
    }
    if (kills_loop_reg_dagn_power(x, d->minfo)) p->flags |= PDGN_KILLS_LOOP_REG;
  }
}

dagl *dopt_concat_dag_link(dagl *a, dagl *b) { return dopt_list_append(a, b); }

// Compares form and number but not the type, so a merge for the same location with a different
// type counts as found. It looks at every destination, hence also at the second half of a two-word
// merge.
int search_merge_dagn(const darg *def, const dagn *merges) {
  for (const dagn *m = merges; m; m = m->next)
    for (uint64_t k = 0; k < m->n_dst; k++)
      if (darg_form(&m->dst[k]) == darg_form(def) && m->dst[k].number == def->number) return 1;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Hash tables.

int dopt_create_hash_table(uint64_t n_buckets, dopt_hash_table *out, DoptT *d) {
  // Zero buckets are raised to one, because the users of these tables take a key modulo n_buckets.
  // The bucket array comes from the permanent area, so it outlives the dopt_clear_temp calls
  // between the steps.
  const uint64_t n = n_buckets ? n_buckets : 1;
  auto **b = static_cast<dopt_hash_node **>(dopt_alloc_perm(d, n * sizeof(dopt_hash_node *)));
  if (!b) return 0;
  memset(b, 0, n * sizeof *b);
  out->n_buckets = n;
  out->buckets = b;
  return 1;
}

// Drops the chains by emptying the buckets; the entries themselves stay in their bump area. A
// table that was never created is accepted and left alone.
void dopt_clear_hash_table(dopt_hash_table *t) {
  if (t->buckets) memset(t->buckets, 0, t->n_buckets * sizeof *t->buckets);
}

dopt_hash_node *dopt_concat_hash_item(dopt_hash_node *node, dopt_hash_node *chain) {
  return dopt_list_append(node, chain);
}

// Walking the address of each link makes removal of the first entry the same case as any other.
// The possibly new head is returned and must be stored by the caller; a node that is not in the
// chain leaves it unchanged.
dopt_hash_node *dopt_remove_hash_item(dopt_hash_node *chain, dopt_hash_node *node) {
  dopt_hash_node **pp = &chain;
  while (*pp && *pp != node) pp = &(*pp)->next;
  if (*pp) *pp = node->next;
  return chain;
}

// ---------------------------------------------------------------------------------------------
// Linking.

namespace {

// Linking ignores these nodes altogether, and node_tables copies back just the others, so removed
// quadruples and no-operations drop out of the node tables during dopt_generate_dag.
bool skipped(const dagn *x) {
  if (!x || x->kind != DAGN_K_QUAD || !x->quad || !*x->quad) return true;
  const cattr *c = *x->quad;
  return (c->oflags & OF_REMOVED) || cattr_is_nop(c);
}

bool exception_point(const dagn *x) { return x->se && (x->se->number & DOPT_SE_EXCEPTION); }

// The result doubles as the live mark, where 0 means not live, so it must be nonzero: a darg
// without a type, like the second half of a two-word value, gets 0x10. The same byte later becomes
// the type of merges, handler uses and external definitions.
uint8_t live_type(const darg *a) {
  if (a->role & DARG_HIGH) return 0x10;
  const uint8_t t = a->kind & DARG_TYPE_MASK;
  return t ? t : 0x10;
}

// The working state of one dopt_generate_dag run, kept in the temporary area. Tables are indexed
// by pdg-node id, interval id or unified index, not by rpo position. The steps depend on each
// other: tables, liveness, loop_merges, entry_definitions, forward for each block in rpo order,
// back_edges, after_exception_points and last node_tables.
struct Linker {
  DoptT *d;
  uint64_t n_nodes = 0, U = 0;
  // Per pdg node.
  dagn ***quads = nullptr;   // non-skipped quad nodes in table order
  uint64_t *n_quads = nullptr;
  uint8_t **live = nullptr;  // U bytes
  // Position in the quad list of the first exception point of a try-region block; equal to the
  // list's length when there is none, so a comparison with a valid position then fails.
  uint64_t *first_exc = nullptr;
  uint64_t *n_pred = nullptr;
  struct ItvlList {
    itvl *v;
    ItvlList *next;
  };
  // For each pdg node, the intervals whose df_domain contains it, which is the inverse of the
  // arrays stored in the intervals.
  ItvlList **itvls_at = nullptr;
  dagn **merges = nullptr;   // through next, newest first
  dagn **se_merge = nullptr;
  dagn **entries = nullptr;  // ehuse and extdef nodes, newest first
  darg ***exit_defs = nullptr;  // U each; null until the block is processed
  darg **exit_se = nullptr;
  // Per interval.
  darg ***first_def = nullptr;
  // The first side-effect darg met in the interval's domain. Like first_def it serves as a
  // yes-or-no answer: non-null means the entries of the loop need a merge.
  darg **first_se = nullptr;
  // The definition in force for each unified index at the current point of the block being linked;
  // cleared at the start of each block.
  darg **cur = nullptr;

  template <typename T>
  T *zeroed(uint64_t n) {
    return static_cast<T *>(dopt_alloc_temp_zero(d, (n ? n : 1) * sizeof(T)));
  }
  uint64_t uidx(const darg *a) const { return dopt_get_unified_idx_darg(a, d); }
  bool in_try(const pdgn *p) const { return p->block && (p->block->flags & BB_IN_TRY); }

  // A merge of the block's list for variable u, or null.
  dagn *merge_for(uint64_t id, uint64_t u) const {
    for (dagn *m = merges[id]; m; m = m->next)
      if (m->n_dst && uidx(&m->dst[0]) == u) return m;
    return nullptr;
  }
  int make_merge(pdgn *h, uint64_t u) {
    dagn *m;
    // The merge takes its type from the live byte and gets a group of sources for each
    // predecessor, back edges included, so that an input can later be found by the pred_index of
    // its edge. Callers check merge_for first, since a second merge for the same variable would
    // hide the first.
    if (!dopt_generate_merge_dagn_correctly(&m, dopt_get_memclass_from_uidx(u, d), live[h->id][u],
                                            uint32_t(dopt_get_separated_idx_from_uidx(u, d)),
                                            n_pred[h->id], d))
      return 0;
    m->pdgn = h;
    m->next = merges[h->id];
    merges[h->id] = m;
    return 1;
  }
  int order(darg *a, darg *b, int flag) {
    // Several exception points can ask for the same ordering, so an existing link with the same
    // carried mark is reused. A carried and an uncarried link between the same two dargs are kept
    // as separate ones.
    if (dopt_is_connected_dag_link(a, b, DAGL_K_SE, flag, d)) return 1;
    return dopt_connect_dag_link(a, b, DAGL_K_SE, flag, d);
  }
  // The node's side-effect darg (made when it has none), marked as holding a handler's value.
  darg *handler_value_se(dagn *x) {
    // A side-effect darg made here belongs to a node that the forward pass has already gone
    // through. It therefore does not join the block's side-effect chain and is ordered just
    // against the exception points that ask for it.
    if (!x->se && !dopt_create_se(x, d)) return nullptr;
    x->se->number |= DOPT_SE_HANDLER_VALUE;
    return x->se;
  }

  bool giveup_shapes();
  int tables();
  int liveness();
  int loop_merges();
  int entry_definitions();
  int forward(pdgn *p, bool *stop);
  int back_edges();
  int after_exception_points();
  int node_tables();
};

// Form-7 operands (and any variable outside the unified index) and the branch opcodes write-back
// does not renumber.
bool Linker::giveup_shapes() {
  // Rejecting any index at or beyond U up front lets the later steps use uidx directly to address
  // cur and the exit tables. The check needs nothing but the dag nodes, so it runs before any
  // table is allocated.
  const uint64_t U = dopt_n_unified(d);
  auto outside = [&](const darg *a) { return dopt_tracked_darg(a) && (darg_form(a) == 7 || uidx(a) >= U); };
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    const pdgn *p = d->rpo[r];
    if (!p->block) continue;
    for (uint64_t i = 0; i < p->n_dagn; i++) {
      const dagn *x = p->dagn[i];
      if (skipped(x)) continue;
      for (uint64_t k = 0; k < x->n_src; k++)
        if (outside(&x->src[k])) return true;
      for (uint64_t k = 0; k < x->n_dst; k++)
        if (outside(&x->dst[k])) return true;
      const unsigned op = cattr_opcode(*x->quad);
      if (op == OPC_JMP || op == OPC_ARRAYTEST_JMP || op == OPC_IOP2_JMP) return true;
    }
  }
  return false;
}

int Linker::tables() {
  // Sized by the id counter and not by n_rpo, because nodes are addressed by id and ids may have
  // gaps in the rpo.
  n_nodes = d->next_pdgn_id;
  U = dopt_n_unified(d);
  if (!(quads = zeroed<dagn **>(n_nodes)) || !(n_quads = zeroed<uint64_t>(n_nodes)) ||
      !(live = zeroed<uint8_t *>(n_nodes)) || !(first_exc = zeroed<uint64_t>(n_nodes)) ||
      !(n_pred = zeroed<uint64_t>(n_nodes)) || !(itvls_at = zeroed<ItvlList *>(n_nodes)) ||
      !(merges = zeroed<dagn *>(n_nodes)) || !(se_merge = zeroed<dagn *>(n_nodes)) ||
      !(entries = zeroed<dagn *>(n_nodes)) || !(exit_defs = zeroed<darg **>(n_nodes)) ||
      !(exit_se = zeroed<darg *>(n_nodes)) || !(cur = zeroed<darg *>(U)))
    return 0;
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    pdgn *p = d->rpo[r];
    if (!(live[p->id] = zeroed<uint8_t>(U))) return 0;
    for (pdgl *l = p->cfg_pred; l; l = l->next) n_pred[p->id]++;
    if (!p->block) continue;
    // Step 1: the quad lists, every darg's links cleared.
    if (!(quads[p->id] = zeroed<dagn *>(p->n_dagn))) return 0;
    uint64_t n = 0;
    for (uint64_t i = 0; i < p->n_dagn; i++) {
      dagn *x = p->dagn[i];
      if (skipped(x)) continue;
      // The links are rebuilt from nothing, so old lists must go; a remaining link would survive
      // beside the new one and point to a definition that may no longer reach the use.
      for (uint64_t k = 0; k < x->n_src; k++) x->src[k].in = x->src[k].out = nullptr;
      for (uint64_t k = 0; k < x->n_dst; k++) x->dst[k].in = x->dst[k].out = nullptr;
      if (x->se) x->se->in = x->se->out = nullptr;
      quads[p->id][n++] = x;
    }
    n_quads[p->id] = n;
    first_exc[p->id] = n;
    if (in_try(p))
      for (uint64_t i = 0; i < n; i++)
        if (exception_point(quads[p->id][i])) {
          first_exc[p->id] = i;
          break;
        }
  }
  return 1;
}

// Step 2: live bytes at each node's entry, to a fixed point.
int Linker::liveness() {
  // Computes what is live at the entry of each node, going backward over the blocks until a pass
  // changes nothing. Variables read in a handler are included, because they are live at an
  // exception point of a covered block.
  uint8_t *before = static_cast<uint8_t *>(dopt_alloc_temp(d, U ? U : 1));
  if (!before) return 0;
  auto merge_in = [&](uint8_t *to, const uint8_t *from) {
    // A type already recorded is kept when successors disagree, so the byte is the first one found
    // and not a combination.
    for (uint64_t u = 0; u < U; u++)
      if (from[u] && !to[u]) to[u] = from[u];
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (uint64_t r = d->n_rpo; r-- > 0;) {
      pdgn *p = d->rpo[r];
      // The entry set itself serves as the running set. It starts with the result of the last
      // pass, takes in the successors and is then carried upward through the quads, which is why a
      // copy is kept for the comparison at the end.
      uint8_t *lv = live[p->id];
      memcpy(before, lv, U);
      for (pdgl *l = p->cfg_succ; l; l = l->next)
        if (live[l->other->id]) merge_in(lv, live[l->other->id]);
      for (uint64_t i = n_quads[p->id]; i-- > 0;) {
        const dagn *x = quads[p->id][i];
        // Going upward, the destinations are cleared first, then the handlers' needs are added and
        // the sources last. For a quadruple that adds 1 to register 3 in place, register 3 is thus
        // still live above it, and a handler is taken to need the value from before the quadruple.
        for (uint64_t k = 0; k < x->n_dst; k++)
          if (dopt_tracked_darg(&x->dst[k]) && uidx(&x->dst[k]) < U) lv[uidx(&x->dst[k])] = 0;
        // The first exception point is the topmost one, so adding the handlers' live variables
        // there covers the later ones as well: whatever was cleared between them is set again
        // before the scan goes on upward.
        if (in_try(p) && i == first_exc[p->id])
          for (pdgl *l = p->excp_succ; l; l = l->next)
            if (live[l->other->id]) merge_in(lv, live[l->other->id]);
        for (uint64_t k = 0; k < x->n_src; k++)
          if (dopt_tracked_darg(&x->src[k]) && uidx(&x->src[k]) < U)
            lv[uidx(&x->src[k])] = live_type(&x->src[k]);
      }
      if (memcmp(before, lv, U) != 0) changed = true;
    }
  }
  return 1;
}

// Step 4: merges at the entries of every loop for the variables it defines and that are live
// there, and side-effect merges where the loop has a side effect.
int Linker::loop_merges() {
  // The forward pass meets a loop entry before the values on its back edges exist, so it could not
  // notice that they differ. The merges are therefore made here in advance, for each variable
  // defined in the loop's domain and live at the entry.
  if (!d->n_itvl) return 1;
  if (!(first_def = zeroed<darg **>(d->next_itvl_id)) || !(first_se = zeroed<darg *>(d->next_itvl_id)))
    return 0;
  for (uint64_t i = 0; i < d->n_itvl; i++) {
    itvl *v = d->itvls[i];
    if (!(first_def[v->id] = zeroed<darg *>(U))) return 0;
    // Turns the domain arrays into a list per node, so that one walk over the quads below can
    // report each definition to all the loops around it.
    for (uint64_t k = 0; k < v->n_df; k++) {
      auto *e = zeroed<ItvlList>(1);
      if (!e) return 0;
      e->v = v;
      e->next = itvls_at[v->df_domain[k]->id];
      itvls_at[v->df_domain[k]->id] = e;
    }
  }
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    const pdgn *p = d->rpo[r];
    for (ItvlList *e = itvls_at[p->id]; e; e = e->next) {
      darg **fd = first_def[e->v->id];
      for (uint64_t i = 0; i < n_quads[p->id]; i++) {
        dagn *x = quads[p->id][i];
        for (uint64_t k = 0; k < x->n_dst; k++) {
          darg *a = &x->dst[k];
          if (!dopt_tracked_darg(a)) continue;
          const uint64_t u = uidx(a);
          if (u < U && !fd[u]) fd[u] = a;
        }
        if (x->se && !first_se[e->v->id]) first_se[e->v->id] = x->se;
      }
    }
  }
  for (uint64_t i = 0; i < d->n_itvl; i++) {
    itvl *v = d->itvls[i];
    for (uint64_t u = 0; u < U; u++) {
      if (!first_def[v->id][u]) continue;
      // Every entry gets the merge and not just the header, since an irreducible interval can be
      // entered elsewhere with a different value. The merge_for test matters because one node may
      // be an entry of several intervals.
      for (uint64_t k = 0; k < v->n_entry; k++) {
        pdgn *h = v->entries[k];
        if (live[h->id][u] && !merge_for(h->id, u) && !make_merge(h, u)) return 0;
      }
    }
    if (!first_se[v->id]) continue;
    for (uint64_t k = 0; k < v->n_entry; k++) {
      pdgn *h = v->entries[k];
      // An entry shared with an interval handled earlier already has its side-effect merge, and a
      // block holds at most one.
      if (se_merge[h->id]) continue;
      if (!dopt_generate_se_merge_dagn(DAGN_K_SE_HEAD, &se_merge[h->id], d)) return 0;
      se_merge[h->id]->pdgn = h;
    }
  }
  return 1;
}

// Step 5: handler-use nodes at handler entries and external definitions at the transfer block,
// for every register live there.
int Linker::entry_definitions() {
  // Only registers get such nodes; argument slots and the special locations lie above n and are
  // left out. The live byte is passed on as the type of the new node.
  const uint64_t n = dopt_n_registers(d);
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    pdgn *p = d->rpo[r];
    const bbattr *b = p->block;
    if (!b) continue;
    const bool handler = b->flags & BB_HANDLER_ENTRY;
    const bool xfer = b->flags2 & BB2_XFER_BLOCK;
    if (!handler && !xfer) continue;
    for (uint64_t u = 0; u < n && u < U; u++) {
      const uint8_t t = live[p->id][u];
      if (!t) continue;
      dagn *x;
      // A block that is both a handler entry and the transfer block gets handler uses, as the
      // handler test decides first.
      if (handler ? !dopt_generate_ehuse_dagn(&x, uint32_t(u), t, d)
                  : !dopt_generate_extdef_dagn(&x, uint32_t(u), t, d))
        return 0;
      x->pdgn = p;
      x->next = entries[p->id];
      entries[p->id] = x;
    }
  }
  return 1;
}

// Step 6 for one block.
int Linker::forward(pdgn *p, bool *stop) {
  // Links one block, given that its forward predecessors have been done, which the rpo order of
  // the caller provides. If a needed value has no definition the method sets the give-up flag and
  // *stop and still returns 1; a return of 0 is kept for failed allocations.
  const uint64_t id = p->id;
  const uint8_t *lv = live[id];
  memset(cur, 0, U * sizeof *cur);
  darg *cur_se = nullptr;
  // Back edges are left to back_edges, since their source has no exit values yet. The entry node
  // has no block and defines nothing, so its edges bring in no values either.
  auto forward_pred = [&](const pdgl *l) { return !(l->flags & PDGL_BACK) && l->other->block; };
  // 6.2: values from the predecessors; merges where they differ.
  bool first_se_seen = false;
  for (pdgl *l = p->cfg_pred; l; l = l->next) {
    if (!forward_pred(l)) continue;
    darg **ex = exit_defs[l->other->id];
    for (uint64_t u = 0; u < U; u++) {
      if (!lv[u]) continue;
      darg *e = ex ? ex[u] : nullptr;
      // The first defined value is taken over as it is; a merge is made once another predecessor
      // brings a different darg. If two predecessors both deliver definition a, no merge is
      // needed, while a and b make one. A predecessor without a value is passed over here and
      // noticed in 6.3 if a merge exists.
      if (!cur[u]) cur[u] = e;
      else if (e && e != cur[u] && !merge_for(id, u) && !make_merge(p, u)) return 0;
    }
    darg *es = ex ? exit_se[l->other->id] : nullptr;
    if (!es) continue;
    // Side effects follow the same rule as values: one last side effect common to all predecessors
    // is simply continued, and a second different one calls for the merge that joins the chains.
    if (!first_se_seen) {
      cur_se = es;
      first_se_seen = true;
    } else if (es != cur_se && !se_merge[id]) {
      if (!dopt_generate_se_merge_dagn(DAGN_K_SE_HEAD, &se_merge[id], d)) return 0;
      se_merge[id]->pdgn = p;
    }
  }
  // 6.3: the merges' inputs along the forward edges.
  for (pdgl *l = p->cfg_pred; l; l = l->next) {
    if (!forward_pred(l)) continue;
    darg **ex = exit_defs[l->other->id];
    for (dagn *m = merges[id]; m; m = m->next)
      for (uint64_t k = 0; k < m->n_dst; k++) {
        // Sources are grouped by edge, one per destination. For a merge with two destinations, the
        // edge with pred_index 1 feeds sources 2 and 3. This works only while pred_index runs
        // without gaps over the predecessors, the same count the merge was sized by.
        const uint64_t at = l->pred_index * m->n_dst + k;
        darg *e = ex ? ex[uidx(&m->dst[k])] : nullptr;
        // A merge has to be defined along each forward edge. If one brings nothing, or its index
        // lies outside the sources, the graph cannot be completed and the whole run gives up.
        if (!e || at >= m->n_src) {
          d->flags |= DOPT_GIVEUP_UNDEF;
          *stop = true;
          return 1;
        }
        if (!dopt_connect_dag_link(e, &m->src[at], DAGL_K_VALUE, 0, d)) return 0;
      }
  }
  // 6.4: the side-effect merge.
  if (dagn *sm = se_merge[id]) {
    for (pdgl *l = p->cfg_pred; l; l = l->next) {
      if (!forward_pred(l) || !exit_defs[l->other->id]) continue;
      if (darg *es = exit_se[l->other->id])
        if (!order(es, sm->se, 0)) return 0;
    }
    // The quads below are ordered after the merge, and through it after the last side effect of
    // each predecessor.
    cur_se = sm->se;
  }
  // 6.5: merges, then handler uses and external definitions.
  for (dagn *m = merges[id]; m; m = m->next)
    for (uint64_t k = 0; k < m->n_dst; k++) cur[uidx(&m->dst[k])] = &m->dst[k];
  // Written after the merges on purpose: in a handler entry or the transfer block the value comes
  // from the handler use or external definition, which replaces a merge of the same variable.
  for (dagn *x = entries[id]; x; x = x->next)
    for (uint64_t k = 0; k < x->n_dst; k++) cur[uidx(&x->dst[k])] = &x->dst[k];
  // 6.6: the quads.
  for (uint64_t i = 0; i < n_quads[id]; i++) {
    dagn *x = quads[id][i];
    // Done before the destinations of x enter cur, so a handler is linked to the values in force
    // just before the quadruple that raises, matching the way liveness treats it.
    if (in_try(p) && exception_point(x)) {
      for (pdgl *l = p->excp_succ; l; l = l->next)
        for (dagn *e = entries[l->other->id]; e; e = e->next) {
          if (e->kind != DAGN_K_EHUSE) continue;
          for (uint64_t k = 0; k < e->n_src; k++) {
            darg *s = &e->src[k];
            darg *def = cur[uidx(s)];
            if (!def) {
              d->flags |= DOPT_GIVEUP_UNDEF;
              *stop = true;
              return 1;
            }
            // A definition that stays in force over two exception points reaches the same handler
            // use twice, but one value link is enough.
            if (!dopt_is_connected_dag_link(def, s, DAGL_K_VALUE, 0, d) &&
                !dopt_connect_dag_link(def, s, DAGL_K_VALUE, 0, d))
              return 0;
            // The value link leads to the handler and says nothing about x, so the definition is
            // also ordered before x. Without this link a later phase could move the definition
            // below the point where the handler needs it.
            darg *dse = handler_value_se(def->dagn);
            if (!dse || !order(dse, x->se, 0)) return 0;
          }
        }
    }
    for (uint64_t k = 0; k < x->n_src; k++) {
      darg *s = &x->src[k];
      if (!dopt_tracked_darg(s)) continue;
      // A use that no definition reaches stays unlinked here without giving up. For registers, the
      // assertion at the end of dopt_generate_dag counts such uses.
      if (darg *def = cur[uidx(s)])
        if (!dopt_connect_dag_link(def, s, DAGL_K_VALUE, 0, d)) return 0;
    }
    for (uint64_t k = 0; k < x->n_dst; k++)
      if (dopt_tracked_darg(&x->dst[k])) cur[uidx(&x->dst[k])] = &x->dst[k];
    if (x->se) {
      // Each side effect is linked to the one directly before it, so the chain keeps their
      // original order without a link between every pair.
      if (cur_se && !order(cur_se, x->se, 0)) return 0;
      cur_se = x->se;
    }
  }
  // 6.7: the block's exit values.
  if (!(exit_defs[id] = static_cast<darg **>(dopt_alloc_temp(d, U * sizeof(darg *))))) return 0;
  memcpy(exit_defs[id], cur, U * sizeof(darg *));
  exit_se[id] = cur_se;
  return 1;
}

// Step 7: the merges' inputs along back edges, loop-carried.
int Linker::back_edges() {
  // Runs after the forward pass over all blocks, because the end of a loop body comes after its
  // header in rpo and its exit values are known just then.
  for (uint64_t i = 0; i < d->n_itvl; i++) {
    pdgn *h = d->itvls[i]->header;
    bool seen = false;
    // Intervals can share a header, whose back edges must be handled once; the check compares with
    // the intervals already visited.
    for (uint64_t j = 0; j < i && !seen; j++) seen = d->itvls[j]->header == h;
    if (seen) continue;
    for (pdgl *l = h->cfg_pred; l; l = l->next) {
      if (!(l->flags & PDGL_BACK) || !exit_defs[l->other->id]) continue;
      darg **ex = exit_defs[l->other->id];
      for (dagn *m = merges[h->id]; m; m = m->next)
        for (uint64_t k = 0; k < m->n_dst; k++) {
          const uint64_t at = l->pred_index * m->n_dst + k;
          darg *e = ex[uidx(&m->dst[k])];
          // Unlike in the forward step, an input without a definition along a back edge is left
          // unlinked and does not end the run.
          if (!e || at >= m->n_src) continue;
          if (!dopt_is_connected_dag_link(e, &m->src[at], DAGL_K_VALUE, 1, d) &&
              !dopt_connect_dag_link(e, &m->src[at], DAGL_K_VALUE, 1, d))
            return 0;
        }
      if (se_merge[h->id] && exit_se[l->other->id] && !order(exit_se[l->other->id], se_merge[h->id]->se, 1))
        return 0;
    }
  }
  return 1;
}

// Step 8: a later definition of a value a handler may read stays after the exception point.
int Linker::after_exception_points() {
  // For each variable, the closest definition below the current position in the same block, found
  // by scanning upward. This is the counterpart to the ordering in forward: that one holds
  // definitions above the exception point, this one holds the next definition below it.
  auto **nearest = zeroed<dagn *>(U);
  if (!nearest) return 0;
  for (uint64_t r = d->n_rpo; r-- > 0;) {
    pdgn *p = d->rpo[r];
    if (!p->block || !n_quads[p->id]) continue;
    memset(nearest, 0, U * sizeof *nearest);
    for (uint64_t i = n_quads[p->id]; i-- > 0;) {
      dagn *x = quads[p->id][i];
      // x records itself before it is examined as an exception point, so a variable that x defines
      // shows x as its nearest definition; the test below then skips it, because a node cannot be
      // ordered after itself.
      for (uint64_t k = 0; k < x->n_dst; k++)
        if (dopt_tracked_darg(&x->dst[k])) nearest[uidx(&x->dst[k])] = x;
      if (!in_try(p) || !exception_point(x)) continue;
      for (pdgl *l = p->excp_succ; l; l = l->next) {
        const uint8_t *hl = live[l->other->id];
        if (!hl) continue;
        for (uint64_t u = 0; u < U; u++) {
          if (!hl[u] || !nearest[u] || nearest[u] == x) continue;
          darg *se = handler_value_se(nearest[u]);
          if (!se || !order(x->se, se, 0)) return 0;
        }
      }
    }
  }
  return 1;
}

// Step 9: merges, the side-effect merge, handler uses and external definitions, then the quads.
int Linker::node_tables() {
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    pdgn *p = d->rpo[r];
    if (!p->block) continue;
    const uint64_t id = p->id;
    uint64_t n = n_quads[id] + (se_merge[id] ? 1 : 0);
    for (dagn *m = merges[id]; m; m = m->next) n++;
    for (dagn *e = entries[id]; e; e = e->next) n++;
    // The quad lists are separate arrays, so the table can be overwritten in place. It then holds
    // just the nodes that took part in the linking, with the joining nodes in front of the quads
    // that use them.
    if (!dopt_require_dagn_table_pdgn(p, n, d)) return 0;
    uint64_t k = 0;
    auto put = [&](dagn *x) {
      x->pdgn = p;
      p->dagn[k++] = x;
    };
    for (dagn *m = merges[id]; m;) {
      // The lists of merges and entry nodes run through `next`, the same field that placement
      // chains use later. Each link is read before it is cleared, and no node keeps a leftover
      // successor.
      dagn *next = m->next;
      m->next = nullptr;
      put(m);
      m = next;
    }
    if (se_merge[id]) put(se_merge[id]);
    for (dagn *e = entries[id]; e;) {
      dagn *next = e->next;
      e->next = nullptr;
      put(e);
      e = next;
    }
    for (uint64_t i = 0; i < n_quads[id]; i++) put(quads[id][i]);
    p->n_dagn = k;
  }
  return 1;
}

}  // namespace

// Links definitions, uses and side effects of the nodes made by
// dopt_generate_dag_nodes_from_cattr. The temporary area is cleared before and after, so a caller
// must not keep anything there. Like the node builder it returns 1 when it gives up, possibly with
// the graph half linked, and reports that through d->flags.
int dopt_generate_dag(DoptT *d) {
  if (!d->next_pdgn_id || !d->n_rpo) return 1;
  dopt_clear_temp(d);
  Linker L{d};
  auto done = [d](int r) {
    dopt_clear_temp(d);
    return r;
  };
  if (L.giveup_shapes()) {
    d->flags |= DOPT_GIVEUP_UNDEF;
    return done(1);
  }
  if (!L.tables()) return done(0);
  if (!L.liveness() || !L.loop_merges() || !L.entry_definitions()) return done(0);
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    pdgn *p = d->rpo[r];
    if (!p->block) continue;
    bool stop = false;
    if (!L.forward(p, &stop)) return done(0);
    if (stop) return done(1);
  }
  if (!L.back_edges() || !L.after_exception_points() || !L.node_tables()) return done(0);
  // Nodes come before intervals, as the summary of an interval describes what its members contain.
  for (uint64_t r = 0; r < d->n_rpo; r++) dopt_set_pdgn_contain_info(d->rpo[r], d);
  for (uint64_t i = 0; i < d->n_itvl; i++) dopt_set_itvl_contain_info(d->itvls[i], d);
  // Made last so that next_dagn_id already counts the merges and entry nodes, which gives about
  // one bucket per dag node. They are permanent tables and so remain after the temporary area is
  // cleared.
  if (!dopt_create_hash_table(d->next_dagn_id, &d->term_table[0], d) ||
      !dopt_create_hash_table(d->next_dagn_id, &d->term_table[1], d) ||
      !dopt_create_hash_table(d->next_dagn_id, &d->assert_table, d) ||
      !dopt_create_hash_table(d->next_dagn_id, &d->exp_memo, d))
    return done(0);
  assert(dopt_count_unlinked_uses(d) == 0 && "a register use without a reaching definition");
  return done(1);
}

// Counts the register sources of quadruples that have no incoming value link. Merges, handler uses
// and removed nodes are skipped, and other links on the source, such as anti dependences, do not
// count as being fed.
uint64_t dopt_count_unlinked_uses(const DoptT *d) {
  uint64_t n = 0;
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    const pdgn *p = d->rpo[r];
    for (uint64_t i = 0; i < p->n_dagn; i++) {
      const dagn *x = p->dagn[i];
      if (skipped(x)) continue;
      for (uint64_t k = 0; k < x->n_src; k++)
        if (darg_form(&x->src[k]) == DARG_F_REG) {
          bool linked = false;
          for (const dagl *l = x->src[k].in; l && !linked; l = l->next) linked = l->kind == DAGL_K_VALUE;
          n += !linked;
        }
    }
  }
  return n;
}

// ---------------------------------------------------------------------------------------------
// Regeneration.

int dopt_reset_pdgn_itvl_trav(pdgn *p, dopt_bits *visited, DoptT *d) {
  // The recursion can go as deep as the longest path through the control-flow graph, so the stack
  // is checked at each level; running short is reported like a failed allocation.
  if (!availableStackSpace(56)) return 0;
  // Marked before the successors are visited, otherwise a loop in the control flow would recurse
  // without end.
  dopt_bit_set(visited, p->id);
  p->itvl = nullptr;
  p->flags &= uint16_t(~(PDGN_HEADER | PDGN_ENTRY | PDGN_LATCH | PDGN_EXIT));
  for (pdgl *l = p->cfg_succ; l; l = l->next)
    if (!dopt_bit_test(visited, l->other->id) && !dopt_reset_pdgn_itvl_trav(l->other, visited, d)) return 0;
  return 1;
}

int dopt_reset_pdgn_itvl(DoptT *d) {
  // The walk starts at the entry and follows successors, so nodes that are no longer reachable
  // keep their old interval and marks.
  if (!d->entry || !d->next_pdgn_id) return 1;
  dopt_clear_temp(d);
  dopt_bits *visited = dopt_new_bits_temp(d);
  const int r = visited && dopt_reset_pdgn_itvl_trav(d->entry, visited, d);
  dopt_clear_temp(d);
  return r;
}

// Renumbers the incoming edges by their place in the list, so that the numbers have no gaps. After
// the middle one of three edges is removed, 0 and 2 become 0 and 1, which fits a merge sized for
// two predecessors. Both records of each pair must get the new number, hence the search for the
// twin by id.
int dopt_reset_pdgl_predidx(DoptT *d) {
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    uint64_t k = 0;
    for (pdgl *l = d->rpo[r]->cfg_pred; l; l = l->next, k++) {
      l->pred_index = k;
      for (pdgl *t = l->other->cfg_succ; t; t = t->next)
        if (t->id == l->id) t->pred_index = k;
    }
  }
  return 1;
}

namespace {

// Merges and handler uses both pass a source through to the destination of the same slot, so their
// inputs and outputs belong to one variable. Array merges are not included.
bool merge_like(const dagn *x) { return x->kind == DAGN_K_MERGE || x->kind == DAGN_K_EHUSE; }
bool reg_like(const darg *a) { return dopt_register_like(darg_form(a)); }
bool quad_exception_point(const dagn *x) { return x->kind == DAGN_K_QUAD && exception_point(x); }

// The largest destination count of the dag nodes of rpo (at least 1).
uint64_t dst_width(const DoptT *d) {
  // Used as the common stride for numbering all destinations, so that dag-node id times width plus
  // position is unique.
  uint64_t w = 1;
  for (uint64_t r = 0; r < d->n_rpo; r++)
    for (uint64_t i = 0; i < d->rpo[r]->n_dagn; i++)
      if (d->rpo[r]->dagn[i]->n_dst > w) w = d->rpo[r]->dagn[i]->n_dst;
  return w;
}

}  // namespace

// Collects in `members` all definitions that belong to the same variable as `def`, using an
// explicit stack instead of recursion. `visited` is kept between calls, so a definition belongs to
// at most one component, and *n stays 0 if `def` was already collected. Each definition is pushed
// once, so both arrays need one entry per possible definition.
void dopt_find_merged_value_cc_trav(darg *def, uint32_t *visited, uint64_t width, darg **members,
                                    uint64_t *n, darg **stack, DoptT *) {
  uint64_t top = 0;
  auto visit = [&](darg *a) {
    // Keeps to destinations of register-like form, so immediates and side-effect dargs do not
    // enter a component.
    if (!a || darg_role(a) != 2 || !reg_like(a) || a->index >= width) return;
    // With width 2, destination 1 of node 5 has bit 11, which no other node and position can
    // produce.
    const uint64_t bit = a->dagn->id * width + a->index;
    if ((visited[bit / 32] >> (bit % 32)) & 1) return;
    visited[bit / 32] |= 1u << (bit % 32);
    members[(*n)++] = a;
    stack[top++] = a;
  };
  visit(def);
  while (top) {
    darg *a = stack[--top];
    dagn *x = a->dagn;
    // Through the merges and handler uses this value feeds.
    for (dagl *l = a->out; l; l = l->next) {
      if (l->kind != DAGL_K_VALUE) continue;
      dagn *u = l->other->dagn;
      // Source groups repeat the order of the destinations, so the remainder gives the slot: with
      // two destinations, source 3 feeds destination 1. The walk back to the inputs below steps by
      // n_dst for the same reason.
      if (merge_like(u) && u->n_dst) visit(&u->dst[l->other->index % u->n_dst]);
    }
    // Back to the definitions feeding this merge's or handler use's inputs of the same slot.
    if (merge_like(x) && x->n_dst)
      for (uint64_t k = a->index; k < x->n_src; k += x->n_dst)
        for (dagl *l = x->src[k].in; l; l = l->next)
          if (l->kind == DAGL_K_VALUE) visit(l->other);
    // The other half of a two-word value.
    if (darg_type(a) == (OPND_T_LONG >> 4) && long_two_word()) {
      // The halves are neighbours in the destination array, the first one directly before its
      // marked second half, so either leads to the other and both end up in the same component.
      if (a->role & DARG_HIGH) {
        if (a->index > 0) visit(&x->dst[a->index - 1]);
      } else if (a->index + 1 < x->n_dst) {
        visit(&x->dst[a->index + 1]);
      }
    }
    // The copies of this node.
    for (dagn_list *c = x->clones; c; c = c->next)
      if (c->node != x && a->index < c->node->n_dst) visit(&c->node->dst[a->index]);
  }
}

// Stores one component, or two when it contains second halves of two-word values: first halves in
// one, the rest in the other, each naming the other as partner. Both scratch arrays must hold n
// entries, and `table` needs room for two more components.
int add_connected_component(darg **members, uint64_t n, darg **scratch0, darg **scratch1, dopt_cc **table,
                            uint64_t *n_cc, DoptT *d) {
  auto store = [&](darg **m, uint64_t k) -> dopt_cc * {
    auto *c = static_cast<dopt_cc *>(dopt_alloc_perm(d, sizeof(dopt_cc)));
    auto **a = static_cast<darg **>(dopt_alloc_perm(d, (k ? k : 1) * sizeof(darg *)));
    if (!c || !a) return nullptr;
    memcpy(a, m, k * sizeof(darg *));
    c->members = a;
    c->n_members = k;
    table[(*n_cc)++] = c;
    return c;
  };
  bool split = false;
  for (uint64_t i = 0; i < n && !split; i++) split = members[i]->role & DARG_HIGH;
  if (!split) return store(members, n) != nullptr;
  // The long-typed first halves apart from the rest, partners of each other.
  uint64_t n0 = 0, n1 = 0;
  for (uint64_t i = 0; i < n; i++) {
    darg *a = members[i];
    if (darg_type(a) == (OPND_T_LONG >> 4) && !(a->role & DARG_HIGH))
      scratch0[n0++] = a;
    else
      scratch1[n1++] = a;
  }
  dopt_cc *c0 = nullptr, *c1 = nullptr;
  if (n0 && !(c0 = store(scratch0, n0))) return 0;
  if (n1 && !(c1 = store(scratch1, n1))) return 0;
  if (c0 && c1) {
    c0->partner = c1;
    c1->partner = c0;
  }
  return 1;
}

// Finds the groups of definitions whose value flow has to be rebuilt. It uses the temporary area
// without clearing it, so that is left to the caller, and puts the result in permanent memory as
// d->cc and d->n_cc.
int dopt_find_cc_dag(DoptT *d) {
  d->n_cc = 0;
  d->cc = nullptr;
  if (!d->next_dagn_id || !d->next_pdgn_id) return 1;
  const uint64_t width = dst_width(d);
  const uint64_t slots = d->next_dagn_id * width;
  auto *visited = static_cast<uint32_t *>(dopt_alloc_temp_zero(d, ((slots + 31) / 32) * 4));
  // Twice the number of possible definitions, because each collected component may be stored as
  // two halves.
  auto **table = static_cast<dopt_cc **>(dopt_alloc_temp(d, 2 * slots * sizeof(dopt_cc *)));
  auto **members = static_cast<darg **>(dopt_alloc_temp(d, slots * sizeof(darg *)));
  auto **stack = static_cast<darg **>(dopt_alloc_temp(d, slots * sizeof(darg *)));
  auto **s0 = static_cast<darg **>(dopt_alloc_temp(d, slots * sizeof(darg *)));
  auto **s1 = static_cast<darg **>(dopt_alloc_temp(d, slots * sizeof(darg *)));
  if (!visited || !table || !members || !stack || !s0 || !s1) return 0;
  uint64_t n_cc = 0;
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    pdgn *p = d->rpo[r];
    for (uint64_t i = 0; i < p->n_dagn; i++) {
      dagn *x = p->dagn[i];
      for (uint64_t k = 0; k < x->n_dst; k++) {
        darg *a = &x->dst[k];
        if (!reg_like(a)) continue;
        // A component starts at a merge or handler use, at a node that has copies, or at a value
        // used in a different innermost loop. A value used just within its own loop and never
        // copied keeps its links as they are. An array merge does not start one.
        bool start = merge_like(x);
        if (!start && x->kind != DAGN_K_AMERGE) {
          start = x->clones != nullptr;
          for (dagl *l = a->out; l && !start; l = l->next)
            start = l->kind == DAGL_K_VALUE && l->other->dagn->pdgn && l->other->dagn->pdgn->itvl != p->itvl;
        }
        if (!start) continue;
        uint64_t n = 0;
        dopt_find_merged_value_cc_trav(a, visited, width, members, &n, stack, d);
        if (n && !add_connected_component(members, n, s0, s1, table, &n_cc, d)) return 0;
      }
    }
  }
  if (n_cc) {
    if (!(d->cc = static_cast<dopt_cc **>(dopt_alloc_perm(d, n_cc * sizeof(dopt_cc *))))) return 0;
    memcpy(d->cc, table, n_cc * sizeof(dopt_cc *));
  }
  d->n_cc = n_cc;
  // The copies have been joined into components by now. Clearing the groups keeps a later run from
  // treating these nodes as freshly copied; new copies start new groups.
  for (uint64_t r = 0; r < d->n_rpo; r++)
    for (uint64_t i = 0; i < d->rpo[r]->n_dagn; i++) d->rpo[r]->dagn[i]->clones = nullptr;
  return 1;
}

// Records which component a darg belongs to, with the component number plus one, so that 0 can
// mean none. The first registration stands: the mark on the darg makes a repeated call do nothing.
// Marking the node as well lets relink pass over nodes that have no registered darg.
int enumerate_darg_for_regen(darg *a, uint64_t cc_number, DoptT *d) {
  if (a->role & DARG_REGEN) return 1;
  auto *h = static_cast<dopt_hash_node *>(dopt_alloc_perm(d, sizeof(dopt_hash_node)));
  if (!h) return 0;
  dopt_hash_table &t = d->cc_table;
  const uint64_t b = reinterpret_cast<uintptr_t>(a) % t.n_buckets;
  h->item = a;
  h->value = cc_number;
  h->next = t.buckets[b];
  t.buckets[b] = h;
  a->role |= DARG_REGEN;
  a->dagn->flags |= DAGN_REGEN;
  return 1;
}

uint64_t get_cc_idx_for_regen(const darg *a, const DoptT *d) {
  // The mark is tested before the hash lookup, so the common case of an unregistered darg costs no
  // search.
  if (!(a->role & DARG_REGEN) || !d->cc_table.n_buckets) return 0;
  const dopt_hash_table &t = d->cc_table;
  for (const dopt_hash_node *h = t.buckets[reinterpret_cast<uintptr_t>(a) % t.n_buckets]; h; h = h->next)
    if (h->item == a) return h->value;
  return 0;
}

// Makes the new link from a definition to a use; which kind depends on whether the definition is a
// destination or a side-effect darg. Other roles are accepted without a link.
int reconnect_dagl_for_regen(darg *def, darg *use, uint64_t, int carried, DoptT *d) {
  switch (darg_role(def)) {
    case 2:
      if (!dopt_connect_dag_link(def, use, DAGL_K_VALUE, carried, d)) return 0;
      // New merges may hold their value in a fresh local, so a register use has to take over the
      // number of the definition that now reaches it; otherwise it would still read the old local.
      if (darg_form(use) == DARG_F_REG) use->number = def->number;
      return 1;
    case 3:
      return dopt_connect_dag_link(def, use, DAGL_K_SE, carried, d);
    default:
      return 1;
  }
}

namespace {

// Both records of a value or ordering pair get the carried mark, or lose it.
void set_carried(dagl *in_record, bool carried) {
  auto mark = [carried](dagl *r) {
    r->flags = carried ? uint16_t(r->flags | DAGL_CARRIED) : uint16_t(r->flags & ~DAGL_CARRIED);
  };
  mark(in_record);
  for (dagl *t = in_record->other->out; t; t = t->next)
    if (t->id == in_record->id && t->other == in_record->self) mark(t);
}

// Step 13: a use fed from a definition in another node is carried when that node comes later in rpo.
// Only unregistered uses (all of them when `all`).
int loop_carried_marks(DoptT *d, bool all) {
  // Compares rpo positions: a definition at position 5 that feeds a use at position 2 can reach it
  // just around a loop, so its link is carried, while one from position 1 is not.
  auto *pos = static_cast<uint64_t *>(dopt_alloc_temp_zero(d, (d->next_pdgn_id ? d->next_pdgn_id : 1) * 8));
  if (!pos) return 0;
  for (uint64_t r = 0; r < d->n_rpo; r++) pos[d->rpo[r]->id] = r;
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    pdgn *p = d->rpo[r];
    for (uint64_t i = 0; i < p->n_dagn; i++) {
      dagn *x = p->dagn[i];
      for (uint64_t k = 0; k < x->n_src; k++) {
        darg *s = &x->src[k];
        // After a regeneration the registered uses were given the right mark when they were
        // linked, so they are left out unless the caller asks for all.
        if (!reg_like(s) || (!all && (s->role & DARG_REGEN))) continue;
        for (dagl *l = s->in; l; l = l->next) {
          const pdgn *q = l->other->dagn->pdgn;
          // Position says nothing about links inside one node, so these keep the mark they have.
          if (!q || q == p) continue;
          set_carried(l, pos[q->id] > r);
        }
      }
    }
  }
  return 1;
}

// Rebuilds the value flow of the components in d->cc after the control flow has changed. It works
// like Linker, but with one bit or slot per component in place of a variable. dopt_regenerate_dag
// sets n_cc and R first and calls the steps in the order declared here, which must be kept.
struct Regen {
  DoptT *d;
  uint64_t n_cc = 0, W = 0;  // components, words of a component set
  dopt_bits *R = nullptr;    // reachable pdg nodes
  // Per pdg node, sets of components: read from outside the block, not defined in the block, live
  // at its entry, live at its end, and not yet defined at its first exception point.
  uint32_t **use = nullptr, **notdef = nullptr, **livein = nullptr, **liveout = nullptr, **exc_notdef = nullptr;
  // For a node of a try-region block that holds a member, the components it does not define; null
  // for other nodes, which then count as defining nothing.
  uint32_t **nodef_at = nullptr;  // by dag-node id
  bool *throws = nullptr;
  // For each node and component, the definition in force at the end of the block; null where there
  // is none.
  darg ***end = nullptr;
  dagn ***merge = nullptr;
  uint64_t *npred = nullptr;
  struct ItvlList {
    itvl *v;
    ItvlList *next;
  };
  ItvlList **domains = nullptr;
  darg **cur = nullptr;

  template <typename T>
  T *zeroed(uint64_t n) {
    return static_cast<T *>(dopt_alloc_temp_zero(d, (n ? n : 1) * sizeof(T)));
  }
  uint32_t *set(bool full) {
    auto *s = zeroed<uint32_t>(W);
    // Sets just the bits of existing components and leaves the spare ones of the last word 0. With
    // 40 components there are two words, and the second has bits 0 to 7 set.
    if (s && full) {
      for (uint64_t c = 0; c < n_cc; c++) s[c / 32] |= 1u << (c % 32);
    }
    return s;
  }
  static bool test(const uint32_t *s, uint64_t c) { return s && ((s[c / 32] >> (c % 32)) & 1); }
  static void add(uint32_t *s, uint64_t c) { s[c / 32] |= 1u << (c % 32); }
  static void del(uint32_t *s, uint64_t c) {
    if (s) s[c / 32] &= ~(1u << (c % 32));
  }
  bool reached(const pdgn *p) const { return p && dopt_bit_test(R, p->id); }
  static bool in_try(const pdgn *p) { return p->block && (p->block->flags & BB_IN_TRY); }
  uint64_t cc_of(const darg *a) const { return get_cc_idx_for_regen(a, d); }  // component + 1, or 0

  int tables();
  void local_sets();
  void exception_sets();
  void liveness();
  int make_merge(pdgn *b, uint64_t c, const darg *templ);
  int register_and_loop_merges();
  int remove_old_flow();
  int relink(bool *undefined);
  int back_edges(bool *undefined);
  int place_merges();
  int cut_unreachable();
};

int Regen::tables() {
  const uint64_t n = d->next_pdgn_id;
  W = (n_cc + 31) / 32;
  if (!(use = zeroed<uint32_t *>(n)) || !(notdef = zeroed<uint32_t *>(n)) || !(livein = zeroed<uint32_t *>(n)) ||
      !(liveout = zeroed<uint32_t *>(n)) || !(exc_notdef = zeroed<uint32_t *>(n)) ||
      !(nodef_at = zeroed<uint32_t *>(d->next_dagn_id)) || !(throws = zeroed<bool>(n)) ||
      !(end = zeroed<darg **>(n)) || !(merge = zeroed<dagn **>(n)) || !(npred = zeroed<uint64_t>(n)) ||
      !(domains = zeroed<ItvlList *>(n)) || !(cur = zeroed<darg *>(n_cc)))
    return 0;
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    const uint64_t id = d->rpo[r]->id;
    if (!(use[id] = set(false)) || !(notdef[id] = set(true)) || !(livein[id] = set(false)) ||
        !(liveout[id] = set(false)) || !(exc_notdef[id] = set(false)) || !(end[id] = zeroed<darg *>(n_cc)) ||
        !(merge[id] = zeroed<dagn *>(n_cc)))
      return 0;
  }
  // NODEF_AT of the nodes of try-region blocks that hold a member.
  for (uint64_t c = 0; c < n_cc; c++) {
    const dopt_cc *k = d->cc[c];
    for (uint64_t m = 0; m < k->n_members; m++) {
      const dagn *x = k->members[m]->dagn;
      // Just the blocks of try regions need to know what each single node defines, since
      // exception_sets cuts such a block at its first exception point. Several members can sit in
      // one node, hence the test for a set already made.
      if (x->pdgn && in_try(x->pdgn) && !nodef_at[x->id] && !(nodef_at[x->id] = set(true))) return 0;
    }
  }
  return 1;
}

// Step 3: uses not fed inside their block, and the definitions of each block and node.
void Regen::local_sets() {
  // Fills the use and definition sets from the old links, so it has to run while these still
  // exist.
  for (uint64_t c = 0; c < n_cc; c++) {
    const dopt_cc *k = d->cc[c];
    for (uint64_t i = 0; i < k->n_members; i++) {
      darg *m = k->members[i];
      dagn *x = m->dagn;
      pdgn *b = x->pdgn;
      if (darg_role(m) == 3) {
        if (reached(b)) {
          add(use[b->id], c);
          del(notdef[b->id], c);
          del(nodef_at[x->id], c);
        }
        continue;
      }
      // The old merges are about to be removed and so do not count as definitions. For the same
      // reason a value that arrives through an old merge counts as coming from outside the block.
      if (reached(b) && x->kind != DAGN_K_MERGE) {
        del(notdef[b->id], c);
        del(nodef_at[x->id], c);
      }
      for (dagl *l = m->out; l; l = l->next) {
        if (l->kind != DAGL_K_VALUE) continue;
        dagn *u = l->other->dagn;
        pdgn *p = u->pdgn;
        // An uncarried link inside one block from a real definition is satisfied locally. All
        // other uses need the component at the entry of their block, including a use in the same
        // block that is reached around a loop.
        if (!(l->flags & DAGL_CARRIED) && p == b && x->kind != DAGN_K_MERGE) continue;
        if (u->kind != DAGN_K_MERGE && reached(p)) add(use[p->id], c);
      }
    }
  }
}

// Step 4: what a try-region block has not defined when its first exception point is reached.
void Regen::exception_sets() {
  for (uint64_t r = d->n_rpo; r-- > 0;) {
    pdgn *b = d->rpo[r];
    if (!in_try(b)) continue;
    uint64_t k = b->n_dagn;
    // Finds the first exception point; k stays at n_dagn when the block has none.
    for (uint64_t i = 0; i < b->n_dagn && k == b->n_dagn; i++)
      if (quad_exception_point(b->dagn[i])) k = i;
    if (k == b->n_dagn) continue;  // EXC_NOTDEF stays empty
    throws[b->id] = true;
    uint32_t *e = exc_notdef[b->id];
    for (uint64_t c = 0; c < n_cc; c++) add(e, c);
    // Starting from all components, each node before the point takes out what it defines. With the
    // point at position 3, a component defined by node 1 is dropped, while one defined by node 4
    // stays, because a handler would still see its earlier value.
    for (uint64_t i = 0; i < k; i++)
      if (const uint32_t *s = nodef_at[b->dagn[i]->id])
        for (uint64_t w = 0; w < W; w++) e[w] &= s[w];
  }
}

// Step 5: liveness of the components, to a fixed point.
void Regen::liveness() {
  // Bits are only ever added to the sets at the block ends, so the passes come to an end. Walking
  // against the rpo lets most information arrive in one pass, with further passes for loops and
  // handlers.
  for (bool changed = true; changed;) {
    changed = false;
    for (uint64_t r = d->n_rpo; r-- > 0;) {
      pdgn *b = d->rpo[r];
      const uint64_t id = b->id;
      uint32_t *in = livein[id], *out = liveout[id];
      for (pdgl *l = b->cfg_succ; l; l = l->next)
        if (const uint32_t *s = livein[l->other->id])
          for (uint64_t w = 0; w < W; w++)
            if (s[w] & ~out[w]) {
              out[w] |= s[w];
              changed = true;
            }
      for (uint64_t w = 0; w < W; w++) {
        uint32_t v = (out[w] & notdef[id][w]) | use[id][w];
        if (throws[id]) {
          uint32_t h = 0;
          for (pdgl *l = b->excp_succ; l; l = l->next)
            if (const uint32_t *s = livein[l->other->id]) h |= s[w];
          // Masked with exc_notdef and not with notdef: a component defined just after the
          // exception point is still needed at the entry of the block, as the handler may be
          // entered before that definition.
          v |= h & exc_notdef[id][w];
        }
        if (v != in[w]) {
          in[w] = v;
          changed = true;
        }
      }
    }
  }
}

// A merge of component c at b with one input group per predecessor: a fresh local for a register
// value (argument and special slots keep their location); its dargs registered with c.
int Regen::make_merge(pdgn *b, uint64_t c, const darg *templ) {
  // Unlike Linker::make_merge this takes a darg as the model and gives a register merge a new
  // local, which reconnect_dagl_for_regen later passes on to the uses. The merge is remembered in
  // the table but does not enter the block before place_merges.
  dagn *m;
  if (!dopt_generate_merge_dagn(&m, templ, npred[b->id], d)) return 0;
  if (darg_form(templ) == DARG_F_REG) {
    const uint8_t type = uint8_t(templ->kind & DARG_TYPE_MASK);
    // A model without a type is treated as type 0x10 for the allocation. The destinations then
    // take consecutive numbers, which for a two-word type are the two locals reserved by this
    // call.
    const uint32_t local = dopt_alloc_local_variable(type ? type : 0x10, d);
    for (uint64_t k = 0; k < m->n_dst; k++) m->dst[k].number = local + uint32_t(k);
  }
  m->pdgn = b;
  merge[b->id][c] = m;
  // Sources and destinations are registered right away, because relink finds the component of a
  // merge operand through cc_of.
  for (uint64_t k = 0; k < m->n_dst; k++)
    if (!enumerate_darg_for_regen(&m->dst[k], c + 1, d)) return 0;
  for (uint64_t k = 0; k < m->n_src; k++)
    if (!enumerate_darg_for_regen(&m->src[k], c + 1, d)) return 0;
  return 1;
}

// Steps 6 and 7: predecessor counts and domains; every definition and use of the components
// registered; merges at the headers of the loops whose domain holds a definition.
int Regen::register_and_loop_merges() {
  // Counts all incoming edges, back edges included, before any merge is made, since make_merge
  // sizes the sources by this count.
  for (uint64_t r = 0; r < d->n_rpo; r++)
    for (pdgl *l = d->rpo[r]->cfg_pred; l; l = l->next) npred[d->rpo[r]->id]++;
  for (uint64_t i = 0; i < d->n_itvl; i++) {
    itvl *v = d->itvls[i];
    for (uint64_t k = 0; k < v->n_df; k++) {
      auto *e = zeroed<ItvlList>(1);
      if (!e) return 0;
      e->v = v;
      e->next = domains[v->df_domain[k]->id];
      domains[v->df_domain[k]->id] = e;
    }
  }
  for (uint64_t c = 0; c < n_cc; c++) {
    const dopt_cc *k = d->cc[c];
    for (uint64_t i = 0; i < k->n_members; i++) {
      darg *m = k->members[i];
      dagn *x = m->dagn;
      if (darg_role(m) == 3) {
        if (!enumerate_darg_for_regen(m, c + 1, d)) return 0;
        continue;
      }
      if (x->kind != DAGN_K_MERGE && reached(x->pdgn)) {
        if (!enumerate_darg_for_regen(m, c + 1, d)) return 0;
        // As in the first linking, a loop header needs its merge before the forward pass, which
        // cannot see the value on a back edge yet. Here just the header gets one, and just if the
        // component is live there.
        for (ItvlList *e = domains[x->pdgn->id]; e; e = e->next) {
          pdgn *h = e->v->header;
          if (test(livein[h->id], c) && !merge[h->id][c] && !make_merge(h, c, m)) return 0;
        }
      }
      // The uses are found through the old links, even those of an old merge, so this has to
      // happen before remove_old_flow deletes them.
      for (dagl *l = m->out; l; l = l->next) {
        if (l->kind != DAGL_K_VALUE) continue;
        darg *u = l->other;
        if (u->dagn->kind != DAGN_K_MERGE && reached(u->dagn->pdgn) && !enumerate_darg_for_regen(u, c + 1, d))
          return 0;
      }
    }
  }
  return 1;
}

// Step 8: the old value flow of the components goes; old merges become removed nodes.
int Regen::remove_old_flow() {
  // From here on the old links are gone and nothing restores them, so a failure in a later step
  // leaves the graph without this part of its value flow.
  for (uint64_t c = 0; c < n_cc; c++) {
    const dopt_cc *k = d->cc[c];
    for (uint64_t i = 0; i < k->n_members; i++) {
      darg *m = k->members[i];
      dagn *x = m->dagn;
      // A merge with two destinations can appear twice among the members; the second time it is
      // already a removed node and has no operands left.
      if (x->kind == DAGN_K_REMOVED) continue;
      if (!dopt_remove_darg(m, d)) return 0;
      if (x->kind == DAGN_K_MERGE && !dopt_remove_dagn(x, d)) return 0;
    }
  }
  return 1;
}

// Step 9: every reachable block in rpo order, the definitions current at its end recorded.
int Regen::relink(bool *undefined) {
  // The second forward pass, over components. A value that is needed but has no definition sets
  // *undefined and returns 1; the caller turns that into a failure.
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    pdgn *b = d->rpo[r];
    const uint64_t id = b->id;
    memset(cur, 0, n_cc * sizeof *cur);
    // 9.1: the values arriving along forward edges; a merge where two of them differ.
    for (pdgl *l = b->cfg_pred; l; l = l->next) {
      if (l->flags & PDGL_BACK) continue;
      pdgn *p = l->other;
      for (uint64_t c = 0; c < n_cc; c++) {
        if (!test(livein[id], c)) continue;
        darg *e = end[p->id] ? end[p->id][c] : nullptr;
        if (!e) {
          // Only the entry node reaches a block with nothing defined (handler and transfer entries).
          if (p->block) *undefined = true;
          continue;
        }
        // The first value is passed on without a merge; a different one from another predecessor
        // makes the merge, with the first value as its model.
        if (!cur[c])
          cur[c] = e;
        else if (e != cur[c] && !merge[id][c] && !make_merge(b, c, cur[c]))
          return 0;
      }
    }
    if (*undefined) return 1;
    // 9.2: the merges' inputs along the forward edges.
    for (pdgl *l = b->cfg_pred; l; l = l->next) {
      if (l->flags & PDGL_BACK) continue;
      for (uint64_t c = 0; c < n_cc; c++) {
        dagn *m = merge[id][c];
        if (!m) continue;
        for (uint64_t j = 0; j < m->n_dst; j++) {
          // The same layout as in the first linking: the input for destination j along an edge
          // lies at pred_index times n_dst plus j. This is why the edges have to be renumbered
          // before the dag is regenerated.
          const uint64_t at = l->pred_index * m->n_dst + j;
          if (at >= m->n_src) continue;
          darg *s = &m->src[at];
          const uint64_t k = cc_of(s);
          if (!k) continue;
          darg *e = end[l->other->id] ? end[l->other->id][k - 1] : nullptr;
          if (!e) {
            *undefined = true;
            return 1;
          }
          if (!reconnect_dagl_for_regen(e, s, k, 0, d)) return 0;
        }
      }
    }
    // 9.3: the merges define their components.
    for (uint64_t c = 0; c < n_cc; c++)
      if (dagn *m = merge[id][c])
        for (uint64_t j = 0; j < m->n_dst; j++)
          if (const uint64_t k = cc_of(&m->dst[j])) cur[k - 1] = &m->dst[j];
    // 9.4: the nodes in order.
    const bool try_block = in_try(b);
    for (uint64_t i = 0; i < b->n_dagn; i++) {
      dagn *x = b->dagn[i];
      // Nodes without registered operands need no new links, but in a try region one with a side
      // effect may be an exception point that has to feed the handlers.
      if (!(x->flags & DAGN_REGEN) && !(try_block && x->se)) continue;
      // The sources of a handler use are not fed from the values arriving at its own block but
      // from the exception points of the covered blocks, so they are left out here.
      if (x->kind != DAGN_K_EHUSE)
        for (uint64_t k = 0; k < x->n_src; k++) {
          darg *s = &x->src[k];
          const uint64_t c = cc_of(s);
          if (!c) continue;
          if (!cur[c - 1]) {
            *undefined = true;
            return 1;
          }
          if (!reconnect_dagl_for_regen(cur[c - 1], s, c, 0, d)) return 0;
        }
      // Placed after the sources and before the destinations, so a handler gets the values from
      // before this quadruple takes effect.
      if (try_block && quad_exception_point(x))
        for (pdgl *l = b->excp_succ; l; l = l->next) {
          pdgn *h = l->other;
          for (uint64_t j = 0; j < h->n_dagn; j++) {
            dagn *e = h->dagn[j];
            if (e->kind != DAGN_K_EHUSE || !(e->flags & DAGN_REGEN)) continue;
            for (uint64_t k = 0; k < e->n_src; k++) {
              darg *s = &e->src[k];
              const uint64_t c = cc_of(s);
              if (!c) continue;
              darg *def = cur[c - 1];
              if (!def) {
                *undefined = true;
                return 1;
              }
              // The same definition may be in force at several exception points of a block, but
              // its link to a handler use is made once.
              if (!dopt_is_connected_dag_link(def, s, DAGL_K_VALUE, 0, d) &&
                  !reconnect_dagl_for_regen(def, s, c, 0, d))
                return 0;
            }
          }
        }
      for (uint64_t k = 0; k < x->n_dst; k++)
        if (reg_like(&x->dst[k]))
          if (const uint64_t c = cc_of(&x->dst[k])) cur[c - 1] = &x->dst[k];
    }
    // Copied and not shared, because cur is cleared for the next block.
    memcpy(end[id], cur, n_cc * sizeof *cur);
  }
  return 1;
}

// Step 10: the merges' inputs along back edges, loop-carried.
int Regen::back_edges(bool *undefined) {
  // Follows after relink has recorded the values at the end of each block, since a back edge comes
  // from a block later in the order. All blocks are checked, but just those with a merge and an
  // incoming back edge get links, and these are marked carried.
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    pdgn *h = d->rpo[r];
    for (pdgl *l = h->cfg_pred; l; l = l->next) {
      if (!(l->flags & PDGL_BACK)) continue;
      for (uint64_t c = 0; c < n_cc; c++) {
        dagn *m = merge[h->id][c];
        if (!m) continue;
        for (uint64_t j = 0; j < m->n_dst; j++) {
          const uint64_t at = l->pred_index * m->n_dst + j;
          if (at >= m->n_src) continue;
          darg *s = &m->src[at];
          const uint64_t k = cc_of(s);
          if (!k) continue;
          darg *e = end[l->other->id] ? end[l->other->id][k - 1] : nullptr;
          // Stricter than the first linking: an undefined value on a back edge makes the whole
          // regeneration fail.
          if (!e) {
            *undefined = true;
            return 1;
          }
          if (!reconnect_dagl_for_regen(e, s, k, 1, d)) return 0;
        }
      }
    }
  }
  return 1;
}

// Step 11: each block's new merges, in component order, after its opening group.
int Regen::place_merges() {
  // The merges of a block are chained first and inserted in one call, which keeps them in
  // component order. This waits until all linking is done, so that relink walks the node tables
  // without the new merges in them.
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    pdgn *b = d->rpo[r];
    dagn *head = nullptr, *tail = nullptr;
    for (uint64_t c = 0; c < n_cc; c++) {
      dagn *m = merge[b->id][c];
      if (!m) continue;
      m->next = nullptr;
      if (tail)
        tail->next = m;
      else
        head = m;
      tail = m;
    }
    if (head && !dopt_insert_dagn_forward_into_pdgn(head, b, d)) return 0;
    // The chain was needed just for the insertion; the links are cleared so that a later chain
    // does not pick up these merges.
    for (dagn *m = head; m;) {
      dagn *next = m->next;
      m->next = nullptr;
      m = next;
    }
  }
  return 1;
}

// Step 12: no link leads to or comes from a node outside the reachable set.
int Regen::cut_unreachable() {
  // A node no longer reachable from the entry is not in the rpo, yet its links may remain on
  // reachable nodes. These are cut from both ends, so no phase follows a link out of the region.
  auto outside = [this](const darg *o) { return !reached(o->dagn->pdgn); };
  auto cut = [&](darg *a) {
    for (dagl *l = a->in; l;) {
      if (!outside(l->other)) {
        l = l->next;
        continue;
      }
      dopt_disconnect_dag_link(l->other, a, l->kind, d);
      // Starts again from the head, since the record just removed is recycled and its next field
      // can no longer be followed. Each call must really take a link off the list for the loop to
      // end, so every link needs its twin record.
      l = a->in;
    }
    for (dagl *l = a->out; l;) {
      if (!outside(l->other)) {
        l = l->next;
        continue;
      }
      dopt_disconnect_dag_link(a, l->other, l->kind, d);
      l = a->out;
    }
  };
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    pdgn *p = d->rpo[r];
    for (uint64_t i = 0; i < p->n_dagn; i++) {
      dagn *x = p->dagn[i];
      for (uint64_t k = 0; k < x->n_src; k++) cut(&x->src[k]);
      for (uint64_t k = 0; k < x->n_dst; k++) cut(&x->dst[k]);
      if (x->se) cut(x->se);
    }
  }
  return 1;
}

}  // namespace

// Requires the rpo, the intervals and their domains to be up to date. It returns 0 for a failed
// allocation and also if a value turns out undefined or a component has two halves, so 0 does not
// always mean lack of memory.
int dopt_regenerate_dag(DoptT *d) {
  if (!d->next_pdgn_id || !d->next_dagn_id) return 1;
  dopt_clear_temp(d);
  auto done = [d](int r) {
    dopt_clear_temp(d);
    return r;
  };
  if (!dopt_find_cc_dag(d)) return done(0);
  Regen g{d};
  g.n_cc = d->n_cc;
  if (!(g.R = dopt_new_bits_temp(d))) return done(0);
  for (uint64_t r = 0; r < d->n_rpo; r++) dopt_bit_set(g.R, d->rpo[r]->id);
  if (g.n_cc) {
    for (uint64_t c = 0; c < g.n_cc; c++)
      if (d->cc[c]->partner) return done(0);  // two-word halves: not built (no such value here)
    if (!g.tables()) return done(0);
    g.local_sets();
    g.exception_sets();
    g.liveness();
    // The bucket array from an earlier run is reused and just emptied; its entries refer to dargs
    // by address and belong to that run.
    if (d->cc_table.n_buckets)
      dopt_clear_hash_table(&d->cc_table);
    else if (!dopt_create_hash_table(d->next_dagn_id ? d->next_dagn_id : 1, &d->cc_table, d))
      return done(0);
    bool undefined = false;
    if (!g.register_and_loop_merges() || !g.remove_old_flow()) return done(0);
    if (!g.relink(&undefined)) return done(0);
    if (!undefined && !g.back_edges(&undefined)) return done(0);
    if (undefined) return done(0);
    if (!g.place_merges()) return done(0);
  }
  // Needed even if there are no components, since the control flow may have changed all the same.
  // The uses registered above are skipped by the marking, so this must come before the marks are
  // cleared.
  if (!g.cut_unreachable() || !loop_carried_marks(d, false)) return done(0);
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    pdgn *p = d->rpo[r];
    for (uint64_t i = 0; i < p->n_dagn; i++) {
      dagn *x = p->dagn[i];
      // Marks left behind would make enumerate_darg_for_regen ignore these dargs in the next run
      // and send lookups to components that no longer exist.
      x->flags &= uint16_t(~DAGN_REGEN);
      for (uint64_t k = 0; k < x->n_dst; k++) x->dst[k].role &= uint16_t(~DARG_REGEN);
      for (uint64_t k = 0; k < x->n_src; k++) x->src[k].role &= uint16_t(~DARG_REGEN);
    }
  }
  return done(1);
}

namespace {

// Steps 1, 2 and 4 of the pdg regeneration: the control level in its fixed order.
int control_level(DoptT *d, bool renumber_preds) {
  // Rebuilds everything derived from the control-flow links, through the phase table and in a
  // fixed order, stopping at the first failure. Interval marks are cleared first so that the old
  // loops leave no trace.
  const DoptPhases &p = jit_dopt_phases;
  if (!dopt_reset_pdgn_itvl(d)) return 0;
  if (!p.dopt_generate_cfgn_rpo(d) || !p.dopt_generate_rcfgn_rpo(d)) return 0;
  // Walks d->rpo, so it has to follow the generation of the order above.
  if (renumber_preds && !dopt_reset_pdgl_predidx(d)) return 0;
  if (!p.dopt_generate_fwd_reach_table(d) || !p.dopt_generate_bwd_reach_table(d)) return 0;
  if (!p.dopt_generate_dom_table(d) || !p.dopt_generate_pdom_table(d)) return 0;
  if (!p.dopt_generate_cdg(d) || !p.dopt_generate_interval(d)) return 0;
  // The order is generated again once the intervals exist, and the members of each interval are
  // sorted after that because they are kept in rpo order.
  if (!p.dopt_generate_cfgn_rpo(d) || !p.dopt_sort_pdgn_in_itvl(d) || !p.dopt_generate_rcfgn_rpo(d)) return 0;
  if (!p.dopt_generate_fwd_itvl_list(d) || !p.dopt_generate_bwd_itvl_list(d)) return 0;
  return p.dopt_generate_df_domain(d) && p.dopt_generate_pdf_domain(d);
}

void contents(DoptT *d) {
  for (uint64_t r = 0; r < d->n_rpo; r++) dopt_set_pdgn_contain_info(d->rpo[r], d);
  for (uint64_t i = 0; i < d->n_itvl; i++) dopt_set_itvl_contain_info(d->itvls[i], d);
}

}  // namespace

// The full rebuild after edits that changed both levels. Edges are renumbered before the dag is
// regenerated, as new merges find their inputs by that number, and the permissions come after the
// contents. The flag is cleared at the very end, so a failure leaves the graph marked as changed.
int dopt_regenerate_pdg(DoptT *d) {
  if (!control_level(d, true)) return 0;
  if (!dopt_regenerate_dag(d)) return 0;
  contents(d);
  if (!jit_dopt_phases.set_opt_dopt(d)) return 0;
  d->flags &= ~DOPT_GRAPH_CHANGED;
  return 1;
}

// The lighter rebuild, which keeps the value links and the existing merges. Their inputs are laid
// out by the present pred_index values, so the edges are not renumbered. Since loops may have
// changed, the carried marks of all register-like uses are computed again from the new rpo.
int dopt_regenerate_cfg(DoptT *d) {
  if (!control_level(d, false)) return 0;
  contents(d);
  dopt_clear_temp(d);
  const int r = loop_carried_marks(d, true);
  dopt_clear_temp(d);
  if (!r) return 0;
  if (!jit_dopt_phases.set_opt_dopt(d)) return 0;
  d->flags &= ~DOPT_GRAPH_CHANGED;
  return 1;
}
