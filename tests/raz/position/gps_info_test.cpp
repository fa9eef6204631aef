// The fix record, its ring of 100 and the distance conversion.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "raz/position/gps_info.hpp"

namespace {

// Pins the zone to UTC+8, since dates given to SetData are read as local time. The setting holds
// for the whole process and is not restored.
class LocalZone : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
  }
};

raz::GPSInfo fixAt(int64_t t) {
  raz::GPSInfo f;
  f.SetData(1000, 2000, 10, 90, 5, t);
  return f;
}

TEST(GPSContainer, KeepsTheLastHundredNewestFirst) {
  raz::GPSContainer ring;
  // The ring holds 100, so times 1 to 50 are overwritten: index 0 is 150 and index 99 is 51.
  for (int i = 1; i <= 150; ++i) ring.AddGps(fixAt(i));
  EXPECT_EQ(ring.GetGpsCount(), 100);
  raz::GPSInfo f;
  ASSERT_TRUE(ring.GetLastGpsByIndex(0, f));
  EXPECT_EQ(f.time, 150);
  ASSERT_TRUE(ring.GetLastGpsByIndex(99, f));
  EXPECT_EQ(f.time, 51);
  EXPECT_FALSE(ring.GetLastGpsByIndex(100, f));
  EXPECT_FALSE(ring.GetLastGpsByIndex(-1, f));
}

TEST(GPSContainer, EmptyRingAnswersNothingAndAttributeGoesToTheNewest) {
  raz::GPSContainer ring;
  raz::GPSInfo f;
  raz::tag_GPSAttr a;
  EXPECT_FALSE(ring.GetLastGpsByIndex(0, f, a));
  ring.SetLastGpsAttr(raz::tag_GPSAttr{1, 0.5f, 3, 1, 7});  // nothing to overwrite
  ring.AddGps(fixAt(1));
  ring.AddGps(fixAt(2));
  ring.SetLastGpsAttr(raz::tag_GPSAttr{1, 0.5f, 3, 1, 7});
  ASSERT_TRUE(ring.GetLastGpsByIndex(0, f, a));
  EXPECT_EQ(a.matched, 1);
  EXPECT_EQ(a.time, 7);
  ASSERT_TRUE(ring.GetLastGpsByIndex(1, f, a));
  // The older fix keeps the values AddGps gave it.
  EXPECT_EQ(a.matched, 0);
  EXPECT_EQ(a.smoothSpeed, -1);
  ring.Clean();
  EXPECT_EQ(ring.GetGpsCount(), 0);
}

TEST_F(LocalZone, FixTimeComesFromLocalDateAndTime) {
  raz::GPSInfo f;
  f.SetData(1, 2, 0, 0, 0, 2015, 6, 1, 23, 59, 59, 3);
  // 23 * 3600 + 59 * 60 + 59, counted on the local clock; in UTC the same moment is 57599.
  EXPECT_EQ(f.GetSecondsInDay(), 86399);
  EXPECT_EQ(f.kind, 3);
  int y, mo, d, h, mi, s;
  f.GetTime(y, mo, d, h, mi, s);
  EXPECT_EQ(y, 2015);
  EXPECT_EQ(mo, 6);
  EXPECT_EQ(d, 1);
  // 2015-06-01 15:59:59 UTC.
  EXPECT_EQ(f.time, 1433174399);
  // Years past 2038 keep their time.
  f.SetData(1, 2, 0, 0, 0, 2040, 1, 1, 8, 0, 0, 0);
  // 2040-01-01 00:00 UTC, above 2147483647, so the time must be held in more than 32 signed bits.
  EXPECT_EQ(f.time, 2208988800);
  // Before the epoch: 0.
  f.SetData(1, 2, 0, 0, 0, 1960, 1, 1, 0, 0, 0, 0);
  EXPECT_EQ(f.time, 0);
}

TEST(CNaviUtil, MetresToUnitsAndByteSwaps) {
  // About 32.34 map units per metre, with the result a whole number.
  EXPECT_EQ(raz::CNaviUtil::CalcMapDistWithRealDist(200), 6468);
  EXPECT_EQ(raz::CNaviUtil::ReserveDWORD(0x11223344u), 0x44332211u);
  EXPECT_EQ(raz::CNaviUtil::ReserveWORD(0x1122), 0x2211);
}

}  // namespace
