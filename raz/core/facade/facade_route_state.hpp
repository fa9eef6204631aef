#pragma once
// What the facade keeps about the routes it asked for: the stored
// calculation type and flags of the adopted route, the way points and target
// names, and the copies of route data handed to the host.
//
// Copies: every pointer a route query hands the host (coordinates, names,
// via points, route ids) points into one of these buffers, not into the
// route, so a reply that replaces the route on a networking thread cannot
// pull the data from under the host. Each buffer is kept until the next call
// of the same query or Destroy. Queries come from one host thread.

#include <atomic>
#include <string>
#include <vector>

#include "raz/core/facade/way_points.hpp"

namespace raz {

struct FacadeRouteState {
  std::atomic<int> calcType{0};  // iCalcType
  std::atomic<int> flags{0};     // iFlag

  WayPoints wayPoints;

  std::vector<int> routeIds;          // GetAllRouteID
  std::vector<double> segCoor;        // GetSegCoor
  std::vector<double> linkCoor;       // GetLinkCoor
  std::u16string linkName;            // GetLinkRoadName
  std::u16string tollPathName;        // GetSegTollPathName
  std::vector<double> passPoints;     // GetPassPoints

  void ReleaseCopies() {
    routeIds = {};
    segCoor = {};
    linkCoor = {};
    linkName = {};
    tollPathName = {};
    passPoints = {};
  }
};

}  // namespace raz
