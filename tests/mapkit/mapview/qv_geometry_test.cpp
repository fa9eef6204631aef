/*
 * Checks the map geometry functions: the projection between coordinates and a square plane of map
 * points, metre scales, regions and rects, hit tests, tile ranges and coordinate conversion. The
 * plane's y grows southward from 0 at the north edge, and the expected numbers below rest on that.
 * Where possible a result is fed back through its inverse or set against the engine's own
 * projection, with a tolerance that fits the arithmetic; elsewhere exact values pin down edges,
 * fallbacks and refused input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "mapengine/render/camera/vx_projection.hpp"
#include "mapkit/mapview/qv_geometry.hpp"

namespace {

// The world's side is 2^28 map points, which is 256 pixels times 2^20. A tile at level 15 is
// therefore 2^28 / 2^15 = 8192 map points wide, the figure the tile test uses.
constexpr double kGeometryWorld = 268435456.0;
constexpr double kGeometryNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kGeometryInf = std::numeric_limits<double>::infinity();

// Collects log lines while it lives. The sink holds this object's address, so the object must stay
// where it is; the destructor takes the sink down before the vector is destroyed.
struct GeometryLogCapture {
  GeometryLogCapture() {
    QVSetLogSink([this](const char* t) { lines.emplace_back(t); });
  }
  ~GeometryLogCapture() { QVSetLogSink(nullptr); }
  std::vector<std::string> lines;
};

TEST(QVGeometry, FixedPointsOfTheForwardProjection) {
  QVMapPoint p = QVMapPointForCoordinate({0, 0});
  EXPECT_DOUBLE_EQ(p.x, kGeometryWorld / 2);
  EXPECT_NEAR(p.y, kGeometryWorld / 2, 1e-6);
  // Mercator runs to infinity at the poles, so the result has to be cut to the world's edge,
  // exactly 0 here and exactly the world's side at -90.
  EXPECT_EQ(QVMapPointForCoordinate({90, 0}).y, 0);
  // Latitude past 90 wraps by 180 rather than being clamped: 95 - 180 = -85.
  EXPECT_EQ(QVMapPointForCoordinate({95, 0}).y, QVMapPointForCoordinate({-85, 0}).y);
  EXPECT_EQ(QVMapPointForCoordinate({-90, 0}).y, kGeometryWorld);
  EXPECT_EQ(QVMapPointForCoordinate({0, 180}).x, kGeometryWorld);
  EXPECT_EQ(QVMapPointForCoordinate({0, -180}).x, 0);
  // Wrapping: longitude 190 is -170, latitude 100 is -80.
  EXPECT_DOUBLE_EQ(QVMapPointForCoordinate({10, 190}).x, QVMapPointForCoordinate({10, -170}).x);
  EXPECT_DOUBLE_EQ(QVMapPointForCoordinate({100, 10}).y, QVMapPointForCoordinate({-80, 10}).y);
  // 100 - 180 = -80 and 540 - 360 = 180. The longitude stays at +180 and does not flip to -180.
  const CLLocationCoordinate2D n = QVProjection::projection().normalizeCoordinate({100, 540});
  EXPECT_DOUBLE_EQ(n.latitude, -80);
  EXPECT_DOUBLE_EQ(n.longitude, 180);
}

TEST(QVGeometry, InverseProjectionTakesPointsOutsideAtTheEdge) {
  // The point is x -5, y -100, off the north-west corner, so it must give the answer of the corner
  // itself.
  const CLLocationCoordinate2D c = QVCoordinateForMapPoint({-5, -100});
  const CLLocationCoordinate2D e = QVCoordinateForMapPoint({0, 0});
  EXPECT_DOUBLE_EQ(c.latitude, e.latitude);
  EXPECT_NEAR(c.longitude, -180, 1e-5);  // H is 20037508 m, a little short of pi R
  EXPECT_NEAR(e.latitude, 85.0511287798, 1e-6);
  EXPECT_DOUBLE_EQ(QVCoordinateForMapPoint({kGeometryWorld * 3, kGeometryWorld * 2}).longitude,
                   QVCoordinateForMapPoint({kGeometryWorld, kGeometryWorld}).longitude);
}

TEST(QVGeometry, RoundTripsAgreeWithTheEngineProjection) {
  // The fixed seed repeats the same sequence in each run. Latitudes stop at 85, just inside the
  // world's edge at about 85.05, because a latitude cut to the edge could not be recovered by the
  // inverse.
  std::mt19937_64 rng(55);
  std::uniform_real_distribution<double> lat(-85, 85), lon(-180, 180);
  double worst = 0;
  for (int i = 0; i < 20000; ++i) {
    const CLLocationCoordinate2D c{lat(rng), lon(rng)};
    const QVMapPoint p = QVMapPointForCoordinate(c);
    const CLLocationCoordinate2D back = QVCoordinateForMapPoint(p);
    worst = std::max({worst, std::fabs(back.latitude - c.latitude), std::fabs(back.longitude - c.longitude)});
    // The engine's level-20 pixels of the same coordinate (the engine's own
    // sphere constants carry the 0.34 m that H = 20037508 m leaves out, 2.3 map points, and round
    // in x; in y the engine truncates to whole metres, 6.7 map points, and
    // takes pi as 3.1415926).
    int ex = 0, ey = 0;
    vx_projection_lonlat2geo(&ex, &ey, c.longitude, c.latitude);
    ASSERT_NEAR(p.x, ex, 3.0) << c.latitude << "," << c.longitude;
    // The allowance in y grows with the distance from the equator: 8 map points there, and about
    // 134 more near latitude 85, where the point lies some 134 million map points away.
    ASSERT_NEAR(p.y, ey, 8 + 1e-6 * std::fabs(p.y - kGeometryWorld / 2)) << c.latitude << "," << c.longitude;
  }
  // In degrees; 1e-9 of a degree of latitude is about a tenth of a millimetre on the ground.
  EXPECT_LT(worst, 1e-9);
}

TEST(QVGeometry, NonFiniteInputStaysInTheWorld) {
  // 1e300 is finite, so a test for NaN and infinity alone would let it through. The range checks
  // below are false for NaN, so they also fail on a NaN result.
  for (double v : {kGeometryNaN, kGeometryInf, -kGeometryInf, 1e300, -1e300}) {
    const QVMapPoint p = QVMapPointForCoordinate({v, v});
    EXPECT_TRUE(p.x >= 0 && p.x <= kGeometryWorld && p.y >= 0 && p.y <= kGeometryWorld) << v;
    const CLLocationCoordinate2D c = QVCoordinateForMapPoint({v, v});
    EXPECT_TRUE(CLLocationCoordinate2DIsValid(c)) << v;
    const CLLocationCoordinate2D n = QVProjection::projection().normalizeCoordinate({v, v});
    EXPECT_TRUE(CLLocationCoordinate2DIsValid(n)) << v;
  }
  // An unusable latitude gives a scale of 0, and its reciprocal is infinity. Callers that divide
  // by the scale or multiply by the reciprocal must expect these values.
  EXPECT_EQ(QVMetersPerMapPointAtLatitude(kGeometryNaN), 0);
  EXPECT_EQ(QVMapPointsPerMeterAtLatitude(kGeometryNaN), kGeometryInf);
  // A distance that is not finite becomes a span of 0 on its own axis, so the region shrinks to
  // its centre.
  const QVCoordinateRegion r = QVCoordinateRegionMakeWithDistance({30, 100}, kGeometryNaN, kGeometryInf);
  EXPECT_EQ(r.span.latitudeDelta, 0);
  EXPECT_EQ(r.span.longitudeDelta, 0);
  EXPECT_EQ(QVMapRectForCoordinateRegion({{kGeometryNaN, 0}, {1, 1}}), QVMapRectZero);
  EXPECT_EQ(QVMapRectForCoordinateRegion({{0, 0}, {kGeometryInf, 1}}), QVMapRectZero);
}

TEST(QVGeometry, MetresPerMapPoint) {
  // Twice H, 40075016 m, spread over 2^28 map points.
  EXPECT_DOUBLE_EQ(QVMetersPerMapPointAtLatitude(0), 0.14929106831550598);
  // The scale shrinks with the cosine of the latitude, and cos 60 is one half.
  EXPECT_NEAR(QVMetersPerMapPointAtLatitude(60), 0.14929106831550598 / 2, 1e-12);
  EXPECT_EQ(QVMetersPerMapPointAtLatitude(91), 0);
  EXPECT_EQ(QVMapPointsPerMeterAtLatitude(91), kGeometryInf);
  EXPECT_DOUBLE_EQ(QVMapPointsPerMeterAtLatitude(0), 1 / 0.14929106831550598);
  // Metres between map points: the mean latitude's scale times the length.
  const QVMapPoint a{kGeometryWorld / 2, kGeometryWorld / 2}, b{kGeometryWorld / 2 + 3000, kGeometryWorld / 2 + 4000};
  const double lat = (QVCoordinateForMapPoint(a).latitude + QVCoordinateForMapPoint(b).latitude) / 2;
  EXPECT_DOUBLE_EQ(QVMetersBetweenMapPoints(a, b), QVMetersPerMapPointAtLatitude(lat) * 5000);
}

TEST(QVGeometry, AreasOfBands) {
  // The first coordinate gives the east side and the second the west. Swapping the latitudes
  // changes nothing, but swapping the longitudes selects the rest of the band, here 350 of 360
  // degrees instead of 10. The two parts must add up to the whole band between the equator and
  // latitude 10.
  const double a = QVAreaBetweenCoordinates({10, 20}, {0, 10});
  EXPECT_DOUBLE_EQ(a, QVAreaBetweenCoordinates({0, 20}, {10, 10}));
  const double rest = QVAreaBetweenCoordinates({10, 10}, {0, 20});
  const double band = std::sin(10 * M_PI / 180) * 255603946697905.53;
  EXPECT_NEAR(a + rest, band, band * 1e-12);
  EXPECT_NEAR(a, band / 36, band * 1e-12);
}

TEST(QVGeometry, RegionsAndRects) {
  const CLLocationCoordinate2D c{39.9, 116.4};
  // Around latitude 39.9 these distances come to roughly 0.023 degrees of longitude and 0.009 of
  // latitude.
  const QVCoordinateRegion r = QVCoordinateRegionMakeWithDistance(c, 2000, 1000);
  EXPECT_EQ(r.center.latitude, c.latitude);
  EXPECT_GT(r.span.longitudeDelta, r.span.latitudeDelta);  // the first distance runs east-west
  const QVMapRect m = QVMapRectForCoordinateRegion(r);
  const double perM = QVMapPointsPerMeterAtLatitude(c.latitude);
  // The expected sizes use the scale at the centre, while the true scale changes with latitude
  // across the region, hence relative tolerances.
  EXPECT_NEAR(m.size.width, 2000 * perM, 2000 * perM * 1e-3);
  EXPECT_NEAR(m.size.height, 1000 * perM, 1000 * perM * 2e-3);
  const QVCoordinateRegion back = QVCoordinateRegionForMapRect(m);
  // Longitude is linear in x, so it comes back almost exactly. Latitude is not linear in y, so the
  // rect's middle lies slightly off the region's centre, and the tolerance is looser.
  EXPECT_NEAR(back.center.latitude, c.latitude, 1e-6);
  EXPECT_NEAR(back.center.longitude, c.longitude, 1e-9);
  EXPECT_NEAR(back.span.longitudeDelta, r.span.longitudeDelta, 1e-9);
  // The span reaches from latitude 87 to 91, past the pole, and the whole region is refused
  // instead of being cut.
  EXPECT_EQ(QVMapRectForCoordinateRegion({{89, 0}, {4, 1}}), QVMapRectZero);

  // The inset applies to both sides of an axis: the width is 100 - 2 * 5 = 90 and the height 50 -
  // 2 * 10 = 30.
  EXPECT_EQ(QVMapRectInset(QVMapRectMake(10, 20, 100, 50), 5, 10), QVMapRectMake(15, 30, 90, 30));
  EXPECT_TRUE(QVMapSizeContainsSize({10, 10}, {10, 5}));
  EXPECT_FALSE(QVMapSizeContainsSize({10, 10}, {11, 5}));
}

TEST(QVGeometry, UnionOfNullAndEmptyRects) {
  const QVMapRect r = QVMapRectMake(10, 10, 5, 5);
  EXPECT_EQ(QVMapRectUnion(QVMapRectNull, r), r);
  EXPECT_EQ(QVMapRectUnion(r, QVMapRectNull), r);
  // With nothing on either side the answer is the zero rect, not the null rect.
  EXPECT_EQ(QVMapRectUnion(QVMapRectNull, QVMapRectMake(1, 1, 0, 0)), QVMapRectZero);
  // One side of zero length does not make a rect empty. This one still stretches the union to the
  // origin, from 0 to 15 on both axes.
  const QVMapRect thin = QVMapRectMake(0, 0, 0, 4);
  EXPECT_FALSE(QVMapRectIsNullOrEmpty(thin));
  EXPECT_EQ(QVMapRectUnion(thin, r), QVMapRectMake(0, 0, 15, 15));
  EXPECT_TRUE(QVMapRectIsNullOrEmpty(QVMapRectMake(kGeometryNaN, 0, 3, 3)));
}

TEST(QVGeometry, ContainmentFollowsThePlatformRules) {
  const QVMapRect r = QVMapRectMake(0, 0, 10, 10);
  // Rects are half open: the lower edge belongs to the rect, the upper one does not. Rects that
  // merely share an edge do not intersect.
  EXPECT_TRUE(QVMapRectContainsPoint(r, {0, 0}));
  EXPECT_FALSE(QVMapRectContainsPoint(r, {10, 5}));
  EXPECT_TRUE(QVMapRectIntersectsRect(r, QVMapRectMake(5, 5, 10, 10)));
  EXPECT_FALSE(QVMapRectIntersectsRect(r, QVMapRectMake(10, 0, 10, 10)));
  EXPECT_TRUE(QVMapRectContainsRect(r, QVMapRectMake(2, 2, 3, 3)));
  EXPECT_FALSE(QVMapRectContainsRect(r, QVMapRectMake(2, 2, 30, 3)));
}

TEST(QVGeometry, CirclesAndPolygons) {
  const QVMapPoint c{kGeometryWorld / 2, kGeometryWorld / 2};
  const QVMapPoint p{c.x + 1000, c.y};
  const double d = QVMetersBetweenMapPoints(p, c);
  EXPECT_FALSE(QVCircleContainsPoint(p, c, d));  // on the circle is outside
  EXPECT_TRUE(QVCircleContainsPoint(p, c, d + 0.01));
  // 0.001 degrees on both axes is about 157 m along the diagonal, inside 200 m; 0.01 degrees is
  // ten times that.
  EXPECT_TRUE(QVCircleContainsCoordinate({0.001, 0.001}, {0, 0}, 200));
  EXPECT_FALSE(QVCircleContainsCoordinate({0.01, 0.01}, {0, 0}, 200));

  // Installed just before the refused calls, so the count below covers the three of them: too few
  // points, then a null array in either form.
  GeometryLogCapture log;
  const QVMapPoint two[] = {{0, 0}, {1, 1}};
  EXPECT_FALSE(QVPolygonContainsPoint(two, 2, {0.5, 0.5}));
  EXPECT_FALSE(QVPolygonContainsPoint(nullptr, 5, {0.5, 0.5}));
  EXPECT_FALSE(QVPolygonContainsCoordinate(nullptr, 3, {0, 0}));
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_EQ(log.lines[0], "Invalid arguments for the QVPolygonContainsPoint!");
  EXPECT_EQ(log.lines[2], "Invalid arguments for the QVPolygonContainsCoordinate!");

  // A five-pointed star drawn in one stroke: its centre is wound twice and
  // lies inside under the non-zero rule; a point outside is out.
  std::vector<QVMapPoint> star;
  // Steps of 144 degrees visit every second corner of a pentagon, starting at (100, 50) and going
  // on to about (129.4, 140.5). An even-odd rule would put the centre outside.
  for (int i = 0; i < 5; ++i) {
    const double a = (i * 144 - 90) * M_PI / 180;
    star.push_back({100 + 50 * std::cos(a), 100 + 50 * std::sin(a)});
  }
  EXPECT_TRUE(QVPolygonContainsPoint(star.data(), 5, {100, 100}));
  EXPECT_FALSE(QVPolygonContainsPoint(star.data(), 5, {10, 10}));
  EXPECT_FALSE(QVPolygonContainsPoint(star.data(), 5, {kGeometryNaN, 100}));
  const CLLocationCoordinate2D square[] = {{1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
  EXPECT_TRUE(QVPolygonContainsCoordinate(square, 4, {0, 0}));
  EXPECT_FALSE(QVPolygonContainsCoordinate(square, 4, {2, 0}));
}

TEST(QVGeometry, NearestPointOfASegment) {
  // Ends this close count as one point and the first is returned. Projecting normally would divide
  // by a squared length of about 1e-14 and run to the second end.
  EXPECT_EQ(QVGetNearestMapPointFromLine({1, 1}, {1 + 1e-7, 1}, {5, 5}), (QVMapPoint{1, 1}));
  // The foot of the perpendicular at x = 15 lies past the segment, so it is held at the end; x =
  // -5 is held at the start in the same way.
  EXPECT_EQ(QVGetNearestMapPointFromLine({0, 0}, {10, 0}, {15, 3}), (QVMapPoint{10, 0}));
  EXPECT_EQ(QVGetNearestMapPointFromLine({0, 0}, {10, 0}, {-5, 3}), (QVMapPoint{0, 0}));
  EXPECT_EQ(QVGetNearestMapPointFromLine({0, 0}, {10, 0}, {4, 3}), (QVMapPoint{4, 0}));
}

TEST(QVGeometry, TilesForBounds) {
  std::vector<int> got;
  const auto record = [&](int a, int b, int c, int d, int e, int f) { got = {a, b, c, d, e, f}; };
  // Latitude 100 is invalid, and the callback still runs, with -1 for both offsets and zeros for
  // the tile range.
  QVGetTileProjectionFromBounds(15, record, {{100, 0}, {0, 0}});
  EXPECT_EQ(got, (std::vector<int>{-1, -1, 0, 0, 0, 0}));
  // The bounds are valid here, so the empty function has to be tested before the call; calling it
  // would throw std::bad_function_call.
  QVGetTileProjectionFromBounds(15, {}, {{1, 1}, {0, 0}});  // no block: nothing
  // The San Francisco tiles: z15 columns 5238.., rows 12666...
  const CLLocationCoordinate2D ne = QVCoordinateForMapPoint({5240.0 * 8192 - 1, 12665.0 * 8192 + 1});
  const CLLocationCoordinate2D sw = QVCoordinateForMapPoint({5238.0 * 8192 + 100, 12667.0 * 8192 + 5});
  QVGetTileProjectionFromBounds(15, record, {ne, sw});
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[2], 5238);  // tx0
  EXPECT_EQ(got[3], 5239);  // tx1
  EXPECT_EQ(got[4], 12665);  // ty0
  EXPECT_EQ(got[5], 12667);  // ty1
  // The offset of the north-west corner within its tile, in pixels of 32 map points (8192 / 256):
  // 100 / 32 is about 3 across, and 1 / 32 rounds to 0 down.
  EXPECT_NEAR(got[0], 100 / 32, 1);
  EXPECT_NEAR(got[1], 0, 1);
}

TEST(QVGeometry, CoordinateConversions) {
  const CLLocationCoordinate2D in{39.9, 116.4};
  // These types, the unknown 100 among them, hand the input back bit for bit.
  for (unsigned t : {2u, 3u, 4u, 5u, 7u, 100u}) {
    const CLLocationCoordinate2D out = QVCoordinateConvert(in, t);
    EXPECT_EQ(out.latitude, in.latitude);
    EXPECT_EQ(out.longitude, in.longitude);
  }
  // Type 0 inverts F: F of the answer is close to the input.
  const CLLocationCoordinate2D g = QVCoordinateConvert(in, 0);
  const double c = 52.35987755982988;
  // The forward step in polar form: radius and angle of the answer, a small periodic term added to
  // both, then a fixed shift of 0.006 in latitude and 0.0065 in longitude.
  const double z = std::sqrt(g.longitude * g.longitude + g.latitude * g.latitude) + 0.00002 * std::sin(g.latitude * c);
  const double th = std::atan2(g.latitude, g.longitude) + 0.000003 * std::cos(g.longitude * c);
  EXPECT_NEAR(z * std::sin(th) + 0.006, in.latitude, 1e-7);
  EXPECT_NEAR(z * std::cos(th) + 0.0065, in.longitude, 1e-7);
  // Type 6 is the datum offset: inside China it moves a few hundred metres.
  const CLLocationCoordinate2D s = QVCoordinateConvert(in, 6);
  EXPECT_GT(std::fabs(s.latitude - in.latitude) + std::fabs(s.longitude - in.longitude), 1e-4);
  EXPECT_LT(std::fabs(s.latitude - in.latitude) + std::fabs(s.longitude - in.longitude), 0.02);
  // Type 1 lands near the input too; invalid input comes back unchanged.
  const CLLocationCoordinate2D one = QVCoordinateConvert(in, 1);
  EXPECT_NEAR(one.latitude, in.latitude, 0.05);
  EXPECT_NEAR(one.longitude, in.longitude, 0.05);
  // The types that do change coordinates are tried here. NaN compares unequal to itself, so the
  // latitude needs isnan.
  for (unsigned t : {0u, 1u, 6u}) {
    const CLLocationCoordinate2D bad = QVCoordinateConvert({kGeometryNaN, 500}, t);
    EXPECT_TRUE(std::isnan(bad.latitude));
    EXPECT_EQ(bad.longitude, 500);
  }
}

TEST(QVGeometry, CommonToolBounds) {
  // Two points are too few here and three are enough, while mapRectForMapPoints refuses one and
  // accepts two.
  EXPECT_THROW(CommonTool::minRectForPoints({{0, 0}, {1, 1}}), std::invalid_argument);
  try {
    CommonTool::mapRectForMapPoints({{1, 1}});
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "+[CommonTool mapRectForMapPoints:]:argument count invalid");
  }
  const platform::ui::rect r = CommonTool::minRectForPoints({{5, 5}, {1, 9}, {7, 2}});
  // From the smallest x and y, 1 and 2, to the largest, 7 and 9: 6 wide and 7 high.
  EXPECT_EQ(r, platform::ui::rect(1, 2, 6, 7));
  EXPECT_EQ(CommonTool::mapRectForMapPoints({{5, 5}, {1, 9}}), QVMapRectMake(1, 5, 4, 4));
  EXPECT_NEAR(CommonTool::calculateVectorAngle({1, 0}, {0, 2}), 90, 1e-12);
  // A zero vector has no direction, so it is refused rather than given an angle.
  EXPECT_THROW(CommonTool::calculateVectorAngle({0, 0}, {0, 2}), std::invalid_argument);
}

}  // namespace
