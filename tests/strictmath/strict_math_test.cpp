// The strict math functions against the JVM's StrictMath: every row of the table the host JVM
// wrote at build time (StrictMathTable.java) must come out bit for bit; any NaN matches any NaN.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "strictmath/strict_math.h"

namespace {

// Checks each math function against a text table of recorded bit patterns. The table is parsed
// once, on first use, into a map from function name to rows, and one parameterized test per
// kFunctions entry looks up its rows by that entry's name. Values stay raw 64-bit patterns until a
// row is evaluated, so no decimal conversion can disturb them.
struct Row {
  uint64_t x, y, expected;
};

// Exactly one of f1 and f2 is set in each entry; the test calls f2 with both arguments when f1 is
// null.
struct Function {
  const char *name;
  double (*f1)(double);
  double (*f2)(double, double);
};

const Function kFunctions[] = {
    {"sin", strict_sin, nullptr},       {"cos", strict_cos, nullptr},
    {"tan", strict_tan, nullptr},       {"asin", strict_asin, nullptr},
    {"acos", strict_acos, nullptr},     {"atan", strict_atan, nullptr},
    {"exp", strict_exp, nullptr},       {"log", strict_log, nullptr},
    {"log10", strict_log10, nullptr},   {"log1p", strict_log1p, nullptr},
    {"expm1", strict_expm1, nullptr},   {"sinh", strict_sinh, nullptr},
    {"cosh", strict_cosh, nullptr},     {"tanh", strict_tanh, nullptr},
    {"cbrt", strict_cbrt, nullptr},     {"atan2", nullptr, strict_atan2},
    {"hypot", nullptr, strict_hypot},   {"IEEEremainder", nullptr, strict_remainder},
    {"pow", nullptr, __ieee754_pow},
};

void PrintTo(const Function &f, std::ostream *os) { *os << f.name; }

double as_double(uint64_t b) {
  double d;
  memcpy(&d, &b, sizeof d);
  return d;
}
uint64_t as_bits(double d) {
  uint64_t b;
  memcpy(&b, &d, sizeof b);
  return b;
}

// The table's rows by function name, read once.
const std::map<std::string, std::vector<Row>> &table() {
  static std::map<std::string, std::vector<Row>> rows = [] {
    std::map<std::string, std::vector<Row>> m;
    FILE *f = fopen(STRICT_MATH_TABLE, "r");
    // If the table can't be opened the map stays empty, so each test fails at its lookup instead
    // of passing with no rows.
    if (!f) return m;
    char line[256], name[64];
    uint64_t a, b, c;
    while (fgets(line, sizeof line, f)) {
      int n = sscanf(line, "%63s %" SCNx64 " %" SCNx64 " %" SCNx64, name, &a, &b, &c);
      // Three fields mean a one-argument function: the second number is then the result, so b goes
      // into expected and y is 0.
      if (n == 3) m[name].push_back({a, 0, b});
      if (n == 4) m[name].push_back({a, b, c});
    }
    fclose(f);
    return m;
  }();
  return rows;
}

class StrictMathTable : public testing::TestWithParam<Function> {};

TEST_P(StrictMathTable, BitIdenticalToTheJvm) {
  const Function &fn = GetParam();
  auto it = table().find(fn.name);
  ASSERT_NE(it, table().end()) << "no rows for " << fn.name << " in " << STRICT_MATH_TABLE;
  const std::vector<Row> &rows = it->second;
  EXPECT_GE(rows.size(), 8000u);
  int wrong = 0;
  for (const Row &r : rows) {
    double x = as_double(r.x), y = as_double(r.y), want = as_double(r.expected);
    double got = fn.f1 ? fn.f1(x) : fn.f2(x, y);
    // Comparing bits rather than doubles tells -0.0 from 0.0, which == would accept as equal.
    if (as_bits(got) == r.expected || (std::isnan(got) && std::isnan(want))) continue;
    // Only the first 12 mismatches are printed, but counting goes on for the total below.
    if (++wrong <= 12) {
      char msg[256];
      if (fn.f1)
        snprintf(msg, sizeof msg, "%s(%a) = %a [%016" PRIx64 "], JVM %a [%016" PRIx64 "]", fn.name, x, got,
                 as_bits(got), want, r.expected);
      else
        snprintf(msg, sizeof msg, "%s(%a, %a) = %a [%016" PRIx64 "], JVM %a [%016" PRIx64 "]", fn.name, x, y,
                 got, as_bits(got), want, r.expected);
      ADD_FAILURE() << msg;
    }
  }
  EXPECT_EQ(wrong, 0) << "of " << rows.size() << " rows";
}

INSTANTIATE_TEST_SUITE_P(Functions, StrictMathTable, testing::ValuesIn(kFunctions),
                         [](const testing::TestParamInfo<Function> &p) { return std::string(p.param.name); });

}  // namespace
