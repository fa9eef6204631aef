/*
 * Exercises the route manager: routes are created into slots, marked valid, looked up by slot or
 * id, removed, selected and cleared. Two numbers run side by side, the slot index that CreateRoute
 * hands back and the unique id that removal and selection take. Removal hides a route at once, but
 * a route that is still referenced keeps its slot until the reference is given back and a later
 * compaction runs.
 */
#include "vudo/core/route/route_manager.hpp"

#include <gtest/gtest.h>

namespace {

using vudo::CRouteManager;
using vudo::IRoute;

// Makes a valid route in a team; its id.
int AddRoute(CRouteManager& mgr, int team, uint8_t strategy = 0) {
  // CreateRoute answers a slot index, which GetRoute takes; the id returned below is what
  // RemoveRoute, SelectRoute and SetNaviRoute expect.
  const int index = mgr.CreateRoute();
  if (index < 0) return -1;
  IRoute* r = mgr.GetRoute(index);
  r->SetTeamID(team);
  r->SetStrategyInfo(strategy, 0, 0);
  r->SetIsRouteOK(1);
  return r->GetUniqueID();
}

TEST(WalkingRouteManager, HoldsSixteenRoutesUntilOtherTeamsAreRemoved) {
  CRouteManager mgr;
  EXPECT_EQ(mgr.GetFirstRouteIDInLastTeam(), 0);
  const int t1 = mgr.CreateNewTeam();
  for (int i = 0; i < 15; ++i) AddRoute(mgr, t1);
  const int t2 = mgr.CreateNewTeam();
  const int first2 = AddRoute(mgr, t2);
  EXPECT_EQ(first2, 16);
  // Fifteen routes in t1 and one in t2 fill the sixteen slots, so a further creation is refused
  // with -1.
  EXPECT_EQ(mgr.CreateRoute(), -1);
  EXPECT_EQ(mgr.GetRouteNum(), 16);
  EXPECT_EQ(mgr.GetFirstRouteIDInLastTeam(), 16);
  EXPECT_EQ(mgr.RemoveRouteExceptTeam(t2), 1);
  EXPECT_EQ(mgr.RemoveRouteExceptTeam(t2), 0);
  EXPECT_EQ(mgr.ListedCount(), 1);
  // With the other fifteen gone, the surviving route sits in slot 0 and the next one lands in slot
  // 1.
  EXPECT_EQ(mgr.CreateRoute(), 1);
  EXPECT_EQ(mgr.GetRoute(-1), nullptr);
  EXPECT_EQ(mgr.GetRoute(16), nullptr);
}

TEST(WalkingRouteManager, AReferencedRemovedRouteStaysInvisibleUntilGivenBack) {
  CRouteManager mgr;
  const int team = mgr.CreateNewTeam();
  const int a = AddRoute(mgr, team);
  const int b = AddRoute(mgr, team);
  IRoute* held = mgr.GetRouteByUID(a);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(mgr.RemoveRoute(a), 1);
  EXPECT_EQ(mgr.ListedCount(), 2);
  EXPECT_EQ(mgr.GetRouteNum(), 1);
  int count = 0;
  const int* ids = mgr.GetAllRouteID(count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(ids[0], b);
  EXPECT_EQ(mgr.GetRouteByUID(a), nullptr);
  EXPECT_EQ(mgr.GetAllRouteIDInSameTeam(held, count)[0], b);
  // Giving back the reference does not shrink the list by itself. The count is 2 again after
  // CreateRoute because one entry leaves and a new one joins.
  held->DecreaseRefNum();
  EXPECT_EQ(mgr.ListedCount(), 2);
  mgr.CreateRoute();  // compaction deletes it
  EXPECT_EQ(mgr.ListedCount(), 2);
  mgr.Clear();
  EXPECT_EQ(mgr.ListedCount(), 0);
  EXPECT_EQ(mgr.GetAllRouteID(count), nullptr);
}

TEST(WalkingRouteManager, SelectionFallsBackToTheFirstValidAndTheNavigatedRoute) {
  CRouteManager mgr;
  EXPECT_EQ(mgr.SelectRoute(1), -1);
  const int team = mgr.CreateNewTeam();
  const int a = AddRoute(mgr, team, 3);
  const int b = AddRoute(mgr, team, 5);
  // SelectRoute answers the strategy of the route it chose: the unknown id 99 falls back to a,
  // hence 3.
  EXPECT_EQ(mgr.SelectRoute(99), 3);
  EXPECT_EQ(mgr.SelectRoute(b), 5);
  EXPECT_EQ(mgr.SetNaviRoute(a), 1);
  // Removing the selected route makes the navigated one selected.
  EXPECT_EQ(mgr.RemoveRoute(b), 1);
  IRoute* sel = mgr.GetSelectedRoute();
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(sel->GetUniqueID(), a);
  sel->DecreaseRefNum();
  IRoute* navi = mgr.GetNaviRoute();
  ASSERT_NE(navi, nullptr);
  navi->DecreaseRefNum();
  EXPECT_EQ(mgr.SetNaviRoute(-1), 0);
  EXPECT_EQ(mgr.GetNaviRoute(), nullptr);
}

TEST(WalkingRouteManager, RemovingATeamByOneOfItsRoutes) {
  CRouteManager mgr;
  const int t1 = mgr.CreateNewTeam();
  const int a = AddRoute(mgr, t1);
  AddRoute(mgr, t1);
  const int t2 = mgr.CreateNewTeam();
  const int c = AddRoute(mgr, t2);
  EXPECT_EQ(mgr.RemoveRouteInSameTeam(a), 1);
  int count = 0;
  const int* ids = mgr.GetAllRouteID(count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(ids[0], c);
  EXPECT_EQ(mgr.RemoveRouteInSameTeam(77), 0);
  // A route with a negative team goes alone and answers 0.
  mgr.GetRouteByUID(c)->SetTeamID(-1);
  // GetRouteByUID above took a reference, which would keep c listed after its removal. Slot 0
  // holds c now that the first team is gone.
  mgr.GetRoute(0)->DecreaseRefNum();
  EXPECT_EQ(mgr.RemoveRouteInSameTeam(c), 0);
  EXPECT_EQ(mgr.ListedCount(), 0);
}

TEST(WalkingRouteManager, FactoryMakesOneManagerUntilReleased) {
  vudo::IRouteManager* a = vudo::CRouteMgrFactory::GetInstance();
  EXPECT_EQ(vudo::CRouteMgrFactory::GetInstance(), a);
  vudo::CRouteMgrFactory::Release();
  // A second release finds no manager left and must do nothing.
  vudo::CRouteMgrFactory::Release();
}

}  // namespace

namespace {

TEST(WalkingRouteManager, ClearLeavesAStillReferencedRouteListedAndDiscarded) {
  CRouteManager mgr;
  const int team = mgr.CreateNewTeam();
  const int a = AddRoute(mgr, team);
  AddRoute(mgr, team);
  IRoute* held = mgr.GetRouteByUID(a);
  mgr.Clear();  // four passes, the held route stays
  EXPECT_EQ(mgr.ListedCount(), 1);
  EXPECT_EQ(mgr.GetRouteNum(), 0);
  EXPECT_EQ(mgr.GetSelectedRoute(), nullptr);
  held->DecreaseRefNum();
  // Slot 0 comes back because the discarded route is dropped before the new one is placed.
  EXPECT_EQ(mgr.CreateRoute(), 0);  // the compaction deletes it
  EXPECT_EQ(mgr.ListedCount(), 1);
}

}  // namespace
