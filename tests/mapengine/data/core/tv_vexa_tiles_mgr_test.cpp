/*
 * Checks how the tile manager turns a camera footprint into a list of grid names per kind, ordered
 * outward from the centre, and how these lists and the indoor building list leave it as records or
 * as a byte buffer. A fill walks a spiral whose length depends on the device class and keeps the
 * grids that the footprint touches, up to the list's cap. Cameras are either recalculated from a
 * viewport and centre or built by hand from four corner points. The device profile is global, so
 * the shared fixture resets it after each of its tests.
 */
#include "mapengine/data/core/tv_vexa_tiles_mgr.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "mapengine/base/device_profile.hpp"
#include "mapengine/render/map_state.hpp"

namespace {

// A grid near the middle of the plane at level 15 (column, row).
constexpr int64_t kCol = 16384 + 37;
constexpr int64_t kRow = 16384 - 11;

std::string Name15(int64_t col, int64_t row) {
  char name[kGridNameField];
  // The +128 aims at the middle of the grid, because a point on a split line is named after the
  // grid to its west or north.
  CTvVexaEnv::SetGridName(name, col * 256 + 128, row * 256 + 128, 15);
  return name;
}

std::vector<std::string> Names(const GridsDescription& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.count; ++i) out.emplace_back(list.names[i]);
  return out;
}

// A camera whose footprint is the given polygon in level-15 pixels.
MapState FootprintCamera(float zoom, const std::vector<std::pair<int64_t, int64_t>>& poly15) {
  // Only the zoom, the four corners and their box are set; a test that needs other camera state
  // has to go through ReCaculateMapState instead.
  MapState camera;
  camera.zoom = zoom;
  int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
  for (int i = 0; i < 4; ++i) {
    // Five levels separate 15 from 20, so a shift by 5 scales the pixels; it is done in 64 bits
    // before the narrowing to int32.
    const int64_t x = poly15[i].first << 5, y = poly15[i].second << 5;
    camera.groundP20[i] = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
    minX = std::min(minX, x);
    minY = std::min(minY, y);
    maxX = std::max(maxX, x);
    maxY = std::max(maxY, y);
  }
  camera.visibleRect = {minX, minY, maxX - minX, maxY - minY};
  return camera;
}

class ViewportTiles : public ::testing::Test {
 protected:
  // Runs even after a failed ASSERT, so a phone profile set by one test does not change the spiral
  // length in the next.
  void TearDown() override { telvoran::ResetDeviceProfile(); }
  CTvVexaTilesMgr mgr;
};

TEST(ViewportSpiral, RingsInOrderAndSquaresOfNineElevenThirteen) {
  // Start values that no expected offset has, so an output left unwritten shows at index 0.
  int dx = 9, dy = 9;
  const int expectFirst[9][2] = {{0, 0}, {0, -1}, {1, 0}, {0, 1}, {-1, 0}, {-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int i = 0; i < 9; ++i) {
    CTvVexaTilesMgr::SpiralOffset(i, &dx, &dy);
    EXPECT_EQ(dx, expectFirst[i][0]);
    EXPECT_EQ(dy, expectFirst[i][1]);
  }
  CTvVexaTilesMgr::SpiralOffset(13, &dx, &dy);  // ring 2, first side pair
  EXPECT_EQ(dx, -1);
  EXPECT_EQ(dy, -2);
  for (int side : {9, 11, 13}) {
    std::set<std::pair<int, int>> seen;
    for (int i = 0; i < side * side; ++i) {
      CTvVexaTilesMgr::SpiralOffset(i, &dx, &dy);
      EXPECT_LE(std::max(std::abs(dx), std::abs(dy)), side / 2);
      seen.insert({dx, dy});
    }
    // Distinct offsets, as many as the square has cells and none outside it, mean that the start
    // of the spiral covers the square without gaps: 81 offsets within 4 cells fill 9 by 9.
    EXPECT_EQ(seen.size(), static_cast<size_t>(side * side));
  }
}

TEST_F(ViewportTiles, RealCameraListsCentreThenAxisNeighboursThenCorners) {
  MapState camera;
  camera.distanceScale = 1.0f;
  camera.SetViewPort(0, 0, 384, 384);  // 1.5 grids of level 15 at zoom 15
  camera.SetCenterWithP20(static_cast<int32_t>((kCol * 256 + 128) << 5), static_cast<int32_t>((kRow * 256 + 128) << 5),
                          15.0f);
  // Must follow the viewport and centre changes, since it derives the footprint that the fill
  // reads.
  camera.ReCaculateMapState(0);
  mgr.FillViewportTilesWithType(camera, 0);
  // The view reaches 192 pixels from the centre and the grid only 128, so 64 pixels spill over on
  // each side and the corner grids are touched too.
  const std::vector<std::string> expected = {
      Name15(kCol, kRow),         Name15(kCol, kRow - 1),     Name15(kCol + 1, kRow),
      Name15(kCol, kRow + 1),     Name15(kCol - 1, kRow),     Name15(kCol - 1, kRow - 1),
      Name15(kCol + 1, kRow - 1), Name15(kCol + 1, kRow + 1), Name15(kCol - 1, kRow + 1)};
  EXPECT_EQ(Names(*mgr.GetMapTilesWithType(0)), expected);
  const GridsDescription& list = *mgr.GetMapTilesWithType(0);
  for (int32_t i = 0; i < list.count; ++i) {
    EXPECT_EQ(list.kinds[i], 0);
    EXPECT_EQ(list.states[i], kGridMissing);
  }

  // A view smaller than one grid, centred on it, lists that grid alone.
  camera.SetViewPort(0, 0, 128, 128);
  // Now the view reaches 64 pixels from the centre, inside the grid's 128; the fill also has to
  // drop the nine earlier entries.
  camera.ReCaculateMapState(0);
  mgr.FillViewportTilesWithType(camera, 0);
  EXPECT_EQ(Names(*mgr.GetMapTilesWithType(0)), std::vector<std::string>{Name15(kCol, kRow)});
}

TEST_F(ViewportTiles, GridsCrossedOnlyByAFootprintEdgeAreListedAndOthersNot) {
  // A thin sliver from above the grid to four rows below it: it enters grid
  // rows kRow..kRow+2 through their edges only (no corner, centre or vertex
  // inside), and never touches the neighbouring columns.
  const int64_t x0 = kCol * 256, y0 = kRow * 256;
  const MapState camera =
      FootprintCamera(15.5f, {{x0 + 60, y0 + 1000}, {x0 + 30, y0 + 1000}, {x0 + 40, y0 - 10}, {x0 + 41, y0 - 10}});
  mgr.FillViewportTilesWithType(camera, 0);
  std::set<std::string> got;
  for (const std::string& n : Names(*mgr.GetMapTilesWithType(0))) got.insert(n);
  // The points at y0 - 10 lie in row kRow - 1, and those at y0 + 1000 in row kRow + 3, which spans
  // offsets 768 to 1024.
  const std::set<std::string> expected = {Name15(kCol, kRow - 1), Name15(kCol, kRow), Name15(kCol, kRow + 1),
                                          Name15(kCol, kRow + 2), Name15(kCol, kRow + 3)};
  EXPECT_EQ(got, expected);
}

TEST_F(ViewportTiles, LevelBelowThreeLeavesTheListAsItWas) {
  const int64_t x0 = kCol * 256, y0 = kRow * 256;
  MapState camera = FootprintCamera(15.0f, {{x0, y0 + 200}, {x0 + 200, y0 + 200}, {x0 + 200, y0}, {x0, y0}});
  mgr.FillViewportTilesWithType(camera, 0);
  ASSERT_GT(mgr.GetMapTilesWithType(0)->count, 0);
  const int32_t before = mgr.GetMapTilesWithType(0)->count;
  camera.zoom = 2.0f;
  mgr.FillViewportTilesWithType(camera, 0);
  EXPECT_EQ(mgr.GetMapTilesWithType(0)->count, before);
  // From an empty list the same call must add nothing, which shows that the equal count above did
  // not come from a refill.
  mgr.ResetAll();
  mgr.FillViewportTilesWithType(camera, 0);
  EXPECT_EQ(mgr.GetMapTilesWithType(0)->count, 0);
  // Kinds without a list: no list, nothing filled.
  EXPECT_EQ(mgr.GetMapTilesWithType(2), nullptr);
  // Kinds 4 and 5 share one list, so a fill for one also shows up under the other.
  EXPECT_EQ(mgr.GetMapTilesWithType(4), mgr.GetMapTilesWithType(5));
  mgr.FillViewportTilesWithType(camera, 2);
}

TEST_F(ViewportTiles, SpiralPositionsByDeviceClassAndTheListCap) {
  const int64_t x0 = (kCol - 20) * 256, y0 = (kRow - 20) * 256;
  // Forty grids on each side, far more than the 13 by 13 spiral, so the footprint rules out no
  // position and the two limits decide the count.
  const MapState camera =
      FootprintCamera(15.0f, {{x0, y0 + 40 * 256}, {x0 + 40 * 256, y0 + 40 * 256}, {x0 + 40 * 256, y0}, {x0, y0}});

  EXPECT_EQ(CTvVexaTilesMgr::GetMaxSortedArrayUsingSize(), 169);  // default: retina pad
  mgr.FillViewportTilesWithType(camera, 0);
  // The spiral offers 169 grids but the list holds 122, so 47 positions of the outermost ring are
  // dropped.
  EXPECT_EQ(mgr.GetMapTilesWithType(0)->count, 122);

  telvoran::DeviceProfile phone;
  phone.idiom = telvoran::DeviceIdiom::kPhone;
  phone.modeWidth = 640;
  phone.modeHeight = 960;
  telvoran::SetDeviceProfile(phone);
  ASSERT_EQ(CTvVexaTilesMgr::GetMaxSortedArrayUsingSize(), 81);
  mgr.FillViewportTilesWithType(camera, 0);
  const GridsDescription& list = *mgr.GetMapTilesWithType(0);
  ASSERT_EQ(list.count, 81);
  // The 9 x 9 square around the centre grid.
  const std::string centre = list.names[0];
  for (int32_t i = 0; i < list.count; ++i) {
    tagGRQSIZE d;
    CTvVexaEnv::GetGridDifferent(centre.c_str(), list.names[i], &d);
    EXPECT_LE(std::max(std::abs(d.cx), std::abs(d.cy)), 4);
  }
}

TEST_F(ViewportTiles, AtThePlaneCornerEachEdgeGridIsListedOnce) {
  // A view over the north-east corner of the plane, partly off it.
  const int64_t side = int64_t{256} << 15;
  // x runs from column 32764 to past the last one, 32767, and y from above the plane down to row 2
  // (700 / 256).
  const MapState camera =
      FootprintCamera(15.0f, {{side - 900, 700}, {side + 600, 700}, {side + 600, -800}, {side - 900, -800}});
  mgr.FillViewportTilesWithType(camera, 0);
  const std::vector<std::string> names = Names(*mgr.GetMapTilesWithType(0));
  const std::set<std::string> unique(names.begin(), names.end());
  // Points off the plane are named after an edge grid, so several spiral positions can yield the
  // same name, and the repeats must not enter the list.
  EXPECT_EQ(unique.size(), names.size());
  EXPECT_TRUE(unique.count(Name15(32767, 0)));
  EXPECT_TRUE(unique.count(Name15(32764, 2)));
  EXPECT_EQ(names.size(), 12u);  // columns 32764..32767, rows 0..2
}

TEST(GridsDescriptionList, AddStopsAtTheCapAndKeysAreNameDashKind) {
  GridsDescription list;
  // The 130 entries are identical and still fill the list: Add does not look for duplicates, so a
  // caller that needs unique grids has to check first.
  for (int i = 0; i < 130; ++i) list.Add("1203", 8, kGridMissing);
  EXPECT_EQ(list.count, 122);
  EXPECT_EQ(list.Add("1203", 8, kGridMissing), 122);
  EXPECT_TRUE(list.IsGridExist("1203", 8));
  EXPECT_FALSE(list.IsGridExist("1203", 7));
  EXPECT_FALSE(list.IsGridExist("120", 8));
  char key[8];
  list.GetKeyNameByIndex(0, key, sizeof(key));
  EXPECT_STREQ(key, "1203-8");
  GridsDescription::SetKeyName("3333", sizeof(key), 1, key);
  EXPECT_STREQ(key, "3333-1");
  // A name longer than 20 characters is cut to 20.
  GridsDescription other;
  other.Add("0123012301230123012301", 0, kGridMissing);
  EXPECT_EQ(strlen(other.names[0]), 20u);
}

TEST(GridsDescriptionList, FindGridByNameReadsTheObjects) {
  struct Obj : TvGridObject {
    explicit Obj(const char* n) : name(n) {}
    const char* GetGridName() const override { return name; }
    const char* name;
  };
  // These objects live on the stack, so the list must not free what its object pointers refer to.
  Obj a("1201"), b("1202");
  GridsDescription list;
  list.Add("1200", 0, kGridMissing);
  list.Add("1201", 0, kGridReady);
  list.Add("1202", 0, kGridReady);
  list.objects[1] = &a;
  list.objects[2] = &b;
  EXPECT_EQ(list.FindGridByName("1202"), 2);
  EXPECT_EQ(list.FindGridByName("1200"), -1);  // no object: not found
}

TEST_F(ViewportTiles, ExportTakesStatesZeroAndSixUpToCapacity) {
  GridsDescription* list = mgr.GetMapTilesWithType(7);
  for (int i = 0; i < 122; ++i) list->Add(Name15(kCol + i, kRow).c_str(), 7, kGridMissing);
  std::vector<vx_maptile_struct> records(169);
  memset(records.data(), 0, records.size() * sizeof(vx_maptile_struct));
  int n = -1;
  // 122 entries qualify but the capacity is 81; the zero at record 81 shows that nothing is
  // written past it.
  mgr.FillExportTiles(records.data(), 81, 7, &n);
  EXPECT_EQ(n, 81);
  EXPECT_EQ(std::string(records[80].name), Name15(kCol + 80, kRow));
  EXPECT_EQ(records[81].name[0], '\0');

  list->Reset();
  const uint8_t states[7] = {0, 1, 2, 3, 4, 5, 6};
  for (int i = 0; i < 7; ++i) list->Add(Name15(kCol + i, kRow).c_str(), 7, states[i]);
  memset(records.data(), 0, records.size() * sizeof(vx_maptile_struct));
  mgr.FillExportTiles(records.data(), 169, list, &n);
  // States 1 to 5 are left out and the records are packed, so entry 6 lands in record 1.
  ASSERT_EQ(n, 2);
  EXPECT_EQ(std::string(records[0].name), Name15(kCol, kRow));
  EXPECT_EQ(std::string(records[1].name), Name15(kCol + 6, kRow));
  EXPECT_EQ(records[1].index, 0);
  EXPECT_EQ(records[1].version, 0);

  mgr.FillExportTiles(records.data(), 169, 2, &n);
  EXPECT_EQ(n, 0);
}

TEST_F(ViewportTiles, StatusBufferKeepsOneFreeByteAndStopsAtTheFirstMisfit) {
  GridsDescription* list = mgr.GetMapTilesWithType(0);
  for (int i = 0; i < 3; ++i) list->Add(Name15(kCol + i, kRow).c_str(), 0, static_cast<uint8_t>(i + 1));
  uint8_t buffer[64];
  memset(buffer, 0xEE, sizeof(buffer));
  // One count byte, then 1 + 15 + 1 bytes per grid for name length, name and state: 1 + 3 * 17 =
  // 52 bytes, which needs a size of 53 to leave one free.
  mgr.CopyMaptilesToBuffer(buffer, 53, 0);
  EXPECT_EQ(buffer[0], 3);
  EXPECT_EQ(buffer[1], 15);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 2), 15), Name15(kCol, kRow));
  EXPECT_EQ(buffer[17], 1);
  EXPECT_EQ(buffer[51], 3);
  EXPECT_EQ(buffer[52], 0xEE);

  memset(buffer, 0xEE, sizeof(buffer));
  // One byte short for the third record, which is left out whole: it would start at byte 35, and
  // the count says 2.
  mgr.CopyMaptilesToBuffer(buffer, 52, 0);
  EXPECT_EQ(buffer[0], 2);
  EXPECT_EQ(buffer[35], 0xEE);

  memset(buffer, 0xEE, sizeof(buffer));
  mgr.CopyMaptilesToBuffer(buffer, sizeof(buffer), 2);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[1], 0xEE);
  mgr.CopyMaptilesToBuffer(nullptr, 10, 0);
  buffer[0] = 0xEE;
  mgr.CopyMaptilesToBuffer(buffer, 0, 0);
  EXPECT_EQ(buffer[0], 0xEE);
}

// Indoor form of the status buffer: per building its id length, id, the two
// floor bytes as stored and its state, only where one byte stays free behind
// it; a building that does not fit is skipped and a later, shorter one is
// still written.
struct IndoorBufferCase {
  size_t size;
  std::vector<std::string> written;
};

class IndoorStatusBuffer : public ::testing::TestWithParam<IndoorBufferCase> {};

TEST_P(IndoorStatusBuffer, WritesTheBuildingsThatFitAtTheBoundary) {
  CTvVexaTilesMgr mgr;
  BuildingsDescription* list = mgr.GetBuildingsDescription();
  ASSERT_NE(list, nullptr);
  list->Add("B12345", -2, 3, kGridMissing);      // 1 + 6 + 2 + 1 = 10 bytes
  list->Add("LONGBUILDING07", 1, 3, kGridReady);  // 18 bytes
  list->Add("C9", 4, 3, kGridPending);            // 6 bytes
  // Larger than the largest size tested, so the byte just behind the given size can be checked for
  // writes.
  std::vector<uint8_t> buffer(64, 0xEE);
  mgr.CopyMaptilesToBuffer(buffer.data(), GetParam().size, CTvVexaTilesMgr::kIndoorKind);

  std::vector<std::string> got;
  size_t pos = 1;
  for (int i = 0; i < buffer[0]; ++i) {
    const size_t n = buffer[pos];
    got.emplace_back(reinterpret_cast<const char*>(&buffer[pos + 1]), n);
    const int32_t index = list->FindBuildingByName(got.back().c_str());
    ASSERT_GE(index, 0);
    int16_t floor = 0;
    // Copied bytewise, because the floor can stand at an odd address; its bytes are in the
    // machine's own order.
    memcpy(&floor, &buffer[pos + 1 + n], 2);
    EXPECT_EQ(floor, list->entries[index].floor);
    EXPECT_EQ(buffer[pos + 3 + n], list->states[index]);
    pos += n + 4;
  }
  EXPECT_EQ(got, GetParam().written);
  if (!got.empty()) {
    EXPECT_LT(pos, GetParam().size);  // the byte behind the last record stays free
  }
  EXPECT_EQ(buffer[GetParam().size], 0xEE);
}

// Written in turn the records end at 11, 29 and 35 (C9 alone at 7, after
// B12345 alone at 17): each needs one byte more than its end.
INSTANTIATE_TEST_SUITE_P(
    Sizes, IndoorStatusBuffer,
    ::testing::Values(IndoorBufferCase{1, {}}, IndoorBufferCase{11, {"C9"}}, IndoorBufferCase{12, {"B12345"}},
                      IndoorBufferCase{17, {"B12345"}}, IndoorBufferCase{18, {"B12345", "C9"}},
                      IndoorBufferCase{29, {"B12345", "C9"}}, IndoorBufferCase{30, {"B12345", "LONGBUILDING07"}},
                      IndoorBufferCase{35, {"B12345", "LONGBUILDING07"}},
                      IndoorBufferCase{36, {"B12345", "LONGBUILDING07", "C9"}}));

TEST_F(ViewportTiles, IndoorListIsOwnedResetWithTheFrameAndExportsIdFloorAndVersion) {
  BuildingsDescription* list = mgr.GetBuildingsDescription();
  const uint8_t states[7] = {0, 1, 2, 3, 4, 5, 6};
  for (int i = 0; i < 7; ++i) list->Add(("B" + std::to_string(i)).c_str(), static_cast<int16_t>(i - 3), 40, states[i]);
  std::vector<vx_maptile_struct> records(4);
  // Non-zero fill, so a missing name terminator or an unwritten field shows up in the checks
  // below.
  memset(records.data(), 0xAB, records.size() * sizeof(vx_maptile_struct));
  int n = -1;
  mgr.FillExportIndoorBuildingTiles(records.data(), 4, &n, nullptr);
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(records[0].name, "B0");
  EXPECT_EQ(records[0].index, -3);
  EXPECT_EQ(records[0].version, 40);
  EXPECT_STREQ(records[1].name, "B6");
  EXPECT_EQ(records[1].index, 3);
  // A list of its own (a task's copy), with the capacity as the bound.
  BuildingsDescription copy = *list;
  // Now B0, B2 and B6 qualify; with room for two, B6 is dropped, since list order decides.
  copy.states[2] = kGridRequestAgain;
  mgr.FillExportIndoorBuildingTiles(records.data(), 2, &n, &copy);
  EXPECT_EQ(n, 2);
  EXPECT_STREQ(records[1].name, "B2");

  mgr.ResetAll();
  // The pointer fetched before the reset still refers to the manager's list, which is emptied in
  // place.
  EXPECT_EQ(list->count, 0);
  mgr.FillExportIndoorBuildingTiles(records.data(), 4, &n, nullptr);
  EXPECT_EQ(n, 0);
  uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  mgr.CopyMaptilesToBuffer(buffer, sizeof(buffer), CTvVexaTilesMgr::kIndoorKind);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[1], 0xEE);
}

// In the sky mode the footprint's far edge is the horizon row: the list
// reaches the horizon grid, nearest first, and holds nothing wholly past it
// or outside the footprint's box.
TEST_F(ViewportTiles, SkyModeListReachesTheHorizonAndNothingBeyond) {
  MapState camera;
  camera.distanceScale = 1.0f;
  camera.SetViewPort(0, 0, 800, 600);
  const int32_t cx = static_cast<int32_t>((kCol * 256 + 128) << 5), cy = static_cast<int32_t>((kRow * 256 + 128) << 5);
  camera.SetCenterWithP20(cx, cy, 18.0f);
  camera.tilt = 60.0f;
  // Has to come after the tilt is set, as the sky flag, the horizon point and the visible box are
  // derived here.
  camera.ReCaculateMapState(0);
  ASSERT_EQ(camera.sky, 1);
  mgr.FillViewportTilesWithType(camera, 0);
  const GridsDescription& list = *mgr.GetMapTilesWithType(0);
  ASSERT_GT(list.count, 1);
  EXPECT_EQ(std::string(list.names[0]), Name15(kCol, kRow));

  char horizon[kGridNameField];
  // The shift by 5 takes the horizon from level 20 to level 15, the level of the listed names at
  // zoom 18.
  CTvVexaEnv::SetGridName(horizon, camera.horizonX >> 5, camera.horizonY >> 5, 15);
  EXPECT_NE(std::string(horizon), Name15(kCol, kRow));  // the horizon lies grids away
  bool listed = false;
  const tagGRQRECT& box = camera.visibleRect;
  for (int32_t i = 0; i < list.count; ++i) {
    listed = listed || std::string(list.names[i]) == horizon;
    tagGRQRECT area;
    CTvVexaEnv::GetGridArea20(list.names[i], &area);
    // y grows southward, so a grid whose bottom edge is above box.y lies wholly past the horizon;
    // touching the edge is allowed.
    EXPECT_GE(area.y + area.height, box.y) << list.names[i];  // not wholly north of the horizon
    EXPECT_LE(area.y, box.y + box.height) << list.names[i];
    EXPECT_GE(area.x + area.width, box.x) << list.names[i];
    EXPECT_LE(area.x, box.x + box.width) << list.names[i];
  }
  EXPECT_TRUE(listed) << horizon;

  // At tilt 40 the same camera sees less far north.
  const int64_t skyTop = box.y;
  // Copied now, like skyTop: box and list are references into the camera and the manager, so the
  // steps below change what they show.
  const int32_t skyCount = list.count;
  camera.tilt = 40.0f;
  camera.ReCaculateMapState(0);
  ASSERT_EQ(camera.sky, 0);
  EXPECT_GT(camera.visibleRect.y, skyTop);
  mgr.FillViewportTilesWithType(camera, 0);
  EXPECT_LE(mgr.GetMapTilesWithType(0)->count, skyCount);
}

}  // namespace
