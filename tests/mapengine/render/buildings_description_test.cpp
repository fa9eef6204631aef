/*
 * Exercises a fixed-size building list: adding by id and floor, looking up, building text keys and
 * resetting, with the public arrays read directly to confirm what was stored.
 */
#include "mapengine/render/buildings_description.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(BuildingsDescriptionList, AddRefusesTheSameBuildingAndFloorAndAFullList) {
  BuildingsDescription list;
  EXPECT_EQ(list.Add("B001", 1, 7, 0), 0);
  EXPECT_EQ(list.Add("B001", 2, 7, 1), 1);  // another floor of it
  EXPECT_EQ(list.Add("B001", 1, 9, 2), -1);
  EXPECT_EQ(list.count, 2);
  EXPECT_EQ(list.entries[0].version, 7);
  EXPECT_EQ(list.IsBuildingExisted("B001", 2), 1);
  EXPECT_EQ(list.IsBuildingExisted("B001", 3), -1);
  EXPECT_EQ(list.FindBuildingByName("B001"), 0);
  EXPECT_EQ(list.FindBuildingByName("B00"), -1);

  // Offers 128 new ids on top of the two stored, more than the 122 slots, so the last calls are
  // refused.
  for (int i = 2; i < 130; ++i) list.Add(("B" + std::to_string(i)).c_str(), 0, 0, 0);
  EXPECT_EQ(list.count, BuildingsDescription::kMaxBuildings);
  EXPECT_EQ(list.Add("another", 0, 0, 0), -1);
  EXPECT_EQ(list.capacity, 122);
}

TEST(BuildingsDescriptionList, IdsKeepNineteenCharactersAndKeysAreIdDashFloor) {
  BuildingsDescription list;
  const std::string longId = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  ASSERT_EQ(list.Add(longId.c_str(), -2, 0, 0), 0);
  EXPECT_EQ(std::string(list.entries[0].id), longId.substr(0, 19));
  EXPECT_EQ(list.Add(longId.substr(0, 19).c_str(), -2, 0, 0), -1);  // the same building as stored
  char key[32];
  list.GetKeyNameByIndex(0, key, sizeof(key));
  EXPECT_EQ(std::string(key), longId.substr(0, 19) + "--2");
  // The full key B001-12 needs eight bytes with its terminator; six hold only five characters, so
  // the floor is cut off.
  char small[6];
  BuildingsDescription::SetKeyName("B001", 12, small, sizeof(small));
  EXPECT_STREQ(small, "B001-");

  key[0] = 'x';
  list.GetKeyNameByIndex(1, key, sizeof(key));
  EXPECT_EQ(key[0], 'x');

  // The cast merely supplies a non-null pointer with no building behind it, so Reset must clear
  // the slot without following it.
  list.objects[0] = reinterpret_cast<TgIndoorBuilding*>(&list);
  list.Reset();
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.objects[0], nullptr);
  EXPECT_EQ(list.entries[0].id[0], '\0');
}

}  // namespace
