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

#include "raz/core/facade/host_route_records.hpp"
#include "raz/core/facade/way_points.hpp"
#include "raz/core/route/route_side_records.hpp"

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

  // Lists of host records (host_route_records.hpp), each kept until the
  // next call of its query.
  tag_GroupSegment* groups = nullptr;  // GetGroupSegmentList
  int groupCount = 0;
  tag_RouteIncident* incidents = nullptr;  // GetRouteIncident
  int incidentCount = 0;
  tag_AvoidJamArea* avoidArea = nullptr;              // GetAvoidJamArea
  tag_RouteRestrictionInfo* restriction = nullptr;    // GetRestrictionInfo
  std::vector<tag_JamInfo> jams;                      // GetJamInfoList
  tag_RestAreaInfo* restAreas = nullptr;              // GetRestAreas
  int restAreaCount = 0;

  FacadeRouteState() = default;
  FacadeRouteState(const FacadeRouteState&) = delete;
  FacadeRouteState& operator=(const FacadeRouteState&) = delete;
  ~FacadeRouteState() { ReleaseCopies(); }

  void ReleaseGroups() {
    ReleaseArr_GroupSegment(groups, groupCount);
    groups = nullptr;
    groupCount = 0;
  }
  void ReleaseIncidents() {
    ReleaseArr_RouteIncident(incidents, incidentCount);
    incidents = nullptr;
    incidentCount = 0;
  }
  void ReleaseRestAreas() {
    for (int i = 0; i < restAreaCount; ++i) delete[] restAreas[i].name;
    delete[] restAreas;
    restAreas = nullptr;
    restAreaCount = 0;
  }

  void ReleaseCopies() {
    ReleaseGroups();
    ReleaseIncidents();
    ReleaseRestAreas();
    Release_PtrMember_AvoidJamArea(avoidArea);
    delete avoidArea;
    avoidArea = nullptr;
    Release_PtrMember_RouteRestrictionInfo(restriction);
    delete restriction;
    restriction = nullptr;
    jams = {};
    routeIds = {};
    segCoor = {};
    linkCoor = {};
    linkName = {};
    tollPathName = {};
    passPoints = {};
  }
};

}  // namespace raz
