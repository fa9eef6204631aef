/*
 * Passes guidance events on to the host, records navigation progress in the facade's status and
 * answers most queries from that status. The host is looked up anew for each event and may be
 * absent; its call is then left out, while status updates and stops still take place. The order of
 * host call and state change differs between the events, and decides what state the host finds
 * during its callback.
 */
#include "vudo/core/facade/frames/frame_for_dg.hpp"

#include "vudo/core/facade/wtbt.hpp"

namespace vudo {

void CFrameForDG::UpdateNaviInfor(tag_WDGNaviInfo& info) {
  // The host is called before the status is written, so during this callback the status still
  // holds the previous update.
  if (IFrameForVUDO* host = m_facade->Host()) host->UpdateNaviInfo(info);
  CNaviStatus& s = m_facade->Status();
  s.SetTotalRemainDist(info.routeRemainDistance);
  s.SetTotalRemainTime(info.routeRemainTime);
  s.SetSegmentRemainDist(info.segmentRemainDistance);
  s.SetSegmentRemainTime(info.segmentRemainTime);
  s.SetSegmentNo(info.curSegmentIndex);
  s.SetLinkNo(info.curLinkNumber);
  s.SetPointNo(info.curPointNumber);
  if (info.naviMode == 2) {
    uint32_t x = 0, y = 0;
    // Both coordinates must convert before either is stored, so a new longitude is not paired here
    // with an old latitude.
    if (CWTBT::DegreesToEngine(info.carLon, x) && CWTBT::DegreesToEngine(info.carLat, y)) {
      s.SetGPSGeoX(static_cast<int32_t>(x));
      s.SetGPSGeoY(static_cast<int32_t>(y));
    }
  }
}

// The first argument is ignored: the host receives 1 whatever was passed.
void CFrameForDG::PlayNaviSound(int, const char16_t* text, int length) {
  if (text == nullptr || length <= 0) return;
  if (IFrameForVUDO* host = m_facade->Host()) host->PlayNaviSound(1, text, length);
}

void CFrameForDG::EndEmulatorNavi() {
  if (IFrameForVUDO* host = m_facade->Host()) host->EndEmulatorNavi();
  // Comes after the host call, so the host hears of the end before the facade stops the emulation.
  m_facade->StopEmulatorNavi();
}

void CFrameForDG::ArriveWay(int index) {
  if (index > m_facade->GetDestinationCount()) return;
  // An index of 0 or below ends the navigation; a positive one is just reported. With 2
  // destinations, 3 is dropped above, 1 goes to the host alone, and 0 stops a running navigation
  // first, so the host is told once `StopNavi` has returned.
  if (index <= 0 && m_facade->Status().GetIsStartNavi() != 0) m_facade->StopNavi();
  if (IFrameForVUDO* host = m_facade->Host()) host->ArriveWay(index);
}

int CFrameForDG::GetIsEmulator() { return m_facade->Status().GetIsStartEmulator(); }

int CFrameForDG::GetCarSpeed() {
  // During emulation the simulated speed replaces the last GPS speed, so guidance follows the
  // emulated movement.
  return m_facade->Status().GetIsStartEmulator() ? m_facade->Status().GetSimNaviSpeed() : m_facade->LastGpsSpeed();
}

int CFrameForDG::GetNaviType() { return m_facade->Status().GetVoicePrompt() != 0 ? 2 : 1; }
int CFrameForDG::GetRouteCalcType() { return m_facade->Status().GetRouteCalcType(); }
int CFrameForDG::GetPlayOneWordUseTime() { return m_facade->Status().GetPlayOneWordUseTime(); }
int CFrameForDG::GetIsGPSValid() { return m_facade->Status().GetValidGPS(); }
int CFrameForDG::IsSpareTime() { return m_facade->IsSpareTime(); }

void CFrameForDG::LockScreenNaviTips(const char16_t* text, int length, int turnIcon, int segmentRemain) {
  if (IFrameForVUDO* host = m_facade->Host()) host->LockScreenNaviTips(text, length, turnIcon, segmentRemain);
}

void CFrameForDG::VibratePhoneTips(int strength, int time) {
  if (IFrameForVUDO* host = m_facade->Host()) host->VibratePhoneTips(strength, time);
}

int CFrameForDG::GetDialect() {
  IFrameForVUDO* host = m_facade->Host();
  // This answer comes from the host rather than the status, so it falls back to 0 while no host is
  // set.
  return host != nullptr ? host->GetDialect() : 0;
}

}  // namespace vudo
