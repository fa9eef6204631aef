#pragma once

#include <atomic>

namespace raz {

// A field that one engine thread writes whole while others read it, and whose
// readers accept a value from any recent moment (link traffic, segment times,
// the status record). Every access is a relaxed atomic load or store, so the
// field reads and writes like a plain integer but carries no data race.
// Copying copies the current value.
template <typename T>
class RelaxedAtomic {
 public:
  constexpr RelaxedAtomic(T value = T{}) noexcept : m_value(value) {}
  RelaxedAtomic(const RelaxedAtomic& other) noexcept : m_value(other.load()) {}
  RelaxedAtomic& operator=(const RelaxedAtomic& other) noexcept {
    store(other.load());
    return *this;
  }
  RelaxedAtomic& operator=(T value) noexcept {
    store(value);
    return *this;
  }
  operator T() const noexcept { return load(); }

  T load() const noexcept { return m_value.load(std::memory_order_relaxed); }
  void store(T value) noexcept { m_value.store(value, std::memory_order_relaxed); }

 private:
  std::atomic<T> m_value;
};

}  // namespace raz
