#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mapengine/render/geometry/glfloat_point_list.hpp"
#include "mapengine/render/geometry/tv_tessellator.hpp"

namespace {

using Ring = std::vector<float>;  // x, y pairs

struct Case {
  std::string name;
  std::vector<Ring> rings;  // outer ring first, then holes
  bool convex;              // taken by the fan
  double area;              // covered by the odd winding rule
  bool ears = false;        // a simple ring, not convex: cut ear by ear
};

GlfloatPointList List(const std::vector<Ring>& rings) {
  GlfloatPointList list;
  for (const Ring& r : rings) {
    list.MoveTo(r[0], r[1]);
    for (size_t i = 2; i < r.size(); i += 2) list.LineTo(r[i], r[i + 1]);
  }
  return list;
}

std::vector<float> Triples(const Ring& r) {
  std::vector<float> out;
  for (size_t i = 0; i < r.size(); i += 2) out.insert(out.end(), {r[i], r[i + 1], 0});
  return out;
}

// Twice the signed area of triangle k (positive when anticlockwise).
double TriangleArea2(const TvTessResult& t, size_t k) {
  const float* a = &t.vertices[3 * static_cast<size_t>(t.triangles[3 * k])];
  const float* b = &t.vertices[3 * static_cast<size_t>(t.triangles[3 * k + 1])];
  const float* c = &t.vertices[3 * static_cast<size_t>(t.triangles[3 * k + 2])];
  return (static_cast<double>(b[0]) - a[0]) * (static_cast<double>(c[1]) - a[1]) -
         (static_cast<double>(b[1]) - a[1]) * (static_cast<double>(c[0]) - a[0]);
}

// How many triangles hold the point (strictly inside).
int Cover(const TvTessResult& t, double x, double y) {
  int n = 0;
  for (size_t k = 0; k < t.triangles.size() / 3; ++k) {
    const float* v[3];
    for (int i = 0; i < 3; ++i) v[i] = &t.vertices[3 * static_cast<size_t>(t.triangles[3 * k + i])];
    int sides = 0;
    for (int i = 0; i < 3; ++i) {
      const float* a = v[i];
      const float* b = v[(i + 1) % 3];
      const double s = (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
      sides += s > 0 ? 1 : s < 0 ? -1 : 0;
    }
    if (sides == 3 || sides == -3) ++n;
  }
  return n;
}

Ring Reversed(const Ring& r) {
  Ring out;
  for (size_t i = r.size(); i >= 2; i -= 2) out.insert(out.end(), {r[i - 2], r[i - 1]});
  return out;
}

Ring Pentagram() {
  Ring r;
  for (int k = 0; k < 5; ++k) {
    const double t = M_PI / 2 + k * 4 * M_PI / 5;
    r.insert(r.end(), {static_cast<float>(10 + 10 * std::cos(t)), static_cast<float>(10 + 10 * std::sin(t))});
  }
  return r;
}

// The five tips of the star above: its area less the inner pentagon, which
// the ring winds twice.
double PentagramTips() {
  const double outer = 10, inner = outer * std::cos(2 * M_PI / 5) / std::cos(M_PI / 5);
  const double star = 5 * outer * inner * std::sin(M_PI / 5);
  const double pentagon = 2.5 * inner * inner * std::sin(2 * M_PI / 5);
  return star - pentagon;
}

Ring RegularPolygon(int n) {
  Ring r;
  for (int k = 0; k < n; ++k) {
    const double t = 2 * M_PI * k / n;
    r.insert(r.end(), {static_cast<float>(50 + 40 * std::cos(t)), static_cast<float>(50 + 40 * std::sin(t))});
  }
  return r;
}

double RegularArea(int n) { return 0.5 * n * 40.0 * 40.0 * std::sin(2 * M_PI / n); }

// A simple star about (10, 10): `tips` points at radius 9.5, the corners
// between them at radius 4, anticlockwise.
Ring SimpleStar(int tips) {
  Ring r;
  for (int k = 0; k < 2 * tips; ++k) {
    const double t = M_PI * k / tips;
    const double radius = k % 2 == 0 ? 9.5 : 4;
    r.insert(r.end(), {static_cast<float>(10 + radius * std::cos(t)), static_cast<float>(10 + radius * std::sin(t))});
  }
  return r;
}

// The area of a simple ring (the shoelace formula).
double RingArea(const Ring& r) {
  double twice = 0;
  for (size_t i = 0; i < r.size(); i += 2) {
    const size_t j = (i + 2) % r.size();
    twice += static_cast<double>(r[i]) * r[j + 1] - static_cast<double>(r[j]) * r[i + 1];
  }
  return std::abs(twice) / 2;
}

// A comb of `teeth` teeth 0.05 wide standing up from a base 1 high, 19 long:
// 4 points a tooth.
Ring Comb(int teeth) {
  Ring r{0, 0, 19, 0};
  const float step = 19.0f / static_cast<float>(teeth);
  for (int k = teeth - 1; k >= 0; --k) {
    const float x = static_cast<float>(k) * step;
    r.insert(r.end(), {x + step, 5, x + step - 0.05f, 5, x + step - 0.05f, 1, x + 0.0f, 1});
  }
  r.resize(r.size() - 2);  // the last tooth goes down to (0, 0) itself
  return r;
}

std::vector<Case> Cases() {
  const Ring square{0, 0, 10, 0, 10, 10, 0, 10};
  return {
      {"square anticlockwise", {square}, true, 100},
      {"square clockwise", {Reversed(square)}, true, 100},
      {"triangle", {{0, 0, 8, 0, 0, 6}}, true, 24},
      {"collinear point on a side", {{0, 0, 5, 0, 10, 0, 10, 10, 0, 10}}, true, 100},
      {"collinear points beside the first", {{5, 0, 10, 0, 10, 10, 0, 10, 0, 0}}, true, 100},
      {"closing point repeated", {{0, 0, 10, 0, 10, 10, 0, 10, 0, 0}}, true, 100},
      {"point repeated inside the ring", {{0, 0, 10, 0, 10, 0, 10, 10, 0, 10}}, true, 100},
      {"regular 40-gon clockwise", {Reversed(RegularPolygon(40))}, true, RegularArea(40)},
      {"concave L", {{0, 0, 10, 0, 10, 4, 4, 4, 4, 10, 0, 10}}, false, 64, true},
      {"concave L clockwise", {Reversed({0, 0, 10, 0, 10, 4, 4, 4, 4, 10, 0, 10})}, false, 64, true},
      {"concave L, closing point repeated", {{0, 0, 10, 0, 10, 4, 4, 4, 4, 10, 0, 10, 0, 0}}, false, 64, true},
      // Teeth whose inner corners stand on one line: an ear's side through
      // them would run along the ring.
      {"comb with its inner corners in a row",
       {{0, 0, 10, 0, 10, 6, 8, 6, 8, 2, 6, 2, 6, 6, 4, 6, 4, 2, 2, 2, 2, 6, 0, 6}}, false, 44, true},
      {"comb clockwise, a point straight on in its base",
       {Reversed({0, 0, 5, 0, 10, 0, 10, 6, 8, 6, 8, 2, 6, 2, 6, 6, 4, 6, 4, 2, 2, 2, 2, 6, 0, 6})}, false, 44, true},
      {"simple star of 7 tips", {SimpleStar(7)}, false, RingArea(SimpleStar(7)), true},
      {"arrow head", {{0, 0, 8, 4, 0, 8, 3, 4}}, false, 20, true},
      // Too long to be cut ear by ear: GLU.
      {"comb of 80 teeth", {Comb(80)}, false, RingArea(Comb(80))},
      // Two squares that touch at a corner, one ring through it twice.
      {"ring through one point twice", {{0, 0, 5, 0, 5, 5, 10, 5, 10, 10, 5, 10, 5, 5, 0, 5}}, false, 50},
      // A side of the ring touches a corner of it.
      {"corner on a side", {{0, 0, 10, 0, 10, 10, 5, 0, 0, 10}}, false, 50},
      {"pentagram", {Pentagram()}, false, PentagramTips()},
      {"square with a square hole", {square, {3, 3, 7, 3, 7, 7, 3, 7}}, false, 84},
      // Up a side and half back down it, every other turn to the left.
      {"turning back along a side", {{0, 0, 10, 0, 10, 10, 10, 5, 20, 5, 20, 20, 0, 20}}, false, 350},
      {"bow tie", {{0, 0, 10, 10, 10, 0, 0, 10}}, false, 50},
  };
}

TEST(TvTessellator, ConvexRingsAreFannedAndCoverWhatGluCovers) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    if (c.rings.size() == 1) {
      const std::vector<float> ring = Triples(c.rings[0]);
      EXPECT_EQ(TvTessellator::IsConvexRing(ring.data(), static_cast<int>(ring.size() / 3)), c.convex);
    }
    const GlfloatPointList list = List(c.rings);
    TvTessellator fan, glu(false);
    TvTessResult a, b;
    ASSERT_TRUE(fan.Tessellate(list, &a));
    ASSERT_TRUE(glu.Tessellate(list, &b));
    for (const TvTessResult* t : {&a, &b}) {
      double area = 0;
      for (size_t k = 0; k < t->triangles.size() / 3; ++k) {
        const double a2 = TriangleArea2(*t, k);
        EXPECT_GE(a2, 0) << "triangle " << k << " runs clockwise";
        area += std::abs(a2) / 2;
      }
      EXPECT_NEAR(area, c.area, 1e-3 * c.area);
      ASSERT_EQ(t->vertices.size(), 3 * t->inputIndex.size());
      for (int v = 0; v < list.Total(); ++v) EXPECT_EQ(t->inputIndex[static_cast<size_t>(v)], v);
    }
    // The same points covered once, the same left out.
    for (double y = -0.8; y < 20; y += 0.53)
      for (double x = -0.9; x < 20; x += 0.47) EXPECT_EQ(Cover(a, x, y), Cover(b, x, y)) << x << ", " << y;
    if (c.convex || c.ears) {
      // Only the input points, no triangle of no area.
      EXPECT_EQ(a.VertexCount(), list.Total());
      for (size_t k = 0; k < a.triangles.size() / 3; ++k) EXPECT_GT(TriangleArea2(a, k), 0);
    } else {
      // Left to GLU: the very same result.
      EXPECT_EQ(a.triangles, b.triangles);
      EXPECT_EQ(a.vertices, b.vertices);
      EXPECT_EQ(a.inputIndex, b.inputIndex);
    }
  }
}

TEST(TvTessellator, ConcaveRingsFarFromTheOrigin) {
  // Grid coordinates run to the hundred thousands: an L of 64 there is
  // still covered once by triangles over its own points.
  for (const float origin : {0.0f, 1.0e5f, -3.0e5f}) {
    SCOPED_TRACE(origin);
    Ring r{0, 0, 10, 0, 10, 4, 4, 4, 4, 10, 0, 10};
    for (float& v : r) v += origin;
    TvTessellator tess;
    TvTessResult out;
    ASSERT_TRUE(tess.Tessellate(List({r}), &out));
    EXPECT_EQ(out.VertexCount(), 6);
    double area = 0;
    for (size_t k = 0; k < out.triangles.size() / 3; ++k) {
      EXPECT_GT(TriangleArea2(out, k), 0);
      area += TriangleArea2(out, k) / 2;
    }
    EXPECT_NEAR(area, 64, 1e-6);
    EXPECT_EQ(out.triangles.size(), 12u);
  }
}

TEST(TvTessellator, DegenerateRingsAndReuse) {
  TvTessellator tess;
  TvTessResult out;
  // Two points, all points on one line, one point many times: no area.
  for (const Ring& r : std::vector<Ring>{{0, 0, 5, 5}, {0, 0, 5, 0, 10, 0}, {0, 0, 5, 0, 10, 0, 5, 0}, {3, 3, 3, 3, 3, 3}}) {
    const std::vector<float> ring = Triples(r);
    EXPECT_FALSE(TvTessellator::IsConvexRing(ring.data(), static_cast<int>(ring.size() / 3)));
    EXPECT_FALSE(tess.Tessellate(List({r}), &out)) << r.size();
    EXPECT_EQ(out.VertexCount(), 0);
    EXPECT_TRUE(out.triangles.empty());
  }
  EXPECT_FALSE(tess.Tessellate(GlfloatPointList(), &out));
  // A point not a number or infinite, in a ring of any way: refused, not
  // handed to GLU (whose sweep it crashed).
  for (const float bad : {NAN, INFINITY, -INFINITY}) {
    for (const Ring& r : std::vector<Ring>{{0, 0, 10, 0, 10, 10, bad, 1, 0, 10},
                                           {0, 0, 10, 0, 10, 4, 4, 4, 4, 10, bad, 10},
                                           {0, 0, 10, 10, 10, 0, 0, bad}}) {
      for (const bool twoParts : {false, true}) {
        std::vector<Ring> rings{r};
        if (twoParts) rings.push_back({3, 3, 7, 3, 7, 7});
        SCOPED_TRACE(testing::Message() << bad << " " << twoParts);
        EXPECT_FALSE(tess.Tessellate(List(rings), &out));
        EXPECT_TRUE(out.triangles.empty());
      }
    }
  }
  // One result serves area after area: nothing of the one before is left.
  ASSERT_TRUE(tess.Tessellate(List({{0, 0, 10, 0, 10, 4, 4, 4, 4, 10, 0, 10}}), &out));
  ASSERT_TRUE(tess.Tessellate(List({{0, 0, 8, 0, 0, 6}}), &out));
  EXPECT_EQ(out.VertexCount(), 3);
  EXPECT_EQ(out.triangles, (std::vector<int>{0, 1, 2}));
}

}  // namespace
