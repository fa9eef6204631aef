/*
 * Checks the naming of map grids by quadtree digits, and the level tables and cache keys that go
 * with it. A name has one digit per level, to which the column bit adds 1 and the row bit adds 2,
 * so its length is its level and its prefixes are the coarser grids around it. Names and areas are
 * tested against one another, the level tables and key formats against literal values.
 */
#include "mapengine/data/core/tv_vexa_env.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string NameOf(int64_t x, int64_t y, int level) {
  char name[kGridNameField];
  // Filled with non-zero bytes, so the returned string is right only if SetGridName writes its own
  // terminator, also for the empty name.
  memset(name, 'x', sizeof(name));
  CTvVexaEnv::SetGridName(name, x, y, level);
  return name;
}

TEST(GridNames, SplitLinesBelongToTheWestAndNorthGrid) {
  // Level 1 is 512 pixels wide and splits after pixel 256, so 256 still falls in column 0 and 257
  // starts column 1.
  EXPECT_EQ(NameOf(256, 256, 1), "0");
  EXPECT_EQ(NameOf(257, 257, 1), "3");
  EXPECT_EQ(NameOf(257, 0, 1), "1");
  EXPECT_EQ(NameOf(0, 257, 1), "2");
  // Off the plane: the edge grids, no wrap-around.
  EXPECT_EQ(NameOf(-5000, -5000, 2), "00");
  EXPECT_EQ(NameOf(1 << 20, 1 << 20, 2), "33");
  EXPECT_EQ(NameOf(0, 0, 0), "");
  EXPECT_EQ(NameOf(0, 0, 21), "");
}

TEST(GridNames, AreaOfANameHoldsThePointsThatNameIt) {
  tagGRQRECT r;
  CTvVexaEnv::GetGridArea("3", &r);
  EXPECT_EQ(r.x, 256);
  EXPECT_EQ(r.y, 256);
  EXPECT_EQ(r.width, 256);
  EXPECT_EQ(r.height, 256);
  CTvVexaEnv::GetGridArea20("3", &r);
  EXPECT_EQ(r.x, int64_t{1} << 27);
  EXPECT_EQ(r.width, int64_t{1} << 27);

  // Round trip at every level: a grid holds x0 < x <= x0 + 256.
  for (int level = 1; level <= 20; ++level) {
    const int64_t side = int64_t{256} << level;
    const int64_t x = side / 3 + 17, y = side / 5 + 3;
    const std::string name = NameOf(x, y, level);
    ASSERT_EQ(name.size(), static_cast<size_t>(level));
    CTvVexaEnv::GetGridArea(name.c_str(), &r);
    EXPECT_EQ(r.width, 256);
    // Strict on the west and inclusive on the east, in line with the split-line rule; y follows
    // the same pattern below.
    EXPECT_LT(r.x, x);
    EXPECT_LE(x, r.x + 256);
    EXPECT_LT(r.y, y);
    EXPECT_LE(y, r.y + 256);
    tagGRQRECT r20;
    CTvVexaEnv::GetGridArea20(name.c_str(), &r20);
    EXPECT_EQ(r20.x, r.x << (20 - level));
    EXPECT_EQ(r20.width, int64_t{1} << (28 - level));
  }
}

TEST(GridNames, NeighboursAndDistances) {
  char name[kGridNameField] = "12";
  // 12 is column 2, row 1; one step west is column 1, row 1, which is 03. The name is changed in
  // place, so the next call starts from 03.
  CTvVexaEnv::GridOffsetNumber(name, -1, 0);
  EXPECT_STREQ(name, "03");
  CTvVexaEnv::GridOffsetNumber(name, 1, 1);
  EXPECT_STREQ(name, "30");
  // East edge of level 2: stays put.
  char edge[kGridNameField] = "11";
  CTvVexaEnv::GridOffsetNumber(edge, 1, 0);
  EXPECT_STREQ(edge, "11");

  tagGRQSIZE size;
  CTvVexaEnv::GetGridDifferent("00", "33", &size);
  EXPECT_EQ(size.cx, 3);
  EXPECT_EQ(size.cy, 3);
  CTvVexaEnv::GetGridDifferent("33", "01", &size);
  EXPECT_EQ(size.cx, -2);
  EXPECT_EQ(size.cy, -3);

  // Compares as far as the first name reaches, so 12 equals the finer grid 1203 that lies inside
  // it.
  EXPECT_TRUE(CTvVexaEnv::IsGridEqual("12", "1203"));
  EXPECT_FALSE(CTvVexaEnv::IsGridEqual("13", "1203"));
}

struct LevelCase {
  int kind, zoom, level;
};

class DataGridLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(DataGridLevel, MatchesTheTable) {
  EXPECT_EQ(CTvVexaEnv::GetDataGridLevel(GetParam().kind, GetParam().zoom), GetParam().level);
}

// -1 means no grids at that zoom. Kind 1 starts at zoom 15 and still gives level 15 at zoom 25,
// while kind 0 gives level 15 at zoom 20 and none at 21.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DataGridLevel,
    ::testing::Values(LevelCase{1, 14, -1}, LevelCase{1, 15, 15}, LevelCase{1, 25, 15}, LevelCase{3, 25, 18},
                      LevelCase{5, 0, 0}, LevelCase{8, 8, -1}, LevelCase{8, 9, 9}, LevelCase{2, 10, -1},
                      LevelCase{0, 12, 11}, LevelCase{0, 14, 13}, LevelCase{0, 20, 15}, LevelCase{0, 21, -1},
                      LevelCase{0, 0, -1}, LevelCase{7, 5, 4}, LevelCase{7, 9, 8}, LevelCase{7, 15, 14},
                      LevelCase{8, 11, 10}, LevelCase{4, 18, 17}, LevelCase{4, -3, -3}, LevelCase{3, 17, 17}));

TEST(GridLevels, StyleReferenceToleranceAndAngle) {
  EXPECT_EQ(CTvVexaEnv::GetStyleGridLevel(20), 19);
  EXPECT_EQ(CTvVexaEnv::GetStyleGridLevel(1), 2);
  EXPECT_EQ(CTvVexaEnv::GetStyleGridLevel(0), -1);
  EXPECT_EQ(CTvVexaEnv::GetReferenceGridLevel(10), 3);
  EXPECT_EQ(CTvVexaEnv::GetReferenceGridLevel(11), 8);
  EXPECT_EQ(CTvVexaEnv::GetReferenceGridLevel(17), 12);
  EXPECT_EQ(CTvVexaEnv::GetReferenceGridLevel(21), -1);
  EXPECT_EQ(CTvVexaEnv::GetSimplifedToleranceWithLevel(10), 200);
  EXPECT_EQ(CTvVexaEnv::GetSimplifedToleranceWithLevel(18), -1);
  EXPECT_FLOAT_EQ(CTvVexaEnv::GetAngleVDByLevel(9), 0.0f);
  EXPECT_FLOAT_EQ(CTvVexaEnv::GetAngleVDByLevel(19), 0.0f);
  EXPECT_FLOAT_EQ(CTvVexaEnv::GetAngleVDByLevel(14), 0.01f);
  EXPECT_FLOAT_EQ(CTvVexaEnv::GetAngleVDByLevel(15), 0.003f);
  EXPECT_FLOAT_EQ(CTvVexaEnv::GetAngleVDByLevel(18), 0.001f);
}

TEST(GridLevels, ReferenceGridNameIsFixedAtLowZoomsAndCutElsewhere) {
  char name[kGridNameField];
  const int64_t x = 221072480, y = 101633521;
  // 302 is not cut from the position, whose own name starts with 1: x is past the middle, 2^27,
  // and y is not.
  CTvVexaEnv::GetReferenceGridName(name, x, y, 7);
  EXPECT_STREQ(name, "302");
  CTvVexaEnv::GetReferenceGridName(name, x, y, 16);
  EXPECT_EQ(std::string(name), NameOf(x, y, 20).substr(0, 8));
  CTvVexaEnv::GetReferenceGridName(name, x, y, 18);
  EXPECT_EQ(std::string(name), NameOf(x, y, 20).substr(0, 12));
  CTvVexaEnv::GetReferenceGridName(name, x, y, 0);
  EXPECT_STREQ(name, "");
}

TEST(GridKeys, FormatsAndBoundedBuffers) {
  char key[64];
  CTvVexaEnv::SetTgGridKeyName(key, sizeof(key), "302", "1203", 0, 15);
  EXPECT_STREQ(key, "302-1203-0-15");
  // The negative number brings its own minus sign, hence the double dash in the key.
  CTvVexaEnv::SetTgIndoorBuildingKeyName(key, sizeof(key), "302", "B001", -2, 17);
  EXPECT_STREQ(key, "302-B001--2-17");
  CTvVexaEnv::SetTgTmcGridKeyName(key, sizeof(key), "302", "1203");
  EXPECT_STREQ(key, "302-1203-4");
  CTvVexaEnv::SetGridKindKeyName(key, sizeof(key), "1203", 8);
  EXPECT_STREQ(key, "1203-8");

  char small[6];
  memset(small, 'x', sizeof(small));
  CTvVexaEnv::SetTgGridKeyName(small, sizeof(small), "302", "1203", 0, 15);
  // Six bytes hold five characters and the terminator; the rest of the key is cut.
  EXPECT_STREQ(small, "302-1");
  char untouched = 'x';
  CTvVexaEnv::SetGridKindKeyName(&untouched, 0, "1203", 8);
  EXPECT_EQ(untouched, 'x');
}

}  // namespace
