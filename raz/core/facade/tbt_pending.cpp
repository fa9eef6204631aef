// ITBT operations of navigation control that are not built yet: each keeps
// its slot and answers with its failure value, so a host sees a clean
// refusal rather than a half-done operation.

#include "raz/core/facade/tbt.hpp"

#include "raz/traffic/eta_report.hpp"

int CTBT::PlayNaviManual() { return 0; }
void CTBT::ManualRefreshTMC() {}
void CTBT::SetCarLocation(int, double, double) {}
// Motion data is not used by the engine.
void CTBT::SetMotionData(tag_MotionVector3D, tag_MotionVector3D, tag_MotionVector3D, double) {}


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
void CTBT::SetClientNetType(int) {}

// Internal operations the frames reach.
void CTBT::CarStartMoving() {
  if (m_pETAReport != nullptr && !IsDestroyed()) m_pETAReport->onCarStartMoving();
}
