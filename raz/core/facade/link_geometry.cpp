/*
 * Measures a route around one link by walking segments and their link arrays. The fork test drives
 * the distance search, which starts from the vehicle's link and walks backward, then forward,
 * across segment borders until a fork link stops it. Road kind and middle point each read a single
 * link, from its attribute word and its shape points. Nothing is kept between calls, and bad
 * indexes or missing arrays give zero results.
 */
#include "raz/core/facade/link_geometry.hpp"

#include <string_view>

#include "raz/baselib/tool_kit.hpp"
#include "raz/core/route/i_route.hpp"
#include "raz/core/route/link_attribute.hpp"
#include "raz/core/route/route_segment.hpp"

namespace raz {

namespace {

// More than two lane codes before the end code 0xF.
bool ManyLanes(uint32_t word) {
  // Without this test a word of 0 would count as eight lanes, since none of its codes is 0xF.
  if (word == 0xFFFFFFFFu || word == 0) return false;
  int lanes = 0;
  for (int i = 0; i < 8; ++i) {
    // Codes are read from the lowest four bits up: 0xFFFFF321 gives three lanes and passes,
    // 0xFFFFFF21 gives two and does not.
    if (((word >> (4 * i)) & 0xF) == 0xF) break;
    ++lanes;
  }
  return lanes > 2;
}

int64_t LinkLength(const CRouteSegment& segment, uint32_t link) { return segment.links[link].length; }

}  // namespace

int IsForkLink(const CRouteSegment& segment, uint32_t link) {
  if (segment.links == nullptr || link >= segment.linkCount) return 0;
  const CLinkSeg& l = segment.links[link];
  if (l.branched == 0) return 0;
  // The conditional binds looser than ||, so 1 is returned when any one of the three tests holds.
  return link + 1 == segment.linkCount || l.trafficLight != 0 || ManyLanes(l.laneInfo) ? 1 : 0;
}

int CalcForkDist(IRoute* route, uint32_t segment, uint32_t link, uint32_t segmentRemain, int& nextFork,
                 int& previousFork) {
  nextFork = 0;
  previousFork = 0;
  if (route == nullptr) return 0;
  const CRouteSegment* seg = route->GetSegment(segment);
  if (seg == nullptr || seg->links == nullptr || link >= seg->linkCount) return 0;

  int64_t left = segmentRemain;
  // Taking off the links after this one leaves the metres to this link's end. With links of 100,
  // 200 and 300, link 1 and 350 left in the segment, left is 50 and behind starts at 150.
  for (uint32_t i = link + 1; i < seg->linkCount; ++i) left -= LinkLength(*seg, i);
  if (left < 0) left = 0;

  const int64_t own = LinkLength(*seg, link);
  int64_t behind = left < own ? own - left : 0;
  bool stop = false;
  // The signed 64-bit counter can pass below 0, which ends the walk after segment 0.
  for (int64_t s = segment; s >= 0 && !stop; --s) {
    const CRouteSegment* back = route->GetSegment(static_cast<unsigned int>(s));
    if (back == nullptr || back->links == nullptr) break;
    int64_t i = s == segment ? int64_t(link) - 1 : int64_t(back->linkCount) - 1;
    for (; i >= 0; --i) {
      // Tested before adding, so the distance runs from the end of the previous fork link and
      // leaves out that link's length.
      if (IsForkLink(*back, static_cast<uint32_t>(i))) {
        stop = true;
        break;
      }
      behind += LinkLength(*back, static_cast<uint32_t>(i));
    }
  }

  int64_t ahead = left;
  // When the current link is itself a fork, the distance ahead is just what is left of it.
  if (!IsForkLink(*seg, link)) {
    bool found = false;
    for (unsigned int s = segment; s < route->GetSegmentNum() && !found; ++s) {
      const CRouteSegment* next = route->GetSegment(s);
      if (next == nullptr || next->links == nullptr) continue;
      for (uint32_t i = s == segment ? link + 1 : 0; i < next->linkCount; ++i) {
        // Added before the test, because the fork lies at the far end of its link.
        ahead += LinkLength(*next, i);
        if (IsForkLink(*next, i)) {
          found = true;
          break;
        }
      }
    }
  }
  nextFork = static_cast<int>(ahead > 0x7FFFFFFF ? 0x7FFFFFFF : ahead);
  previousFork = static_cast<int>(behind > 0x7FFFFFFF ? 0x7FFFFFFF : behind);
  return 1;
}

int LinkRoadKind(const CRouteSegment& segment, uint32_t link) {
  if (segment.links == nullptr || link >= segment.linkCount) return 0;
  const uint64_t word = segment.LinkAttribute(link);
  // The mask drops bit 1, so form 3 counts as 1 and form 7 as 5.
  const uint32_t formWay = link_attr::FormWay(word) & 0b1101;
  if (formWay == 1) return 3;
  if (formWay == 5) return 4;
  const uint32_t offset = link_attr::NameOffset(word);
  const uint32_t n = link_attr::NameLength(word);
  // Checking offset first keeps the subtraction from wrapping. With a pool of 10 and offset 8, a
  // length of 3 exceeds the 2 left and is refused.
  if (segment.roadNamePool == nullptr || n == 0 || offset > segment.roadNamePoolLength ||
      n > segment.roadNamePoolLength - offset) {
    return 0;
  }
  const std::u16string_view name(segment.roadNamePool + offset, n);
  if (name.find(u"主路") != std::u16string_view::npos) return 3;
  if (name.find(u"辅路") != std::u16string_view::npos) return 4;
  return 0;
}

tag_GeoPoint LinkMiddlePoint(const CRouteSegment& segment, uint32_t link, double& heading) {
  heading = 0;
  if (segment.links == nullptr || segment.linkFirstPoints == nullptr || segment.shapePoints == nullptr ||
      link >= segment.linkCount || segment.pointCount == 0) {
    return tag_GeoPoint{};
  }
  const uint32_t first = segment.linkFirstPoints[link];
  const uint32_t last = segment.LinkEndPoint(link);
  if (first > last || last >= segment.pointCount) return tag_GeoPoint{};
  const tag_GeoPoint* p = segment.shapePoints;
  if (last - first <= 1) {
    heading = RAZ_BaseLib::ToolKit::CalcAngle_Deg(p[first], p[last]);
    // Halving before adding keeps the sum within the coordinate type's range.
    return tag_GeoPoint{p[first].x / 2 + p[last].x / 2, p[first].y / 2 + p[last].y / 2};
  }
  // The middle is taken by point count, not by length. At least three points remain here, so mid +
  // 1 never passes last: points 4 to 7 give mid 5 and the heading from 5 to 6.
  const uint32_t mid = (first + last) / 2;
  heading = RAZ_BaseLib::ToolKit::CalcAngle_Deg(p[mid], p[mid + 1]);
  return p[mid];
}

}  // namespace raz
