#pragma once
// Geometry values of the UI platform, in points (doubles).
//
// Rect rules, as the platform has them:
// - the null rect has an infinite origin and no size; it is what an
//   intersection of rects that do not overlap answers;
// - a rect is empty when it is null or has no width or no height;
// - functions read a rect standardised (a negative width or height moves the
//   origin to the smaller edge);
// - a rect contains a point on its minimum edges and not on its maximum ones;
// - the union ignores null rects (empty ones still count);
// - integral rounds outwards to whole points.
//
// Ownership: plain values, copied.

#include <cmath>
#include <limits>
#include <vector>

namespace platform::ui {

struct point {
  double x = 0;
  double y = 0;
  friend bool operator==(const point&, const point&) = default;
};

struct size {
  double width = 0;
  double height = 0;
  friend bool operator==(const size&, const size&) = default;
};

struct edge_insets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  friend bool operator==(const edge_insets&, const edge_insets&) = default;
};

struct rect {
  point origin;
  size extent;  // width and height

  constexpr rect() = default;
  constexpr rect(double x, double y, double w, double h) : origin{x, y}, extent{w, h} {}
  constexpr rect(point o, size s) : origin(o), extent(s) {}

  static rect null();

  double x() const { return origin.x; }
  double y() const { return origin.y; }
  double width() const { return extent.width; }
  double height() const { return extent.height; }
  // Edges of the standardised rect.
  double min_x() const;
  double min_y() const;
  double max_x() const;
  double max_y() const;
  double mid_x() const { return (min_x() + max_x()) / 2; }
  double mid_y() const { return (min_y() + max_y()) / 2; }
  point center() const { return {mid_x(), mid_y()}; }

  bool is_null() const;
  bool is_empty() const;
  bool is_finite() const;
  rect standardized() const;
  rect integral() const;
  rect offset(double dx, double dy) const;
  // Grows (negative) or shrinks (positive) every side; null when nothing is
  // left.
  rect inset(double dx, double dy) const;
  rect inset(const edge_insets& e) const;
  bool contains(point p) const;
  bool contains(const rect& r) const;
  bool intersects(const rect& r) const;
  rect intersection(const rect& r) const;
  rect united(const rect& r) const;

  friend bool operator==(const rect&, const rect&) = default;
};

inline bool finite(double v) { return std::isfinite(v); }
inline bool finite(point p) { return std::isfinite(p.x) && std::isfinite(p.y); }
inline bool finite(size s) { return std::isfinite(s.width) && std::isfinite(s.height); }

// A 2-D affine transform: x' = a x + c y + tx, y' = b x + d y + ty.
struct affine {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static affine identity() { return {}; }
  static affine translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static affine scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static affine rotation(double radians);

  bool is_identity() const { return *this == affine{}; }
  bool is_finite() const;
  // This transform, then `next`.
  affine concat(const affine& next) const;
  affine translated(double x, double y) const { return translation(x, y).concat(*this); }
  affine scaled(double sx, double sy) const { return scaling(sx, sy).concat(*this); }
  affine rotated(double radians) const { return rotation(radians).concat(*this); }
  // The inverse; the transform itself when it cannot be inverted.
  affine inverted() const;
  point apply(point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  size apply(size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
  // The smallest rect holding the transformed corners.
  rect apply(const rect& r) const;

  friend bool operator==(const affine&, const affine&) = default;
};

// A 3-D transform for layers, row vectors as the platform keeps them:
// [x y z 1] * m. m34 = -1/d gives a perspective of eye distance d.
struct transform3d {
  double m11 = 1, m12 = 0, m13 = 0, m14 = 0;
  double m21 = 0, m22 = 1, m23 = 0, m24 = 0;
  double m31 = 0, m32 = 0, m33 = 1, m34 = 0;
  double m41 = 0, m42 = 0, m43 = 0, m44 = 1;

  static transform3d identity() { return {}; }
  static transform3d translation(double x, double y, double z);
  static transform3d scaling(double sx, double sy, double sz);
  // Rotation by `radians` about the axis (x, y, z); identity for a zero axis.
  static transform3d rotation(double radians, double x, double y, double z);
  static transform3d from_affine(const affine& t);

  bool is_identity() const { return *this == transform3d{}; }
  bool is_finite() const;
  bool is_affine() const;
  // This transform, then `next`.
  transform3d concat(const transform3d& next) const;
  // The plane part that acts on x and y (z dropped; the perspective row
  // taken into account at z = 0 by the caller through project()).
  affine to_affine() const { return {m11, m12, m21, m22, m41, m42}; }
  // The point (x, y, 0) transformed and divided by w; nothing when w <= 0.
  bool project(point p, point* out) const;

  friend bool operator==(const transform3d&, const transform3d&) = default;
};

// A path of lines and curves (the subset the system draws and hit tests).
class path {
 public:
  enum class op { move, line, curve, close };
  struct element {
    op kind;
    point p[3];
  };

  void move_to(point p);
  void line_to(point p);
  void curve_to(point c1, point c2, point end);
  void close();
  void add_rect(const rect& r);
  void add_rounded_rect(const rect& r, double radius);
  void add_ellipse(const rect& r);
  void add_arc(point center, double radius, double start, double end, bool clockwise);

  bool empty() const { return m_elements.empty(); }
  const std::vector<element>& elements() const { return m_elements; }
  // The box of every point (control points included); null for no points.
  rect bounds() const;
  // Whether `p` lies inside under the non-zero winding rule; curves are
  // flattened, every sub-path is closed.
  bool contains(point p) const;
  path transformed(const affine& t) const;
  bool is_finite() const;

 private:
  std::vector<element> m_elements;
};

}  // namespace platform::ui
