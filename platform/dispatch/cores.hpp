#pragma once
// The number of cores the process may run on: its affinity mask (as
// `taskset` or a container's CPU set narrows it), not the machine's count.
// Thread pools and the software renderer's rasteriser threads are sized by
// it, so a process held to two cores does not run more busy threads than it
// has cores.
//
// Ownership: a plain function answering a count; nothing is held.

#include <sched.h>

#include <thread>

namespace platform::dispatch {

// At least 1; the machine's count where the mask cannot be read.
inline int usable_cores() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? static_cast<int>(all) : 1;
}

}  // namespace platform::dispatch
