/*
 * Checks who owns the heap memory of an indoor building record through clone, copy, un-init and
 * release. Each test starts from a filled record with two floors and one parking floor, changes or
 * frees one side, and looks at what the other still holds. Fixed-size texts live inside the
 * record, while the floor arrays and their strings are separate allocations, and the tests treat
 * the two differently.
 */
#include "mapengine/render/indoor/vx_indoor_struct.hpp"

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "mapengine/render/indoor/tg_indoor_building_manager.hpp"

namespace {

// Allocates one byte more than the length for the terminator; the record that stores the pointer
// owns the memory.
char* Dup(const char* s) {
  char* p = static_cast<char*>(std::malloc(std::strlen(s) + 1));
  std::strcpy(p, s);
  return p;
}

// A record with two floors and one parking floor, all owned.
vx_indoor_struct* TwoFloors() {
  // Cloning null yields a new record without floors, ready to be filled.
  vx_indoor_struct* r = TgIndoorBuildingManager::cloneBuildingInfo(nullptr);
  std::strcpy(r->name_cn, "cn");
  std::strcpy(r->name_en, "Mall");
  std::strcpy(r->floor_name, "F1");
  r->floor = 1;
  std::strcpy(r->poiid, "B000A1");
  std::strcpy(r->building_type, "mall");
  // The three floor arrays run in parallel: index 0 is -1, "B1", "Basement" and index 1 is 1,
  // "F1", "Ground floor". Each must have floor_count elements.
  r->floor_count = 2;
  r->floor_numbers = static_cast<int32_t*>(std::malloc(2 * sizeof(int32_t)));
  r->floor_numbers[0] = -1;
  r->floor_numbers[1] = 1;
  r->floor_names = static_cast<char**>(std::malloc(2 * sizeof(char*)));
  r->floor_names[0] = Dup("B1");
  r->floor_names[1] = Dup("F1");
  r->floorNona = static_cast<char**>(std::malloc(2 * sizeof(char*)));
  r->floorNona[0] = Dup("Basement");
  r->floorNona[1] = Dup("Ground floor");
  r->park_floor_count = 1;
  r->park_floor_numbers = static_cast<int32_t*>(std::malloc(sizeof(int32_t)));
  r->park_floor_numbers[0] = -1;
  return r;
}

TEST(IndoorRecord, ACloneOwnsItsOwnArraysAndStrings) {
  vx_indoor_struct* src = TwoFloors();
  vx_indoor_struct* copy = TgIndoorBuildingManager::cloneBuildingInfo(src);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->floor_numbers, src->floor_numbers);
  EXPECT_NE(copy->floor_names[1], src->floor_names[1]);
  // Changes the source to "X1" and 9 before freeing it; a shared array or string would show these
  // in the copy, which must still read "F1" and -1.
  src->floor_names[1][0] = 'X';
  src->floor_numbers[0] = 9;
  TgIndoorBuildingManager::releaseBuildingInfo(src);  // the copy outlives its source
  EXPECT_STREQ(copy->name_en, "Mall");
  EXPECT_STREQ(copy->poiid, "B000A1");
  EXPECT_STREQ(copy->building_type, "mall");
  EXPECT_EQ(copy->floor, 1);
  ASSERT_EQ(copy->floor_count, 2);
  EXPECT_EQ(copy->floor_numbers[0], -1);
  EXPECT_STREQ(copy->floor_names[1], "F1");
  EXPECT_STREQ(copy->floorNona[0], "Basement");
  ASSERT_EQ(copy->park_floor_count, 1);
  EXPECT_EQ(copy->park_floor_numbers[0], -1);
  TgIndoorBuildingManager::releaseBuildingInfo(copy);
  TgIndoorBuildingManager::releaseBuildingInfo(nullptr);
}

TEST(IndoorRecord, CopyReplacesTheTargetsArraysKeepsFullTextsAndTerminatesTheId) {
  vx_indoor_struct* dst = TwoFloors();
  vx_indoor_struct* src = TgIndoorBuildingManager::cloneBuildingInfo(nullptr);
  std::memset(src->name_cn, 'n', sizeof(src->name_cn));  // no terminator
  // The id is filled to its last byte too, so the copy has to give up one character for the
  // terminator.
  std::memset(src->poiid, 'p', sizeof(src->poiid));
  src->floor = -2;
  src->floor_count = -5;  // a bad count copies as none
  vx_indoor_building_copy(dst, src);
  // A text that fills its field keeps every byte; the id stays a C string.
  EXPECT_EQ(std::string(dst->name_cn, strnlen(dst->name_cn, sizeof(dst->name_cn))),
            std::string(sizeof(dst->name_cn), 'n'));
  // One less than the field size: the last byte holds the terminator.
  EXPECT_EQ(std::strlen(dst->poiid), sizeof(dst->poiid) - 1);
  EXPECT_EQ(dst->floor, -2);
  EXPECT_EQ(dst->floor_count, 0);
  // The target began with two floors, so null shows that its old array was dropped, not just its
  // count.
  EXPECT_EQ(dst->floor_numbers, nullptr);
  EXPECT_EQ(dst->park_floor_count, 0);  // src has no park array
  EXPECT_EQ(dst->park_floor_numbers, nullptr);
  vx_indoor_building_copy(dst, dst);  // nothing
  vx_indoor_building_copy(dst, nullptr);
  vx_indoor_building_copy(nullptr, src);
  // The self copy and both null calls left the -2 from the one real copy in place.
  EXPECT_EQ(dst->floor, -2);
  TgIndoorBuildingManager::releaseBuildingInfo(dst);
  TgIndoorBuildingManager::releaseBuildingInfo(src);
}

TEST(IndoorRecord, UnInitFreesTheArraysAndKeepsTheTexts) {
  vx_indoor_struct* r = TwoFloors();
  VexaMGR_UnInit_vx_indoor_building(r);
  EXPECT_EQ(r->floor_count, 0);
  EXPECT_EQ(r->park_floor_count, 0);
  // The current floor number is reset from 1 along with the counts, although floor_name below
  // still says "F1".
  EXPECT_EQ(r->floor, 0);
  EXPECT_EQ(r->floor_names, nullptr);
  EXPECT_STREQ(r->name_en, "Mall");
  EXPECT_STREQ(r->floor_name, "F1");
  VexaMGR_UnInit_vx_indoor_building(r);  // twice is harmless
  VexaMGR_UnInit_vx_indoor_building(nullptr);
  // Un-init frees only what the record points to, so the record itself still has to be freed here.
  std::free(r);
}

}  // namespace
