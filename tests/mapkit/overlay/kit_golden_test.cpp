// The drawing kit on a real OpenGL ES 1.1 context (Mesa on a pbuffer): each
// join and cap, a dashed line, a concave region and a region with a notch,
// read back as pixels and compared with the committed pictures.

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "mapkit/overlay/gles_utility.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "platform/gl/offscreen_context.hpp"
#include "tests/support/common/png_golden.hpp"

namespace {

constexpr int kSide = 96;

struct GoldenCase {
  const char* name;
  std::function<void(GLESUtility&)> draw;
};
// Cases print as their names.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

std::vector<QVGLPoint> GoldenGL(const std::vector<std::pair<double, double>>& xy) {
  std::vector<QVGLPoint> out;
  for (auto [x, y] : xy) out.push_back({x, y});
  return out;
}

const QVColor kRed = QVColor::rgba(0.85, 0.15, 0.1, 1);
const QVColor kBlue = QVColor::rgba(0.25, 0.5, 0.9, 1);
const QVColor kFill = QVColor::rgba(0.1, 0.6, 0.3, 0.6);
const QVColor kOutline = QVColor::rgba(0.1, 0.3, 0.1, 1);

// A sharp bend, drawn wide with the join under test (its miter distance,
// about 8.4, is within the miter limit).
void Bend(GLESUtility& kit, QVLineJoinType join) {
  const std::vector<QVGLPoint> p = GoldenGL({{14, 22}, {48, 68}, {82, 22}});
  kit.drawColoredLinesWithPoints(p.data(), 3, &kRed, 10, false, join, QVLineCapButt, false, 0.5);
}

// A straight stroke with the cap under test at both ends.
void Stroke(GLESUtility& kit, QVLineCapType cap) {
  const std::vector<QVGLPoint> p = GoldenGL({{20, 30}, {60, 62}});
  kit.drawColoredLinesWithPoints(p.data(), 2, &kRed, 12, false, QVLineJoinRound, cap, false, 0.5);
}

class KitGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(KitGolden, DrawsAsThePicture) {
  std::filesystem::path saved = QVResources::sharedResources().bundlePath();
  QVResources::sharedResources().setBundlePath(test_support::source_path("mapkit/resources/Vexa.bundle"));
  std::string error;
  std::unique_ptr<platform::gl::offscreen_context> context =
      platform::gl::offscreen_context::create(kSide, kSide, &error);
  ASSERT_TRUE(context) << error;
  ASSERT_TRUE(context->make_current());
  glViewport(0, 0, kSide, kSide);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrthof(0, kSide, 0, kSide, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  {
    GLESUtility kit;
    const std::vector<QVGLPoint> window = GoldenGL({{-24, -24}, {120, -24}, {120, 120}, {-24, 120}});
    kit.setClipWindow(window.data(), 4);
    GetParam().draw(kit);
    glFinish();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  test_support::rgba_image frame;
  frame.width = kSide;
  frame.height = kSide;
  frame.pixels = context->read_pixels();
  context->release();
  QVResources::sharedResources().setBundlePath(saved);
  const std::string name = std::string("kit_") + GetParam().name + ".png";
  EXPECT_EQ(test_support::compare_with_golden(test_support::source_path("tests/mapkit/overlay/golden/" + name), frame,
                                              24, 0.01),
            "");
}

// The engine leaves its buffer objects bound between its passes; the kit
// draws from its own memory whatever is bound.
TEST(KitOnGL, DrawsItsOwnVerticesWhateverBufferIsBound) {
  // Lines without the bundle's line texture: plain colour, so every pixel
  // they cover is red (whether a bundle is found where the test runs or not).
  const std::filesystem::path saved = QVResources::sharedResources().bundlePath();
  QVResources::sharedResources().setBundlePath({});
  std::unique_ptr<platform::gl::offscreen_context> context = platform::gl::offscreen_context::create(32, 32);
  ASSERT_TRUE(context);
  ASSERT_TRUE(context->make_current());
  glViewport(0, 0, 32, 32);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrthof(0, 32, 0, 32, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  GLuint buffers[2] = {0, 0};
  glGenBuffers(2, buffers);
  const std::vector<std::uint8_t> junk(4096, 0x7F);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(junk.size()), junk.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(junk.size()), junk.data(), GL_STATIC_DRAW);
  {
    GLESUtility kit;
    const std::vector<QVGLPoint> line = GoldenGL({{0, 16}, {32, 16}});
    const QVColor red = QVColor::rgba(1, 0, 0, 1);
    kit.drawColoredLinesWithPoints(line.data(), 2, &red, 8, false, QVLineJoinBevel, QVLineCapButt, false, 0.5);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    const std::vector<QVGLPoint> square = GoldenGL({{4, 2}, {12, 2}, {12, 8}, {4, 8}});
    kit.drawRegionUsingTriangleFan(false, square.data(), 4, &red, 0, nullptr, 0, false, QVLineJoinBevel, 0.5);
    glFinish();
  }
  glDeleteBuffers(2, buffers);
  test_support::rgba_image frame{32, 32, context->read_pixels()};
  context->release();
  QVResources::sharedResources().setBundlePath(saved);
  // The line's rows 12 to 19 and the square's 8 x 6 pixels are red.
  EXPECT_GE(test_support::count_pixels_near(frame, 255, 0, 0, 8), 32 * 7 + 8 * 5);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KitGolden,
    ::testing::Values(GoldenCase{"bevel_join", [](GLESUtility& k) { Bend(k, QVLineJoinBevel); }},
                      GoldenCase{"miter_join", [](GLESUtility& k) { Bend(k, QVLineJoinMiter); }},
                      GoldenCase{"round_join", [](GLESUtility& k) { Bend(k, QVLineJoinRound); }},
                      GoldenCase{"butt_cap", [](GLESUtility& k) { Stroke(k, QVLineCapButt); }},
                      GoldenCase{"square_cap", [](GLESUtility& k) { Stroke(k, QVLineCapSquare); }},
                      GoldenCase{"arrow_cap", [](GLESUtility& k) { Stroke(k, QVLineCapArrow); }},
                      GoldenCase{"round_cap", [](GLESUtility& k) { Stroke(k, QVLineCapRound); }},
                      GoldenCase{"dashed_line",
                                 [](GLESUtility& k) {
                                   const std::vector<QVGLPoint> p = GoldenGL({{8, 16}, {40, 80}, {88, 40}});
                                   k.drawColoredLinesWithPoints(p.data(), 3, &kBlue, 8, false, QVLineJoinBevel,
                                                                QVLineCapButt, true, 0.5);
                                 }},
                      // An arrow-shaped region a fan would fill across its
                      // notch, outlined.
                      GoldenCase{"concave_region",
                                 [](GLESUtility& k) {
                                   const std::vector<QVGLPoint> p =
                                       GoldenGL({{10, 10}, {48, 86}, {86, 10}, {48, 40}});
                                   k.drawRegionUsingTriangleFan(false, p.data(), 4, &kFill, 3, &kOutline, 0, false,
                                                                QVLineJoinMiter, 0.5);
                                 }},
                      // A square with a deep, narrow notch from its top edge,
                      // almost a hole.
                      GoldenCase{"notched_region", [](GLESUtility& k) {
                                   const std::vector<QVGLPoint> p =
                                       GoldenGL({{12, 12}, {84, 12}, {84, 84}, {52, 84}, {52, 30}, {44, 30}, {44, 84},
                                           {12, 84}});
                                   k.drawRegionUsingTriangleFan(false, p.data(), 8, &kFill, 0, nullptr, 0, false,
                                                                QVLineJoinBevel, 0.5);
                                 }}),
    [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

}  // namespace
