/*
 * Checks the route store: how routes get ids, how they are selected, grouped in teams and removed,
 * and how a held reference delays destruction. GetRouteByUID, GetSelectedRoute and GetNaviRoute
 * filter what they return, and a route from the first two is given back here with DecreaseRefNum;
 * GetRoute is plain access without a reference to return. The manager tests each build their own
 * CRouteManager, so ids start at 1 in each, while the last test goes through the shared factory
 * instance.
 */
#include "raz/core/route/route_manager.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raz/core/route/route_mgr_factory.hpp"
#include "tests/support/raz/route/route_builder.hpp"

namespace {

using namespace raz_test;

// The strategy matters because SelectRoute returns it, so two routes with different values can be
// told apart by that result.
RouteDecl Small(uint8_t strategy = 0) {
  return RouteDecl{}.strategy(strategy).segment(SegmentDecl{}.link(LinkDecl{}.east(100)));
}

// A null array becomes an empty vector, so an empty store compares like any other.
std::vector<int> Ids(raz::IRouteManager& m) {
  int n = 0;
  const int* ids = m.GetAllRouteID(n);
  return ids ? std::vector<int>(ids, ids + n) : std::vector<int>{};
}

TEST(RouteManager, HoldsThirtyTwoRoutesAndNeverReusesIds) {
  CRouteManager m;
  for (int i = 1; i <= 32; ++i) EXPECT_EQ(add_route(m, Small()), i);
  EXPECT_EQ(m.CreateRoute(), -1);  // the 33rd
  EXPECT_EQ(m.GetRouteNum(), 32u);
  m.Clear();
  EXPECT_EQ(m.GetRouteNum(), 0u);
  EXPECT_EQ(Ids(m), std::vector<int>{});
  EXPECT_EQ(add_route(m, Small()), 33);  // ids go on after Clear
  // The newest id is not a count: it is 33 although only one route is stored.
  EXPECT_EQ(m.GetNewestRouteUID(), 33u);
}

TEST(RouteManager, UnfinishedRoutesAreInvisibleToValidOnlyQueries) {
  CRouteManager m;
  int done = add_route(m, Small());
  int pending = add_route(m, Small(), -1, {.finish = false});
  EXPECT_EQ(m.GetRouteNum(), 1u);
  EXPECT_EQ(Ids(m), std::vector<int>{done});
  // Null means no reference was taken, so there is nothing to release here.
  EXPECT_EQ(m.GetRouteByUID(pending), nullptr);
  EXPECT_NE(m.GetRoute(pending), nullptr);  // the decoder's plain access
}

TEST(RouteManager, RemovingAReferencedRouteDefersItsDestruction) {
  CRouteManager m;
  int a = add_route(m, Small());
  int b = add_route(m, Small());
  // This reference is what keeps the object alive through RemoveRoute below.
  raz::IRoute* held = m.GetRouteByUID(a);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(m.RemoveRoute(a), 1);
  // Still readable by its holder, invisible to everyone else.
  EXPECT_EQ(held->GetUniqueID(), a);
  // Removal marks the route invalid at once, and the count covers valid routes only, so it drops
  // to 1 while the slot is still taken.
  EXPECT_EQ(held->IsValid(), 0);
  EXPECT_EQ(m.GetRouteNum(), 1u);
  EXPECT_EQ(Ids(m), std::vector<int>{b});
  EXPECT_EQ(m.GetRouteByUID(a), nullptr);
  EXPECT_EQ(m.GetRoute(a), held);  // the slot still holds it
  EXPECT_EQ(held->DecreaseRefNum(), 0);
  add_route(m, Small());  // compaction destroys it now
  EXPECT_EQ(m.GetRoute(a), nullptr);
}

TEST(RouteManager, SelectRouteFallsBackToTheFirstValidRoute) {
  CRouteManager m;
  EXPECT_EQ(m.SelectRoute(1), -1);  // no routes
  EXPECT_EQ(m.GetSelectedRoute(), nullptr);
  int a = add_route(m, Small(3));
  int b = add_route(m, Small(5));
  // The result is the strategy of the route now selected, not its id: 5 for b, then 3 when the
  // unknown id falls back to a.
  EXPECT_EQ(m.SelectRoute(b), 5);
  EXPECT_EQ(m.SelectRoute(999), 3);  // unknown: the first valid route
  raz::IRoute* sel = m.GetSelectedRoute();
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(sel->GetUniqueID(), a);
  sel->DecreaseRefNum();
}

TEST(RouteManager, GetSelectedRoutePicksTheFirstValidRouteWhenNoneIsSelected) {
  CRouteManager m;
  // The unfinished route sits first in the store, so picking by position alone would return it.
  add_route(m, Small(), -1, {.finish = false});
  int b = add_route(m, Small());
  raz::IRoute* sel = m.GetSelectedRoute();
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(sel->GetUniqueID(), b);
  sel->DecreaseRefNum();
}

TEST(RouteManager, NaviRouteWithAnUnknownIdIsClearedAndSelectionStays) {
  CRouteManager m;
  int a = add_route(m, Small());
  int b = add_route(m, Small());
  EXPECT_EQ(m.SetNaviRoute(b), 1);  // nothing selected: b becomes selected too
  raz::IRoute* sel = m.GetSelectedRoute();
  EXPECT_EQ(sel->GetUniqueID(), b);
  sel->DecreaseRefNum();
  m.SelectRoute(a);
  // A failed call is not a no-op: b stops being the navigation route. The selection was moved to a
  // beforehand to show that it is left alone.
  EXPECT_EQ(m.SetNaviRoute(77), 0);
  EXPECT_EQ(m.GetNaviRoute(), nullptr);
  sel = m.GetSelectedRoute();
  EXPECT_EQ(sel->GetUniqueID(), a);
  sel->DecreaseRefNum();
}

TEST(RouteManager, RemovingTheSelectedRouteSelectsTheNaviRoute) {
  CRouteManager m;
  int a = add_route(m, Small());
  int b = add_route(m, Small());
  m.SetNaviRoute(a);
  m.SelectRoute(b);
  // The selection falls back to the navigation route a, which is still valid.
  EXPECT_EQ(m.RemoveRoute(b), 1);
  raz::IRoute* sel = m.GetSelectedRoute();
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(sel->GetUniqueID(), a);
  sel->DecreaseRefNum();
  // Removing the navigation route clears it, and the selection with it.
  EXPECT_EQ(m.RemoveRoute(a), 1);
  EXPECT_EQ(m.GetNaviRoute(), nullptr);
  EXPECT_EQ(m.GetSelectedRoute(), nullptr);
  EXPECT_EQ(m.RemoveRoute(a), 0);
}

TEST(RouteManager, TeamsGroupRoutesAndRemovalsFollowThem) {
  CRouteManager m;
  std::vector<int> old_team = add_team(m, {Small(), Small()});
  std::vector<int> new_team = add_team(m, {Small(), Small(), Small()});
  int new_id = m.GetLastTeamID();
  // The old team has ids 1 and 2, the new one 3, 4 and 5, so the answer is 3.
  EXPECT_EQ(m.GetFirstRouteIDInLastTeam(), new_team[0]);
  raz::IRoute* r = m.GetRouteByUID(new_team[1]);
  int n = 0;
  const int* same = m.GetAllRouteIDInSameTeam(r, n);
  EXPECT_EQ(std::vector<int>(same, same + n), new_team);
  r->DecreaseRefNum();
  EXPECT_EQ(m.GetAllRouteIDInSameTeam(nullptr, n), nullptr);
  EXPECT_EQ(n, 0);

  EXPECT_EQ(m.RemoveRouteExceptTeam(new_id), 1);
  EXPECT_EQ(Ids(m), new_team);
  EXPECT_EQ(m.RemoveRouteExceptTeam(new_id), 0);  // nothing left to remove
  // Any member can name its team: passing the third id removes all three routes.
  EXPECT_EQ(m.RemoveRouteInSameTeam(new_team[2]), 1);
  EXPECT_EQ(m.GetRouteNum(), 0u);
  EXPECT_EQ(m.RemoveRouteInSameTeam(old_team[0]), 0);  // no routes at all
  // With the store empty the answer falls back to the newest id handed out, 5 here.
  EXPECT_EQ(m.GetFirstRouteIDInLastTeam(), int(m.GetNewestRouteUID()));
}

TEST(RouteManager, RemoveInSameTeamWithANegativeTeamRemovesOnlyThatRoute) {
  CRouteManager m;
  int a = add_route(m, Small(), 0);
  m.GetRoute(a)->SetTeamID(-3);
  int b = add_route(m, Small(), 0);
  m.GetRoute(b)->SetTeamID(-3);
  // Both routes carry team -3, so matching by team would take b too. The result is 0 although a is
  // gone, so it does not tell whether the route was removed.
  EXPECT_EQ(m.RemoveRouteInSameTeam(a), 0);
  EXPECT_EQ(Ids(m), std::vector<int>{b});
}

TEST(RouteManager, RemoveLoopsStepPastRoutesThatAreStillHeld) {
  CRouteManager m;
  std::vector<int> team = add_team(m, {Small(), Small(), Small()});
  // The new team has no routes, so keeping only that team removes all the others.
  int keep_team = m.CreateNewTeam();
  // The held route is the middle one: the loop must leave it in its slot and still reach team[2]
  // behind it.
  raz::IRoute* held = m.GetRouteByUID(team[1]);
  EXPECT_EQ(m.RemoveRouteExceptTeam(keep_team), 1);
  EXPECT_EQ(m.GetRouteNum(), 0u);
  EXPECT_EQ(m.GetRoute(team[0]), nullptr);
  EXPECT_EQ(m.GetRoute(team[1]), held);
  EXPECT_EQ(m.GetRoute(team[2]), nullptr);
  held->DecreaseRefNum();
  m.Clear();
  EXPECT_EQ(m.GetRoute(team[1]), nullptr);
}

TEST(RouteManager, EndPointCoordinatesNeedBothValues) {
  CRouteManager m;
  unsigned x = 9, y = 9;
  EXPECT_EQ(m.GetEndPOIDisplayCoor(x, y), 0);
  EXPECT_EQ(m.SetEndPOIDisplayCoor(10, 20), 1);
  EXPECT_EQ(m.GetEndPOIDisplayCoor(x, y), 1);
  EXPECT_EQ(x, 10u);
  EXPECT_EQ(y, 20u);
  // A zero y makes the pair count as unset. The earlier 10, 20 is not kept, and the next query
  // writes zeros to both outputs.
  EXPECT_EQ(m.SetEndPOIDisplayCoor(10, 0), 0);
  EXPECT_EQ(m.GetEndPOIDisplayCoor(x, y), 0);
  EXPECT_EQ(x, 0u);
  EXPECT_EQ(y, 0u);
}

TEST(RouteManager, NaviIdCopiesAreBoundedByBothSides) {
  CRouteManager m;
  m.SetNaviID(std::string(63, 'n').c_str());
  m.SetNaviID(std::string(64, 'x').c_str());  // too long: unchanged
  m.SetNaviID(nullptr);
  char buf[80];
  m.GetNaviID(buf, sizeof buf);
  EXPECT_EQ(std::string(buf), std::string(63, 'n'));
  char one[1] = {'z'};
  m.GetNaviID(one, 1);
  EXPECT_EQ(one[0], 0);
  char small[5];
  // The size includes the terminator, so 5 leaves room for four characters and the size 1 above
  // for none.
  m.GetNaviID(small, 5);
  EXPECT_STREQ(small, "nnnn");
  m.GetNaviID(nullptr, 10);  // nothing happens
  m.GetNaviID(small, 0);
}

TEST(RouteManager, PlainTeamSettersAndTheLockIsReentrant) {
  CRouteManager m;
  m.SetActiveTeamID(4);
  EXPECT_EQ(m.GetActiveTeamID(), 4);
  // One thread locks twice and then creates teams and a route under the lock; a mutex that is not
  // recursive would hang here. Each Lock needs its own Unlock.
  m.Lock();
  m.Lock();
  EXPECT_EQ(m.CreateNewTeam(), 1);
  EXPECT_EQ(m.CreateNewTeam(), 2);
  EXPECT_NE(m.CreateRoute(), -1);
  m.Unlock();
  m.Unlock();
  EXPECT_EQ(m.GetLastTeamID(), 2);
}

TEST(RouteMgrFactory, GivesOneInstanceUntilReleased) {
  raz::IRouteManager* a = raz::CRouteMgrFactory::GetInstance();
  EXPECT_EQ(raz::CRouteMgrFactory::GetInstance(), a);
  add_route(*a, Small());
  raz::CRouteMgrFactory::Release();
  // The new instance is judged by its state, not by its address, which may be the same as before.
  // Its newest id is 0 again, whereas Clear lets the ids run on.
  raz::IRouteManager* b = raz::CRouteMgrFactory::GetInstance();
  EXPECT_EQ(b->GetRouteNum(), 0u);
  EXPECT_EQ(b->GetNewestRouteUID(), 0u);
  raz::CRouteMgrFactory::Release();
}

}  // namespace
