#include "raz/baselib/clock.hpp"

#include <atomic>
#include <thread>

namespace RAZ_BaseLib {
namespace {

class SystemClock final : public Clock {
 public:
  steady_point Now() const override { return std::chrono::steady_clock::now(); }
  wall_point WallNow() const override { return std::chrono::system_clock::now(); }
  void Sleep(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
  bool WaitUntil(std::condition_variable_any& cv, std::unique_lock<std::recursive_mutex>& lock,
                 steady_point deadline, const std::atomic<std::uint64_t>*) override {
    return cv.wait_until(lock, deadline) == std::cv_status::no_timeout;
  }
};

SystemClock g_system;
std::atomic<Clock*> g_clock{&g_system};

}  // namespace

Clock& GetClock() { return *g_clock.load(std::memory_order_acquire); }

void SetClock(Clock* clock) { g_clock.store(clock ? clock : &g_system, std::memory_order_release); }

ManualClock::ManualClock() : m_now(std::chrono::steady_clock::time_point{} + std::chrono::hours(1)),
                             m_wall(std::chrono::system_clock::now()) {}

Clock::steady_point ManualClock::Now() const {
  std::lock_guard<std::mutex> g(m_mutex);
  return m_now;
}

Clock::wall_point ManualClock::WallNow() const {
  std::lock_guard<std::mutex> g(m_mutex);
  return m_wall;
}

void ManualClock::Sleep(std::chrono::milliseconds d) {
  std::unique_lock<std::mutex> g(m_mutex);
  const steady_point deadline = m_now + d;
  ++m_waiters;
  m_moved.wait(g, [&] { return m_now >= deadline; });
  --m_waiters;
}

int ManualClock::Waiters() const {
  std::lock_guard<std::mutex> g(m_mutex);
  return m_waiters;
}

bool ManualClock::WaitUntil(std::condition_variable_any& cv, std::unique_lock<std::recursive_mutex>& lock,
                            steady_point deadline, const std::atomic<std::uint64_t>* notifies) {
  if (Now() >= deadline) return false;
  const std::uint64_t notifiesAtStart = notifies ? notifies->load(std::memory_order_acquire) : 0;
  struct Count {
    ManualClock& c;
    explicit Count(ManualClock& clock) : c(clock) { std::lock_guard<std::mutex> g(c.m_mutex); ++c.m_waiters; }
    ~Count() { std::lock_guard<std::mutex> g(c.m_mutex); --c.m_waiters; }
  } count(*this);
  // The waiter must wake both on a notify of `cv` and on Advance. It waits on
  // `cv` in short real-time slices and rechecks this clock between them, so an
  // Advance is seen within one slice. A notify sent while the waiter is
  // between two slices (its slice ran out, it is taking `lock` back or holds
  // it) reaches nobody; the notify count tells it that one came, so it returns
  // as woken at the end of the slice instead of sleeping on to its deadline.
  while (true) {
    if (cv.wait_for(lock, std::chrono::milliseconds(2)) == std::cv_status::no_timeout) return true;
    if (notifies && notifies->load(std::memory_order_acquire) != notifiesAtStart) return true;
    if (Now() >= deadline) return false;
  }
}

void ManualClock::Advance(std::chrono::milliseconds d) {
  {
    std::lock_guard<std::mutex> g(m_mutex);
    m_now += d;
    m_wall += d;
  }
  m_moved.notify_all();
}

void ManualClock::SetWall(wall_point w) {
  std::lock_guard<std::mutex> g(m_mutex);
  m_wall = w;
}

}  // namespace RAZ_BaseLib
