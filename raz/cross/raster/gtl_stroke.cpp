/*
 * Turns strokes, polygons, circles, sectors, Bezier curves and dashes into closed outlines of
 * straight edges. The polyline stroker holds back the newest segment's two offset sides until the
 * next point or Finish settles how they end, so a path runs MoveTo, LineTo, Finish, and without
 * Finish its outline stays open. Curves and dashes are fed to a stroker as points, while circles
 * and sectors become polygons.
 */
#include "raz/cross/raster/gtl_stroke.hpp"

#include <algorithm>
#include <cmath>

namespace GTL {

namespace {

long ClampCoord(long v) { return std::clamp(v, -kShapeLimit, kShapeLimit); }
long ClampSize(long v) { return std::clamp(v, 0L, kShapeLimit); }

}  // namespace

// ---- polyline stroker

template <class M>
void TPolyLine<M>::MoveTo(T x, T y) {
  m_last[0] = ClampCoord(x);
  m_last[1] = ClampCoord(y);
  // A segment still held back is dropped here, not drawn, so Finish must end the previous stroke
  // first. m_cursor is 0 without a path, 1 with only a start point and 2 with a segment held back.
  m_cursor = 1;
}

// Goes round (cx, cy) by rising angle. Both end points are used as given, not recomputed from the
// tables, so the arc meets the neighbouring edges exactly.
template <class M>
void TPolyLine<M>::RoundCap(T cx, T cy, T sx, T sy, T ex, T ey) {
  const T r = ClampSize(hw);
  const T s = step < 1 ? 1 : step;
  const long a1 = arctan(sx - cx, sy - cy);
  long a2 = arctan(ex - cx, ey - cy);
  // An arc from 0x18000 to 0 becomes 0x18000 to 0x20000, a quarter turn; without the added turn
  // the loop would not run.
  if (a2 < a1) a2 += kFullTurn;
  T px = sx, py = sy;
  for (long a = a1 + s; a < a2; a += s) {
    const T qx = cx + ((r * intcos(a)) >> 15), qy = cy + ((r * intsin(a)) >> 15);
    Edge(px, py, qx, qy);
    px = qx;
    py = qy;
  }
  Edge(px, py, ex, ey);
}

// Draws the segment before the new one and the joint between them. The new segment is only stored,
// because the next point may extend it or cut its inside line short.
template <class M>
void TPolyLine<M>::LineTo(T x, T y) {
  x = ClampCoord(x);
  y = ClampCoord(y);
  if (m_cursor == 0) {
    MoveTo(x, y);
    return;
  }
  if (x == m_last[0] && y == m_last[1]) return;
  const T w = ClampSize(hw);
  const T seg[4] = {m_last[0], m_last[1], x, y};
  T s1[4], s2[4];
  if (IGFC<T, long long>::LineTranslate(seg, s1, s2, w) == 0) return;
  const T dx = x - m_last[0], dy = y - m_last[1];
  if (m_cursor == 1) {
    // Start cap, from side 1's start round the first point to side 2's.
    if (flat) {
      Edge(s1[0], s1[1], s2[0], s2[1]);
    } else {
      RoundCap(m_last[0], m_last[1], s1[0], s1[1], s2[0], s2[1]);
    }
  } else {
    const long long cross = static_cast<long long>(m_dir[0]) * dy - static_cast<long long>(m_dir[1]) * dx;
    const long long dot = static_cast<long long>(m_dir[0]) * dx + static_cast<long long>(m_dir[1]) * dy;
    if (cross == 0 && dot > 0) {
      // Straight on: the current offset lines simply grow.
      m_side1[2] = s1[2];
      m_side1[3] = s1[3];
      m_side2[2] = s2[2];
      m_side2[3] = s2[3];
      m_last[0] = x;
      m_last[1] = y;
      return;
    }
    T cut[2];
    // Side 2 runs forward and side 1 backward, so the stroke stays one
    // closed outline. A full reversal (cross 0, going back) turns round
    // side 2.
    if (cross >= 0) {
      // Side 1 is inside: end it where the two inside lines cross.
      if (IGFC<T, long long>::LineIntersect(m_side1, s1, cut) == 0) {
        // With w = 8, the path (0, 0), (160, 0), (160, 160) has the inside lines y = 8 and x =
        // 152, so cut is (152, 8): the old side 1 runs back from there and the new one starts
        // there.
        Edge(cut[0], cut[1], m_side1[0], m_side1[1]);
        s1[0] = cut[0];
        s1[1] = cut[1];
      } else {
        // Without a crossing, as on a reversal where the lines are parallel, the two inside ends
        // are joined so that the outline has no gap.
        Edge(s1[0], s1[1], m_side1[2], m_side1[3]);
        Edge(m_side1[2], m_side1[3], m_side1[0], m_side1[1]);
      }
      Edge(m_side2[0], m_side2[1], m_side2[2], m_side2[3]);
      if (bevel) {
        Edge(m_side2[2], m_side2[3], s2[0], s2[1]);
      } else {
        RoundCap(m_last[0], m_last[1], m_side2[2], m_side2[3], s2[0], s2[1]);
      }
    } else {
      if (IGFC<T, long long>::LineIntersect(m_side2, s2, cut) == 0) {
        Edge(m_side2[0], m_side2[1], cut[0], cut[1]);
        s2[0] = cut[0];
        s2[1] = cut[1];
      } else {
        Edge(m_side2[0], m_side2[1], m_side2[2], m_side2[3]);
        Edge(m_side2[2], m_side2[3], s2[0], s2[1]);
      }
      Edge(m_side1[2], m_side1[3], m_side1[0], m_side1[1]);
      if (bevel) {
        Edge(s1[0], s1[1], m_side1[2], m_side1[3]);
      } else {
        // Side 1 runs backward, so its joint goes from the new segment's start to the old one's
        // end, which is the rising direction RoundCap needs.
        RoundCap(m_last[0], m_last[1], s1[0], s1[1], m_side1[2], m_side1[3]);
      }
    }
  }
  std::copy(s1, s1 + 4, m_side1);
  std::copy(s2, s2 + 4, m_side2);
  m_dir[0] = dx;
  m_dir[1] = dy;
  m_last[0] = x;
  m_last[1] = y;
  m_cursor = 2;
}

template <class M>
void TPolyLine<M>::BezrTo(T cx1, T cy1, T cx2, T cy2, T x, T y) {
  if (m_cursor == 0) return;
  // Forward differences over 16 equal steps: after this setup a step costs three additions per
  // axis. For x values 0, 16, 32, 48 both ax and bx are 0 and dfx is 3, so the loop reaches 45 and
  // the last LineTo goes to 48.
  const double h = 1.0 / 16.0, h2 = h * h, h3 = h2 * h;
  const double p0x = static_cast<double>(m_last[0]), p0y = static_cast<double>(m_last[1]);
  const double ax = -p0x + 3.0 * static_cast<double>(cx1) - 3.0 * static_cast<double>(cx2) + static_cast<double>(x);
  const double ay = -p0y + 3.0 * static_cast<double>(cy1) - 3.0 * static_cast<double>(cy2) + static_cast<double>(y);
  const double bx = 3.0 * p0x - 6.0 * static_cast<double>(cx1) + 3.0 * static_cast<double>(cx2);
  const double by = 3.0 * p0y - 6.0 * static_cast<double>(cy1) + 3.0 * static_cast<double>(cy2);
  const double cx = 3.0 * (static_cast<double>(cx1) - p0x), cy = 3.0 * (static_cast<double>(cy1) - p0y);
  double fx = p0x, fy = p0y;
  double dfx = ax * h3 + bx * h2 + cx * h, dfy = ay * h3 + by * h2 + cy * h;
  double ddfx = 6.0 * ax * h3 + 2.0 * bx * h2, ddfy = 6.0 * ay * h3 + 2.0 * by * h2;
  const double dddfx = 6.0 * ax * h3, dddfy = 6.0 * ay * h3;
  for (int i = 1; i < 16; ++i) {
    fx += dfx;
    fy += dfy;
    dfx += ddfx;
    dfy += ddfy;
    ddfx += dddfx;
    ddfy += dddfy;
    const double lim = static_cast<double>(kShapeLimit);
    // The clamp precedes the cast because converting a double outside the range of T is undefined.
    LineTo(static_cast<T>(std::clamp(fx, -lim, lim)), static_cast<T>(std::clamp(fy, -lim, lim)));
  }
  // The end point is passed as given, free of the rounding the sums gather.
  LineTo(x, y);
}

template <class M>
void TPolyLine<M>::Finish() {
  // The held-back segment goes out along side 2, round the end and back along side 1, which closes
  // the outline at the start cap. A lone MoveTo draws nothing.
  if (m_cursor == 2) {
    Edge(m_side2[0], m_side2[1], m_side2[2], m_side2[3]);
    if (flat) {
      Edge(m_side2[2], m_side2[3], m_side1[2], m_side1[3]);
    } else {
      RoundCap(m_last[0], m_last[1], m_side2[2], m_side2[3], m_side1[2], m_side1[3]);
    }
    Edge(m_side1[2], m_side1[3], m_side1[0], m_side1[1]);
  }
  m_cursor = 0;
}

template class TPolyLine<TNomatrix<long> >;

// ---- polygon outline

template <class M>
void TSimpleVS<M>::MoveTo(T x, T y) {
  m_first[0] = m_current[0] = ClampCoord(x);
  m_first[1] = m_current[1] = ClampCoord(y);
}

template <class M>
void TSimpleVS<M>::LineTo(T x, T y) {
  x = ClampCoord(x);
  y = ClampCoord(y);
  if (x == m_current[0] && y == m_current[1]) return;
  if (m_target != nullptr) m_target->LineIn(m_current[0], m_current[1], x, y);
  m_current[0] = x;
  m_current[1] = y;
}

template <class M>
void TSimpleVS<M>::Finish() {
  // If the path is already back at its start, LineTo drops the zero-length edge.
  LineTo(m_first[0], m_first[1]);
}

template class TSimpleVS<TNomatrix<long> >;

// ---- circles and sectors

template <class M>
void TCircleVS<M>::Circle(T cx, T cy, T r) {
  if (r <= 0) return;
  r = ClampSize(r);
  cx = ClampCoord(cx);
  cy = ClampCoord(cy);
  const long step = ArcStep(r);
  m_vs.MoveTo(cx + r, cy);
  // The loop stops short of the full turn; Finish draws the closing edge to the start at angle 0.
  for (long a = step; a < kFullTurn; a += step) m_vs.LineTo(cx + ((r * intcos(a)) >> 15), cy + ((r * intsin(a)) >> 15));
  m_vs.Finish();
}

template <class M>
void TCircleVS<M>::Fan(T cx, T cy, T r, double from, double to) {
  if (r <= 0 || !std::isfinite(from) || !std::isfinite(to)) return;
  r = ClampSize(r);
  cx = ClampCoord(cx);
  cy = ClampCoord(cy);
  // Radians to angle units; far-off angles are brought near the first turn
  // first (the sector is the same).
  const double unit = 32768.0 / 3.14159265 * 2.0;
  // from = -pi / 2 and to = 0 give a shift of -2 pi and so about 98304 to 131072, the same
  // quarter.
  const double shift = std::floor(from / (2.0 * 3.14159265)) * (2.0 * 3.14159265);
  const long a0 = static_cast<long>(std::clamp((from - shift) * unit, 0.0, 1.0 * kFullTurn));
  const long a1 = static_cast<long>(std::clamp((to - shift) * unit, -2.0 * kFullTurn, 4.0 * kFullTurn));
  const long end = std::min(a1, a0 + kFullTurn);
  const long step = ArcStep(r);
  auto arc = [&](long a, T& x, T& y) {
    x = cx + ((r * intcos(a)) >> 15);
    y = cy + ((r * intsin(a)) >> 15);
  };
  T x, y;
  m_vs.MoveTo(cx, cy);
  arc(a0, x, y);
  m_vs.LineTo(x, y);
  for (long a = a0 + step; a < end; a += step) {
    arc(a, x, y);
    m_vs.LineTo(x, y);
  }
  // The steps need not land on end, so its point is added separately.
  arc(end, x, y);
  m_vs.LineTo(x, y);
  m_vs.Finish();
}

template class TCircleVS<TNomatrix<long> >;

// ---- Bezier strokes

template <class M>
void TBezierVS<M>::Bezier(T x0, T y0, T x1, T y1, T x2, T y2, T x3, T y3) {
  line.Finish();
  line.MoveTo(x0, y0);
  line.BezrTo(x1, y1, x2, y2, x3, y3);
  line.Finish();
}

template class TBezierVS<TNomatrix<long> >;

// ---- dashed lines

template <class M>
void TDashLine<M>::SetPattern(const T* lengths, int count, int phase, T left) {
  m_count = std::clamp(count, 0, kMaxPattern);
  m_total = 0;
  for (int i = 0; i < m_count; ++i) {
    // At least 1, so that m_total is not 0 in Skip's remainder and each phase moves the position
    // on.
    m_pattern[i] = std::clamp(lengths[i], T(1), kShapeLimit);
    m_total += m_pattern[i];
  }
  m_startPhase = m_count > 0 ? std::clamp(phase, 0, m_count - 1) : 0;
  m_startLeft = std::clamp(left, T(1), kShapeLimit);
  Finish();
}

template <class M>
void TDashLine<M>::NextPhase() {
  const T length = m_pattern[m_phase];
  m_phase = m_phase + 1 == m_count ? 0 : m_phase + 1;
  m_left = length;
}

// Moves the pattern on without drawing. With lengths 32, 32 and m_left 32, Skip(200) uses up the
// first 32, reduces 168 to 40 by whole rounds, passes one more phase and ends with m_left = 32 - 8
// = 24.
template <class M>
void TDashLine<M>::Skip(T length) {
  if (m_count == 0) return;
  if (length < m_left) {
    m_left -= length;
    return;
  }
  length -= m_left;
  NextPhase();
  length %= m_total;  // whole rounds of the pattern change nothing
  while (length >= m_left) {
    length -= m_left;
    NextPhase();
  }
  m_left -= length;
}

// Consecutive calls form one path: an open dash goes on round the corner, and the pattern restarts
// only at Finish.
template <class M>
void TDashLine<M>::LoopEx(T x0, T y0, T x1, T y1) {
  x0 = ClampCoord(x0);
  y0 = ClampCoord(y0);
  x1 = ClampCoord(x1);
  y1 = ClampCoord(y1);
  if (m_count == 0) {  // no pattern: a plain stroke
    if (!m_pen) line.MoveTo(x0, y0);
    m_pen = true;
    line.LineTo(x0, y0);
    line.LineTo(x1, y1);
    return;
  }
  const T dx = x1 - x0, dy = y1 - y0;
  // Dash positions are measured in this approximate length, yet s = len still gives the exact end:
  // (0, 0)-(300, 400) has len 499, and at(499) is (300, 400).
  const T len = IGFC<T, long long>::IntegerLength(dx, dy);
  if (m_pen) line.LineTo(x0, y0);
  if (len <= 0) return;
  auto at = [&](T s, T& x, T& y) {
    x = x0 + dx * s / len;
    y = y0 + dy * s / len;
  };
  // The part of the segment that can reach the canvas (grown by the half
  // width and a pixel or two); the rest only moves the pattern on.
  T sA = 0, sB = len;
  if (const TScanLine<CGTL>* target = line.Target(); target != nullptr && target->ClipX() >= 0) {
    const double grow = static_cast<double>(ClampSize(line.hw)) + 32.0;
    const double lo[2] = {-grow, -grow};
    const double hi[2] = {static_cast<double>(target->ClipX()) + grow, static_cast<double>(target->ClipY()) + grow};
    const double p[2] = {static_cast<double>(x0), static_cast<double>(y0)};
    const double d[2] = {static_cast<double>(dx), static_cast<double>(dy)};
    // Cuts the parameter range at the bounds of each axis. With ClipX 1599 and half width 8, hi[0]
    // is 1639; (0, 0)-(16000, 0) has len 15938, so t1 is about 0.1024 and sB is 1633.
    double t0 = 0.0, t1 = 1.0;
    for (int k = 0; k < 2; ++k) {
      if (d[k] == 0.0) {
        if (p[k] < lo[k] || p[k] > hi[k]) t0 = 2.0;
        continue;
      }
      double ta = (lo[k] - p[k]) / d[k], tb = (hi[k] - p[k]) / d[k];
      if (ta > tb) std::swap(ta, tb);
      t0 = std::max(t0, ta);
      t1 = std::min(t1, tb);
    }
    if (t0 > t1) {
      sA = sB = len;
    } else {
      sA = std::clamp(static_cast<T>(std::floor(t0 * static_cast<double>(len))), T(0), len);
      sB = std::clamp(static_cast<T>(std::ceil(t1 * static_cast<double>(len))), sA, len);
    }
  }
  T pos = 0, px, py;
  // An open dash that lasts to sA or beyond is simply walked on; a shorter one is ended at its own
  // place before the rest is skipped.
  if (sA > 0 && !(m_pen && m_left >= sA)) {
    if (m_pen) {
      pos = m_left;
      at(pos, px, py);
      line.LineTo(px, py);
      line.Finish();
      m_pen = false;
      NextPhase();
    }
    Skip(sA - pos);
    pos = sA;
  }
  if (Drawn() && !m_pen) {
    at(pos, px, py);
    line.MoveTo(px, py);
    m_pen = true;
  }
  // Each pass ends one phase at or before sB. With lengths 32, 32 and m_left 32, a fully visible
  // len of 100 has ends at 32, 64 and 96, and m_left becomes 28.
  while (m_left <= sB - pos) {
    pos += m_left;
    at(pos, px, py);
    if (Drawn()) {
      line.LineTo(px, py);
      line.Finish();
      m_pen = false;
    }
    NextPhase();
    if (Drawn()) {
      line.MoveTo(px, py);
      m_pen = true;
    }
  }
  m_left -= sB - pos;
  pos = sB;
  if (pos < len) {
    if (m_pen && m_left < len - pos) {
      pos += m_left;
      at(pos, px, py);
      line.LineTo(px, py);
      line.Finish();
      m_pen = false;
      NextPhase();
    }
    if (!m_pen) {
      Skip(len - pos);
      if (Drawn()) {
        // The dash covering the segment's end is opened at that end, so the next call can carry on
        // from it.
        line.MoveTo(x1, y1);
        m_pen = true;
      }
      return;
    }
  }
  if (m_pen) line.LineTo(x1, y1);
}

template <class M>
void TDashLine<M>::Finish() {
  if (m_pen) line.Finish();
  m_pen = false;
  // The next line begins with the same phase and remaining length as the first.
  m_phase = m_startPhase;
  m_left = m_startLeft;
}

template class TDashLine<TNomatrix<long> >;

}  // namespace GTL
