// The track readers and writers, and the track maker.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "raz/baselib/tool_kit.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/raz/route/route_builder.hpp"
#include "tools/track/track.hpp"

// These tests check that tracks of GPS fixes keep their values when written as GPX or NMEA and
// read back, and that the readers drop bad records without losing good ones. Most tracks start
// from one L-shaped route, which the track maker drives at a set speed, giving one fix a second.
// The expected counts and indices follow from that speed and the lengths of the legs. Hand-written
// texts cover input the writers do not produce, such as wrong checksums, missing fields and odd
// time formats. The last test sends both formats through gpsbabel, so that a mistake shared by our
// reader and writer cannot hide.
extern char** environ;

namespace {

using namespace raz_test;
using namespace vexa_track;

// The corner lies at 1000 m and the end at 2000 m. At 36 km/h, which is 10 m/s, fix 100 is at the
// corner and fix 200 at the end; the indices in the tests below rest on this.
RouteDecl lRoute() {
  return RouteDecl{}
      .from(116.30, 39.90)
      .segment(SegmentDecl{}.link(LinkDecl{}.east(1000)))
      .segment(SegmentDecl{}.link(LinkDecl{}.north(1000)));
}

TEST(TrackMaker, DrivesTheShapeOneFixASecond) {
  const auto t = TrackMaker(route_shape(lRoute())).speed(36).make();
  // 2000 m at 10 m/s takes 200 s. That gives 201 fixes with both ends, or 200 if rounding leaves
  // out the last one.
  ASSERT_GE(t.size(), 200u);
  ASSERT_LE(t.size(), 201u);
  EXPECT_EQ(t[1].time - t[0].time, 1);
  // Fix 50 is 500 m along, on the east leg, and fix 150 is 1500 m along, on the north leg. Both
  // are far from the corner, so the course is that of the leg alone.
  EXPECT_NEAR(t[50].course, 90, 0.5);
  EXPECT_NEAR(t[150].course, 0, 0.5);
  EXPECT_NEAR(t[0].lon, 116.30, 1e-6);
  EXPECT_NEAR(t[0].lat, 39.90, 1e-6);
}

// A fix left out by a gap must still use up its share of the random numbers. Otherwise each fix
// after the gap would get different noise, and tracks with and without gaps could not be compared.
TEST(TrackMaker, SeedGivesTheSameNoiseAndGapsDoNotMoveIt) {
  const auto shape = route_shape(lRoute());
  const auto a = TrackMaker(shape).noise(3).seed(9).make();
  const auto b = TrackMaker(shape).noise(3).seed(9).drop_out(300, 5).tunnel(1200, 1500).make();
  const auto c = TrackMaker(shape).noise(3).seed(10).make();
  EXPECT_NE(a[20].lat, c[20].lat);
  // The drop-out takes 5 fixes. The tunnel from 1200 m to 1500 m takes the fixes of seconds 120 to
  // 150, which is 31 because both ends count.
  ASSERT_EQ(b.size(), a.size() - 5 - 31);
  for (const TrackFix& f : b) {
    EXPECT_FALSE(f.time - a[0].time >= 30 && f.time - a[0].time < 35);  // the drop-out
    EXPECT_FALSE(f.along_m >= 1200 && f.along_m <= 1500);              // the tunnel
    // The full track has one fix a second without gaps, so the seconds since its start are also
    // the index of the matching fix.
    EXPECT_EQ(f.lat, a[f.time - a[0].time].lat);
  }
}

TEST(TrackMaker, WrongTurnLeavesTheShape) {
  const auto t = TrackMaker(route_shape(lRoute())).wrong_turn(1000, 0, 20).make();
  // Fixes 0 to 100 reach the corner at 1000 m and 20 more follow off the route. The track ends
  // there and does not return to the shape.
  ASSERT_EQ(t.size(), 121u);
  EXPECT_FALSE(t[100].off_route);
  EXPECT_TRUE(t[101].off_route);
  EXPECT_NEAR(t.back().course, 90, 0.5);          // straight on, not north
  EXPECT_NEAR(t.back().lat, 39.90, 1e-6);
}

// The tolerances differ because GPX holds decimal degrees while NMEA holds degrees and minutes,
// which are rounded separately. Only the NMEA side checks the accuracy, which travels as HDOP.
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

// Only the fourth sentence gives a fix. A missing checksum is accepted but a wrong one is not, and
// the last two lines check that cut-off input ends quietly.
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
  // NMEA packs degrees and minutes together: 3330.0000 is 33 degrees 30 minutes, so 33.5, and S
  // makes it negative. In the same way 07030.0000 W becomes -70.5.
  EXPECT_NEAR(t[0].lat, -33.5, 1e-9);
  EXPECT_NEAR(t[0].lon, -70.5, 1e-9);
  // The course field is empty, so the course is unknown and reads as -1. The speed field holds
  // 0.0, a real value that must stay apart from unknown.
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
  // The point without a time and the one with a time are kept. Latitude 95, the missing longitude,
  // the unreadable time and the cut-off tag each cost only their own point.
  ASSERT_EQ(t.size(), 2u);
  EXPECT_NEAR(t[0].lon, 116.3, 1e-9);
  // The half second is cut off, not rounded up.
  EXPECT_EQ(t[1].time, 1714564803);
  EXPECT_EQ(t[1].speed_kmh, -1);
}

// An NMEA sentence with its checksum.
std::string Sentence(const std::string& body) {
  // The checksum is the XOR of the bytes between the dollar sign and the asterisk, neither
  // included, written as two hex digits.
  unsigned sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum & 0xFF);
  return "$" + body + tail;
}

// 2024-05-01 23:58:30 UTC: tracks that run across midnight.
constexpr int64_t kBeforeMidnight = 1714607910;

// GGA carries a time of day but no date, so the reader has to take the day from an RMC. Around
// midnight the day of the previous RMC is the wrong one, which would put a fix almost 24 hours
// back.
TEST(TrackFiles, TrackAcrossMidnightReadsBackWithItsOwnFixCount) {
  const auto t = TrackMaker(route_shape(lRoute())).start_time(kBeforeMidnight).accuracy(7.5).seed(2).noise(1).make();
  // The track starts 90 s before midnight, so more than 150 fixes make sure that both days are
  // well covered.
  ASSERT_GT(t.size(), 150u);
  // Starts at -1 so that a reader that never sets the count fails the check for 0.
  int refused = -1;
  const auto nmea = read_nmea(write_nmea(t), &refused);
  ASSERT_EQ(nmea.size(), t.size());
  EXPECT_EQ(refused, 0);
  for (size_t i = 0; i < t.size(); ++i) {
    ASSERT_EQ(nmea[i].time, t[i].time) << i;
    EXPECT_NEAR(nmea[i].accuracy_m, 7.5, 1e-9) << i;  // the first fix too
  }
  // A receiver that sends RMC before GGA, and one that starts with a GGA.
  const std::string rmcFirst =
      Sentence("GPRMC,235959.00,A,3954.00000,N,11618.00000,E,19.4384,90.00,010524,,,A")
      + Sentence("GPGGA,235959.00,3954.00000,N,11618.00000,E,1,,1.30,,M,,M,,")
      + Sentence("GPRMC,000000.00,A,3954.01000,N,11618.00000,E,19.4384,91.00,020524,,,A")
      + Sentence("GPGGA,000000.00,3954.01000,N,11618.00000,E,1,,1.10,12.50,M,,M,,");
  // The harder order: the GGA of 00:00:00 arrives while the last date seen is still 1 May, and
  // only the RMC after it brings 2 May.
  const std::string ggaFirst =
      Sentence("GPGGA,235959.00,3954.00000,N,11618.00000,E,1,,1.30,,M,,M,,")
      + Sentence("GPRMC,235959.00,A,3954.00000,N,11618.00000,E,19.4384,90.00,010524,,,A")
      + Sentence("GPGGA,000000.00,3954.01000,N,11618.00000,E,1,,1.10,12.50,M,,M,,")
      + Sentence("GPRMC,000000.00,A,3954.01000,N,11618.00000,E,19.4384,91.00,020524,,,A");
  for (const std::string& text : {rmcFirst, ggaFirst}) {
    const auto two = read_nmea(text, &refused);
    // Four sentences make two fixes, since an RMC and a GGA with the same time describe one fix.
    ASSERT_EQ(two.size(), 2u) << text;
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(two[0].time, 1714607999);
    EXPECT_EQ(two[1].time, 1714608000);
    // The reader takes 5 m for each unit of HDOP: 1.30 gives 6.5 m and 1.10 gives 5.5 m.
    EXPECT_NEAR(two[0].accuracy_m, 6.5, 1e-9);
    EXPECT_NEAR(two[1].accuracy_m, 5.5, 1e-9);
    EXPECT_TRUE(std::isnan(two[0].ele_m));
    EXPECT_EQ(two[1].ele_m, 12.5);
    // RMC speed is in knots: 19.4384 times 1.852 is 36 km/h.
    EXPECT_NEAR(two[1].speed_kmh, 36, 0.001);
    EXPECT_EQ(two[1].course, 91);
  }
}

// Rounding can push the minutes up to 60. Latitude 39.9999999999 has 59.999999994 minutes, which
// is 60.00000 with five decimals, so it must be written as 4000.00000 and not 3960.00000.
TEST(TrackFiles, NmeaMinutesCarryIntoTheDegree) {
  TrackFix f;
  f.lat = 39.9999999999;
  f.lon = -116.99999999;
  f.time = kBeforeMidnight;
  const std::string text = write_nmea({f});
  EXPECT_NE(text.find("4000.00000,N,11700.00000,W"), std::string::npos) << text;
  EXPECT_EQ(text.find("60.0"), std::string::npos) << text;
  const auto back = read_nmea(text);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_NEAR(back[0].lat, 40, 1e-6);
  EXPECT_NEAR(back[0].lon, -117, 1e-6);
}

// An offset is taken off to get UTC: 20:00:03+08:00 is 12:00:03, and 06:30:03-05:30 is the same
// moment. A time without a zone is read as UTC, and fractions are dropped, even .999.
TEST(TrackFiles, GpxTimesWithOffsetsAndFractions) {
  struct Case {
    const char* time;
    int64_t expected;  // -1: refused
  };
  const Case cases[] = {
      {"2024-05-01T12:00:03Z", 1714564803},      {"2024-05-01T20:00:03+08:00", 1714564803},
      {"2024-05-01T06:30:03-05:30", 1714564803}, {"2024-05-01T06:30:03.75-0530", 1714564803},
      {"2024-05-01T13:00:03.999+01", 1714564803}, {"2024-05-01T12:00:03", 1714564803},
      {"2024-05-01T12:00:03.", -1},              {"2024-05-01T12:00:03+8", -1},
      {"2024-05-01T12:00:03Zjunk", -1},          {"2024-05-01T12:00:03+24:00", -1},
      {"2024/05/01T12:00:03Z", -1},
  };
  for (const Case& c : cases) {
    const std::string text =
        std::string("<gpx><trk><trkseg><trkpt lat=\"40\" lon=\"116\"><time>") + c.time + "</time></trkpt>";
    int refused = -1;
    const auto t = read_gpx(text, &refused);
    if (c.expected < 0) {
      EXPECT_TRUE(t.empty()) << c.time;
      // A malformed time must be counted as well as dropped, so that the caller can tell a refused
      // point from an empty file.
      EXPECT_EQ(refused, 1) << c.time;
    } else {
      ASSERT_EQ(t.size(), 1u) << c.time;
      EXPECT_EQ(t[0].time, c.expected) << c.time;
      EXPECT_TRUE(t[0].timed);
    }
  }
}

TEST(TrackFiles, UnknownValuesAreLeftOutAndElevationIsKept) {
  TrackFix bare;  // no speed, course, elevation or time
  bare.lat = 40;
  bare.lon = 116;
  bare.timed = false;
  TrackFix full = bare;
  full.timed = true;
  full.time = 1714564803;
  full.ele_m = 43.25;
  full.speed_kmh = 36;
  full.course = 270;
  const std::string gpx = write_gpx({bare, full});
  // Cuts out the first point alone, up to its closing tag, because the second point rightly
  // contains the tags searched for here.
  const std::string first = gpx.substr(gpx.find("<trkpt"), gpx.find("</trkpt>") - gpx.find("<trkpt"));
  // The year 1970 would show that an unset time had been written as time zero.
  for (const char* absent : {"<speed", "<course", "<ele", "<time", "extensions", "1970"}) {
    EXPECT_EQ(first.find(absent), std::string::npos) << absent << " in " << first;
  }
  // GPX speed is in metres per second, so 36 km/h is written as 10.
  EXPECT_NE(gpx.find("<gpxtpx:speed>10.0000</gpxtpx:speed>"), std::string::npos) << gpx;
  const auto g = read_gpx(gpx);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_FALSE(g[0].timed);
  EXPECT_EQ(g[0].speed_kmh, -1);
  EXPECT_EQ(g[0].course, -1);
  EXPECT_TRUE(std::isnan(g[0].ele_m));
  EXPECT_EQ(g[1].ele_m, 43.25);
  EXPECT_NEAR(g[1].speed_kmh, 36, 1e-9);
  EXPECT_EQ(g[1].course, 270);

  // This fix has a time but no speed, course or height, so its NMEA fields must stay empty and
  // read back as unknown, not as 0.
  TrackFix still = full;
  still.time = full.time + 1;
  still.speed_kmh = -1;
  still.course = -1;
  still.ele_m = std::nan("");
  const std::string nmea = write_nmea({bare, full, still});
  EXPECT_EQ(nmea.find("1970"), std::string::npos);
  EXPECT_EQ(nmea.find("50.0"), std::string::npos) << "no made-up height";
  const auto n = read_nmea(nmea);
  ASSERT_EQ(n.size(), 2u) << "a fix without a time has no NMEA sentence";
  EXPECT_EQ(n[0].ele_m, 43.25);
  EXPECT_NEAR(n[0].speed_kmh, 36, 1e-3);
  EXPECT_EQ(n[0].course, 270);
  EXPECT_EQ(n[1].speed_kmh, -1);
  EXPECT_EQ(n[1].course, -1);
  EXPECT_TRUE(std::isnan(n[1].ele_m));
}

TEST(TrackFiles, BadRecordsAreRefusedAndTheRestRead) {
  const std::string nmea =
      "$GPGGA,120000.00,3954.00000,N,11618.00000,E,1,,1.00,,M,,M,,\r\n"  // waits for its RMC
      "$GPRMC,120000.00,A,3954.00000,N,11618.00000,E,10.0,90.0,010524,,,A\r\n"  // dates it
      "$GPRMC,120001.00,A,3954.00000,N,11618.00000,E,10.0,90.0,010524,,,A*00\r\n"  // bad checksum
      "$GPRMC,120002.00,A,,N,11618.00000,E,10.0,90.0,010524,,,A\r\n"            // no latitude
      "$GPRMC,115959.00,A,3954.00000,N,11618.00000,E,10.0,90.0,010524,,,A\r\n"  // time runs backwards
      "$GPGGA,120003.00,3954.00000,N,11618.00000,E,1,,1.00,,M,,M,,\r\n"
      "$GPRMC,120003.00,A,3954.00000,N,11618.00000,E,10.0,90.0,010524,,,A\r\n"
      "$GPGGA,1200x4,3954.00000,N,11618.00000,E,1,,1.00,,M,,M,,\r\n"            // bad time
      "$GPRMC,120004.00,A,3954.00000,N,73125.00000,E,10.0,90.0,010524,,,A\r\n"  // 731 degrees east
      "$GPVTG,90.0,T,,M,10.0,N,18.5,K\r\n";                                     // not a fix sentence
  int refused = -1;
  const auto n = read_nmea(nmea, &refused);
  ASSERT_EQ(n.size(), 2u);
  // The five are the bad checksum, the missing latitude, the time running backwards, the bad GGA
  // time and the 731 degrees. The VTG sentence is ignored without being counted, and a GGA that
  // joins its RMC is no loss.
  EXPECT_EQ(refused, 5);
  EXPECT_EQ(n[0].time, 1714564800);
  EXPECT_EQ(n[1].time, 1714564803);

  const std::string gpx =
      "<gpx><trk><trkseg>"
      "<trkpt lat=\"40\" lon=\"116\"><time>2024-05-01T12:00:05Z</time></trkpt>"
      "<trkpt lat=\"40\" lon=\"116\"><time>2024-05-01T12:00:04Z</time></trkpt>"  // backwards
      "<trkpt lon=\"116\"><time>2024-05-01T12:00:06Z</time></trkpt>"            // no latitude
      "<trkpt lat=\"40\" lon=\"116\"><time>2024-05-01T12:00:06Z</time><speed>x</speed></trkpt>"
      "</trkseg></trk></gpx>";
  const auto g = read_gpx(gpx, &refused);
  ASSERT_EQ(g.size(), 2u);
  // The same variable held 5 before this call, so 2 also shows that the reader starts its count
  // afresh.
  EXPECT_EQ(refused, 2);
  EXPECT_EQ(g[1].speed_kmh, -1) << "a speed that is not a number is unknown";
}

// Runs gpsbabel with the given arguments; its exit status, or -1 when it
// could not be started.
int RunGpsbabel(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::vector<std::string> all = {"gpsbabel"};
  all.insert(all.end(), args.begin(), args.end());
  // Pointers are taken only once the list is complete, since adding a string later could move the
  // others and leave these dangling. The list must also live until the spawn call returns.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns an error number directly, so anything but 0 means that no child exists to
  // wait for.
  if (posix_spawnp(&pid, "gpsbabel", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  // Waiting until the child ends means its output file is finished before a test reads it. A child
  // killed by a signal has no exit status and also gives -1.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool HaveGpsbabel() { return std::filesystem::exists("/usr/bin/gpsbabel"); }

void ExpectSameTrack(const std::vector<TrackFix>& got, const std::vector<TrackFix>& made, const char* what) {
  // A fatal assertion leaves only this helper, not the test that called it. It keeps the loop from
  // reading past the end of the shorter track.
  ASSERT_EQ(got.size(), made.size()) << what;
  for (size_t i = 0; i < made.size(); ++i) {
    // Within 1 m north-south and east-west: gpsbabel writes NMEA minutes
    // with three decimals (0.93 m of latitude).
    const double north = RAZ_BaseLib::ToolKit::GetMapDistance(made[i].lon, got[i].lat, made[i].lon, made[i].lat);
    // Each distance changes one coordinate and keeps the other, so an error is reported by its
    // direction.
    const double east = RAZ_BaseLib::ToolKit::GetMapDistance(got[i].lon, made[i].lat, made[i].lon, made[i].lat);
    EXPECT_LT(north, 1.0) << what << " fix " << i;
    EXPECT_LT(east, 1.0) << what << " fix " << i;
    EXPECT_EQ(got[i].time, made[i].time) << what << " fix " << i;
    EXPECT_NEAR(got[i].speed_kmh, made[i].speed_kmh, 0.01) << what << " fix " << i;
  }
}

TEST(TrackFiles, GpsbabelReadsOurFilesAndWeReadItsFiles) {
  if (!HaveGpsbabel()) GTEST_SKIP() << "gpsbabel is not installed (tools/setup.sh installs it)";
  // Across midnight, with noise and an odd speed.
  const auto made =
      TrackMaker(route_shape(lRoute())).start_time(kBeforeMidnight).speed(43.21).seed(9).noise(3).accuracy(6).make();
  test_support::temp_dir dir;
  // Our GPX, read by gpsbabel and written as NMEA, read by us.
  test_support::write_file(dir / "ours.gpx", write_gpx(made));
  ASSERT_EQ(RunGpsbabel({"-i", "gpx", "-f", (dir / "ours.gpx").string(), "-o", "nmea", "-F",
                         (dir / "theirs.nmea").string()}),
            0);
  int refused = -1;
  ExpectSameTrack(read_nmea(test_support::read_file(dir / "theirs.nmea"), &refused), made, "gpx -> gpsbabel nmea");
  // Our NMEA, read by gpsbabel and written as GPX (1.0, which carries speed
  // and course), read by us.
  test_support::write_file(dir / "ours.nmea", write_nmea(made));
  ASSERT_EQ(RunGpsbabel({"-i", "nmea", "-f", (dir / "ours.nmea").string(), "-o", "gpx,gpxver=1.0", "-F",
                         (dir / "theirs.gpx").string()}),
            0);
  const auto theirs = read_gpx(test_support::read_file(dir / "theirs.gpx"), &refused);
  ExpectSameTrack(theirs, made, "nmea -> gpsbabel gpx");
  // The size check inside the helper does not stop this test, so an empty result has to be caught
  // here before the first fix is read.
  ASSERT_FALSE(theirs.empty());
  // 6 m is written as HDOP 1.20, and the value has to survive our writer, gpsbabel and our GPX
  // reader.
  EXPECT_NEAR(theirs.front().accuracy_m, 6, 1e-6) << "the first fix keeps its HDOP";
}

}  // namespace
