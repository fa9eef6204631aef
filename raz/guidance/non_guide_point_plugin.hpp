#pragma once
// A point inside the segment that has an action of its own but no maneuver
// announcement (a fork or a junction the route goes straight through): found
// on the segment's links, it is said once without a distance as the car
// comes within 200-100 m of it.

#include "raz/core/route/route_actions.hpp"

class CRouteForDG;

class CNonGuidePointPlugin {
 public:
  // At segment and link changes: the car's segment and link and its distance
  // to the maneuver at the segment's end.
  void Update(CRouteForDG* route, unsigned int segment, unsigned int link, unsigned int maneuverDistance);
  // Every step.
  void Update(unsigned int maneuverDistance, unsigned int routeRemain) {
    m_maneuverDistance = static_cast<int>(maneuverDistance);
    m_routeRemain = static_cast<int>(routeRemain);
  }
  int IsNeedPlay() const;
  void Played() { m_played = 1; }
  // The point's distance to the segment's end, -1 without a point.
  int GetCurDistToExit() const { return m_valid != 0 ? m_pointDistance : -1; }
  void GetActions(raz::MainAction& main, raz::AssistantAction& assistant) const {
    main = m_main;
    assistant = m_assistant;
  }
  void Reset();

 private:
  int m_routeRemain = 0;
  int m_maneuverDistance = 0;
  int m_distanceAtSearch = 0;
  int m_pointDistance = 0;
  int m_played = 0;
  int m_link = -1;
  int m_valid = 0;
  raz::MainAction m_main{};
  raz::AssistantAction m_assistant{};
};
