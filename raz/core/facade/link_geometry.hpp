#pragma once
// Looks at a route around one link: fork links, the distances to the next
// fork ahead and from the previous one behind, the road kind (main or side
// road) of a link, and a link's middle point and heading. Indexes are
// checked; lengths are metres.

#include <cstdint>

#include "raz/baselib/geo_point.hpp"

namespace raz {

class IRoute;
class CRouteSegment;

// A branched link that is the segment's last, has a traffic light, or has a
// lane word (neither all bits set nor 0) of more than two lanes.
int IsForkLink(const CRouteSegment& segment, uint32_t link);
// Distances to the next fork ahead (to the route's end when none follows)
// and from the previous fork behind, from link `link` of segment `segment`
// with `segmentRemain` metres left in the segment. 0 (outputs 0) without
// route, segment or links, else 1.
int CalcForkDist(IRoute* route, uint32_t segment, uint32_t link, uint32_t segmentRemain, int& nextFork,
                 int& previousFork);
// 3 main road, 4 side road, 0 neither: by the form of way (masked with
// 0b1101: 1 main, 5 side), else by the road name ("主路", then "辅路").
int LinkRoadKind(const CRouteSegment& segment, uint32_t link);
// The link's middle point (engine units) and the heading there; (0, 0) and 0
// without shape.
tag_GeoPoint LinkMiddlePoint(const CRouteSegment& segment, uint32_t link, double& heading);

}  // namespace raz
