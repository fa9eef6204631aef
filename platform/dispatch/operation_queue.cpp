/*
 * Runs operations on its own threads, starting them in the order they were added, at most m_max at
 * a time. A worker moves each from m_waiting to m_running and drops it when done. One mutex guards
 * the lists and the limit, and it is not held during start() or cancel(), so an operation may call
 * the queue.
 */
#include "platform/dispatch/operation_queue.hpp"

#include <pthread.h>

#include <algorithm>

namespace platform::dispatch {

operation_queue::operation_queue(unsigned max_concurrent, std::string name)
    : m_max(std::max(1u, max_concurrent)), m_name(std::move(name)) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_workers.reserve(m_max);
  for (unsigned i = 0; i < m_max; ++i) m_workers.emplace_back([this] { work(); });
}

void operation_queue::set_max_concurrent(unsigned max_concurrent) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping) return;
    // A lower limit ends no thread and stops no running operation; workers just start nothing new
    // until fewer are running.
    m_max = std::max(1u, max_concurrent);
    // One worker per operation that may run; workers beyond the limit idle.
    while (m_workers.size() < m_max) m_workers.emplace_back([this] { work(); });
  }
  m_wake.notify_all();
}

unsigned operation_queue::max_concurrent() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_max;
}

operation_queue::~operation_queue() {
  std::deque<std::shared_ptr<operation>> waiting;
  std::vector<std::shared_ptr<operation>> running;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
    waiting.swap(m_waiting);
    // Copied rather than swapped, because each worker still erases its own entry.
    running = m_running;
  }
  m_wake.notify_all();
  for (auto& op : waiting) op->cancel();
  for (auto& op : running) op->cancel();
  // Waits until each running operation has returned from start(), even a cancelled one.
  for (std::thread& t : m_workers) t.join();
}

void operation_queue::add(std::shared_ptr<operation> op) {
  if (!op) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_stopping) {
      m_waiting.push_back(std::move(op));
      op = nullptr;
    }
  }
  // Still set only if the queue did not take it.
  if (op) {
    op->cancel();  // the queue is going away
    return;
  }
  m_wake.notify_one();
}

void operation_queue::cancel_all() {
  std::vector<std::shared_ptr<operation>> all;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    all.assign(m_waiting.begin(), m_waiting.end());
    all.insert(all.end(), m_running.begin(), m_running.end());
  }
  for (auto& op : all) op->cancel();
}

std::size_t operation_queue::waiting() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_waiting.size();
}

std::size_t operation_queue::running() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_running.size();
}

void operation_queue::work() {
  // Linux allows a thread name 15 characters and the closing zero.
  pthread_setname_np(pthread_self(), m_name.substr(0, 15).c_str());
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [&] { return m_stopping || (!m_waiting.empty() && m_running.size() < m_max); });
    if (m_stopping) return;
    std::shared_ptr<operation> op = std::move(m_waiting.front());
    m_waiting.pop_front();
    m_running.push_back(op);
    lock.unlock();
    op->start();
    lock.lock();
    m_running.erase(std::find(m_running.begin(), m_running.end(), op));
    lock.unlock();
    op.reset();  // its last reference may go here, outside the lock
    lock.lock();
  }
}

}  // namespace platform::dispatch
