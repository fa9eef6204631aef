// Indoor maps through the whole frame loop with the real workers: a building
// grid in view names an indoor building, the engine asks its host for the
// building's floor, the host answers with a payload from the payload writer,
// and the next frames show the floor in place of the 3D block, report the
// building and switch floors when the host chooses one.

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "mapengine/data/core/tg_async_task_manager.hpp"
#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/render/camera/tv_gl_utils.hpp"
#include "mapengine/render/engine/gl_mapper.hpp"
#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapengine/render/indoor/tg_indoor_building_manager.hpp"
#include "mapengine/render/indoor/vx_indoor_struct.hpp"
#include "mapengine/render/map_state.hpp"
#include "platform/gl/offscreen_context.hpp"
#include "tests/support/common/png_golden.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/common/wait_until.hpp"
#include "tests/support/mapengine/engine/gl_engine.hpp"
#include "tests/support/mapengine/vmp4/tile_encoder.hpp"
#include "tools/indoor/indoor_payload_writer.hpp"

namespace {

namespace iw = indoor_writer;
constexpr int kSide = 256;
constexpr uint64_t kBuilding = 0x1F2E3D4Cull;
// The view's centre, in level-20 pixels (west San Francisco).
constexpr int32_t kX = 42926080, kY = 103759872;

// A floor of the building: a square outline and two rooms of the floor's
// style on either side of a corridor.
iw::Building FloorPayload(int floor) {
  iw::Building b;
  double lat = 0, lon = 0;
  CVEProjection::PixelsToLatLong(kX, kY, 20, &lat, &lon);
  b.id = kBuilding;
  b.nameCn = b.nameEn = "Hall";
  b.type = "mall";
  b.defaultFloor = 1;
  b.refLat = static_cast<float>(lat);
  b.refLon = static_cast<float>(lon);
  b.south = b.refLat - 0.0003f;
  b.west = b.refLon - 0.0003f;
  b.latSpan = b.lonSpan = 0.0006f;
  b.floorNumbers = {1, 2};
  b.shortNames = {"F1", "F2"};
  b.longNames = {"Ground", "First"};
  // Offsets from the float reference point, so the square is centred.
  const int32_t e = 150000, n = 120000;
  b.outline = {{-e, -n}, {e, -n}, {e, n}, {-e, n}};
  iw::Floor f;
  f.name = floor == 1 ? "F1" : "F2";
  f.number = static_cast<int8_t>(floor);
  f.fill[0] = 31001, f.fill[1] = 3;
  f.line[0] = 31002, f.line[1] = 2;
  f.activeLine[0] = 31002, f.activeLine[1] = 1;
  f.outlines = {b.outline};
  for (int side : {-1, 1}) {
    iw::Region g;
    g.name = "Room";
    g.id = 10 + side;
    g.areaClass = 31001;
    g.areaSubclass = floor == 1 ? 1 : 2;
    const int32_t x0 = side < 0 ? -e + 10000 : 10000, x1 = side < 0 ? -10000 : e - 10000;
    g.points = {{x0, 20000}, {x1, 20000}, {x1, n - 10000}, {x0, n - 10000}, {x0, 20000}};
    f.regions.push_back(g);
  }
  b.floors.push_back(f);
  return b;
}

std::vector<uint8_t> IndoorGridRecord(const std::string& name, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> r = {1, 0, 0, 0, static_cast<uint8_t>(name.size())};
  r.insert(r.end(), name.begin(), name.end());
  r.insert(r.end(), payload.begin(), payload.end());
  return r;
}

// Building grids hold one block over the whole grid, named with the indoor
// building; other kinds are empty.
std::vector<uint8_t> IndoorTileFor(int kind, const std::string& name) {
  vmp4_test::TileContent t;
  t.level = static_cast<uint32_t>(name.size());
  if (kind == 1) {
    vmp4_test::Area a;
    a.rings = {{{0, 0}, {4000, 0}, {4000, 4000}, {0, 4000}}};
    a.ring_values = {20};
    a.style = {{50001, 1}};
    a.name = iw::Base36(kBuilding);
    a.building_flag = true;
    t.buildings.push_back(a);
  }
  return vmp4_test::encodeTile(t);
}

struct IndoorHost {
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> grids;
  std::vector<std::pair<std::string, int>> floors;
  int indoorAsked = 0;
  std::vector<std::string> reports;

  static void Required(void* h, int kind, vx_maptile_struct* tiles, int count) {
    auto* host = static_cast<IndoorHost*>(h);
    std::lock_guard<std::mutex> lock(host->mutex);
    for (int i = 0; i < count; ++i) {
      if (kind == 10) {
        host->floors.emplace_back(tiles[i].name, static_cast<int16_t>(tiles[i].index));
        ++host->indoorAsked;
      } else {
        host->grids.emplace_back(kind, tiles[i].name);
      }
    }
  }
  static void Activity(void* h, vx_indoor_struct* b) {
    auto* host = static_cast<IndoorHost*>(h);
    host->reports.push_back(b == nullptr ? "none" : std::string(b->poiid) + "/" + std::to_string(b->floor));
  }
  void Answer(GLMapper* engine) {
    std::vector<std::pair<int, std::string>> g;
    std::vector<std::pair<std::string, int>> f;
    {
      std::lock_guard<std::mutex> lock(mutex);
      g.swap(grids);
      f.swap(floors);
    }
    for (const auto& [kind, name] : g) {
      const std::vector<uint8_t> r = IndoorGridRecord(name, IndoorTileFor(kind, name));
      vx_mapengine_putmapdata(engine, kind, r.data(), static_cast<int>(r.size()));
    }
    for (const auto& [id, floor] : f) {
      const int wanted = floor == -9999 ? 1 : floor;
      const std::vector<uint8_t> r = iw::Reply(id, static_cast<int16_t>(floor), 0, iw::Payload(FloorPayload(wanted)));
      EXPECT_EQ(vx_mapengine_putmapdata(engine, 10, r.data(), static_cast<int>(r.size())), 1);
    }
  }
};

class IndoorFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(test_support::make_current_gl(kSide, kSide, &m_gl), "");
    m_engine = test_support::new_engine_at(m_root.str());
    ASSERT_NE(m_engine, nullptr);
    vx_mapengine_surface_initmap(m_engine, kSide, kSide);
    vx_mapengine_set_fn_mapdatarequired(m_engine, &IndoorHost::Required, &m_host);
    vx_mapengine_set_fn_indoorBuildingActivity(m_engine, &IndoorHost::Activity, &m_host);
    vx_mapengine_surface_create(m_engine);
    ASSERT_EQ(test_support::hand_over_style_sheet(m_engine), "");
    const std::string path = test_support::source_path("mapengine/render/style/sheets/indoor.style.gz");
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> sheet{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(vx_mapengine_set_styledata(m_engine, sheet.data(), static_cast<int>(sheet.size()), 1, 1), 0);
    if (m_keyed) vx_mapengine_set_indoorkey(m_engine, iw::kTestKey);
    Camera()->SetCenterWithP20(kX, kY, 19.0f);
  }
  void TearDown() override {
    vx_mapengine_destroy(m_engine);
    GLMapper::ArmAllDrawnCheck(true);
  }
  MapState* Camera() { return vx_mapengine_get_mapstate(m_engine); }
  TgIndoorBuildingManager& Manager() { return *m_engine->GetEngine()->indoorBuildingManager; }
  bool WorkersIdle() {
    return test_support::wait_until([&] {
      return m_engine->GetExpansionManager()->Idle() && m_engine->GetLoaderManager()->Idle();
    });
  }
  // Frames (answering the host's requests between them) until `done`; the
  // number of frames, or -1 past the bound.
  template <class F>
  int FramesUntil(const F& done, int bound) {
    for (int frame = 1; frame <= bound; ++frame) {
      vx_mapengine_surface_rendermap(m_engine);
      if (done()) return frame;
      EXPECT_TRUE(WorkersIdle());
      m_host.Answer(m_engine);
      EXPECT_TRUE(WorkersIdle());
    }
    return -1;
  }
  bool Reported(const std::string& what) const {
    return !m_host.reports.empty() && m_host.reports.back() == what;
  }

  test_support::temp_dir m_root;
  std::unique_ptr<platform::gl::offscreen_context> m_gl;
  GLMapper* m_engine = nullptr;
  IndoorHost m_host;
  bool m_keyed = true;
};

// The same building with no key set: indoor maps stay off.
class IndoorFrameWithoutKey : public IndoorFrame {
 protected:
  IndoorFrameWithoutKey() { m_keyed = false; }
};

TEST_F(IndoorFrameWithoutKey, NoFloorIsAskedForAndTheWorkersGoIdle) {
  int grids = 0;
  for (int frame = 0; frame < 40; ++frame) {
    vx_mapengine_surface_rendermap(m_engine);
    ASSERT_TRUE(WorkersIdle());
    {
      std::lock_guard<std::mutex> lock(m_host.mutex);
      grids += static_cast<int>(m_host.grids.size());
    }
    m_host.Answer(m_engine);
    ASSERT_TRUE(WorkersIdle());
  }
  EXPECT_GT(grids, 0);  // the building grid came in
  EXPECT_EQ(m_host.indoorAsked, 0);
  EXPECT_EQ(Manager().activeBuilding(), nullptr);
  EXPECT_TRUE(m_host.reports.empty() || m_host.reports.back() == "none");
}

TEST_F(IndoorFrame, TheFloorReplacesTheBlockAndFloorsSwitchWithTheirAnimation) {
  const std::string id = iw::Base36(kBuilding);
  ASSERT_GT(FramesUntil([&] { return Reported(id + "/1"); }, 300), 0) << "no building reported";
  EXPECT_GE(m_host.indoorAsked, 1);
  ASSERT_NE(Manager().activeBuilding(), nullptr);
  EXPECT_EQ(Manager().activeFloor(), 1);
  EXPECT_FLOAT_EQ(MapState::MAX_ZOOMLEVEL, 20.0f);

  // The hit test: inside the outline a copy of the record, outside none.
  vx_indoor_struct* hit = vx_mapengine_indoorBuildingHitTest(m_engine, kX, kY);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(std::string(hit->poiid), id);
  EXPECT_EQ(hit->floor_count, 2);
  EXPECT_STREQ(hit->floor_names[1], "F2");
  vx_mapengine_releaseBuildingInfo(hit);
  EXPECT_EQ(vx_mapengine_indoorBuildingHitTest(m_engine, kX + 5000, kY), nullptr);

  // Floor 1 drawn over the indoor background, the block left out.
  for (int i = 0; i < 3; ++i) vx_mapengine_surface_rendermap(m_engine);
  const test_support::rgba_image floor1{kSide, kSide, m_gl->read_pixels()};
  EXPECT_EQ(test_support::compare_with_golden(
                test_support::source_path("tests/mapengine/render/indoor/golden/indoor_floor1_zoom19.png"), floor1, 3,
                0.003),
            "");
  EXPECT_GT(test_support::count_pixels_near(floor1, 0xF6, 0xE6, 0xC8, 3), 2000);  // shop rooms

  // The host chooses floor 2: a switch upward, the new floor coming down.
  vx_indoor_struct* choice = vx_mapengine_newBuildingInfo();
  std::snprintf(choice->poiid, sizeof(choice->poiid), "%s", id.c_str());
  std::snprintf(choice->floor_name, sizeof(choice->floor_name), "F2");
  choice->floor = 2;
  vx_mapengine_setIndoorBuildingToBeActive(m_engine, choice);
  EXPECT_EQ(Manager().animationState(), 1);
  // The same choice again changes nothing.
  vx_mapengine_setIndoorBuildingToBeActive(m_engine, choice);
  vx_mapengine_releaseBuildingInfo(choice);
  ASSERT_GT(FramesUntil([&] { return Reported(id + "/2"); }, 300), 0);
  const int settle = FramesUntil([&] { return Manager().animationState() == 0; }, 40);
  EXPECT_GT(settle, 0);
  // The settled floor shows within a few frames (one loaded machine drew the
  // frame that ended the animation before the new floor's rooms).
  const auto restaurants = [&] {
    const test_support::rgba_image shown{kSide, kSide, m_gl->read_pixels()};
    return test_support::count_pixels_near(shown, 0xF8, 0xD8, 0xC4, 3);
  };
  EXPECT_GT(restaurants() > 2000 ? 1 : FramesUntil([&] { return restaurants() > 2000; }, 20), 0);
  const test_support::rgba_image floor2{kSide, kSide, m_gl->read_pixels()};
  EXPECT_GT(test_support::count_pixels_near(floor2, 0xF8, 0xD8, 0xC4, 3), 2000);  // restaurant rooms
  EXPECT_EQ(test_support::count_pixels_near(floor2, 0xF6, 0xE6, 0xC8, 3), 0);

  // At zoom 17 nothing is active and the host hears of no building.
  Camera()->SetCenterWithP20(kX, kY, 17.0f);
  ASSERT_GT(FramesUntil([&] { return Reported("none"); }, 20), 0);
  EXPECT_EQ(Manager().activeBuilding(), nullptr);
  EXPECT_FLOAT_EQ(MapState::MAX_ZOOMLEVEL, 19.0f);
}

}  // namespace
