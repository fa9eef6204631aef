/*
 * Flattens a route's segments into one piece list and derives from it what a search needs: running
 * lengths, the first piece of each segment and the block boxes. The pieces copy the shape points,
 * so a changed route needs a new Build, which clears the old lists first.
 */
#include "raz/position/route_pieces.hpp"

#include <algorithm>

#include "raz/baselib/tool_kit.hpp"
#include "raz/core/route/i_route.hpp"

namespace raz {

void RoutePieces::Clear() {
  m_pieces.clear();
  m_lengthBefore.clear();
  m_segFirst.clear();
  m_segCount.clear();
  m_boxes.clear();
}

void RoutePieces::Build(IRoute* route) {
  Clear();
  if (route == nullptr) return;
  const unsigned int segments = route->GetSegmentNum();
  for (unsigned int s = 0; s < segments; ++s) {
    CRouteSegment* seg = route->GetSegment(s);
    // Stops instead of skipping, so that entry s of m_segFirst and m_segCount stays segment s. An
    // empty segment still gets its entry, with count 0.
    if (seg == nullptr || (seg->pointCount > 0 && seg->shapePoints == nullptr)) break;
    m_segFirst.push_back(Count());
    m_segCount.push_back(seg->pointCount);
    CRouteSegment* next = s + 1 < segments ? route->GetSegment(s + 1) : nullptr;
    const bool nextOK = next != nullptr && next->pointCount > 0 && next->shapePoints != nullptr;
    for (uint32_t p = 0; p < seg->pointCount; ++p) {
      RoutePiece piece;
      piece.start = seg->shapePoints[p];
      piece.segIndex = s;
      piece.pointIndex = p;
      if (p + 1u < seg->pointCount) {
        piece.end = seg->shapePoints[p + 1];
      } else {
        // The step to the next segment; at the route's end (or before a
        // missing segment) a zero-length piece that no search records.
        piece.end = nextOK ? next->shapePoints[0] : piece.start;
      }
      m_pieces.push_back(piece);
    }
  }
  // One entry more than there are pieces, so that Length(k) can read k + 1 for the last one.
  // Lengths 10, 5 and 20 give 0, 10, 15, 35.
  m_lengthBefore.resize(m_pieces.size() + 1);
  m_lengthBefore[0] = 0;
  for (size_t k = 0; k < m_pieces.size(); ++k) {
    m_lengthBefore[k + 1] = m_lengthBefore[k] + RAZ_BaseLib::ToolKit::GetMapDistance(m_pieces[k].start, m_pieces[k].end);
  }
  const uint32_t n = Count();
  for (uint32_t b = 0; b * kBlock < n; ++b) {
    // Starts inverted, so the first point sets all four sides.
    Box box{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    for (uint32_t k = b * kBlock; k < std::min(n, (b + 1) * kBlock); ++k) {
      for (const tag_GeoPoint& p : {m_pieces[k].start, m_pieces[k].end}) {
        box.minX = std::min<int64_t>(box.minX, p.x);
        box.maxX = std::max<int64_t>(box.maxX, p.x);
        box.minY = std::min<int64_t>(box.minY, p.y);
        box.maxY = std::max<int64_t>(box.maxY, p.y);
      }
    }
    m_boxes.push_back(box);
  }
}

uint32_t RoutePieces::Find(uint32_t seg, uint32_t point) const {
  if (seg >= m_segFirst.size() || point >= m_segCount[seg]) return Count();
  return m_segFirst[seg] + point;
}

}  // namespace raz
