/*
 * Tests the radar as the link between a radio and the facade, with a real radio on one side and a
 * recording frame on the other. A request passes from the radio through the radar, which gives it
 * a connection id and keeps it as outstanding, to the frame. Replies and states come back by that
 * id; the final state ends the connection, so a reply has to arrive before it.
 */
#include "raz/traffic/traffic_radar.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raz/traffic/traffic_radio.hpp"
#include "tests/support/raz/traffic/radio_reply_builder.hpp"

namespace {

// The facade side of the radar: records requests, state notices and logs.
class RecordingRadarFrame final : public IFrameForTrafficRadar {
 public:
  struct Request {
    int code, id;
    std::string url, body;
  };
  std::vector<Request> requests;
  std::vector<std::pair<int, int>> states;
  std::vector<int> logKinds;
  int sounds = 0;

  int NetRequestHTTP(int code, int id, int, const char* url, const char*, const char* body, int length) override {
    // Url and body are copied, as the caller's buffers need not outlive the call. The body is
    // taken by its length and not up to a zero byte, and null pointers are stored as empty
    // strings.
    requests.push_back({code, id, url != nullptr ? url : "", body != nullptr ? std::string(body, length) : ""});
    return 1;
  }
  void ShowTrafficPanel(const unsigned char*, int) override {}
  void HideTrafficPanel() override {}
  int IsSpareTime() override { return 1; }
  int PlayNaviSound(int, const char16_t*, int) override { return ++sounds, 1; }
  void NoticeRequestTrafficInfor() override {}
  void NoticeTrafficRequestState(int kind, int state) override { states.emplace_back(kind, state); }
  void UpdateTrafficFacility(TrafficFacilityInfo&) override {}
  int isNaving() override { return 0; }
  void AppendLogInfo(int kind, const char*, int, int, int, int) override { logKinds.push_back(kind); }
};

class TrafficRadarTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(radar.Init(&frame, "u", "b", "d"), 1); }
  // Sends a logon through the radar's adapter, as the radio's thread does.
  int SendLogon() { return radar.NetRequestHTTP(0x1000001, "http://t/?cmdtype=logon", nullptr, nullptr, 0, 0); }

  // The radio goes first: its logout still runs through the radar.
  RecordingRadarFrame frame;
  // Members are built in the order of declaration, so the radio does not exist yet when its
  // address is passed here: the radar's constructor may store the pointer but must not use it.
  CTrafficRadar radar{&radio};
  CTrafficRadio radio{false};
};

TEST_F(TrafficRadarTest, ConnectionIdsStartAtOneAndWrapToZero) {
  SendLogon();
  EXPECT_EQ(frame.requests.back().id, 1);
  // Puts the counter at its end without sending that many requests. The next id is then 0,
  // although the very first one was 1.
  radar.SetLastConnectionId(CTrafficRadar::kLastId);
  SendLogon();
  EXPECT_EQ(frame.requests.back().id, 0);
  EXPECT_EQ(radar.ConnectionCount(), 2);
}

TEST_F(TrafficRadarTest, SixtyFourOutstandingRequestsAreTheLimit) {
  for (int i = 0; i < 64; ++i) SendLogon();
  // The 65th request returns 0 and does not reach the frame, which still holds 64.
  EXPECT_EQ(SendLogon(), 0);
  EXPECT_EQ(frame.requests.size(), 64u);
  // A final state for any of the outstanding ids, here 10, frees one place, and the next request
  // goes out again.
  radar.SetNetRequestState(10, 1);
  EXPECT_EQ(radar.ConnectionCount(), 63);
  SendLogon();
  EXPECT_EQ(frame.requests.size(), 65u);
}

TEST_F(TrafficRadarTest, ReplyAfterItsFinalStateIsDropped) {
  SendLogon();
  // Ends connection 1 before its reply comes in, so the logon reply finds no connection and must
  // not log the radio in. The same bytes under the open id 2 do.
  radar.SetNetRequestState(1, 1);
  const std::string reply = raz_test::LogonReply(0, "P", "9");
  radar.ReceiveNetData(1, reinterpret_cast<const unsigned char*>(reply.data()), static_cast<int>(reply.size()));
  EXPECT_FALSE(radio.LoggedIn());
  SendLogon();
  radar.ReceiveNetData(2, reinterpret_cast<const unsigned char*>(reply.data()), static_cast<int>(reply.size()));
  EXPECT_TRUE(radio.LoggedIn());
}

TEST_F(TrafficRadarTest, WholeRouteValuesAreJoinedWithCommas) {
  const int16_t values[3] = {3, -1, 20};
  // With a count of 0 nothing is sent; the single request checked below comes from the second
  // call.
  EXPECT_EQ(radar.PlayWholeRouteTraffic(5, 6, 0, values), 0);
  EXPECT_EQ(radar.PlayWholeRouteTraffic(5, 6, 3, values), 1);
  ASSERT_EQ(frame.requests.size(), 1u);
  EXPECT_EQ(frame.requests[0].code, 0x1000005);
  EXPECT_NE(frame.requests[0].body.find("<list>3,-1,20</list>"), std::string::npos);
}

TEST_F(TrafficRadarTest, ManualRequestWhileTheRadioIsClosedReportsAndSendsNothing) {
  radar.CloseTrafficRadio();
  EXPECT_EQ(radar.PlayTrafficRadarManual(0, nullptr), 0);
  // The caller gets 0, and the frame is told by exactly one notice of kind 2 with state 4.
  EXPECT_EQ(frame.states, (std::vector<std::pair<int, int>>{{2, 4}}));
  EXPECT_TRUE(frame.requests.empty());
}

TEST_F(TrafficRadarTest, SwitchesAndLogKinds) {
  EXPECT_STREQ(radar.GetVersion(), "BASE_3.5.4.r1_15-10-24_local");
  EXPECT_EQ(radar.Status()->GetPlayTrafficRadio(), 1);
  radar.SetPlayTrafficFlag(-1);
  EXPECT_EQ(radar.Status()->GetPlayFlag(), -1);
  radar.CloseTrafficPanel();
  EXPECT_EQ(radar.Status()->GetShowTrafficPanel(), 0);
  // The radar maps its own log kinds to the facade's: 1 becomes 10, 2 becomes 11 and 7 becomes 3.
  for (int kind : {1, 2, 7}) radar.RecordTrafficLog(kind, "x", 1, 0, 0, 0);
  EXPECT_EQ(frame.logKinds, (std::vector<int>{10, 11, 3}));
  const std::string longPath(600, 'p');
  radar.SetLogPath(longPath.c_str());
  // A path of 600 characters is cut to 511 and not refused.
  EXPECT_EQ(std::string(radar.LogPath()).size(), 511u);
}

}  // namespace
