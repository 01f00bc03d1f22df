// Runs processor identification as start-up does and prints what it found:
// "code=<type code> model=<execution model> row=<issue-limit row>". With --names it prints the
// processor name table instead ("<name>\t<code>" a line); with --cpuinfo PATH it reads PATH in
// place of /proc/cpuinfo.
#include <cstdio>
#include <cstring>

#include "ppc/cpu_model.h"

namespace {
const char *model_name(execute_info_fn fn) {
  struct Named {
    execute_info_fn fn;
    const char *name;
  } models[] = {{get_execute_info_alder, "alder"},     {get_execute_info_birch, "birch"},
                {get_execute_info_cedar, "cedar"},     {get_execute_info_dogwood, "dogwood"},
                {get_execute_info_elmwood, "elmwood"}, {get_execute_info_larch, "larch"},
                {get_execute_info_maple, "maple"},     {get_execute_info_rowan, "rowan"}};
  for (const Named &m : models)
    if (m.fn == fn) return m.name;
  return "?";
}
}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && strcmp(argv[1], "--names") == 0) {
    for (const CpuNameRow &r : cpu_name_table) printf("%s\t%#x\n", r.name, r.code);
    return 0;
  }
  if (argc > 2 && strcmp(argv[1], "--cpuinfo") == 0) cpu_cpuinfo_path = argv[2];
  int64_t code = _get_cpu_type();
  printf("code=%#llx model=%s row=%d\n", static_cast<unsigned long long>(code),
         model_name(get_execute_info), static_cast<int>(code & CPU_TYPE_ROW_MASK));
  return 0;
}
