#pragma once
// A serial queue: one named thread whose run loop runs posted and timed
// tasks one at a time in order. It is also the "run loop thread" of modules
// that keep a thread of their own for adding, cancelling and stopping work.
//
// Life: the thread starts in the constructor. stop() posts a last task; once
// it has run, the loop ends, the tasks posted after it are dropped without
// running, and post() refuses new ones. The destructor stops and joins; when
// it runs on the queue's own thread (the last owner was one of its tasks) the
// thread is left to end by itself, keeping what it needs alive.
//
// Ownership: owned by its creator; its thread shares the task list and ends with the queue.

#include <memory>
#include <string>
#include <thread>

#include "platform/dispatch/queue.hpp"

namespace platform::dispatch {

class serial_queue {
 public:
  explicit serial_queue(std::string name);
  ~serial_queue();
  serial_queue(const serial_queue&) = delete;
  serial_queue& operator=(const serial_queue&) = delete;

  bool post(task t);
  timer_id post_after(clock::duration delay, task t);
  bool cancel_timer(timer_id id);
  std::size_t pending() const;
  // True once the stop task has run (or the queue was destroyed).
  bool stopped() const;

  // The queue the tasks run on, for timers.
  queue& tasks();

  const std::string& name() const { return m_name; }
  // True on the queue's own thread.
  bool is_current() const;
  // Any thread; see above. Further calls only post another stop task.
  void stop();
  // Waits for the thread to end (after stop()); not from the queue's thread.
  void join();

 private:
  struct core;
  static void loop(std::shared_ptr<core> tasks, std::string name);

  const std::string m_name;
  std::shared_ptr<core> m_core;
  std::thread m_thread;
};

using run_loop_thread = serial_queue;

}  // namespace platform::dispatch
