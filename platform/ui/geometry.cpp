/*
 * Computes with rectangles, 2D and 3D transforms and vector paths. Rect operations read their
 * input through min and max, so negative sizes work, and they use the null rect (an infinite
 * origin) as the answer for "nothing", which later operations pass on or skip. Transforms act on
 * row vectors: a.concat(b) applies a first, then b. A path is a list of elements that the larger
 * shapes build from moves, lines and curves, and bounds(), transformed() and contains() walk that
 * list.
 */
#include "platform/ui/geometry.hpp"

#include <algorithm>

namespace platform::ui {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

rect rect::null() { return rect(kInf, kInf, 0, 0); }

// A negative width reaches left from the origin: origin 10 with width -4 spans 6 to 10.
double rect::min_x() const { return extent.width < 0 ? origin.x + extent.width : origin.x; }
double rect::min_y() const { return extent.height < 0 ? origin.y + extent.height : origin.y; }
double rect::max_x() const { return extent.width < 0 ? origin.x : origin.x + extent.width; }
double rect::max_y() const { return extent.height < 0 ? origin.y : origin.y + extent.height; }

bool rect::is_null() const { return std::isinf(origin.x) || std::isinf(origin.y); }
// A negative size is not empty; only a size of exactly zero or a null rect is.
bool rect::is_empty() const { return is_null() || extent.width == 0 || extent.height == 0; }
bool rect::is_finite() const { return finite(origin) && finite(extent); }

rect rect::standardized() const {
  if (is_null()) return null();
  return rect(min_x(), min_y(), std::abs(extent.width), std::abs(extent.height));
}

// Rounds outwards, so the result covers the whole rect: 1.2 to 3.7 becomes 1 to 4.
rect rect::integral() const {
  if (is_null()) return null();
  const double x0 = std::floor(min_x()), y0 = std::floor(min_y());
  return rect(x0, y0, std::ceil(max_x()) - x0, std::ceil(max_y()) - y0);
}

rect rect::offset(double dx, double dy) const {
  if (is_null()) return null();
  const rect s = standardized();
  return rect(s.origin.x + dx, s.origin.y + dy, s.extent.width, s.extent.height);
}

rect rect::inset(double dx, double dy) const { return inset(edge_insets{dy, dx, dy, dx}); }

// Negative insets grow the rect. Insets that use up the size exactly leave an empty rect in place,
// larger ones give null: at width 10, left 4 and right 6 leave width 0, while left 4 and right 7
// give null.
rect rect::inset(const edge_insets& e) const {
  if (is_null()) return null();
  const rect s = standardized();
  const double w = s.extent.width - e.left - e.right;
  const double h = s.extent.height - e.top - e.bottom;
  // Written as a negation so that a NaN size ends up null too.
  if (!(w >= 0) || !(h >= 0)) return null();
  return rect(s.origin.x + e.left, s.origin.y + e.top, w, h);
}

// The left and top edges are inside, the right and bottom ones are not, so a point on the edge
// between two neighbours belongs to one of them. An empty rect contains no point.
bool rect::contains(point p) const {
  if (is_null()) return false;
  return p.x >= min_x() && p.x < max_x() && p.y >= min_y() && p.y < max_y();
}

// Here all four edges count as inside, so a rect contains itself.
bool rect::contains(const rect& r) const {
  if (is_null() || r.is_null()) return false;
  return r.min_x() >= min_x() && r.max_x() <= max_x() && r.min_y() >= min_y() && r.max_y() <= max_y();
}

rect rect::intersection(const rect& r) const {
  if (is_null() || r.is_null()) return null();
  const double x0 = std::max(min_x(), r.min_x()), x1 = std::min(max_x(), r.max_x());
  const double y0 = std::max(min_y(), r.min_y()), y1 = std::min(max_y(), r.max_y());
  // Rects that only touch share an edge, not an area.
  if (!(x0 < x1) || !(y0 < y1)) return null();
  return rect(x0, y0, x1 - x0, y1 - y0);
}

bool rect::intersects(const rect& r) const { return !intersection(r).is_null(); }

// Null adds nothing to a union, but an empty rect still stretches it to its position;
// path::bounds() relies on both.
rect rect::united(const rect& r) const {
  if (is_null()) return r.standardized();
  if (r.is_null()) return standardized();
  const double x0 = std::min(min_x(), r.min_x()), y0 = std::min(min_y(), r.min_y());
  return rect(x0, y0, std::max(max_x(), r.max_x()) - x0, std::max(max_y(), r.max_y()) - y0);
}

// ---- affine ----

affine affine::rotation(double radians) {
  // Takes (1, 0) to (cos, sin), so with y down a positive angle turns clockwise on screen.
  const double c = std::cos(radians), s = std::sin(radians);
  return {c, s, -s, c, 0, 0};
}

bool affine::is_finite() const {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(tx) &&
         std::isfinite(ty);
}

affine affine::concat(const affine& n) const {
  return {a * n.a + b * n.c,          a * n.b + b * n.d,          c * n.a + d * n.c,
          c * n.b + d * n.d,          tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
}

// A matrix that cannot be inverted comes back unchanged, so the result is an inverse only if the
// determinant is finite and not zero. Scaling by 2 with tx 10 has determinant 4 and gives scaling
// by 0.5 with tx -5: 3 goes to 16 and back to 3.
affine affine::inverted() const {
  const double det = a * d - b * c;
  if (det == 0 || !std::isfinite(det)) return *this;
  return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
}

// Gives the upright box around the four moved corners, which is larger than the shape itself after
// a rotation: a unit square turned by 45 degrees gets a box about 1.41 wide.
rect affine::apply(const rect& r) const {
  if (r.is_null()) return rect::null();
  const point p[4] = {apply(point{r.min_x(), r.min_y()}), apply(point{r.max_x(), r.min_y()}),
                      apply(point{r.min_x(), r.max_y()}), apply(point{r.max_x(), r.max_y()})};
  double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (const point& q : p) {
    x0 = std::min(x0, q.x);
    x1 = std::max(x1, q.x);
    y0 = std::min(y0, q.y);
    y1 = std::max(y1, q.y);
  }
  return rect(x0, y0, x1 - x0, y1 - y0);
}

// ---- transform3d ----

transform3d transform3d::translation(double x, double y, double z) {
  transform3d t;
  t.m41 = x;
  t.m42 = y;
  t.m43 = z;
  return t;
}

transform3d transform3d::scaling(double sx, double sy, double sz) {
  transform3d t;
  t.m11 = sx;
  t.m22 = sy;
  t.m33 = sz;
  return t;
}

// The axis may have any length, as it is normalised first; a zero or non-finite one gives a
// default transform. About (0, 0, 5) the upper left 2 by 2 entries are those of
// affine::rotation().
transform3d transform3d::rotation(double radians, double x, double y, double z) {
  const double len = std::sqrt(x * x + y * y + z * z);
  if (!(len > 0) || !std::isfinite(len)) return {};
  x /= len;
  y /= len;
  z /= len;
  const double c = std::cos(radians), s = std::sin(radians), k = 1 - c;
  transform3d t;
  t.m11 = c + k * x * x;
  t.m12 = k * x * y + s * z;
  t.m13 = k * x * z - s * y;
  t.m21 = k * x * y - s * z;
  t.m22 = c + k * y * y;
  t.m23 = k * y * z + s * x;
  t.m31 = k * x * z + s * y;
  t.m32 = k * y * z - s * x;
  t.m33 = c + k * z * z;
  return t;
}

transform3d transform3d::from_affine(const affine& a) {
  transform3d t;
  t.m11 = a.a;
  t.m12 = a.b;
  t.m21 = a.c;
  t.m22 = a.d;
  t.m41 = a.tx;
  t.m42 = a.ty;
  return t;
}

bool transform3d::is_finite() const {
  // Reads the matrix as 16 doubles in a row from m11, as concat() does, so the members have to
  // stay contiguous and in row order.
  const double* v = &m11;
  for (int i = 0; i < 16; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// The comparisons are exact, and z counts too: a scaling with sz other than 1 or a shift in z is
// not affine.
bool transform3d::is_affine() const {
  return m13 == 0 && m14 == 0 && m23 == 0 && m24 == 0 && m31 == 0 && m32 == 0 && m33 == 1 && m34 == 0 &&
         m43 == 0 && m44 == 1;
}

transform3d transform3d::concat(const transform3d& n) const {
  const double* a = &m11;
  const double* b = &n.m11;
  transform3d r;
  double* o = &r.m11;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[i * 4 + k] * b[k * 4 + j];
      o[i * 4 + j] = sum;
    }
  return r;
}

// Projects a point of the plane z = 0. Where w is zero, negative or NaN the point has no image,
// and `out` is left as it was. With m24 = -0.002 and m44 = 1, y = 250 gives w = 0.5 and doubles
// the coordinates, and y = 500 gives w = 0 and fails.
bool transform3d::project(point p, point* out) const {
  const double w = p.x * m14 + p.y * m24 + m44;
  if (!(w > 0)) return false;
  *out = {(p.x * m11 + p.y * m21 + m41) / w, (p.x * m12 + p.y * m22 + m42) / w};
  return true;
}

// ---- path ----

void path::move_to(point p) { m_elements.push_back({op::move, {p, {}, {}}}); }

void path::line_to(point p) {
  if (m_elements.empty()) return move_to(p);
  m_elements.push_back({op::line, {p, {}, {}}});
}

void path::curve_to(point c1, point c2, point end) {
  // A curve needs a current point; on an empty path its first control point serves as one.
  if (m_elements.empty()) move_to(c1);
  m_elements.push_back({op::curve, {c1, c2, end}});
}

void path::close() {
  if (!m_elements.empty() && m_elements.back().kind != op::close) m_elements.push_back({op::close, {}});
}

void path::add_rect(const rect& r) {
  if (r.is_null()) return;
  move_to({r.min_x(), r.min_y()});
  line_to({r.max_x(), r.min_y()});
  line_to({r.max_x(), r.max_y()});
  line_to({r.min_x(), r.max_y()});
  close();
}

void path::add_arc(point c, double radius, double start, double end, bool clockwise) {
  // Clockwise on screen (y down) is increasing angle.
  double sweep = end - start;
  // Whole turns are added only while the sweep has the wrong sign: clockwise from 270 to 0
  // degrees, -270 becomes 90. Equal angles stay a sweep of 0, so a full circle needs an end one
  // turn past the start.
  if (clockwise) {
    while (sweep < 0) sweep += 2 * M_PI;
  } else {
    while (sweep > 0) sweep -= 2 * M_PI;
  }
  if (!std::isfinite(sweep)) return;
  // One curve spans at most a quarter turn, which keeps it close to the circle; 200 degrees take
  // three. At least one piece keeps the division below valid for a sweep of 0.
  const int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / (M_PI / 2))));
  const double step = sweep / pieces;
  // Handle length as a share of the radius, about 0.5523 for a quarter turn. It takes the sign of
  // the step, which turns the handles round for counterclockwise arcs.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  double a0 = start;
  const point first{c.x + radius * std::cos(a0), c.y + radius * std::sin(a0)};
  // An arc joins an open subpath with a line; add_rounded_rect() gets its straight sides this way.
  if (m_elements.empty() || m_elements.back().kind == op::close)
    move_to(first);
  else
    line_to(first);
  for (int i = 0; i < pieces; ++i) {
    const double a1 = a0 + step;
    const point p0{c.x + radius * std::cos(a0), c.y + radius * std::sin(a0)};
    const point p1{c.x + radius * std::cos(a1), c.y + radius * std::sin(a1)};
    curve_to({p0.x - k * radius * std::sin(a0), p0.y + k * radius * std::cos(a0)},
             {p1.x + k * radius * std::sin(a1), p1.y - k * radius * std::cos(a1)}, p1);
    a0 = a1;
  }
}

void path::add_rounded_rect(const rect& r, double radius) {
  if (r.is_null()) return;
  const rect s = r.standardized();
  // No more than half the shorter side, so that corners never overlap: in a 100 by 30 rect, 20
  // becomes 15. A radius of zero, below zero or NaN gives a plain rect.
  radius = std::min({radius, s.width() / 2, s.height() / 2});
  if (!(radius > 0)) return add_rect(s);
  move_to({s.min_x() + radius, s.min_y()});
  add_arc({s.max_x() - radius, s.min_y() + radius}, radius, -M_PI / 2, 0, true);
  add_arc({s.max_x() - radius, s.max_y() - radius}, radius, 0, M_PI / 2, true);
  add_arc({s.min_x() + radius, s.max_y() - radius}, radius, M_PI / 2, M_PI, true);
  add_arc({s.min_x() + radius, s.min_y() + radius}, radius, M_PI, 3 * M_PI / 2, true);
  close();
}

void path::add_ellipse(const rect& r) {
  if (r.is_null()) return;
  const rect s = r.standardized();
  const double rx = s.width() / 2, ry = s.height() / 2, k = 0.5522847498;
  const point c = s.center();
  move_to({c.x + rx, c.y});
  curve_to({c.x + rx, c.y + k * ry}, {c.x + k * rx, c.y + ry}, {c.x, c.y + ry});
  curve_to({c.x - k * rx, c.y + ry}, {c.x - rx, c.y + k * ry}, {c.x - rx, c.y});
  curve_to({c.x - rx, c.y - k * ry}, {c.x - k * rx, c.y - ry}, {c.x, c.y - ry});
  curve_to({c.x + k * rx, c.y - ry}, {c.x + rx, c.y - k * ry}, {c.x + rx, c.y});
  close();
}

// Boxes the control points, not the curve, so the result can be too large but never cuts the
// curve. From (0, 0) over (0, 10) and (10, 10) to (10, 0) it is 10 high, while the curve reaches
// 7.5. An empty path gives null.
rect path::bounds() const {
  rect out = rect::null();
  for (const element& e : m_elements) {
    const int n = e.kind == op::curve ? 3 : e.kind == op::close ? 0 : 1;
    for (int i = 0; i < n; ++i) out = out.united(rect(e.p[i], {}));
  }
  return out;
}

bool path::is_finite() const {
  for (const element& e : m_elements)
    for (const point& p : e.p)
      if (!finite(p)) return false;
  return true;
}

path path::transformed(const affine& t) const {
  path out = *this;
  for (element& e : out.m_elements)
    for (point& p : e.p) p = t.apply(p);
  return out;
}

bool path::contains(point p) const {
  if (!finite(p)) return false;
  int winding = 0;
  point start{}, cur{};
  bool open = false;
  // Counts the edges that cross a ray from p to the right: down the screen adds one, up takes one
  // away. Each edge includes its upper end but not its lower one, so a corner level with p is not
  // counted twice and level edges never count. For (5, 5) in a 10 by 10 add_rect(), only the right
  // side counts, giving 1.
  auto edge = [&](point a, point b) {
    if (a.y <= p.y) {
      if (b.y > p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) > 0) ++winding;
    } else if (b.y <= p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) < 0) {
      --winding;
    }
  };
  for (const element& e : m_elements) {
    switch (e.kind) {
      case op::move:
        // A subpath left open is closed by a straight edge for the test, here and after the last
        // element.
        if (open) edge(cur, start);
        start = cur = e.p[0];
        open = true;
        break;
      case op::line:
        edge(cur, e.p[0]);
        cur = e.p[0];
        break;
      case op::curve: {
        // Flattened into 16 lines: enough for hit tests of controls.
        point prev = cur;
        for (int i = 1; i <= 16; ++i) {
          const double t = i / 16.0, u = 1 - t;
          const point q{u * u * u * cur.x + 3 * u * u * t * e.p[0].x + 3 * u * t * t * e.p[1].x + t * t * t * e.p[2].x,
                        u * u * u * cur.y + 3 * u * u * t * e.p[0].y + 3 * u * t * t * e.p[1].y + t * t * t * e.p[2].y};
          edge(prev, q);
          prev = q;
        }
        // Moves on only after the loop, since each point of the curve is computed from its start
        // in cur.
        cur = e.p[2];
        break;
      }
      case op::close:
        if (open) edge(cur, start);
        cur = start;
        open = false;
        break;
    }
  }
  if (open) edge(cur, start);
  // Overlapping subpaths that run the same way add up and stay inside; an inner one that runs the
  // other way cancels to 0 and makes a hole.
  return winding != 0;
}

}  // namespace platform::ui
