// Transfer-point motion.
#include "dopt/dopt_movetp.h"

#include "bbattr.h"
#include "dopt/dopt_clone.h"
#include "minfo.h"
#include "runtime/xfer.h"

// Redirects the transfer's entry edge from a loop to the rare copy of its resume block, cloning
// the loop first if no live clone exists. The new link keeps the old successor index and goes
// behind the copy's existing predecessors. Flags and the transfer record then follow, before
// placeholder tests guard the loop. A loop that cannot be guarded is left as it was, with result
// 1.
int dopt_move_transfer_point_itvl(itvl *v, DoptT *d) {
  if (!dopt_itvl_can_be_guarded(v)) return 1;
  if (!dopt_has_live_clone(v->header, d) && !dopt_clone_itvl(v, 1, d)) return 0;
  auto *words = static_cast<uint64_t *>(d->minfo->xfer_info);
  for (uint64_t m = 0; m < v->n_members; m++) {
    pdgn *p = v->members[m];
    if (!p->block || !(p->block->flags2 & BB2_XFER_RESUME) || !p->clone || !p->clone->block) continue;
    pdgl *l = p->cfg_pred;
    while (l && !(l->other->block && (l->other->block->flags2 & BB2_XFER_BLOCK2))) l = l->next;
    if (!l) continue;
    pdgn *s = l->other, *c = p->clone;
    const uint64_t succ = l->succ_index;
    dopt_disconnect_cfg_link(s, p, l->id);
    uint64_t preds = 0;
    for (const pdgl *k = c->cfg_pred; k; k = k->next) preds++;
    if (!dopt_connect_cfg_link(s, c, succ, preds, 0, d)) return 0;
    s->block->flags2 |= BB2_TP_MOVED;
    c->block->flags2 |= BB2_TP_MOVED;
    if (words && words[1] == reinterpret_cast<uint64_t>(s->block)) words[kXferDataResumeBlock] = reinterpret_cast<uint64_t>(c->block);
    c->block->flags2 |= p->block->flags2 & (BB2_XFER_RESUME | BB2_XFER_PC);
    p->block->flags2 &= ~uint32_t(BB2_XFER_RESUME | BB2_XFER_PC);
  }
  if (!dopt_guard_itvl_by_dummy_test(v, d)) return 0;
  d->flags |= DOPT_TP_MOVED | DOPT_GRAPH_CHANGED;
  return 1;
}

// Goes backwards through d->itvls, where dopt_generate_interval put a parent after its children,
// so outer loops come first. The move clears BB2_XFER_RESUME, so an inner loop holding the same
// block finds nothing left.
int dopt_move_transfer_point(DoptT *d) {
  for (uint64_t i = d->n_itvl; i-- > 0;) {
    itvl *v = d->itvls[i];
    if (!(v->opt & OPT_TP_MOTION)) continue;
    for (uint64_t m = 0; m < v->n_members; m++) {
      const pdgn *p = v->members[m];
      if (p->block && (p->block->flags2 & BB2_XFER_RESUME) && !dopt_move_transfer_point_itvl(v, d)) return 0;
    }
  }
  return 1;
}
