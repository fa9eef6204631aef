/*
 * Collects GPS samples during navigation and turns an off-route event into one uploaded JSON
 * document. SetData fills the ring; NewOffRoute formats the samples up to the event and the route
 * around it, then a report is pending. Later SetData calls count samples until the car is far
 * enough away, when CompleteLocked adds them, builds the document and uploads it. Methods ending
 * in Locked expect the caller to hold m_mutex.
 */
#include "raz/report/off_route_report.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "raz/baselib/checksum.hpp"
#include "raz/baselib/clock.hpp"
#include "raz/baselib/tool_kit.hpp"
#include "raz/baselib/zlib_wrappers.hpp"
#include "raz/core/facade/engine_log.hpp"
#include "raz/core/route/i_route.hpp"
#include "raz/core/route/link_attribute.hpp"
#include "raz/core/route/route_segment.hpp"
#include "raz/position/ivp.hpp"
#include "raz/report/json_text.hpp"

namespace raz {
namespace {

constexpr double kFarMetres = 300;
constexpr int kMinSamplesAfter = 15;
constexpr int kMinWindowIndex = 14;
constexpr std::size_t kNaviIdMax = 35;  // of a 36-byte field, with its terminator

double Distance(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2) {
  return RAZ_BaseLib::ToolKit::GetMapDistance(x1, y1, x2, y2);
}

int Round(double v) { return int(v + 0.5); }

}  // namespace

bool COffRtRptDataCache::AddData(const tag_OffRtRptData& sample) {
  if (sample.speed == 0 && Distance(sample.lon, sample.lat, m_last.lon, m_last.lat) < 1.0) return false;
  // m_count grows past the capacity and its remainder picks the slot: after 103 samples the next
  // goes to slot 3, over the oldest one.
  m_ring[std::size_t(m_count % kCapacity)] = sample;
  ++m_count;
  m_last = sample;
  return true;
}

const tag_OffRtRptData& COffRtRptDataCache::GetLastDataByIdx(int n) const {
  // After 103 samples n = 0 reads slot 2, the one written last. An n at or above GetDataCount
  // would reach a newer sample's slot or wrap below zero.
  return m_ring[std::size_t((m_count - 1 - uint64_t(n)) % kCapacity)];
}

void COffRtRptDataCache::Clean() {
  m_count = 0;
  m_last = tag_OffRtRptData{};
}

COffRouteReport::COffRouteReport(const char* deviceId, IFrameForVP* frame)
    : m_frame(frame), m_deviceId(deviceId != nullptr ? deviceId : "") {}

void COffRouteReport::SetServiceAddress(const char* address) {
  if (address == nullptr) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_address = address;
  m_addressSet = true;
}

// While navigating only the pointer changes, so the report keeps the id, strategy and index of the
// route set before navigation began. The route is not owned and has to stay valid until another or
// null is set.
void COffRouteReport::SetNaviRoute(IRoute* route) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_route = route;
  if (m_navigating || route == nullptr) return;
  const char* id = route->GetNaviID();
  m_naviId = id != nullptr ? std::string(id).substr(0, kNaviIdMax) : std::string();
  m_strategy = route->GetRouteStrategy() & 0xFF;
  m_routeIndex = route->GetRouteIdxInTeam();
}

void COffRouteReport::StartGpsNavi() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_sinceEvent = 0;
  m_ring.Clean();
  m_navigating = true;
}

void COffRouteReport::StopNavi() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pending = false;
  m_navigating = false;
  m_gps.clear();
  m_routePart.clear();
}

bool COffRouteReport::Pending() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_pending;
}

std::string COffRouteReport::LastDocument() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_document;
}

// Reads only m_frame, which is set once in the constructor, so it can be called with or without
// m_mutex held.
void COffRouteReport::Log(const std::string& text) {
  if (m_frame != nullptr) m_frame->AppendLogInfo(text.c_str(), int(text.size()), 1, 2, 1, 2);
}

// Offsets are unsigned differences read as signed, so a position below the base comes out
// negative. Longitude 10 under the base, latitude 5 over it, speed 3600, course 90 and 12 s after
// m_ts give [-10,5,36.0,90,12].
std::string COffRouteReport::Entry(const tag_OffRtRptData& s) const {
  char text[96];
  std::snprintf(text, sizeof text, "[%d,%d,%.1f,%hd,%d]", int(s.lon - m_baseLon), int(s.lat - m_baseLat),
                double(int16_t(s.speed)) / 100.0, int16_t(s.course), int(s.time - m_ts));
  return text;
}

void COffRouteReport::NewOffRoute(const VPLocation& lastOnRoute) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_navigating || m_route == nullptr || m_ring.GetDataCount() == 0) return;
  // One report at a time: an event during a pending one only raises the count that is sent as
  // offc.
  if (m_pending) {
    ++m_furtherEvents;
    return;
  }
  VPLocation location = lastOnRoute;
  // The indices belong to another route and would point at the wrong segment here, so the current
  // route's start is used.
  if (location.routeUID != m_route->GetUniqueID()) {
    CRouteSegment* first = m_route->GetSegment(0);
    if (first != nullptr && first->pointCount > 0 && first->shapePoints != nullptr) {
      location.pos = first->shapePoints[0];
    }
    location.segIndex = 0;
    location.pointIndex = 0;
  }
  m_furtherEvents = 0;
  m_sinceEvent = 0;
  BuildEventLocked(location);
}

// Leaves m_pending false when the route data cannot be used, so that event is dropped and the next
// one starts afresh. m_pending is set last, when both the gps and route parts are ready.
void COffRouteReport::BuildEventLocked(VPLocation location) {
  // The window: from the newest sample back to the first one at index 14 or
  // more that lies over 300 m from the newest, or all samples.
  const int count = m_ring.GetDataCount();
  const tag_OffRtRptData& newest = m_ring.GetLastDataByIdx(0);
  int end = count - 1;
  // Starting at index 14 keeps at least 15 samples when the ring has them. If index 20 is the
  // first one far enough away, the window is 21 samples, 20 down to 0.
  for (int i = kMinWindowIndex; i < count; ++i) {
    const tag_OffRtRptData& s = m_ring.GetLastDataByIdx(i);
    if (Distance(s.lon, s.lat, newest.lon, newest.lat) > kFarMetres) {
      end = i;
      break;
    }
  }
  const tag_OffRtRptData& oldest = m_ring.GetLastDataByIdx(end);
  m_ts = oldest.time;
  m_baseLon = newest.lon;
  m_baseLat = newest.lat;
  m_offts = int(newest.time - m_ts);
  m_tw = -1;
  m_fts = -1;
  m_foffts = -1;
  for (int i = end; i >= 0; --i) {
    const tag_OffRtRptData& s = m_ring.GetLastDataByIdx(i);
    if (s.matched == 1 && m_fts < 0) {
      m_tw = int16_t(s.threshold);
      m_fts = int(s.time - m_ts);
    }
    if (s.onRoute == 0 && m_foffts < 0) m_foffts = int(s.time - m_ts);
  }
  // The array is left open here; CompleteLocked appends the samples after the event and closes it.
  m_gps = "\"gps\":[";
  for (int i = end; i >= 0; --i) {
    if (i != end) m_gps += ',';
    m_gps += Entry(m_ring.GetLastDataByIdx(i));
  }

  // The route around the event: the distance to the car plus 320 m behind
  // and ahead of the last on-route location, in whole segments.
  const unsigned segments = m_route->GetSegmentNum();
  CRouteSegment* here = location.segIndex >= 0 ? m_route->GetSegment(unsigned(location.segIndex)) : nullptr;
  if (here == nullptr || here->linkCount == 0 || here->links == nullptr) {
    m_gps.clear();
    return;
  }
  const double lim = Round(Distance(newest.lon, newest.lat, location.pos.x, location.pos.y) + 320);
  unsigned totalRemain = 0, segmentRemain = 0;
  m_route->GetRemainLength(unsigned(location.segIndex), unsigned(location.pointIndex < 0 ? 0 : location.pointIndex),
                           location.pos, totalRemain, segmentRemain);
  // The part of the segment already driven: a length of 500 with 200 remaining gives 300 behind
  // and 200 ahead. With a limit of 400 both sides take in further segments if the route has them.
  double behind = double(here->length) - double(segmentRemain);
  unsigned first = unsigned(location.segIndex);
  while (behind <= lim && first > 0) {
    --first;
    CRouteSegment* seg = m_route->GetSegment(first);
    behind += seg != nullptr ? seg->length : 0;
  }
  double ahead = segmentRemain;
  unsigned last = unsigned(location.segIndex);
  while (ahead <= lim && last + 1 < segments) {
    ++last;
    CRouteSegment* seg = m_route->GetSegment(last);
    ahead += seg != nullptr ? seg->length : 0;
  }
  // Bit 0 says the route start came before the limit, bit 1 the route end: 250 behind and 600
  // ahead with a limit of 400 give 1.
  m_fg = (behind < lim ? 1 : 0) + (ahead < lim ? 2 : 0);

  auto entry = [&](const tag_GeoPoint& p, uint64_t attribute, double heading) {
    char text[96];
    std::snprintf(text, sizeof text, "[%d,%d,%d,%d,%d]", int(p.x - m_baseLon), int(p.y - m_baseLat),
                  int(link_attr::RoadClassOf(attribute)), int(link_attr::FormWay(attribute)), Round(heading));
    return std::string(text);
  };
  std::string part = "\"route\":[";
  for (unsigned s = first; s <= last; ++s) {
    CRouteSegment* seg = m_route->GetSegment(s);
    // One unusable segment drops the whole event, and the gps text built above is cleared with it.
    if (seg == nullptr || seg->linkCount == 0 || seg->shapePoints == nullptr || seg->linkFirstPoints == nullptr ||
        seg->pointCount < 2) {
      m_gps.clear();
      m_routePart.clear();
      return;
    }
    const uint32_t lastLink = seg->linkCount - 1u;
    const uint32_t lastLinkFirst = seg->linkFirstPoints[lastLink];
    const uint32_t lastPoints = seg->LinkEndPoint(lastLink) + 1u - lastLinkFirst;
    if (lastLinkFirst >= seg->pointCount || lastPoints < 2) {
      m_gps.clear();
      m_routePart.clear();
      return;
    }
    const tag_GeoPoint& a = seg->shapePoints[seg->pointCount - 2];
    const tag_GeoPoint& b = seg->shapePoints[seg->pointCount - 1];
    const uint64_t lastAttribute = seg->LinkAttribute(lastLink);
    const double lastHeading = RAZ_BaseLib::ToolKit::CalcAngle_Deg(a, b);
    if (s == first) {
      part += entry(seg->shapePoints[0], seg->LinkAttribute(0),
                    RAZ_BaseLib::ToolKit::CalcAngle_Deg(seg->shapePoints[0], seg->shapePoints[1]));
    }
    // Each segment gives one point inside its last link. With only two points in that link, the
    // one before the end is the link's own start, so the middle is taken: x of 1000 and 1010 gives
    // 1005. The 64-bit difference may be negative without wrapping.
    tag_GeoPoint inner = a;
    if (lastPoints == 2) {
      inner.x = uint32_t(int64_t(a.x) + (int64_t(b.x) - int64_t(a.x)) / 2);
      inner.y = uint32_t(int64_t(a.y) + (int64_t(b.y) - int64_t(a.y)) / 2);
    }
    part += "," + entry(inner, lastAttribute, lastHeading);
    // Only the last segment adds its end point, so three segments give five entries: the start,
    // three inner points and the end.
    if (s == last) part += "," + entry(b, lastAttribute, lastHeading);
  }
  part += "]";
  m_routePart = part;
  m_pending = true;
}

void COffRouteReport::SetData(const tag_OffRtRptData& sample) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_navigating) return;
  // Still samples that AddData drops do not count, so a standing car does not bring the report to
  // an end.
  if (!m_ring.AddData(sample)) return;
  if (!m_pending) return;
  ++m_sinceEvent;
  const bool far = Distance(sample.lon, sample.lat, m_baseLon, m_baseLat) > kFarMetres;
  // Completes after 15 samples once the car is over 300 m from the event position, or after 100
  // wherever it is: one more would overwrite the first sample after the event before it was
  // written out.
  if ((far && m_sinceEvent >= kMinSamplesAfter) || m_sinceEvent >= COffRtRptDataCache::kCapacity) CompleteLocked();
}

void COffRouteReport::CompleteLocked() {
  for (int i = m_sinceEvent - 1; i >= 0; --i) {
    // The opening text is 7 characters long, so more than 10 means an entry is already there and a
    // comma is due.
    if (m_gps.size() > 10) m_gps += ',';
    m_gps += Entry(m_ring.GetLastDataByIdx(i));
  }
  m_gps += "],";
  m_offc = m_furtherEvents;

  std::string doc = "{\"ver\":";
  report::AppendJsonString(doc, kVersion);
  doc += ",\"uid\":";
  report::AppendJsonString(doc, m_deviceId.c_str());
  doc += ",\"nid\":";
  report::AppendJsonString(doc, m_naviId.c_str());
  const char* cifa = m_frame != nullptr ? m_frame->GetCifa() : nullptr;
  if (cifa != nullptr && cifa[0] != '\0') {
    doc += ",\"cifa\":";
    report::AppendJsonString(doc, cifa);
  }
  char numbers[320];
  std::snprintf(numbers, sizeof numbers,
                ",\"rtp\":%d,\"ridx\":%d,\"ts\":%lu,\"offc\":%d,\"fts\":%d,\"tw\":%d,\"offts\":%d,\"foffts\":%d,"
                "\"fg\":%d,\"base\":[%lu,%lu],",
                m_strategy, m_routeIndex, static_cast<unsigned long>(m_ts), m_offc, m_fts, m_tw, m_offts, m_foffts,
                m_fg, static_cast<unsigned long>(m_baseLon), static_cast<unsigned long>(m_baseLat));
  doc += numbers;
  // The numbers and the gps part each end with a comma and the route part does not, so the order
  // matters.
  doc += m_gps;
  doc += m_routePart;
  doc += "}";
  m_document = doc;
  m_gps.clear();
  m_routePart.clear();
  m_pending = false;
  m_sinceEvent = 0;

  UploadLocked();
}

// CompleteLocked uploads with the mutex already held, and a std::mutex cannot be locked twice by
// one thread, hence the separate UploadLocked.
int COffRouteReport::UploadData() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return UploadLocked();
}

int COffRouteReport::UploadLocked() {
  if (m_document.empty()) return 0;
  // Logged without the device id it carries.
  Log(raz::report::MaskJsonStrings(m_document, {"uid"}));
  // The deflated stream may not be longer than the document.
  std::vector<unsigned char> deflated(m_document.size());
  unsigned long length = deflated.size();
  if (zcompress(reinterpret_cast<const unsigned char*>(m_document.data()), m_document.size(), deflated.data(),
                &length) != 0 ||
      length < 2) {
    Log("OffRoute report not sent: compression failed");
    return 3;
  }
  deflated.resize(length);
  const uint32_t now =
      uint32_t(std::chrono::system_clock::to_time_t(RAZ_BaseLib::GetClock().WallNow()) & 0xFFFFFFFFu);
  m_upload = Envelope(deflated, m_document.size(), now);
  std::string address = m_address;
  // An address from SetServiceAddress wins, then a non-empty one from the frame, then the default.
  if (!m_addressSet && m_frame != nullptr) {
    const std::string fromFrame = m_frame->GetRouteStatusAddress();
    if (!fromFrame.empty()) address = fromFrame;
  }
  const std::string url = address + kReportPath;
  // The reply and outcome handlers take no lock, so a host answering inside
  // the call is fine.
  if (m_frame != nullptr) {
    m_frame->NetRequestHTTP(kRequestId, url.c_str(), nullptr, reinterpret_cast<const char*>(m_upload.data()),
                            int(m_upload.size()), 0);
  }
  return 0;
}

std::vector<unsigned char> COffRouteReport::Envelope(const std::vector<unsigned char>& deflated,
                                                     std::size_t documentLength, uint32_t time) {
  const std::size_t c = deflated.size();
  // A document of 1000 bytes deflated to 400 gives 31400, low byte 168. With time 100 the padding
  // is 1 + 1500 mod 12 = 1, and the body 405 bytes.
  const uint8_t check = uint8_t(documentLength * 31u + c);
  const uint8_t padding = uint8_t(1 + (uint64_t(time) + documentLength + c) % 12);
  std::vector<unsigned char> body(4 + padding + c);
  body[2] = check;
  body[3] = padding;
  uint32_t state = time ^ (uint32_t(check) << 16) ^ 0x9E3779B9u;
  for (uint8_t i = 0; i < padding; ++i) {
    state = state * 1103515245u + 12345u;
    body[4 + i] = uint8_t(state >> 16);
  }
  std::memcpy(body.data() + 4 + padding, deflated.data(), c);
  // The stream must hold at least one byte here; UploadLocked passes two or more.
  body[4 + padding] ^= check;
  if (c > 1) body[5 + padding] ^= check;
  // Taken last, since it covers the padding and the altered stream bytes; stored low byte first.
  const uint16_t crc = RAZ_BaseLib::CRC16(body.data() + 2, int(body.size() - 2));
  body[0] = uint8_t(crc);
  body[1] = uint8_t(crc >> 8);
  return body;
}

void COffRouteReport::OnSetNetRequestState(int state) {
  if (state == 1) return;
  char text[32];
  std::snprintf(text, sizeof text, "NetState:%d", state);
  Log(text);
}

void COffRouteReport::OnReceiveNetData(const unsigned char* data, int length) {
  if (data == nullptr || length <= 0) return;
  Log(raz::EngineLog::ReplyText(data, std::size_t(length)));
}

}  // namespace raz
