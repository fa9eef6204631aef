#pragma once
// Ear clipping of a simple polygon (not necessarily convex) into triangles
// of point indices, so that regions a triangle fan would fill wrongly are
// filled right.
//
// The ring of the points not yet cut off always runs clockwise (y-up frame)
// whatever the polygon's own orientation; each step cuts the first ear in
// ring order, and only the two neighbours of a cut vertex are classified
// again. An ear is tested only against the ring's reflex and collinear
// vertices, which are kept in a list of their own. A polygon that is not
// simple may have no ear at some step; the first vertex that is not reflex
// (or the first of all) is cut instead, so n points always give n - 2
// triangles.
//
// Indices are 16-bit: a polygon of more than 65,536 points is refused with
// a printed message and an empty result, and the caller fills it another way.
// The ring itself counts in 32 bits.
//
// One triangulator is reused for every region; the result belongs to it and
// stays valid until the next triangulation. Not thread safe.
//
// Ownership: plain functions over the caller's points; nothing is held.

#include <cstdint>
#include <vector>

#include "mapkit/overlay/qv_geometry_types.hpp"

namespace QVTriangulator {

class QVPolygonTriangulator {
 public:
  static constexpr std::size_t kMaxPoints = 65536;

  QVPolygonTriangulator() = default;
  virtual ~QVPolygonTriangulator();
  QVPolygonTriangulator(const QVPolygonTriangulator&) = delete;
  QVPolygonTriangulator& operator=(const QVPolygonTriangulator&) = delete;

  const std::vector<std::uint16_t>& computeTriangles(const QVPointList& points);
  // A copy of the last result.
  std::vector<std::uint16_t> triangles() const { return m_triangles; }

  // The sign of (b.y - a.y) c.x + (a.y - c.y) b.x + (c.y - b.y) a.x: +1 when
  // a -> b -> c turns clockwise (y-up), -1 counter-clockwise, 0 collinear.
  static int calculateSpannedAreaSign(const QVPoint3& a, const QVPoint3& b, const QVPoint3& c);

 private:
  static constexpr int kReflex = -1;
  static constexpr int kConvex = 1;
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  void triangulate();
  std::uint32_t findEarTip() const;
  bool isEarTip(std::uint32_t v) const;
  void cutEarTip(std::uint32_t v);
  void classify(std::uint32_t v);
  void linkCandidate(std::uint32_t v);
  void unlinkCandidate(std::uint32_t v);

  const QVPointList* m_points = nullptr;
  std::uint32_t m_count = 0;  // vertices still in the ring
  // The ring as a doubly linked list over point indices, starting at m_head
  // (ring position 0).
  std::uint32_t m_head = 0;
  std::vector<std::uint32_t> m_next, m_prev;
  std::vector<std::int16_t> m_class;
  // The reflex and collinear vertices of the ring, linked through their own
  // pair of arrays.
  std::uint32_t m_candidateHead = kNone;
  std::vector<std::uint32_t> m_candidateNext, m_candidatePrev;
  std::vector<std::uint16_t> m_triangles;
};

}  // namespace QVTriangulator
