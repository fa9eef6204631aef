/*
 * Turns short polylines into triangle lists and compares them with numbers worked by hand: joints,
 * splits at sharp turns, caps and texture coordinates, and last the merging of several lines into
 * one 16-bit indexed mesh. Each test sets width, caps and texture on a builder first, then runs
 * points through Build and reads Output. Those settings outlast the Reset inside Build, so one
 * builder can serve several polylines.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "mapengine/render/geometry/line_builder.hpp"

namespace {

// Position and first texture pair of one vertex; the third float of the vertex is left out.
struct V {
  float x, y, u, v;
};

// Stride is in bytes, so a quarter of it is the step in floats. That lets the same reader serve
// the 24-byte and the 36-byte vertices, which agree in the floats read here.
std::vector<V> Vertices(const CTriangleList& out) {
  std::vector<V> v;
  const int floats = out.Stride() / 4;
  for (int i = 0; i < out.VertexCount(); ++i) {
    const float* p = out.Vertices() + i * floats;
    v.push_back({p[0], p[1], p[3], p[4]});
  }
  return v;
}

std::vector<int> Indices(const CTriangleList& out) { return std::vector<int>(out.Indices(), out.Indices() + out.IndexCount()); }

// The points must not be empty, as the first is read unchecked. The index base is set after Reset
// and before the line is built, and Output is filled only by DoBuilderLine at the end.
void Build(CLineBuilder& b, const std::vector<std::pair<float, float>>& pts, int indexBase = 0) {
  b.Reset();
  b.SetIndexBase(indexBase);
  b.MoveTo(pts[0].first, pts[0].second);
  for (size_t i = 1; i < pts.size(); ++i) b.LineTo(pts[i].first, pts[i].second);
  b.DoBuilderLine();
}

}  // namespace

TEST(CLineBuilder, WorkedExampleOfAJointAndTheEndGroup) {
  CLineBuilder b;
  b.halfWidth = 1;
  b.texture.uLeft = 0.1f;
  b.texture.vLeft = 0.2f;
  b.texture.uRight = 0.9f;
  b.texture.vRight = 0.8f;
  Build(b, {{0, 0}, {10, 0}, {10, 10}});
  // At the corner the inner sides meet in (9, 1), while the outer side runs from (10, -1) to (11,
  // 0), closed by triangle 2, 3, 4. Vertices 5 and 6 repeat 4 and 3 to open the end group, which
  // runs on to y = 10.
  const std::vector<V> want = {{0, -1, 0.1f, 0.2f},  {0, 1, 0.9f, 0.8f},   {10, -1, 0.1f, 0.2f},
                               {9, 1, 0.9f, 0.8f},   {11, 0, 0.1f, 0.2f},  {11, 0, 0.1f, 0.2f},
                               {9, 1, 0.9f, 0.8f},   {11, 10, 0.1f, 0.2f}, {9, 10, 0.9f, 0.8f}};
  const std::vector<V> got = Vertices(b.Output());
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 1e-5f) << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-5f) << i;
    EXPECT_FLOAT_EQ(got[i].u, want[i].u) << i;
    EXPECT_FLOAT_EQ(got[i].v, want[i].v) << i;
  }
  // The indices step through each group like a strip, so neighbouring triangles wind opposite
  // ways. No triangle joins vertices 0 to 4 with 5 to 8.
  EXPECT_EQ(Indices(b.Output()), (std::vector<int>{0, 1, 2, 1, 2, 3, 2, 3, 4, 5, 6, 7, 6, 7, 8}));
}

TEST(CLineBuilder, PiecesAtSharpTurnsAndReversals) {
  CLineBuilder b;
  b.halfWidth = 1;
  Build(b, {{0, 0}, {10, 0}});
  EXPECT_EQ(b.Output().VertexCount(), 4);
  EXPECT_EQ(b.Output().IndexCount(), 6);
  // The turn splits the line, and the corner is stored twice: as point 1, ending the first piece,
  // and as point 2, starting the second. Each piece gives a band of 4 vertices.
  Build(b, {{0, 0}, {10, 0}, {5, 3}});  // about 149 degrees
  ASSERT_EQ(b.PieceCount(), 2);
  EXPECT_EQ(b.PieceStart(1), 2);
  EXPECT_TRUE(b.PieceSplit(1));
  EXPECT_FLOAT_EQ(b.Points()[2].x, 10.0f);
  EXPECT_EQ(b.Output().VertexCount(), 8);
  Build(b, {{0, 0}, {10, 0}, {0, 0}});
  EXPECT_EQ(b.PieceCount(), 2);
  // A single point, non-finite points and repeated points.
  Build(b, {{3, 3}});
  EXPECT_EQ(b.Output().VertexCount(), 0);
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // One coordinate that is not finite is enough to drop the whole point, which leaves just the two
  // ends.
  Build(b, {{0, 0}, {nan, 1}, {5, inf}, {10, 0}});
  EXPECT_EQ(b.Points().size(), 2u);
  EXPECT_EQ(b.Output().VertexCount(), 4);
  // A repeated point would make a segment of length 0 with no direction to divide out, so the
  // result is checked for NaN and infinity.
  Build(b, {{0, 0}, {5, 0}, {5, 0}, {10, 0}});
  for (const V& v : Vertices(b.Output())) {
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
  }
}

TEST(CLineBuilder, CapsAndTheirLengths) {
  struct Case {
    bool two, fullCaps;
    float capULeft, capURight;
    float length;  // in W
  } cases[] = {
      {false, true, -0.25f, 0.75f, 1.0f},
      {false, false, -0.25f, 0.75f, 0.444444f},
      {false, false, 0.2f, 0.4f, 1.0f},
      {true, true, -0.25f, 0.75f, 0.5f},
      {true, false, -0.25f, 0.75f, 4.0f / 9.0f},
  };
  for (const Case& c : cases) {
    // Fresh builders in each round keep the settings of one case out of the next.
    CLineBuilderInner two;
    CLineBuilder one;
    CLineBuilder& b = c.two ? static_cast<CLineBuilder&>(two) : one;
    b.halfWidth = 2;
    b.capType = 1;
    b.fullCaps = c.fullCaps;
    b.texture.capULeft = c.capULeft;
    b.texture.capURight = c.capURight;
    Build(b, {{0, 0}, {10, 0}});
    const std::vector<V> v = Vertices(b.Output());
    // The end cap is the last group: its tip lies `length` W beyond x = 10.
    ASSERT_GE(v.size(), 8u);
    // W is the half width, 2 here: a length of 1 puts the tip at x = 12, and 4/9 at about 10.89.
    EXPECT_NEAR(v.back().x, 10 + 2 * c.length, 1e-4f) << c.two << c.fullCaps;
    EXPECT_EQ(v.size(), c.fullCaps ? 12u : 8u);
    if (c.fullCaps) {
      EXPECT_NEAR(v[2].x, -2 * c.length, 1e-4f);  // the start cap comes first: base, base, tip, tip
    }
    // Pieces: without full caps only the split piece gets a start cap. The
    // sharp-turn polyline makes 4 + 4 band vertices, the end caps 4 + 4 and
    // the split piece's start cap 4 (plus the first start cap with full caps).
    Build(b, {{0, 0}, {10, 0}, {5, 3}});
    EXPECT_EQ(b.Output().VertexCount(), c.fullCaps ? 24 : 20) << c.two << c.fullCaps;
  }
  // Cap type 0 makes none.
  CLineBuilder b;
  // Full caps are asked for, but they only widen what the cap type allows, so just the band of 4
  // remains.
  b.halfWidth = 1;
  b.fullCaps = true;
  Build(b, {{0, 0}, {10, 0}});
  EXPECT_EQ(b.Output().VertexCount(), 4);
}

TEST(CLineBuilder, TwoTextureVerticesCarryTheWiderSecondCoordinate) {
  CLineBuilderInner b;
  b.halfWidth = 1;
  b.texture.u2Left = -0.4f;
  b.texture.u2Right = 0.9f;
  Build(b, {{0, 0}, {10, 0}});
  // 36 bytes are 9 floats. The second texture pair sits at floats 6 and 7: its first value is its
  // own, while its second repeats float 4.
  ASSERT_EQ(b.Output().Stride(), 36);
  const float* v = b.Output().Vertices();
  EXPECT_FLOAT_EQ(v[3], -0.25f);
  EXPECT_FLOAT_EQ(v[6], -0.4f);
  EXPECT_FLOAT_EQ(v[7], v[4]);
  EXPECT_FLOAT_EQ(v[9 + 6], 0.9f);
}

TEST(CLineBuilder, AlongLineTextureStaysContinuousAcrossSegments) {
  CLineBuilder b;
  b.halfWidth = 0.5f;
  b.texture.alongLine = true;
  b.texture.vLeft = 0;
  b.texture.vRight = 1;
  b.texture.period = 4;
  b.texture.divisor = 4;
  b.texture.scale = 1;
  Build(b, {{0, 0}, {6, 0}, {6, 10}});
  const std::vector<V> v = Vertices(b.Output());
  ASSERT_EQ(v.size(), 9u);
  // The joint group closes the first segment: its far end is 6 / 4 periods
  // along; the end group starts at the folded offset 2 / 4 and runs 10 / 4.
  EXPECT_NEAR(v[0].v, 0.0f, 1e-5f);
  EXPECT_NEAR(v[2].v, 1.5f, 1e-5f);
  // Vertices 5 and 7 are the two ends of one side, so their difference is the second segment
  // alone. In the phase check below, 10 is added because fmod keeps the sign: 0.5 - 1.5 + 10 = 9
  // leaves 0.
  EXPECT_NEAR(v[7].v - v[5].v, 2.5f, 0.2f);
  // Whole periods apart is the same phase in a repeating texture.
  EXPECT_NEAR(std::fmod(v[5].v - v[2].v + 10.0f, 1.0f), 0.0f, 0.15f);
}

TEST(CLinesArraysTess, IndicesAreGlobalAndTheMergerStaysBelow16Bits) {
  CLineBuilder b;
  b.halfWidth = 1;
  CLinesArraysTess merger(false);
  Build(b, {{0, 0}, {10, 0}}, merger.VertexCount());
  ASSERT_TRUE(merger.AddLineBuilderResult(b));
  // The base is the merger's count just before the build, 4 here. With a base of 0 this line's
  // triangles would point at the first line's vertices.
  Build(b, {{0, 5}, {10, 5}}, merger.VertexCount());
  ASSERT_TRUE(merger.AddLineBuilderResult(b));
  EXPECT_EQ(merger.VertexCount(), 8);
  EXPECT_EQ(std::vector<int>(merger.Indices().begin() + 6, merger.Indices().end()),
            (std::vector<int>{4, 5, 6, 5, 6, 7}));
  int bytes = 0;
  // The buffer is a copy that the caller must release with free.
  void* copy = merger.GetVexBuffer(&bytes);
  EXPECT_EQ(bytes, 8 * 24);
  free(copy);
  copy = merger.GetIndexBuffer(&bytes);
  EXPECT_EQ(bytes, 12 * 2);
  free(copy);

  // A long zigzag: results are refused once they would pass 65,536 vertices.
  std::vector<std::pair<float, float>> zigzag;
  for (int i = 0; i < 2000; ++i) zigzag.emplace_back(static_cast<float>(i), static_cast<float>(i % 2));
  int refused = 0;
  for (int round = 0; round < 40; ++round) {
    // Every point gives at least 2 vertices, so 40 rounds would need 160,000 and some must be
    // refused. The base is read anew each round because accepted results move it.
    Build(b, zigzag, merger.VertexCount());
    if (!merger.AddLineBuilderResult(b)) ++refused;
  }
  EXPECT_GT(refused, 0);
  // At 65,536 vertices the highest index is 65,535, the largest a uint16_t holds; one more would
  // wrap to 0.
  EXPECT_LE(merger.VertexCount(), CLinesArraysTess::kMaxVertices);
  for (uint16_t i : merger.Indices()) ASSERT_LT(i, merger.VertexCount());
}
