/*
 * Keeps the traffic state of the current route fresh. A worker thread started by Init sleeps
 * through a cycle, then builds an XML request from the route and the matched car position,
 * compresses it and hands it to the frame. The reply comes back through ReceiveNetData, which
 * decodes it, checks that its times are plausible and writes link times and statuses into the
 * route, from where CreateTMCBar reads them back as coloured stretches. The outstanding flag keeps
 * requests from overlapping, m_waitMutex covers the sleeping, m_mutex the settings and shared
 * reply data, and m_barMutex the bar buffers.
 */
#include "raz/traffic/tmc.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "raz/baselib/clock.hpp"
#include "raz/baselib/tool_kit.hpp"
#include "raz/baselib/zlib_wrappers.hpp"
#include "raz/core/planning/xml_text.hpp"
#include "raz/core/route/i_route.hpp"
#include "raz/core/route/i_route_manager.hpp"
#include "raz/core/route/route_segment.hpp"
#include "raz/traffic/eta_decoder.hpp"

namespace {

// Counted in waits of at most one second by WaitSeconds, while the extra delay below is in
// milliseconds and is divided by 1000 before it is counted, giving 60 more waits.
constexpr int kCycleSeconds = 120;
constexpr int kExtraDelayMs = 60000;
constexpr const char* kOfflineNavi = "OfflineNavi";

uint32_t Now() { return RAZ_BaseLib::ToolKit::OS_GetTickCount(); }
// Milliseconds from `then` to `now` on the tick clock, which wraps below 2^31.
uint32_t Since(uint32_t then, uint32_t now) { return (now - then) & 0x7FFFFFFFu; }

// Degrees of an engine coordinate, rounded to single precision, as "%f".
std::string Deg(uint32_t units) {
  char text[32];
  // One degree is 3600000 units, so 418500000 units give "116.250000". The detour through float
  // drops digits beyond single precision, although six decimals are printed.
  std::snprintf(text, sizeof text, "%f", double(float(double(units) / 3600000.0)));
  return text;
}

std::string XY(const tag_GeoPoint& p) { return "<x>" + Deg(p.x) + "</x><y>" + Deg(p.y) + "</y>"; }

// Keeps `text` in `out` when it is plain text of at most `max` characters.
void SetText(std::mutex& mutex, std::string& out, const char* text, std::size_t max) {
  // A refused text leaves the previous value in place; it does not clear it. The checks run before
  // the lock is taken, so the mutex is held just for the assignment.
  if (text == nullptr || std::strlen(text) > max || !raz::planning::IsPlainText(text)) return;
  std::lock_guard<std::mutex> lock(mutex);
  out = text;
}

// A counted route reference released on every path.
struct RouteRef {
  // Takes over a reference that the caller has already obtained and does not count one itself. A
  // null route is allowed and releases nothing.
  raz::IRoute* route;
  explicit RouteRef(raz::IRoute* r) : route(r) {}
  ~RouteRef() {
    if (route != nullptr) route->DecreaseRefNum();
  }
  // A copy would release the same reference a second time, so copying is ruled out.
  RouteRef(const RouteRef&) = delete;
  RouteRef& operator=(const RouteRef&) = delete;
};

// A route without an id counts as online.
bool IsOffline(raz::IRoute* route) {
  const char* id = route->GetNaviID();
  return id != nullptr && std::strcmp(id, kOfflineNavi) == 0;
}

}  // namespace

void CTmc::CTmcThread::run() {
  if (m_owner != nullptr) m_owner->TmcThread();
}

CTmc::CTmc() = default;

// The stop flag is set before the notify, so a woken thread sees it. If the thread is not yet
// waiting, the notify passes it by and it notices the flag after its next wait, at most a second
// later. The join must come before the runnable is destroyed, because the thread is still
// executing it.
CTmc::~CTmc() {
  if (m_thread) {
    m_stop.store(1);
    m_waitMutex.lock();
    m_waitMutex.notifyAll();
    m_waitMutex.unlock();
    m_thread->join();
  }
  m_thread.reset();
  m_runnable.reset();
}

// Returns 1 once the thread runs, and 0 for a null argument, a second call or a failed start. The
// pointers are stored before the start because the thread uses them, and both objects must outlive
// it.
int CTmc::Init(IFrameForTmc* frame, raz::IRouteManager* routes) {
  if (frame == nullptr || routes == nullptr || m_thread) return 0;
  m_frame = frame;
  m_routes = routes;
  m_runnable = std::make_unique<CTmcThread>(this);
  m_thread = std::make_unique<RAZ_BaseLib::Thread>(m_runnable.get());
  if (m_thread->start() != 0) {
    // Dropping the thread object allows another Init and keeps the destructor from joining a
    // thread that never started.
    m_thread.reset();
    return 0;
  }
  return 1;
}

// The caller must hold m_waitMutex, which the wait gives up while it sleeps. Waits are counted,
// not time: a notify ends the current one early, so a Wake shortens the total by less than a
// second and does not end the cycle. Returns false as soon as a stop is seen.
bool CTmc::WaitSeconds(int count) {
  for (int i = 0; i < count; ++i) {
    m_waitMutex.wait(1000);
    m_waits.fetch_add(1);
    if (m_stop.load() != 0) return false;
  }
  return true;
}

void CTmc::TmcThread() {
  // The start delay: the first request comes half a second after the cycle
  // would give it, so the engine's set-up is done. A stop ends it at once.
  m_waitMutex.lock();
  const auto start = RAZ_BaseLib::GetClock().Now() + std::chrono::milliseconds(500);
  while (m_stop.load() == 0) {
    // The time is read again on each pass because a notify can end the wait early; the loop then
    // sleeps for what is left.
    const auto now = RAZ_BaseLib::GetClock().Now();
    if (now >= start) break;
    // The cast cuts off fractions, so the added millisecond turns a rest of 0.4 ms into a wait of
    // 1 instead of 0.
    m_waitMutex.wait(
        static_cast<unsigned long>(std::chrono::duration_cast<std::chrono::milliseconds>(start - now).count() + 1));
  }
  m_waits.fetch_add(1);
  m_waitMutex.unlock();

  while (m_stop.load() == 0) {
    m_waitMutex.lock();
    bool running = WaitSeconds(kCycleSeconds);
    // Read after the normal cycle, so a delay asked for during those 120 waits still counts and
    // stretches the pause to about 180 seconds. While m_inExtraDelay is set, UpdateRealTime and
    // SetNetRequestState ask for no further delay.
    if (running && m_extraDelay.load() != 0) {
      m_inExtraDelay.store(1);
      running = WaitSeconds(m_extraDelay.load() / 1000);
      m_inExtraDelay.store(0);
      m_extraDelay.store(0);
    }
    // Released before the request goes out, since Wake takes this mutex and would otherwise block
    // for as long as the request is being built and handed over.
    m_waitMutex.unlock();
    if (!running || m_stop.load() != 0) break;
    // The request leaves m_updateWanted set, so a route keeps being refreshed cycle after cycle.
    if (m_updateWanted.load() != 0 && m_enable.load() != 0) RequestTmcData();
  }
}

// Asks for traffic data without sending anything itself. If the last change was 20 seconds ago,
// the running cycle is extended by 60 seconds; if it was 90 seconds ago, it is not. During an
// extra delay the flag alone is enough, as the thread tests it when that delay ends.
void CTmc::UpdateRealTime() {
  m_updateWanted.store(1);
  if (m_inExtraDelay.load() != 0) return;
  if (Since(m_lastChange.load(), Now()) < uint32_t(kExtraDelayMs)) m_extraDelay.store(kExtraDelayMs);
  Wake();
}

void CTmc::Wake() {
  // Under the wait mutex, so the notify reaches a thread inside its wait and
  // is never lost between the wait's checks.
  m_waitMutex.lock();
  m_waitMutex.notify();
  m_waitMutex.unlock();
}

// Restarts the 60-second window that UpdateRealTime checks, and leaves the thread asleep.
void CTmc::OnRouteUpdated() {
  m_updateWanted.store(1);
  m_lastChange.store(Now());
}

void CTmc::SetNetRequestState(int, int state) {
  // The outcome ends the request in every case: a success without reply data
  // would otherwise keep every later request from starting.
  m_outstanding.store(0);
  // State 2 puts off the next request by the extra delay. One that is already running is not
  // renewed, because the thread clears m_extraDelay when it finishes.
  if (state == 2 && m_inExtraDelay.load() == 0) {
    m_extraDelay.store(kExtraDelayMs);
    Wake();
  }
}

// The change time and the frame's update call follow only a reply that reached the route. A
// rejected reply still ends the request, so the next cycle can try again.
void CTmc::ReceiveNetData(int requestId, const unsigned char* data, int length) {
  if (m_stop.load() != 0) return;
  if (ParseTmcResult(data, length, requestId)) {
    m_lastChange.store(Now());
    if (m_frame != nullptr) m_frame->TMCUpdate(0);
  }
  m_outstanding.store(0);
}

void CTmc::SetURLAddress(const char* text) { SetText(m_mutex, m_url, text, kURLMax); }
void CTmc::SetDeviceID(const char* text) { SetText(m_mutex, m_deviceId, text, kTextMax); }
void CTmc::SetVehicleID(const char* text) { SetText(m_mutex, m_vehicleId, text, kTextMax); }
// The user id and key go into a header line: a line break or other control
// character in either is refused, so no header line can be added through them.
void CTmc::SetUserID(const char* text) { SetText(m_mutex, m_userId, text, kTextMax); }
void CTmc::SetUserKey(const char* text) { SetText(m_mutex, m_userKey, text, kTextMax); }

// Null until a reply of kind 1 with congestion data has come in. The area stays owned by this
// object, and later replies rewrite it in place.
tag_AvoidJamArea* CTmc::GetAvoidRouteArea() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_jamArea.get();
}

tag_AvoidRestrictionArea* CTmc::GetAvoidRestrictRouteArea() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_restrictArea.get();
}

// Prefers the route being navigated over the selected one. The caller has to release the result,
// which the callers here do through RouteRef.
raz::IRoute* CTmc::CurrentRoute() {
  raz::IRoute* route = m_routes->GetNaviRoute();
  if (route == nullptr) route = m_routes->GetSelectedRoute();
  return route;
}

void CTmc::Log(const std::string& text) {
  if (m_frame != nullptr) m_frame->AppendLogInfo(text.c_str(), int(text.size()), 0, 1, 1);
}

// Builds the request document, or returns an empty string if a needed piece is absent. routeId is
// set as soon as there is a route, even if the document then comes out empty. On the way it stores
// the matched position that ParseTmcResult later needs to place the reply.
std::string CTmc::SetTmcReqParam(int& routeId) {
  RouteRef ref(CurrentRoute());
  raz::IRoute* route = ref.route;
  if (route == nullptr) return {};
  routeId = route->GetUniqueID();
  if (IsOffline(route)) return {};
  const unsigned segments = route->GetSegmentNum();
  if (segments == 0) return {};
  raz::CRouteSegment* last = route->GetSegment(segments - 1);
  // The counts must not be zero: the last point here and the last link further down are found by
  // subtracting one from them.
  if (last == nullptr || last->pointCount == 0 || last->shapePoints == nullptr || last->linkCount == 0) return {};
  const tag_GeoPoint end = last->shapePoints[last->pointCount - 1];

  tag_GeoPoint vias[10];
  int viaCount = m_frame->GetRemainViaPoint(vias, 10);
  // Keeps the loop inside the array whatever count the frame reports.
  if (viaCount < 0) viaCount = 0;
  if (viaCount > 10) viaCount = 10;
  std::string viaText;
  if (viaCount > 0) {
    viaText = "<viapoint Type=\"2\">";
    for (int i = 0; i < viaCount; ++i) viaText += XY(vias[i]);
    viaText += "</viapoint>";
  }

  int segment = 0, link = 0, remain = 0, segmentRemain = 0;
  if (m_frame->GetCurMatchLocation(routeId, segment, link, remain, segmentRemain) == 0) return {};
  raz::CRouteSegment* matched = route->GetSegment(unsigned(segment));
  // The matched position comes from the frame, so it is checked against this route before it is
  // used as an index.
  if (matched == nullptr || link < 0 || link >= matched->linkCount || matched->linkFirstPoints == nullptr ||
      matched->shapePoints == nullptr) {
    return {};
  }
  int idCount = 0;
  const uint32_t* ids =
      route->GetTopoIDList(segment, link, unsigned(remain < 0 ? 0 : remain), unsigned(segmentRemain), idCount);
  if (ids == nullptr || idCount <= 0) return {};
  std::string links = "<roadlinks IDType=\"2\">" + std::to_string(ids[0]);
  for (int i = 1; i < idCount; ++i) {
    // After the first id only differences are sent: 1000, 1003, 1001 become "1000;3;-2". The
    // unsigned subtraction may wrap, and the signed cast turns it back into a negative step.
    links += ";" + std::to_string(int32_t(ids[i] - ids[i - 1]));
  }
  links += "</roadlinks>";

  uint32_t carX = 0, carY = 0;
  m_frame->GetCarXY(carX, carY);
  int type = 0, flag = 0;
  m_frame->GetRouteTypeAndFlag(type, flag);
  int option = 0;
  m_frame->GetRouteOption(option);

  const tag_GeoPoint car{carX, carY};
  const uint32_t firstPoint = matched->linkFirstPoints[link];
  // If the link's first point lies outside the segment, the car's own position stands in and the
  // start length becomes 0.
  const tag_GeoPoint linkStart = firstPoint < matched->pointCount ? matched->shapePoints[firstPoint] : car;
  const unsigned linkLength = route->GetLinkLength(unsigned(segment), unsigned(link));
  unsigned startLen = unsigned(RAZ_BaseLib::ToolKit::GetMapDistance(linkStart, car));
  // The distance is measured straight from the link's start to the car, which can exceed the link
  // when the car is off the road: 130 on a link of 100 is sent as 100.
  if (startLen > linkLength) startLen = linkLength;
  const unsigned endLen = route->GetLinkLength(segments - 1, last->linkCount - 1u);

  char naviId[64] = {};
  m_routes->GetNaviID(naviId, sizeof naviId);
  naviId[sizeof naviId - 1] = '\0';

  std::string deviceId, vehicleId;
  {
    // The position is stored in one step, so a reply handled on another thread cannot read half of
    // an old one. The texts are copied so that the escaping runs without the lock.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_matchSegment = segment;
    m_matchLink = link;
    m_matchRemain = remain;
    m_matchSegmentRemain = segmentRemain;
    deviceId = m_deviceId;
    vehicleId = m_vehicleId;
  }
  // Texts from settings and from the route reply go into attributes escaped.
  std::string uuid, plate, navi;
  if (!raz::planning::AppendXmlEscaped(uuid, deviceId.c_str()) ||
      !raz::planning::AppendXmlEscaped(plate, vehicleId.c_str()) ||
      !raz::planning::AppendXmlEscaped(navi, naviId)) {
    return {};
  }

  char head[1024];
  // The flag goes through a 32-bit unsigned type first, so -1 prints as 4294967295 even where long
  // has 64 bits.
  std::snprintf(head, sizeof head,
                "<etatrafficupdate Type=\"%d\" Flag=\"%lu\" Uuid=\"%s\" Vers=\"1.0\" Plate=\"%s\" DataVers=\"%d\"  "
                "NaviID=\"%s\" ContentOptions=\"%d\"  Source=\"vexa\" Invoker=\"%s\">",
                type, static_cast<unsigned long>(static_cast<uint32_t>(flag)), uuid.c_str(), plate.c_str(),
                route->GetDataVersionNum(), navi.c_str(), option != 0 ? 32 : 0,
                m_frame->GetIsNaving() != 0 ? "navi" : "plan");
  std::string xml = head;
  xml += "<curloc Type=\"2\"> " + XY(car) + "</curloc>";
  xml += "<path>";
  xml += "<startpoint Type=\"2\"> " + XY(car) + "</startpoint>";
  xml += viaText;
  xml += "<endpoint Type=\"2\"> " + XY(end) + "</endpoint>";
  char lens[96];
  std::snprintf(lens, sizeof lens, "<linklens startlen=\"%d\"  endlen=\"%d\"/>", int(startLen), int(endLen));
  xml += lens;
  xml += links;
  xml += "</path></etatrafficupdate>";
  return xml;
}

// Returns 0 without sending while an earlier request is outstanding or when no document can be
// built.
int CTmc::RequestTmcData() {
  if (m_outstanding.load() != 0) return 0;
  if (m_routes == nullptr || m_routes->GetRouteNum() == 0) {
    // Without routes the thread goes quiet until UpdateRealTime or OnRouteUpdated sets the flag
    // again.
    m_updateWanted.store(0);
    m_lastChange.store(0);
    return 0;
  }
  int routeId = 0;
  const std::string xml = SetTmcReqParam(routeId);
  if (xml.empty()) return 0;

  std::string url, header;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    url = m_url.empty() ? std::string(kDefaultURL) : m_url;
    // Both parts are needed; with either one empty the request goes out without a header.
    if (!m_userId.empty() && !m_userKey.empty()) header = "userid:" + m_userId + "\r\nuserpwd:" + m_userKey;
  }

  // Body: "1", the document's length (32-bit little-endian), its gzip stream.
  // The stream gets room for deflate's worst case; a stream that still does
  // not fit, or a failed compression, sends nothing.
  const unsigned long xmlLength = xml.size();
  // For a document of 1000 bytes this reserves 1065. The call takes the room available in zLength
  // and leaves the stream's real size there, to which the body is then cut.
  unsigned long zLength = xmlLength + xmlLength / 1000 + 64;
  std::vector<unsigned char> body(5 + zLength);
  if (gzcompress(reinterpret_cast<const unsigned char*>(xml.data()), xmlLength, body.data() + 5, &zLength) != 0) {
    Log("TMC request not sent: compression failed");
    return 0;
  }
  body[0] = 0x31;
  // Lowest byte first: a length of 1000 (0x3E8) is written as E8 03 00 00.
  for (int i = 0; i < 4; ++i) body[1 + i] = static_cast<unsigned char>(xmlLength >> (8 * i));
  body.resize(5 + zLength);

  // Set before the call, so that an outcome reported while the call is still running is not
  // overwritten afterwards. A refused call clears it again.
  m_outstanding.store(1);
  if (m_frame->NetRequestHTTP(routeId, url.c_str(), header.empty() ? nullptr : header.c_str(),
                              reinterpret_cast<const char*>(body.data()), int(body.size()), 0) == 0) {
    m_outstanding.store(0);
  }
  return 1;
}

// Returns true only if the times were written to the route. The avoid areas may have changed even
// when it returns false.
bool CTmc::ParseTmcResult(const unsigned char* data, int length, int routeId) {
  if (data == nullptr || length < 1) return false;
  ETATrafficUpdate::ETADecoder10 decoder;
  if (decoder.Decode(data, unsigned(length)) == 0) return false;
  const ETATrafficUpdate::ETAPath* path = decoder.GetPath(0);
  if (path == nullptr) return false;

  // The avoid areas are taken over whatever the plausibility of the times.
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Kind 1 updates the jam area and kind 3 the restriction area; other kinds leave both as they
    // were.
    if (path->kind == 1 && path->congestion.present) {
      if (!m_jamArea) m_jamArea = std::make_unique<tag_AvoidJamArea>();
      // The name is copied into a member first because the area just points at it, and the
      // decoder's data ends with this function.
      m_jamName = path->congestion.name;
      tag_AvoidJamArea& a = *m_jamArea;
      a.lon = path->congestion.lon;
      a.lat = path->congestion.lat;
      a.name = m_jamName.data();
      a.value = path->congestion.value1;
      a.nameLength = path->congestion.nameLength;
      a.valueByte = path->congestion.value2;
      a.reserved = 0;
    } else if (path->kind == 3 && path->restriction.present) {
      if (!m_restrictArea) m_restrictArea = std::make_unique<tag_AvoidRestrictionArea>();
      m_restrictName = path->restriction.name;
      tag_AvoidRestrictionArea& r = *m_restrictArea;
      r.lon = path->restriction.lon;
      r.lat = path->restriction.lat;
      r.name = m_restrictName.data();
      r.nameLength = path->restriction.nameLength;
      r.value = path->restriction.value1;
      r.valueByte = path->restriction.value2;
      r.flag = 0;
    }
  }

  const int count = path->linkCount;
  std::vector<uint32_t> times(std::size_t(count), 0);
  std::vector<uint8_t> statuses(std::size_t(count), 0);
  uint64_t sum = 0;
  for (int i = 0; i < count; ++i) {
    // A link the path cannot supply keeps time 0 and status 0, so later entries stay at their own
    // index.
    if (const ETATrafficUpdate::ETALink* link = path->GetLink(uint16_t(i))) {
      times[std::size_t(i)] = link->time;
      statuses[std::size_t(i)] = link->status;
    }
    sum += times[std::size_t(i)];
  }
  // Also guards the division that follows.
  if (count == 0 || sum == 0) return false;
  // The link times must agree with the stated total to within 20 percent of their sum. With a sum
  // of 1000, a total of 1150 gives 0.15 and passes, while 1250 gives 0.25 and is refused.
  const float ratio = std::fabs(float(sum) - float(path->eta)) / float(sum);
  if (!(ratio < 0.2f)) return false;

  // Looked up by the id the request was sent for, since the current route may have changed in the
  // meantime. If that route is gone, the reply is dropped.
  RouteRef ref(m_routes != nullptr ? m_routes->GetRouteByUID(routeId) : nullptr);
  if (ref.route == nullptr) return false;
  int segment = 0, link = 0, segmentRemain = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    segment = m_matchSegment;
    link = m_matchLink;
    segmentRemain = m_matchSegmentRemain;
  }
  // The entries are applied from the link matched when the request was built, not from where the
  // car is now.
  ref.route->SetLinkStatus(segment, link, times.data(), statuses.data(), count);
  ref.route->UpdataETAInfo(path->eta, unsigned(segment), unsigned(segmentRemain), path->kind);
  return true;
}

// Describes the stretch from start over length as runs of equal status. A negative start means 0,
// and a negative or too large length runs to the end of the route. The array stays owned by this
// object and is rewritten by later calls, so the caller must not free it. With a null result,
// count is 0.
TMCBarItem* CTmc::CreateTMCBar(int start, int length, int& count) {
  count = 0;
  if (m_routes == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(m_barMutex);
  RouteRef ref(CurrentRoute());
  raz::IRoute* route = ref.route;
  if (route == nullptr || IsOffline(route)) return nullptr;
  const int64_t whole = route->GetWholeRouteDistance();
  int64_t from = start < 0 ? 0 : start;
  if (from >= whole) return nullptr;
  m_barResult.clear();
  int64_t span = length;
  if (span < 0 || from + span > whole) span = whole - from;
  const int64_t end = from + span;

  const unsigned segments = route->GetSegmentNum();
  unsigned first = 0;
  int64_t distance = 0;
  if (from > 0) {
    for (; first < segments; ++first) {
      raz::CRouteSegment* seg = route->GetSegment(first);
      const int64_t segLength = seg != nullptr ? seg->length : 0;
      // Skips the segments that end at or before the start. With lengths 100, 120 and 200 and a
      // start of 250, it stops at the third with distance 220.
      if (distance + segLength > from) break;
      distance += segLength;
    }
  }

  m_barWork.clear();
  uint32_t previous = 0;
  bool done = false;
  for (unsigned s = first; s < segments && !done; ++s) {
    raz::CRouteSegment* seg = route->GetSegment(s);
    if (seg == nullptr) continue;
    for (unsigned l = 0; l < seg->linkCount; ++l) {
      const int64_t linkLength = route->GetLinkLength(s, l);
      unsigned speed = 0, status = 0, time = 0, len = 0;
      route->GetLinkStatus(int(s), int(l), speed, status, time, len);
      const int64_t linkEnd = distance + linkLength;
      if (linkEnd <= from) {
        previous = status;
        distance = linkEnd;
        continue;
      }
      if (distance >= end) {
        done = true;
        break;
      }
      // Neighbouring links with the same status grow one item, also across a segment border.
      if (!m_barWork.empty() && status == previous) {
        m_barWork.back().length += uint32_t(linkLength);
      } else {
        // The first item begins at the requested start, not at the beginning of its link.
        const int64_t first_length = m_barWork.empty() ? linkEnd - from : linkLength;
        m_barWork.push_back(TMCBarItem{status, uint32_t(first_length)});
      }
      previous = status;
      distance = linkEnd;
      if (distance >= end) {
        done = true;
        break;
      }
    }
  }
  if (m_barWork.empty()) return nullptr;
  // Cuts off what the last link adds beyond the end. With links of 100 and statuses 1, 1, 2, a
  // stretch from 50 to 230 first collects 150 and 100; the walk ends at 300, so 70 comes off and
  // the items are 150 and 30, together 180.
  if (distance > end) m_barWork.back().length -= uint32_t(distance - end);
  m_barResult = m_barWork;
  count = int(m_barResult.size());
  return m_barResult.data();
}

// --- the factory ---

namespace {
ITMC* g_tmc = nullptr;
}

// Creates the shared object on first use. It stays idle until Init starts its thread.
ITMC* CTMCFactory::GetInstance() {
  if (g_tmc == nullptr) g_tmc = new CTmc();
  return g_tmc;
}

// Waits for the worker thread to end, as the destructor joins it. A later GetInstance builds a new
// object that needs its own Init and settings.
void CTMCFactory::Release() {
  delete g_tmc;
  g_tmc = nullptr;
}
