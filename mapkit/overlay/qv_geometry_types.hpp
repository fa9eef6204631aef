#pragma once
// The value types of the overlay drawing kit: float vectors, the line style
// codes and the line builder's mesh (`Drawable` of 36-byte `Vertex` records
// and 16-bit indices).
//
// A mesh may need more vertices than 16-bit indices reach: it is then made of
// several parts, each with at most 65,536 vertices and its indices counted
// from the part's first vertex. A part always ends at the boundary of a joint
// or a cap, so no triangle spans two parts. Drawing a part points the GL
// arrays at its first vertex.
//
// Ownership: plain values, copied.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

template <class T>
struct Vector2 {
  T x{}, y{};
};

template <class T>
struct Vector3 {
  T x{}, y{}, z{};
  friend Vector3 operator+(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend Vector3 operator-(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend Vector3 operator*(Vector3 a, T k) { return {a.x * k, a.y * k, a.z * k}; }
  friend bool operator==(Vector3 a, Vector3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
  T length() const { return std::sqrt(x * x + y * y + z * z); }
};

template <class T>
struct Vector4 {
  T x{}, y{}, z{}, w{};
};

using QVPoint3 = Vector3<float>;

// A double made from float coordinates, back to float without leaving the
// float range (a crossing point may round just past it, and a meeting point
// of nearly parallel lines may lie far beyond it).
inline float QVClampToFloat(double v) { return static_cast<float>(std::clamp(v, -double(FLT_MAX), double(FLT_MAX))); }
using QVPointList = std::vector<Vector3<float>>;
using QVPointListList = std::vector<QVPointList>;

// A two-dimensional GL point as the overlay views hand them to the kit.
struct QVGLPoint {
  double x = 0;
  double y = 0;
};

// Join and cap codes; a value outside the named ones is drawn as a bevel
// join and no cap.
enum QVLineJoinType : std::int32_t { QVLineJoinBevel = 0, QVLineJoinMiter = 1, QVLineJoinRound = 2 };
enum QVLineCapType : std::int32_t { QVLineCapButt = 0, QVLineCapSquare = 1, QVLineCapArrow = 2, QVLineCapRound = 3 };
enum QVLineTurnDirection : std::int32_t { QVLineTurnLeft = -1, QVLineTurnStraight = 0, QVLineTurnRight = 1 };

struct Vertex {
  float x, y, z;
  float s, t;
  float r, g, b, a;
};
static_assert(sizeof(Vertex) == 36, "a vertex is nine packed floats");

struct Drawable {
  struct Part {
    std::uint32_t firstVertex = 0;
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
  };
  // The most vertices one part holds: what 16-bit indices address.
  static constexpr std::uint32_t kPartVertexLimit = 65536;

  std::vector<std::uint16_t> indices;
  std::vector<Vertex> vertices;
  std::vector<Part> parts;

  void clear() {
    indices.clear();
    vertices.clear();
    parts.clear();
  }
};
