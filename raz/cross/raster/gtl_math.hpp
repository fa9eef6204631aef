#pragma once
// Integer geometry and trigonometry of the raster library. Angles are in
// units of 1/131072 of a turn (0x20000 = 2 pi, 0x8000 = pi / 2), measured
// from +x towards +y; cosine and sine are scaled by 32768.

namespace GTL {

inline constexpr long kFullTurn = 0x20000;

// Cosine and sine of an angle (any value; taken modulo a full turn), x 32768.
int intcos(long angle);
int intsin(long angle);
// The angle of the vector (x, y), in [0, 0x20000).
long arctan(long x, long y);
// arccos(v / 32768) for 0 < v < 32768; 0x8000 for v <= 0, 0 for v > 32767.
long arccos(long v);

// The angle step of chords that keep within 2r / (r + 2) of an arc of radius
// r: 2 x arccos(r / (r + 2)). Never below 1, so an arc always ends; 0 for
// r <= 0 (nothing to draw).
long ArcStep(long r);

// Integer helpers on coordinates of type T with products of type W.
template <class T, class W>
struct IGFC {
  static T Abs(T v) { return v < 0 ? -v : v; }

  // Approximate length of (dx, dy) by piecewise shifts, within about 1.5 %.
  static T IntegerLength(T dx, T dy) {
    T a = Abs(dx), m = Abs(dy);
    if (m > a) {
      T t = a;
      a = m;
      m = t;
    }
    if (4 * m < a) return a - (a >> 8) + (m >> 3);
    if (2 * m < a) return a - (a >> 4) + (m >> 1) - (m >> 3) - (m >> 6) - (m >> 8);
    if (4 * m < 3 * a) return a - (a >> 3) - (a >> 5) + (a >> 8) + (m >> 1) + (m >> 5);
    return a - (a >> 2) + (a >> 7) + (m >> 1) + (m >> 3) + (m >> 5);
  }

  // The two offset lines of the segment seg = (x0, y0, x1, y1) at distance
  // hw: side 1 on the +y side of a segment running towards +x, side 2 on the
  // other. Returns 0 without output for a zero length.
  static int LineTranslate(const T seg[4], T side1[4], T side2[4], T hw) {
    const T dx = seg[2] - seg[0], dy = seg[3] - seg[1];
    const T len = IntegerLength(dx, dy);
    if (len <= 0) return 0;
    const T f = static_cast<T>(static_cast<W>(dy) * hw / len);
    const T g = static_cast<T>(static_cast<W>(dx) * hw / len);
    side1[0] = seg[0] - f;
    side1[1] = seg[1] + g;
    side1[2] = seg[2] - f;
    side1[3] = seg[3] + g;
    side2[0] = seg[0] + f;
    side2[1] = seg[1] - g;
    side2[2] = seg[2] + f;
    side2[3] = seg[3] - g;
    return 1;
  }

  // The crossing of segments s and t when it lies on both (ends included):
  // 0 with the point in out, -1 when they are parallel or do not cross.
  static int LineIntersect(const T s[4], const T t[4], T out[2]) {
    const W ax = static_cast<W>(s[2]) - s[0], ay = static_cast<W>(s[3]) - s[1];
    const W bx = static_cast<W>(t[2]) - t[0], by = static_cast<W>(t[3]) - t[1];
    const W den = ax * by - ay * bx;
    if (den == 0) return -1;
    const W cx = static_cast<W>(t[0]) - s[0], cy = static_cast<W>(t[1]) - s[1];
    W numS = cx * by - cy * bx;  // position on s, times den
    W numT = cx * ay - cy * ax;  // position on t, times den
    W d = den;
    if (d < 0) {
      d = -d;
      numS = -numS;
      numT = -numT;
    }
    if (numS < 0 || numS > d || numT < 0 || numT > d) return -1;
    // numS <= d, so the quotient's size is that of the segment: the product
    // is formed in 128 bits.
    out[0] = static_cast<T>(s[0] + static_cast<W>(static_cast<__int128>(ax) * numS / d));
    out[1] = static_cast<T>(s[1] + static_cast<W>(static_cast<__int128>(ay) * numS / d));
    return 0;
  }
};

using Geo = IGFC<long, long long>;

}  // namespace GTL
