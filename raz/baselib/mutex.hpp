#pragma once
// The engine's module lock: a recursive mutex with one condition and a timed
// wait. Every engine module guards its state with one of these through a
// scoped `Lock`; engine threads sleep on its condition between cycles.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "raz/baselib/mc_list.hpp"

namespace RAZ_BaseLib {

struct _WaitEvent;

// Something a scope can lock and a thread can wait on. Results are POSIX-style
// codes: 0 on success, an errno value otherwise.
class ISynchronizable {
 public:
  virtual ~ISynchronizable() = default;
  virtual int lock() = 0;
  virtual int unlock() = 0;
  virtual int wait() = 0;
  virtual int wait(unsigned long ms) = 0;
  virtual int notify() = 0;
  virtual int notifyAll() = 0;
};

// Recursive: the holding thread may lock again and must unlock as often.
// `wait` must be called with the mutex held exactly once by the caller, since
// only then does the wait let other threads in; it returns on every wake-up
// (notifies meant for other waiters and spurious ones included), so callers
// re-check their own condition. The time-out runs on the installed clock's
// monotonic time (GetClock()), so a step of the wall clock neither stretches
// nor cuts a pending wait.
class Mutex : public ISynchronizable {
 public:
  // `wait(kInfinite)`, or any larger count, waits without a time-out.
  static constexpr unsigned long kInfinite = 0xFFFFFFFFUL;

  Mutex();
  // Releases one level of a hold by the destroying thread, if it holds the
  // mutex. No other thread may hold or wait on it any more.
  ~Mutex() override;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  int lock() override;
  // EPERM, and nothing changes, when the calling thread does not hold it.
  int unlock() override;
  // 0 when woken, ETIMEDOUT when the time-out passed; the mutex is held again
  // on return. EPERM, without waiting, unless the caller holds the mutex
  // exactly once (a wait then could release nothing for other threads).
  int wait() override;
  int wait(unsigned long ms) override;
  // Wakes at most one waiter / every waiter; callable with or without the
  // mutex held.
  int notify() override;
  int notifyAll() override;

 private:
  bool heldOnceByCaller() const;

  std::recursive_mutex m_mutex;
  std::condition_variable_any m_cond;
  // Notifies sent on m_cond, raised before each notify; the installed clock
  // reads it during a timed wait (see Clock::WaitUntil).
  std::atomic<std::uint64_t> m_notifies{0};
  // Owner and depth let unlock refuse a thread that does not hold the mutex,
  // and let wait refuse a nested hold. m_depth is touched only by the owner.
  std::atomic<std::thread::id> m_owner{};
  int m_depth = 0;
  // The wait-event list of the engine's per-thread wait scheme; no engine
  // code fills it, so it stays empty.
  mcList<_WaitEvent*> m_waitEvents{10};
};

}  // namespace RAZ_BaseLib
