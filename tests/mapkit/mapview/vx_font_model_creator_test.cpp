/*
 * Checks the glyph cells, character widths and font name that VXFontModelCreator gives at screen
 * scales 1, 2 and 3. A cell is read as side x side bytes, row by row, and InkOf reduces it to a
 * pixel count and a bounding box. The tests can then bound how much is drawn and where, without
 * fixing exact pixels.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mapkit/mapview/vx_font_model_creator.hpp"

namespace {

struct Ink {
  // The minimums start above and the maximums below the cell's coordinates, so the first inked
  // pixel sets all four. Without ink they keep these values, so check count before using the box.
  int count = 0, minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
};

// Needs side * side readable bytes at cell; values of 64 or less, such as faint edge smoothing, do
// not count as ink.
Ink InkOf(const uint8_t* cell, int side) {
  Ink ink;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      if (cell[y * side + x] > 64) {
        ++ink.count;
        ink.minX = std::min(ink.minX, x);
        ink.maxX = std::max(ink.maxX, x);
        ink.minY = std::min(ink.minY, y);
        ink.maxY = std::max(ink.maxY, y);
      }
  return ink;
}

TEST(FontModelCreator, CellsAtScreenScaleTwo) {
  VXFontModelCreator creator(2.0);
  ASSERT_TRUE(creator.hasContext());
  EXPECT_EQ(creator.fontSize(), 48);
  EXPECT_EQ(creator.dataSize(), 48 * 48);
  const uint8_t* space = creator.fontModelForChar(' ');
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(InkOf(space, 48).count, 0);
  // Latin from the bold sans, Chinese from the CJK face: both inked inside
  // the cell, the ideograph filling most of it.
  const Ink a = InkOf(creator.fontModelForChar('A'), 48);
  EXPECT_GT(a.count, 150);
  EXPECT_GE(a.minY, 1);
  EXPECT_LE(a.maxY, 46);
  const Ink zhong = InkOf(creator.fontModelForChar(0x4E2D), 48);  // 中
  EXPECT_GT(zhong.count, 150);
  EXPECT_GT(zhong.maxX - zhong.minX, 30);
  EXPECT_GT(zhong.maxY - zhong.minY, 30);
  // A lone surrogate and a character no font has give empty cells.
  EXPECT_EQ(InkOf(creator.fontModelForChar(0xD800), 48).count, 0);
  EXPECT_EQ(InkOf(creator.fontModelForChar(0xE000), 48).count, 0);
  const platform::graphics::image picture = creator.lastCellImage();
  EXPECT_EQ(picture.width, 48);
  EXPECT_EQ(picture.rgba.size(), 48u * 48 * 4);
}

TEST(FontModelCreator, WidthsAndFontName) {
  VXFontModelCreator creator(2.0);
  const uint16_t codes[] = {'i', 'W', ' ', 0x4E2D, 0xD800};
  uint8_t widths[5] = {};
  creator.charWidths(codes, 5, 48, widths);
  EXPECT_LT(widths[0], widths[1]);
  EXPECT_GT(widths[2], 0);
  EXPECT_GE(widths[3], 40);
  EXPECT_LE(widths[3], 48);
  EXPECT_EQ(widths[4], 48);  // nothing to draw: one cell
  char name[64] = {};
  creator.getCurrentFontName(name, sizeof(name));
  EXPECT_EQ(std::string(name).rfind("DejaVu", 0), 0u) << name;
  // Filled with x beforehand, so the length of 4 shows that the name was cut to leave the fifth
  // byte for the terminator.
  char cut[5] = {'x', 'x', 'x', 'x', 'x'};
  creator.getCurrentFontName(cut, sizeof(cut));
  EXPECT_EQ(std::strlen(cut), 4u);
}

TEST(FontModelCreator, OtherScales) {
  for (double scale : {1.0, 3.0}) {
    VXFontModelCreator creator(scale);
    // 24 pixels per unit of scale: 24 at scale 1, 72 at scale 3.
    const int side = static_cast<int>(24 * scale);
    EXPECT_EQ(creator.fontSize(), side);
    EXPECT_GT(InkOf(creator.fontModelForChar('g'), side).count, 10);
  }
}

}  // namespace
