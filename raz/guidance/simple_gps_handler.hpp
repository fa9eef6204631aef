#pragma once
// The last 32 plain fixes near the end of a segment, to tell a car parked
// for long from one waiting at a junction. Every operation holds the
// handler's own mutex.

#include <cstdint>
#include <memory>
#include <mutex>

#include "raz/guidance/simple_gps_data.hpp"

class SimpleGpsHandler {
 public:
  static constexpr int kRing = 32;

  // A null fix is ignored. The ring is allocated on first use.
  void SetGps(const tag_SimpleGpsData* fix);
  void ClearGpsList();
  // 1 when at least ten fixes are held, none of the newest ten or more
  // faster than 5 km/h, and one of the tenth-newest or older lies 31 s or
  // more before `now` (seconds of the day; an interval across midnight is
  // measured across it).
  int IsParkLong(unsigned int now);
  int GetLatestGpsInfo(unsigned int& x, unsigned int& y);
  uint16_t Count();

 private:
  std::mutex m_mutex;
  std::unique_ptr<tag_SimpleGpsData[]> m_ring;
  uint16_t m_count = 0;
  uint16_t m_next = 0;
};
