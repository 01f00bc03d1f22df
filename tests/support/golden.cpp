// Golden files: expected text kept beside the tests in <test folder>/golden/<name>.txt, compared
// line by line; UPDATE_GOLDEN=1 (./test --update-golden) rewrites them.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/block_graph.h"

namespace {

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

// A line diff (longest common subsequence): "-" lines are expected, "+" lines are what the test
// produced; at most a few dozen differing lines are shown.
std::string line_diff(const std::vector<std::string> &a, const std::vector<std::string> &b) {
  size_t n = a.size(), m = b.size();
  std::vector<std::vector<unsigned>> lcs(n + 1, std::vector<unsigned>(m + 1, 0));
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  std::string out;
  size_t i = 0, j = 0;
  int shown = 0;
  while ((i < n || j < m) && shown < 60) {
    if (i < n && j < m && a[i] == b[j]) {
      i++, j++;
    } else if (i < n && (j == m || lcs[i + 1][j] >= lcs[i][j + 1])) {
      out += "-" + a[i++] + "\n";
      shown++;
    } else {
      out += "+" + b[j++] + "\n";
      shown++;
    }
  }
  if (shown >= 60) out += "...\n";
  return out;
}

bool update_requested() {
  const char *v = getenv("UPDATE_GOLDEN");
  return v && *v && std::string(v) != "0";
}

}  // namespace

std::string golden_compare(const char *test_file, const std::string &name, const std::string &text) {
  std::string dir = test_file;
  size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "golden" : dir.substr(0, slash) + "/golden";
  std::string path = dir + "/" + name + ".txt";
  if (update_requested()) {
    mkdir(dir.c_str(), 0777);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    if (!f) return "cannot write " + path;
    return "";
  }
  std::ifstream f(path, std::ios::binary);
  if (!f) return "no golden file " + path + " (UPDATE_GOLDEN=1 writes it)";
  std::stringstream ss;
  ss << f.rdbuf();
  std::string expected = ss.str();
  if (expected == text) return "";
  return "golden file " + path + " differs (UPDATE_GOLDEN=1 rewrites it):\n" +
         line_diff(lines_of(expected), lines_of(text));
}
