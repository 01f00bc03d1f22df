// Whether a method's monitor instructions are structured on every path, which is what compiled
// code needs: the interpreter releases what a frame still holds at its end and raises
// IllegalMonitorStateException, as the JVM does (vm/frame_monitors.h), while compiled code keeps
// its monitors in the levels of its frame and releases them at the exits javac's code has. A
// method whose locking the flow below cannot show to be structured is kept from compilation.
//
// The flow follows the monitor depth (monitorenter minus monitorexit) from the method's start. The
// locking is structured when every instruction is reached at one depth, no monitorexit comes at
// depth 0 (it would exit a monitor the frame never entered, which the JVM refuses even when the
// thread holds it through another frame, and compiled code would release that one), every return
// comes at depth 0, and every instruction that can raise at a depth above 0 is covered by a
// handler for any exception before it leaves the frame (the handlers are searched in table order:
// one for any exception ends the search, the typed ones before it may catch as well).
// Subroutines (jsr/ret) are followed by their entry: a ret returns to the instructions after the
// calls of the subroutine it lies in, at the depth it has. The flow counts monitors, not objects:
// a monitorexit pairs with the newest monitorenter whatever object it names (javac's code exits
// the object it entered), so it raises nothing that could leave the frame holding a monitor.
#include <cstring>
#include <map>
#include <vector>

#include "minfo.h"
#include "vm/bytecodes.h"
#include "vm/classfile.h"

namespace {

inline int s2(const uint8_t *p) { return static_cast<int16_t>(p[0] << 8 | p[1]); }
inline int32_t s4(const uint8_t *p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                              static_cast<uint32_t>(p[2]) << 8 | p[3]);
}

// Length of the (checked) instruction at pc.
int instruction_length(const uint8_t *code, int pc) {
  int op = code[pc];
  if (op == bc::TABLESWITCH || op == bc::LOOKUPSWITCH) {
    int p = (pc + 4) & ~3;
    if (op == bc::TABLESWITCH) return p + 12 + 4 * (s4(code + p + 8) - s4(code + p + 4) + 1) - pc;
    return p + 8 + 8 * s4(code + p + 4) - pc;
  }
  if (op == bc::WIDE) return code[pc + 1] == bc::IINC ? 6 : 4;
  return vm_opcode_length[op];
}

// True for the instructions that never raise an exception: constants, local loads and stores,
// stack shuffles, arithmetic other than integer division, conversions, compares, branches,
// subroutine calls and returns, and the returns (which raise only at a depth above 0, refused
// anyway).
bool never_raises(int op) {
  using namespace bc;
  if (op == IDIV || op == LDIV || op == IREM || op == LREM) return false;
  return op <= DCONST_1 || op == BIPUSH || op == SIPUSH || (op >= ILOAD && op <= ALOAD_3) ||
         (op >= ISTORE && op <= ASTORE_3) || (op >= POP && op <= RETURN) || op == WIDE || op == IFNULL ||
         op == IFNONNULL || op == GOTO_W || op == JSR_W;
}

struct Flow {
  const uint8_t *code;
  const MethodBlock *mb;
  struct State {
    int32_t depth = -1;  // -1: not reached yet
    int32_t sub = -1;    // entry of the subroutine the instruction runs in, -1 outside any
  };
  std::vector<State> state;
  std::vector<int> work;
  std::map<int, std::vector<std::pair<int, int>>> sites;  // subroutine entry: (jsr pc, its subroutine)
  std::map<int, std::vector<int>> ret_depths;             // subroutine entry: depths of its rets
  bool ok = true;

  void reach(int pc, int depth, int sub) {
    State &s = state[pc];
    if (s.depth < 0) {
      s.depth = depth;
      s.sub = sub;
      work.push_back(pc);
    } else if (s.depth != depth || s.sub != sub) {
      ok = false;
    }
  }

  // The handlers an exception raised at pc can reach; false when one may leave the frame.
  bool handlers(int pc, int depth, int sub) {
    for (int i = 0; i < mb->exception_table_length; i++) {
      const ExceptionEntry &x = mb->exception_table[i];
      if (pc < x.start_pc || pc >= x.end_pc) continue;
      reach(x.handler_pc, depth, sub);
      if (x.catch_type == 0) return true;
    }
    return depth == 0;
  }

  void step(int pc) {
    using namespace bc;
    const uint8_t *ip = code + pc;
    const int op = ip[0];
    const int d = state[pc].depth, sub = state[pc].sub;
    const int next = pc + instruction_length(code, pc);
    // A monitorexit, taken for the pair of the newest monitorenter, raises nothing: it leaves the
    // frame with nothing held even where no handler covers it (a subroutine's exit, say).
    if (op == MONITOREXIT) handlers(pc, d, sub);
    else if (!never_raises(op) && !handlers(pc, d, sub)) {
      ok = false;
      return;
    }
    switch (op) {
      case MONITORENTER:
        reach(next, d + 1, sub);
        return;
      case MONITOREXIT:
        if (d == 0) ok = false;
        else reach(next, d - 1, sub);
        return;
      case IRETURN: case LRETURN: case FRETURN: case DRETURN: case ARETURN: case RETURN:
        if (d != 0) ok = false;
        return;
      case ATHROW:
        return;
      case GOTO: reach(pc + s2(ip + 1), d, sub); return;
      case GOTO_W: reach(pc + s4(ip + 1), d, sub); return;
      case IFEQ: case IFNE: case IFLT: case IFGE: case IFGT: case IFLE: case IF_ICMPEQ: case IF_ICMPNE:
      case IF_ICMPLT: case IF_ICMPGE: case IF_ICMPGT: case IF_ICMPLE: case IF_ACMPEQ: case IF_ACMPNE:
      case IFNULL: case IFNONNULL:
        reach(pc + s2(ip + 1), d, sub);
        reach(next, d, sub);
        return;
      case TABLESWITCH: case LOOKUPSWITCH: {
        int p = (pc + 4) & ~3;
        reach(pc + s4(code + p), d, sub);
        if (op == TABLESWITCH) {
          int64_t count = static_cast<int64_t>(s4(code + p + 8)) - s4(code + p + 4) + 1;
          for (int64_t i = 0; i < count; i++) reach(pc + s4(code + p + 12 + 4 * i), d, sub);
        } else {
          for (int i = 0, n = s4(code + p + 4); i < n; i++) reach(pc + s4(code + p + 12 + 8 * i), d, sub);
        }
        return;
      }
      case JSR: case JSR_W: {
        int entry = pc + (op == JSR ? s2(ip + 1) : s4(ip + 1));
        reach(entry, d, entry);
        sites[entry].push_back({pc, sub});
        std::vector<int> depths = ret_depths[entry];
        for (int rd : depths) reach(next, rd, sub);
        return;
      }
      case RET:
        ret(d, sub);
        return;
      case WIDE:
        if (ip[1] == RET) ret(d, sub);
        else reach(next, d, sub);
        return;
      default:
        reach(next, d, sub);
        return;
    }
  }

  void ret(int d, int sub) {
    if (sub < 0) {
      ok = false;
      return;
    }
    std::vector<int> &depths = ret_depths[sub];
    for (int rd : depths)
      if (rd == d) return;
    depths.push_back(d);
    std::vector<std::pair<int, int>> calls = sites[sub];
    for (auto &c : calls) reach(c.first + instruction_length(code, c.first), d, c.second);
  }
};

}  // namespace

bool vm_has_monitor_instructions(const MethodBlock *mb) {
  if (!mb->code) return false;
  const uint8_t *code = mb->code;
  const int len = mb->code_length;
  // Most methods hold neither opcode's byte anywhere, operands included.
  if (!memchr(code, bc::MONITORENTER, len) && !memchr(code, bc::MONITOREXIT, len)) return false;
  for (int pc = 0; pc < len; pc += instruction_length(code, pc))
    if (code[pc] == bc::MONITORENTER || code[pc] == bc::MONITOREXIT) return true;
  return false;
}

bool vm_locking_structured(const MethodBlock *mb) {
  if (!vm_has_monitor_instructions(mb)) return true;
  Flow f{mb->code, mb, std::vector<Flow::State>(mb->code_length), {}, {}, {}, true};
  f.reach(0, 0, -1);
  while (f.ok && !f.work.empty()) {
    int pc = f.work.back();
    f.work.pop_back();
    f.step(pc);
  }
  return f.ok;
}

void vm_check_lock_structure(MethodBlock *mb) {
  if (!vm_locking_structured(mb)) mb->jit_flags |= MBJ_REFUSED;
}
