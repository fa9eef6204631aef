// Location fixes from the host: the date correction, the offset datum for
// WGS-84 fixes, the hand-off to guidance and vehicle position, the GPS log,
// and fixes refused for numbers that cannot be converted.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "raz/core/facade/tbt.hpp"
#include "raz/core/route/navi_status.hpp"
#include "tests/raz/core/facade/facade_fixture.hpp"

namespace {

using facade_test::LogLines;
using test_support::ModuleEvent;

class GPSFix : public facade_test::FacadeTest {
 protected:
  void SetUp() override {
    FacadeTest::SetUp();
    MakeEngine();
    ASSERT_EQ(InitEngine(), 1);
  }
  void Fix(int type, double lon, double lat, int year = 2016, double speed = 36.6) {
    m_engine->SetGPSInfo(type, lon, lat, speed, 90, year, 5, 6, 7, 8, 9, 42, 5, 0);
  }
  CNaviStatus& Status() { return *Tbt()->Status(); }
};

TEST_F(GPSFix, YearsAreCorrectedBeforeTheyAreHandedOn) {
  const std::pair<int, int> years[] = {
      {15, 2015}, {0, 2000}, {37, 2037}, {99, 2099},  // two digits: this century
      {2016, 2016}, {2040, 2040},                      // beyond 2038 is not the start of the clock
      {1969, 1970}, {2100, 1970}, {-1, 1970},
  };
  for (const auto& [given, want] : years) {
    Fix(0, 116.3, 39.9, given);
    EXPECT_EQ(m_modules->EventsOf("vp", "SetNmea").back().a, want) << given;
    EXPECT_EQ(m_modules->EventsOf("dg", "SetGPSTime").back().b, want) << given;
    EXPECT_EQ(Tbt()->LastFixYear(), want) << given;
  }
  EXPECT_EQ(m_modules->EventsOf("dg", "SetGPSTime").back().a, 7 * 3600 + 8 * 60 + 9);
}

TEST_F(GPSFix, WGS84FixesAreStoredOnTheOffsetDatum) {
  Fix(1, 116.3, 39.9);
  // The recording vehicle position shifts by (+1000, +2000) units.
  EXPECT_EQ(Tbt()->LastFixPosition().x, static_cast<uint32_t>(116.3 * 3600000.0) + 1000);
  EXPECT_EQ(Tbt()->LastFixPosition().y, static_cast<uint32_t>(39.9 * 3600000.0) + 2000);
  const ModuleEvent nmea = m_modules->EventsOf("vp", "SetNmea").back();
  EXPECT_EQ(nmea.b, 1);
  EXPECT_DOUBLE_EQ(nmea.points[0], 116.3) << "vehicle position shifts on its own intake";

  Fix(0, 116.3, 39.9);
  EXPECT_EQ(Tbt()->LastFixPosition().x, static_cast<uint32_t>(116.3 * 3600000.0));
  EXPECT_EQ(m_modules->EventsOf("vp", "SetNmea").back().b, 0);
}

TEST_F(GPSFix, RefusesNumbersThatCannotBeConverted) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double lon, lat, speed;
  };
  const Case cases[] = {
      {"NaN longitude", nan, 39.9, 30}, {"infinite latitude", 116.3, -inf, 30},
      {"off the globe", 181, 39.9, 30}, {"huge latitude", 116.3, 1e300, 30},
      {"NaN speed", 116.3, 39.9, nan},  {"huge speed", 116.3, 39.9, 1e300},
  };
  for (const Case& c : cases) {
    Fix(0, c.lon, c.lat, 2016, c.speed);
    EXPECT_TRUE(m_modules->EventsOf("vp", "SetNmea").empty()) << c.what;
  }
  EXPECT_EQ(Status().GetValidGPS(), 0);
  EXPECT_TRUE(LogLines(m_work, "gps").empty());
}

// Zero longitude or latitude is no position; a western one (negative, in
// engine units east of 0) is.
TEST_F(GPSFix, OnlyAFixOffTheZeroLinesMarksTheGPSValid) {
  Fix(0, 0.0, 39.9);
  EXPECT_EQ(Status().GetValidGPS(), 0);
  Fix(0, 116.3, 0);
  EXPECT_EQ(Status().GetValidGPS(), 0);
  Fix(0, -122.45, 37.77);
  EXPECT_EQ(Status().GetValidGPS(), 1);
}

TEST_F(GPSFix, SimpleFixesReachGuidanceOnlyNearTheSegmentEndDuringGPSNavigation) {
  Status().SetSegmentRemainDist(50);
  Fix(0, 116.3, 39.9);
  EXPECT_TRUE(m_modules->EventsOf("dg", "SetSimpleGps").empty()) << "not navigating";
  Status().SetIsStartNavi(1);
  Status().SetSegmentRemainDist(100);
  Fix(0, 116.3, 39.9);
  EXPECT_TRUE(m_modules->EventsOf("dg", "SetSimpleGps").empty()) << "100 m left";
  Status().SetSegmentRemainDist(99);
  Fix(1, 116.3, 39.9);
  const std::vector<ModuleEvent> simple = m_modules->EventsOf("dg", "SetSimpleGps");
  ASSERT_EQ(simple.size(), 1u);
  EXPECT_EQ(simple[0].a, 36) << "speed truncated";
  EXPECT_EQ(simple[0].points[0], static_cast<uint32_t>(116.3 * 3600000.0)) << "the unshifted position";
}

TEST_F(GPSFix, GPSLogScramblesThePositionAndKeepsTheRest) {
  Fix(1, 116.3, 39.9, 15);
  const std::vector<std::string> lines = LogLines(m_work, "gps");
  ASSERT_EQ(lines.size(), 1u);
  const std::string& line = lines[0];
  const std::string x = std::to_string(static_cast<long>(116.3 * 3600000.0));
  const std::string y = std::to_string(static_cast<long>(39.9 * 3600000.0));
  EXPECT_EQ(line.find(x), std::string::npos) << "no position in the clear: " << line;
  EXPECT_EQ(line.find(y), std::string::npos) << line;
  // Speed, course, accuracy, the extra number, the coordinate type, the
  // year as given, date, time and fix kind.
  const std::string tail = ",36.600000,90.000000,5.000000,42,1,15,5,6,7,8,9,0";
  ASSERT_GE(line.size(), tail.size());
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
}

}  // namespace
