// Monitor depths: each block's depth at entry after mark_sync_depths, or a refusal when the
// depths do not agree.
#include <gtest/gtest.h>

#include <string>

#include "bbattr.h"
#include "minfo.h"
#include "qopt/lock_opt.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"
#include "support/quad_text.h"

namespace {

// The entry depth of every block, "refused" when the marking failed.
std::string depths(minfo *mi) {
  int r = 0;
  // The pass's own answer comes out through r, so a refusal is an ordinary result here, while
  // bg_guarded itself must still answer 0.
  EXPECT_EQ(bg_guarded([&] { r = mark_sync_depths(mi); }), 0);
  if (r != 0) return "refused";
  std::string out;
  for (uint32_t b = 0; b < mi->n_bb; b++) {
    if (b) out += ' ';
    // Element 0 is the depth at entry. The cast prints a value with the sign bit set as negative:
    // 0xffff gives -1, which no expected string contains.
    out += std::to_string(int16_t(mi->bbattr[b]->sync_depth[0]));
  }
  return out;
}

struct Case {
  const char *name;
  uint32_t n_sync;
  const char *text;
  const char *want;  // the depths of blocks 0 .. exit, or "refused"
  // 0 means no adjustment: block 0 is the entry pad, so it cannot be a handler.
  uint32_t adjust_block = 0;  // a handler whose coarsening adjustment is 1
};

// The strings give entry depths, so an enter shows first in the successor: in the synchronized
// method B1 starts at 0 and leaves at 1, B2, B3 and the handler B4 start at 1, and the exit pad
// gets 0 because B3 has released. A handler range excludes its end: B3 B6 covers B3, B4 and B5
// with entry depths 2, 2 and 1, and B7 takes the 1. The refused back edge reaches B2 with 0 from
// B1 and with 1 from B2 itself.
const Case kCases[] = {
    {"no monitors: every block 0", 0,
     "B1: if B3\n  ICMP2 sub=4 i:r0 i:#0 ->B3\nB2: fall\n  IMOVE i:r0 i:#1\nB3: return\n  IRETURN ret i:r0\n",
     "0 0 0 0 0"},
    {"synchronized method: its handler holds the monitor", 1,
     "method Test.s()V synchronized\n"
     "B1: fall\n  SYNCENTER/1 sub=0,1 n1 o0 i:r1 a:r0 -\n"
     "B2: fall\n  NULLCHECK - a:r2 -\n"
     "B3: return\n  SYNCEXIT/1 sub=0,1 n1 o0 - i:r1 -\n  OTHERS/1\n"
     "B4: throw\n  SYNCEXIT/1 sub=0,1 n1 o0 - i:r1 -\n  ATHROW - a:r3 -\n"
     "eh B2 B3 -> B4\n",
     "0 0 1 1 1 0"},
    {"transfer block of a synchronized method starts at 1", 1,
     "method Test.x()V synchronized\n"
     "B1: fall\n  SYNCENTER/1 sub=0,1 n1 o0 i:r1 a:r0 -\n"
     "B2: if B2\n  ICMP2 sub=4 i:r2 i:#0 ->B2\n"
     "B3: return\n  SYNCEXIT/1 sub=0,1 n1 o0 - i:r1 -\n  OTHERS/1\n"
     "xfer B2\n",
     "0 0 1 1 1 0"},
    {"transfer block of another method starts at 0", 1,
     "B1: if B2\n  ICMP2 sub=4 i:r2 i:#0 ->B2\n"
     "B2: if B2\n  ICMP2 sub=4 i:r2 i:#0 ->B2\n"
     "B3: return\n  OTHERS/1\n"
     "xfer B2\n",
     "0 0 0 0 0 0"},
    {"coarsened enters and exits leave the depth", 1,
     "B1: fall\n  SYNCENTER/1 sub=0,1 n1 o0 i:r1 a:r0 -\n"
     "B2: fall\n  SYNCEXIT/1 sub=0,1 n1 o0 cf=4000 - i:r1 -\n  SYNCENTER/1 sub=0,1 n1 o0 cf=4000 i:r1 a:r0 -\n"
     "B3: return\n  SYNCEXIT/1 sub=0,1 n1 o0 - i:r1 -\n  OTHERS/1\n",
     "0 0 1 1 0"},
    {"a handler covered by a coarsened region gets its adjustment", 1,
     "B1: fall\n  IMOVE i:r2 i:#0\n"
     "B2: fall\n  IMOVE i:r2 i:#1\n"
     "B3: return\n  OTHERS/1\n"
     "B4: return\n  SYNCEXIT/1 sub=0,1 n1 o0 - i:r1 -\n  OTHERS/1\n"
     "eh B2 B3 -> B4\n",
     "0 0 0 0 1 0", 4},
    {"a handler takes the smallest depth of its throwing points", 2,
     "B1: fall\n  SYNCENTER/1 sub=0,1 n1 o0 i:r1 a:r0 -\n"
     "B2: fall\n  SYNCENTER/1 sub=1,3 n1 o0 i:r3 a:r2 -\n"
     "B3: fall\n  NULLCHECK - a:r4 -\n"
     "B4: fall\n  SYNCEXIT/1 sub=1,3 n1 o0 - i:r3 -\n"
     "B5: fall\n  NULLCHECK - a:r4 -\n"
     "B6: return\n  SYNCEXIT/1 sub=0,1 n1 o0 - i:r1 -\n  OTHERS/1\n"
     "B7: throw\n  SYNCEXIT/1 sub=0,1 n1 o0 - i:r1 -\n  ATHROW - a:r5 -\n"
     "eh B3 B6 -> B7\n",
     "0 0 1 2 2 1 1 1 0"},
    {"a join of different depths is refused", 1,
     "B1: if B3\n  ICMP2 sub=4 i:r2 i:#0 ->B3\n"
     "B2: fall\n  SYNCENTER/1 sub=0,1 n1 o0 i:r1 a:r0 -\n"
     "B3: throw\n  ATHROW - a:r3 -\n",
     "refused"},
    {"a back edge bringing another depth is refused", 1,
     "B1: fall\n  IMOVE i:r2 i:#0\n"
     "B2: if B2\n  SYNCENTER/1 sub=0,1 n1 o0 i:r1 a:r0 -\n  ICMP2 sub=4 i:r2 i:#0 ->B2\n"
     "B3: throw\n  ATHROW - a:r3 -\n",
     "refused"},
    {"an exit of a monitor not held is refused", 1,
     "B1: return\n  SYNCEXIT/1 sub=0,1 n1 o0 - i:r1 -\n  OTHERS/1\n",
     "refused"},
    {"a return holding a monitor is refused", 1,
     "B1: return\n  SYNCENTER/1 sub=0,1 n1 o0 i:r1 a:r0 -\n  OTHERS/1\n",
     "refused"},
    {"a throw out of the method may hold monitors", 1,
     "B1: throw\n  SYNCENTER/1 sub=0,1 n1 o0 i:r1 a:r0 -\n  ATHROW - a:r3 -\n",
     "0 0 0"},
};

TEST(SyncDepths, Cases) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    minfo *mi = qt_build(c.text);
    // The texts hold no monitor count, so it is set by hand and must cover the ids used: an enter
    // with sub=1,3 needs 2.
    mi->n_sync = c.n_sync;
    // The covered block B2 stays at 0 and the handler B4 comes out at 0 + 1 = 1, which its
    // SYNCEXIT brings back to 0 before the return.
    if (c.adjust_block) mi->bbattr[c.adjust_block]->sync_depth[1] = 1;
    EXPECT_EQ(depths(mi), c.want);
    qt_free(mi);
  }
}

// A subroutine's blocks take the depth of its callers, and its return leads back to each return
// point; a handler reached through a subroutine call in a try region takes the call's depth.
TEST(SyncDepths, SubroutineCallsAndReturns) {
  minfo *mi = qt_build(
      "B1: fall\n  SYNCENTER/1 sub=0,1 n1 o0 i:r1 a:r0 -\n"
      "B2: jsr B5\n  JSR ->B5 sub=0\n"
      "B3: jsr B5\n  JSR ->B5 sub=0\n"
      "B4: return\n  SYNCEXIT/1 sub=0,1 n1 o0 - i:r1 -\n  OTHERS/1\n"
      "B5: ret\n  IMOVE i:r2 i:#1\n  OTHERS/2 t=0\n"
      "jsr-entry B5 body=B5\n");
  mi->n_sync = 1;
  // B1 leaves at 1, so B2 calls B5 at 1. B5 changes nothing and returns to B3 and B4 at 1; the
  // second call, from B3, brings 1 again, so the depths agree. B4 exits the monitor, and the exit
  // pad, block 6, gets 0.
  EXPECT_EQ(depths(mi), "0 0 1 1 1 1 0");
  qt_free(mi);
}

}  // namespace
