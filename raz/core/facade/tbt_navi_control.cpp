// Starting and stopping navigation on the selected route: real GPS
// navigation or the emulator. The status record's two flags are the
// navigation state; every change of the GPS flag is logged.

#include "raz/baselib/tool_kit.hpp"
#include "raz/core/facade/route_hold.hpp"
#include "raz/core/facade/tbt.hpp"
#include "raz/core/route/i_route.hpp"
#include "raz/core/route/i_route_manager.hpp"
#include "raz/core/route/navi_status.hpp"
#include "raz/guidance/idg.hpp"
#include "raz/position/ivp.hpp"
#include "raz/report/eta_report.hpp"

// Returns 1 when navigation is running afterwards, including when it already was, and 0 when it
// could not start.
int CTBT::StartGPSNavi() {
  if (!IsReady() || m_pDG == nullptr || m_pStatus == nullptr || m_pRouteMgr == nullptr || m_pVP == nullptr) {
    return 0;
  }
  // The emulator is stopped before the route checks, so it stays stopped even if this call then
  // returns 0.
  if (m_pStatus->GetIsStartEmulator() != 0) {
    m_pDG->StopEmulatorNavi();
    m_pStatus->SetIsStartEmulator(0);
  }
  // Returning here keeps the statistics and start times of a running navigation from being reset.
  if (m_pStatus->GetIsStartNavi() != 0) return 1;
  if (m_pRouteMgr->GetRouteNum() == 0) return 0;
  raz::RouteHold route(m_pRouteMgr->GetSelectedRoute());
  if (!route) return 0;
  setNaviRoute(route.get(), 0);
  const int calcType = m_route.calcType.load();
  // These three types give way to the strategy of the route itself; other values are left alone.
  if (calcType == 5 || calcType == 9 || calcType == 13) m_route.calcType.store(route->GetRouteStrategy());
  // Read once so that the statistics and the route change time begin at the same second.
  const int secondOfDay = SecondOfDayOfLastFix();
  m_pDG->InitDriveStatInfo(secondOfDay, static_cast<int>(route->GetWholeRouteDistance()), route->GetInitRouteTime(),
                           route->GetNormalRouteTime());
  // Whole seconds, from which GetNaviStaticInfo works out the elapsed wall-clock time.
  m_naviStartTick.store(static_cast<int>(RAZ_BaseLib::ToolKit::OS_GetTickCount() / 1000));
  m_routeChangeTime.store(secondOfDay);
  m_pVP->StartGPSNavi();
  m_pDG->StartGPSNavi();
  m_log.AppendLogInfo(raz::kLogDG, "RAZ StartGPSNavi");
  m_pStatus->SetIsStartNavi(1);
  m_log.AppendLogInfo(raz::kLogDG, "GPSNaviState Change to 1");
  // While this is 0, IsTempCloseTrafficPlay holds broadcasts back during navigation.
  m_trafficAllow.store(0);
  m_avoidJam.ResetState();
  if (m_pETAReport != nullptr) m_pETAReport->initETAReportData();
  return 1;
}

int CTBT::StartEmulatorNavi() {
  m_log.AppendLogInfo(raz::kLogDG, "RAZ StartEmulatorNavi");
  if (!IsReady() || m_pDG == nullptr || m_pStatus == nullptr || m_pRouteMgr == nullptr) return 0;
  if (m_pStatus->GetIsStartEmulator() != 0) return 1;
  if (m_pRouteMgr->GetRouteNum() == 0) return 0;
  // When GPS navigation is already running, the emulator uses the route it set, and the GPS flag
  // stays as it is.
  if (m_pStatus->GetIsStartNavi() == 0) {
    raz::RouteHold route(m_pRouteMgr->GetSelectedRoute());
    if (!route) return 0;
    setNaviRoute(route.get(), 0);
  }
  m_pDG->StartEmulatorNavi();
  m_pStatus->SetIsStartEmulator(1);
  m_trafficAllow.store(0);
  return 1;
}

void CTBT::StopEmulatorNavi() {
  if (!IsReady() || m_pDG == nullptr || m_pStatus == nullptr) return;
  const int state = m_pDG->GetNaviState();
  // Guidance is resumed in these two states before the emulator is stopped.
  if (state == 5 || state == 6) m_pDG->Resume();
  if (m_pStatus->GetIsStartEmulator() != 0) m_pDG->StopEmulatorNavi();
  m_pStatus->SetIsStartEmulator(0);
}

void CTBT::PauseNavi() {
  // The check makes a repeated pause do nothing.
  if (IsReady() && m_pDG != nullptr && m_pDG->IsPause() == 0) m_pDG->Pause();
}

void CTBT::ResumeNavi() {
  if (IsReady() && m_pDG != nullptr && m_pDG->IsPause() != 0) m_pDG->Resume();
}

void CTBT::StopNavi() {
  m_log.AppendLogInfo(raz::kLogDG, "Enter RAZ StopNavi");
  if (IsReady()) vStopNavi();
}

// Also used by Destroy. The routes themselves stay in the store.
void CTBT::vStopNavi() {
  if (m_pDG != nullptr) {
    // A paused guidance is resumed first, so neither stop below meets it in the paused state.
    if (m_pDG->IsPause() != 0) m_pDG->Resume();
    if (m_pStatus != nullptr && m_pStatus->GetIsStartEmulator() != 0) {
      m_pDG->StopEmulatorNavi();
      m_pStatus->SetIsStartEmulator(0);
    }
    if (m_pStatus != nullptr && m_pStatus->GetIsStartNavi() != 0) {
      // The report goes out while guidance still runs and the navigation route is still set; both
      // end further down.
      if (m_pETAReport != nullptr) m_pETAReport->uploadETAReport();
      m_avoidJam.SetSuggestion(0);
      m_pDG->StopGPSNavi(1);
      m_log.AppendLogInfo(raz::kLogDG, "RAZ -->DG StopNavi");
      m_pStatus->SetIsStartNavi(0);
      m_log.AppendLogInfo(raz::kLogDG, "GPSNaviState Change to 0");
    }
  }
  // From here on the cleanup runs even if navigation was never started, so stopping twice is
  // allowed.
  if (m_pVP != nullptr) m_pVP->StopNavi();
  setNaviRoute(nullptr, 0);
  m_routingState.store(kRoutingStopped);
  m_route.wayPoints.SetSkipInfo(0, -1);
  m_route.wayPoints.ClearTargetList();
}

// Changes the flag alone and starts or stops no module. Any nonzero state counts as 1, and a state
// equal to the current one returns without a log line.
void CTBT::OnSetGPSNaviState(int state) {
  if (m_pStatus == nullptr) return;
  const int flag = state != 0 ? 1 : 0;
  if (m_pStatus->GetIsStartNavi() == flag) return;
  m_pStatus->SetIsStartNavi(flag);
  m_log.AppendLogInfo(raz::kLogDG, flag != 0 ? "GPSNaviState Change to 1" : "GPSNaviState Change to 0");
}

// Starts the one-minute hold on broadcasts in IsTempCloseTrafficPlay afresh.
void CTBT::recordRouteChangeTime() { m_routeChangeTime.store(SecondOfDayOfLastFix()); }

int CTBT::isNeedRequestData() const {
  // Exactly 2000 remaining still gives 1, while 1999 or a missing status record gives 0.
  return m_pStatus != nullptr && m_pStatus->GetTotalRemainDist() >= 2000 ? 1 : 0;
}

void CTBT::clearTargetListData() { m_route.wayPoints.ClearTargetList(); }

void CTBT::removeSkippedWay(int wayId) { m_route.wayPoints.MarkPassed(wayId); }
