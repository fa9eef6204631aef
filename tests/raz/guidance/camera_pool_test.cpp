// The pools of what lies ahead on the route: cameras and service areas, the
// facility notice for the host and the junction prompt.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <set>
#include <vector>

#include "raz/baselib/clock.hpp"
#include "raz/core/facade/host_route_records.hpp"
#include "raz/core/route/route_for_dg.hpp"
#include "raz/guidance/camera_pool.hpp"
#include "raz/guidance/play_cross_plugin.hpp"
#include "raz/guidance/sapa_pool.hpp"
#include "raz/guidance/service_notice.hpp"
#include "tests/raz/guidance/dg_fixture.hpp"

namespace {

using namespace raz_test;

// One straight segment going east made of links of `step` metres; the
// link starting at each metre mark of `cameras` carries that camera.
struct Cam {
  int at;  // metres from the start
  uint8_t type = 0, limit = 0, flag = 0;
};
RouteDecl CameraRoute(int length, int step, const std::vector<Cam>& cameras, uint32_t roadClass = 2) {
  SegmentDecl seg;
  seg.action(raz::MainAction_TurnLeft);
  for (int at = 0; at < length; at += step) {
    LinkDecl link = LinkDecl{}.east(step).road_class(roadClass);
    for (const Cam& c : cameras) {
      if (c.at == at) link.camera(c.type, c.limit, c.flag);
    }
    seg.link(link);
  }
  return RouteDecl{}.segment(seg).segment(SegmentDecl{}.link(LinkDecl{}.east(500).road_class(roadClass)));
}

class PoolTest : public ::testing::Test {
 protected:
  void Use(const RouteDecl& decl) {
    m_view.reset();
    m_route = dg_test::Build(decl);
    m_view = std::make_unique<CRouteForDG>(m_route.get());
    m_whole = static_cast<int>(m_route->GetWholeRouteDistance());
    m_cameras.Clear();
  }
  // Route remaining distance `metresIn` metres along the route.
  int R(int metresIn) const { return m_whole - metresIn; }
  void Load(int metresIn, unsigned int segment = 0) {
    m_cameras.UpdateCamera(m_view.get(), segment, static_cast<unsigned int>(R(metresIn)));
  }
  // The ring from head to last: distances fall, sequence numbers rise by one.
  void ExpectOrderedRing() {
    const int n = m_cameras.Count();
    ASSERT_LE(n, CCameraPool::kRing);
    if (n == 0) return;
    const int head = (m_cameras.getLastID() - n + 1 + CCameraPool::kRing) % CCameraPool::kRing;
    for (int k = 1; k < n; ++k) {
      const auto& a = m_cameras.At(head + k - 1);
      const auto& b = m_cameras.At(head + k);
      EXPECT_GT(a.distance, b.distance) << k;
      EXPECT_EQ(a.sequence + 1, b.sequence) << k;
    }
  }

  std::unique_ptr<raz::CRoute> m_route;
  std::unique_ptr<CRouteForDG> m_view;
  int m_whole = 0;
  CCameraPool m_cameras;
};

TEST_F(PoolTest, CamerasBeyondTheRingAreLoadedInOrderOnceRoomIsMade) {
  // 200 cameras 50 m apart: 64 fill the ring 3.2 km ahead, well inside the
  // 5 km horizon.
  std::vector<Cam> cams;
  for (int i = 0; i < 200; ++i) cams.push_back({i * 50, 0, 60});
  Use(CameraRoute(10000, 50, cams));
  Load(0);
  EXPECT_EQ(m_cameras.Count(), 64);
  ExpectOrderedRing();
  std::vector<int> nearest;
  for (int at = 10; at < 10000; at += 20) {
    Load(at);
    ExpectOrderedRing();
    int distance = 0, type = 0, limit = 0, index = 0;
    if (m_cameras.GetNextArriveInfo(static_cast<unsigned int>(R(at)), 100, distance, type, limit, index) == 1 &&
        (nearest.empty() || nearest.back() != index)) {
      nearest.push_back(index);
    }
  }
  // Every camera after the first (which lies at the start) came up as the
  // next one, in route order.
  ASSERT_EQ(nearest.size(), 199u);
  for (size_t i = 0; i < nearest.size(); ++i) EXPECT_EQ(nearest[i], static_cast<int>(i) + 1);
  EXPECT_EQ(m_cameras.AllLoaded(), 1);
}

TEST_F(PoolTest, CamerasAreLoadedAboutFiveKilometresAhead) {
  std::vector<Cam> cams;
  for (int i = 0; i < 100; ++i) cams.push_back({i * 100, 1});
  Use(CameraRoute(10000, 100, cams));
  Load(0);
  const auto& last = m_cameras.At(m_cameras.getLastID());
  EXPECT_GT(R(0) - last.distance, 5000);
  EXPECT_LE(R(0) - last.distance, 5100);
  EXPECT_EQ(m_cameras.AllLoaded(), 0);
}

TEST_F(PoolTest, NextCameraForTheNavigationInformation) {
  struct Row {
    std::vector<Cam> cams;
    int car;  // metres from the start
    int distance, type, limit, result;
  };
  const Row rows[] = {
      {{{1000, 0, 60}}, 700, 300, 0, 60, 1},
      {{{1000, 0, 60}}, 200, -1, -1, 0, 0},
      // A camera 150 m ahead with a speed camera 40 m after it: its limit.
      {{{1000, 1, 0}, {1040, 0, 80}}, 850, 150, 1, 80, 1},
      // 100 m after it (250 m ahead of the car): no limit.
      {{{1000, 1, 0}, {1100, 0, 80}}, 850, 150, 1, 0, 1},
  };
  for (const Row& row : rows) {
    Use(CameraRoute(3000, 20, row.cams));
    Load(row.car);
    int distance = 0, type = 0, limit = 0, index = -5;
    const int result = m_cameras.GetNextArriveInfo(static_cast<unsigned int>(R(row.car)), 700, distance, type, limit, index);
    EXPECT_EQ(result, row.result) << row.car;
    EXPECT_NEAR(distance, row.distance, 1);
    EXPECT_EQ(type, row.type);
    EXPECT_EQ(limit, row.limit);
    EXPECT_EQ(index, 0);  // set also when the camera lies beyond the look-ahead
  }
}

TEST_F(PoolTest, HostListHoldsACloseFollowerOnTheSameSegmentOnly) {
  for (const auto& [gap, expected] : {std::pair{150, 2}, std::pair{250, 1}}) {
    Use(CameraRoute(3000, 10, {{1000, 0, 60}, {1000 + gap, 1}}));
    Load(800);
    int count = -1;
    tag_RouteCameraInfo list[4];
    EXPECT_EQ(m_cameras.GetApproachCamerasInfo(0, static_cast<unsigned int>(R(800)), 700, 4, count, list), 1);
    EXPECT_EQ(count, expected) << gap;
    EXPECT_EQ(list[0].speedLimit, 60);
    EXPECT_NEAR(list[0].distance, 200, 1);
    if (expected == 2) {
      EXPECT_EQ(list[1].type, 1);
      EXPECT_EQ(list[1].speedLimit, 0);
    }
  }
}

TEST_F(PoolTest, APassedCameraIsPlayedAndLeavesOnceOneLiesAhead) {
  Use(CameraRoute(3000, 10, {{500, 0, 60}, {1500, 0, 80}}));
  Load(400);
  EXPECT_EQ(m_cameras.Count(), 2);
  Load(510);
  EXPECT_EQ(m_cameras.Count(), 1);
  int distance = 0, type = 0, limit = 0, index = 0;
  EXPECT_EQ(m_cameras.GetNextArriveInfo(static_cast<unsigned int>(R(510)), 1000, distance, type, limit, index), 1);
  EXPECT_EQ(limit, 80);
  EXPECT_EQ(index, 1);
}

TEST_F(PoolTest, PassingSpeedOfASpeedCameraIsReportedOnceBehindIt) {
  Use(CameraRoute(3000, 10, {{1000, 0, 100}}, 0));
  Load(600);
  int distance = 0;
  ASSERT_EQ(m_cameras.IsNeedPlay(0, R(600), 700, distance), 2);
  m_cameras.UpdatePlayState();
  int passing = -1, index = -1, limit = 0;
  // Raised from 50 m before to 10 m after, reported from the camera on.
  EXPECT_EQ(m_cameras.IsPlayPassCamera(R(940), index, limit, passing, 90), 0);
  EXPECT_EQ(passing, -1);
  EXPECT_EQ(m_cameras.IsPlayPassCamera(R(960), index, limit, passing, 110), 0);
  EXPECT_EQ(passing, 110);
  EXPECT_EQ(m_cameras.IsPlayPassCamera(R(1005), index, limit, passing, 120), 1);
  EXPECT_EQ(passing, 120);
  EXPECT_EQ(limit, 100);
  EXPECT_EQ(m_cameras.IsPlayPassCamera(R(1050), index, limit, passing, 120), 0);
}

// --- Service areas ---

RouteDecl AreaRoute(const std::vector<int>& areas, int length, uint32_t roadClass = 0) {
  SegmentDecl seg;
  seg.action(raz::MainAction_TurnLeft);
  int at = 0;
  for (int a : areas) {
    seg.link(LinkDecl{}.east(a - at).road_class(roadClass).service_area(u"服务区" + std::u16string(1, u'0' + a % 10)));
    at = a;
  }
  seg.link(LinkDecl{}.east(length - at).road_class(roadClass));
  return RouteDecl{}.segment(seg).segment(SegmentDecl{}.link(LinkDecl{}.east(500).road_class(roadClass)));
}

TEST_F(PoolTest, ServiceAreasWithin1000MetresCountOnce) {
  for (const auto& [gap, expected] : {std::pair{800, 1}, std::pair{1200, 2}}) {
    Use(AreaRoute({2000, 2000 + gap}, 8000));
    CSAPAPool pool;
    pool.UpdateSAPA(m_view.get(), 0, static_cast<unsigned int>(R(0)));
    EXPECT_EQ(pool.Count(), expected) << gap;
    int type = -1;
    EXPECT_NEAR(pool.GetNextArriveDist(static_cast<unsigned int>(R(500)), type), 1500, 1);
    EXPECT_EQ(type, 0);
  }
}

TEST_F(PoolTest, ServiceAreasBeyondTheRingAreLoadedOnceRoomIsMade) {
  std::vector<int> areas;
  for (int i = 1; i <= 70; ++i) areas.push_back(i * 1200);
  Use(AreaRoute(areas, 90000));
  CSAPAPool pool;
  pool.UpdateSAPA(m_view.get(), 0, static_cast<unsigned int>(R(0)));
  EXPECT_EQ(pool.Count(), 64);
  std::vector<int> next;
  for (int at = 100; at < 90000; at += 200) {
    pool.UpdateSAPA(m_view.get(), 0, static_cast<unsigned int>(R(at)));
    ASSERT_LE(pool.Count(), 64);
    int type = 0;
    const int d = pool.GetNextArriveDist(static_cast<unsigned int>(R(at)), type);
    if (d >= 0) {
      const int place = at + d;
      if (next.empty() || std::abs(next.back() - place) > 5) next.push_back(place);
    }
  }
  ASSERT_EQ(next.size(), 70u);
  for (size_t i = 0; i < next.size(); ++i) EXPECT_NEAR(next[i], areas[i], 2) << i;
}

TEST_F(PoolTest, NextServiceAreaRightAfterPassingOne) {
  Use(AreaRoute({2000, 4000}, 8000));
  CSAPAPool pool;
  pool.UpdateSAPA(m_view.get(), 0, static_cast<unsigned int>(R(1500)));
  int type = -1;
  EXPECT_NEAR(pool.GetNextArriveDist(static_cast<unsigned int>(R(2010)), type), 1990, 2);
  pool.UpdateSAPA(m_view.get(), 0, static_cast<unsigned int>(R(3500)));
  EXPECT_EQ(pool.IsNeedPlay(R(3500), 1000), 2);
  pool.UpdatePlayState();
  EXPECT_EQ(pool.IsNeedPlay(R(3500), 1000), 1);
  Use(AreaRoute({2000}, 8000));
  CSAPAPool single;
  single.UpdateSAPA(m_view.get(), 0, static_cast<unsigned int>(R(1500)));
  EXPECT_EQ(single.GetNextArriveDist(static_cast<unsigned int>(R(2010)), type), -1);
}

// --- Facility notice ---

// A left turn after 3 km of motorway, a service area (东服务区) 1 km in and
// a toll gate (北收费站) on the segment, then 1 km on a lower class.
RouteDecl FacilityRoute() {
  return RouteDecl{}
      .segment(SegmentDecl{}
                   .action(raz::MainAction_TurnLeft)
                   .toll_gate(u"北收费站")
                   .link(LinkDecl{}.east(1000).road_class(0).service_area(u"东服务区"))
                   .link(LinkDecl{}.east(2000).road_class(0)))
      .segment(SegmentDecl{}.link(LinkDecl{}.east(1000).road_class(1)));
}

TEST(ServiceNotice, AServiceAreaThenATollGateOnMotorwaysAtMostEvery5Seconds) {
  RAZ_BaseLib::ManualClock clock;
  RAZ_BaseLib::SetClock(&clock);
  const RouteDecl decl = FacilityRoute();
  auto route = dg_test::Build(decl, 7);
  const int whole = static_cast<int>(route->GetWholeRouteDistance());
  ServiceNotice notice;
  EXPECT_EQ(notice.UpdateSearch(route.get(), 0, 0, 3000, whole), 1);
  int count = 0;
  tag_ServiceFacilityInfo* list = notice.GetInfo(count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(list[0].type, 0);
  EXPECT_EQ(std::u16string(list[0].name, static_cast<size_t>(list[0].nameLength)), u"东服务区");
  EXPECT_NEAR(list[0].distance, 1000, 1);
  EXPECT_EQ(list[1].type, 1);
  EXPECT_EQ(std::u16string(list[1].name, static_cast<size_t>(list[1].nameLength)), u"北收费站");
  EXPECT_NEAR(list[1].distance, 3000, 1);
  notice.UpdateShowingState(1);
  // Not again within 5 s of the hand-out.
  clock.Advance(std::chrono::seconds(4));
  EXPECT_EQ(notice.UpdateSearch(route.get(), 0, 0, 2500, whole - 500), 0);
  clock.Advance(std::chrono::seconds(1));
  EXPECT_EQ(notice.UpdateSearch(route.get(), 0, 1, 1500, whole - 1500), 1);
  list = notice.GetInfo(count);
  ASSERT_EQ(count, 1);  // the service area is behind
  EXPECT_EQ(list[0].type, 1);
  EXPECT_NEAR(list[0].distance, 1500, 1);
  // Off the motorway the shown list is hidden.
  EXPECT_EQ(notice.UpdateSearch(route.get(), 1, 0, 900, 900), 2);
  notice.UpdateShowingState(0);
  EXPECT_EQ(notice.UpdateSearch(route.get(), 1, 0, 800, 800), 0);
  // Another route while the list is shown: hidden once, then nothing.
  notice.UpdateShowingState(1);
  auto other = dg_test::Build(decl, 8);
  EXPECT_EQ(notice.UpdateSearch(other.get(), 1, 0, 800, 800), 2);
  EXPECT_EQ(notice.UpdateSearch(other.get(), 1, 0, 700, 700), 0);
  RAZ_BaseLib::SetClock(nullptr);
}

// --- Junction prompt ---

TEST(PlayCrossPlugin, OnceWithin150MetresBeforeEachJunctionInsideTheSegment) {
  const RouteDecl decl = RouteDecl{}
                             .segment(SegmentDecl{}
                                          .action(raz::MainAction_TurnLeft)
                                          .link(LinkDecl{}.east(400).flags(0x02).light())
                                          .link(LinkDecl{}.east(300).flags(0x02))
                                          .link(LinkDecl{}.east(300)))
                             .segment(SegmentDecl{}.link(LinkDecl{}.east(500)));
  auto route = dg_test::Build(decl);
  CRouteForDG view(route.get());
  CPlayCrossPlugin p;
  ASSERT_EQ(p.Init(&view, 0), 1);
  EXPECT_EQ(p.JunctionDistance(), 600);
  EXPECT_EQ(p.HasTrafficLight(), 1);
  EXPECT_EQ(p.IsNeedPlay(800, 0), 0);
  EXPECT_EQ(p.IsNeedPlay(700, 0), 1);
  p.SetPlayState();
  EXPECT_EQ(p.IsNeedPlay(650, 0), 0);
  EXPECT_EQ(p.IsNeedPlay(650, 1), 1);
  // Past the junction the next one is searched.
  p.Update(&view, 590);
  EXPECT_EQ(p.JunctionDistance(), 300);
  EXPECT_EQ(p.HasTrafficLight(), 0);
  EXPECT_EQ(p.IsNeedPlay(400, 0), 1);
  p.Update(&view, 290);
  EXPECT_EQ(p.EndReached(), 1);
}

}  // namespace

namespace {

// The facade reads the handed-out list on its navigation-information path
// while a route change may reset the notice on another thread: the list
// stays readable until the next hand-out.
TEST(ServiceNoticeThreads, AHandedOutListOutlivesAResetOnAnotherThread) {
  RAZ_BaseLib::ManualClock clock;
  RAZ_BaseLib::SetClock(&clock);
  const RouteDecl decl = FacilityRoute();
  auto route = dg_test::Build(decl, 7);
  const int whole = static_cast<int>(route->GetWholeRouteDistance());
  ServiceNotice notice;
  std::atomic<bool> done{false};
  std::thread resetter([&] {
    while (!done.load()) notice.Reset();
  });
  int lists = 0, wrong = 0;
  for (int i = 0; i < 2000; ++i) {
    clock.Advance(std::chrono::seconds(6));
    if (notice.UpdateSearch(route.get(), 0, 0, 3000, whole) != 1) continue;
    int count = 0;
    const tag_ServiceFacilityInfo* list = notice.GetInfo(count);
    for (int k = 0; list != nullptr && k < count; ++k) {
      const std::u16string name(list[k].name, static_cast<size_t>(list[k].nameLength));
      if (name != (list[k].type == 0 ? u"东服务区" : u"北收费站")) ++wrong;
    }
    if (list != nullptr) ++lists;
  }
  done.store(true);
  resetter.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(lists, 0);
  RAZ_BaseLib::SetClock(nullptr);
}

}  // namespace
