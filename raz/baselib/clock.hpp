#pragma once
// The car engine's one time seam. Every tick, wall-clock read, sleep and timed
// wait of the engine goes through the installed clock, so tests can install a
// manual clock and advance it instead of sleeping.
//
// Durations and timed waits run on the monotonic clock: a step of the wall
// clock (the user sets the time) never stalls or races a wait. Wall time is
// only used for time stamps, which keep local time.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace RAZ_BaseLib {

class Clock {
 public:
  using steady_point = std::chrono::steady_clock::time_point;
  using wall_point = std::chrono::system_clock::time_point;

  virtual ~Clock() = default;
  // Monotonic time, for durations and deadlines.
  virtual steady_point Now() const = 0;
  // Wall-clock time, for time stamps.
  virtual wall_point WallNow() const = 0;
  // Blocks the calling thread for `d` of this clock's time.
  virtual void Sleep(std::chrono::milliseconds d) = 0;
  // Waits on `cv` (with `lock` held) until notified or until `deadline` of
  // this clock passes. Returns false when the deadline passed. Spurious wakes
  // are possible, as with std::condition_variable.
  //
  // `notifies`, when given, counts the notifies sent on `cv`; the notifier
  // raises it before notifying. A clock that does not sit in one
  // uninterrupted wait on `cv` (the manual clock waits in slices) reads it to
  // learn of a notify that came while it was between two waits.
  virtual bool WaitUntil(std::condition_variable_any& cv, std::unique_lock<std::recursive_mutex>& lock,
                         steady_point deadline, const std::atomic<std::uint64_t>* notifies = nullptr) = 0;
};

// The process-wide clock; the system clock unless a test installed another.
Clock& GetClock();
// Installs `clock` (not owned) or, with nullptr, restores the system clock.
void SetClock(Clock* clock);

// A clock that moves only when told to. Sleeps and timed waits return once
// Advance has moved the clock past their deadline.
class ManualClock final : public Clock {
 public:
  ManualClock();
  steady_point Now() const override;
  wall_point WallNow() const override;
  void Sleep(std::chrono::milliseconds d) override;
  bool WaitUntil(std::condition_variable_any& cv, std::unique_lock<std::recursive_mutex>& lock,
                 steady_point deadline, const std::atomic<std::uint64_t>* notifies = nullptr) override;

  void Advance(std::chrono::milliseconds d);
  void SetWall(wall_point w);
  // Threads now inside Sleep or WaitUntil, so a test can advance only once a
  // waiter has taken its deadline.
  int Waiters() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable_any m_moved;
  int m_waiters = 0;
  steady_point m_now;
  wall_point m_wall;
};

}  // namespace RAZ_BaseLib
