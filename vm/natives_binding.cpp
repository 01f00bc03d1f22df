// Finding native methods: the JNI short name Java_<class>_<method>, then the long name with the
// mangled argument descriptor, looked up among the executable's exported symbols (natives are
// extern "C" functions of the VM, exported with -rdynamic). On ELFv1 the address dlsym returns is
// the function descriptor, which is what the native binding table holds.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "vm/vm.h"

namespace {

void mangle(std::string &out, const char *s, const char *end) {
  static const char hex[] = "0123456789abcdef";
  for (const char *p = s; p < end; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '/') out += '_';
    else if (c == '_') out += "_1";
    else if (c == ';') out += "_2";
    else if (c == '[') out += "_3";
    else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out += static_cast<char>(c);
    else {
      // A UTF-16 unit from modified UTF-8 (names are short; decode 1-3 byte forms).
      unsigned cp = c;
      if ((c & 0xe0) == 0xc0 && p + 1 < end) {
        cp = (c & 0x1fu) << 6 | (p[1] & 0x3fu);
        p += 1;
      } else if ((c & 0xf0) == 0xe0 && p + 2 < end) {
        cp = (c & 0x0fu) << 12 | (p[1] & 0x3fu) << 6 | (p[2] & 0x3fu);
        p += 2;
      }
      out += "_0";
      for (int i = 12; i >= 0; i -= 4) out += hex[(cp >> i) & 0xf];
    }
  }
}

}  // namespace

void *vm_find_native(MethodBlock *mb) {
  std::string name = "Java_";
  const char *cls = mb->clazz->name;
  mangle(name, cls, cls + strlen(cls));
  name += '_';
  mangle(name, mb->name, mb->name + strlen(mb->name));
  void *f = dlsym(RTLD_DEFAULT, name.c_str());
  if (f) return f;
  const char *args = mb->signature + 1;
  const char *end = strchr(args, ')');
  name += "__";
  mangle(name, args, end ? end : args);
  return dlsym(RTLD_DEFAULT, name.c_str());
}
