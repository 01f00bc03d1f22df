// Test tools for the DAG optimiser's dependence graph (dopt_graph.h).
#include "support/dopt_graph.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "bbattr.h"
#include "dopt/dopt_quad2dag.h"
#include "minfo.h"

// Opens the context, clears it, and then takes the region from the minfo. A failed open returns at
// once, so neither later step touches a context that did not open. The region setter's nonzero
// result becomes true.
bool dg_init(DoptT *d, minfo *mi) {
  if (!dopt_open_context(d, mi)) return false;
  clear_dopt(d);
  return dopt_set_region_from_minfo(d, mi) != 0;
}

namespace {

// The nodes of each context's control-flow graph as dopt_generate_cfg made them, so that nodes
// the traversal cuts off still show.
std::map<const DoptT *, std::vector<pdgn *>> &made_nodes() {
  // Keyed by the context's address, so dg_free has to erase the entry. Otherwise a later context
  // at the same address would inherit pointers to the old one's nodes, and dg_nodes would follow
  // them.
  static std::map<const DoptT *, std::vector<pdgn *>> m;
  return m;
}

}  // namespace

// Drops the recorded nodes as well as the context's own storage, so dg_nodes must not be called
// for this context afterwards.
void dg_free(DoptT *d) {
  made_nodes().erase(d);
  dopt_free_temp(d);
  dopt_free_perm(d);
  dopt_free_eter(d);
}

// Runs the control phases through the jit_dopt_phases table and returns 1 when they all succeed.
// It returns 0 at the first phase that reports zero, and the phases after that one do not run.
// dg_init must have prepared the context first.
int dg_build_control(DoptT *d) {
  const DoptPhases &p = jit_dopt_phases;
  if (!p.dopt_generate_cfg(d)) return 0;
  // The snapshot belongs exactly here: the links exist once the graph is generated, while the
  // traversal that can cut nodes off has not run yet. Taken after the next phase, it could miss
  // those nodes.
  made_nodes()[d] = dg_nodes(d);
  // The && chain fixes the order as well as the early stop. Both traversal orders are generated a
  // second time, the forward one after the intervals are built and the reverse one after the nodes
  // are sorted within them, so the dumps show the second result of each.
  return p.dopt_generate_cfgn_rpo(d) && p.dopt_generate_rcfgn_rpo(d) &&
         p.dopt_generate_fwd_reach_table(d) && p.dopt_generate_bwd_reach_table(d) &&
         p.dopt_generate_dom_table(d) && p.dopt_generate_pdom_table(d) && p.dopt_generate_cdg(d) &&
         p.dopt_generate_interval(d) && p.dopt_generate_cfgn_rpo(d) && p.dopt_check_special_loop(d) &&
         p.dopt_sort_pdgn_in_itvl(d) && p.dopt_generate_rcfgn_rpo(d) && p.dopt_generate_fwd_itvl_list(d) &&
         p.dopt_generate_bwd_itvl_list(d) && p.dopt_generate_df_domain(d) && p.dopt_generate_pdf_domain(d);
}

namespace {

// The link lists of a node, each with its opposite list (where a pair's twin lies) and a name.
struct ListSpec {
  const char *name;
  // Pointers to members let one loop walk whichever list a row names, as p->*list.
  pdgl *pdgn::*list;
  pdgl *pdgn::*opposite;
};
// Each relation has a row for both directions. dg_check therefore looks for a twin starting from
// either end and catches a link that exists on one side alone, and dg_nodes can follow edges
// backwards. Row order is also the order of the link lines in a dump.
const ListSpec kPairLists[] = {
    {"succ", &pdgn::cfg_succ, &pdgn::cfg_pred},  {"pred", &pdgn::cfg_pred, &pdgn::cfg_succ},
    {"subr", &pdgn::subr_succ, &pdgn::subr_pred}, {"subr_pred", &pdgn::subr_pred, &pdgn::subr_succ},
    {"excp", &pdgn::excp_succ, &pdgn::excp_pred}, {"excp_pred", &pdgn::excp_pred, &pdgn::excp_succ},
    {"tp", &pdgn::tp_succ, &pdgn::tp_pred},       {"tp_pred", &pdgn::tp_pred, &pdgn::tp_succ},
    {"cdg", &pdgn::cdg_succ, &pdgn::cdg_pred},    {"cdg_pred", &pdgn::cdg_pred, &pdgn::cdg_succ},
};

std::string name(const pdgn *p) { return p ? "N" + std::to_string(p->id) : "-"; }
std::string name(const itvl *v) { return v ? "I" + std::to_string(v->id) : "-"; }

// Each name brings its own leading space, so callers append the result directly to a label. An
// empty or null array gives " -", which keeps an empty list visible in the dump.
std::string nodes_text(pdgn *const *a, uint64_t n) {
  if (!n || !a) return " -";
  std::string s;
  for (uint64_t i = 0; i < n; i++) s += " " + name(a[i]);
  return s;
}

// Joins the names of the set bits in table order, for example "HEADER|LATCH". Bits without a table
// entry add nothing, so "0" means that no listed bit is set.
std::string flag_names(uint16_t f) {
  static const std::pair<uint16_t, const char *> kNames[] = {
      {PDGN_HEADER, "HEADER"}, {PDGN_ENTRY, "ENTRY"},   {PDGN_LATCH, "LATCH"},     {PDGN_EXIT, "EXIT"},
      {PDGN_CALL, "CALL"},     {PDGN_JSR, "JSR"},       {PDGN_HEAVY, "HEAVY"},     {PDGN_GUARDED, "GUARDED"},
      {PDGN_REORDER, "REORDER"}, {PDGN_KILLS_LOOP_REG, "KILLS"}, {PDGN_CONTENT_400, "C400"}};
  std::string s;
  for (auto &kv : kNames)
    if (f & kv.first) s += (s.empty() ? "" : "|") + std::string(kv.second);
  return s.empty() ? "0" : s;
}

// Prints a node and then its children in parentheses, in link order. A root N0 with children N1
// and N3, where N1 has the child N2, gives "N0(N1(N2) N3)". The recursion has no visited set, so
// the child lists must form a tree; a cycle would not end.
void tree(std::string &out, const pdgn *p, pdgl *pdgn::*children) {
  out += name(p);
  if (!(p->*children)) return;
  out += "(";
  bool first = true;
  for (const pdgl *r = p->*children; r; r = r->next) {
    if (!first) out += " ";
    first = false;
    tree(out, r->other, children);
  }
  out += ")";
}

std::string hex(uint64_t v) {
  char b[24];
  snprintf(b, sizeof b, "0x%llx", (unsigned long long)v);
  return b;
}

}  // namespace

// Computes the closure of the nodes reachable from the context: it seeds a worklist with the
// entry, the exit, the snapshot, both orders and the interval members, then follows the links of
// each node it takes off. It works at any stage after the graph is generated, provided the counts
// in the context match their arrays.
std::vector<pdgn *> dg_nodes(const DoptT *d) {
  std::set<pdgn *> seen;
  std::vector<pdgn *> work;
  auto add = [&](pdgn *p) {
    // A node is queued only when the set did not hold it yet, so cycles in the graph end and null
    // links are ignored.
    if (p && seen.insert(p).second) work.push_back(p);
  };
  add(d->entry);
  add(d->exit);
  // find is used instead of operator[] so that reading a context without a snapshot does not
  // create an entry for it.
  auto made = made_nodes().find(d);
  if (made != made_nodes().end())
    for (pdgn *p : made->second) add(p);
  for (uint64_t i = 0; i < d->n_rpo; i++) add(d->rpo[i]);
  for (uint64_t i = 0; i < d->n_rrpo; i++) add(d->rrpo[i]);
  for (uint64_t i = 0; i < d->n_itvl; i++)
    for (uint64_t k = 0; k < d->itvls[i]->n_members; k++) add(d->itvls[i]->members[k]);
  while (!work.empty()) {
    pdgn *p = work.back();
    work.pop_back();
    for (const ListSpec &l : kPairLists)
      for (const pdgl *r = p->*l.list; r; r = r->next) add(r->other);
    for (const pdgl *r = p->dom_children; r; r = r->next) add(r->other);
    for (const pdgl *r = p->pdom_children; r; r = r->next) add(r->other);
    // The immediate dominators are followed upwards too, so a node named as a parent but missing
    // from the child lists still turns up.
    add(p->idom);
    add(p->ipdom);
  }
  std::vector<pdgn *> v(seen.begin(), seen.end());
  // The set is ordered by address, which changes from run to run. Sorting by id makes the dumps
  // comparable.
  std::sort(v.begin(), v.end(), [](const pdgn *a, const pdgn *b) { return a->id < b->id; });
  return v;
}

// Returns the block node with the lowest id for this block id, or null when there is none. The
// kind test leaves out other nodes that carry a block record. Each call rebuilds the whole node
// list, so it is slow inside loops.
pdgn *dg_node_of_block(const DoptT *d, uint32_t block_id) {
  for (pdgn *p : dg_nodes(d))
    if (p->block && p->kind == PDGN_K_BLOCK && p->block->id == block_id) return p;
  return nullptr;
}

std::string dg_dump(const DoptT *d) {
  std::string out;
  const std::vector<pdgn *> nodes = dg_nodes(d);
  // The number after "nodes" is the context's id counter, not the length of the list below it, so
  // the two can differ.
  out += "nodes " + std::to_string(d->next_pdgn_id) + " entry " + name(d->entry) + " exit " + name(d->exit) + "\n";
  for (const pdgn *p : nodes) {
    out += name(p);
    if (p->kind == PDGN_K_ENTRY) out += " entry";
    else if (p->kind == PDGN_K_EXIT) out += " exit";
    else if (p->kind == PDGN_K_BLOCK) out += " B" + std::to_string(p->block->id);
    else out += " new";
    out += " flags=" + flag_names(p->flags) + " opt=" + std::to_string(p->opt);
    if (p->itvl) out += " itvl=" + name(p->itvl);
    out += "\n";
    for (const ListSpec &l : kPairLists) {
      const bool incoming = l.list == &pdgn::cfg_pred || l.list == &pdgn::subr_pred ||
                            l.list == &pdgn::excp_pred || l.list == &pdgn::tp_pred || l.list == &pdgn::cdg_pred;
      if (l.list == &pdgn::cdg_pred) continue;  // the succ side shows every dependence
      // A control-flow line reads like "  succ #3 ->N4 k0 s1 p0 back": link id, far node, kind,
      // successor position, predecessor position and marks. For control dependences the successor
      // index is printed as the label, and the other relations show just the id and the far node.
      for (const pdgl *r = p->*l.list; r; r = r->next) {
        out += "  " + std::string(l.name) + " #" + std::to_string(r->id) + (incoming ? " <-" : " ->") + name(r->other);
        if (l.list == &pdgn::cdg_succ) {
          out += " label " + std::to_string(r->succ_index);
          if (r->flags & PDGL_CARRIED) out += " carried";
        } else if (l.list == &pdgn::cfg_succ || l.list == &pdgn::cfg_pred) {
          out += " k" + std::to_string(r->kind) + " s" + std::to_string(r->succ_index) + " p" +
                 std::to_string(r->pred_index);
          if (r->flags & PDGL_BACK) out += " back";
          if (r->ext_block) out += " ext=B" + std::to_string(r->ext_block->id);
        }
        out += "\n";
      }
    }
    // One of the two may be missing, as for the root of a tree, and then prints as "-".
    if (p->idom || p->ipdom) out += "  idom " + name(p->idom) + " ipdom " + name(p->ipdom) + "\n";
    for (const pdgn_handler *h = p->handlers; h; h = h->next) out += "  handler " + std::to_string(h->index) + "\n";
    if (p->jsr_rec) out += "  jsr " + std::to_string(p->jsr_index) + "\n";
    if (p->block && (p->block->flags2 & BB2_XFER_BLOCK))
      out += "  tp " + std::to_string(p->tp_index) + (p->tp_rec ? " record" : "") + "\n";
  }
  out += "rpo" + nodes_text(d->rpo, d->n_rpo) + "\n";
  out += "rrpo" + nodes_text(d->rrpo, d->n_rrpo) + "\n";
  out += "back edges " + std::to_string(d->n_back_edges) + "\n";
  // The tree printer dereferences its root, so a context without an entry gets no "dom" line; the
  // same holds for the exit and "pdom".
  if (d->entry) {
    out += "dom ";
    tree(out, d->entry, &pdgn::dom_children);
    out += "\n";
  }
  if (d->exit) {
    out += "pdom ";
    tree(out, d->exit, &pdgn::pdom_children);
    out += "\n";
  }
  for (uint64_t i = 0; i < d->n_itvl; i++) {
    const itvl *v = d->itvls[i];
    out += name(v) + " header " + name(v->header) + " level " + std::to_string(v->level) + " flags=" +
           hex(v->flags) + " opt=" + std::to_string(v->opt) + " parent " + name(v->parent) + "\n";
    std::string inners;
    for (uint64_t k = 0; k < v->n_inner; k++) inners += " " + name(v->inners[k]);
    out += "  members" + nodes_text(v->members, v->n_members) + " entries" + nodes_text(v->entries, v->n_entry) +
           " latches" + nodes_text(v->latches, v->n_latch) + " exits" + nodes_text(v->exits, v->n_exit) +
           " inners" + (inners.empty() ? " -" : inners) + "\n";
    out += "  dom_anchor " + name(v->dom_anchor) + " df" + nodes_text(v->df_domain, v->n_df) + " pdom_anchor " +
           name(v->pdom_anchor) + " pdf" + nodes_text(v->pdf_domain, v->n_pdf) + "\n";
  }
  auto list = [&](const char *what, itvl **a, uint64_t n) {
    out += what;
    if (!n) out += " -";
    for (uint64_t i = 0; i < n; i++) out += " " + name(a[i]);
    out += "\n";
  };
  list("fwd_itvl", d->fwd_itvl, d->n_fwd_itvl);
  list("bwd_itvl", d->bwd_itvl, d->n_bwd_itvl);
  return out;
}

// Returns one line per broken rule, and an empty string when the graph passes. It does not stop at
// the first fault, so one run shows them together.
std::string dg_check(const DoptT *d) {
  std::string out;
  auto fault = [&](const pdgn *p, const std::string &what) { out += name(p) + ": " + what + "\n"; };
  const minfo *mi = d->minfo;
  const std::vector<pdgn *> nodes = dg_nodes(d);
  for (const pdgn *p : nodes) {
    for (const ListSpec &l : kPairLists)
      for (const pdgl *r = p->*l.list; r; r = r->next) {
        if (r->self != p) fault(p, std::string(l.name) + " #" + std::to_string(r->id) + " has self " + name(r->self));
        // A twin has the same id, lies on the opposite list of the far node and points back here.
        // Matching on the id matters because two nodes may be joined by several parallel links.
        const pdgl *t = r->other ? r->other->*l.opposite : nullptr;
        while (t && !(t->id == r->id && t->other == p)) t = t->next;
        if (!t) {
          fault(p, std::string(l.name) + " #" + std::to_string(r->id) + " has no twin on " + name(r->other));
          continue;
        }
        // The two halves of a pair store their own copies of these fields, so a phase that changes
        // one half must change the other.
        if (t->kind != r->kind || t->succ_index != r->succ_index || t->pred_index != r->pred_index ||
            t->flags != r->flags || t->ext_block != r->ext_block)
          fault(p, std::string(l.name) + " #" + std::to_string(r->id) + " differs from its twin");
      }
    // Successor positions against the block's array.
    uint64_t j = 0;
    for (const pdgl *r = p->cfg_succ; r; r = r->next) {
      const pdgn *t = r->other;
      // Entry links are numbered over those successors of block 0 that have a node. With
      // successors 3, -5 and 7 and no node for block 5, position 0 must lead to B3 and position 1
      // to B7.
      if (p->kind == PDGN_K_ENTRY) {
        const bbattr *eb = mi->bbattr[0];
        uint64_t seen = 0, want = ~uint64_t(0);
        for (uint64_t k = 0; k < eb->n_succ; k++) {
          // A successor entry may be negative; its magnitude is the block id.
          const uint32_t id = uint32_t(eb->succ[k] < 0 ? -eb->succ[k] : eb->succ[k]);
          if (!dg_node_of_block(d, id)) continue;
          // Post-increment compares the position among the kept successors, so skipped ones do not
          // use up a number. If no position matches, want keeps its all-ones start value and the
          // target test reports the link.
          if (seen++ == r->succ_index) want = id;
        }
        if (r->ext_block != eb) fault(p, "entry link #" + std::to_string(r->id) + " without the entry block");
        if (!t->block || t->kind != PDGN_K_BLOCK || t->block->id != want)
          fault(p, "entry link #" + std::to_string(r->id) + " is not entry successor " + std::to_string(r->succ_index));
        // j counts the entry links in list order, so their positions must run 0, 1, 2 without
        // gaps.
        if (r->succ_index != j++) fault(p, "entry links out of order");
        continue;
      }
      // Links that touch a node made by the optimiser have no direct counterpart in the block's
      // successor array, so they are passed over.
      if (p->kind != PDGN_K_BLOCK || (t->kind != PDGN_K_BLOCK && t->kind != PDGN_K_EXIT)) continue;
      const bbattr *b = p->block;
      // This bound must be tested before the array is read below.
      if (r->succ_index >= b->n_succ) {
        fault(p, "succ #" + std::to_string(r->id) + " position " + std::to_string(r->succ_index) + " past the array");
        continue;
      }
      const int32_t s = b->succ[r->succ_index];
      const uint32_t named = uint32_t(s < 0 ? -s : s);
      // The exit node stands for several blocks outside the region, so the link's ext_block tells
      // which one is meant. Without it the target becomes ~0u, which shows up as a mismatch.
      const uint32_t target = t->kind == PDGN_K_EXIT ? (r->ext_block ? r->ext_block->id : ~0u) : t->block->id;
      if (named != target)
        fault(p, "succ #" + std::to_string(r->id) + " position " + std::to_string(r->succ_index) + " names B" +
                     std::to_string(named));
    }
    // Predecessor positions count the edges into each target block: into the exit node, into each
    // far-end block apart.
    std::set<std::pair<const bbattr *, uint64_t>> positions;
    for (const pdgl *r = p->cfg_pred; r; r = r->next) {
      const bbattr *target = p->kind == PDGN_K_EXIT ? r->ext_block : nullptr;
      // For nodes other than the exit the first half of the key is null, so the position alone
      // must be unique. At the exit, position 0 into B7 and position 0 into B9 may coexist, but
      // position 0 into B7 twice is a fault.
      if (!positions.insert({target, r->pred_index}).second)
        fault(p, "pred_index " + std::to_string(r->pred_index) + " twice");
    }
    // Child links keep the parent in self and the child in other, and the child's own idom must
    // agree with the list it hangs on.
    for (const pdgl *r = p->dom_children; r; r = r->next)
      if (r->other->idom != p || r->self != p) fault(p, "dominator child " + name(r->other) + " names another idom");
    for (const pdgl *r = p->pdom_children; r; r = r->next)
      if (r->other->ipdom != p || r->self != p) fault(p, "post-dominator child " + name(r->other) + " names another ipdom");
    // Block records the optimiser made.
    const bool made = p->block && (p->kind == PDGN_K_EDIT || p->cloned_from);
    if (made) {
      const bbattr *b = p->block;
      if (b->inline_index != -1) fault(p, "inline_index " + std::to_string(b->inline_index));
      if (b->frame_supplement != -2) fault(p, "frame_supplement " + std::to_string(b->frame_supplement));
      // The expected method block depends on how the node arose. A clone takes that of its source
      // block. A node without dag nodes that has exactly one predecessor and one successor takes
      // its predecessor's, if that has a block. Anything else keeps the method's own.
      const MethodBlock *want = mi->mb;
      if (p->cloned_from && p->cloned_from->block) want = p->cloned_from->block->mb;
      else if (p->cfg_pred && !p->cfg_pred->next && p->cfg_succ && !p->cfg_succ->next && !p->n_dagn &&
               p->cfg_pred->other->block)
        want = p->cfg_pred->other->block->mb;
      if (b->mb != want) fault(p, "method block of another block");
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The value level.

namespace {

// Indexed by the node kind, so the "?0" and "?6" entries must stay to keep the later names in
// place. The bound of 12 in dg_dump_dag has to follow the length of this table.
const char *kDagnKinds[] = {"?0", "quad", "extdef", "ehuse", "merge", "amerge", "?6", "semerge",
                            "seend", "removed", "phi", "aphi"};
// Indexed by the link kind; the bound of 5 in dg_dump_dag goes with it.
const char *kDaglKinds[] = {"order", "value", "anti", "output", "se"};

// Writes an operand as a type letter, a colon and a form, so type 1, form 1, number 5 gives
// "i:r5". Types past the letter table print "?", and forms without a case print both raw numbers,
// so an unexpected operand still shows.
std::string operand_text(const darg *a) {
  static const char kTypes[] = "?ialdfemw";
  const unsigned t = darg_type(a);
  std::string s(1, t < 9 ? kTypes[t] : '?');
  s += ':';
  char buf[48];
  switch (darg_form(a)) {
    case 1: snprintf(buf, sizeof buf, "r%u", a->number); break;
    // Two 16-bit halves are packed in the number: 0x00020003 prints as arg(2,3).
    case 2: snprintf(buf, sizeof buf, "arg(%u,%u)", a->number >> 16, a->number & 0xffff); break;
    case 3: snprintf(buf, sizeof buf, "#%u", a->number); break;
    case 4: snprintf(buf, sizeof buf, "#-%u", a->number); break;
    case 9: snprintf(buf, sizeof buf, "sp%u", a->number); break;
    case 13: snprintf(buf, sizeof buf, "pair%u", a->number); break;
    default: snprintf(buf, sizeof buf, "f%u(%u)", darg_form(a), a->number); break;
  }
  s += buf;
  if (a->role & DARG_HIGH) s += "'";
  return s;
}

}  // namespace

// Prints the dag nodes block by block in reverse post-order, each with its operands and incoming
// links. It reads d->rpo, so the forward order must exist.
std::string dg_dump_dag(const DoptT *d) {
  std::map<const dagn *, int> names;
  // Hands out numbers from 0 at first sight, so the text depends on table order and not on
  // addresses. A node that is met only through a link gets the next free number at that point.
  auto name = [&](const dagn *x) {
    auto it = names.find(x);
    if (it != names.end()) return it->second;
    const int k = int(names.size());
    names[x] = k;
    return k;
  };
  // Number every node first in table order, so that links name nodes of later blocks stably.
  for (uint64_t r = 0; r < d->n_rpo; r++)
    for (uint64_t i = 0; i < d->rpo[r]->n_dagn; i++)
      if (d->rpo[r]->dagn[i]) name(d->rpo[r]->dagn[i]);
  // Names a link's end by its owner and place, such as "D4.s1" for the second source. The place
  // comes from testing whether the pointer lies inside the owner's dst or src array; "?" means it
  // lies in neither and is not the se operand.
  auto end_text = [&](const darg *a) {
    const dagn *o = a->dagn;
    std::string s = "D" + std::to_string(name(o)) + ".";
    if (a == o->se) return s + "se";
    if (o->dst && a >= o->dst && a < o->dst + o->n_dst) return s + "d" + std::to_string(a - o->dst);
    if (o->src && a >= o->src && a < o->src + o->n_src) return s + "s" + std::to_string(a - o->src);
    return s + "?";
  };
  std::string out;
  char buf[64];
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    const pdgn *p = d->rpo[r];
    // Nodes without a block are left out of the text, but their dag nodes were numbered above, so
    // the printed D numbers can have gaps.
    if (!p->block) continue;
    out += "B" + std::to_string(p->block->id) + " (N" + std::to_string(p->id) + ")";
    if (p->flags & (PDGN_CALL | PDGN_JSR | PDGN_HEAVY | PDGN_KILLS_LOOP_REG)) {
      snprintf(buf, sizeof buf, " contains=0x%x",
               unsigned(p->flags & (PDGN_CALL | PDGN_JSR | PDGN_HEAVY | PDGN_KILLS_LOOP_REG)));
      out += buf;
    }
    out += "\n";
    for (uint64_t i = 0; i < p->n_dagn; i++) {
      const dagn *x = p->dagn[i];
      if (!x) {
        out += "    (null)\n";
        continue;
      }
      out += "    D" + std::to_string(name(x)) + " " + (x->kind < 12 ? kDagnKinds[x->kind] : "?");
      // The quadruple is reached through a pointer to a pointer, and both levels are tested before
      // the opcode is read.
      if (x->kind == DAGN_K_QUAD && x->quad && *x->quad) {
        const cattr *c = *x->quad;
        out += std::string(" ") + (cattr_opcode(c) < OPC_COUNT ? OPC_names[cattr_opcode(c)] : "?");
        if (c->oflags & OF_REMOVED) out += " removed";
      }
      if (x->n_dst) {
        out += " dst";
        for (uint64_t k = 0; k < x->n_dst; k++) out += " " + operand_text(&x->dst[k]);
      }
      if (x->n_src) {
        out += " src";
        for (uint64_t k = 0; k < x->n_src; k++) out += " " + operand_text(&x->src[k]);
      }
      if (x->se) {
        snprintf(buf, sizeof buf, " se=0x%x", x->se->number);
        out += buf;
      }
      out += "\n";
      auto links = [&](const darg *a, const std::string &label) {
        // Only the incoming side is printed, so a link appears once, under the operand that
        // receives it. dg_check_dag covers the agreement with the outgoing side.
        for (const dagl *l = a->in; l; l = l->next) {
          out += "      " + label + " <- " + end_text(l->other) + " " + (l->kind < 5 ? kDaglKinds[l->kind] : "?");
          if (l->flags & DAGL_CARRIED) out += " carried";
          out += "\n";
        }
      };
      for (uint64_t k = 0; k < x->n_dst; k++) links(&x->dst[k], "d" + std::to_string(k));
      for (uint64_t k = 0; k < x->n_src; k++) links(&x->src[k], "s" + std::to_string(k));
      if (x->se) links(x->se, "se");
    }
  }
  return out;
}

// Returns one line per broken rule and an empty string when there is none, over the dag nodes in
// the tables of the nodes in d->rpo. Null table slots are allowed.
std::string dg_check_dag(const DoptT *d) {
  std::string out;
  // Checks one operand: its owner, its index, and that each link has a partner on the far
  // operand's opposite list with the same id, kind and flags that points back here. The index test
  // is switched off for the se operand, which stands outside the dst and src arrays.
  auto check_darg = [&](const darg *a, const dagn *x, uint64_t pos, bool positional) {
    if (a->dagn != x) out += "a darg does not name its owner\n";
    if (positional && a->index != pos) out += "a darg's index is not its position\n";
    for (const dagl *l = a->in; l; l = l->next) {
      bool twin = false;
      for (const dagl *t = l->other->out; t && !twin; t = t->next)
        twin = t->id == l->id && t->kind == l->kind && t->other == a && t->flags == l->flags;
      if (!twin) out += "an incoming dag link without its twin\n";
    }
    for (const dagl *l = a->out; l; l = l->next) {
      bool twin = false;
      for (const dagl *t = l->other->in; t && !twin; t = t->next)
        twin = t->id == l->id && t->kind == l->kind && t->other == a && t->flags == l->flags;
      if (!twin) out += "an outgoing dag link without its twin\n";
    }
  };
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    const pdgn *p = d->rpo[r];
    for (uint64_t i = 0; i < p->n_dagn; i++) {
      const dagn *x = p->dagn[i];
      if (!x) continue;
      if (x->pdgn != p) out += "a node in the table of N" + std::to_string(p->id) + " names another pdg node\n";
      for (uint64_t k = 0; k < x->n_dst; k++) check_darg(&x->dst[k], x, k, true);
      for (uint64_t k = 0; k < x->n_src; k++) check_darg(&x->src[k], x, k, true);
      if (x->se) check_darg(x->se, x, 0, false);
    }
  }
  return out;
}
