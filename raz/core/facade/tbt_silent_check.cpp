// Whether now is a good moment for a silent request of a better route, and
// the road kind of the car's current link.

#include "raz/core/facade/link_geometry.hpp"
#include "raz/core/facade/tbt.hpp"
#include "raz/core/planning/irp.hpp"
#include "raz/core/route/i_route.hpp"
#include "raz/core/route/i_route_manager.hpp"
#include "raz/core/route/link_attribute.hpp"
#include "raz/core/route/navi_status.hpp"
#include "raz/core/route/route_segment.hpp"

// Answers 1 only during real GPS navigation, with 2000 to 100000 of distance left, and with the
// car on a link that is no tunnel and lies far enough from the forks before and behind it.
int CTBT::IsNeedSilenceReroute() {
  if (m_pStatus == nullptr || m_pRouteMgr == nullptr) return 0;
  if (m_pStatus->GetIsStartEmulator() != 0 || m_pStatus->GetIsStartNavi() == 0) return 0;
  const unsigned int remain = m_pStatus->GetTotalRemainDist();
  if (remain < 2000 || remain > 100000) return 0;
  raz::IRoute* navi = m_pRouteMgr->GetNaviRoute();
  if (navi == nullptr) return 0;
  int answer = 0;
  const int segmentNo = m_pStatus->GetSegmentNo();
  const int linkNo = m_pStatus->GetLinkNo();
  const raz::CRouteSegment* seg = segmentNo >= 0 ? navi->GetSegment(static_cast<unsigned int>(segmentNo)) : nullptr;
  if (seg != nullptr && seg->mainAction != 12 && linkNo >= 0 && linkNo < seg->linkCount) {
    const uint64_t word = seg->LinkAttribute(static_cast<uint32_t>(linkNo));
    const uint32_t roadClass = raz::link_attr::RoadClassOf(word);
    const bool fast = roadClass == 0 || roadClass == 6;
    const unsigned int segRemain = m_pStatus->GetSegmentRemainDist();
    int next = 0, previous = 0;
    // CalcForkDist fills next and previous; a result of 0 means they are not used and the answer
    // stays 0. A next fork beyond 4000 also refuses.
    if (raz::link_attr::Type(word) != raz::LinkType_Tunnel &&
        raz::CalcForkDist(navi, static_cast<uint32_t>(segmentNo), static_cast<uint32_t>(linkNo), segRemain, next,
                          previous) != 0 &&
        next <= 4000) {
      const int speed = RecentCarSpeed();
      // The faster the car, the more distance it needs before the next fork. At speed 40 on road
      // class 2 the threshold is 350, so next 400 with previous 50 permits the request; on class 0
      // the same car would need more than 1000.
      const int threshold = speed >= 31 ? (fast ? 1000 : 350) : (fast ? 250 : 200);
      if (next > threshold && previous >= 31) {
        m_log.Printf(raz::kLogDG, "Permit Silence Reroute, SegRemainDist %ld, preDist %ld, nextDist %ld, speed %d",
                     static_cast<long>(segRemain), static_cast<long>(previous), static_cast<long>(next), speed);
        answer = 1;
      }
    }
  }
  // Gives back the reference that GetNaviRoute handed out. Once the route is held, the checks
  // above must set the answer and fall through rather than return.
  navi->DecreaseRefNum();
  return answer;
}

// Gives a road kind only for calculation types 3 and 4; 0 also covers a missing route or an
// unknown position.
int CTBT::getCurLinkRouteType() {
  if (m_pStatus == nullptr || m_pRouteMgr == nullptr) return 0;
  const int calc = m_pStatus->GetRouteCalcType();
  if (calc != 3 && calc != 4) return 0;
  raz::IRoute* navi = m_pRouteMgr->GetNaviRoute();
  if (navi == nullptr) return 0;
  int kind = 0;
  const int segmentNo = m_pStatus->GetSegmentNo();
  const int linkNo = m_pStatus->GetLinkNo();
  const raz::CRouteSegment* seg = segmentNo >= 0 ? navi->GetSegment(static_cast<unsigned int>(segmentNo)) : nullptr;
  if (seg != nullptr && linkNo >= 0) kind = raz::LinkRoadKind(*seg, static_cast<uint32_t>(linkNo));
  navi->DecreaseRefNum();
  return kind;
}

// Hands the planner two points on the first usable link, searching from the car's link to the end
// of its segment. linkCount is passed through unchanged and does not limit the search.
void CTBT::setAvoidLinkerPoints(int linkCount) {
  if (m_pStatus == nullptr || m_pRouteMgr == nullptr || m_pRP == nullptr) return;
  raz::IRoute* navi = m_pRouteMgr->GetNaviRoute();
  if (navi == nullptr) return;
  const int segmentNo = m_pStatus->GetSegmentNo();
  const int linkNo = m_pStatus->GetLinkNo();
  const raz::CRouteSegment* seg = segmentNo >= 0 ? navi->GetSegment(static_cast<unsigned int>(segmentNo)) : nullptr;
  if (seg != nullptr && linkNo >= 0 && seg->shapePoints != nullptr && seg->linkFirstPoints != nullptr) {
    for (uint32_t link = static_cast<uint32_t>(linkNo); link < seg->linkCount; ++link) {
      const uint32_t first = seg->linkFirstPoints[link];
      const uint32_t last = seg->LinkEndPoint(link);
      // Skips links with fewer than two points or with an end outside the shape, so every index
      // below stays in range.
      if (first >= last || last >= seg->pointCount) continue;
      const tag_GeoPoint* p = seg->shapePoints + first;
      const uint32_t n = last - first + 1;
      // Computed in double because the coordinates are unsigned and b may be smaller than a: from
      // 100 to 80 at 0.5 gives 90, where unsigned subtraction would wrap.
      auto between = [](const tag_GeoPoint& a, const tag_GeoPoint& b, double t) {
        return tag_GeoPoint{static_cast<uint32_t>(a.x + (double(b.x) - a.x) * t),
                            static_cast<uint32_t>(a.y + (double(b.y) - a.y) * t)};
      };
      tag_GeoPoint points[2];
      // A link of two points has no inner point, so both are interpolated, at 50 and 80 percent of
      // its length.
      if (n == 2) {
        points[0] = between(p[0], p[1], 0.5);
        points[1] = between(p[0], p[1], 0.8);
      } else if (n == 3) {
        points[0] = p[1];
        points[1] = between(p[1], p[2], 0.5);
      } else {
        // From four points on, the second and the second to last are two different inner points.
        points[0] = p[1];
        points[1] = p[n - 2];
      }
      m_pRP->SetAvoidLinkerPointsToXml(points, linkCount);
      break;
    }
  }
  navi->DecreaseRefNum();
}
