// The track readers and writers, and the track maker.

#include <gtest/gtest.h>

#include <cmath>

#include "tools/track/track.hpp"
#include "tests/support/raz/route/route_builder.hpp"

namespace {

using namespace raz_test;
using namespace vexa_track;

RouteDecl lRoute() {
  return RouteDecl{}
      .from(116.30, 39.90)
      .segment(SegmentDecl{}.link(LinkDecl{}.east(1000)))
      .segment(SegmentDecl{}.link(LinkDecl{}.north(1000)));
}

TEST(TrackMaker, DrivesTheShapeOneFixASecond) {
  const auto t = TrackMaker(route_shape(lRoute())).speed(36).make();
  ASSERT_GE(t.size(), 200u);
  ASSERT_LE(t.size(), 201u);
  EXPECT_EQ(t[1].time - t[0].time, 1);
  EXPECT_NEAR(t[50].course, 90, 0.5);
  EXPECT_NEAR(t[150].course, 0, 0.5);
  EXPECT_NEAR(t[0].lon, 116.30, 1e-6);
  EXPECT_NEAR(t[0].lat, 39.90, 1e-6);
}

TEST(TrackMaker, SeedGivesTheSameNoiseAndGapsDoNotMoveIt) {
  const auto shape = route_shape(lRoute());
  const auto a = TrackMaker(shape).noise(3).seed(9).make();
  const auto b = TrackMaker(shape).noise(3).seed(9).drop_out(300, 5).tunnel(1200, 1500).make();
  const auto c = TrackMaker(shape).noise(3).seed(10).make();
  EXPECT_NE(a[20].lat, c[20].lat);
  ASSERT_EQ(b.size(), a.size() - 5 - 31);
  for (const TrackFix& f : b) {
    EXPECT_FALSE(f.time - a[0].time >= 30 && f.time - a[0].time < 35);  // the drop-out
    EXPECT_FALSE(f.along_m >= 1200 && f.along_m <= 1500);              // the tunnel
    EXPECT_EQ(f.lat, a[f.time - a[0].time].lat);
  }
}

TEST(TrackMaker, WrongTurnLeavesTheShape) {
  const auto t = TrackMaker(route_shape(lRoute())).wrong_turn(1000, 0, 20).make();
  ASSERT_EQ(t.size(), 121u);
  EXPECT_FALSE(t[100].off_route);
  EXPECT_TRUE(t[101].off_route);
  EXPECT_NEAR(t.back().course, 90, 0.5);          // straight on, not north
  EXPECT_NEAR(t.back().lat, 39.90, 1e-6);
}

TEST(TrackFiles, GpxAndNmeaRoundTrip) {
  const auto t = TrackMaker(route_shape(lRoute())).noise(2).seed(4).make();
  const auto gpx = read_gpx(write_gpx(t));
  const auto nmea = read_nmea(write_nmea(t));
  ASSERT_EQ(gpx.size(), t.size());
  ASSERT_EQ(nmea.size(), t.size());
  for (size_t i = 0; i < t.size(); i += 17) {
    EXPECT_NEAR(gpx[i].lat, t[i].lat, 1e-7);
    EXPECT_NEAR(gpx[i].lon, t[i].lon, 1e-7);
    EXPECT_EQ(gpx[i].time, t[i].time);
    EXPECT_NEAR(gpx[i].speed_kmh, 36, 0.05);
    EXPECT_NEAR(gpx[i].course, t[i].course, 0.06);
    EXPECT_NEAR(nmea[i].lat, t[i].lat, 2e-6);
    EXPECT_NEAR(nmea[i].lon, t[i].lon, 2e-6);
    EXPECT_EQ(nmea[i].time, t[i].time);
    EXPECT_NEAR(nmea[i].speed_kmh, 36, 0.05);
    EXPECT_NEAR(nmea[i].accuracy_m, 5, 0.01);
  }
}

TEST(TrackFiles, NmeaReaderSkipsWhatItCannotTrust) {
  const std::string text =
      "$GPGGA,120000.00,3954.0000,N,11618.0000,E,1,08,1.0,50.0,M,0.0,M,,*5D\r\n"  // no date yet
      "$GPRMC,120001.00,A,3954.0000,N,11618.0000,E,10.0,90.0,010524,,,A*61\r\n"  // wrong checksum
      "$GPRMC,120002.00,V,3954.0000,N,11618.0000,E,10.0,90.0,010524,,,A\r\n"     // void
      "$GPRMC,120003.00,A,3330.0000,S,07030.0000,W,0.0,,010524,,,A\r\n"          // no checksum, south-west
      "$GPRMC,1200,A,\r\n"
      "garbage\r\n$\r\n";
  const auto t = read_nmea(text);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_NEAR(t[0].lat, -33.5, 1e-9);
  EXPECT_NEAR(t[0].lon, -70.5, 1e-9);
  EXPECT_EQ(t[0].course, -1);
  EXPECT_EQ(t[0].speed_kmh, 0);
  EXPECT_EQ(t[0].time, 1714564803);  // 2024-05-01 12:00:03 UTC
}

TEST(TrackFiles, GpxReaderTakesPrefixedAndSelfClosingPoints) {
  const std::string text =
      "<gpx:gpx><gpx:trk><gpx:trkseg>"
      "<gpx:trkpt lon='116.3' lat='39.9'/>"
      "<trkpt lat=\"40.0\" lon=\"116.4\"><ele>3</ele><time>2024-05-01T12:00:03.5Z</time></trkpt>"
      "<trkpt lat=\"95\" lon=\"116.4\"></trkpt>"
      "<trkpt lat=\"40.0\"></trkpt>"
      "<trkpt lat=\"40.0\" lon=\"116.4\"><time>yesterday</time></trkpt>"
      "<trkpt lat=\"40";
  const auto t = read_gpx(text);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_NEAR(t[0].lon, 116.3, 1e-9);
  EXPECT_EQ(t[1].time, 1714564803);
  EXPECT_EQ(t[1].speed_kmh, -1);
}

}  // namespace
