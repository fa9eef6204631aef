#pragma once
// Task queues: the base of the main queue and of serial queues.
//
// A queue holds tasks to run in the order they were posted, and timed tasks
// that become ready when their delay has passed (ready timed tasks run in the
// order of their due times, after the plain tasks posted before they came
// due). Posting and cancelling are safe from any thread; the tasks run on the
// thread that runs the queue (the host's main thread for the main queue, the
// queue's own thread for a serial queue). Due times are read from the
// installed time source (time_source.hpp).
//
// Ownership: posted tasks are held by value until they have run.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "platform/dispatch/time_source.hpp"

namespace platform::dispatch {

using task = std::function<void()>;
using timer_id = std::uint64_t;  // never 0

class queue {
 public:
  queue();
  virtual ~queue();
  queue(const queue&) = delete;
  queue& operator=(const queue&) = delete;

  // Adds a task; false (and the task is dropped) once the queue has stopped.
  bool post(task t);
  // Adds a task that becomes ready after `delay`; 0 once the queue has
  // stopped.
  timer_id post_after(clock::duration delay, task t);
  // Drops a timed task that has not run yet; false when it already ran, is
  // running or is unknown.
  bool cancel_timer(timer_id id);

  // Tasks ready now or waiting for their time.
  std::size_t pending() const;
  bool stopped() const;

  // Wakes every queue that waits, so it looks at the time again (the manual
  // clock calls it when it moves).
  static void wake_all();

 protected:
  // Runs one ready task, waiting for one until `deadline` (real steady time:
  // under a manual clock only new tasks and clock moves end the wait early). False when none
  // became ready in time or the queue stopped (and no task was run).
  bool run_one(clock::time_point deadline);
  // Runs one task if one is ready now, without waiting.
  bool run_ready_one();
  // From then on posts are refused and run_one() returns false; the tasks
  // still queued are dropped (outside the lock, so their captures may post).
  void close();

 private:
  bool take_locked(clock::time_point now, task& out);

  mutable std::mutex m_mutex;
  std::condition_variable m_cond;
  std::deque<task> m_ready;
  // Due time and id, so equal due times keep their posting order.
  std::map<std::pair<clock::time_point, timer_id>, task> m_timed;
  timer_id m_next_timer = 1;
  bool m_closed = false;
};

}  // namespace platform::dispatch
