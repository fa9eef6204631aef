// The facade's navigation control on the real guidance module: a route
// asked for and decoded, GPS navigation started, matched locations handed
// from vehicle position's frame through the facade to guidance's GPS
// thread, the navigation information relayed to the host, and the arrival
// at the destination stopping navigation.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raz/core/facade/module_factories.hpp"
#include "raz/core/facade/route_hold.hpp"
#include "raz/core/facade/tbt.hpp"
#include "raz/core/route/i_route.hpp"
#include "raz/core/route/i_route_manager.hpp"
#include "raz/core/route/navi_status.hpp"
#include "raz/guidance/idg.hpp"
#include "tests/raz/core/facade/facade_fixture.hpp"
#include "tests/support/common/wait_until.hpp"
#include "tests/support/raz/planning/route_reply_encoder.hpp"
#include "tests/support/raz/route/route_builder.hpp"

namespace {

using namespace raz_test;
using test_support::Reply;
using test_support::wait_until;

class FacadeGuidanceThreads : public facade_test::FacadeTest {
 protected:
  // The planner and the guidance factories go into the active table before MakeEngine and
  // InitEngine, so the engine starts with the real CDGFactory instance. That same instance is
  // asked for its state at the end of the test.
  void SetUp() override {
    FacadeTest::SetUp();
    facade_test::UseRealPlanner();
    raz::ModuleFactories& f = raz::ActiveModuleFactories();
    f.getDG = &CDGFactory::GetInstance;
    f.releaseDG = &CDGFactory::Release;
    MakeEngine();
    ASSERT_EQ(InitEngine(), 1);
  }

  // Builds a matched location on the current navigation route, metresIn east of the segment's
  // first shape point. RouteHold keeps the route while its segment is read. Point index 0 and
  // heading 90 fit only because each test segment is one straight stretch to the east. With no
  // navigation route the location comes back as constructed, without the valid and onRoute marks
  // set here.
  VPLocation At(unsigned segment, double metresIn) {
    raz::RouteHold navi(Tbt()->RouteManager()->GetNaviRoute());
    VPLocation l;
    if (!navi) return l;
    const raz::CRouteSegment* seg = navi->GetSegment(segment);
    l.valid = 1;
    l.onRoute = 1;
    l.routeUID = navi->GetUniqueID();
    l.segIndex = static_cast<int32_t>(segment);
    l.pointIndex = 0;
    l.pos = offset_point(seg->shapePoints[0], metresIn, 0);
    l.speed = 40;
    l.dir = 90;
    return l;
  }
};

TEST_F(FacadeGuidanceThreads, GuidesAMatchedDriveToTheDestination) {
  const RouteDecl route = RouteDecl{}
                              .segment(SegmentDecl{}
                                           .action(raz::MainAction_TurnLeft)
                                           .link(LinkDecl{}.east(500).name(u"长安街")))
                              .segment(SegmentDecl{}.link(LinkDecl{}.east(500).name(u"建国路")));
  ReplyDecl reply;
  reply.route(route);
  const std::vector<uint8_t> bytes = encode_reply(reply);
  // The reply is delivered later, not from inside RequestRoute, so the test has to wait for
  // SetRouteRequestState before it may start navigation on the decoded route.
  m_host.SetDefaultReply(Reply{Reply::When::Later, std::string(bytes.begin(), bytes.end()), 1});
  double end[2] = {116.32, 39.91};
  ASSERT_EQ(m_engine->RequestRoute(0, 0, 1, end, 0, nullptr), 1);
  ASSERT_TRUE(wait_until([&] { return m_host.Count("SetRouteRequestState") == 1; }));
  ASSERT_EQ(m_host.CallsOf("SetRouteRequestState").back().ints.at(0), 1);

  ASSERT_EQ(m_engine->StartGPSNavi(), 1);
  IFrameForVP* vp = m_modules->VPFrame();
  ASSERT_NE(vp, nullptr);
  // Starting navigation may already have sent navigation information. Counting it first keeps an
  // earlier update from passing for the answer to the location below.
  const std::size_t before = m_host.Count("UpdateNaviInfo");
  vp->VehiclePositionChange(At(0, 100));
  ASSERT_TRUE(wait_until([&] {
    const auto calls = m_host.CallsOf("UpdateNaviInfo");
    // The location is handled on another thread, so the wait also looks at the content. At the
    // start 500 m of the segment remain, and 100 m in 400 m remain; the 450 limit lies between the
    // two.
    return calls.size() > before && calls.back().naviInfo.segmentRemainDistance < 450;
  }));
  const auto info = m_host.CallsOf("UpdateNaviInfo").back().naviInfo;
  EXPECT_EQ(info.naviMode, 1);
  EXPECT_NEAR(info.segmentRemainDistance, 400, 2);  // the reply's lengths are whole metres
  // 400 m left on the first segment plus the 500 m of the second.
  EXPECT_NEAR(info.routeRemainDistance, 900, 3);
  EXPECT_EQ(info.iconType, 2);

  vp->VehiclePositionChange(At(1, 480));  // 20 m before the destination
  ASSERT_TRUE(wait_until([&] { return m_host.Count("ArriveWay") == 1; }));
  EXPECT_EQ(m_host.CallsOf("ArriveWay").back().ints.at(0), 0);
  EXPECT_TRUE(wait_until([&] { return m_host.Count("PlayNaviSound") == 1; }));
  EXPECT_EQ(Tbt()->Status()->GetIsStartNavi(), 0);  // the arrival stopped navigation
  EXPECT_EQ(CDGFactory::GetInstance()->GetNaviState(), 0);
}

}  // namespace
