#pragma once
// The one clock that queues, timers and the UI run loop read. Hosts keep the
// steady clock; tests and examples install a manual clock and move it by
// hand, so a timed task, a timer, an animation or a display link comes due
// exactly when the clock is moved past its time, and nothing sleeps.
//
// A queue waits in real time only for new tasks: under a manual clock a timed
// task becomes ready when the clock is moved (moving it wakes every queue),
// never because real time passed.
//
// Threads: now() from any thread; install and uninstall a source while no
// queue is waiting on a timed task (at the start and end of a test).
//
// Ownership: an installed source is not owned: the installer keeps it alive until it is uninstalled.

#include <chrono>
#include <cstdint>
#include <mutex>

namespace platform::dispatch {

using clock = std::chrono::steady_clock;

class time_source {
 public:
  virtual ~time_source() = default;
  virtual clock::time_point now() const = 0;
  // True when time moves only when someone moves it.
  virtual bool manual() const { return false; }
};

// The installed source's time (the steady clock when none is installed).
clock::time_point now();
// Whether the installed source is a manual one.
bool manual_time();
// Installs `source` (nullptr: the steady clock again). The source must stay
// alive until it is uninstalled.
void set_time_source(time_source* source);
// The installed source (null for the steady clock).
time_source* current_time_source();

// Time that moves only through advance() and step_frame(). Frames are counted
// exactly: after n steps at 60 per second the clock has moved by n/60 s to the
// nanosecond (rounded once from the count, never summed), so 21 frames are
// 0.35 s and 60 frames are 1 s.
class manual_clock final : public time_source {
 public:
  static constexpr int kFramesPerSecond = 60;

  manual_clock();
  clock::time_point now() const override;
  bool manual() const override { return true; }

  // Moves the clock by `d` (nothing for a negative span) and wakes every
  // queue, so timed tasks that came due can run.
  void advance(clock::duration d);
  // Moves the clock by one frame (1/60 s).
  void step_frame();
  // Seconds since the clock was made.
  double seconds() const;

 private:
  clock::time_point now_locked() const;

  mutable std::mutex m_mutex;
  clock::time_point m_origin;
  clock::time_point m_base;   // where the frame count starts
  std::int64_t m_frames = 0;  // frames stepped since m_base
};

// Installs a manual clock for the life of the object (a test fixture member).
class scoped_manual_clock {
 public:
  scoped_manual_clock() { set_time_source(&m_clock); }
  ~scoped_manual_clock() { set_time_source(nullptr); }
  scoped_manual_clock(const scoped_manual_clock&) = delete;
  scoped_manual_clock& operator=(const scoped_manual_clock&) = delete;
  manual_clock& clock() { return m_clock; }
  manual_clock* operator->() { return &m_clock; }

 private:
  manual_clock m_clock;
};

}  // namespace platform::dispatch
