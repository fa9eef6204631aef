/*
 * Searches the links ahead for the first inner one whose end carries an action, remembers it, and
 * decides from the distances of each step when to announce it. The search result holds until the
 * car has passed that link.
 */
#include "raz/guidance/non_guide_point_plugin.hpp"

#include "raz/core/route/route_for_dg.hpp"

void CNonGuidePointPlugin::Reset() {
  m_routeRemain = m_maneuverDistance = m_distanceAtSearch = m_pointDistance = 0;
  m_played = 0;
  m_link = -1;
  m_valid = 0;
  m_main = raz::MainAction{};
  m_assistant = raz::AssistantAction{};
}

void CNonGuidePointPlugin::Update(CRouteForDG* route, unsigned int segment, unsigned int link,
                                  unsigned int maneuverDistance) {
  // The point found earlier still lies ahead (or is the link the car is on).
  if (m_link >= 0 && static_cast<unsigned int>(m_link) >= link) return;
  // Also clears `m_played`, so the next point can be announced.
  Reset();
  unsigned int links = 0;
  if (route == nullptr || route->GetLinkSum(segment, links) == 0 || links == 0) return;
  // The last link's end is the segment's own maneuver.
  for (unsigned int l = link; l + 1 < links; ++l) {
    raz::MainAction main{};
    raz::AssistantAction assistant{};
    if (route->GetLinkTailAction(segment, l, main, assistant) == 0) continue;
    if (static_cast<int>(main) == 0 && static_cast<int>(assistant) == 0) continue;
    unsigned int toExit = 0;
    route->GetLinkToExitDistance(segment, l, toExit);
    m_pointDistance = static_cast<int>(toExit);
    m_main = main;
    m_assistant = assistant;
    m_link = static_cast<int>(l);
    m_valid = 1;
    m_distanceAtSearch = static_cast<int>(maneuverDistance);
    return;
  }
  // Nothing found: remembering the last link makes later calls return early instead of searching
  // again.
  m_link = static_cast<int>(links - 1);
}

int CNonGuidePointPlugin::IsNeedPlay() const {
  if (m_valid == 0 || m_routeRemain < 200 || m_pointDistance < 100 || m_played != 0) return 0;
  // With the point 600 m before the maneuver, a maneuver distance of 750 gives 50 and plays; 900
  // gives 200, still too early.
  const int ahead = m_maneuverDistance - m_pointDistance - 100;
  return ahead >= 0 && ahead <= 100 ? 1 : 0;
}
