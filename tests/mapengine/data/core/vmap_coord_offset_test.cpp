/*
 * Checks that the coordinate offset passes positions outside its region through unchanged and
 * moves two cities inside it by roughly known distances, measured with a local metre helper.
 */
#include "mapengine/data/core/vmap_coord_offset.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

double MetresBetween(double lon1, double lat1, double lon2, double lat2) {
  constexpr double r = 6371000.0, d = 3.14159265358979323846 / 180;
  // Flat approximation: longitude is shrunk by the cosine of the mean latitude, which is accurate
  // enough for shifts of some hundred metres.
  const double x = (lon2 - lon1) * d * std::cos((lat1 + lat2) / 2 * d), y = (lat2 - lat1) * d;
  return r * std::hypot(x, y);
}

TEST(VmapCoordOffset, OutsideTheRegionPositionsPassUnchanged) {
  const struct {
    double lon, lat;
  } outside[] = {{10, 50}, {116, 2.9}, {116, -30}, {100, 54.1}, {135.2, 40}, {72.4, 30}, {NAN, 30}};
  for (const auto& p : outside) {
    double lon = 0, lat = 0;
    vmap_coord_offsetLonLat(&lon, &lat, p.lon, p.lat);
    // NaN is unequal to itself, so EXPECT_EQ would fail even on a value passed through unchanged.
    if (std::isnan(p.lon)) {
      EXPECT_TRUE(std::isnan(lon));
    } else {
      EXPECT_EQ(lon, p.lon) << p.lon << "," << p.lat;
    }
    EXPECT_EQ(lat, p.lat) << p.lon << "," << p.lat;
  }
  // Truncation toward zero: just below the edges still falls into the first row and column.
  EXPECT_TRUE(vmap_coord_inOffsetRegion(72.8, 3.2));
  // The northern edge is exclusive: 54.0 itself is already outside.
  EXPECT_FALSE(vmap_coord_inOffsetRegion(100, 54.0));
}

TEST(VmapCoordOffset, CitiesMoveByTheKnownDistances) {
  const struct {
    const char* city;
    double lon, lat, metres;
  } cities[] = {{"Beijing", 116.397, 39.909, 550}, {"Shanghai", 121.473, 31.230, 480}};
  for (const auto& c : cities) {
    double lon = 0, lat = 0;
    vmap_coord_offsetLonLat(&lon, &lat, c.lon, c.lat);
    EXPECT_NEAR(MetresBetween(c.lon, c.lat, lon, lat), c.metres, 60) << c.city;
    EXPECT_GT(lon, c.lon) << c.city;  // the datum lies east of WGS-84 there
  }
  vmap_coord_offsetLonLat(nullptr, nullptr, 116, 39);  // no outputs: nothing written, no crash
}

}  // namespace
