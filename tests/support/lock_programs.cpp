/*
 * Builds random methods with nested monitors as quadruple text, and checks that the monitors of a
 * built method stay balanced. lp_generate seeds a Gen, whose body and region call each other to
 * append blocks; jump targets not yet known are patched in once the target block's id is reached,
 * and render then prints blocks and handler lines. The list of held regions is passed down this
 * recursion so that a return can leave each of them. check_lock_balance works on the built minfo
 * instead, exploring pairs of block and monitor stack from a worklist.
 */
#include "support/lock_programs.h"

#include <cstdio>
#include <set>
#include <utility>
#include <vector>

#include "bbattr.h"
#include "minfo.h"

namespace {

// A linear congruential generator on wrapping 64-bit arithmetic, so a seed gives the same program
// on each platform. The top 31 bits are used because the low bits of such a generator repeat
// quickly; they also fit a non-negative int.
struct Rng {
  uint64_t s;
  uint32_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(s >> 33);
  }
  bool chance(int percent) { return int(next() % 100) < percent; }
  // n must be above 0, as it is the divisor; the answer lies in 0 to n-1.
  int below(int n) { return int(next() % uint32_t(n)); }
};

struct Block {
  const char *term;  // fall, if, goto, return, throw
  int target = 0;    // block id of if and goto
  std::vector<std::string> code;
};

struct Region {
  int id, saved;
};

// Holds the program while it grows. Blocks are only appended, never moved, so an id handed out by
// add stays valid and can be patched later through blocks[id - 1].
struct Gen {
  Rng rng;
  // Kept by reference, so the options must outlive the generator.
  const LockProgramOptions &opt;
  std::vector<Block> blocks;  // block id = index + 1
  std::vector<std::string> handlers;  // "eh" lines, innermost first
  int next_sync = 0;
  uint32_t n_local = 0;
  bool synchronized;

  // The size after the push is the id of the new block, as ids start at 1.
  int add(const char *term, std::vector<std::string> code) {
    blocks.push_back(Block{term, 0, std::move(code)});
    return int(blocks.size());
  }
  int next_id() const { return int(blocks.size()) + 1; }

  static std::string enter(int id, int saved, int obj, bool local) {
    return "SYNCENTER/1 sub=" + std::to_string(id) + "," + std::to_string(saved) + " n1 o0" +
           (local ? " cf=800" : "") + " i:r" + std::to_string(saved) + " a:r" + std::to_string(obj) + " -";
  }
  static std::string exit(const Region &r) {
    return "SYNCEXIT/1 sub=" + std::to_string(r.id) + "," + std::to_string(r.saved) + " n1 o0 - i:r" +
           std::to_string(r.saved) + " -";
  }

  // A return that first leaves every held region, innermost first.
  void ret(const std::vector<Region> &held) {
    std::vector<std::string> code;
    // Held regions 0, 11 and 12 are left as 12, 11, 0. The list itself is not popped, because the
    // code generated after this return, such as an else branch, still runs inside those regions.
    for (size_t k = held.size(); k-- > 0;) code.push_back(exit(held[k]));
    code.push_back("IRETURN ret i:r3");
    add("return", code);
  }

  void arith() { add("fall", {"IOP2 sub=OPB_ADD i:r3 i:r3 i:r4"}); }

  // Statements; answers whether the last one was a return.
  bool body(int n, int depth, std::vector<Region> &held, bool may_raise, bool may_return) {
    // Reset for each statement, so the answer speaks of the last one alone.
    bool returned = false;
    for (int k = 0; k < n; k++) {
      returned = false;
      // Shares out of 100: 25 arithmetic, 15 null check, 15 branch, 10 loop, 25 region, 10 return.
      // At the depth limit each pick becomes arithmetic, which ends the recursion.
      const int pick = rng.below(100);
      if (pick < 25 || depth >= opt.max_depth) {
        arith();
      } else if (pick < 40) {
        if (may_raise)
          add("fall", {"NULLCHECK o0 - a:r" + std::to_string(rng.chance(50) ? 0 : 2) + " -"});
        else
          arith();
      } else if (pick < 55) {
        // if (r4 == 0) { then } else { else }
        const int cond = add("if", {""});
        const bool then_returned = body(1 + rng.below(2), depth + 1, held, may_raise, may_return);
        int jump = 0;
        // A then part that ended in a return needs no jump over the else part.
        if (!then_returned) jump = add("goto", {""});
        const int else_id = next_id();
        // With the condition in block 3, a then part in 4 and 5 and the jump in 6, the else part
        // starts at 7, so blocks[2] gets target 7. Both the field and the text must be set: one
        // prints the block's header, the other the quadruple.
        blocks[cond - 1].target = else_id;
        blocks[cond - 1].code[0] = "ICMP2 sub=4 i:r4 i:#0 ->B" + std::to_string(else_id);
        // The else part may not return, so the join block below can be reached on at least one
        // path.
        body(1 + rng.below(2), depth + 1, held, may_raise, false);
        if (jump) {
          blocks[jump - 1].target = next_id();
          blocks[jump - 1].code[0] = "GOTO ->B" + std::to_string(next_id());
        }
        arith();  // the join
      } else if (pick < 65) {
        // do { body } while (r4 != 0)
        const int head = add("fall", {"IMOVE i:r4 i:r3"});
        // No return inside the loop body, so control gets to the latch and can leave the loop.
        body(1 + rng.below(2), depth + 1, held, may_raise, false);
        const int latch = add("if", {"ICMP2 sub=5 i:r4 i:#0 ->B" + std::to_string(head)});
        blocks[latch - 1].target = head;
      } else if (pick < 90) {
        // A region whose body ended in a return ends the statements: nothing follows it.
        if (region(depth, held, may_raise, may_return && k == n - 1)) return true;
      } else if (may_return && k == n - 1) {
        ret(held);
        returned = true;
      } else {
        arith();
      }
    }
    return returned;
  }

  // Answers whether its body ended in a return.
  bool region(int depth, std::vector<Region> &held, bool may_raise, bool may_return) {
    const int id = next_sync++;
    // Region 3 saves into r13; from r10 on, the saved locals stay clear of the low registers that
    // the generated code uses for objects, numbers and the exception.
    const int saved = 10 + id;
    const int obj = rng.chance(50) ? 0 : 2;
    // A region without a point that may raise needs no handler; half of those are thread-local.
    const bool plain = !may_raise || rng.chance(20);
    const bool local = plain && rng.chance(50);
    // The enter gets a block of its own, so the handler's range, which starts at the next block,
    // does not cover it.
    add("fall", {enter(id, saved, obj, local)});
    const int start = next_id();
    // Pushed only around the body: a return inside must leave this region too, while the exits
    // written below are for code that is no longer inside it.
    held.push_back(Region{id, saved});
    // A plain region's body may neither raise nor return, because each would need another exit and
    // the region is to have one enter and one exit.
    const bool returned = body(1 + rng.below(3), depth + 1, held, may_raise && !plain, may_return && !plain);
    held.pop_back();
    if (plain) {
      if (!returned) add("fall", {exit(Region{id, saved})});
      if (local) n_local++;
      return returned;
    }
    int leave = 0;
    // The empty second entry is a place for the GOTO, whose target is known only after the handler
    // block has been added.
    if (!returned) leave = add("goto", {exit(Region{id, saved}), ""});
    const int handler = add("throw", {exit(Region{id, saved}), "ATHROW o0 - a:r5 -"});
    // Added after the body, so the lines of nested regions come first and an inner handler stands
    // before the outer one.
    handlers.push_back("eh B" + std::to_string(start) + " B" + std::to_string(handler) + " -> B" +
                       std::to_string(handler));
    if (leave) {
      blocks[leave - 1].target = next_id();
      blocks[leave - 1].code[1] = "GOTO ->B" + std::to_string(next_id());
    }
    return returned;
  }
};

std::string render(const Gen &g, bool synchronized) {
  std::string text = std::string("method Test.m(Ljava/lang/Object;Ljava/lang/Object;)I") +
                     (synchronized ? " synchronized" : "") + "\n";
  // Empty code entries are skipped, and a target of 0 stands for none, which is unambiguous
  // because block ids start at 1.
  for (size_t i = 0; i < g.blocks.size(); i++) {
    const Block &b = g.blocks[i];
    text += "B" + std::to_string(i + 1) + ": " + b.term;
    if (b.target) text += " B" + std::to_string(b.target);
    text += "\n";
    for (const std::string &q : b.code)
      if (!q.empty()) text += "  " + q + "\n";
  }
  for (const std::string &h : g.handlers) text += h + "\n";
  return text;
}

}  // namespace

LockProgram lp_generate(uint64_t seed, const LockProgramOptions &opt) {
  Gen g{Rng{seed * 2654435761u + 1}, opt, {}, {}, 0, 0, opt.synchronized};
  // Gives r3 and r4 values before any arithmetic, condition or return reads them.
  g.add("fall", {"IMOVE i:r3 i:#1", "IMOVE i:r4 i:#2"});
  std::vector<Region> held;
  if (opt.synchronized) {
    // Id 0 with saved local r1 is taken by the method's own monitor, so the first region in the
    // body gets id 1 and saved local r11.
    g.next_sync = 1;
    g.add("fall", {Gen::enter(0, 1, 0, false)});
    const int start = g.next_id();
    held.push_back(Region{0, 1});
    // The answer is not needed: a return block is added in either case, so a last statement that
    // falls through has somewhere to go.
    g.body(opt.statements, 0, held, true, true);
    g.ret(held);
    const int handler = g.add("throw", {Gen::exit(Region{0, 1}), "ATHROW o0 - a:r5 -"});
    g.handlers.push_back("eh B" + std::to_string(start) + " B" + std::to_string(handler) + " -> B" +
                         std::to_string(handler));
  } else {
    g.body(opt.statements, 0, held, true, true);
    g.ret(held);
  }
  return LockProgram{render(g, opt.synchronized), uint32_t(g.next_sync), g.n_local};
}

namespace {

// The handler blocks an exception raised in `b` may reach: its catch frame's records in order up
// to the first catch-all.
std::vector<uint32_t> handlers_of(const minfo *mi, const bbattr *b) {
  std::vector<uint32_t> out;
  if (!mi->catchframe || b->try_region < 0 || uint32_t(b->try_region) >= mi->n_catchframe) return out;
  int32_t r = b->try_region;
  while (r > 0 && mi->catchframe[r].count < 0) r--;
  const CatchFrameT &f = mi->catchframe[r];
  for (int32_t k = 0; k < f.count; k++) {
    const uint64_t h = f.records[k].handler;
    if (h >= mi->n_ehandler) {
      // An item outside the handler table may mean any handler, so all are added and the later
      // records bring nothing new.
      for (uint32_t all = 0; all < mi->n_ehandler; all++) out.push_back(mi->ehandler[all].handler);
      break;
    }
    out.push_back(mi->ehandler[h].handler);
    // Catch type 0 takes whatever is raised, so records after it cannot be reached.
    if (f.records[k].catch_type == 0) break;
  }
  return out;
}

bool is_return(const cattr *q) {
  const unsigned op = cattr_opcode(q);
  // The range test relies on the typed return opcodes being numbered without gaps from OPC_IRETURN
  // to OPC_ARETURN.
  return (op >= OPC_IRETURN && op <= OPC_ARETURN) || (op == OPC_OTHERS && cattr_kind(q) == OTHERS_RETURN);
}

}  // namespace

std::string check_lock_balance(minfo *mi) {
  using Stack = std::vector<uint32_t>;
  // A block is explored once for each different stack it is reached with, not once in all, so
  // paths that disagree at a join are both followed. The set also ends the walk round loops.
  std::set<std::pair<uint32_t, Stack>> seen;
  std::vector<std::pair<uint32_t, Stack>> work;
  std::string out;
  int errors = 0;
  auto fail = [&](uint32_t b, const std::string &what) {
    // Prints the first 8 violations but counts on, since the block being checked when the limit is
    // hit may add more; the last line reports that surplus.
    if (errors++ < 8) out += "B" + std::to_string(b) + ": " + what + "\n";
  };
  auto push = [&](uint32_t b, const Stack &s) {
    if (seen.insert({b, s}).second) work.push_back({b, s});
  };
  const uint32_t exit_pad = mi->n_bb - 1;
  push(1, Stack{});
  while (!work.empty() && errors < 8) {
    // Copies the entry, so popping it is harmless and the stack can be changed while the block is
    // walked.
    auto [b, stack] = work.back();
    work.pop_back();
    if (b == exit_pad) continue;
    const bbattr *bb = mi->bbattr[b];
    // Handler blocks are left out because their depth is compared at the raising point instead.
    // The depth is read as a signed 16-bit number, so a negative one matches no stack.
    if (!(bb->flags & BB_HANDLER_ENTRY) && int16_t(bb->sync_depth[0]) != int32_t(stack.size()))
      fail(b, "entry depth " + std::to_string(int16_t(bb->sync_depth[0])) + ", " + std::to_string(stack.size()) +
                  " held");
    // Without this bound a loop that enters and never exits would give a new, taller stack on each
    // round and the walk would not end.
    if (stack.size() > 32) {
      fail(b, "more than 32 monitors held");
      continue;
    }
    const std::vector<uint32_t> handlers = handlers_of(mi, bb);
    bool ends = false;
    for (uint32_t i = 0; i < bb->n_cattr && !ends; i++) {
      const cattr *q = bb->cattr[i];
      if (!q || (q->oflags & OF_REMOVED)) continue;
      const unsigned op = cattr_opcode(q);
      if (op == OPC_SYNCENTER || op == OPC_SYNCEXIT) {
        if (q->cflags & 0x4000) continue;
        if (op == OPC_SYNCENTER) {
          // Monitors are matched by the saved local: the enter writes it as its destination, the
          // exit reads it as its first source.
          stack.push_back(q->slot[0].reg);
        } else if (stack.empty()) {
          fail(b, "exit at " + std::to_string(i) + " with no monitor held");
          // The successors are not followed after a bad exit, so one fault does not show up again
          // in each block behind it.
          ends = true;
        } else if (stack.back() != q->slot[1].reg) {
          fail(b, "exit at " + std::to_string(i) + " of r" + std::to_string(q->slot[1].reg) + " leaves r" +
                      std::to_string(stack.back()));
          ends = true;
        } else {
          stack.pop_back();
        }
        // Leaves before the raise test, so a monitor operation is never treated as a raising
        // point.
        continue;
      }
      if (is_return(q)) {
        if (!stack.empty()) fail(b, "return with " + std::to_string(stack.size()) + " held");
        ends = true;
        continue;
      }
      if (quad_may_raise(q)) {
        for (uint32_t h : handlers) {
          const int32_t d = int16_t(mi->bbattr[h]->sync_depth[0]);
          if (d < 0 || uint32_t(d) > stack.size()) {
            fail(b, "raises at " + std::to_string(i) + " with " + std::to_string(stack.size()) +
                        " held into B" + std::to_string(h) + " at depth " + std::to_string(d));
            continue;
          }
          // The handler gets the bottom d entries: with r1, r11 and r12 held and a depth of 2, it
          // starts with r1 and r11.
          push(h, Stack(stack.begin(), stack.begin() + d));
        }
      }
    }
    if (ends) continue;
    for (uint32_t k = 0; k < bb->n_succ; k++) {
      const int32_t s = bb->succ[k];
      if (s < 0) {
        fail(b, "subroutine calls are not followed");
        continue;
      }
      push(uint32_t(s), stack);
    }
  }
  if (errors > 8) out += "... " + std::to_string(errors - 8) + " more\n";
  return out;
}

// Skips removed quadruples but does not look at the coarsened mark, so coarsened enters and exits
// are listed as well.
std::string lp_monitor_ids(const minfo *mi) {
  std::string out;
  for (uint32_t b = 0; b < mi->n_bb; b++)
    for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++) {
      const cattr *q = mi->bbattr[b]->cattr[i];
      if (q->oflags & OF_REMOVED) continue;
      const unsigned op = cattr_opcode(q);
      if (op != OPC_SYNCENTER && op != OPC_SYNCEXIT) continue;
      out += (out.empty() ? "" : " ") + std::string("B") + std::to_string(b) + (op == OPC_SYNCENTER ? ":e" : ":x") +
             std::to_string(q->subop_h0);
    }
  return out;
}
