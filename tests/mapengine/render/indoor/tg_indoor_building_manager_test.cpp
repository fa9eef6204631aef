/*
 * Runs the indoor building manager against a real disk cache in a temporary folder: which floor it
 * gives for a building, how it takes the host's choice, and what remains once the cache is closed
 * or released. Default floors get in through the manager's own disk front, as replies whose small
 * text payload is read by a parser defined here, so no real payload is needed. The floor tests
 * then ask getActiveOrDefaultFloor, which weighs the chosen floor, the remembered one, the
 * caller's own and the stored default.
 */
#include "mapengine/render/indoor/tg_indoor_building_manager.hpp"

#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/common/temp_dir.hpp"
#include "tests/support/mapengine/indoor/indoor_cache_files.hpp"

namespace {

using test_support::build_indoor_reply;
using test_support::temp_dir;

// Payload facts for the intake: "<first floor>/<default floor>".
std::optional<IndoorPayloadFacts> InspectPayload(const uint8_t* p, size_t n) {
  IndoorPayloadFacts f;
  const std::string s(reinterpret_cast<const char*>(p), n);
  // Both numbers must convert: "2/2" parses, while "2" alone gives one conversion and counts as
  // unusable.
  if (std::sscanf(s.c_str(), "%d/%d", &f.firstFloor, &f.defaultFloor) != 2) return std::nullopt;
  return f;
}

class IndoorManagerTest : public ::testing::Test {
 protected:
  // Stores a floor that is its own default: floor 2 becomes the payload "2/2". A failed ASSERT
  // leaves only this helper, so the calling test still runs on.
  void StoreDefaultFloor(const std::string& id, int floor) {
    const std::string payload = std::to_string(floor) + "/" + std::to_string(floor);
    const std::string reply = build_indoor_reply(id, static_cast<int16_t>(floor), 0, payload);
    ASSERT_EQ(m_manager.indoorDB()->SaveIndoorBuildingData(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(),
                                                          InspectPayload),
              1);
  }
  // Starts from kNoFloor so that the stored default may fill it in; a floor already set would be
  // kept instead.
  int FloorFor(const char* id) {
    int floor = TgIndoorBuildingManager::kNoFloor;
    m_manager.getActiveOrDefaultFloor(id, &floor);
    return floor;
  }
  // Members are built in this order and destroyed in reverse: the folder must exist before the
  // manager opens its cache and outlive it.
  temp_dir m_dir;
  std::string m_logo = (m_dir / "indoor_logo").string();
  TgIndoorBuildingManager m_manager{m_dir.str().c_str(), m_logo.c_str(), 32};
};

TEST_F(IndoorManagerTest, IsMadeWithItsFoldersAndOpensTheDiskCache) {
  EXPECT_EQ(m_manager.indoorFolder(), m_dir.str());
  EXPECT_EQ(m_manager.logoFolder(), m_logo);
  EXPECT_EQ(m_manager.entryCount(), 32);
  ASSERT_NE(m_manager.indoorDB(), nullptr);
  EXPECT_TRUE(m_manager.indoorDB()->IsOpen());
  EXPECT_TRUE(std::filesystem::exists(m_dir / "v4_indoor_db.ind"));
}

TEST_F(IndoorManagerTest, ABuildingWithoutARememberedFloorGetsItsDefaultFloorFromDisk) {
  StoreDefaultFloor("B1", 2);
  EXPECT_EQ(FloorFor("B1"), 2);
  EXPECT_EQ(FloorFor("B2"), TgIndoorBuildingManager::kNoFloor);
  // Reading the default does not make it remembered.
  EXPECT_FALSE(m_manager.rememberedFloor("B1").has_value());
  // A floor the caller already has is kept.
  int floor = 5;
  m_manager.getActiveOrDefaultFloor("B1", &floor);
  EXPECT_EQ(floor, 5);
}

TEST_F(IndoorManagerTest, ARememberedFloorWinsOverTheDefaultFloor) {
  StoreDefaultFloor("B1", 2);
  m_manager.addValidFloorId2IndoorBuildingIDMaps("B1", -1);
  EXPECT_EQ(FloorFor("B1"), -1);
  int floor = 4;
  m_manager.getActiveOrDefaultFloor("B1", &floor);
  // Unlike the default floor, a remembered floor replaces the one the caller brings.
  EXPECT_EQ(floor, -1);
  // Kept as a 16-bit number.
  m_manager.addValidFloorId2IndoorBuildingIDMaps("B3", 65537);
  // 65537 is 0x10001, whose low 16 bits are 1.
  EXPECT_EQ(FloorFor("B3"), 1);
}

TEST_F(IndoorManagerTest, ClosingAndOpeningTheDiskCacheFollowsTheEngineStores) {
  StoreDefaultFloor("B1", 3);
  m_manager.CloseIndoorDB();
  EXPECT_FALSE(m_manager.indoorDB()->IsOpen());
  // With the cache closed the default cannot be read; after reopening, it comes from disk again.
  EXPECT_EQ(FloorFor("B1"), TgIndoorBuildingManager::kNoFloor);
  ASSERT_TRUE(m_manager.OpenIndoorDB());
  EXPECT_EQ(FloorFor("B1"), 3);
}

vx_indoor_struct Choice(const char* id, int floor) {
  // Zeroed first, so fields not filled below compare equal between two choices.
  vx_indoor_struct r{};
  std::strcpy(r.poiid, id);
  std::strcpy(r.floor_name, "F?");
  std::strcpy(r.name_en, "Mall");
  r.floor = floor;
  return r;
}

TEST_F(IndoorManagerTest, TheHostsChoiceSetsTheFlagsOnceAndIgnoresFloor0) {
  EXPECT_EQ(m_manager.chosenFloor(), TgIndoorBuildingManager::kNoFloor);
  vx_indoor_struct none = Choice("B1", 0);
  m_manager.setActiveBuildingInfo(&none);
  m_manager.setActiveBuildingInfo(nullptr);
  EXPECT_FALSE(m_manager.labelsChanged());
  EXPECT_FALSE(m_manager.takeRecall());
  EXPECT_EQ(m_manager.chosenBuildingId(), "");

  vx_indoor_struct choice = Choice("B1", 3);
  m_manager.setActiveBuildingInfo(&choice);
  EXPECT_EQ(m_manager.chosenBuildingId(), "B1");
  EXPECT_EQ(m_manager.chosenFloor(), 3);
  EXPECT_TRUE(m_manager.labelsChanged());
  EXPECT_TRUE(m_manager.takeRecall());
  // Taking the recall also clears it, so one choice is reported once.
  EXPECT_FALSE(m_manager.takeRecall());
  EXPECT_EQ(m_manager.animationState(), 0);  // no building shown as active

  // The same choice again changes nothing and asks for no report.
  m_manager.clearLabelsChanged();
  // The labels flag was cleared just before, so a repeated choice that set it again would show
  // here.
  m_manager.setActiveBuildingInfo(&choice);
  EXPECT_FALSE(m_manager.labelsChanged());
  EXPECT_FALSE(m_manager.takeRecall());
  // Another floor of it does.
  vx_indoor_struct lower = Choice("B1", -1);
  m_manager.setActiveBuildingInfo(&lower);
  EXPECT_EQ(m_manager.chosenFloor(), -1);
  EXPECT_TRUE(m_manager.takeRecall());
}

TEST_F(IndoorManagerTest, TheChosenFloorWinsForTheChosenBuildingOnceItIsRemembered) {
  StoreDefaultFloor("B1", 2);
  vx_indoor_struct choice = Choice("B1", 3);
  m_manager.setActiveBuildingInfo(&choice);
  // Not yet shown: the default floor is asked for.
  EXPECT_EQ(FloorFor("B1"), 2);
  m_manager.addValidFloorId2IndoorBuildingIDMaps("B1", 2);  // floor 2 was expanded
  EXPECT_EQ(FloorFor("B1"), 3);
  // Floor 2 was added, but after the lookup the chosen floor 3 reads back as the remembered one.
  EXPECT_EQ(m_manager.rememberedFloor("B1"), 3);
  // Other buildings keep their own floors.
  m_manager.addValidFloorId2IndoorBuildingIDMaps("B2", 1);
  EXPECT_EQ(FloorFor("B2"), 1);
}

TEST_F(IndoorManagerTest, ReleaseAllCacheFreesTheDiskFrontAndForgetsFloors) {
  StoreDefaultFloor("B1", 3);
  m_manager.addValidFloorId2IndoorBuildingIDMaps("B2", 1);
  m_manager.releaseAllCache();
  EXPECT_EQ(m_manager.indoorDB(), nullptr);
  // Opening does not create a new front once the old one has been released.
  EXPECT_FALSE(m_manager.OpenIndoorDB());
  m_manager.CloseIndoorDB();  // nothing to close
  EXPECT_EQ(FloorFor("B1"), TgIndoorBuildingManager::kNoFloor);
  EXPECT_EQ(FloorFor("B2"), TgIndoorBuildingManager::kNoFloor);
  // The files stay for the next engine.
  TgIndoorBuildingManager next(m_dir.str().c_str(), m_logo.c_str(), 32);
  int floor = TgIndoorBuildingManager::kNoFloor;
  next.getActiveOrDefaultFloor("B1", &floor);
  // The second manager can open the same folder while the first still exists, because the release
  // gave up its hold on the cache.
  EXPECT_EQ(floor, 3);
}

}  // namespace
