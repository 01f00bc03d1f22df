// The type flow on hand-built methods: flow-function execution (the compare narrowing tables, the
// overflow rule, the wrap-aware conversions, max/min clips, offset compares and loop widening),
// the construction of flow functions, the result ranges of the final rewriting, range-decided
// branch folding, and the pass entry (skips, work bound, iteration results, the sweep limit).
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "bbattr.h"
#include "bcopt/pass_frame.h"
#include "bcopt/typeflow.h"
#include "cond_code.h"
#include "minfo.h"
#include "op_codes.h"
#include "support/bc_graph.h"

namespace {

// Both extremes serve as numbers in the rows and as words in the expected texts. num() prints
// exactly these two values by name, so a bound that misses an end of the int range by one shows up
// as digits and fails the comparison.
constexpr int32_t MIN = INT32_MIN, MAX = INT32_MAX;

// Takes 64 bits so that callers can pass -int64_t(MAX). Neighbours of the extremes stay numeric:
// MAX - 1 prints as 2147483646 and -MAX as -2147483647, which is why expected texts that spell
// such values symbolically must be expanded before they are compared.
std::string num(int64_t v) {
  if (v == MIN) return "MIN";
  if (v == MAX) return "MAX";
  return std::to_string(v);
}
// Inclusive on both ends and printed as given, without checking the order. An empty range
// therefore appears inverted, such as [-2147483647,MIN] for the fall-through of a compare that is
// bound to be taken.
std::string range(int32_t lo, int32_t hi) { return "[" + num(lo) + "," + num(hi) + "]"; }

// The index is the condition code that also follows the slash in graph texts, so OPC_ICMP2/4 is
// "lt" and OPC_ICMP2/7 is "ge". Codes outside 0 to 7 print as "?" instead of reading past the
// table.
const char *cond_name(int c) {
  static const char *names[] = {"0", "1", "eq", "ne", "lt", "le", "gt", "ge"};
  return c >= 0 && c < 8 ? names[c] : "?";
}

// ---------------------------------------------------------------------------------------------
// Execution.

struct ExecRow {
  const char *what;
  FlowfuncT f;
  // Entry ranges, as {low, high} for each slot. A row that needs one slot usually gives slot 1 as
  // {0, 0}, and its expected "[0,0]" then also shows that the function left the other slot alone.
  int32_t in[2][2];      // slots 0 and 1
  const char *cur;       // "[a,b] [c,d]"
  // Lists just the slots whose taken edge leads to block 9. One-slot compares may keep the blank
  // that the runner appends, as in "[3,3] "; the runner accepts the text with or without it.
  const char *taken;     // same, or "" when no slot has a taken edge
  // Expected return value: bit 1 says the fall-through ranges changed, bit 2 that the taken ranges
  // did. The runner starts from full ranges and each row leaves at least one slot narrower than
  // full, so bit 1 is set even for functions that do nothing.
  uint32_t changed;
};

// The meaning of value and second depends on the kind: low and high for a clip or a range, extreme
// and step for a loop widening, source slot for a copy. Starting from a zeroed record keeps the
// fields a kind does not set at zero.
FlowfuncT ff(int16_t kind, int16_t operand, int32_t value, int32_t second = 0, int32_t offset = 0) {
  FlowfuncT f{};
  f.kind = kind;
  f.operand = operand;
  f.value = value;
  f.second = second;
  f.offset = offset;
  return f;
}
// A compare of slot `a` (kinds 20, 21) or of slots a and b (kind 19) leading to block 9.
FlowfuncT cmp(int16_t kind, uint32_t cond, int32_t value, uint16_t a, uint16_t b = 0, int32_t offset = 0) {
  FlowfuncT f = ff(kind, int16_t(cond), value, 0, offset);
  // The two layouts differ. A compare of two slots needs both halves of the pair for the slots, so
  // the target block goes into value and the value argument is dropped. The one-slot kinds keep
  // the constant or type code in value and put the target into pair.b.
  if (kind == TFF_CMP_LOCALS) {
    f.value = 9;
    f.pair.a = a;
    f.pair.b = b;
  } else {
    f.pair.a = a;
    f.pair.b = 9;
  }
  return f;
}

// The number opening a name is the function's kind. cur is what holds on the fall-through, taken
// what holds on the branch: for i in [0,10] < n in [5,5], taken gives i <= 4, so [0,4], and
// falling through gives i >= 5, so [5,10]. Where the needed bound would wrap, as MIN - 1 does for
// i < MIN, neither edge is narrowed. Adding 1 to [0,MAX-1] counts as overflow although the sum is
// just MAX, because a bound moved onto an extreme is given up.
const ExecRow kExecRows[] = {
    {"19 lt: i in [0,10] < n in [5,5]", cmp(TFF_CMP_LOCALS, COND_LT, 0, 0, 1), {{0, 10}, {5, 5}},
     "[5,10] [5,5]", "[0,4] [5,5]", 3},
    {"19 ge: i in [0,MAX] >= n full", cmp(TFF_CMP_LOCALS, COND_GE, 0, 0, 1), {{0, MAX}, {MIN, MAX}},
     "[0,MAX-1] [1,MAX]", "[0,MAX] [MIN,MAX]", 3},
    {"19 le at MIN: the fall-through is empty", cmp(TFF_CMP_LOCALS, COND_LE, 0, 0, 1), {{MIN, MIN}, {MIN, MIN}},
     "[-2147483647,MIN] [MIN,MIN]", "[MIN,MIN] [MIN,MIN]", 3},
    {"19 gt at MAX: one past MAX is MAX", cmp(TFF_CMP_LOCALS, COND_GT, 0, 0, 1), {{MAX, MAX}, {MAX, MAX}},
     "[MAX,MAX] [MAX,MAX]", "[MAX,MAX] [MAX,MAX-1]", 3},
    {"20 eq 3 on [3,8]", cmp(TFF_CMP_CONST, COND_EQ, 3, 0), {{3, 8}, {0, 0}}, "[4,8] [0,0]",
     "[3,3] ", 3},
    {"20 ne 3 on [0,3]", cmp(TFF_CMP_CONST, COND_NE, 3, 0), {{0, 3}, {0, 0}}, "[3,3] [0,0]",
     "[0,2] ", 3},
    {"20 lt MIN: nothing narrows (MIN - 1 wraps)", cmp(TFF_CMP_CONST, COND_LT, MIN, 0), {{0, 9}, {0, 0}},
     "[0,9] [0,0]", "[0,9] ", 3},
    {"21 lt a char on [0,MAX]", cmp(TFF_CMP_TYPE, COND_LT, 3, 0), {{0, MAX}, {0, 0}},
     "[0,MAX] [0,0]", "[0,65534] ", 3},
    {"21 lt an int of any value on [0,MAX]", cmp(TFF_CMP_TYPE, COND_LT, 1, 0), {{0, MAX}, {0, 0}},
     "[0,MAX] [0,0]", "[0,MAX-1] ", 3},
    {"21 le an int: the fall-through is above MIN", cmp(TFF_CMP_TYPE, COND_LE, 1, 0), {{MIN, 5}, {0, 0}},
     "[-2147483647,5] [0,0]", "[MIN,5] ", 3},
    {"21 with a code outside 1..12 does nothing", cmp(TFF_CMP_TYPE, COND_LT, 13, 0), {{0, MAX}, {0, 0}},
     "[0,MAX] [0,0]", "", 1},
    {"18 +1 on [0,MAX-1] overflows", ff(TFF_ADD, 0, 1), {{0, MAX - 1}, {0, 0}}, "[MIN,MAX] [0,0]", "", 1},
    {"18 +1 on [0,MAX-2]", ff(TFF_ADD, 0, 1), {{0, MAX - 2}, {0, 0}}, "[1,MAX-1] [0,0]", "", 1},
    {"18 +0 on [MIN,MIN]", ff(TFF_ADD, 0, 0), {{MIN, MIN}, {0, 0}}, "[MIN,MIN] [0,0]", "", 1},
    {"18 -1 on [MIN,5]: MIN overflows", ff(TFF_ADD, 0, -1), {{MIN, 5}, {0, 0}}, "[MIN,MAX] [0,0]", "", 1},
    {"18 -3 on [1,5]: towards and across zero", ff(TFF_ADD, 0, -3), {{1, 5}, {0, 0}}, "[-2,2] [0,0]", "", 1},
    // Conversions of a local: the source range when it lies in the type's, else the whole type.
    {"8 char on [-5,MAX]", ff(8, 0, 0), {{-5, MAX}, {0, 0}}, "[0,65535] [0,0]", "", 1},
    {"8 char on [-5,10]: (char)-5 is 65531", ff(8, 0, 0), {{-5, 10}, {0, 0}}, "[0,65535] [0,0]", "", 1},
    {"8 char on [3,10] keeps it", ff(8, 0, 0), {{3, 10}, {0, 0}}, "[3,10] [0,0]", "", 1},
    {"9 short on [MIN,100]: (short)-40000 is 25536", ff(9, 0, 0), {{MIN, 100}, {0, 0}},
     "[-32768,32767] [0,0]", "", 1},
    {"10 byte on [-128,127] keeps it", ff(10, 0, 0), {{-128, 127}, {0, 0}}, "[-128,127] [0,0]", "", 1},
    {"12 boolean on [0,2]", ff(12, 0, 0), {{0, 2}, {0, 0}}, "[0,1] [0,0]", "", 1},
    {"4 short", ff(4, 0, 0), {{0, 0}, {0, 0}}, "[-32768,32767] [0,0]", "", 1},
    // Clips: max(x, K) is [max(lo,K), max(hi,K)], min likewise; never an empty range.
    {"13 max with 70000 of a char", ff(TFF_CLIP, 0, 70000, MAX), {{0, 65535}, {0, 0}},
     "[70000,70000] [0,0]", "", 1},
    {"13 max with 5 of [0,10]", ff(TFF_CLIP, 0, 5, MAX), {{0, 10}, {0, 0}}, "[5,10] [0,0]", "", 1},
    {"13 min with 5 of [10,20]", ff(TFF_CLIP, 0, MIN, 5), {{10, 20}, {0, 0}}, "[5,5] [0,0]", "", 1},
    {"14 a range", ff(TFF_RANGE, 0, 0, 255), {{MIN, MAX}, {0, 0}}, "[0,255] [0,0]", "", 1},
    {"17 a constant", ff(TFF_CONST, 1, 5), {{0, 0}, {0, 9}}, "[0,0] [5,5]", "", 1},
    {"22 a copy", ff(TFF_COPY, 1, 0), {{3, 4}, {0, 9}}, "[3,4] [3,4]", "", 1},
    {"1 full", ff(TFF_FULL, 0, 0), {{3, 4}, {0, 0}}, "[MIN,MAX] [0,0]", "", 1},
    // Offset compares hold only where the slot moved by the offset cannot wrap.
    {"20 lt 9 for i + 1 < 10, i in [0,100]", cmp(TFF_CMP_CONST, COND_LT, 9, 0, 0, 1), {{0, 100}, {0, 0}},
     "[9,100] [0,0]", "[0,8] ", 3},
    {"20 lt 9 for i + 1 < 10, i in [0,MAX]: MAX + 1 wraps", cmp(TFF_CMP_CONST, COND_LT, 9, 0, 0, 1),
     {{0, MAX}, {0, 0}}, "[0,MAX] [0,0]", "[0,MAX] ", 3},
    // Loop widening: a bound that the step can carry past the int range makes the slot full.
    {"16 for i++ on [0,MAX-1]", ff(TFF_SET_MAX, 0, MAX, 1), {{0, MAX - 1}, {0, 0}}, "[0,MAX] [0,0]", "", 1},
    {"16 for i++ on [0,MAX] wraps", ff(TFF_SET_MAX, 0, MAX, 1), {{0, MAX}, {0, 0}}, "[MIN,MAX] [0,0]", "", 1},
    {"16 for i += 10 on [0,MAX-5] wraps", ff(TFF_SET_MAX, 0, MAX, 10), {{0, MAX - 5}, {0, 0}},
     "[MIN,MAX] [0,0]", "", 1},
    {"15 for i-- on [MIN+1,9]", ff(TFF_SET_MIN, 0, MIN, -1), {{MIN + 1, 9}, {0, 0}}, "[MIN,9] [0,0]", "", 1},
    {"15 for i-- on [MIN,9] wraps", ff(TFF_SET_MIN, 0, MIN, -1), {{MIN, 9}, {0, 0}}, "[MIN,MAX] [0,0]", "", 1},
    {"kinds 0, 2 and 23 do nothing", ff(2, 0, 7), {{3, 4}, {0, 0}}, "[3,4] [0,0]", "", 1},
};

// Rewrites the symbolic forms into the digits num() prints, so "[0,MAX-1]" becomes
// "[0,2147483646]". Plain MIN and MAX pass through. "MIN+1" and "-MAX" are not handled here; the
// tests that use them expand those themselves.
std::string with_max(std::string s) {
  // "MAX-1" forms in the expectations are written out.
  for (const char *k : {"MAX-1", "MAX-2"}) {
    size_t p;
    // Character 4 of the pattern is the digit after the minus sign, and 5 is the length of either
    // pattern. The replacement holds no "MAX", so the search loop ends.
    const std::string v = num(k[4] == '1' ? MAX - 1 : MAX - 2);
    while ((p = s.find(k)) != std::string::npos) s.replace(p, 5, v);
  }
  return s;
}

TEST(TypeflowExec, Rows) {
  // The graph supplies just the method record, with two local slots to match L[2]. Its block is
  // not run; the flow function works on the records built below.
  BcGraph g("B1: return", 1, 2, true);
  for (const ExecRow &r : kExecRows) {
    SCOPED_TRACE(r.what);
    TypeflowLocalT L[2] = {};
    for (int s = 0; s < 2; s++) {
      L[s].in_min = r.in[s][0];
      L[s].in_max = r.in[s][1];
      // Both result ranges start full, so the returned bits measure the change against full. The
      // zeroed taken_target differs from 9, which keeps slots without a taken edge out of the
      // printed text.
      L[s].cur_min = L[s].taken_min = MIN;
      L[s].cur_max = L[s].taken_max = MAX;
    }
    FlowfuncT f = r.f;
    TypeflowBBT bb{L, &f, 1, 1, -1, nullptr};
    const uint32_t changed = ExecuteFlowfunc(g.mi, &bb);
    std::string cur, taken;
    for (int s = 0; s < 2; s++) {
      cur += (s ? " " : "") + range(L[s].cur_min, L[s].cur_max);
      // Block 9 is the target that cmp() writes. A compare that does nothing, such as the row with
      // type code 13, leaves taken_target alone and so yields an empty text.
      if (L[s].taken_target == 9) taken += range(L[s].taken_min, L[s].taken_max) + " ";
    }
    // Drops the last blank unless the expected text ends in one, so two-slot rows can be written
    // without a trailing blank.
    if (!taken.empty() && r.taken[0] && std::string(r.taken).back() != ' ') taken.pop_back();
    EXPECT_EQ(cur, with_max(r.cur));
    EXPECT_EQ(taken, with_max(r.taken));
    EXPECT_EQ(changed, r.changed);
  }
}

// The change report: bit 2 only for a slot with a taken edge; a second run with the same input
// reports nothing, a compare that narrows differently reports bit 2 alone.
TEST(TypeflowExec, ChangeReport) {
  BcGraph g("B1: return", 1, 2, true);
  TypeflowLocalT L[2] = {};
  // The result ranges are carried from one call to the next on purpose: each report below is
  // relative to what the preceding call left in L, so the order of the calls matters.
  for (auto &l : L) l.in_min = 0, l.in_max = 10, l.cur_min = l.taken_min = MIN, l.cur_max = l.taken_max = MAX;
  FlowfuncT f = cmp(TFF_CMP_CONST, COND_EQ, 3, 0);
  TypeflowBBT bb{L, &f, 1, 1, -1, nullptr};
  // With i in [0,10], i == 3 gives [3,3] on the branch, while the fall-through keeps [0,10]
  // because 3 lies inside it and a single interval cannot leave a hole. Both differ from the full
  // starting ranges; the repeat finds them equal and returns 0.
  EXPECT_EQ(ExecuteFlowfunc(g.mi, &bb), 3u);
  EXPECT_EQ(ExecuteFlowfunc(g.mi, &bb), 0u);
  // Now the constant sits on the upper end, so the fall-through can be trimmed to [0,9] and the
  // branch moves from [3,3] to [10,10]. Both bits are set.
  f.value = 10;  // the fall-through still [0,10]... now [0,9]
  EXPECT_EQ(ExecuteFlowfunc(g.mi, &bb), 3u);
  f = cmp(TFF_CMP_CONST, COND_LT, 20, 0);  // taken [0,10], fall-through empty? [20,10]
  EXPECT_EQ(ExecuteFlowfunc(g.mi, &bb), 3u);
  f = cmp(TFF_CMP_CONST, COND_LT, 5, 0);  // taken [0,4]; fall-through [5,10]
  EXPECT_EQ(ExecuteFlowfunc(g.mi, &bb), 3u);
  f = cmp(TFF_CMP_CONST, COND_LT, 6, 0);  // taken [0,5]; fall-through [6,10]
  L[0].in_min = 0;
  EXPECT_EQ(ExecuteFlowfunc(g.mi, &bb), 3u);
  // A block without a compare never reports bit 2, whatever its taken records hold.
  FlowfuncT none = ff(TFF_CONST, 1, 4);
  TypeflowBBT plain{L, &none, 1, 1, -1, nullptr};
  // Only bit 2 is tested. Slot 1 moves from [0,10] to [4,4] here, so bit 1 has a reason to be set,
  // while the taken ranges left by the compares above must not be reported.
  EXPECT_EQ(ExecuteFlowfunc(g.mi, &plain) & 2u, 0u);
}

// The overflow rule shared with the final rewriting.
TEST(TypeflowExec, OverflowRule) {
  // A sum is refused when it leaves the int range, and also when a step lands on an extreme: MAX -
  // 2 plus 1 is accepted as MAX - 1, but MAX - 1 plus 1 is not. A zero step keeps the bound, and
  // the row 0 plus MAX shows that a bound of zero may still reach MAX, whereas 0 plus MIN is
  // refused.
  struct {
    int32_t bound, c;
    bool ok;
    int32_t out;
  } rows[] = {{5, 0, true, 5},          {MAX - 2, 1, true, MAX - 1}, {MAX - 1, 1, false, 0},
              {MIN + 1, -1, false, 0},  {MIN + 2, -1, true, MIN + 1}, {MIN, -1, false, 0},
              {MIN, 5, true, MIN + 5},  {MAX, -5, true, MAX - 5},     {-3, 7, true, 4},
              {0, MAX, true, MAX},       {1, MAX - 1, false, 0},  {0, MIN, false, 0}};
  for (const auto &r : rows) {
    int32_t out = 0;
    EXPECT_EQ(tf_move_bound(r.bound, r.c, &out), r.ok) << r.bound << " + " << r.c;
    // The result is compared just for accepted sums; the 0 in the refused rows is filler.
    if (r.ok) {
      EXPECT_EQ(out, r.out);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Result ranges of the final rewriting.

TEST(TypeflowFinal, OperationRanges) {
  // Worked rows: [0,10] - [1,3] is [0-3, 10-1] = [-3,9]. [0,5] | [1,9] is at least 1 and stays
  // within four bits, so [1,15]. A remainder by [-7,3] is smaller in size than 7, so [-6,6]. A
  // shift by 33 uses 33 & 31 = 1, so [0,1024] becomes [0,512]. A sum or difference with a bound
  // that overflows turns full, whereas multiplication and exclusive or report no range at all.
  struct Row {
    unsigned sub;
    bool has_l;
    int32_t l0, l1;
    bool has_r;
    int32_t r0, r1;
    const char *out;  // "" none
  } rows[] = {
      {OPB_ADD, true, 0, MAX - 2, true, 1, 1, "[1,MAX-1]"},
      {OPB_ADD, true, 0, MAX - 1, true, 1, 1, "[MIN,MAX]"},
      {OPB_ADD, true, -5, 5, true, -3, 4, "[-8,9]"},
      {OPB_SUB, true, 0, 10, true, 1, 3, "[-3,9]"},
      {OPB_SUB, true, 0, 0, true, MIN, 5, "[MIN,MAX]"},  // 0 - MIN is MIN
      {OPB_SUB, true, 0, 0, true, MIN + 1, MAX, "[MIN+1,MAX]"},
      {OPB_AND, true, -5, 5, true, 255, 255, "[0,255]"},
      {OPB_AND, true, 0, 10, true, 0, 300, "[0,10]"},
      {OPB_AND, true, -9, -1, true, -9, -1, ""},
      {OPB_AND, true, -9, -1, true, -4, -4, "[MIN,2147483644]"},  // c < 0: sign bit cleared
      {OPB_AND, false, 0, 0, true, 7, 7, "[0,7]"},
      {OPB_OR, true, 0, 5, true, 1, 9, "[1,15]"},
      {OPB_OR, true, 0, MAX, true, 0, 1, "[0,MAX]"},  // doubling in 64 bits
      {OPB_OR, true, -1, 5, true, 1, 9, ""},
      {OPB_MAX, true, 0, 10, true, 5, 5, "[5,10]"},
      {OPB_MIN, true, 0, 10, true, 5, 5, "[0,5]"},
      {OPB_MAX, true, 0, 65535, true, 70000, 70000, "[70000,70000]"},
      {OPB_REM, true, MIN, MAX, true, -7, 3, "[-6,6]"},
      {OPB_REM, true, MIN, MAX, true, MIN, MIN, "[MIN+1,MAX]"},
      {OPB_REM, true, MIN, MAX, true, 0, 0, "[0,0]"},
      {OPB_REM, false, 0, 0, true, MIN, MIN, "[-MAX,MAX]"},
      {OPB_REM, false, 0, 0, true, -10, -10, "[-9,9]"},
      {OPB_SHR, true, -17, 40, true, 3, 3, "[-3,5]"},
      {OPB_SHR, true, 0, 1024, true, 33, 33, "[0,512]"},  // the count's low five bits
      {OPB_SHR, true, -1024, -3, true, 31, 31, "[-1,-1]"},
      {OPB_SHR, true, 5, 9, true, 0, 31, "[0,9]"},
      {OPB_SHR, true, -9, -5, true, 0, 31, "[-9,-1]"},
      {OPB_SHR, true, -9, 5, true, MIN, MAX, "[-9,5]"},
      {OPB_MUL, true, 0, 2, true, 0, 2, ""},
      {OPB_XOR, true, 0, 2, true, 0, 2, ""},
  };
  for (const Row &r : rows) {
    const int32_t l[2] = {r.l0, r.l1}, rr[2] = {r.r0, r.r1};
    int32_t out[2];
    // An operand without a known range is passed as null. An AND with 7 still yields [0,7] then,
    // because the constant alone bounds the result.
    const bool got = tf_iop2_range(r.sub, r.has_l ? l : nullptr, r.has_r ? rr : nullptr, out);
    std::string s = got ? range(out[0], out[1]) : "";
    std::string want = with_max(r.out);
    // Both spellings mean -2147483647, which num() prints as digits because it names just the
    // exact extremes.
    for (const char *k : {"MIN+1", "-MAX"}) {
      size_t p;
      while ((p = want.find(k)) != std::string::npos) want.replace(p, std::string(k).size(), num(-int64_t(MAX)));
    }
    EXPECT_EQ(s, want) << OPBU_names[r.sub] << " " << range(r.l0, r.l1) << " " << range(r.r0, r.r1);
  }
}

TEST(TypeflowFinal, UnaryRanges) {
  // kind has three outcomes. TF_OP_GOES means the operand's range shows that the operation changes
  // nothing, as abs on [0,9] or a narrowing to short on [0,100]. TF_OP_RANGE gives new bounds, and
  // TF_OP_FULL says nothing is known. Negation swaps the ends, so [1,5] becomes [-5,-1]; abs of a
  // range across zero starts at 0, so [-9,3] becomes [0,9].
  struct Row {
    unsigned op;
    bool has;
    int32_t a, b;
    int kind;
    const char *out;
  } rows[] = {
      {OPU_NEG, true, 1, 5, TF_OP_RANGE, "[-5,-1]"},
      {OPU_NEG, true, MIN, 5, TF_OP_FULL, ""},  // -MIN is MIN
      {OPU_NEG, true, MIN + 1, MAX, TF_OP_RANGE, "[-MAX,MAX]"},
      {OPU_NEG, false, 0, 0, TF_OP_FULL, ""},
      {OPU_ABS, true, 0, 9, TF_OP_GOES, ""},
      {OPU_ABS, true, MIN + 1, -1, TF_OP_RANGE, "[1,MAX]"},
      {OPU_ABS, true, -9, -2, TF_OP_RANGE, "[2,9]"},
      {OPU_ABS, true, -9, 3, TF_OP_RANGE, "[0,9]"},
      {OPU_ABS, true, MIN, 3, TF_OP_FULL, ""},  // abs(MIN) is MIN
      {OPU_NOT, true, MIN, MAX, TF_OP_RANGE, "[0,1]"},
      {OPU_x2S, true, 0, 100, TF_OP_GOES, ""},
      {OPU_x2S, true, 0, MAX, TF_OP_RANGE, "[-32768,32767]"},
      {OPU_x2C, true, -5, 10, TF_OP_RANGE, "[0,65535]"},
      {OPU_x2B, true, -128, 127, TF_OP_GOES, ""},
      {OPU_x2S, false, 0, 0, TF_OP_RANGE, "[-32768,32767]"},
      {OPU_SIG, true, 0, 1, TF_OP_FULL, ""},
  };
  for (const Row &r : rows) {
    const int32_t v[2] = {r.a, r.b};
    int32_t out[2];
    const int kind = tf_iop1_range(r.op, r.has ? v : nullptr, out);
    std::string want = r.out;
    size_t p;
    while ((p = want.find("-MAX")) != std::string::npos) want.replace(p, 4, num(-int64_t(MAX)));
    EXPECT_EQ(kind, r.kind) << OPBU_names[r.op] << " " << range(r.a, r.b);
    // The output pair carries a meaning just for TF_OP_RANGE, so the other outcomes are checked by
    // kind alone.
    if (kind == TF_OP_RANGE) {
      EXPECT_EQ(range(out[0], out[1]), with_max(want)) << OPBU_names[r.op];
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The pass on hand-built methods.

// The records of a block with their marks: "ILOAD/1[0,9] ICONST=1 IOP2/1[1,10]+f ISTORE/2[1,10]";
// +f and +s are the operand-sign marks.
std::string block_text(const minfo *mi, uint32_t b) {
  // Renders what the pass leaves behind, so one string comparison covers opcodes, operands, ranges
  // and marks together. A zero sub-operand is not printed: a load of slot 0 reads "ILOAD", not
  // "ILOAD/0".
  std::string s;
  const bbattr *bb = mi->bbattr[b];
  for (uint32_t i = 0; i < bb->n_cattr; i++) {
    const cattr *c = bb->cattr[i];
    const unsigned op = cattr_opcode(c);
    // Skips the four characters of the "OPC_" prefix.
    std::string t = std::string(OPC_names[op]).substr(4);
    if (op == OPC_OTHERS) t += "/" + std::to_string(cattr_kind(c));
    else if (op == OPC_ICONST) t += "=" + std::to_string(int32_t(c->constant));
    else if (op != OPC_GOTO && c->subop_h0) t += "/" + std::to_string(c->subop_h0);
    // The annotation lives in the upper halves of two other fields, the low bound in target and
    // the high bound in ref. They are read as a range only under the flag, so an unannotated
    // record prints none.
    if ((op == OPC_ILOAD || op == OPC_ISTORE || op == OPC_IOP2) && (c->word0 & TF_RANGE_ANNOTATED))
      t += range(int32_t(c->target >> 32), int32_t(c->ref >> 32));
    if (op == OPC_IOP2 || op == OPC_IOP1 || op == OPC_ICMP2 || op == OPC_LOP15) {
      // In the expected texts, +f goes with a first operand whose range has no negative value and
      // +s with such a second operand. For i in [0,MAX] against an unknown n, the compare
      // therefore carries +f alone.
      if (c->word0 & 0x200000) t += "+f";
      if (c->word0 & 0x800000) t += "+s";
    }
    s += (i ? " " : "") + t;
  }
  return s;
}

// Keeps the stored order, in which the fall-through comes before the branch target: an undecided
// compare in B1 reads "B2,B3", and a folded one has a single entry.
std::string succs(const minfo *mi, uint32_t b) {
  std::string s;
  const bbattr *bb = mi->bbattr[b];
  for (uint32_t k = 0; k < bb->n_succ; k++) s += (k ? "," : "") + std::string("B") + std::to_string(bb->succ[k]);
  return s;
}

// Sets both flags the pass asks for. The test of the disabled pass calls dataflow_typeflow
// directly for that reason, since going through this helper would switch it on.
int typeflow(BcGraph &g) {
  g.df->flags |= BCDF_TYPEFLOW_ON | BCDF_ENABLED;
  return g.run([&] { return dataflow_typeflow(g.mi, g.df); });
}

// Sets the increments of the method's OPC_IINC records (in order of appearance).
void increments(BcGraph &g, std::vector<int16_t> d) {
  // Visits the blocks between the entry and exit pads and hands out the values in record order.
  // Negative steps are stored in two's complement, so -2 becomes 0xfffe. Surplus values are
  // ignored and surplus records keep what they had.
  size_t k = 0;
  for (uint32_t b = 1; b + 1 < g.mi->n_bb; b++)
    for (uint32_t i = 0; i < g.block(b)->n_cattr; i++)
      if (cattr_opcode(g.at(b, i)) == OPC_IINC && k < d.size()) g.at(b, i)->subop_h1 = uint16_t(d[k++]);
}

// A counted loop: slot 1 from 0 while below slot 2 (a parameter), `body` in the loop, `after`
// behind it. B2 is the head, B3 the body, B4 the exit.
std::string counted_loop(const std::string &before, const std::string &body, const std::string &after) {
  // The head leaves the loop on condition 7, i >= n, so the body sees i < n and the exit sees i >=
  // n. The step of the closing increment is set separately through increments(). An empty `after`
  // leaves two blanks in "B4:  return", and the work-bound test searches for that exact text.
  return "B1: " + before + " op:OPC_ICONST=0 op:OPC_ISTORE/1\n"
         "B2: flags=1 op:OPC_ILOAD/1 op:OPC_ILOAD/2 if:OPC_ICMP2/7 B4\n"
         "B3: flags=1 " + body + " op:OPC_IINC/1 goto B2\n"
         "B4: " + after + " return\n"
         "loop\nlevel B2 B3 header=B2 entry=B2 exits=B2\n";
}

TEST(Typeflow, ForLoopHeadAndExit) {
  BcGraph g(counted_loop("", "op:OPC_ILOAD/1 op:OPC_ISTORE/3", "op:OPC_ILOAD/1 op:OPC_ISTORE/3"), 2, 4, true);
  increments(g, {1});
  ASSERT_EQ(typeflow(g), 0);
  // Slot 1 enters as 0 and grows by one per round, so at the head it is widened to [0,MAX]. Slot 2
  // is a parameter with no known bound and stays full.
  EXPECT_EQ(block_text(g.mi, 2), "ILOAD/1[0,MAX] ILOAD/2[MIN,MAX] ICMP2/7+f");
  // In the body i < n holds and n is at most MAX, so i is at most MAX - 1. That bound also keeps
  // the widening sound: one more step from MAX - 1 cannot wrap, so the low end stays 0 instead of
  // the slot turning full.
  EXPECT_EQ(block_text(g.mi, 3), "ILOAD/1[0," + num(MAX - 1) + "] ISTORE/3[0," + num(MAX - 1) + "] IINC/1 GOTO");
  EXPECT_EQ(block_text(g.mi, 4), "ILOAD/1[0,MAX] ISTORE/3[0,MAX] OTHERS/1");
  EXPECT_EQ(check_block_graph(g.mi), "");
}

TEST(Typeflow, ConstantInALoop) {
  // Slot 3 holds 5 before the loop and is never changed in it; slot 4 gets 7 in the body and is
  // read right after.
  BcGraph g(counted_loop("op:OPC_ICONST=5 op:OPC_ISTORE/3",
                         "op:OPC_ILOAD/3 op:OPC_ISTORE/5 op:OPC_ICONST=7 op:OPC_ISTORE/4 op:OPC_ILOAD/4 "
                         "op:OPC_ISTORE/5",
                         ""),
            2, 6, true);
  increments(g, {1});
  ASSERT_EQ(typeflow(g), 0);
  // A load whose range is a single value is replaced by that constant. The stores stay and carry
  // the range, [5,5] or [7,7].
  EXPECT_EQ(block_text(g.mi, 3), "ICONST=5 ISTORE/5[5,5] ICONST=7 ISTORE/4[7,7] ICONST=7 ISTORE/5[7,7] IINC/1 GOTO");
}

// Arithmetic in a loop: annotations, sign marks, the abs and narrowing removals, folding.
TEST(Typeflow, RewritesInALoop) {
  // In the body, i is in [0,MAX-1]. i + 1 could reach MAX, which counts as overflow, so its range
  // is full, while i & 255 is [0,255]. Removed records turn into OTHERS/5 in place, so the
  // positions of their neighbours hold. 3 + 4 leaves two of them before ICONST=7. With the
  // duplicate, the 3 is still needed by the last store, so the addition stays and is merely
  // annotated.
  struct {
    const char *what, *body, *want;
    bool nops;
  } rows[] = {
      {"i + 1 and i & 0xff",
       "op:OPC_ILOAD/1 op:OPC_ICONST=1 op:OPC_IOP2/1 op:OPC_ISTORE/3 op:OPC_ILOAD/1 op:OPC_ICONST=255 "
       "op:OPC_IOP2/4 op:OPC_ISTORE/3",
       "ILOAD/1[0,2147483646] ICONST=1 IOP2/1[MIN,MAX]+f+s ISTORE/3[MIN,MAX] ILOAD/1[0,2147483646] ICONST=255 "
       "IOP2/4[0,255]+f+s ISTORE/3[0,255] IINC/1",
       false},
      {"(short) i goes, (short) (i + 40000) stays",
       "op:OPC_ILOAD/1 op:OPC_ICONST=255 op:OPC_IOP2/4 op:OPC_IOP1/44 op:OPC_ISTORE/3",
       "ILOAD/1[0,2147483646] ICONST=255 IOP2/4[0,255]+f+s OTHERS/5 ISTORE/3[0,255] IINC/1", true},
      {"abs of a non-negative value goes (the bound is at least 1 in the body), of a parameter not",
       "op:OPC_ILOAD/2 op:OPC_IOP1/25 op:OPC_ISTORE/3 op:OPC_ILOAD/0 op:OPC_IOP1/25 op:OPC_ISTORE/3",
       "ILOAD/2[1,MAX] OTHERS/5 ISTORE/3[1,MAX] ILOAD[MIN,MAX] IOP1/25 ISTORE/3[MIN,MAX] IINC/1", true},
      {"neg of a parameter that may be MIN",
       "op:OPC_ILOAD/2 op:OPC_ICONST=0 op:OPC_ISTORE/3 op:OPC_IOP1/24 op:OPC_ISTORE/3",
       "ILOAD/2[1,MAX] ICONST=0 ISTORE/3[0,0] IOP1/24+f ISTORE/3[-2147483647,-1] IINC/1", false},
      {"3 + 4 folds", "op:OPC_ICONST=3 op:OPC_ICONST=4 op:OPC_IOP2/1 op:OPC_ISTORE/3",
       "OTHERS/5 OTHERS/5 ICONST=7 ISTORE/3[7,7] IINC/1", true},
      {"3 + 4 with a duplicated operand does not",
       "op:OPC_ICONST=3 op:OPC_DUP op:OPC_ICONST=4 op:OPC_IOP2/1 op:OPC_ISTORE/3 op:OPC_ISTORE/3",
       "ICONST=3 DUP ICONST=4 IOP2/1[7,7]+f+s ISTORE/3[7,7] ISTORE/3[3,3] IINC/1", false},
      {"x >> 33 of the index", "op:OPC_ILOAD/1 op:OPC_ICONST=33 op:OPC_IOP2/15 op:OPC_ISTORE/3",
       "ILOAD/1[0,2147483646] ICONST=33 IOP2/15[0,1073741823]+f+s ISTORE/3[0,1073741823] IINC/1", false},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    BcGraph g(counted_loop("", r.body, ""), 3, 4, true);
    increments(g, {1});
    ASSERT_EQ(typeflow(g), 0);
    // The head's compare leaves slot 2 (the bound) at [1, MAX] in the body.
    EXPECT_EQ(block_text(g.mi, 3), with_max(r.want) + " GOTO");
    // The flag must be set exactly in the rows whose text holds an OTHERS/5 record.
    EXPECT_EQ((g.df->flags & BCDF_NOPS_LEFT) != 0, r.nops);
  }
}

// ---------------------------------------------------------------------------------------------
// The construction.

std::string flowfuncs(const TypeflowBBT &r) {
  // Prints a block's flow functions in order, separated by semicolons. The order is part of the
  // result: "22 s2 s1; 18 s2 1" first copies slot 1 to slot 2 and then adds 1 to the copy.
  std::string s;
  for (uint32_t k = 0; k < r.n_flowfuncs; k++) {
    const FlowfuncT &f = r.flowfuncs[k];
    std::string t = std::to_string(f.kind);
    switch (f.kind) {
      case TFF_CMP_LOCALS:
        t += " " + std::string(cond_name(f.operand)) + " s" + std::to_string(f.pair.a) + " s" +
             std::to_string(f.pair.b) + " B" + std::to_string(f.value);
        break;
      case TFF_CMP_CONST: case TFF_CMP_TYPE:
        // Here pair.b is the target block, unlike the two-slot compare above, where it is the
        // second slot. The offset is shown when it is not zero: i + 1 < 10 prints as "20 lt s1 9
        // B3 off 1".
        t += " " + std::string(cond_name(f.operand)) + " s" + std::to_string(f.pair.a) + " " + num(f.value) +
             " B" + std::to_string(f.pair.b);
        if (f.offset) t += " off " + num(f.offset);
        break;
      case TFF_CLIP: case TFF_RANGE:
        t += " s" + std::to_string(f.operand) + " " + range(f.value, f.second);
        break;
      case TFF_SET_MIN: case TFF_SET_MAX:
        t += " s" + std::to_string(f.operand) + " " + num(f.value) + " step " + num(f.second);
        break;
      case TFF_COPY:
        // The destination is in operand and the source slot in value.
        t += " s" + std::to_string(f.operand) + " s" + std::to_string(f.value);
        break;
      case TFF_CONST: case TFF_ADD:
        t += " s" + std::to_string(f.operand) + " " + num(f.value);
        break;
      default:
        t += " s" + std::to_string(f.operand);
        break;
    }
    s += (k ? "; " : "") + t;
  }
  return s;
}

// Owns the storage behind the construction: the stack works in items, and ctx points at st and
// into worklist. Keep the object in place once build() has filled it, because a copy or a move
// would leave ctx.st pointing at the old object.
struct Built {
  std::vector<TypeflowStackItemT> items;
  std::vector<TypeflowBBT> bbs;
  std::vector<uint64_t> worklist;
  TypeflowStackT st;
  TypeflowCtxT ctx{};
  int result = -1;
};

void build(BcGraph &g, Built &b) {
  b.items.resize(g.mi->maxstack);
  b.bbs.assign(g.mi->n_bb, TypeflowBBT{});
  // Slot 0 is a valid switch key, so the zero of a fresh record cannot stand for "no switch"; -1
  // does.
  for (auto &r : b.bbs) r.switch_local = -1;
  // One bit per block, rounded up to whole words: 64 blocks need one word, 65 need two.
  b.worklist.assign((g.mi->n_bb + 63) / 64, 0);
  // The capacity passed here must match the size of items, since the simulated stack writes into
  // that buffer.
  bcstack::Init(b.st, g.mi, b.items.data(), int32_t(g.mi->maxstack));
  b.ctx = TypeflowCtxT{&b.st, 0, b.worklist.data(), g.df};
  b.result = g.run([&] { return Typeflow_Init(g.mi, b.bbs.data(), &b.ctx); });
}

TEST(TypeflowInit, Rows) {
  // In a loop an addition may repeat any number of times, so i + 1 becomes a widening towards MAX
  // with its step instead of an exact add. Chained operations are merged while they can be: max(i,
  // 0) then min with 9 gives a single clip to [0,9]. A range [5,MAX] plus 1 overflows and becomes
  // [MIN,MAX]. In the flushed copy, the increment changes slot 1 after it was loaded, so the
  // stacked value no longer equals the slot and the store gets a full range.
  struct {
    const char *what, *code;
    bool loop;
    const char *want;
  } rows[] = {
      {"i = i + 1 outside a loop", "op:OPC_ILOAD/1 op:OPC_ICONST=1 op:OPC_IOP2/1 op:OPC_ISTORE/1", false, "18 s1 1"},
      {"i = i + 1 in a loop", "op:OPC_ILOAD/1 op:OPC_ICONST=1 op:OPC_IOP2/1 op:OPC_ISTORE/1", true,
       "16 s1 MAX step 1"},
      {"j = i + 1", "op:OPC_ILOAD/1 op:OPC_ICONST=1 op:OPC_IOP2/1 op:OPC_ISTORE/2", false, "22 s2 s1; 18 s2 1"},
      {"j = i - 3 in a loop", "op:OPC_ILOAD/1 op:OPC_ICONST=3 op:OPC_IOP2/2 op:OPC_ISTORE/2", true,
       "22 s2 s1; 15 s2 MIN step -3"},
      {"j = 3 - i", "op:OPC_ICONST=3 op:OPC_ILOAD/1 op:OPC_IOP2/2 op:OPC_ISTORE/2", false, "1 s2"},
      {"an increment outside a loop, by 0 too", "op:OPC_IINC/1 op:OPC_IINC/2", false, "18 s1 -2; 18 s2 0"},
      {"an increment in a loop, by 0 gives nothing", "op:OPC_IINC/1 op:OPC_IINC/2", true, "15 s1 MIN step -2"},
      {"x & 0xff", "op:OPC_ILOAD/1 op:OPC_ICONST=255 op:OPC_IOP2/4 op:OPC_ISTORE/2", false, "14 s2 [0,255]"},
      {"0xff & x", "op:OPC_ICONST=255 op:OPC_ILOAD/1 op:OPC_IOP2/4 op:OPC_ISTORE/2", false, "1 s2"},
      {"x & -4", "op:OPC_ILOAD/1 op:OPC_ICONST=-4 op:OPC_IOP2/4 op:OPC_ISTORE/2", false,
       "14 s2 [MIN,2147483644]"},
      {"x % 10", "op:OPC_ILOAD/1 op:OPC_ICONST=10 op:OPC_IOP2/13 op:OPC_ISTORE/2", false, "14 s2 [-9,9]"},
      {"max(x & 0x7fffffff, 5)",
       "op:OPC_ILOAD/1 op:OPC_ICONST=2147483647 op:OPC_IOP2/4 op:OPC_ICONST=5 op:OPC_IOP2/7 op:OPC_ISTORE/2",
       false, "14 s2 [5,MAX]"},
      {"max(x & 0x7fffffff, 5) + 1",
       "op:OPC_ILOAD/1 op:OPC_ICONST=2147483647 op:OPC_IOP2/4 op:OPC_ICONST=5 op:OPC_IOP2/7 op:OPC_ICONST=1 "
       "op:OPC_IOP2/1 op:OPC_ISTORE/2",
       false, "14 s2 [MIN,MAX]"},
      {"max(i, 7) keeps the local", "op:OPC_ILOAD/1 op:OPC_ICONST=7 op:OPC_IOP2/7 op:OPC_ISTORE/2", false,
       "22 s2 s1; 13 s2 [7,MAX]"},
      {"min(max(i, 0), 9)",
       "op:OPC_ILOAD/1 op:OPC_ICONST=0 op:OPC_IOP2/7 op:OPC_ICONST=9 op:OPC_IOP2/8 op:OPC_ISTORE/1", false,
       "13 s1 [0,9]"},
      {"max(c, 70000) of a char field stays non-empty",
       "op:OPC_ILOAD/1 op:OPC_IOP1/45 op:OPC_ICONST=70000 op:OPC_IOP2/7 op:OPC_ISTORE/2", false,
       "14 s2 [70000,70000]"},
      {"(char) i stored", "op:OPC_ILOAD/1 op:OPC_IOP1/45 op:OPC_ISTORE/2", false, "22 s2 s1; 8 s2"},
      {"(char) (byte) i is a char, not (char) i",
       "op:OPC_ILOAD/1 op:OPC_IOP1/46 op:OPC_IOP1/45 op:OPC_ISTORE/2", false, "22 s2 s1; 3 s2"},
      {"a store of nothing", "op:OPC_ISTORE/2", false, "1 s2"},
      {"a store of a constant", "op:OPC_ICONST=-7 op:OPC_ISTORE/2", false, "17 s2 -7"},
      {"a flushed copy", "op:OPC_ILOAD/1 op:OPC_IINC/1 op:OPC_ISTORE/2", false, "18 s1 -2; 1 s2"},
      {"an element load of a char array", "op:OPC_ALOAD/3 op:OPC_ILOAD/1 op:OPC_IALOAD/5 op:OPC_ISTORE/2",
       false, "3 s2"},
      {"an array length", "op:OPC_ALOAD/3 op:OPC_ARRAYLENGTH op:OPC_ISTORE/2", false, "1 s2"},
      {"lcmp", "op:OPC_LLOAD/3 op:OPC_LLOAD/3 op:OPC_LCMP2 op:OPC_ISTORE/2", false, "5 s2"},
      {"instanceof", "op:OPC_ALOAD/3 op:OPC_INSTANCEOF op:OPC_ISTORE/2", false, "7 s2"},
      {"an opcode above 116 empties the stack", "op:OPC_ICONST=1 op:OPC_MEMSET op:OPC_ISTORE/2", false, "1 s2"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    std::string text = std::string("B1: ") + (r.loop ? "flags=1 " : "") + r.code + "\nB2: return\n";
    // The in-loop flag and the loop description are given together, so the same code can be built
    // both as straight code and as a one-block loop.
    if (r.loop) text += "loop\nlevel B1 header=B1 entry=B1\n";
    BcGraph g(text, 4, 5, true);
    // The first increment record steps by -2 and the second by 0; rows without such records ignore
    // both.
    increments(g, {-2, 0});
    Built b;
    build(g, b);
    ASSERT_EQ(b.result, 0);
    EXPECT_EQ(flowfuncs(b.bbs[1]), with_max(r.want));
  }
}

TEST(TypeflowInit, Compares) {
  // An offset is moved to the other side: i + 1 < 10 becomes i < 9 with offset 1, and i + 3 >= 0
  // becomes i >= -3 with offset 3. For i - 1 < MAX the new bound would be MAX + 1, which does not
  // fit, so nothing is recorded. A slot on the right side mirrors the condition, which turns 10 >
  // i into i < 10. When the other side is no constant or plain slot, its type code bounds the slot
  // instead.
  struct {
    const char *what, *code, *want;
  } rows[] = {
      {"i < n", "op:OPC_ILOAD/1 op:OPC_ILOAD/2 if:OPC_ICMP2/4 B3", "19 lt s1 s2 B3"},
      {"i + 1 < 10", "op:OPC_ILOAD/1 op:OPC_ICONST=1 op:OPC_IOP2/1 op:OPC_ICONST=10 if:OPC_ICMP2/4 B3",
       "20 lt s1 9 B3 off 1"},
      {"i - 1 < MAX is not recorded",
       "op:OPC_ILOAD/1 op:OPC_ICONST=1 op:OPC_IOP2/2 op:OPC_ICONST=2147483647 if:OPC_ICMP2/4 B3", ""},
      {"10 > i mirrors", "op:OPC_ICONST=10 op:OPC_ILOAD/1 if:OPC_ICMP2/6 B3", "20 lt s1 10 B3"},
      {"i == 0", "op:OPC_ILOAD/1 if:OPC_ICMP1/2 B3", "20 eq s1 0 B3"},
      {"i + 3 >= 0", "op:OPC_ILOAD/1 op:OPC_ICONST=3 op:OPC_IOP2/1 if:OPC_ICMP1/7 B3", "20 ge s1 -3 B3 off 3"},
      {"i < a char", "op:OPC_ILOAD/1 op:OPC_ALOAD/3 op:OPC_ILOAD/2 op:OPC_IALOAD/5 if:OPC_ICMP2/4 B3",
       "21 lt s1 3 B3"},
      {"i == a char is not recorded",
       "op:OPC_ILOAD/1 op:OPC_ALOAD/3 op:OPC_ILOAD/2 op:OPC_IALOAD/5 if:OPC_ICMP2/2 B3", ""},
      {"(i & 7) < n: n > an int",
       "op:OPC_ILOAD/1 op:OPC_ICONST=7 op:OPC_IOP2/4 op:OPC_ILOAD/2 if:OPC_ICMP2/4 B3", "21 gt s2 1 B3"},
      {"i < a.length: i below an int", "op:OPC_ILOAD/1 op:OPC_ALOAD/3 op:OPC_ARRAYLENGTH if:OPC_ICMP2/4 B3",
       "21 lt s1 1 B3"},
      {"(i + 1) < n bounds n only",
       "op:OPC_ILOAD/1 op:OPC_ICONST=1 op:OPC_IOP2/1 op:OPC_ILOAD/2 if:OPC_ICMP2/4 B3", "21 gt s2 1 B3"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    BcGraph g(std::string("B1: ") + r.code + "\nB2: return\nB3: return\n", 4, 5, true);
    Built b;
    build(g, b);
    ASSERT_EQ(b.result, 0);
    EXPECT_EQ(flowfuncs(b.bbs[1]), r.want);
    // The status bit must be set exactly when the block yields no flow function, which is what an
    // empty expectation means.
    EXPECT_EQ(b.ctx.status & TF_STATUS_NO_FLOWFUNCS, r.want[0] ? 0u : TF_STATUS_NO_FLOWFUNCS);
  }
}

// A block whose only predecessor is the block simulated just before it starts with that block's
// stack; a join starts empty.
TEST(TypeflowInit, CarriedStacks) {
  BcGraph g(
      "B1: op:OPC_ILOAD/1 op:OPC_ICONST=1\n"
      "B2: op:OPC_IOP2/1 op:OPC_ISTORE/2 op:OPC_ILOAD/1 op:OPC_ILOAD/1 if:OPC_ICMP1/2 B4\n"
      "B3: op:OPC_ICONST=2 op:OPC_IOP2/1 op:OPC_ISTORE/3 goto B5\n"
      "B4: op:OPC_ISTORE/3\n"
      "B5: op:OPC_ISTORE/3 return\n",
      4, 5, true);
  Built b;
  build(g, b);
  ASSERT_EQ(b.result, 0);
  // B1 ends with i and 1 on the stack, so B2's addition produces i + 1 although neither operand is
  // pushed in B2.
  EXPECT_EQ(flowfuncs(b.bbs[2]), "22 s2 s1; 18 s2 1; 20 eq s1 0 B4");
  // B2 loads i twice and its compare takes one copy. The other is carried along the fall-through
  // into B3, where adding 2 gives slot 1 plus 2.
  EXPECT_EQ(flowfuncs(b.bbs[3]), "22 s3 s1; 18 s3 2");
  // B4 is B2's branch target, walked after B3: nothing carried.
  EXPECT_EQ(flowfuncs(b.bbs[4]), "1 s3");
  // B5 is reached from both B3 and B4, so its store finds an empty stack and gets a full range.
  EXPECT_EQ(flowfuncs(b.bbs[5]), "1 s3");
}

TEST(TypeflowInit, SwitchValues) {
  // A lookup switch on a plain load: successors 1 and 2 match 7 and 9.
  BcGraph g("B1: op:OPC_ILOAD/1 switch B4 B2 B3\nB2: return\nB3: return\nB4: return\n", 2, 3, true);
  static const uint8_t table[] = {0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0};
  cattr *sw = g.at(1, 1);
  sw->subop_h0 = 1;
  sw->target = 2;
  // For the lookup form the record holds the address of its table. The array is static so that
  // this address stays valid whenever the record is read.
  sw->second = reinterpret_cast<uint64_t>(table);
  Built b;
  build(g, b);
  ASSERT_EQ(b.result, 0);
  // The pointer is asserted before the lines below index through it. The index is the successor's
  // position, and position 0 is the default, which has no single key value.
  ASSERT_NE(b.bbs[1].switch_values, nullptr);
  EXPECT_EQ(b.bbs[1].switch_local, 1);
  EXPECT_EQ(b.bbs[1].switch_values[1], 7);
  EXPECT_EQ(b.bbs[1].switch_values[2], 9);
  // A table switch from 1: successor i gets 1 + i - 1.
  BcGraph t("B1: op:OPC_ILOAD/1 switch B5 B2 B3 B4\nB2: return\nB3: return\nB4: return\nB5: return\n", 2, 3, true);
  // In the table form, target is the first case value and second the last. Successor 3 therefore
  // stands for 1 + 3 - 1 = 3, and no table is read.
  t.at(1, 1)->subop_h0 = 0;
  t.at(1, 1)->target = 1;
  t.at(1, 1)->second = 3;
  Built c;
  build(t, c);
  ASSERT_NE(c.bbs[1].switch_values, nullptr);
  EXPECT_EQ(c.bbs[1].switch_values[2], 2);
  EXPECT_EQ(c.bbs[1].switch_values[3], 3);
  // A duplicated key counts for nothing.
  BcGraph d("B1: op:OPC_ILOAD/1 op:OPC_DUP op:OPC_ISTORE/2 switch B5 B2 B3 B4\nB2: return\nB3: return\n"
            "B4: return\nB5: return\n", 2, 3, true);
  // Index 3, because the duplicate and the store sit between the load and the switch.
  d.at(1, 3)->target = 1;
  d.at(1, 3)->second = 3;
  Built e;
  build(d, e);
  EXPECT_EQ(e.bbs[1].switch_values, nullptr);
}

// ---------------------------------------------------------------------------------------------
// The driver.

TEST(TypeflowDriver, Skips) {
  // The body loads slot 3, which holds 5 throughout. A run shows as that load turned into ICONST=5
  // and a skip as ILOAD/3 left in place, so the first characters of the block tell them apart.
  const std::string loop = counted_loop("op:OPC_ICONST=5 op:OPC_ISTORE/3", "op:OPC_ILOAD/3 op:OPC_ISTORE/0", "");
  {
    SCOPED_TRACE("runs");
    BcGraph g(loop, 2, 4, true);
    increments(g, {1});
    EXPECT_EQ(typeflow(g), 0);
    EXPECT_EQ(block_text(g.mi, 3).substr(0, 8), "ICONST=5");
  }
  {
    SCOPED_TRACE("no loops");
    BcGraph g("B1: op:OPC_ICONST=5 op:OPC_ISTORE/3 op:OPC_ILOAD/3 op:OPC_ISTORE/0\nB2: return", 2, 4, true);
    EXPECT_EQ(typeflow(g), 0);
    // The constant would be just as easy to propagate here, but a method without a loop is left as
    // it was, with no annotations either.
    EXPECT_EQ(block_text(g.mi, 1), "ICONST=5 ISTORE/3 ILOAD/3 ISTORE");
  }
  {
    SCOPED_TRACE("a subroutine");
    BcGraph g(loop, 2, 4, true);
    g.mi->n_jsr = 1;
    EXPECT_EQ(typeflow(g), 0);
    EXPECT_EQ(block_text(g.mi, 3).substr(0, 7), "ILOAD/3");
  }
  {
    SCOPED_TRACE("not enabled");
    BcGraph g(loop, 2, 4, true);
    // Bypasses the typeflow() helper, which would set the enabling flags.
    EXPECT_EQ(g.run([&] { return dataflow_typeflow(g.mi, g.df); }), 0);
    EXPECT_EQ(block_text(g.mi, 3).substr(0, 7), "ILOAD/3");
  }
  {
    SCOPED_TRACE("no stack");
    BcGraph g(loop, 0, 4, true);
    // With no operand stack the pass returns 1, whereas the other skipped cases of this test
    // return 0.
    EXPECT_EQ(typeflow(g), 1);
    EXPECT_EQ(block_text(g.mi, 3).substr(0, 7), "ILOAD/3");
  }
  {
    SCOPED_TRACE("no flow functions");
    BcGraph g("B1: flags=1 op:OPC_ILOAD/1 op:OPC_ISTORE/1 goto B1\nloop\nlevel B1 header=B1 entry=B1\n", 2, 2, true);
    EXPECT_EQ(typeflow(g), 0);
    // Storing a slot back into itself creates no flow function. The loop therefore has nothing to
    // solve, and the records stay without ranges.
    EXPECT_EQ(block_text(g.mi, 1), "ILOAD/1 ISTORE/1 GOTO");
  }
}

TEST(TypeflowDriver, EnvironmentSwitch) {
  const std::string loop = counted_loop("op:OPC_ICONST=5 op:OPC_ISTORE/3", "op:OPC_ILOAD/3 op:OPC_ISTORE/0", "");
  for (const char *text : {"1", "x", "0"}) {
    SCOPED_TRACE(text);
    // The setting is cached in this word after it has been read; -1 makes the next run look at the
    // environment again. Without the reset, the second and third texts would be judged by the
    // first.
    bc_env_typeflow.word.store(-1);
    setenv("DISABLE_TYPEFLOW", text, 1);
    BcGraph g(loop, 2, 4, true);
    increments(g, {1});
    EXPECT_EQ(typeflow(g), 0);
    // Of the three texts, just "1" turns the pass off; "x" and "0" let it run.
    EXPECT_EQ(block_text(g.mi, 3).substr(0, 8) == "ICONST=5", text[0] != '1');
  }
  unsetenv("DISABLE_TYPEFLOW");
  // Clears the cached setting along with the variable, so later tests in the same process do not
  // inherit the last value.
  bc_env_typeflow.word.store(-1);
}

// 100 locals and 120 blocks: 523,600 bytes of slot records, the pass runs; 121 blocks: skipped.
TEST(TypeflowDriver, WorkBound) {
  for (uint32_t nbb : {120u, 121u}) {
    SCOPED_TRACE(nbb);
    std::string text = counted_loop("op:OPC_ICONST=5 op:OPC_ISTORE/3", "op:OPC_ILOAD/3 op:OPC_ISTORE/0", "");
    // Block 0 is the entry pad and block nbb - 1 the exit pad, so with 120 blocks the chain ends
    // at B118.
    const uint32_t last = nbb - 2;  // blocks B1 .. B(n_bb - 2)
    // Replace the exit block's "return" with a chain of plain blocks.
    text.replace(text.find("B4:  return"), 11, "B4: fall");
    for (uint32_t b = 5; b <= last; b++) text += "B" + std::to_string(b) + ": " + (b == last ? "return" : "fall") + "\n";
    BcGraph g(text, 2, 100, true);
    // Guards the edit of the text above: the result depends on the exact block count, and a chain
    // that is one block off would test the wrong side of the bound.
    ASSERT_EQ(g.mi->n_bb, nbb);
    increments(g, {1});
    EXPECT_EQ(typeflow(g), 0);
    EXPECT_EQ(block_text(g.mi, 3).substr(0, 8) == "ICONST=5", nbb == 120);
  }
}

// Switch edges give the key its case value; two edges to one successor give both ranges.
TEST(TypeflowDriver, EdgeRanges) {
  {
    BcGraph g(
        "B1: flags=1 op:OPC_ILOAD/1 switch B5 B2 B3 B4\n"
        "B2: flags=1 op:OPC_ILOAD/1 op:OPC_ISTORE/2 goto B1\n"
        "B3: flags=1 op:OPC_ILOAD/1 op:OPC_ISTORE/2 goto B1\n"
        "B4: flags=1 op:OPC_ILOAD/1 op:OPC_ISTORE/2 goto B1\n"
        "B5: op:OPC_ILOAD/1 op:OPC_ISTORE/2 return\n"
        "loop\nlevel B1 B2 B3 B4 header=B1 entry=B1 exits=B1\n",
        2, 3, false);
    // Case values 1 to 3 belong to B2, B3 and B4; B5 is the default.
    g.at(1, 1)->target = 1;
    g.at(1, 1)->second = 3;
    ASSERT_EQ(typeflow(g), 0);
    // On the edge to B2 the key can only be 1, so its load becomes a constant. The default edge
    // rules out just a few values in the middle of the int range, which one interval cannot
    // express, so B5 still sees [MIN,MAX].
    EXPECT_EQ(block_text(g.mi, 2), "ICONST=1 ISTORE/2[1,1] GOTO");
    EXPECT_EQ(block_text(g.mi, 3), "ICONST=2 ISTORE/2[2,2] GOTO");
    EXPECT_EQ(block_text(g.mi, 5), "ILOAD/1[MIN,MAX] ISTORE/2[MIN,MAX] OTHERS/1");
  }
  {
    // Both edges of B2 lead to B3: the taken one brings [9,9], the other i's [4,4]. (The compare
    // itself is then decided and folded.)
    BcGraph g(
        "B1: op:OPC_ICONST=3 op:OPC_ISTORE/1\n"
        "B2: op:OPC_ILOAD/1 op:OPC_ISTORE/2 op:OPC_IINC/1 op:OPC_ILOAD/1 op:OPC_ICONST=9 if:OPC_ICMP2/2 B3\n"
        "B3: op:OPC_ILOAD/1 op:OPC_ISTORE/2 return\n"
        "loop\nlevel B2 header=B2 entry=B2\n",
        2, 3, false);
    g.block(2)->flags &= ~BB_LOOP;  // straight code: the increment is exact
    // Points the first edge at B3 as well, and the predecessor count is set to two to agree with
    // it. The loop description stays in the graph, because a method without loops would be
    // skipped.
    g.block(2)->succ[0] = 3;
    g.block(3)->n_pred = 2;
    increments(g, {1});
    ASSERT_EQ(typeflow(g), 0);
    // A merge gives the smallest interval that covers both edges, so [4,4] and [9,9] become [4,9],
    // although no edge brings 5 to 8.
    EXPECT_EQ(block_text(g.mi, 3), "ILOAD/1[4,9] ISTORE/2[4,9] OTHERS/1");
  }
}

// A cycle whose blocks lack the in-loop flag: the increment moves the bound on every sweep; past
// the sweep limit the slot becomes full and the iteration ends.
TEST(TypeflowDriver, FlaglessCycleEnds) {
  BcGraph g(
      "B1: op:OPC_ICONST=0 op:OPC_ISTORE/1\n"
      "B2: op:OPC_ILOAD/1 op:OPC_ISTORE/2 op:OPC_IINC/1 op:OPC_ILOAD/2 if:OPC_ICMP1/3 B2\n"
      "B3: return\n"
      "loop\nlevel B2 header=B2 entry=B2\n",
      2, 3, true);
  // Without the flag the increment is built as an exact add instead of a widening, so slot 1 at
  // the head would grow as [0,0], [0,1], [0,2] and so on, one value per sweep.
  g.block(2)->flags &= ~BB_LOOP;
  increments(g, {1});
  ASSERT_EQ(typeflow(g), 0);
  EXPECT_EQ(block_text(g.mi, 2).substr(0, 16), "ILOAD/1[MIN,MAX]");
}

// ---------------------------------------------------------------------------------------------
// Branch folding.

TypeflowStackItemT item(uint32_t block, uint32_t index, int32_t lo, int32_t hi) {
  // Describes a simulated stack entry by the record that pushed it, given as block and index, and
  // by its range. ResolveCompare needs the position to remove the operand once the branch is
  // decided, and the range to decide it.
  TypeflowStackItemT it{};
  it.kind = TFK_LOCAL;
  it.block = int32_t(block);
  it.index = index;
  it.min = lo;
  it.max = hi;
  return it;
}

TEST(ResolveCompare, Rows) {
  // B1: iload 1; iconst 10; if_icmpXX B3 / ifXX B3, falling into B2.
  struct {
    // For i < 10, [0,9] lies wholly below 10: the branch becomes a GOTO to B3. [10,20] lies wholly
    // at or above it: the compare is removed and B2 remains. [5,15] overlaps 10, so nothing
    // changes. Where the branch folds, the operand records go too.
    const char *what;
    unsigned cond;
    bool two;
    int32_t l0, l1, r0, r1;
    int folded;
    const char *ops, *succ;
  } rows[] = {
      {"i < 10 with i in [0,9]", COND_LT, true, 0, 9, 10, 10, 1, "OTHERS/5 OTHERS/5 GOTO", "B3"},
      {"i < 10 with i in [10,20]", COND_LT, true, 10, 20, 10, 10, 1, "OTHERS/5 OTHERS/5 OTHERS/5", "B2"},
      {"i < 10 with i in [5,15]", COND_LT, true, 5, 15, 10, 10, 0, "ILOAD/1 ICONST=10 ICMP2/4", "B2,B3"},
      {"i == 3 with i in [3,3]", COND_EQ, true, 3, 3, 3, 3, 1, "OTHERS/5 OTHERS/5 GOTO", "B3"},
      {"i == 3 with i in [0,2]", COND_EQ, true, 0, 2, 3, 3, 1, "OTHERS/5 OTHERS/5 OTHERS/5", "B2"},
      {"i != j both [3,3]", COND_NE, true, 3, 3, 3, 3, 1, "OTHERS/5 OTHERS/5 OTHERS/5", "B2"},
      {"i != 3 with i in [4,9]", COND_NE, true, 4, 9, 3, 3, 1, "OTHERS/5 OTHERS/5 GOTO", "B3"},
      {"i <= 10 with i in [10,10]", COND_LE, true, 10, 10, 10, 10, 1, "OTHERS/5 OTHERS/5 GOTO", "B3"},
      {"i > 10 with i in [MIN,10]", COND_GT, true, MIN, 10, 10, 10, 1, "OTHERS/5 OTHERS/5 OTHERS/5", "B2"},
      {"i >= 10 with i in [10,MAX]", COND_GE, true, 10, MAX, 10, 10, 1, "OTHERS/5 OTHERS/5 GOTO", "B3"},
      {"i >= 0 compared with zero, i in [0,5]", COND_GE, false, 0, 5, 0, 0, 1, "OTHERS/5 ICONST=10 GOTO", "B3"},
      {"an odd condition", COND_LTU, true, 0, 5, 10, 10, 0, "ILOAD/1 ICONST=10 ICMP2/9", "B2,B3"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    BcGraph g("B1: op:OPC_ILOAD/1 op:OPC_ICONST=10 if:OPC_ICMP2 B3\nB2: return\nB3: return\n", 2, 2, true);
    // Turns the compare into the one-operand form against zero. The ICONST before it is then no
    // operand of the compare, which is why it survives in that row.
    if (!r.two) g.at(1, 2)->word0 = OPC_ICMP1;
    g.at(1, 2)->subop_h0 = uint16_t(r.cond);
    const TypeflowStackItemT a = item(1, 0, r.l0, r.l1), b = item(1, 1, r.r0, r.r1);
    const uint32_t removed = r.folded ? (r.ops[std::string(r.ops).size() - 1] == 'O' ? 2 : 3) : 0;
    const uint32_t pred_before = removed ? g.block(removed == 2 ? 2 : 3)->n_pred : 0;
    EXPECT_EQ(g.run([&] { return ResolveCompare(g.mi, g.block(1), g.slot(1, 2), &a, r.two ? &b : nullptr); }),
              r.folded);
    EXPECT_EQ(block_text(g.mi, 1), r.ops);
    EXPECT_EQ(succs(g.mi, 1), r.succ);
    (void)pred_before;
    // Folding drops an edge, so the predecessor count of the abandoned successor has to fall with
    // it; an empty text means the counts agree with the edges.
    EXPECT_EQ(check_pred_counts(g.mi), "");
  }
}

TEST(ResolveCompare, Refusals) {
  const char *text = "B1: op:OPC_ILOAD/1 op:OPC_ICONST=10 if:OPC_ICMP2/4 B3\nB2: return\nB3: return\n";
  {
    SCOPED_TRACE("an operand from another block");
    BcGraph g(text, 2, 2, true);
    // The ranges [0,5] and [10,10] decide i < 10, so a refusal here is due to the position alone:
    // the first operand was pushed in block 0, outside the block that holds the compare.
    const TypeflowStackItemT a = item(0, 0, 0, 5), b = item(1, 1, 10, 10);
    EXPECT_EQ(ResolveCompare(g.mi, g.block(1), g.slot(1, 2), &a, &b), 0);
    EXPECT_EQ(block_text(g.mi, 1), "ILOAD/1 ICONST=10 ICMP2/4");
  }
  {
    SCOPED_TRACE("a flat loop block");
    BcGraph g(text, 2, 2, true);
    g.block(1)->flags |= BB_LOOP | BB_FLAT_LOOP;
    const TypeflowStackItemT a = item(1, 0, 0, 5), b = item(1, 1, 10, 10);
    EXPECT_EQ(ResolveCompare(g.mi, g.block(1), g.slot(1, 2), &a, &b), 0);
  }
  {
    SCOPED_TRACE("a call in the operand");
    BcGraph g("B1: invoke:T.f()I op:OPC_ICONST=10 if:OPC_ICMP2/4 B3\nB2: return\nB3: return\n", 2, 2, true);
    // Replaces just the opcode bits and keeps the rest of the word, making the operand the result
    // of a call. Its range decides the compare, but a call can have effects, so it cannot be
    // dropped like a load.
    g.at(1, 0)->word0 = (g.at(1, 0)->word0 & ~CA_OPCODE_MASK) | OPC_IINVOKE;
    const TypeflowStackItemT a = item(1, 0, 0, 5), b = item(1, 1, 10, 10);
    EXPECT_EQ(g.run([&] { return ResolveCompare(g.mi, g.block(1), g.slot(1, 2), &a, &b); }), 0);
    EXPECT_EQ(std::string(OPC_names[cattr_opcode(g.at(1, 1))]), "OPC_ICONST");
  }
}

// The loop guard: an always-taken branch back to the head and a never-taken one whose
// fall-through closes the loop stay; the same compare outside the loop folds.
TEST(ResolveCompare, LoopGuard) {
  for (bool in_loop : {true, false}) {
    SCOPED_TRACE(in_loop);
    BcGraph g("B1: fall\nB2: op:OPC_ILOAD/1 op:OPC_ICONST=10 if:OPC_ICMP2/4 B2\nB3: return\n", 2, 2, true);
    // The flag is the sole difference between the two rounds. With i in [0,5] the branch back to
    // B2 is taken each time, so folding it inside a loop would remove the loop's only way out.
    if (in_loop) g.block(2)->flags |= BB_LOOP;
    const TypeflowStackItemT a = item(2, 0, 0, 5), b = item(2, 1, 10, 10);
    EXPECT_EQ(g.run([&] { return ResolveCompare(g.mi, g.block(2), g.slot(2, 2), &a, &b); }), in_loop ? 0 : 1);
  }
}

// Folding a never-taken branch in a block off the rare path clears the mark from the kept
// successor and what it reaches through marked blocks.
TEST(ResolveCompare, RarePath) {
  for (bool rare : {false, true}) {
    SCOPED_TRACE(rare);
    BcGraph g("B1: op:OPC_ILOAD/1 op:OPC_ICONST=10 if:OPC_ICMP2/4 B4\nB2: rare fall\nB3: rare return\n"
              "B4: return\n", 2, 2, true);
    if (rare) g.block(1)->flags2 |= BB2_RARE;
    // [20,30] is never below 10, so B4 is dropped and B2 is kept. If B1 is off the rare path, B2
    // now surely follows it and loses its mark, and so does B3 behind it. If B1 is itself rare,
    // both marks stay.
    const TypeflowStackItemT a = item(1, 0, 20, 30), b = item(1, 1, 10, 10);
    EXPECT_EQ(g.run([&] { return ResolveCompare(g.mi, g.block(1), g.slot(1, 2), &a, &b); }), 1);
    EXPECT_EQ((g.block(2)->flags2 & BB2_RARE) != 0, rare);
    EXPECT_EQ((g.block(3)->flags2 & BB2_RARE) != 0, rare);
  }
}

}  // namespace
