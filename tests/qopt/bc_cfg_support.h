// What the bytecode-graph tests share: a watch on the memory manager (every compile-record block
// gets guard words on both sides, checked when it is given back, and the blocks of each type still
// held are counted), a hook on sleep(0) for the rewrite-in-progress tests, a one-line-per-block
// text of a graph, and an independent check of its try regions against the exception table.
//
// The watch wraps jit_mem_alloc, jit_mem_free and sleep at link time (tests/qopt/CMakeLists.txt);
// include this header in exactly one file of a test program.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host/memory.h"
#include "qopt/bc_analysis.h"
#include "vmrecords.h"

namespace bcg {

constexpr uint64_t kGuard = 0x6775617264776f72ull;  // "guardwor"

struct Watch {
  std::mutex lock;
  std::set<uint64_t *> guarded;  // user areas of compile-record blocks
  std::map<void *, int> others;  // the other blocks, by their type
  int64_t held[16] = {};         // blocks held, by request type
  uint64_t overruns = 0;         // guard words found changed
};
inline Watch &watch() {
  static Watch w;
  return w;
}
inline int64_t held(int type) {
  std::lock_guard<std::mutex> g(watch().lock);
  return watch().held[type & 15];
}
inline uint64_t overruns() {
  std::lock_guard<std::mutex> g(watch().lock);
  return watch().overruns;
}

// Called by each sleep; a test sets it to restore a rewritten instruction after some yields.
inline std::function<void()> &on_sleep() {
  static std::function<void()> f;
  return f;
}
inline int &sleeps() {
  static int n = 0;
  return n;
}

}  // namespace bcg

extern "C" void *__real__Z13jit_mem_allocmi(uint64_t size, int type);
extern "C" void __real__Z12jit_mem_freePv(void *p);
extern "C" unsigned __real_sleep(unsigned seconds);

// A compile-record block of n bytes is asked as n + 16 rounded to 8, with a guard word before the
// user area and one after its n bytes (n rounded up to 8).
extern "C" void *__wrap__Z13jit_mem_allocmi(uint64_t size, int type) {
  bcg::Watch &w = bcg::watch();
  if (type != JIT_MEM_COMPILE) {
    void *p = __real__Z13jit_mem_allocmi(size, type);
    if (p) {
      std::lock_guard<std::mutex> g(w.lock);
      w.held[type & 15]++;
      w.others[p] = type & 15;
    }
    return p;
  }
  uint64_t words = (size + 7) / 8;
  auto *raw = static_cast<uint64_t *>(__real__Z13jit_mem_allocmi((words + 3) * 8, type));
  if (!raw) return nullptr;
  raw[0] = words;
  raw[1] = bcg::kGuard;
  raw[2 + words] = bcg::kGuard;
  std::lock_guard<std::mutex> g(w.lock);
  w.guarded.insert(raw + 2);
  w.held[type & 15]++;
  return raw + 2;
}

extern "C" void __wrap__Z12jit_mem_freePv(void *p) {
  bcg::Watch &w = bcg::watch();
  auto *user = static_cast<uint64_t *>(p);
  {
    std::lock_guard<std::mutex> g(w.lock);
    auto it = w.guarded.find(user);
    if (it != w.guarded.end()) {
      w.guarded.erase(it);
      uint64_t *raw = user - 2;
      if (raw[1] != bcg::kGuard || raw[2 + raw[0]] != bcg::kGuard) w.overruns++;
      w.held[JIT_MEM_COMPILE]--;
      p = raw;
    } else if (auto o = w.others.find(p); o != w.others.end()) {
      w.held[o->second]--;
      w.others.erase(o);
    }
  }
  __real__Z12jit_mem_freePv(p);
}

extern "C" unsigned __wrap_sleep(unsigned seconds) {
  bcg::sleeps()++;
  if (bcg::on_sleep()) bcg::on_sleep()();
  return seconds ? __real_sleep(seconds) : 0;
}

namespace bcg {

inline std::string ids(const uint32_t *v, uint32_t n) {
  std::string s;
  for (uint32_t i = 0; i < n; i++) s += (i ? "," : "") + std::to_string(v[i]);
  return s;
}

// One line per block: "B<id> <start>-<end> f<flags> t<region> d<depth> s<succs> p<preds>".
inline std::string dump(const bc_cfg &g) {
  std::string s;
  for (uint32_t i = 0; i < g.n_blocks; i++) {
    const bc_block &b = g.blocks[i];
    char line[96];
    snprintf(line, sizeof line, "B%u %d-%d f%x t%d d%u s", b.id, b.start_pc, b.end_pc, b.flags,
             b.try_region, b.entry_depth);
    s += line + ids(b.succs, b.n_succ) + " p" + ids(b.preds, b.n_pred) + "\n";
  }
  return s;
}

// "" when every block's region lists exactly the handlers whose range covers the block's start
// pc, from the last table entry to the first, and every handler record names its blocks; else
// the first difference.
inline std::string check_regions(const bc_cfg &g, const MethodBlock *mb) {
  for (uint32_t id = BCB_FIRST; id < g.n_blocks; id++) {
    const bc_block &b = g.blocks[id];
    std::vector<uint32_t> want;
    for (uint32_t i = mb->exception_table_length; i-- > 0;) {
      const ExceptionEntry &e = mb->exception_table[i];
      if (uint32_t(b.start_pc) >= e.start_pc && uint32_t(b.start_pc) < e.end_pc) want.push_back(i);
    }
    std::vector<uint32_t> got;
    if (b.try_region >= 0) {
      if (uint32_t(b.try_region) >= g.n_regions) return "B" + std::to_string(id) + " region out of range";
      got.assign(g.region_lists[b.try_region], g.region_lists[b.try_region] + g.region_lengths[b.try_region]);
    }
    if (want != got)
      return "B" + std::to_string(id) + " at pc " + std::to_string(b.start_pc) + ": handlers " +
             ids(got.data(), uint32_t(got.size())) + ", covered by " +
             ids(want.data(), uint32_t(want.size()));
  }
  for (uint32_t i = 0; i < g.n_handlers; i++) {
    const bc_handler &h = g.handlers[i];
    const ExceptionEntry &e = mb->exception_table[i];
    if (h.index != i || h.catch_type != e.catch_type ||
        g.blocks[h.first_block].start_pc > int32_t(e.start_pc) ||
        g.blocks[h.first_block].end_pc < int32_t(e.start_pc) ||
        g.blocks[h.last_block].end_pc != int32_t(e.end_pc) - 1 ||
        g.blocks[h.handler_block].start_pc != int32_t(e.handler_pc) ||
        !(g.blocks[h.handler_block].flags & BCB_HANDLER_ENTRY))
      return "handler " + std::to_string(i) + " record";
  }
  return "";
}

}  // namespace bcg
