// The sample route the examples teach with: every maneuver it declares turns
// to the side its geometry turns to, and its maneuver icon leaves on that
// side too, so the voice, the icon and the junction picture agree.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "examples/sample_route.hpp"
#include "raz/core/route/route.hpp"
#include "raz/core/route/route_actions.hpp"

namespace {

// -1 left, 1 right, 0 no side (straight on, roundabouts, way points).
int DeclaredSide(uint8_t action) {
  switch (action) {
    case raz::MainAction_TurnLeft:
    case raz::MainAction_SlightLeft:
    case raz::MainAction_TurnHardLeft:
    case raz::MainAction_MergeLeft: return -1;
    case raz::MainAction_TurnRight:
    case raz::MainAction_SlightRight:
    case raz::MainAction_TurnHardRight:
    case raz::MainAction_MergeRight: return 1;
    default: return 0;
  }
}

bool Slight(uint8_t action) {
  return action == raz::MainAction_SlightLeft || action == raz::MainAction_SlightRight;
}

// Direction (east, north) from point a to point b of a shape, in engine units.
struct Dir {
  double east, north;
};
Dir Between(const tag_GeoPoint& a, const tag_GeoPoint& b) {
  return {static_cast<double>(b.x) - a.x, static_cast<double>(b.y) - a.y};
}

TEST(SampleRoute, EveryDeclaredTurnGoesToTheSideItsShapeTurns) {
  const raz_test::RouteDecl decl = vexa_example::SampleCityRoute();
  const std::unique_ptr<raz::CRoute> route = raz_test::build_route(decl);
  ASSERT_EQ(route->GetSegmentNum(), decl.segments.size());
  int turns = 0;
  for (unsigned int s = 0; s + 1 < route->GetSegmentNum(); ++s) {
    const raz::CRouteSegment* here = route->GetSegment(s);
    const raz::CRouteSegment* next = route->GetSegment(s + 1);
    const unsigned int herePoints = here->pointCount, nextPoints = next->pointCount;
    ASSERT_GE(herePoints, 2u);
    ASSERT_GE(nextPoints, 2u);
    // The last piece of this segment and the first of the next.
    const Dir in = Between(here->shapePoints[herePoints - 2], here->shapePoints[herePoints - 1]);
    unsigned int first = 0;
    while (first + 2 < nextPoints && next->shapePoints[first].x == next->shapePoints[first + 1].x &&
           next->shapePoints[first].y == next->shapePoints[first + 1].y) {
      ++first;
    }
    const Dir out = Between(next->shapePoints[first], next->shapePoints[first + 1]);
    // Turning clockwise (seen from above, north up) is a right turn. The
    // east scale of a degree does not change the sign.
    const double cross = in.east * out.north - in.north * out.east;
    const double turn = std::fabs(std::atan2(cross, in.east * out.east + in.north * out.north)) * 180 / M_PI;
    const int shapeSide = turn < 10 ? 0 : (cross < 0 ? 1 : -1);
    const uint8_t action = decl.segments[s].main_action;
    const int side = DeclaredSide(action);
    if (side == 0) continue;
    ++turns;
    EXPECT_EQ(side, shapeSide) << "segment " << s << " turns " << turn << " degrees";
    if (Slight(action)) {
      EXPECT_LT(turn, 60) << "segment " << s;
    } else {
      EXPECT_GE(turn, 60) << "segment " << s;
    }
    // The icon's way out (attribute 2) ends on the same side of the way in
    // (attribute 1), which comes up from the bottom of the icon.
    int inX = -1, outX = -1;
    for (const auto& road : decl.segments[s].icon) {
      if (road.attribute1 == 1 && road.xy.size() >= 4) inX = road.xy[road.xy.size() - 2];
      if (road.attribute1 == 2 && road.xy.size() >= 4) outX = road.xy[road.xy.size() - 2];
    }
    ASSERT_TRUE(inX >= 0 && outX >= 0) << "segment " << s << " has no icon";
    EXPECT_EQ(outX > inX ? 1 : -1, side) << "icon of segment " << s;
  }
  EXPECT_EQ(turns, 3);  // onto 西单北大街, 朝阳北路 and 通惠河北路
}

}  // namespace
