#pragma once
// The route planner's frame: planner requests and outcomes go to the facade
// that made it. Holds nothing but that facade.

#include "vudo/core/planning/irp.hpp"

namespace vudo {

class CWTBT;

class CFrameForRP : public IFrameForRP {
 public:
  explicit CFrameForRP(CWTBT* facade) : m_facade(facade) {}

  // The facade's NetRequestHTTP with module 1 (route planning).
  int NetRequestHTTP(int requestKind, const char* path, const char* header, const char* body, int length,
                     int type) override;
  void SetRouteRequestState(int state) override;
  int UpdateNaviRoute(int routeId) override;
  // No position module yet: nothing is written and the result is 0.
  int GetLastMatchLocation(VPLocation& location, int& segmentRemain) override;

 private:
  CWTBT* m_facade;
};

}  // namespace vudo
