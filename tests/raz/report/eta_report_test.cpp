/*
 * Drives a 25 km trip through the engine and checks the travel-time report it uploads when
 * guidance stops. StartDrive sets up route, statistics and clock; Progress then moves the wall
 * clock and the GPS time together and passes the car on first to the vehicle-position frame, then
 * to the guidance frame. StopNavi closes the report, and UploadedJson waits for the body at the
 * test service and unzips it. Some tests call the reporter directly between these steps, and the
 * last two work on the report's data alone, without an engine.
 */
#include "raz/report/eta_report.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "raz/core/facade/connection_list.hpp"
#include "raz/guidance/dg_navi_info.hpp"
#include "raz/guidance/idg.hpp"
#include "raz/position/ivp.hpp"
#include "tests/raz/core/facade/facade_fixture.hpp"
#include "tests/raz/traffic/traffic_fixture.hpp"
#include "tests/support/common/wait_until.hpp"

namespace traffic_test {
namespace {

using namespace raz_test;

// 25 km: five segments of 5 km east.
RouteDecl Route25Km() {
  // The id comes back as naviID in the uploaded document. Equal segments of 5,000 m let Progress
  // work out segment index and remainder by plain division.
  RouteDecl decl = RouteDecl{}.from(116.3, 39.9).id("eta-navi");
  for (int i = 0; i < 5; ++i) decl.segment(SegmentDecl{}.link(LinkDecl{}.east(5000)));
  return decl;
}

class ETAReportThreads : public TrafficTest {
 protected:
  // An assertion that fails in here leaves only this function; the calling test goes on.
  void StartDrive() {
    AddRoute(Route25Km());
    // These numbers reappear in the document as routeETA, routeDist and travelDist. travelDist
    // stays 24,800 however far Progress has moved the car.
    tag_NaviStaticInfo stats;
    stats.initialRouteTime = 2500;
    stats.wholeRouteDistance = 25000;
    stats.drivenDistance = 24800;
    m_modules->SetDriveStats(stats);
    // Durations in the report are measured on this clock, while date and time of day come from the
    // GPS time that Fix sets. Progress has to move both, or the two would disagree.
    m_start = std::chrono::system_clock::from_time_t(1765958400);  // a fixed wall-clock second
    m_clock.SetWall(m_start);
    Fix(8, 0, 0);
    ASSERT_EQ(m_engine->StartGPSNavi(), 1);
  }
  // The coordinates stay at the start point; just the time changes. The car's place reaches the
  // report through the frames in Progress.
  void Fix(int hour, int minute, int second) {
    m_engine->SetGPSInfo(0, 116.3, 39.9, 40, 90, 2026, 12, 17, hour, minute, second, 0, 5, 0);
  }
  // Guidance reports the car `progress` metres along the route, `seconds`
  // after the start.
  void Progress(int progress, int seconds) {
    m_clock.SetWall(m_start + std::chrono::seconds(seconds));
    // The hour is fixed, so seconds must stay below 3,600. For example 1,001 gives 08:16:41.
    Fix(8, seconds / 60, seconds % 60);
    // Vehicle position matches the car on the route, then guidance reports.
    VPLocation vp;
    vp.onRoute = 1;
    // A metre counts as 1/100,000 degree, so 10,500 m becomes longitude 116.405. On the ground
    // that is a shorter way; distances are given by the guidance numbers below.
    vp.pos = tag_GeoPoint{uint32_t((116.3 + progress / 100000.0) * 3600000), uint32_t(39.9 * 3600000)};
    m_modules->VPFrame()->VehiclePositionChange(vp);
    tag_DGNaviInfo info;
    info.naviMode = 2;
    info.routeRemainDistance = 25000 - progress;
    // At 25,000 m the division gives 5, one past the last segment, so the index is held at 4.
    info.currentSegmentIndex = progress / 5000 < 5 ? progress / 5000 : 4;
    info.segmentRemainDistance = 5000 - progress % 5000;
    info.longitude = 116.3 + progress / 100000.0;
    info.latitude = 39.9;
    m_modules->DGFrame()->UpdateNaviInfor(info);
  }
  std::string UploadedJson() {
    // A body that does not come in time gives an empty text, which the callers' own checks then
    // report.
    if (!test_support::wait_until([&] { return ServiceBodies(kEtaPath).size() == 1; })) return {};
    return Gunzip(ServiceBodies(kEtaPath)[0]);
  }

  std::chrono::system_clock::time_point m_start;
};

TEST_F(ETAReportThreads, DriveToTheEndSendsTwoTenKmRecordsAndOneNearTheDestination) {
  StartDrive();
  Progress(0, 10);
  // Movement starts after the update at 10 s, so the first record begins at 08:00:10 and its 991 s
  // run up to second 1,001.
  Tbt()->CarStartMoving();
  Progress(10000, 1000);  // not more than 10 km yet
  Progress(10001, 1001);
  // The next 10 km count from the last record: 20,002 - 10,001 is again 10,001 m, just over the
  // limit, and it took 2,002 - 1,001 = 1,001 s.
  Progress(20002, 2002);
  Progress(24001, 2400);  // 999 m left
  Progress(24500, 2450);  // the destination record is closed once only
  m_clock.SetWall(m_start + std::chrono::seconds(2500));
  m_engine->StopNavi();

  const std::string json = UploadedJson();
  ASSERT_FALSE(json.empty());
  const auto request = m_host.RequestsOf(raz::kModelETAReport).at(0);
  EXPECT_EQ(request.connectionId > 0, true);
  EXPECT_EQ(request.url, m_server->url(kEtaPath) + "?");
  EXPECT_EQ(request.header, "");
  EXPECT_EQ(json.rfind("{\"version\":\"BASE_3.5.4.r1_15-10-24_local\",\"UUID\":\"device-1\",\"naviID\":\"eta-navi\","
                       "\"date\":\"20261217\",\"sTime\":\"08:00:10\",\"routeIndex\":0,\"routeType\":0,",
                       0),
            0u)
      << json;
  // The drive counts from the first movement: 2500 - 10 s.
  EXPECT_NE(json.find("\"routeETA\":2500,\"travelTime\":2490,\"routeDist\":25000,\"travelDist\":24800,"
                      "\"remainDist\":500,\"exception\":0,\"ETAList\":[{"),
            std::string::npos)
      << json;
  const std::size_t list = json.find("\"ETAList\":[");
  ASSERT_NE(list, std::string::npos);
  // The document's head has sTime and travelTime fields too. Cutting it off makes sure that the
  // searches below find those of the records.
  const std::string records = json.substr(list);
  // Three records: 10-km (dist 10001, from the movement), 10-km again, the destination one.
  EXPECT_NE(records.find("{\"sTime\":\"08:00:10\",\"travelTime\":991,"), std::string::npos) << records;
  // The coordinates are kept as float: the values nearest to 116.3 and 39.9 print as 116.300003
  // and 39.900002.
  EXPECT_NE(records.find("\"dist\":10001,\"sX\":116.300003,\"sY\":39.900002"), std::string::npos) << records;
  EXPECT_NE(records.find("{\"sTime\":\"08:16:41\",\"travelTime\":1001,"), std::string::npos) << records;
  EXPECT_NE(records.find("\"dist\":24001,"), std::string::npos) << records;
  std::size_t types[6] = {};
  for (std::size_t at = records.find("\"type\":"); at != std::string::npos; at = records.find("\"type\":", at + 1)) {
    // The searched key is 7 characters long, so at + 7 is the type's digit. Types here are single
    // digits from 0 to 5, which the array has room for.
    ++types[records[at + 7] - '0'];
  }
  EXPECT_EQ(types[0], 2u);
  EXPECT_EQ(types[5], 1u);
  EXPECT_EQ(records.find("exception"), std::string::npos) << records;
  EXPECT_EQ(records.find("\"ETA\":-1"), std::string::npos) << records;
  EXPECT_EQ(json.substr(json.size() - 2), "]}");

  // The body reaches the service before its answer is back, so the log may be read only after the
  // delivery is counted.
  ASSERT_TRUE(test_support::wait_until([&] { return m_host.Delivered() == 1; }));
  const auto log = facade_test::LogTexts(m_work, "etareport");
  // The document is logged before it is sent, without the device id; the
  // service's answer after.
  std::string shown = json;
  // 17 is the length of the replaced text, key, colon and quotes included.
  shown.replace(shown.find("\"UUID\":\"device-1\""), 17, "\"UUID\":\"***\"");
  const auto sent = std::find(log.begin(), log.end(), shown);
  ASSERT_NE(sent, log.end());
  // The search starts at the logged document, so an answer logged before it would not count.
  EXPECT_NE(std::find(sent, log.end(), "ok"), log.end());
  for (const auto& file : facade_test::LogFiles(m_work)) {
    EXPECT_EQ(test_support::read_file(file).find("device-1"), std::string::npos) << file;
  }
}

TEST_F(ETAReportThreads, TheServicesReplyIsLoggedEscapedAndBounded) {
  const std::string reply = HostileReportReply();
  // The reply goes straight into the reporter's receiver; no drive or upload is needed to test how
  // it is logged.
  Tbt()->ETAReport()->receiveNetData_ETAReport(1, reinterpret_cast<const unsigned char*>(reply.data()),
                                               static_cast<int>(reply.size()));
  ExpectReplyLoggedEscapedAndBounded(m_work, "etareport");
}

TEST_F(ETAReportThreads, StoppedBeforeMovingIsSentWithTheLocalClock) {
  StartDrive();
  m_clock.SetWall(m_start + std::chrono::seconds(65));
  m_engine->StopNavi();
  const std::string json = UploadedJson();
  // CarStartMoving is not called, so the stamp is taken at the stop, 65 s after the start. The
  // expected text goes through localtime_r as well, which keeps the test independent of the
  // machine's time zone.
  const std::time_t t = std::chrono::system_clock::to_time_t(m_start + std::chrono::seconds(65));
  std::tm local{};
  ::localtime_r(&t, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "\"date\":\"%04d%02d%02d\",\"sTime\":\"%02d:%02d:%02d\"", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  EXPECT_NE(json.find(stamp), std::string::npos) << json;
  EXPECT_NE(json.find("\"travelTime\":0,\"routeDist\":25000,\"travelDist\":24800,\"remainDist\":25000,"
                      "\"exception\":3,\"ETAList\":[]}"),
            std::string::npos)
      << json;
}

TEST_F(ETAReportThreads, NothingIsSentAfterARouteChangeWithoutAStartStamp) {
  StartDrive();
  // The car is 3,000 m along, but CarStartMoving has not been called, so the report has no start
  // stamp when the route changes.
  Progress(3000, 300);
  // A short stretch adds no record but counts as a route change.
  Tbt()->ETAReport()->dealETAReport_OffRoute(kETAReroute);
  EXPECT_EQ(Tbt()->ETAReport()->Data().GetRecordCount(), 0);
  m_engine->StopNavi();
  EXPECT_TRUE(m_host.RequestsOf(raz::kModelETAReport).empty());
}

TEST_F(ETAReportThreads, MoveToAnotherRouteRestartsTheRecordsAtTheCar) {
  StartDrive();
  Progress(0, 10);
  Tbt()->CarStartMoving();
  Progress(6000, 600);
  // This call closes the stretch driven so far as a record of 6,000 m. delayResetRecord then
  // leaves the restart to the next guidance update, because the car's place on the new route is
  // known only then.
  Tbt()->ETAReport()->dealETAReport_OffRoute(kETAMovedToRoute);
  Tbt()->ETAReport()->delayResetRecord();
  ASSERT_EQ(Tbt()->ETAReport()->Data().GetRecordCount(), 1);
  EXPECT_EQ(Tbt()->ETAReport()->Data().Record(0).type, kETAMovedToRoute);
  EXPECT_EQ(Tbt()->ETAReport()->Data().Record(0).dist, 6000);
  // The next update restarts at the car, without a 10-km check: 10,500 m
  // from the start but only 500 m from the restart.
  Progress(10500, 1050);
  Progress(11000, 1100);
  EXPECT_EQ(Tbt()->ETAReport()->Data().GetRecordCount(), 1);
  // 20,501 - 10,500 is 10,001 m, the first update more than 10 km from the restart.
  Progress(20501, 2050);
  ASSERT_EQ(Tbt()->ETAReport()->Data().GetRecordCount(), 2);
  EXPECT_EQ(Tbt()->ETAReport()->Data().Record(1).dist, 10001);
  // The record starts at the restart's longitude, 116.405, and not at 6,000 m where the previous
  // one ended.
  EXPECT_FLOAT_EQ(Tbt()->ETAReport()->Data().Record(1).sX, float(116.3 + 10500 / 100000.0));
}

TEST_F(ETAReportThreads, TextsAreEscapedAndAnEmptyCifaIsLeftOut) {
  ASSERT_EQ(m_engine->SetParam("deviceID", "dev\"ice"), 1);
  StartDrive();
  m_engine->StopNavi();
  std::string json = UploadedJson();
  EXPECT_NE(json.find("\"UUID\":\"dev\\\"ice\""), std::string::npos) << json;
  EXPECT_EQ(json.find("\"cifa\""), std::string::npos) << json;

  // The value holds a quote and a comma. Written unescaped it would end the string early and add a
  // field x to the document.
  ASSERT_EQ(m_engine->SetParam("cifa", "a\",\"x\":1"), 1);
  ASSERT_EQ(m_engine->StartGPSNavi(), 1);
  m_engine->StopNavi();
  // Two bodies have arrived by now, so UploadedJson, which waits for exactly one, cannot be used
  // here.
  ASSERT_TRUE(test_support::wait_until([&] { return ServiceBodies(kEtaPath).size() == 2; }));
  json = Gunzip(ServiceBodies(kEtaPath)[1]);
  EXPECT_NE(json.find("\"cifa\":\"a\\\",\\\"x\\\":1\",\"date\""), std::string::npos) << json;
}

TEST(ETAReportData, UploadLimitsAndTheRecordCap) {
  struct Row {
    int travelTime, travelDist, want;
  } rows[] = {
      {3600000, 10000000, 1},
      {3600001, 0, 0},
      {0, 10000001, 0},
      // Negative values read as unsigned are far beyond the limits.
      {-1, 0, 0},
      {0, -5, 0},
  };
  // Both limits are inclusive: 3,600,000 and 10,000,000 together still pass, one more on either
  // side does not. As an unsigned 32-bit number -1 is 4,294,967,295.
  for (const Row& row : rows) {
    CETAReportData data;
    data.SetRouteTravelInfo(row.travelTime, row.travelDist);
    EXPECT_EQ(data.NeedUpload(), row.want) << row.travelTime << " " << row.travelDist;
  }
  CETAReportData data;
  ETAReportRecord record;
  record.type = kETAEvery10Km;
  // The list holds 32 records. The 33rd is refused with 0, and as it is not stored, the count of
  // destination records must stay 0 as well.
  for (int i = 0; i < 32; ++i) EXPECT_NE(data.AddRecord(record), 0);
  record.type = kETANearDestination;
  EXPECT_EQ(data.AddRecord(record), 0);
  EXPECT_EQ(data.GetRecordCount(), 32);
  EXPECT_EQ(data.GetDestRecordCount(), 0);
}

TEST(ETAReportData, DateAndTimeAreStampedOnceAndOnlyWhenValid) {
  CETAReportData data;
  data.SetRouteInfo_dateTime(100, 2026, 13, 1, 8, 0, 0);  // no 13th month
  EXPECT_STREQ(data.RouteInfo().date, "");
  // The start time is kept even though the date is refused. The date stays empty, so a later valid
  // call can still stamp both.
  EXPECT_EQ(data.GetRouteInfo_startTime(), 100);
  data.SetRouteInfo_dateTime(200, -1, 12, 1, 8, 0, 0);
  EXPECT_STREQ(data.RouteInfo().date, "");
  data.SetRouteInfo_dateTime(300, 2026, 12, 17, 23, 59, 59);
  EXPECT_STREQ(data.RouteInfo().date, "20261217");
  EXPECT_STREQ(data.GetRouteInfo_time(), "23:59:59");
  // The first valid call has fixed date, time and start; this one is valid too but changes
  // nothing.
  data.SetRouteInfo_dateTime(400, 2027, 1, 1, 0, 0, 0);
  EXPECT_STREQ(data.RouteInfo().date, "20261217");
  EXPECT_EQ(data.GetRouteInfo_startTime(), 300);
}

}  // namespace
}  // namespace traffic_test
