/*
 * Draws maneuver icons and checks the resulting bitmaps by size, by single pixels and against a
 * stored picture. MakeIcon builds the icon from short road lists, SetManeuverConfig sets canvas
 * and colours, and GetManeuverIcon returns a BMP with its byte size, which Draw decodes into an
 * image. The fixture's canvas is 255 x 255, the range of the icon coordinates, so a road point and
 * its pixel have the same numbers. Configuration and cached pictures stay in the renderer between
 * calls, so the order of calls within a test matters.
 */
#include "raz/maneuver/junction_renderer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "raz/core/route/route_side_records.hpp"
#include "tests/support/common/bmp_picture.hpp"

namespace {

// The three colours differ, so one pixel is enough to tell whether background, road or arrow was
// drawn there.
constexpr int kBackground = 0x203040;
constexpr int kRoad = 0xC8C8C8;
constexpr int kArrow = 0x2E9BFF;

// xy is a flat list of x, y pairs with y growing downwards. Role 1 is the road the car enters by,
// 2 the one it leaves by, 0 an arm the arrow does not follow.
struct RoadDecl {
  std::vector<uint8_t> xy;
  uint8_t role;
};

// Builds the raw arrays that ManeuverIcon points to, with a separate allocation for each road and
// for its points. Both counts are single bytes, so an icon takes at most 255 roads of at most 255
// points.
std::unique_ptr<raz::ManeuverIcon> MakeIcon(const std::vector<RoadDecl>& roads) {
  auto icon = std::make_unique<raz::ManeuverIcon>();
  icon->roadCount = static_cast<uint8_t>(roads.size());
  icon->roads = roads.empty() ? nullptr : new raz::ManeuverIconRoad*[roads.size()];
  for (std::size_t r = 0; r < roads.size(); ++r) {
    auto* road = new raz::ManeuverIconRoad;
    road->attribute1 = roads[r].role;
    // Two bytes make a point, so {128, 250, 128, 128} counts as 2.
    road->pointCount = static_cast<uint8_t>(roads[r].xy.size() / 2);
    if (road->pointCount != 0) {
      road->points = new uint8_t[roads[r].xy.size()];
      std::copy(roads[r].xy.begin(), roads[r].xy.end(), road->points);
    }
    icon->roads[r] = road;
  }
  return icon;
}

// A right turn: in from below, out to the right, two other arms.
std::vector<RoadDecl> RightTurn() {
  // The arms share the point (128, 128). Tests reach into this list by index: roads[1] is the
  // leaving road, roads[2] an arm beside the path.
  return {{{128, 250, 128, 128}, 1}, {{128, 128, 245, 128}, 2}, {{128, 128, 128, 8}, 0}, {{128, 128, 10, 128}, 0}};
}

// If no bitmap comes back, the result is an image as default-constructed. Tests that read pixels
// by position should therefore check the width first, or they would read from an empty picture.
test_support::rgba_image Draw(raz::JunctionRenderer& r, const raz::ManeuverIcon* icon, int type, int action,
                           int city = 1100) {
  int size = 0;
  unsigned char* bmp = r.GetManeuverIcon(icon, type, action, city, size);
  test_support::rgba_image p;
  if (bmp != nullptr) {
    EXPECT_TRUE(test_support::image_from_bmp(bmp, static_cast<std::size_t>(size), p));
  }
  return p;
}

std::filesystem::path Golden(const std::string& name) {
  return test_support::source_path("tests/raz/maneuver/golden/" + name);
}

uint32_t Rgb(const test_support::rgba_image& image, int x, int y) { return test_support::rgb_at(image, x, y); }

class ManeuverIcons : public ::testing::Test {
 protected:
  // With this size MapPoint neither scales nor shifts, which lets the tests below name pixels by
  // road coordinates.
  void SetUp() override { r.SetManeuverConfig(255, 255, kBackground, kRoad, kArrow); }
  raz::JunctionRenderer r;
};

TEST_F(ManeuverIcons, OnlyDrawableIconTypesGivePictures) {
  auto icon = MakeIcon(RightTurn());
  for (int type : {-1, 0, 1, 10, 13, 16}) {
    // size starts at 7 to show that a refused call sets it to 0 and does not leave the old value.
    int size = 7;
    EXPECT_EQ(r.GetManeuverIcon(icon.get(), type, 2, 1100, size), nullptr) << type;
    EXPECT_EQ(size, 0);
  }
  for (int type : {2, 3, 4, 5, 6, 7, 8, 9, 11, 12}) {
    int size = 0;
    EXPECT_NE(r.GetManeuverIcon(icon.get(), type, 2, 1100, size), nullptr) << type;
    // 54 bytes of BMP headers and four bytes per pixel: 260154 in all.
    EXPECT_EQ(size, 54 + 255 * 255 * 4);
  }
  int size = 7;
  EXPECT_EQ(r.GetManeuverIcon(nullptr, 3, 2, 1100, size), nullptr);
  EXPECT_EQ(size, 0);
}

TEST_F(ManeuverIcons, MappingAndPictureSize) {
  r.SetManeuverConfig(100, 200, kBackground, kRoad, kArrow);
  // The icon square keeps its shape. It is scaled to the shorter side and centred along the longer
  // one: on 100 x 200, 255 maps to 100, and y is moved down by (200 - 100) / 2 = 50.
  EXPECT_FLOAT_EQ(r.MapPoint(255, 255).x, 100.0f);
  EXPECT_FLOAT_EQ(r.MapPoint(255, 255).y, 150.0f);
  EXPECT_FLOAT_EQ(r.MapPoint(0, 0).x, 0.0f);
  EXPECT_FLOAT_EQ(r.MapPoint(0, 0).y, 50.0f);
  r.SetManeuverConfig(120, 120, kBackground, kRoad, kArrow);
  auto icon = MakeIcon(RightTurn());
  int size = 0;
  const unsigned char* bmp = r.GetManeuverIcon(icon.get(), 3, 2, 1100, size);
  ASSERT_NE(bmp, nullptr);
  // 54 + 120 * 120 * 4. The bytes checked below are the low ends of little-endian header fields.
  EXPECT_EQ(size, 57654);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[10], 54);
  // -120 is 0xFFFFFF88 as a 32-bit number, stored low byte first.
  EXPECT_EQ(bmp[22], 0x88);  // height -120: rows top first
  EXPECT_EQ(bmp[23], 0xFF);
  EXPECT_EQ(bmp[28], 32);
  EXPECT_EQ(bmp[38], 0x12);  // 2834 pixels per metre
  EXPECT_EQ(bmp[39], 0x0B);
}

TEST_F(ManeuverIcons, SizesBeyondTheLimitGiveNoPicture) {
  auto icon = MakeIcon(RightTurn());
  int size = 0;
  // Covers zero, a negative side, one side too long, and a product that would overflow a 32-bit
  // size: 100000 * 100000 * 4 is forty thousand million bytes.
  for (auto [w, h] : {std::pair{0, 100}, std::pair{100, -5}, std::pair{4096, 100}, std::pair{100000, 100000}}) {
    r.SetManeuverConfig(w, h, kBackground, kRoad, kArrow);
    EXPECT_EQ(r.GetManeuverIcon(icon.get(), 3, 2, 1100, size), nullptr) << w << "x" << h;
    EXPECT_EQ(size, 0);
  }
  // The same renderer draws again once the size is valid, so a refused size leaves no lasting
  // state.
  r.SetManeuverConfig(64, 48, kBackground, kRoad, kArrow);
  EXPECT_NE(r.GetManeuverIcon(icon.get(), 3, 2, 1100, size), nullptr);
  EXPECT_EQ(size, 54 + 64 * 48 * 4);
}

// RenderCount goes up when a picture is really drawn, so an unchanged count means that the answer
// came from the cache. The counts run on through the test: 1, 2, 3 and 4.
TEST_F(ManeuverIcons, PicturesAreCachedByContent) {
  auto icon = MakeIcon(RightTurn());
  const test_support::rgba_image first = Draw(r, icon.get(), 3, 2);
  Draw(r, icon.get(), 3, 2);
  EXPECT_EQ(r.RenderCount(), 1) << "the same icon and configuration render once";
  auto copy = MakeIcon(RightTurn());
  EXPECT_EQ(Draw(r, copy.get(), 3, 2).pixels, first.pixels);
  EXPECT_EQ(r.RenderCount(), 1) << "an equal icon elsewhere in memory is the same picture";
  // New content at the same address draws anew.
  icon->roads[1]->points[2] = 128;
  // Together with the line above this moves the end of the leaving road from (245, 128) to (128,
  // 245). The pointer is unchanged, so a cache keyed on the address would return the old picture.
  icon->roads[1]->points[3] = 245;
  EXPECT_NE(Draw(r, icon.get(), 3, 2).pixels, first.pixels);
  EXPECT_EQ(r.RenderCount(), 2);
  r.SetManeuverConfig(255, 255, kBackground, kRoad, 0xFF0000);
  Draw(r, icon.get(), 3, 2);
  EXPECT_EQ(r.RenderCount(), 3) << "a colour change renders again";
  // Setting the same values again must not drop the cached picture; callers may configure before
  // each request.
  r.SetManeuverConfig(255, 255, kBackground, kRoad, 0xFF0000);
  Draw(r, icon.get(), 3, 2);
  EXPECT_EQ(r.RenderCount(), 3);

  // A failed render stays failed for that icon.
  auto bad = MakeIcon({{{128, 250, 128, 128}, 1}});
  int size = 0;
  // The first call counts as a render although it fails. The second returns null again without
  // raising the count, so the failure itself is remembered.
  EXPECT_EQ(r.GetManeuverIcon(bad.get(), 3, 2, 1100, size), nullptr);
  EXPECT_EQ(r.GetManeuverIcon(bad.get(), 3, 2, 1100, size), nullptr);
  EXPECT_EQ(r.RenderCount(), 4);
}

TEST_F(ManeuverIcons, DegenerateJunctionsGiveNothing) {
  // The arrow path is made of the points of the entering road followed by those of the leaving
  // road, and it needs at least three. In the third case the path would reach three, but a road of
  // one point is refused. In the last case the second road has role 0 and adds nothing to the
  // path.
  const std::vector<std::vector<RoadDecl>> cases = {
      {},                                                     // no roads
      {{{128, 250, 128, 128}, 1}},                            // arrow path of two points
      {{{128, 250, 128, 128}, 1}, {{200, 128}, 2}},           // a road of one point
      {{{128, 250, 128, 128}, 1}, {{128, 128, 240, 128}, 0}}  // no leaving road: two path points
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto icon = MakeIcon(cases[i]);
    int size = 0;
    EXPECT_EQ(r.GetManeuverIcon(icon.get(), 3, 2, 1100, size), nullptr) << i;
  }
  auto icon = MakeIcon(RightTurn());
  // The road is freed before its slot is cleared, and roadCount stays at 4. The arrow path is
  // still complete, so the null result shows that one missing arm is enough to refuse the whole
  // picture.
  delete icon->roads[2];
  icon->roads[2] = nullptr;
  int size = 0;
  EXPECT_EQ(r.GetManeuverIcon(icon.get(), 3, 2, 1100, size), nullptr) << "a null road";
}

TEST_F(ManeuverIcons, JointCircleClosesTheCornerOfTwoRoads) {
  auto joined = MakeIcon({{{128, 250, 128, 128}, 1}, {{128, 128, 245, 128}, 2}});
  // The leaving road starts three pixels further right, so the two roads have no common end point
  // and get no joint circle.
  auto apart = MakeIcon({{{128, 250, 128, 128}, 1}, {{131, 128, 245, 128}, 2}});
  const test_support::rgba_image a = Draw(r, joined.get(), 3, 2);
  const test_support::rgba_image b = Draw(r, apart.get(), 3, 2);
  // Up and left of the corner, inside the road's half width (10 pixels).
  EXPECT_EQ(Rgb(a, 123, 123), uint32_t(kRoad));
  EXPECT_EQ(Rgb(b, 123, 123), uint32_t(kBackground));
}

// Pixel (128, 235) lies near the start of the path and shows the body; (215, 128) lies near its
// end and shows the head. The point where the two roads meet is listed by both and counts twice,
// hence 2 + 2 = 4.
TEST_F(ManeuverIcons, ArrowBodyNeedsThreeOrFourPathPoints) {
  // Four path points: a cubic body along the entering road; three (an
  // entering road alone): a body with the middle point used twice; five: the
  // head only.
  auto four = MakeIcon({{{128, 250, 128, 128}, 1}, {{128, 128, 245, 128}, 2}});
  auto three = MakeIcon({{{128, 250, 128, 128, 245, 128}, 1}});
  // The extra point (128, 190) lies on the straight line, so the roads look as in the first icon
  // while the path grows to 3 + 2 = 5 points.
  auto five = MakeIcon({{{128, 250, 128, 190, 128, 128}, 1}, {{128, 128, 245, 128}, 2}});
  EXPECT_EQ(Rgb(Draw(r, four.get(), 3, 2), 128, 235), uint32_t(kArrow));
  const test_support::rgba_image p3 = Draw(r, three.get(), 3, 2);
  ASSERT_EQ(p3.width, 255);
  EXPECT_EQ(Rgb(p3, 128, 235), uint32_t(kArrow));
  EXPECT_EQ(Rgb(p3, 215, 128), uint32_t(kArrow));
  const test_support::rgba_image p5 = Draw(r, five.get(), 3, 2);
  ASSERT_EQ(p5.width, 255);
  EXPECT_EQ(Rgb(p5, 128, 235), uint32_t(kRoad));
  EXPECT_EQ(Rgb(p5, 215, 128), uint32_t(kArrow)) << "the head is still drawn";
}

TEST_F(ManeuverIcons, FixedRoundaboutIsMirroredInLeftDrivingCities) {
  // Without roads, types 11 and 12 draw a built-in figure, unlike type 3, which gives nothing for
  // an empty icon.
  auto none = MakeIcon({});
  const test_support::rgba_image plain = Draw(r, none.get(), 11, 11, 1100);
  const test_support::rgba_image mirrored = Draw(r, none.get(), 11, 11, 8100);
  ASSERT_EQ(plain.width, 255);
  ASSERT_EQ(mirrored.width, 255);
  for (int y = 0; y < 255; ++y) {
    // Columns run from 0 to 254, so column x must equal column 254 - x of the plain picture.
    for (int x = 0; x < 255; ++x) ASSERT_EQ(Rgb(mirrored, x, y), Rgb(plain, 254 - x, y)) << x << "," << y;
  }
  // A symmetric figure would pass the loop above without being mirrored, so the two pictures must
  // also differ.
  EXPECT_NE(mirrored.pixels, plain.pixels);
  EXPECT_NE(Draw(r, none.get(), 12, 12, 8200).pixels, Draw(r, none.get(), 12, 12, 1100).pixels);
  // The icon roundabout (two or more valid roads) is never mirrored.
  auto ring = MakeIcon({{{128, 250, 128, 170}, 1}, {{160, 100, 240, 30}, 2}});
  EXPECT_EQ(Draw(r, ring.get(), 11, 11, 8100).pixels, Draw(r, ring.get(), 11, 11, 1100).pixels);
}

// The icons of a set of maneuvers side by side, 160 x 160 each.
TEST_F(ManeuverIcons, GoldenIcons) {
  struct Case {
    const char* name;
    std::vector<RoadDecl> roads;
    int type, action;
  };
  const std::vector<Case> cases = {
      {"turn right", RightTurn(), 3, 2},
      {"turn left", {{{128, 250, 128, 128}, 1}, {{128, 128, 10, 128}, 2}, {{128, 128, 128, 8}, 0}}, 2, 1},
      {"slight right", {{{120, 250, 120, 130}, 1}, {{120, 130, 230, 20}, 2}, {{120, 130, 120, 5}, 0}}, 5, 4},
      {"hard left", {{{150, 250, 150, 120}, 1}, {{150, 120, 30, 230}, 2}, {{150, 120, 150, 10}, 0}}, 6, 5},
      {"straight on", {{{128, 250, 128, 130}, 1}, {{128, 130, 128, 10}, 2}, {{128, 130, 245, 100}, 0}}, 9, 8},
      {"u-turn", {}, 8, 7},
      {"roundabout from roads", {{{128, 250, 128, 128}, 1}, {{128, 128, 240, 25}, 2}, {{128, 128, 5, 100}, 0}}, 11, 11},
      {"head only (five path points)", {{{128, 250, 128, 190, 128, 128}, 1}, {{128, 128, 245, 128}, 2}}, 3, 2},
      {"roundabout figure 0", {}, 11, 11},
      {"roundabout figure 1", {}, 12, 12},
  };
  r.SetManeuverConfig(160, 160, kBackground, kRoad, kArrow);
  test_support::rgba_image sheet;
  // Three columns and four rows with gaps of 4 pixels: 3 * 160 + 2 * 4 = 488 wide and 4 * 160 + 3
  // * 4 = 652 high. There are 12 cells for the ten cases; a thirteenth case would be copied
  // outside the sheet unless the height grows.
  sheet.width = 160 * 3 + 8;
  sheet.height = 160 * 4 + 12;
  // Gaps and unused cells stay opaque white.
  sheet.pixels.assign(static_cast<std::size_t>(sheet.width) * sheet.height * 4, 0xFF);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto icon = MakeIcon(cases[i].roads);
    const test_support::rgba_image p = Draw(r, icon.get(), cases[i].type, cases[i].action);
    // The copy below takes 160 rows of 160 pixels, so it must not run on a picture that failed to
    // draw.
    ASSERT_EQ(p.width, 160) << cases[i].name;
    // Cells repeat every 160 + 4 pixels. Case 4 goes to column 1, row 1, at (164, 164); case 9
    // starts at y 492 and ends exactly at 652.
    const int ox = static_cast<int>(i % 3) * 164, oy = static_cast<int>(i / 3) * 164;
    for (int y = 0; y < 160; ++y) {
      // Source rows are 160 pixels long and sheet rows sheet.width, so the picture is copied row
      // by row.
      std::copy_n(p.pixels.begin() + static_cast<std::ptrdiff_t>(y) * 160 * 4, 160 * 4,
                  sheet.pixels.begin() + (static_cast<std::ptrdiff_t>(oy + y) * sheet.width + ox) * 4);
    }
  }
  EXPECT_EQ(test_support::compare_with_golden(Golden("icons.png"), sheet, 8, 0.0), "");
}

// No configuration is set before drawing, so this also shows that a new instance is usable at
// once. After Release neither the pointer nor the bitmap may be used.
TEST(ManeuverIconFactory, OneInstanceUntilReleased) {
  IManeuverRender* a = CManeuverRenderFactory::GetInstance();
  EXPECT_EQ(CManeuverRenderFactory::GetInstance(), a);
  auto icon = MakeIcon(RightTurn());
  int size = 0;
  EXPECT_NE(a->GetManeuverIcon(icon.get(), 3, 2, 1100, size), nullptr);
  EXPECT_EQ(size, 54 + 255 * 255 * 4) << "made with a 255 x 255 canvas";
  CManeuverRenderFactory::Release();
}

}  // namespace
