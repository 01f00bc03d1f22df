// Random executable quadruple methods (sim_programs.h).
#include "support/sim_programs.h"

#include <cstdio>
#include <cstring>
#include <random>

namespace {

// Generates a random method as quadruple text together with matching argument values. Gen::run
// copies in the arguments, lets statements() emit code, observes some variables, adds a return and
// prints the collected blocks. statements() picks among arithmetic, calls, copies, observations,
// loops and diamonds; the last two call it again, and all levels share one budget. Sources come
// only from variables marked defined on every path so far. The order of VT is also the index into
// the per-type tables of letters, descriptors and opcode names, so the two must change together.
enum VT { VI, VL, VA, VF, VD };
const char kLetter[] = "ilafd";
const char kDesc[] = "IJLFD";

// The -1 successor is a placeholder: the exit pad's id depends on the final number of blocks, so
// run() replaces it while printing.
struct Block {
  std::vector<std::string> quads;
  std::vector<int> succ;  // ids; -1: the exit pad
  bool rare = false;
};

// One outermost loop with everything nested in it. The depth stored beside each block is enough
// for run() to rebuild the level lists.
struct Nest {
  int depth = 0;                        // deepest loop of the nest
  std::vector<std::pair<int, int>> blocks;  // block id, loop depth
};

class Gen {
 public:
  Gen(uint64_t seed, const SimProgramOptions &o) : rng_(seed), o_(o) {}
  SimProgram run();

 private:
  std::mt19937_64 rng_;
  SimProgramOptions o_;
  std::vector<Block> blocks_;  // blocks_[i] is B(i+1)
  // Id, not index, of the block receiving code. Whenever a statement starts it is also the newest
  // block, so the next new_block() becomes its fall-through.
  int cur_ = 0;
  // type_, defined_ and reserved_ are parallel, indexed by register number, and must grow
  // together.
  std::vector<VT> type_;
  // defined_ means assigned on every path to the current point. reserved_ keeps dest() from
  // reusing a register, such as a running loop's counter; pick() may still read it.
  std::vector<bool> defined_, reserved_;
  // Statements left for the whole method, shared by all nesting levels.
  int budget_ = 0;
  int callee_ = 0;
  int depth_ = 0;
  std::vector<Nest> nests_;

  // An empty range gives 0 without consuming a draw.
  int rnd(int n) { return n <= 0 ? 0 : int(rng_() % uint64_t(n)); }
  bool chance(int percent) { return rnd(100) < percent; }
  int new_block() {
    blocks_.push_back(Block());
    const int id = int(blocks_.size());
    // Blocks made inside a loop join the current nest at the present depth, so depth_ must be
    // right before this is called.
    if (depth_ > 0) nests_.back().blocks.push_back({id, depth_});
    return id;
  }
  // The reference points into blocks_, and new_block() may move that storage, so do not hold it
  // across a call that can add blocks.
  Block &cur() { return blocks_[cur_ - 1]; }
  void emit(const std::string &q) { cur().quads.push_back(q); }
  std::string r(int v) { return std::string(1, kLetter[type_[v]]) + ":r" + std::to_string(v); }

  int pick(VT t) {
    std::vector<int> c;
    for (size_t v = 0; v < type_.size(); v++)
      if (defined_[v] && type_[v] == t) c.push_back(int(v));
    // With candidates present this draws a number, even where the caller only tests for -1, so
    // removing such a test changes the rest of the program.
    return c.empty() ? -1 : c[rnd(int(c.size()))];
  }
  int pick_any() {
    std::vector<int> c;
    for (size_t v = 0; v < type_.size(); v++)
      if (defined_[v]) c.push_back(int(v));
    return c.empty() ? -1 : c[rnd(int(c.size()))];
  }
  // A destination of type t: a new variable, or one of that type to write again.
  int dest(VT t) {
    // o_.vars is a soft limit: below it a new variable is made about 65 percent of the time, and
    // above it one is still added when no unreserved variable has type t. A new one stays
    // undefined until define() runs.
    if (int(type_.size()) < o_.vars && (chance(65) || type_.empty())) {
      type_.push_back(t);
      defined_.push_back(false);
      reserved_.push_back(false);
      return int(type_.size()) - 1;
    }
    std::vector<int> c;
    for (size_t v = 0; v < type_.size(); v++)
      if (type_[v] == t && !reserved_[v]) c.push_back(int(v));
    if (c.empty()) {
      type_.push_back(t);
      defined_.push_back(false);
      reserved_.push_back(false);
      return int(type_.size()) - 1;
    }
    return c[rnd(int(c.size()))];
  }
  VT random_type() {
    // fp_percent is split evenly between double and float; the rest goes 6:3:1 to int, long and
    // reference. At 20 percent that gives 48, 24 and 8 percent, with 10 each for double and float.
    if (chance(o_.fp_percent)) return chance(50) ? VD : VF;
    const int k = rnd(10);
    return k < 6 ? VI : k < 9 ? VL : VA;
  }
  std::string imm(VT t) {
    // Values run from -12 to 27.
    const int v = rnd(40) - 12;
    const std::string l(1, kLetter[t]);
    return l + (v < 0 ? ":#-" + std::to_string(-v) : ":#" + std::to_string(v));
  }
  // A source of type t: a variable, else (for the types that have them) an immediate.
  std::string src(VT t, bool allow_imm = true) {
    const int v = pick(t);
    if (v >= 0 && !(allow_imm && t != VA && chance(15))) return r(v);
    // References have no immediate form, so callers make sure a reference is defined first. The
    // other types fall back to an immediate even when allow_imm is false, which is why callers
    // that need a register test pick() beforehand.
    if (t == VA) return "";
    return imm(t);
  }
  void define(const std::string &line, int d) {
    emit(line);
    defined_[d] = true;
  }

  void arith();
  void copies();
  void java_call(int result_kind = -1, int *result = nullptr);
  void rt_call();
  void observe(int v);
  void loop();
  void diamond();
  void statements(int n);
  std::string condition(bool *ok);
};

void Gen::arith() {
  VT t = random_type();
  // AMOVE needs an existing reference as its source, so without one an int is computed instead.
  if (t == VA && pick(VA) < 0) t = VI;
  // A new d is still undefined while the sources are chosen, so it cannot become its own operand;
  // a reused d can.
  const int d = dest(t);
  const std::string D = r(d);
  const int k = rnd(10);
  switch (t) {
    case VI: {
      // The bound passed to rnd() must equal the table's length, 13 here. The first source is a
      // register and only the second may be an immediate. A choice whose source type has no
      // variable ends in ICONST, so one quadruple is always emitted.
      static const int ops[] = {1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 14, 15, 17};
      if (k < 5 && pick(VI) >= 0) {
        define("IOP2 sub=" + std::to_string(ops[rnd(13)]) + " " + D + " " + src(VI, false) + " " + src(VI), d);
      } else if (k == 5 && pick(VI) >= 0) {
        define(std::string("IOP1 sub=") + (chance(50) ? "24 " : "25 ") + D + " " + src(VI, false), d);
      } else if (k == 6 && pick(VL) >= 0) {
        define("L2I " + D + " " + src(VL, false), d);
      } else if (k == 7 && pick(VD) >= 0) {
        define("D2I " + D + " " + src(VD, false), d);
      } else if (k == 8 && pick(VI) >= 0) {
        define("IMOVE " + D + " " + src(VI, false), d);
      } else {
        define("ICONST " + D + " " + imm(VI), d);
      }
      return;
    }
    case VL: {
      static const int ops[] = {1, 2, 3, 4, 5, 6, 7, 8, 12, 13};
      if (k < 5 && pick(VL) >= 0) {
        define("LOP2 sub=" + std::to_string(ops[rnd(10)]) + " " + D + " " + src(VL, false) + " " + src(VL), d);
      } else if (k == 5 && pick(VL) >= 0) {
        define(std::string("LOP1 sub=") + (chance(50) ? "24 " : "25 ") + D + " " + src(VL, false), d);
      } else if (k == 6 && pick(VL) >= 0) {
        define("LMOVE " + D + " " + src(VL, false), d);
      } else if (k == 7 && pick(VD) >= 0) {
        define("D2L " + D + " " + src(VD, false), d);
      } else {
        // Takes an int variable whenever one is defined and an immediate otherwise, so this branch
        // cannot fail.
        define("I2L " + D + " " + src(VI, pick(VI) < 0), d);
      }
      return;
    }
    case VA:
      define("AMOVE " + D + " " + src(VA), d);
      return;
    case VD: {
      static const int ops[] = {1, 2, 3, 12, 7, 8};
      if (k < 5 && pick(VD) >= 0) {
        define("DOP2 sub=" + std::to_string(ops[rnd(6)]) + " " + D + " " + src(VD, false) + " " + src(VD), d);
      } else if (k == 5 && pick(VD) >= 0) {
        define("DOP1 sub=24 " + D + " " + src(VD, false), d);
      } else if (k == 6 && pick(VF) >= 0) {
        define("F2D " + D + " " + src(VF, false), d);
      } else if (k == 7 && pick(VL) >= 0) {
        define("L2D " + D + " " + src(VL, false), d);
      } else if (k == 8) {
        char bits[40];
        // The random bits fill the upper 20 fraction bits and leave the exponent alone, so the
        // constant lies in [2, 4): a draw of 0x80000 gives 0x4008000000000000, which is 3.0.
        snprintf(bits, sizeof bits, "d:pool(0x%016llx)", 0x4000000000000000ull | (unsigned long long)(rnd(1 << 20)) << 32);
        define("DMOVE " + D + " " + bits, d);
      } else {
        define("I2D " + D + " " + src(VI, pick(VI) < 0), d);
      }
      return;
    }
    case VF: {
      static const int ops[] = {1, 2, 3, 12, 7, 8};
      if (k < 5 && pick(VF) >= 0) {
        define("FOP2 sub=" + std::to_string(ops[rnd(6)]) + " " + D + " " + src(VF, false) + " " + src(VF), d);
      } else if (k == 5 && pick(VF) >= 0) {
        define("FOP1 sub=24 " + D + " " + src(VF, false), d);
      } else if (k == 6 && pick(VD) >= 0) {
        define("D2F " + D + " " + src(VD, false), d);
      } else if (k == 7) {
        char bits[40];
        // The draw lands in bits 4 to 19, below the top fraction bits, so the constant lies in [1,
        // 1.125): a draw of 0x8000 gives 0x3f880000, which is 1.0625.
        snprintf(bits, sizeof bits, "f:pool(0x%08x)", 0x3f800000u | unsigned(rnd(1 << 16)) << 4);
        define("FMOVE " + D + " " + bits, d);
      } else {
        define("I2F " + D + " " + src(VI, pick(VI) < 0), d);
      }
      return;
    }
  }
}

// Copies back and forth between two variables, with one of them changed in between.
void Gen::copies() {
  static const char *move[] = {"IMOVE", "LMOVE", "AMOVE", "FMOVE", "DMOVE"};
  const VT t = random_type();
  const int a = pick(t);
  if (a < 0) return;
  const int b = dest(t);
  if (b == a) return;
  define(std::string(move[t]) + " " + r(b) + " " + r(a), b);
  // Changing a makes the second copy matter. With a = 5, b becomes 5 and a becomes 6; then either
  // a returns to 5 or b becomes 6.
  if (chance(50) && t != VA) {
    if (t == VI) define("IOP2 sub=1 " + r(a) + " " + r(a) + " i:#1", a);
    else if (t == VL) define("LOP2 sub=1 " + r(a) + " " + r(a) + " " + r(b), a);
    else if (t == VF) define("FOP2 sub=1 " + r(a) + " " + r(a) + " " + r(b), a);
    else define("DOP2 sub=1 " + r(a) + " " + r(a) + " " + r(b), a);
  }
  if (chance(50)) define(std::string(move[t]) + " " + r(a) + " " + r(b), a);
  else define(std::string(move[t]) + " " + r(b) + " " + r(a), b);
}

void Gen::java_call(int result_kind, int *result) {
  struct Arg {
    int v;
    int pos, word;
  };
  std::vector<Arg> a;
  int words = 0, ipos = 0, fpos = 0;
  const int want = rnd(9);
  for (int k = 0; k < want; k++) {
    const int v = pick_any();
    if (v < 0) break;
    const int w = type_[v] == VL || type_[v] == VD ? 2 : 1;
    // The list ends at the first argument that would pass eight words, even if a one-word argument
    // could still fit.
    if (words + w > 8) break;
    const bool fp = type_[v] == VF || type_[v] == VD;
    // Positions count integer and floating-point arguments separately, while words count both. An
    // int, a double and a long get (0,0), (0,1) and (1,3), five words in all.
    a.push_back({v, fp ? fpos++ : ipos++, words});
    words += w;
  }
  // The argument copies, from the last argument back, as quadruple generation makes them.
  static const char *copy[] = {"IARGCOPY", "LARGCOPY", "AARGCOPY", "FARGCOPY", "DARGCOPY"};
  for (int k = int(a.size()) - 1; k >= 0; k--) {
    const std::string arg = std::string(1, kLetter[type_[a[k].v]]) + ":arg(" + std::to_string(a[k].pos) + "," +
                            std::to_string(a[k].word) + ")";
    emit(std::string(copy[type_[a[k].v]]) + " " + arg + " " + r(a[k].v));
  }
  std::string list = "[";
  std::string desc = "(";
  for (size_t k = 0; k < a.size(); k++) {
    list += (k ? " " : "") + std::string(1, kLetter[type_[a[k].v]]) + ":arg(" + std::to_string(a[k].pos) + "," +
            std::to_string(a[k].word) + ")";
    desc += kDesc[type_[a[k].v]];
    if (type_[a[k].v] == VA) desc += "Ljava/lang/Object;";
  }
  list += "]";
  // Kinds 0 to 4 match VT, which lets run() pass its return type directly; 5 is void and leaves
  // *result untouched.
  const int rk = result_kind >= 0 ? result_kind : rnd(6);  // result: int long ref float double void
  static const char *inv[] = {"IINVOKE", "LINVOKE", "AINVOKE", "FINVOKE", "DINVOKE", "VINVOKE"};
  const std::string callee = " callee=Callees.f" + std::to_string(callee_++) + "()V";
  if (rk == 5) {
    emit(std::string(inv[rk]) + "/3 - " + list + callee);
  } else {
    // The argument copies are already emitted, so the result may overwrite a variable that was
    // passed.
    const int d = dest(VT(rk));
    define(std::string(inv[rk]) + "/3 " + r(d) + " " + list + callee, d);
    if (result) *result = d;
  }
}

void Gen::rt_call() {
  const int k = rnd(7);
  // Handling the lack of references first means the branches below can call src(VA) without
  // getting an empty operand.
  if (k == 0 || pick(VA) < 0) {
    const int d = dest(VA);
    define("NEW " + r(d), d);
  } else if (k == 1) {
    const int d = dest(VI);
    define("INSTANCEOF " + r(d) + " " + src(VA), d);
  } else if (k == 2) {
    emit("CHECKCAST - " + src(VA));
  } else if (k == 3 && pick(VD) >= 0) {
    const int d = dest(VD);
    define(std::string("DOP2 sub=") + (chance(50) ? "11 " : "13 ") + r(d) + " " + src(VD, false) + " " + src(VD), d);
  } else if (k == 4 && pick(VF) >= 0) {
    const int d = dest(VF);
    define(std::string("FOP2 sub=") + (chance(50) ? "11 " : "13 ") + r(d) + " " + src(VF, false) + " " + src(VF), d);
  } else if (pick(VD) >= 0) {
    const int d = dest(VD);
    define(std::string("DOP1 sub=") + (chance(50) ? "27 " : "28 ") + r(d) + " " + src(VD, false), d);
  } else {
    const int d = dest(VA);
    define("NEW " + r(d), d);
  }
}

void Gen::observe(int v) {
  static const char *put[] = {"IPUTSTATIC", "LPUTSTATIC", "APUTSTATIC", "FPUTSTATIC", "DPUTSTATIC"};
  // The target word is the register number, so stores of different variables go to different
  // targets. A reference is sometimes used by a MONITOR instead.
  if (type_[v] == VA && chance(30)) emit("MONITOR/1 - " + r(v));
  else emit(std::string(put[type_[v]]) + " - " + r(v) + " t=" + std::to_string(v));
}

std::string Gen::condition(bool *ok) {
  *ok = true;
  const int c = 2 + rnd(6);
  const std::string sub = " sub=" + std::to_string(c) + " - ";
  // A draw whose type has no variable moves on to the next test: 0 without a double tries long,
  // then int. Only the lack of an int at the end reports failure. The branch target is left for
  // the caller to append.
  const int k = rnd(10);
  if (k < 1 && pick(VD) >= 0) return "DCMP2_JMP" + sub + src(VD, false) + " " + src(VD, false);
  if (k < 2 && pick(VL) >= 0) return "LCMP2_JMP" + sub + src(VL, false) + " " + src(VL, false);
  if (k < 3 && pick(VI) >= 0) return "ICMP1" + sub + src(VI, false);
  if (pick(VI) >= 0) return "ICMP2" + sub + src(VI, false) + " " + src(VI);
  *ok = false;
  return "";
}

void Gen::loop() {
  const int counter = dest(VI);
  // Reserved until the exit block, so that dest() does not hand the counter to a statement in the
  // body.
  reserved_[counter] = true;
  define("ICONST " + r(counter) + " i:#0", counter);
  // The limits stay small because nested loops multiply: three levels reach at most 4 * 3 * 3 =
  // 36.
  const int iterations = 2 + rnd(depth_ >= 1 ? 2 : 3);
  // Only an outermost loop opens a nest; inner loops add to the last one.
  if (depth_ == 0) nests_.push_back(Nest());
  depth_++;
  if (depth_ > nests_.back().depth) nests_.back().depth = depth_;
  // Made after depth_ was raised, so the header is recorded at its own loop's depth, while cur_
  // still names the block that falls into it.
  const int header = new_block();
  cur().succ = {header};
  cur_ = header;
  // Up to a third of the remaining budget, capped at 25: with 30 left it asks for 2 to 12
  // statements. statements() stops early once the budget is spent.
  statements(2 + rnd(budget_ / 3 < 24 ? budget_ / 3 + 1 : 24));
  emit("IOP2 sub=1 " + r(counter) + " " + r(counter) + " i:#1");
  emit("ICMP2 sub=4 - " + r(counter) + " i:#" + std::to_string(iterations) + " ->B" + std::to_string(header));
  // Lowered before the exit block is made, which therefore belongs to the enclosing loop or to
  // none.
  depth_--;
  const int exit = new_block();
  // cur() is the block where the body ended, which differs from the header if the body held a loop
  // or diamond. The fall-through comes before the branch target. The body has run at least once by
  // the exit, so its definitions stay valid.
  cur().succ = {exit, header};
  cur_ = exit;
  reserved_[counter] = false;
}

void Gen::diamond() {
  bool ok;
  const std::string cond = condition(&ok);
  if (!ok) return;
  const int cond_block = cur_;
  // The else block has no id yet, so the branch's position is kept and its target appended later.
  // An id and an index survive growth of blocks_ and quads, which a reference might not.
  const size_t cond_index = cur().quads.size();
  emit(cond);
  const std::vector<bool> before = defined_;
  const int then_b = new_block();
  cur_ = then_b;
  statements(1 + rnd(8));
  const int then_end = cur_;
  const std::vector<bool> after_then = defined_;
  // The else arm starts from the state at the branch. The then arm may have added variables, so
  // the restored list is padded with undefined entries to match type_.
  defined_ = before;
  defined_.resize(type_.size(), false);
  const int else_b = new_block();
  blocks_[else_b - 1].rare = chance(15);
  cur_ = else_b;
  // Otherwise the else arm is an empty block that falls into the join.
  if (chance(70)) statements(1 + rnd(8));
  const int join = new_block();
  cur().succ = {join};
  // The else blocks lie between this arm and the join, so it needs a jump, while the else arm
  // simply falls through.
  blocks_[then_end - 1].quads.push_back("GOTO ->B" + std::to_string(join));
  blocks_[then_end - 1].succ = {join};
  blocks_[cond_block - 1].quads[cond_index] += " ->B" + std::to_string(else_b);
  blocks_[cond_block - 1].succ = {then_b, else_b};
  // A variable counts as defined after the join only if both arms leave it defined. The size check
  // covers variables that the else arm created.
  for (size_t v = 0; v < defined_.size(); v++) defined_[v] = defined_[v] && v < after_then.size() && after_then[v];
  cur_ = join;
}

void Gen::statements(int n) {
  for (int i = 0; i < n && budget_ > 0; i++) {
    budget_--;
    const int k = rnd(100);
    // edge accumulates the percentages. With 10 for calls and 5 for runtime calls, k selects a
    // call at 0 to 9, runtime call to 14, loop to 22, diamond to 27, copies to 31, observation to
    // 34 and arithmetic above. At the maximum depth the loop's share goes to diamonds, because
    // edge has already been raised.
    int edge = o_.call_percent;
    if (k < edge) {
      java_call();
      continue;
    }
    if (k < (edge += o_.rt_call_percent)) {
      rt_call();
      continue;
    }
    if (k < (edge += 8) && depth_ < o_.max_depth) {
      loop();
      continue;
    }
    if (k < (edge += 5)) {
      diamond();
      continue;
    }
    if (k < (edge += 4)) {
      copies();
      continue;
    }
    if (k < (edge += 3)) {
      const int v = pick_any();
      if (v >= 0) observe(v);
      continue;
    }
    arith();
  }
}

SimProgram Gen::run() {
  SimProgram out;
  const bool is_static = chance(60);
  const int words = o_.args >= 0 ? o_.args : rnd(9);  // more than 8: parameters in the caller's frame
  std::string desc = "(";
  cur_ = new_block();
  int local = 0, ipos = 0, fpos = 0;
  auto add_arg = [&](VT t) {
    const bool fp = t == VF || t == VD;
    const int pos = fp ? fpos++ : ipos++;
    // Makes room for two words whatever the type, so the upper half of a long or double has a
    // register number of its own.
    while (int(type_.size()) <= local + 1) {
      type_.push_back(t);
      defined_.push_back(false);
      reserved_.push_back(false);
    }
    type_[local] = t;
    static const char *copy[] = {"ILOCALCOPY", "LLOCALCOPY", "ALOCALCOPY", "FLOCALCOPY", "DLOCALCOPY"};
    define(std::string(copy[t]) + " " + r(local) + " " + std::string(1, kLetter[t]) + ":arg(" + std::to_string(pos) +
               "," + std::to_string(local) + ")",
           local);
    uint64_t v;
    switch (t) {
      // Sign-extended to 64 bits, so -1 is stored as all ones.
      case VI: v = uint64_t(int64_t(rnd(2001) - 1000)); break;
      case VL: v = rng_(); break;
      // Non-zero and different for each local: local 2 gets 0x7020.
      case VA: v = 0x7000 + 16 * uint64_t(local); break;
      case VF: {
        // Eighths from -125 to 124.875 are exact in a float; the bit pattern goes into the low
        // half of the word.
        const float f = float(rnd(2000) - 1000) / 8.0f;
        uint32_t b;
        memcpy(&b, &f, 4);
        v = b;
        break;
      }
      default: {
        const double d = double(rnd(20000) - 10000) / 16.0;
        memcpy(&v, &d, 8);
        break;
      }
    }
    // One value per argument, whereas local advances by words: a long and an int give two values
    // but three words.
    out.args.push_back(v);
    local += t == VL || t == VD ? 2 : 1;
  };
  int used = 0;
  // The receiver takes a word but does not appear in the descriptor, and it is added even when
  // words is 0.
  if (!is_static) {
    add_arg(VA);
    used = 1;
  }
  while (used < words) {
    // Beyond eight words mostly ints, so that some arguments of a class lie beyond its eighth.
    VT t = words > 8 && chance(60) ? VI : VT(rnd(5));
    // A two-word type with one word left becomes an int, so the count cannot overshoot words.
    if ((t == VL || t == VD) && used + 2 > words) t = VI;
    add_arg(t);
    desc += t == VA ? "Ljava/lang/Object;" : std::string(1, kDesc[t]);
    used += t == VL || t == VD ? 2 : 1;
  }
  // The second word of a long or double argument is no variable of its own.
  while (int(type_.size()) < local) {
    type_.push_back(VI);
    defined_.push_back(false);
    reserved_.push_back(true);
  }
  for (int v = 0; v < local; v++)
    if (!defined_[v]) reserved_[v] = true;
  // A few values at the start keep many variables live through the whole method.
  for (int i = 0; i < 4; i++) arith();
  budget_ = o_.statements;
  statements(o_.statements);
  // Observations keep their variables live until the end.
  for (size_t v = 0; v < type_.size(); v++)
    if (defined_[v] && chance(o_.observe_percent)) observe(int(v));
  const VT rt = VT(rnd(5));
  int rv = pick(rt);
  // The result of a call returned at once, or through a copy.
  const int ending = rnd(4);
  if (ending >= 2) {
    java_call(rt, &rv);
    if (ending == 3 && rv >= 0) {
      static const char *move[] = {"IMOVE", "LMOVE", "AMOVE", "FMOVE", "DMOVE"};
      const int y = dest(rt);
      // dest() may pick the result's own variable, in which case no copy is needed.
      if (y != rv) define(std::string(move[rt]) + " " + r(y) + " " + r(rv), y);
      rv = y;
    }
  }
  // A missing number can be made from an immediate, but a missing reference cannot, so that method
  // returns void.
  if (rv < 0 && rt != VA) {
    rv = dest(rt);
    define((rt == VI ? "ICONST " : rt == VL ? "I2L " : rt == VF ? "I2F " : "I2D ") + r(rv) + " " + imm(VI), rv);
  }
  static const char *ret[] = {"IRETURN", "LRETURN", "ARETURN", "FRETURN", "DRETURN"};
  if (rv >= 0) {
    emit(std::string(ret[rt]) + " ret " + r(rv));
    desc += ")" + (rt == VA ? std::string("Ljava/lang/Object;") : std::string(1, kDesc[rt]));
  } else {
    emit("OTHERS/1 - - -");
    desc += ")V";
  }
  cur().succ = {-1};

  // The exit pad takes the id after the last code block.
  const int exit = int(blocks_.size()) + 1;
  std::string t = "method Kernels.k" + desc + (is_static ? " static" : "") + " args=" +
                  std::to_string(used) + "\n";
  t += "registers " + std::to_string(type_.size()) + "\n";
  for (size_t i = 0; i < blocks_.size(); i++) {
    const Block &b = blocks_[i];
    t += "B" + std::to_string(i + 1) + ": succ";
    for (int s : b.succ) t += " " + std::to_string(s < 0 ? exit : s);
    if (b.succ.empty()) t += " " + std::to_string(i + 2);
    if (b.rare) t += " rare";
    t += "\n";
    for (const std::string &q : b.quads) t += "  " + q + "\n";
  }
  for (const Nest &n : nests_) {
    t += "loop\n";
    for (int k = 0; k < n.depth; k++) {
      // Levels go from the innermost outwards. For B2 and B4 at depth 1 and B3 at depth 2, the
      // first line lists B3 and the second all three.
      const int min_depth = n.depth - k;
      t += "level";
      for (const auto &bd : n.blocks)
        if (bd.second >= min_depth) t += " B" + std::to_string(bd.first);
      t += "\n";
    }
  }
  out.text = t;
  return out;
}

}  // namespace

SimProgram sp_generate(uint64_t seed, const SimProgramOptions &opt) {
  // A fresh generator for each call, so no state carries over between programs.
  Gen g(seed, opt);
  return g.run();
}
