#include "mapkit/overlay/qv_line_builder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "tests/mapkit/overlay/mesh_checks.hpp"

namespace {

using overlay_test::ExpectSoundMesh;
using overlay_test::Points;

Vector4<float> Colour(float r, float g, float b) { return {r, g, b, 1}; }

std::string Captured(const std::function<void()>& fn) {
  testing::internal::CaptureStdout();
  fn();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

struct CountCase {
  const char* name;
  std::vector<std::pair<float, float>> points;
  bool looped;
  QVLineJoinType join;
  QVLineCapType cap;
  std::size_t vertices;
  std::size_t triangles;
};
// Cases print as their names.
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class LineBuilderCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(LineBuilderCounts, GivesTheVerticesAndTrianglesOfItsJointsAndCaps) {
  const CountCase& c = GetParam();
  QVLineBuilder b;
  const QVPointList pts = Points(c.points);
  b.Initialize(&pts, 2, c.looped, c.join, c.cap, nullptr);
  const Drawable& d = b.GetTriangleDrawable();
  EXPECT_EQ(d.vertices.size(), c.vertices);
  EXPECT_EQ(d.indices.size(), 3 * c.triangles);
  ExpectSoundMesh(d);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineBuilderCounts,
    ::testing::Values(
        CountCase{"TwoPoints", {{0, 0}, {10, 0}}, false, QVLineJoinBevel, QVLineCapButt, 4, 2},
        // A looped line of two points is open: it gets its caps.
        CountCase{"LoopedTwoPointsIsOpen", {{0, 0}, {10, 0}}, true, QVLineJoinBevel, QVLineCapSquare, 12, 6},
        // Three joints from midpoint to midpoint, each 8 body and 2 bevel
        // vertices; no caps whatever the cap type.
        CountCase{"ClosedTriangle", {{0, 0}, {20, 0}, {10, 17}}, true, QVLineJoinBevel, QVLineCapRound, 30, 18},
        CountCase{"Collinear", {{0, 0}, {10, 0}, {20, 0}}, false, QVLineJoinRound, QVLineCapButt, 8, 4},
        CountCase{"Reversal", {{0, 0}, {10, 0}, {0, 0}}, false, QVLineJoinRound, QVLineCapButt, 8, 4},
        // 90 fan vertices one degree apart and the closing vertex.
        CountCase{"RoundRightAngle", {{0, 0}, {10, 0}, {10, 10}}, false, QVLineJoinRound, QVLineCapButt, 8 + 91,
                  4 + 90},
        CountCase{"RoundHalfDegree", {{0, 0}, {100, 0}, {200, 0.8726f}}, false, QVLineJoinRound, QVLineCapButt, 9, 4},
        CountCase{"Miter", {{0, 0}, {10, 0}, {10, 10}}, false, QVLineJoinMiter, QVLineCapButt, 10, 6},
        // The second segment is shorter than twice the miter distance: two
        // rectangles and one filling triangle, for every join type.
        CountCase{"ShortSegmentBevel", {{0, 0}, {10, 0}, {10, 1}}, false, QVLineJoinBevel, QVLineCapButt, 11, 5},
        CountCase{"ShortSegmentRound", {{0, 0}, {10, 0}, {10, 1}}, false, QVLineJoinRound, QVLineCapButt, 11, 5},
        // A duplicated point: straight joints with separate middle pairs.
        CountCase{"DuplicatePoint", {{0, 0}, {10, 0}, {10, 0}, {20, 0}}, false, QVLineJoinMiter, QVLineCapButt, 16,
                  8},
        CountCase{"RoundCaps", {{0, 0}, {10, 0}}, false, QVLineJoinBevel, QVLineCapRound, 4 + 2 * 182, 2 + 2 * 180},
        CountCase{"ArrowCap", {{0, 0}, {10, 0}}, false, QVLineJoinBevel, QVLineCapArrow, 8, 4},
        CountCase{"UnknownJoinIsBevel", {{0, 0}, {10, 0}, {10, 10}}, false, static_cast<QVLineJoinType>(7),
                  static_cast<QVLineCapType>(9), 10, 6}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

TEST(LineBuilder, SharesTheMiddlePairOfAStraightJointAndSplitsAReversal) {
  QVLineBuilder b;
  const QVPointList straight = Points({{0, 0}, {10, 0}, {20, 0}});
  b.Initialize(&straight, 2, false, QVLineJoinBevel, QVLineCapButt, nullptr);
  const std::vector<Vertex>& v = b.GetTriangleDrawable().vertices;
  EXPECT_FLOAT_EQ(v[2].x, v[4].x);
  EXPECT_FLOAT_EQ(v[2].y, 1);
  EXPECT_FLOAT_EQ(v[3].y, -1);
  // The first segment of an open line is covered whole by its joint.
  EXPECT_FLOAT_EQ(v[0].x, 0);
  EXPECT_FLOAT_EQ(v[7].x, 20);

  const QVPointList back = Points({{0, 0}, {10, 0}, {0, 0}});
  b.Initialize(&back, 2, false, QVLineJoinBevel, QVLineCapButt, nullptr);
  const std::vector<Vertex>& r = b.GetTriangleDrawable().vertices;
  EXPECT_FLOAT_EQ(r[2].y, 1);   // left of the way out
  EXPECT_FLOAT_EQ(r[4].y, -1);  // left of the way back
}

TEST(LineBuilder, MiterPointWithinTheLimitElseBevelMidpoint) {
  QVLineBuilder b;
  // A left turn of 90 degrees: the outer side is the right one and the miter
  // point is the outer corner (11, -1).
  const QVPointList square = Points({{0, 0}, {10, 0}, {10, 10}});
  b.Initialize(&square, 2, false, QVLineJoinMiter, QVLineCapButt, nullptr);
  const std::vector<Vertex>& v = b.GetTriangleDrawable().vertices;
  ASSERT_EQ(v.size(), 10u);
  EXPECT_NEAR(v[8].x, 11, 1e-5);
  EXPECT_NEAR(v[8].y, -1, 1e-5);
  EXPECT_FLOAT_EQ(v[8].s, 1);
  // A sharp turn whose miter distance (about 20) is above the absolute
  // limit of 10 falls back to the bevel, whatever the width.
  const QVPointList sharp = Points({{0, 0}, {100, 0}, {0, 10}});
  b.Initialize(&sharp, 2, false, QVLineJoinMiter, QVLineCapButt, nullptr);
  const std::vector<Vertex>& s = b.GetTriangleDrawable().vertices;
  ASSERT_EQ(s.size(), 10u);
  EXPECT_NEAR(s[8].x, (s[3].x + s[5].x) / 2, 1e-4);
  EXPECT_NEAR(s[8].y, (s[3].y + s[5].y) / 2, 1e-4);
  EXPECT_LT(s[8].x, 101);
}

TEST(LineBuilder, RoundJoinFanRunsOneDegreeApartOnTheOuterSide) {
  QVLineBuilder b;
  const QVPointList pts = Points({{0, 0}, {10, 0}, {10, 10}});
  b.Initialize(&pts, 2, false, QVLineJoinRound, QVLineCapButt, nullptr);
  const std::vector<Vertex>& v = b.GetTriangleDrawable().vertices;
  // A left turn: the fan starts at the right offset (0, -1) of the way in and
  // turns counter-clockwise towards (1, 0).
  EXPECT_NEAR(v[8].x, 10, 1e-5);
  EXPECT_NEAR(v[8].y, -1, 1e-5);
  EXPECT_NEAR(v[8 + 45].x, 10 + std::cos(-45 * M_PI / 180), 1e-5);
  EXPECT_NEAR(v[8 + 45].y, std::sin(-45 * M_PI / 180), 1e-5);
  EXPECT_FLOAT_EQ(v.back().x, v[5].x);  // the closing vertex is the outer corner out
  EXPECT_FLOAT_EQ(v.back().y, v[5].y);
}

TEST(LineBuilder, SegmentsTakeTheirColourAndTAdvancesAlongTheLeftEdge) {
  QVLineBuilder b;
  const std::vector<Vector4<float>> colours = {Colour(1, 0, 0), Colour(0, 1, 0), Colour(0, 0, 1)};
  const QVPointList pts = Points({{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}});
  b.Initialize(&pts, 2, false, QVLineJoinBevel, QVLineCapButt, &colours);
  const std::vector<Vertex>& v = b.GetTriangleDrawable().vertices;
  ASSERT_EQ(v.size(), 24u);
  // Joint 3 joins segments 2 and 3: both take the third colour.
  for (std::size_t i = 16; i < 24; ++i) EXPECT_FLOAT_EQ(v[i].b, 1) << i;
  EXPECT_FLOAT_EQ(v[0].r, 1);
  EXPECT_FLOAT_EQ(v[4].g, 1);

  // t grows by 1/(4w) per unit along the left edge.
  const QVPointList two = Points({{0, 0}, {8, 0}});
  b.Initialize(&two, 2, false, QVLineJoinBevel, QVLineCapButt, nullptr);
  const std::vector<Vertex>& t = b.GetTriangleDrawable().vertices;
  EXPECT_FLOAT_EQ(b.textureScale(), 1.0f / 8);
  EXPECT_FLOAT_EQ(t[0].t, 0);
  EXPECT_FLOAT_EQ(t[2].t, 1);
  EXPECT_FLOAT_EQ(t[0].s, 0);
  EXPECT_FLOAT_EQ(t[1].s, 1);
  EXPECT_FLOAT_EQ(t[0].a, 1);  // the default colour is white
}

TEST(LineBuilder, ALongZigzagIsSplitIntoPartsThatSixteenBitIndicesReach) {
  QVPointList pts;
  for (int i = 0; i < 20000; ++i) pts.push_back({static_cast<float>(i) * 4, (i % 2) ? 3.0f : 0.0f, 0});
  for (QVLineJoinType join : {QVLineJoinBevel, QVLineJoinRound}) {
    QVLineBuilder b;
    b.Initialize(&pts, 1, false, join, QVLineCapRound, nullptr);
    const Drawable& d = b.GetTriangleDrawable();
    EXPECT_GT(d.vertices.size(), Drawable::kPartVertexLimit);
    EXPECT_GT(d.parts.size(), 1u);
    ExpectSoundMesh(d);
  }
}

struct BadCase {
  const char* name;
  std::vector<std::pair<float, float>> points;
  float width;
  const char* message;  // printed; empty: silent
};
// Cases print as their names.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class LineBuilderRefuses : public ::testing::TestWithParam<BadCase> {};

TEST_P(LineBuilderRefuses, PrintsItsMessageAndKeepsThePreviousMesh) {
  const BadCase& c = GetParam();
  QVLineBuilder b;
  const QVPointList good = Points({{0, 0}, {10, 0}});
  b.Initialize(&good, 2, false, QVLineJoinBevel, QVLineCapButt, nullptr);
  const QVPointList pts = Points(c.points);
  for (bool striped : {false, true}) {
    const std::string out = Captured([&] {
      if (striped)
        b.InitializeStriped(&pts, c.width, false);
      else
        b.Initialize(&pts, c.width, false, QVLineJoinRound, QVLineCapSquare, nullptr);
    });
    EXPECT_EQ(out, c.message) << (striped ? "striped" : "plain");
    // Striped mode clears before it tests the points.
    if (!striped || std::string(c.message).empty()) {
      EXPECT_EQ(b.GetTriangleDrawable().vertices.size(), 4u);
    }
  }
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Table, LineBuilderRefuses,
    ::testing::Values(BadCase{"OnePoint", {{1, 1}}, 2, "Initialize error: points can not be less than 2!\n"},
                      BadCase{"NoPoints", {}, 2, "Initialize error: points can not be less than 2!\n"},
                      BadCase{"NaN", {{0, 0}, {kNaN, 1}}, 2, "Initialize error: points are not finite or out of range!\n"},
                      BadCase{"Infinite", {{0, 0}, {kInf, 1}}, 2, "Initialize error: points are not finite or out of range!\n"},
                      BadCase{"Huge", {{0, 0}, {1e30f, 1}}, 2, "Initialize error: points are not finite or out of range!\n"},
                      BadCase{"ZeroWidth", {{0, 0}, {1, 1}}, 0, ""}, BadCase{"NaNWidth", {{0, 0}, {1, 1}}, kNaN, ""},
                      BadCase{"InfiniteWidth", {{0, 0}, {1, 1}}, kInf, ""}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST(LineBuilder, NullPointsPrintTheirMessage) {
  QVLineBuilder b;
  EXPECT_EQ(Captured([&] { b.Initialize(nullptr, 2, false, QVLineJoinBevel, QVLineCapButt, nullptr); }),
            "Initialize error: points is NULL!\n");
  EXPECT_EQ(Captured([&] { b.InitializeStriped(nullptr, 2, false); }), "Initialize error: points is NULL!\n");
}

TEST(LineBuilder, VectorHelpers) {
  EXPECT_DOUBLE_EQ(QVLineBuilder::CalculateVectorAngle({1, 0, 0}, {0, 1, 0}), 90);
  EXPECT_DOUBLE_EQ(QVLineBuilder::CalculateVectorAngle({0, 0, 0}, {0, 1, 0}), 0);
  EXPECT_EQ(QVLineBuilder::CalculateVectorRotation({1, 0, 0}, {0, 1, 0}), QVLineTurnLeft);
  EXPECT_EQ(QVLineBuilder::CalculateVectorRotation({1, 0, 0}, {0, -1, 0}), QVLineTurnRight);
  EXPECT_EQ(QVLineBuilder::CalculateVectorRotation({1, 0, 0}, {1, 1e-9f, 0}), QVLineTurnStraight);
  EXPECT_EQ(QVLineBuilder::CalculateVectorRotationHighResultion({1, 0, 0}, {1, 1e-9f, 0}), QVLineTurnLeft);
  QVPoint3 at;
  ASSERT_TRUE(QVLineBuilder::CalculateIntersectPoint({0, 0, 0}, {10, 0, 0}, {5, -5, 0}, {5, 5, 0}, at));
  EXPECT_FLOAT_EQ(at.x, 5);
  EXPECT_FLOAT_EQ(at.y, 0);
  EXPECT_FALSE(QVLineBuilder::CalculateIntersectPoint({0, 0, 0}, {10, 0, 0}, {0, 1, 0}, {10, 1, 0}, at));
}

}  // namespace
