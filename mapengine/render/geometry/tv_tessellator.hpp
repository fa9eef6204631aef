#pragma once
// Area tessellation with the GLU tessellator: the parts of a point list are
// contours, filled by the odd winding rule, and come back as independent
// triangles (an edge-flag callback keeps GLU from making strips and fans).
//
// Output vertices are the input points in order, followed by the vertices
// GLU makes where edges cross (its combine callback); such a vertex has no
// input index (-1 in inputIndex). GLU takes no custom allocator, so there is
// no fixed pool: areas of any size are tessellated on the heap.
//
// Most map areas (building footprints above all) are one ring. A convex
// ring is fanned here directly, without GLU: the same area, covered by
// triangles over the input points only (no added vertices), anticlockwise
// about +z as GLU makes them; triangles of no area (at repeated or
// collinear points) are left out. A simple ring that is not convex (an L, a
// U, a row house with its steps) of up to kMaxEarRingPoints points is cut
// into such triangles ear by ear. Everything else (holes, rings that cross
// or touch themselves, longer rings) goes to GLU, which is made on the first
// area that needs it.
//
// Kept apart from the GL ES headers (GLU brings desktop GL's). One
// tessellator object per thread; TvTessellator is not shared.

#include <cstdint>
#include <vector>

class GlfloatPointList;

struct TvTessResult {
  std::vector<float> vertices;    // x, y, z
  std::vector<int> inputIndex;    // per output vertex: its input point or -1
  std::vector<int> triangles;     // three output vertex indices each
  int VertexCount() const { return static_cast<int>(inputIndex.size()); }
};

class TvTessellator {
 public:
  // `fanConvexRings` false sends every area to GLU (the convex and the
  // simple rings too).
  explicit TvTessellator(bool fanConvexRings = true);
  ~TvTessellator();
  TvTessellator(const TvTessellator&) = delete;
  TvTessellator& operator=(const TvTessellator&) = delete;

  // Tessellates every part with at least 3 points. false (the result empty)
  // when GLU reports an error, the list has no such part or a coordinate is
  // not finite.
  bool Tessellate(const GlfloatPointList& points, TvTessResult* out);

  // The longest ring cut ear by ear; longer ones go to GLU.
  static constexpr int kMaxEarRingPoints = 256;

  // Whether the ring of `count` points (x, y, z triples; z is not looked at)
  // is simple and convex: every turn goes the same way or straight on (none
  // turns back), the ring goes round once, and it encloses some area. A
  // repeated point, also the first one repeated at the end, is allowed.
  static bool IsConvexRing(const float* points, int count);

 private:
  bool Fan(const float* points, int count, TvTessResult* out);
  bool Ears(const float* points, int count, TvTessResult* out);
  void* Glu();

  bool m_fanConvexRings = true;
  void* m_tess = nullptr;
  // Ear cutting's working ring, kept from area to area.
  std::vector<int> m_ring, m_prev, m_next;
  std::vector<double> m_xy;
};
