/*
 * Checks the computed datum shift against an independent long double version of its formula, and
 * tests its area limits, modes, jitter and sine. Positions are made in degrees, cut to integer
 * units by units(), passed to wgtochina_lb and turned back into degrees by dividing by kU.
 * Differences are then judged in metres by metres_apart. Each shift object carries its own
 * generator state that advances as it is used, so a test that needs repeatable output seeds the
 * object first.
 */
#include "raz/core/datum/datum_shift.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using raz::datum_shift;

// Units per degree: 3600 arc seconds of 1024 units each.
constexpr long double kU = 3686400.0L;
constexpr long double kPi = 3.141592653589793238462643383279502884L;

// The shift written out again in long double with the exact sine, so the
// engine's Taylor sine, its double arithmetic and its jitter all show up as
// differences bounded by the tolerance below.
struct reference {
  long double lon, lat;  // shifted degrees, without jitter or time term
};

reference reference_shift(long double lon, long double lat, long double height) {
  // The polynomial and the sine series run on the distance in degrees from 105 east, 35 north. At
  // that point both are 0, and with a height of 50 the shift is 300.05 m east and -99.95 m north.
  const long double a = lon - 105, b = lat - 35;
  auto s = [](long double x) { return std::sin(x); };
  // These two terms depend on the longitude difference alone and enter both the east and the north
  // sum.
  const long double series_a = 0.6667L * (20 * s(6 * kPi * a) + 20 * s(2 * kPi * a));
  const long double east = 300 + a + 2 * b + 0.1L * a * a + 0.1L * a * b + 0.1L * std::sqrt(std::fabs(a)) + series_a +
                           0.6667L * (20 * s(kPi * a) + 40 * s(kPi * a / 3)) +
                           0.6667L * (150 * s(kPi * a / 12) + 300 * s(kPi * a / 30)) + height * 0.001L;
  const long double north = -100 + 2 * a + 3 * b + 0.2L * b * b + 0.1L * a * b + 0.2L * std::sqrt(std::fabs(a)) +
                            series_a + 0.6667L * (20 * s(kPi * b) + 40 * s(kPi * b / 3)) +
                            0.6667L * (160 * s(kPi * b / 12) + 320 * s(kPi * b / 30)) + height * 0.001L;
  // The degree factor and the 3.1415926 below are shortened constants of the formula itself.
  // Replacing them with kPi would make the reference differ from what it is compared with.
  const long double rad = lat * 0.0174532925199433L;
  const long double e2 = 0.00669342L, A = 6378245.0L;
  // A / w is the radius of curvature across the meridian and A * (1 - e2) / w^3 the one along it.
  // They turn metres into degrees: 300.05 m east at 35 degrees north becomes about 0.0033 degrees.
  const long double w = std::sqrt(1 - e2 * std::sin(rad) * std::sin(rad));
  const long double dlon = east * 180 / (A / w * std::cos(rad) * 3.1415926L);
  const long double dlat = north * 180 / (A * (1 - e2) / (w * w * w) * 3.1415926L);
  return {lon + dlon, lat + dlat};
}

// Metres between two nearby positions in degrees.
long double metres_apart(long double lon1, long double lat1, long double lon2, long double lat2) {
  // A flat approximation that uses the cosine of the first latitude, good for the short distances
  // measured here but not for long ones.
  const long double dx = (lon2 - lon1) * 111320.0L * std::cos(lat1 * kPi / 180);
  const long double dy = (lat2 - lat1) * 110574.0L;
  return std::sqrt(dx * dx + dy * dy);
}

// The cast cuts off the fraction, so a position can lose up to one unit, about 3 cm of latitude.
unsigned units(long double deg) { return static_cast<unsigned>(deg * kU); }

struct point {
  const char* name;
  double lon, lat;
};
// The corner points lie just inside the area limits, where the polynomial terms are large. The
// last point makes both differences 0.
const point kPoints[] = {
    {"Beijing", 116.3975, 39.9087},   {"Shanghai", 121.4737, 31.2304}, {"Guangzhou", 113.2644, 23.1291},
    {"Chengdu", 104.0665, 30.5723},   {"Urumqi", 87.6168, 43.8256},    {"Harbin", 126.6424, 45.7567},
    {"Lhasa", 91.1409, 29.6456},      {"Haikou", 110.3312, 20.0311},   {"south-west corner", 72.1, 0.9},
    {"north-east corner", 137.8, 55.8}, {"on the reference point", 105.0, 35.0},
};

TEST(DatumShift, AgreesWithTheClosedFormWithinTheJitterOfEachCopy) {
  raz::raz_coor vp;
  raz::traffic_coor radio;
  struct copy {
    const char* name;
    // A reference to the base type lets one loop drive both objects while each keeps its own
    // state.
    datum_shift& shift;
    // Jitter and time term (at most 0.2 m or 2 m on each axis), the Taylor
    // sine and the unit truncation; the seed and times are fixed, so the
    // bounds are not at the mercy of chance.
    long double tolerance_m;
  } copies[] = {{"vehicle position", vp, 0.3L}, {"traffic radio", radio, 2.0L}};
  for (const copy& c : copies) {
    c.shift.seed(0.25);
    for (int time : {0, 123456789}) {
      for (const point& p : kPoints) {
        unsigned x = 0, y = 0;
        ASSERT_EQ(c.shift.wgtochina_lb(1, units(p.lon), units(p.lat), 50, 0, time, &x, &y), datum_shift::kOk) << p.name;
        // The reference starts from the truncated units, not from p.lon and p.lat, so that the
        // rounding of the input does not count as an error of the shift.
        const long double in_lon = units(p.lon) / kU, in_lat = units(p.lat) / kU;
        const reference want = reference_shift(in_lon, in_lat, 50);
        EXPECT_LT(metres_apart(want.lon, want.lat, x / kU, y / kU), c.tolerance_m) << c.name << " " << p.name;
      }
    }
  }
}

TEST(DatumShift, CentralBeijingMovesFiveToSixHundredMetres) {
  raz::raz_coor vp;
  unsigned x = 0, y = 0;
  ASSERT_EQ(vp.wgtochina_lb(1, units(116.3975), units(39.9087), 50, 0, 0, &x, &y), datum_shift::kOk);
  // The straight distance combines both axes; the two comparisons at the end fix the direction,
  // which a distance cannot show.
  const long double moved = metres_apart(116.3975L, 39.9087L, x / kU, y / kU);
  EXPECT_GT(moved, 500);
  EXPECT_LT(moved, 600);
  // East and north, as the datum moves it there.
  EXPECT_GT(x, units(116.3975));
  EXPECT_GT(y, units(39.9087));
}

TEST(DatumShift, AreaBoundsAndHeightLimitHoldToTheUnit) {
  // Rounding up gives the first whole unit inside the western limit: 72.004 degrees is
  // 265,435,545.6 units, so 265,435,546 is in and one less is out. The upper limits round down for
  // the same reason.
  const unsigned lon_min = static_cast<unsigned>(std::ceil(72.004L * kU));
  const unsigned lon_max = static_cast<unsigned>(std::floor(137.8347L * kU));
  const unsigned lat_min = static_cast<unsigned>(std::ceil(0.8293L * kU));
  const unsigned lat_max = static_cast<unsigned>(std::floor(55.8271L * kU));
  const unsigned lon_mid = units(110), lat_mid = units(30);
  struct row {
    const char* what;
    unsigned x, y;
    int height;
    bool inside;
  } rows[] = {
      {"west edge", lon_min, lat_mid, 50, true},
      {"one unit west of it", lon_min - 1, lat_mid, 50, false},
      {"east edge", lon_max, lat_mid, 50, true},
      {"one unit east of it", lon_max + 1, lat_mid, 50, false},
      {"south edge", lon_mid, lat_min, 50, true},
      {"one unit south of it", lon_mid, lat_min - 1, 50, false},
      {"north edge", lon_mid, lat_max, 50, true},
      {"one unit north of it", lon_mid, lat_max + 1, 50, false},
      {"height at the limit", lon_mid, lat_mid, 5000, true},
      {"height above it", lon_mid, lat_mid, 5001, false},
      {"10 degrees east", units(10), lat_mid, 50, false},
      {"60 degrees north", lon_mid, units(60), 50, false},
      {"largest unit values", 0xFFFFFFFFu, 0xFFFFFFFFu, 50, false},
  };
  raz::raz_coor vp;
  for (const row& r : rows) {
    // Starting from 7 shows that a refused call really writes 0 to both outputs.
    unsigned x = 7, y = 7;
    const int result = vp.wgtochina_lb(1, r.x, r.y, r.height, 0, 0, &x, &y);
    if (r.inside) {
      EXPECT_EQ(result, datum_shift::kOk) << r.what;
      EXPECT_NE(x, r.x) << r.what;
    } else {
      EXPECT_EQ(result, datum_shift::kOutOfArea) << r.what;
      EXPECT_EQ(x, 0u) << r.what;
      EXPECT_EQ(y, 0u) << r.what;
    }
  }
}

TEST(DatumShift, InitialisationReturnsThePositionAndOtherModesAreRefused) {
  raz::raz_coor vp;
  unsigned x = 0, y = 0;
  // Mode 0 hands the position back unit for unit, without shift or jitter.
  EXPECT_EQ(vp.wgtochina_lb(0, units(116), units(40), 50, 0, 5000, &x, &y), datum_shift::kOk);
  EXPECT_EQ(x, units(116));
  EXPECT_EQ(y, units(40));
  EXPECT_EQ(vp.wgtochina_lb(7, units(116), units(40), 50, 0, 5000, &x, &y), datum_shift::kBadMode);
}

TEST(DatumShift, JitterRepeatsFromASeedAndStaysWithinEachCopysBound) {
  raz::raz_coor a, b;
  raz::traffic_coor radio;
  // Equal seeds put a and b at the same place in their sequences. They must stay equal while radio
  // draws in between, which would fail if the objects shared one state.
  a.seed(0.125);
  b.seed(0.125);
  radio.seed(0.125);
  const unsigned x0 = units(121.4737), y0 = units(31.2304);
  unsigned ax, ay, bx, by;
  long double min_lon = 1e9, max_lon = -1e9, rmin = 1e9, rmax = -1e9;
  bool moved = false;
  unsigned first_x = 0;
  for (int i = 0; i < 200; ++i) {
    a.wgtochina_lb(1, x0, y0, 50, 0, 777, &ax, &ay);
    b.wgtochina_lb(1, x0, y0, 50, 0, 777, &bx, &by);
    EXPECT_EQ(ax, bx);
    EXPECT_EQ(ay, by);
    // Later results are compared with the first one, so a single differing call is enough to show
    // that the jitter is active.
    if (i == 0) first_x = ax;
    moved = moved || ax != first_x;
    min_lon = std::min<long double>(min_lon, ax / kU);
    max_lon = std::max<long double>(max_lon, ax / kU);
    unsigned rx, ry;
    radio.wgtochina_lb(1, x0, y0, 50, 0, 777, &rx, &ry);
    rmin = std::min<long double>(rmin, rx / kU);
    rmax = std::max<long double>(rmax, rx / kU);
  }
  // Same position, same time: only the draws differ between calls.
  EXPECT_TRUE(moved);
  // About 95,200 m to a degree of longitude at this latitude, which makes the 0.2 m bound below
  // less than 8 units.
  const long double m_per_deg = 111320.0L * std::cos(31.2304L * kPi / 180);
  EXPECT_LT((max_lon - min_lon) * m_per_deg, 0.2L);
  EXPECT_LT((rmax - rmin) * m_per_deg, 1.5L);
  EXPECT_GT((rmax - rmin) * m_per_deg, 0.5L);  // unscaled jitter really spreads
}

TEST(DatumShift, GeneratorDrawsSpreadOverTheUnitInterval) {
  raz::raz_coor g;
  g.seed(0);
  std::vector<int> tenths(10, 0);
  double sum = 0;
  constexpr int kDraws = 20000;
  for (int i = 0; i < kDraws; ++i) {
    const double v = g.random_yj();
    ASSERT_GE(v, 0.0);
    ASSERT_LT(v, 1.0);
    // The index stays within 0 to 9 because the assertions above have already confined v to [0,
    // 1).
    ++tenths[static_cast<int>(v * 10)];
    sum += v;
  }
  EXPECT_NEAR(sum / kDraws, 0.5, 0.02);
  // An even spread puts 2000 draws in each tenth; half of that, 1000, is the least accepted.
  for (int n : tenths) EXPECT_GT(n, kDraws / 20);
  // A bad seed does not push the state out of range.
  g.seed(std::nan(""));
  // A comparison with NaN is false, so this also fails if the NaN seed reached the state.
  EXPECT_GE(g.random_yj(), 0.0);
}

TEST(DatumShift, TaylorSineStaysNearTheExactSine) {
  // The fixed seed gives the same angles on each run. They are radians, and 60 is more than nine
  // full turns, so reduction to one period is tested as well as the series.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> angle(-60, 60);
  for (int i = 0; i < 10000; ++i) {
    const double x = angle(rng);
    ASSERT_NEAR(datum_shift::yj_sin2(x), std::sin(x), 5e-4) << x;
  }
  EXPECT_NEAR(datum_shift::yj_sin2(kPi / 2), 1.0, 1e-6);
  // The sine must be odd: changing the sign of the angle changes just the sign of the result.
  EXPECT_DOUBLE_EQ(datum_shift::yj_sin2(-1.0), -datum_shift::yj_sin2(1.0));
}

}  // namespace
