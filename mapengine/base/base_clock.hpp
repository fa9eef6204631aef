#pragma once
// The map engine's one time seam: every time read, sleep and timed wait of the
// base library goes through the installed clock, so tests can replace it.
// Durations and timed waits use the monotonic clock; wall time is for stamps.

#include <chrono>

namespace telvoran {

class BaseClock {
 public:
  virtual ~BaseClock() = default;
  virtual std::chrono::steady_clock::time_point Now() const = 0;
  virtual std::chrono::system_clock::time_point WallNow() const = 0;
  virtual void Sleep(std::chrono::milliseconds d) = 0;
};

BaseClock& GetBaseClock();
// Installs `clock` (not owned); nullptr restores the system clock.
void SetBaseClock(BaseClock* clock);

}  // namespace telvoran
