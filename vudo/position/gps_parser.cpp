/*
 * Decides for each incoming fix whether it is accepted, rejected or a sign of standing still, and
 * stores the accepted ones. ReceiveGPS first corrects the course from stored fixes, then tests for
 * standing, then for plausibility. The ring holds accepted fixes alone, so later fixes are
 * measured against the last accepted one.
 */
#include "vudo/position/gps_parser.hpp"

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "vudo/baselib/tool_kit.hpp"

namespace vudo {
namespace {

using VUDO_BaseLib::ToolKit;

double Dist(const GPSINFO& a, const GPSINFO& b) { return ToolKit::GetMapDistance_Meter(
    a.lon / ToolKit::kUnitsPerDegree, a.lat / ToolKit::kUnitsPerDegree, b.lon / ToolKit::kUnitsPerDegree,
    b.lat / ToolKit::kUnitsPerDegree); }

double Bearing(const GPSINFO& from, const GPSINFO& to) {
  return ToolKit::CalcAngle(from.lon, from.lat, to.lon, to.lat) * 180 / std::numbers::pi;
}

bool SameStamp(const GPSINFO& a, const GPSINFO& b) { return a.date == b.date && a.time == b.time; }

}  // namespace

// Headings 350 and 10 differ by 340 before folding and by 20 after it.
double AngleDiff(double a, double b) {
  double d = std::fabs(std::fmod(a - b, 360.0));
  return d > 180 ? 360 - d : d;
}

// Adds the headings as unit vectors and takes the direction of the sum; a count of 0 gives 0.
double AngleAvg(const double* degrees, int count) {
  double s = 0, c = 0;
  for (int i = 0; i < count; ++i) {
    s += std::sin(degrees[i] * std::numbers::pi / 180);
    c += std::cos(degrees[i] * std::numbers::pi / 180);
  }
  double a = std::atan2(s, c) * 180 / std::numbers::pi;
  if (a < 0) a += 360;
  return a;
}

void CGPSContainer::AddGpsNode(const GPSINFO& fix) {
  m_ring[static_cast<size_t>(m_total % kSize)] = fix;
  ++m_total;
  // Kept small without changing the slot order or the stored count.
  if (m_total >= 2 * kSize) m_total -= kSize;
}

// With m_total at 25, k = 0 reads slot 24 % 21 = 3, the last one written.
bool CGPSContainer::GetLastestGpsByIndex(int k, GPSINFO& out) const {
  if (k < 0 || k >= GetGpsNodeCount()) return false;
  out = m_ring[static_cast<size_t>((((m_total - 1 - k) % kSize) + kSize) % kSize)];
  return true;
}

void CGPSContainer::DelAllGpsNode() {
  m_ring.fill(GPSINFO{});
  m_total = 0;
}

int CGPSParser::GetGPSInfo(tag_LocPoint* out, int capacity) const {
  if (out == nullptr || capacity <= 0) return 0;
  int n = 0;
  GPSINFO f;
  while (n < capacity && m_ring.GetLastestGpsByIndex(n, f)) {
    out[n] = {f.lon, f.lat};
    ++n;
  }
  return n;
}

// Works from the three newest stored fixes, not from the position of the new one. Their three
// bearings must agree within 90 degrees before the mean is used.
void CGPSParser::CorrectCourse(GPSINFO& fix) const {
  GPSINFO p0, p1, p2;
  double h = 0;
  if (m_ring.GetLastestGpsByIndex(2, p2) && m_ring.GetLastestGpsByIndex(1, p1) &&
      m_ring.GetLastestGpsByIndex(0, p0)) {
    const double d01 = Dist(p1, p0), d12 = Dist(p2, p1);
    if ((d12 < 100 && d01 > 2 && d01 < 100 && d12 > 2) || fix.speed > 6) {
      const double b[3] = {Bearing(p1, p0), Bearing(p2, p0), Bearing(p2, p1)};
      if (AngleDiff(b[0], b[1]) < 90 && AngleDiff(b[2], b[1]) < 90 && AngleDiff(b[0], b[2]) < 90) {
        // The circular mean: bearings either side of north average to north.
        h = AngleAvg(b, 3);
        // Below 20 km/h the track's direction replaces the reported course; at higher speed it
        // does so when they differ by more than 50 degrees.
        if (AngleDiff(fix.course, h) > 50 || fix.speed < 20) fix.course = static_cast<float>(h);
      }
    }
  }
  // Written as a negation so that NaN is caught too. Without a usable track h is still 0, and the
  // course becomes north.
  if (!(fix.course >= 0 && fix.course <= 360)) fix.course = static_cast<float>(h);
}

bool CGPSParser::StandingStill(const GPSINFO& fix) {
  GPSINFO last;
  if (!m_ring.GetLastestGpsByIndex(0, last)) return false;
  const int t = std::abs(fix.Seconds() - last.Seconds());
  // After more than three minutes a moving walker starts a new track, and Accept then takes the
  // fix because the ring is empty.
  if (t > 180 && fix.speed > 2) {
    m_ring.DelAllGpsNode();
    return false;
  }
  return t > 3 && fix.speed < 1 && Dist(last, fix) < 1;
}

bool CGPSParser::Accept(const GPSINFO& fix) {
  GPSINFO last;
  if (!m_ring.GetLastestGpsByIndex(0, last)) return true;
  // While the last verdict on a tested fix was a rejection, a repeat of its position or time stamp
  // is refused without further tests.
  if (m_rejections > 0 &&
      ((fix.lon == m_lastRejected.lon && fix.lat == m_lastRejected.lat) || SameStamp(fix, m_lastRejected))) {
    return false;
  }
  if (SameStamp(fix, last)) return false;
  const double d = Dist(last, fix);
  if (d < 0.01) return false;
  const int t = fix.Seconds() - last.Seconds();
  if (t == 0 || t > 3 || fix.speed <= 10) return true;
  // The speed implied by the jump may be up to twice the reported one: 30 m in 1 s is 108 km/h,
  // too much for a fix reporting 12.
  if (d / 1000 / t * 3600 <= 2.0 * fix.speed) return true;
  GPSINFO track[5];
  for (int k = 0; k < 5; ++k) {
    if (!m_ring.GetLastestGpsByIndex(k, track[k])) return true;
  }
  // A jump is refused just when the last five courses were steady and the new one leaves the
  // oldest of them by 31 to 329 degrees. With fewer fixes, or a bending track, there is no trend
  // to judge by.
  for (int k = 0; k + 1 < 5; ++k) {
    const double diff = std::fabs(static_cast<double>(track[k + 1].course) - track[k].course);
    if (!(diff < 16 || diff >= 345)) return true;
  }
  const double trend = track[4].course;
  const double kd = fix.course - trend;
  const int k = std::isfinite(kd) ? static_cast<int>(kd) : 180;
  return !(std::abs(k) >= 31 && std::abs(k) <= 329);
}

int CGPSParser::ReceiveGPS(GPSINFO* fix) {
  m_state = kRejected;
  if (fix == nullptr || fix->lon == 0 || fix->lat == 0) return m_state;
  if (!std::isfinite(fix->speed)) fix->speed = 0;
  // The correction must precede Accept, which compares courses.
  CorrectCourse(*fix);
  if (StandingStill(*fix)) {
    m_state = kStanding;
    return m_state;
  }
  if (!Accept(*fix)) {
    ++m_rejections;
    m_lastRejected = *fix;
    return m_state;
  }
  m_rejections = 0;
  m_ring.AddGpsNode(*fix);
  m_state = kAccepted;
  return m_state;
}

}  // namespace vudo
