// The method-profile settings, their exit-time report, and the trace print of stub -3.
#include "codegen/prof_md.h"

#include <cstdio>
#include <cstdlib>

#include "codegen/codegen_start.h"
#include "host/vamo.h"
#include "vmrecords.h"

extern "C" {
uint32_t is_enable_prof;
uint32_t jit_prof_level;
uint32_t jit_prof_status;
}

namespace {

// A decimal number with leading blanks and a sign, read up to the first character that is no
// digit (0 when none comes first), kept to its low 32 bits.
void read_setting(const char *name, uint32_t *setting) {
  if (const char *text = getenv(name)) *setting = static_cast<uint32_t>(strtol(text, nullptr, 10));
}

}  // namespace

void jit_prof_md_init() {
  is_enable_prof = getenv("ENABLE_PROF") ? 1 : 0;
  if (vamo_AtExit) vamo_AtExit(jit_prof_md_dump);
  read_setting("VAMO_PROFMDLEVEL", &jit_prof_level);
  read_setting("VAMO_PROFMDSTATUS", &jit_prof_status);
}

void jit_prof_md_dump() {}

void printfspw(ClassBlock *cb, MethodBlock *mb) {
  int32_t number = *reinterpret_cast<const int32_t *>(cb->itable);
  fprintf(stderr, "IF %d %s.%s\n", number, cb->name, mb->name);
}
