/*
 * Checks the drawing utility by letting it talk to a recording set of GL calls in place of a real
 * context. The fixture installs that recorder, a wide clip window and the resource path; a test
 * then draws and examines the recorded draws, uploads, deletions and call names. Line drawing runs
 * from thinning and clipping through the line builder's mesh to one or more indexed draws, and the
 * recorded pointers are compared with that mesh. The record is shared by all the tests and is
 * reset before each fixture test. Colour conversion, thinning and inner points need no GL and are
 * tested without the fixture.
 */
#include "mapkit/overlay/gles_utility.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "mapkit/services/qv_resources.hpp"
#include "tests/mapkit/overlay/mesh_checks.hpp"
#include "tests/mapkit/overlay/recording_gl.hpp"
#include "tests/support/common/png_golden.hpp"

namespace {

using overlay_test::DrawCall;
using overlay_test::record;

std::vector<QVGLPoint> GL(const std::vector<std::pair<double, double>>& xy) {
  std::vector<QVGLPoint> out;
  for (auto [x, y] : xy) out.push_back({x, y});
  return out;
}

// Copies the call names recorded since the given position, so a test can look at one drawing call
// alone. The position is capped at the end, so one that is too large gives an empty list.
std::vector<std::string> Calls(std::size_t from) {
  const std::vector<std::string>& c = record().calls;
  return {c.begin() + static_cast<std::ptrdiff_t>(std::min(from, c.size())), c.end()};
}

class GLESUtilityCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    // The resources object is shared by the whole process, so the old path is kept here and put
    // back in TearDown, which googletest also runs when a test body stops early.
    saved = QVResources::sharedResources().bundlePath();
    QVResources::sharedResources().setBundlePath(test_support::source_path("mapkit/resources/Vexa.bundle"));
    record() = overlay_test::GLRecord{};
    kit.setGLCalls(&overlay_test::recordingGLESCalls());
    // Far larger than the shapes most tests draw, so clipping leaves those alone; a test that
    // wants clipping sets its own window. This list is local, yet the corners are read back later
    // in a test, so the utility keeps a copy.
    const std::vector<QVGLPoint> window = GL({{-1000, -1000}, {1000, -1000}, {1000, 1000}, {-1000, 1000}});
    kit.setClipWindow(window.data(), 4);
  }
  void TearDown() override { QVResources::sharedResources().setBundlePath(saved); }

  // Every elements draw reads only vertices of the line builder's mesh, with
  // the 36-byte stride and the three attribute offsets.
  void ExpectDrawsInsideTheMesh() {
    // Looks at the mesh as it is now, so call it before another line replaces the vertices that
    // the recorded draws point to.
    const Drawable& d = kit.LineBuilder().GetTriangleDrawable();
    const auto* first = reinterpret_cast<const char*>(d.vertices.data());
    const auto* end = first + d.vertices.size() * sizeof(Vertex);
    for (const DrawCall& c : record().draws) {
      if (!c.elements) continue;
      EXPECT_EQ(c.mode, static_cast<GLenum>(GL_TRIANGLES));
      // Three floats of position, two of texture coordinate and four of colour make 9 * 4 = 36
      // bytes; hence the texture coordinate at offset 12 and the colour at 20.
      EXPECT_EQ(c.vertex.stride, 36);
      EXPECT_EQ(c.texCoord.stride, 36);
      EXPECT_EQ(c.color.stride, 36);
      const auto* base = static_cast<const char*>(c.vertex.pointer);
      EXPECT_EQ(static_cast<const char*>(c.texCoord.pointer), base + 12);
      EXPECT_EQ(static_cast<const char*>(c.color.pointer), base + 20);
      EXPECT_EQ(c.vertex.size, 3);
      EXPECT_EQ(c.texCoord.size, 2);
      EXPECT_EQ(c.color.size, 4);
      // The base may lie beyond the first vertex: a mesh in several parts is drawn with a moved
      // base and indices that count from it.
      ASSERT_GE(base, first);
      // The end of the indexed vertex may coincide with the end of the mesh but not pass it;
      // comparing with end + 1 turns the strict test into "at most end".
      for (std::uint16_t i : c.indices) ASSERT_LT(base + (i + 1) * sizeof(Vertex), end + 1);
    }
  }

  GLESUtility kit;
  std::filesystem::path saved;
};

TEST(ColorComponents, GreyAndFourComponentColoursElseNothing) {
  const QVColor grey{{0.5, 0.25}};
  const QVColor rgba = QVColor::rgba(1, 0.5, 0.25, 0.75);
  const QVColor odd{{1, 1, 1}};
  // Two components are grey and alpha, so 0.5 is repeated for red, green and blue, and 0.25
  // becomes the alpha.
  EXPECT_EQ(ColorGetComponents(&grey), (std::array<double, 4>{0.5, 0.5, 0.5, 0.25}));
  EXPECT_EQ(ColorGetComponents(&rgba), (std::array<double, 4>{1, 0.5, 0.25, 0.75}));
  // Three components fit neither form and give zeros, alpha included, the same answer as for no
  // colour at all.
  EXPECT_EQ(ColorGetComponents(&odd), (std::array<double, 4>{0, 0, 0, 0}));
  EXPECT_EQ(ColorGetComponents(nullptr), (std::array<double, 4>{0, 0, 0, 0}));
}

// expect holds only the points that the call should append; the test puts a point in the output
// beforehand.
struct ThinCase {
  const char* name;
  std::vector<std::pair<double, double>> points;
  double limit;
  bool ok;
  std::vector<std::pair<float, float>> expect;
};
// Cases print as their names.
void PrintTo(const ThinCase& c, std::ostream* os) { *os << c.name; }

class Thinning : public ::testing::TestWithParam<ThinCase> {};

TEST_P(Thinning, KeepsFirstAndLastAndPointsBeyondTheLimitOfTheLastKept) {
  const ThinCase& c = GetParam();
  GLESUtility kit;
  const std::vector<QVGLPoint> pts = GL(c.points);
  // The point already in the output must survive both success and refusal: the results are
  // appended, and a refused list adds nothing, not even the points before the bad one.
  QVPointList out = overlay_test::Points({{9, 9}});
  testing::internal::CaptureStdout();
  EXPECT_EQ(kit.filterOriginPoints(pts.data(), static_cast<int>(pts.size()), c.limit, out), c.ok);
  testing::internal::GetCapturedStdout();
  QVPointList expect = overlay_test::Points({{9, 9}});
  for (const QVPoint3& p : overlay_test::Points(c.expect)) expect.push_back(p);
  EXPECT_TRUE(out == expect);
}

// Distances are taken per axis: (1, 1) is about 1.41 from the origin but only 1 on each axis, so
// it is not beyond the limit. When no inner point is, one is kept all the same, the third of six
// there, and for two points the first one again. In the strict case (2.5, 0) is measured from (0,
// 0), then (3, 0.5) from (2.5, 0), which drops it.
INSTANTIATE_TEST_SUITE_P(
    Table, Thinning,
    ::testing::Values(
        ThinCase{"TwoPoints", {{0, 0}, {10, 0}}, 1, true, {{0, 0}, {0, 0}, {10, 0}}},
        ThinCase{"InnerPointsNearTheFirst", {{0, 0}, {0.5, 0}, {0.1, 0.2}, {1, 1}, {0.3, 0}, {9, 9}}, 1, true,
                 {{0, 0}, {0.1f, 0.2f}, {9, 9}}},
        // Exactly the limit away is not beyond it.
        ThinCase{"Strict", {{0, 0}, {1, 0}, {2.5, 0}, {3, 0.5}, {4, 0}}, 1, true, {{0, 0}, {2.5f, 0}, {4, 0}}},
        ThinCase{"YAlone", {{0, 0}, {0, 2}, {0, 2.5}, {0, 5}}, 1, true, {{0, 0}, {0, 2}, {0, 5}}},
        ThinCase{"OnePoint", {{0, 0}}, 1, false, {}},
        ThinCase{"NaN", {{0, 0}, {std::nan(""), 0}, {1, 1}}, 1, false, {}},
        ThinCase{"Infinite", {{0, 0}, {1, std::numeric_limits<double>::infinity()}, {1, 1}}, 1, false, {}},
        ThinCase{"BeyondFloat", {{0, 0}, {1e300, 1}, {1, 1}}, 1, false, {}},
        ThinCase{"NaNNearTheFirst", {{0, 0}, {0.5, std::nan("")}, {9, 9}}, 1, false, {}},
        ThinCase{"NaNLimit", {{0, 0}, {5, 5}, {9, 9}}, std::nan(""), false, {}}),
    [](const ::testing::TestParamInfo<ThinCase>& info) { return std::string(info.param.name); });

TEST_F(GLESUtilityCalls, AClipWindowOfAnotherCountIsRefused) {
  const std::vector<QVGLPoint> three = GL({{0, 0}, {1, 0}, {1, 1}});
  testing::internal::CaptureStdout();
  kit.setClipWindow(three.data(), 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Clip window count only 4 temporarily.\n");
  // Corners from the fixture's window: a refused call must leave the whole window as it was, not
  // overwrite the first three corners.
  EXPECT_FLOAT_EQ(kit.clipWindow()[0].x, -1000);
  EXPECT_FLOAT_EQ(kit.clipWindow()[2].y, 1000);
}

TEST_F(GLESUtilityCalls, ListsOfAHundredPointsAreNotClippedAndLongerOnesAre) {
  const std::vector<QVGLPoint> window = GL({{0, 0}, {50, 0}, {50, 50}, {0, 50}});
  kit.setClipWindow(window.data(), 4);
  // The two counts sit on either side of the limit, so moving it by one in either direction makes
  // one of them fail.
  for (int n : {100, 101}) {
    std::vector<QVGLPoint> line;
    for (int i = 0; i < n; ++i) line.push_back({i + 0.25, 10});
    QVPointListList lines;
    kit.reducePoints(line.data(), n, 0, 0.5, false, lines);
    ASSERT_EQ(lines.size(), 1u);
    // The points are at x = 0.25, 1.25 and so on, 1 apart and thus too far apart to be thinned at
    // 0.5. Of 101 points, the 50 from 0.25 to 49.25 are inside, and the crossing at x = 50 makes
    // 51.
    EXPECT_EQ(lines[0].size(), n == 100 ? 100u : 51u) << n;
    // A polygon: a long thin ring along the line.
    std::vector<QVGLPoint> ring = line;
    // Lifting both ends to y = 20 gives the ring an area; with all its points at y = 10 it would
    // be a flat line.
    ring.back().y = 20;
    ring.front().y = 20;
    QVPointListList rings;
    kit.reducePoints(ring.data(), n, 1, 0.5, false, rings);
    ASSERT_EQ(rings.size(), 1u) << n;
    // Left unclipped, the ring reaches x = 99.25, so one test against the window's right edge
    // tells the two cases apart.
    const bool clipped = std::all_of(rings[0].begin(), rings[0].end(), [](const QVPoint3& p) { return p.x <= 50; });
    EXPECT_EQ(clipped, n == 101);
  }
}

TEST_F(GLESUtilityCalls, ALineDrawsItsMeshWithTheLineTextureAndRestoresItsState) {
  const std::vector<QVGLPoint> pts = GL({{0, 0}, {10, 0}, {10, 10}});
  const QVColor red = QVColor::rgba(1, 0, 0, 1);
  kit.drawColoredLinesWithPoints(pts.data(), 3, &red, 0, false, QVLineJoinBevel, QVLineCapButt, false, 0.1);
  EXPECT_TRUE(record().draws.empty()) << "width 0 draws nothing";
  kit.drawColoredLinesWithPoints(pts.data(), 3, &red, 2, false, QVLineJoinRound, QVLineCapArrow, false, 0.1);
  ASSERT_EQ(record().draws.size(), 1u);
  const GLuint line = kit.lineTexture();
  EXPECT_NE(line, 0u);
  EXPECT_EQ(record().draws[0].texture, line);
  // The texture is loaded by the first line that needs it. Asking for its name afterwards gives
  // the same one without a second upload.
  EXPECT_EQ(record().uploads.size(), 1u);
  ExpectDrawsInsideTheMesh();
  EXPECT_EQ(kit.LineBuilder().GetTriangleDrawable().vertices[0].r, 1);

  // Marks the end of what is recorded so far, so the comparison covers the next call alone.
  const std::size_t from = record().calls.size();
  kit.drawLinesWithDrawable(kit.LineBuilder().GetTriangleDrawable(), 7);
  // The order is part of the check. The vertex arrays are in client memory, and GL would read the
  // pointers as offsets into a bound buffer, so both buffer bindings are set to 0 before the
  // pointers are given. The arrays, blending, texturing and the depth mask are reset only after
  // the draw.
  const std::vector<std::string> expect = {
      "TexEnvf MODULATE", "DepthMask off", "Disable DEPTH_TEST", "Enable TEXTURE_2D", "BindTexture 7",
      "EnableClientState TEXTURE_COORD_ARRAY", "EnableClientState VERTEX_ARRAY", "EnableClientState COLOR_ARRAY",
      "Enable BLEND", "BlendFunc SRC_ALPHA ONE_MINUS_SRC_ALPHA", "BindBuffer ARRAY_BUFFER 0",
      "BindBuffer ELEMENT_ARRAY_BUFFER 0", "VertexPointer", "TexCoordPointer", "ColorPointer",
      "DrawElements", "DisableClientState TEXTURE_COORD_ARRAY", "Disable TEXTURE_2D", "Disable BLEND",
      "DepthMask on", "DisableClientState COLOR_ARRAY", "DisableClientState VERTEX_ARRAY"};
  EXPECT_EQ(Calls(from), expect);
}

TEST_F(GLESUtilityCalls, DashedAndTexturedLinesChooseTheirTexture) {
  const std::vector<QVGLPoint> pts = GL({{0, 0}, {10, 0}, {10, 10}});
  kit.drawColoredLinesWithPoints(pts.data(), 3, nullptr, 2, false, QVLineJoinBevel, QVLineCapButt, true, 0.1);
  ASSERT_EQ(record().draws.size(), 1u);
  EXPECT_EQ(record().draws[0].texture, kit.lineDashTexture());
  // The dash pattern is repeated along the line, so its texture needs to wrap in T; with clamping,
  // the edge of the image would be smeared beyond the first repeat.
  EXPECT_TRUE(std::find(record().calls.begin(), record().calls.end(), "TexParameteri WRAP_T REPEAT") !=
              record().calls.end());
  // A texture name makes a striped line: its join and cap have no effect.
  kit.drawLinesWithPoints(pts.data(), 3, nullptr, 42, 2, false, QVLineJoinRound, QVLineCapRound, true, 0.1);
  ASSERT_EQ(record().draws.size(), 2u);
  // The dash flag is true in this call as well, so a given texture name takes precedence over the
  // dash texture.
  EXPECT_EQ(record().draws[1].texture, 42u);
  EXPECT_EQ(kit.LineBuilder().GetTriangleDrawable().vertices.size(), 9u);
  kit.drawTexturedLinesWithPoints(pts.data(), 3, 43, 2, false, 0.1);
  EXPECT_EQ(record().draws.back().texture, 43u);
}

TEST_F(GLESUtilityCalls, ALongZigzagIsDrawnPartByPartInsideItsVertices) {
  std::vector<QVGLPoint> pts;
  // x runs from -500 to 499.95, inside the window. Neighbours differ by 0.05 in x and 0.2 in y,
  // both above the 0.01 passed below, so thinning keeps them and the line turns at every inner
  // point.
  for (int i = 0; i < 20000; ++i) pts.push_back({i * 0.05 - 500, (i % 2) ? 0.2 : 0.0});
  kit.drawColoredLinesWithPoints(pts.data(), static_cast<int>(pts.size()), nullptr, 0.1, false, QVLineJoinBevel,
                                 QVLineCapRound, false, 0.01);
  const Drawable& d = kit.LineBuilder().GetTriangleDrawable();
  // Makes sure the mesh is too large for one part. The indices are 16 bits wide and reach at most
  // 65536 vertices, which is why a long line is split and drawn with one call per part.
  EXPECT_GT(d.vertices.size(), Drawable::kPartVertexLimit);
  EXPECT_EQ(record().draws.size(), d.parts.size());
  EXPECT_GT(record().draws.size(), 1u);
  overlay_test::ExpectSoundMesh(d);
  ExpectDrawsInsideTheMesh();
}

TEST_F(GLESUtilityCalls, RegionsFillByFanOrTrianglesAndAreOutlinedOnlyWithAStroke) {
  const std::vector<QVGLPoint> two = GL({{0, 0}, {10, 0}});
  const QVColor fill = QVColor::rgba(0, 0.5, 1, 0.5);
  const QVColor grey{{0.25, 1}};
  // Two points enclose nothing, so neither the fill nor the outline is drawn, although a stroke
  // width and a colour are given.
  kit.drawRegionUsingTriangleFan(true, two.data(), 2, &fill, 2, &grey, 0, false, QVLineJoinBevel, 0.1);
  EXPECT_TRUE(record().draws.empty());
  const std::vector<QVGLPoint> arrow = GL({{0, 0}, {5, 10}, {10, 0}, {5, 4}});
  // The stroke colour is set but the width is 0, so the fill is the only draw.
  kit.drawRegionUsingTriangleFan(true, arrow.data(), 4, &fill, 0, &grey, 0, false, QVLineJoinBevel, 0.1);
  ASSERT_EQ(record().draws.size(), 1u);
  EXPECT_EQ(record().draws[0].mode, static_cast<GLenum>(GL_TRIANGLE_FAN));
  EXPECT_EQ(record().draws[0].count, 4);
  // A stride of 0 means tightly packed positions: the fill has its own plain array and does not
  // use the 36-byte line vertices.
  EXPECT_EQ(record().draws[0].vertex.stride, 0);
  // Not premultiplied.
  EXPECT_FLOAT_EQ(record().draws[0].colour[2], 1);
  // Alpha is 0.5, so a premultiplied blue would have been recorded as 0.5 and not as the 1
  // expected above. Icons are treated differently.
  EXPECT_FLOAT_EQ(record().draws[0].colour[3], 0.5f);
  // Triangles, with an outline in grey.
  kit.drawRegionUsingTriangleFan(false, arrow.data(), 4, &fill, 2, &grey, 0, false, QVLineJoinBevel, 0.1);
  ASSERT_EQ(record().draws.size(), 3u);
  EXPECT_TRUE(record().draws[1].elements);
  EXPECT_EQ(record().draws[1].mode, static_cast<GLenum>(GL_TRIANGLES));
  // Four corners give 4 - 2 = 2 triangles, so six indices. The notch at (5, 4) makes the shape
  // concave, which is what the triangulation has to cope with.
  EXPECT_EQ(record().draws[1].indices.size(), 6u);
  for (std::uint16_t i : record().draws[1].indices) EXPECT_LT(i, 4);
  EXPECT_EQ(record().draws[2].texture, kit.lineTexture());
  const std::vector<Vertex>& v = kit.LineBuilder().GetTriangleDrawable().vertices;
  // The outline takes its colour from the vertices: the single grey value 0.25 must appear in red
  // and blue alike.
  EXPECT_FLOAT_EQ(v[0].r, 0.25f);
  EXPECT_FLOAT_EQ(v[0].b, 0.25f);
  // A width without a colour or texture: no outline.
  kit.drawRegionUsingTriangleFan(false, arrow.data(), 4, &fill, 2, nullptr, 0, false, QVLineJoinBevel, 0.1);
  // One draw more than before, the fill.
  EXPECT_EQ(record().draws.size(), 4u);

  const std::size_t from = record().calls.size();
  kit.drawRegionWithPoints(overlay_test::Points({{0, 0}, {1, 0}, {1, 1}}), nullptr, nullptr, true);
  // With neither fill nor stroke colour given, a colour is still set before the draw, so the
  // result does not depend on whatever colour was current.
  const std::vector<std::string> expect = {"Enable BLEND",
                                           "BlendFunc SRC_ALPHA ONE_MINUS_SRC_ALPHA",
                                           "Disable TEXTURE_2D",
                                           "EnableClientState VERTEX_ARRAY",
                                           "LineWidth 1",
                                           "Color4f",
                                           "BindBuffer ARRAY_BUFFER 0",
                                           "BindBuffer ELEMENT_ARRAY_BUFFER 0",
                                           "VertexPointer",
                                           "DrawArrays",
                                           "DisableClientState VERTEX_ARRAY",
                                           "Disable BLEND"};
  EXPECT_EQ(Calls(from), expect);
}

TEST_F(GLESUtilityCalls, IconsNeedFourPointsAndTakeTheirColourPremultiplied) {
  const std::vector<QVGLPoint> quad = GL({{0, 0}, {8, 0}, {8, 8}, {0, 8}});
  kit.drawIconWithTextureID(5, quad.data(), 3, nullptr);
  // Checks the calls and not just the draws: an icon with too few points is turned away before any
  // GL state is touched.
  EXPECT_TRUE(record().calls.empty());
  const QVColor half = QVColor::rgba(1, 0.5, 0, 0.5);
  kit.drawIconWithTextureID(5, quad.data(), 4, &half);
  ASSERT_EQ(record().draws.size(), 1u);
  const DrawCall& d = record().draws[0];
  EXPECT_EQ(d.mode, static_cast<GLenum>(GL_TRIANGLE_FAN));
  EXPECT_EQ(d.count, 4);
  EXPECT_EQ(d.texture, 5u);
  // Each colour component is multiplied by the alpha: 1 * 0.5 = 0.5 and 0.5 * 0.5 = 0.25, while
  // the alpha itself stays 0.5.
  EXPECT_FLOAT_EQ(d.colour[0], 0.5f);
  EXPECT_FLOAT_EQ(d.colour[1], 0.25f);
  EXPECT_FLOAT_EQ(d.colour[3], 0.5f);
  // The recorded pointer is followed after the draw has returned, so this works only while the
  // texture coordinates outlive the call.
  const auto* tex = static_cast<const GLfloat*>(d.texCoord.pointer);
  // The second coordinate is flipped against y: the corner (0, 0) takes (0, 1) and the corner (8,
  // 8) takes (1, 0).
  EXPECT_EQ(std::vector<GLfloat>(tex, tex + 8), (std::vector<GLfloat>{0, 1, 1, 1, 1, 0, 0, 0}));
  EXPECT_EQ(d.positions, (std::vector<GLfloat>{0, 0, 0, 8, 0, 0, 8, 8, 0, 0, 8, 0}));
  const std::vector<std::string> tail(record().calls.end() - 5, record().calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"DisableClientState VERTEX_ARRAY", "DisableClientState TEXTURE_COORD_ARRAY",
                                            "BindBuffer ARRAY_BUFFER 0", "Disable TEXTURE_2D", "BindTexture 0"}));
  kit.drawIconWithTextureID(5, quad.data(), 4, nullptr);
  // Without a colour the icon is drawn with full components, so its texture keeps its own colours.
  EXPECT_FLOAT_EQ(record().draws[1].colour[0], 1);
}

TEST_F(GLESUtilityCalls, ClearFreesTheLineTexturesAndTheNextRequestLoadsANewOne) {
  const GLuint first = kit.lineTexture();
  const GLuint dash = kit.lineDashTexture();
  EXPECT_EQ(kit.lineTexture(), first);  // loaded once
  ASSERT_NE(first, 0u);
  // These getters create their objects on first use. They are called just so that clear has
  // something to drop.
  kit.LineBuilder();
  kit.PolygonClipper();
  kit.PolygonTriangulator();
  kit.clear();
  EXPECT_FALSE(kit.hasWorkingObjects());
  // Line texture first, then dash texture. Each name is deleted once.
  EXPECT_EQ(record().deleted, (std::vector<GLuint>{first, dash}));
  const GLuint again = kit.lineTexture();
  // A new name shows that the old one was forgotten as well as deleted; reusing it would bind a
  // texture that no longer exists.
  EXPECT_NE(again, first);
  GLuint mine = 0;
  kit.clearTexture(&mine);
  // Zero stands for no texture in GL, so clearing it must not add a deletion to the two already
  // recorded.
  EXPECT_EQ(record().deleted.size(), 2u);
}

TEST_F(GLESUtilityCalls, TextureUploadsCheckTheirBytes) {
  GLuint name = 0;
  const std::vector<std::uint8_t> pixels(4 * 4 * 4, 255);
  // The buffer holds 4 * 4 * 4 = 64 bytes, while 4 by 5 pixels of four bytes need 80. The upload
  // is refused, since GL would read past the end, and the name stays 0.
  kit.loadTextureBuffer(&pixels, {4, 5}, &name, false);
  EXPECT_EQ(name, 0u);
  // Fractional sizes are cut down, not rounded: 4.9 by 4.2 becomes 4 by 4, which the 64 bytes
  // exactly cover.
  kit.loadTextureBuffer(&pixels, {4.9, 4.2}, &name, true);
  EXPECT_NE(name, 0u);
  EXPECT_EQ(record().uploads.back(), (std::pair<int, int>{4, 4}));
  platform::graphics::image empty;
  GLuint other = 0;
  testing::internal::CaptureStdout();
  kit.loadTextureImage(&empty, &other, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "textureImage is NULL\n");
  // On failure the name passed in is left at 0, so the caller can tell that nothing was loaded.
  EXPECT_EQ(other, 0u);
}

TEST(GLESUtility, InnerPointsOfARegion) {
  GLESUtility kit;
  QVPointList out;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(kit.getInnerPoints(out, overlay_test::Points({{0, 0}, {1, 0}}), 1));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "DrawRegion: Cannot get inner edge since less than 3 points.\n");
  // There are enough points this time; it is the distance of 0 that makes the call fail.
  EXPECT_FALSE(kit.getInnerPoints(out, overlay_test::Points({{0, 0}, {10, 0}, {10, 10}}), 0));
  EXPECT_TRUE(kit.getInnerPoints(out, overlay_test::Points({{0, 0}, {10, 0}, {10, 10}}), 1));
  // The same list went through both refused calls, so a size of three also shows that nothing from
  // them remains in it.
  EXPECT_EQ(out.size(), 3u);
}

}  // namespace
