// Congestion ahead and the traffic-light counts of the route view.
#include "raz/core/route/route_for_dg.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/raz/route/route_builder.hpp"

namespace {

using namespace raz_test;

// One link of a test segment, east-bound.
struct L {
  uint32_t m;
  uint8_t status = 0;
  bool light = false, fork = false, branched = false;
  uint32_t lanes = 0xFFFFFFFFu;
};
L Light(uint32_t m) { return L{m, 0, true}; }
L Fork(uint32_t m) { return L{m, 0, false, true}; }
L Branched(uint32_t m, uint32_t lanes, bool light = false) { return L{m, 0, light, false, true, lanes}; }
L Status(uint32_t m, uint8_t s) { return L{m, s}; }

SegmentDecl Segment(const std::vector<L>& links) {
  SegmentDecl seg;
  for (const L& l : links) {
    LinkDecl d = LinkDecl{}.east(l.m).status(l.status).lanes(l.lanes, 0xFFFFFFFFu);
    if (l.light) d.light();
    if (l.fork) d.fork();
    if (l.branched) d.branched();
    seg.link(d);
  }
  return seg;
}

RouteDecl Route(const std::vector<std::vector<L>>& segments) {
  RouteDecl decl;
  for (const auto& s : segments) decl.segment(Segment(s));
  return decl;
}

// --- Congestion ahead -------------------------------------------------------------

struct CongestionRow {
  const char* what;
  std::vector<std::vector<L>> route;
  unsigned int segment, remaining;
  int result;
  unsigned int distance;
  int reachedEnd;
};

TEST(RouteForDGCongestion, DistanceToNextCongestion) {
  const std::vector<L> free4 = {L{500}, L{500}, L{500}, L{500}};
  const CongestionRow rows[] = {
      // A slow link 1500 m ahead: the distance up to it, not through it.
      {"slow ahead", {{L{500}, L{500}, L{500}, Status(500, 2)}, free4}, 0, 2000, 1, 1500, 0},
      // Status 3 ends the walk as status 2 does.
      {"jam ahead", {{L{500}, Status(500, 3)}, free4}, 0, 1000, 1, 500, 0},
      // 2500 m of free road: stops once past 1999 m, before the route's end.
      {"long free road", {{L{500}, L{500}, L{500}, L{500}, L{500}}}, 0, 2500, 1, 2000, 0},
      // Only the part of the car's link ahead counts (catches whole-link counting).
      {"car inside a link", {{L{500}, L{500}, Status(500, 2)}}, 0, 1250, 1, 250 + 500, 0},
      // Links behind the car are skipped (catches a slow link behind counted as ahead).
      {"jam behind", {{Status(500, 3), L{500}, L{500}}}, 0, 800, 1, 800, 1},
      // The walk crosses into the next segment.
      {"next segment", {{L{300}}, {L{400}, Status(100, 2)}}, 0, 300, 1, 700, 0},
      // Catches reachedEnd left 0 when the walk runs off the route.
      {"route ends first", {{L{300}}, {L{400}}}, 0, 300, 1, 700, 1},
      // Remaining 0: no link is looked at, the next segment's jam included.
      {"at the segment's end", {{L{300}}, {Status(400, 2)}}, 0, 0, 1, 0, 1},
      // Catches a segment index past the end read as a segment.
      {"beyond the last segment", {{L{300}}}, 3, 0, 1, 0, 1},
      // Catches a negative "behind" that would skip nothing.
      {"remaining beyond the segment", {{L{300}}}, 0, 301, 0, 0, 0},
  };
  for (const CongestionRow& r : rows) {
    SCOPED_TRACE(r.what);
    auto route = build_route(Route(r.route));
    CRouteForDG view(route.get());
    unsigned int distance = 77;
    int reachedEnd = 77;
    EXPECT_EQ(view.GetDistToNextCongestion(r.segment, r.remaining, distance, reachedEnd), r.result);
    EXPECT_EQ(distance, r.distance);
    EXPECT_EQ(reachedEnd, r.reachedEnd);
  }
}

struct JamRow {
  const char* what;
  std::vector<L> links;
  unsigned int remaining;
  unsigned int length, jamLength;
  int reachedEnd;
};

TEST(RouteForDGCongestion, CongestionLengthAndJamLength) {
  const JamRow rows[] = {
      // Jammed links grow both totals until the first slow link; slow links grow
      // only the length (catches a jam length that keeps growing after slow).
      {"jam then slow then jam", {Status(100, 3), Status(100, 3), Status(100, 2), Status(100, 3), Status(100, 1)},
       500, 400, 200, 0},
      // A free link ends the walk.
      {"free link ends", {Status(100, 3), Status(100, 1), Status(100, 3)}, 300, 100, 100, 0},
      // Up to 99 m without data is bridged (catches a gap that is counted in).
      {"short gap bridged", {Status(100, 3), Status(60, 0), Status(100, 3)}, 260, 200, 200, 1},
      // A gap above 99 m ends the walk.
      {"long gap ends", {Status(100, 2), Status(60, 0), Status(40, 0), Status(100, 3)}, 300, 100, 0, 0},
      // Catches a walk from a car that already stands at the maneuver.
      {"at the segment's end", {Status(100, 3)}, 0, 0, 0, 1},
  };
  for (const JamRow& r : rows) {
    SCOPED_TRACE(r.what);
    auto route = build_route(Route({r.links}));
    CRouteForDG view(route.get());
    unsigned int length = 9, jam = 9;
    int reachedEnd = 9;
    EXPECT_EQ(view.GetCongestionDist(0, r.remaining, length, jam, reachedEnd), 1);
    EXPECT_EQ(length, r.length);
    EXPECT_EQ(jam, r.jamLength);
    EXPECT_EQ(reachedEnd, r.reachedEnd);
  }
  auto route = build_route(Route({{L{100}}}));
  CRouteForDG view(route.get());
  unsigned int length = 9, jam = 9;
  int reachedEnd = 9;
  EXPECT_EQ(view.GetCongestionDist(0, 101, length, jam, reachedEnd), 0);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(reachedEnd, 0);

  // The per-link step on its own: a slow link stops the jam length for good.
  unsigned int len = 0, jamLen = 0, gap = 50;
  int slow = 0;
  EXPECT_EQ(CRouteForDG::isSumQuit(2, 10, len, jamLen, gap, slow), 0);
  EXPECT_EQ(gap, 0u);
  EXPECT_EQ(CRouteForDG::isSumQuit(3, 10, len, jamLen, gap, slow), 0);
  EXPECT_EQ(len, 20u);
  EXPECT_EQ(jamLen, 0u);
  EXPECT_EQ(CRouteForDG::isSumQuit(0, 100, len, jamLen, gap, slow), 1);
}

// --- Traffic lights -----------------------------------------------------------------

struct HaveLightRow {
  const char* what;
  std::vector<L> links;
  int result;
  unsigned int distance;
};

TEST(RouteForDGTrafficLights, HaveTrafficLightMeasuresBackToTheBranchedLight) {
  const HaveLightRow rows[] = {
      // Catches a light before the end taken as the maneuver's light.
      {"no light at the end", {L{100}, Light(200), L{300}}, 0, 0},
      // Back to the branched light, which is not added.
      {"branched light before", {L{100}, Branched(200, 0, true), L{300}, Light(400)}, 1, 700},
      // A light on an unbranched link does not stop the walk back.
      {"unbranched light before", {L{100}, Light(200), Light(300)}, 1, 600},
      // A branch without a light does not stop it either.
      {"a branch without a light", {L{100}, Branched(200, 0), Light(300)}, 1, 600},
      // Catches a walk back from index -1 on a one-link segment.
      {"one link", {Light(300)}, 1, 300},
  };
  for (const HaveLightRow& r : rows) {
    SCOPED_TRACE(r.what);
    auto route = build_route(Route({r.links}));
    CRouteForDG view(route.get());
    unsigned int distance = 9;
    EXPECT_EQ(view.HaveTrafficLight(0, distance), r.result);
    EXPECT_EQ(distance, r.distance);
  }
}

struct LastTwoRow {
  const char* what;
  std::vector<L> links;
  unsigned int fromLink;
  int result;
  unsigned int distance;
};

TEST(RouteForDGTrafficLights, LastTwoTrafficLights) {
  const LastTwoRow rows[] = {
      // Distance from the previous light to the last light's link end.
      // Catches the second light's own length added.
      {"two lights", {L{100}, Light(100), L{200}, Light(300)}, 0, 1, 500},
      // One light: failure, with the walked distance kept.
      {"one light", {L{100}, L{200}, Light(300)}, 0, 0, 600},
      // Three lights are not "the last two" (catches a walk that stops at two).
      {"three lights", {Light(100), Light(200), L{50}, Light(300)}, 0, 0, 350},
      // The earlier light lies behind the from-link (catches a walk past it).
      {"light behind the from-link", {Light(100), L{200}, Light(300)}, 1, 0, 500},
      {"from-link past the second-last", {Light(100), Light(300)}, 1, 0, 300},
      // Catches an unsigned wrap of "count - 2".
      {"single link", {Light(300)}, 0, 0, 300},
      // Catches a walk started without the last light.
      {"no light at the end", {Light(100), L{300}}, 0, 0, 0},
  };
  for (const LastTwoRow& r : rows) {
    SCOPED_TRACE(r.what);
    auto route = build_route(Route({r.links}));
    CRouteForDG view(route.get());
    unsigned int distance = 9;
    EXPECT_EQ(view.GetLastTwoTrafficLight(0, r.fromLink, distance), r.result);
    EXPECT_EQ(distance, r.distance);
  }
}

struct FrontRow {
  const char* what;
  std::vector<L> links;
  int link;
  unsigned int maxDistance;
  int result, count;
  unsigned int distance;
  int lightLink, isLight;
};

TEST(RouteForDGTrafficLights, FrontTrafficLight) {
  const FrontRow rows[] = {
      // A light before the maneuver: it and the maneuver are two stops.
      {"light mid-segment", {L{100}, Light(200), L{300}}, 0, 1000, 1, 2, 300, 1, 1},
      // Catches the maneuver counted twice when its own link has the light.
      {"light at the end", {L{100}, L{200}, Light(300)}, 0, 1000, 1, 1, 0, 2, 1},
      // Nothing within reach but the segment's end: the maneuver is one stop.
      {"nothing to the end", {L{100}, L{200}, L{300}}, 0, 1000, 1, 1, 0, 2, 0},
      // The end lies beyond the maximum distance: no stop (catches a count of the end).
      {"end out of reach", {L{100}, L{200}, L{300}}, 0, 150, 0, 0, 0, 2, 0},
      // A fork on the second-last link stands in for a missing light.
      {"fork before the end", {L{100}, Fork(200), L{300}}, 0, 1000, 1, 2, 300, 1, 0},
      // ... but not when the end has its own light.
      {"fork and a light at the end", {L{100}, Fork(200), Light(300)}, 0, 1000, 1, 1, 0, 2, 1},
      // The car's own fork link, with the next link already beyond reach.
      {"own fork link", {Fork(150), L{100}, L{300}}, 0, 200, 1, 1, 400, 0, 0},
      // Catches a walk that starts at link 0 whatever link is given.
      {"walk from a later link", {Light(100), L{200}, L{300}}, 1, 1000, 1, 1, 0, 2, 0},
  };
  for (const FrontRow& r : rows) {
    SCOPED_TRACE(r.what);
    auto route = build_route(Route({r.links}));
    CRouteForDG view(route.get());
    int count = 9, lightLink = 9, isLight = 9;
    unsigned int distance = 9;
    EXPECT_EQ(view.GetFrontTrafficLight(0, r.link, r.maxDistance, count, distance, lightLink, isLight), r.result);
    EXPECT_EQ(count, r.count);
    EXPECT_EQ(distance, r.distance);
    EXPECT_EQ(lightLink, r.lightLink);
    EXPECT_EQ(isLight, r.isLight);
  }
  auto route = build_route(Route({{L{100}, L{200}}}));
  CRouteForDG view(route.get());
  for (int bad : {-1, 2}) {
    int count = 9, lightLink = 9, isLight = 9;
    unsigned int distance = 9;
    EXPECT_EQ(view.GetFrontTrafficLight(0, bad, 1000, count, distance, lightLink, isLight), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(lightLink, bad);
  }
}

struct AllRow {
  const char* what;
  std::vector<L> links;
  unsigned int maxDistance;
  int result, count;
  unsigned int distance;
  int firstLink, hasLight;
};

TEST(RouteForDGTrafficLights, AllTrafficLights) {
  const AllRow rows[] = {
      // Catches the distance not restarted at the first stop.
      {"light then the end", {L{100}, Light(200), L{300}}, 1000, 1, 2, 300, 1, 1},
      // The end always counts (catches it dropped without a light).
      {"only the end", {L{100}, L{200}, L{300}}, 1000, 1, 1, 0, 2, 0},
      // A branched second-last link with lanes counts when the end has no light.
      {"lane junction before the end", {L{100}, Branched(200, 0x1234), L{300}}, 1000, 1, 2, 300, 1, 0},
      // Branched without lane information does not count (catches the lane test dropped).
      {"branch without lanes", {L{100}, Branched(200, 0), L{300}}, 1000, 1, 1, 0, 2, 0},
      // The walk ends once the lengths pass the maximum distance.
      {"beyond reach", {L{100}, L{200}, Light(300)}, 150, 0, 0, 300, 2, 0},
  };
  for (const AllRow& r : rows) {
    SCOPED_TRACE(r.what);
    auto route = build_route(Route({r.links}));
    CRouteForDG view(route.get());
    int count = 9, firstLink = 9, hasLight = 9;
    unsigned int distance = 9;
    EXPECT_EQ(view.GetAllTrafficLight(0, r.maxDistance, count, distance, firstLink, hasLight), r.result);
    EXPECT_EQ(count, r.count);
    EXPECT_EQ(distance, r.distance);
    EXPECT_EQ(firstLink, r.firstLink);
    EXPECT_EQ(hasLight, r.hasLight);
  }
}

}  // namespace
