/*
 * Draws junction pictures into a 400 by 400 bitmap and checks arrow placement, BMP bytes, single
 * pixels and golden images. Road and Picture build the input in picture units, each two pixels
 * wide here. GetBuf gives null until something is drawn; after that the caller owns the returned
 * buffer. Drawn takes it over and decodes it for the pixel and golden checks.
 */
#include "raz/cross/vector/cross_render.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "raz/cross/vector/cross_pict.hpp"
#include "tests/support/common/bmp_picture.hpp"
#include "tests/support/common/png_golden.hpp"

namespace {

using RoadPoints = std::vector<std::pair<int, int>>;

CCrossRoad* Road(uint32_t flags, const RoadPoints& points) {
  auto* road = new CCrossRoad();
  road->m_flags = flags;
  for (const auto& [x, y] : points) road->AddShapePoint(x, y);
  return road;
}

std::unique_ptr<CCrossPict> Picture(std::vector<CCrossRoad*> roads) {
  auto p = std::make_unique<CCrossPict>();
  p->m_roads = std::move(roads);
  return p;
}

class CrossRender : public ::testing::Test {
 protected:
  test_support::rgba_image Drawn() {
    // The array form of unique_ptr is needed so that the buffer is released with delete[].
    std::unique_ptr<unsigned char[]> bmp(m_render.GetBuf());
    test_support::rgba_image image;
    // 640054 is 54 header bytes plus 400 * 400 * 4. ASSERT cannot be used here, since it returns
    // without a value from a function that must return one.
    EXPECT_TRUE(test_support::image_from_bmp(bmp.get(), 640054, image));
    return image;
  }
  CCrossRender m_render{400, 400};
};

TEST_F(CrossRender, PlacesTheArrow) {
  struct Case {
    const char* what;
    RoadPoints leaving;
    bool placed;
    // The number before counts the segments ahead of the one with the arrow: 1 in the second row
    // puts it on 90 to 120.
    int before, tipX, tipY, baseX, baseY;
  };
  // The base lies 12 units behind the tip. A tip that does not fit moves to half its distance from
  // the segment's start: 900 units become 450, 225, 112 and 56, so the tip at 1000 ends at 156.
  // Halving cannot help a segment that starts at 250, outside the 200-unit frame.
  const Case cases[] = {
      {"one 40-unit segment", {{60, 60}, {100, 60}}, true, 0, 100, 60, 88, 60},
      {"segments of 50, 30 and 40", {{40, 40}, {90, 40}, {120, 40}, {160, 40}}, true, 1, 120, 40, 108, 40},
      {"tip within the margin, halved once", {{150, 100}, {190, 100}}, true, 0, 170, 100, 158, 100},
      {"tip outside the frame, halved until inside", {{100, 100}, {1000, 100}}, true, 0, 156, 100, 144, 100},
      {"tip never inside the frame", {{250, 100}, {300, 100}}, false, 0, 0, 0, 0, 0},
      {"segment of 1 unit", {{100, 100}, {101, 100}}, false, 0, 0, 0, 0, 0},
      {"one point", {{100, 100}}, false, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CCrossRoad> road(Road(CCrossRoad::kLeaving, c.leaving));
    CCrossRender::Arrow arrow;
    ASSERT_EQ(m_render.PlaceArrow(*road, arrow), c.placed) << c.what;
    // Rows without an arrow carry zeros as fillers, which must not be compared.
    if (!c.placed) continue;
    EXPECT_EQ(arrow.segmentsBefore, c.before) << c.what;
    EXPECT_EQ(arrow.tipX, c.tipX) << c.what;
    EXPECT_EQ(arrow.tipY, c.tipY) << c.what;
    EXPECT_EQ(arrow.baseX, c.baseX) << c.what;
    EXPECT_EQ(arrow.baseY, c.baseY) << c.what;
    // Each placed row runs along x, so the wings leave the base in y only, 7 units to either side.
    EXPECT_EQ(arrow.wing1Y - arrow.baseY, 7) << c.what;
    EXPECT_EQ(arrow.wing2Y - arrow.baseY, -7) << c.what;
  }
}

TEST_F(CrossRender, ResultAndBmp) {
  EXPECT_EQ(m_render.GetBuf(), nullptr) << "nothing drawn yet";
  EXPECT_FALSE(m_render.RenderCross(nullptr));
  auto entering = Picture({Road(CCrossRoad::kEntering, {{100, 190}, {100, 100}})});
  EXPECT_FALSE(m_render.RenderCross(entering.get())) << "no leaving road";
  // The second road starts outside the frame and finds no place for its arrow; that one road fails
  // the whole picture.
  auto failing = Picture({Road(CCrossRoad::kLeaving, {{100, 100}, {150, 50}}),
                          Road(CCrossRoad::kLeaving, {{250, 100}, {300, 100}})});
  EXPECT_FALSE(m_render.RenderCross(failing.get())) << "a leaving road without room for its arrow";
  auto good = Picture({Road(CCrossRoad::kEntering, {{100, 190}, {100, 100}}),
                       Road(CCrossRoad::kLeaving, {{100, 100}, {150, 100}})});
  EXPECT_TRUE(m_render.RenderCross(good.get()));

  std::unique_ptr<unsigned char[]> bmp(m_render.GetBuf());
  ASSERT_NE(bmp, nullptr);
  // Joins four bytes, lowest first. The top one is made unsigned before the shift, as 128 or more
  // shifted by 24 would reach the sign bit of an int.
  auto u32 = [&](int at) { return bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | static_cast<uint32_t>(bmp[at + 3]) << 24; };
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(u32(2), 640054u);
  EXPECT_EQ(u32(10), 54u);
  EXPECT_EQ(u32(14), 40u);
  EXPECT_EQ(u32(18), 400u);
  // 0xFFFFFE70 is -400 as a signed number: a negative height means that rows are stored from the
  // top down, so the first pixel after the header is the top left one.
  EXPECT_EQ((std::vector<int>{bmp[22], bmp[23], bmp[24], bmp[25]}), (std::vector<int>{0x70, 0xFE, 0xFF, 0xFF}));
  // Two 16-bit fields read as one word: 1 plane in the low half, 32 bits per pixel in the high
  // half.
  EXPECT_EQ(u32(26), 1u | 32u << 16);
  EXPECT_EQ(u32(30), 0u);
  EXPECT_EQ(u32(34), 640000u);
  EXPECT_EQ(u32(38), 2834u);
  EXPECT_EQ(u32(42), 2834u);
  EXPECT_EQ(u32(46), 0u);
  int w = 0, h = 0;
  m_render.GetPicSize(w, h);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 400);
  // Pixel words as stored: blue, green, red, 0.
  const unsigned char* corner = bmp.get() + 54;
  EXPECT_EQ((std::vector<int>{corner[0], corner[1], corner[2], corner[3]}), (std::vector<int>{0x61, 0x61, 0x61, 0}));
}

TEST_F(CrossRender, DrawingOrder) {
  // A broad road along y = 100 crossed by a narrow one along x = 100.
  auto p = Picture({Road(0x10, {{20, 100}, {180, 100}}), Road(0x01, {{100, 20}, {100, 180}}),
                    Road(CCrossRoad::kEntering, {{20, 20}, {20, 40}}), Road(CCrossRoad::kLeaving, {{40, 20}, {60, 20}})});
  ASSERT_TRUE(m_render.RenderCross(p.get()));
  const test_support::rgba_image image = Drawn();
  using test_support::rgb_at;
  // Pixels are picture units times two, so the broad road's axis is y = 200 and the narrow one's
  // is x = 200.
  EXPECT_EQ(rgb_at(image, 100, 100), 0x616161u) << "background";
  EXPECT_EQ(rgb_at(image, 300, 214), CCrossRender::kOutline) << "broad outline band";
  EXPECT_EQ(rgb_at(image, 300, 206), CCrossRender::kFill) << "broad fill";
  // This pixel lies 14 from the broad axis, in that road's outline, and 4 from the narrow axis.
  // The fill must win, or an outline would cut across the junction.
  EXPECT_EQ(rgb_at(image, 204, 214), CCrossRender::kFill) << "narrow fill drawn over the broad outline";
  EXPECT_EQ(rgb_at(image, 209, 100), CCrossRender::kOutline) << "narrow outline band";
  EXPECT_EQ(rgb_at(image, 204, 300), CCrossRender::kFill) << "narrow fill";
  EXPECT_EQ(rgb_at(image, 40, 60), CCrossRender::kRoute) << "entering road";
  // Halfway between the entering road's end, pixel (40, 80), and the leaving road's start, (80,
  // 40): the route line bridges the gap between them.
  EXPECT_EQ(rgb_at(image, 60, 60), CCrossRender::kRoute) << "connection";
}

std::filesystem::path Golden(const std::string& name) {
  return test_support::source_path("tests/raz/cross/vector/golden/" + name);
}

TEST_F(CrossRender, GoldenJunctions) {
  struct Scene {
    const char* name;
    std::unique_ptr<CCrossPict> picture;
  };
  // In both scenes the leaving road starts on the point where the entering one ends, (95, 110) and
  // (100, 110). y grows downwards, so going from eastbound towards y = 200 is a right turn.
  Scene scenes[2];
  // A crossroads with a right turn, the main road broad.
  scenes[0] = {"crossroads_right.png",
               Picture({Road(0x10, {{0, 110}, {200, 110}}), Road(0x01, {{95, 0}, {95, 200}}),
                        Road(CCrossRoad::kEntering | 0x10, {{0, 110}, {95, 110}}),
                        Road(CCrossRoad::kLeaving | 0x01, {{95, 110}, {95, 140}, {95, 200}})})};
  // A fork on a curved road: keep left, the arrow pulled in from the border.
  scenes[1] = {"fork_left.png",
               Picture({Road(CCrossRoad::kEntering | 0x16, {{120, 200}, {115, 160}, {108, 130}, {100, 110}}),
                        Road(CCrossRoad::kLeaving | 0x01, {{100, 110}, {80, 80}, {55, 55}, {20, 30}}),
                        Road(0x02, {{100, 110}, {120, 80}, {150, 60}, {200, 45}})})};
  // One renderer draws both scenes in turn, so the second image must not keep roads of the first.
  for (Scene& s : scenes) {
    ASSERT_TRUE(m_render.RenderCross(s.picture.get())) << s.name;
    EXPECT_EQ(test_support::compare_with_golden(Golden(s.name), Drawn(), 8, 0.0), "") << s.name;
  }
}

}  // namespace
