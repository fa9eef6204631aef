#pragma once
// A scope that holds a Mutex: locks on construction and unlocks on the way
// out (early returns and exceptions included) unless `unlock` already did.

#include "vudo/baselib/mutex.hpp"

namespace VUDO_BaseLib {

class Lock {
 public:
  explicit Lock(Mutex& mutex) : m_mutex(mutex) { m_held = m_mutex.lock() == 0; }
  ~Lock() {
    if (m_held) m_mutex.unlock();
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  // Releases the mutex before the end of the scope; the destructor then
  // leaves it alone.
  void unlock() {
    if (m_held) m_mutex.unlock();
    m_held = false;
  }
  // Takes the mutex again after `unlock`.
  void relock() {
    if (!m_held) m_held = m_mutex.lock() == 0;
  }
  bool held() const { return m_held; }

 private:
  Mutex& m_mutex;
  bool m_held = false;
};

}  // namespace VUDO_BaseLib
