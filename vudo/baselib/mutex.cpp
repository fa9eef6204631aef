/*
 * Pairs one recursive mutex with one condition variable, so a thread that waits gives up the same
 * lock that guards the state it is checking.
 */
#include "vudo/baselib/mutex.hpp"

namespace VUDO_BaseLib {

Mutex::Mutex() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&m_mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  pthread_condattr_t cattr;
  pthread_condattr_init(&cattr);
  // Must match the clock read in the timed `wait`: on the default wall clock the deadline would be
  // compared with an unrelated time.
  pthread_condattr_setclock(&cattr, CLOCK_MONOTONIC);
  pthread_cond_init(&m_cond, &cattr);
  pthread_condattr_destroy(&cattr);
}

Mutex::~Mutex() {
  pthread_mutex_destroy(&m_mutex);
  pthread_cond_destroy(&m_cond);
}

int Mutex::lock() { return pthread_mutex_lock(&m_mutex); }
int Mutex::unlock() { return pthread_mutex_unlock(&m_mutex); }
int Mutex::wait() { return pthread_cond_wait(&m_cond, &m_mutex); }

int Mutex::wait(unsigned long ms) {
  if (ms >= kInfinite) return wait();
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const timespec deadline = DeadlineAfter(now, ms);
  return pthread_cond_timedwait(&m_cond, &m_mutex, &deadline);
}

int Mutex::notify() { return pthread_cond_signal(&m_cond); }
int Mutex::notifyAll() { return pthread_cond_broadcast(&m_cond); }

timespec Mutex::DeadlineAfter(const timespec& now, unsigned long ms) {
  timespec t{};
  t.tv_sec = now.tv_sec + static_cast<time_t>(ms / 1000);
  long ns = now.tv_nsec + static_cast<long>(ms % 1000) * 1000000L;
  // 10.7 s plus 1,500 ms gives 11 s and 1,200,000,000 ns, carried to 12.2 s;
  // pthread_cond_timedwait rejects a nanosecond field of a full second or more.
  if (ns >= 1000000000L) {
    ns -= 1000000000L;
    ++t.tv_sec;
  }
  t.tv_nsec = ns;
  return t;
}

}  // namespace VUDO_BaseLib
