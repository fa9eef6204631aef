// The small guidance plug-ins: jam counter, toll-gate notice, exit watcher,
// remark variants, parallel-road notice and the point without guidance.
#include <gtest/gtest.h>

#include <vector>

#include "raz/core/route/route_for_dg.hpp"
#include "raz/guidance/exit_control.hpp"
#include "raz/guidance/jam_play_plugin.hpp"
#include "raz/guidance/non_guide_point_plugin.hpp"
#include "raz/guidance/parallel_plugin.hpp"
#include "raz/guidance/scene_play_plugin.hpp"
#include "raz/guidance/toll_gate_plugin.hpp"
#include "tests/raz/guidance/dg_fixture.hpp"

namespace {

using namespace raz_test;

TEST(JamPlayPlugin, CountsFastAndSlowPositionsAndNeverPlays) {
  CJamPlayPlugin p;
  for (int v : {50, 60, 40}) p.UpdateSpeed(v);
  EXPECT_EQ(p.FastCount(), 3);
  p.UpdateSpeed(35);  // only the fast count goes
  EXPECT_EQ(p.FastCount(), 0);
  EXPECT_EQ(p.SlowCount(), 0);
  for (int i = 0; i < 3; ++i) p.UpdateSpeed(20);
  EXPECT_EQ(p.SlowCount(), 3);
  p.UpdateSpeed(31);
  EXPECT_EQ(p.SlowCount(), 0);
  EXPECT_EQ(p.IsNeedPlay(), 0);
}

TEST(TollGatePlugin, ApproachBelow300MetresThenPassedOnceAtTheNextSegment) {
  CTollGatePlugin p;
  p.OnSegmentChange(34, 10);
  const char16_t name[] = u"京通收费站";
  p.SetTollGateName(name, 5);
  p.SetTollGateName(nullptr, 3);  // ignored
  EXPECT_EQ(p.CheckState(300), 0);
  EXPECT_EQ(p.CheckState(299), 2);
  EXPECT_EQ(p.GetChargeCost(), 10);
  EXPECT_EQ(std::u16string(p.GetTollGateName()), u"京通收费站");
  p.AfterNotified();
  EXPECT_EQ(p.CheckState(100), 0);  // told once
  p.OnSegmentChange(0, 0);
  EXPECT_EQ(p.CheckState(5000), 1);  // the gate is behind: hide
  EXPECT_EQ(p.CheckState(5000), 0);
  p.OnSegmentChange(0, 0);
  EXPECT_EQ(p.CheckState(100), 0);  // no approach was told: nothing to hide
  p.OnSegmentChange(34, 5);
  p.Reset();
  EXPECT_EQ(p.CheckState(100), 0);
  EXPECT_EQ(p.GetTollGateName(), nullptr);
}

TEST(ExitControl, ReadyCloseToTheEndAfterLosingTheMatchOrStandingStill) {
  CExitControl p;
  EXPECT_EQ(p.IsReady(20, 100), 0);  // not active
  p.ActiveCloseState();
  EXPECT_EQ(p.IsReady(51, 100), 0);
  EXPECT_EQ(p.IsReady(10, 100), 1);
  EXPECT_EQ(p.IsReady(30, 100), 0);  // lowest 30 at second 100
  EXPECT_EQ(p.IsReady(25, 101), 0);  // lowest 25 at 101
  EXPECT_EQ(p.IsReady(26, 111), 0);
  EXPECT_EQ(p.IsReady(26, 112), 1);  // no closer for more than 10 s
  for (int i = 0; i < 5; ++i) p.UpdateMatchState(0);
  EXPECT_EQ(p.IsReady(20, 113), 1);  // more than 4 unmatched
  p.UpdateMatchState(1);
  p.Reset();
  EXPECT_EQ(p.IsClose(), 0);
}

TEST(ScenePlayPlugin, EachVariantOnceUntilTheNextReset) {
  unsigned int next = 0;
  CScenePlayPlugin p([&] { return next; });
  p.ResetPlayState(4);
  EXPECT_EQ(p.ChooseModeID(7, 0), 1);  // mask 1
  EXPECT_EQ(p.ChooseModeID(7, 0), 0);
  p.ResetPlayState(4);
  EXPECT_EQ(p.ChooseModeID(7, 0), 1);
  // Mask 7: a drawn variant already used gives the highest one left.
  next = 1;
  EXPECT_EQ(p.ChooseModeID(3, 0), 2);
  EXPECT_EQ(p.ChooseModeID(3, 0), 3);
  EXPECT_EQ(p.ChooseModeID(3, 0), 1);
  EXPECT_EQ(p.ChooseModeID(3, 0), 0);
  // No variants, kinds out of range.
  EXPECT_EQ(p.ChooseModeID(1, 0), 0);
  EXPECT_EQ(p.ChooseModeID(12, 0), 0);
  EXPECT_EQ(p.ChooseModeID(-1, 0), 0);
  // Customised remarks skip the first occurrence after a reset.
  p.ResetPlayState(2);
  next = 0;
  EXPECT_EQ(p.ChooseModeID(4, 1), 0);
  EXPECT_EQ(p.ChooseModeID(4, 1), 1);
  EXPECT_EQ(p.VoiceType(), 2);
}

TEST(ParallePlugin, TheFirstChangeWaitsUntilItIsTold) {
  CParallePlugin p;
  EXPECT_EQ(p.GetNotifiedStatus(), 1);
  p.UpdateParalleState(1);
  p.UpdateParalleState(2);  // still waiting: kept 1
  EXPECT_EQ(p.GetNotifiedStatus(), 0);
  EXPECT_EQ(p.GetParalleRoadStatus(), 1);
  p.AfterNotified();
  p.UpdateParalleState(1);  // no change
  EXPECT_EQ(p.GetNotifiedStatus(), 1);
  p.UpdateParalleState(2);
  EXPECT_EQ(p.GetParalleRoadStatus(), 2);
  p.ResetParalleState();
  EXPECT_EQ(p.GetParalleRoadStatus(), 0);
  EXPECT_EQ(p.GetNotifiedStatus(), 1);
}

TEST(NonGuidePointPlugin, SaidOnceBetween200And100MetresBeforeThePoint) {
  // One segment of three links: the first link ends at a fork (its own
  // action), 400 m before the segment's end.
  RouteDecl decl;
  decl.segment(SegmentDecl{}
                   .link(LinkDecl{}.east(600).tail(1, 0))
                   .link(LinkDecl{}.east(200))
                   .link(LinkDecl{}.east(200)));
  decl.segment(SegmentDecl{}.link(LinkDecl{}.east(500)));
  auto route = dg_test::Build(decl);
  CRouteForDG view(route.get());
  CNonGuidePointPlugin p;
  p.Update(&view, 0, 0, 1000);
  EXPECT_EQ(p.GetCurDistToExit(), 400);
  struct Step {
    unsigned int maneuver;
    int play;
  };
  // d - point distance: 201 not yet, 150 yes, then never again.
  const std::vector<Step> steps = {{601, 0}, {550, 1}};
  for (const Step& s : steps) {
    p.Update(s.maneuver, 5000);
    EXPECT_EQ(p.IsNeedPlay(), s.play) << s.maneuver;
  }
  p.Played();
  p.Update(520, 5000);
  EXPECT_EQ(p.IsNeedPlay(), 0);
  // Near the destination nothing is said.
  p.Reset();
  p.Update(&view, 0, 0, 1000);
  p.Update(550, 199);
  EXPECT_EQ(p.IsNeedPlay(), 0);
  // Past the point: the next links have no action, nothing is found.
  p.Update(&view, 0, 1, 400);
  EXPECT_EQ(p.GetCurDistToExit(), -1);
}

}  // namespace
