#include "mapengine/data/core/vmap_engine.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <chrono>
#include <future>
#include <atomic>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <GLES/gl.h>

#include "mapengine/base/device_profile.hpp"
#include "mapengine/data/cache/memory_cache_capacities.hpp"
#include "mapengine/render/indoor/tg_indoor_building_manager.hpp"
#include "mapengine/render/tg_grid.hpp"
#include "mapengine/render/tg_render_context.hpp"
#include "mapengine/render/tg_texture_grid.hpp"
#include "mapengine/render/tg_tmc_grid.hpp"
#include "platform/gl/offscreen_context.hpp"
#include "tests/support/common/wait_until.hpp"
#include "mapengine/data/store/tile_status.hpp"
#include "mapengine/data/store/tile_store.hpp"

namespace fs = std::filesystem;

namespace {

class TempRoot {
 public:
  TempRoot() {
    char pattern[] = "/tmp/vmap_engine_XXXXXX";
    const char* made = mkdtemp(pattern);
    m_path = made != nullptr ? made : "/tmp/vmap_engine_fallback";
    m_path += '/';
  }
  ~TempRoot() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

uint32_t ReadVersion(const std::string& file) {
  uint32_t v = 0;
  std::ifstream in(file, std::ios::binary);
  in.read(reinterpret_cast<char*>(&v), sizeof(v));
  return in.gcount() == sizeof(v) ? v : 0;
}

std::string StoredBytes(VmapEngine* e, const char* name, int kind) {
  char key[24];
  snprintf(key, sizeof(key), "%s-%d", name, kind);
  uint32_t length = 0;
  uint8_t* bytes = vmap_tilestore_get(e->tileStore, key, &length);
  std::string out(reinterpret_cast<char*>(bytes), bytes != nullptr ? length : 0);
  free(bytes);
  return out;
}

int Save(VmapEngine* e, int kind, const char* name, const std::string& bytes, uint32_t version) {
  return vmap_saveGridDataToDisk(e, kind, name, reinterpret_cast<const uint8_t*>(bytes.data()),
                                 static_cast<uint32_t>(bytes.size()), version);
}

// A level-15 grid name for index i.
std::string Grid15(int i) {
  char name[kGridNameField];
  CTvVexaEnv::SetGridName(name, (i % 4000) * 256 + 100, (i / 4000) * 256 + 100 + 256 * 9000, 15);
  return name;
}

class VmapEngineCore : public ::testing::Test {
 protected:
  void SetUp() override { engine = vmap_map_create(root.path().c_str()); }
  void TearDown() override { vmap_map_destory(engine); }
  TempRoot root;
  VmapEngine* engine = nullptr;
};

TEST_F(VmapEngineCore, CreationLaysOutTheRootAndOpensTheStores) {
  EXPECT_TRUE(engine->storesOpen.load());
  EXPECT_EQ(std::string(engine->tileStoreFolder), root.path() + "cache/vmap4tiles/");
  EXPECT_EQ(std::string(engine->ringCacheFolder), root.path() + "cache/vmap4tiles/");
  EXPECT_EQ(std::string(engine->offlineFolder), root.path() + "vmap/");
  EXPECT_EQ(std::string(engine->indoorLogoFolder), root.path() + "cache/vmap_indoor/indoor_logo/");
  EXPECT_TRUE(fs::is_directory(root.path() + "cache/vmap4tiles"));
  EXPECT_TRUE(fs::is_directory(root.path() + "vmap"));
  EXPECT_TRUE(fs::is_directory(root.path() + "cache/vmap_indoor"));
  EXPECT_EQ(ReadVersion(root.path() + "vmap_engine_version.data"), 91138u);
  EXPECT_NE(engine->tileStore, nullptr);
  EXPECT_NE(engine->ringCache, nullptr);
  EXPECT_NE(engine->tileStatus, nullptr);
  EXPECT_EQ(engine->labelRefreshLimit, 30);
  EXPECT_FLOAT_EQ(engine->trafficColours[0][1], 150 / 255.0f);
  EXPECT_FLOAT_EQ(engine->lastFrameRatio, 1.0);

  // Closing and reopening with the stored paths.
  vmap_basedb_destory(engine);
  EXPECT_FALSE(engine->storesOpen.load());
  EXPECT_EQ(engine->tileStore, nullptr);
  EXPECT_EQ(Save(engine, 0, "120312031203120", "x", 1), 0);
  EXPECT_EQ(vmap_basedb_create(engine, nullptr), 0);
  EXPECT_TRUE(engine->storesOpen.load());
  vmap_basedb_close(engine, true);
  EXPECT_FALSE(engine->storesOpen.load());
  vmap_basedb_open(engine, nullptr, true);
  EXPECT_TRUE(engine->storesOpen.load());
}

// The indoor manager lives with the record; its disk cache opens and closes
// with the other stores and follows a change of data root.
TEST(VmapEngineIndoor, ManagerCacheFollowsTheStoresAndTheDataRoot) {
  TempRoot first, second;
  VmapEngine* e = vmap_map_create(first.path().c_str());
  TgIndoorBuildingManager* m = e->indoorBuildingManager;
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->entryCount(), 32);
  EXPECT_EQ(m->indoorFolder(), first.path() + "cache/vmap_indoor/");
  EXPECT_EQ(m->logoFolder(), first.path() + "cache/vmap_indoor/indoor_logo/");
  ASSERT_NE(m->indoorDB(), nullptr);
  EXPECT_TRUE(m->indoorDB()->IsOpen());
  EXPECT_TRUE(fs::exists(first.path() + "cache/vmap_indoor/v4_indoor_db.ind"));

  vmap_basedb_destory(e);
  EXPECT_FALSE(m->indoorDB()->IsOpen());
  EXPECT_EQ(vmap_basedb_create(e, nullptr), 0);
  EXPECT_TRUE(m->indoorDB()->IsOpen());

  // A new root moves the cache; a refused one leaves it closed, folderless.
  EXPECT_EQ(vmap_basedb_create(e, second.path().c_str()), 0);
  EXPECT_EQ(m->indoorFolder(), second.path() + "cache/vmap_indoor/");
  EXPECT_TRUE(m->indoorDB()->IsOpen());
  EXPECT_TRUE(fs::exists(second.path() + "cache/vmap_indoor/v4_indoor_db.ind"));
  const std::string tooLong = first.path() + std::string(240 - first.path().size(), 'r') + "/";
  EXPECT_EQ(vmap_basedb_create(e, tooLong.c_str()), -1);
  EXPECT_FALSE(m->indoorDB()->IsOpen());
  EXPECT_FALSE(m->OpenIndoorDB());
  vmap_map_destory(e);

  // Without a root the manager exists with nothing open.
  e = vmap_map_create(nullptr);
  ASSERT_NE(e->indoorBuildingManager, nullptr);
  EXPECT_FALSE(e->indoorBuildingManager->indoorDB()->IsOpen());
  vmap_map_destory(e);
}

TEST(VmapEngineVersionFile, OlderOrShortIsRewrittenNewerIsKept) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t expect;
  };
  const uint32_t older = 91137, newer = 91139;
  std::vector<Case> cases = {{{}, 91138u}, {{1, 2, 3}, 91138u}, {{}, 91138u}, {{}, 91139u}};
  cases[2].bytes.assign(reinterpret_cast<const uint8_t*>(&older), reinterpret_cast<const uint8_t*>(&older) + 4);
  cases[3].bytes.assign(reinterpret_cast<const uint8_t*>(&newer), reinterpret_cast<const uint8_t*>(&newer) + 4);
  for (const Case& c : cases) {
    TempRoot root;
    {
      std::ofstream out(root.path() + "vmap_engine_version.data", std::ios::binary);
      out.write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    }
    VmapEngine* e = vmap_map_create(root.path().c_str());
    EXPECT_EQ(ReadVersion(root.path() + "vmap_engine_version.data"), c.expect);
    vmap_map_destory(e);
  }
}

// Whatever stands where the version file belongs, the engine is made at
// once and opens its stores; a FIFO is never waited on.
TEST(VmapEngineVersionFile, WhatIsNotARegularFileIsLeftAndNeverWaitedOn) {
  struct Planted {
    const char* what;
    void (*make)(const std::string& path);
  };
  const Planted planted[] = {
      {"FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
      {"folder", [](const std::string& path) { fs::create_directory(path); }},
      {"link to /dev/zero", [](const std::string& path) { fs::create_symlink("/dev/zero", path); }},
  };
  for (const Planted& p : planted) {
    SCOPED_TRACE(p.what);
    TempRoot root;
    const std::string path = root.path() + "vmap_engine_version.data";
    p.make(path);
    auto making = std::async(std::launch::async, [&] { return vmap_map_create(root.path().c_str()); });
    const bool returned = making.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!returned) {
      // A reader waiting on the FIFO goes on once it has its four bytes.
      const int w = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (w >= 0) {
        const uint32_t some = 0;
        EXPECT_EQ(::write(w, &some, sizeof(some)), static_cast<ssize_t>(sizeof(some)));
        ::close(w);
      }
    }
    EXPECT_TRUE(returned) << "the engine waited on its version file";
    VmapEngine* e = making.get();
    EXPECT_NE(vmap_basedb_state(e) & kVmapStoresGrid, 0);
    vmap_map_destory(e);
  }
}

TEST(VmapEngineRoot, RootTooLongIsRefusedNotCut) {
  TempRoot base;
  // Fits 255 bytes alone but not with "cache/vmap_indoor/indoor_logo/".
  std::string root = base.path() + std::string(240 - base.path().size(), 'r') + "/";
  ASSERT_LT(root.size(), 256u);
  VmapEngine* e = vmap_map_create(root.c_str());
  EXPECT_FALSE(e->storesOpen.load());
  EXPECT_EQ(e->tileStore, nullptr);
  EXPECT_EQ(e->tileStoreFolder[0], '\0');
  EXPECT_TRUE(fs::is_empty(base.path()));  // nothing created anywhere under it
  EXPECT_EQ(Save(e, 0, "120312031203120", "x", 1), 0);
  // A later good root opens the stores; a refused one closes them again.
  TempRoot good;
  EXPECT_EQ(vmap_basedb_create(e, good.path().c_str()), 0);
  EXPECT_TRUE(e->storesOpen.load());
  EXPECT_EQ(vmap_basedb_create(e, root.c_str()), -1);
  EXPECT_FALSE(e->storesOpen.load());
  vmap_map_destory(e);

  // Without a root nothing is opened.
  e = vmap_map_create(nullptr);
  EXPECT_FALSE(e->storesOpen.load());
  EXPECT_EQ(vmap_basedb_create(e, nullptr), -1);
  vmap_map_destory(e);

  // A root without its final separator gets one.
  TempRoot plain;
  std::string noSlash = plain.path().substr(0, plain.path().size() - 1);
  e = vmap_map_create(noSlash.c_str());
  EXPECT_EQ(std::string(e->offlineFolder), plain.path() + "vmap/");
  vmap_map_destory(e);
}

// Two engines on one data root (two map views, or two instances of a host):
// the second opens none of the disk stores of the folder the first owns, so
// it neither loses the first's writes nor changes a byte; once the first is
// gone it opens them and finds what the first stored.
TEST(VmapEngineRoot, ASecondEngineOnTheSameRootKeepsOffTheFirstsStores) {
  TempRoot root;
  VmapEngine* first = vmap_map_create(root.path().c_str());
  ASSERT_TRUE(first->storesOpen.load());
  const char* name = "120312031203120";
  ASSERT_EQ(Save(first, 0, name, "first engine's roads", 3), 1);
  auto snapshot = [&] {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& f : fs::recursive_directory_iterator(root.path() + "cache/vmap4tiles")) {
      if (!f.is_regular_file()) continue;
      std::ifstream in(f.path(), std::ios::binary);
      files.emplace_back(f.path().string(), std::string(std::istreambuf_iterator<char>(in), {}));
    }
    return files;
  };
  const auto before = snapshot();
  VmapEngine* second = vmap_map_create(root.path().c_str());
  EXPECT_FALSE(second->storesOpen.load());
  EXPECT_EQ(second->tileStore, nullptr);
  EXPECT_EQ(second->ringCache, nullptr);
  EXPECT_EQ(second->tileStatus, nullptr);
  EXPECT_EQ(Save(second, 0, name, "second engine's roads", 4), 0);
  EXPECT_EQ(snapshot(), before);
  vmap_map_destory(first);
  EXPECT_EQ(vmap_basedb_create(second, nullptr), 0);
  EXPECT_TRUE(second->storesOpen.load());
  EXPECT_NE(second->ringCache, nullptr);
  EXPECT_NE(second->tileStatus, nullptr);
  uint32_t n = 0;
  uint8_t* bytes = vmap_tilestore_get(second->tileStore, (std::string(name) + "-0").c_str(), &n);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), n), "first engine's roads");
  std::free(bytes);
  vmap_map_destory(second);
}

// The first engine's lock file goes (a cleaner of old files): its stores
// still hold their own files, so a second engine still keeps off them all
// and tells what it holds.
TEST(VmapEngineRoot, ASecondEngineKeepsOffTheFirstsStoresWhenTheirLockFileWent) {
  TempRoot root;
  VmapEngine* first = vmap_map_create(root.path().c_str());
  ASSERT_EQ(vmap_basedb_state(first), kVmapStoresOn | kVmapStoresGrid | kVmapStoresIndoor);
  const char* name = "120312031203120";
  ASSERT_EQ(Save(first, 0, name, "first engine's roads", 3), 1);
  const std::string folder = root.path() + "cache/vmap4tiles/";
  ASSERT_TRUE(fs::remove(folder + "tilestore.lock"));
  VmapEngine* second = vmap_map_create(root.path().c_str());
  EXPECT_EQ(second->tileStore, nullptr);
  EXPECT_EQ(second->ringCache, nullptr);
  EXPECT_EQ(second->tileStatus, nullptr);
  EXPECT_EQ(vmap_basedb_state(second) & kVmapStoresGrid, 0);
  EXPECT_EQ(Save(second, 0, name, "second engine's roads", 4), 0);
  EXPECT_EQ(StoredBytes(first, name, 0), "first engine's roads");
  ASSERT_EQ(Save(first, 8, name, "first engine's names", 3), 1);
  EXPECT_EQ(StoredBytes(first, name, 8), "first engine's names");
  vmap_map_destory(second);
  vmap_map_destory(first);
}

TEST_F(VmapEngineCore, OlderVersionsNeverReplaceNewerOnes) {
  const char* name = "120312031203120";
  ASSERT_EQ(Save(engine, 0, name, "seven-roads", 7), 1);
  ASSERT_EQ(Save(engine, 8, name, "seven-poi", 7), 1);
  EXPECT_EQ(Save(engine, 0, name, "five", 5), 0);
  EXPECT_EQ(StoredBytes(engine, name, 0), "seven-roads");
  EXPECT_EQ(vmap_tilestatus_getVersion(engine->tileStatus, name), 7);
  // A newer version deletes every kind of the grid first.
  ASSERT_EQ(Save(engine, 0, name, "nine", 9), 1);
  EXPECT_EQ(StoredBytes(engine, name, 0), "nine");
  EXPECT_EQ(StoredBytes(engine, name, 8), "");
  EXPECT_EQ(vmap_tilestatus_getVersion(engine->tileStatus, name), 9);
  // Equal version: the present copy stays, the other kind joins it.
  EXPECT_EQ(Save(engine, 0, name, "nine-again", 9), 0);
  EXPECT_EQ(StoredBytes(engine, name, 0), "nine");
  EXPECT_EQ(Save(engine, 8, name, "nine-poi", 9), 1);
  EXPECT_EQ(StoredBytes(engine, name, 8), "nine-poi");
}

TEST_F(VmapEngineCore, EntryUnknownToARecreatedStatusFileIsReplaced) {
  const char* name = "120312031203121";
  ASSERT_EQ(Save(engine, 0, name, "first", 3), 1);
  vmap_basedb_destory(engine);
  fs::remove(root.path() + "cache/vmap4tiles/tiles.dat");
  ASSERT_EQ(vmap_basedb_create(engine, nullptr), 0);
  ASSERT_EQ(vmap_tilestatus_find(engine->tileStatus, name), nullptr);
  EXPECT_EQ(Save(engine, 0, name, "second", 3), 1);
  EXPECT_EQ(StoredBytes(engine, name, 0), "second");
  EXPECT_EQ(vmap_tilestatus_getVersion(engine->tileStatus, name), 3);
}

TEST_F(VmapEngineCore, DamagedStatusFileEmptiesTheGridStoreWhichKeepsStoring) {
  const char* name = "120312031203122";
  const char* other = "120312031203123";
  ASSERT_EQ(Save(engine, 0, name, "old-roads", 4), 1);
  ASSERT_EQ(Save(engine, 8, other, "old-poi", 4), 1);
  vmap_basedb_destory(engine);
  {
    // A broken magic makes the status file unusable.
    std::fstream f(root.path() + "cache/vmap4tiles/tiles.dat", std::ios::binary | std::ios::in | std::ios::out);
    ASSERT_TRUE(f.is_open());
    f.write("XXXX", 4);
  }
  ASSERT_EQ(vmap_basedb_create(engine, nullptr), 0);
  EXPECT_EQ(vmap_tilestatus_count(engine->tileStatus), 0);
  EXPECT_EQ(StoredBytes(engine, name, 0), "");
  EXPECT_EQ(StoredBytes(engine, other, 8), "");
  EXPECT_EQ(vmap_tilestore_count(vmap_tilestore_layer(engine->tileStore, "1-0")), 0);

  ASSERT_EQ(Save(engine, 0, name, "new-roads", 5), 1);
  EXPECT_EQ(vmap_tilestatus_getVersion(engine->tileStatus, name), 5);
  // An intact status file on the next open keeps what was stored.
  vmap_basedb_destory(engine);
  ASSERT_EQ(vmap_basedb_create(engine, nullptr), 0);
  EXPECT_EQ(StoredBytes(engine, name, 0), "new-roads");
  EXPECT_EQ(vmap_tilestatus_getVersion(engine->tileStatus, name), 5);
}

TEST_F(VmapEngineCore, RefusedInputsChangeNothing) {
  int cleared = 0;
  engine->clearCacheContext = &cleared;
  engine->clearCacheFn = [](void* c) { ++*static_cast<int*>(c); };
  const std::string tile = "bytes";
  EXPECT_EQ(Save(engine, 0, "12a3", tile, 1), 0);                      // not a grid name
  EXPECT_EQ(Save(engine, 0, "012301230123012301230", tile, 1), 0);     // 21 digits
  EXPECT_EQ(Save(engine, 2, "1203", tile, 1), 0);                      // no store for the kind
  EXPECT_EQ(vmap_saveGridDataToDisk(engine, 0, "1203", nullptr, 5, 1), 0);
  EXPECT_EQ(vmap_saveGridDataToDisk(nullptr, 0, "1203", nullptr, 5, 1), 0);
  // A tile over the whole budget is refused without evicting anything.
  ASSERT_EQ(Save(engine, 0, "120312031203122", tile, 1), 1);
  std::vector<uint8_t> huge(kVmapDiskBudgetBytes + 1, 7);
  EXPECT_EQ(vmap_saveGridDataToDisk(engine, 0, "120312031203123", huge.data(), static_cast<uint32_t>(huge.size()), 1),
            0);
  EXPECT_EQ(vmap_tilestatus_count(engine->tileStatus), 1);
  EXPECT_EQ(cleared, 0);
}

TEST_F(VmapEngineCore, FullStatusTableEvictsTheOldestAndTellsTheHostOnce) {
  int cleared = 0;
  engine->clearCacheContext = &cleared;
  engine->clearCacheFn = [](void* c) { ++*static_cast<int*>(c); };
  const std::string tile = "t";
  // 5,000 records: 1,250 grids in each of the four kinds' layers is not
  // possible (one record per grid name), so use 5,000 names over the kinds.
  const int kinds[4] = {0, 1, 7, 8};
  for (int i = 0; i < kVmapDiskBudgetRecords; ++i) {
    ASSERT_EQ(Save(engine, kinds[i % 4], Grid15(i).c_str(), tile, 1), 1) << i;
  }
  ASSERT_EQ(vmap_tilestatus_count(engine->tileStatus), 5000);
  EXPECT_EQ(cleared, 0);
  ASSERT_EQ(Save(engine, 0, Grid15(6000).c_str(), tile, 1), 1);
  EXPECT_EQ(cleared, 1);
  EXPECT_LT(vmap_tilestatus_count(engine->tileStatus), 5001);
  EXPECT_EQ(vmap_tilestatus_find(engine->tileStatus, Grid15(0).c_str()), nullptr);
  EXPECT_EQ(StoredBytes(engine, Grid15(0).c_str(), 0), "");
  EXPECT_EQ(StoredBytes(engine, Grid15(6000).c_str(), 0), "t");
}

TEST_F(VmapEngineCore, DeleteByNameTakesTheKindsWhoseLevelIsTheNameLength) {
  const char* name = "120312031203120";
  vmap_tilestore_put(engine->tileStore, "120312031203120-0", "a", 1);
  vmap_tilestore_put(engine->tileStore, "120312031203120-1", "b", 1);
  vmap_tilestore_put(engine->tileStore, "120312031203120-7", "c", 1);
  vmap_tilestore_put(engine->tileStore, "120312031203120-8", "d", 1);
  vmap_delGridData(engine, 0, name);
  EXPECT_EQ(StoredBytes(engine, name, 0), "");
  EXPECT_EQ(StoredBytes(engine, name, 1), "");
  EXPECT_EQ(StoredBytes(engine, name, 8), "");
  EXPECT_EQ(StoredBytes(engine, name, 7), "c");
}

TEST_F(VmapEngineCore, SatelliteGoesToTheRingCache) {
  ASSERT_EQ(Save(engine, 3, "12031203", "png-bytes", 1), 1);
  EXPECT_EQ(vmap_tilestatus_count(engine->tileStatus), 0);
}

TEST_F(VmapEngineCore, MemoryIntakeKeepsTheFirstCopyAndFreesRefusedData) {
  auto bytes = [](const char* text) {
    auto* p = static_cast<uint8_t*>(malloc(strlen(text)));
    memcpy(p, text, strlen(text));
    return p;
  };
  vmap_putGridDataToMemory(engine, 0, "1203", bytes("first"), 5);
  vmap_putGridDataToMemory(engine, 0, "1203", bytes("again"), 5);
  vmap_putGridDataToMemory(engine, 2, "1203", bytes("nokind"), 6);
  vmap_putGridDataToMemory(engine, 7, "12x3", bytes("badname"), 7);
  GridDataMemoryCache* cache = vmap_engine_get(engine, 0);
  ASSERT_NE(cache, nullptr);
  VmapGridData* r = cache->GetItem(engine, "1203", true);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r->data), r->size), "first");
  EXPECT_STREQ(r->key, "1203");
  EXPECT_GT(r->timestamp, 0);
  EXPECT_EQ(vmap_engine_get(engine, 7)->Size(), 0);
  EXPECT_EQ(vmap_engine_get(engine, 2), nullptr);
  EXPECT_EQ(vmap_engine_get(nullptr, 0), nullptr);
  EXPECT_EQ(static_cast<void*>(vmap_engine_get(engine, 4)), static_cast<void*>(engine->trafficCache));
}

TEST(VmapEngineTables, KindsTileTypesCoordinatesAndIcons) {
  EXPECT_EQ(is_vmap4_vector_type(8), 1);
  EXPECT_EQ(is_vmap4_vector_type(3), 0);
  EXPECT_EQ(vmap4_get_maptile_type(0), 2);
  EXPECT_EQ(vmap4_get_maptile_type(1), 8);
  EXPECT_EQ(vmap4_get_maptile_type(7), 4);
  EXPECT_EQ(vmap4_get_maptile_type(3), 1);
  EXPECT_EQ(vmap4_get_maptile_type(42), 1);

  int32_t x = 0, y = 0;
  vmap_coord_getPixelPtByLatLon(0, 0, &x, &y);
  EXPECT_EQ(x, 134217728);
  EXPECT_EQ(y, 134217728);
  vmap_coord_getPixelPtByLatLon(0, 90, &x, &y);
  EXPECT_EQ(y, 27);
  vmap_coord_getPixelPtByLatLon(-200, -90, &x, &y);
  EXPECT_EQ(x, 0);
  // The southern clamp latitude maps near, not onto, the plane's edge.
  EXPECT_NEAR(y, 268435455 - 27, 8);
  vmap_coord_getPixelPtByLatLon(116.397, 39.909, &x, &y);
  double lon = 0, lat = 0;
  vmap_coord_getLatLonByPixelPt(x, y, &lon, &lat);
  EXPECT_NEAR(lon, 116.397, 1e-5);
  EXPECT_NEAR(lat, 39.909, 1e-5);

  EXPECT_FLOAT_EQ(GetGuideOrSubwayIconTrueW(nullptr, 1007), 21 * styleScaleFactor());
  EXPECT_FLOAT_EQ(GetGuideOrSubwayIconTrueH(nullptr, 5), 19 * styleScaleFactor() + 5);
  EXPECT_FLOAT_EQ(GetGuideOrSubwayIconPerfT(1010), 0.8125f);
  EXPECT_FLOAT_EQ(GetGuideOrSubwayIconPerfV(9), 0.59375f);
  uint32_t size = 9;
  EXPECT_EQ(tv_vmap4_loadGridData("1203", nullptr, 0, &size), 0);
}

}  // namespace

namespace {

// Labels take the screen's scale as the views over the map do: a new
// engine's label scale is the screen scale, so a road name at scale 2 is
// drawn in more pixels than at scale 1, not at scale 1's size.
TEST(VmapEngineLabelScale, FollowsTheScreenScaleFromCreation) {
  for (const float scale : {1.0f, 2.0f, 3.0f}) {
    telvoran::DeviceProfile profile;
    profile.idiom = telvoran::DeviceIdiom::kPhone;
    profile.modeWidth = static_cast<int>(375 * scale);
    profile.modeHeight = static_cast<int>(667 * scale);
    profile.screenScale = scale;
    telvoran::SetDeviceProfile(profile);
    VmapEngine* e = vmap_map_create(nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_FLOAT_EQ(e->labelScale, scale);
    vmap_map_destory(e);
  }
  telvoran::ResetDeviceProfile();
}

// The host's data queue saves and caches grids while the loader worker reads
// them back from disk under the disk mutex into memory (disk mutex first,
// then the cache's lock), and the render thread closes and reopens the stores.
TEST(VmapEngineIntakeThreads, HostIntakeWorkerLookupsAndReopenShareTheDisk) {
  TempRoot root;
  VmapEngine* e = vmap_map_create(root.path().c_str());
  constexpr int kGrids = 200;
  std::atomic<int> saved{0};
  std::atomic<bool> hostDone{false};
  std::atomic<bool> reopened{false};
  std::atomic<bool> lastSaveSeen{false};

  std::thread host([&] {
    for (int i = 0; i < kGrids; ++i) {
      const std::string name = Grid15(i);
      if (Save(e, 0, name.c_str(), "tile-" + std::to_string(i), 1) == 1) ++saved;
      auto* copy = static_cast<uint8_t*>(malloc(4));
      memcpy(copy, "mem!", 4);
      vmap_putGridDataToMemory(e, 8, name.c_str(), copy, 4);
    }
    // The loop may have run wholly while the stores were closed; once they
    // are open for good a save must be stored.
    if (test_support::wait_until([&] { return reopened.load(); })) {
      const std::string last = Grid15(kGrids);
      if (Save(e, 0, last.c_str(), "last", 1) == 1) {
        ++saved;
        lastSaveSeen = true;
      }
    }
    hostDone = true;
  });
  std::thread worker([&] {
    int round = 0;
    while (!hostDone.load() || round < 2) {
      for (int i = 0; i < kGrids; i += 7) {
        const std::string name = Grid15(i);
        Vexabase_LockMutex(e->diskMutex);
        std::string bytes;
        if (e->storesOpen.load() && e->tileStore != nullptr) bytes = StoredBytes(e, name.c_str(), 0);
        if (!bytes.empty()) {
          auto* copy = static_cast<uint8_t*>(malloc(bytes.size()));
          memcpy(copy, bytes.data(), bytes.size());
          vmap_putGridDataToMemory(e, 0, name.c_str(), copy, static_cast<uint32_t>(bytes.size()));
        }
        Vexabase_UnlockMutex(e->diskMutex);
      }
      ++round;
    }
  });
  for (int i = 0; i < 5; ++i) {
    vmap_basedb_destory(e);
    vmap_basedb_create(e, nullptr);
  }
  reopened = true;
  host.join();
  worker.join();
  EXPECT_TRUE(lastSaveSeen.load());
  EXPECT_EQ(vmap_engine_get(e, 8)->Size(), std::min(kGrids, vmap_engine_get(e, 8)->Capacity()));
  // Whatever the host saved while the stores were open is on disk.
  EXPECT_EQ(vmap_tilestatus_count(e->tileStatus), saved.load());
  vmap_map_destory(e);
}

// Creation sizes the ready caches by device class; destruction, with items
// in every cache and the render context attached, frees all of them and
// gives the grids' GL bytes and the textures' bytes back to the context.
TEST(VmapEngineReadyCaches, SizedByDeviceClassAndEmptiedWithTheEngine) {
  struct Device {
    telvoran::DeviceIdiom idiom;
    int width, height;
  };
  for (const Device& d : {Device{telvoran::DeviceIdiom::kPad, 2048, 1536}, Device{telvoran::DeviceIdiom::kPhone, 640, 960}}) {
    telvoran::DeviceProfile profile;
    profile.idiom = d.idiom;
    profile.modeWidth = d.width;
    profile.modeHeight = d.height;
    telvoran::SetDeviceProfile(profile);
    const MemoryCacheCapacities cap = CurrentMemoryCacheCapacities();
    VmapEngine* e = vmap_map_create(nullptr);
    EXPECT_EQ(e->tgGridCache->Capacity(), cap.readyVectorGrids);
    EXPECT_EQ(e->tgTmcGridCache->Capacity(), cap.readyTrafficGrids);
    EXPECT_EQ(e->bmpTextureCache->Capacity(), cap.rasterTextures);
    vmap_map_destory(e);
  }
  telvoran::ResetDeviceProfile();

  std::string error;
  auto gl = platform::gl::offscreen_context::create(8, 8, &error);
  ASSERT_NE(gl, nullptr) << error;
  ASSERT_TRUE(gl->make_current());
  TempRoot root;
  VmapEngine* e = vmap_map_create(root.path().c_str());
  TgRenderContext ctx;
  ctx.Init(e);
  vmap_map_setRenderContext(e, &ctx);
  e->bmpTextureCache->PrepareTextures();

  for (int kind : {0, 1, 3, 4, 7, 8}) {
    auto* bytes = static_cast<uint8_t*>(malloc(16));
    memset(bytes, kind, 16);
    vmap_putGridDataToMemory(e, kind, "120312031203120", bytes, 16);
  }
  for (int kind : {0, 7, 8}) {
    auto* g = new TgGrid(true);
    g->SetGrid("30201230", "120312031203120", kind, 15);
    g->SetEmpty(false);
    g->SetGLBlocks(&ctx, {0, 4096}, {0, 1024});
    ASSERT_TRUE(e->tgGridCache->InsertItemWithMaxBufferSize(e, g));
  }
  auto* traffic = new TgTMCGrid;
  traffic->SetGrid("30201230", "120312031203120");
  traffic->SetTrafficData(1, VmapGridDataNow());
  ASSERT_TRUE(e->tgTmcGridCache->InsertItemWithMaxBufferSize(e, traffic, &ctx));
  std::vector<uint8_t> pixels(kTileBytesRGB, 0x40);
  auto* texture = new TgTextureGrid;
  texture->SetGrid("120312031203120", 3);
  texture->SetKey("120312031203120-3");
  ASSERT_TRUE(e->bmpTextureCache->InsertItemWithMaxBufferSize(e, pixels.data(), kTileBytesRGB, texture));
  const uint32_t textureName = texture->GetTextureName();
  EXPECT_EQ(ctx.GetGLBytesInUse(), 3 * 5120);
  EXPECT_EQ(ctx.GetTextureBytes(), kTileBytesRGB);

  e->tgGridCache->RemoveByGridType(8);  // the POI grids go, as on a map mode change
  EXPECT_EQ(e->tgGridCache->Size(), 2);
  EXPECT_EQ(ctx.GetGLBytesInUse(), 2 * 5120);

  vmap_map_destory(e);
  EXPECT_EQ(ctx.GetGLBytesInUse(), 0);
  EXPECT_EQ(ctx.GetTextureBytes(), 0);
  EXPECT_EQ(glIsTexture(textureName), GL_FALSE);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The caches are detached from a context that goes first.
TEST(VmapEngineReadyCaches, DetachedCachesReleaseWithoutTheContext) {
  VmapEngine* e = vmap_map_create(nullptr);
  auto ctx = std::make_unique<TgRenderContext>();
  ctx->Init(e);
  vmap_map_setRenderContext(e, ctx.get());
  auto* g = new TgGrid(true);
  g->SetGrid("302", "1203120312", 0, 10);
  g->SetEmpty(false);
  g->SetGLBlocks(ctx.get(), {0, 64}, {0, 64});
  ASSERT_TRUE(e->tgGridCache->InsertItemWithMaxBufferSize(e, g));
  vmap_map_setRenderContext(e, nullptr);
  ctx.reset();
  vmap_map_destory(e);  // no use of the freed context (ASan would tell)
}

}  // namespace
