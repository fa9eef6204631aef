// Guidance emulator: one tick moves a simulated car along the route's
// shape points by the distance of one second at the set speed, never past
// a segment boundary, then runs the same guidance step as a real position.

#include <cmath>

#include "raz/baselib/tool_kit.hpp"
#include "raz/core/route/route_for_dg.hpp"
#include "raz/guidance/dg.hpp"

namespace {

// Jump distance (first announcement stage) and stage window, by road grade.
constexpr unsigned int kJumpDistance[3] = {2000, 1000, 500};
constexpr unsigned int kStageWindow[3] = {150, 100, 50};

unsigned int roundMetres(double d) { return static_cast<unsigned int>(d + 0.5); }

tag_GeoPoint between(const tag_GeoPoint& a, const tag_GeoPoint& b, double fraction) {
  const double dx = (static_cast<double>(b.x) - a.x) * fraction;
  const double dy = (static_cast<double>(b.y) - a.y) * fraction;
  tag_GeoPoint p;
  p.x = static_cast<uint32_t>(static_cast<int64_t>(a.x) + static_cast<int64_t>(dx));
  p.y = static_cast<uint32_t>(static_cast<int64_t>(a.y) + static_cast<int64_t>(dy));
  return p;
}

}  // namespace

void CDG::emulatorProc() {
  if (m_frame == nullptr || m_routeView == nullptr) return;
  int v = m_emulatorSpeed.load();
  if (v >= 61 && m_segRemainDist < 500) v = 60;
  int step = static_cast<int>(v / 3.6 + 0.5);
  if (m_jumpRequest.exchange(0) != 0) {
    const int g = m_roadGrade >= 0 && m_roadGrade <= 2 ? m_roadGrade : 2;
    const unsigned int d = kJumpDistance[g] + 2 * kStageWindow[g];
    if (m_segRemainDist > d) step = static_cast<int>(m_segRemainDist - d);
  }
  if (m_emulatorOn.load() == 0) return;

  tag_GeoPoint car = m_carPoint;
  unsigned int seg = m_curSeg, pt = m_curPoint;
  if (step > 0 && seg < m_segCount) {
    unsigned int travelled = 0;
    unsigned int points = 0;
    m_routeView->GetSegPointSum(seg, points);
    for (;;) {
      const unsigned int r = static_cast<unsigned int>(step) - travelled;
      if (points > 0 && pt + 1 < points) {
        tag_GeoPoint target;
        m_routeView->GetSegPoint(seg, pt + 1, target);
        const double d = RAZ_BaseLib::ToolKit::GetMapDistance(car, target);
        if (d > r) {
          const unsigned int length = roundMetres(d);
          car = length == 0 ? target : between(car, target, static_cast<double>(r) / length);
          break;
        }
        car = target;
        travelled += roundMetres(d);
        ++pt;
        if (travelled >= static_cast<unsigned int>(step)) break;
        continue;
      }
      // At the segment's last point: the gap to the next segment.
      if (seg + 1 >= m_segCount) break;
      tag_GeoPoint target;
      m_routeView->GetSegPoint(seg + 1, 0, target);
      const double d = RAZ_BaseLib::ToolKit::GetMapDistance(car, target);
      const unsigned int length = roundMetres(d);
      if (d > r) {
        car = length == 0 ? target : between(car, target, static_cast<double>(r) / length);
      } else if (d > 10.0) {
        car = between(car, target, length == 0 ? 1.0 : static_cast<double>(length - 8) / length);
      } else {
        car = target;
        ++seg;
        pt = 0;
      }
      break;
    }
  }
  calcRemainDistAndTime(seg, pt, car);
  carLocationChange(seg, pt, car);
  updateDGNaviInfo(car, -1);
  updateNavigation();
}
