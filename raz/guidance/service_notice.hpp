#pragma once
// The facility notice: the next service areas and toll gates on motorways,
// shown to the host as a facility list. Held by the facade by value; every
// public operation is safe from any thread.

namespace raz {
class IRoute;
}
struct tag_ServiceFacilityInfo;

class ServiceNotice {
 public:
  ServiceNotice();
  ~ServiceNotice();
  ServiceNotice(const ServiceNotice&) = delete;
  ServiceNotice& operator=(const ServiceNotice&) = delete;

  // 0 nothing to do, 1 a list to show (GetInfo), 2 the shown list must be
  // hidden.
  int UpdateSearch(raz::IRoute* route, int segment, int link, int segmentRemain, int routeRemain);
  // The entries, or null with count 0.
  tag_ServiceFacilityInfo* GetInfo(int& count);
  void UpdateShowingState(int showing);
  void Reset();
};
