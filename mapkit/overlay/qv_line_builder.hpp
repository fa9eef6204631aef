#pragma once
// The line builder: turns a polyline of float points into a triangle mesh
// that draws it with a given width: the body of every segment, the joins
// between segments (bevel, miter, round) and, for open lines, the caps
// (square, arrow, round). Every vertex carries a texture coordinate (s from 0
// on the left edge to 1 on the right edge, t growing with the distance
// along the line) and a colour.
//
// Left is the side reached by turning the direction counter-clockwise in a
// frame whose y axis points up; for a half-width direction h the left offset
// is (-h.y, h.x) and the right offset (h.y, -h.x).
//
// Input the mesh cannot be built from is refused with a printed message and
// leaves the previous mesh as it was: no points, fewer than 2 points, points
// that are not finite or lie beyond kMaxCoordinate (their squares and
// products would overflow the float arithmetic). A width that is not a
// positive finite number draws nothing. A mesh larger than 16-bit indices
// reach is split into parts at joint and cap boundaries (see Drawable).
//
// One builder is reused for every line; its arrays keep their capacity.
// Not thread safe.
//
// Ownership: builds meshes the caller owns; nothing is held.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mapkit/overlay/qv_geometry_types.hpp"

class QVLineBuilder {
 public:
  // The largest coordinate magnitude the builder accepts.
  static constexpr float kMaxCoordinate = 1.0e12f;

  QVLineBuilder();
  virtual ~QVLineBuilder();
  QVLineBuilder(const QVLineBuilder&) = delete;
  QVLineBuilder& operator=(const QVLineBuilder&) = delete;

  void Clear();
  const Drawable& GetTriangleDrawable() const { return m_drawable; }

  // Builds the mesh. `colors`, when not null, holds one colour per segment
  // (the last one serves the segments beyond it).
  void Initialize(const QVPointList* points, float width, bool looped, QVLineJoinType join, QVLineCapType cap,
                  const std::vector<Vector4<float>>* colors);
  // The textured variant: one texture period per line width, simple joints,
  // no caps, white vertices.
  void InitializeStriped(const QVPointList* points, float width, bool looped);

  // The inner edge of a closed region: 0 done, 1 fewer than 3 points, 2 the
  // width is not positive, 3 nothing appended.
  int getInnerEdge(const QVPointList& region, float width, QVPointList& out);
  static bool isPointInPolygon(const QVPointList& points, const QVPoint3& p);

  static double CalculateVectorAngle(const QVPoint3& a, const QVPoint3& b);
  static QVLineTurnDirection CalculateVectorRotation(const QVPoint3& a, const QVPoint3& b);
  static QVLineTurnDirection CalculateVectorRotationHighResultion(const QVPoint3& a, const QVPoint3& b);
  static bool CalculateIntersectPoint(const QVPoint3& a, const QVPoint3& b, const QVPoint3& c, const QVPoint3& d,
                                      QVPoint3& out);

  double textureScale() const { return m_textureScale; }
  float miterLimit() const { return m_miterLimit; }

 private:
  static bool PointsUsable(const QVPointList& points);
  // A line needs two or more finite points in range; says why when it refuses.
  static bool LineUsable(const QVPointList* points);
  void PreCalculation(const QVPointList& points, float width, bool closed);
  void EstimateCapbility(std::size_t pointCount, bool closed, QVLineJoinType join, QVLineCapType cap);
  void ExtrudeLineJoins(const QVPointList& points, float width, bool closed, QVLineJoinType join,
                        const std::vector<Vector4<float>>* colors);
  void ExtrudeLineCaps(const QVPointList& points, float width, QVLineCapType cap,
                       const std::vector<Vector4<float>>* colors);
  void ExtrudeStriped(const QVPointList& points, bool closed);
  void CalculateSquareCap(float width, const QVPoint3& a, const QVPoint3& b, bool start, const Vector4<float>& color);
  void CalculateRoundCap(float width, const QVPoint3& centre, const QVPoint3& side, QVLineTurnDirection direction,
                         const Vector4<float>& color);
  void CalculateArrowCap(float width, const QVPoint3& a, const QVPoint3& b, const Vector4<float>& color);
  // Appends one body quad (4 vertices) or two (8); `running` is the t carried
  // from quad to quad.
  void AddPolylineMainBody(const QVPoint3* v, int count, const Vector4<float>& colorA, const Vector4<float>& colorB,
                           float& running);
  void FillSpaceBetweenPolylineMainBody(const QVPoint3* v, const Vector2<float>* tex, int count,
                                        const Vector4<float>& color);

  // Starts a piece (a joint or a cap) of at most `vertexCount` vertices and
  // returns the vertex count before it; opens a new part when the piece
  // would pass the current part's index range.
  std::uint32_t BeginPiece(std::uint32_t vertexCount);
  void AddVertex(const QVPoint3& p, float s, float t, const Vector4<float>& c);
  void AddTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c);
  const Vector4<float>& SegmentColor(const std::vector<Vector4<float>>* colors, std::size_t i) const;

  double m_textureScale = 0;  // double: a very thin line's scale passes the float range
  float m_miterLimit = 10.0f;
  Vector4<float> m_defaultColor{1, 1, 1, 1};
  Drawable m_drawable;
  std::vector<QVPoint3> m_directions;
  std::vector<float> m_lengths;
};
