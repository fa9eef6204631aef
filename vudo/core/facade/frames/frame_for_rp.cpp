/*
 * Passes the route planner's calls on to the facade, marking each HTTP request as route planning
 * so that its reply finds the way back.
 */
#include "vudo/core/facade/frames/frame_for_rp.hpp"

#include "vudo/core/facade/wtbt.hpp"
#include "vudo/position/vp.hpp"

namespace vudo {

int CFrameForRP::NetRequestHTTP(int requestKind, const char* path, const char* header, const char* body, int length,
                                int type) {
  return m_facade->NetRequestHTTP(CWTBT::kModuleRoutePlanning, requestKind, path, header, body, length, type);
}

void CFrameForRP::SetRouteRequestState(int state) { m_facade->NotifyRouteRequestState(state); }

int CFrameForRP::UpdateNaviRoute(int routeId) { return m_facade->updateNaviRoute(routeId); }

// segmentRemain is filled even when the location turns out invalid, so the result decides whether
// both can be used.
int CFrameForRP::GetLastMatchLocation(VPLocation& location, int& segmentRemain) {
  CVP* vp = m_facade->Position();
  if (vp == nullptr) return 0;
  vp->GetLastSucLocation(location);
  segmentRemain = m_facade->Status().GetSegmentRemainDist();
  return location.valid != 0 ? 1 : 0;
}

}  // namespace vudo
