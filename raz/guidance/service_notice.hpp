#pragma once
// The facility notice: on motorways, the next two service areas or toll
// gates with name, distance and place, shown to the host as a facility list
// at most every 5 seconds after a hand-out. Held by the facade by value;
// every public operation takes the notice's own lock.

#include <cstdint>

#include "raz/baselib/mutex.hpp"
#include "raz/guidance/service_facility_info.hpp"

namespace raz {
class IRoute;
}

class ServiceNotice {
 public:
  ServiceNotice();
  ~ServiceNotice();
  ServiceNotice(const ServiceNotice&) = delete;
  ServiceNotice& operator=(const ServiceNotice&) = delete;

  // 0 nothing to do, 1 a list to show (GetInfo), 2 the shown list must be
  // hidden.
  int UpdateSearch(raz::IRoute* route, int segment, int link, int segmentRemain, int routeRemain);
  // A copy of the entries, owned by the notice until the next GetInfo (a
  // search or a reset on another thread leaves it alone), or null with
  // count 0.
  tag_ServiceFacilityInfo* GetInfo(int& count);
  void UpdateShowingState(int showing);
  void Reset();

 private:
  void init();
  void refresh(raz::IRoute* route, int segment, int link, int routeRemain);
  void refreshRecord(int routeRemain);
  // Degrees of the end of a link: the next link's first point or the
  // segment's last point.
  static void getLinkEndPoint(raz::IRoute* route, unsigned int segment, unsigned int link, double& lon, double& lat);
  int64_t nowSecond() const;

  tag_ServiceFacilityInfo m_entries[2];
  tag_ServiceFacilityInfo m_handed[2];  // what the last GetInfo returned
  int32_t m_remain[2] = {};
  int32_t m_count = 0;
  int32_t m_routeUID = -1;
  int32_t m_searchSeg = 0, m_searchLink = 0;
  int64_t m_searched = 0;  // metres from the start to the end of the searched part
  int32_t m_endReached = 0;
  int32_t m_showing = 0;
  int64_t m_handedOut = 0;  // engine clock seconds of the last hand-out
  bool m_handedOnce = false;
  RAZ_BaseLib::Mutex m_mutex;
};
