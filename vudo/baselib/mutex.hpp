#pragma once
// The walking engine's only kind of lock: a recursive POSIX mutex with one
// condition variable. Timed waits run on the monotonic clock, so a change of
// the wall clock neither stalls nor rushes the engine's idle waits.
//
// `wait` must be called by a thread that holds the mutex exactly once (a
// nested hold would keep the mutex locked for everybody else). Waits return
// on every wake-up; callers re-check their own condition.

#include <ctime>

#include <pthread.h>

namespace VUDO_BaseLib {

class Mutex {
 public:
  // `wait(kInfinite)` waits without a time limit.
  static constexpr unsigned long kInfinite = 0xFFFFFFFFUL;

  Mutex();
  // Destroys the mutex and the condition. Unlike a plain unlock-then-destroy
  // it never unlocks: no thread may hold or wait on it any more.
  virtual ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  virtual int lock();
  virtual int unlock();
  // 0 when signalled; ETIMEDOUT when the time passed.
  virtual int wait();
  virtual int wait(unsigned long ms);
  virtual int notify();
  virtual int notifyAll();

  // The deadline `ms` milliseconds after `now`, nanoseconds carried into the
  // seconds.
  static timespec DeadlineAfter(const timespec& now, unsigned long ms);

 private:
  pthread_mutex_t m_mutex;
  pthread_cond_t m_cond;
};

}  // namespace VUDO_BaseLib
