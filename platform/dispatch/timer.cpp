/*
 * Fires a task by posting a timed closure to the queue. A repeating timer posts the next closure
 * when the last one comes due, before its task runs. One mutex guards the valid flag and the
 * pending id, so invalidate() either cancels the posting or makes the closure return early.
 */
#include "platform/dispatch/timer.hpp"

namespace platform::dispatch {

struct timer::state : std::enable_shared_from_this<state> {
  queue* q = nullptr;
  clock::duration interval{};
  bool repeats = false;
  task fire;
  mutable std::mutex mutex;
  bool valid = true;
  timer_id pending = 0;

  void schedule() {
    // Weak, so a closure left in the queue does nothing once the state is gone.
    std::weak_ptr<state> weak = weak_from_this();
    pending = q->post_after(interval, [weak] {
      if (auto s = weak.lock()) s->run();
    });
    if (pending == 0) valid = false;
  }

  void run() {
    task f;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!valid) return;
      pending = 0;
      f = fire;
      if (repeats) {
        schedule();
      } else {
        valid = false;
      }
    }
    // Runs with the mutex released, so the task may itself call invalidate() or destroy the timer.
    if (f) f();
  }
};

timer::timer(queue& q, clock::duration interval, bool repeats, task fire) : m_state(std::make_shared<state>()) {
  m_state->q = &q;
  m_state->interval = interval;
  m_state->repeats = repeats;
  m_state->fire = std::move(fire);
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->schedule();
}

timer::~timer() { invalidate(); }

void timer::invalidate() {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->valid = false;
  if (m_state->pending != 0) m_state->q->cancel_timer(m_state->pending);
  m_state->pending = 0;
}

bool timer::valid() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->valid;
}

}  // namespace platform::dispatch
