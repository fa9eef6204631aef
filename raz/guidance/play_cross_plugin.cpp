/*
 * Walks the links of one segment to find the next flagged junction, and keeps its link index and
 * its metres to the segment's end. Init clears the state and searches from link 0; Update searches
 * on once the car is level with the junction or past it; IsNeedPlay compares the stored distance
 * with the car's own. When a search ends on the last link, m_endReached stops Update until the
 * next Init.
 */
#include "raz/guidance/play_cross_plugin.hpp"

#include "raz/core/route/route_for_dg.hpp"

void CPlayCrossPlugin::reset() {
  m_endReached = 0;
  m_segment = m_searchedLink = m_junctionLink = m_junctionDist = -1;
  m_trafficLight = 0;
  m_announced = 0;
}

int CPlayCrossPlugin::isCross(const raz::CRouteSegment& segment, int link) {
  // The last link never counts, because its end is the end of the segment itself.
  if (link < 0 || segment.links == nullptr || link + 1 >= segment.linkCount) return 0;
  return (segment.links[link].linkFlags & 0x02) != 0 ? 1 : 0;
}

int CPlayCrossPlugin::getDistToEnd(const raz::CRouteSegment& segment, int link) {
  int sum = 0;
  for (int i = link + 1; segment.links != nullptr && i < segment.linkCount; ++i) {
    // Links after `link` are summed, so the distance runs from its end: lengths 100, 200 and 50
    // with link 0 give 250.
    sum += static_cast<int>(segment.links[i].length);
  }
  return sum;
}

void CPlayCrossPlugin::search(CRouteForDG* view, int fromLink) {
  if (view == nullptr || m_segment < 0) return;
  raz::CRouteSegment* seg = view->GetSegment(static_cast<unsigned int>(m_segment));
  if (seg == nullptr || seg->links == nullptr || seg->linkCount == 0) {
    m_endReached = 1;
    return;
  }
  const int links = seg->linkCount;
  int from = fromLink >= 0 && fromLink < links ? fromLink : m_searchedLink;
  if (from < 0) from = 0;
  bool found = false;
  for (int l = from; l < links; ++l) {
    if (isCross(*seg, l) != 0) {
      m_searchedLink = m_junctionLink = l;
      m_junctionDist = getDistToEnd(*seg, l);
      m_trafficLight = seg->links[l].trafficLight != 0 ? 1 : 0;
      m_announced = 0;
      found = true;
      break;
    }
  }
  if (!found) m_searchedLink = links - 1;
  if (m_searchedLink == links - 1) m_endReached = 1;
}

int CPlayCrossPlugin::Init(CRouteForDG* view, unsigned int segment) {
  reset();
  if (view == nullptr) return 0;
  m_segment = static_cast<int>(segment);
  search(view, 0);
  return 1;
}

int CPlayCrossPlugin::Update(CRouteForDG* view, unsigned int segmentRemain) {
  if (view == nullptr || m_endReached != 0) return 0;
  if (m_junctionDist >= 0 && static_cast<unsigned int>(m_junctionDist) >= segmentRemain) {
    search(view, m_searchedLink + 1);
  }
  return 1;
}

int CPlayCrossPlugin::IsNeedPlay(unsigned int segmentRemain, int force) {
  if (m_announced != 0 && force == 0) return 0;
  if (m_junctionLink < 0) return 0;
  const auto d = static_cast<long long>(segmentRemain);
  // A junction 200 m before the segment's end is prompted while 201 to 350 m remain.
  return m_junctionDist < d && d <= m_junctionDist + 150LL ? 1 : 0;
}
