/*
 * Splits a simple polygon into triangles by ear clipping and returns them as 16-bit indices into
 * the caller's points. computeTriangles links the points into a ring walked clockwise and
 * classifies the corners; triangulate then cuts one ear at a time until three corners remain.
 * Corners that are not convex are also kept in a candidate list, the only points an ear is tested
 * against, so class and list must change together.
 */
#include "mapkit/overlay/qv_polygon_triangulator.hpp"

#include <cstdio>

#include "mapkit/overlay/qv_clipper.hpp"

namespace QVTriangulator {

namespace {

double SpannedArea(const QVPoint3& a, const QVPoint3& b, const QVPoint3& c) {
  // Twice the signed area, positive for a clockwise turn with y pointing up: (0,0), (0,1), (1,0)
  // gives 1. Collinear points give 0.
  return (double(b.y) - a.y) * c.x + (double(a.y) - c.y) * b.x + (double(c.y) - b.y) * a.x;
}

}  // namespace

QVPolygonTriangulator::~QVPolygonTriangulator() { m_points = nullptr; }

int QVPolygonTriangulator::calculateSpannedAreaSign(const QVPoint3& a, const QVPoint3& b, const QVPoint3& c) {
  const double s = SpannedArea(a, b, c);
  if (s > 0) return 1;
  if (s < 0) return -1;
  return 0;
}

void QVPolygonTriangulator::linkCandidate(std::uint32_t v) {
  m_candidatePrev[v] = kNone;
  m_candidateNext[v] = m_candidateHead;
  if (m_candidateHead != kNone) m_candidatePrev[m_candidateHead] = v;
  m_candidateHead = v;
}

void QVPolygonTriangulator::unlinkCandidate(std::uint32_t v) {
  const std::uint32_t p = m_candidatePrev[v], n = m_candidateNext[v];
  if (p != kNone)
    m_candidateNext[p] = n;
  else
    m_candidateHead = n;
  if (n != kNone) m_candidatePrev[n] = p;
}

void QVPolygonTriangulator::classify(std::uint32_t v) {
  const QVPointList& pts = *m_points;
  const double s = SpannedArea(pts[m_prev[v]], pts[v], pts[m_next[v]]);
  // NaN compares false both ways and counts as reflex.
  const int c = s > 0 ? kConvex : (s == 0 ? 0 : kReflex);
  // Linking happens only on a change of class, so a corner is never put in the list twice or
  // removed when absent.
  const bool wasCandidate = m_class[v] != kConvex;
  m_class[v] = static_cast<std::int16_t>(c);
  const bool isCandidate = c != kConvex;
  if (wasCandidate && !isCandidate) unlinkCandidate(v);
  if (!wasCandidate && isCandidate) linkCandidate(v);
}

const std::vector<std::uint16_t>& QVPolygonTriangulator::computeTriangles(const QVPointList& points) {
  // The result is a reference to this member, so the next call overwrites what an earlier one
  // returned.
  m_triangles.clear();
  const std::size_t n = points.size();
  if (n <= 2) return m_triangles;
  if (n > kMaxPoints) {
    std::printf("Polygon triangulator error: too many points for 16-bit indices.\n");
    return m_triangles;
  }
  m_points = &points;
  m_count = static_cast<std::uint32_t>(n);
  m_next.resize(n);
  m_prev.resize(n);
  // Starting as convex means "not in the list", which matches the empty list; classify then links
  // the others.
  m_class.assign(n, kConvex);
  m_candidateNext.assign(n, kNone);
  m_candidatePrev.assign(n, kNone);
  m_candidateHead = kNone;
  const bool clockwise = QVClipper::arePointsClockwise(points.data(), n);
  const auto last = static_cast<std::uint32_t>(n - 1);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t up = i == last ? 0 : i + 1;
    const std::uint32_t down = i == 0 ? last : i - 1;
    // Counter-clockwise input is walked backwards, so a convex corner has a positive area either
    // way. Four such points are visited as 3, 2, 1, 0.
    m_next[i] = clockwise ? up : down;
    m_prev[i] = clockwise ? down : up;
  }
  m_head = clockwise ? 0 : last;
  for (std::uint32_t i = 0, v = m_head; i < n; ++i, v = m_next[v]) classify(v);
  // n points give n - 2 triangles: five points need two cuts and the final triangle, 9 indices.
  m_triangles.reserve(3 * (n - 2));
  triangulate();
  return m_triangles;
}

void QVPolygonTriangulator::triangulate() {
  while (m_count > 3) {
    const std::uint32_t e = findEarTip();
    const std::uint32_t before = m_prev[e], after = m_next[e];
    cutEarTip(e);
    // Only the two neighbours of the cut corner have a new angle; the other classes still hold.
    classify(before);
    classify(after);
  }
  if (m_count == 3) {
    const std::uint32_t a = m_head, b = m_next[a], c = m_next[b];
    m_triangles.push_back(static_cast<std::uint16_t>(a));
    m_triangles.push_back(static_cast<std::uint16_t>(b));
    m_triangles.push_back(static_cast<std::uint16_t>(c));
  }
}

std::uint32_t QVPolygonTriangulator::findEarTip() const {
  std::uint32_t v = m_head;
  for (std::uint32_t i = 0; i < m_count; ++i, v = m_next[v])
    if (isEarTip(v)) return v;
  // With no true ear, as in a self-crossing outline, a corner that is not reflex is cut anyway, or
  // else the head. Every round thus removes one corner and the loop ends.
  v = m_head;
  for (std::uint32_t i = 0; i < m_count; ++i, v = m_next[v])
    if (m_class[v] != kReflex) return v;
  return m_head;
}

bool QVPolygonTriangulator::isEarTip(std::uint32_t v) const {
  if (m_class[v] == kReflex) return false;
  if (m_count == 3) return true;
  const QVPointList& pts = *m_points;
  const std::uint32_t pi = m_prev[v], ni = m_next[v];
  const QVPoint3 &P = pts[pi], &C = pts[v], &N = pts[ni];
  for (std::uint32_t g = m_candidateHead; g != kNone; g = m_candidateNext[g]) {
    if (g == pi || g == v || g == ni) continue;
    const QVPoint3& G = pts[g];
    // Points on the edge count as inside and block the ear.
    if (SpannedArea(P, C, G) >= 0 && SpannedArea(C, N, G) >= 0 && SpannedArea(N, P, G) >= 0) return false;
  }
  return true;
}

void QVPolygonTriangulator::cutEarTip(std::uint32_t v) {
  const std::uint32_t p = m_prev[v], n = m_next[v];
  m_triangles.push_back(static_cast<std::uint16_t>(p));
  m_triangles.push_back(static_cast<std::uint16_t>(v));
  m_triangles.push_back(static_cast<std::uint16_t>(n));
  m_next[p] = n;
  m_prev[n] = p;
  // The head must stay on the ring, since the walks and the final triangle start from it.
  if (m_head == v) m_head = n;
  if (m_class[v] != kConvex) unlinkCandidate(v);
  m_class[v] = kConvex;
  --m_count;
}

}  // namespace QVTriangulator
