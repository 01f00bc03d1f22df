// Processor identification at start-up: the type code from the kernel's system-configuration page
// or from the "cpu" line of /proc/cpuinfo, the choice of the execution model, and the per-row
// issue limits of the list scheduler.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/vamo.h"
#include "ppc/cpu_model.h"
#include "ppc/emit_protocol.h"

const char *cpu_systemcfg_path = "/proc/ppc64/systemcfg";
const char *cpu_cpuinfo_path = "/proc/cpuinfo";

// The names are this system's own; only these texts are recognised.
const CpuNameRow cpu_name_table[CPU_NAME_ROWS] = {
    // Embedded and first-generation parts: start-up refuses them.
    {"sapling 1", 0xffff}, {"sapling 2", 0xffff}, {"sapling 3", 0xffff}, {"sapling 4", 0xffff},
    {"sapling 5", 0xffff}, {"seedling 10", 0xffff}, {"seedling 11", 0xffff},
    {"seedling 12", 0xffff}, {"seedling 20", 0xffff}, {"seedling 21", 0xffff},
    {"seedling 30", 0xffff},
    // The 32-bit family.
    {"birch 100", 0x80000006}, {"birch 110", 0x80000006}, {"birch 120", 0x80000006},
    {"birch 130", 0x80000006}, {"birch 140", 0x80000006}, {"birch 150", 0x80000006},
    {"birch 200", 0x80000006}, {"birch 210", 0x80000006}, {"birch 220", 0x80000006},
    {"birch 230", 0x80000006}, {"birch 240", 0x80000006}, {"birch 250", 0x80000006},
    {"birch 300", 0x80000006}, {"birch 310", 0x80000006}, {"birch 320", 0x80000006},
    {"birch 330", 0x80000006}, {"birch 340", 0x80000006}, {"birch 350", 0x80000006},
    {"birch 400", 0x80000006}, {"birch 410", 0x80000006}, {"birch 420", 0x80000006},
    // The 64-bit families.
    {"cedar 1", 0xa0000008}, {"cedar 1+", 0xa0000008}, {"cedar 2", 0xa0000008},
    {"cedar 2+", 0xa0000008},
    {"larch 1", 0xa000000b}, {"larch 2", 0xa000000b}, {"larch 2e", 0xa000000b},
    {"larch 3", 0xa000000b}, {"larch 3e", 0xa000000b},
    {"maple 1", 0xa000000c}, {"maple 2", 0xa000000c}, {"maple 2x", 0xa000000c},
    {"rowan 1", 0xa000000e}, {"rowan 1x", 0xa000000e},
    // Known but without a model of their own; the last row also stands for every other name.
    {"thicket", 0xefff}, {"unknown", 0xefff},
};

namespace {

// The issue limits per stage, by row: slots, then the simple integer, multi-cycle integer,
// load/store, floating-point, branch, CR logic and system-register units; and the row's name.
struct ArchRow {
  int slots, sciu, mciu, lsu, fpu, bpu, crlu, sru;
  const char *name;
};

const ArchRow arch_param[CPU_ROWS] = {
    {0, 0, 0, 0, 0, 0, 0, 0, "none"},    {4, 2, 1, 1, 1, 1, 0, 0, "hazel"},
    {2, 1, 0, 1, 1, 1, 0, 1, "juniper"}, {4, 2, 1, 2, 2, 1, 1, 0, "poplar"},
    {2, 1, 0, 1, 1, 1, 0, 1, "linden"},  {2, 1, 0, 1, 1, 1, 0, 1, "alder"},
    {4, 2, 1, 1, 1, 1, 0, 0, "birch"},   {4, 2, 1, 2, 2, 1, 1, 0, "hemlock"},
    {4, 2, 1, 2, 2, 1, 1, 0, "cedar"},   {3, 1, 0, 1, 1, 1, 1, 0, "dogwood"},
    {4, 1, 1, 1, 0, 1, 0, 0, "elmwood"}, {4, 1, 1, 1, 0, 1, 0, 0, "larch"},
    {5, 2, 0, 2, 2, 1, 1, 0, "maple"},   {5, 2, 0, 2, 2, 1, 1, 0, "spruce"},
    {5, 2, 0, 2, 2, 1, 1, 0, "rowan"},
};

const ArchRow &current_row() {
  uint64_t row = static_cast<uint64_t>(vamo_processor_type) & CPU_TYPE_ROW_MASK;
  if (row >= CPU_ROWS) {
    fprintf(stderr, "processor type %#llx has no row of issue limits\n",
            static_cast<unsigned long long>(vamo_processor_type));
    abort();
  }
  return arch_param[row];
}

// Processor versions of the system-configuration page.
int64_t type_of_version(uint32_t version) {
  switch (version) {
    case 0x33: return CPU_TYPE_ELMWOOD;
    case 0x34: case 0x36: case 0x37: return CPU_TYPE_LARCH;
    case 0x35: case 0x38: return CPU_TYPE_MAPLE;
    case 0x3a: return CPU_TYPE_ROWAN;
    case 0x40: case 0x41: return CPU_TYPE_CEDAR;
    default: return CPU_TYPE_UNRECOGNISED;  // 0x39, 0x3b-0x3f and every other version
  }
}

// The type from the system-configuration page, or 0 when the page is missing or not of major
// version 1. A usable page stays mapped.
int64_t type_from_systemcfg() {
  int fd = open(cpu_systemcfg_path, O_RDONLY);
  if (fd < 0) return 0;
  void *page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  if (page == MAP_FAILED) return 0;
  const uint8_t *p = static_cast<const uint8_t *>(page);
  uint32_t major, word28;
  memcpy(&major, p + 16, 4);
  memcpy(&word28, p + 28, 4);
  if (major != 1) {
    munmap(page, 4096);
    return 0;
  }
  return type_of_version(word28 >> 16);
}

// The processor's name in the first line that contains "cpu": what follows its first ':', without
// leading and trailing blanks, up to the first ',' or the line's end. Null without such a line or
// without ':'.
const char *cpu_line_value(char *line) {
  char *colon = strchr(line, ':');
  if (colon == nullptr) return nullptr;
  char *v = colon + 1;
  while (*v == ' ' || *v == '\t') v++;
  char *end = v + strcspn(v, ",\n");
  while (end > v && (end[-1] == ' ' || end[-1] == '\t')) end--;
  *end = '\0';
  return v;
}

int64_t type_from_cpuinfo() {
  FILE *f = fopen(cpu_cpuinfo_path, "r");
  if (f == nullptr) {
    printf(" error: /proc/cpuinfo/ file is missing.. exiting. ");
    exit(1);
  }
  size_t cap = 120;
  char *line = static_cast<char *>(malloc(cap));
  if (line == nullptr) {
    printf("JIT:  Unable to allocate native memory.... exiting");
    exit(1);
  }
  const char *name = nullptr;
  while (getline(&line, &cap, f) >= 0) {
    if (strstr(line, "cpu") == nullptr) continue;
    name = cpu_line_value(line);
    break;
  }
  fclose(f);
  int64_t code = cpu_name_table[CPU_NAME_ROWS - 1].code;  // no match: the last row
  for (const CpuNameRow &r : cpu_name_table) {
    if (name != nullptr && strcmp(name, r.name) == 0) {
      code = r.code;
      break;
    }
  }
  free(line);
  return code;
}

}  // namespace

// The selected model; cedar until start-up chooses.
execute_info_fn get_execute_info = get_execute_info_cedar;

int64_t _get_cpu_type() {
  int64_t code = type_from_systemcfg();
  if (code == 0) code = type_from_cpuinfo();
  if (code == CPU_TYPE_EMBEDDED) {
    printf("JIT: Unsupported (embedded) cpu type... aborting");
    fflush(stdout);
    abort();
  }
  if (code == CPU_TYPE_UNRECOGNISED) code = CPU_TYPE_MAPLE;
  set_get_execute_info(code);
  return code;
}

void set_get_execute_info(int64_t type) {
  switch (type) {
    case CPU_TYPE_BIRCH: get_execute_info = get_execute_info_birch; break;
    case CPU_TYPE_DOGWOOD: get_execute_info = get_execute_info_dogwood; break;
    case CPU_TYPE_ELMWOOD: get_execute_info = get_execute_info_elmwood; break;
    case CPU_TYPE_LARCH: get_execute_info = get_execute_info_larch; break;
    case CPU_TYPE_MAPLE: get_execute_info = get_execute_info_maple; break;
    case CPU_TYPE_ROWAN: get_execute_info = get_execute_info_rowan; break;
    default: get_execute_info = get_execute_info_cedar; break;  // alder is never selected
  }
}

const char *_get_cpu_string(int64_t type) {
  uint64_t row = static_cast<uint64_t>(type) & CPU_TYPE_ROW_MASK;
  return row < CPU_ROWS ? arch_param[row].name : "unknown";
}

int get_slot_num_for_ppc_schd() { return current_row().slots; }
int get_max_SCIU_for_ppc_schd() { return current_row().sciu; }
int get_max_MCIU_for_ppc_schd() { return current_row().mciu; }
int get_max_LSU_for_ppc_schd() { return current_row().lsu; }
int get_max_FPU_for_ppc_schd() { return current_row().fpu; }
int get_max_BPU_for_ppc_schd() { return current_row().bpu; }
int get_max_CRLU_for_ppc_schd() { return current_row().crlu; }
int get_max_SRU_for_ppc_schd() { return current_row().sru; }
