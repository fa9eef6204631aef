#pragma once
// Outlines built on the scanline filler: the polyline stroker (round or flat
// ends, round or bevel joins), polygons, circles, circle sectors, cubic Bezier
// strokes and dashed lines. Every outline only adds closed chains of edges to
// its target filler; the caller renders them with TVGL::Render.
//
// Coordinates are subpixels (16 per pixel); they are clamped to
// +-kShapeLimit, and widths and radii to [0, kShapeLimit], so the integer
// products stay inside 64 bits whatever the caller hands in.

#include "raz/cross/raster/gtl_math.hpp"
#include "raz/cross/raster/gtl_scanline.hpp"

namespace GTL {

inline constexpr long kShapeLimit = 1L << 28;

// Coordinates used as they are.
template <class T>
struct TNomatrix {
  using coord = T;
};

template <class M>
class TPolyLine {
 public:
  using T = typename M::coord;

  explicit TPolyLine(TScanLine<CGTL>* target = nullptr) : m_target(target) {}
  void SetTarget(TScanLine<CGTL>* target) { m_target = target; }

  int flat = 0;   // 0: round caps
  int bevel = 0;  // 0: round joins
  T hw = 0;       // half width
  T step = 0;     // arc step in angle units (at least 1 is used)

  // Sets the stroke's first point; a stroke in hand is dropped.
  void MoveTo(T x, T y);
  // Adds a point; one equal to the last is ignored.
  void LineTo(T x, T y);
  // A cubic from the last point through two controls to (x, y): 15
  // intermediate points, then the end.
  void BezrTo(T cx1, T cy1, T cx2, T cy2, T x, T y);
  // Ends the stroke with its end cap; nothing for fewer than two points.
  void Finish();

  bool Open() const { return m_cursor > 0; }
  const TScanLine<CGTL>* Target() const { return m_target; }
  T LastX() const { return m_last[0]; }
  T LastY() const { return m_last[1]; }

 private:
  void Edge(T x0, T y0, T x1, T y1) {
    if (m_target != nullptr) m_target->LineIn(x0, y0, x1, y1);
  }
  // An arc of radius hw around (cx, cy) from (sx, sy) to (ex, ey), with
  // increasing angle.
  void RoundCap(T cx, T cy, T sx, T sy, T ex, T ey);

  T m_last[2] = {0, 0};
  T m_dir[2] = {0, 0};  // direction of the current segment
  T m_side1[4] = {0, 0, 0, 0};
  T m_side2[4] = {0, 0, 0, 0};
  int m_cursor = 0;  // 0: none, 1: first point, 2: a segment held
  TScanLine<CGTL>* m_target;
};

template <class M>
class TSimpleVS {
 public:
  using T = typename M::coord;
  explicit TSimpleVS(TScanLine<CGTL>* target = nullptr) : m_target(target) {}
  void SetTarget(TScanLine<CGTL>* target) { m_target = target; }

  // Sets first and current point.
  void MoveTo(T x, T y);
  void LineTo(T x, T y);
  // Closes the outline back to the first point.
  void Finish();

 private:
  T m_first[2] = {0, 0};
  T m_current[2] = {0, 0};
  TScanLine<CGTL>* m_target;
};

template <class M>
class TCircleVS {
 public:
  using T = typename M::coord;
  explicit TCircleVS(TScanLine<CGTL>* target = nullptr) : m_vs(target) {}
  void SetTarget(TScanLine<CGTL>* target) { m_vs.SetTarget(target); }

  // A filled circle; nothing for r <= 0.
  void Circle(T cx, T cy, T r);
  // A filled sector from angle `from` to `to` (radians, increasing; at most a
  // full turn is drawn); nothing for r <= 0.
  void Fan(T cx, T cy, T r, double from, double to);

 private:
  TSimpleVS<M> m_vs;
};

template <class M>
class TBezierVS {
 public:
  using T = typename M::coord;
  explicit TBezierVS(TScanLine<CGTL>* target = nullptr) : line(target) {}

  // Finishes the stroke in hand and strokes the cubic p0 .. p3 with both ends
  // capped.
  void Bezier(T x0, T y0, T x1, T y1, T x2, T y2, T x3, T y3);

  TPolyLine<M> line;
};

template <class M>
class TDashLine {
 public:
  using T = typename M::coord;
  static constexpr int kMaxPattern = 8;

  explicit TDashLine(TScanLine<CGTL>* target = nullptr) : line(target) {}

  // The dash pattern (lengths in subpixels; odd entries are drawn phases
  // begun after an even one) and the phase to start in with its length left.
  // Entries below 1 count as 1.
  void SetPattern(const T* lengths, int count, int phase, T left);
  // Walks the segment (x0, y0)-(x1, y1) along the pattern; a dash reaching
  // the segment's end stays open for the next segment.
  void LoopEx(T x0, T y0, T x1, T y1);
  // Closes an open dash and restarts the pattern.
  void Finish();

  TPolyLine<M> line;

 private:
  bool Drawn() const { return (m_phase & 1) != 0; }
  void NextPhase();
  // Moves the pattern on by `length` without drawing (for the parts of a
  // segment that cannot reach the canvas).
  void Skip(T length);

  T m_pattern[kMaxPattern] = {};
  int m_count = 0;
  T m_total = 0;
  int m_startPhase = 0;
  T m_startLeft = 0;
  int m_phase = 0;
  T m_left = 0;
  bool m_pen = false;
};

using PolyLine = TPolyLine<TNomatrix<long> >;
using SimpleVS = TSimpleVS<TNomatrix<long> >;
using CircleVS = TCircleVS<TNomatrix<long> >;
using BezierVS = TBezierVS<TNomatrix<long> >;
using DashLine = TDashLine<TNomatrix<long> >;

}  // namespace GTL
