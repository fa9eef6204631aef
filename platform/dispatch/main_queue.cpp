/*
 * Runs posted tasks on the calling thread. Stopping is itself a posted task, and the waiting loops
 * clear its flag on leaving so they can be run again.
 */
#include "platform/dispatch/main_queue.hpp"

namespace platform::dispatch {

main_queue::~main_queue() { close(); }

main_queue& main_queue::shared() {
  static main_queue q;
  return q;
}

void main_queue::run() {
  while (!m_stop) {
    // The hour only bounds one wait; a timeout loops again unless stopped().
    if (!run_one(clock::now() + std::chrono::hours(1)) && stopped()) break;
  }
  m_stop = false;
}

std::size_t main_queue::run_for(clock::duration span) {
  const clock::time_point deadline = clock::now() + span;
  std::size_t n = 0;
  while (!m_stop && run_one(deadline)) ++n;
  m_stop = false;
  return n;
}

std::size_t main_queue::drain() {
  std::size_t n = 0;
  while (run_ready_one()) ++n;
  return n;
}

void main_queue::stop() {
  post([this] { m_stop = true; });
}

}  // namespace platform::dispatch
