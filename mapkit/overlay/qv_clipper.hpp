#pragma once
// Clipping of overlay point lists against the drawing kit's clip window (a
// convex quadrilateral in either orientation), and the plain geometry on
// float points that the clippers, the triangulator and the kit share. All of
// it works in x and y; z is carried along (interpolated where new points are
// made) but never tested.
//
// Sides and orientation are those of a frame whose y axis points up: `side`
// is +1 for a point left of a directed line, and a ring is clockwise when its
// shoelace sum is negative.
//
// The polygon clipper links the polygon and the window into two rings that
// meet at their intersections and walks them from every entering
// intersection. It does so against the window grown by a margin of about
// 1e-5 of its size (each edge by its own share of it), then puts the
// crossings and corners back on the window's own edges: a polygon point on a
// window edge, or a polygon edge along one, is then inside rather than a
// touch that the crossing tests cannot see, and rings that only the margin
// made (a polygon touching the window from outside) are dropped. A polygon
// point exactly on a grown edge's line (its corners are rounded to floats)
// counts as outside that edge, in the crossing tests as in the region codes,
// so the crossing next to it is never lost. Crossings
// are ordered along each edge by their places computed in doubles, so the
// rings do not depend on which polygon point comes first. Each crossing is
// measured from its polygon edge's nearer end, so a far polygon point costs
// no precision near the window. Nodes are 32-bit; a polygon too large for them is refused,
// and a walk that does not come back to its start within as many steps as
// the rings have entries is stopped, so no input makes it run without end:
// the polygon is then cut edge by edge by the window into one ring instead.
// Polygons or windows with points that are not finite are refused. Refusals
// print a fixed message and leave the output empty.
//
// Not thread safe: one clipper per map view, reused for every polygon; its
// arrays keep their capacity.
//
// Ownership: plain functions over the caller's buffers; the polygon clipper
// keeps a copy of the polygon it clipped last, never the caller's list.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mapkit/overlay/qv_geometry_types.hpp"

namespace QVClipper {

enum IntersectState : std::int32_t { Entering = 0, Leaving = 1 };

double crossZ(const QVPoint3& a, const QVPoint3& b);
// +1 when p lies left of the directed line a -> b, -1 right, 0 on it (and for
// a value that is not a number).
int side(const QVPoint3& a, const QVPoint3& b, const QVPoint3& p);
// -2 for fewer than 3 points, else the side of point 2 to the line 0 -> 1.
int windowSide(const QVPoint3* points, std::size_t count);
bool arePointsClockwise(const QVPoint3* points, std::size_t count);
// 1 and the point when the segments a-b and c-d cross strictly inside both.
int calculateIntersectForLineSegment(const QVPoint3& a, const QVPoint3& b, const QVPoint3& c, const QVPoint3& d,
                                     QVPoint3& out);
// 1 and the point when the line through a and b crosses the segment c-d
// strictly inside it.
int calculateIntersect(const QVPoint3& a, const QVPoint3& b, const QVPoint3& c, const QVPoint3& d, QVPoint3& out);
void findBounds(const QVPoint3* points, std::size_t count, float& minX, float& maxX, float& minY, float& maxY);
bool polygonContainsPointWithBounds(const QVPoint3* points, std::size_t count, const QVPoint3& p, float minX,
                                    float maxX, float minY, float maxY);
bool polygonContainsPoint(const QVPoint3* points, std::size_t count, const QVPoint3& p);
// Appends p unless the list is not empty and both |dx| and |dy| to its last
// point are at most the tolerance.
bool addPoint(QVPointList& list, const QVPoint3& p, float tolerance);
bool allFinite(const QVPoint3* points, std::size_t count);

void ClipPolylineByEdge(const QVPointList& in, bool looped, const QVPoint3& a, const QVPoint3& b, int outerSide,
                        float tolerance, QVPointList& out);
// Clips a polyline against a convex window of `count` points into one list;
// false when fewer than 3 window points are given or a stage leaves fewer
// than 2 points (3 for a looped line). `scratch`, when given, is the second
// of the two lists the stages alternate between (kept by the caller so that
// steady clipping does not allocate).
bool ClipPolyline(const QVPointList& in, bool looped, const QVPoint3* window, std::size_t count, float tolerance,
                  QVPointList& out, QVPointList* scratch = nullptr);

class QVPolygonClipper {
 public:
  // The largest polygon the 32-bit nodes take: n + 4 + 2 * (intersections,
  // at most 4 per edge) stays below 2^32.
  static constexpr std::size_t kMaxPolygonPoints = (1u << 28);

  void set4PointsWindow(const QVPoint3* window);
  // Replaces `out` by the clipped rings; false (empty output, and no nodes
  // left) for fewer than 3 points, points that are not finite, or a polygon
  // above the node limit. The clipper keeps its own copy of the polygon, so
  // `polygon` may be a temporary or one of the rings of `out`.
  bool clip(const QVPointList& polygon, float tolerance, QVPointListList& out);

  // The state of the last clip, and the walk over its rings.
  std::uint16_t regionStateForPoint(const QVPoint3& p) const;
  const QVPointList& intersections() const { return m_intersections; }
  const std::vector<IntersectState>& states() const { return m_states; }
  // The successor of a node on the polygon ring (true) or the window ring.
  std::uint32_t getNextForPtr(std::uint32_t node, bool polygonRing) const;
  // The point a node gives the output: window corners and crossings lie on
  // the window itself.
  QVPoint3 getPointForPtr(std::uint32_t node) const;
  // Writes the point of a polygon node (in the clipper's copy of the last
  // clip's polygon; the caller's list is never written) or of a recorded
  // crossing. A window node is not meant to be written: the corner of the
  // window in force is overwritten all the same (it is the window of the next
  // clip in that orientation, until set4PointsWindow) and an error is
  // printed. Any other node writes nothing.
  void setPointForPtr(std::uint32_t node, const QVPoint3& p);

 private:
  bool init(const QVPointList& polygon, QVPointListList& out);
  void estimateEdgesMayCrossWindow();
  IntersectState determineIntersectState(const QVPoint3& ws, const QVPoint3& we, const QVPoint3& ps,
                                         const QVPoint3& pe) const;
  // `alongPolygon` and `alongWindow`: where the crossing lies on the
  // polygon edge (a fraction of it) and on the grown window edge (the
  // distance from its start).
  bool addIntersect(const QVPoint3& p, const QVPoint3& ws, const QVPoint3& we, std::uint32_t wsIndex,
                    std::uint32_t weIndex, const QVPoint3& ps, const QVPoint3& pe, std::uint32_t psIndex,
                    std::uint32_t peIndex, double alongPolygon, double alongWindow);
  // Inserts `node` between a and b, after the crossings on that edge that
  // lie nearer to a (by their places along it).
  void modifyLinkedList(bool polygonRing, std::uint32_t node, std::uint32_t a, std::uint32_t b);
  void setNextForPtr(std::uint32_t node, bool polygonRing, std::uint32_t next);
  std::size_t entryFor(std::uint32_t node, bool polygonRing) const;
  // The grown window of `window` in `grown`; returns the margin.
  static double growWindow(const QVPoint3* window, QVPoint3* grown);
  // A crossing `p` with the grown edge put on the window's own edge.
  QVPoint3 onWindow(const QVPoint3& p, std::uint32_t wsIndex, std::uint32_t weIndex, const QVPoint3& ps,
                    const QVPoint3& pe) const;
  bool degenerate(const QVPointList& ring) const;
  // The crossing of a polygon edge with a grown window edge.
  // `alongPolygon` and `alongWindow` as for addIntersect.
  bool crossesWindowEdge(const QVPoint3& a, const QVPoint3& b, const QVPoint3& ps, const QVPoint3& pe,
                         QVPoint3& out, double& alongPolygon, double& alongWindow) const;

  QVPointList m_polygon;  // a copy of the last clip's polygon
  std::uint32_t m_count = 0;
  // The walk runs on the window grown by a small margin (`m_window`), and
  // the output takes the window's own points (`m_outputWindow`).
  const QVPoint3* m_window = nullptr;
  const QVPoint3* m_outputWindow = nullptr;
  QVPoint3 m_windowClockwise[4]{};
  QVPoint3 m_windowCounterClockwise[4]{};
  QVPoint3 m_grownClockwise[4]{};
  QVPoint3 m_grownCounterClockwise[4]{};
  QVPointList m_intersections;  // on the window's edges
  QVPointList m_crossings;      // on the grown window's edges
  // Each crossing's place on its polygon edge and on its grown window edge,
  // in doubles: the order of crossings along an edge never rests on their
  // rounding to floats.
  std::vector<double> m_alongPolygon;
  std::vector<double> m_alongWindow;
  // Per crossing: another crossing nearer than this along its window edge is
  // at the same place.
  std::vector<double> m_samePlace;
  std::vector<IntersectState> m_states;
  std::vector<std::uint16_t> m_visited;
  std::vector<std::uint32_t> m_next;
  std::uint32_t m_windowBase = 0;
  std::uint32_t m_intersectBase = 0;
  int m_windowSide = 0;
  std::vector<std::uint32_t> m_candidates;
};

}  // namespace QVClipper
