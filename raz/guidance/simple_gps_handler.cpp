/*
 * Judges from a ring of plain fixes whether the car has stood for long. SetGps writes at m_next
 * and overwrites the oldest fix once the ring is full; the readers go backwards from the place
 * before m_next.
 */
#include "raz/guidance/simple_gps_handler.hpp"

#include <algorithm>

namespace {
// Added before the subtraction in dayGap to keep the unsigned result from wrapping: now 10 and
// then 86390 give 20.
constexpr unsigned int kDay = 86400;
// Seconds from `then` to `now`, both seconds of the day, across midnight.
unsigned int dayGap(unsigned int now, unsigned int then) { return (now % kDay + kDay - then % kDay) % kDay; }
}  // namespace

void SimpleGpsHandler::SetGps(const tag_SimpleGpsData* fix) {
  if (fix == nullptr) return;
  std::lock_guard<std::mutex> hold(m_mutex);
  if (!m_ring) m_ring = std::make_unique<tag_SimpleGpsData[]>(kRing);
  m_ring[m_next] = *fix;
  m_next = static_cast<uint16_t>((m_next + 1) % kRing);
  ++m_count;
}

void SimpleGpsHandler::ClearGpsList() {
  std::lock_guard<std::mutex> hold(m_mutex);
  if (!m_ring) return;
  std::fill(m_ring.get(), m_ring.get() + kRing, tag_SimpleGpsData{});
  m_count = 0;
}

int SimpleGpsHandler::IsParkLong(unsigned int now) {
  std::lock_guard<std::mutex> hold(m_mutex);
  if (!m_ring || m_count <= 9) return 0;
  // m_count goes on past the ring size, so it is capped here.
  const int n = std::min<int>(m_count, kRing);
  for (int k = 0; k < n; ++k) {
    const tag_SimpleGpsData& fix = m_ring[(m_next + kRing - 1 - k) % kRing];
    if (fix.speed > 5) return 0;
    // k = 9 is the tenth-newest fix. The walk ends at the first one old enough, so faster fixes
    // before it do not matter.
    if (k >= 9 && dayGap(now, fix.secondOfDay) >= 31) return 1;
  }
  return 0;
}

int SimpleGpsHandler::GetLatestGpsInfo(unsigned int& x, unsigned int& y) {
  std::lock_guard<std::mutex> hold(m_mutex);
  if (!m_ring || m_count == 0) return 0;
  const tag_SimpleGpsData& fix = m_ring[(m_next + kRing - 1) % kRing];
  x = fix.x;
  y = fix.y;
  return 1;
}

uint16_t SimpleGpsHandler::Count() {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_count;
}
