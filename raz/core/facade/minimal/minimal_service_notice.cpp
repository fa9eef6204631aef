// A minimal facility notice: never has anything to show. Replaced whole when
// the notice is built (remove this file from the build).

#include "raz/guidance/service_notice.hpp"

ServiceNotice::ServiceNotice() = default;
ServiceNotice::~ServiceNotice() = default;
int ServiceNotice::UpdateSearch(raz::IRoute*, int, int, int, int) { return 0; }
tag_ServiceFacilityInfo* ServiceNotice::GetInfo(int& count) {
  count = 0;
  return nullptr;
}
void ServiceNotice::UpdateShowingState(int) {}
void ServiceNotice::Reset() {}
