/*
 * Carries traffic between the host frame and the traffic radio. Outgoing requests come from the
 * radio through the adapter to NetRequestHTTP, which gives each a connection id and a list entry
 * before passing it to the host. Replies and states come back by that id, and the entry supplies
 * the request code the radio expects. Init has to run first, since it sets up the list, the
 * switches, the adapter and the radio; until then most calls fall through their null checks. One
 * mutex guards the connection list, another the last GPS time.
 */
#include "raz/traffic/traffic_radar.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include "raz/position/probe_information.hpp"
#include "raz/traffic/traffic_radio.hpp"

// The host's result is reduced to 1 or 0, so the radio sees any nonzero value as success.
int CFrameForTrafficRadio::NetRequestHTTP(int code, const char* url, const char* header, const char* body,
                                          int length, int method) {
  return m_radar != nullptr && m_radar->NetRequestHTTP(code, url, header, body, length, method) != 0 ? 1 : 0;
}
void CFrameForTrafficRadio::ShowTrafficPanel(const unsigned char* data, int length) {
  if (m_radar != nullptr && m_radar->Frame() != nullptr) m_radar->Frame()->ShowTrafficPanel(data, length);
}
void CFrameForTrafficRadio::HideTrafficPanel() {
  if (m_radar != nullptr && m_radar->Frame() != nullptr) m_radar->Frame()->HideTrafficPanel();
}
int CFrameForTrafficRadio::PlayNaviSound(int type, const char16_t* text, int length) {
  if (m_radar == nullptr || m_radar->Frame() == nullptr) return 0;
  return m_radar->Frame()->PlayNaviSound(type, text, length);
}
void CFrameForTrafficRadio::NotifyTrafficRequestState(int kind, int state) {
  if (m_radar != nullptr && m_radar->Frame() != nullptr) m_radar->Frame()->NoticeTrafficRequestState(kind, state);
}
int CFrameForTrafficRadio::GetPlayTrafficVoice() {
  return m_radar != nullptr && m_radar->Status() != nullptr ? m_radar->Status()->GetPlayTrafficRadio() : 0;
}
void CFrameForTrafficRadio::NotifyRequestTrafficInfo() {
  if (m_radar != nullptr && m_radar->Frame() != nullptr) m_radar->Frame()->NoticeRequestTrafficInfor();
}
int CFrameForTrafficRadio::IsSpareTime() {
  return m_radar != nullptr && m_radar->Frame() != nullptr ? m_radar->Frame()->IsSpareTime() : 0;
}
void CFrameForTrafficRadio::GetTime(int32_t out[6]) {
  if (m_radar != nullptr) m_radar->GetTime(out);
}
void CFrameForTrafficRadio::UpdateTrafficFacility(TrafficFacilityInfo& info) {
  if (m_radar != nullptr && m_radar->Frame() != nullptr) m_radar->Frame()->UpdateTrafficFacility(info);
}
int CFrameForTrafficRadio::isNaving() {
  return m_radar != nullptr && m_radar->Frame() != nullptr ? m_radar->Frame()->isNaving() : 0;
}
void CFrameForTrafficRadio::RecordTrafficLog(int kind, const char* data, int length, int a, int b, int c) {
  if (m_radar != nullptr) m_radar->RecordTrafficLog(kind, data, length, a, b, c);
}

// A radio passed in stays the caller's: m_ownRadio is false and Destroy leaves it alone.
CTrafficRadar::CTrafficRadar(ITrafficRadio* radio) : m_radio(radio), m_ownRadio(radio == nullptr) {}

CTrafficRadar::~CTrafficRadar() { Destroy(); }

// The radio goes before the adapter because it was given the adapter's pointer in Init. Pointers
// are cleared as they are freed, so the destructor can run this again after an explicit call.
void CTrafficRadar::Destroy() {
  if (m_radio != nullptr && m_ownRadio) CTrafficRadioFactory::Release();
  m_radio = nullptr;
  delete m_adapter;
  m_adapter = nullptr;
  delete m_status;
  m_status = nullptr;
  std::lock_guard<std::mutex> lock(m_mutex);
  delete[] m_list;
  m_list = nullptr;
  m_count = 0;
}

// A null frame is refused before anything changes. Calling it again keeps the switches, adapter
// and radio but empties the connection list, so replies to earlier requests no longer find an
// entry and are dropped.
int CTrafficRadar::Init(IFrameForTrafficRadar* frame, const char* userCode, const char* userBatch,
                        const char* deviceId) {
  if (frame == nullptr) return 0;
  m_frame = frame;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    delete[] m_list;
    m_list = new Connection[kMaxConnections];
    m_count = 0;
  }
  if (m_status == nullptr) m_status = new CTrafficNaviStatus();
  if (m_adapter == nullptr) m_adapter = new CFrameForTrafficRadio(this);
  if (m_radio == nullptr) m_radio = CTrafficRadioFactory::GetInstance();
  if (m_radio == nullptr) return 0;
  m_radio->Initial(m_adapter, nullptr, userCode, userBatch, deviceId);
  return 1;
}

// Returns 0 without contacting the host when the list is not allocated or already holds 64
// entries; otherwise returns the host's own result.
int CTrafficRadar::NetRequestHTTP(int code, const char* url, const char* header, const char* body, int length,
                                  int method) {
  int id = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_list == nullptr || m_count >= kMaxConnections) return 0;
    // Ids count up and wrap to 0 after kLastId: with 0xFFFFFFF handed out last, the next request
    // gets 0 and the one after it 1.
    id = m_lastId >= kLastId ? 0 : m_lastId + 1;
    m_lastId = id;
    // Entered before the host is called, so a reply that arrives while the request is still being
    // sent already finds its code.
    m_list[m_count++] = {id, code, 1};
    // The radio records the query's context before any reply can arrive.
    if (code == CTrafficRadio::kFront && m_radio != nullptr) m_radio->UpdateConnectInfo(code, id);
  }
  if (m_frame == nullptr) return 0;
  // Called with the mutex released: it is not recursive, and a host answering from inside this
  // call would lock it again in ReceiveNetData.
  return m_frame->NetRequestHTTP(code, id, method, url, header, body, length);
}

// Data for an unknown id is dropped. The entry stays in the list after the reply, because the
// final state that follows still needs it to look up the code.
void CTrafficRadar::ReceiveNetData(int connectionId, const unsigned char* data, int length) {
  int code = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_list == nullptr) return;
    int i = 0;
    while (i < m_count && m_list[i].id != connectionId) ++i;
    if (i == m_count) return;
    m_list[i].state = 2;
    code = m_list[i].code;
  }
  // The lock is gone by now, so the radio can issue a new request while handling the reply.
  if (m_radio != nullptr) m_radio->ReceiveNetData(code, connectionId, data, length);
}

void CTrafficRadar::SetNetRequestState(int connectionId, int state) {
  int code = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_list == nullptr) return;
    int i = 0;
    while (i < m_count && m_list[i].id != connectionId) ++i;
    if (i == m_count) return;
    code = m_list[i].code;
    // States 1 to 4 end the request and free its slot; other values reach the radio with the entry
    // kept. The code was copied out first because compacting moves the entries.
    if (state >= 1 && state <= 4) {
      m_list[i].state = 0;
      CorrectConnectionList();
    }
  }
  if (m_radio != nullptr) m_radio->SetNetRequestState(code, connectionId, state);
}

// The caller must hold m_mutex. Live entries slide down in order: states 1, 0, 2 become 1, 2 with
// a count of 2, and the freed tail is reset.
void CTrafficRadar::CorrectConnectionList() {
  int kept = 0;
  for (int i = 0; i < m_count; ++i) {
    if (m_list[i].state != 0) m_list[kept++] = m_list[i];
  }
  for (int i = kept; i < m_count; ++i) m_list[i] = Connection{};
  m_count = kept;
}

int CTrafficRadar::ConnectionCount() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_count;
}

void CTrafficRadar::SetLastConnectionId(int id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lastId = id;
}

int CTrafficRadar::RequestTrafficInfo(int count, const double* points) {
  if (m_radio == nullptr || m_status == nullptr) return 0;
  // The answer is to be spoken only if both the radio switch and the play flag are on; the request
  // itself goes out either way.
  const int play = m_status->GetPlayTrafficRadio() != 0 ? m_status->GetPlayFlag() : 0;
  return m_radio->RequestTraffic(count, points, play, 0);
}

int CTrafficRadar::PlayTrafficRadarAround(int kind, double longitude, double latitude, int radius) {
  return m_radio != nullptr ? m_radio->PlayTrafficRadioAround(kind, longitude, latitude, radius) : 0;
}

int CTrafficRadar::PlayTrafficRadarManual(int count, const double* points) {
  if (m_status != nullptr && m_status->GetPlayTrafficRadio() != 0) {
    return m_radio != nullptr ? m_radio->PlayTrafficRadarManual(count, points) : 0;
  }
  // With the radio switched off nothing is requested, and the host is told through this state
  // notice instead.
  if (m_frame != nullptr) m_frame->NoticeTrafficRequestState(2, 4);
  return 0;
}

int CTrafficRadar::PlayWholeRouteTraffic(int x, int y, int n, const int16_t* values) {
  if (n < 1 || values == nullptr || m_radio == nullptr) return 0;
  std::string list;
  char number[16];
  for (int i = 0; i < n; ++i) {
    // Builds a comma-separated list, so 3, 1, 2 becomes "3,1,2". The longest piece, ",-32768", is
    // 7 characters and fits the buffer with its terminator.
    std::snprintf(number, sizeof(number), i == 0 ? "%d" : ",%d", values[i]);
    list += number;
  }
  return m_radio->PlayWholeRouteTraffic(x, y, list.c_str());
}

// Sets the switch and the play flag together, whereas SetPlayTrafficFlag changes the flag alone.
void CTrafficRadar::OpenTrafficRadio() {
  if (m_status == nullptr) return;
  m_status->SetPlayTrafficRadio(1);
  m_status->SetPlayFlag(1);
}
void CTrafficRadar::CloseTrafficRadio() {
  if (m_status == nullptr) return;
  m_status->SetPlayTrafficRadio(0);
  m_status->SetPlayFlag(0);
}
void CTrafficRadar::OpenTrafficPanel() {
  if (m_status != nullptr) m_status->SetShowTrafficPanel(1);
}
void CTrafficRadar::CloseTrafficPanel() {
  if (m_status != nullptr) m_status->SetShowTrafficPanel(0);
}
void CTrafficRadar::SetIsExtract(int on) {
  if (m_radio != nullptr) m_radio->SetIsExtract(on);
}
void CTrafficRadar::SetRequestFreq(int freq) {
  if (m_radio != nullptr) m_radio->SetRequestFreq(freq);
}
// Null or empty text leaves the radio's present address in place. Nothing is remembered here, so a
// call made while there is no radio has no effect.
void CTrafficRadar::SetURLAddress(const char* text) {
  if (text != nullptr && *text != '\0' && m_radio != nullptr) m_radio->SetURLAddress(text);
}
void CTrafficRadar::SetLogPath(const char* text) {
  if (text == nullptr) return;
  // Longer paths are cut to 511 characters and stay terminated.
  std::snprintf(m_logPath, sizeof(m_logPath), "%s", text);
}
const char* CTrafficRadar::GetVersion() { return CTrafficRadio::kVersion; }

void CTrafficRadar::SetGPSInfor(tag_ProbeInformation& probe) {
  {
    // The time is stored before the radio gets the probe, so a GetTime call made while it handles
    // this fix already returns the fix's time.
    std::lock_guard<std::mutex> lock(m_timeMutex);
    const int32_t t[6] = {probe.year, probe.month, probe.day, probe.hour, probe.minute, probe.second};
    std::memcpy(m_time, t, sizeof(m_time));
  }
  if (m_radio != nullptr) m_radio->SetGPSInfor(probe);
}

// Gives year, month, day, hour, minute, second in that order, all zero until the first fix
// arrives.
void CTrafficRadar::GetTime(int32_t out[6]) {
  std::lock_guard<std::mutex> lock(m_timeMutex);
  std::memcpy(out, m_time, sizeof(m_time));
}

tag_GPSDataInfo* CTrafficRadar::GetRecentGPS(int minDistance, int minSpeed, int& count) {
  if (m_radio == nullptr) {
    count = 0;
    return nullptr;
  }
  return m_radio->GetRecentGPS(minDistance, minSpeed, count);
}

void CTrafficRadar::SetPlayTrafficFlag(int flag) {
  if (m_status != nullptr) m_status->SetPlayFlag(flag);
}
void CTrafficRadar::SetDeviceID(const char* text) {
  if (text != nullptr && *text != '\0' && m_radio != nullptr) m_radio->SetDeviceID(text);
}
void CTrafficRadar::SetUserCode(const char* text) {
  if (text != nullptr && *text != '\0' && m_radio != nullptr) m_radio->SetUserCode(text);
}
void CTrafficRadar::SetDetectedMode(int mode) {
  if (m_radio != nullptr) m_radio->SetDetectedMode(mode);
}

void CTrafficRadar::RecordTrafficLog(int kind, const char* data, int length, int a, int b, int c) {
  if (m_frame == nullptr) return;
  // Kinds 1 and 2 map to host log kinds 10 and 11, any other to 3.
  const int logKind = kind == 1 ? 10 : kind == 2 ? 11 : 3;
  m_frame->AppendLogInfo(logKind, data, length, a, b, c);
}

namespace {
CTrafficRadar* g_radar = nullptr;
}

// Created on first use. After Release, earlier pointers are dangling and the next call builds a
// new object that needs Init again.
ITrafficRadar* CTrafficRadarFactory::GetInstance() {
  if (g_radar == nullptr) g_radar = new CTrafficRadar();
  return g_radar;
}

void CTrafficRadarFactory::Release() {
  delete g_radar;
  g_radar = nullptr;
}
