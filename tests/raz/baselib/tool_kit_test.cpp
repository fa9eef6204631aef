/*
 * Checks the static distance, angle, projection, local-time, tick and sunrise functions of ToolKit
 * against worked values and against one another. Distance and heading tests start from plain
 * degrees, then repeat the call with integer points and lines built by U(), so the overloads have
 * to agree. Tests that depend on process-wide state set it through scope objects: TzScope swaps
 * the TZ variable and ToolKitClockScope installs a manual clock, and both undo this at the end of
 * the test. Such a scope has to stand before the first call that reads the zone or the clock.
 */
#include "raz/baselib/tool_kit.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "raz/baselib/clock.hpp"
#include "tests/support/common/wait_until.hpp"

using namespace std::chrono_literals;
using RAZ_BaseLib::ToolKit;

namespace {

// There are 3,600,000 units to a degree, so 116.0 becomes 417,600,000. Adding 0.5 before the cast
// rounds to the nearest unit instead of cutting off. The degrees must not be negative, because the
// result is unsigned.
constexpr uint32_t U(double degrees) { return static_cast<uint32_t>(degrees * 3600000.0 + 0.5); }

// Sets TZ for one test and restores it.
class TzScope {
 public:
  explicit TzScope(const char* tz) {
    const char* old = std::getenv("TZ");
    m_had = old != nullptr;
    // The text is copied because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    if (m_had) m_old = old;
    setenv("TZ", tz, 1);
    // Makes the C library take up the new TZ value, as not all of its time conversions are bound
    // to look at the variable again themselves.
    tzset();
  }
  ~TzScope() {
    if (m_had) {
      setenv("TZ", m_old.c_str(), 1);
    } else {
      // A variable that was absent is removed again, so later tests see the same environment as
      // before.
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool m_had = false;
  std::string m_old;
};

// Installs the address of its own member as the process-wide clock. The destructor body runs
// before the member is destroyed, so the registration is gone before the clock is.
struct ToolKitClockScope {
  RAZ_BaseLib::ManualClock clock;
  ToolKitClockScope() { RAZ_BaseLib::SetClock(&clock); }
  ~ToolKitClockScope() { RAZ_BaseLib::SetClock(nullptr); }
};

}  // namespace

TEST(GetMapDistance, FlatFormulaInDegreesAndEngineUnits) {
  EXPECT_DOUBLE_EQ(ToolKit::GetMapDistance(116.0, 40.0, 116.0, 40.0), 0.0);
  // One degree of latitude.
  EXPECT_NEAR(ToolKit::GetMapDistance(116.0, 40.0, 116.0, 41.0), 110946.3, 0.05);
  // One degree of longitude at the equator: 40075.36 km / 360.
  EXPECT_NEAR(ToolKit::GetMapDistance(0.0, 0.0, 1.0, 0.0), 111320.4, 0.5);
  // East-west legs shrink with the cosine of the mean latitude.
  EXPECT_NEAR(ToolKit::GetMapDistance(116.0, 60.0, 117.0, 60.0), 111320.4 * 0.5, 0.5);
  // The same one-degree step north as above, now in integer units; 40.0 and 41.0 convert exactly,
  // so the tolerance can stay the same.
  const tag_GeoPoint a{U(116.0), U(40.0)}, b{U(116.0), U(41.0)};
  EXPECT_NEAR(ToolKit::GetMapDistance(a, b), 110946.3, 0.05);
  EXPECT_DOUBLE_EQ(ToolKit::GetMapDistance(tag_GeoLine{a, b}), ToolKit::GetMapDistance(a, b));
  EXPECT_DOUBLE_EQ(ToolKit::GetMapDistance(a.x, a.y, b.x, b.y), ToolKit::GetMapDistance(a, b));
  EXPECT_DOUBLE_EQ(ToolKit::GetMapDistance_Meter(116.0, 40.0, 117.0, 41.0),
                   ToolKit::GetMapDistance(116.0, 40.0, 117.0, 41.0));
}

// The block-wise edge lengths are GetMapDistance of each edge, bit for bit:
// across block borders, for runs along one parallel (one sine shared), for
// repeated points and for a lone edge.
TEST(GetMapDistance, EdgeLengthsOfAPolylineAreThoseOfEachEdge) {
  // Flat longitude, latitude pairs: point p sits at 2p and 2p + 1, and 200 points make 199 edges.
  std::vector<double> deg;
  uint32_t seed = 12345;
  auto next = [&seed] {
    // A small generator with a fixed seed, wrapping modulo 2^32, gives the same polyline on each
    // run. Bits 8 to 23 of the state become a fraction in [0, 1).
    seed = seed * 1103515245u + 12345u;
    return double((seed >> 8) & 0xFFFF) / 65536.0;
  };
  double x = 116.0, y = 39.0;
  for (int p = 0; p < 200; ++p) {
    deg.push_back(x);
    deg.push_back(y);
    if (p % 17 == 3) continue;  // the same point twice
    x += (next() - 0.5) * 0.01;
    if (p < 40 || p > 60) y += (next() - 0.5) * 0.01;  // points 40 to 60 along one parallel
  }
  // The counts lie just below, on and just above 64, go past 128, and end with the full 199 edges.
  for (uint32_t edges : {1u, 2u, 63u, 64u, 65u, 130u, 199u}) {
    SCOPED_TRACE(edges);
    // A distance cannot be -1, so an entry that was left unwritten shows up in the comparison.
    std::vector<double> out(edges, -1.0);
    ToolKit::MapDistances(deg.data(), edges, out.data());
    for (uint32_t e = 0; e < edges; ++e) {
      const double want = ToolKit::GetMapDistance(deg[2 * e], deg[2 * e + 1], deg[2 * e + 2], deg[2 * e + 3]);
      // Comparing bytes is stricter than ==, which would let 0.0 pass for -0.0.
      ASSERT_EQ(std::memcmp(&out[e], &want, sizeof(double)), 0) << e << ": " << out[e] << " != " << want;
    }
  }
  ToolKit::MapDistances(deg.data(), 0, nullptr);  // no edges: nothing is read or written
}

TEST(ToolKitScale, UnitsPerMetreAndKilometresPerArc) {
  EXPECT_FLOAT_EQ(ToolKit::SecondsPerMeter_Lat(), 32.393456f);
  EXPECT_NEAR(ToolKit::SecondsPerMeter_Lon(0), 32.33936369, 1e-4);
  // At 60 degrees the cosine is 0.5, so a metre east spans twice as many units as at the equator.
  EXPECT_NEAR(ToolKit::SecondsPerMeter_Lon(U(60.0)), 32.33936369 * 2, 1e-3);
  // This family works in kilometres: 40075.36 / 360 is about 111.32 km for a degree of longitude
  // at the equator. Dividing by 3600 or 60 gives the forms checked below.
  EXPECT_NEAR(ToolKit::DIST_LATI_PER_DEGREE(0.0), 40075.36 / 360, 1e-3);
  EXPECT_NEAR(ToolKit::DIST_LATI_PER_SEC(60.0) * 3600, ToolKit::DIST_LATI_PER_DEGREE(60.0), 1e-9);
  EXPECT_NEAR(ToolKit::DIST_LATI_PER_CENT(60.0) * 60, ToolKit::DIST_LATI_PER_DEGREE(60.0), 1e-9);
}

TEST(CalcAngle, HeadingsRunClockwiseFromNorthWithNorthAs360) {
  struct Row {
    double x2, y2, degrees;
  };
  // From (116, 40): north must be 360 (never 0), the same point south.
  const Row rows[] = {{116.0, 41.0, 360.0}, {117.0, 40.0, 90.0}, {116.0, 39.0, 180.0},
                      {115.0, 40.0, 270.0}, {116.0, 40.0, 180.0}};
  for (const Row& r : rows) {
    EXPECT_NEAR(ToolKit::CalcAngle_Deg(116.0, 40.0, r.x2, r.y2), r.degrees, 1e-9) << r.x2 << "," << r.y2;
  }
  // North-east at 40 degrees latitude: the east leg is shortened by cos(40.5).
  const double ne = ToolKit::CalcAngle_Deg(116.0, 40.0, 117.0, 41.0);
  // The cosine of 40.5 degrees is about 0.760, so the leg north is longer than the leg east and
  // the heading is about 37.25 degrees, not 45.
  EXPECT_NEAR(ne, 90.0 - std::atan(1.0 / std::cos(40.5 * M_PI / 180)) * 180 / M_PI, 1e-6);
  // Engine-unit, point and line forms agree with the degree form.
  const tag_GeoPoint from{U(116.0), U(40.0)}, to{U(115.0), U(39.0)};
  const double deg = ToolKit::CalcAngle_Deg(116.0, 40.0, 115.0, 39.0);
  EXPECT_NEAR(ToolKit::CalcAngle_Deg(from, to), deg, 1e-6);
  EXPECT_NEAR(ToolKit::CalcAngle_Deg(tag_GeoLine{from, to}), deg, 1e-6);
  EXPECT_NEAR(ToolKit::CalcAngle_Rad(from.x, from.y, to.x, to.y), deg * M_PI / 180, 1e-8);
  // The radian form keeps the same rule for north: a full turn, 2 pi, and not 0.
  EXPECT_NEAR(ToolKit::CalcAngle_Rad(116.0, 40.0, 116.0, 41.0), 2 * M_PI, 1e-12);
}

TEST(AngleArithmetic, DiffDirAvgRegress) {
  // The difference is the shorter way round: 350 to 10 crosses north and is 20, not 340. It has no
  // sign and reaches at most 180.
  EXPECT_FLOAT_EQ(ToolKit::AngleDiff(350, 10), 20);
  EXPECT_FLOAT_EQ(ToolKit::AngleDiff(10, 190), 180);
  // The signed form is the first angle minus the second, brought into the half turn around zero:
  // 10 - 350 = -340, plus 360 gives 20. A positive result means that the first angle lies
  // clockwise of the second.
  EXPECT_FLOAT_EQ(ToolKit::AngleDir(10, 350), 20);
  EXPECT_FLOAT_EQ(ToolKit::AngleDir(350, 10), -20);
  EXPECT_FLOAT_EQ(ToolKit::AngleDir(100, 30), 70);
  // The first angle is pulled to within the tolerance of the second: 100 is 90 away from 10, so it
  // is cut to 10 + 30 = 40.
  EXPECT_FLOAT_EQ(ToolKit::AngleRegress(100, 10, 30), 40);
  EXPECT_FLOAT_EQ(ToolKit::AngleRegress(20, 10, 30), 20);    // within tolerance
  EXPECT_FLOAT_EQ(ToolKit::AngleRegress(300, 10, 30), 340);  // minus side, wrapped
  EXPECT_FLOAT_EQ(ToolKit::AngleRegress(190, 10, 30), 340);  // tie goes to b - tolerance
}

TEST(AngleAvg, MeanAcrossNorthIsNorth) {
  EXPECT_FLOAT_EQ(ToolKit::AngleAvg(350, 10), 0);
  EXPECT_FLOAT_EQ(ToolKit::AngleAvg(10, 350), 0);
  // The angles are 30 apart across north, so the mean lies 15 clockwise of 340. A plain average
  // would give 175, pointing the opposite way.
  EXPECT_FLOAT_EQ(ToolKit::AngleAvg(340, 10), 355);
  EXPECT_FLOAT_EQ(ToolKit::AngleAvg(30, 90), 60);
}

TEST(Pt2Line, FootIsClampedToTheEndsAndRounded) {
  const tag_GeoLine line{{0, 0}, {100, 0}};
  struct Row {
    tag_GeoPoint point;
    tag_GeoPoint foot;
    int result;
  };
  const Row rows[] = {
      {{50, 30}, {50, 0}, 1},
      {{150, 30}, {100, 0}, 0},  // beyond the end
      {{0, 30}, {0, 0}, 1},      // exactly at the start
      {{100, 7}, {100, 0}, 1},   // exactly at the end
  };
  for (const Row& r : rows) {
    // Neither coordinate of an expected foot is 9, so a foot that was not written cannot pass.
    tag_GeoPoint foot{9, 9};
    EXPECT_EQ(ToolKit::Pt2Line(line, r.point, foot), r.result) << r.point.x;
    EXPECT_EQ(foot.x, r.foot.x);
    EXPECT_EQ(foot.y, r.foot.y);
  }
  // Just past the end, but the rounded projection is the end itself: 1.
  tag_GeoPoint foot{};
  // The projection factor is 1000002 / 1000001, a little over 1, which puts the foot near
  // (1000.001, 1.000001). Rounding brings that back to the end point, so the result is 1 although
  // the factor is out of range.
  EXPECT_EQ(ToolKit::Pt2Line(tag_GeoLine{{0, 0}, {1000, 1}}, tag_GeoPoint{1000, 2}, foot), 1);
  EXPECT_EQ(foot.x, 1000u);
  EXPECT_EQ(foot.y, 1u);
  // Rounding adds 0.5 and truncates: the projection (0.5, 0.5) becomes (1, 1).
  EXPECT_EQ(ToolKit::Pt2Line(tag_GeoLine{{0, 0}, {2, 2}}, tag_GeoPoint{1, 0}, foot), 1);
  EXPECT_EQ(foot.x, 1u);
  EXPECT_EQ(foot.y, 1u);
}

TEST(Pt2Line, ZeroLengthLineGivesTheStartWithoutDividingByZero) {
  tag_GeoPoint foot{9, 9};
  // The squared length is 0 here, so there is no projection factor to compute. The start point is
  // the answer wherever the point lies.
  EXPECT_EQ(ToolKit::Pt2Line(tag_GeoLine{{500, 700}, {500, 700}}, tag_GeoPoint{10, 20}, foot), 1);
  EXPECT_EQ(foot.x, 500u);
  EXPECT_EQ(foot.y, 700u);
}

TEST(LocalTime, EncodeDecodeRoundTripPast2038) {
  TzScope tz("Asia/Shanghai");
  // Midnight in Shanghai is 16:00 UTC of the day before, which puts the value 28,800 seconds below
  // that of midnight UTC.
  EXPECT_EQ(ToolKit::EncodeTime(2026, 1, 1, 0, 0, 0), 1767196800);
  // This exceeds 2,147,483,647, the largest signed 32-bit value, so it holds only if no step
  // narrows the time to 32 bits.
  EXPECT_EQ(ToolKit::EncodeTime(2040, 3, 15, 8, 30, 5), 2215384205LL);
  int y, mo, d, h, mi, s;
  ToolKit::DecodeTime(2215384205LL, y, mo, d, h, mi, s);
  EXPECT_EQ(y, 2040);
  EXPECT_EQ(mo, 3);
  EXPECT_EQ(d, 15);
  EXPECT_EQ(h, 8);
  EXPECT_EQ(mi, 30);
  EXPECT_EQ(s, 5);
}

TEST(LocalTime, EncodeTakesDaylightSavingAsNotInEffect) {
  // A zone that observes daylight saving is needed here, as the two readings of the same noon
  // differ by 3600 seconds: 11:00 UTC against 10:00 UTC.
  TzScope tz("Europe/Berlin");
  // 12:00 on a summer day, read as standard time (UTC+1), not as UTC+2.
  EXPECT_EQ(ToolKit::EncodeTime(2024, 7, 1, 12, 0, 0), 1719831600);
}

TEST(LocalTime, CurrentTimeIsTheLocalTimeOfTheEngineWallClock) {
  TzScope tz("Asia/Shanghai");
  ToolKitClockScope scope;
  // The same instant as in the round-trip test, so the fields below can be compared with those of
  // DecodeTime. The year is given in full and months count from 1, unlike in struct tm.
  scope.clock.SetWall(std::chrono::system_clock::from_time_t(2215384205));
  tag_LocTime now{};
  ToolKit::OS_GetCurrentTime(now);
  EXPECT_EQ(now.year, 2040);
  EXPECT_EQ(now.month, 3);
  EXPECT_EQ(now.weekday, 4);  // Thursday
  EXPECT_EQ(now.day, 15);
  EXPECT_EQ(now.hour, 8);
  EXPECT_EQ(now.minute, 30);
  EXPECT_EQ(now.second, 5);
}

TEST(OS_GetTickCount, CountsMillisecondsOfMonotonicTimeAndWrapsBelow2To31) {
  ToolKitClockScope scope;
  // The manual clock's starting value is not assumed: the checks use differences from this tick,
  // taken in unsigned arithmetic.
  const uint32_t start = ToolKit::OS_GetTickCount();
  scope.clock.Advance(1000ms);
  EXPECT_EQ(ToolKit::OS_GetTickCount() - start, 1000u);
  // A step of the wall clock is not a duration.
  scope.clock.SetWall(std::chrono::system_clock::now() - std::chrono::hours(5));
  EXPECT_EQ(ToolKit::OS_GetTickCount() - start, 1000u);
  // Move to just before a whole multiple of 2,147,481 s.
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(scope.clock.Now().time_since_epoch());
  const auto period = std::chrono::milliseconds(2147481000LL);
  // Stops one millisecond short of the next multiple, whatever the clock shows: with a remainder
  // of 5000 ms it advances 2,147,475,999 ms. The next millisecond then brings the tick from
  // 2,147,480,999 to 0.
  scope.clock.Advance(period - since % period - 1ms);
  EXPECT_EQ(ToolKit::OS_GetTickCount(), 2147480999u);
  scope.clock.Advance(1ms);
  EXPECT_EQ(ToolKit::OS_GetTickCount(), 0u);
}

TEST(OS_GetTickCount, SystemClockTickStaysBelow2To31) {
  EXPECT_LT(ToolKit::OS_GetTickCount(), 1u << 31);
}

TEST(OS_SleepThreads, SleepEndsWhenTheEngineClockPassesIt) {
  ToolKitClockScope scope;
  std::atomic<bool> done{false};
  std::thread t([&] {
    ToolKit::OS_Sleep(500);
    done = true;
  });
  // Time may move only after the sleeper is registered. If Advance ran first, the sleep would
  // count its 500 ms from the later time and nothing would wake it.
  ASSERT_TRUE(test_support::wait_until([&] { return scope.clock.Waiters() == 1; }));
  EXPECT_FALSE(done.load());
  scope.clock.Advance(500ms);
  EXPECT_TRUE(test_support::wait_until([&] { return done.load(); }));
  t.join();
}

TEST(ToolKitNumbers, NaNAndInfinityChecks) {
  EXPECT_TRUE(ToolKit::IsNumber(1.0));
  // Infinity counts as a number here, as this check rejects just NaN. IsFiniteNumber below rejects
  // both.
  EXPECT_TRUE(ToolKit::IsNumber(INFINITY));
  EXPECT_FALSE(ToolKit::IsNumber(NAN));
  EXPECT_TRUE(ToolKit::IsFiniteNumber(DBL_MAX));
  EXPECT_TRUE(ToolKit::IsFiniteNumber(-DBL_MAX));
  EXPECT_FALSE(ToolKit::IsFiniteNumber(INFINITY));
  EXPECT_FALSE(ToolKit::IsFiniteNumber(-INFINITY));
  EXPECT_FALSE(ToolKit::IsFiniteNumber(NAN));
}

TEST(ComputeSunUpAndDown, BeijingSolsticeMatchesTheAlmanacWithinMinutes) {
  // Almanac for Beijing (116.41 E, 39.90 N), UTC+8: 21 June 2024 sunrise
  // 04:46, sunset 19:46; 21 December 2024 sunrise 07:33, sunset 16:53.
  struct Row {
    // Times are decimal hours of local time, so 04:46 is about 4.767, and the tolerance of 4 / 60
    // is four minutes. The last argument of the call picks sunrise with 1 and sunset with 0.
    int month, day;
    double rise, set;
  };
  for (const Row& r : {Row{6, 21, 4 + 46 / 60.0, 19 + 46 / 60.0}, Row{12, 21, 7 + 33 / 60.0, 16 + 53 / 60.0}}) {
    EXPECT_NEAR(ToolKit::ComputeSunUpAndDown(2024, r.month, r.day, 116.41, 39.90, 1), r.rise, 4 / 60.0) << r.month;
    EXPECT_NEAR(ToolKit::ComputeSunUpAndDown(2024, r.month, r.day, 116.41, 39.90, 0), r.set, 4 / 60.0) << r.month;
  }
}

TEST(ComputeSunUpAndDown, PolarDayAndNightGiveNaN) {
  // At 80 degrees north the sun stays up all day in June and down all day in December. It does not
  // cross the horizon, so there is no time to return, and callers have to test for NaN.
  EXPECT_TRUE(std::isnan(ToolKit::ComputeSunUpAndDown(2024, 6, 21, 20.0, 80.0, 1)));
  EXPECT_TRUE(std::isnan(ToolKit::ComputeSunUpAndDown(2024, 12, 21, 20.0, 80.0, 0)));
}
