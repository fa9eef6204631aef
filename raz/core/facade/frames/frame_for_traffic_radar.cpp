/*
 * Translates the radar's own codes into those of the facade and the host: request codes become
 * request models and broadcast kinds become sound types. Requests, panel pictures, facility
 * records and notices then go on through the facade, and direct calls to the host are dropped once
 * the engine is destroyed. Nothing is queued or remembered here, so each call stands alone.
 */
#include "raz/core/facade/frames/frame_for_traffic_radar.hpp"

#include "raz/core/facade/tbt.hpp"

int CFrameForTrafficRadar::ModelOfRequestCode(int requestCode) {
  switch (requestCode) {
    case TrafficRequestLogon:
    case TrafficRequestLogout:
    case TrafficRequestFront: return raz::kModelTrafficRadio1;
    // The around query shares the reserved model so that its reply comes back.
    case TrafficRequestReserved:
    case TrafficRequestAround: return raz::kModelTrafficRadio2;
    case TrafficRequestWholeRoute: return raz::kModelTrafficRadio3;
    default: return raz::kModelNone;
  }
}

int CFrameForTrafficRadar::SoundTypeOfKind(int kind) {
  switch (kind) {
    case 1: return 2;
    case 2: return 3;
    case 3: return 4;
    case 7: return 2;
    case 8: return 8;
    // PlayNaviSound does not treat 0 as a refusal: a broadcast of an unlisted kind still reaches
    // the host, with sound type 0.
    default: return 0;
  }
}

int CFrameForTrafficRadar::NetRequestHTTP(int requestCode, int requestId, int type, const char* url,
                                          const char* header, const char* body, int length) {
  // An unknown code is not stopped here; it goes to the facade under kModelNone. The type arrives
  // third but is passed on last.
  const int model = ModelOfRequestCode(requestCode);
  if (m_facade->NetRequestHTTP(model, requestId, url, header, body, length, type) == 0) {
    // The radar learns of a refusal twice, through this state and through the 0 returned.
    if (ITrafficRadar* radar = m_facade->TrafficRadar()) radar->SetNetRequestState(requestId, raz::kNetFailed);
    return 0;
  }
  return 1;
}

void CFrameForTrafficRadar::ShowTrafficPanel(const unsigned char* picture, int size) {
  if (m_facade->IsDestroyed()) return;
  m_facade->CallHost("ShowTrafficPanel", [&](IFrameForRAZ* host) { host->ShowTrafficPanel(picture, size); });
}

void CFrameForTrafficRadar::HideTrafficPanel() {
  if (m_facade->IsDestroyed()) return;
  m_facade->CallHost("HideTrafficPanel", [](IFrameForRAZ* host) { host->HideTrafficPanel(); });
}

int CFrameForTrafficRadar::IsSpareTime() { return m_facade->IsSpareTime(); }

// Returns 1 only when the text was handed on for the host. While broadcasts are closed, kind 1 is
// dropped with 0, but kind 7 goes out as sound type 2.
int CFrameForTrafficRadar::PlayNaviSound(int kind, const char16_t* text, int length) {
  if (m_facade->IsDestroyed() || text == nullptr || length < 1) return 0;
  const int soundType = SoundTypeOfKind(kind);
  // Urgent kinds play even while broadcasts are closed for a moment.
  if (kind != 3 && kind != 7 && m_facade->IsTempCloseTrafficPlay() != 0) return 0;
  // Reached only after the checks above, so a dropped broadcast is not reported as played.
  m_facade->OnTrafficPlayed();
  m_facade->CallHost("PlayNaviSound",
                     [&](IFrameForRAZ* host) { host->PlayNaviSound(soundType, text, length, -1); });
  return 1;
}

void CFrameForTrafficRadar::NoticeRequestTrafficInfor() { m_facade->NoticeRequestTrafficInfo(); }

void CFrameForTrafficRadar::NoticeTrafficRequestState(int p1, int p2) {
  if (m_facade->IsDestroyed()) return;
  m_facade->CallHost("NotifyMessage NoticeTrafficRequestState", [&](IFrameForRAZ* host) {
    host->NotifyMessage(kNotifyTrafficRequestState, p1, p2, nullptr);
  });
}

void CFrameForTrafficRadar::UpdateTrafficFacility(TrafficFacilityInfo& info) {
  if (m_facade->IsDestroyed()) return;
  m_facade->CallHost("UpdateTrafficFacility", [&](IFrameForRAZ* host) { host->UpdateTrafficFacility(info); });
}

int CFrameForTrafficRadar::isNaving() { return m_facade->isNaving(); }

void CFrameForTrafficRadar::AppendLogInfo(int kind, const char* data, int length, int, int timeStamp,
                                          int lineEnd) {
  m_facade->AppendLogInfo(kind, data, length, timeStamp, lineEnd);
}
