/*
 * Turns the car's progress into closed stretches that set planned against actual travel time, and
 * posts them as one compressed document. init has to come first, since FacadeUsable fails without
 * the facade and the report data. initETAReportData then opens a report, onCarStartMoving stamps
 * it, onUpdateNaviInfo closes stretches by remaining distance, and uploadETAReport completes and
 * sends it. The helpers ending in Locked expect the mutex to be held; it is not recursive, so they
 * must not call the public methods that take it.
 */
#include "raz/report/eta_report.hpp"

#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "raz/baselib/clock.hpp"
#include "raz/baselib/zlib_wrappers.hpp"
#include "raz/core/facade/connection_list.hpp"
#include "raz/core/facade/engine_log.hpp"
#include "raz/core/facade/route_hold.hpp"
#include "raz/core/facade/tbt.hpp"
#include "raz/core/route/i_route.hpp"
#include "raz/core/route/i_route_manager.hpp"
#include "raz/core/route/navi_status.hpp"
#include "raz/report/json_text.hpp"

namespace {

// One degree is 3,600,000 units, so 418,680,000 units become 116.3 degrees; the division runs in
// double and only the result is narrowed to float.
float Degrees(int32_t units) { return static_cast<float>(units / 3600000.0); }

// strncpy writes no terminator when the source fills the space, so the last byte is set by hand: a
// 34-byte naviID keeps at most 33 characters. A null text gives an empty string, and `size` must
// be at least 1.
void CopyText(char* out, std::size_t size, const char* text) {
  out[0] = '\0';
  if (text == nullptr) return;
  std::strncpy(out, text, size - 1);
  out[size - 1] = '\0';
}

}  // namespace

CETAReport::CETAReport() = default;
CETAReport::~CETAReport() = default;

int CETAReport::init(CTBT* facade) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_data = std::make_unique<CETAReportData>();
  m_facade = facade;
  m_delayedReset = 0;
  return 1;
}

bool CETAReport::FacadeUsable() const { return m_facade != nullptr && !m_facade->IsDestroyed() && m_data; }

int64_t CETAReport::WallNow() const {
  return std::chrono::system_clock::to_time_t(RAZ_BaseLib::GetClock().WallNow());
}

// A negative `length` marks terminated text and picks the overload that takes no length.
void CETAReport::Log(const char* text, int length) const {
  if (m_facade == nullptr) return;
  if (length < 0) {
    m_facade->AppendLogInfo(raz::kLogETAReport, text);
  } else {
    m_facade->AppendLogInfo(raz::kLogETAReport, text, length, 1, raz::kLineEndOne);
  }
}

// Callers check the facade and its status first, as neither is tested here. `now` is passed in so
// that a new stretch can begin at the very second the previous one ended.
ETAReportRecord CETAReport::AtCar(int64_t now, int type) const {
  ETAReportRecord r;
  int year, month, day, hour, minute, second;
  m_facade->LastFixDateTime(year, month, day, hour, minute, second);
  FormatTimeOfDay(r.sTime, sizeof r.sTime, hour, minute, second);
  CNaviStatus* status = m_facade->Status();
  r.sX = Degrees(int32_t(status->GetGPSGeoX()));
  r.sY = Degrees(int32_t(status->GetGPSGeoY()));
  r.type = type;
  r.startSegment = status->GetSegmentNo();
  r.startSegmentRemain = int32_t(status->GetSegmentRemainDist());
  r.startTime = now;
  r.startRemainDist = int32_t(status->GetTotalRemainDist());
  return r;
}

// Fills in the end of the stretch in place, so the caller can still read travelTime afterwards,
// and appends a copy. The distance is the drop in remaining distance: 25,000 m at the start and
// 14,800 m now give 10,200 m. The type must be set before the call, because it is stored with the
// record and decides whether it counts as a destination record.
void CETAReport::CloseLocked(ETAReportRecord& record) {
  CNaviStatus* status = m_facade->Status();
  raz::RouteHold route(m_facade->RouteManager()->GetNaviRoute());
  const int32_t remain = int32_t(status->GetTotalRemainDist());
  record.dist = record.startRemainDist - remain;
  // The planned time from the start point to the car, each given as a segment and the distance
  // left in it; -1 marks that there was no route to ask.
  record.ETA = route.get() != nullptr
                   ? route.get()->GetInitTimeFromAToB(unsigned(record.startSegment),
                                                      unsigned(record.startSegmentRemain),
                                                      unsigned(status->GetSegmentNo()),
                                                      status->GetSegmentRemainDist())
                   : -1;
  record.travelTime = int32_t(WallNow() - record.startTime);
  record.eX = Degrees(int32_t(status->GetGPSGeoX()));
  record.eY = Degrees(int32_t(status->GetGPSGeoY()));
  m_data->AddRecord(record);
}

void CETAReport::initETAReportData() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!FacadeUsable() || m_facade->RouteManager() == nullptr || m_facade->Status() == nullptr) return;
  // Clearing comes before the route check, so without a route the report stays empty instead of
  // keeping the previous drive. It also empties the date, which lets onCarStartMoving stamp the
  // new one.
  m_data->Clear();
  m_routeChanges = 0;
  m_delayedReset = 0;
  const int64_t now = WallNow();
  raz::RouteHold hold(m_facade->RouteManager()->GetNaviRoute());
  raz::IRoute* route = hold.get();
  if (route == nullptr) return;
  ETAReportRouteInfo info;
  CopyText(info.UUID, sizeof info.UUID, m_facade->GetDeviceID());
  CopyText(info.naviID, sizeof info.naviID, route->GetNaviID());
  info.routeIndex = route->GetRouteIdxInTeam();
  double lon = 0, lat = 0;
  m_facade->GetNaviRouteStartPos(lon, lat);
  info.sX = float(lon);
  info.sY = float(lat);
  m_facade->GetNaviRouteEndPos(lon, lat);
  info.eX = float(lon);
  info.eY = float(lat);
  info.routeETA = route->GetInitRouteTime();
  info.routeDist = info.travelDist = info.remainDist = int32_t(route->GetWholeRouteDistance());
  // Only the low byte of the strategy is reported: 0x0104 is sent as 4.
  info.routeType = route->GetRouteStrategy() & 0xFF;
  info.startTime = now;
  m_data->SetRouteInitInfo(info);
  InitRecordLocked(1);
}

void CETAReport::initETAReportRecord(int first) {
  std::lock_guard<std::mutex> lock(m_mutex);
  InitRecordLocked(first);
}

// Starts all three records at the beginning of the route with its whole length ahead, not at the
// car as ResetRecordLocked does.
void CETAReport::InitRecordLocked(int first) {
  if (!FacadeUsable() || m_facade->RouteManager() == nullptr || m_facade->Status() == nullptr) return;
  const int64_t now = WallNow();
  raz::RouteHold hold(m_facade->RouteManager()->GetNaviRoute());
  raz::IRoute* route = hold.get();
  if (route == nullptr) return;
  // A pending delayed reset is dropped, or the next update would replace these records with ones
  // starting at the car.
  m_delayedReset = 0;
  ETAReportRecord r;
  if (first != 0) {
    const std::time_t t = std::time_t(now);
    std::tm local{};
    ::localtime_r(&t, &local);
    FormatTimeOfDay(r.sTime, sizeof r.sTime, local.tm_hour, local.tm_min, local.tm_sec);
  } else {
    int year, month, day, hour, minute, second;
    m_facade->LastFixDateTime(year, month, day, hour, minute, second);
    FormatTimeOfDay(r.sTime, sizeof r.sTime, hour, minute, second);
  }
  double lon = 0, lat = 0;
  m_facade->GetNaviRouteStartPos(lon, lat);
  r.sX = float(lon);
  r.sY = float(lat);
  r.type = kETARunning;
  CNaviStatus* status = m_facade->Status();
  r.startSegment = status->GetSegmentNo();
  r.startSegmentRemain = int32_t(status->GetSegmentRemainDist());
  r.startTime = now;
  r.startRemainDist = int32_t(route->GetWholeRouteDistance());
  m_running = r;
  m_tenKm = r;
  m_tenKm.type = kETAEvery10Km;
  m_dest = r;
  m_dest.type = kETANearDestination;
}

void CETAReport::ResetRecordLocked() {
  if (!FacadeUsable() || m_facade->Status() == nullptr) return;
  m_running = AtCar(WallNow(), kETARunning);
  m_tenKm = m_running;
  m_tenKm.type = kETAEvery10Km;
  m_dest = m_running;
  m_dest.type = kETANearDestination;
}

// Only raises a flag; the records restart at the next onUpdateNaviInfo, from the status as it is
// then. Repeated requests before that update lead to one reset.
void CETAReport::delayResetRecord() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_delayedReset = 1;
}

void CETAReport::onUpdateNaviInfo() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_delayedReset != 0) {
    ResetRecordLocked();
    m_delayedReset = 0;
  } else {
    Deal10KmDestLocked();
  }
}

void CETAReport::Deal10KmDestLocked() {
  if (!FacadeUsable() || m_facade->RouteManager() == nullptr || m_facade->Status() == nullptr) return;
  raz::RouteHold hold(m_facade->RouteManager()->GetNaviRoute());
  if (hold.get() == nullptr) return;
  const int32_t remain = int32_t(m_facade->Status()->GetTotalRemainDist());
  // From a start at 25,000 m, 15,000 m remaining closes nothing and 14,990 m closes a record of
  // 10,010 m. The next one counts from 14,990 m, so the overshoot is not carried over.
  if (m_tenKm.startRemainDist - remain > 10000) {
    CloseLocked(m_tenKm);
    // Start plus travel time is the second at which CloseLocked ended the old stretch, so the two
    // join without a gap: 1000 and 600 give 1600.
    m_tenKm = AtCar(m_tenKm.startTime + m_tenKm.travelTime, kETAEvery10Km);
  }
  // A start at 5,800 m does not close at 900 m, with 4,900 m covered, but does at 799 m. m_dest is
  // not restarted afterwards, so the destination count is what keeps later updates from appending
  // it again.
  if (m_dest.startRemainDist - remain > 5000 && remain <= 999 && m_data->GetDestRecordCount() == 0) {
    CloseLocked(m_dest);
  }
}

// The route change is counted even when the stretch is too short for a record, because
// uploadETAReport drops an unstamped drive that had changes. The running record is not restarted
// here; initETAReportRecord or delayResetRecord does that.
void CETAReport::dealETAReport_OffRoute(ETAReportRecordType type) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!FacadeUsable() || m_facade->RouteManager() == nullptr || m_facade->Status() == nullptr) return;
  raz::RouteHold hold(m_facade->RouteManager()->GetNaviRoute());
  if (hold.get() == nullptr) return;
  const int32_t remain = int32_t(m_facade->Status()->GetTotalRemainDist());
  if (m_running.startRemainDist - remain > 5000) {
    m_running.type = type;
    CloseLocked(m_running);
  }
  ++m_routeChanges;
}

// Moves the start time of all three records to now, so time spent standing before is not in their
// travel times; their positions and distances stay. The start text comes from the report, and is
// empty when no valid date and time have been stamped.
void CETAReport::onCarStartMoving() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!FacadeUsable()) return;
  const int64_t now = WallNow();
  int year, month, day, hour, minute, second;
  m_facade->LastFixDateTime(year, month, day, hour, minute, second);
  m_data->SetRouteInfo_dateTime(now, year, month, day, hour, minute, second);
  for (ETAReportRecord* r : {&m_running, &m_tenKm, &m_dest}) {
    r->startTime = now;
    CopyText(r->sTime, sizeof r->sTime, m_data->GetRouteInfo_time());
    r->exception = 0;
  }
}

void CETAReport::uploadETAReport() {
  // Both are filled under the lock and outlive it, so the request can be made after its release.
  std::vector<unsigned char> body;
  std::string url;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!FacadeUsable() || m_facade->Status() == nullptr) return;
    tag_NaviStaticInfo* stats = m_facade->GetNaviStaticInfo();
    if (stats == nullptr || stats->initialRouteTime <= 0 || stats->wholeRouteDistance <= 0) return;
    const int64_t now = WallNow();
    int travelTime = 0;
    // An empty start time means that no valid stamp was made during the drive. Such a drive is
    // sent only when no route change was counted, with travel time 0 and both exception bits, 2 |
    // 1 = 3.
    if (m_data->GetRouteInfo_time()[0] != '\0') {
      travelTime = int(now - m_data->GetRouteInfo_startTime());
      m_data->SetRemainDist(int(m_facade->Status()->GetTotalRemainDist()));
    } else {
      if (m_routeChanges > 0) return;
      m_data->SetExceptionBit(2);
      const std::time_t t = std::time_t(now);
      std::tm local{};
      ::localtime_r(&t, &local);
      m_data->SetRouteInfo_dateTime(now, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                    local.tm_min, local.tm_sec);
      m_data->SetExceptionBit(1);
    }
    // Must precede NeedUpload, which judges these two values.
    m_data->SetRouteTravelInfo(travelTime, stats->drivenDistance);
    m_data->SetCifa(m_facade->Status()->GetCifa());
    if (m_data->NeedUpload() == 0) return;
    int length = 0;
    // Points into a buffer of m_data that the next ToJson overwrites, so it is used only while the
    // lock is held.
    const char* json = m_data->ToJson(length);
    // Logged without the device id it carries.
    const std::string_view document(json, length > 0 ? static_cast<std::size_t>(length) : 0);
    Log(raz::report::MaskJsonStrings(document, {"UUID"}).c_str(), -1);
    // Room for deflate's worst case; a stream that does not fit, or a
    // failed compression, sends nothing.
    unsigned long zLength = static_cast<unsigned long>(length) + length / 1000 + 64;
    body.resize(zLength);
    // zLength goes in as the capacity and comes back as the size written, to which the body is
    // then trimmed. For 2,000 bytes of JSON the capacity is 2,000 + 2 + 64 = 2,066.
    if (gzcompress(reinterpret_cast<const unsigned char*>(json), static_cast<unsigned long>(length), body.data(),
                   &zLength) != 0) {
      Log("ETA report not sent: compression failed", -1);
      return;
    }
    body.resize(zLength);
    url = m_facade->RouteStatusAddress() + kReportPath;
  }
  // Outside the lock: the host may answer inside the call.
  m_facade->NetRequestHTTP(raz::kModelETAReport, 1, url.c_str(), nullptr, reinterpret_cast<const char*>(body.data()),
                           int(body.size()), 0);
}

// The answer is only logged; it changes no record.
void CETAReport::receiveNetData_ETAReport(int, const unsigned char* data, int length) {
  if (data == nullptr || length <= 0) return;
  Log(raz::EngineLog::ReplyText(data, static_cast<std::size_t>(length)).c_str(), -1);
}

// A failed request is logged and not repeated from here.
void CETAReport::SetNetRequestState(int, int state) {
  if (state != 1) Log("Net Request Error!", -1);
}
