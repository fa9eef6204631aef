#include "raz/core/route/route_manager.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/common/wait_until.hpp"
#include "tests/support/raz/route/route_builder.hpp"

namespace {

using namespace raz_test;

RouteDecl SmallRoute() {
  return RouteDecl{}.segment(SegmentDecl{}.link(LinkDecl{}.east(100)).link(LinkDecl{}.east(100)));
}

// Guidance-like readers take the navigation route, read it and release it,
// while the planner side clears, removes and refills the store. Every route a
// reader holds must stay intact until it releases it.
TEST(RouteManagerThreads, ReadersKeepTheirRoutesWhileTheStoreChanges) {
  CRouteManager m;
  m.SetNaviRoute(add_route(m, SmallRoute()));
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::atomic<int> broken{0};

  auto reader = [&] {
    while (!stop.load()) {
      raz::IRoute* r = m.GetNaviRoute();
      if (r == nullptr) continue;
      raz::CRouteSegment* seg = r->GetSegment(0);
      unsigned total = 0, segTime = 0;
      if (seg == nullptr || seg->linkCount != 2 || r->GetWholeRouteDistance() != 200 ||
          r->GetRemainTime(0, 150, total, segTime) != 1) {
        broken.fetch_add(1);
      }
      // Traffic-like writes on the held route race with other readers.
      const uint32_t times[] = {12, 14};
      const uint8_t statuses[] = {1, 2};
      r->SetLinkStatus(0, 0, times, statuses, 2);
      reads.fetch_add(1);
      r->DecreaseRefNum();
    }
  };
  std::thread a(reader), b(reader);

  // At least 200 rounds, and more (up to 2000) until the readers have done
  // some work while the store changed under them.
  for (int round = 0; round < 200 || (reads.load() < 200 && round < 2000); ++round) {
    int uid = add_route(m, SmallRoute());
    m.SetNaviRoute(uid);
    if (round % 3 == 0) {
      m.RemoveRoute(uid);
    } else if (round % 3 == 1) {
      m.RemoveRouteExceptTeam(m.GetLastTeamID());
    } else {
      int n = m.GetRouteNum();
      if (n > 16) m.RemoveRouteInSameTeam(uid - 1);
    }
    if (round % 100 == 99) m.Clear();  // may pause while readers hold routes
  }
  m.SetNaviRoute(add_route(m, SmallRoute()));
  EXPECT_TRUE(test_support::wait_until([&] { return reads.load() >= 200; }));
  stop = true;
  a.join();
  b.join();
  EXPECT_EQ(broken.load(), 0);
  m.Clear();
  EXPECT_EQ(m.GetRouteNum(), 0u);
}

// The decoder holds the store lock for a whole answer; another thread asking
// for routes waits until the answer is complete and never sees half a team.
TEST(RouteManagerThreads, AnswerDecodedUnderLockIsSeenWhole) {
  CRouteManager m;
  std::atomic<bool> locked{false};
  std::atomic<int> seen{-1};
  m.Lock();
  std::thread query([&] {
    test_support::wait_until([&] { return locked.load(); });
    seen = int(m.GetRouteNum());  // blocks until the decoder unlocks
  });
  locked = true;
  int team = m.CreateNewTeam();
  for (int i = 0; i < 3; ++i) add_route(m, SmallRoute(), team);  // re-enters the lock
  EXPECT_EQ(seen.load(), -1);
  m.Unlock();
  query.join();
  EXPECT_EQ(seen.load(), 3);
}

}  // namespace
