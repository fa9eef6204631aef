#include "mapkit/overlay/qv_clipper.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

namespace QVClipper {

namespace {

constexpr std::uint32_t kNoNode = std::numeric_limits<std::uint32_t>::max();

}  // namespace

double crossZ(const QVPoint3& a, const QVPoint3& b) { return double(a.x) * b.y - double(a.y) * b.x; }

int side(const QVPoint3& a, const QVPoint3& b, const QVPoint3& p) {
  const double v = (double(b.x) - a.x) * (double(p.y) - b.y) - (double(b.y) - a.y) * (double(p.x) - b.x);
  if (v > 0) return 1;
  if (v < 0) return -1;
  return 0;
}

int windowSide(const QVPoint3* points, std::size_t count) {
  if (count < 3) return -2;
  return side(points[0], points[1], points[2]);
}

bool arePointsClockwise(const QVPoint3* points, std::size_t count) {
  if (count < 3) return false;
  double sum = 0;
  for (std::size_t i = 0, j = count - 1; i < count; j = i++)
    sum += double(points[j].x) * points[i].y - double(points[i].x) * points[j].y;
  return sum < 0;
}

int calculateIntersectForLineSegment(const QVPoint3& a, const QVPoint3& b, const QVPoint3& c, const QVPoint3& d,
                                     QVPoint3& out) {
  const double rx = double(b.x) - a.x, ry = double(b.y) - a.y;
  const double sx = double(d.x) - c.x, sy = double(d.y) - c.y, sz = double(d.z) - c.z;
  const double ex = double(a.x) - c.x, ey = double(a.y) - c.y;
  const double D = ry * sx - rx * sy;
  if (D == 0) return 0;
  const double u = (ey * sx - sy * ex) / -D;
  const double t = (ry * ex - ey * rx) / D;
  if (!(u > 0 && u < 1 && t > 0 && t < 1)) return 0;
  out = {QVClampToFloat(c.x + t * sx), QVClampToFloat(c.y + t * sy), QVClampToFloat(c.z + t * sz)};
  return 1;
}

int calculateIntersect(const QVPoint3& a, const QVPoint3& b, const QVPoint3& c, const QVPoint3& d, QVPoint3& out) {
  const double rx = double(b.x) - a.x, ry = double(b.y) - a.y;
  const double sx = double(d.x) - c.x, sy = double(d.y) - c.y, sz = double(d.z) - c.z;
  const double ex = double(a.x) - c.x, ey = double(a.y) - c.y;
  const double D = ry * sx - rx * sy;
  if (D == 0) return 0;
  const double t = (ry * ex - ey * rx) / D;
  if (!(t > 0 && t < 1)) return 0;
  out = {QVClampToFloat(c.x + t * sx), QVClampToFloat(c.y + t * sy), QVClampToFloat(c.z + t * sz)};
  return 1;
}

void findBounds(const QVPoint3* points, std::size_t count, float& minX, float& maxX, float& minY, float& maxY) {
  for (std::size_t i = 0; i < count; ++i) {
    minX = std::min(minX, points[i].x);
    maxX = std::max(maxX, points[i].x);
    minY = std::min(minY, points[i].y);
    maxY = std::max(maxY, points[i].y);
  }
}

bool polygonContainsPointWithBounds(const QVPoint3* points, std::size_t count, const QVPoint3& p, float minX,
                                    float maxX, float minY, float maxY) {
  if (count == 0) return false;
  if (!(p.x >= minX && p.x <= maxX && p.y >= minY && p.y <= maxY)) return false;
  bool inside = false;
  for (std::size_t i = 0, j = count - 1; i < count; j = i++) {
    const QVPoint3& a = points[i];
    const QVPoint3& b = points[j];
    if ((a.y > p.y) != (b.y > p.y) &&
        p.x < (double(b.x) - a.x) * (double(p.y) - a.y) / (double(b.y) - a.y) + a.x)
      inside = !inside;
  }
  return inside;
}

bool polygonContainsPoint(const QVPoint3* points, std::size_t count, const QVPoint3& p) {
  float minX = std::numeric_limits<float>::infinity(), maxX = -std::numeric_limits<float>::infinity();
  float minY = minX, maxY = maxX;
  findBounds(points, count, minX, maxX, minY, maxY);
  return polygonContainsPointWithBounds(points, count, p, minX, maxX, minY, maxY);
}

bool addPoint(QVPointList& list, const QVPoint3& p, float tolerance) {
  if (!list.empty()) {
    const QVPoint3& last = list.back();
    if (std::fabs(last.x - p.x) <= tolerance && std::fabs(last.y - p.y) <= tolerance) return false;
  }
  list.push_back(p);
  return true;
}

bool allFinite(const QVPoint3* points, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y) || !std::isfinite(points[i].z)) return false;
  return true;
}

void ClipPolylineByEdge(const QVPointList& in, bool looped, const QVPoint3& a, const QVPoint3& b, int outerSide,
                        float tolerance, QVPointList& out) {
  if (in.size() < 2) return;
  out.clear();
  out.reserve(in.size());
  int previous = side(a, b, in[0]);
  if (previous != outerSide) addPoint(out, in[0], tolerance);
  QVPoint3 cut;
  for (std::size_t i = 1; i < in.size(); ++i) {
    const int current = side(a, b, in[i]);
    if (previous != 0 && previous == -current && calculateIntersect(a, b, in[i - 1], in[i], cut))
      addPoint(out, cut, tolerance);
    if (current != outerSide) addPoint(out, in[i], tolerance);
    previous = current;
  }
  if (looped) {
    const int first = side(a, b, in.front());
    if (first != 0 && first == -previous && calculateIntersect(a, b, in.back(), in.front(), cut)) {
      cut.z = 0;
      out.push_back(cut);
    }
  }
}

bool ClipPolyline(const QVPointList& in, bool looped, const QVPoint3* window, std::size_t count, float tolerance,
                  QVPointList& out, QVPointList* scratch) {
  if (window == nullptr || count < 3) return false;
  const std::size_t least = looped ? 3 : 2;
  if (in.size() < least) return false;
  QVPointList local;
  QVPointList& other = scratch != nullptr ? *scratch : local;
  const int outer = -windowSide(window, count);
  // The stages alternate between the two lists so that the last one writes
  // into `out`.
  QVPointList* target = count % 2 == 1 ? &out : &other;
  QVPointList* spare = target == &out ? &other : &out;
  ClipPolylineByEdge(in, looped, window[count - 1], window[0], outer, tolerance, *target);
  if (target->size() < least) return false;
  for (std::size_t k = 0; k + 1 < count; ++k) {
    std::swap(target, spare);
    ClipPolylineByEdge(*spare, looped, window[k], window[k + 1], outer, tolerance, *target);
    if (target->size() < least) return false;
  }
  return true;
}

void QVPolygonClipper::set4PointsWindow(const QVPoint3* window) {
  const bool clockwise = arePointsClockwise(window, 4);
  for (int i = 0; i < 4; ++i) {
    const QVPoint3& p = window[i];
    const QVPoint3& q = window[3 - i];
    m_windowClockwise[i] = clockwise ? p : q;
    m_windowCounterClockwise[i] = clockwise ? q : p;
  }
  growWindow(m_windowClockwise, m_grownClockwise);
  growWindow(m_windowCounterClockwise, m_grownCounterClockwise);
}

double QVPolygonClipper::growWindow(const QVPoint3* window, QVPoint3* grown) {
  // The margin: far above the rounding of the window's float coordinates,
  // far below anything drawn. Each edge moves by its own irrational multiple
  // of it, so that no line of simple slope through a window corner meets a
  // corner of the grown window.
  double extent = 0, reach = 0;
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) {
      extent = std::max({extent, std::fabs(double(window[i].x) - window[k].x), std::fabs(double(window[i].y) - window[k].y)});
    }
    reach = std::max({reach, std::fabs(double(window[i].x)), std::fabs(double(window[i].y))});
  }
  const double margin = 1e-5 * extent + 1e-5 * reach;
  static constexpr double kShare[4] = {1.0, 1.3247179572, 1.6180339887, 1.8392867552};
  const int inner = windowSide(window, 4);
  // Edge i runs from corner (i + 3) % 4 to corner i; each moves outward.
  double a[4][2], d[4][2];
  for (int i = 0; i < 4; ++i) {
    const QVPoint3& s = window[(i + 3) % 4];
    const QVPoint3& e = window[i];
    const double dx = double(e.x) - s.x, dy = double(e.y) - s.y;
    const double length = std::hypot(dx, dy);
    // The left normal points inside when the interior is on the left.
    const double nx = length > 0 ? -dy / length : 0, ny = length > 0 ? dx / length : 0;
    const double shift = -inner * margin * kShare[i];
    a[i][0] = s.x + nx * shift;
    a[i][1] = s.y + ny * shift;
    d[i][0] = dx;
    d[i][1] = dy;
  }
  for (int i = 0; i < 4; ++i) {
    // Corner i: where the moved edges i and i + 1 meet.
    const int j = (i + 1) % 4;
    const double D = d[i][0] * d[j][1] - d[i][1] * d[j][0];
    if (D == 0 || !std::isfinite(D)) {
      grown[i] = window[i];
      continue;
    }
    const double t = ((a[j][0] - a[i][0]) * d[j][1] - (a[j][1] - a[i][1]) * d[j][0]) / D;
    grown[i] = {QVClampToFloat(a[i][0] + t * d[i][0]), QVClampToFloat(a[i][1] + t * d[i][1]), window[i].z};
  }
  return margin;
}

std::size_t QVPolygonClipper::entryFor(std::uint32_t node, bool polygonRing) const {
  if (node < m_intersectBase) return node;
  const std::uint64_t x = node;
  return static_cast<std::size_t>(((2 * x | (polygonRing ? 1u : 0u)) ^ 1u) - m_intersectBase);
}

std::uint32_t QVPolygonClipper::getNextForPtr(std::uint32_t node, bool polygonRing) const {
  const std::size_t e = entryFor(node, polygonRing);
  if (e >= m_next.size()) {
    std::printf("Polygon Clipper error: get linked list error\n");
    return 0;
  }
  return m_next[e];
}

void QVPolygonClipper::setNextForPtr(std::uint32_t node, bool polygonRing, std::uint32_t next) {
  const std::size_t e = entryFor(node, polygonRing);
  if (e >= m_next.size()) {
    std::printf("Polygon Clipper error: set linked list error\n");
    return;
  }
  m_next[e] = next;
}

QVPoint3 QVPolygonClipper::getPointForPtr(std::uint32_t node) const {
  if (node < m_count) return m_polygon[node];
  if (node < m_intersectBase) return m_outputWindow[node - m_windowBase];
  const std::size_t k = node - m_intersectBase;
  return k < m_intersections.size() ? m_intersections[k] : QVPoint3{};
}

void QVPolygonClipper::setPointForPtr(std::uint32_t node, const QVPoint3& p) {
  if (node < m_count) {
    m_polygon[node] = p;
    return;
  }
  if (node < m_intersectBase) {
    // The corner of the window in force; its grown copy follows, so that the
    // next clip walks the window it outputs.
    const bool clockwise = m_outputWindow == m_windowClockwise;
    QVPoint3* window = clockwise ? m_windowClockwise : m_windowCounterClockwise;
    QVPoint3* grown = clockwise ? m_grownClockwise : m_grownCounterClockwise;
    window[node - m_windowBase] = p;
    growWindow(window, grown);
    m_windowSide = windowSide(m_window, 4);
    std::printf("polygon clipper error: ptr error.\n");
    return;
  }
  const std::size_t k = node - m_intersectBase;
  if (k < m_intersections.size()) m_intersections[k] = p;
}

std::uint16_t QVPolygonClipper::regionStateForPoint(const QVPoint3& p) const {
  if (m_window == nullptr) return 0xF;  // no window yet: no point lies strictly inside
  std::uint16_t code = 0;
  for (int i = 0; i < 4; ++i)
    if (side(m_window[(i + 3) % 4], m_window[i], p) != m_windowSide) code |= static_cast<std::uint16_t>(1u << i);
  return code;
}

bool QVPolygonClipper::init(const QVPointList& polygon, QVPointListList& out) {
  // A refused polygon leaves no nodes: none of an earlier clip stays readable
  // or writable.
  auto refuse = [&] {
    out.clear();
    m_polygon.clear();
    m_count = 0;
    m_windowBase = 0;
    m_intersectBase = 0;
    m_intersections.clear();
    m_states.clear();
    m_visited.clear();
    m_next.clear();
    return false;
  };
  const std::size_t n = polygon.size();
  if (n < 3) return refuse();
  if (n > kMaxPolygonPoints) {
    std::printf("Polygon Clipper error: too many points\n");
    return refuse();
  }
  if (!allFinite(polygon.data(), n) || !allFinite(m_windowClockwise, 4) || !allFinite(m_windowCounterClockwise, 4) ||
      !allFinite(m_grownClockwise, 4) || !allFinite(m_grownCounterClockwise, 4)) {
    std::printf("Polygon Clipper error: points are not finite\n");
    return refuse();
  }
  // The clipper's own copy, taken before the output is cleared (the polygon
  // may be one of its rings): the nodes stay valid whatever becomes of the
  // caller's list.
  m_polygon.assign(polygon.begin(), polygon.end());
  out.clear();
  m_count = static_cast<std::uint32_t>(n);
  const bool clockwise = arePointsClockwise(m_polygon.data(), n);
  m_window = clockwise ? m_grownClockwise : m_grownCounterClockwise;
  m_outputWindow = clockwise ? m_windowClockwise : m_windowCounterClockwise;
  m_windowSide = windowSide(m_window, 4);
  m_intersections.clear();
  m_crossings.clear();
  m_crossings.reserve(n);
  m_alongPolygon.clear();
  m_alongPolygon.reserve(n);
  m_alongWindow.clear();
  m_alongWindow.reserve(n);
  m_samePlace.clear();
  m_samePlace.reserve(n);
  m_states.clear();
  m_visited.clear();
  m_intersections.reserve(n);
  m_states.reserve(n);
  m_visited.reserve(n);
  m_candidates.clear();
  m_windowBase = m_count;
  m_intersectBase = m_count + 4;
  m_next.clear();
  m_next.reserve(2 * n + 8);
  for (std::uint32_t i = 1; i < m_count; ++i) m_next.push_back(i);
  m_next.push_back(0);
  for (std::uint32_t i = 1; i <= 4; ++i) m_next.push_back(m_windowBase + i % 4);
  return true;
}

void QVPolygonClipper::estimateEdgesMayCrossWindow() {
  const QVPointList& poly = m_polygon;
  std::uint16_t first = regionStateForPoint(poly[0]);
  std::uint16_t c1 = first;
  for (std::uint32_t j = 0; j < m_count; ++j) {
    const std::uint16_t c2 = j + 1 < m_count ? regionStateForPoint(poly[j + 1]) : first;
    if ((c1 & c2) == 0 && (c1 | c2) != 0) m_candidates.push_back(j);
    c1 = c2;
  }
}

QVClipper::IntersectState QVPolygonClipper::determineIntersectState(const QVPoint3& ws, const QVPoint3& we,
                                                                    const QVPoint3& ps, const QVPoint3& pe) const {
  const int s1 = side(ws, we, ps);
  const int s2 = side(ws, we, pe);
  const int c = m_windowSide;
  return (s2 == c || (s2 == -c && s1 != c)) ? Entering : Leaving;
}

void QVPolygonClipper::modifyLinkedList(bool polygonRing, std::uint32_t node, std::uint32_t a, std::uint32_t b) {
  // Only the intersections already on this edge lie between a and b, in
  // order of their place along it; a tie puts the newer one first.
  const std::vector<double>& along = polygonRing ? m_alongPolygon : m_alongWindow;
  const std::size_t k = node - m_intersectBase;
  const double reach = along[k];
  // On the window ring, a leaving crossing goes before an entering one at the
  // same place: where the polygon runs out and straight back along one line
  // (a spike of no width), the walk leaves and at once enters again. The same
  // place is one up to the rounding of doubles; crossings apart by more, as
  // near as they may be, keep the order in which they lie, so the order
  // never depends on which of them was found first.
  const bool entering = !polygonRing && m_states[k] == Entering;
  std::uint32_t previous = a;
  std::uint32_t current = getNextForPtr(a, polygonRing);
  for (std::size_t steps = 0; current != b && steps <= m_intersections.size(); ++steps) {
    if (current < m_intersectBase || current - m_intersectBase >= along.size()) break;
    const std::size_t c = current - m_intersectBase;
    const double d = along[c];
    const bool samePlace = !polygonRing && std::fabs(d - reach) <= std::max(m_samePlace[c], m_samePlace[k]);
    const bool passLeaving = entering && samePlace && m_states[c] == Leaving;
    const bool yieldToEntering = !entering && samePlace && m_states[c] == Entering;
    if (yieldToEntering || (!(d < reach) && !passLeaving)) break;
    previous = current;
    current = getNextForPtr(current, polygonRing);
  }
  setNextForPtr(previous, polygonRing, node);
  setNextForPtr(node, polygonRing, current);
}

bool QVPolygonClipper::addIntersect(const QVPoint3& p, const QVPoint3& ws, const QVPoint3& we, std::uint32_t wsIndex,
                                    std::uint32_t weIndex, const QVPoint3& ps, const QVPoint3& pe,
                                    std::uint32_t psIndex, std::uint32_t peIndex, double alongPolygon,
                                    double alongWindow) {
  const std::uint64_t next = std::uint64_t(m_intersectBase) + m_intersections.size();
  if (next + 2 * (m_intersections.size() + 1) >= kNoNode) {
    std::printf("Polygon Clipper error: too many intersections\n");
    return false;
  }
  const auto node = static_cast<std::uint32_t>(next);
  m_crossings.push_back(p);
  m_alongPolygon.push_back(alongPolygon);
  m_alongWindow.push_back(alongWindow);
  // Two crossings of one place, found on two polygon edges of one line, lie
  // a few units of double rounding apart: each is measured from its polygon
  // edge's nearer end, so the rounding is that of the points near the
  // crossing (the window's), never that of a far polygon point.
  const double reach = std::max({1.0, std::fabs(double(p.x)), std::fabs(double(p.y)), std::fabs(double(ws.x)),
                                 std::fabs(double(ws.y)), std::fabs(double(we.x)), std::fabs(double(we.y))});
  m_samePlace.push_back(64 * std::numeric_limits<double>::epsilon() * reach);
  m_intersections.push_back(onWindow(p, wsIndex, weIndex, ps, pe));
  m_next.push_back(kNoNode);
  m_next.push_back(kNoNode);
  m_states.push_back(determineIntersectState(ws, we, ps, pe));
  m_visited.push_back(0);
  modifyLinkedList(true, node, psIndex, peIndex);
  modifyLinkedList(false, node, m_windowBase + wsIndex, m_windowBase + weIndex);
  return true;
}

QVPoint3 QVPolygonClipper::onWindow(const QVPoint3& p, std::uint32_t wsIndex, std::uint32_t weIndex,
                                    const QVPoint3& ps, const QVPoint3& pe) const {
  // Where the polygon edge meets the line of the window's own edge (the
  // crossing with the grown edge lies within the margin of it).
  const QVPoint3& a = m_outputWindow[wsIndex];
  const QVPoint3& b = m_outputWindow[weIndex];
  const double rx = double(b.x) - a.x, ry = double(b.y) - a.y;
  const double sx = double(pe.x) - ps.x, sy = double(pe.y) - ps.y, sz = double(pe.z) - ps.z;
  const double D = ry * sx - rx * sy;
  if (D == 0) return p;
  const double t = std::clamp((ry * (double(a.x) - ps.x) - (double(a.y) - ps.y) * rx) / D, 0.0, 1.0);
  QVPoint3 q{QVClampToFloat(ps.x + t * sx), QVClampToFloat(ps.y + t * sy), QVClampToFloat(ps.z + t * sz)};
  // Near a corner the grown edge reaches past the window's edge: keep to it.
  const double length2 = rx * rx + ry * ry;
  if (length2 > 0) {
    const double u = ((double(q.x) - a.x) * rx + (double(q.y) - a.y) * ry) / length2;
    if (u < 0) q = {a.x, a.y, q.z};
    if (u > 1) q = {b.x, b.y, q.z};
  }
  return q;
}

bool QVPolygonClipper::crossesWindowEdge(const QVPoint3& a, const QVPoint3& b, const QVPoint3& ps, const QVPoint3& pe,
                                         QVPoint3& out, double& alongPolygon, double& alongWindow) const {
  // One end of the polygon edge inside the window edge and the other not,
  // and the window edge's ends not on one side of the polygon edge. A point
  // on the (grown) edge's line counts as outside, as its region code has it:
  // a polygon point that lands there exactly (the grown corners are rounded
  // to floats, so such lines pass through float points) then still has one
  // crossing on the edge before or after it, never none. A polygon edge
  // through a corner crosses the edge that starts there, not the one that
  // ends there; both edges take the one side test of that corner, so a
  // crossing there is never missed nor counted twice.
  const bool psInside = side(a, b, ps) == m_windowSide, peInside = side(a, b, pe) == m_windowSide;
  if (psInside == peInside) return false;
  const int sa = side(ps, pe, a), sb = side(ps, pe, b);
  if (!(sa == 0 || (sb != 0 && sa == -sb))) return false;
  const double rx = double(b.x) - a.x, ry = double(b.y) - a.y;
  const double sx = double(pe.x) - ps.x, sy = double(pe.y) - ps.y, sz = double(pe.z) - ps.z;
  const double D = ry * sx - rx * sy;
  if (D == 0) return false;
  double t = std::clamp((ry * (double(a.x) - ps.x) - (double(a.y) - ps.y) * rx) / D, 0.0, 1.0);
  double qx = ps.x + t * sx, qy = ps.y + t * sy;
  if (t > 0.5) {
    // Nearer the edge's end: measured from there, so that a far start point
    // (a polygon of a map zoomed in closely) costs no precision.
    const double u = std::clamp((ry * (double(a.x) - pe.x) - (double(a.y) - pe.y) * rx) / -D, 0.0, 1.0);
    qx = pe.x - u * sx;
    qy = pe.y - u * sy;
    t = 1 - u;
  }
  out = {QVClampToFloat(qx), QVClampToFloat(qy), QVClampToFloat(ps.z + t * sz)};
  alongPolygon = t;
  // The distance from the window edge's start, in the units of the points.
  alongWindow = ((qx - a.x) * rx + (qy - a.y) * ry) / std::hypot(rx, ry);
  return true;
}

bool QVPolygonClipper::degenerate(const QVPointList& ring) const {
  // A ring that the margin alone made (the polygon touching the window from
  // outside along an edge) lies on the window's edges once its points are
  // put back on them: no area beyond the float rounding of its points.
  double area = 0, perimeter = 0, reach = 0;
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    area += double(ring[j].x) * ring[i].y - double(ring[i].x) * ring[j].y;
    perimeter += std::hypot(double(ring[i].x) - ring[j].x, double(ring[i].y) - ring[j].y);
    reach = std::max({reach, std::fabs(double(ring[i].x)), std::fabs(double(ring[i].y))});
  }
  const double slack = 8 * reach * std::numeric_limits<float>::epsilon();
  return std::fabs(area) / 2 <= slack * perimeter;
}

bool QVPolygonClipper::clip(const QVPointList& polygon, float tolerance, QVPointListList& out) {
  if (!init(polygon, out)) return false;
  estimateEdgesMayCrossWindow();
  const QVPointList& poly = m_polygon;
  QVPoint3 cut;
  double alongPolygon = 0, alongWindow = 0;
  for (std::uint32_t i = 0; i < 4; ++i) {
    const std::uint32_t ws = (i + 3) % 4;
    for (std::uint32_t j : m_candidates) {
      const std::uint32_t pe = j + 1 < m_count ? j + 1 : 0;
      if (crossesWindowEdge(m_window[ws], m_window[i], poly[j], poly[pe], cut, alongPolygon, alongWindow) &&
          !addIntersect(cut, m_window[ws], m_window[i], ws, i, poly[j], poly[pe], j, pe, alongPolygon, alongWindow)) {
        out.clear();
        return false;
      }
    }
  }
  if (m_intersections.size() < 2) {
    if (polygonContainsPoint(poly.data(), m_count, m_window[0]))
      out.emplace_back(m_outputWindow, m_outputWindow + 4);
    else if (polygonContainsPoint(m_window, 4, poly[0]))
      out.push_back(poly);
    return true;
  }
  const std::size_t stepLimit = m_next.size();
  bool lost = false;
  for (std::size_t k = 0; k < m_intersections.size(); ++k) {
    if (m_states[k] != Entering || m_visited[k] != 0) continue;
    QVPointList ring;
    addPoint(ring, m_intersections[k], tolerance);
    m_visited[k] = 1;
    const auto start = static_cast<std::uint32_t>(m_intersectBase + k);
    std::uint32_t current = start;
    bool polygonRing = true;
    bool closed = false;
    // Every node is passed at most once on a consistent walk; one that goes
    // on longer never comes back to its start and is dropped.
    for (std::size_t steps = 0; steps <= stepLimit; ++steps) {
      current = getNextForPtr(current, polygonRing);
      if (current == start) {
        closed = true;
        break;
      }
      addPoint(ring, getPointForPtr(current), tolerance);
      if (current >= m_intersectBase) {
        const std::size_t x = current - m_intersectBase;
        if (x >= m_intersections.size()) break;
        m_visited[x] = 1;
        polygonRing = m_states[x] == Entering;
      }
    }
    lost = lost || !closed;
    if (closed && ring.size() >= 3 && !degenerate(ring)) out.push_back(std::move(ring));
  }
  if (lost) {
    // A walk that did not come back (crossings of one place whose order the
    // tests cannot tell, where polygon points lie on the lines of several
    // grown edges at once): rather than lose what it would have given, the
    // polygon is cut edge by edge by the window, one ring that covers what
    // lies inside (its parts joined along the window's edges).
    out.clear();
    QVPointList ring;
    if (ClipPolyline(poly, true, m_outputWindow, 4, tolerance, ring) && ring.size() >= 3 && !degenerate(ring))
      out.push_back(std::move(ring));
  }
  return true;
}

}  // namespace QVClipper
