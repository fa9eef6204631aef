// The host's data hand-over: record checks per kind, the traffic cache
// entries, the version list, built-in textures and the parameter table.

#include <GLES/gl.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "mapengine/data/core/tg_async_task_manager.hpp"
#include "mapengine/data/core/tv_vexa_env.hpp"
#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/data/store/tile_status.hpp"
#include "mapengine/render/engine/gl_mapper.hpp"
#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapengine/render/layer/tg_texture_file.hpp"
#include "mapengine/render/tg_render_context.hpp"
#include "platform/gl/offscreen_context.hpp"
#include "tests/support/common/png_golden.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/common/wait_until.hpp"
#include "tests/support/mapengine/engine/gl_engine.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

void PutU32(Bytes* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// version, L, name, payload
Bytes GridRecord(uint32_t version, const std::string& name, const Bytes& payload) {
  Bytes b;
  PutU32(&b, version);
  b.push_back(static_cast<uint8_t>(name.size()));
  b.insert(b.end(), name.begin(), name.end());
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// 4 ignored bytes, L, name, T, tag, stamp, stream
Bytes TrafficRecord(const std::string& name, const std::string& tag, int32_t stamp, const Bytes& stream = {1, 2, 3}) {
  Bytes payload;
  payload.push_back(static_cast<uint8_t>(tag.size()));
  payload.insert(payload.end(), tag.begin(), tag.end());
  PutU32(&payload, static_cast<uint32_t>(stamp));
  payload.insert(payload.end(), stream.begin(), stream.end());
  return GridRecord(0, name, payload);
}

Bytes VersionList(uint32_t first, const std::vector<std::pair<std::string, uint32_t>>& entries, int32_t count = -1) {
  Bytes b;
  PutU32(&b, first);
  PutU32(&b, 0);
  PutU32(&b, count < 0 ? static_cast<uint32_t>(entries.size()) : static_cast<uint32_t>(count));
  for (const auto& [name, version] : entries) {
    b.push_back(static_cast<uint8_t>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    PutU32(&b, version);
  }
  return b;
}

int Put(GLMapper* e, int kind, const Bytes& b) {
  return vx_mapengine_putmapdata(e, kind, b.data(), static_cast<int>(b.size()));
}

vx_mapenv_struct DataEnvFor(const std::string& root) {
  vx_mapenv_struct env{};
  std::snprintf(env.dataRoot, sizeof(env.dataRoot), "%s/", root.c_str());
  std::snprintf(env.fontSignature, sizeof(env.fontSignature), "%s", "test-glyphs");
  return env;
}

const std::string kGrid = "132100231023012";  // a level-15 road map grid

class HandOver : public ::testing::Test {
 protected:
  void SetUp() override {
    m_env = DataEnvFor(m_root.str());
    m_engine = vx_mapengine_new(&m_env);
    ASSERT_NE(m_engine, nullptr);
  }
  void TearDown() override { vx_mapengine_destroy(m_engine); }
  VmapEngine* Core() { return m_engine->GetEngine(); }

  test_support::temp_dir m_root;
  vx_mapenv_struct m_env{};
  GLMapper* m_engine = nullptr;
};

TEST_F(HandOver, RecordsAreCheckedPerKindBeforeAnythingIsStored) {
  const std::string n21(21, '1');
  struct Case {
    const char* what;
    int kind;
    Bytes record;
    int used;
  };
  const Case cases[] = {
      {"kind 0 without payload", 0, GridRecord(1, kGrid, {}), 0},
      {"kind 0 with one payload byte", 0, GridRecord(1, kGrid, {7}), 1},
      {"name of 21 bytes", 0, GridRecord(1, n21, {7}), 0},
      {"empty name", 7, GridRecord(1, "", {7}), 0},
      {"name past the record", 8, Bytes{1, 0, 0, 0, 9, '1', '2'}, 0},
      {"four bytes", 1, Bytes{1, 0, 0, 0}, 0},
      {"kind 2", 2, GridRecord(1, kGrid, {7}), 0},
      {"kind 5", 5, GridRecord(1, kGrid, {7}), 0},
      {"kind 6", 6, GridRecord(1, kGrid, {7}), 0},
      {"kind 11", 11, GridRecord(1, kGrid, {7}), 0},
      {"raster without payload", 3, GridRecord(1, "1321002310230", {}), 0},
      {"raster tile", 3, GridRecord(1, "1321002310230", {1, 2, 3}), 1},
      {"traffic tag past the record", 4, GridRecord(0, "13210023102", {30, 'a', 'b'}), 0},
      {"traffic without stamp", 4, GridRecord(0, "13210023102", {1, 'a', 0, 0}), 0},
      {"traffic record", 4, TrafficRecord("13210023102", "etag", 5), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Put(m_engine, c.kind, c.record), c.used) << c.what;
  EXPECT_EQ(vx_mapengine_putmapdata(nullptr, 0, cases[1].record.data(), 20), 0);
  EXPECT_EQ(vx_mapengine_putmapdata(m_engine, 0, nullptr, 20), 0);

  // Only the accepted records arrived: the one-byte tile in memory and on
  // disk, the traffic record in the traffic cache.
  EXPECT_EQ(Core()->roadMapCache->Size(), 1);
  EXPECT_EQ(Core()->standardMapCache->Size() + Core()->poiCache->Size() + Core()->buildingCache->Size(), 0);
  EXPECT_EQ(vmap_tilestatus_getVersion(Core()->tileStatus, kGrid.c_str()), 1);
  EXPECT_EQ(Core()->trafficCache->Size(), 1);
}

TEST_F(HandOver, AnyRecordSwitchesTheExpiryCheckBackOn) {
  vx_mapengine_setparameter(m_engine, 5001, nullptr);
  EXPECT_FALSE(Core()->tileStatus->check_expiry);
  EXPECT_EQ(Put(m_engine, 5, Bytes{0}), 0);  // even a refused one
  EXPECT_TRUE(Core()->tileStatus->check_expiry);
}

TEST_F(HandOver, TrafficCacheEntriesRenewOrReplaceByTag) {
  const std::string grid = "13210023102";
  ASSERT_EQ(Put(m_engine, 4, TrafficRecord(grid, "tag-one", 5)), 1);
  int state = 9;
  uint8_t tag[kVxTrafficTagBuffer] = {};
  int tagLength = 0;
  vx_mapengine_tmcdatacache_check_valid(m_engine, grid.c_str(), 1, 0, &state, tag, &tagLength);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(tag), static_cast<size_t>(tagLength)), "tag-one");
  vx_mapengine_tmcdatacache_check_valid(m_engine, "1321002310", 1, 0, &state, tag, &tagLength);
  EXPECT_EQ(state, -1);
  vx_mapengine_tmcdatacache_check_valid(nullptr, grid.c_str(), 1, 0, &state, tag, &tagLength);
  EXPECT_EQ(state, -1);

  // Same tag: the stamp is renewed in place, the stream stays.
  VmapGridData* cached = Core()->trafficCache->GetItem(Core(), grid.c_str(), true);
  ASSERT_NE(cached, nullptr);
  cached->timestamp -= 100;
  const int64_t before = cached->timestamp;
  vx_mapengine_updata_tmccache(m_engine, 4, TrafficRecord(grid, "tag-one", 6, {9, 9, 9, 9}).data(),
                               static_cast<int>(TrafficRecord(grid, "tag-one", 6, {9, 9, 9, 9}).size()),
                               grid.c_str());
  cached = Core()->trafficCache->GetItem(Core(), grid.c_str(), true);
  ASSERT_NE(cached, nullptr);
  EXPECT_GT(cached->timestamp, before);
  EXPECT_EQ(TmcGridDataMemoryCache::TrafficVersionOf(cached), 6);
  EXPECT_EQ(cached->size, 1u + 7 + 4 + 3);

  // Another tag: the record is replaced.
  const Bytes fresh = TrafficRecord(grid, "tag-two", 7, {4, 4, 4, 4});
  vx_mapengine_updata_tmccache(m_engine, 4, fresh.data(), static_cast<int>(fresh.size()), grid.c_str());
  vx_mapengine_tmcdatacache_check_valid(m_engine, grid.c_str(), 1, 0, &state, tag, &tagLength);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(tag), static_cast<size_t>(tagLength)), "tag-two");
  EXPECT_EQ(Core()->trafficCache->Size(), 1);

  // A record too short for its tag changes nothing.
  const Bytes cut(fresh.begin(), fresh.begin() + 18);
  vx_mapengine_updata_tmccache(m_engine, 4, cut.data(), static_cast<int>(cut.size()), grid.c_str());
  vx_mapengine_tmcdatacache_check_valid(m_engine, grid.c_str(), 1, 0, &state, tag, &tagLength);
  EXPECT_EQ(state, 1);
}

TEST_F(HandOver, VersionListsAreCheckedAndWalked) {
  EXPECT_EQ(Put(m_engine, 9, VersionList(1, {})), 0);    // first word not 0
  EXPECT_EQ(Put(m_engine, 9, Bytes(11, 0)), 0);          // too short
  EXPECT_EQ(Put(m_engine, 9, VersionList(0, {})), 1);    // n = 0
  // A bad entry length is skipped byte by byte, and a count beyond the
  // record stops at its end.
  Bytes bad = VersionList(0, {{kGrid, 4}}, 3);
  bad.insert(bad.begin() + 12, 200);
  EXPECT_EQ(Put(m_engine, 9, bad), 1);
  EXPECT_EQ(m_engine->GetLoaderManager(), nullptr);  // no surface: nothing to queue on
}

class HandOverGL : public HandOver {
 protected:
  void SetUp() override {
    ASSERT_EQ(test_support::make_current_gl(64, 64, &m_gl), "");
    HandOver::SetUp();
    vx_mapengine_surface_initmap(m_engine, 64, 64);
  }
  std::unique_ptr<platform::gl::offscreen_context> m_gl;
};

std::string PngBytes(int w, int h, uint8_t alpha) {
  test_support::rgba_image picture{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, alpha)};
  test_support::temp_dir dir;
  const auto path = std::filesystem::path(dir.str()) / "t.png";
  EXPECT_TRUE(test_support::write_png(path, picture));
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Gzip(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(data.size() + 256, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

int SetTexture(GLMapper* e, const std::string& bytes, int id) {
  return vx_mapengine_set_internaltexture(e, bytes.data(), static_cast<int>(bytes.size()), id);
}

TEST_F(HandOverGL, BuiltInTexturesGoToTheirSlots) {
  TgRenderContext* c = m_engine->GetRenderContext();
  const std::string png = PngBytes(16, 8, 200);
  EXPECT_EQ(SetTexture(m_engine, png, 0), 1);
  EXPECT_NE(c->textures[kTexIcons], 0u);
  EXPECT_EQ(SetTexture(m_engine, Gzip(png), 1), 1);  // gzip is unpacked first
  EXPECT_NE(c->textures[kTexGridBackground], 0u);
  EXPECT_EQ(SetTexture(m_engine, png, 6), 1);
  EXPECT_NE(c->textures[kTexTraffic0], 0u);

  // 31 loads only while its slot is empty.
  EXPECT_EQ(SetTexture(m_engine, png, 31), 1);
  const uint32_t first = c->textures[kTexIndoorIcons];
  EXPECT_EQ(SetTexture(m_engine, png, 31), 0);
  EXPECT_EQ(c->textures[kTexIndoorIcons], first);

  // Unknown ids, garbage, a damaged gzip and a side that is not a power of
  // two leave every slot as it was.
  uint32_t before[kTexSlotCount];
  std::memcpy(before, c->textures, sizeof(before));
  EXPECT_EQ(SetTexture(m_engine, png, 11), 0);
  EXPECT_EQ(SetTexture(m_engine, "not a picture", 3), 0);
  EXPECT_EQ(SetTexture(m_engine, std::string("\x1f\x8b\x08garbage", 10), 3), 0);
  EXPECT_EQ(SetTexture(m_engine, PngBytes(12, 6, 255), 3), 0);
  EXPECT_EQ(SetTexture(m_engine, png.substr(0, png.size() / 2), 2), 0);
  EXPECT_EQ(std::memcmp(before, c->textures, sizeof(before)), 0);

  // The unit is left unbound with texturing off.
  GLint bound = -1;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(bound, 0);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The road textures ship as texture files; handed over they reach the slots
// the road drawables sample, and a damaged file keeps what was there.
TEST_F(HandOverGL, RoadTextureFilesGoToTheRoadSlots) {
  TgRenderContext* c = m_engine->GetRenderContext();
  struct Case {
    const char* file;
    int id;
    int slot;
  };
  const Case cases[] = {{"roadarrow", 2, kTexRoadArrow},
                        {"lineround", 3, kTexWideLine},
                        {"dash", 8, kTexDash34},
                        {"dash_tq", 9, kTexDash891112},
                        {"dash_cd", 10, kTexDash5}};
  for (const Case& k : cases) {
    std::ifstream in(test_support::source_path(std::string("mapengine/render/layer/textures/") + k.file + ".data"),
                     std::ios::binary);
    const std::string file(std::istreambuf_iterator<char>(in), {});
    ASSERT_FALSE(file.empty()) << k.file;
    EXPECT_EQ(SetTexture(m_engine, file, k.id), 1) << k.file;
    const uint32_t loaded = c->textures[k.slot];
    EXPECT_NE(loaded, 0u) << k.file;
    EXPECT_EQ(SetTexture(m_engine, file.substr(0, file.size() - 8), k.id), 0) << k.file;
    EXPECT_EQ(c->textures[k.slot], loaded) << k.file;
  }
  GLint bound = -1;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(bound, 0);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The road bands are cut to the profile of the line texture in the slot: a
// picture handed over after a texture file brings its own profile.
TEST_F(HandOverGL, ALinePictureAfterALineTextureFileBringsItsOwnProfile) {
  TgRenderContext* c = m_engine->GetRenderContext();
  std::ifstream in(test_support::source_path("mapengine/render/layer/textures/lineround.data"), std::ios::binary);
  const std::string file(std::istreambuf_iterator<char>(in), {});
  ASSERT_EQ(SetTexture(m_engine, file, 3), 1);
  ASSERT_NE(c->lineBand, nullptr);
  // The file's band is clear at its edges (the bands' u runs from -0.25).
  EXPECT_EQ(c->lineBand->Span(-0.25f, -0.25f), TgLineBand::kClear);

  ASSERT_EQ(SetTexture(m_engine, PngBytes(16, 8, 255), 3), 1);
  ASSERT_NE(c->lineBand, nullptr);
  EXPECT_EQ(c->lineBand->Width(), 16u);
  EXPECT_EQ(c->lineBand->Span(0.0f, 1.0f), TgLineBand::kSolid);

  // A picture of half alpha is neither clear nor solid anywhere.
  ASSERT_EQ(SetTexture(m_engine, PngBytes(16, 8, 128), 3), 1);
  ASSERT_NE(c->lineBand, nullptr);
  EXPECT_EQ(c->lineBand->Span(-0.25f, -0.25f), TgLineBand::kMixed);
}

struct LabelCounts {
  int clears = 0;
  int subwayClears = 0;
  int glyphs = 0;
};

void CountingHooks(GLMapper* e, LabelCounts* counts) {
  e->labelHooks = GLMapperLabelHooks{};  // in place of the engine's labels
  e->labelHooks.context = counts;
  e->labelHooks.clearLabels = [](void* c) { ++static_cast<LabelCounts*>(c)->clears; };
  e->labelHooks.clearSubwayLabels = [](void* c) { ++static_cast<LabelCounts*>(c)->subwayClears; };
  e->labelHooks.putGlyph = [](void* c, uint16_t, const uint8_t*) { ++static_cast<LabelCounts*>(c)->glyphs; };
}

TEST_F(HandOver, MapModeChangesClearWhatTheyTouch) {
  LabelCounts counts;
  CountingHooks(m_engine, &counts);
  TgRenderContext* c = m_engine->GetRenderContext();
  const int64_t ids[2] = {11, 12};
  struct Step {
    vx_parameter_struct mode;
    bool select;  // select subway lines before the step
    int clears, subwayClears;
    bool selectionKept;
  };
  const Step steps[] = {
      {{0, 0, 0, 0}, true, 0, 0, true},   // the current triple: nothing
      {{0, 0, 2, 0}, true, 1, 0, false},  // into the third value 2
      {{0, 0, 0, 0}, true, 1, 0, true},   // back out of it
      {{2, 0, 0, 0}, true, 0, 1, true},   // subway mode keeps the selection
  };
  for (const Step& s : steps) {
    if (s.select) vx_mapengine_set_searched_subwayids(m_engine, ids, 2);
    counts = {};
    vx_mapengine_setparameter(m_engine, 2013, &s.mode);
    EXPECT_EQ(counts.clears, s.clears) << s.mode.value1 << s.mode.value3;
    EXPECT_EQ(counts.subwayClears, s.subwayClears) << s.mode.value1 << s.mode.value3;
    EXPECT_EQ(!c->subwayIds.empty(), s.selectionKept) << s.mode.value1 << s.mode.value3;
    EXPECT_EQ(c->mapMode[0], s.mode.value1);
    EXPECT_EQ(c->mapMode[2], s.mode.value3);
  }
  // Subway ids are only taken on the plain or subway map.
  const vx_parameter_struct satellite{1, 0, 0, 0};
  vx_mapengine_setparameter(m_engine, 2013, &satellite);
  vx_mapengine_set_searched_subwayids(m_engine, ids, 2);
  EXPECT_TRUE(c->subwayIds.empty());
  const vx_parameter_struct plain{0, 0, 0, 0};
  vx_mapengine_setparameter(m_engine, 2013, &plain);
  vx_mapengine_set_searched_subwayids(m_engine, ids, 2);
  EXPECT_EQ(c->subwaySelection, 1);
  counts = {};
  vx_mapengine_setparameter(m_engine, 2014, nullptr);
  EXPECT_TRUE(c->subwayIds.empty());
  EXPECT_EQ(counts.subwayClears, 1);

  // A POI query also ends the selection; without a label module nothing is hit.
  vx_mapengine_set_searched_subwayids(m_engine, ids, 2);
  int hits = 5;
  EXPECT_EQ(vx_mapengine_selectmappois(m_engine, 10, 10, 4, &hits), nullptr);
  EXPECT_EQ(hits, 0);
  EXPECT_TRUE(c->subwayIds.empty());

  const uint8_t cell[4] = {};
  EXPECT_EQ(vx_mapengine_putcharbitmap(m_engine, 0x4E2D, cell), 0);
  EXPECT_EQ(vx_mapengine_putcharbitmap(m_engine, 0x4E2D, nullptr), 0);
  EXPECT_EQ(counts.glyphs, 1);
}

TEST_F(HandOver, ParameterTable) {
  VmapEngine* e = Core();
  TgRenderContext* c = m_engine->GetRenderContext();
  auto set = [&](int id, int a, int b = 0, int cc = 0, int d = 0) {
    const vx_parameter_struct v{a, b, cc, d};
    vx_mapengine_setparameter(m_engine, id, &v);
  };
  set(2301, 120);
  EXPECT_DOUBLE_EQ(m_engine->GetFrameInterval(), 1000000.0 / 60.0);
  set(2301, 0);
  EXPECT_TRUE(std::isfinite(m_engine->GetFrameInterval()));

  // ARGB: a value without its top byte is fully transparent.
  set(2202, static_cast<int>(0xFF102030u), 0x00FFFFFF, static_cast<int>(0x80000000u), 0);
  EXPECT_FLOAT_EQ(e->trafficColours[0][0], 16 / 255.0f);
  EXPECT_FLOAT_EQ(e->trafficColours[0][2], 48 / 255.0f);
  EXPECT_FLOAT_EQ(e->trafficColours[0][3], 1.0f);
  EXPECT_FLOAT_EQ(e->trafficColours[1][3], 0.0f);
  EXPECT_FLOAT_EQ(e->trafficColours[2][3], 128 / 255.0f);
  EXPECT_FLOAT_EQ(e->trafficColours[4][3], 1.0f);  // the fifth colour is not set

  set(1900, 0, 12, 0);
  e->labelRefreshCount = 0;
  set(1900, 0, 0, 1);
  EXPECT_EQ(e->labelRefreshCount, 12);
  set(2201, 1);
  EXPECT_EQ(e->customTrafficColours, 1);
  set(4001, 1);
  EXPECT_EQ(c->lineRelayout, 1);
  set(2051, 80, 150, 300);
  EXPECT_FLOAT_EQ(c->GetMapState().distanceScale, 0.8f);
  EXPECT_FLOAT_EQ(c->screenScale, 3.0f);
  EXPECT_EQ(c->labelSpanH[0], 7);  // 5 * 1.5
  EXPECT_EQ(c->labelSpanV[20], 0);

  // 8001 empties every cache; 2401 restyles (satellite and road map raw data).
  ASSERT_EQ(Put(m_engine, 0, GridRecord(1, kGrid, {7})), 1);
  ASSERT_EQ(Put(m_engine, 7, GridRecord(1, kGrid, {7})), 1);
  set(2401, 1);
  EXPECT_EQ(e->nightMode, 1);
  EXPECT_EQ(e->roadMapCache->Size(), 0);
  EXPECT_EQ(e->standardMapCache->Size(), 1);
  set(8001, 0);
  EXPECT_EQ(e->standardMapCache->Size(), 0);

  // 2601 closes and opens the stores.
  set(2601, 0);
  EXPECT_FALSE(e->storesOpen.load());
  set(2601, 1);
  EXPECT_TRUE(e->storesOpen.load());
  set(12345, 1);  // unknown: ignored
}

// The host's side of tile requests, called on the loader worker.
struct RequestLog {
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> asked;
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return asked.size();
  }
};

class HandOverThreads : public HandOverGL {};

TEST_F(HandOverThreads, NewerVersionsAreAskedForByKindThroughTheUpdateHooks) {
  RequestLog log;
  vx_mapengine_set_fn_mapdatarequired(
      m_engine,
      [](void* c, int kind, vx_maptile_struct* tiles, int count) {
        auto* l = static_cast<RequestLog*>(c);
        std::lock_guard<std::mutex> lock(l->mutex);
        for (int i = 0; i < count; ++i) l->asked.emplace_back(kind, tiles[i].name);
      },
      &log);
  vx_mapengine_surface_create(m_engine);
  // Stored: a road map and a building grid of level 15 at version 3, a
  // standard map grid of level 13 at version 9.
  const std::string grid13 = kGrid.substr(0, 13);
  ASSERT_EQ(Put(m_engine, 0, GridRecord(3, kGrid, {7})), 1);
  ASSERT_EQ(Put(m_engine, 7, GridRecord(9, grid13, {7})), 1);
  ASSERT_EQ(Put(m_engine, 9, VersionList(0, {{kGrid, 5}, {grid13, 9}, {"3333", 8}})), 1);
  // The level-15 grid is asked for again by every kind whose grids have 15
  // digits, once each (one version task per kind, the worker takes the newest
  // first); the level-13 grid is current and the unknown grid is ignored.
  std::vector<std::pair<int, std::string>> expected;
  for (int kind : {0, 1, 8, 7}) {
    if (CTvVexaEnv::GetDataGridLevel(kind, 15) == 15) expected.emplace_back(kind, kGrid);
  }
  ASSERT_FALSE(expected.empty());
  ASSERT_TRUE(test_support::wait_until([&] { return log.Count() >= expected.size(); }));
  std::lock_guard<std::mutex> lock(log.mutex);
  std::sort(log.asked.begin(), log.asked.end());
  EXPECT_EQ(log.asked, expected);
}

}  // namespace
