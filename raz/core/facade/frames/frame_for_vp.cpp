/*
 * Passes position events on to the facade while the engine lives, and adds to the probe record
 * what it needs to know of navigation and route. The facade's own handlers do the work for new
 * positions, route loss and match changes; the methods here only keep such events from a destroyed
 * engine. Log lines and requests are sorted by their type on the way.
 */
#include "raz/core/facade/frames/frame_for_vp.hpp"

#include "raz/core/facade/route_hold.hpp"
#include "raz/core/facade/tbt.hpp"
#include "raz/core/route/i_route_manager.hpp"
#include "raz/core/route/navi_status.hpp"
#include "raz/position/probe_information.hpp"
#include "raz/traffic/itraffic_radar.hpp"

void CFrameForVP::VehiclePositionChange(VPLocation location) {
  if (!m_facade->IsDestroyed()) m_facade->OnVehiclePositionChange(location);
}

void CFrameForVP::GPSException() {}

void CFrameForVP::Reroute() {
  if (!m_facade->IsDestroyed()) m_facade->OnOffRoute();
}

void CFrameForVP::SetProbeInfo(tag_ProbeInformation& probe) {
  if (m_facade->IsDestroyed()) return;
  CNaviStatus* status = m_facade->Status();
  probe.naviRunning = status != nullptr && status->GetIsStartNavi() != 0 ? 1 : 0;
  // Cleared first, so that a missing route manager or route, or another strategy, leaves 0 and not
  // a value from before.
  probe.strategyFour = 0;
  if (raz::IRouteManager* routes = m_facade->RouteManager()) {
    raz::RouteHold route(routes->GetNaviRoute());
    if (route && route->GetRouteStrategy() == 4) probe.strategyFour = 1;
  }
  // Comes last because the radar must get the record with both fields filled.
  if (ITrafficRadar* radar = m_facade->TrafficRadar()) radar->SetGPSInfor(probe);
}

void CFrameForVP::InvalidGPSUpdate(VPLocation location) {
  if (!m_facade->IsDestroyed()) m_facade->OnInvalidGPSUpdate(location);
}

int CFrameForVP::MatchRouteChanged(int routeId) {
  if (m_facade->IsDestroyed()) return 0;
  return m_facade->OnMatchRouteChanged(routeId);
}

void CFrameForVP::AppendLogInfo(const char* data, int length, int, int timeStamp, int lineEnd, int logType) {
  if (logType == 2) {
    m_facade->AppendLogInfo(raz::kLogOffRouteRpt, data, length, timeStamp, lineEnd);
  } else if (logType == 1) {
    // Match records pass 1 as the time-stamp argument, whatever the caller gave.
    m_facade->AppendLogInfo(raz::kLogMatchInfo, data, length, 1, lineEnd);
  } else {
    m_facade->AppendLogInfo(raz::kLogVP, data, length, timeStamp, lineEnd);
  }
}

const char* CFrameForVP::GetDeviceID() { return m_facade->GetDeviceID(); }

const char* CFrameForVP::GetCifa() {
  CNaviStatus* status = m_facade->Status();
  return status != nullptr ? status->GetCifa() : nullptr;
}

int CFrameForVP::NetRequestHTTP(int requestType, const char* url, const char* header, const char* body, int length,
                                int httpType) {
  const int model = requestType >= 100 ? raz::kModelOffRouteReport : raz::kModelVehiclePosition;
  // The request type doubles as the request id: type 100 goes out as an off-route report with id
  // 100.
  return m_facade->NetRequestHTTP(model, requestType, url, header, body, length, httpType);
}
