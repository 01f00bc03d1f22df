// Processor identification and the scheduling models: the processor type codes, the detection of
// the running processor, the per-row issue limits of the list scheduler, and the execution models
// that give each instruction form its unit class and latency.
#pragma once
#include <cstdint>

#include "emit_context.h"
#include "ppc/emit_protocol.h"

// ---- Processor type codes --------------------------------------------------------------------
// A code's low 28 bits are its row of the issue-limit table; the high bits mark the family. The
// codes are held zero-extended in an int64_t (0xa000000c is positive).
constexpr int64_t CPU_TYPE_BIRCH = 0x80000006;
constexpr int64_t CPU_TYPE_HEMLOCK = 0xa0000007;  // cedar model on row 7
constexpr int64_t CPU_TYPE_CEDAR = 0xa0000008;
constexpr int64_t CPU_TYPE_DOGWOOD = 0xa0000009;
constexpr int64_t CPU_TYPE_ELMWOOD = 0xa000000a;
constexpr int64_t CPU_TYPE_LARCH = 0xa000000b;
constexpr int64_t CPU_TYPE_MAPLE = 0xa000000c;   // also every processor not recognised
constexpr int64_t CPU_TYPE_SPRUCE = 0xa000000d;  // cedar model on row 13
constexpr int64_t CPU_TYPE_ROWAN = 0xa000000e;
// Detection results that are never returned: an unrecognised processor (becomes maple) and an
// embedded or first-generation one (start-up aborts).
constexpr int64_t CPU_TYPE_UNRECOGNISED = 0xefff;
constexpr int64_t CPU_TYPE_EMBEDDED = 0xffff;
constexpr int64_t CPU_TYPE_ROW_MASK = 0x0fffffff;
constexpr int CPU_ROWS = 15;
// The family bits: 0xa0000000 marks the 64-bit processors, 0x80000000 the 32-bit ones (birch,
// and the rows 1 to 5 that VAMO_PROCESSOR_TYPE may name, which have no model).
constexpr int64_t CPU_FAMILY_MASK = 0xf0000000;
constexpr int64_t CPU_FAMILY_64 = 0xa0000000;
constexpr int64_t CPU_FAMILY_32 = 0x80000000;
// The code generator emits 64-bit instructions (ld, std, tdi, the doubleword rotates) for every
// method, so it serves the 64-bit family alone; start-up leaves compilation off for any other.
constexpr bool cpu_type_served(int64_t type) { return (type & CPU_FAMILY_MASK) == CPU_FAMILY_64; }

// ---- Identification ----------------------------------------------------------------------------

// The type code of the running processor, from the system-configuration page or /proc/cpuinfo;
// selects its execution model. Prints a message on standard output and ends the process when
// cpuinfo is needed and missing (status 1) or names an embedded processor (abort).
int64_t _get_cpu_type();
// Selects the execution model of the scheduler for a type code.
void set_get_execute_info(int64_t type);
// Display name of a type code's row for the start-up banner ("unknown" outside the table).
const char *_get_cpu_string(int64_t type);

// The files detection reads (tests redirect them).
extern const char *cpu_systemcfg_path;  // "/proc/ppc64/systemcfg"
extern const char *cpu_cpuinfo_path;    // "/proc/cpuinfo"

// One row of the processor name table matched against the "cpu" line of /proc/cpuinfo.
struct CpuNameRow {
  const char *name;
  uint32_t code;
};
enum { CPU_NAME_ROWS = 48 };
extern const CpuNameRow cpu_name_table[CPU_NAME_ROWS];

// ---- Issue limits per scheduling stage (row vamo_processor_type & CPU_TYPE_ROW_MASK) ------------

int get_slot_num_for_ppc_schd();
int get_max_SCIU_for_ppc_schd();  // simple integer units
int get_max_MCIU_for_ppc_schd();  // multi-cycle integer units
int get_max_LSU_for_ppc_schd();   // load/store units
int get_max_FPU_for_ppc_schd();   // floating-point units
int get_max_BPU_for_ppc_schd();   // branch units
int get_max_CRLU_for_ppc_schd();  // CR logic units
int get_max_SRU_for_ppc_schd();   // system-register units

// ---- Execution models --------------------------------------------------------------------------
// (context, inst_key, result area, its size = 8): writes execute_info {unit class, latency} and
// returns 1. A key the model does not know ends the process with "Unregistered instruction at
// ..."; the alder and birch models end it with "Unsupported instruction at ..." for the 64-bit-only
// forms.
int get_execute_info_alder(EmitContextT *ctx, uint32_t key, void *result, int size);
int get_execute_info_birch(EmitContextT *ctx, uint32_t key, void *result, int size);
int get_execute_info_cedar(EmitContextT *ctx, uint32_t key, void *result, int size);
int get_execute_info_dogwood(EmitContextT *ctx, uint32_t key, void *result, int size);
int get_execute_info_elmwood(EmitContextT *ctx, uint32_t key, void *result, int size);
int get_execute_info_larch(EmitContextT *ctx, uint32_t key, void *result, int size);
int get_execute_info_maple(EmitContextT *ctx, uint32_t key, void *result, int size);
int get_execute_info_rowan(EmitContextT *ctx, uint32_t key, void *result, int size);

// A model's answer without ending the process: 1 with the values in *out, 0 for a key it does not
// know, -1 for a 64-bit-only form that it rejects (the alder and birch models).
int execute_info_lookup(execute_info_fn model, uint32_t key, execute_info *out);

// Unit classes of the models and the scheduler: two bits per unit kind.
enum : uint32_t {
  UNIT_SCIU = 3,      // any simple integer unit (1 and 2 are the first and the second)
  UNIT_MCIU = 12,     // multi-cycle integer unit
  UNIT_LSU = 48,      // load/store unit
  UNIT_FPU = 192,     // floating-point unit
  UNIT_BPU = 768,     // branch unit
  UNIT_SRU = 3072,    // system-register unit
  UNIT_CRLU = 12288,  // CR logic unit
  UNIT_STAGE = 16383, // the whole stage
};
