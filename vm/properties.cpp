// System properties: a small table in insertion order, filled before any Java code runs and only
// read afterwards (System.setProperty is kept in Java).
#include "vm/properties.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
// The vector is allocated on first use and never freed, so it works whatever the order of static
// initialisers, and pointers into it are not cut off by destructors at exit.
std::vector<std::pair<std::string, std::string>> &table() {
  static auto *t = new std::vector<std::pair<std::string, std::string>>;
  return *t;
}
}  // namespace

void vm_set_property(const char *key, const char *value) {
  // A replaced key keeps its place in the iteration order. Both replacing and appending can move
  // string storage, so a pointer from the getters should not be kept across a later set.
  for (auto &kv : table())
    if (kv.first == key) {
      kv.second = value;
      return;
    }
  table().emplace_back(key, value);
}

const char *vm_get_property(const char *key) {
  for (auto &kv : table())
    if (kv.first == key) return kv.second.c_str();
  return nullptr;
}

void vm_default_properties(const char *class_path) {
  char cwd[PATH_MAX];
  // If the working directory can't be read, user.dir becomes an empty string.
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
  const char *home = getenv("HOME");
  const char *user = getenv("USER");
  const std::pair<const char *, const char *> defaults[] = {
      {"java.version", "1.8.0"},
      {"java.vendor", "vamovm"},
      {"java.vm.name", "vamovm"},
      {"java.class.version", "52.0"},
      {"java.class.path", class_path ? class_path : "."},
      {"java.home", "/"},
      {"os.name", "Linux"},
      {"os.arch", "ppc64"},
      {"file.separator", "/"},
      {"path.separator", ":"},
      {"line.separator", "\n"},
      {"file.encoding", "UTF-8"},
      {"user.dir", cwd},
      {"user.home", home ? home : "/"},
      {"user.name", user ? user : ""},
      {"java.io.tmpdir", "/tmp"},
  };
  // Only absent keys are filled, so a value set before this call wins. The table copies each
  // string, which lets cwd live on the stack.
  for (auto &d : defaults)
    if (!vm_get_property(d.first)) vm_set_property(d.first, d.second);
}

const char *vm_property_key(int i) {
  return i >= 0 && static_cast<size_t>(i) < table().size() ? table()[static_cast<size_t>(i)].first.c_str() : nullptr;
}
const char *vm_property_value(int i) {
  return i >= 0 && static_cast<size_t>(i) < table().size() ? table()[static_cast<size_t>(i)].second.c_str() : nullptr;
}
