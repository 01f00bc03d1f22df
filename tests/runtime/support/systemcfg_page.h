// A systemcfg page as the kernel keeps it, for the time routine: the version word and the time
// fields, from a calibration of the time base against CLOCK_REALTIME (qemu's time base runs at
// whatever rate the host's counter has).
#pragma once
#include <cstdint>
#include <string>

constexpr int kScfgBytes = 4096;
constexpr int kScfgVersion = 16;        // u32 major version, 1
constexpr int kScfgTbReference = 0x30;  // time base at the reference point
constexpr int kScfgTbInverse = 0x40;    // 2^64-fraction: ticks to units of 2^-20 seconds
constexpr int kScfgReferenceTime = 0x48;  // in units of 2^-20 seconds
constexpr int kScfgUpdateCount = 0x50;  // odd while the fields are rewritten

uint64_t read_time_base();
// CLOCK_REALTIME in nanoseconds and in milliseconds.
uint64_t realtime_ns();
int64_t realtime_ms();

// The page's time fields for a reference point now, with the tick rate measured over `ms`
// milliseconds.
struct TimeFields {
  uint64_t tb_reference, tb_inverse, reference_time;
};
TimeFields calibrate_time_base(int ms);

// Fills a page: version 1, the fields, an even update counter.
void fill_systemcfg_page(uint8_t *page, const TimeFields &t);
// Writes such a page to a new file under /tmp; answers its path.
std::string write_systemcfg_file(const TimeFields &t);

inline uint64_t &scfg_word(uint8_t *page, int offset) {
  return *reinterpret_cast<uint64_t *>(page + offset);
}
