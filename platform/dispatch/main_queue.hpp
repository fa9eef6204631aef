#pragma once
// The host's main queue. Work that must happen on the host's main thread
// (delegate calls, view updates) is posted here from any thread; the host
// runs it by calling run(), run_for() or drain() on the thread it treats as
// its main thread. Tests make their own instance and drain it.
//
// Ownership: one process-wide queue (a reference); posted tasks are held until they have run.

#include "platform/dispatch/queue.hpp"

namespace platform::dispatch {

class main_queue : public queue {
 public:
  main_queue() = default;
  ~main_queue() override;

  // The process-wide main queue.
  static main_queue& shared();

  // Runs tasks as they come until stop() is reached.
  void run();
  // Runs tasks as they come for `span`, or until stop() is reached; answers
  // the number of tasks run.
  std::size_t run_for(clock::duration span);
  // Runs every task that is ready now, including the ones those tasks post,
  // and returns without waiting; answers the number run.
  std::size_t drain();
  // Any thread: makes a running run() or run_for() return once the tasks
  // posted before this call have run.
  void stop();

 private:
  bool m_stop = false;  // touched only by tasks on the running thread
};

}  // namespace platform::dispatch
