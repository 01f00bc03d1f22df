// Random block graphs for the dataflow tests (random_graph.h).
#include "support/random_graph.h"

#include <cstring>
#include <vector>

#include "bbattr.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "support/block_graph.h"
#include "support/dataflow_ref.h"

namespace {

// Builds random block graphs for the dataflow tests by writing block-graph text, parsing it with
// bg_build and then editing the built method where the text form falls short. rg_generate takes
// its numbers from one RefRng for the blocks, the handler ranges and finally the edits, so an
// added draw shifts whatever is drawn after it. Between building and editing it fills in return
// targets and call-block lists and calls rg_set_dfs, which chains reverse post-order walks over
// one shared seen set.
std::string B(int id) { return "B" + std::to_string(id); }

int abs_id(int32_t id) { return id < 0 ? -id : id; }

// Reverse post-order from `root` over successor ids taken by their absolute value, never through
// the exit pad; appended to `out`.
void rpo_from(minfo *mi, int root, std::vector<bool> &seen, std::vector<uint32_t> &out) {
  // seen persists across calls, so a root that an earlier walk reached adds nothing to out.
  const int exit = int(mi->n_bb) - 1;
  if (root == exit || seen[root]) return;
  std::vector<uint32_t> post;
  std::vector<std::pair<int, int>> stack;  // block, next successor index
  seen[root] = true;
  stack.push_back({root, 0});
  while (!stack.empty()) {
    auto &top = stack.back();
    const bbattr *b = mi->bbattr[top.first];
    if (top.second < int(b->n_succ)) {
      // The index advances before the push below, because push_back may move the stack's storage
      // and leave top dangling.
      int s = abs_id(b->succ[top.second++]);
      if (s != exit && !seen[s]) {
        seen[s] = true;
        stack.push_back({s, 0});
      }
    } else {
      post.push_back(uint32_t(top.first));
      stack.pop_back();
    }
  }
  out.insert(out.end(), post.rbegin(), post.rend());
}

}  // namespace

void rg_set_dfs(minfo *mi) {
  std::vector<bool> seen(mi->n_bb);
  std::vector<uint32_t> order{0};
  rpo_from(mi, 1, seen, order);
  for (uint32_t h = 0; h < mi->n_ehandler; h++) rpo_from(mi, mi->ehandler[h].handler, seen, order);
  order.push_back(mi->n_bb - 1);
  mi->n_dfs = uint32_t(order.size());
  for (size_t k = 0; k < order.size(); k++) mi->dfs[k] = order[k];
}

RandomGraph rg_generate(uint64_t seed, const RandomGraphOptions &opt) {
  RefRng rng{seed * 0x9e3779b97f4a7c15ull + 1};
  // Two blocks at least, so that one of them is not the last and may fall through or branch
  // conditionally.
  const int M = opt.body_blocks < 2 ? 2 : opt.body_blocks;
  std::vector<int> entry, size;
  int next_id = M + 1;
  for (int j = 0; j < opt.subroutines; j++) {
    entry.push_back(next_id);
    // Ids follow the body without gaps: with M = 12 and sizes 3 and 2 the entries are 13 and 16,
    // and next_id ends at 18.
    size.push_back(1 + rng.below(4));
    next_id += size.back();
  }
  auto body = [&]() { return 1 + rng.below(M); };
  std::string text;

  for (int i = 1; i <= M; i++) {
    std::string line = B(i) + ":";
    if (rng.percent(60)) line += " nop*" + std::to_string(1 + rng.below(3));
    const bool last = i == M;
    // pick is drawn even when no_successor wins. Fall, if and jsr need a following body block, so
    // for the last block picks 0 to 61 mean goto and 70 to 92 return; without subroutines 70 to 84
    // mean return as well.
    int pick = rng.below(100);
    if (rng.percent(opt.no_successor)) {
      line += " end";
    } else if (!last && pick < 25) {
      line += " fall";
    } else if (!last && pick < 50) {
      line += " if " + B(body());
    } else if (pick < 62) {
      line += " goto " + B(body());
    } else if (pick < 70) {
      line += " switch " + B(body()) + " " + B(body()) + " " + B(body());
    } else if (!last && pick < 85 && !entry.empty()) {
      line += " jsr " + B(entry[rng.below(int(entry.size()))]);
    } else if (pick < 93) {
      line += " return";
    } else {
      line += " throw";
    }
    if (rng.percent(opt.pass_nothing)) line += rng.percent(33) ? " flags2=0x102000" : " flags2=0x2000";
    text += line + "\n";
  }
  for (size_t j = 0; j < entry.size(); j++) {
    const int e = entry[j], m = size[j];
    for (int k = 0; k < m; k++) {
      std::string line = B(e + k) + ":";
      if (rng.percent(50)) line += " nop";
      // The closing block must return, so fall-through cannot run out of the subroutine. Earlier
      // blocks branch only within e to e + m - 1, or call some subroutine, perhaps their own.
      if (k == m - 1) {
        line += " ret";
      } else {
        int pick = rng.below(100);
        if (pick < 35) line += " fall";
        else if (pick < 60) line += " if " + B(e + rng.below(m));
        else if (pick < 70) line += " goto " + B(e + rng.below(m));
        else if (pick < 85) line += " jsr " + B(entry[rng.below(int(entry.size()))]);
        else line += " ret";
      }
      text += line + "\n";
    }
  }
  for (size_t j = 0; j < entry.size(); j++) {
    text += "jsr-entry " + B(entry[j]) + " body=";
    for (int k = 0; k < size[j]; k++) text += (k ? "," : "") + B(entry[j] + k);
    text += "\n";
  }
  for (int h = 0; h < opt.handlers; h++) {
    int s = body();
    // e lies between s + 1 and M + 1, so the range is never empty: with M = 12 and s = 12 it must
    // be 13.
    int e = s + 1 + rng.below(M + 1 - s);
    text += "eh " + B(s) + " " + B(e) + " -> " + B(body()) + "\n";
  }

  minfo *mi = bg_build(text);

  // Returns name their subroutine; every jsr table entry lists its call blocks.
  std::vector<std::vector<int32_t>> callers(mi->n_jsr);
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
    bbattr *bb = mi->bbattr[b];
    if (!bb->n_cattr) continue;
    cattr *c = bb->cattr[bb->n_cattr - 1];
    // subop indexes callers, hence the bound check.
    if (cattr_opcode(c) == OPC_JSR && c->subop < mi->n_jsr) callers[c->subop].push_back(int32_t(b));
    if (cattr_opcode(c) == OPC_OTHERS && cattr_kind(c) == OTHERS_RET)
      for (size_t j = 0; j < entry.size(); j++)
        if (int(b) >= entry[j] && int(b) < entry[j] + size[j]) c->target = j;
  }
  for (uint32_t j = 0; j < mi->n_jsr; j++) {
    // The extra word keeps the allocation non-empty for a subroutine without callers; w48 holds
    // the count without it.
    auto *list = static_cast<int32_t *>(jit_wmem_alloc(1, mi->wmem, 4 * (callers[j].size() + 1)));
    for (size_t i = 0; i < callers[j].size(); i++) list[i] = callers[j][i];
    mi->jsr[j].x[1] = reinterpret_cast<uint64_t>(list);
    mi->jsr[j].w48 = uint32_t(callers[j].size());
  }
  rg_set_dfs(mi);

  // Post-edits that the text form cannot say.
  std::vector<int> try_blocks;
  for (int b = 1; b <= M; b++) {
    bbattr *bb = mi->bbattr[b];
    if (bb->flags & BB_IN_TRY) {
      try_blocks.push_back(b);
      if (rng.percent(60)) bb->flags |= BB_TRY_CHANGE;
    } else if (rng.percent(10)) {
      bb->flags |= BB_TRY_CHANGE;
    }
    for (uint32_t k = 0; k < bb->n_succ; k++)
      if (rng.percent(opt.negate)) bb->succ[k] = -bb->succ[k];
  }
  // The exit pad's successor array lists its predecessors; some stages count them in its
  // successor count too (subroutine inlining does), others leave that count 0.
  bbattr *exit = mi->bbattr[mi->n_bb - 1];
  // The depth-first order does not depend on this count, since rpo_from never visits the exit pad.
  if (rng.percent(50)) exit->n_succ = exit->n_pred;
  if (opt.bad_region && !try_blocks.empty()) {
    bbattr *bb = mi->bbattr[try_blocks[rng.below(int(try_blocks.size()))]];
    // With 3 catch frames the region becomes 8. The change mark is forced here because the draw
    // above sets it on only some try blocks.
    bb->try_region = int32_t(mi->n_catchframe + 5);
    bb->flags |= BB_TRY_CHANGE;
  }
  return RandomGraph{text, mi};
}
