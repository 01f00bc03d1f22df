// The test systemcfg page.
#include "systemcfg_page.h"

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

uint64_t read_time_base() {
  // The volatile asm keeps the compiler from merging two reads into one, which would make a
  // measured interval zero.
  uint64_t t;
  asm volatile("mftb %0" : "=r"(t));
  return t;
}

uint64_t realtime_ns() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

int64_t realtime_ms() { return int64_t(realtime_ns() / 1000000u); }

// Each time base read is paired with a clock read, so both intervals span the same sleep. The time
// base must advance during it, since the tick difference is a divisor.
TimeFields calibrate_time_base(int ms) {
  uint64_t t0 = read_time_base(), c0 = realtime_ns();
  usleep(ms * 1000);
  uint64_t t1 = read_time_base(), c1 = realtime_ns();
  TimeFields f;
  f.tb_reference = t1;
  // high64(ticks * inverse) = ticks / rate * 2^20, so inverse = 2^84 / rate, rate = ticks per
  // second = (t1 - t0) * 1e9 / (c1 - c0).
  unsigned __int128 num = static_cast<unsigned __int128>(c1 - c0) << 84;
  // 128 bits hold the shifted interval as long as it stays below 2^44 ns, nearly five hours.
  f.tb_inverse = static_cast<uint64_t>(num / (static_cast<unsigned __int128>(t1 - t0) * 1000000000u));
  // A clock value of 1.5 seconds becomes 1572864; the shift would overflow 64 bits for present-day
  // times.
  f.reference_time = static_cast<uint64_t>((static_cast<unsigned __int128>(c1) << 20) / 1000000000u);
  return f;
}

void fill_systemcfg_page(uint8_t *page, const TimeFields &t) {
  memset(page, 0, kScfgBytes);
  uint32_t version = 1;
  memcpy(page + kScfgVersion, &version, 4);
  scfg_word(page, kScfgTbReference) = t.tb_reference;
  scfg_word(page, kScfgTbInverse) = t.tb_inverse;
  scfg_word(page, kScfgReferenceTime) = t.reference_time;
  scfg_word(page, kScfgUpdateCount) = 2;
}

std::string write_systemcfg_file(const TimeFields &t) {
  // mkstemp rewrites the X characters in place, so path then names the created file.
  char path[] = "/tmp/systemcfg_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "";
  std::vector<uint8_t> page(kScfgBytes);
  fill_systemcfg_page(page.data(), t);
  // A short write counts as failure and yields the empty string.
  bool ok = write(fd, page.data(), page.size()) == kScfgBytes;
  close(fd);
  return ok ? path : "";
}
