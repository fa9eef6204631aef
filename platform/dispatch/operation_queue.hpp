#pragma once
// An operation queue: operations run on worker threads of the queue, at most
// `max_concurrent` at once, the others waiting in the order they were added.
//
// An operation's start() runs on a worker and returns when the operation is
// over; the worker then takes the next one. cancel() may come from any thread
// at any time, before, during or after start(); an operation decides itself
// what a cancel means (the default only sets the flag, which start() reads).
// An operation cancelled while waiting still gets its start(), so that it can
// wind up in one place.
//
// Ownership: operations are shared with the queue until they end; the queue is owned by its creator.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::dispatch {

class operation {
 public:
  virtual ~operation() = default;
  virtual void start() = 0;
  virtual void cancel() { m_cancelled.store(true); }
  bool is_cancelled() const { return m_cancelled.load(); }

 private:
  std::atomic<bool> m_cancelled{false};
};

class operation_queue {
 public:
  // `name` names the worker threads (at most 15 bytes are kept).
  explicit operation_queue(unsigned max_concurrent, std::string name = "operations");
  // Cancels every operation, lets the running ones end and joins the
  // workers; waiting operations are cancelled and dropped without start().
  ~operation_queue();
  operation_queue(const operation_queue&) = delete;
  operation_queue& operator=(const operation_queue&) = delete;

  // Any thread; null is ignored.
  void add(std::shared_ptr<operation> op);
  // Any thread: cancel() on every waiting and running operation, called
  // outside the queue's lock (so a cancel may add or cancel again).
  void cancel_all();

  // Any thread. A new limit (at least 1) holds from now on: a larger one
  // starts waiting operations at once; with a smaller one the running
  // operations go on, and the next starts once fewer than the limit run.
  void set_max_concurrent(unsigned max_concurrent);
  unsigned max_concurrent() const;
  std::size_t waiting() const;
  std::size_t running() const;

 private:
  void work();

  unsigned m_max;  // guarded by m_mutex
  const std::string m_name;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::shared_ptr<operation>> m_waiting;
  std::vector<std::shared_ptr<operation>> m_running;
  bool m_stopping = false;
  std::vector<std::thread> m_workers;  // added to under m_mutex, joined at the end
};

}  // namespace platform::dispatch
