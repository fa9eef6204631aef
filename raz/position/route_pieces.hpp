#pragma once
// A route's shape as one flat list of pieces, for the matcher. Piece k runs
// from one shape point of a segment to the next, or from a segment's last
// point to the next segment's first point; segment s's point p is piece
// FirstPiece(s) + p. The pieces are grouped in blocks with bounding boxes,
// so a search over a rectangle skips whole blocks that lie beyond one of its
// sides: every piece of such a block has both ends beyond that side and
// would be dropped one by one anyway, so the candidates stay the same.

#include <cstdint>
#include <vector>

#include "raz/baselib/geo_point.hpp"

namespace raz {

class IRoute;

struct RoutePiece {
  tag_GeoPoint start, end;
  uint32_t segIndex = 0;
  uint32_t pointIndex = 0;
};

struct SearchRect {
  int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  // Both ends beyond the same side.
  bool Outside(const tag_GeoPoint& a, const tag_GeoPoint& b) const {
    return (a.x < minX && b.x < minX) || (a.x > maxX && b.x > maxX) || (a.y < minY && b.y < minY) ||
           (a.y > maxY && b.y > maxY);
  }
};

class RoutePieces {
 public:
  static constexpr uint32_t kBlock = 64;

  // Reads the route's segments until the first missing one.
  void Build(IRoute* route);
  void Clear();

  uint32_t Count() const { return static_cast<uint32_t>(m_pieces.size()); }
  const RoutePiece& Piece(uint32_t k) const { return m_pieces[k]; }
  // The piece of (segment, point), or Count() when there is none.
  uint32_t Find(uint32_t seg, uint32_t point) const;
  uint32_t SegmentCount() const { return static_cast<uint32_t>(m_segFirst.size()); }
  // Metres along the route before piece k.
  double LengthBefore(uint32_t k) const { return m_lengthBefore[k]; }
  double Length(uint32_t k) const { return m_lengthBefore[k + 1] - m_lengthBefore[k]; }

  // Calls visit(k) for every piece from `first` on that the rectangle does
  // not drop, until visit returns false.
  template <class Visit>
  void Search(uint32_t first, const SearchRect& rect, Visit visit) const {
    const uint32_t n = Count();
    uint32_t k = first;
    while (k < n) {
      const uint32_t b = k / kBlock;
      const uint32_t blockEnd = (b + 1) * kBlock < n ? (b + 1) * kBlock : n;
      const Box& box = m_boxes[b];
      if (box.maxX < rect.minX || box.minX > rect.maxX || box.maxY < rect.minY || box.minY > rect.maxY) {
        k = blockEnd;
        continue;
      }
      for (; k < blockEnd; ++k) {
        const RoutePiece& p = m_pieces[k];
        if (rect.Outside(p.start, p.end)) continue;
        if (!visit(k)) return;
      }
    }
  }

  // The same walk piece by piece, without skipping blocks.
  template <class Visit>
  void SearchPlain(uint32_t first, const SearchRect& rect, Visit visit) const {
    for (uint32_t k = first; k < Count(); ++k) {
      const RoutePiece& p = m_pieces[k];
      if (rect.Outside(p.start, p.end)) continue;
      if (!visit(k)) return;
    }
  }

 private:
  struct Box {
    int64_t minX, minY, maxX, maxY;
  };
  std::vector<RoutePiece> m_pieces;
  std::vector<double> m_lengthBefore;
  std::vector<uint32_t> m_segFirst;
  std::vector<uint32_t> m_segCount;
  std::vector<Box> m_boxes;
};

}  // namespace raz
