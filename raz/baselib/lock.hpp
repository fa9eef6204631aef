#pragma once
// A scope that holds an ISynchronizable: locks on construction, unlocks once
// on destruction (also when the scope is left by an exception).

#include "raz/baselib/mutex.hpp"

namespace RAZ_BaseLib {

class Lock {
 public:
  // A null target locks nothing.
  explicit Lock(ISynchronizable* target) : m_target(target) {
    if (m_target != nullptr) m_held = m_target->lock() == 0;
  }
  virtual ~Lock() {
    if (m_held) m_target->unlock();
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  bool m_held = false;
  ISynchronizable* m_target;
};

}  // namespace RAZ_BaseLib
