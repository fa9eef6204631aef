#include "raz/core/facade/frames/frame_for_rp.hpp"

#include "raz/core/facade/tbt.hpp"
#include "raz/core/route/navi_status.hpp"
#include "raz/position/ivp.hpp"

int CFrameForRP::NetRequestHTTP(int requestId, const char* url, const char* header, const char* body, int length,
                                int type) {
  return m_facade->NetRequestHTTP(raz::kModelRoutePlanning, requestId, url, header, body, length, type);
}

void CFrameForRP::SetRouteRequestState(int state, int requestId) {
  if (requestId == kSilentRequest) {
    SetSilenceRequestState(state);
  } else {
    m_facade->NotifyRouteRequestState(state);
  }
}

int CFrameForRP::GetCanUTurn() { return m_facade->GetCanUTurn(); }

void CFrameForRP::GetLastMatchLocation(VPLocation& location, int& segmentRemain) {
  if (IVP* vp = m_facade->VP()) vp->GetLastSucLocation(location);
  CNaviStatus* status = m_facade->Status();
  segmentRemain = status != nullptr ? static_cast<int>(status->GetSegmentRemainDist()) : 0;
}

void CFrameForRP::NotifyNewPlanFinished() {
  if (m_facade->IsDestroyed()) return;
  if (IVP* vp = m_facade->VP()) vp->ResetLimitRerouteState();
}

void CFrameForRP::SetSilenceRequestState(int) { m_facade->SetRoutingState(CTBT::kRoutingIdle); }
