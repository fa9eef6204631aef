/*
 * Exercises the navigation value types: copying, the trip through ArchivedData and
 * UnarchiveObject, the timestamp rules and the text of description(). Most archive tests compare
 * description() before and after, so one text covers many fields at once; what the text leaves out
 * is read through getters. Absent points, names and fixes are empty optionals here and must stay
 * empty. The setters for time and location can refuse a value, which the tests show by reading
 * back the old one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstring>

#include "navi/api/vexa_navi_archive.hpp"
#include "navi/api/vexa_navi_info.hpp"
#include "navi/api/vexa_navi_location.hpp"
#include "navi/api/vexa_navi_route.hpp"
#include "navi/api/vexa_navi_values.hpp"

namespace {

using namespace std::chrono_literals;

// Sets non-zero values throughout, because a number missing from the archive reads back as 0 and a
// zero here would hide the loss.
VexaNaviInfo FullInfo() {
  VexaNaviInfo v;
  v.setNaviMode(2);
  v.setIconType(3);
  v.setCarDirection(90);
  v.setCarCoordinate(VexaNaviPoint(39.9, 116.4));
  v.setCurrentRoadName("长安街");
  v.setNextRoadName("西单北大街");
  v.setRouteRemainDistance(9900);
  v.setRouteRemainTime(960);
  v.setCurrentSegmentIndex(1);
  v.setSegmentRemainDistance(1999);
  v.setSegmentRemainTime(120);
  v.setCameraDistance(300);
  v.setCameraType(1);
  v.setCameraCoordinate(VexaNaviPoint(39.91, 116.41));
  v.setCameraLimitSpeed(60);
  // A negative number shows that the sign survives the archive.
  v.setServiceAreaDistance(-1);
  v.setRestAreaType(2);
  v.setCameraIndex(3);
  v.setLimitedSpeed(60);
  v.setCurrentLinkNumber(4);
  v.setCurrentPointNumber(5);
  return v;
}

// The split follows the order of the setters in FullInfo: naviMode through serviceAreaDistance are
// the sixteen archived ones, and restAreaType and the four after it are carried by a copy but not
// by the archive.
TEST(VexaNaviInfo, CopyKeepsAllPropertiesArchiveOnlyTheFirstSixteen) {
  const VexaNaviInfo v = FullInfo();
  const VexaNaviInfo copy = v;
  EXPECT_EQ(copy.cameraIndex(), 3);
  EXPECT_EQ(copy.limitedSpeed(), 60);
  EXPECT_EQ(copy.currentPointNumber(), 5);

  const auto back = navi::UnarchiveObject<VexaNaviInfo>(navi::ArchivedData(v));
  ASSERT_TRUE(back);
  // The text ends at segmentRemainTime, the eleventh property, so the archived camera and service
  // area values need checks of their own below.
  EXPECT_EQ(back->description(), v.description());
  EXPECT_EQ(back->cameraCoordinate()->longitude(), 116.41);
  EXPECT_EQ(back->cameraLimitSpeed(), 60);
  EXPECT_EQ(back->serviceAreaDistance(), -1);
  // Not archived: read back as 0.
  EXPECT_EQ(back->restAreaType(), 0);
  EXPECT_EQ(back->cameraIndex(), 0);
  EXPECT_EQ(back->limitedSpeed(), 0);
  EXPECT_EQ(back->currentLinkNumber(), 0);
  EXPECT_EQ(back->currentPointNumber(), 0);
}

// An absent point or road name must not come back as a zero point or an empty string. Callers tell
// the two apart by testing the optional, and the text shows (null).
TEST(VexaNaviInfo, MissingObjectsStayMissingThroughTheArchive) {
  const auto back = navi::UnarchiveObject<VexaNaviInfo>(navi::ArchivedData(VexaNaviInfo()));
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->carCoordinate());
  EXPECT_FALSE(back->currentRoadName());
  EXPECT_EQ(back->description(),
            "VexaNaviInfo:{naviMode:0; iconType:0; carDirection:0; carCoordinate:(null); currentRoadName:(null); "
            "nextRoadName:(null); routeRemainDistance:0; routeRemainTime:0; currentSegmentIndex:0; "
            "segmentRemainDistance:0; segmentRemainTime:0}");
}

// Comparing the bytes leaves no tolerance. Storing the numbers as float, or as six-decimal text
// like that of description(), would change the last digits and fail here.
TEST(VexaNaviPoint, ArchiveKeepsBothDoublesBitForBit) {
  const VexaNaviPoint p = VexaNaviPoint::locationWithLatitude(39.908722999999995, -116.39747500000001);
  const auto back = navi::UnarchiveObject<VexaNaviPoint>(navi::ArchivedData(p));
  ASSERT_TRUE(back);
  const double lat = back->latitude(), lon = back->longitude();
  const double want_lat = p.latitude(), want_lon = p.longitude();
  EXPECT_EQ(std::memcmp(&lat, &want_lat, sizeof lat), 0);
  EXPECT_EQ(std::memcmp(&lon, &want_lon, sizeof lon), 0);
}

TEST(VexaNaviPoint, GarbageBytesGiveNothing) {
  // Unreadable input is reported as an empty result, which a caller can tell from a valid point at
  // 0, 0.
  EXPECT_FALSE(navi::UnarchiveObject<VexaNaviPoint>("not an archive"));
}

TEST(VexaNaviPointBounds, KeepsCopiesOfThePointsHandedIn) {
  VexaNaviPoint ne(40, 117), sw(39, 116);
  const VexaNaviPointBounds b = VexaNaviPointBounds::pointBoundsWithNorthEast(ne, sw);
  // The originals change after the bounds were built. Had the bounds kept references, northEast
  // would now read latitude 0 instead of 40.
  ne.setLatitude(0);
  sw.setLongitude(0);
  EXPECT_EQ(b.northEast()->latitude(), 40);
  EXPECT_EQ(b.southWest()->longitude(), 116);
  const auto back = navi::UnarchiveObject<VexaNaviPointBounds>(navi::ArchivedData(b));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->description(),
            "VexaNaviPointBounds:{northEast:VexaNaviPoint:{40.000000, 117.000000}; "
            "southWest:VexaNaviPoint:{39.000000, 116.000000}}");
}

TEST(VexaNaviGuide, CopyAndArchiveKeepEveryProperty) {
  VexaNaviGuide g;
  g.setName("京通快速路");
  g.setLength(3001);
  g.setTime(180);
  g.setIconType(14);
  g.setCoordinate(VexaNaviPoint(39.9, 116.5));
  // The copy is archived rather than the original, so a property lost in either step shows in the
  // text below. That text lists all five properties set above.
  const VexaNaviGuide copy = g;
  const auto back = navi::UnarchiveObject<VexaNaviGuide>(navi::ArchivedData(copy));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->description(),
            "VexaNaviGuide:{name:京通快速路; length:3001; time:180; iconType:14; longitude:116.500000; "
            "latitude:39.900000}");
}

// Numbers start at 0, while bounds, points and lists start absent, so a reader must test those
// before using them.
TEST(VexaNaviRoute, NewRouteReadsZeroAndNothing) {
  const VexaNaviRoute r;
  EXPECT_EQ(r.routeLength(), 0);
  EXPECT_EQ(r.routeTime(), 0);
  EXPECT_EQ(r.routeSegmentCount(), 0);
  EXPECT_EQ(r.routeTrafficLightCount(), 0);
  EXPECT_EQ(r.routeStrategy(), 0);
  EXPECT_EQ(r.routeTollCost(), 0);
  EXPECT_FALSE(r.routeBounds());
  EXPECT_FALSE(r.routeCenterPoint());
  EXPECT_FALSE(r.routeCoordinates());
  EXPECT_FALSE(r.routeStartPoint());
  EXPECT_FALSE(r.routeEndPoint());
  EXPECT_FALSE(r.wayPoints());
  EXPECT_FALSE(r.wayPointsIndexes());
}

// A time is stored when it is later than the one held. An earlier time and nullopt leave the held
// time alone, with no error; an equal time changes nothing either way.
TEST(VexaNaviLocation, TimestampOnlyMovesForward) {
  VexaNaviLocation l;
  const navi::Date made = l.timestamp();
  l.setTimestamp(made - 1s);
  EXPECT_EQ(l.timestamp(), made);
  l.setTimestamp(made);
  EXPECT_EQ(l.timestamp(), made);
  l.setTimestamp(std::nullopt);
  EXPECT_EQ(l.timestamp(), made);
  l.setTimestamp(made + 1s);
  EXPECT_EQ(l.timestamp(), made + 1s);
}

TEST(VexaNaviGPSInfo, FixesNotNewerThanTheHolderOrTheLastFixAreDropped) {
  const navi::Date made = std::chrono::system_clock::now();
  // The time given to the constructor is the first limit: a fix must be newer than it to be taken.
  VexaNaviGPSInfo info(made);
  platform::location::fix old;
  old.timestamp = made - 1s;
  info.setLocation(old);
  EXPECT_FALSE(info.location());
  EXPECT_EQ(info.timestamp(), made);

  platform::location::fix fresh;
  // Once accepted, this fix also moves the limit, from made to made + 2s.
  fresh.timestamp = made + 2s;
  fresh.position.latitude = 39.9;
  info.setLocation(fresh);
  ASSERT_TRUE(info.location());
  EXPECT_EQ(info.timestamp(), made + 2s);

  platform::location::fix same = fresh;
  // The changed latitude makes a wrongly accepted fix visible. With equal timestamps the kept 39.9
  // must remain, so the comparison has to be strict.
  same.position.latitude = 10;
  info.setLocation(same);  // not newer than the kept fix
  EXPECT_EQ(info.location()->position.latitude, 39.9);
}

// Texts are compared character for character, labels and spacing included, so changing any label
// means changing the row here. Flags print as 0 or 1, and coordinates print with six decimals,
// longitude first in the car and location texts.
TEST(NaviValueDescriptions, GoldenTexts) {
  VexaNaviCarLocation car;
  car.setCoordinate(VexaNaviPoint(39.9, 116.4));
  car.setSpeed(36);
  car.setIsMatchNaviPath(true);
  VexaNaviStaticInfo stats;
  stats.setDrivenDisance(1200);
  stats.setAverageSpeed(40);
  stats.setSlowTime(7);
  VexaNaviGroupSegment group;
  group.setGroupName("长安街");
  group.setIsArrivePass(true);
  VexaNaviTrackPosition track;
  track.setPointID(9);
  VexaNaviLocation location;
  location.setCoordinate(VexaNaviPoint(1.5, 2.5));
  // The date must lie ahead of the moment the object was made, since setTimestamp ignores earlier
  // times. With a past date the text would show the creation time and differ on each run.
  location.setTimestamp(std::chrono::system_clock::from_time_t(4102444800));  // 2100-01-01
  const struct {
    std::string text;
    const char* want;
  } rows[] = {
      {car.description(), "VexaNaviCarLocation:{longitude:116.400000; latitude:39.900000; speed:36; isMatichNaviPath:1;}"},
      {stats.description(),
       "VexaNaviStaticInfo:{startSecond:0; estimateTime:0; estimateDistance:0; drivenTime:0; drivenDistance:1200; "
       "averagetSpeed:40; highestSpeed:0; overspeedCount:0; rerouteCount:0; brakesCount:0; slwoTime:7}"},
      {group.description(),
       "VexaNaviGroupSegment:{groupName:长安街; segmentCount:0; status:0; speed:0; isCrucial:0;  isArrivePass:1; "
       "startSegmentID:0; distance:0; toll:0}"},
      {track.description(), "VexaNaviTrackPosition:{coordinate:(null); carDirection:0; segmentIndex:0; pointID:9}"},
      {VexaNaviTrafficStatus().description(), "VexaNaviTrafficStatus:{status:0; length:0}"},
      {VexaNaviLocationCode().description(), "VexaNaviLocationCode:{locationCode:0; length:0; time:0; state:0;}"},
      {VexaNaviRouteCameraInfo().description(), "VexaNaviRouteCameraInfo:{type:0; speed:0; distance:0; index:0}"},
      {location.description(),
       "VexaNaviCarLocation:{longitude:2.500000; latitude:1.500000; accuracy:0.000000; heading:0; speed:0; "
       "timestamp:2100-01-01 00:00:00 +0000; isMatichNaviPath:0;}"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.text, r.want);
}

TEST(NaviValueDescriptions, DecimalPointWhateverTheHostLocale) {
  // A host that switched to a comma-decimal locale still logs points.
  const char* was = std::setlocale(LC_NUMERIC, nullptr);
  // The text is copied because a later setlocale call may overwrite the storage that the returned
  // pointer refers to.
  const std::string saved = was ? was : "C";
  // On a machine without this locale the call returns null and changes nothing. The test then
  // still runs, but under the locale already in force, and a failure message says so.
  const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  const std::string text = VexaNaviPoint(39.5, 116.25).description();
  // The locale belongs to the whole process, so it is put back before the check and a failure
  // cannot leave it switched.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(text, "VexaNaviPoint:{39.500000, 116.250000}") << (switched ? "" : "(locale not installed)");
}

}  // namespace
