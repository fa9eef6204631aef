#pragma once
// Screens every fix of the position thread before it is matched: corrects
// the course from the recent track, recognises a walker standing still,
// rejects duplicates and implausible jumps, and keeps the accepted fixes in
// a ring of 21 the matchers read. Used on the position thread only.

#include <array>

#include "vudo/position/gps_info.hpp"

namespace vudo {

class CGPSContainer {
 public:
  static constexpr int kSize = 21;
  void AddGpsNode(const GPSINFO& fix);
  // k = 0 the newest, up to 20; false past the stored count.
  bool GetLastestGpsByIndex(int k, GPSINFO& out) const;
  int GetGpsNodeCount() const { return m_total < kSize ? m_total : kSize; }
  void DelAllGpsNode();

 private:
  std::array<GPSINFO, kSize> m_ring{};
  int m_total = 0;
};

class CGPSParser {
 public:
  enum State { kRejected = 0, kAccepted = 1, kStanding = 2 };

  // May change the fix's course.
  int ReceiveGPS(GPSINFO* fix);
  // Stored positions, newest first, at most `capacity`.
  int GetGPSInfo(tag_LocPoint* out, int capacity) const;
  int GetGPSNodeCnt() const { return m_ring.GetGpsNodeCount(); }
  const CGPSContainer& Ring() const { return m_ring; }
  int LastState() const { return m_state; }

 private:
  void CorrectCourse(GPSINFO& fix) const;
  bool StandingStill(const GPSINFO& fix);
  bool Accept(const GPSINFO& fix);

  CGPSContainer m_ring;
  int m_rejections = 0;
  GPSINFO m_lastRejected;
  int m_state = kRejected;
};

// Degrees: the circular mean of headings (350 and 10 give 0) and the folded
// difference (0 to 180).
double AngleAvg(const double* degrees, int count);
double AngleDiff(double a, double b);

}  // namespace vudo
