// The route geometry of the navigation map: the bytes become a route (points
// near Beijing as 16-bit metre offsets, or any two doubles, NaN and infinity
// included), a list of traffic statuses (any status, lengths of any sign)
// and two segments for the turn arrow. The route is cut by the statuses and
// the arrow is built; the checks:
//   - every point handed out is a position (finite, in range);
//   - no more pieces than statuses, each of at least 2 points, typed with the
//     statuses in their order, neighbours sharing their cut point;
//   - the arrow lies within its reach (50 m on each side of the gap between
//     the segments, plus rounding) where no step is of continental length.
// Nothing may crash.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "navi/ui/vexa_navi_route_geometry.hpp"

namespace {

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  bool empty() const { return m_at >= m_size; }
  template <class T>
  T take() {
    T v{};
    if (m_size - m_at < sizeof v) {
      m_at = m_size;
      return v;
    }
    std::memcpy(&v, m_data + m_at, sizeof v);
    m_at += sizeof v;
    return v;
  }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_at = 0;
};

// A list of up to `limit` points; each starts with a tag byte.
std::vector<VexaNaviPoint> Points(Reader& r, std::size_t limit) {
  std::vector<VexaNaviPoint> points;
  const std::size_t n = r.take<std::uint8_t>() % (limit + 1);
  for (std::size_t i = 0; i < n && !r.empty(); ++i) {
    const std::uint8_t tag = r.take<std::uint8_t>();
    if (tag % 16 == 0) {
      const double lat = r.take<double>();
      const double lon = r.take<double>();
      points.emplace_back(lat, lon);
    } else {
      // About a metre per step north and east.
      const double north = r.take<std::int16_t>();
      const double east = r.take<std::int16_t>();
      points.emplace_back(39.9 + north * 9e-6, 116.4 + east * 1.17e-5);
    }
  }
  return points;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckValid(const std::vector<VexaNaviPoint>& points) {
  for (const VexaNaviPoint& p : points) Check(navi::ui::IsValidNaviPoint(p));
}

double Length(const std::vector<VexaNaviPoint>& points) {
  double metres = 0;
  for (std::size_t i = 1; i < points.size(); ++i) metres += navi::ui::calcDistanceBetweenPoint(points[i - 1], points[i]);
  return metres;
}

double LongestStep(const std::vector<VexaNaviPoint>& points) {
  double longest = 0;
  for (std::size_t i = 1; i < points.size(); ++i)
    longest = std::max(longest, navi::ui::calcDistanceBetweenPoint(points[i - 1], points[i]));
  return longest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader r(data, size);
  const std::vector<VexaNaviPoint> route = Points(r, 200);
  std::vector<VexaNaviTrafficStatus> statuses(r.take<std::uint8_t>() % 33);
  for (VexaNaviTrafficStatus& s : statuses) {
    s.setStatus(r.take<std::int8_t>());
    s.setLength(r.take<std::int32_t>());
  }

  const std::vector<navi::ui::VexaNaviRoutePiece> pieces = navi::ui::CutRouteByTrafficStatuses(route, statuses);
  Check(pieces.size() <= statuses.size());
  std::size_t status = 0;
  for (std::size_t j = 0; j < pieces.size(); ++j) {
    const navi::ui::VexaNaviRoutePiece& piece = pieces[j];
    Check(piece.points.size() >= 2);
    CheckValid(piece.points);
    // Types follow the statuses in order (a status may be skipped when the
    // metres carried over used it up).
    while (status < statuses.size() && statuses[status].status() != piece.polylineType) ++status;
    Check(status < statuses.size());
    ++status;
    if (j > 0) {
      const VexaNaviPoint& a = pieces[j - 1].points.back();
      const VexaNaviPoint& b = piece.points.front();
      Check(a.latitude() == b.latitude() && a.longitude() == b.longitude());
    }
  }

  const std::vector<VexaNaviPoint> current = Points(r, 40);
  const std::vector<VexaNaviPoint> next = Points(r, 40);
  const std::vector<VexaNaviPoint> arrow = navi::ui::TurnArrowPoints(current, next);
  CheckValid(arrow);
  const std::vector<VexaNaviPoint> c = navi::ui::ValidNaviPoints(current);
  const std::vector<VexaNaviPoint> n = navi::ui::ValidNaviPoints(next);
  if (c.empty() || n.empty()) {
    Check(arrow.empty());
  } else {
    // A cut point is placed in the map plane at the fraction of the
    // segment's metres: on steps of continental length the map's straight
    // line is no great circle and the cut may lie metres off. The reach is
    // checked where every step is shorter than 20 km.
    const double gap = navi::ui::calcDistanceBetweenPoint(c.back(), n.front());
    const double reach = 2 * navi::ui::kTurnArrowReach + gap;
    if (LongestStep(c) < 20000 && LongestStep(n) < 20000) Check(!(Length(arrow) > reach * (1 + 1e-6) + 1));
  }
  return 0;
}
