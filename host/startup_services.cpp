// The class-hierarchy lock and the class-unloading state made at start-up.
#include "host/startup_services.h"

#include <cstring>

#include "host/vamo.h"

void jit_init_cha() {
  auto size = static_cast<size_t>(vamo_sysMonitorSizeof());
  void *mon = vamo_malloc(size);
  if (mon) memset(mon, 0, size);
  vamo_cha_lock = mon;
  vamo_monitorInit(vamo_EE(), mon, "VAMO CHA lock");
}

void jit_init_class_unloading() {}
