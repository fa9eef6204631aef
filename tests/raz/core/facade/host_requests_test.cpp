/*
 * Sends network requests through the module frames or directly through the facade and checks what
 * the recording host and the recording modules see. A request is filed under a connection id and
 * handed to the host as RequestHTTP. ReceiveNetData and SetNetRequestState bring the answer back
 * under that id, and the facade passes it to the sender under the sender's own request id. Data
 * has to come before the final state, since that state ends the connection and later calls with
 * its id find nothing. Several tests also read the logs these calls write in the work folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "raz/core/route/navi_status.hpp"
#include "tests/raz/core/facade/facade_fixture.hpp"

namespace facade_test {
namespace {

using test_support::Reply;

class FacadeRequests : public FacadeTest {
 protected:
  void SetUp() override {
    FacadeTest::SetUp();
    MakeEngine();
    ASSERT_EQ(InitEngine(), 1);
  }
  // An Inline reply is given from inside RequestHTTP, so data and state have both been routed when
  // the frame's call returns and the tests need no waiting.
  static Reply Inline(std::string data, int state = 1) { return Reply{Reply::When::Inline, std::move(data), state}; }
  // A Held reply leaves the connection open. The test then ends it by hand, through Deliver or the
  // engine's own calls, which lets it choose the order of data and state.
  static Reply Held() { return Reply{Reply::When::Held, std::nullopt, 1}; }
  // The host gets the model in ints[0] and the facade's connection id in ints[1]. Replies must
  // quote this id, not the module's request id.
  int LastConnectionId() { return m_host.CallsOf("RequestHTTP").back().ints[1]; }
};

// Runs each row as a full round trip. For route planning the module sends request id 11, the host
// sees model 1 and a connection id, and the reply comes back to "rp" with 11 again. The radar
// takes its host model from the request code, so 0x1000001, 0x1000004 and 0x1000005 go out as 3, 4
// and 5.
TEST_F(FacadeRequests, EachModelReachesTheHostAndItsReplyReturnsToTheSender) {
  struct Row {
    const char* what;
    std::function<int(test_support::RecordingModules&)> send;  // returns the frame's result
    int hostModel;
    const char* module;  // "" when the reply goes nowhere
    int requestId;
  };
  const Row rows[] = {
      {"route planning", [](auto& m) { return m.RPFrame()->NetRequestHTTP(11, "http://rp", "h", "b", 1, 0); }, 1,
       "rp", 11},
      {"traffic update", [](auto& m) { return m.TMCFrame()->NetRequestHTTP(12, "http://tmc", "", "b", 1, 0); }, 2,
       "tmc", 12},
      {"traffic radio logon",
       [](auto& m) { return m.RadarFrame()->NetRequestHTTP(0x1000001, 13, 1, "http://tr", "", "", 0); }, 3,
       "radar", 13},
      {"traffic radio around",
       [](auto& m) { return m.RadarFrame()->NetRequestHTTP(0x1000004, 14, 1, "http://tr", "", "", 0); }, 4,
       "radar", 14},
      {"traffic radio route",
       [](auto& m) { return m.RadarFrame()->NetRequestHTTP(0x1000005, 15, 1, "http://tr", "", "", 0); }, 5,
       "radar", 15},
      // An unknown radio code is sent as model 0 and its reply dropped.
      {"traffic radio unknown",
       [](auto& m) { return m.RadarFrame()->NetRequestHTTP(0x2000000, 16, 1, "http://tr", "", "", 0); }, 0, "",
       16},
      {"junction pictures", [](auto& m) { return m.CrossFrame()->NetRequestHTTP(17, "http://x", "", "", 0, 1); }, 6,
       "cross", 17},
      // Filed as 7, seen by the host as 6, answered to the vector manager.
      {"vector junctions",
       [](auto& m) { return m.VectorCrossFrame()->NetRequestHTTP(18, "http://v", "", "b", 1, 0); }, 6, "vcross",
       18},
      {"off-route report", [](auto& m) { return m.VPFrame()->NetRequestHTTP(100, "http://o", "", "b", 1, 0); }, 101,
       "vp", 100},
      // Vehicle-position requests below 100 go out as model 9; replies go nowhere.
      {"vehicle position other", [](auto& m) { return m.VPFrame()->NetRequestHTTP(5, "http://o", "", "b", 1, 0); },
       9, "", 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string data = std::string("reply of ") + row.what;
    m_host.Script({Inline(data)});
    // The event count is taken before sending, because the same modules record the events of every
    // row. A dropped reply has to leave this number unchanged for all modules, not just for the
    // sender.
    const std::size_t eventsBefore = m_modules->Events().size();
    EXPECT_EQ(row.send(*m_modules), 1);
    const auto request = m_host.CallsOf("RequestHTTP").back();
    EXPECT_EQ(request.ints[0], row.hostModel);
    EXPECT_EQ(Tbt()->ConnectionCount(), 0) << "the final state ends the connection";
    const auto events = m_modules->Events();
    if (row.module[0] == '\0') {
      EXPECT_EQ(events.size(), eventsBefore);
      continue;
    }
    const auto replies = m_modules->EventsOf(row.module, "ReceiveNetData");
    const auto states = m_modules->EventsOf(row.module, "SetNetRequestState");
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies.back().a, row.requestId) << "modules get their own request id, not the connection id";
    EXPECT_EQ(replies.back().data, data);
    if (std::string(row.module) == "rp") {
      // The planner takes its outcome from the reply; the final state after
      // a reply stays with the facade.
      EXPECT_TRUE(states.empty());
      continue;
    }
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back().a, row.requestId);
    EXPECT_EQ(states.back().b, 1);
  }
  EXPECT_TRUE(m_host.Violations().empty());
}

// The first log line holds model, connection id and body length: 8, then 1 for the first
// connection, then 2 for the two characters of "{}". The request id 3 does not appear in these
// lines.
TEST_F(FacadeRequests, ETAReportRequestsAreFiledAsModel8) {
  m_host.Script({Inline("eta")});
  EXPECT_EQ(Tbt()->NetRequestHTTP(raz::kModelETAReport, 3, "http://eta", "", "{}", 2, 0), 1);
  EXPECT_EQ(m_host.CallsOf("RequestHTTP").back().ints[0], 8);
  const auto lines = LogTexts(m_work, "etareport");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "NetRequestHTTP: 8,1,2");
  EXPECT_EQ(lines[1], "ReceiveNetData: model 8, cnid 1, datalen 3");
  EXPECT_EQ(lines[2], "eta");  // the reporter logs the reply as it came
  EXPECT_EQ(lines[3], "SetNetRequestState: model 8, cnid 1, state(1) 1");
}

// The request ids run from 0 to 2 while the connection ids run from 1 to 3, which shows that the
// two are numbered apart. Held replies keep all three connections open.
TEST_F(FacadeRequests, ConnectionIdsCountUpFromOne) {
  m_host.SetDefaultReply(Held());
  for (int i = 0; i < 3; ++i) m_modules->CrossFrame()->NetRequestHTTP(i, "http://x", "", "", 0, 1);
  const auto requests = m_host.CallsOf("RequestHTTP");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].ints[1], 1);
  EXPECT_EQ(requests[1].ints[1], 2);
  EXPECT_EQ(requests[2].ints[1], 3);
}

// The id counter wraps after 0x0FFFFFFF. The next id is 0, and the delivery below shows that 0
// works as an ordinary connection id and not as a mark for "none".
TEST_F(FacadeRequests, ConnectionIdAfterTheLastOneIsZero) {
  m_host.SetDefaultReply(Held());
  Tbt()->SetLastConnectionIdForTest(0x0FFFFFFF);
  m_modules->CrossFrame()->NetRequestHTTP(1, "http://x", "", "", 0, 1);
  EXPECT_EQ(LastConnectionId(), 0);
  m_host.Deliver(0, Inline("pic"));
  EXPECT_EQ(m_modules->EventsOf("cross", "ReceiveNetData").size(), 1u);
}

// The connection list holds 512 entries. Held replies fill it with ids 1 to 512, so the next
// request returns 0 and the host's count stays at 512.
TEST_F(FacadeRequests, FullListRefusesWithoutCallingTheHostUntilAStateFreesASlot) {
  m_host.SetDefaultReply(Held());
  for (int i = 0; i < 512; ++i) ASSERT_EQ(m_modules->CrossFrame()->NetRequestHTTP(i, "http://x", "", "", 0, 1), 1);
  EXPECT_EQ(m_modules->CrossFrame()->NetRequestHTTP(512, "http://x", "", "", 0, 1), 0);
  EXPECT_EQ(m_host.Count("RequestHTTP"), 512u);

  // Traffic update and the radar hear of a refused request at once.
  EXPECT_EQ(m_modules->TMCFrame()->NetRequestHTTP(77, "http://tmc", "", "", 0, 0), 0);
  // A refused request has no connection through which a state could arrive later, so these two
  // modules get state 2 during the call itself, under their own request id, such as 77 for traffic
  // update.
  EXPECT_EQ(m_modules->RadarFrame()->NetRequestHTTP(0x1000003, 78, 1, "http://tr", "", "", 0), 0);
  ASSERT_EQ(m_modules->EventsOf("tmc", "SetNetRequestState").size(), 1u);
  EXPECT_EQ(m_modules->EventsOf("tmc", "SetNetRequestState")[0].a, 77);
  EXPECT_EQ(m_modules->EventsOf("tmc", "SetNetRequestState")[0].b, 2);
  ASSERT_EQ(m_modules->EventsOf("radar", "SetNetRequestState").size(), 1u);
  EXPECT_EQ(m_modules->EventsOf("radar", "SetNetRequestState")[0].b, 2);

  // State 3 without any data ends connection 300 and frees its slot. One more request then fits
  // and becomes the 513th call to the host.
  m_host.Deliver(300, Reply{Reply::When::Inline, std::nullopt, 3});
  EXPECT_EQ(m_modules->CrossFrame()->NetRequestHTTP(513, "http://x", "", "", 0, 1), 1);
  EXPECT_EQ(m_host.Count("RequestHTTP"), 513u);
}

// State 2 arrives before any data, so it is passed on to the planner and ends the connection. The
// data and the state 1 that follow under the same id find no connection, which leaves exactly one
// recorded state, with value 2.
TEST_F(FacadeRequests, ReplyAfterTheFinalStateIsDropped) {
  m_host.SetDefaultReply(Held());
  m_modules->RPFrame()->NetRequestHTTP(1, "http://rp", "", "", 0, 0);
  const int id = LastConnectionId();
  m_engine->SetNetRequestState(1, id, 2);
  const unsigned char late[] = {1, 2, 3};
  m_engine->ReceiveNetData(1, id, late, 3);
  m_engine->SetNetRequestState(1, id, 1);
  EXPECT_TRUE(m_modules->EventsOf("rp", "ReceiveNetData").empty());
  ASSERT_EQ(m_modules->EventsOf("rp", "SetNetRequestState").size(), 1u);
  EXPECT_EQ(m_modules->EventsOf("rp", "SetNetRequestState")[0].b, 2);
}

// Only states 1 to 4 are final. State 5 is handed on as it is and the connection stays on the
// list, so the state 1 after it still reaches traffic update and then ends the connection.
TEST_F(FacadeRequests, StateOutsideOneToFourReachesTheModuleAndKeepsTheConnection) {
  m_host.SetDefaultReply(Held());
  m_modules->TMCFrame()->NetRequestHTTP(9, "http://tmc", "", "", 0, 0);
  const int id = LastConnectionId();
  m_engine->SetNetRequestState(2, id, 5);
  EXPECT_EQ(Tbt()->ConnectionCount(), 1);
  m_engine->SetNetRequestState(2, id, 1);
  EXPECT_EQ(Tbt()->ConnectionCount(), 0);
  const auto states = m_modules->EventsOf("tmc", "SetNetRequestState");
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].b, 5);
  EXPECT_EQ(states[1].b, 1);
}

// Three kinds of empty reply are tried: a null pointer with length 10, a valid pointer with length
// 0, and one with length -4. None counts as a reply, so the final state still goes to the planner,
// which would not hear of it after real data.
TEST_F(FacadeRequests, EmptyReplyIsNotHandedOnButItsStateStillEndsTheConnection) {
  m_host.SetDefaultReply(Held());
  m_modules->RPFrame()->NetRequestHTTP(1, "http://rp", "", "", 0, 0);
  const int id = LastConnectionId();
  m_engine->ReceiveNetData(1, id, nullptr, 10);
  const unsigned char byte = 0;
  m_engine->ReceiveNetData(1, id, &byte, 0);
  m_engine->ReceiveNetData(1, id, &byte, -4);
  EXPECT_TRUE(m_modules->EventsOf("rp", "ReceiveNetData").empty());
  m_engine->SetNetRequestState(1, id, 1);
  EXPECT_EQ(Tbt()->ConnectionCount(), 0);
  EXPECT_EQ(m_modules->EventsOf("rp", "SetNetRequestState").size(), 1u);
}

// Connection 4242 was never given out. Model 1 alone does not lead to the planner: the receiver is
// found by the connection id, and without a match neither data nor state is delivered.
TEST_F(FacadeRequests, RepliesOfUnknownConnectionsAreIgnored) {
  const unsigned char data[] = {1};
  m_engine->ReceiveNetData(1, 4242, data, 1);
  m_engine->SetNetRequestState(1, 4242, 1);
  EXPECT_TRUE(m_modules->EventsOf("rp", "ReceiveNetData").empty());
  EXPECT_TRUE(m_modules->EventsOf("rp", "SetNetRequestState").empty());
  // The state line is written all the same.
  EXPECT_EQ(LogTexts(m_work, "rp").back(), "SetNetRequestState: model 1, cnid 4242, state(1) 1");
}

// The three requests share one id sequence, so route planning gets connection 1, traffic update 2
// and vector junctions 3. The planner's record holds the time, the address, the body and an empty
// line, followed by the request, reply and state lines. The lengths can be checked by hand:
// "<req/>" has 6 characters and "route-reply" has 11.
TEST_F(FacadeRequests, LogsEachRequestButNeverItsHeader) {
  m_host.Script({Inline("route-reply"), Inline("tmc-reply"), Inline("vec")});
  m_modules->RPFrame()->NetRequestHTTP(1, "http://rp/plan?x=1", "userid:someone\r\nuserpwd:hidden", "<req/>", 6, 0);
  m_modules->TMCFrame()->NetRequestHTTP(2, "http://tmc", "userid:someone", "gz", 2, 0);
  m_modules->VectorCrossFrame()->NetRequestHTTP(3, "http://v", "", "abc", 3, 0);

  const auto rpLines = LogLines(m_work, "rp");
  ASSERT_GE(rpLines.size(), 7u);
  EXPECT_EQ(rpLines[0], "GPSTime: 0 0 0 0 0 0");
  EXPECT_EQ(rpLines[1], "http://rp/plan?x=1");
  EXPECT_EQ(rpLines[2], "<req/>");
  EXPECT_EQ(rpLines[3], "");
  const auto rpTexts = LogTexts(m_work, "rp");
  EXPECT_EQ(rpTexts[4], "NetRequestHTTP: 1,1,6");
  EXPECT_EQ(rpTexts[5], "ReceiveNetData: model 1, cnid 1, datalen 11");
  EXPECT_EQ(rpTexts[6], "SetNetRequestState: model 1, cnid 1, state(1) 1");

  EXPECT_EQ(LogTexts(m_work, "tmc"),
            (std::vector<std::string>{"Request autolr send", "NetRequestHTTP: 2,2,2",
                                      "ReceiveNetData: model 2, cnid 2, datalen 9", "Receive autolr data Succeed",
                                      "SetNetRequestState: model 2, cnid 2, state(1) 1"}));
  const auto dg = LogTexts(m_work, "dg");
  // Vector junctions are logged with guidance, under the host's model 6 and not under the 7 they
  // are filed as.
  EXPECT_NE(std::find(dg.begin(), dg.end(), "NetRequestHTTP: 6,3,3"), dg.end());

  const auto notify = LogTexts(m_work, "notify");
  EXPECT_EQ(std::count(notify.begin(), notify.end(), "I RequestHTTP"), 3);
  EXPECT_EQ(std::count(notify.begin(), notify.end(), "O RequestHTTP"), 3);
  // Two of the headers carry "someone". Every log file is searched, not just those of the senders,
  // since a header could leak through the notify log as well.
  for (const auto& file : LogFiles(m_work)) {
    EXPECT_EQ(test_support::read_file(file).find("someone"), std::string::npos) << file;
  }
}

// The values of Uuid, Source and Plate are replaced by three asterisks and everything around them
// is kept, so the record stays readable. The second Uuid stands in the text after the opening tag
// and is left alone.
TEST_F(FacadeRequests, TheRouteRecordMasksTheUserIdDeviceIdAndPlate) {
  m_host.SetDefaultReply(Held());
  const std::string body =
      "<route SdkVer=\"5\" Uuid=\"dev-4711\" Vers=\"2\" Source=\"user-0815\" Invoker=\"navi\" "
      "Plate=\"plate-B77\" NaviID=\"9\"><location Type=\"1\"/>Uuid=\"kept\"</route>";
  m_modules->RPFrame()->NetRequestHTTP(1, "http://rp", "", body.c_str(), static_cast<int>(body.size()), 0);
  // A value without its closing quote is masked to the end.
  const std::string cut = "<route Uuid=\"dev-4711";
  m_modules->RPFrame()->NetRequestHTTP(1, "http://rp", "", cut.c_str(), static_cast<int>(cut.size()), 0);
  const auto lines = LogLines(m_work, "rp");
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "<route SdkVer=\"5\" Uuid=\"***\" Vers=\"2\" Source=\"***\" Invoker=\"navi\" "
                      "Plate=\"***\" NaviID=\"9\"><location Type=\"1\"/>Uuid=\"kept\"</route>"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "<route Uuid=\"***"), lines.end());
  // The plain values must be missing from all logs, as another log could repeat the body that the
  // planner's record masks.
  for (const auto& file : LogFiles(m_work)) {
    const std::string text = test_support::read_file(file);
    for (const char* id : {"dev-4711", "user-0815", "plate-B77"}) {
      EXPECT_EQ(text.find(id), std::string::npos) << file << " holds " << id;
    }
  }
}

// With route calculation type 1 the record gets an extra line after the time line. The first
// request goes out before a match is known and gives "UnMatched"; the second follows SetLastMatch
// and gives the time and place of the match.
TEST_F(FacadeRequests, RerouteRecordShowsWhereTheCarWasLastMatched) {
  m_host.SetDefaultReply(Held());
  Tbt()->Status()->SetRouteCalcType(1);
  m_modules->RPFrame()->NetRequestHTTP(1, "http://rp", "", "", 0, 0);
  VPLocation last;
  // Positions are in units of 1/3600000 degree, so 116 * 3600000 is logged as 116.000000. The time
  // of day is 3723 seconds, logged as 1, 2, 3 for hours, minutes and seconds.
  last.pos.x = 116 * 3600000u;
  last.pos.y = 40 * 3600000u;
  last.daySeconds = 3600 + 2 * 60 + 3;
  m_modules->SetLastMatch(last);
  m_modules->RPFrame()->NetRequestHTTP(2, "http://rp", "", "", 0, 0);
  const auto lines = LogLines(m_work, "rp");
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[1], "UnMatched, CurLoc: 116.288948, 39.983688");
  const auto match = std::find_if(lines.begin(), lines.end(),
                                  [](const std::string& l) { return l.rfind("Last Match Time", 0) == 0; });
  ASSERT_NE(match, lines.end());
  // Only the start of the line is compared, so the distance after "dist" is left open.
  EXPECT_EQ(match->rfind("Last Match Time 1, 2, 3, Loc: 116.000000, 40.000000, CurLoc: 116.288948, 39.983688, dist ",
                         0),
            0u)
      << *match;
}

// The connection has to be on the list before the host is called. If it were filed only after
// RequestHTTP returned, the inline reply would carry an id that matches nothing, and the finished
// connection would stay on the list.
TEST_F(FacadeRequests, FinalStateFromInsideRequestHTTPIsServed) {
  // The host answers on the engine thread that sent the request, before
  // RequestHTTP returns.
  m_host.Script({Inline("now", 1)});
  EXPECT_EQ(m_modules->CrossFrame()->NetRequestHTTP(4, "http://x", "", "", 0, 1), 1);
  EXPECT_EQ(m_modules->EventsOf("cross", "ReceiveNetData").size(), 1u);
  EXPECT_EQ(m_modules->EventsOf("cross", "SetNetRequestState").size(), 1u);
  EXPECT_EQ(Tbt()->ConnectionCount(), 0);
}

// One request is still open when the engine is destroyed. After that a new request returns 0
// without a call to the host, and the answer to the open one no longer reaches the junction
// module.
TEST_F(FacadeRequests, NothingIsSentOrRoutedAfterDestroy) {
  m_host.SetDefaultReply(Held());
  m_modules->CrossFrame()->NetRequestHTTP(1, "http://x", "", "", 0, 1);
  const int id = LastConnectionId();
  m_engine->Destroy();
  EXPECT_EQ(Tbt()->NetRequestHTTP(raz::kModelCross, 2, "http://x", "", "", 0, 1), 0);
  EXPECT_EQ(m_host.Count("RequestHTTP"), 1u);
  const unsigned char data[] = {1};
  m_engine->ReceiveNetData(6, id, data, 1);
  m_engine->SetNetRequestState(6, id, 1);
  EXPECT_TRUE(m_modules->EventsOf("cross", "SetNetRequestState").empty());
}

}  // namespace
}  // namespace facade_test
