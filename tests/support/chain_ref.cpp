// Reference reaching definitions, the chain checker and the chain text (chain_ref.h).
#include "support/chain_ref.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "bbattr.h"
#include "dataflow.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "quadgen/quad_form.h"
#include "support/dataflow_ref.h"
#include "vmrecords.h"

namespace {

using Positions = std::set<uint32_t>;
using Defs = std::vector<Positions>;  // per variable

// Computes reaching definitions in a plain way, stores them as chains on the quadruples, and can
// check or print the chains found there. A position holds the block number in its upper 16 bits
// and the quadruple index in the lower 16; block 0 holds no analysed quadruples, so its positions
// serve as pseudo-definitions. ref_reachdef gathers starting and generated sets, iterates to a
// fixed point, replays each block to collect uses, and writes the chains last. The solver,
// check_chains and chains_text share one operand order, with the destination at index 0, and one
// chain encoding.
constexpr uint32_t PSEUDO_ARG = 0xffff, PSEUDO_XFER = 0xfffe, PSEUDO_HANDLER = 0xfffd,
                   PSEUDO_JSR = 0xfffc;

// B2.1 becomes 0x20001. Numeric order is therefore block order, then quadruple order, which the
// ascending lists rely on; the index must fit in 16 bits.
uint32_t pos(uint32_t b, uint32_t i) { return b << 16 | i; }
std::string pos_text(uint32_t p) {
  char buf[24];
  if ((p >> 16) == 0) snprintf(buf, sizeof buf, "entry.%x", p & 0xffff);
  else snprintf(buf, sizeof buf, "B%u.%u", p >> 16, p & 0xffff);
  return buf;
}

// Empty and deleted blocks have no chains, but a visited empty block still passes its in-set on in
// the fixed point.
bool analysed(const bbattr *b) { return b->n_cattr > 0 && !(b->flags & BB_DELETED); }

// An operand that names a variable, with its chain word and inline flag.
struct Operand {
  // Both pointers lead into the quadruple or its operand node, so write_chain changes the code
  // itself through them.
  uint16_t *kind;
  uint64_t *chain;
  int var;         // variable, -1 none
  const char *role;  // "d", "s1", "s2", "n0".. (nodes)
  int node;
};

// Registers come first and argument slots follow: with nlocals 10, register 3 is variable 3 and
// argument slot 2 is variable 12. Where arg_allowed is false, an argument slot counts as no
// variable.
int variable(const minfo *mi, uint16_t kind, uint16_t reg, bool arg_allowed) {
  const uint8_t form = quad_kind_form(kind);
  if (form == QF_REG) return reg;
  if (form == QF_ARG && arg_allowed) return mi->nlocals + (reg & 0xff);
  return -1;
}

// The operands of q that may carry chains: destination, then the sources by source count.
std::vector<Operand> operands(const minfo *mi, cattr *q) {
  std::vector<Operand> ops;
  opnd &d = q->slot[0];
  // The destination is added even when it names no variable, so index 0 is the destination and
  // sources start at 1.
  ops.push_back({&d.kind, &d.value, variable(mi, d.kind, d.reg, true), "d", -1});
  switch (q->oflags & OF_NSRC_MASK) {
    case 2:
      ops.push_back({&q->slot[1].kind, &q->slot[1].value,
                     variable(mi, q->slot[1].kind, q->slot[1].reg, false), "s1", -1});
      ops.push_back({&q->slot[2].kind, &q->slot[2].value,
                     variable(mi, q->slot[2].kind, q->slot[2].reg, false), "s2", -1});
      break;
    case 1:
      ops.push_back({&q->slot[1].kind, &q->slot[1].value,
                     variable(mi, q->slot[1].kind, q->slot[1].reg, false), "s1", -1});
      break;
    case 3: {
      int k = 0;
      // Operands kept as a linked list are numbered from 0 in list order, which gives the roles
      // n0, n1 and so on.
      for (oprand_node *n = quad_oprand_head(q); n; n = n->next, k++)
        ops.push_back({&n->kind, &n->value64, variable(mi, n->kind, n->value, true), "n", k});
      break;
    }
    default:
      break;
  }
  return ops;
}

std::string role_text(const Operand &o) {
  return o.node < 0 ? o.role : "n" + std::to_string(o.node);
}

// Decodes a chain; false when a list does not end (a cycle).
bool decode(const Operand &o, std::vector<uint32_t> &out, bool &is_list) {
  out.clear();
  is_list = false;
  const uint64_t w = *o.chain;
  if (w == 0) return true;
  // An inline chain keeps its single position in the upper half of the word; without the flag, the
  // word is a pointer to the first node.
  if (*o.kind & OPND_INLINE_CHAIN) {
    out.push_back(uint32_t(w >> 32));
    return true;
  }
  is_list = true;
  for (const VARREF *n = reinterpret_cast<const VARREF *>(w); n; n = n->next) {
    out.push_back(n->position);
    // A list longer than 1,048,576 nodes is taken for a cycle, so that the walk ends.
    if (out.size() > (1u << 20)) return false;
  }
  return true;
}

// Resets the word and the inline flag first, so no trace of an earlier encoding remains. An empty
// set stays 0, one position goes inline, and more become a list. Position 0x20001 alone is stored
// as 0x0002000100000000.
void write_chain(minfo *mi, const Operand &o, const Positions &ps) {
  *o.chain = 0;
  *o.kind &= uint16_t(~OPND_INLINE_CHAIN);
  if (ps.empty()) return;
  if (ps.size() == 1) {
    *o.chain = uint64_t(*ps.begin()) << 32;
    *o.kind |= OPND_INLINE_CHAIN;
    return;
  }
  VARREF *last = nullptr;
  // std::set iterates in ascending order without duplicates, which gives the list order
  // check_chains demands.
  for (uint32_t p : ps) {
    auto *n = static_cast<VARREF *>(jit_wmem_alloc(1, mi->wmem, sizeof(VARREF)));
    n->position = p;
    n->next = nullptr;
    if (last) last->next = n;
    else *o.chain = reinterpret_cast<uint64_t>(n);
    last = n;
  }
}

// Up to 64 variables the word is the set itself; beyond that it is a pointer to a bit vector, and
// a null pointer counts as the empty set.
bool in_set(const uint64_t set, uint32_t width, uint32_t v) {
  if (v >= width) return false;
  if (width <= 64) return (set & dataflow_item_bit(v)) != 0;
  return set && dataflow_bv_test(reinterpret_cast<const BitvectorT *>(set), v);
}

// The argument words of the method: its argument-slot count, else its descriptor's (longs and
// doubles two words) plus the receiver of an instance method.
int argument_words(const minfo *mi) {
  const MethodBlock *mb = mi->mb;
  if (!mb) return 0;
  if (mb->args_size) return mb->args_size;
  int n = (mb->access & ACC_STATIC) ? 0 : 1;
  const char *s = mb->signature ? mb->signature : "()V";
  // The pre-increment steps past the parenthesis and then past the last character of each type.
  // For a static method with "(IJ[Ljava/lang/String;)V" the count goes 1, 3, 4.
  for (s = strchr(s, '('); s && *++s && *s != ')';) {
    if (*s == 'J' || *s == 'D') {
      n += 2;
      continue;
    }
    n++;
    while (*s == '[') s++;
    // A class name is skipped up to its semicolon, so its letters are not counted as types. An
    // array has already been counted as one word, even an array of longs.
    if (*s == 'L') s = strchr(s, ';');
    if (!s) break;
  }
  return n;
}

// Relies on the local-copy opcodes being numbered without a gap between these two.
bool is_local_copy(unsigned op) { return op >= OPC_ILOCALCOPY && op <= OPC_ALOCALCOPY; }

}  // namespace

// Sources get UD chains from the state just before their quadruple, and destinations get DU chains
// from all recorded uses. Chains already on the quadruples are overwritten, not merged.
void ref_reachdef(minfo *mi, const dfinfo *df) {
  const uint32_t n_bb = mi->n_bb;
  const int W = mi->nlocals + mi->n_outargs;
  const std::vector<bool> visited = ref_visited(mi);
  // The cast makes a negative subroutine count behave like none.
  const bool subs_or_handlers = int32_t(mi->n_jsr) > 0 || mi->n_ehandler != 0;
  auto blocks = [&](auto fn) {
    for (uint32_t b = 1; b + 1 < n_bb; b++)
      if (analysed(mi->bbattr[b])) fn(b, mi->bbattr[b]);
  };

  // Variables some quadruple defines (local copies aside).
  std::vector<bool> defined(W);
  // Without subroutines or handlers the vector stays all false, so neither handler entries nor JSR
  // quadruples generate anything from it.
  if (subs_or_handlers)
    blocks([&](uint32_t, bbattr *bb) {
      for (uint32_t i = 0; i < bb->n_cattr; i++) {
        cattr *q = bb->cattr[i];
        if (q->oflags & OF_REMOVED) continue;
        int v = quad_kind_form(q->slot[0].kind) == QF_REG ? q->slot[0].reg : -1;
        if (v >= 0 && v < W && !is_local_copy(cattr_opcode(q))) defined[v] = true;
      }
    });

  // Starting sets and each block's own definitions.
  std::vector<Defs> init(n_bb, Defs(W)), gen(n_bb, Defs(W));
  // Records whether a block redefines a variable, which decides if its out-set comes from gen or
  // from the in-set.
  std::vector<std::vector<bool>> has_gen(n_bb, std::vector<bool>(W));
  blocks([&](uint32_t b, bbattr *bb) {
    if (bb->flags & BB_HANDLER_ENTRY)
      for (int v = 0; v < W; v++)
        if (defined[v]) init[b][v] = {PSEUDO_HANDLER};
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      cattr *q = bb->cattr[i];
      if (q->oflags & OF_REMOVED) continue;
      const opnd &d = q->slot[0];
      const int v = variable(mi, d.kind, d.reg, true);
      if (v < 0 || v >= W) continue;
      if (quad_kind_form(d.kind) == QF_REG && cattr_opcode(q) == OPC_JSR) {
        for (int u = 0; u < W; u++)
          if (defined[u]) gen[b][u] = {PSEUDO_JSR}, has_gen[b][u] = true;
      } else {
        // Assignment instead of insertion lets a later definition in the block replace an earlier
        // one, since just the last one reaches the block's end.
        gen[b][v] = {pos(b, i)};
        has_gen[b][v] = true;
      }
    }
  });
  // With fewer than three blocks there is no real block between the pads, so block 1 would be the
  // exit pad or absent.
  if (n_bb > 2)
    for (int v = 0; v < argument_words(mi) && v < W; v++) init[1][v] = {PSEUDO_ARG};
  if ((mi->flags & MI_XFER) && mi->xfer_bb) {
    const bbattr *x = mi->xfer_bb;
    // The transfer definitions replace whatever starting sets the block had, including the
    // argument definitions if it is block 1.
    if (!((x->flags2 & DF_BB2_PASS_NOTHING) && !(x->flags2 & DF_BB2_PASS_ANYWAY)))
      for (int v = 0; v < W; v++) init[x->id][v] = {PSEUDO_XFER};
  }

  // in(b) = its starting sets (the pseudo-definitions of block 1, handler entries and the
  // transfer block) and the union of the out-sets of its visited predecessors; out(b) = gen, else
  // in.
  std::vector<Defs> in = init, out(n_bb, Defs(W));
  // Each round computes the in-sets from the previous round's out-sets. Sets start empty and can
  // just grow within a finite number of positions, so the loop ends.
  for (bool changed = true; changed;) {
    changed = false;
    std::vector<Defs> next_in(n_bb, Defs(W));
    for (uint32_t b = 0; b < n_bb; b++) next_in[b] = init[b];
    for (uint32_t b = 0; b < n_bb; b++) {
      if (!visited[b]) continue;
      for (uint32_t k = 0; k < mi->bbattr[b]->n_succ; k++) {
        int32_t s = mi->bbattr[b]->succ[k];
        // The entry pad can name a subroutine entry by its negated id; the sign is dropped to
        // index the block.
        s = s < 0 ? -s : s;
        for (int v = 0; v < W; v++) next_in[s][v].insert(out[b][v].begin(), out[b][v].end());
      }
    }
    for (uint32_t b = 0; b < n_bb; b++) {
      Defs next_out(W);
      for (int v = 0; v < W; v++) next_out[v] = has_gen[b][v] ? gen[b][v] : next_in[b][v];
      if (next_in[b] != in[b] || next_out != out[b]) changed = true;
      in[b] = next_in[b];
      out[b] = next_out;
    }
  }

  // The chains.
  // Exceptional uses: dead-store elimination's sets while they are valid for the present
  // numbering, else (in a method with handlers or subroutines) every variable.
  const bool euse_valid = df && (df->flags & DF_EUSE_VALID) && df->euse_width == mi->nlocals;
  // Without df the width is 0, so the loops over exceptional uses do not run and df is not
  // dereferenced. With stale sets the width covers all variables, and exceptional then accepts
  // each one.
  const uint32_t euse = !df ? 0 : euse_valid ? df->euse_width : uint32_t(W);
  auto exceptional = [&](uint64_t set, uint32_t v) { return !euse_valid || in_set(set, euse, v); };
  std::map<uint32_t, Positions> uses;  // definition position -> its uses
  std::map<std::pair<uint32_t, int>, Positions> ud;  // (use position, operand index) -> defs
  blocks([&](uint32_t b, bbattr *bb) {
    // The replay starts from the in-set and updates it quadruple by quadruple. If B2.0 defines
    // register 3 and B2.1 reads it, the read sees B2.0 alone.
    Defs cur = in[b];
    auto register_use = [&](const Positions &defs, uint32_t use) {
      for (uint32_t d : defs)
        if ((d >> 16) != 0) uses[d].insert(use);
    };
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      cattr *q = bb->cattr[i];
      if (q->oflags & OF_REMOVED) continue;
      const uint32_t here = pos(b, i);
      std::vector<Operand> ops = operands(mi, q);
      const bool jsr = cattr_opcode(q) == OPC_JSR;
      // A JSR gets DU entries for its exceptional uses but no UD entries, so any source chains it
      // has are written empty.
      if (jsr) {
        for (uint32_t v = 0; v < euse && int(v) < W; v++)
          if (exceptional(df->jsruse, v)) register_use(cur[v], here);
      } else {
        for (size_t k = 1; k < ops.size(); k++) {
          const int v = ops[k].var;
          if (v < 0 || v >= W) continue;
          ud[{here, int(k)}] = cur[v];
          register_use(cur[v], here);
        }
      }
      // A subroutine return reads every variable: the code after the return points sees them.
      if (cattr_opcode(q) == OPC_OTHERS && cattr_kind(q) == OTHERS_RET)
        for (int v = 0; v < W; v++) register_use(cur[v], here);
      // Recorded before the destination takes effect, because a handler sees the values from
      // before the quadruple that raised.
      if ((bb->flags & BB_IN_TRY) && mi->n_ehandler != 0 && quad_may_raise(q))
        for (uint32_t v = 0; v < euse && int(v) < W; v++)
          if (exceptional(df->ehuse, v)) register_use(cur[v], here);
      // The destination must be applied after the uses: when a quadruple reads and writes the same
      // register, its source belongs to the earlier definition.
      const int v = ops[0].var;
      if (v >= 0 && v < W) {
        if (jsr && quad_kind_form(q->slot[0].kind) == QF_REG) {
          // Inside the block the call redefines all variables, while the set passed to later
          // blocks is limited to those in defined.
          for (int u = 0; u < W; u++) cur[u] = {PSEUDO_JSR};
        } else {
          cur[v] = {here};
        }
      }
    }
  });
  // Writing needs its own pass, as a use in a later block, or around a loop, can still extend the
  // DU set of an earlier definition.
  blocks([&](uint32_t b, bbattr *bb) {
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      cattr *q = bb->cattr[i];
      if (q->oflags & OF_REMOVED) continue;
      std::vector<Operand> ops = operands(mi, q);
      write_chain(mi, ops[0], uses[pos(b, i)]);
      for (size_t k = 1; k < ops.size(); k++) {
        auto it = ud.find({pos(b, i), int(k)});
        write_chain(mi, ops[k], it == ud.end() ? Positions{} : it->second);
      }
    }
  });
  // Cleared last, when the chains have been rewritten for the present code.
  mi->flags &= ~MI_UD_STALE;
}

// Works in two passes: the first decodes and checks each chain alone, the second compares UD and
// DU chains in both directions. The second needs the full map, since a chain may point forwards or
// backwards.
std::string check_chains(minfo *mi) {
  std::string out;
  auto fail = [&](uint32_t at, const Operand &o, const std::string &why) {
    out += pos_text(at) + " " + role_text(o) + ": " + why + "\n";
  };
  const uint32_t n_bb = mi->n_bb;
  // Gives null for the pads, for blocks or indexes out of range, and for deleted blocks and
  // removed quadruples, so a position naming one of these is reported.
  auto quad_at = [&](uint32_t p) -> cattr * {
    const uint32_t b = p >> 16, i = p & 0xffff;
    if (b == 0 || b + 1 >= n_bb) return nullptr;
    bbattr *bb = mi->bbattr[b];
    if (!analysed(bb) || i >= bb->n_cattr || (bb->cattr[i]->oflags & OF_REMOVED)) return nullptr;
    return bb->cattr[i];
  };
  // Each quadruple's decoded chains.
  struct Entry {
    uint32_t at;
    std::vector<Operand> ops;
    std::vector<std::vector<uint32_t>> chains;
  };
  std::map<uint32_t, Entry> all;
  for (uint32_t b = 1; b + 1 < n_bb; b++) {
    bbattr *bb = mi->bbattr[b];
    if (!analysed(bb)) continue;
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      cattr *q = bb->cattr[i];
      if (q->oflags & OF_REMOVED) continue;
      Entry e{pos(b, i), operands(mi, q), {}};
      for (const Operand &o : e.ops) {
        std::vector<uint32_t> ps;
        bool list = false;
        // An operand that names no variable still gets an empty entry, which keeps chains[k] in
        // step with ops[k].
        if (o.var < 0) {
          e.chains.push_back({});
          continue;
        }
        if (!decode(o, ps, list)) {
          fail(e.at, o, "the list does not end");
          // The cut-off list is dropped so that a cycle is reported once and not again through its
          // repeated positions.
          ps.clear();
        }
        if (list && ps.size() == 1) fail(e.at, o, "a list of one node");
        // The strict comparison catches duplicates as well as wrong order.
        for (size_t k = 1; k < ps.size(); k++)
          if (ps[k] <= ps[k - 1]) fail(e.at, o, "positions not ascending and unique");
        const bool is_dest = &o == &e.ops[0];
        for (uint32_t p : ps) {
          if ((p >> 16) == 0) {
            // A DU chain may not name block 0 at all, while a UD chain may name the four
            // pseudo-definitions from 0xfffc up.
            if (is_dest || (p & 0xffff) < PSEUDO_JSR) fail(e.at, o, "names " + pos_text(p));
            continue;
          }
          cattr *t = quad_at(p);
          if (!t) {
            fail(e.at, o, "names " + pos_text(p) + ", no quadruple there");
            continue;
          }
          if (!is_dest) {
            const int dv = variable(mi, t->slot[0].kind, t->slot[0].reg, true);
            if (dv != o.var) fail(e.at, o, "names " + pos_text(p) + ", which does not define it");
          }
        }
        e.chains.push_back(ps);
      }
      all[e.at] = e;
    }
  }
  // Symmetry.
  for (auto &[at, e] : all) {
    for (size_t k = 1; k < e.ops.size(); k++)
      for (uint32_t d : e.chains[k]) {
        auto it = all.find(d);
        // Pseudo-definitions have no DU chain to compare, and positions without a quadruple were
        // reported in the first pass.
        if ((d >> 16) == 0 || it == all.end()) continue;
        const std::vector<uint32_t> &du = it->second.chains[0];
        if (std::find(du.begin(), du.end(), at) == du.end())
          fail(at, e.ops[k], "names " + pos_text(d) + ", whose DU chain lacks it");
      }
    for (uint32_t u : e.chains[0]) {
      auto it = all.find(u);
      if (it == all.end()) continue;
      const Entry &ue = it->second;
      bool named = false;
      for (size_t k = 1; k < ue.ops.size(); k++)
        named |= std::find(ue.chains[k].begin(), ue.chains[k].end(), at) != ue.chains[k].end();
      // Not null here: u was found in the map, which holds just quadruples that quad_at accepts.
      cattr *uq = quad_at(u);
      const bbattr *ub = mi->bbattr[u >> 16];
      // These quadruples use variables without naming them as sources, so a missing UD entry is
      // allowed for them.
      const bool exceptional = cattr_opcode(uq) == OPC_JSR ||
                               (cattr_opcode(uq) == OPC_OTHERS && cattr_kind(uq) == OTHERS_RET) ||
                               ((ub->flags & BB_IN_TRY) && quad_may_raise(uq));
      if (!named && !exceptional)
        fail(at, e.ops[0], "DU chain names " + pos_text(u) + ", no source of which names it");
    }
  }
  return out;
}

// Lines follow block, quadruple and operand order, so equal chains give equal text whether or not
// their list nodes lie at the same addresses.
std::string chains_text(minfo *mi) {
  std::string out;
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
    bbattr *bb = mi->bbattr[b];
    if (!analysed(bb)) continue;
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      cattr *q = bb->cattr[i];
      if (q->oflags & OF_REMOVED) continue;
      for (const Operand &o : operands(mi, q)) {
        if (o.var < 0) continue;
        std::vector<uint32_t> ps;
        bool list = false;
        decode(o, ps, list);
        out += pos_text(pos(b, i)) + " " + role_text(o);
        if (ps.empty()) out += " -";
        for (uint32_t p : ps) out += " " + pos_text(p);
        out += "\n";
      }
    }
  }
  return out;
}
