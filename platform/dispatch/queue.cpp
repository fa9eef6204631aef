#include "platform/dispatch/queue.hpp"

#include <algorithm>
#include <vector>

namespace platform::dispatch {

namespace {

// Every live queue, for wake_all(). Never destroyed: queues made in static
// storage unregister after other statics are gone.
struct registry {
  std::mutex mutex;
  std::vector<queue*> queues;
};

registry& queues() {
  static registry* r = new registry;
  return *r;
}

}  // namespace

queue::queue() {
  registry& r = queues();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.queues.push_back(this);
}

queue::~queue() {
  registry& r = queues();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.queues.erase(std::remove(r.queues.begin(), r.queues.end(), this), r.queues.end());
}

void queue::wake_all() {
  registry& r = queues();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (queue* q : r.queues) {
    std::lock_guard<std::mutex> inner(q->m_mutex);
    q->m_cond.notify_all();
  }
}

// The wake-ups are sent under the lock: once it is released, the task may
// run and drop the last owner of the queue, so nothing of the queue may be
// touched after that.
bool queue::post(task t) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_closed) return false;
  m_ready.push_back(std::move(t));
  m_cond.notify_one();
  return true;
}

timer_id queue::post_after(clock::duration delay, task t) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_closed) return 0;
  const timer_id id = m_next_timer++;
  m_timed.emplace(std::make_pair(dispatch::now() + delay, id), std::move(t));
  m_cond.notify_one();
  return id;
}

bool queue::cancel_timer(timer_id id) {
  task dropped;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_timed.begin(); it != m_timed.end(); ++it) {
    if (it->first.second == id) {
      dropped = std::move(it->second);
      m_timed.erase(it);
      return true;
    }
  }
  return false;
}

std::size_t queue::pending() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_ready.size() + m_timed.size();
}

bool queue::stopped() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_closed;
}

bool queue::take_locked(clock::time_point now, task& out) {
  // Timed tasks that came due join the ready tasks in due order, so a timer
  // cannot overtake work posted before it came due.
  while (!m_timed.empty() && m_timed.begin()->first.first <= now) {
    m_ready.push_back(std::move(m_timed.begin()->second));
    m_timed.erase(m_timed.begin());
  }
  if (m_ready.empty()) return false;
  out = std::move(m_ready.front());
  m_ready.pop_front();
  return true;
}

bool queue::run_one(clock::time_point deadline) {
  task t;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      if (m_closed) return false;
      if (take_locked(dispatch::now(), t)) break;
      const clock::time_point real_now = clock::now();
      if (real_now >= deadline) return false;
      clock::time_point wake = deadline;
      // Under the steady clock the first timed task's due time is a real
      // time to wake at; under a manual clock only a clock move makes it due.
      if (!manual_time() && !m_timed.empty() && m_timed.begin()->first.first < wake) {
        wake = m_timed.begin()->first.first;
      }
      m_cond.wait_until(lock, wake);
    }
  }
  if (t) t();
  return true;
}

bool queue::run_ready_one() {
  task t;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed || !take_locked(dispatch::now(), t)) return false;
  }
  if (t) t();
  return true;
}

void queue::close() {
  std::deque<task> ready;
  std::map<std::pair<clock::time_point, timer_id>, task> timed;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
    ready.swap(m_ready);
    timed.swap(m_timed);
    m_cond.notify_all();
  }
}

}  // namespace platform::dispatch
