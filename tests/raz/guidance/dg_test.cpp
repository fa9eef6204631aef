/*
 * Drives the guidance module on small built routes, one cycle at a time on the test's own thread,
 * and checks states, return codes and the calls the recording frame receives. A test sets a route,
 * starts GPS or emulated guidance, then hands over a position and runs one GPS cycle, or runs one
 * emulator tick. Results are read back from the module's getters and from the frame's list of
 * calls, which tests clear just before the step under test. The route must outlive the module's
 * use of it, and positions must carry the id of the current route to be stepped on.
 */
#include "raz/guidance/dg.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <vector>

#include "examples/sample_route.hpp"
#include "raz/baselib/tool_kit.hpp"
#include "raz/guidance/dest_point.hpp"
#include "tests/raz/guidance/dg_fixture.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tools/city_table/city_table.hpp"

namespace {

using namespace dg_test;
using namespace raz_test;
using RAZ_BaseLib::ToolKit;

// Init is never called on this module, so a test decides when a cycle runs and can check its
// result at once without waiting. Members are destroyed in reverse order: the module goes first,
// while the frame and the route it was given still exist.
class DGTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The watch is set before any route or start, so HeldCalls() at the end of a test covers every
    // notification the test caused.
    m_frame.WatchMutexOf(&m_dg);
    m_dg.SetFrame(&m_frame);
    // Each prompt is over at once, so every step may speak.
    m_dg.SetPrepareVoiceTime(0);
  }
  void Use(const RouteDecl& decl) {
    m_route = Build(decl);
    // Calculation type 2 makes the route count as a new one. The drive notices start afresh with
    // it, which type 1, a reroute, does not do.
    m_frame.SetCalcType(2);
    ASSERT_EQ(m_dg.SetNaviRoute(m_route.get(), 1, 0, 0, tag_GeoPoint{}), 1);
  }
  // Hands a position over and runs one GPS cycle on it.
  int Step(const VPLocation& location) {
    // The hand-over only leaves the position pending, and the cycle takes it. The result is 1 when
    // a step was made and 0 when the position was refused or nothing was pending.
    m_dg.VPLocationChange(location);
    return m_dg.RunGPSCycle();
  }

  RecordingDGFrame m_frame;
  std::unique_ptr<raz::CRoute> m_route;  // outlives the module's view of it
  CDG m_dg;
};

// --- States and controls ---------------------------------------------------

TEST_F(DGTest, StateTableFollowsTheControls) {
  Use(EastRoute({500, 500}));
  // The states the rows expect: 1 is GPS guidance, 2 the emulator alone, 3 the emulator with GPS
  // guidance behind it, and 4, 5 and 6 are the paused forms of these. IsPause() is 1 for 4 to 6
  // only, so GPS guidance held back by the emulator does not count as a pause.
  struct Row {
    const char* what;
    int (CDG::*action)();
    int state, paused;
  };
  // Each row starts from the state the row before left, so rows can't be reordered or removed
  // singly. Stopping the emulator gives 1 because GPS guidance was running before it.
  const Row rows[] = {
      {"start GPS", &CDG::StartGPSNavi, 1, 0},
      {"pause GPS", &CDG::Pause, 4, 1},
      {"resume GPS", &CDG::Resume, 1, 0},
      {"emulator pauses GPS", &CDG::StartEmulatorNavi, 3, 0},
      {"pause goes to the emulator", &CDG::Pause, 6, 1},
      {"resume prefers the emulator", &CDG::Resume, 3, 0},
      {"stop emulator resumes GPS", &CDG::StopEmulatorNavi, 1, 0},
      {"start emulator again", &CDG::StartEmulatorNavi, 3, 0},
      {"resume does nothing for GPS", &CDG::Resume, 3, 0},
      {"stop emulator", &CDG::StopEmulatorNavi, 1, 0},
  };
  EXPECT_EQ(m_dg.GetNaviState(), 0);
  for (const Row& row : rows) {
    (m_dg.*row.action)();
    EXPECT_EQ(m_dg.GetNaviState(), row.state) << row.what;
    EXPECT_EQ(m_dg.IsPause(), row.paused) << row.what;
  }
  // Back to state 0, so that the second table can start the emulator with no GPS guidance behind
  // it.
  m_dg.StopGPSNavi(0);
  EXPECT_EQ(m_dg.GetNaviState(), 0);
  // State 3 looks the same in both tables but pauses differently. Above, the emulator's start had
  // already paused GPS guidance, so Pause reached the emulator and gave 6. Here GPS guidance is
  // still running, so Pause takes that and the state stays 3.
  const Row alone[] = {
      {"emulator alone", &CDG::StartEmulatorNavi, 2, 0},
      {"pause emulator", &CDG::Pause, 5, 1},
      {"resume emulator", &CDG::Resume, 2, 0},
      // GPS guidance started while the emulator runs is not paused, and a
      // pause then takes GPS guidance, which the emulator's state hides.
      {"GPS beside the emulator", &CDG::StartGPSNavi, 3, 0},
      {"pause prefers GPS", &CDG::Pause, 3, 0},
      {"resume prefers the emulator", &CDG::Resume, 3, 0},
      {"stop emulator resumes GPS", &CDG::StopEmulatorNavi, 1, 0},
  };
  for (const Row& row : alone) {
    (m_dg.*row.action)();
    EXPECT_EQ(m_dg.GetNaviState(), row.state) << row.what;
    EXPECT_EQ(m_dg.IsPause(), row.paused) << row.what;
  }
  EXPECT_EQ(m_frame.HeldCalls(), 0);
}

TEST_F(DGTest, StartsNeedARouteWithSegmentsAndManualPlayNeedsGuidance) {
  EXPECT_EQ(m_dg.StartGPSNavi(), 0);
  EXPECT_EQ(m_dg.StartEmulatorNavi(), 0);
  EXPECT_EQ(m_dg.ManualPlay(), 0);
  EXPECT_EQ(m_dg.GetNaviState(), 0);
  Use(EastRoute({500}));
  EXPECT_EQ(m_dg.StartGPSNavi(), 1);
  EXPECT_EQ(m_dg.ManualPlay(), 1);
  EXPECT_EQ(m_dg.ManualPlay(), 0);  // still pending
  // A null route returns 0 but is not ignored: the old route is dropped, as the step code on the
  // next line shows.
  EXPECT_EQ(m_dg.SetNaviRoute(nullptr, 1, 0, 0, tag_GeoPoint{}), 0);
  EXPECT_EQ(m_dg.vpLocationUpdateProc(VPLocation{}), kStepNoRoute);
}

// --- The guidance step and the hand-off --------------------------------------

TEST_F(DGTest, StepResultCodes) {
  Use(EastRoute({500, 500}));
  VPLocation good = OnRoute(*m_route, 1, 100);
  struct Row {
    const char* what;
    VPLocation location;
    int code;
  };
  std::vector<Row> rows;
  // Each row spoils one field of a position that is otherwise good, so only the check for that
  // field can give the code. Segment 2 is the first index past the two segments.
  VPLocation l = good;
  l.onRoute = 0;
  rows.push_back({"not on route", l, kStepNotOnRoute});
  l = good;
  l.routeUID = 8;
  rows.push_back({"other route", l, kStepOtherRoute});
  l = good;
  l.segIndex = 2;
  rows.push_back({"segment beyond", l, kStepBadSegment});
  l = good;
  l.pointIndex = 2;
  rows.push_back({"point beyond", l, kStepBadPoint});
  rows.push_back({"matched", good, kStepDone});
  // The step is called directly, past the hand-off and without guidance being started, because
  // RunGPSCycle() would show only 0 or 1 and not the reason.
  for (const Row& row : rows) EXPECT_EQ(m_dg.vpLocationUpdateProc(row.location), row.code) << row.what;
  // 100 m into the last segment of 500 m leaves 400 m, and with no segment after it the route has
  // the same distance left.
  EXPECT_EQ(m_dg.SegmentRemainDistance(), 400u);
  EXPECT_EQ(m_dg.RouteRemainDistance(), 400u);
}

TEST_F(DGTest, HandOffNeverGoesBackToAnEarlierSegment) {
  Use(EastRoute({300, 300, 300, 300, 300, 300, 300}));
  m_dg.StartGPSNavi();
  EXPECT_EQ(Step(OnRoute(*m_route, 5, 10)), 1);
  EXPECT_EQ(m_dg.CurrentSegment(), 5);
  // A position on an earlier segment is refused at the hand-off, so the cycle finds nothing to do.
  // The next position on segment 5 is accepted, which shows that the refusal leaves no trace.
  EXPECT_EQ(Step(OnRoute(*m_route, 4, 10)), 0);  // not taken
  EXPECT_EQ(m_dg.CurrentSegment(), 5);
  EXPECT_EQ(Step(OnRoute(*m_route, 5, 50)), 1);
  EXPECT_EQ(Step(OnRoute(*m_route, 6, 10)), 1);
  EXPECT_EQ(m_dg.CurrentSegment(), 6);
}

TEST_F(DGTest, UnmatchedPositionsMakeNoCallAndDoNotLockOutLaterOnes) {
  Use(EastRoute({300, 300, 300, 300}));
  m_dg.StartGPSNavi();
  EXPECT_EQ(Step(OnRoute(*m_route, 1, 10)), 1);
  m_frame.Clear();
  VPLocation lost;  // an unmatched position of a fresh matcher: segment -1
  lost.onRoute = 0;
  lost.segIndex = -1;
  lost.routeUID = 7;
  EXPECT_EQ(Step(lost), 0);
  // This position lies on a later segment than the one that follows. If the hand-off remembered
  // segment 3 from a foreign route, the good position on segment 2 would be refused as a step
  // back.
  VPLocation other = OnRoute(*m_route, 3, 10, 9);  // on another route
  EXPECT_EQ(Step(other), 0);
  EXPECT_TRUE(m_frame.Ops().empty());
  EXPECT_EQ(Step(OnRoute(*m_route, 2, 10)), 1);
  EXPECT_EQ(m_dg.CurrentSegment(), 2);
}

TEST_F(DGTest, OnlyTheNewestPendingPositionIsSteppedOn) {
  Use(EastRoute({300, 300, 300}));
  m_dg.StartGPSNavi();
  m_dg.VPLocationChange(OnRoute(*m_route, 0, 10));
  // The second hand-over replaces the first. One cycle therefore lands on segment 1, and the next
  // cycle returns 0 because no queue is left to work off.
  m_dg.VPLocationChange(OnRoute(*m_route, 1, 10));
  EXPECT_EQ(m_dg.RunGPSCycle(), 1);
  EXPECT_EQ(m_dg.CurrentSegment(), 1);
  EXPECT_EQ(m_dg.RunGPSCycle(), 0);
  EXPECT_EQ(m_frame.Count("UpdateNaviInfor"), 2);  // the start and one step
}

// --- Notifications ------------------------------------------------------------

TEST_F(DGTest, NotificationsComeInOrderAndNeverUnderTheGuidanceMutex) {
  // The second list names segments with a way point at their end, so {0} puts one 500 m from the
  // start.
  Use(EastRoute({500, 500}, {0}));
  m_dg.SetPrepareVoiceTime(0);  // each prompt is over at once
  m_dg.StartGPSNavi();
  m_frame.Clear();
  EXPECT_EQ(Step(OnRoute(*m_route, 0, 100)), 1);  // moving: the start summary is taken
  EXPECT_EQ(m_frame.Ops(), (std::vector<std::string>{"CarStartMoving", "UpdateNaviInfor", "PlayNaviSound"}));
  m_frame.Clear();
  const std::u16string prompt = u"前方路口左转";
  // The text goes into the sound buffer, and the next step plays it. This gives the step a known
  // prompt to compare with.
  m_dg.AppendSound(prompt.data(), static_cast<int>(prompt.size()));
  EXPECT_EQ(Step(OnRoute(*m_route, 0, 460)), 1);  // 40 m before the way point
  std::vector<FrameCall> calls = m_frame.Calls();
  std::vector<std::string> ops;
  for (const auto& c : calls) ops.push_back(c.op);
  EXPECT_EQ(ops, (std::vector<std::string>{"ArriveWay", "UpdateNaviInfor", "PlayNaviSound"}));
  // ArriveWay carries the way point's number counted from 1. The destination is reported as 0, as
  // checked further down.
  EXPECT_EQ(calls[0].a, 1);
  EXPECT_EQ(calls[2].text, prompt);
  EXPECT_EQ(calls[2].a, kSceneOrdinary);

  // This step lets the pending prompt out before the list is cleared, so the sound at the
  // destination can only be the end summary.
  Step(OnRoute(*m_route, 1, 300));  // the prompt after the turn
  m_frame.Clear();
  EXPECT_EQ(Step(OnRoute(*m_route, 1, 480)), 1);  // 20 m before the destination
  calls = m_frame.Calls();
  ops.clear();
  for (const auto& c : calls) ops.push_back(c.op);
  // The order differs from that at a way point: there the arrival comes before the position
  // update, here it comes after it.
  EXPECT_EQ(ops, (std::vector<std::string>{"UpdateNaviInfor", "ArriveWay", "PlayNaviSound"}));
  EXPECT_EQ(calls[1].a, 0);
  EXPECT_EQ(calls[2].a, kSceneEndSummary);
  EXPECT_EQ(calls[0].nextName, u"目的地");
  EXPECT_EQ(m_frame.HeldCalls(), 0);
}

TEST_F(DGTest, ABareFrontPromptIsNeverPlayed) {
  Use(EastRoute({900}));
  m_dg.StartGPSNavi();
  Step(OnRoute(*m_route, 0, 100));
  for (const std::u16string& text : {std::u16string(u"前方"), std::u16string(u"前方路口")}) {
    m_frame.Clear();
    m_dg.AppendSound(text.data(), static_cast<int>(text.size()));
    Step(OnRoute(*m_route, 0, 200));
    const int played = m_frame.Count("PlayNaviSound");
    // The two units of "前方" alone are held back, while the four units of "前方路口" are played. The
    // text length tells the two cases apart.
    EXPECT_EQ(played, text.size() == 2 ? 0 : 1) << text.size();
  }
  const std::u16string long_text(256, u'字');
  // 255 units are the most one call takes. A longer text is refused whole and not cut.
  EXPECT_EQ(m_dg.AppendSound(long_text.data(), 256), 0);
  EXPECT_EQ(m_dg.AppendSound(long_text.data(), 255), 1);
}

// --- Arrival --------------------------------------------------------------------

TEST_F(DGTest, WayPointArrivesWithin49MetresNotAt50) {
  for (double left : {49.0, 50.0}) {
    // Each distance gets its own route, frame and module, so an arrival in one pass can't affect
    // the other. The module is declared last and so is destroyed before the two objects it uses.
    auto route = Build(EastRoute({500, 500}, {0}));
    RecordingDGFrame frame;
    CDG dg;
    dg.SetFrame(&frame);
    dg.SetPrepareVoiceTime(0);
    dg.SetNaviRoute(route.get(), 1, 0, 0, tag_GeoPoint{});
    dg.StartGPSNavi();
    dg.VPLocationChange(OnRoute(*route, 0, 500 - left));
    dg.RunGPSCycle();
    // 49.5 lies between the two distances tried, so the choice does not hang on comparing doubles
    // for equality. For 49 the car stands 451 m into the segment, for 50 it stands at 450 m.
    const bool arrived = left < 49.5;
    ASSERT_EQ(dg.ViaPoints().size(), 1u);
    EXPECT_EQ(dg.ViaPoints()[0].state, arrived ? kViaArrived : kViaAhead) << left;
    EXPECT_EQ(frame.Count("ArriveWay"), arrived ? 1 : 0) << left;
  }
}

TEST_F(DGTest, DestinationEndSummaryWithin49MetresOnce) {
  for (double left : {49.0, 50.0}) {
    auto route = Build(EastRoute({500}));
    RecordingDGFrame frame;
    CDG dg;
    dg.SetFrame(&frame);
    dg.SetPrepareVoiceTime(0);
    dg.SetNaviRoute(route.get(), 1, 0, 0, tag_GeoPoint{});
    dg.StartGPSNavi();
    dg.VPLocationChange(OnRoute(*route, 0, 100));
    dg.RunGPSCycle();
    // The same fix comes three times inside the arrival range. The summary and the arrival must
    // come with the first and not be repeated by the others.
    for (int i = 0; i < 3; ++i) {
      dg.VPLocationChange(OnRoute(*route, 0, 500 - left));
      dg.RunGPSCycle();
    }
    const int expected = left < 49.5 ? 1 : 0;
    int endSummaries = 0;
    // Other prompts may be played on the way, so a sound counts only if its scene is the end
    // summary. The comparison adds 1 or 0.
    for (const FrameCall& c : frame.Calls()) endSummaries += c.op == "PlayNaviSound" && c.a == kSceneEndSummary;
    EXPECT_EQ(endSummaries, expected) << left;
    EXPECT_EQ(frame.Count("ArriveWay"), expected) << left;
  }
}

TEST_F(DGTest, WayPointBehindTheCarIsPassedAndItsStepSilent) {
  Use(EastRoute({300, 300, 300, 300}, {0, 2}));
  m_dg.StartGPSNavi();
  ASSERT_EQ(m_dg.ViaPoints().size(), 2u);
  EXPECT_EQ(m_dg.ViaPoints()[1].segIndex, 2);
  Step(OnRoute(*m_route, 0, 10));
  m_frame.Clear();
  const std::u16string prompt = u"直行";
  // Without a prompt in the buffer the silence checked below would prove nothing. This text is
  // ready to play, and the step that finds the way point behind the car still says nothing.
  m_dg.AppendSound(prompt.data(), 2);
  // The car goes from 290 m before the way point to 100 m past it, so no step falls within the
  // arrival range. The way point becomes passed and not arrived.
  Step(OnRoute(*m_route, 1, 100));
  EXPECT_EQ(m_dg.ViaPoints()[0].state, kViaPassed);
  EXPECT_EQ(m_dg.ViaPoints()[1].state, kViaAhead);
  EXPECT_EQ(m_frame.Count("PlayNaviSound"), 0);
  EXPECT_EQ(m_frame.Count("ArriveWay"), 0);
}

// A way point the car passes without arriving is made up on the next step:
// SkipWay with its 1-based number, once, whatever the fixes around it do
// (repeats, a step back to the way point's segment, a jump over the next way
// point, which waits for the first to be settled); the step that found the
// pass stays silent.
TEST_F(DGTest, PassedWayPointIsSkippedOnceOnTheFollowingStep) {
  Use(EastRoute({300, 300, 300, 300}, {0, 2}));
  m_dg.StartGPSNavi();
  Step(OnRoute(*m_route, 0, 10));
  m_frame.Clear();
  struct Row {
    const char* what;
    unsigned int segment;
    double metresIn;
    std::vector<int> skips;  // SkipWay calls of the step
  };
  // The rows are one drive and depend on their order. The fix at 290 m on segment 0 is only 10 m
  // from way point 1, well within arrival range, yet gives no arrival because the way point is
  // already marked as passed.
  const Row rows[] = {
      {"passes way point 1 100 m off its end", 1, 100, {}},
      {"the next fix makes it up", 1, 110, {1}},
      {"the same fix again", 1, 110, {}},
      {"back on the way point's segment", 0, 290, {}},
      {"zero progress", 1, 110, {}},
      // Way point 2 waits until way point 1 is settled (the re-planned
      // route): it is neither arrived at nor skipped meanwhile.
      {"jumps over way point 2", 3, 50, {}},
      {"further on", 3, 120, {}},
  };
  for (const Row& row : rows) {
    m_frame.Clear();
    Step(OnRoute(*m_route, row.segment, row.metresIn));
    std::vector<int> skips;
    for (const FrameCall& c : m_frame.Calls()) {
      if (c.op == "SkipWay") skips.push_back(c.a);
    }
    // Comparing the whole list checks the way point's number and also that SkipWay came once in
    // that step and in no other.
    EXPECT_EQ(skips, row.skips) << row.what;
    EXPECT_EQ(m_frame.Count("ArriveWay"), 0) << row.what;
  }
  EXPECT_EQ(m_dg.ViaPoints()[0].state, kViaPassed);
  EXPECT_EQ(m_dg.ViaPoints()[1].state, kViaAhead);
}

// A way point passed in the step that reaches the destination does not cost
// the end summary or the arrival, and nothing is skipped any more.
TEST_F(DGTest, AWayPointPassedRightAtTheDestinationKeepsTheArrival) {
  // The 30 m last segment lets one step leave the way point behind and come within 20 m of the
  // destination, so both events compete for the same step.
  Use(EastRoute({500, 30}, {0}));
  m_dg.StartGPSNavi();
  Step(OnRoute(*m_route, 0, 100));
  m_frame.Clear();
  Step(OnRoute(*m_route, 1, 10));  // 20 m before the destination
  // A passed way point is normally reported as skipped on the following step. This second step
  // gives that report its chance, and the list below shows that it does not come.
  Step(OnRoute(*m_route, 1, 15));
  EXPECT_EQ(m_dg.ViaPoints()[0].state, kViaPassed);
  std::vector<std::string> ops;
  for (const FrameCall& c : m_frame.Calls()) {
    if (c.op == "ArriveWay" || c.op == "SkipWay") ops.push_back(c.op + " " + std::to_string(c.a));
    if (c.op == "PlayNaviSound") ops.push_back("PlayNaviSound scene " + std::to_string(c.a));
  }
  EXPECT_EQ(ops, (std::vector<std::string>{"ArriveWay 0", "PlayNaviSound scene 4"}));
}

TEST_F(DGTest, DestinationNamesNeedOneEntryPerWayPointAndTheEnd) {
  Use(EastRoute({300, 300, 300, 300}, {1, 2}));
  tag_DestPoint points[3];
  // The whole field is filled, so a plain string copy would run past its end. The name must come
  // back cut to 63 characters and terminated.
  std::memset(points[0].name, 'a', sizeof points[0].name);  // no terminator
  std::strcpy(points[1].name, "公司");
  std::strcpy(points[2].name, "家");
  // Two way points and the destination need exactly three entries. A shorter list and a null list
  // are refused with 0.
  EXPECT_EQ(m_dg.SetDestList(points, 2), 0);
  EXPECT_EQ(m_dg.SetDestList(nullptr, 3), 0);
  EXPECT_EQ(m_dg.SetDestList(points, 3), 1);
  const auto vias = m_dg.ViaPoints();
  EXPECT_EQ(std::string(vias[0].name), std::string(63, 'a'));
  EXPECT_EQ(std::string(vias[1].name), "公司");
}

// --- Route set-up ----------------------------------------------------------------------

TEST_F(DGTest, ANewRouteRestartsTheDriveNoticesARerouteOrContinuationDoesNot) {
  struct Row {
    const char* what;
    int calcType;
    bool continueOnce;
    int carStartMoving;
  };
  const Row rows[] = {
      {"new route", 2, false, 1},
      {"continued route", 2, true, 0},
      {"reroute", 1, false, 0},
  };
  for (const Row& row : rows) {
    auto first = Build(EastRoute({500, 500}));
    // The second route gets the id 8, and the positions handed over for it below carry the same
    // id. With the old id they would be refused.
    auto second = Build(EastRoute({800}), 8);
    RecordingDGFrame frame;
    CDG dg;
    dg.SetFrame(&frame);
    dg.SetPrepareVoiceTime(0);
    dg.SetNaviRoute(first.get(), 1, 0, 0, tag_GeoPoint{});
    dg.StartGPSNavi();
    dg.VPLocationChange(OnRoute(*first, 0, 100));
    dg.RunGPSCycle();
    // The notice has to be used up on the first route. Only then does a second one show that the
    // drive notices were restarted.
    ASSERT_EQ(frame.Count("CarStartMoving"), 1);
    frame.Clear();
    frame.SetCalcType(row.calcType);
    // This must come before SetNaviRoute(), which is the call it applies to.
    if (row.continueOnce) dg.SetContinueStateOnce();
    dg.SetNaviRoute(second.get(), 1, 0, 0, tag_GeoPoint{});
    EXPECT_EQ(dg.RouteRemainDistance(), 800u) << row.what;
    dg.VPLocationChange(OnRoute(*second, 0, 100, 8));
    // Guidance was not started again after the switch, so this step also shows that GPS guidance
    // carries on across a change of route.
    EXPECT_EQ(dg.RunGPSCycle(), 1) << row.what;
    EXPECT_EQ(frame.Count("CarStartMoving"), row.carStartMoving) << row.what;
    EXPECT_EQ(dg.SegmentRemainDistance(), 700u) << row.what;
  }
}

TEST_F(DGTest, ARouteSwitchKeepingThePlaceStepsOnTheNewRoute) {
  Use(EastRoute({500, 500}));
  m_dg.StartGPSNavi();
  Step(OnRoute(*m_route, 0, 100));
  auto other = Build(EastRoute({400, 400, 400}), 9);
  const VPLocation place = OnRoute(*other, 1, 50, 9);
  // The flags are 0, 1 here where a fresh start passes 1, 0, and the car's place on the new route
  // goes along with them.
  m_dg.SetNaviRoute(other.get(), 0, 1, 0, place.pos);
  EXPECT_EQ(m_dg.RouteRemainDistance(), 1200u);  // measured from the new route's start until a step
  EXPECT_EQ(Step(OnRoute(*m_route, 1, 10)), 0);   // a position of the old route is not stepped on
  EXPECT_EQ(Step(place), 1);
  EXPECT_EQ(m_dg.CurrentSegment(), 1);
  // Three segments of 400 m make 1200 m. The step at 50 m into the second leaves 1200 - 400 - 50 =
  // 750 m.
  EXPECT_EQ(m_dg.RouteRemainDistance(), 750u);
  m_dg.SetNaviRoute(nullptr, 1, 0, 0, tag_GeoPoint{});  // before `other` goes
}

TEST_F(DGTest, StartingAPausedEmulatorResumesWithoutRepositioning) {
  Use(EastRoute({3000}));
  m_dg.StartEmulatorNavi();
  m_dg.RunEmulatorCycle();
  m_dg.RunEmulatorCycle();
  const tag_GeoPoint moved = m_dg.CarPoint();
  m_dg.Pause();
  EXPECT_EQ(m_dg.RunEmulatorCycle(), 0);  // paused: no tick
  EXPECT_EQ(m_dg.StartEmulatorNavi(), 1);
  EXPECT_EQ(m_dg.GetNaviState(), 2);
  EXPECT_EQ(m_dg.CarPoint().x, moved.x);
  EXPECT_EQ(m_dg.RunEmulatorCycle(), 1);
  // Three ticks of 17 m give 51 m: two before the pause and one after it. The tick tried while
  // paused adds nothing, and a restart from the beginning would give 17 m.
  EXPECT_NEAR(3000 - m_dg.SegmentRemainDistance(), 51, 1.0);
}

// --- Start positioning -------------------------------------------------------------

TEST_F(DGTest, StartPositioningUsesTheMatchedPlaceAwayFromTheStart) {
  Use(EastRoute({500, 500}));
  const tag_GeoPoint first = m_route->GetSegment(0)->shapePoints[0];
  struct Row {
    double metres;
    int onRoute;
    bool atStart;
  };
  // A matched place is used only when it is far enough from the route's start: 40 m still starts
  // at the first point, 60 m does not. An unmatched position is not used even at 60 m.
  for (const Row& row : {Row{40, 1, true}, Row{60, 1, false}, Row{60, 0, true}}) {
    // The start positions the car, so guidance has to be stopped before each row for
    // StartGPSNavi() to do it again.
    m_dg.StopGPSNavi(0);
    VPLocation l = OnRoute(*m_route, 0, row.metres);
    l.onRoute = row.onRoute;
    m_dg.VPLocationChange(l);
    m_dg.StartGPSNavi();
    const double fromStart = ToolKit::GetMapDistance(m_dg.CarPoint(), first);
    EXPECT_NEAR(fromStart, row.atStart ? 0 : row.metres, 1.0) << row.metres << " " << row.onRoute;
  }
}

// --- Navigation information -----------------------------------------------------------

TEST(DGRules, IconAndSpeedLimitTables) {
  struct Icon {
    int main, assistant, icon;
  };
  // The assistant action can decide the icon: main action 1 gives 2 alone but 16 with assistant
  // action 5.
  for (const Icon& c : {Icon{3, 35, 10}, Icon{13, 0, 9}, Icon{9, 0, 4}, Icon{1, 5, 16}, Icon{0, 33, 13},
                        Icon{2, 34, 14}, Icon{2, 36, 15}, Icon{1, 0, 2}, Icon{12, 0, 12}, Icon{11, 0, 11}}) {
    EXPECT_EQ(CDG::getNaviIcon(static_cast<raz::MainAction>(c.main), static_cast<raz::AssistantAction>(c.assistant)),
              c.icon)
        << c.main << "/" << c.assistant;
  }
  struct Limit {
    int formWay, roadClass, kmh;
  };
  // The limit depends on both values: road class 1 gives 110 with form 1 and 70 with form 2. Where
  // there is no speed to give, as for class 3, the result is -1.
  for (const Limit& c : {Limit{1, 1, 110}, Limit{2, 1, 70}, Limit{1, 3, -1}, Limit{2, 3, -1}, Limit{1, 8, -1},
                         Limit{1, 0, 120}, Limit{1, 7, 80}, Limit{4, 6, 60}}) {
    EXPECT_EQ(CDG::getLimitedSpeed(c.formWay, c.roadClass), c.kmh) << c.formWay << "/" << c.roadClass;
  }
}

TEST_F(DGTest, RoadNamesForTheHost) {
  RouteDecl decl;
  decl.segment(SegmentDecl{}.link(LinkDecl{}.east(300).name(u"甲路")));
  decl.segment(SegmentDecl{}
                   .link(LinkDecl{}.east(100).form_way(9).name(u"东出口"))
                   .link(LinkDecl{}.east(300).name(u"乙路")));
  decl.segment(SegmentDecl{}.link(LinkDecl{}.east(300).form_way(7).road_class(10)));
  Use(decl);
  // The calls are not cleared between the steps of this test, so the search runs through the whole
  // list and keeps the last position update.
  auto lastInfo = [&] {
    FrameCall info;
    for (const FrameCall& c : m_frame.Calls()) {
      if (c.op == "UpdateNaviInfor") info = c;
    }
    return info;
  };
  m_dg.StartGPSNavi();
  Step(OnRoute(*m_route, 0, 10));
  auto last = lastInfo();
  EXPECT_EQ(last.currentName, u"甲路");
  EXPECT_EQ(last.nextName, u"乙路");  // the ramp named as an exit is passed over
  EXPECT_EQ(last.info.naviMode, 1);
  Step(OnRoute(*m_route, 1, 10));
  last = lastInfo();
  // At 10 m the car is still on the first link, the one named as an exit. The current name passes
  // over it too and takes the next link's.
  EXPECT_EQ(last.currentName, u"乙路");
  EXPECT_EQ(last.nextName, u"非机动车道");
  Step(OnRoute(*m_route, 2, 10));
  last = lastInfo();
  EXPECT_EQ(last.currentName, u"非机动车道");
  EXPECT_EQ(last.nextName, u"目的地");
}

// --- Emulator -------------------------------------------------------------------------------

TEST_F(DGTest, EmulatorStepLengths) {
  struct Row {
    int kmh;
    double segment;
    int step;
  };
  // A tick covers one second: 60 km/h is 16.7 m, rounded to 17, and 120 km/h is 33 m. On the 400 m
  // segment 120 km/h also gives 17, so the speed is held down on short segments. Zero and negative
  // speeds leave the car where it is.
  for (const Row& row : {Row{60, 3000, 17}, Row{120, 3000, 33}, Row{120, 400, 17}, Row{61, 499, 17},
                         Row{60, 499, 17}, Row{0, 3000, 0}, Row{-20, 3000, 0}}) {
    auto route = Build(EastRoute({row.segment, 500}));
    RecordingDGFrame frame;
    CDG dg;
    dg.SetFrame(&frame);
    dg.SetPrepareVoiceTime(0);
    dg.SetNaviRoute(route.get(), 1, 0, 0, tag_GeoPoint{});
    dg.SetEmulatorSpeed(row.kmh);
    ASSERT_EQ(dg.StartEmulatorNavi(), 1);
    frame.Clear();
    EXPECT_EQ(dg.RunEmulatorCycle(), 1);
    EXPECT_NEAR(row.segment - dg.SegmentRemainDistance(), row.step, 1.0) << row.kmh << " " << row.segment;
    EXPECT_EQ(frame.Count("UpdateNaviInfor"), 1);  // also when standing still
  }
}

TEST_F(DGTest, EmulatorJumpsToTheFirstStageOfTheGrade) {
  for (double segment : {5000.0, 1000.0}) {
    auto route = Build(EastRoute({segment, 500}, {}, 6));  // road class 6: grade 1
    RecordingDGFrame frame;
    CDG dg;
    dg.SetFrame(&frame);
    dg.SetPrepareVoiceTime(0);
    dg.SetNaviRoute(route.get(), 1, 0, 0, tag_GeoPoint{});
    dg.StartEmulatorNavi();
    dg.SetEmulatorJump();
    dg.RunEmulatorCycle();
    // On the long segment the jump lands 1200 m before its end. The 1000 m segment is already
    // inside that distance, so the tick is an ordinary one and leaves 983 m.
    EXPECT_NEAR(dg.SegmentRemainDistance(), segment > 1200 ? 1200 : segment - 17, 1.0) << segment;
  }
}

TEST_F(DGTest, EmulatorStopsAtSegmentBoundariesAndShortOfAGap) {
  RouteDecl decl;
  decl.segment(SegmentDecl{}.link(LinkDecl{}.east(20)));
  decl.segment(SegmentDecl{}.link(LinkDecl{}.east(30).east(400)));
  Use(decl);
  // Make a 30 m gap: the second segment starts 30 m east of where the first ends.
  raz::CRouteSegment* second = m_route->GetSegment(1);
  // Moving the first point onto the second leaves the route's declared lengths alone and takes
  // away the 30 m that joined the two segments.
  second->shapePoints[0] = second->shapePoints[1];
  m_dg.StartEmulatorNavi();
  const tag_GeoPoint gapEnd = second->shapePoints[0];
  // 17 m a tick: into the first segment, to its end and 14 m into the gap,
  // 8 m short of the gap's end, then across.
  const double distances[4] = {33, 16, 8, 0};
  // The car counts as on the first segment for as long as it is in the gap, and changes to the
  // second only on reaching its first point.
  const int segments[4] = {0, 0, 0, 1};
  for (int tick = 0; tick < 4; ++tick) {
    m_dg.RunEmulatorCycle();
    EXPECT_NEAR(ToolKit::GetMapDistance(m_dg.CarPoint(), gapEnd), distances[tick], 1.0) << tick;
    EXPECT_EQ(m_dg.CurrentSegment(), segments[tick]) << tick;
  }
}

TEST_F(DGTest, EmulatedDriveOfTheSampleRouteArrivesExactlyOnce) {
  Use(vexa_example::SampleCityRoute());
  ASSERT_EQ(m_dg.StartEmulatorNavi(), 1);
  int ticks = 0;
  // The limit on ticks turns a drive that never ends into a failed check instead of a hanging
  // test.
  while (m_frame.Count("EndEmulatorNavi") == 0 && ticks < 5000) {
    m_dg.RunEmulatorCycle();
    ++ticks;
  }
  for (int i = 0; i < 5; ++i) EXPECT_EQ(m_dg.RunEmulatorCycle(), 0);  // off after the end
  EXPECT_EQ(m_frame.Count("EndEmulatorNavi"), 1);
  EXPECT_EQ(m_frame.Ops().back(), "EndEmulatorNavi");  // no jump back to the start
  EXPECT_EQ(m_frame.Count("ArriveWay"), 0);  // never reported while emulating
  EXPECT_EQ(m_dg.GetNaviState(), 0);
  // The remaining distance starts above any real value, so the first update passes. From then on
  // the segment may not go back and the distance left may not grow.
  int lastSegment = 0, lastRemain = 1 << 30, steps = 0;
  for (const FrameCall& c : m_frame.Calls()) {
    if (c.op != "UpdateNaviInfor" || c.info.naviMode != 2) continue;
    EXPECT_GE(c.info.currentSegmentIndex, lastSegment);
    EXPECT_LE(c.info.routeRemainDistance, lastRemain);
    lastSegment = c.info.currentSegmentIndex;
    lastRemain = c.info.routeRemainDistance;
    ++steps;
  }
  EXPECT_EQ(lastSegment, 6);
  EXPECT_LE(lastRemain, 9);
  // About 10 km at 60 km/h: one tick a second.
  EXPECT_GT(steps, 500);
  EXPECT_LT(steps, 800);
  EXPECT_EQ(m_frame.HeldCalls(), 0);
}

TEST_F(DGTest, EmulatedDriveSaysTheCityItEntersOnceWithTheCityTable) {
  test_support::temp_dir work;
  ASSERT_TRUE(vexa_city_table::Write((work / "cityinfo.dat").string(), vexa_city_table::SampleCities()));
  ASSERT_EQ(m_dg.ReloadWorkPath(work.str().c_str(), 1), 1);
  Use(vexa_example::SampleCityRoute());
  ASSERT_EQ(m_dg.StartEmulatorNavi(), 1);
  for (int ticks = 0; m_frame.Count("EndEmulatorNavi") == 0 && ticks < 5000; ++ticks) m_dg.RunEmulatorCycle();
  // The start is in 西城区; 朝阳区 is the same city, the last two roads lie in 三河市.
  std::vector<std::u16string> said;
  int segmentWhenSaid = -1, lastSegment = -1;
  for (const FrameCall& c : m_frame.Calls()) {
    // A step reports its position before its prompt, so the last segment seen is the one on which
    // a sound was played. The city must be named on segment 5, the first of the last two roads.
    if (c.op == "UpdateNaviInfor") lastSegment = c.info.currentSegmentIndex;
    if (c.op != "PlayNaviSound") continue;
    said.push_back(c.text);
    if (c.text.rfind(u"您已进入", 0) == 0) segmentWhenSaid = lastSegment;
  }
  EXPECT_EQ(std::count(said.begin(), said.end(), u"您已进入廊坊三河市"), 1);
  EXPECT_EQ(segmentWhenSaid, 5);
  EXPECT_EQ(m_dg.ReloadWorkPath((work / "nothing-here").c_str(), 1), 0);
}

// --- Guide list ---------------------------------------------------------------------------------

TEST_F(DGTest, GuideListOfTheSampleRoute) {
  // This route is never set on the module. The list is built from the route passed in, so it needs
  // no guidance to be running.
  auto route = Build(vexa_example::SampleCityRoute(), 11);
  int count = 0;
  EXPECT_EQ(m_dg.GetNaviGuideList(count, nullptr), nullptr);
  EXPECT_EQ(count, 0);
  tag_NaviGuide* list = m_dg.GetNaviGuideList(count, route.get());
  ASSERT_EQ(count, 7);
  const int icons[7] = {3, 11, 12, 10, 14, 3, 9};
  const char16_t* names[7] = {u"长安街", u"西单北大街", u"复兴门环岛", u"复兴门外大街", u"京通快速路", u"朝阳北路",
                              u"通惠河北路"};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(list[i].iconType, icons[i]) << i;
    EXPECT_EQ(std::u16string(list[i].name, list[i].nameLength), names[i]) << i;
  }
  EXPECT_NEAR(list[0].length, 2000, 2);
  const raz::CRouteSegment* first = route->GetSegment(0);
  // The entry's position is the last shape point of its segment, where the maneuver is, turned
  // from radians into degrees.
  EXPECT_NEAR(list[0].longitude, raz::ToDegrees(first->shapePoints[first->pointCount - 1].x), 1e-9);
  route.reset();  // the names are the list's own
  EXPECT_EQ(std::u16string(list[1].name, list[1].nameLength), u"西单北大街");
}

TEST_F(DGTest, GuideListNameFallsBackPastAnExitRamp) {
  RouteDecl decl;
  decl.segment(SegmentDecl{}
                   .link(LinkDecl{}.east(100).form_way(9).name(u"东直门出口"))
                   .link(LinkDecl{}.east(100).name(u"二环路")));
  decl.segment(SegmentDecl{}.link(LinkDecl{}.east(100)));
  auto route = Build(decl);
  int count = 0;
  tag_NaviGuide* list = m_dg.GetNaviGuideList(count, route.get());
  ASSERT_EQ(count, 2);
  EXPECT_EQ(std::u16string(list[0].name, list[0].nameLength), u"二环路");
  // A segment without a road name gives an empty name, not a substitute.
  EXPECT_EQ(list[1].nameLength, 0);
}

// --- Simple fixes ---------------------------------------------------------------------------------

TEST(SimpleGpsHandler, ParkedLongNeedsTenSlowFixesOver31Seconds) {
  struct Row {
    const char* what;
    int fixes;
    unsigned int firstSecond, now;
    unsigned int newestSpeed;
    int parked;
  };
  // The time counts from the oldest of ten fixes to `now`: 1000 to 1031 is enough, 1000 to 1030 is
  // not. Across midnight 86390 to 30 is 40 s and counts as parked, while 86395 to 2 is only 7 s. A
  // plain subtraction would go wrong in both.
  const Row rows[] = {
      {"31 s", 10, 1000, 1031, 0, 1},      {"30 s", 10, 1000, 1030, 0, 0},
      {"moving", 10, 1000, 1100, 6, 0},    {"nine fixes", 9, 1000, 1100, 0, 0},
      {"across midnight", 10, 86390, 30, 0, 1}, {"just after midnight", 10, 86395, 2, 0, 0},
  };
  for (const Row& row : rows) {
    SimpleGpsHandler handler;
    for (int i = 0; i < row.fixes; ++i) {
      tag_SimpleGpsData fix;
      fix.secondOfDay = (row.firstSecond + static_cast<unsigned int>(i)) % 86400;
      // The earlier fixes have speed 3, which still counts as standing. One newest fix at 6 is
      // enough to end the parking, however long it has lasted.
      fix.speed = i == row.fixes - 1 ? row.newestSpeed : 3;
      handler.SetGps(&fix);
    }
    EXPECT_EQ(handler.IsParkLong(row.now), row.parked) << row.what;
  }
}

}  // namespace
