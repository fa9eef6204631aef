/*
 * Holds the process-wide clock pointer, which starts at the system clock, and the bodies of the
 * hand-moved clock. Callers fetch the pointer anew through GetBaseClock, so a replacement takes
 * effect at their next call.
 */
#include "mapengine/base/base_clock.hpp"

#include <atomic>
#include <thread>

namespace telvoran {
namespace {

class SystemBaseClock final : public BaseClock {
 public:
  std::chrono::steady_clock::time_point Now() const override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point WallNow() const override { return std::chrono::system_clock::now(); }
  void Sleep(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
};

SystemBaseClock g_system;
std::atomic<BaseClock*> g_clock{&g_system};

}  // namespace

BaseClock& GetBaseClock() { return *g_clock.load(std::memory_order_acquire); }
// The release store pairs with the acquire load above, so a thread that sees the new clock also
// sees it fully built. The clock must outlive its use by other threads.
void SetBaseClock(BaseClock* clock) { g_clock.store(clock ? clock : &g_system, std::memory_order_release); }

}  // namespace telvoran

namespace telvoran {

ManualBaseClock::ManualBaseClock(std::chrono::system_clock::time_point wall) : m_wall(wall) {}

std::chrono::steady_clock::time_point ManualBaseClock::Now() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_now;
}

std::chrono::system_clock::time_point ManualBaseClock::WallNow() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_wall;
}

void ManualBaseClock::Advance(std::chrono::microseconds d) {
  // One lock covers both changes, so no reader gets in between them.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_now += d;
  m_wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
}

void ManualBaseClock::SetWall(std::chrono::system_clock::time_point wall) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_wall = wall;
}

}  // namespace telvoran
