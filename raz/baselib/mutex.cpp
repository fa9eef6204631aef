#include "raz/baselib/mutex.hpp"

#include <cerrno>
#include <chrono>

#include "raz/baselib/clock.hpp"

namespace RAZ_BaseLib {

Mutex::Mutex() = default;

Mutex::~Mutex() {
  // One unlock attempt: has an effect only when this thread holds the mutex.
  unlock();
  m_waitEvents.RemoveAll();
}

int Mutex::lock() {
  m_mutex.lock();
  m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
  ++m_depth;
  return 0;
}

int Mutex::unlock() {
  // Only the owner can read its own id here, so a relaxed load suffices.
  if (m_owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return EPERM;
  if (--m_depth == 0) m_owner.store(std::thread::id(), std::memory_order_relaxed);
  m_mutex.unlock();
  return 0;
}

bool Mutex::heldOnceByCaller() const {
  return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id() && m_depth == 1;
}

int Mutex::wait() { return wait(kInfinite); }

int Mutex::wait(unsigned long ms) {
  if (!heldOnceByCaller()) return EPERM;
  Clock& clock = GetClock();
  // A count above 0xFFFFFFFF (unsigned long is 64-bit here) names a deadline
  // decades away; it waits without a time-out rather than overflowing the
  // clock's arithmetic into a deadline in the past.
  if (ms > kInfinite) ms = kInfinite;
  // Take the deadline before giving up the mutex, so the wait is measured
  // from the call.
  const Clock::steady_point deadline = clock.Now() + std::chrono::milliseconds(ms);
  m_depth = 0;
  m_owner.store(std::thread::id(), std::memory_order_relaxed);
  std::unique_lock<std::recursive_mutex> held(m_mutex, std::adopt_lock);
  bool woken = true;
  if (ms == kInfinite) {
    m_cond.wait(held);
  } else {
    woken = clock.WaitUntil(m_cond, held, deadline, &m_notifies);
  }
  held.release();
  m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
  m_depth = 1;
  return woken ? 0 : ETIMEDOUT;
}

int Mutex::notify() {
  m_notifies.fetch_add(1, std::memory_order_release);
  m_cond.notify_one();
  return 0;
}

int Mutex::notifyAll() {
  m_notifies.fetch_add(1, std::memory_order_release);
  m_cond.notify_all();
  return 0;
}

}  // namespace RAZ_BaseLib
