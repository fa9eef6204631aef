/*
 * Relays guidance's callbacks to the host, the facade and the two junction-picture managers. Host
 * notifications are dropped once the facade is destroyed; otherwise they go through CallHost with
 * a label and a lambda, except ShowCross, which writes its own log lines. Queries read the
 * navigation status or a manager afresh on each call and tolerate its absence, as a rule by
 * answering 0. ArriveWay, SkipWay and EndEmulatorNavi also change navigation state, so the order
 * of the steps inside them matters.
 */
#include "raz/core/facade/frames/frame_for_dg.hpp"

#include <cstdio>

#include "raz/core/facade/tbt.hpp"
#include "raz/core/route/navi_status.hpp"
#include "raz/cross/icross_mgr.hpp"
#include "raz/cross/ivector_cross_mgr.hpp"

// Guidance sends nothing over the network through this frame: the arguments are dropped and the
// answer is 0.
int CFrameForDG::NetRequestHTTP(int, const char*, const char*, const char*, int, int) { return 0; }

void CFrameForDG::UpdateNaviInfor(tag_DGNaviInfo& info) {
  if (!m_facade->IsDestroyed()) m_facade->OnUpdateNaviInfo(info);
}

void CFrameForDG::UpdateViewCameraInfo(int count, const tag_RouteCameraInfo* cameras) {
  if (!m_facade->IsDestroyed()) m_facade->OnUpdateCameraInfo(count, cameras);
}

void CFrameForDG::UpdateTrack(int count, const tag_TrackPosition* positions) {
  if (m_facade->IsDestroyed()) return;
  m_facade->CallHost("UpdateTrack", [&](IFrameForRAZ* host) { host->UpdateTrack(count, positions); });
}

// Calls the host directly instead of through CallHost, so that the "I" line can carry the segment
// number while the "O" line stays short. The number is -1 without a navigation status.
void CFrameForDG::ShowCross(const unsigned char* background, const unsigned char* arrow, int size1, int size2) {
  if (m_facade->IsDestroyed()) return;
  CNaviStatus* status = m_facade->Status();
  char name[48];
  // The text fits: 17 characters before the number, at most 11 for a 32-bit int and the closing
  // zero make 29 of 48 bytes.
  std::snprintf(name, sizeof name, "ShowCross, SegId %d", status != nullptr ? status->GetSegmentNo() : -1);
  IFrameForRAZ* host = m_facade->HostFrame();
  // Leaving before the first log line keeps "I" and "O" entries paired when there is no host.
  if (host == nullptr) return;
  m_facade->Log().Printf(raz::kLogNotify, "I %s", name);
  // Kind 1 is a picture with a separate arrow layer; ShowVectorCross uses kind 2 and passes no
  // arrow.
  host->ShowCross(1, background, arrow, size1, size2);
  m_facade->AppendLogInfo(raz::kLogNotify, "O ShowCross");
}

void CFrameForDG::HideCross() {
  if (m_facade->IsDestroyed()) return;
  m_facade->CallHost("HideCross", [](IFrameForRAZ* host) { host->HideCross(); });
}

void CFrameForDG::ShowLaneInfo(const unsigned char* back, const unsigned char* select) {
  if (m_facade->IsDestroyed()) return;
  m_facade->CallHost("ShowLaneInfo", [&](IFrameForRAZ* host) { host->ShowLaneInfo(back, select); });
}

void CFrameForDG::HideLaneInfo() {
  if (m_facade->IsDestroyed()) return;
  m_facade->CallHost("HideLaneInfo", [](IFrameForRAZ* host) { host->HideLaneInfo(); });
}

// The result 1 means that the prompt was handed to CallHost, not that it was played. Null or empty
// text and a destroyed facade give 0.
int CFrameForDG::PlayNaviSound(int, const char16_t* text, int length, int scene) {
  if (text == nullptr || length <= 0 || m_facade->IsDestroyed()) return 0;
  // Guidance's own sound type is replaced by 1 (a guidance prompt).
  m_facade->CallHost("PlayNaviSound", [&](IFrameForRAZ* host) { host->PlayNaviSound(1, text, length, scene); });
  return 1;
}

// Nothing to do: PlayNaviSound hands each accepted prompt on at once, and this frame keeps no
// list.
void CFrameForDG::PlaySoundList() {}

// The host hears of the end first and the emulation is stopped afterwards, the reverse of
// ArriveWay, where navigation stops before the host is told.
void CFrameForDG::EndEmulatorNavi() {
  if (m_facade->IsDestroyed()) return;
  m_facade->CallHost("EndEmulatorNavi", [](IFrameForRAZ* host) { host->EndEmulatorNavi(); });
  static_cast<ITBT*>(m_facade)->StopEmulatorNavi();
}

// Ids from 1 to WayPointCount are way points, ids below 1 the destination. With 2 way points, 1
// and 2 are marked as passed, 0 stops a running navigation, and 3 does neither; in all these cases
// the skip is cleared and the host is told.
void CFrameForDG::ArriveWay(int wayId) {
  if (m_facade->IsDestroyed()) return;
  if (wayId >= 1 && wayId <= m_facade->WayPointCount()) {
    m_facade->MarkWayPointPassed(wayId);
  } else if (wayId < 1) {
    // The destination: navigation stops before the host hears of it.
    CNaviStatus* status = m_facade->Status();
    if (status != nullptr && status->GetIsStartNavi() != 0) static_cast<ITBT*>(m_facade)->StopNavi();
  }
  // Clears the skip that SkipWay records as (1, wayId), so a skip does not outlive the next
  // arrival.
  m_facade->SetSkipInfo(0, -1);
  m_facade->CallHost("ArriveWay", [&](IFrameForRAZ* host) { host->ArriveWay(wayId); });
}

int CFrameForDG::GetIsEmulator() {
  CNaviStatus* status = m_facade->Status();
  return status != nullptr ? status->GetIsStartEmulator() : 0;
}

// A running emulation supplies its simulated speed. Otherwise, and also without a status, the
// facade's recent car speed is used instead of 0.
int CFrameForDG::GetCarSpeed() {
  CNaviStatus* status = m_facade->Status();
  if (status != nullptr && status->GetIsStartEmulator() != 0) return status->GetSimNaviSpeed();
  return m_facade->RecentCarSpeed();
}

int CFrameForDG::GetRouteCalcType() {
  CNaviStatus* status = m_facade->Status();
  return status != nullptr ? status->GetRouteCalcType() : 0;
}

int CFrameForDG::GetPlayOneWordUseTime() {
  CNaviStatus* status = m_facade->Status();
  return status != nullptr ? status->GetPlayOneWordUseTime() : 0;
}

int CFrameForDG::GetIsEleyePrompt() {
  CNaviStatus* status = m_facade->Status();
  return status != nullptr ? status->GetEleyePrompt() : 0;
}

int CFrameForDG::GetIsGPSValid() {
  CNaviStatus* status = m_facade->Status();
  return status != nullptr ? status->GetValidGPS() : 0;
}

// Returns 1 once the request was passed to the facade, and 0 when the traffic radio is switched
// off or there is no status.
int CFrameForDG::RequestFrontTraffic() {
  CNaviStatus* status = m_facade->Status();
  if (status == nullptr || status->GetPlayTrafficRadio() == 0) return 0;
  m_facade->OnNavigateTrafficRequest(0);
  return 1;
}

void CFrameForDG::OpenTrafficRequest() { m_facade->SetTrafficAllowState(1); }
void CFrameForDG::CloseTrafficRequest() { m_facade->SetTrafficAllowState(0); }
int CFrameForDG::IsSpareTime() { return m_facade->IsSpareTime(); }

// Without a manager the result is 0 and `picture` is left untouched, so check the result before
// using the picture.
int CFrameForDG::GetCrossImg(const tag_CrossSearchKey& key, tag_PNGPicture* picture) {
  ICrossMgr* cross = m_facade->CrossMgr();
  return cross != nullptr ? cross->GetCrossImg(key, picture) : 0;
}

int CFrameForDG::HasCrossLocal(const tag_CrossSearchKey& key) {
  ICrossMgr* cross = m_facade->CrossMgr();
  return cross != nullptr ? cross->HasCrossLocal(key) : 0;
}

int CFrameForDG::RequestCross(const tag_CrossSearchKey& key) {
  ICrossMgr* cross = m_facade->CrossMgr();
  return cross != nullptr ? cross->PrepareCross(key) : 0;
}

int CFrameForDG::ReqestVectCross(tag_VectCrossReqInfo* requests, int count) {
  IVectorCrossMgr* vector = m_facade->VectorCrossMgr();
  return vector != nullptr ? vector->ReqestVectCross(requests, count) : 0;
}

// The three outputs are written only by the manager. Without one they keep the caller's old values
// and only the result 0 tells.
int CFrameForDG::GetVectCrossImg(int id, uint16_t& width, uint16_t& height, unsigned char*& picture) {
  IVectorCrossMgr* vector = m_facade->VectorCrossMgr();
  return vector != nullptr ? vector->GetVectCrossImg(id, width, height, picture) : 0;
}

// Vector pictures share the host's ShowCross slot with the raster ones: kind 2 tells them apart
// and the arrow is null.
void CFrameForDG::ShowVectorCross(const unsigned char* picture, int width, int height) {
  if (m_facade->IsDestroyed()) return;
  m_facade->CallHost("ShowCross", [&](IFrameForRAZ* host) { host->ShowCross(2, picture, nullptr, width, height); });
}

void CFrameForDG::ClearVectCross() {
  if (IVectorCrossMgr* vector = m_facade->VectorCrossMgr()) vector->ClearVectCross();
}

void CFrameForDG::LockScreenNaviTips(const char16_t* text, int length, int turnIcon, int segmentRemain) {
  if (m_facade->IsDestroyed()) return;
  m_facade->CallHost("LockScreenNaviTips",
                     [&](IFrameForRAZ* host) { host->LockScreenNaviTips(text, length, turnIcon, segmentRemain); });
}

void CFrameForDG::ChangeTollState(int p1, int p2, const char16_t* text) {
  if (m_facade->IsDestroyed()) return;
  m_facade->CallHost("NotifyMessage ChangeTollState",
                     [&](IFrameForRAZ* host) { host->NotifyMessage(kNotifyTollState, p1, p2, text); });
}

void CFrameForDG::CarStartMoving() { m_facade->CarStartMoving(); }

void CFrameForDG::ReadyToShowEndInfo() {
  if (m_facade->IsDestroyed()) return;
  m_facade->CallHost("NotifyMessage ReadyToShowEndInfo",
                     [](IFrameForRAZ* host) { host->NotifyMessage(kNotifyReadyToShowEndInfo, 1, 0, nullptr); });
}

// PassTurningPoint and PassCamera send the same message, kNotifyPassed; its last number tells them
// apart, 1 for a turning point and 2 for a camera.
void CFrameForDG::PassTurningPoint() {
  if (m_facade->IsDestroyed()) return;
  m_facade->CallHost("NotifyMessage PassTurningPoint",
                     [](IFrameForRAZ* host) { host->NotifyMessage(kNotifyPassed, 1, 1, nullptr); });
}

// The third argument is ignored and the log kind is fixed, so guidance cannot write to the file of
// another kind.
void CFrameForDG::AppendLogInfo(const char* data, int length, int, int timeStamp, int lineEnd) {
  m_facade->AppendLogInfo(raz::kLogDG, data, length, timeStamp, lineEnd);
}

void CFrameForDG::ChangeParalleRoadState(int state) {
  if (m_facade->IsDestroyed()) return;
  m_facade->CallHost("NotifyMessage ChangeParalleRoadState",
                     [&](IFrameForRAZ* host) { host->NotifyMessage(kNotifyParallelRoadState, state, 0, nullptr); });
}

// Way points count from 1, so an id of 0 or less, which ArriveWay takes as the destination, cannot
// be skipped.
void CFrameForDG::SkipWay(int wayId) {
  if (wayId <= 0 || m_facade->IsDestroyed()) return;
  // Must come before the reroute, which then runs with the skipped way point already recorded.
  m_facade->SetSkipInfo(1, wayId);
  m_facade->ReRouteForSkipWay();
}

void CFrameForDG::PassCamera() {
  if (m_facade->IsDestroyed()) return;
  m_facade->CallHost("NotifyMessage PassCamera",
                     [](IFrameForRAZ* host) { host->NotifyMessage(kNotifyPassed, 1, 2, nullptr); });
}
