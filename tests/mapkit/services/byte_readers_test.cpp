#include <gtest/gtest.h>

#include "mapkit/services/vxc_common_functions.hpp"
#include "mapkit/services/vxgl_map_vtmc_data.hpp"

namespace {

using F = VXCCommonFunctions;
using Bytes = std::vector<std::uint8_t>;

TEST(VXCCommonFunctions, ReadsIntegersOfBothOrders) {
  const Bytes ff = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(F::getInt(ff, 0), -1);
  EXPECT_EQ(F::getShort(ff, 0), 65535);
  EXPECT_EQ(F::getBigEndianShort(Bytes{0xFF, 0xFE}, 0), -2);
  EXPECT_EQ(F::getBigEndianInt(Bytes{0x01, 0x02, 0x03, 0x04}, 0), 0x01020304);
  EXPECT_EQ(F::getInt(Bytes{0x04, 0x03, 0x02, 0x01}, 0), 0x01020304);
  EXPECT_EQ(F::getBOOL(Bytes{0x02}, 0), true);
}

TEST(VXCCommonFunctions, ValuesPastTheEndAreRefused) {
  // Each would read beyond the span: a reader that trusted the position would
  // read foreign memory.
  const Bytes three = {1, 2, 3};
  EXPECT_FALSE(F::getInt(three, 0));
  EXPECT_FALSE(F::getShort(three, 2));
  EXPECT_FALSE(F::getByte(three, 3));
  EXPECT_FALSE(F::getInt(three, SIZE_MAX - 1));
  EXPECT_FALSE(F::getString(Bytes{0x05, 0x00, 'a', 'b'}, 0));
}

TEST(VXCCommonFunctions, StringWithLengthAndCursor) {
  const Bytes b = {0x03, 0x00, 'a', 'b', 'c', 0x07};
  std::size_t total = 0;
  EXPECT_EQ(F::getString(b, 0, &total), "abc");
  EXPECT_EQ(total, 5u);
  std::size_t pos = 0;
  EXPECT_EQ(F::convertString(b, pos), "abc");
  EXPECT_EQ(pos, 5u);
  EXPECT_EQ(F::convertByte(b, pos), 7);
  EXPECT_EQ(pos, 6u);
  EXPECT_FALSE(F::convertByte(b, pos));
  EXPECT_EQ(pos, 6u);  // a failed read leaves the cursor
}

TEST(VXCCommonFunctions, WritesAndDigests) {
  Bytes b(6, 0);
  EXPECT_TRUE(F::wirteInt(b, 2, -2));
  EXPECT_EQ(F::getInt(b, 2), -2);
  EXPECT_FALSE(F::wirteInt(b, 3, 1));
  EXPECT_EQ(F::convertIntToData(1), std::string("\x01\x00\x00\x00", 4));
  EXPECT_EQ(F::convertToMD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_FALSE(F::convertToMD5(""));
}

// A traffic payload: version, name, tag, stamp, data.
Bytes TrafficPayload(const std::string& name, const std::string& tag, std::int32_t stamp) {
  Bytes p = {6, 0, 0, 0, static_cast<std::uint8_t>(name.size())};
  p.insert(p.end(), name.begin(), name.end());
  p.push_back(static_cast<std::uint8_t>(tag.size()));
  p.insert(p.end(), tag.begin(), tag.end());
  for (int i = 0; i < 4; ++i) p.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(stamp) >> (8 * i)));
  p.push_back(0xAA);
  return p;
}

TEST(VXGLMapVTMCDataCache, SameTagRenewsOtherTagReplaces) {
  VXGLMapVTMCDataCache cache;
  auto first = cache.addDataRetain(TrafficPayload("0123", "t1", 10), "0123");
  ASSERT_TRUE(first);
  auto renewed = cache.addDataRetain(TrafficPayload("0123", "t1", 20), "0123");
  EXPECT_EQ(renewed, first);
  EXPECT_EQ(first->timeStamp(), 20);
  // The stamp is written back into the payload held, behind name and tag.
  EXPECT_EQ(F::getInt(first->vtmcData(), 6 + 4 + 2), 20);
  auto replaced = cache.addDataRetain(TrafficPayload("0123", "t2", 30), "0123");
  EXPECT_NE(replaced, first);
  EXPECT_EQ(cache.dataRetainWithName("0123", true)->eTag(), "t2");
  EXPECT_EQ(cache.size(), 1u);
}

TEST(VXGLMapVTMCDataCache, OldOrOutrunRecordsAreNotServed) {
  VXGLMapVTMCDataCache cache;
  cache.addDataRetain(TrafficPayload("01", "a", 5), "01");
  cache.addDataRetain(TrafficPayload("02", "b", 9), "02");
  EXPECT_FALSE(cache.dataRetainWithName("01", false));  // older stamp than the newest seen
  EXPECT_TRUE(cache.dataRetainWithName("01", true));
  auto r = cache.dataRetainWithName("02", false);
  ASSERT_TRUE(r);
  r->setCreateTime(vx_now_seconds() - 301);
  EXPECT_FALSE(cache.dataRetainWithName("02", false));
  EXPECT_FALSE(cache.dataRetainWithName("03", true));
}

TEST(VXGLMapVTMCDataCache, HoldsAtMost501AndDropsTheOldest) {
  VXGLMapVTMCDataCache cache;
  for (int i = 0; i < 502; ++i) cache.addDataRetain(TrafficPayload("n", "t", 1), "n" + std::to_string(i));
  EXPECT_EQ(cache.size(), 501u);
  EXPECT_FALSE(cache.dataRetainWithName("n0", true));
  EXPECT_TRUE(cache.dataRetainWithName("n1", true));
}

TEST(VXGLMapVTMCData, ShortPayloadMakesNoRecord) {
  Bytes p = TrafficPayload("0123", "tag", 1);
  // Cut inside the stamp, inside the tag, and before the name length: a
  // record made from them would read and later write past the payload.
  for (std::size_t keep : {p.size() - 2, std::size_t(12), std::size_t(4)}) {
    Bytes cut(p.begin(), p.begin() + static_cast<long>(keep));
    EXPECT_FALSE(VXGLMapVTMCData::dataWithGridName("0123", cut)) << keep;
  }
}

}  // namespace
