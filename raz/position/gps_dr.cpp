/*
 * Carries a position along the route's shape while no fixes arrive, one fixed step per DRProcess
 * call. The call that finds a tunnel ahead copies the start into the members and steps at once;
 * later calls go on from the members alone. Segments are fetched from the host by route and index
 * each time, so no pointer is kept between calls. The three flags, once on, stay on until Reset.
 */
#include "raz/position/gps_dr.hpp"

#include "raz/baselib/tool_kit.hpp"
#include "raz/core/route/link_attribute.hpp"
#include "raz/core/route/route_segment.hpp"

namespace raz {

using RAZ_BaseLib::ToolKit;

void CGPSDR::Reset() {
  m_active = m_inTunnel = m_stopped = false;
  m_routeUID = -1;
  m_segIndex = m_pointIndex = 0;
  m_heading = 0;
  m_lon = m_lat = 0;
}

int CGPSDR::DRProcess() {
  if (!m_active) {
    m_active = FindTunnel();
    if (!m_active) return 0;
  }
  return DRSubProcess();
}

bool CGPSDR::FindTunnel() {
  if (m_host == nullptr) return false;
  VPLocation start;
  uint32_t seconds = 0;
  if (!m_host->GetLocationForDR(start, seconds)) return false;
  if (!FindTunnel_Core(start, kTunnelRange)) return false;
  SetStartLocation(start);
  return true;
}

void CGPSDR::SetStartLocation(const VPLocation& l) {
  m_routeUID = l.routeUID;
  m_segIndex = l.segIndex;
  m_pointIndex = l.pointIndex;
  m_lon = l.pos.x;
  m_lat = l.pos.y;
  m_heading = l.dir;
}

// Walks up the links while the next one starts at or before the point, so a point where two links
// meet counts for the later one: with first points 0, 4 and 9, point 4 gives link 1. Missing data
// gives 0.
int CGPSDR::GetLinkType(unsigned int seg, unsigned int point) {
  CRouteSegment* s = m_host->GetSegment(m_routeUID, seg);
  if (s == nullptr || s->linkCount == 0 || s->linkFirstPoints == nullptr || s->links == nullptr) return 0;
  uint32_t k = 0;
  while (k + 1u < s->linkCount && s->linkFirstPoints[k + 1] <= point) ++k;
  return static_cast<int>(link_attr::Type(s->LinkAttribute(k)));
}

bool CGPSDR::GetSegPoint(unsigned int seg, unsigned int index, tag_GeoPoint& point) {
  CRouteSegment* s = m_host->GetSegment(m_routeUID, seg);
  if (s == nullptr || s->shapePoints == nullptr || index >= s->pointCount) return false;
  point = s->shapePoints[index];
  return true;
}

tag_GeoPoint CGPSDR::GetLocation(const tag_GeoPoint& a, const tag_GeoPoint& b, double f) {
  return tag_GeoPoint{static_cast<uint32_t>(a.x + (double(b.x) - a.x) * f),
                      static_cast<uint32_t>(a.y + (double(b.y) - a.y) * f)};
}

bool CGPSDR::FindTunnel_Core(const VPLocation& l, double range) {
  if (l.segIndex < 0 || l.pointIndex < 0) return false;
  // GetLinkType and GetSegPoint read m_routeUID, so it names the searched route during the walk;
  // every exit after this line must pass the restore below.
  const int saved = m_routeUID;
  m_routeUID = l.routeUID;
  unsigned int seg = static_cast<unsigned int>(l.segIndex), point = static_cast<unsigned int>(l.pointIndex);
  bool found = GetLinkType(seg, point) == LinkType_Tunnel;
  tag_GeoPoint prev = l.pos;
  double sum = 0;
  while (!found && sum < range) {
    CRouteSegment* s = m_host->GetSegment(m_routeUID, seg);
    if (s == nullptr) break;
    if (point + 1u < s->pointCount) {
      ++point;
    } else {
      ++seg;
      point = 0;
    }
    tag_GeoPoint p;
    if (!GetSegPoint(seg, point, p)) break;
    sum += ToolKit::GetMapDistance(prev, p);
    prev = p;
    // Tested before the link type, so a tunnel first met at or beyond the range is not found.
    if (sum >= range) break;
    if (GetLinkType(seg, point) == LinkType_Tunnel) found = true;
  }
  m_routeUID = saved;
  return found;
}

int CGPSDR::DRSubProcess() {
  if (m_stopped) return 0;
  CRouteSegment* s = m_host->GetSegment(m_routeUID, static_cast<unsigned int>(m_segIndex));
  if (s == nullptr || s->shapePoints == nullptr || s->pointCount < 2) return 0;
  const int t = GetLinkType(m_segIndex, m_pointIndex);
  // Until the tunnel is reached the position moves over links of other types; once inside, the
  // first such link stops it.
  if (!m_inTunnel) {
    m_inTunnel = t == LinkType_Tunnel;
  } else if (t != LinkType_Tunnel) {
    m_stopped = true;
    return 0;
  }
  const int last = s->pointCount - 1;
  const int targetIndex = m_pointIndex + 2 > s->pointCount ? last : m_pointIndex + 1;
  tag_GeoPoint target = s->shapePoints[targetIndex];
  const tag_GeoPoint here{m_lon, m_lat};
  const double d = ToolKit::GetMapDistance(here, target);
  tag_GeoPoint pos;
  if (d > kStepMetres) {
    pos = GetLocation(here, target, kStepMetres / d);
    m_heading = static_cast<int>(ToolKit::CalcAngle_Deg(pos, target)) % 360;
  } else {
    // The shape point is passed within this step and the rest of the step is laid out beyond it:
    // with d = 4 and 20 m to the next point, r = 7.111 and f = 0.356.
    ++m_pointIndex;
    tag_GeoPoint next;
    if (m_pointIndex < last) {
      next = s->shapePoints[m_pointIndex + 1];
      m_host->LogDR("DR Arrive Seg Next ShapePoint");
    } else {
      m_pointIndex = 0;
      ++m_segIndex;
      CRouteSegment* n = m_host->GetSegment(m_routeUID, static_cast<unsigned int>(m_segIndex));
      // m_segIndex already names the unusable segment, so later calls return 0 as well.
      if (n == nullptr || n->shapePoints == nullptr || n->pointCount < 2) return 0;
      target = n->shapePoints[0];
      next = n->shapePoints[1];
      m_host->LogDR("DR Arrive Seg Last ShapePoint");
    }
    const double r = kStepMetres - d;
    const double piece = ToolKit::GetMapDistance(target, next);
    // A piece no longer than the rest, even one of zero length, is covered to 0.99, so a call
    // passes at most one shape point and never divides by zero.
    const double f = piece > r ? r / piece : 0.99;
    pos = GetLocation(target, next, f);
    m_heading = static_cast<int>(ToolKit::CalcAngle_Deg(target, next)) % 360;
  }
  m_lon = pos.x;
  m_lat = pos.y;
  PushVPLocation();
  return 1;
}

void CGPSDR::PushVPLocation() {
  VPLocation l;
  l.valid = 0;
  l.onRoute = 1;
  l.pos = tag_GeoPoint{m_lon, m_lat};
  l.dir = m_heading;
  l.speed = 40;
  l.routeUID = m_routeUID;
  l.segIndex = m_segIndex;
  l.pointIndex = m_pointIndex;
  l.daySeconds = 0;
  m_host->PushDRLocation(l);
}

}  // namespace raz
