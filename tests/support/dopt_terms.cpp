/*
 * Turns terms into text, computes their exact values, and tests the optimiser's recorded facts
 * against what runs of the method really do. The printer and the evaluator walk a term
 * recursively, and the two dumps and the run check are built on them. For the run check, FactWatch
 * first indexes the graph by the places where facts hold, then the evaluator's probe feeds it one
 * point at a time. Each point updates a map from dargs to observed values, and the facts due there
 * are evaluated from that map. Results add up in a DtFactRuns shared by all inputs.
 */
#include "support/dopt_terms.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <vector>

#include "bbattr.h"
#include "minfo.h"
#include "op_codes.h"
#include "opc_tables.h"
#include "opcodes.h"
#include "support/quad_sim.h"

namespace {

// Gives null for an operation without a name here; dt_term then prints it as OP and its number, so
// a new operation still dumps.
const char *op_name(unsigned op) {
  switch (op) {
    case OPB_ADD: return "ADD";
    case OPB_SUB: return "SUB";
    case OPB_MUL: return "MUL";
    case OPB_DIV: return "DIV";
    case OPB_SHL: return "SHL";
    case OPB_USHL: return "USHL";
    case OPB_UMUL: return "UMUL";
    case OPU_NEG: return "NEG";
    case DOPT_ARRAYLENGTH: return "LEN";
    case DOPT_AND: return "AND";
    case DOPT_NOT: return "NOT";
    case DOPT_EQ: return "EQ";
    case DOPT_NE: return "NE";
    case DOPT_LT: return "LT";
    case DOPT_LE: return "LE";
    case DOPT_GT: return "GT";
    case DOPT_GE: return "GE";
    case DOPT_UGT: return "UGT";
    case DOPT_ULE: return "ULE";
    case DOPT_UGE: return "UGE";
    case DOPT_ULT: return "ULT";
    case DOPT_GUARD_AND: return "GAND";
    case DOPT_INEXACT: return "INEXACT";
    default: return nullptr;
  }
}

std::string node_name(const pdgn *p) { return p ? "N" + std::to_string(p->id) : "N?"; }

}  // namespace

// Destination 0 of node 12 prints as v12, destination 1 as v12.1, and a darg of another role with
// index 1 as v12s1.
std::string dt_var_name(const darg *a) {
  if (!a || !a->dagn) return "v?";
  std::string s = "v" + std::to_string(a->dagn->id);
  if (darg_role(a) != 2) return s + "s" + std::to_string(a->index);
  if (a->index) s += "." + std::to_string(a->index);
  return s;
}

// A null term prints as "null", so callers can pass optional fields without testing them.
std::string dt_term(const DoptExp *t) {
  if (!t) return "null";
  switch (dopt_exp_kind(t)) {
    case DOPT_EXP_CONST: return std::to_string(t->value);
    case DOPT_EXP_VAR: return dt_var_name(t->var);
    default: break;
  }
  const char *n = op_name(t->op);
  std::string s = n ? n : "OP" + std::to_string(t->op);
  s += "(";
  for (uint16_t i = 0; i < t->count; i++) s += (i ? ", " : "") + dt_term(t->operands[i]);
  return s + ")";
}

// The term must not be null. One operand without a value leaves the whole term without one, except
// behind a zero in a conjunction. On false, *out means nothing.
bool dt_eval(const DoptExp *t, const DtVarValue &var, const DtLengthValue &len, int64_t *out) {
  switch (dopt_exp_kind(t)) {
    case DOPT_EXP_CONST: *out = t->value; return true;
    case DOPT_EXP_VAR: return var(t->var, out);
    default: break;
  }
  // The array operand goes to the callback as a term, not as a number: the callback decides how to
  // identify the array.
  if (t->op == DOPT_ARRAYLENGTH) return len(t->operands[0], out);
  std::vector<int64_t> v(t->count);
  // Operands are read left to right and the first zero decides. AND(0, x) is 0 even when x is
  // unknown, but AND(x, 0) is unknown, because x is read first.
  if (t->op == DOPT_AND || t->op == DOPT_GUARD_AND) {
    for (uint16_t i = 0; i < t->count; i++) {
      if (!dt_eval(t->operands[i], var, len, &v[i])) return false;
      if (v[i] == 0) {
        *out = 0;
        return true;
      }
    }
    *out = 1;
    return true;
  }
  for (uint16_t i = 0; i < t->count; i++)
    if (!dt_eval(t->operands[i], var, len, &v[i])) return false;
  // The product of two 64-bit operands fits in 128 bits, so the range test at the end sees the
  // true result and not a wrapped one.
  __int128 r = 0;
  const auto u = [](int64_t x) { return uint32_t(x); };
  // Operations that op_name can print but that have no case here, such as the shifts and
  // DOPT_INEXACT, give no value.
  switch (t->op) {
    case OPB_ADD: for (int64_t x : v) r += x; break;
    case OPB_SUB: r = v[0]; for (size_t i = 1; i < v.size(); i++) r -= v[i]; break;
    case OPB_MUL:
    case OPB_UMUL: r = 1; for (int64_t x : v) r *= x; break;
    case OPU_NEG: r = -__int128(v[0]); break;
    // The quotient is truncated toward zero: -7 / 2 gives -3.
    case OPB_DIV: if (v[1] == 0) return false; r = v[0] / v[1]; break;
    case DOPT_NOT: r = v[0] == 0; break;
    case DOPT_EQ: r = v[0] == v[1]; break;
    case DOPT_NE: r = v[0] != v[1]; break;
    case DOPT_LT: r = v[0] < v[1]; break;
    case DOPT_LE: r = v[0] <= v[1]; break;
    case DOPT_GT: r = v[0] > v[1]; break;
    case DOPT_GE: r = v[0] >= v[1]; break;
    // The unsigned comparisons are read as the engine reads them: signed.
    case DOPT_UGT: r = v[0] > v[1]; break;
    case DOPT_ULE: r = v[0] <= v[1]; break;
    case DOPT_UGE: r = v[0] >= v[1]; break;
    case DOPT_ULT: r = v[0] < v[1]; break;
    default: (void)u; return false;
  }
  // A result beyond 2^62 in magnitude counts as unknown: MUL(2^31, 2^31) is just accepted, one
  // more is not. Constants and variables returned above do not pass this test.
  if (r > (__int128(1) << 62) || r < -(__int128(1) << 62)) return false;
  *out = int64_t(r);
  return true;
}

// Lines are collected and sorted because the walk follows the hash buckets, whose order says
// nothing about the facts. A table without buckets gives the empty string.
std::string dt_dump_assertions(const DoptT *d) {
  std::vector<std::string> lines;
  const dopt_hash_table &t = d->assert_table;
  for (uint64_t b = 0; t.buckets && b < t.n_buckets; b++)
    for (const dopt_hash_node *n = t.buckets[b]; n; n = n->next) {
      const auto *a = static_cast<const DoptAssertion *>(n->item);
      std::string s = dt_term(a->variable) + ": " + dt_term(a->assertion);
      // The control record is held by the dependent node, so its `other` is the branch and its
      // `self` the node that depends on it.
      if (a->control)
        s += " [cdg " + node_name(a->control->other) + "->" + node_name(a->control->self) + " label " +
             std::to_string(a->control->succ_index) + "]";
      if (a->node) s += " [node " + node_name(a->node) + "]";
      if (a->nowrap) s += " [nowrap " + dt_term(a->nowrap) + "]";
      if (a->kind == DOPT_ASSERT_LOOP) s += " [loop]";
      lines.push_back(s);
    }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string &l : lines) out += l + "\n";
  return out;
}

std::string dt_dump_lvinfo(DoptT *d) {
  // Indexed by comparison minus DOPT_EQ, so the names must stay in the order of the DOPT_EQ to
  // DOPT_ULT constants.
  static const char *const kCmp[] = {"EQ", "NE", "LT", "LE", "GT", "GE", "UGT", "ULE", "UGE", "ULT"};
  std::string out;
  for (uint64_t k = 0; k < d->n_itvl; k++) {
    itvl *iv = d->itvls[k];
    if (!iv->n_lvinfo) continue;
    out += "I" + std::to_string(iv->id) + " header " + node_name(iv->header) + "\n";
    // Stays null when the call below stores no term, and the last line of the interval then reads
    // "count null".
    DoptExp *count = nullptr;
    dopt_count_number_of_iteration(iv, &count, d);
    for (uint64_t r = 0; r < iv->n_lvinfo; r++) {
      const lvinfo *l = iv->lvinfos[r];
      char flags[16];
      snprintf(flags, sizeof flags, "0x%x", l->flags);
      out += "  lv flags=" + std::string(flags) + " merge D" + std::to_string(l->merge->id) + " var " +
             dt_term(l->variable) + " init " + dt_term(l->initial) + " step " + dt_term(l->step);
      // The bound, the comparison and the exit test are read only under this flag, and exit_test
      // is dereferenced without a test of its own.
      if (l->flags & LV_TEST) {
        const unsigned c = l->comparison;
        out += " bound " + dt_term(l->bound) + " cmp " +
               (c >= DOPT_EQ && c <= DOPT_ULT ? kCmp[c - DOPT_EQ] : std::to_string(c)) + " test D" +
               std::to_string(l->exit_test->id);
      }
      out += "\n    members";
      for (uint64_t m = 0; m < l->n_members; m++) out += " " + dt_var_name(l->members[m]);
      out += "\n";
      if (l->update_nowrap) out += "    update_nowrap " + dt_term(l->update_nowrap) + "\n";
      if (l->initial_nowrap) out += "    initial_nowrap " + dt_term(l->initial_nowrap) + "\n";
      if (l->test_nowrap) out += "    test_nowrap " + dt_term(l->test_nowrap) + "\n";
    }
    out += "  count " + dt_term(count) + "\n";
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Facts checked on the evaluator's runs.

namespace {

// Watches a single run. The maps filled by prepare stay fixed during it, while the values, loop
// states and flags below belong to that run, so every input needs a new object.
struct FactWatch {
  FactWatch(DoptT *graph, DtFactRuns *counts) : d(graph), out(counts) {}
  DoptT *d;
  DtFactRuns *out;
  // Both maps are keyed by address, so the graph must stand over the very blocks and quadruples
  // that the evaluator runs.
  std::unordered_map<const bbattr *, pdgn *> node_of_block;
  std::unordered_map<const cattr *, dagn *> node_of_quad;
  std::unordered_map<const pdgn *, std::vector<std::pair<dagn *, int>>> merges;  // with their registers
  std::vector<dagn *> extdefs;
  // Facts by where they are evaluated.
  std::unordered_map<const pdgn *, std::vector<const DoptAssertion *>> by_branch, by_node, by_header;
  // Keyed by the darg and not by its node, since the facts are due as soon as that one value is
  // stored.
  std::unordered_map<const darg *, std::vector<const DoptAssertion *>> by_definition;
  std::unordered_map<const pdgn *, std::vector<const lvinfo *>> lv_by_header, lv_by_test;
  std::unordered_map<const itvl *, std::set<const pdgn *>> members;
  // The run's state.
  std::unordered_map<const darg *, int64_t> value;
  // The point being handled. eval and fault read through it, so they may be called only from
  // within on_point.
  const QsProbePoint *at = nullptr;
  // Null before the first block and after a block that has no node in the graph; nothing is then
  // checked as left, and a header entered next counts as entered from outside.
  pdgn *prev = nullptr;
  bool prev_branched = false, first_block = true;
  bool off = false;  // the run left Java's semantics: nothing more is checked
  std::unordered_map<const DoptAssertion *, bool> loop_ok;  // no-wrap held at every entry so far
  // What the last entry of the header showed: the variable's value, whether it was observed, and
  // whether the update condition held. The step check at the next entry needs both flags.
  struct LvState {
    bool known = false, update_ok = false;
    int64_t last = 0;
  };
  std::unordered_map<const lvinfo *, LvState> lv_state;

  // The register a merge joins: the one its definitions write (a quadruple's destination
  // register, an external definition's number), found through its sources' value links.
  int merge_register(const dagn *m, std::set<const dagn *> *seen) {
    // Merges of nested loops can feed each other; a merge already visited ends the search here
    // instead of recursing for ever.
    if (!seen->insert(m).second) return -1;
    for (uint64_t k = 0; k < m->n_src; k++)
      for (const dagl *l = m->src[k].in; l; l = l->next) {
        if (l->kind != DAGL_K_VALUE || !l->other || !l->other->dagn) continue;
        const dagn *def = l->other->dagn;
        // Only destination 0 is accepted, because slot[0] is the operand that names its register.
        if (def->kind == DAGN_K_QUAD && def->quad && *def->quad && l->other->index == 0) {
          const cattr *c = *def->quad;
          if ((c->slot[0].kind & OPND_FORM_MASK) == OPND_F_REG) return c->slot[0].reg;
        } else if (def->kind == DAGN_K_EXTDEF && darg_form(l->other) == DARG_F_REG) {
          return int(l->other->number);
        } else if (def->kind == DAGN_K_MERGE) {
          const int r = merge_register(def, seen);
          if (r >= 0) return r;
        }
      }
    // No source led to a register. on_point then never gives this merge a value, and facts that
    // need it count as unknown.
    return -1;
  }

  // Must run before the first probe point. Only nodes in rpo are indexed, so a block outside it is
  // treated as having no node.
  void prepare() {
    for (uint64_t r = 0; r < d->n_rpo; r++) {
      pdgn *p = d->rpo[r];
      if (p->block) node_of_block[p->block] = p;
      for (uint64_t k = 0; k < p->n_dagn; k++) {
        dagn *x = p->dagn[k];
        if (!x) continue;
        if (x->kind == DAGN_K_QUAD && x->quad && *x->quad) node_of_quad[*x->quad] = x;
        if (x->kind == DAGN_K_EXTDEF) extdefs.push_back(x);
        if (x->kind == DAGN_K_MERGE && x->n_dst) {
          std::set<const dagn *> seen;
          merges[p].push_back({x, merge_register(x, &seen)});
        }
      }
    }
    const dopt_hash_table &t = d->assert_table;
    for (uint64_t b = 0; t.buckets && b < t.n_buckets; b++)
      for (const dopt_hash_node *n = t.buckets[b]; n; n = n->next) {
        const auto *a = static_cast<const DoptAssertion *>(n->item);
        // The order of the tests matters, as each assertion goes into one list at most: a
        // controlling branch comes first, then a node, then a loop, and the rest wait for their
        // variable's definition. A loop fact is filed under the node that holds its variable,
        // which is taken as the header.
        if (a->control) by_branch[a->control->other].push_back(a);
        else if (a->node) by_node[a->node].push_back(a);
        else if (a->kind == DOPT_ASSERT_LOOP && a->variable->var && a->variable->var->dagn)
          by_header[a->variable->var->dagn->pdgn].push_back(a);
        else if (a->variable->var) by_definition[a->variable->var].push_back(a);
      }
    for (uint64_t k = 0; k < d->n_itvl; k++) {
      itvl *iv = d->itvls[k];
      for (uint64_t m = 0; m < iv->n_members; m++) members[iv].insert(iv->members[m]);
      for (uint64_t j = 0; j < iv->n_lvinfo; j++) {
        const lvinfo *l = iv->lvinfos[j];
        if (!l->variable) continue;
        lv_by_header[iv->header].push_back(l);
        // A record with a test is listed here as well as under its header, since its exit test is
        // judged when the test's block is left.
        if ((l->flags & LV_TEST) && l->exit_test && l->bound) lv_by_test[l->exit_test->pdgn].push_back(l);
      }
    }
  }

  // Variables come from the values observed so far. An array length is found by evaluating the
  // array term to a reference and looking that up among the run's arrays.
  bool eval(const DoptExp *t, int64_t *v) {
    const auto var = [&](const darg *a, int64_t *x) {
      auto it = value.find(a);
      if (it == value.end()) return false;
      *x = it->second;
      return true;
    };
    const auto len = [&](const DoptExp *array, int64_t *x) {
      int64_t ref = 0;
      // Lengths are refused while the reference itself is computed, so an array term that contains
      // another length is unknown.
      if (!dt_eval(array, var, [](const DoptExp *, int64_t *) { return false; }, &ref)) return false;
      auto it = at->arrays->find(uint64_t(ref));
      if (it == at->arrays->end()) return false;
      *x = it->second;
      return true;
    };
    return dt_eval(t, var, len, v);
  }

  // Whether the condition holds (null: none); counts it when it does not or cannot be told.
  bool holds(const DoptExp *nowrap) {
    if (!nowrap) return true;
    int64_t v = 0;
    if (!eval(nowrap, &v)) {
      out->unknown++;
      return false;
    }
    if (!v) out->guarded++;
    return v != 0;
  }

  // Lists the variables in the order they are met, a repeated one each time, for example " v12=5
  // v3=?" when v3 was not observed.
  std::string values_of(const DoptExp *t) {
    std::vector<DoptExp *> all;
    std::function<void(const DoptExp *)> walk = [&](const DoptExp *e) {
      if (dopt_exp_kind(e) == DOPT_EXP_VAR) all.push_back(const_cast<DoptExp *>(e));
      else if (dopt_exp_kind(e) == DOPT_EXP_OP)
        for (uint16_t i = 0; i < e->count; i++) walk(e->operands[i]);
    };
    walk(t);
    std::string s;
    for (const DoptExp *v : all) {
      auto it = value.find(v->var);
      s += " " + dt_term(v) + "=" + (it == value.end() ? std::string("?") : std::to_string(it->second));
    }
    return s;
  }

  void fault(int kind, const std::string &what, const DoptExp *t) {
    // Counted before the limit is tested, so the first eight false facts get a line and later ones
    // only raise the count. The limit spans all inputs that share `out`.
    out->false_facts[kind]++;
    if (out->n_false() <= 8) out->faults += what + " is false in block " + std::to_string(at->block) + ":" + values_of(t) + "\n";
  }

  void check(int kind, const DoptAssertion *a, const std::string &where) {
    if (!holds(a->nowrap)) return;
    int64_t v = 0;
    if (!eval(a->assertion, &v)) {
      out->unknown++;
      return;
    }
    if (v) out->checked[kind]++;
    else fault(kind, dt_term(a->variable) + ": " + dt_term(a->assertion) + " " + where, a->assertion);
  }

  // The unsigned comparisons have no answer here, so leave_block counts such a record as unknown.
  static bool compare(unsigned cmp, int64_t a, int64_t b, bool *r) {
    switch (cmp) {
      case DOPT_EQ: *r = a == b; return true;
      case DOPT_NE: *r = a != b; return true;
      case DOPT_LT: *r = a < b; return true;
      case DOPT_LE: *r = a <= b; return true;
      case DOPT_GT: *r = a > b; return true;
      case DOPT_GE: *r = a >= b; return true;
      default: return false;
    }
  }

  // Runs when the next block is entered, with the values `from` ended with. `to` is null when that
  // block has no node, which counts as outside the loop.
  void leave_block(pdgn *from, pdgn *to) {
    // Label 1 is the outcome of a taken branch, 0 that of falling through.
    const uint64_t label = prev_branched ? 1 : 0;
    for (const DoptAssertion *a : by_branch[from])
      if (a->control->succ_index == label) check(DT_FACT_BRANCH, a, "[branch N" + std::to_string(from->id) + " label " + std::to_string(label) + "]");
    for (const DoptAssertion *a : by_node[from]) check(DT_FACT_NODE, a, "[node N" + std::to_string(from->id) + "]");
    for (const lvinfo *l : lv_by_test[from]) {
      if (!holds(l->test_nowrap)) continue;
      int64_t v = 0, b = 0;
      bool goes_on = false;
      if (!eval(l->variable, &v) || !eval(l->bound, &b) || !compare(l->comparison, v, b, &goes_on)) {
        out->unknown++;
        continue;
      }
      const bool stays = to && members[l->interval].count(to);
      // With the variable at 10, the bound at 10 and the comparison LT, the loop must end, so the
      // next block has to lie outside the interval's members.
      if (goes_on == stays) out->checked[DT_FACT_RECORD]++;
      else fault(DT_FACT_RECORD, "exit test of " + dt_term(l->variable) + " (" + std::to_string(l->comparison) + " " + dt_term(l->bound) +
                 ", the loop " + (stays ? "went on" : "ended") + ")", l->bound);
    }
  }

  void defined(const darg *a) {
    auto it = by_definition.find(a);
    if (it == by_definition.end()) return;
    for (const DoptAssertion *f : it->second) check(DT_FACT_DEFINITION, f, "[definition]");
  }

  void enter_header(pdgn *p, bool from_outside) {
    for (const DoptAssertion *a : by_header[p]) {
      // The condition joins the entry values' (invariant in the loop) and the updates' (over the
      // header values of a pass): required at every entry of this stay in the loop so far, the
      // present one included, which is more than the updates that made the present values need.
      bool &ok = loop_ok[a];
      if (from_outside) ok = true;
      int64_t w = 1;
      // Once the condition fails or cannot be evaluated, ok stays false until the loop is entered
      // again from outside. Both cases are counted as guarded.
      ok = ok && (!a->nowrap || (eval(a->nowrap, &w) && w));
      if (ok) {
        int64_t v = 0;
        if (!eval(a->assertion, &v)) out->unknown++;
        else if (v) out->checked[DT_FACT_LOOP]++;
        else fault(DT_FACT_LOOP, dt_term(a->variable) + ": " + dt_term(a->assertion) + " [loop]", a->assertion);
      } else {
        out->guarded++;
      }
    }
    for (const lvinfo *l : lv_by_header[p]) {
      LvState &s = lv_state[l];
      int64_t cur = 0;
      const bool known = eval(l->variable, &cur);
      if (from_outside && (l->flags & LV_INITIAL) && l->initial && holds(l->initial_nowrap)) {
        int64_t init = 0;
        if (!known || !eval(l->initial, &init)) out->unknown++;
        else if (cur == init) out->checked[DT_FACT_RECORD]++;
        else fault(DT_FACT_RECORD, "initial value of " + dt_term(l->variable) + " = " + dt_term(l->initial) + " (" + std::to_string(cur) + ")", l->initial);
      }
      // If the last entry saw 3 and the step is 1, the variable must now be 4. Without an observed
      // value and a valid update condition at that entry, nothing is checked.
      if (!from_outside && (l->flags & LV_STEP) && l->step && s.known && s.update_ok) {
        int64_t step = 0;
        if (!known || !eval(l->step, &step)) out->unknown++;
        else if (cur == s.last + step) out->checked[DT_FACT_RECORD]++;
        else fault(DT_FACT_RECORD, "step of " + dt_term(l->variable) + " = " + dt_term(l->step) + " (from " + std::to_string(s.last) + " to " +
                   std::to_string(cur) + ")", l->step);
      }
      // Stored only after the checks above, which still need the previous entry's state.
      s.known = known;
      s.last = cur;
      int64_t w = 1;
      s.update_ok = !l->update_nowrap || (eval(l->update_nowrap, &w) && w);
    }
  }

  // A point with a quadruple comes after that quadruple has run; a point without one is the entry
  // of a block.
  void on_point(const QsProbePoint &pt) {
    if (off) return;
    at = &pt;
    if (pt.quad) {
      prev_branched = pt.branched;
      // A dereference of null the run let pass (it models monitors and calls on null as
      // completing): Java raises there, so the rest of the run is not Java's.
      const unsigned op = cattr_opcode(pt.quad);
      // The registers are read after the quadruple, so a base register that is also the
      // destination has been overwritten and is left out of the null test.
      const opnd &base = pt.quad->slot[1];
      if (op < OPC_COUNT && (opc_info_quadruple[op] & OPI_DEREFERENCE) && (pt.quad->oflags & OF_NSRC_MASK) != 3 &&
          (base.kind & OPND_FORM_MASK) == OPND_F_REG && int(base.reg) != pt.dest && base.reg < pt.vars->size() &&
          (*pt.defined)[base.reg] && (*pt.vars)[base.reg] == 0) {
        off = true;
        return;
      }
      auto it = node_of_quad.find(pt.quad);
      if (it == node_of_quad.end() || pt.dest < 0 || !it->second->n_dst) return;
      const darg *a = &it->second->dst[0];
      value[a] = int64_t((*pt.vars)[size_t(pt.dest)]);
      defined(a);
      return;
    }
    auto bit = node_of_block.find(d->minfo->bbattr[pt.block]);
    pdgn *p = bit == node_of_block.end() ? nullptr : bit->second;
    // Must come before the merges below get their new values, because the facts of the block just
    // left refer to the old ones.
    if (prev) leave_block(prev, p);
    prev_branched = false;
    if (first_block) {
      first_block = false;
      for (dagn *x : extdefs)
        for (uint64_t k = 0; k < x->n_dst; k++) {
          const darg *a = &x->dst[k];
          if (darg_form(a) == DARG_F_REG && a->number < pt.vars->size() && (*pt.defined)[a->number])
            value[a] = int64_t((*pt.vars)[a->number]);
        }
    }
    if (p) {
      auto mit = merges.find(p);
      if (mit != merges.end())
        for (const auto &m : mit->second) {
          const darg *a = &m.first->dst[0];
          // A register not yet defined, or not found, drops the merge's value; otherwise a value
          // from an earlier pass would be checked as if it were current.
          if (m.second >= 0 && size_t(m.second) < pt.vars->size() && (*pt.defined)[size_t(m.second)])
            value[a] = int64_t((*pt.vars)[size_t(m.second)]);
          else
            value.erase(a);
        }
      if (p->itvl || by_header.count(p) || lv_by_header.count(p)) {
        const itvl *iv = nullptr;
        for (uint64_t k = 0; k < d->n_itvl; k++)
          if (d->itvls[k]->header == p) iv = d->itvls[k];
        // Done after all merges of the block have their values, since a loop fact or record may
        // mention several of them. Coming from a member of the interval means a further pass.
        if (iv) enter_header(p, !prev || !members[iv].count(prev));
      }
      // A separate loop for the same reason: a fact about one merge may name another merge of the
      // block.
      if (mit != merges.end())
        for (const auto &m : mit->second) defined(&m.first->dst[0]);
    }
    prev = p;
  }
};

}  // namespace

uint64_t DtFactRuns::n_checked() const {
  uint64_t n = 0;
  for (uint64_t c : checked) n += c;
  return n;
}

uint64_t DtFactRuns::n_false() const {
  uint64_t n = 0;
  for (uint64_t c : false_facts) n += c;
  return n;
}

// The fault texts are joined as they are, so a sum may hold more than eight lines.
void DtFactRuns::add(const DtFactRuns &o) {
  runs += o.runs;
  for (int k = 0; k < DT_FACT_KINDS; k++) checked[k] += o.checked[k], false_facts[k] += o.false_facts[k];
  guarded += o.guarded;
  unknown += o.unknown;
  faults += o.faults;
}

void dt_check_facts_in_runs(DoptT *d, const std::vector<std::vector<uint64_t>> &inputs, uint64_t max_steps,
                            DtFactRuns *out) {
  for (const auto &args : inputs) {
    FactWatch w(d, out);
    w.prepare();
    // The hook is global and captures w by reference, so it is cleared after the run, before w
    // goes out of scope.
    qs_probe = [&](const QsProbePoint &pt) { w.on_point(pt); };
    const QsResult r = qs_eval(d->minfo, args, max_steps);
    qs_probe = nullptr;
    // Facts checked in a run that did not complete still count; only `runs` leaves it out.
    if (r.ok) out->runs++;
  }
}
