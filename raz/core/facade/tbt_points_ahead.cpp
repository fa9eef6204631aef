// Points ahead of the car on the navigation route, and the traffic radio
// requests that hand them to the traffic radar: the host's manual request
// and the requests along the route while navigating; and the gate that holds
// traffic broadcasts back.
//
// Along the route the points thin out with distance: a point just ahead of
// the car, the middle of the car's link, then the middle of the first link
// of every following segment, until the sum of lengths passes the maximum.

#include <mutex>
#include <vector>

#include "raz/baselib/tool_kit.hpp"
#include "raz/core/facade/route_hold.hpp"
#include "raz/core/facade/tbt.hpp"
#include "raz/core/route/geo_types.hpp"
#include "raz/core/route/i_route.hpp"
#include "raz/core/route/i_route_manager.hpp"
#include "raz/core/route/navi_status.hpp"
#include "raz/core/route/route_segment.hpp"
#include "raz/traffic/itraffic_radar.hpp"

namespace {

struct Point {
  double x = 0;  // engine units
  double y = 0;
};

Point At(const raz::CRouteSegment& seg, uint32_t index) {
  const tag_GeoPoint& p = seg.shapePoints[index];
  return Point{static_cast<double>(p.x), static_cast<double>(p.y)};
}

// The middle of a link: the midpoint of its two points, else its shape
// point halfway by index. False when the link's points are not there.
bool LinkMiddle(const raz::CRouteSegment& seg, uint32_t link, Point& out) {
  if (link >= seg.linkCount || seg.links == nullptr || seg.linkFirstPoints == nullptr ||
      seg.shapePoints == nullptr) {
    return false;
  }
  const uint32_t first = seg.linkFirstPoints[link];
  const uint32_t last = seg.LinkEndPoint(link);
  if (first >= seg.pointCount || last >= seg.pointCount || last < first) return false;
  if (last - first == 1) {
    const Point a = At(seg, first);
    const Point b = At(seg, last);
    out = Point{(a.x + b.x) / 2, (a.y + b.y) / 2};
  } else {
    out = At(seg, (first + last) / 2);
  }
  return true;
}

int64_t LinkLength(const raz::CRouteSegment& seg, uint32_t link) {
  return link < seg.linkCount && seg.links != nullptr ? int64_t(seg.links[link].length) : 0;
}

}  // namespace

double* CTBT::GetRoutePointEx(int& count, int maxDistance) {
  count = 0;
  if (!IsReady() || m_pRouteMgr == nullptr || m_pStatus == nullptr) return nullptr;
  const int64_t limit = maxDistance < 1 ? 10000 : maxDistance;
  raz::RouteHold route(m_pRouteMgr->GetNaviRoute());
  if (!route) return nullptr;
  const int segIndex = m_pStatus->GetSegmentNo();
  const int linkIndex = m_pStatus->GetLinkNo();
  const int pointIndex = m_pStatus->GetPointNo();
  const int64_t segRemain = m_pStatus->GetSegmentRemainDist();
  const int64_t totalRemain = m_pStatus->GetTotalRemainDist();
  if (segIndex < 0 || linkIndex < 0 || pointIndex < 0) return nullptr;
  const unsigned int segCount = route->GetSegmentNum();
  const raz::CRouteSegment* seg = route->GetSegment(static_cast<unsigned int>(segIndex));
  if (seg == nullptr || seg->shapePoints == nullptr || seg->links == nullptr || seg->linkFirstPoints == nullptr ||
      static_cast<uint32_t>(pointIndex) >= seg->pointCount || static_cast<uint32_t>(linkIndex) >= seg->linkCount) {
    return nullptr;
  }
  const uint32_t car = static_cast<uint32_t>(pointIndex);
  const uint32_t carLink = static_cast<uint32_t>(linkIndex);
  std::vector<Point> points;

  // Just ahead of the car: a tenth of the way to the next distinct point.
  bool haveFirst = false;
  Point first;
  if (car + 1 < seg->pointCount) {
    Point c = At(*seg, car);
    tag_CarLocation location;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      location = m_carLocation;
    }
    if (location.matchStatus == 1 && m_pStatus->GetIsStartEmulator() == 0) {
      c = Point{location.longitude * raz::kEngineUnitsPerDegree, location.latitude * raz::kEngineUnitsPerDegree};
    }
    Point n = c;
    for (uint32_t i = car + 1; i < seg->pointCount; ++i) {
      const Point p = At(*seg, i);
      if (p.x != c.x || p.y != c.y) {
        n = p;
        break;
      }
    }
    first = Point{0.9 * c.x + 0.1 * n.x, 0.9 * c.y + 0.1 * n.y};
    points.push_back(first);
    haveFirst = true;
  }

  Point middle;
  if (limit < segRemain) {
    // What is left of the car's link.
    int64_t left = segRemain;
    for (uint32_t l = carLink + 1; l < seg->linkCount; ++l) left -= LinkLength(*seg, l);
    if (limit < left) {
      const uint32_t end = seg->LinkEndPoint(carLink);
      if (end >= 1 && car < end - 1) {
        const Point a = At(*seg, end - 1);
        const Point b = At(*seg, end);
        points.push_back(Point{(a.x + b.x) / 2, (a.y + b.y) / 2});
      } else {
        points.push_back(haveFirst ? first : At(*seg, car));
      }
    } else {
      int64_t sum = left;
      for (uint32_t l = carLink + 1; l < seg->linkCount; ++l) {
        sum += LinkLength(*seg, l);
        if (sum > limit) {
          if (LinkMiddle(*seg, l, middle)) points.push_back(middle);
          break;
        }
      }
    }
  } else {
    int64_t sum = segRemain;
    for (unsigned int s = static_cast<unsigned int>(segIndex) + 1; s < segCount; ++s) {
      const raz::CRouteSegment* next = route->GetSegment(s);
      if (next == nullptr) break;
      if (LinkMiddle(*next, 0, middle)) points.push_back(middle);
      if (sum + int64_t(next->length) > limit) {
        // The sum over the links from the second on, from the segment's start.
        int64_t inner = sum;
        for (uint32_t l = 1; l < next->linkCount; ++l) {
          inner += LinkLength(*next, l);
          if (inner > limit) {
            if (LinkMiddle(*next, l, middle)) points.push_back(middle);
            break;
          }
        }
        break;
      }
      if (next->linkCount < 2) break;
      sum += next->length;
    }
    if (totalRemain < limit && segCount > 0) {
      const raz::CRouteSegment* last = route->GetSegment(segCount - 1);
      if (last != nullptr && last->shapePoints != nullptr && last->pointCount > 0) {
        points.push_back(At(*last, last->pointCount - 1u));
      }
    }
  }

  if (points.size() < 2) return nullptr;
  double* out = new double[2 * points.size()];
  for (std::size_t i = 0; i < points.size(); ++i) {
    out[2 * i] = points[i].x / raz::kEngineUnitsPerDegree;
    out[2 * i + 1] = points[i].y / raz::kEngineUnitsPerDegree;
  }
  count = static_cast<int>(points.size());
  return out;
}

// The host asks for the traffic ahead to be read out; `frontDistance` is how
// far ahead (metres, below 1: 10000 m).
int CTBT::PlayTrafficRadioManual(int frontDistance) {
  if (!IsReady() || m_pTrafficRadar == nullptr) return 0;
  if (frontDistance < 0) frontDistance = 0;
  int count = 0;
  double* points = isNaving() ? GetRoutePointEx(count, frontDistance) : nullptr;
  m_pTrafficRadar->PlayTrafficRadarManual(count, points);
  delete[] points;
  return 1;
}

// Play flag: 1 for a forced request (flag 0), else whether guidance allows
// traffic broadcasts now; -1 (nothing to play) within the last kilometre.
void CTBT::OnNavigateTrafficRequest(int flag) {
  if (!IsReady() || m_pStatus == nullptr) return;
  int play = flag == 0 ? 1 : m_trafficAllow.load();
  if (m_pStatus->GetTotalRemainDist() < 1000) play = -1;
  if (m_pTrafficRadar == nullptr) return;
  m_pTrafficRadar->SetPlayTrafficFlag(play);
  int count = 0;
  double* points = GetRoutePointEx(count, 0);
  m_pTrafficRadar->RequestTrafficInfo(count, points);
  delete[] points;
}

void CTBT::NoticeRequestTrafficInfo() {
  if (!IsReady() || m_pTrafficRadar == nullptr) return;
  if (isNaving()) {
    OnNavigateTrafficRequest(1);
    return;
  }
  m_pTrafficRadar->SetPlayTrafficFlag(1);
  m_pTrafficRadar->RequestTrafficInfo(0, nullptr);
}

// Broadcasts are held back while guidance has closed traffic requests and
// during the first minute after navigation started or the route changed
// (seconds of the day of the fixes; a fix before the change time is on the
// next day).
int CTBT::IsTempCloseTrafficPlay() {
  if (!isNaving()) return 0;
  if (m_trafficAllow.load() == 0) return 1;
  const int changed = m_routeChangeTime.load();
  int now = SecondOfDayOfLastFix();
  if (now < changed) now += 86400;
  return now < changed + 60 ? 1 : 0;
}

void CTBT::OnTrafficPlayed() {
  m_lastTrafficBroadcast.store(static_cast<int>(RAZ_BaseLib::ToolKit::OS_GetTickCount() / 1000));
}

tag_CarLocation CTBT::CarLocationNow() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_carLocation;
}
