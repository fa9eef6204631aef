/*
 * Turns position events into host callbacks and facade actions. A location is converted to degrees
 * and given a match state that depends on the status record's emulator and navigation flags as
 * well as on the match itself. The host hears of a changed position first, then guidance does,
 * through the facade.
 */
#include "vudo/core/facade/frames/frame_for_vp.hpp"

#include "vudo/core/facade/wtbt.hpp"

namespace vudo {
namespace {

tag_WCarLocation LocationOf(const VPLocation& l, int matchState) {
  tag_WCarLocation c;
  // Engine units are 3,600,000 to the degree: 418640212 becomes about 116.289.
  c.lon = l.lon / 3600000.0;
  c.lat = l.lat / 3600000.0;
  c.direction = l.direction;
  c.speed = l.speed;
  c.matchState = matchState;
  return c;
}

}  // namespace

void CFrameForVP::VehiclePositionChange(const VPLocation& location) {
  CNaviStatus& s = m_facade->Status();
  const bool emulating = s.GetIsStartEmulator() != 0;
  // Simulated positions stay out of the record, because RequestCommon may use it as a route's
  // start.
  if (!emulating) {
    s.SetGPSGeoX(static_cast<int32_t>(location.lon));
    s.SetGPSGeoY(static_cast<int32_t>(location.lat));
  }
  int state = location.matchState == 1 || emulating ? 1 : 0;
  // Tested last, so 2 wins even over a matched or simulated position.
  if (s.GetIsStartNavi() == 0) state = 2;
  if (IFrameForVUDO* host = m_facade->Host()) host->CarLocationChange(LocationOf(location, state));
  m_facade->NotifyCarLocationChange(location);
}

void CFrameForVP::GPSException() { m_facade->SetLastGpsSpeed(0); }

void CFrameForVP::Reroute() { m_facade->OnOffRoute(); }

void CFrameForVP::InvalidGPSUpdate(VPLocation& location) {
  if (IFrameForVUDO* host = m_facade->Host()) host->CarLocationChange(LocationOf(location, 3));
}

void CFrameForVP::VehicleDGChangeUnmatch(VPLocation& location) {
  if (m_facade->Status().GetIsStartEmulator() != 0 || location.matchState == 1) return;
  if (IFrameForVUDO* host = m_facade->Host()) host->CarProjectionChange(LocationOf(location, location.matchState));
}

}  // namespace vudo
