// The DAG optimiser's shared operations: record creation and links, permission words, the merge,
// phi and special dag nodes, the local-variable allocator, and graph editing.
#include "dopt/dopt_common.h"

#include <cassert>
#include <cstring>
#include <initializer_list>

#include "bbattr.h"
#include "dopt/dopt.h"
#include "dopt/dopt_schedule.h"
#include "minfo.h"
#include "opc_tables.h"

namespace {

// Callers fill in just the fields that differ from zero and fill_from even reads kind before
// writing it, so the records must come out of the permanent area zeroed.
template <typename T>
T *new_record(DoptT *d) {
  return static_cast<T *>(dopt_alloc_perm(d, sizeof(T)));
}

pdgl *concat(pdgl *list, pdgl *r) { return dopt_list_append(list, r); }
dagl *concat(dagl *list, dagl *r) { return dopt_list_append(list, r); }

// A pair of pdg-link records with a new id: one appended to *out_list (self = from), one to
// *in_list (self = to).
int pdg_pair(pdgl **out_list, pdgl **in_list, pdgn *from, pdgn *to, uint16_t kind, uint16_t flags,
             uint64_t succ_index, uint64_t pred_index, bbattr *ext, DoptT *d) {
  // Both records are taken before a list or the id counter is touched, so a 0 from here leaves the
  // graph as it was.
  pdgl *a = new_record<pdgl>(d);
  if (!a) return 0;
  pdgl *b = new_record<pdgl>(d);
  if (!b) return 0;
  // The shared id ties the two halves together. Two edges between the same nodes differ in id,
  // which is why removal goes by id and not by end points.
  const uint64_t id = d->next_pdgl_id++;
  for (pdgl *r : {a, b}) {
    r->id = id;
    r->kind = kind;
    r->flags = flags;
    // Both halves carry both positions, so either end can tell which successor slot and which
    // predecessor slot the edge uses.
    r->succ_index = succ_index;
    r->pred_index = pred_index;
    r->ext_block = ext;
  }
  a->self = from;
  a->other = to;
  b->self = to;
  b->other = from;
  *out_list = concat(*out_list, a);
  *in_list = concat(*in_list, b);
  return 1;
}

// A single tree record on *list (self = parent, other = child, no id).
int tree_record(pdgl **list, pdgn *parent, pdgn *child, DoptT *d) {
  pdgl *r = new_record<pdgl>(d);
  if (!r) return 0;
  r->self = parent;
  r->other = child;
  *list = concat(*list, r);
  return 1;
}

dagl *take_dagl(DoptT *d) {
  if (dagl *r = d->dagl_free) {
    d->dagl_free = r->next;
    // recycle leaves id, flags and a next that points into the free list. Without the clearing a
    // reused record would drag these into its new list.
    memset(r, 0, sizeof *r);
    return r;
  }
  return new_record<dagl>(d);
}

// The first match in list order wins. A carried and an uncarried link of one kind to the same darg
// are not told apart here.
dagl *find_dagl(dagl *list, const darg *other, uint16_t kind) {
  for (dagl *r = list; r; r = r->next)
    if (r->other == other && r->kind == kind) return r;
  return nullptr;
}

// Takes record r out of *list and puts it on the free list.
void recycle(dagl **list, dagl *r, DoptT *d) {
  // Walking the address of each next field lets the head and a middle record be unlinked in the
  // same way.
  dagl **pp = list;
  while (*pp && *pp != r) pp = &(*pp)->next;
  // A record that is not on this list is left alone, so it cannot reach the free list while
  // another list still holds it.
  if (!*pp) return;
  *pp = r->next;
  r->self = nullptr;
  r->other = nullptr;
  r->kind = 0;
  r->next = d->dagl_free;
  d->dagl_free = r;
}

// The pair of record r, which lies on a's list `out` (outgoing) or `in` (incoming), removed; the
// twin is the record with r's id on the other end's opposite list. A missing twin (no caller
// makes one) leaves that list as it is.
void drop_pair_of(darg *a, dagl *r, bool outgoing, DoptT *d) {
  // For a link from a to itself o is a, and the twin lies on a's own opposite list, so both halves
  // are still found and removed. Afterwards r is on the free list with its ends cleared: a caller
  // that needs its fields must copy them first.
  darg *o = r->other;
  dagl **twin_list = outgoing ? &o->in : &o->out;
  dagl *twin = *twin_list;
  while (twin && !(twin->id == r->id && twin != r)) twin = twin->next;
  if (twin) recycle(twin_list, twin, d);
  recycle(outgoing ? &a->out : &a->in, r, d);
}

// Every incoming, then every outgoing link of a, removed.
void drop_all_links(darg *a, DoptT *d) {
  while (a->in) drop_pair_of(a, a->in, false, d);
  while (a->out) drop_pair_of(a, a->out, true, d);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Links.

pdgl *dopt_concat_pdg_link(pdgl *list, pdgl *record) { return dopt_list_append(list, record); }

// Builds the chain through next that dopt_insert_dagn_into_pdgn later places in one go.
dagn *dopt_concat_dag_node(dagn *list, dagn *node) { return dopt_list_append(list, node); }

int dopt_connect_cfg_link(pdgn *from, pdgn *to, uint64_t succ_index, uint64_t pred_index, int back,
                          DoptT *d) {
  return pdg_pair(&from->cfg_succ, &to->cfg_pred, from, to, PDGL_K_CFG, back ? PDGL_BACK : 0,
                  succ_index, pred_index, nullptr, d);
}

// A control-flow edge whose kind follows from the target's block. The handler-entry test comes
// first, so a block with both marks gives PDGL_K_EXCP. far_block is kept in both records.
int dopt_connect_ext_cfg_link(pdgn *from, pdgn *to, bbattr *far_block, uint64_t succ_index,
                              uint64_t pred_index, DoptT *d) {
  uint16_t kind = PDGL_K_EXT;
  if (to->block && (to->block->flags & BB_HANDLER_ENTRY)) kind = PDGL_K_EXCP;
  else if (to->block && (to->block->flags2 & BB2_XFER_BLOCK)) kind = PDGL_K_TP;
  return pdg_pair(&from->cfg_succ, &to->cfg_pred, from, to, kind, 0, succ_index, pred_index,
                  far_block, d);
}

int dopt_connect_subr_link(pdgn *caller, pdgn *entry, DoptT *d) {
  return pdg_pair(&caller->subr_succ, &entry->subr_pred, caller, entry, PDGL_K_SUBR, 0, 0, 0,
                  nullptr, d);
}

// These links use the kind that dopt_connect_ext_cfg_link gives to edges into handlers, but lie on
// the excp lists. The list, not the kind alone, tells the two apart.
int dopt_connect_excp_link(pdgn *covered, pdgn *handler, DoptT *d) {
  return pdg_pair(&covered->excp_succ, &handler->excp_pred, covered, handler, PDGL_K_EXCP, 0, 0, 0,
                  nullptr, d);
}

int dopt_connect_tp_link(pdgn *from, pdgn *to, DoptT *d) {
  return pdg_pair(&from->tp_succ, &to->tp_pred, from, to, PDGL_K_TP, 0, 0, 0, nullptr, d);
}

// The tree is held downwards as a list of children and upwards as the single idom pointer. The
// pointer is set once the record exists, so on failure neither direction changes.
int dopt_connect_dom_link(pdgn *dominator, pdgn *node, DoptT *d) {
  if (!tree_record(&dominator->dom_children, dominator, node, d)) return 0;
  node->idom = dominator;
  return 1;
}

int dopt_connect_pdom_link(pdgn *post_dominator, pdgn *node, DoptT *d) {
  if (!tree_record(&post_dominator->pdom_children, post_dominator, node, d)) return 0;
  node->ipdom = post_dominator;
  return 1;
}

// The label travels in the successor index of both records, and the predecessor index stays 0.
int dopt_connect_cdg_link(pdgn *controller, pdgn *dependent, uint64_t label, int flag, DoptT *d) {
  return pdg_pair(&controller->cdg_succ, &dependent->cdg_pred, controller, dependent, PDGL_K_TREE,
                  flag ? PDGL_CARRIED : 0, label, 0, nullptr, d);
}

// Links a to b with one record on a->out and one on b->in under a common id. A record from the
// free list gets a new id too, so an id is not reused when its link goes.
int dopt_connect_dag_link_attr(darg *a, darg *b, uint16_t kind, uint16_t attr, DoptT *d) {
  // The first value link to a typed darg settles the type of an untyped a; a type already there is
  // kept. With type nibble 0 in a and 7 in b, a ends up with 7.
  if (kind == DAGL_K_VALUE && !(a->kind & DARG_TYPE_MASK)) a->kind |= b->kind & DARG_TYPE_MASK;
  dagl *x = take_dagl(d);
  if (!x) return 0;
  dagl *y = take_dagl(d);
  if (!y) return 0;
  const uint64_t id = d->next_dagl_id++;
  for (dagl *r : {x, y}) {
    r->id = id;
    r->kind = kind;
    r->flags = attr;
  }
  x->self = a;
  x->other = b;
  y->self = b;
  y->other = a;
  a->out = concat(a->out, x);
  b->in = concat(b->in, y);
  return 1;
}

// Any nonzero flag becomes exactly DAGL_CARRIED. Code that re-creates links through here, such as
// dopt_migrate_darg, therefore passes on the carried mark and no other attribute.
int dopt_connect_dag_link(darg *a, darg *b, uint16_t kind, int flag, DoptT *d) {
  return dopt_connect_dag_link_attr(a, b, kind, flag ? DAGL_CARRIED : 0, d);
}

int dopt_connect_se_dag_link(darg *a, darg *b, int flag, DoptT *d) {
  return dopt_connect_dag_link(a, b, DAGL_K_ORDER, flag, d);
}

// The carried state must match exactly: mode 0 finds an uncarried link only, any other mode a
// carried one. The two count as different dependences.
int dopt_is_connected_dag_link(const darg *a, const darg *b, uint16_t kind, int mode, DoptT *) {
  for (const dagl *r = a->out; r; r = r->next)
    if (r->kind == kind && r->other == b && ((r->flags & DAGL_CARRIED) != 0) == (mode != 0)) return 1;
  return 0;
}

// One common bit with the mask is enough, and a mask of 0 matches nothing.
int dopt_is_connected_dag_link_attr(const darg *a, const darg *b, uint16_t kind, uint16_t mask) {
  for (const dagl *r = a->out; r; r = r->next)
    if (r->kind == kind && r->other == b && (r->flags & mask)) return 1;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Dag nodes.

int dopt_create_se(dagn *node, DoptT *d) {
  darg *se = new_record<darg>(d);
  if (!se) return 0;
  se->dagn = node;
  se->role = DARG_SE;
  node->se = se;
  return 1;
}

namespace {

darg *new_dargs(dagn *node, uint64_t n, uint16_t role, DoptT *d) {
  auto *a = static_cast<darg *>(dopt_alloc_perm(d, n * sizeof(darg)));
  if (!a) return nullptr;
  for (uint64_t i = 0; i < n; i++) {
    // Each darg knows its slot and its node, so a walk along links can get from the darg at the
    // far end to the node and on to its pdg node.
    a[i].index = i;
    a[i].dagn = node;
    a[i].role = role;
  }
  return a;
}

}  // namespace

// The counts, the id and *out are set after the last allocation, so a failed call uses up no id
// and hands out no node. A count of 0 leaves that array pointer null.
int dopt_create_dagn(uint64_t n_dst, uint64_t n_src, int with_se, dagn **out, DoptT *d) {
  dagn *node = new_record<dagn>(d);
  if (!node) return 0;
  if (n_dst && !(node->dst = new_dargs(node, n_dst, DARG_DST, d))) return 0;
  if (n_src && !(node->src = new_dargs(node, n_src, DARG_SRC, d))) return 0;
  if (with_se && !dopt_create_se(node, d)) return 0;
  node->n_dst = n_dst;
  node->n_src = n_src;
  node->id = d->next_dagn_id++;
  *out = node;
  return 1;
}

// The instruction is reached through a cell that points to it, so readers test both the cell and
// its content, as closes does. The operation word is left for the caller to fill, as
// dopt_create_move_dagn does.
int dopt_create_quad_dagn(uint64_t n_dst, uint64_t n_src, int with_se, dagn **out, DoptT *d) {
  dagn *node;
  if (!dopt_create_dagn(n_dst, n_src, with_se, &node, d)) return 0;
  auto *c = static_cast<cattr *>(dopt_alloc_quad(d, sizeof(cattr)));
  if (!c) return 0;
  auto **cell = static_cast<cattr **>(dopt_alloc_quad(d, sizeof(cattr *)));
  if (!cell) return 0;
  c->pc = -1;
  c->oflags = OF_EXC_NIBBLE;
  c->mb = d->minfo->mb;
  *cell = c;
  node->kind = DAGN_K_QUAD;
  node->quad = cell;
  *out = node;
  return 1;
}

// The sources move to a longer array, so pointers to the old dargs must not be used afterwards.
// With 2 sources and extra 1 the new array has 3 slots; slot 2 has its index and role but no
// location and no links.
int dopt_add_sources_dagn(dagn *node, uint64_t extra, DoptT *d) {
  const uint64_t n = node->n_src + extra;
  darg *fresh = new_dargs(node, n, DARG_SRC, d);
  if (!fresh) return 0;
  for (uint64_t i = 0; i < node->n_src; i++) {
    // The location is copied before the links move, because dopt_connect_dag_link_attr would
    // otherwise give a still untyped slot the type of the first value link's target.
    fresh[i].kind = node->src[i].kind;
    fresh[i].role = node->src[i].role;
    fresh[i].number = node->src[i].number;
    if (!dopt_migrate_darg(&node->src[i], &fresh[i], d)) return 0;
  }
  node->src = fresh;
  node->n_src = n;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Permission words.

int set_opt_dopt(DoptT *d) {
  // Nodes get their words first, since the interval pass below changes the words of members on top
  // of these. A rare member of a level 0 interval starts from 0 here and still gains permissions
  // there.
  for (uint64_t i = 0; i < d->n_rpo; i++) {
    pdgn *p = d->rpo[i];
    const bool rare = p->block && (p->block->flags2 & BB2_RARE);
    p->opt = (p->flags & PDGN_JSR) || rare ? 0 : OPT_SIMPLIFY | OPT_SCHEDULE;
  }
  for (uint64_t i = 0; i < d->n_itvl; i++) {
    itvl *v = d->itvls[i];
    // An excluded interval gets nothing, and its members keep the words given by the node pass.
    if (v->flags & (ITVL_MARK_8 | ITVL_RARE | ITVL_JSR)) {
      v->opt = 0;
      continue;
    }
    v->opt = OPT_LOOP_VARIABLES | OPT_TP_MOTION;
    if (v->level != 0) continue;
    // At level 0 scheduling passes from the member nodes to the interval: the bit is set here and
    // cleared in each member below.
    v->opt |= OPT_SCHEDULE;
    for (uint64_t m = 0; m < v->n_members; m++) {
      pdgn *p = v->members[m];
      p->opt = uint16_t(((p->opt | OPT_SIMPLIFY | OPT_LOOP_VARIABLES) & ~OPT_SCHEDULE) | OPT_CHECKS |
                        OPT_ARRAY_ACCESS);
    }
    // Each test cuts off the permissions after it. A heavy level 0 interval ends with loop
    // variables, TP motion and scheduling; one that kills the loop register also gets
    // simplification and checks, but no counting down.
    if (v->flags & ITVL_HEAVY) continue;
    v->opt |= OPT_SIMPLIFY | OPT_CHECKS;
    if (v->flags & ITVL_KILLS_LOOP_REG) continue;
    v->opt |= OPT_COUNT_DOWN;
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Merge, phi and special dag nodes.

namespace {

// The type table decides whether a long takes two numbers; its rows are indexed by the upper
// nibble of the type byte.
bool long_is_two_word() { return opc_table_type[OPND_T_LONG >> 4].wide != 0; }

// The darg's location from a template: form, type, number, and the second-half mark.
void fill_from(darg *t, const darg *templ) {
  t->kind = uint16_t((t->kind & ~(DARG_FORM_MASK | DARG_TYPE_MASK)) |
                     (templ->kind & (DARG_FORM_MASK | DARG_TYPE_MASK)));
  t->number = templ->number;
  // The mark is added to the role, so the slot stays the source or destination it was created as.
  t->role |= templ->role & DARG_HIGH;
}

// The second slot of a two-word value: the same form and type, the next number (form 2: the next
// second halfword), the second-half mark.
void fill_second(darg *t, const darg *first) {
  t->kind = uint16_t((t->kind & ~(DARG_FORM_MASK | DARG_TYPE_MASK)) |
                     (first->kind & (DARG_FORM_MASK | DARG_TYPE_MASK)));
  // An argument number steps in its lower halfword alone, without a carry into the upper one:
  // 0x00020005 is followed by 0x00020006, and 0x0002ffff by 0x00020000. Other forms simply add 1.
  if (darg_form(first) == DARG_F_ARG)
    t->number = (first->number & 0xffff0000u) | ((first->number + 1) & 0xffffu);
  else
    t->number = first->number + 1;
  t->role |= DARG_HIGH;
}

// A location given explicitly (form, type nibble, number).
void fill_explicit(darg *t, unsigned form, unsigned type, uint32_t number) {
  // Form goes into bits 0 to 3 and type into bits 4 to 7, and the other bits of kind survive. Form
  // 3 with type 1 gives 0x13.
  t->kind = uint16_t((t->kind & ~(DARG_FORM_MASK | DARG_TYPE_MASK)) | (form & 0xf) | ((type & 0xf) << 4));
  t->number = number;
}

// Destinations (and, when sources, n_edges groups of sources) each holding the template's
// location, slot by slot.
int template_node(dagn **out, const darg *templ, uint64_t n_edges, bool sources, uint16_t kind, DoptT *d) {
  // Sources lie in groups by edge: slot k of edge i is src[i * s + k]. A two-word value with 3
  // edges has 2 destinations and 6 sources, and edge 1 owns src[2] and src[3]. Code that adds or
  // reads an edge must keep this stride.
  const uint64_t s = dopt_two_slots(templ) ? 2 : 1;
  dagn *node;
  if (!dopt_create_dagn(s, sources ? n_edges * s : 0, 0, &node, d)) return 0;
  auto fill = [&](darg *slots) {
    fill_from(&slots[0], templ);
    if (s == 2) fill_second(&slots[1], &slots[0]);
  };
  fill(node->dst);
  if (sources)
    for (uint64_t i = 0; i < n_edges; i++) fill(&node->src[i * s]);
  node->kind = kind;
  *out = node;
  return 1;
}

// One or two slots of an explicitly given location, with the two-word rule of the type byte.
uint64_t explicit_slots(uint8_t type_byte) { return type_byte == OPND_T_LONG && long_is_two_word() ? 2 : 1; }

// type_byte carries the type in its upper nibble, and just that nibble is stored in the slots.
void fill_explicit_slots(darg *slots, uint64_t s, unsigned form, uint8_t type_byte, uint32_t number) {
  fill_explicit(&slots[0], form, type_byte >> 4, number);
  if (s == 2) fill_second(&slots[1], &slots[0]);
}

}  // namespace

// A template that is itself a second half counts as one slot; otherwise its pair would reach one
// number past the value.
bool dopt_two_slots(const darg *templ) {
  return dopt_register_like(darg_form(templ)) && darg_type(templ) == (OPND_T_LONG >> 4) &&
         !(templ->role & DARG_HIGH) && long_is_two_word();
}

int dopt_generate_merge_dagn(dagn **out, const darg *templ, uint64_t n_edges, DoptT *d) {
  return template_node(out, templ, n_edges, true, DAGN_K_MERGE, d);
}

int dopt_generate_phi_dagn(dagn **out, const darg *templ, uint64_t n_edges, DoptT *d) {
  return template_node(out, templ, n_edges, true, DAGN_K_PHI, d);
}

// The edge count is ignored: this node has destinations and no source groups.
int dopt_generate_amerge_dagn(dagn **out, const darg *templ, uint64_t, DoptT *d) {
  return template_node(out, templ, 0, false, DAGN_K_AMERGE, d);
}

int dopt_generate_aphi_dagn(dagn **out, const darg *templ, uint64_t, DoptT *d) {
  return template_node(out, templ, 0, false, DAGN_K_APHI, d);
}

int dopt_generate_merge_dagn_correctly(dagn **out, unsigned form, uint8_t type_byte, uint32_t number,
                                       uint64_t n_edges, DoptT *d) {
  const uint64_t s = explicit_slots(type_byte);
  // An argument slot's number is given as its second halfword alone.
  if ((form & 0xf) == DARG_F_ARG) number &= 0xffffu;
  dagn *node;
  if (!dopt_create_dagn(s, n_edges * s, 0, &node, d)) return 0;
  fill_explicit_slots(node->dst, s, form, type_byte, number);
  for (uint64_t i = 0; i < n_edges; i++) fill_explicit_slots(&node->src[i * s], s, form, type_byte, number);
  node->kind = DAGN_K_MERGE;
  *out = node;
  return 1;
}

// A definition without sources, so the local's value has a defining node although nothing in the
// graph computes it.
int dopt_generate_extdef_dagn(dagn **out, uint32_t local, uint8_t type_byte, DoptT *d) {
  const uint64_t s = explicit_slots(type_byte);
  dagn *node;
  if (!dopt_create_dagn(s, 0, 0, &node, d)) return 0;
  fill_explicit_slots(node->dst, s, DARG_F_REG, type_byte, local);
  node->kind = DAGN_K_EXTDEF;
  *out = node;
  return 1;
}

// The node reads and writes the same local, so it can stand both as a use of the earlier value and
// as the definition that later reads link to.
int dopt_generate_ehuse_dagn(dagn **out, uint32_t local, uint8_t type_byte, DoptT *d) {
  const uint64_t s = explicit_slots(type_byte);
  dagn *node;
  if (!dopt_create_dagn(s, s, 0, &node, d)) return 0;
  fill_explicit_slots(node->dst, s, DARG_F_REG, type_byte, local);
  fill_explicit_slots(node->src, s, DARG_F_REG, type_byte, local);
  node->kind = DAGN_K_EHUSE;
  *out = node;
  return 1;
}

// The node has no value slots, just a side-effect darg whose number has the DOPT_EFFECT_ALL bits
// set. The caller chooses the kind.
int dopt_generate_se_merge_dagn(uint16_t kind, dagn **out, DoptT *d) {
  dagn *node;
  if (!dopt_create_dagn(0, 0, 1, &node, d)) return 0;
  node->se->number |= DOPT_EFFECT_ALL;
  node->kind = kind;
  *out = node;
  return 1;
}

// Returns the first of the new numbers. With nlocals 10 a wide type gets 10 and 11 and the count
// becomes 12; another type gets 10 and the count becomes 11.
uint32_t dopt_alloc_local_variable(uint8_t type_byte, DoptT *d) {
  minfo *mi = d->minfo;
  const uint32_t local = mi->nlocals;
  const unsigned row = type_byte >> 4;
  const bool two = row < OPC_TYPE_ROWS && opc_table_type[row].wide;
  // The count only grows while the optimiser runs; locals are 16-bit register numbers.
  assert(mi->nlocals < 0xfffe && "the register count of the compilation overflows");
  // Below the asserted bound the sum still fits in 16 bits: from 0xfffd a wide type leads to
  // 0xffff.
  mi->nlocals = uint16_t(mi->nlocals + (two ? 2 : 1));
  return local;
}

// ---------------------------------------------------------------------------------------------
// Editing: links.

dagl *dopt_delete_dag_link(dagl *list, const darg *other, uint16_t kind, DoptT *d) {
  // Just this list is edited. The twin on the other end stays until the caller deletes it too, and
  // the caller must store the returned head, because the first record may be the one that goes.
  dagl **pp = &list;
  while (*pp && !((*pp)->other == other && (*pp)->kind == kind)) pp = &(*pp)->next;
  if (!*pp) return list;
  dagl *r = *pp;
  *pp = r->next;
  r->self = nullptr;
  r->other = nullptr;
  r->kind = 0;
  r->next = d->dagl_free;
  d->dagl_free = r;
  return list;
}

// Removes the first link of this kind from a to b, carried or not, together with the twin of the
// same id. If one half is not found, neither list is changed.
int dopt_disconnect_dag_link(darg *a, darg *b, uint16_t kind, DoptT *d) {
  dagl *r = find_dagl(a->out, b, kind);
  const dagl *twin = b->in;
  while (r && twin && !(twin->id == r->id && twin != r)) twin = twin->next;
  const bool both = r && twin;
  assert(both && "a dag-link pair with one record missing");
  if (both) drop_pair_of(a, r, true, d);
  return 1;
}

// Takes def out of its chain of output links. Each predecessor is joined to each later definition
// with its own link kind, carried when either step was carried: x to def carried and def to y
// uncarried give x to y carried. Outgoing links of other kinds stay, except those of def to
// itself.
int dopt_shorten_dag_link(darg *def, DoptT *d) {
  for (;;) {
    // The search starts again from the head each time, because the previous round has unlinked a
    // record.
    dagl *l = def->out;
    while (l && !(l->kind == DAGL_K_OUTPUT && l->other != def)) l = l->next;
    if (!l) break;
    darg *later = l->other;
    const uint16_t lflag = l->flags & DAGL_CARRIED;
    // def->in can be walked while links are added: later is never def, so the new records go to
    // other lists.
    for (dagl *i = def->in; i; i = i->next) {
      if (i->other == def) continue;
      if (!dopt_connect_dag_link(i->other, later, i->kind, (i->flags | lflag) & DAGL_CARRIED, d)) return 0;
    }
    drop_pair_of(def, l, true, d);
  }
  while (def->in) drop_pair_of(def, def->in, false, d);
  return 1;
}

// An unknown id leaves the list unchanged. The record is unlinked but goes on no free list, unlike
// dag links.
pdgl *dopt_delete_pdg_link(pdgl *list, const pdgn *, uint64_t id) {
  pdgl **pp = &list;
  while (*pp && (*pp)->id != id) pp = &(*pp)->next;
  if (*pp) *pp = (*pp)->next;
  return list;
}

int dopt_disconnect_cfg_link(pdgn *from, pdgn *to, uint64_t id) {
  auto has = [id](const pdgl *list) {
    for (; list; list = list->next)
      if (list->id == id) return true;
    return false;
  };
  // Both halves are looked for before either is removed, so an edge is not left known to one end
  // alone.
  const bool both = has(from->cfg_succ) && has(to->cfg_pred);
  assert(both && "a control-flow pair with one record missing");
  if (!both) return 1;
  from->cfg_succ = dopt_delete_pdg_link(from->cfg_succ, to, id);
  to->cfg_pred = dopt_delete_pdg_link(to->cfg_pred, from, id);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Editing: dargs and dag nodes.

int dopt_remove_darg(darg *a, DoptT *d) {
  switch (darg_role(a)) {
    case 1:
    case 4:
      // Roles 1 and 4 lose their links without their neighbours being joined. A form that is not
      // register-like is passed over.
      if (dopt_register_like(darg_form(a))) drop_all_links(a, d);
      return 1;
    case 2:
    case 3:
      // The ordering through the darg is kept: each predecessor joins each ordering successor.
      for (dagl *o = a->out; o; o = o->next) {
        // Value links carry no ordering to preserve, and self links would join the darg being
        // removed. Skipping the latter also keeps new records off the two lists being walked.
        if (o->kind == DAGL_K_VALUE || o->other == a) continue;
        for (dagl *i = a->in; i; i = i->next) {
          if (i->other == a) continue;
          // The joined path crosses an iteration if either step does. The test that follows keeps
          // a second removal from piling up equal links.
          const int flag = ((i->flags | o->flags) & DAGL_CARRIED) ? 1 : 0;
          if (dopt_is_connected_dag_link(i->other, o->other, i->kind, flag, d)) continue;
          if (!dopt_connect_dag_link(i->other, o->other, i->kind, flag, d)) return 0;
        }
      }
      // The links go last, since the joining above reads them.
      drop_all_links(a, d);
      return 1;
    default:
      return 1;
  }
}

int dopt_remove_dagn(dagn *node, DoptT *d) {
  for (uint64_t i = 0; i < node->n_src; i++)
    if (!dopt_remove_darg(&node->src[i], d)) return 0;
  for (uint64_t i = 0; i < node->n_dst; i++)
    if (!dopt_remove_darg(&node->dst[i], d)) return 0;
  if (node->se && !dopt_remove_darg(node->se, d)) return 0;
  // The node keeps its place in its pdg node's table. It is marked and emptied there, and closes
  // counts the mark as part of the closing group.
  node->kind = DAGN_K_REMOVED;
  node->se = nullptr;
  node->n_dst = node->n_src = 0;
  node->dst = node->src = nullptr;
  return 1;
}

// Moves the links one at a time until from has none. A self link of from ends on to: the first
// loop turns it into from to to, the second into to to to. The two dargs must differ, or the first
// loop would re-add what it removes and never end.
int dopt_migrate_darg(darg *from, darg *to, DoptT *d) {
  while (dagl *r = from->in) {
    // The fields are read before the drop, which clears the record and frees it; the connect below
    // may take the same record again.
    darg *o = r->other;
    const uint16_t k = r->kind;
    const int flag = r->flags & DAGL_CARRIED;
    drop_pair_of(from, r, false, d);
    if (!dopt_connect_dag_link(o, to, k, flag, d)) return 0;
  }
  while (dagl *r = from->out) {
    darg *o = r->other;
    const uint16_t k = r->kind;
    const int flag = r->flags & DAGL_CARRIED;
    drop_pair_of(from, r, true, d);
    if (!dopt_connect_dag_link(to, o, k, flag, d)) return 0;
  }
  return 1;
}

// The links of s are doubled for t and s keeps its own. The role of t is not changed. Operands
// that are not register-like need the location alone.
int dopt_copy_source_darg(const darg *s, darg *t, DoptT *d) {
  t->kind = uint16_t((t->kind & ~(DARG_FORM_MASK | DARG_TYPE_MASK)) | (s->kind & (DARG_FORM_MASK | DARG_TYPE_MASK)));
  t->number = s->number;
  if (!dopt_register_like(darg_form(s))) return 1;
  for (const dagl *i = s->in; i; i = i->next)
    if (!dopt_connect_dag_link(i->other, t, i->kind, i->flags & DAGL_CARRIED, d)) return 0;
  for (const dagl *o = s->out; o; o = o->next)
    if (!dopt_connect_dag_link(t, o->other, o->kind, o->flags & DAGL_CARRIED, d)) return 0;
  return 1;
}

// The new node takes the old one's slot, so the table's length and order stay. Ordering through
// the old node is bridged as in dopt_remove_darg, but value links are not carried over; the new
// node needs its own.
int dopt_replace_dagn_in_pdgn(dagn *old_node, dagn *new_node, pdgn *p, DoptT *d) {
  for (uint64_t i = 0; i < old_node->n_src; i++)
    if (!dopt_remove_darg(&old_node->src[i], d)) return 0;
  for (uint64_t i = 0; i < old_node->n_dst; i++)
    if (!dopt_remove_darg(&old_node->dst[i], d)) return 0;
  if (old_node->se && !dopt_remove_darg(old_node->se, d)) return 0;
  for (uint64_t i = 0; i < p->n_dagn; i++)
    if (p->dagn[i] && p->dagn[i]->id == old_node->id) {
      p->dagn[i] = new_node;
      new_node->pdgn = p;
      return 1;
    }
  assert(!"the node to replace is not in the table");
  return 1;
}

int dopt_create_move_dagn(const darg *dst_templ, const darg *src_templ, dagn **out, DoptT *d) {
  // The destination alone decides the number of slots, so the source must be a value of the same
  // width.
  const uint64_t s = dopt_two_slots(dst_templ) ? 2 : 1;
  dagn *node;
  if (!dopt_create_quad_dagn(s, s, 0, &node, d)) return 0;
  auto typed = [](darg *t, const darg *templ) {
    const bool high = templ->role & DARG_HIGH;
    // A template for a second half is typed 1 whatever type it names, and the move operation below
    // is chosen by the same rule, so that the two agree.
    fill_explicit(t, darg_form(templ), high ? 1 : darg_type(templ), templ->number);
    t->role |= templ->role & DARG_HIGH;
  };
  typed(&node->dst[0], dst_templ);
  typed(&node->src[0], src_templ);
  if (s == 2) {
    fill_second(&node->dst[1], &node->dst[0]);
    fill_second(&node->src[1], &node->src[0]);
  }
  const unsigned row = (dst_templ->role & DARG_HIGH) ? 1 : darg_type(dst_templ);
  (*node->quad)->word0 = row < OPC_TYPE_ROWS ? opc_table_type[row].move : 0;
  *out = node;
  return 1;
}

// The copy has the same locations but a new id, no links and no pdg node; connecting and placing
// it is up to the caller.
int dopt_duplicate_dagn(const dagn *node, dagn **out, DoptT *d) {
  dagn *copy;
  if (!dopt_create_dagn(node->n_dst, node->n_src, node->se != nullptr, &copy, d)) return 0;
  auto same = [](darg *t, const darg *s) {
    t->kind = s->kind;
    t->role = s->role;
    t->number = s->number;
  };
  for (uint64_t i = 0; i < node->n_dst; i++) same(&copy->dst[i], &node->dst[i]);
  for (uint64_t i = 0; i < node->n_src; i++) same(&copy->src[i], &node->src[i]);
  if (node->se) copy->se->number = node->se->number;
  if (node->quad && *node->quad) {
    auto *c = static_cast<cattr *>(dopt_alloc_quad(d, sizeof(cattr)));
    if (!c) return 0;
    auto **cell = static_cast<cattr **>(dopt_alloc_quad(d, sizeof(cattr *)));
    if (!cell) return 0;
    // The copy gets its own instruction record, so editing one node's operation or flags leaves
    // the other's alone.
    memcpy(c, *node->quad, sizeof *c);
    *cell = c;
    copy->quad = cell;
  }
  copy->kind = node->kind;
  *out = copy;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Editing: placement.

namespace {

// Tells whether a node belongs to the group at the end of a table. Removed nodes and no-operations
// count as well; otherwise one lying behind a jump would stop the backward scan before the jump is
// reached.
bool closes(const dagn *x) {
  if (x->kind == DAGN_K_AMERGE || x->kind == DAGN_K_REMOVED || x->kind == DAGN_K_SE_END) return true;
  if (!x->quad || !*x->quad) return false;
  const cattr *c = *x->quad;
  if (x->kind == DAGN_K_QUAD && dopt_is_control_transfer(c)) return true;
  if (cattr_opcode(c) == OPC_OTHERS && cattr_kind(c) == OTHERS_NOP) return true;
  return (c->oflags & OF_REMOVED) != 0;
}

uint64_t chain_length(const dagn *chain) {
  uint64_t n = 0;
  for (; chain; chain = chain->next) n++;
  return n;
}

}  // namespace

// Growth leaves 16 spare entries: a request for 20 gives a capacity of 36. The table moves then,
// so pointers into the old one go stale.
int dopt_require_dagn_table_pdgn(pdgn *p, uint64_t count, DoptT *d) {
  if (count <= p->dagn_cap) return 1;
  auto **table = static_cast<dagn **>(dopt_alloc_perm(d, (count + 16) * sizeof(dagn *)));
  if (!table) return 0;
  if (p->n_dagn) memcpy(table, p->dagn, p->n_dagn * sizeof(dagn *));
  p->dagn = table;
  p->dagn_cap = count + 16;
  return 1;
}

// For the kinds add, jump, removed, amerge the result is 1, the index of the jump. With no closing
// node it is n_dagn, which makes an insertion an append.
uint64_t dopt_closing_group_start(const pdgn *p) {
  uint64_t i = p->n_dagn;
  while (i > 0 && closes(p->dagn[i - 1])) i--;
  return i;
}

// The last merge or SE_HEAD anywhere in the table counts, not just a leading run: merge, x,
// SE_HEAD, y gives 3. It is 0 when there is neither.
uint64_t dopt_opening_group_end(const pdgn *p) {
  uint64_t end = 0;
  for (uint64_t i = 0; i < p->n_dagn; i++)
    if (p->dagn[i]->kind == DAGN_K_MERGE || p->dagn[i]->kind == DAGN_K_SE_HEAD) end = i + 1;
  return end;
}

int dopt_insert_dagn_into_pdgn(dagn *chain, uint32_t position, pdgn *p, DoptT *d) {
  const uint64_t m = chain_length(chain);
  if (m == 0) return 1;
  if (!dopt_require_dagn_table_pdgn(p, p->n_dagn + m, d)) return 0;
  // A position past the end appends. The table has already grown here, so p->dagn is the final
  // one.
  uint64_t at = position < p->n_dagn ? position : p->n_dagn;
  // The ranges may overlap, hence memmove. With 5 nodes, a chain of 2 and position 3, entries 3
  // and 4 move to 5 and 6.
  memmove(&p->dagn[at + m], &p->dagn[at], (p->n_dagn - at) * sizeof(dagn *));
  for (dagn *x = chain; x; x = x->next) {
    p->dagn[at++] = x;
    x->pdgn = p;
  }
  p->n_dagn += m;
  return 1;
}

int dopt_insert_dagn_backward_into_pdgn(dagn *chain, pdgn *p, DoptT *d) {
  return dopt_insert_dagn_into_pdgn(chain, uint32_t(dopt_closing_group_start(p)), p, d);
}

int dopt_insert_dagn_forward_into_pdgn(dagn *chain, pdgn *p, DoptT *d) {
  return dopt_insert_dagn_into_pdgn(chain, uint32_t(dopt_opening_group_end(p)), p, d);
}

// Places each node of the chain in the lowest block, by dominance, among those holding the nodes
// it depends on. Placing a node sets its pdgn, so a chain must list definers before users: a
// predecessor not yet placed is ignored.
int dopt_insert_dagn_into_lcd_pdgn(dagn *chain, DoptT *d) {
  while (chain) {
    dagn *node = chain;
    chain = node->next;
    pdgn *c = nullptr;
    auto consider = [&](const darg *a) {
      for (const dagl *l = a->in; l; l = l->next) {
        pdgn *p = l->other->dagn->pdgn;
        if (!p) continue;
        if (!c) c = p;
        else if (p != c && d->dom && dopt_bit_test(d->dom[p->id], c->id)) c = p;
      }
    };
    for (uint64_t i = 0; i < node->n_src; i++)
      if (dopt_register_like(darg_form(&node->src[i]))) consider(&node->src[i]);
    for (uint64_t i = 0; i < node->n_dst; i++) consider(&node->dst[i]);
    if (node->se) consider(node->se);
    // Without a placed predecessor the node goes to the block with id 1, or failing that to the
    // last one in the order.
    if (!c) {
      for (uint64_t i = 0; i < d->n_rpo && !c; i++)
        if (d->rpo[i]->block && d->rpo[i]->block->id == 1) c = d->rpo[i];
      if (!c && d->n_rpo) c = d->rpo[d->n_rpo - 1];
    }
    // The node is cut from the chain first, as the insertion would otherwise place everything
    // behind it in the same block.
    node->next = nullptr;
    if (!c) continue;
    if (!dopt_insert_dagn_backward_into_pdgn(node, c, d)) return 0;
    c->flags |= PDGN_REORDER;
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Editing: pdg nodes.

namespace {

// A block record for a node the optimiser makes: zeroed, no try region, no inlined method, the
// method block of the block it comes from (the compiled method's when none).
bbattr *fresh_block(DoptT *d, const bbattr *from) {
  auto *b = static_cast<bbattr *>(dopt_alloc_quad(d, sizeof(bbattr)));
  if (!b) return nullptr;
  b->try_region = -1;
  b->inline_index = -1;
  b->frame_supplement = -2;
  b->mb = from && from->mb ? from->mb : d->minfo->mb;
  return b;
}

}  // namespace

// The node comes with a block record but without edges or dag nodes, and is not entered in d->rpo.
int dopt_create_pdgn(pdgn **out, DoptT *d) {
  pdgn *p = new_record<pdgn>(d);
  if (!p) return 0;
  bbattr *b = fresh_block(d, nullptr);
  if (!b) return 0;
  p->id = d->next_pdgn_id++;
  p->block = b;
  *out = p;
  return 1;
}

pdgn *dopt_concat_pdg_node(pdgn *list, pdgn *node) { return dopt_list_append(list, node); }

// Copies the block attributes alone, not the edges or the dag nodes.
int dopt_duplicate_pdgn(const pdgn *node, pdgn **out, DoptT *d) {
  pdgn *p;
  if (!dopt_create_pdgn(&p, d)) return 0;
  dopt_copy_attribute_pdgn(node, p);
  if (node->block && node->block->mb) p->block->mb = node->block->mb;
  *out = p;
  return 1;
}

// Overwrites the target's flags, whereas dopt_inherit_region_attribute_pdgn adds a chosen few to
// what is there.
void dopt_copy_attribute_pdgn(const pdgn *from, pdgn *to) {
  if (!from->block || !to->block) return;
  to->block->flags = from->block->flags;
  to->block->flags2 = from->block->flags2;
  to->block->try_region = from->block->try_region;
}

void dopt_inherit_region_attribute_pdgn(const pdgn *from, pdgn *to) {
  if (!from->block || !to->block) return;
  to->block->try_region = from->block->try_region;
  // Just the marks that hold for a whole region pass on. Copying a mark such as BB_HANDLER_ENTRY
  // would make the new node look like a handler's entry.
  to->block->flags |= from->block->flags & (BB_IN_TRY | BB_FROM_HANDLER);
  to->block->flags2 |= from->block->flags2 & BB2_RARE;
}

int dopt_insert_pad_pdgn(pdgn *from, pdgn *to, uint64_t link_id, pdgn **out, DoptT *d) {
  const pdgl *s = from->cfg_succ;
  while (s && s->id != link_id) s = s->next;
  const pdgl *t = to->cfg_pred;
  while (t && t->id != link_id) t = t->next;
  assert(s && t && "the edge to split is not a control-flow pair");
  if (!s || !t) return 0;
  // The new edges keep the old slots at both ends. Splitting an edge from successor 1 to
  // predecessor 2 gives from to pad with (1, 0) and pad to target with (0, 2), so source groups
  // counted by predecessor still fit.
  const uint64_t succ_index = s->succ_index, pred_index = t->pred_index;
  const int back = s->flags & PDGL_BACK;
  dopt_disconnect_cfg_link(from, to, link_id);
  pdgn *pad = new_record<pdgn>(d);
  if (!pad) return 0;
  pad->id = d->next_pdgn_id++;
  if (!dopt_connect_cfg_link(from, pad, succ_index, 0, 0, d)) return 0;
  // The back mark goes to the second half, the one that enters the old target; the edge into the
  // pad is a forward one.
  if (!dopt_connect_cfg_link(pad, to, 0, pred_index, back, d)) return 0;
  if (!(pad->block = fresh_block(d, from->block))) return 0;
  dopt_inherit_region_attribute_pdgn(from, pad);
  *out = pad;
  return 1;
}
