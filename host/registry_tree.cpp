// The AVL tree of committed-code records, keyed by code start (unsigned). One node per distinct
// start; further records with that start hang off the node's same_start_next chain and are
// counted in its count. Balance is height(right) - height(left), -1, 0 or 1 between operations.
#include <algorithm>
#include <cstdint>

#include "host/registry.h"

// Implements search, insertion, deletion and ordered walking for a height-balanced tree of code
// ranges. Insertion and deletion recurse down to the record's start and report back up, as 1 or 0,
// whether the subtree's height changed; each level corrects its balance from that answer and
// rotates at 2 or -2. Functions that restructure take the address of the link to a node, so the
// parent or the root is updated in place. Nothing here locks, so callers must hold the registry
// lock.
cc_info *avl_tree_search(cc_info *node, uint64_t pc) {
  while (node) {
    // Looking in one direction only is enough because bodies do not overlap: a pc past this node's
    // end can lie only in a body with a larger start.
    if (pc < node->start)
      node = node->left;
    else if (pc == node->start || pc <= node->end)
      return node;
    else
      node = node->right;
  }
  return nullptr;
}

// Balances are updated from the old balances of both nodes.
void avl_rotate_left(cc_info **slot) {
  cc_info *n = *slot;
  cc_info *r = n->right;
  int nb = n->balance, rb = r->balance;
  *slot = r;
  n->right = r->left;
  r->left = n;
  // A single rotation with nb 2 and rb 1 gives 0 and 0; with rb 0 it gives 1 and -1. As the first
  // half of a double rotation it may leave -2 on r for the second half to remove.
  n->balance = nb - 1 - std::max(rb, 0);
  r->balance = std::min({rb - 1, rb + nb - 2, nb - 2});
}

void avl_rotate_right(cc_info **slot) {
  cc_info *n = *slot;
  cc_info *l = n->left;
  int nb = n->balance, lb = l->balance;
  *slot = l;
  n->left = l->right;
  l->right = n;
  // Mirror of the left rotation: nb -2 with lb -1 gives 0 and 0. The left child must exist.
  n->balance = nb + 1 - std::min(lb, 0);
  l->balance = std::max({lb + nb + 2, lb + 1, nb + 2});
}

int avl_tree_add(cc_info *record, cc_info **slot) {
  cc_info *n = *slot;
  if (!n) {
    *slot = record;
    record->count = 1;
    record->balance = 0;
    record->same_start_next = nullptr;
    record->left = nullptr;
    record->right = nullptr;
    return 1;
  }
  if (record->start == n->start) {
    n->count += 1;
    // The newcomer goes right behind the node, so A, B, C added with one start are linked A, C, B
    // and searches still find A. The height does not change.
    record->same_start_next = n->same_start_next;
    n->same_start_next = record;
    return 0;
  }
  int grew;
  if (record->start < n->start) {
    grew = avl_tree_add(record, &n->left);
    n->balance -= grew;
  } else {
    grew = avl_tree_add(record, &n->right);
    n->balance += grew;
  }
  // A balance of 0 after growth means the shorter side caught up, so the height above is
  // unaffected.
  if (!grew || n->balance == 0) return 0;
  if (n->balance == -2) {
    // Starts 30, 10, 20 leave 30 at -2 and 10 at 1: turning 10 left first lets the right turn put
    // 20 on top. The subtree is then as high as before the insertion.
    if (n->left->balance == 1) avl_rotate_left(&n->left);
    avl_rotate_right(slot);
    return 0;
  }
  if (n->balance == 2) {
    if (n->right->balance == -1) avl_rotate_right(&n->right);
    avl_rotate_left(slot);
    return 0;
  }
  return 1;
}

namespace {

// Rebalancing after a deletion; answer 1 when the subtree became lower.
int rebalance_left(cc_info **slot) {  // balance +2
  cc_info *n = *slot;
  int shrank;
  if (n->right->balance == -1) {
    avl_rotate_right(&n->right);
    shrank = 1;
  } else {
    // Read before the rotation rewrites it. A right child with balance 0 leaves the height
    // unchanged, so the levels above need no correction.
    shrank = n->right->balance == 1;
  }
  avl_rotate_left(slot);
  return shrank;
}

int rebalance_right(cc_info **slot) {  // balance -2
  cc_info *n = *slot;
  int shrank;
  if (n->left->balance == 1) {
    avl_rotate_left(&n->left);
    shrank = 1;
  } else {
    shrank = n->left->balance == -1;
  }
  avl_rotate_right(slot);
  return shrank;
}

bool on_chain(cc_info *node, cc_info *record) {
  for (cc_info *c = node; c; c = c->same_start_next)
    if (c == record) return true;
  return false;
}

}  // namespace

int replace_by_right_most_node(cc_info **slot, cc_info **taken) {
  cc_info *n = *slot;
  // The largest node gives its place to its left child. Its own links stay stale until the caller
  // overwrites them.
  if (!n->right) {
    *taken = n;
    *slot = n->left;
    return 1;
  }
  if (!replace_by_right_most_node(&n->right, taken)) return 0;
  n->balance -= 1;
  if (n->balance == -2) return rebalance_right(slot);
  return n->balance == 0;
}

int avl_tree_delete(cc_info *record, cc_info **slot) {
  cc_info *n = *slot;
  if (!n) return 0;
  if (record->start == n->start) {
    // A record that is neither the node nor on its chain is not in the tree: nothing changes.
    if (!on_chain(n, record)) return 0;
    n->count -= 1;
    if (n->count > 0) {
      // The next record on the chain inherits the node's place, balance and remaining count, so
      // the tree keeps its shape.
      if (record == n) {
        cc_info *s = n->same_start_next;
        s->balance = n->balance;
        s->count = n->count;
        s->left = n->left;
        s->right = n->right;
        *slot = s;
      } else {
        cc_info *p = n;
        while (p->same_start_next != record) p = p->same_start_next;
        p->same_start_next = record->same_start_next;
      }
      record->same_start_next = nullptr;
      return 0;
    }
    if (n->left && n->right) {
      cc_info *m;
      int shrank = replace_by_right_most_node(&n->left, &m);
      m->balance = n->balance;
      // Read after the detachment, which may have changed n->left: if m was the left child itself,
      // this is now m's old left subtree and not m.
      m->left = n->left;
      m->right = n->right;
      *slot = m;
      if (!shrank) return 0;
      // The left side lost a level, so the balance moves right: an old balance of 1 becomes 2 and
      // needs rebalancing.
      m->balance += 1;
      if (m->balance == 2) return rebalance_left(slot);
      return m->balance == 0;
    }
    *slot = n->left ? n->left : n->right;
    return 1;
  }
  int shrank;
  if (record->start < n->start) {
    shrank = avl_tree_delete(record, &n->left);
    n->balance += shrank;
  } else {
    shrank = avl_tree_delete(record, &n->right);
    n->balance -= shrank;
  }
  if (!shrank) return 0;
  if (n->balance == -2) return rebalance_right(slot);
  if (n->balance == 2) return rebalance_left(slot);
  // Reaching 0 means the higher side shrank, so this subtree is lower too; 1 or -1 means the other
  // side still sets the height.
  return n->balance == 0;
}

int avl_tree_walk(cc_info *node, int depth, cc_walk_fn callback, void *argument,
                  int (*filter)(cc_info *)) {
  if (!node) return 0;
  int hl = avl_tree_walk(node->left, depth + 1, callback, argument, filter);
  // Empty bodies are passed over but still count towards depth and height. The callback's answer
  // is ignored, so it cannot stop the walk.
  if (callback && node->start != node->end && (!filter || filter(node)))
    callback(node, depth, argument);
  int hr = avl_tree_walk(node->right, depth + 1, callback, argument, filter);
  return 1 + std::max(hl, hr);
}
