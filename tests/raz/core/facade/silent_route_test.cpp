/*
 * Reports the outcome of a background route request to CFrameForRP and checks what becomes of the
 * new route: offered to the host through RerouteForTMC, kept in the route store, or removed from
 * it. The fixture first puts a navigated route and matching CNaviStatus values in place. Each
 * table row then adds a fresh route and calls SetRouteRequestState, after which the host's
 * recorded calls, the routing state and the store are read back. Strategy and avoid mode have to
 * be set before that call, because the decision is made inside it.
 */
#include <gtest/gtest.h>

#include <string>

#include "raz/core/facade/frames/frame_for_rp.hpp"
#include "raz/core/route/i_route.hpp"
#include "raz/core/route/i_route_manager.hpp"
#include "raz/core/route/navi_status.hpp"
#include "tests/raz/core/facade/facade_fixture.hpp"
#include "tests/support/raz/route/route_builder.hpp"

namespace facade_test {
namespace {

using raz_test::LinkDecl;
using raz_test::RouteDecl;
using raz_test::SegmentDecl;

// The navigated route: 2 km (jammed, 2000 s), 2 km and 3 km segments;
// 2500 s planned.
RouteDecl NaviRoute() {
  return RouteDecl{}
      .from(116.30, 39.90)
      .segment(SegmentDecl{}
                   .link(LinkDecl{}.east(1000).topology(11).time(1000))
                   .link(LinkDecl{}.east(1000).topology(12).time(1000)))
      .segment(SegmentDecl{}.link(LinkDecl{}.north(2000).topology(21).time(200)))
      .segment(SegmentDecl{}.link(LinkDecl{}.east(3000).topology(31).time(300)));
}

// A silently planned route that leaves the navigated one in its first
// segment (`firstMetres` long, taking `firstSeconds`), then follows it.
RouteDecl OtherRoute(double firstMetres, uint32_t firstSeconds = 100) {
  // With the defaults the segments take 100 + 200 + 300 = 600 s, which saves 1900 s against the
  // 2500 s of NaviRoute.
  return RouteDecl{}
      .from(116.30, 39.90)
      .segment(SegmentDecl{}.link(LinkDecl{}.east(firstMetres).topology(91).time(firstSeconds)))
      .segment(SegmentDecl{}.link(LinkDecl{}.north(2000).topology(21).time(200)))
      .segment(SegmentDecl{}.link(LinkDecl{}.east(3000).topology(31).time(300)));
}

class FacadeSilentRoute : public FacadeTest {
 protected:
  void SetUp() override {
    FacadeTest::SetUp();
    MakeEngine();
    ASSERT_EQ(InitEngine(), 1);
    m_routes = Tbt()->RouteManager();
    m_naviUID = raz_test::add_route(*m_routes, NaviRoute());
    ASSERT_GE(m_naviUID, 0);
    m_routes->SetNaviRoute(m_naviUID);
    CNaviStatus& status = *Tbt()->Status();
    status.SetOldTmcRouteIndex(m_naviUID);
    // With 8000 m left the length limit is 11050 m. OtherRoute(1000) is 1000 + 2000 + 3000 = 6000
    // m and fits; OtherRoute(9000) is 14000 m and does not.
    status.SetTotalRemainDist(8000);
    status.SetSegmentNo(0);
    raz::IRoute* navi = m_routes->GetNaviRoute();
    status.SetSegmentRemainDist(navi->GetSegment(0)->length);
    // GetNaviRoute hands out a counted reference, so each use in this fixture ends with
    // DecreaseRefNum.
    navi->DecreaseRefNum();
  }
  void SetAvoidMode(uint8_t mode) {
    raz::IRoute* navi = m_routes->GetNaviRoute();
    // The 2500 s given here are the time left that a new route's saving is measured against.
    navi->UpdataETAInfo(2500, 0, navi->GetSegment(0)->length, mode);
    navi->DecreaseRefNum();
  }
  // The lookup takes a reference of its own; it is given back at once so that asking leaves the
  // count as it was.
  bool Exists(int uid) {
    raz::IRoute* route = m_routes->GetRouteByUID(uid);
    if (route == nullptr) return false;
    route->DecreaseRefNum();
    return true;
  }
  CFrameForRP& Frame() { return *static_cast<CFrameForRP*>(m_modules->RPFrame()); }

  raz::IRouteManager* m_routes = nullptr;
  int m_naviUID = -1;
};

TEST(FacadeSilentRouteLimit, LongestRouteWorthProposing) {
  // Boundaries of the three bands, fractions truncated.
  EXPECT_EQ(CFrameForRP::SilentRouteLengthLimit(5000), 7000);
  // Between 5000 and 20000 the limit grows by 1.35 m per metre: 7000 + 3000 * 1.35 = 11050, and
  // 7000 + 15000 * 1.35 = 27250.
  EXPECT_EQ(CFrameForRP::SilentRouteLengthLimit(8000), 11050);
  EXPECT_EQ(CFrameForRP::SilentRouteLengthLimit(20000), 27250);
  EXPECT_EQ(CFrameForRP::SilentRouteLengthLimit(20001), 27251);
}

// The rows share one engine and one store, so each row clears the host's record first and takes
// its own route out again at the end.
TEST_F(FacadeSilentRoute, OutcomeTable) {
  struct Row {
    const char* what;
    RouteDecl fresh;
    int strategy;
    uint8_t mode;
    // Passed to SetRouteRequestState: 1 for an answered request, 2 for the failed one.
    int state;
    int proposedKind;  // 0: no proposal
    bool kept;         // the new route stays in the store
  };
  // The row with 1900 s in its first segment takes 1900 + 200 + 300 = 2400 s and so stays under
  // the 180 s a proposal must save.
  const Row rows[] = {
      {"faster different route", OtherRoute(1000), 1, 1, 1, 1, true},
      {"the same route", NaviRoute(), 1, 1, 1, 0, false},
      {"too long for the distance left", OtherRoute(9000), 1, 1, 1, 0, false},
      {"saves under three minutes", OtherRoute(1000, 1900), 1, 1, 1, 0, false},  // saves 100 s
      {"strategy 2 always proposes", OtherRoute(9000), 2, 1, 1, 1, true},
      {"strategy 0 never proposes", OtherRoute(1000), 0, 1, 1, 0, false},
      {"avoiding a restriction", OtherRoute(1000), 1, 3, 1, 3, true},
      {"restriction, same route", NaviRoute(), 1, 3, 1, 0, false},
      {"no avoid mode", OtherRoute(1000), 1, 0, 1, 0, true},
      {"failed request", OtherRoute(1000), 1, 1, 2, 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    m_host.Clear();
    Tbt()->Status()->SetTMCRerouteStrategy(row.strategy);
    SetAvoidMode(row.mode);
    const int uid = raz_test::add_route(*m_routes, row.fresh);
    ASSERT_GE(uid, 0);
    // Set to busy first, so that the idle state checked below can only come from the reported
    // outcome, in the failing row too.
    Tbt()->SetRoutingState(CTBT::kRoutingBusy);
    Frame().SetRouteRequestState(row.state, CFrameForRP::kSilentRequest);
    EXPECT_EQ(Tbt()->RoutingState(), CTBT::kRoutingIdle);
    EXPECT_EQ(m_host.Count("SetRouteRequestState"), 0u) << "a silent outcome is not reported";
    const auto offers = m_host.CallsOf("RerouteForTMC");
    if (row.proposedKind == 0) {
      EXPECT_TRUE(offers.empty());
    } else {
      // Stops the test here if there is no offer, since the next lines index offers[0].
      ASSERT_EQ(offers.size(), 1u);
      EXPECT_EQ(offers[0].ints[0], uid);
      // Only a proposal of kind 1 carries the seconds saved; kind 3 carries 0.
      EXPECT_EQ(offers[0].ints[1], row.proposedKind == 1 ? 1900 : 0);  // 2500 s left against 600 s
      EXPECT_EQ(offers[0].ints[2], row.proposedKind);
      EXPECT_EQ(Tbt()->Status()->GetNewTmcRouteIndex(), uid);
    }
    EXPECT_EQ(Exists(uid), row.kept);
    EXPECT_TRUE(Exists(m_naviUID)) << "the navigated route stays";
    if (Exists(uid)) m_routes->RemoveRouteInSameTeam(uid);
  }
}

TEST_F(FacadeSilentRoute, WithoutANavigatedRouteEveryRouteIsDifferent) {
  // With -1 no route is navigated, so there is nothing to compare with and even an exact copy of
  // NaviRoute counts as different.
  m_routes->SetNaviRoute(-1);
  const int uid = raz_test::add_route(*m_routes, NaviRoute());
  EXPECT_EQ(Frame().IsRouteDifferent(uid), 1);
  EXPECT_EQ(Frame().IsRouteDifferent(9999), 0) << "an unknown route is not";
}

}  // namespace
}  // namespace facade_test
