// Indoor buildings from parsed payloads, and the manager's reply intake,
// disk read-back and expansion, without GL.

#include "mapengine/render/indoor/tg_indoor_building.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mapengine/base/base_clock.hpp"
#include "mapengine/render/indoor/tg_indoor_building_manager.hpp"
#include "mapengine/render/indoor/tg_indoor_tasks.hpp"
#include "mapengine/render/indoor/vmap_indoor_building_data.hpp"
#include "mapengine/render/label/label_items.hpp"
#include "mapengine/render/layer/tg_layer.hpp"
#include "mapengine/render/style/tv_vmap_v4_style_cache.hpp"
#include "tests/support/common/png_golden.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tools/indoor/indoor_payload_writer.hpp"

namespace {

namespace iw = indoor_writer;

// Builds a building of three floors whose payload carries only the one asked for. Its regions and
// lift are chosen so that zoom limits, missing styles and too few points each show up in the
// counts checked later.
iw::Building Sample(int floor, int32_t formatVersion = 2) {
  iw::Building b;
  b.formatVersion = formatVersion;
  // Only version 2 and later write the trailer. The version 1 test finds no outline although the
  // list below is filled all the same.
  b.trailer = formatVersion >= 2;
  b.id = 987654321;
  b.nameCn = "大厦";
  b.nameEn = "Hall";
  b.type = "mall";
  b.defaultFloor = 1;
  b.labelClass = 10002;
  b.labelSubclass = 1;
  b.refLat = 37.77f;
  b.refLon = -122.43f;
  b.south = 37.7697f;
  b.west = -122.4303f;
  b.latSpan = b.lonSpan = 0.0006f;
  b.floorNumbers = {-1, 1, 3};
  b.shortNames = {"B1", "F1", "F3"};
  b.longNames = {"Parking", "Ground", "Top"};
  b.parkFloors = {-1};
  // Four corners around the reference point, without repeating the first; the outline test counts
  // exactly these four.
  b.outline = {{-100000, -100000}, {100000, -100000}, {100000, 100000}, {-100000, 100000}};
  iw::Floor f;
  f.name = "F" + std::to_string(floor);
  f.number = static_cast<int8_t>(floor);
  f.fill[0] = 31001, f.fill[1] = 3;
  f.line[0] = 31002, f.line[1] = 2;
  f.activeLine[0] = 31002, f.activeLine[1] = 1;
  f.outlines = {b.outline};
  // Makes a square room with the given zoom limits and area style. Limits of 0 and 0 mean no
  // restriction: such a room's label is listed at all levels from 17 to 20.
  auto region = [&](const char* name, int16_t lo, int16_t hi, uint16_t area) {
    iw::Region g;
    g.name = name;
    g.id = 5;
    g.labelClass = 10002;
    g.labelSubclass = 1;
    g.areaClass = 31001;
    g.areaSubclass = area;
    g.label = {0, 0};
    // The first point is repeated to close the ring, unlike in the building outline.
    g.points = {{-50000, -50000}, {50000, -50000}, {50000, 50000}, {-50000, 50000}, {-50000, -50000}};
    g.minZoom = lo;
    g.maxZoom = hi;
    return g;
  };
  // Area subclasses 1 and 2 have a layer in the indoor sheet and 77 has none, so the third region
  // must vanish together with its label.
  f.regions = {region("Zoomed", 18, 19, 1), region("Always", 0, 0, 2), region("No layer", 0, 0, 77)};
  // Three points of which the last closes the ring: two usable, dropped.
  iw::Region thin = region("Thin", 0, 0, 1);
  thin.points = {{0, 0}, {10, 0}, {0, 0}};
  thin.labelClass = 0;
  f.regions.push_back(thin);
  iw::Entry lift;
  // The regions all share id 5, so 8 tells the lift apart in the label lists.
  lift.id = 8;
  lift.name = "Lift";
  lift.labelClass = 10002;
  lift.labelSubclass = 1;
  f.facilities = {lift};
  b.floors = {f};
  return b;
}

// Loads the sheet from the source tree rather than a made-up one, so the style classes used in
// Sample must exist in it. The result can be null, which tests that depend on it check first.
std::shared_ptr<const TvVmapV4StyleCache> IndoorSheet() {
  std::ifstream in(test_support::source_path("mapengine/render/style/sheets/indoor.style.gz"), std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return TvVmapV4StyleCache::ParseCompressed(bytes.data(), bytes.size());
}

// Sets up a view for building without GL. A null sheet is allowed and gives a building without
// styled layers or labels.
TgIndoorBuildContext Context(const std::shared_ptr<const TvVmapV4StyleCache>& sheet, float zoom = 19) {
  TgIndoorBuildContext ctx;
  ctx.sheet = sheet.get();
  ctx.sheetRef = sheet;
  ctx.parameters.zoom = zoom;
  // The level is the zoom with its fraction cut off: 19.5 would give 19.
  ctx.parameters.level = static_cast<int32_t>(zoom);
  ctx.parameters.pixelsPerUnitX = ctx.parameters.pixelsPerUnitY = 65536;
  ctx.parameters.originX = 42926080 - 32768;
  ctx.parameters.originY = 103759872 - 32768;
  ctx.parameters.glUnitsPerStylePixel = ctx.parameters.glUnitsPerWindowPixel = 1.0f / 512;
  return ctx;
}

// Writes the building as a payload and parses it back with the test key, bypassing the manager and
// its caches. The parsed part stays null if the payload is refused, so callers check it before
// building.
VmapIndoorBuildingData Holder(const iw::Building& b) {
  VmapIndoorBuildingData d;
  d.buildingId = iw::Base36(b.id);
  d.floor = b.floors.empty() ? 0 : b.floors[0].number;
  const std::vector<uint8_t> p = iw::Payload(b);
  d.parsed = indoor_parser::parse_indoor_building_data(p.data(), p.size(), iw::kTestKey);
  return d;
}

TEST(TgIndoorBuilding, RecordOutlineBoxLayersAndLabelSlots) {
  const auto sheet = IndoorSheet();
  ASSERT_NE(sheet, nullptr);
  const VmapIndoorBuildingData data = Holder(Sample(3));
  ASSERT_NE(data.parsed, nullptr);
  TgIndoorBuilding b;
  ASSERT_TRUE(b.processIndoorBuildingData(data, Context(sheet)));
  const vx_indoor_struct* r = b.record();
  ASSERT_NE(r, nullptr);
  // 987654321 written in base 36: 16, 12, 0, 30, 34 and 9 are the digits G, C, 0, U, Y and 9.
  EXPECT_STREQ(r->poiid, "GC0UY9");
  EXPECT_STREQ(r->name_en, "Hall");
  EXPECT_STREQ(r->building_type, "mall");
  EXPECT_EQ(r->floor, 3);
  EXPECT_STREQ(r->floor_name, "F3");
  // The record lists the building's three floors, although the payload holds the contents of floor
  // 3 alone.
  ASSERT_EQ(r->floor_count, 3);
  EXPECT_EQ(r->floor_numbers[0], -1);
  // Floor names come from the short names and floorNona from the long ones; index 2 and index 0
  // match the positions in floorNumbers.
  EXPECT_STREQ(r->floor_names[2], "F3");
  EXPECT_STREQ(r->floorNona[0], "Parking");
  ASSERT_EQ(r->park_floor_count, 1);
  EXPECT_EQ(r->park_floor_numbers[0], -1);
  EXPECT_EQ(b.outlineCount(), 4);
  EXPECT_GT(b.width, 0);
  EXPECT_GT(b.height, 0);
  // The outline holds the reference point.
  int64_t cx = 0, cy = 0;
  TgIndoorPointToP20(37.77f, -122.43f, indoor_parser::Point{}, &cx, &cy);
  EXPECT_TRUE(b.hitTest(static_cast<int32_t>(cx), static_cast<int32_t>(cy)));
  // Moving 100000 units along x leaves the outline, so the hit above is not just a test that
  // accepts everything.
  EXPECT_FALSE(b.hitTest(static_cast<int32_t>(cx + 100000), static_cast<int32_t>(cy)));
  ASSERT_EQ(b.floors().size(), 1u);
  const TgIndoorFloor& f = *b.floors()[0];
  EXPECT_EQ(f.number(), 3);
  // Fill, line and active line; two room styles (the region without a layer
  // is skipped with its label).
  EXPECT_EQ(f.outlineLayers().size(), 3u);
  EXPECT_EQ(f.areaLayers().size(), 2u);
  int active = 0;
  for (const auto& l : f.outlineLayers()) active += l->activeOutline;
  // Only the layer made from the floor's active line carries the flag; fill and normal line do
  // not.
  EXPECT_EQ(active, 1);
  // "Zoomed" only at 18 and 19; "Always" and the lift at 17 to 20.
  auto names = [&](int level) {
    // Joins feature ids in list order. At 17 that is "5,8," for "Always" and the lift; at 18
    // "Zoomed" adds a second 5.
    std::string s;
    if (const auto* list = f.getIndoorFloorLabelItems(level))
      for (const PointLabelItem* l : *list) s += std::to_string(l->featureId) + ",";
    return s;
  };
  EXPECT_EQ(names(17), "5,8,");
  EXPECT_EQ(names(18), "5,5,8,");
  EXPECT_EQ(names(19), "5,5,8,");
  EXPECT_EQ(names(20), "5,8,");
  // Below 17 there is no list at all, so callers must check for null rather than for an empty
  // list.
  EXPECT_EQ(f.getIndoorFloorLabelItems(16), nullptr);
  // A label listed at several levels is counted once: "Zoomed", "Always" and the lift.
  EXPECT_EQ(f.labelCount(), 3u);
  const PointLabelItem* name17 = b.getIndoorBuildingPOI(17);
  ASSERT_NE(name17, nullptr);
  EXPECT_EQ(name17, b.getIndoorBuildingPOI(20));  // one style item: one label
  EXPECT_EQ(name17->kind, static_cast<uint32_t>(kLabelIndoorPoi));
  EXPECT_STREQ(name17->indoorId, "GC0UY9");
  // The building's own label ends at level 20 too, and is null past it.
  EXPECT_EQ(b.getIndoorBuildingPOI(21), nullptr);
}

TEST(TgIndoorBuilding, TextsThatFillTheirFieldsReachTheRecordAndTheLabelsWhole) {
  const auto sheet = IndoorSheet();
  ASSERT_NE(sheet, nullptr);
  iw::Building sample = Sample(3);
  std::string shop;
  for (int i = 0; i < 16; ++i) shop += "\xE5\x95\x86";  // U+5546, 48 bytes
  // 64 is not a multiple of 3, so 16 characters (48 bytes), five more (15 bytes) and a one-byte
  // "A" fill the field without cutting a character in two.
  sample.nameCn = shop + shop.substr(0, 15) + "A";   // 64 bytes
  sample.nameEn = std::string(64, 'E');
  // This type and the floor name below are 8 bytes each.
  sample.type = "shopping";
  sample.floors[0].name = "Floor-10";
  sample.floors[0].facilities[0].name = shop;
  const VmapIndoorBuildingData data = Holder(sample);
  ASSERT_NE(data.parsed, nullptr);
  TgIndoorBuilding b;
  ASSERT_TRUE(b.processIndoorBuildingData(data, Context(sheet)));
  const vx_indoor_struct* r = b.record();
  ASSERT_NE(r, nullptr);
  // A field that the text fills carries no terminator.
  auto field = [](const char* text, size_t size) { return std::string(text, strnlen(text, size)); };
  // The comparison has to stop at the field size: a plain string comparison would read on into the
  // next field when no terminator is there.
  EXPECT_EQ(field(r->name_cn, sizeof(r->name_cn)), sample.nameCn);
  EXPECT_EQ(field(r->name_en, sizeof(r->name_en)), sample.nameEn);
  EXPECT_EQ(field(r->building_type, sizeof(r->building_type)), "shopping");
  EXPECT_EQ(field(r->floor_name, sizeof(r->floor_name)), "Floor-10");
  // The floor's own name is terminated, unlike the record's field, so it can be compared as a C
  // string.
  EXPECT_STREQ(b.floors()[0]->name(), "Floor-10");
  // The lift's label shows all sixteen characters.
  const auto* list = b.floors()[0]->getIndoorFloorLabelItems(17);
  ASSERT_NE(list, nullptr);
  const PointLabelItem* lift = nullptr;
  for (const PointLabelItem* l : *list) {
    if (l->featureId == 8) lift = l;
  }
  ASSERT_NE(lift, nullptr);
  // The length counts characters, not bytes: 48 bytes of UTF-8 become 16 units, each 0x5546.
  ASSERT_EQ(lift->desc.NameLength(), 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(lift->desc.Name()[i], 0x5546) << i;
  // Copies of the record keep the whole texts.
  vx_indoor_struct* copy = TgIndoorBuildingManager::cloneBuildingInfo(r);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(field(copy->name_cn, sizeof(copy->name_cn)), sample.nameCn);
  EXPECT_EQ(field(copy->floor_name, sizeof(copy->floor_name)), "Floor-10");
  TgIndoorBuildingManager::releaseBuildingInfo(copy);
}

TEST(TgIndoorBuilding, AVersion1PayloadHasNoOutlineAndListsEveryLabelAtEveryLevel) {
  const auto sheet = IndoorSheet();
  TgIndoorBuilding b;
  ASSERT_TRUE(b.processIndoorBuildingData(Holder(Sample(1, 1)), Context(sheet)));
  EXPECT_EQ(b.outlineCount(), 0);
  // With no outline, no point is a hit.
  EXPECT_FALSE(b.hitTest(0, 0));
  const auto* l17 = b.floors()[0]->getIndoorFloorLabelItems(17);
  ASSERT_NE(l17, nullptr);
  // "Zoomed" is listed at 17 here, outside its limits of 18 and 19; the version 2 payload gives
  // only two labels at this level.
  EXPECT_EQ(l17->size(), 3u);
  // Without a sheet: geometry of outlines and box only.
  TgIndoorBuilding bare;
  // A missing sheet is not a failure: the build succeeds, but without layers and labels.
  ASSERT_TRUE(bare.processIndoorBuildingData(Holder(Sample(1)), Context(nullptr)));
  EXPECT_TRUE(bare.floors()[0]->outlineLayers().empty());
  EXPECT_EQ(bare.getIndoorBuildingPOI(18), nullptr);
  VmapIndoorBuildingData empty;
  TgIndoorBuilding none;
  // No parsed payload is a failure, even with a sheet at hand.
  EXPECT_FALSE(none.processIndoorBuildingData(empty, Context(sheet)));
}

// Gives each test a manager with its disk cache in a new folder. The manual clock is installed
// before the manager is made and removed after it is gone, so the age of a floor depends only on
// how far a test advances it.
class IndoorIntake : public ::testing::Test {
 protected:
  int Save(const std::vector<uint8_t>& reply) { return m.SaveIndoorBuildingData(reply.data(), reply.size()); }
  // Looks in the manager's memory cache, whose keys join building id and floor: "GC0UY9-3" for
  // floor 3.
  bool Cached(const std::string& key) {
    return m.dataCache()->GetItem(nullptr, key.c_str(), true) != nullptr;
  }
  telvoran::ManualBaseClock clock;
  telvoran::ScopedBaseClock installed{clock};
  test_support::temp_dir dir;
  TgIndoorBuildingManager m{dir.str().c_str(), "", 32};
  std::string id = iw::Base36(987654321);
};

TEST_F(IndoorIntake, RepliesAreParsedStoredAndReadBack) {
  // Without the key nothing parses, so nothing is kept.
  EXPECT_EQ(Save(iw::Reply(id, 1, 0, iw::Payload(Sample(1)))), 1);
  EXPECT_FALSE(Cached(id + "-1"));
  m.SetScrambleKey(iw::kTestKey);
  // A wrong key, a damaged payload, a negative size: nothing kept.
  EXPECT_EQ(Save(iw::Reply(id, 1, 0, iw::Payload(Sample(1), iw::kTestKey ^ 1))), 1);
  std::vector<uint8_t> cut = iw::Reply(id, 1, 0, iw::Payload(Sample(1)));
  cut.resize(cut.size() - 16);
  // Cutting 16 bytes leaves less payload than the reply announces, so it is refused with 0. The
  // wrong key above still gave 1, since that reply was complete.
  EXPECT_EQ(Save(cut), 0);
  std::vector<uint8_t> negative = iw::Reply(id, 1, 0, {});
  negative[negative.size() - 4] = 0xFF;
  Save(negative);  // handled or refused, never kept
  EXPECT_FALSE(Cached(id + "-1"));
  // Floor 2 asked for, the payload carries floor 3: kept as floor 3.
  EXPECT_EQ(Save(iw::Reply(id, 2, 0, iw::Payload(Sample(3)))), 1);
  EXPECT_TRUE(Cached(id + "-3"));
  EXPECT_FALSE(Cached(id + "-2"));
  // Read back from disk into a fresh data cache: found and fresh.
  m.dataCache()->Reset();
  int version = -1;
  // The data cache is locked by the caller around both the check and the expansion; neither is
  // called here without it.
  m.dataCache()->Lock();
  // The check answers 1 for a floor that is found and fresh, 6 for one found but stale, and 0 for
  // one not found.
  EXPECT_EQ(m.checkExistIndoorBuildingData(id.c_str(), 3, &version), 1);
  m.dataCache()->UnLock();
  EXPECT_EQ(version, 1);
  // The check also brought the floor back into the memory cache.
  EXPECT_TRUE(Cached(id + "-3"));
  // A day later it is stale: found, and asked for again.
  m.dataCache()->Reset();
  // One second past the day of 86400 seconds for which a stored floor counts as fresh.
  clock.Advance(std::chrono::seconds(86401));
  m.dataCache()->Lock();
  EXPECT_EQ(m.checkExistIndoorBuildingData(id.c_str(), 3, &version), 6);
  // Floor 2 was only the number in the reply; nothing was ever stored under it.
  EXPECT_EQ(m.checkExistIndoorBuildingData(id.c_str(), 2, &version), 0);
  m.dataCache()->UnLock();
  // The expansion builds the building and remembers its floor.
  const auto sheet = IndoorSheet();
  m.dataCache()->Lock();
  // The building takes the given reference key as its own key, and the caller owns it and must
  // delete it.
  TgIndoorBuilding* b = m.processIndoorBuildingData(id.c_str(), 3, "ref-" + id + "-3-17", Context(sheet));
  m.dataCache()->UnLock();
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b->GetKeyStr(), ("ref-" + id + "-3-17").c_str());
  EXPECT_EQ(m.rememberedFloor(id.c_str()), 3);
  delete b;
  // Status 2 removes the stored floor; the floor rule then finds no default.
  EXPECT_EQ(Save(iw::Reply(id, 3, 2, {})), 1);
  m.dataCache()->Reset();
  m.dataCache()->Lock();
  EXPECT_EQ(m.checkExistIndoorBuildingData(id.c_str(), 3, &version), 0);
  m.dataCache()->UnLock();
}

// A second engine on the same indoor folder gets no disk cache (the first
// owns it), yet the floors it is sent are kept in its memory and drawn; the
// owner's cache files stay as they were.
TEST_F(IndoorIntake, AnEngineWithoutTheDiskCacheKeepsItsFloorsInMemory) {
  // The fixture's manager already holds this folder, so the second one is refused the disk cache
  // but still works.
  TgIndoorBuildingManager second{dir.str().c_str(), "", 32};
  ASSERT_FALSE(second.OwnsIndoorDB());
  ASSERT_TRUE(m.OwnsIndoorDB());
  // Each manager needs the key set for itself; without it the reply would not parse and no floor
  // would be kept.
  second.SetScrambleKey(iw::kTestKey);
  // Taken before the second manager saves anything, to be compared at the end.
  const std::string index = test_support::read_file(dir.path() / "v4_indoor_db.ind");
  const std::vector<uint8_t> reply = iw::Reply(id, 2, 0, iw::Payload(Sample(3)));
  EXPECT_EQ(second.SaveIndoorBuildingData(reply.data(), reply.size()), 1);
  // Looked up under floor 3, the payload's floor, not the 2 of the reply: that rule holds without
  // a disk cache too.
  EXPECT_NE(second.dataCache()->GetItem(nullptr, (id + "-3").c_str(), true), nullptr) << "the floor was dropped";
  int version = -1;
  second.dataCache()->Lock();
  // Answered as fresh from memory alone.
  EXPECT_EQ(second.checkExistIndoorBuildingData(id.c_str(), 3, &version), 1);
  const auto sheet = IndoorSheet();
  TgIndoorBuilding* b = second.processIndoorBuildingData(id.c_str(), 3, "ref-" + id + "-3-17", Context(sheet));
  second.dataCache()->UnLock();
  EXPECT_NE(b, nullptr) << "the floor cannot be drawn";
  delete b;
  // Compared inside EXPECT_TRUE, so a mismatch prints the message instead of two binary files.
  EXPECT_TRUE(test_support::read_file(dir.path() / "v4_indoor_db.ind") == index) << "the owner's index changed";
}

TEST_F(IndoorIntake, HostChoicesAndTheFloorRule) {
  vx_indoor_struct r{};
  std::snprintf(r.poiid, sizeof(r.poiid), "%s", id.c_str());
  r.floor = 0;
  m.setActiveBuildingInfo(&r);  // floor 0: ignored
  EXPECT_EQ(m.chosenFloor(), TgIndoorBuildingManager::kNoFloor);
  r.floor = 2;
  m.setActiveBuildingInfo(&r);
  EXPECT_EQ(m.chosenFloor(), 2);
  EXPECT_TRUE(m.labelsChanged());
  EXPECT_TRUE(m.takeRecall());
  EXPECT_FALSE(m.takeRecall());
  // Not active: no animation.
  EXPECT_EQ(m.animationState(), 0);
  m.setActiveBuildingInfo(&r);  // the same choice again
  // Repeating a choice raises no new recall.
  EXPECT_FALSE(m.takeRecall());
  // A building whose floor is remembered shows the chosen floor.
  m.addValidFloorId2IndoorBuildingIDMaps(id.c_str(), 1);
  int floor = TgIndoorBuildingManager::kNoFloor;
  m.getActiveOrDefaultFloor(id.c_str(), &floor);
  // Floor 1 is remembered, but the host chose 2 for this very building, so 2 wins.
  EXPECT_EQ(floor, 2);
  // The chosen building's id is recognised inside a longer text, here "x|GC0UY9".
  EXPECT_TRUE(m.IsIndoorBuildingInView(("x|" + id).c_str(), true));
  EXPECT_FALSE(m.IsIndoorBuildingInView("OTHER", false));
}

}  // namespace
