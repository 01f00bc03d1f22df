/*
 * Collects instruction keys by swapping the global get_execute_info for a logging wrapper while
 * the code under test is emitted, then asks the model of each processor type about the collected
 * set. The two steps share nothing but that set, so one set can gather keys over many logging runs
 * before it is checked. Both change process-wide globals and put them back before returning, so
 * neither may overlap other emission.
 */
#include "key_coverage.h"

#include <cstdio>

#include "host/vamo.h"
#include "minfo.h"
#include "ppc/cpu_model.h"
#include "ppc/emit_protocol.h"
#include "exec_util.h"
#include "vmrecords.h"

namespace {

std::set<uint32_t> *logged;
execute_info_fn forward;

int key_logger(EmitContextT *ctx, uint32_t key, void *result, int size) {
  logged->insert(key);
  return forward(ctx, key, result, size);
}

int limit_of(uint32_t unit) {
  switch (unit) {
    case UNIT_SCIU: return get_max_SCIU_for_ppc_schd();
    case UNIT_MCIU: return get_max_MCIU_for_ppc_schd();
    case UNIT_LSU: return get_max_LSU_for_ppc_schd();
    case UNIT_FPU: return get_max_FPU_for_ppc_schd();
    case UNIT_BPU: return get_max_BPU_for_ppc_schd();
    case UNIT_CRLU: return get_max_CRLU_for_ppc_schd();
    case UNIT_SRU: return get_max_SRU_for_ppc_schd();
  }
  // A unit class without a case counts as having no units, so its keys are reported.
  return 0;
}

}  // namespace

void log_scheduled_keys(const EmitFn &fn, uint32_t flags, void *code, std::set<uint32_t> *keys) {
  static ClassBlock cb{};
  static MethodBlock mb{};
  static minfo mi{};
  // Built on the first call and reused by later ones; the static blocks it points to outlive the
  // local owner context.
  static cs_struct *state = [] {
    cb.name = "KeyCoverage";
    mb.clazz = &cb;
    mb.name = "cases";
    mi.wmem = test_work_pool();
    EmitContextT owner;
    emit_context_init_oneoff(&owner, nullptr, nullptr);
    owner.minfo = &mi;
    return cs_method_initialize(&owner) == 0 ? owner.cs : nullptr;
  }();
  EmitContextT c;
  emit_context_init_oneoff(&c, code, nullptr);
  c.flags = flags | EMIT_SCHED_OPEN;
  c.mb = &mb;
  c.minfo = &mi;
  c.cs = state;
  logged = keys;
  // Saved before the hook goes in; read afterwards, it would be key_logger itself, which would
  // then call itself without end.
  forward = get_execute_info;
  get_execute_info = key_logger;
  cs_bb_initialize(&c, c.code_ptr);
  fn(&c);
  // fn may have closed the window already. Finalizing comes before the model is restored, so
  // lookups made while the last words are placed are logged too.
  if (c.flags & EMIT_SCHED_OPEN) cs_bb_finalize(&c);
  get_execute_info = forward;
}

std::string key_coverage_failures(const std::set<uint32_t> &keys) {
  struct Pairing {
    int64_t type;
    const char *name;
  } pairings[] = {{CPU_TYPE_HEMLOCK, "cedar/7"},    {CPU_TYPE_CEDAR, "cedar/8"},
                  {CPU_TYPE_SPRUCE, "cedar/13"},    {CPU_TYPE_BIRCH, "birch/6"},
                  {CPU_TYPE_DOGWOOD, "dogwood/9"},  {CPU_TYPE_ELMWOOD, "elmwood/10"},
                  {CPU_TYPE_LARCH, "larch/11"},     {CPU_TYPE_MAPLE, "maple/12"},
                  {CPU_TYPE_ROWAN, "rowan/14"}};
  int64_t saved_type = vamo_processor_type;
  execute_info_fn saved_model = get_execute_info;
  std::string failures;
  for (const Pairing &p : pairings) {
    vamo_processor_type = p.type;
    set_get_execute_info(p.type);
    std::string unknown, no_units;
    // Room for the longest text: a space, 0x, eight digits and the terminator take 12 bytes.
    char hex[16];
    for (uint32_t key : keys) {
      snprintf(hex, sizeof hex, " %#x", key);
      execute_info info{};
      int known = execute_info_lookup(get_execute_info, key, &info);
      if (known < 0 && p.type == CPU_TYPE_BIRCH) continue;  // rejected, as specified
      // mcrxr has no caller, and the maple and rowan models do not know it.
      if (known == 0 && key == inst_key(31, 512, KEYV_ALT) &&
          (p.type == CPU_TYPE_MAPLE || p.type == CPU_TYPE_ROWAN))
        continue;
      // A negative answer from a model other than birch ends up here as well. The continue keeps a
      // key out of the unit check, as info is only meaningful for a known key.
      if (known != 1) {
        unknown += hex;
        continue;
      }
      // Row 13 has no multi-cycle unit: the scheduler counts it as one for cedar's class 12.
      if (limit_of(info.unit) < 1 && !(p.type == CPU_TYPE_SPRUCE && info.unit == UNIT_MCIU))
        no_units += hex;
    }
    if (!unknown.empty()) failures += std::string(p.name) + ": not known:" + unknown + "\n";
    if (!no_units.empty()) failures += std::string(p.name) + ": no unit on the row:" + no_units + "\n";
  }
  vamo_processor_type = saved_type;
  // Assigned directly rather than chosen by type, so whatever function was installed before comes
  // back.
  get_execute_info = saved_model;
  return failures;
}
