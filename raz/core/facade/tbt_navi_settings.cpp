// Navigation control that passes straight through to the modules: the
// repeated prompt, traffic update and traffic radio switches, camera
// prompts, emulator speed, voice timing, the traffic reroute strategy, the
// junction display mode, the host's own car position and network type.
// Switches log their line also when the engine is not ready (the log needs
// the work path, so nothing is written before Init).

#include <cmath>

#include "raz/core/facade/tbt.hpp"
#include "raz/core/route/geo_types.hpp"
#include "raz/core/route/navi_status.hpp"
#include "raz/guidance/idg.hpp"
#include "raz/position/ivp.hpp"
#include "raz/report/eta_report.hpp"
#include "raz/traffic/itmc.hpp"
#include "raz/traffic/itraffic_radar.hpp"

int CTBT::PlayNaviManual() { return IsReady() && m_pDG != nullptr ? m_pDG->ManualPlay() : 0; }

void CTBT::ManualRefreshTMC() {
  if (IsReady() && m_pTMC != nullptr) m_pTMC->UpdateRealTime();
}

// A position off the globe or not finite is ignored: it cannot be turned
// into engine units.
void CTBT::SetCarLocation(int coordinateType, double longitude, double latitude) {
  if (!IsReady() || m_pVP == nullptr || m_pStatus == nullptr) return;
  if (!std::isfinite(longitude) || !std::isfinite(latitude) || std::fabs(longitude) > 180 ||
      std::fabs(latitude) > 90) {
    return;
  }
  uint32_t x = static_cast<uint32_t>(static_cast<int32_t>(EngineLongitude(longitude) * raz::kEngineUnitsPerDegree));
  uint32_t y = static_cast<uint32_t>(static_cast<int32_t>(latitude * raz::kEngineUnitsPerDegree));
  if (coordinateType == 1) m_pVP->OffCoord(x, y);
  m_pStatus->SetGPSGeoX(x);
  m_pStatus->SetGPSGeoY(y);
}

// Motion data is not used by the engine.
void CTBT::SetMotionData(tag_MotionVector3D, tag_MotionVector3D, tag_MotionVector3D, double) {}

void CTBT::OpenTMC() {
  m_log.AppendLogInfo(raz::kLogTMC, "RAZ::OpenTMC");
  if (!IsReady() || m_pTMC == nullptr) return;
  m_pTMC->Resume();
  m_pTMC->UpdateRealTime();
}

void CTBT::CloseTMC() {
  m_log.AppendLogInfo(raz::kLogTMC, "RAZ::CloseTMC");
  if (IsReady() && m_pTMC != nullptr) m_pTMC->Pause();
}

void CTBT::OpenTrafficRadio() {
  m_log.AppendLogInfo(raz::kLogTraffic, "RAZ::OpenTrafficRadio");
  if (!IsReady()) return;
  if (m_pStatus != nullptr) m_pStatus->SetPlayTrafficRadio(1);
  if (m_pTrafficRadar != nullptr) m_pTrafficRadar->OpenTrafficRadio();
}

void CTBT::CloseTrafficRadio() {
  m_log.AppendLogInfo(raz::kLogTraffic, "RAZ::CloseTrafficRadio");
  if (!IsReady()) return;
  if (m_pStatus != nullptr) m_pStatus->SetPlayTrafficRadio(0);
  if (m_pTrafficRadar != nullptr) m_pTrafficRadar->CloseTrafficRadio();
}

void CTBT::SetDetectedMode(int flag) {
  m_log.Printf(raz::kLogTraffic, "RAZ::SetDetectedMode-flag[%d]", flag);
  if (IsReady() && m_pTrafficRadar != nullptr) m_pTrafficRadar->SetDetectedMode(flag);
}

void CTBT::OpenTrafficPanel() {
  if (IsReady() && m_pTrafficRadar != nullptr) m_pTrafficRadar->OpenTrafficPanel();
}

void CTBT::CloseTrafficPanel() {
  if (IsReady() && m_pTrafficRadar != nullptr) m_pTrafficRadar->CloseTrafficPanel();
}

void CTBT::OpenCamera() {
  m_log.AppendLogInfo(raz::kLogTraffic, "RAZ::OpenCamera");
  if (!IsReady() || m_pStatus == nullptr || m_pDG == nullptr) return;
  m_pStatus->SetEleyePrompt(1);
  m_pDG->SetIsPlayEleye(1);
}

void CTBT::CloseCamera() {
  m_log.AppendLogInfo(raz::kLogTraffic, "RAZ::CloseCamera");
  if (!IsReady() || m_pStatus == nullptr || m_pDG == nullptr) return;
  m_pStatus->SetEleyePrompt(0);
  m_pDG->SetIsPlayEleye(0);
}

// Guidance gets the speed the status record keeps (it caps the speed).
void CTBT::SetEmulatorSpeed(int speed) {
  if (!IsReady() || speed < 0) return;
  if (m_pStatus != nullptr) m_pStatus->SetSimNaviSpeed(static_cast<unsigned int>(speed));
  if (m_pDG != nullptr) {
    m_pDG->SetEmulatorSpeed(m_pStatus != nullptr ? static_cast<int>(m_pStatus->GetSimNaviSpeed()) : speed);
  }
}

void CTBT::SetEmulatorJump() {
  if (IsReady() && m_pDG != nullptr) m_pDG->SetEmulatorJump();
}

void CTBT::SetTimeForOneWord(int milliseconds) {
  if (!IsReady() || m_pStatus == nullptr || m_pDG == nullptr) return;
  m_pStatus->SetPlayOneWordUseTime(static_cast<unsigned int>(milliseconds));
  m_pDG->SetPrepareVoiceTime(milliseconds);
}

void CTBT::SetTMCRerouteStrategy(int strategy) {
  if (IsReady() && m_pStatus != nullptr) m_pStatus->SetTMCRerouteStrategy(strategy);
}

void CTBT::SetCrossDisplayMode(int mode) {
  if (IsReady() && m_pStatus != nullptr) m_pStatus->SetCrossDisplayMode(mode);
}

// Kept in every state.
void CTBT::SetClientNetType(int type) { m_clientNetType.store(type); }

void CTBT::CarStartMoving() {
  if (m_pETAReport != nullptr && !IsDestroyed()) m_pETAReport->onCarStartMoving();
}
