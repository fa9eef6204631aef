#pragma once
// Engine time for the examples. Free-running, a timed wait or sleep moves
// the clock to its deadline after a brief real pause (so a notify can still
// wake it first): time runs as fast as the engine waits. Paced, the clock
// moves only when the host moves it to the time of the next fix; waits end
// on a notify or once the host passed their deadline, so the engine sees the
// track's own seconds.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "raz/baselib/clock.hpp"

namespace vexa_example {

class ExampleClock final : public RAZ_BaseLib::Clock {
 public:
  steady_point Now() const override {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_now;
  }
  wall_point WallNow() const override {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_wallStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(m_now - m_start);
  }
  void Sleep(std::chrono::milliseconds d) override {
    std::unique_lock<std::mutex> hold(m_mutex);
    const steady_point deadline = m_now + d;
    if (!m_paced) {
      m_now = deadline;
      return;
    }
    m_moved.wait(hold, [&] { return m_now >= deadline || !m_paced; });
  }
  bool WaitUntil(std::condition_variable_any& cv, std::unique_lock<std::recursive_mutex>& lock,
                 steady_point deadline, const std::atomic<std::uint64_t>* notifies) override {
    const std::uint64_t before = notifies ? notifies->load(std::memory_order_acquire) : 0;
    while (true) {
      if (Now() >= deadline) return false;
      const bool paced = m_paced.load();
      const auto slice = paced ? std::chrono::microseconds(1000) : std::chrono::microseconds(200);
      if (cv.wait_for(lock, slice) == std::cv_status::no_timeout) return true;
      if (notifies && notifies->load(std::memory_order_acquire) != before) return true;
      if (!paced) {
        moveTo(deadline);
        return false;
      }
    }
  }
  void SetPaced(bool paced) {
    {
      std::lock_guard<std::mutex> hold(m_mutex);
      m_paced = paced;
    }
    m_moved.notify_all();
  }
  void Advance(std::chrono::milliseconds d) {
    moveTo(Now() + d);
    m_moved.notify_all();
  }

 private:
  void moveTo(steady_point t) {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (t > m_now) m_now = t;
  }
  mutable std::mutex m_mutex;
  std::condition_variable m_moved;
  std::atomic<bool> m_paced{false};
  const steady_point m_start = std::chrono::steady_clock::now();
  steady_point m_now = m_start;
  const wall_point m_wallStart = std::chrono::system_clock::now();
};

}  // namespace vexa_example
