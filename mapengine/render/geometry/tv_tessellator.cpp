#include "mapengine/render/geometry/tv_tessellator.hpp"

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <deque>

#include "mapengine/render/geometry/glfloat_point_list.hpp"

namespace {

struct TessRun {
  TvTessResult* out = nullptr;
  std::deque<double> combined;  // coordinates of combine vertices (stable addresses)
  int pending[3] = {0, 0, 0};
  int inTriangle = 0;
  bool failed = false;
};

// Vertex data handed to GLU is the output index stored in a pointer.
void* IndexToData(intptr_t i) { return reinterpret_cast<void*>(i); }
int DataToIndex(void* p) { return static_cast<int>(reinterpret_cast<intptr_t>(p)); }

void GLAPIENTRY OnBegin(GLenum, void* data) { static_cast<TessRun*>(data)->inTriangle = 0; }

void GLAPIENTRY OnVertex(void* vertex, void* data) {
  auto* run = static_cast<TessRun*>(data);
  run->pending[run->inTriangle++] = DataToIndex(vertex);
  if (run->inTriangle == 3) {
    run->out->triangles.insert(run->out->triangles.end(), run->pending, run->pending + 3);
    run->inTriangle = 0;
  }
}

void GLAPIENTRY OnEnd(void*) {}
void GLAPIENTRY OnEdgeFlag(GLboolean, void*) {}
void GLAPIENTRY OnError(GLenum, void* data) { static_cast<TessRun*>(data)->failed = true; }

void GLAPIENTRY OnCombine(GLdouble coords[3], void*[4], GLfloat[4], void** outData, void* data) {
  auto* run = static_cast<TessRun*>(data);
  TvTessResult* out = run->out;
  const int index = out->VertexCount();
  out->vertices.insert(out->vertices.end(), {static_cast<float>(coords[0]), static_cast<float>(coords[1]),
                                             static_cast<float>(coords[2])});
  out->inputIndex.push_back(-1);
  *outData = IndexToData(index);
}

// The result emptied with its storage kept: one reused from area to area
// stops allocating once it has grown.
void EmptyResult(TvTessResult* out) {
  out->vertices.clear();
  out->inputIndex.clear();
  out->triangles.clear();
}

// One turn of a ring, from edge a to edge b (neither of zero length): false
// when it turns back (a straight reversal) or the other way than the turns
// before it (`turn`: 0 while all went straight on, else +1 left, -1 right).
bool SameTurn(double ax, double ay, double bx, double by, int* turn) {
  const double cross = ax * by - ay * bx;
  if (cross == 0) return ax * bx + ay * by > 0;
  const int s = cross > 0 ? 1 : -1;
  if (*turn == 0) *turn = s;
  return *turn == s;
}

// +1 when the ring is simple and convex and runs anticlockwise, -1 when so
// and clockwise, 0 otherwise. With every turn the same way, the direction of
// the edges goes round steadily, a whole number of times; it goes round once
// exactly when the sign of the edges' x extent changes twice along the ring
// (a star that goes round twice changes it four times).
int ConvexRingTurn(const float* p, int n) {
  if (n < 3) return 0;
  double firstX = 0, firstY = 0, lastX = 0, lastY = 0;
  int edges = 0, turn = 0, firstSign = 0, lastSign = 0, signChanges = 0;
  for (int i = 0; i < n; ++i) {
    const int j = i + 1 == n ? 0 : i + 1;
    const double ex = static_cast<double>(p[3 * j]) - p[3 * i];
    const double ey = static_cast<double>(p[3 * j + 1]) - p[3 * i + 1];
    if (ex == 0 && ey == 0) continue;  // a repeated point
    if (edges == 0) {
      firstX = ex;
      firstY = ey;
    } else if (!SameTurn(lastX, lastY, ex, ey, &turn)) {
      return 0;
    }
    const int sign = ex > 0 ? 1 : ex < 0 ? -1 : 0;
    if (sign != 0) {
      if (firstSign == 0) firstSign = sign;
      if (lastSign != 0 && sign != lastSign) ++signChanges;
      lastSign = sign;
    }
    lastX = ex;
    lastY = ey;
    ++edges;
  }
  if (edges < 3 || !SameTurn(lastX, lastY, firstX, firstY, &turn)) return 0;
  if (lastSign != firstSign) ++signChanges;
  return turn != 0 && signChanges == 2 ? turn : 0;
}

// Twice the signed area of the triangle a, b, c (positive when
// anticlockwise), of x, y pairs.
double EarCross(const double* a, const double* b, const double* c) {
  return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// Whether p, on the line through a and b, lies on the segment between them.
bool EarWithinSegment(const double* a, const double* b, const double* p) {
  return std::min(a[0], b[0]) <= p[0] && p[0] <= std::max(a[0], b[0]) && std::min(a[1], b[1]) <= p[1] &&
         p[1] <= std::max(a[1], b[1]);
}

// Whether the segments ab and cd have any point in common (crossing,
// touching or overlapping).
bool EarSegmentsMeet(const double* a, const double* b, const double* c, const double* d) {
  const double d1 = EarCross(c, d, a), d2 = EarCross(c, d, b), d3 = EarCross(a, b, c), d4 = EarCross(a, b, d);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
  return (d1 == 0 && EarWithinSegment(c, d, a)) || (d2 == 0 && EarWithinSegment(c, d, b)) ||
         (d3 == 0 && EarWithinSegment(a, b, c)) || (d4 == 0 && EarWithinSegment(a, b, d));
}

}  // namespace

bool TvTessellator::IsConvexRing(const float* points, int count) { return ConvexRingTurn(points, count) != 0; }

// The convex ring fanned from its first point: a triangle to every edge not
// at that point, each anticlockwise, those of no area left out. A fan from
// any point of a convex ring's boundary covers the ring exactly once.
bool TvTessellator::Fan(const float* p, int n, TvTessResult* out) {
  if (ConvexRingTurn(p, n) == 0) return false;
  out->triangles.clear();
  out->vertices.assign(p, p + 3 * static_cast<size_t>(n));
  out->inputIndex.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out->inputIndex[static_cast<size_t>(i)] = i;
  out->triangles.reserve(3 * static_cast<size_t>(n - 2));
  const double ax = p[0], ay = p[1];
  for (int i = 1; i + 1 < n; ++i) {
    const double cross = (p[3 * i] - ax) * (p[3 * i + 4] - ay) - (p[3 * i + 1] - ay) * (p[3 * i + 3] - ax);
    if (cross > 0) {
      out->triangles.insert(out->triangles.end(), {0, i, i + 1});
    } else if (cross < 0) {
      out->triangles.insert(out->triangles.end(), {0, i + 1, i});
    }
  }
  return !out->triangles.empty();
}

// A simple ring cut ear by ear. The ring is taken without repeated points
// and anticlockwise; any pair of its edges that are not neighbours meeting,
// or a neighbour turning back along the edge before it, makes it not simple
// (false: GLU takes it). Then, round the ring, a corner that turns left and
// whose triangle holds no other point of what is left of the ring (on its
// sides neither) is cut off as a triangle; a corner that goes straight on is
// dropped without one. The triangles cover the ring's area exactly once; a
// sum of their areas that is not the ring's (rounding in a ring that nearly
// touches itself) gives the ring to GLU as well.
bool TvTessellator::Ears(const float* p, int n, TvTessResult* out) {
  if (n < 4 || n > kMaxEarRingPoints) return false;
  auto same = [p](int i, int j) { return p[3 * i] == p[3 * j] && p[3 * i + 1] == p[3 * j + 1]; };
  std::vector<int>& ring = m_ring;
  ring.clear();
  for (int i = 0; i < n; ++i)
    if (ring.empty() || !same(ring.back(), i)) ring.push_back(i);
  while (ring.size() > 1 && same(ring.back(), ring.front())) ring.pop_back();
  const int m = static_cast<int>(ring.size());
  if (m < 3) return false;
  // The area about the first point, as the triangles' areas are taken.
  const double x0 = p[3 * ring[0]], y0 = p[3 * ring[0] + 1];
  double area2 = 0;
  for (int k = 1; k + 1 < m; ++k) {
    const int i = ring[static_cast<size_t>(k)], j = ring[static_cast<size_t>(k + 1)];
    area2 += (p[3 * i] - x0) * (p[3 * j + 1] - y0) - (p[3 * j] - x0) * (p[3 * i + 1] - y0);
  }
  if (!(area2 != 0) || !std::isfinite(area2)) return false;
  if (area2 < 0) {
    std::reverse(ring.begin(), ring.end());
    area2 = -area2;
  }
  std::vector<double>& xy = m_xy;
  xy.resize(2 * static_cast<size_t>(m));
  for (int k = 0; k < m; ++k) {
    xy[2 * static_cast<size_t>(k)] = p[3 * ring[static_cast<size_t>(k)]];
    xy[2 * static_cast<size_t>(k) + 1] = p[3 * ring[static_cast<size_t>(k)] + 1];
  }
  auto at = [&xy](int k) { return &xy[2 * static_cast<size_t>(k)]; };
  // Neighbours: none may turn back along the edge before it.
  for (int k = 0; k < m; ++k) {
    const double* a = at((k + m - 1) % m);
    const double* b = at(k);
    const double* c = at((k + 1) % m);
    if (EarCross(a, b, c) == 0 && (b[0] - a[0]) * (c[0] - b[0]) + (b[1] - a[1]) * (c[1] - b[1]) < 0) return false;
  }
  // Edges that are not neighbours: none may meet.
  for (int i = 0; i < m; ++i) {
    const double* a = at(i);
    const double* b = at((i + 1) % m);
    double x0 = std::min(a[0], b[0]), x1 = std::max(a[0], b[0]), y0 = std::min(a[1], b[1]), y1 = std::max(a[1], b[1]);
    for (int j = i + 2; j < m; ++j) {
      if (i == 0 && j == m - 1) continue;
      const double* c = at(j);
      const double* d = at((j + 1) % m);
      if (std::max(c[0], d[0]) < x0 || std::min(c[0], d[0]) > x1 || std::max(c[1], d[1]) < y0 ||
          std::min(c[1], d[1]) > y1)
        continue;
      if (EarSegmentsMeet(a, b, c, d)) return false;
    }
  }
  std::vector<int>& prev = m_prev;
  std::vector<int>& next = m_next;
  prev.resize(static_cast<size_t>(m));
  next.resize(static_cast<size_t>(m));
  for (int k = 0; k < m; ++k) {
    prev[static_cast<size_t>(k)] = (k + m - 1) % m;
    next[static_cast<size_t>(k)] = (k + 1) % m;
  }
  out->triangles.clear();
  out->triangles.reserve(3 * static_cast<size_t>(m - 2));
  double covered2 = 0;
  int left = m, v = 0, tried = 0;
  // A ring whose ears are hard to find goes to GLU rather than cost more
  // than a few looks at each pair of its points.
  long looks = 8L * m * m;
  while (left > 3) {
    const int u = prev[static_cast<size_t>(v)], w = next[static_cast<size_t>(v)];
    const double turn = EarCross(at(u), at(v), at(w));
    bool cut = turn == 0;  // straight on: the corner covers nothing
    if (turn > 0) {
      cut = true;
      for (int x = next[static_cast<size_t>(w)]; x != u; x = next[static_cast<size_t>(x)]) {
        const double* q = at(x);
        if (--looks < 0) return false;
        if (EarCross(at(u), at(v), q) >= 0 && EarCross(at(v), at(w), q) >= 0 && EarCross(at(w), at(u), q) >= 0) {
          cut = false;
          break;
        }
      }
      if (cut) {
        out->triangles.insert(out->triangles.end(), {ring[static_cast<size_t>(u)], ring[static_cast<size_t>(v)],
                                                     ring[static_cast<size_t>(w)]});
        covered2 += turn;
      }
    }
    if (cut) {
      next[static_cast<size_t>(u)] = w;
      prev[static_cast<size_t>(w)] = u;
      --left;
      v = u;
      tried = 0;
    } else {
      v = w;
      if (++tried > left) return false;  // no ear left: only rounding makes that
    }
  }
  const int u = prev[static_cast<size_t>(v)], w = next[static_cast<size_t>(v)];
  const double turn = EarCross(at(u), at(v), at(w));
  if (turn < 0) return false;
  if (turn > 0) {
    out->triangles.insert(out->triangles.end(),
                          {ring[static_cast<size_t>(u)], ring[static_cast<size_t>(v)], ring[static_cast<size_t>(w)]});
    covered2 += turn;
  }
  if (out->triangles.empty() || std::abs(covered2 - area2) > 1e-9 * area2) return false;
  out->vertices.assign(p, p + 3 * static_cast<size_t>(n));
  out->inputIndex.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out->inputIndex[static_cast<size_t>(i)] = i;
  return true;
}

TvTessellator::TvTessellator(bool fanConvexRings) : m_fanConvexRings(fanConvexRings) {}

void* TvTessellator::Glu() {
  if (m_tess != nullptr) return m_tess;
  GLUtesselator* tess = gluNewTess();
  m_tess = tess;
  if (tess == nullptr) return nullptr;
  gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
  gluTessNormal(tess, 0, 0, 1);
  gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(OnBegin));
  gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(OnVertex));
  gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(OnEnd));
  gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(OnEdgeFlag));
  gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(OnError));
  gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(OnCombine));
  return tess;
}

TvTessellator::~TvTessellator() {
  if (m_tess != nullptr) gluDeleteTess(static_cast<GLUtesselator*>(m_tess));
}

bool TvTessellator::Tessellate(const GlfloatPointList& points, TvTessResult* out) {
  // A point that is not a number or is infinite bounds no area (and sends
  // GLU's sweep off the end of its lists).
  for (int part = 0; part < points.PartCount(); ++part) {
    const float* p = points.PartPoints(part);
    for (int i = 0; i < 3 * points.PartPointCount(part); ++i) {
      if (!std::isfinite(p[i])) {
        EmptyResult(out);
        return false;
      }
    }
  }
  if (m_fanConvexRings && points.PartCount() == 1) {
    const float* ring = points.PartPoints(0);
    const int n = points.PartPointCount(0);
    if (Fan(ring, n, out) || Ears(ring, n, out)) return true;
  }
  EmptyResult(out);
  auto* tess = static_cast<GLUtesselator*>(Glu());
  if (tess == nullptr) return false;
  const int total = points.Total();
  std::vector<double> coords(static_cast<size_t>(total) * 3);
  out->vertices.reserve(static_cast<size_t>(total) * 3);
  out->inputIndex.reserve(static_cast<size_t>(total));
  int next = 0;
  for (int part = 0; part < points.PartCount(); ++part) {
    const float* p = points.PartPoints(part);
    for (int i = 0; i < points.PartPointCount(part); ++i, ++next) {
      for (int k = 0; k < 3; ++k) coords[3 * static_cast<size_t>(next) + k] = p[3 * i + k];
      out->vertices.insert(out->vertices.end(), {p[3 * i], p[3 * i + 1], p[3 * i + 2]});
      out->inputIndex.push_back(next);
    }
  }
  TessRun run;
  run.out = out;
  bool any = false;
  gluTessBeginPolygon(tess, &run);
  int base = 0;
  for (int part = 0; part < points.PartCount(); ++part) {
    const int n = points.PartPointCount(part);
    if (n >= 3) {
      any = true;
      gluTessBeginContour(tess);
      for (int i = 0; i < n; ++i) gluTessVertex(tess, &coords[3 * static_cast<size_t>(base + i)], IndexToData(base + i));
      gluTessEndContour(tess);
    }
    base += n;
  }
  gluTessEndPolygon(tess);
  if (run.failed || !any || out->triangles.empty()) {
    EmptyResult(out);
    return false;
  }
  return true;
}
