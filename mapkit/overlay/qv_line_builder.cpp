/*
 * Turns a polyline into coloured, textured triangles in m_drawable, and also computes the inset
 * outline of a polygon. A build checks its input, clears the old result, stores a length and a
 * half-width direction for each segment, reserves space, and then emits one piece per joint, with
 * caps added at the ends of an open line that is not striped. The joint and cap steps read
 * m_directions and m_lengths, so PreCalculation has to run first on cleared lists. Each piece is
 * announced through BeginPiece before its vertices and triangles are added, which keeps it inside
 * one part that 16-bit indices can address.
 */
#include "mapkit/overlay/qv_line_builder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "mapkit/overlay/qv_clipper.hpp"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Neighbouring joints meet at a segment's midpoint, so a miter point at distance d from the corner
// needs a segment longer than 2d; the small excess leaves room for rounding.
constexpr double kShortSegmentRatio = 2.00002;
constexpr double kArrowFactor = 0.8660253959822088;
constexpr double kInnerEdgeRatio = 1.00001;
// The most vertices a joint adds (8 body, a fan of up to 180 plus its
// closing vertex) and a round cap (centre and 181 rim vertices).
constexpr std::uint32_t kJointVertexLimit = 8 + 181;
constexpr std::uint32_t kRoundCapVertices = 182;

// A quarter turn counterclockwise with y pointing up. Applied to a half-width direction it gives
// the offset from the centre line to the left edge; Right gives the opposite one.
QVPoint3 Left(const QVPoint3& h) { return {-h.y, h.x, 0}; }
QVPoint3 Right(const QVPoint3& h) { return {h.y, -h.x, 0}; }
// p moved by an offset in x and y; z stays p's.
QVPoint3 Offset(const QVPoint3& p, const QVPoint3& o) { return {p.x + o.x, p.y + o.y, p.z}; }
QVPoint3 Mid(const QVPoint3& a, const QVPoint3& b) {
  return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
}
float Distance(const QVPoint3& a, const QVPoint3& b) { return (a - b).length(); }

// Texture t held to a finite float: a very thin line has a very large
// texture scale, and t beyond this bound carries no pattern anyway.
constexpr double kMaxTexture = 1.0e30;
float TexT(double t) { return static_cast<float>(std::clamp(t, -kMaxTexture, kMaxTexture)); }
// Also gives a value from 0 up to 1 for negative t: 2.75 and -0.25 both become 0.75.
double Frac(double t) { return t - std::floor(t); }

}  // namespace

QVLineBuilder::QVLineBuilder() = default;

QVLineBuilder::~QVLineBuilder() { Clear(); }

// The build steps only append, so leftovers from an earlier line would shift the segment indices
// that the joint and cap code relies on. m_textureScale is kept; each build sets its own.
void QVLineBuilder::Clear() {
  m_drawable.clear();
  m_directions.clear();
  m_lengths.clear();
}

bool QVLineBuilder::PointsUsable(const QVPointList& points) {
  for (const QVPoint3& p : points) {
    // The comparisons are false for NaN, so NaN is refused too.
    if (!(std::fabs(p.x) <= kMaxCoordinate && std::fabs(p.y) <= kMaxCoordinate && std::fabs(p.z) <= kMaxCoordinate))
      return false;
  }
  return true;
}

// Null is tested before the size and the size before the coordinates, so each test may rely on the
// one before it.
bool QVLineBuilder::LineUsable(const QVPointList* points) {
  if (points == nullptr) {
    std::printf("Initialize error: points is NULL!\n");
    return false;
  }
  if (points->size() < 2) {
    std::printf("Initialize error: points can not be less than 2!\n");
    return false;
  }
  if (!PointsUsable(*points)) {
    std::printf("Initialize error: points are not finite or out of range!\n");
    return false;
  }
  return true;
}

// Returns the absolute index of the next vertex and opens a new part if the current one cannot
// take vertexCount more. The count is an upper bound, and the piece must not exceed it, as its
// triangles are all stored relative to one part. For a part starting at vertex 1000 with 1500
// vertices so far, a joint asking for 189 compares 689 with the limit.
std::uint32_t QVLineBuilder::BeginPiece(std::uint32_t vertexCount) {
  const auto b = static_cast<std::uint32_t>(m_drawable.vertices.size());
  if (m_drawable.parts.empty() || b - m_drawable.parts.back().firstVertex + vertexCount > Drawable::kPartVertexLimit) {
    Drawable::Part part;
    part.firstVertex = b;
    part.firstIndex = static_cast<std::uint32_t>(m_drawable.indices.size());
    m_drawable.parts.push_back(part);
  }
  return b;
}

void QVLineBuilder::AddVertex(const QVPoint3& p, float s, float t, const Vector4<float>& c) {
  m_drawable.vertices.push_back(Vertex{p.x, p.y, p.z, s, t, c.x, c.y, c.z, c.w});
}

// Takes absolute vertex indices and stores them relative to the current part: with firstVertex
// 60000, vertex 60005 is stored as 5. A part must exist, and all three vertices must belong to it,
// or the cast to 16 bits would wrap.
void QVLineBuilder::AddTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  Drawable::Part& part = m_drawable.parts.back();
  const std::uint32_t base = part.firstVertex;
  m_drawable.indices.push_back(static_cast<std::uint16_t>(a - base));
  m_drawable.indices.push_back(static_cast<std::uint16_t>(b - base));
  m_drawable.indices.push_back(static_cast<std::uint16_t>(c - base));
  part.indexCount += 3;
}

// When there are fewer colours than segments the last one carries on: with two colours, segment 5
// takes colour 1. The result refers into the caller's list or to m_defaultColor, so it lives no
// longer than they do.
const Vector4<float>& QVLineBuilder::SegmentColor(const std::vector<Vector4<float>>* colors, std::size_t i) const {
  if (colors == nullptr || colors->empty()) return m_defaultColor;
  return (*colors)[std::min(i, colors->size() - 1)];
}

// Unsigned angle in degrees, 0 to 180; the side of the turn comes from CalculateVectorRotation.
// Vectors shorter than 1e-8 count as having no direction and give 0. The clamp is needed because
// rounding can push the cosine just past 1, where acos yields NaN.
double QVLineBuilder::CalculateVectorAngle(const QVPoint3& a, const QVPoint3& b) {
  const double la = double(a.x) * a.x + double(a.y) * a.y + double(a.z) * a.z;
  const double lb = double(b.x) * b.x + double(b.y) * b.y + double(b.z) * b.z;
  if (la < 1e-16 || lb < 1e-16) return 0;
  const double dot = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
  const double c = std::clamp(dot / std::sqrt(la * lb), -1.0, 1.0);
  return std::acos(c) * 180.0 / kPi;
}

// Sign of the cross product: (1,0) followed by (0,1) gives 1, a left turn. The threshold applies
// to the product itself and not to an angle, so very short vectors count as straight even when
// they do turn.
QVLineTurnDirection QVLineBuilder::CalculateVectorRotation(const QVPoint3& a, const QVPoint3& b) {
  const double c = double(a.x) * b.y - double(a.y) * b.x;
  if (std::fabs(c) < 1e-8) return QVLineTurnStraight;
  return c > 0 ? QVLineTurnLeft : QVLineTurnRight;
}

QVLineTurnDirection QVLineBuilder::CalculateVectorRotationHighResultion(const QVPoint3& a, const QVPoint3& b) {
  const double c = double(a.x) * b.y - double(a.y) * b.x;
  if (c == 0) return QVLineTurnStraight;
  return c > 0 ? QVLineTurnLeft : QVLineTurnRight;
}

// Meeting point of the endless lines ab and cd, which may lie outside both segments; z is taken
// along cd. Parallel or zero-length input returns false and leaves out untouched. For a=(0,1),
// b=(10,1), c=(4,0), d=(4,5), den is -50 and t is 0.2, giving (4,1).
bool QVLineBuilder::CalculateIntersectPoint(const QVPoint3& a, const QVPoint3& b, const QVPoint3& c,
                                            const QVPoint3& d, QVPoint3& out) {
  const QVPoint3 r = b - a, s = d - c, e = a - c;
  const double den = double(r.y) * s.x - double(r.x) * s.y;
  if (den == 0) return false;
  const double t = (double(r.y) * e.x - double(e.y) * r.x) / den;
  out = {QVClampToFloat(c.x + t * s.x), QVClampToFloat(c.y + t * s.y), QVClampToFloat(c.z + t * s.z)};
  return true;
}

// Segment i runs from point i to the next one; a closed line gets one more that leads back to
// point 0. Directions are scaled to half the width: with width 4, a segment from (0,0) to (10,0)
// stores (2,0). A repeated point stores a zero direction and length 0 instead of being left out,
// so segment and point indices stay aligned.
void QVLineBuilder::PreCalculation(const QVPointList& points, float width, bool closed) {
  const std::size_t n = points.size();
  const std::size_t m = closed ? n : n - 1;
  m_directions.reserve(m);
  m_lengths.reserve(m);
  for (std::size_t i = 1; i <= m; ++i) {
    const QVPoint3 v = points[i % n] - points[i - 1];
    const float len = v.length();
    m_lengths.push_back(len);
    m_directions.push_back(len == 0 ? QVPoint3{} : v * (width / 2 / len));
  }
}

// Only reserves memory, so a wrong estimate costs a reallocation and not correctness. An open line
// of four points with round joins and square caps has two joints: 16 + 362 + 8 = 386 vertices and
// 24 + 1086 + 12 = 1122 indices.
void QVLineBuilder::EstimateCapbility(std::size_t n, bool closed, QVLineJoinType join, QVLineCapType cap) {
  if (n < 2) return;
  const std::size_t joints = closed ? n : n - 2;
  std::size_t vertices = joints == 0 ? 4 : 8 * joints;
  std::size_t indices = joints == 0 ? 6 : 12 * joints;
  if (join == QVLineJoinRound) {
    vertices += 181 * joints;
    indices += 543 * joints;
  } else {
    vertices += 2 * joints;
    indices += 6 * joints;
  }
  if (cap == QVLineCapSquare) vertices += 8, indices += 12;
  if (cap == QVLineCapArrow) vertices += 4, indices += 6;
  if (cap == QVLineCapRound) vertices += 362, indices += 1086;
  m_drawable.vertices.reserve(m_drawable.vertices.size() + vertices);
  m_drawable.indices.reserve(m_drawable.indices.size() + indices);
}

// Emits one quad (count 4) or the two quads on either side of a joint (count 8), with corners in
// the order left, right, left, right along the line. The caller must have begun a piece with
// enough room. running carries the texture position from one call to the next.
void QVLineBuilder::AddPolylineMainBody(const QVPoint3* v, int count, const Vector4<float>& colorA,
                                        const Vector4<float>& colorB, float& running) {
  if (count != 4 && count != 8) {
    std::printf("points count error: only 4 or 8 \n");
    return;
  }
  const double sigma = m_textureScale;
  const std::uint32_t b = static_cast<std::uint32_t>(m_drawable.vertices.size());
  const double r = running;
  const double t2 = r + sigma * Distance(v[2], v[0]);
  AddVertex(v[0], 0, TexT(r), colorA);
  AddVertex(v[1], 1, TexT(r), colorA);
  AddVertex(v[2], 0, TexT(t2), colorA);
  AddVertex(v[3], 1, TexT(r + sigma * Distance(v[3], v[1])), colorA);
  AddTriangle(b, b + 1, b + 2);
  AddTriangle(b + 2, b + 1, b + 3);
  if (count == 4) {
    // Only the fraction is carried on, which keeps t small on long lines and lets a pattern that
    // repeats at whole t continue unbroken. With width 2 the scale is 1/8, so a left edge of
    // length 10 starting at 0 ends at 1.25 and passes on 0.25.
    running = static_cast<float>(Frac(TexT(t2)));
    return;
  }
  const double T = TexT(t2);
  const double h = T + sigma * Distance(v[6], v[4]);
  AddVertex(v[4], 0, TexT(T), colorB);
  // The right edge is measured back from the far end, so both edges finish at the same t and the
  // next joint starts level; the difference in their lengths shows at the corner instead.
  AddVertex(v[5], 1, TexT(h - sigma * Distance(v[7], v[5])), colorB);
  AddVertex(v[6], 0, TexT(h), colorB);
  AddVertex(v[7], 1, TexT(h), colorB);
  AddTriangle(b + 4, b + 5, b + 6);
  AddTriangle(b + 6, b + 5, b + 7);
  running = static_cast<float>(Frac(TexT(h)));
}

// Adds three vertices of its own, since the wedge needs texture coordinates that the body's
// corners do not all share. The corner order sets the winding, so callers list them to match the
// body triangles.
void QVLineBuilder::FillSpaceBetweenPolylineMainBody(const QVPoint3* v, const Vector2<float>* tex, int count,
                                                     const Vector4<float>& color) {
  if (count != 3) {
    std::printf("error: only 3 points available for fillSpace. \n");
    return;
  }
  const std::uint32_t b = static_cast<std::uint32_t>(m_drawable.vertices.size());
  for (int i = 0; i < 3; ++i) AddVertex(v[i], tex[i].x, tex[i].y, color);
  AddTriangle(b, b + 1, b + 2);
}

// Bad input returns before Clear, so the previous drawable stays. Two points cannot form a loop
// and are built as an open line.
void QVLineBuilder::Initialize(const QVPointList* points, float width, bool looped, QVLineJoinType join,
                               QVLineCapType cap, const std::vector<Vector4<float>>* colors) {
  if (points == nullptr) {
    std::printf("Initialize error: points is NULL!\n");
    return;
  }
  // Also refuses NaN and infinite widths.
  if (!(width > 0 && width <= kMaxCoordinate)) return;
  if (!LineUsable(points)) return;
  Clear();
  // One unit of t covers four line widths: with width 5, t grows by 1 every 20 units of length.
  m_textureScale = 1 / (4.0 * width);
  const bool closed = looped && points->size() > 2;
  PreCalculation(*points, width, closed);
  EstimateCapbility(points->size(), closed, join, cap);
  ExtrudeLineJoins(*points, width, closed, join, colors);
  if (!closed) ExtrudeLineCaps(*points, width, cap, colors);
}

// Emits one piece per joint, reaching from the middle of the incoming segment to the middle of the
// outgoing one. The outer segments of an open line have no joint at their free end, so they are
// taken whole: with four points, joint 1 covers point 0 to the middle of segment 1 and joint 2 the
// rest.
void QVLineBuilder::ExtrudeLineJoins(const QVPointList& pts, float width, bool closed, QVLineJoinType join,
                                     const std::vector<Vector4<float>>* colors) {
  const std::size_t n = pts.size();
  const std::size_t m = m_directions.size();
  float running = 0;
  if (m == 1) {
    const QVPoint3 h = m_directions[0];
    const QVPoint3 v[4] = {Offset(pts[0], Left(h)), Offset(pts[0], Right(h)), Offset(pts[1], Left(h)),
                           Offset(pts[1], Right(h))};
    BeginPiece(4);
    const Vector4<float>& c = SegmentColor(colors, 0);
    AddPolylineMainBody(v, 4, c, c, running);
    return;
  }
  const float half = width / 2;
  for (std::size_t k = closed ? 0 : 1; k < m; ++k) {
    const std::size_t p = (k + n - 1) % n;
    const QVPoint3 A = pts[p], B = pts[k], C = pts[(k + 1) % n];
    const QVPoint3 hP = m_directions[p], hC = m_directions[k];
    const double LP = m_lengths[p], LC = m_lengths[k];
    const QVPoint3 A1 = (!closed && k == 1) ? A : Mid(A, B);
    const QVPoint3 C1 = (!closed && k == n - 2) ? C : Mid(B, C);
    const Vector4<float>& colorIn = SegmentColor(colors, p);
    const Vector4<float>& colorOut = SegmentColor(colors, k);
    // Reserves for the largest joint, whatever the join type. The body then occupies b to b+7 in
    // the order of v, and the code below addresses its corners by those offsets.
    const std::uint32_t b = BeginPiece(kJointVertexLimit);
    const QVLineTurnDirection turn = CalculateVectorRotation(B - A1, C1 - B);
    QVPoint3 v[8];
    v[0] = Offset(A1, Left(hP));
    v[1] = Offset(A1, Right(hP));
    v[6] = Offset(C1, Left(hC));
    v[7] = Offset(C1, Right(hC));
    if (turn == QVLineTurnStraight) {
      // Going straight on, both quads share the averaged edge and no gap appears. A line that
      // doubles back, or a zero-length segment, gives a product of 0 or less; averaging opposite
      // offsets would shrink the width to nothing there, so each side keeps its own edge.
      if (double(hP.x) * hC.x + double(hP.y) * hC.y > 0) {
        const QVPoint3 a = (hP + hC) * 0.5f;
        v[2] = v[4] = Offset(B, Left(a));
        v[3] = v[5] = Offset(B, Right(a));
      } else {
        v[2] = Offset(B, Left(hP));
        v[3] = Offset(B, Right(hP));
        v[4] = Offset(B, Left(hC));
        v[5] = Offset(B, Right(hC));
      }
      AddPolylineMainBody(v, 8, colorIn, colorOut, running);
      continue;
    }
    // The meeting point of the two left offset lines, in double precision.
    const double ux = double(B.x) - A1.x, uy = double(B.y) - A1.y;
    const double vx = double(B.x) - C1.x, vy = double(B.y) - C1.y;
    const double l1x = double(A1.x) - hP.y, l1y = double(A1.y) + hP.x;
    const double l3x = double(C1.x) - hC.y, l3y = double(C1.y) + hC.x;
    const double den = uy * vx - ux * vy;
    double ix = B.x, iy = B.y, iz = B.z;
    if (den != 0) {
      const double t = (uy * (l1x - l3x) - ux * (l1y - l3y)) / den;
      ix = l3x + t * vx;
      iy = l3y + t * vy;
      iz = C1.z + t * (double(B.z) - C1.z);
    }
    // For width 2 and a corner (0,0), (10,0), (10,10), the left edges are y = 1 and x = 9, so they
    // meet at (9,1) and d is about 1.41. Both segments must then be at least about 2.83 long for
    // the miter form.
    const double d = std::sqrt((ix - B.x) * (ix - B.x) + (iy - B.y) * (iy - B.y) + (iz - B.z) * (iz - B.z));
    // A miter point too far to stand in a float (a nearly straight joint of
    // very long segments) is built as the short-segment joint, which does not
    // use it.
    const bool farMiter = !(d <= kMaxCoordinate);
    // On short segments the miter point would reach past the quads' far ends. The two quads are
    // left overlapping on the inner side instead, and one triangle closes the outer wedge,
    // whichever join was asked for.
    if (farMiter || LP / d < kShortSegmentRatio || LC / d < kShortSegmentRatio) {
      v[2] = Offset(B, Left(hP));
      v[3] = Offset(B, Right(hP));
      v[4] = Offset(B, Left(hC));
      v[5] = Offset(B, Right(hC));
      AddPolylineMainBody(v, 8, colorIn, colorOut, running);
      // These refer into the vertex vector and may dangle once a vertex is added, so the values
      // are copied into tex before the fill is called.
      const Vertex& c2 = m_drawable.vertices[b + 2];
      const Vertex& c3 = m_drawable.vertices[b + 3];
      const Vertex& c4 = m_drawable.vertices[b + 4];
      const Vertex& c5 = m_drawable.vertices[b + 5];
      const Vector2<float> mid{(c2.s + c3.s) / 2, TexT((double(c2.t) + c3.t) / 2)};
      if (turn == QVLineTurnRight) {
        const QVPoint3 f[3] = {v[2], B, v[4]};
        const Vector2<float> tex[3] = {{c2.s, c2.t}, mid, {c4.s, c4.t}};
        FillSpaceBetweenPolylineMainBody(f, tex, 3, colorIn);
      } else {
        const QVPoint3 f[3] = {v[5], B, v[3]};
        const Vector2<float> tex[3] = {{c5.s, c5.t}, mid, {c3.s, c3.t}};
        FillSpaceBetweenPolylineMainBody(f, tex, 3, colorIn);
      }
      continue;
    }
    const QVPoint3 I{static_cast<float>(ix), static_cast<float>(iy), static_cast<float>(iz)};
    // The right edges meet at the left meeting point mirrored through B. In the corner above that
    // is (11,-1), the outer miter point of the left turn.
    const QVPoint3 I2{static_cast<float>(2.0 * B.x - ix), static_cast<float>(2.0 * B.y - iy),
                      static_cast<float>(2.0 * B.z - iz)};
    const bool right = turn == QVLineTurnRight;
    float outerS;
    QVPoint3 miter;
    // The inner side is the right one on a right turn. There both quads end in the shared inner
    // point, while the outer corners stay apart, leaving the gap that the join fills.
    if (right) {
      v[2] = Offset(B, Left(hP));
      v[3] = I2;
      v[4] = Offset(B, Left(hC));
      v[5] = I2;
      outerS = 0;
      miter = I;
    } else {
      v[2] = I;
      v[3] = Offset(B, Right(hP));
      v[4] = I;
      v[5] = Offset(B, Right(hC));
      outerS = 1;
      miter = I2;
    }
    AddPolylineMainBody(v, 8, colorIn, colorOut, running);
    const std::uint32_t innerIn = right ? b + 3 : b + 2;
    const std::uint32_t innerOut = right ? b + 5 : b + 4;
    const std::uint32_t outerOut = right ? b + 4 : b + 5;
    const float t1 = m_drawable.vertices[innerIn].t;
    const float t2 = m_drawable.vertices[innerOut].t;
    // The rim lies on the circle around B, but the triangles fan out from the inner corner, so the
    // fill also covers the area between that corner and B. A turn of 45.5 degrees gives 45 rim
    // vertices at 0 to 44 degrees, then the closing vertex on the outgoing corner, and 45
    // triangles. Below one degree no triangle is added.
    if (join == QVLineJoinRound) {
      const QVPoint3 oIn = right ? Left(hP) : Right(hP);
      const QVPoint3 oOut = right ? Left(hC) : Right(hC);
      const double theta = CalculateVectorAngle(oIn, oOut);
      const int fan = static_cast<int>(std::floor(theta));
      const double start = std::atan2(double(oIn.y), double(oIn.x)) * 180.0 / kPi;
      const double step = right ? -1.0 : 1.0;
      const std::uint32_t first = b + 8;
      // The rim one degree a vertex: the radius turned by one degree each
      // step (a rotation, not a sine and cosine per vertex).
      const double phi0 = start * kPi / 180.0;
      double rx = half * std::cos(phi0), ry = half * std::sin(phi0);
      const double c1 = std::cos(kPi / 180.0), s1 = step * std::sin(kPi / 180.0);
      for (int i = 0; i < fan; ++i) {
        const QVPoint3 at{static_cast<float>(B.x + rx), static_cast<float>(B.y + ry), 0};
        AddVertex(at, outerS, TexT(t1 + (double(t2) - t1) * i / theta), i < theta / 2 ? colorIn : colorOut);
        const double nx = rx * c1 - ry * s1;
        ry = rx * s1 + ry * c1;
        rx = nx;
      }
      // Copied by value, because AddVertex may move the vector's storage. Reusing the corner's
      // exact position leaves no crack between fan and outgoing quad.
      const Vertex closing = m_drawable.vertices[outerOut];
      AddVertex({closing.x, closing.y, closing.z}, outerS, t2, colorOut);
      for (int i = 0; i < fan; ++i) {
        // The two inner vertices share a place but differ in colour and t, so the fan changes from
        // the incoming one to the outgoing one halfway through the turn.
        const std::uint32_t inner = i < theta / 2 ? innerIn : innerOut;
        const std::uint32_t fi = first + static_cast<std::uint32_t>(i);
        // The rim runs clockwise on a right turn, so two corners are swapped to keep the winding
        // of the body triangles.
        if (right)
          AddTriangle(inner, fi + 1, fi);
        else
          AddTriangle(inner, fi, fi + 1);
      }
      continue;
    }
    QVPoint3 J;
    // The limit is compared with the distance d itself, not with a ratio to the width. Past it, or
    // for another join type, J is the middle of the outer gap, and the two triangles form a flat
    // bevel: in the corner above J is (10.5,-0.5) instead of (11,-1).
    if (join == QVLineJoinMiter && d <= m_miterLimit) {
      J = miter;
    } else {
      const QVPoint3 a = right ? v[2] : v[3];
      const QVPoint3 c = right ? v[4] : v[5];
      J = {(a.x + c.x) / 2, (a.y + c.y) / 2, B.z};
    }
    const float mid = TexT((double(t1) + t2) / 2);
    // J is added twice so that each half of the join keeps the colour of its own segment.
    AddVertex(J, outerS, mid, colorIn);
    AddVertex(J, outerS, mid, colorOut);
    AddTriangle(b + 2, b + 3, b + 8);
    AddTriangle(b + 5, b + 4, b + 9);
  }
}

// Meant for open lines, after PreCalculation. The first cap takes the colour of segment 0 and the
// last that of segment n - 2. Both searches stop at a valid segment index even if every length is
// 0.
void QVLineBuilder::ExtrudeLineCaps(const QVPointList& pts, float width, QVLineCapType cap,
                                    const std::vector<Vector4<float>>* colors) {
  const std::size_t n = pts.size();
  const Vector4<float> startColor = SegmentColor(colors, 0);
  const Vector4<float> endColor = SegmentColor(colors, n - 2);
  // Each cap follows the nearest segment of non-zero length at its end: the
  // kit's thinning repeats the first point of a short line, and a cap on
  // that repeat would have no direction. A line whose points all coincide
  // has no such segment (first == n - 1, last == 0).
  std::size_t first = 0;
  while (first + 1 < n - 1 && m_lengths[first] == 0) ++first;
  std::size_t last = n - 2;
  while (last > 0 && m_lengths[last] == 0) --last;
  switch (cap) {
    case QVLineCapRound:
      CalculateRoundCap(width, pts[0], Offset(pts[0], Left(m_directions[first])), QVLineTurnLeft, startColor);
      CalculateRoundCap(width, pts[n - 1], Offset(pts[n - 1], Left(m_directions[last])), QVLineTurnRight, endColor);
      break;
    case QVLineCapArrow:
      // The head sits on the last point only; the start of the line gets none. Passing pts[last]
      // gives it a direction even when the final point is repeated.
      CalculateArrowCap(width, pts[last], pts[n - 1], endColor);
      break;
    case QVLineCapSquare:
      CalculateSquareCap(width, pts[0], pts[first + 1], true, startColor);
      CalculateSquareCap(width, pts[last], pts[n - 1], false, endColor);
      break;
    default:
      break;
  }
}

// Extends the line by half its width beyond the end: with width 4 and an end at (10,0) heading
// right, the corners are (10,2), (10,-2), (12,2) and (12,-2). The texture runs from 0 to 1 across
// the cap and does not continue the line's t.
void QVLineBuilder::CalculateSquareCap(float width, const QVPoint3& a, const QVPoint3& b, bool start,
                                       const Vector4<float>& color) {
  const float len = (b - a).length();
  // A line of zero length has no direction: no cap rather than corners
  // that are not numbers.
  if (!(len > 0)) return;
  const QVPoint3 h = (b - a) * (width / 2 / len);
  QVPoint3 v[4];
  if (start) {
    const QVPoint3 back = a - h;
    v[0] = Offset(back, Left(h));
    v[1] = Offset(back, Right(h));
    v[2] = Offset(a, Left(h));
    v[3] = Offset(a, Right(h));
  } else {
    const QVPoint3 ahead = b + h;
    v[0] = Offset(b, Left(h));
    v[1] = Offset(b, Right(h));
    v[2] = Offset(ahead, Left(h));
    v[3] = Offset(ahead, Right(h));
  }
  const std::uint32_t base = BeginPiece(4);
  AddVertex(v[0], 0, 0, color);
  AddVertex(v[1], 1, 0, color);
  AddVertex(v[2], 0, 1, color);
  AddVertex(v[3], 1, 1, color);
  AddTriangle(base, base + 1, base + 2);
  AddTriangle(base + 2, base + 1, base + 3);
}

// A half disc from side around to the opposite edge: the centre, 181 rim vertices one degree
// apart, and 180 triangles.
void QVLineBuilder::CalculateRoundCap(float width, const QVPoint3& centre, const QVPoint3& side,
                                      QVLineTurnDirection direction, const Vector4<float>& color) {
  const double r = width / 2.0;
  const std::uint32_t base = BeginPiece(kRoundCapVertices);
  AddVertex(centre, 0.5f, 0.5f, color);
  const double start = std::atan2(double(side.y) - centre.y, double(side.x) - centre.x) * 180.0 / kPi;
  const double phi0 = start * kPi / 180.0;
  double rx = r * std::cos(phi0), ry = r * std::sin(phi0);
  // The numeric value of direction multiplies the sine, so it decides which way the rim is swept.
  // The index order chosen further down depends on the same value; the two must change together.
  const double c1 = std::cos(kPi / 180.0), s1 = -double(direction) * std::sin(kPi / 180.0);
  for (int i = 0; i <= 180; ++i) {
    const QVPoint3 at{static_cast<float>(centre.x + rx), static_cast<float>(centre.y + ry), 0};
    AddVertex(at, 0, 0, color);
    const double nx = rx * c1 - ry * s1;
    ry = rx * s1 + ry * c1;
    rx = nx;
  }
  for (std::uint32_t i = 0; i < 180; ++i) {
    if (direction == QVLineTurnLeft)
      AddTriangle(base, base + 1 + i, base + 2 + i);
    else
      AddTriangle(base, base + 2 + i, base + 1 + i);
  }
}

// The head starts at the line's end b, reaches one full width to either side and has its tip 2 *
// width * kArrowFactor ahead. With width 10 the corners are 10 away from b and the tip about
// 17.32.
void QVLineBuilder::CalculateArrowCap(float width, const QVPoint3& a, const QVPoint3& b, const Vector4<float>& color) {
  const float len = (b - a).length();
  if (!(len > 0)) return;  // no direction: no head
  const QVPoint3 u = (b - a) * (1 / len);
  const float L = static_cast<float>(2.0 * width * kArrowFactor);
  const std::uint32_t base = BeginPiece(4);
  AddVertex(Offset(b, Left(u) * width), 0, 0, color);
  AddVertex(b, 0.5f, 0.5f, color);
  AddVertex(b + u * L, 0, 1, color);
  AddVertex(Offset(b, Right(u) * width), 0, 0, color);
  AddTriangle(base, base + 1, base + 2);
  AddTriangle(base + 2, base + 1, base + 3);
}

// Here one unit of t covers a single line width. The old drawable is cleared before the points are
// checked, so unusable points leave it empty, while a refused width leaves it as it was.
void QVLineBuilder::InitializeStriped(const QVPointList* points, float width, bool looped) {
  if (!(width > 0 && width <= kMaxCoordinate)) return;
  Clear();
  m_textureScale = 1.0 / width;
  if (!LineUsable(points)) return;
  const bool closed = looped && points->size() > 2;
  PreCalculation(*points, width, closed);
  EstimateCapbility(points->size(), closed, QVLineJoinBevel, QVLineCapButt);
  ExtrudeStriped(*points, closed);
}

// Unlike the plain line, t grows along the whole length without wrapping, and both edges get the
// same t at each cross-section.
void QVLineBuilder::ExtrudeStriped(const QVPointList& pts, bool closed) {
  const std::size_t n = pts.size();
  const std::size_t m = m_directions.size();
  const double sigma = m_textureScale;
  const Vector4<float> white{1, 1, 1, 1};
  if (m == 1) {
    const QVPoint3 h = m_directions[0];
    // Rounded to whole repeats so that the pattern is not cut at the end: length 24 at width 10
    // gives 2.4 and is drawn with 2.
    const float T = TexT(std::round(m_lengths[0] * sigma));
    const std::uint32_t b = BeginPiece(4);
    AddVertex(Offset(pts[0], Left(h)), 0, 0, white);
    AddVertex(Offset(pts[0], Right(h)), 1, 0, white);
    AddVertex(Offset(pts[1], Left(h)), 0, T, white);
    AddVertex(Offset(pts[1], Right(h)), 1, T, white);
    AddTriangle(b, b + 1, b + 2);
    AddTriangle(b + 2, b + 1, b + 3);
    return;
  }
  double total = 0;
  for (float l : m_lengths) total += l;
  // The end of the line is held to this whole number. Open segments of 10 and 15 at width 10 give
  // a total of 2.5, so t runs 0, 1, 2 and the last repeat is stretched slightly. On a closed line
  // the whole number lets the end meet the start at t 0.
  const double tMax = std::floor(sigma * total);
  double E = 0;
  for (std::size_t k = closed ? 0 : 1; k < m; ++k) {
    const std::size_t p = (k + n - 1) % n;
    const QVPoint3 A = pts[p], B = pts[k], C = pts[(k + 1) % n];
    const QVPoint3 hP = m_directions[p], hC = m_directions[k];
    const bool wholeIn = !closed && k == 1;
    const bool wholeOut = !closed && k == n - 2;
    const QVPoint3 A1 = wholeIn ? A : Mid(A, B);
    const QVPoint3 C1 = wholeOut ? C : Mid(B, C);
    const double lP = wholeIn ? m_lengths[p] : m_lengths[p] / 2.0;
    const double lC = wholeOut ? m_lengths[k] : m_lengths[k] / 2.0;
    const double tB = E + sigma * lP;
    const double tC = std::min(tMax, tB + sigma * lC);
    // Eight body corners plus, where the line bends, the centre vertex b + 8 of the wedge.
    const std::uint32_t b = BeginPiece(9);
    AddVertex(Offset(A1, Left(hP)), 0, TexT(E), white);
    AddVertex(Offset(A1, Right(hP)), 1, TexT(E), white);
    AddVertex(Offset(B, Left(hP)), 0, TexT(tB), white);
    AddVertex(Offset(B, Right(hP)), 1, TexT(tB), white);
    AddVertex(Offset(B, Left(hC)), 0, TexT(tB), white);
    AddVertex(Offset(B, Right(hC)), 1, TexT(tB), white);
    AddVertex(Offset(C1, Left(hC)), 0, TexT(tC), white);
    AddVertex(Offset(C1, Right(hC)), 1, TexT(tC), white);
    AddTriangle(b, b + 1, b + 2);
    AddTriangle(b + 2, b + 1, b + 3);
    AddTriangle(b + 4, b + 5, b + 6);
    AddTriangle(b + 6, b + 5, b + 7);
    const double c = (double(B.x) - A1.x) * (double(C1.y) - B.y) - (double(B.y) - A1.y) * (double(C1.x) - B.x);
    if (c != 0) {
      AddVertex(B, 0.5f, TexT(tB), white);
      // A positive product is a left turn, whose gap opens on the right edge between b + 3 and b +
      // 5; otherwise it lies on the left between b + 2 and b + 4.
      if (c > 0)
        AddTriangle(b + 5, b + 8, b + 3);
      else
        AddTriangle(b + 2, b + 8, b + 4);
    }
    E = tC;
  }
}

bool QVLineBuilder::isPointInPolygon(const QVPointList& pts, const QVPoint3& p) {
  // The clippers' even-odd test with bounds that hold every point.
  const float inf = std::numeric_limits<float>::infinity();
  return QVClipper::polygonContainsPointWithBounds(pts.data(), pts.size(), p, -inf, inf, -inf, inf);
}

// Appends the region's outline, moved inwards by half the width, to out, and keeps what out
// already holds. Returns 0 on success, 1 for fewer than three points, 2 for a width that is not
// positive, and 3 for unusable input or when no point was produced. It shares the builder's lists,
// so a drawable built earlier is lost.
int QVLineBuilder::getInnerEdge(const QVPointList& region, float width, QVPointList& out) {
  if (!(width > 0)) return 2;
  if (region.size() < 3) return 1;
  if (!(width <= kMaxCoordinate) || !PointsUsable(region)) return 3;
  Clear();
  PreCalculation(region, width, true);
  const std::size_t n = region.size();
  const std::size_t before = out.size();
  int inside = -1;  // not yet known
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t in = (i + n - 1) % n;
    // A point equal to its predecessor adds nothing, so out may gain fewer points than the region
    // has.
    if (m_lengths[in] == 0) continue;
    const QVPoint3 P = region[i];
    const QVPoint3 hIn = m_directions[in], hOut = m_directions[i];
    QVPoint3 q;
    if (!CalculateIntersectPoint(Offset(region[in], Left(hIn)), Offset(P, Left(hIn)), Offset(P, Left(hOut)),
                                 Offset(region[(i + 1) % n], Left(hOut)), q))
      q = Offset(P, Left(hIn));
    // Tested once, for the first corner used, since the left side is inside for the whole outline
    // or outside for it. For the square (0,0), (10,0), (10,10), (0,10) and width 2, q is (1,1),
    // which is inside; with the order reversed q is (-1,-1), and mirroring through the corner
    // gives (1,1) again.
    if (inside < 0) inside = isPointInPolygon(region, q) ? 1 : 0;
    const float reach = Distance(P, q);
    // At a sharp corner the meeting point can lie further away than an edge is long. The corner is
    // then moved by half the width off the shorter edge, or off the outgoing one if both are
    // equal.
    if (m_lengths[in] < kInnerEdgeRatio * reach || m_lengths[i] < kInnerEdgeRatio * reach) {
      const QVPoint3 o = m_lengths[i] > m_lengths[in] ? Left(hIn) : Left(hOut);
      q = inside ? Offset(P, o) : Offset(P, o * -1.0f);
    } else if (!inside) {
      q = {2 * P.x - q.x, 2 * P.y - q.y, 2 * P.z - q.z};
    }
    out.push_back(q);
  }
  return out.size() == before ? 3 : 0;
}
