/*
 * Tests the radio's protocol with the traffic service by calling it directly, with a frame that
 * records requests, sounds and state notices. Most tests log on first by handing in a logon reply,
 * since front and around queries need the pincode from it. A query is then checked by decoding its
 * URL, and a reply is handed in by its request code and connection id as if it came from the
 * network. The outcome shows in the sounds spoken and in the notices, pairs of query kind and
 * state, where kind 1 belongs to front queries and kind 2 to around queries.
 */
#include "raz/traffic/traffic_radio.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "raz/position/probe_information.hpp"
#include "raz/traffic/off_route_camera.hpp"
#include "tests/support/raz/traffic/radio_reply_builder.hpp"

namespace {

using raz_test::FrontReply;
using raz_test::RecordingRadioFrame;

int Receive(CTrafficRadio& radio, int code, int id, const std::string& text) {
  return radio.ReceiveNetData(code, id, reinterpret_cast<const unsigned char*>(text.data()),
                              static_cast<int>(text.size()));
}
int Receive(CTrafficRadio& radio, int code, int id, const std::vector<unsigned char>& bytes) {
  return radio.ReceiveNetData(code, id, bytes.data(), static_cast<int>(bytes.size()));
}

// t is the second of the day, so 36000 is 10:00:00. north is in metres from latitude 39.9, turned
// into degrees at 111000 m each.
tag_ProbeInformation RadioFix(int t, double north, double speed) {
  tag_ProbeInformation p;
  p.year = 2026;
  p.month = 12;
  p.day = 17;
  p.hour = t / 3600;
  p.minute = t / 60 % 60;
  p.second = t % 60;
  p.longitude = 116.3;
  p.latitude = 39.9 + north / 111000.0;
  p.speed = speed;
  p.course = 0;
  return p;
}

class TrafficRadioTest : public ::testing::Test {
 protected:
  // The user code and the device id contain &, = and a space on purpose, so that values put into a
  // URL unencoded would show.
  void SetUp() override { ASSERT_EQ(radio.Initial(&frame, nullptr, "user&code=1", "batch", "dev 1"), 1); }

  void LogOn(const std::string& pid = "1234605616436508552") {
    Receive(radio, CTrafficRadio::kLogon, 1, raz_test::LogonReply(0, "PIN7", pid));
    ASSERT_TRUE(radio.LoggedIn());
  }
  // A package from the probe collection, as after a regular cut.
  void Package(int result = 1) {
    // The first byte holds the package's length, 23, and the others are zero. The front query
    // later writes the pid into bytes 3 to 10.
    unsigned char pkg[23] = {23};
    radio.UpdatePF(pkg, 23, result);
  }
  std::string LastUrl() { return frame.Requests().back().url; }

  RecordingRadioFrame frame;
  CTrafficRadio radio{false};
};

TEST_F(TrafficRadioTest, LogonAnsweredInsideTheSendNeedsNoWaitAndEncodesTheUserValues) {
  // The frame hands the logon reply back from within the send call, so the radio is already logged
  // in when the send returns.
  frame.answerLogonWith = &radio;
  frame.logonReply = raz_test::LogonReply(0, "PIN7", "42");
  EXPECT_TRUE(radio.AdjustLogin());
  EXPECT_EQ(radio.Pid(), 42);
  const std::string url = frame.Requests().at(0).url;
  // In the query & becomes %26, = becomes %3D and the space becomes +; a bare & would split the
  // user code into two parameters.
  EXPECT_NE(url.find("Handle.do?cmdtype=logon&usercode=user%26code%3D1&userbatch=batch&deviceid=dev+1&ver=BASE_"),
            std::string::npos)
      << url;
}

TEST_F(TrafficRadioTest, LogonStatesFromTheReplies) {
  struct Case {
    const char* what;
    std::string reply;
    bool loggedIn;
  };
  // The long pid has 20 digits and exceeds 64 bits. A logon reply without an encoding is accepted,
  // unlike a front reply, which is refused without one.
  const Case cases[] = {
      {"pincode and pid", raz_test::LogonReply(0, "P", "9"), true},
      {"no pid", raz_test::LogonReply(0, "P", ""), false},
      {"status 1", raz_test::LogonReply(1, "P", "9"), false},
      {"pid out of range", raz_test::LogonReply(0, "P", "99999999999999999999"), false},
      {"pincode with a control character", raz_test::LogonReply(0, "P&#x1;X", "9"), false},
      {"no encoding", raz_test::LogonReply(0, "P", "9", ""), true},
  };
  for (const Case& c : cases) {
    RecordingRadioFrame f;
    CTrafficRadio r(false);
    r.Initial(&f, nullptr, "u", "b", "d");
    Receive(r, CTrafficRadio::kLogon, 1, c.reply);
    EXPECT_EQ(r.LoggedIn(), c.loggedIn) << c.what;
  }
}

TEST_F(TrafficRadioTest, StatusTwoInAnyReplyLogsOut) {
  LogOn();
  FrontReply reply;
  reply.status = 2;
  Receive(radio, CTrafficRadio::kFront, 5, reply.Build());
  EXPECT_FALSE(radio.LoggedIn());
  EXPECT_EQ(frame.States().back(), std::make_pair(1, 3));  // unusable while logged out
}

TEST_F(TrafficRadioTest, FrontQueryCarriesPackagePidCoordinatesAndFlag) {
  LogOn("72623859790382856");  // 0x0102030405060708
  Package();
  const double points[4] = {116.3, 39.9, 116.31, 39.91};
  // Two points are four numbers, longitude before latitude.
  EXPECT_EQ(radio.RequestTraffic(2, points, 1, 0), 1);
  const std::string url = LastUrl();
  EXPECT_EQ(raz_test::QueryValue(url, "cmdtype"), "trafficinfo");
  EXPECT_EQ(raz_test::QueryValue(url, "pincode"), "PIN7");
  EXPECT_EQ(raz_test::QueryValue(url, "flag"), "66846");
  EXPECT_EQ(raz_test::QueryValue(url, "offset"), "1");
  // The value is URL-encoded base64, so decoding undoes the URL layer first.
  const auto pkg = raz_test::Base64Decode(raz_test::UrlDecode(raz_test::QueryValue(url, "gpsdata")));
  ASSERT_EQ(pkg.size(), 23u);
  // The pid 0x0102030405060708 is stored low byte first.
  const unsigned char pid[8] = {8, 7, 6, 5, 4, 3, 2, 1};
  EXPECT_EQ(std::memcmp(pkg.data() + 3, pid, 8), 0);
  // The coordinates carry one layer more than the package: they are compressed before base64.
  const auto packed = raz_test::Base64Decode(raz_test::UrlDecode(raz_test::QueryValue(url, "frontcoords")));
  EXPECT_EQ(raz_test::Gunzip(packed), "116.300000,39.900000,116.310000,39.910000");
}

TEST_F(TrafficRadioTest, FlagByVoiceAndRequestMode) {
  LogOn();
  Package();
  radio.RequestTraffic(0, nullptr, 0, 0);  // no voice wanted
  // Without voice the flag differs from the plain query's 66846 in the lowest bit alone.
  EXPECT_EQ(raz_test::QueryValue(LastUrl(), "flag"), "66847");
  // The result passed with the package decides the mode of the next query; 2 leads to the same
  // flag that a manual query sends.
  Package(2);  // after a turn
  radio.RequestTraffic(0, nullptr, 1, 0);
  EXPECT_EQ(raz_test::QueryValue(LastUrl(), "flag"), "99614");
}

TEST_F(TrafficRadioTest, ManualQueryNeedsAProbePackage) {
  LogOn();
  // Without position fixes there is nothing to build a package from, so the call returns 0 and
  // sends nothing.
  EXPECT_EQ(radio.PlayTrafficRadarManual(0, nullptr), 0);
  EXPECT_EQ(frame.Requests().size(), 0u);
  // Three fixes one second and 10 m apart, which fits their speed of 36 km/h.
  for (int i = 0; i < 3; ++i) {
    tag_ProbeInformation f = RadioFix(36000 + i, i * 10.0, 36);
    radio.SetGPSInfor(f);
  }
  EXPECT_EQ(radio.PlayTrafficRadarManual(0, nullptr), 1);
  EXPECT_EQ(raz_test::QueryValue(LastUrl(), "flag"), "99614");
  EXPECT_EQ(radio.RequestMode(), 2);
}

TEST_F(TrafficRadioTest, FrontReplySpokenOnceThenFilteredInEveryEncoding) {
  // The spoken text is compared as UTF-16, so both encodings must give the same string.
  for (const std::string enc : {"utf-8", "gbk"}) {
    RecordingRadioFrame f;
    CTrafficRadio r(false);
    r.Initial(&f, nullptr, "u", "b", "d");
    Receive(r, CTrafficRadio::kLogon, 1, raz_test::LogonReply(0, "P", "9"));
    tag_ProbeInformation fix = RadioFix(36000, 0, 30);
    r.SetGPSInfor(fix);
    FrontReply reply;
    reply.encoding = enc;
    Receive(r, CTrafficRadio::kFront, 5, reply.Build());
    ASSERT_EQ(f.Sounds().size(), 1u) << enc;
    EXPECT_EQ(f.Sounds()[0].type, 1);
    EXPECT_EQ(f.Sounds()[0].text, raz_test::Utf16("前方拥堵")) << enc;
    // The same message again is held back: no second sound, and the notice is {1, 6} where the
    // spoken one gave {1, 0}.
    Receive(r, CTrafficRadio::kFront, 6, reply.Build());
    EXPECT_EQ(f.Sounds().size(), 1u);
    EXPECT_EQ(f.States(), (std::vector<std::pair<int, int>>{{1, 0}, {1, 6}})) << enc;
  }
}

TEST_F(TrafficRadioTest, UnusableFrontRepliesReportState5WhileLoggedIn) {
  LogOn();
  FrontReply noEncoding;
  noEncoding.encoding = "";
  FrontReply noDescription;
  noDescription.withDescription = false;
  FrontReply otherRoot;
  const std::string wrongType = "<?xml version=\"1.0\" encoding=\"utf-8\"?><response type=\"logon\"/>";
  const std::string badStatus =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><response type=\"trafficinfo\"><status></status></response>";
  const std::string cases[] = {noEncoding.Build(), noDescription.Build(), wrongType, badStatus, "garbage"};
  for (const std::string& c : cases) Receive(radio, CTrafficRadio::kFront, 9, c);
  // Five copies of {1, 5}: each bad reply gives exactly one notice and none is skipped. The logon
  // matters, as a logged-out radio reports state 3.
  EXPECT_EQ(frame.States(), (std::vector<std::pair<int, int>>(5, {1, 5})));
  EXPECT_TRUE(frame.Sounds().empty());
}

TEST_F(TrafficRadioTest, EmptyDescriptionStillHandsTheFurnitureOn) {
  LogOn();
  FrontReply reply;
  reply.description = "";
  // The entry of type 1 makes a group of its own and the two of type 2 make one section, hence two
  // groups from three entries.
  reply.furniture = {{1, 4}, {2, 5}, {2, 5}};
  Receive(radio, CTrafficRadio::kFront, 5, reply.Build());
  EXPECT_EQ(frame.States().back(), std::make_pair(1, 5));
  EXPECT_EQ(radio.Camera()->GroupCount(), 2);  // one single, one section
  // A reply whose furniture carries an error keeps the groups there are.
  FrontReply error;
  error.furnitureError = true;
  error.furniture = {{9, 4}};
  Receive(radio, CTrafficRadio::kFront, 6, error.Build());
  // Taking over the faulty reply's single entry would have changed the count to 1.
  EXPECT_EQ(radio.Camera()->GroupCount(), 2);
}

TEST_F(TrafficRadioTest, GzipRepliesWithinTheLimitAreRead) {
  LogOn();
  // The last four bytes of a gzip stream give the size of the inflated text, low byte first. The
  // two altered copies below change just these bytes and leave the compressed data intact.
  const auto packed = raz_test::Gzip(FrontReply{}.Build());
  Receive(radio, CTrafficRadio::kFront, 5, packed);
  EXPECT_EQ(frame.Sounds().size(), 1u);
  // A trailer that claims 60000 bytes needs a 120000-byte buffer: dropped, and said so.
  auto lying = packed;
  const uint32_t big = 60000;
  std::memcpy(lying.data() + lying.size() - 4, &big, 4);
  Receive(radio, CTrafficRadio::kFront, 6, lying);
  EXPECT_EQ(frame.States().back(), std::make_pair(1, 5));
  // A trailer smaller than the text: it does not inflate into its room.
  auto small = packed;
  const uint32_t tiny = 10;
  std::memcpy(small.data() + small.size() - 4, &tiny, 4);
  Receive(radio, CTrafficRadio::kFront, 7, small);
  EXPECT_EQ(frame.States().back(), std::make_pair(1, 5));
  // The count is still the one from the intact reply, so neither altered copy was spoken.
  EXPECT_EQ(frame.Sounds().size(), 1u);
}

TEST_F(TrafficRadioTest, AroundQueryAndItsReply) {
  // The call returns 1 even when it sends nothing, so the recorded requests have to show whether a
  // query went out.
  EXPECT_EQ(radio.PlayTrafficRadioAround(2, 116.3, 39.9, 500), 1);
  EXPECT_TRUE(frame.Requests().empty());  // not logged in
  LogOn();
  // Logged on now, but a first argument of 3 or a radius of 0 still sends no query.
  EXPECT_EQ(radio.PlayTrafficRadioAround(3, 116.3, 39.9, 500), 1);
  EXPECT_EQ(radio.PlayTrafficRadioAround(2, 116.3, 39.9, 0), 1);
  EXPECT_TRUE(frame.Requests().empty());
  radio.PlayTrafficRadioAround(2, 116.3, 39.9, 500);
  EXPECT_NE(LastUrl().find("cmdtype=circletrafficstatus&pincode=PIN7&lon=116.300000&lat=39.900000&radius=500"
                           "&offset=true"),
            std::string::npos);
  Receive(radio, CTrafficRadio::kAround, 3, raz_test::StatusReply({"1", "2", "3", "4", "5", "6", "7"}));
  const auto sounds = frame.Sounds();
  // Of seven texts the first five are spoken, in order; the last sound is the fifth text.
  ASSERT_EQ(sounds.size(), 5u);
  EXPECT_EQ(sounds[4].text, u"5");
  EXPECT_EQ(sounds[0].type, 3);
  EXPECT_EQ(frame.States().back(), std::make_pair(2, 0));
  Receive(radio, CTrafficRadio::kAround, 4, raz_test::StatusReply({}));
  // A reply with an empty list is reported as {2, 5}, where one with texts gave {2, 0}.
  EXPECT_EQ(frame.States().back(), std::make_pair(2, 5));
}

TEST_F(TrafficRadioTest, WholeRouteQueryBodyAndReplies) {
  // An empty list is refused with 0. The next call sends its query although nobody has logged on,
  // unlike front and around queries.
  EXPECT_EQ(radio.PlayWholeRouteTraffic(1, 2, ""), 0);
  EXPECT_EQ(radio.PlayWholeRouteTraffic(1, 2, "3,-1,20"), 1);
  EXPECT_EQ(frame.Requests().back().body,
            "<?xml version=\"1.0\" encoding=\"gbk\"?><request><frontQuery x=\"1\" y=\"2\" type=\"80\" descSize "
            "=\"180\"><list>3,-1,20</list></frontQuery></request>");
  // A reply that carries an error text in place of a description must stay silent; the error text
  // is not read out.
  Receive(radio, CTrafficRadio::kWholeRoute, 2, raz_test::WholeRouteReply("", "无数据"));
  EXPECT_TRUE(frame.Sounds().empty());
  Receive(radio, CTrafficRadio::kWholeRoute, 3, raz_test::WholeRouteReply("全程畅通", ""));
  ASSERT_EQ(frame.Sounds().size(), 1u);
  EXPECT_EQ(frame.Sounds()[0].type, 2);
  EXPECT_EQ(frame.Sounds()[0].text, raz_test::Utf16("全程畅通"));
}

TEST_F(TrafficRadioTest, FinalStatesOfFrontQueriesByMode) {
  LogOn();
  Package();
  radio.RequestTraffic(0, nullptr, 1, 0);
  // Ties connection id 11 to the front query before the states for that id come in.
  radio.UpdateConnectInfo(CTrafficRadio::kFront, 11);
  radio.SetNetRequestState(CTrafficRadio::kFront, 11, 3);
  radio.SetNetRequestState(CTrafficRadio::kFront, 11, 2);
  radio.SetNetRequestState(CTrafficRadio::kFront, 11, 1);
  // Three states go in and two notices come out, so one of them passes without a notice.
  EXPECT_EQ(frame.States(), (std::vector<std::pair<int, int>>{{1, 2}, {1, 1}}));
}

TEST(TrafficRadioRetry, PausesAfterFailedLogons) {
  std::vector<int> pauses;
  // The argument is the number of failed logons so far: 0 to 3 wait 20 s, 4 waits 40 s, and from 5
  // on the pause stays at 80 s.
  for (int f = 0; f < 8; ++f) pauses.push_back(CTrafficRadio::RetryPauseMs(f) / 1000);
  EXPECT_EQ(pauses, (std::vector<int>{20, 20, 20, 20, 40, 80, 80, 80}));
}

}  // namespace
