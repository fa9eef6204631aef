#pragma once
// A timer that runs a task on a queue after an interval, once or again and
// again, until it is invalidated or destroyed.
//
// Threads: made, invalidated and destroyed on any thread; the task runs on
// the queue's thread. After invalidate() returns the task is not started
// again (a run already under way on the queue's thread finishes).
//
// Ownership: owned by its creator; the queue it is handed is not owned and must outlive its last run.

#include <memory>

#include "platform/dispatch/queue.hpp"

namespace platform::dispatch {

class timer {
 public:
  // The queue must outlive the timer's last run (a main queue or the tasks()
  // of a serial queue).
  timer(queue& q, clock::duration interval, bool repeats, task fire);
  ~timer();
  timer(const timer&) = delete;
  timer& operator=(const timer&) = delete;

  void invalidate();
  bool valid() const;

 private:
  struct state;
  std::shared_ptr<state> m_state;
};

}  // namespace platform::dispatch
