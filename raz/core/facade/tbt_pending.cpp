// ITBT operations of navigation control, route requests, reroute and route
// switching, way points and the route queries. They are not built yet: each
// keeps its slot and answers with its failure value, so a host sees a clean
// refusal rather than a half-done operation.

#include "raz/core/facade/tbt.hpp"

#include "raz/traffic/eta_report.hpp"

int CTBT::StartEmulatorNavi() { return 0; }
int CTBT::StartGPSNavi() { return 0; }
void CTBT::StopEmulatorNavi() {}
void CTBT::PauseNavi() {}
void CTBT::ResumeNavi() {}

void CTBT::StopNavi() {
  m_log.AppendLogInfo(raz::kLogDG, "Enter RAZ StopNavi");
  if (IsReady()) vStopNavi();
}

int CTBT::PlayNaviManual() { return 0; }
int CTBT::PlayTrafficRadioManual(int) { return 0; }
void CTBT::ManualRefreshTMC() {}
void CTBT::SetCarLocation(int, double, double) {}
void CTBT::SetGPSInfo(int, double, double, double, double, int, int, int, int, int, int, int, double, int) {}
// Motion data is not used by the engine.
void CTBT::SetMotionData(tag_MotionVector3D, tag_MotionVector3D, tag_MotionVector3D, double) {}

int CTBT::RequestRoute(int, int, int, double*, int, double*) { return 0; }
int CTBT::RequestRouteWithStart(int, int, int, double*, int, double*, int, double*) { return 0; }
int CTBT::RequestRouteWithPOI(int, int, int, int, tag_PointOfInterest*, int, tag_PointOfInterest*, int,
                              tag_PointOfInterest*, double) {
  return 0;
}
int CTBT::Reroute(int, int) { return 0; }
int CTBT::SwitchNaviRoute(int, int) { return 0; }
int CTBT::MoveToRoute(int) { return 0; }
void CTBT::SwitchParallelRoad() {}
int CTBT::PushRouteData(int, int, unsigned char*, int) { return 0; }

int* CTBT::GetAllRouteID(int&) { return nullptr; }
int CTBT::SelectRoute(int) { return IsReady() ? -1 : 0; }
tag_GroupSegment* CTBT::GetGroupSegmentList(int& count, int) {
  count = 0;
  return nullptr;
}
tag_GPSDataInfo* CTBT::GetRecentGPS(int, int, int& count) {
  count = 0;
  return nullptr;
}
int CTBT::GetRouteLength(int) { return -1; }
int CTBT::GetRouteTime(int) { return -1; }
int CTBT::GetRouteStrategy(int) { return -1; }
int CTBT::GetSegNum(int) { return -1; }
int CTBT::GetSegLength(int, int) { return -1; }
int CTBT::GetSegTime(int, int) { return -1; }
int CTBT::GetSegTurnIcon(int, int) { return -1; }
int CTBT::GetSegLinkNum(int, int) { return -1; }
int CTBT::GetSegChargeLength(int, int) { return -1; }
int CTBT::GetSegTollCost(int, int) { return -1; }
int CTBT::GetSegAccessType(int, int) { return -1; }
double* CTBT::GetSegCoor(int, int& count, int) {
  count = 0;
  return nullptr;
}
const char16_t* CTBT::GetLinkRoadName(int, int, int& length, int) {
  length = 0;
  return nullptr;
}
double* CTBT::GetLinkCoor(int, int, int& count, int) {
  count = 0;
  return nullptr;
}
int CTBT::GetLinkLength(int, int, int) { return -1; }
int CTBT::GetLinkTime(int, int, int) { return -1; }
int CTBT::GetLinkFormWay(int, int, int) { return -1; }
int CTBT::GetLinkRoadClass(int, int, int) { return -1; }
int CTBT::GetLinkType(int, int, int) { return -1; }
int CTBT::GetLinkCityCode(int, int, int) { return -1; }
int CTBT::HaveTrafficLights(int, int, int) { return -1; }
int CTBT::GetLinkIsBranched(int, int, int) { return 0; }
int CTBT::GetLinkIOFlag(int, int, int) { return 0; }
int CTBT::GetLinkTrafficStatus(int, int, int& speed, int& status, int& time, int& length, int) {
  speed = status = time = length = 0;
  return 0;
}
int CTBT::GetLinkOwnership(int, int, int) { return -1; }
tag_NaviGuide* CTBT::GetNaviGuideList(int& count, int) {
  count = 0;
  return nullptr;
}
tag_CameraInfo* CTBT::GetAllCamera(int& count, int) {
  count = 0;
  return nullptr;
}
tag_RestAreaInfo* CTBT::GetRestAreas(int, int&, int) { return nullptr; }
TMCBarItem* CTBT::CreateTMCBar(int, int, int& count) {
  count = 0;
  return nullptr;
}
tag_NaviStaticInfo* CTBT::GetNaviStaticInfo() { return nullptr; }
void CTBT::OpenTMC() {}
void CTBT::CloseTMC() {}
void CTBT::OpenTrafficRadio() {}
void CTBT::CloseTrafficRadio() {}
void CTBT::SetDetectedMode(int) {}
void CTBT::OpenTrafficPanel() {}
void CTBT::CloseTrafficPanel() {}
void CTBT::OpenCamera() {}
void CTBT::CloseCamera() {}
void CTBT::SetEmulatorSpeed(int) {}
void CTBT::SetEmulatorJump() {}
void CTBT::SetTimeForOneWord(int) {}
void CTBT::SetTMCRerouteStrategy(int) {}
void CTBT::SetCrossDisplayMode(int) {}
int CTBT::GetDiffToTMCRoute(int& minutes) {
  minutes = 0;
  return 0;
}
int CTBT::GetBypassLimitedRoad() { return 0; }
const char16_t* CTBT::GetSegTollPathName(int, int& length) {
  length = 0;
  return nullptr;
}
int CTBT::GetDestDirection() { return -1; }
int CTBT::GetRouteStartPos(double& longitude, double& latitude) {
  longitude = latitude = 0;
  return 0;
}
int CTBT::GetRouteEndPos(double& longitude, double& latitude) {
  longitude = latitude = 0;
  return 0;
}
double* CTBT::GetPassPoints(int& count) {
  count = 0;
  return nullptr;
}
int CTBT::GetSegNaviAction(int, int&, int&) { return 0; }
tag_JamInfo* CTBT::GetJamInfoList(int& count) {
  count = 0;
  return nullptr;
}
int CTBT::GetTMCRouteTime() { return 0; }
void CTBT::SetClientNetType(int) {}
tag_RouteIncident* CTBT::GetRouteIncident(int& count) {
  count = 0;
  return nullptr;
}
tag_AvoidJamArea* CTBT::GetAvoidJamArea() { return nullptr; }
tag_RouteRestrictionInfo* CTBT::GetRestrictionInfo() { return nullptr; }
tag_TMCAvoidArea* CTBT::GetAvoidInfo() { return nullptr; }
tag_TMCAvoidArea* CTBT::GetEtaRestrictInfo() { return nullptr; }
tag_EventTip* CTBT::GetNaviEvents(int& count) {
  count = 0;
  return nullptr;
}
unsigned char* CTBT::GetManeuverIcon(int, int, int, int, int, int, int, int& size) {
  size = 0;
  return nullptr;
}

// Internal operations the frames reach.
void CTBT::CarStartMoving() {
  if (m_pETAReport != nullptr && !IsDestroyed()) m_pETAReport->onCarStartMoving();
}
int CTBT::IsTempCloseTrafficPlay() { return 0; }
void CTBT::OnTrafficPlayed() {}
void CTBT::OnNavigateTrafficRequest(int) {}
void CTBT::NoticeRequestTrafficInfo() {}
int CTBT::GetCanUTurn() { return 0; }
void CTBT::SetSkipInfo(int, int) {}
void CTBT::ReRouteForSkipWay() {}
int CTBT::GetRemainViaPoint(tag_GeoPoint*, int) { return 0; }
