#include "support/dopt_terms.h"

#include <algorithm>
#include <vector>

#include "op_codes.h"

namespace {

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

std::string dt_var_name(const darg *a) {
  if (!a || !a->dagn) return "v?";
  std::string s = "v" + std::to_string(a->dagn->id);
  if (darg_role(a) != 2) return s + "s" + std::to_string(a->index);
  if (a->index) s += "." + std::to_string(a->index);
  return s;
}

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

bool dt_eval(const DoptExp *t, const DtVarValue &var, const DtLengthValue &len, int64_t *out) {
  switch (dopt_exp_kind(t)) {
    case DOPT_EXP_CONST: *out = t->value; return true;
    case DOPT_EXP_VAR: return var(t->var, out);
    default: break;
  }
  if (t->op == DOPT_ARRAYLENGTH) return len(t->operands[0], out);
  std::vector<int64_t> v(t->count);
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
  __int128 r = 0;
  const auto u = [](int64_t x) { return uint32_t(x); };
  switch (t->op) {
    case OPB_ADD: for (int64_t x : v) r += x; break;
    case OPB_SUB: r = v[0]; for (size_t i = 1; i < v.size(); i++) r -= v[i]; break;
    case OPB_MUL:
    case OPB_UMUL: r = 1; for (int64_t x : v) r *= x; break;
    case OPU_NEG: r = -__int128(v[0]); break;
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
  if (r > (__int128(1) << 62) || r < -(__int128(1) << 62)) return false;
  *out = int64_t(r);
  return true;
}

std::string dt_dump_assertions(const DoptT *d) {
  std::vector<std::string> lines;
  const dopt_hash_table &t = d->assert_table;
  for (uint64_t b = 0; t.buckets && b < t.n_buckets; b++)
    for (const dopt_hash_node *n = t.buckets[b]; n; n = n->next) {
      const auto *a = static_cast<const DoptAssertion *>(n->item);
      std::string s = dt_term(a->variable) + ": " + dt_term(a->assertion);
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
  static const char *const kCmp[] = {"EQ", "NE", "LT", "LE", "GT", "GE", "UGT", "ULE", "UGE", "ULT"};
  std::string out;
  for (uint64_t k = 0; k < d->n_itvl; k++) {
    itvl *iv = d->itvls[k];
    if (!iv->n_lvinfo) continue;
    out += "I" + std::to_string(iv->id) + " header " + node_name(iv->header) + "\n";
    DoptExp *count = nullptr;
    dopt_count_number_of_iteration(iv, &count, d);
    for (uint64_t r = 0; r < iv->n_lvinfo; r++) {
      const lvinfo *l = iv->lvinfos[r];
      char flags[16];
      snprintf(flags, sizeof flags, "0x%x", l->flags);
      out += "  lv flags=" + std::string(flags) + " merge D" + std::to_string(l->merge->id) + " var " +
             dt_term(l->variable) + " init " + dt_term(l->initial) + " step " + dt_term(l->step);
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
