#pragma once
// Engine time for the navigation suites that runs as fast as the engine
// waits: a timed wait or sleep moves the clock to its deadline after a brief
// real pause (so a notify can still wake it first).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "raz/baselib/clock.hpp"

namespace navi_test {

class FastClock final : public RAZ_BaseLib::Clock {
 public:
  steady_point Now() const override {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_now;
  }
  wall_point WallNow() const override {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_wallStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(m_now - m_start);
  }
  void Sleep(std::chrono::milliseconds d) override { moveTo(Now() + d); }
  bool WaitUntil(std::condition_variable_any& cv, std::unique_lock<std::recursive_mutex>& lock,
                 steady_point deadline, const std::atomic<std::uint64_t>*) override {
    if (Now() >= deadline) return false;
    if (cv.wait_for(lock, std::chrono::microseconds(200)) == std::cv_status::no_timeout) return true;
    moveTo(deadline);
    return false;
  }

 private:
  void moveTo(steady_point t) {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (t > m_now) m_now = t;
  }
  mutable std::mutex m_mutex;
  const steady_point m_start = std::chrono::steady_clock::now();
  steady_point m_now = m_start;
  const wall_point m_wallStart = std::chrono::system_clock::now();
};

}  // namespace navi_test
