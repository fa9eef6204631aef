/*
 * Checks the helpers of TgGrid that work without drawing: the rule for station sub-styles, the
 * lookup of a point's crop flag, and the grid's key text. The first two are static and are
 * compared against tables of cases. The key test needs a grid that has been given a tile, because
 * that call fills in the parts of the key, even when the tile itself is rejected.
 */
#include "mapengine/render/tg_grid.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mapengine/data/cache/vmap_grid_data.hpp"

namespace {

TEST(TgGridHelpers, StationSubStylesChangeUnlessKept) {
  const struct {
    int subStyle;
    int changes;
  } cases[] = {
      {-1, 1}, {0, 1},  {1, 1},  {2, 0},  {3, 1},  {4, 0},  {17, 1}, {38, 0}, {39, 1}, {40, 0},
      {41, 0}, {42, 0}, {43, 1}, {44, 0}, {45, 1}, {46, 0}, {47, 1}, {48, 0}, {49, 1}, {50, 0},
      {51, 1}, {52, 0}, {53, 1}, {54, 1}, {56, 1}, {57, 1}, {58, 0}, {59, 1}, {60, 0}, {61, 1},
      {62, 1}, {63, 1}, {100, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TgGrid::CheckSubwaySationStyleChange(c.subStyle), c.changes) << "sub-style " << c.subStyle;
  // Exactly 29 sub-styles from 2 to 60 keep their record.
  int kept = 0;
  // A result of 0 means the record is kept. The table above names 13 such sub-styles, so the total
  // of 29 also covers 16 more among the unlisted 5 to 16, 18 to 37 and 55.
  for (int sub = 2; sub <= 60; ++sub) kept += TgGrid::CheckSubwaySationStyleChange(sub) == 0 ? 1 : 0;
  EXPECT_EQ(kept, 29);
}

telvoran::SmartPointer<telvoran::PointCharacteristics> Characteristic(int section, int point, uint8_t flag3,
                                                                      uint8_t flag1 = 0) {
  auto c = telvoran::makeSmartPointer<telvoran::PointCharacteristics>();
  c->m_section_index = section;
  c->m_point_index = point;
  c->m_char_flags[0] = flag1;
  c->m_char_flags[2] = flag3;
  return c;
}

TEST(TgGridHelpers, CropPointIsTheThirdFlagOfTheMatchingRecord) {
  telvoran::vector<telvoran::SmartPointer<telvoran::PointCharacteristics>> list;
  EXPECT_EQ(TgGrid::IsCropPoint(0, 0, list), 0);
  list.push_back(Characteristic(0, 2, 1, 7));
  list.push_back(Characteristic(1, 2, 3));
  list.push_back(Characteristic(1, 4, 0, 9));
  // The search stops at the first record for section 1, point 2, and returns its flag value 3
  // unchanged, not 5 and not a plain 1.
  list.push_back(Characteristic(1, 2, 5));  // a later record of the same point is not read
  const struct {
    int section, point, crop;
  } cases[] = {
      {0, 2, 1},  // the first flag of the record is not the crop flag
      {1, 2, 3}, {1, 4, 0}, {0, 4, 0}, {2, 2, 0}, {0, 0, 0}, {-1, -1, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TgGrid::IsCropPoint(c.section, c.point, list), c.crop) << c.section << "/" << c.point;
}

TEST(TgGridHelpers, GridKeyIsWrittenAgainIntoABuffer) {
  TgMapParameter p;
  std::strcpy(p.referenceName, "302");
  p.zoom = 15.4f;
  const unsigned char bytes[] = {'V', 'M', 'P', '4', 0, 0, 0};
  VmapGridData* raw = VmapGridDataNew("132100231012301", bytes, sizeof(bytes));
  TgGrid grid(true);
  // The tile has a few bytes and nothing to draw, so the call returns -1. The key is set all the
  // same, with 7 as its third part, and raw remains the test's to free.
  EXPECT_EQ(grid.SetDataWithMapTile(nullptr, nullptr, p, 7, raw), -1);
  VmapGridDataFree(raw);
  const std::string key = grid.GetKeyStr();
  ASSERT_EQ(key, "302-132100231012301-7-" + std::to_string(grid.GetStyleLevel()));

  char buffer[kTgGridKeyField];
  // Filling with 'x' first makes a missing terminator show up in the comparison.
  std::memset(buffer, 'x', sizeof(buffer));
  grid.SetGridKeyName(buffer, sizeof(buffer));
  EXPECT_EQ(std::string(buffer), key);
  // Cut to the buffer, always terminated; nothing for no buffer.
  char shortBuffer[8];
  std::memset(shortBuffer, 'x', sizeof(shortBuffer));
  grid.SetGridKeyName(shortBuffer, sizeof(shortBuffer));
  // Eight bytes hold seven characters and the terminator, here "302-132".
  EXPECT_EQ(std::string(shortBuffer), key.substr(0, 7));
  grid.SetGridKeyName(shortBuffer, 0);
  EXPECT_EQ(std::string(shortBuffer), key.substr(0, 7));
  grid.SetGridKeyName(nullptr, 16);
  // Bytes handed to the grid itself change nothing.
  grid.SetGridData(bytes, sizeof(bytes));
  EXPECT_TRUE(grid.IsEmpty());
  EXPECT_EQ(grid.GetKeyStr(), key);
}

}  // namespace
