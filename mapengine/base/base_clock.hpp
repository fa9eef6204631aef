#pragma once
// The map engine's one time seam: every time read, sleep and timed wait of the
// base library goes through the installed clock, so tests can replace it.
// Durations and timed waits use the monotonic clock; wall time is for stamps.

#include <chrono>
#include <mutex>

namespace telvoran {

class BaseClock {
 public:
  virtual ~BaseClock() = default;
  virtual std::chrono::steady_clock::time_point Now() const = 0;
  virtual std::chrono::system_clock::time_point WallNow() const = 0;
  virtual void Sleep(std::chrono::milliseconds d) = 0;
};

BaseClock& GetBaseClock();

// Milliseconds on the installed monotonic clock: frame times and request
// spacing are durations, which a step of the wall clock must not upset.
inline double MonotonicMs() {
  const auto t = GetBaseClock().Now().time_since_epoch();
  return std::chrono::duration<double, std::milli>(t).count();
}
// Installs `clock` (not owned); nullptr restores the system clock.
void SetBaseClock(BaseClock* clock);

// A clock for tests that moves only when told: Advance (or Sleep) moves the
// monotonic and the wall time together; SetWall steps the wall time alone, as
// a user changing the device's clock would. Safe to read from any thread.
class ManualBaseClock final : public BaseClock {
 public:
  explicit ManualBaseClock(std::chrono::system_clock::time_point wall = std::chrono::system_clock::time_point{} +
                                                                         std::chrono::seconds(1700000000));
  std::chrono::steady_clock::time_point Now() const override;
  std::chrono::system_clock::time_point WallNow() const override;
  void Sleep(std::chrono::milliseconds d) override { Advance(d); }

  void Advance(std::chrono::microseconds d);
  void SetWall(std::chrono::system_clock::time_point wall);

 private:
  mutable std::mutex m_mutex;
  std::chrono::steady_clock::time_point m_now{};
  std::chrono::system_clock::time_point m_wall;
};

// Installs a clock for the lifetime of the object and restores the system
// clock afterwards.
class ScopedBaseClock {
 public:
  explicit ScopedBaseClock(BaseClock& clock) { SetBaseClock(&clock); }
  ~ScopedBaseClock() { SetBaseClock(nullptr); }
  ScopedBaseClock(const ScopedBaseClock&) = delete;
  ScopedBaseClock& operator=(const ScopedBaseClock&) = delete;
};

}  // namespace telvoran
