/*
 * Tests the wrappers that shift positions given in degrees or in integer units, along with their
 * day count and GPS time. A result of 1 means shifted; 0 means the input was handed back
 * unchanged, so callers have to look at the result to tell the two apart. The traffic radio
 * wrapper derives from the other and is run through a base pointer where both must behave alike.
 * The time tests use a fixture that sets the zone to UTC and installs a manual clock, because
 * GetTimeParams takes no time argument.
 */
#include "raz/core/datum/off_set.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "raz/baselib/clock.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace {

using namespace std::chrono;

// Flat-earth metres, scaled by the cosine of the first latitude; suited to shifts of some hundred
// metres.
double offset_metres_apart(double lon1, double lat1, double lon2, double lat2) {
  const double dx = (lon2 - lon1) * 111320.0 * std::cos(lat1 * 3.141592653589793 / 180);
  const double dy = (lat2 - lat1) * 110574.0;
  return std::sqrt(dx * dx + dy * dy);
}

TEST(COffSet, ShiftsCentralBeijingInBothUnits) {
  raz::COffSet vp;
  double lon = 0, lat = 0;
  ASSERT_EQ(vp.WG2China(116.3975, 39.9087, &lon, &lat), 1);
  const double moved = offset_metres_apart(116.3975, 39.9087, lon, lat);
  EXPECT_GT(moved, 500);
  EXPECT_LT(moved, 600);

  unsigned x = 0, y = 0;
  ASSERT_EQ(vp.WG2China(static_cast<unsigned>(116.3975 * 3686400), static_cast<unsigned>(39.9087 * 3686400), &x, &y),
            1);
  // The two overloads are compared by distance and not for equality, as the casts above cut the
  // degrees to whole units first.
  EXPECT_LT(offset_metres_apart(lon, lat, x / 3686400.0, y / 3686400.0), 0.5);
}

TEST(OffSet, TrafficRadioWrapperShiftsToo) {
  OffSet radio;
  double lon = 0, lat = 0;
  ASSERT_EQ(radio.WG2China(121.4737, 31.2304, &lon, &lat), 1);
  EXPECT_GT(offset_metres_apart(121.4737, 31.2304, lon, lat), 100);
}

// The shift is computed: a table file or table bytes are not taken, and the
// wrapper shifts as before.
TEST(COffSet, OffsetTablesAreNotRead) {
  test_support::temp_dir dir;
  const std::string path = (dir.path() / "offset.dat").string();
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // ReadOffset is given its path.
  std::ofstream(path, std::ios::binary) << std::string(4096, '\x5a');
  const unsigned char bytes[16] = {1, 2, 3, 4};
  raz::COffSet vp;
  OffSet radio;
  // The cast gives both list elements the same pointer type, without which the element type could
  // not be deduced.
  for (raz::COffSet* wrapper : {&vp, static_cast<raz::COffSet*>(&radio)}) {
    EXPECT_EQ(wrapper->ReadOffset(path.c_str()), 0);
    EXPECT_EQ(wrapper->ReadOffset(nullptr), 0);
    EXPECT_EQ(wrapper->ReadOffsetBuf(bytes, sizeof bytes), 0);
    EXPECT_EQ(wrapper->ReadOffsetBuf(nullptr, -5), 0);
    EXPECT_EQ(wrapper->OffsetTableBytes(), 0);
    double lon = 0, lat = 0;
    EXPECT_EQ(wrapper->WG2China(116.3975, 39.9087, &lon, &lat), 1);
    // Measured after the refused reads, so a read that had disturbed the wrapper would show here.
    EXPECT_GT(offset_metres_apart(116.3975, 39.9087, lon, lat), 100);
  }
}

// Outside its area the shift used to hand back the largest int in both
// coordinates, which a caller then took for a position some 580 degrees away.
TEST(COffSet, OutsideTheAreaComesBackUnshiftedNotAsTheLargestInt) {
  raz::COffSet vp;
  // 10 degrees east is far west of the area although the latitude is inside it. The degree call
  // further down is the reverse case, with just the latitude outside.
  const unsigned x_in = 10u * 3686400u, y_in = 30u * 3686400u;
  unsigned x = 0, y = 0;
  EXPECT_EQ(vp.WG2China(x_in, y_in, &x, &y), 0);
  EXPECT_EQ(x, x_in);
  EXPECT_EQ(y, y_in);

  double lon = 0, lat = 0;
  EXPECT_EQ(vp.WG2China(116.0, 60.0, &lon, &lat), 0);
  EXPECT_EQ(lon, 116.0);
  EXPECT_EQ(lat, 60.0);
}

TEST(COffSet, RefusesCoordinatesThatAreNotPositions) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct row {
    const char* what;
    double lon, lat;
  } rows[] = {
      {"NaN longitude", nan, 39.9},    {"NaN latitude", 116.4, nan},     {"infinite longitude", inf, 39.9},
      {"minus infinity", 116.4, -inf}, {"longitude past 180", 500, 39.9}, {"latitude past the pole", 116.4, -91},
      {"west of Greenwich", -5.0, 39.9}, {"south of the equator", 116.4, -1.0},
  };
  raz::COffSet vp;
  for (const row& r : rows) {
    // No row contains 1, so an output that was not written would be noticed.
    double lon = 1, lat = 1;
    EXPECT_EQ(vp.WG2China(r.lon, r.lat, &lon, &lat), 0) << r.what;
    // Handed back as given, never converted to a unit value.
    EXPECT_TRUE(lon == r.lon || (std::isnan(lon) && std::isnan(r.lon))) << r.what;
    // NaN is not equal to itself, so the plain comparison cannot confirm that a NaN came back.
    EXPECT_TRUE(lat == r.lat || (std::isnan(lat) && std::isnan(r.lat))) << r.what;
  }
}

TEST(COffSet, DayNumbersFollowTheGregorianCalendar) {
  struct row {
    // The rows surround the leap-year rules: 2000 has a 29 February, while 1900 and 2100 do not.
    // The year 1 row is the zero point of the count.
    int y, m, d;
  } rows[] = {{1980, 1, 6}, {2000, 3, 1}, {2000, 2, 29}, {1900, 3, 1}, {2024, 12, 31}, {2100, 3, 1}, {1, 1, 1}};
  for (const row& r : rows) {
    // The chrono calendar works out the same difference independently; 1 January of year 1 counts
    // as day 0.
    const auto since_day_one = sys_days{year{r.y} / r.m / r.d} - sys_days{year{1} / 1 / 1};
    EXPECT_EQ(raz::COffSet::GetDays(r.y, r.m, r.d), since_day_one.count()) << r.y << "-" << r.m << "-" << r.d;
  }
  EXPECT_EQ(raz::COffSet::GetDays(1980, 1, 6), 722819);
  EXPECT_EQ(raz::COffSet::GetDays(2000, 3, 1), 730179);
  // A month outside 1 to 12 gives -1, which no date from year 1 onwards can produce.
  EXPECT_EQ(raz::COffSet::GetDays(2000, 13, 1), -1);
  EXPECT_EQ(raz::COffSet::GetDays(2000, 0, 1), -1);
}

class COffSetTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    m_had_tz = tz != nullptr;
    // Copied before setenv below, which may invalidate the text that tz points to.
    if (m_had_tz) m_tz = tz;
    setenv("TZ", "UTC", 1);
    tzset();
    RAZ_BaseLib::SetClock(&m_clock);
  }
  void TearDown() override {
    // The clock is a member of the fixture, so it has to be withdrawn before the fixture is
    // destroyed.
    RAZ_BaseLib::SetClock(nullptr);
    if (m_had_tz) setenv("TZ", m_tz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  RAZ_BaseLib::ManualClock m_clock;
  bool m_had_tz = false;
  std::string m_tz;
};

TEST_F(COffSetTime, TimeParamsCountGpsWeeksAndMillisecondsIntoTheWeek) {
  struct row {
    sys_seconds when;
    int week, ms;
  } rows[] = {
      {sys_days{year{1980} / 1 / 6}, 0, 0},
      {sys_days{year{1980} / 1 / 13} + seconds(10), 1, 10000},
      // 2026-12-16 is a Wednesday: three days into GPS week 2449.
      {sys_days{year{2026} / 12 / 16} + hours(21) + minutes(30), 2449, (3 * 86400 + 21 * 3600 + 30 * 60) * 1000},
  };
  raz::COffSet vp;
  for (const row& r : rows) {
    m_clock.SetWall(r.when);
    // -1 is not a valid week or time of week, so the first row's zeros must really have been
    // written.
    int week = -1, ms = -1;
    vp.GetTimeParams(&week, &ms);
    // Weeks start at midnight on Sunday, 6 January 1980. Seven days and 10 seconds later is week 1
    // with 10,000 ms, and no leap seconds are added. A full week is 604,800,000 ms, which fits an
    // int.
    EXPECT_EQ(week, r.week);
    EXPECT_EQ(ms, r.ms);
  }
}

}  // namespace
