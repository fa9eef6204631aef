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

#include <algorithm>
#include <atomic>
#include <mutex>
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

  // Route planning connections whose reply data reached the planner. The
  // planner reports the outcome from the reply itself, so the connection's
  // final state must not reach it afterwards: by then the host may already
  // have started the next request, whose outcome it would be taken for.
  // Networking threads.
  void NoteReplied(int connectionId) {
    std::lock_guard<std::mutex> lock(m_repliedMutex);
    m_replied.push_back(connectionId);
  }
  // True (and forgotten) when the connection had its reply.
  bool TakeReplied(int connectionId) {
    std::lock_guard<std::mutex> lock(m_repliedMutex);
    auto it = std::find(m_replied.begin(), m_replied.end(), connectionId);
    if (it == m_replied.end()) return false;
    m_replied.erase(it);
    return true;
  }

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
    std::lock_guard<std::mutex> lock(m_repliedMutex);
    m_replied = {};
    routeIds = {};
    segCoor = {};
    linkCoor = {};
    linkName = {};
    tollPathName = {};
    passPoints = {};
  }

 private:
  std::mutex m_repliedMutex;
  std::vector<int> m_replied;
};

}  // namespace raz
