/*
 * Builds the XML route request from the settings and points, hands it to the frame for sending,
 * and passes replies to the path decoder. Init has to come first, as it supplies the frame, the
 * route store and the decoder. A request leaves marks behind (fresh plan, reroute clock, reply
 * seen) that the reply and state callbacks read and change. Reroutes add hints about the car's
 * place and the road ahead, taken from the route being navigated. Outcomes go back through the
 * frame, while pushed replies return theirs directly.
 */
#include "raz/core/planning/rp.hpp"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "raz/baselib/tool_kit.hpp"
#include "raz/core/planning/route_request_state.hpp"
#include "raz/core/planning/xml_text.hpp"
#include "raz/core/route/geo_types.hpp"
#include "raz/core/route/link_attribute.hpp"

using raz::planning::AppendXmlEscaped;
using raz::planning::IsPlainText;

namespace {

// Indexed by the host's calculation type: 3 gives 5 and 5 gives 11. Types outside 0 to 13 get 4 in
// buildAndSend.
constexpr int kRouteTypeOfCalcType[14] = {0, 1, 2, 5, 4, 11, 4, 4, 4, 9, 4, 4, 12, 13};
constexpr uint32_t kFixedFlagBits = 0x210B8;
// The engine tick wraps below 2^31 ms, at a whole number of seconds.
constexpr uint32_t kTickWrapMs = 2147481u * 1000u;
// Closing tags that the optional reroute hints must leave room for.
constexpr char kRoutePointsClose[] = "</routepoints>";
constexpr char kRouteClose[] = "</route>";
constexpr size_t kRouteCloseSize = sizeof kRouteClose - 1;
constexpr size_t kHintsCloseSize = sizeof kRoutePointsClose - 1 + kRouteCloseSize;

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return {};
  if (size_t(n) < sizeof buf) return std::string(buf, size_t(n));
  // The first pass only measured the text. The extra character is for the terminator that
  // vsnprintf writes, and the resize below takes it off again.
  std::string big(size_t(n) + 1, '\0');
  // The first vsnprintf used up the argument list, so it has to be started again for the second
  // pass.
  va_start(ap, fmt);
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  va_end(ap);
  big.resize(size_t(n));
  return big;
}

// Coordinates travel as single precision, printed with six decimals;
// longitudes as the service reads them, west negative.
double Wire(double degrees) { return double(float(degrees)); }
double WireUnits(uint32_t units) { return double(float(raz::ToDegrees(units))); }
double WireLon(double degrees) { return Wire(HostLongitude(degrees)); }
double WireLonUnits(uint32_t units) { return WireLon(raz::ToDegrees(units)); }

// Points that fail this are skipped or refuse the request. The finite test matters for infinity,
// which would pass the comparisons with zero.
bool Positive(const tag_PointOfInterest& p) {
  return std::isfinite(p.lon) && std::isfinite(p.lat) && p.lon > 0 && p.lat > 0;
}

uint32_t ToUnits(double degrees) { return uint32_t(degrees * raz::kEngineUnitsPerDegree + 0.5); }

// ok is cleared on failure and otherwise left as it was, so one flag can serve several texts.
std::string Escaped(const char* text, bool& ok) {
  std::string out;
  if (!AppendXmlEscaped(out, text)) ok = false;
  return out;
}

int RoundHalfUp(double v) { return int(v + 0.5); }

}  // namespace

CRP::CRP() {
  m_xml.reserve(kDocumentSize);
  m_avoidBlock.reserve(kAvoidBlockSize);
}

CRP::~CRP() {
  if (m_decoder != nullptr) CPathDecoderFactory::Release();
}

// A refused text leaves the field's earlier value in place. size counts the terminator, so a size
// of 8 takes at most 7 characters.
void CRP::setText(std::string& field, const char* text, size_t size) {
  if (text == nullptr || std::strlen(text) >= size || !IsPlainText(text)) return;
  field = text;
}

// Missing frame or routes change nothing. A refused user code or device id does not make the call
// fail; the result depends only on getting the decoder.
int CRP::Init(IFrameForRP* frame, raz::IRouteManager* routes, const char* userCode, const char* deviceId) {
  if (frame == nullptr || routes == nullptr) return 0;
  m_frame = frame;
  m_routes = routes;
  SetUserCode(userCode);
  SetDeviceID(deviceId);
  m_decoder = CPathDecoderFactory::GetInstance();
  return m_decoder != nullptr ? 1 : 0;
}

// The user id and key go into a header line "userid:%s\r\nuserpwd:%s": a line
// break in either would add header lines, so such values are refused.
void CRP::SetUserID(const char* text) { setText(m_userId, text); }
void CRP::SetUserKey(const char* text) { setText(m_userKey, text); }
void CRP::SetURLAddress(const char* text) { setText(m_address, text, kAddressSize); }

// Starts the reroute clock as if a request had just gone out, so the next reroute reports the
// seconds since now instead of the first-reroute value.
void CRP::NotifyUseSilenceRoute() {
  m_lastTick = RAZ_BaseLib::ToolKit::OS_GetTickCount();
  m_firstReroute = false;
}

// Adds the whole fragment or nothing, so a tag is never cut in the middle. reserve holds back room
// for closing tags that are still to come.
bool CRP::append(const std::string& fragment, size_t reserve) {
  if (m_xml.size() + fragment.size() + reserve >= kDocumentSize) return false;
  m_xml += fragment;
  return true;
}

// points holds two entries per link, its start and its end. Null removes the block, and links
// after the first one that does not fit are left out.
void CRP::SetAvoidLinkerPointsToXml(const tag_GeoPoint* points, int linkCount) {
  m_avoidBlock.clear();
  if (points == nullptr) return;
  std::string links;
  for (int i = 0; i < linkCount; ++i) {
    const tag_GeoPoint& a = points[2 * i];
    const tag_GeoPoint& b = points[2 * i + 1];
    std::string one = Format("<linkPoint><x1>%f</x1><y1>%f</y1><x2>%f</x2><y2>%f</y2></linkPoint>", WireLonUnits(a.x),
                             WireUnits(a.y), WireLonUnits(b.x), WireUnits(b.y));
    // 33 is the length of the opening and closing tags put around the links, 16 + 17.
    if (33 + links.size() + one.size() >= kAvoidBlockSize) break;
    links += one;
  }
  m_avoidBlock = "<startAvoidLink>" + links + "</startAvoidLink>";
}

int CRP::HttpRequestRouteWithPOI(tag_RouteSetting& setting, tag_PointOfInterest* starts, int startCount,
                                 tag_PointOfInterest* ends, int endCount, tag_PointOfInterest* vias, int viaCount) {
  if (starts == nullptr || ends == nullptr || m_frame == nullptr || m_routes == nullptr) return 0;
  if (startCount < 0) startCount = 0;
  if (endCount < 0) endCount = 0;
  if (vias == nullptr || viaCount < 0) viaCount = 0;
  return buildAndSend(setting, starts, startCount, ends, endCount, vias, viaCount);
}

// Returns 0 without sending when a required part is missing or does not fit; otherwise the frame's
// own result. The clock and the fresh mark are already changed by then, even for a refused
// request.
int CRP::buildAndSend(const tag_RouteSetting& s, tag_PointOfInterest* starts, int startCount,
                      tag_PointOfInterest* ends, int endCount, tag_PointOfInterest* vias, int viaCount) {
  m_xml.clear();
  // A fresh plan sends no navigation id and may list several end points. It also makes the next
  // reroute count as the first.
  if (s.reroute || s.silence || s.avoidLinks) {
    m_fresh = false;
  } else {
    m_fresh = true;
    m_firstReroute = true;
  }
  m_routeType = (s.calcType >= 0 && s.calcType <= 13) ? kRouteTypeOfCalcType[s.calcType] : 4;
  m_flag = (uint32_t(s.routeFlag) | kFixedFlagBits) & ~(s.clearFlag10 ? 0x10u : 0u);

  const uint32_t now = RAZ_BaseLib::ToolKit::OS_GetTickCount();
  uint32_t timeValue = 0;
  if (s.reroute) {
    if (m_firstReroute) {
      // The first reroute after a plan has no earlier reroute to count from and sends this fixed
      // value instead of seconds.
      m_firstReroute = false;
      timeValue = 0x80000000u;
    } else {
      // Whole seconds since the last request, across the tick's wrap.
      uint32_t elapsed = now >= m_lastTick ? now - m_lastTick : now + (kTickWrapMs - m_lastTick);
      // Across a wrap, a last tick of 2147480000 and a present one of 2000 give 2000 + 1000 ms, so
      // 3 seconds. Below one second the value is 0 and no Time attribute is written.
      timeValue = elapsed / 1000;
    }
  }
  m_lastTick = now;
  // The base value is 20; with the ETA restriction it becomes 52.
  const int contentOptions = 0x14 | (s.etaRestriction ? 0x20 : 0) | (s.extendedContent ? 0x10000 : 0);

  // Every inserted text is escaped; a text with control characters refuses
  // the request. A required fragment that does not fit refuses it too, so a
  // request never goes out with points or closing tags missing.
  bool ok = true;
  std::string head = Format(
      "<route SdkVer=\"%s\" ContentOptions=\"%d\" Type=\"%d\" Flag=\"%u\" Uuid=\"%s\" Vers=\"%s\" Source=\"%s\" "
      "Invoker=\"navi\" Reroute=\"%d\" Silence=\"%d\"",
      kSdkVersion, contentOptions, m_routeType, m_flag, Escaped(m_deviceId.c_str(), ok).c_str(), kVersion,
      Escaped(m_userCode.c_str(), ok).c_str(), s.reroute ? 1 : 0, s.silence ? 1 : 0);
  ok = ok && append(head);
  if (!m_plate.empty()) ok = ok && append(Format(" Plate=\"%s\"", Escaped(m_plate.c_str(), ok).c_str()));
  if (!m_fresh) {
    char id[64] = {};
    m_routes->GetNaviID(id, sizeof id);
    // Keeps the id terminated even if the store filled the whole buffer.
    id[sizeof id - 1] = 0;
    if (id[0] != 0 && std::strcmp(id, "OfflineNavi") != 0) {
      ok = ok && append(Format(" NaviID=\"%s\"", Escaped(id, ok).c_str()));
    }
  }
  if (timeValue != 0) ok = ok && append(Format(" Time=\"%u\"", timeValue));
  ok = ok && append(">");

  if (s.startType == 2 && startCount > 0) {
    int poiFlag = 0;
    // The flag is set when any start has it, although the id and type code come from the first
    // start alone.
    for (int i = 0; i < startCount; ++i) poiFlag |= starts[i].poiFlag != 0;
    std::string poi = Escaped(starts[0].poiId ? starts[0].poiId : "", ok);
    if (starts[0].typeCode != nullptr && starts[0].hasTypeCode > 0) {
      ok = ok && append(Format("<location Type=\"%d\" POIID=\"%s\" PoiFlag=\"%d\" Mode=\"1\" Typecode=\"%s\"/>",
                               s.locationType, poi.c_str(), poiFlag, Escaped(starts[0].typeCode, ok).c_str()));
    } else {
      ok = ok && append(Format("<location Type=\"%d\" POIID=\"%s\" PoiFlag=\"%d\" Mode=\"1\"/>", s.locationType,
                               poi.c_str(), poiFlag));
    }
  } else {
    ok = ok && append(Format("<location Type=\"%d\"/>", s.locationType));
  }

  if (endCount > 0 && ends[0].hasPoiId && ends[0].poiId != nullptr) {
    const tag_PointOfInterest& first = ends[0];
    // The ends are meant as one destination. An end whose POI id and type code both differ from
    // the first one's refuses the request; a different id alone does not.
    for (int i = 1; i < endCount; ++i) {
      const tag_PointOfInterest& e = ends[i];
      if (e.hasPoiId && e.poiId != nullptr && std::strcmp(e.poiId, first.poiId) != 0 && e.typeCode != nullptr &&
          first.typeCode != nullptr && std::strcmp(e.typeCode, first.typeCode) != 0) {
        return 0;
      }
    }
    int poiFlag = 0;
    for (int i = 0; i < endCount; ++i) poiFlag |= ends[i].poiFlag != 0;
    std::string poi = Escaped(first.poiId, ok);
    if (first.typeCode != nullptr && first.hasTypeCode > 0) {
      ok = ok && append(Format("<destination POIID=\"%s\" PoiFlag=\"%d\" Typecode=\"%s\"/>", poi.c_str(), poiFlag,
                               Escaped(first.typeCode, ok).c_str()));
    } else {
      ok = ok && append(Format("<destination POIID=\"%s\" PoiFlag=\"%d\"/>", poi.c_str(), poiFlag));
    }
  }

  // The angle is sent only when the car's position is the start. The setting's defaults, -1 and 0,
  // leave it out.
  if (s.startType == 0 && s.startAngle >= 0 && s.angleCredibility > 0) {
    ok = ok && append(Format("<StartAngle><Angle>%f</Angle><Credibility>%f</Credibility></StartAngle>",
                             double(s.startAngle), double(s.angleCredibility)));
  }
  if (s.avoidLinks && !m_avoidBlock.empty()) ok = ok && append(m_avoidBlock);

  int written = 0;
  for (int i = 0; i < startCount && ok; ++i) {
    // Unusable starts are skipped, but at least one must remain or the request is refused below.
    // Unusable via points are dropped without refusing.
    if (!Positive(starts[i])) continue;
    ok = append(Format("<startpoint Type=\"%d\"><x>%f</x><y>%f</y></startpoint>", s.startType, WireLon(starts[i].lon),
                       Wire(starts[i].lat)));
    ++written;
  }
  if (!ok || written == 0) return 0;

  for (int i = 0; i < viaCount && ok; ++i) {
    if (!Positive(vias[i])) continue;
    if (vias[i].hasPoiId) {
      std::string poi = Escaped(vias[i].poiId ? vias[i].poiId : "", ok);
      ok = ok && append(Format("<viapoint Type=\"0\"><x>%f</x><y>%f</y><POIID>%s</POIID></viapoint>",
                               WireLon(vias[i].lon), Wire(vias[i].lat), poi.c_str()));
    } else {
      ok = append(Format("<viapoint Type=\"0\"><x>%f</x><y>%f</y></viapoint>", WireLon(vias[i].lon), Wire(vias[i].lat)));
    }
  }
  if (!ok || !writeEndPoints(ends, endCount)) return 0;

  if (s.reroute) {
    raz::IRoute* route = m_routes->GetNaviRoute();
    if (route != nullptr) {
      // Must run before the two writers, which both work from the place it stores in m_place.
      refreshMatchedPlace(route);
      writeRoutePoints(route);
      writeLinkPoint(route);
      route->DecreaseRefNum();
    }
  }
  // The hints hold back room for this tag, so they cannot be what crowds it out.
  if (!append(kRouteClose)) return 0;

  std::string address = m_address.empty() ? std::string(kDefaultServiceHost) + kServicePath : m_address;
  std::string header;
  // The header is sent only when both parts are set; one alone leaves it empty.
  if (!m_userId.empty() && !m_userKey.empty()) header = "userid:" + m_userId + "\r\nuserpwd:" + m_userKey;
  const int type = s.silence ? kRequestSilent : kRequestPlan;
  // Cleared before sending, because a reply may arrive before NetRequestHTTP returns.
  m_gotReply[type == kRequestSilent] = false;
  return m_frame->NetRequestHTTP(type, address.c_str(), header.c_str(), m_xml.c_str(), int(m_xml.size()), 0);
}

// The first end must be usable in either case. A fresh plan lists each usable end; other requests
// send only the first, possibly with the store's displayed end in front of it.
bool CRP::writeEndPoints(tag_PointOfInterest* ends, int endCount) {
  if (endCount == 0 || !Positive(ends[0])) return false;
  const char* kEnd = "<endpoint Type=\"%d\"><x>%f</x><y>%f</y></endpoint>";
  int written = 0;
  if (m_fresh) {
    for (int i = 0; i < endCount; ++i) {
      if (!Positive(ends[i])) continue;
      if (!append(Format(kEnd, 2, WireLon(ends[i].lon), Wire(ends[i].lat)))) return false;
      ++written;
    }
    return written > 0;
  }
  unsigned int x = 0, y = 0;
  if (m_routes->GetEndPOIDisplayCoor(x, y) && x != 0 && y != 0) {
    tag_GeoPoint end{ToUnits(ends[0].lon), ToUnits(ends[0].lat)};
    double d = RAZ_BaseLib::ToolKit::GetMapDistance(tag_GeoPoint{x, y}, end);
    // The displayed end is added only when it is neither practically the same point as the
    // requested end nor far away from it. Both limits are exclusive.
    if (d > 5 && d < 5000) {
      if (!append(Format(kEnd, 2, WireLonUnits(x), WireUnits(y)))) return false;
    }
  }
  return append(Format(kEnd, 2, WireLon(ends[0].lon), Wire(ends[0].lat)));
}

// ---- Replies ---------------------------------------------------------------

// -1 when the reply decoded completely, else the decoder's error code (0
// when it has none).
int CRP::decodeReply(const unsigned char* data, int length) {
  // A result of 0 is reported as an incomplete request by ReceiveNetData.
  if (m_decoder == nullptr || m_routes == nullptr) return 0;
  // The lock spans the decoding and the removal, so others that take it do not meet routes of an
  // incomplete reply.
  m_routes->Lock();
  m_decoder->Reset();
  int result = m_decoder->Decode(data, length, m_routes);
  const int state = m_decoder->GetState();
  const int error = m_decoder->GetErrorCode();
  // Both tests are needed: a reply with only a preview decodes successfully but stops at state 1.
  const bool done = result != 0 && state == 3;
  // Routes of a reply that did not complete are never kept.
  if (!done) m_decoder->RemoveNewRoutes(m_routes);
  m_routes->Unlock();
  return done ? -1 : error;
}

void CRP::ReceiveNetData(int requestType, const unsigned char* data, int length) {
  // The end of a fresh plan is announced once, before decoding, and even when the reply is empty.
  if (m_fresh) {
    if (m_frame != nullptr) m_frame->NotifyNewPlanFinished();
    m_fresh = false;
  }
  if (data == nullptr || length <= 0 || m_frame == nullptr) return;  // no data: the final state reports it
  // Set before decoding, so a malformed reply also counts as received and the later "finished"
  // state does not report a network failure on top of its error.
  m_gotReply[requestType == kRequestSilent] = true;
  const int error = decodeReply(data, length);
  const int state = error == -1 ? raz::RouteRequest_Success : raz::RouteRequestStateOfError(error);
  m_frame->SetRouteRequestState(state, requestType);
}

void CRP::SetNetRequestState(int requestType, int state) {
  if (m_frame == nullptr) return;
  std::atomic<bool>& got = m_gotReply[requestType == kRequestSilent];
  if (state == 1) {
    // A request that finished without reply data would otherwise leave the
    // facade waiting for an outcome for ever.
    if (!got) m_frame->SetRouteRequestState(raz::RouteRequest_NetFailed, requestType);
  } else if (state == 4) {
    m_frame->SetRouteRequestState(raz::RouteRequest_Cancelled, requestType);
  } else {
    m_frame->SetRouteRequestState(raz::RouteRequest_NetFailed, requestType);
  }
  // Cleared for the next request of the same kind, whatever the outcome was.
  got = false;
}

// Takes a reply that arrived without a request. It returns 1 for success, 0 for an incomplete
// reply and otherwise an error number; the next reroute counts as a first one.
int CRP::PushRouteData(const unsigned char* data, int length) {
  m_firstReroute = true;
  if (m_frame != nullptr) m_frame->NotifyNewPlanFinished();
  const int error = decodeReply(data, length);
  if (error == -1) return 1;
  switch (error) {
    case 0: return 0;
    case 128: return 9;
    case 129: return 8;
    case 1: return 7;  // must differ from success
    default: return error;
  }
}

// ---- Reroute hints: the car's place and key points of the route ahead ------

void CRP::refreshMatchedPlace(raz::IRoute* route) {
  VPLocation loc;
  int remain = 0;
  m_frame->GetLastMatchLocation(loc, remain);
  m_place = MatchedPlace{};
  const unsigned segments = route->GetSegmentNum();
  raz::CRouteSegment* seg =
      (loc.segIndex >= 0 && unsigned(loc.segIndex) < segments) ? route->GetSegment(unsigned(loc.segIndex)) : nullptr;
  // The match is used only if it belongs to this route and names an existing segment. Otherwise
  // the place falls back to the start of the route, with the whole first segment still ahead.
  if (route->GetUniqueID() == loc.routeUID && seg != nullptr && loc.pointIndex >= 0) {
    m_place.segment = uint32_t(loc.segIndex);
    m_place.point = uint32_t(loc.pointIndex);
    m_place.pos = loc.pos;
    m_place.segmentRemain = remain > 0 ? uint32_t(remain) : 0;
    if (seg->linkCount != 0 && seg->linkFirstPoints != nullptr) {
      // The last link is assumed unless the loop finds an earlier one. With first points 0, 4 and
      // 9, point 5 lies on link 1 and point 12 on link 2.
      m_place.link = seg->linkCount - 1u;
      for (uint32_t j = 0; j + 1 < seg->linkCount; ++j) {
        if (seg->linkFirstPoints[j] <= m_place.point && seg->linkFirstPoints[j + 1] > m_place.point) {
          m_place.link = j;
          break;
        }
      }
    }
    return;
  }
  raz::CRouteSegment* first = segments != 0 ? route->GetSegment(0) : nullptr;
  if (first != nullptr) {
    if (first->shapePoints != nullptr && first->pointCount != 0) m_place.pos = first->shapePoints[0];
    m_place.segmentRemain = first->length;
  }
}

// The edge from edgeFrom to the next point gives the heading. With missing data, or an edge of no
// length and so no direction, the result is a default KeyPoint.
CRP::KeyPoint CRP::pointAt(const raz::CRouteSegment& seg, uint32_t link, tag_GeoPoint at, uint32_t edgeFrom) {
  KeyPoint k;
  if (link >= seg.linkCount || seg.attributeWords == nullptr || seg.shapePoints == nullptr ||
      edgeFrom + 1 >= seg.pointCount) {
    return k;
  }
  const tag_GeoPoint& a = seg.shapePoints[edgeFrom];
  const tag_GeoPoint& b = seg.shapePoints[edgeFrom + 1];
  if (a.x == b.x && a.y == b.y) return k;
  const uint64_t word = seg.LinkAttribute(link);
  k.pos = at;
  k.formWay = int(raz::link_attr::FormWay(word));
  k.roadClass = int(raz::link_attr::RoadClassOf(word));
  k.heading = RoundHalfUp(RAZ_BaseLib::ToolKit::CalcAngle_Deg(a, b));
  return k;
}

CRP::KeyPoint CRP::pointOnEdge(const raz::CRouteSegment& seg, uint32_t link, uint32_t from, double fraction) {
  if (seg.shapePoints == nullptr || from + 1 >= seg.pointCount) return {};
  const tag_GeoPoint& a = seg.shapePoints[from];
  const tag_GeoPoint& b = seg.shapePoints[from + 1];
  // The difference is taken in double because the coordinates are unsigned and would wrap when b
  // is smaller: from 1000 to 600, a fraction of 0.25 gives 900.
  tag_GeoPoint at{uint32_t(std::llround(a.x + (double(b.x) - a.x) * fraction)),
                  uint32_t(std::llround(a.y + (double(b.y) - a.y) * fraction))};
  return pointAt(seg, link, at, from);
}

// Picks a place shortly after the segment's start: the second shape point of its first link,
// heading along the next edge. A link with a single edge has no inner point, so a quarter of the
// way along is used.
CRP::KeyPoint CRP::headPoint(const raz::CRouteSegment& seg) {
  if (seg.linkCount == 0 || seg.linkFirstPoints == nullptr) return {};
  const uint32_t first = seg.linkFirstPoints[0];
  const uint32_t end = seg.LinkEndPoint(0);
  if (end >= first + 2 && first + 1 < seg.pointCount) {
    return pointAt(seg, 0, seg.shapePoints[first + 1], first + 1);
  }
  return pointOnEdge(seg, 0, first, 0.25);
}

// The mirror of headPoint: the last point but one of the link, heading along its last edge, or
// three quarters along a single edge.
CRP::KeyPoint CRP::tailPoint(const raz::CRouteSegment& seg, uint32_t link) {
  if (link >= seg.linkCount || seg.linkFirstPoints == nullptr) return {};
  const uint32_t first = seg.linkFirstPoints[link];
  const uint32_t end = seg.LinkEndPoint(link);
  if (end >= first + 2 && end < seg.pointCount) {
    return pointAt(seg, link, seg.shapePoints[end - 1], end - 1);
  }
  return pointOnEdge(seg, link, first, 0.75);
}

void CRP::writeRoutePoints(raz::IRoute* route) {
  constexpr uint64_t kAhead = 30000;
  const uint32_t segments = route->GetSegmentNum();
  if (m_place.segment >= segments) return;
  // Segments ahead within the limit, the current one with what is left of
  // it: a current segment with more than the limit left counts none.
  uint64_t sum = 0;
  uint32_t walked = 0;
  for (uint32_t i = m_place.segment; i < segments; ++i) {
    const uint64_t next = sum + (i == m_place.segment ? m_place.segmentRemain : route->GetSegment(i)->length);
    if (next > kAhead) break;
    sum = next;
    ++walked;
  }
  // The first segment after the current one gives two points, head and tail, hence one more. With
  // 12000 left and then lengths of 10000 and 9000, the third sum, 31000, is over the limit: two
  // segments, three points.
  const uint32_t count = walked + (walked > 1 ? 1 : 0);

  std::vector<KeyPoint> points;
  const raz::CRouteSegment& current = *route->GetSegment(m_place.segment);
  if (count > 0) points.push_back(pointAt(current, m_place.link, m_place.pos, m_place.point));
  for (uint32_t i = m_place.segment + 1; i < segments && points.size() < count; ++i) {
    const raz::CRouteSegment& seg = *route->GetSegment(i);
    if (i == m_place.segment + 1) {
      points.push_back(headPoint(seg));
      if (points.size() >= count) break;
    }
    points.push_back(tailPoint(seg, seg.linkCount ? seg.linkCount - 1u : 0u));
  }

  if (m_xml.size() >= kDocumentSize - 155) return;
  // Cannot fail after the check above: the tag needs 13 bytes and the two closing tags 22, well
  // within 155.
  append("<routepoints>", kHintsCloseSize);
  // The points are hints and may be cut short; the closing tags may not.
  for (const KeyPoint& k : points) {
    if (!append(Format("<pt rc=\"%d\" fw=\"%d\">%f,%f,%d</pt>", k.roadClass, k.formWay, WireLonUnits(k.pos.x),
                       WireUnits(k.pos.y), k.heading),
                kHintsCloseSize)) {
      break;
    }
  }
  append(kRoutePointsClose, kRouteCloseSize);
}

// Describes the link the car came from, by a point near its end. On the first link of a segment
// that is the last link of the segment before; on the route's very first link there is none.
void CRP::writeLinkPoint(raz::IRoute* route) {
  if (m_place.segment == 0 && m_place.link == 0) return;
  const raz::CRouteSegment* seg = route->GetSegment(m_place.segment);
  uint32_t link = m_place.link;
  if (link == 0) {
    seg = route->GetSegment(m_place.segment - 1);
    if (seg == nullptr || seg->linkCount == 0) return;
    link = seg->linkCount - 1u;
  } else {
    --link;
  }
  if (seg == nullptr) return;
  KeyPoint k = tailPoint(*seg, link);
  // A zero coordinate, as tailPoint may return when it lacks data, means that no hint is written.
  if (k.pos.x == 0 || k.pos.y == 0) return;
  append(Format("<linkPoint><x>%6f</x><y>%6f</y><rc>%d</rc><fw>%d</fw><angle>%d</angle></linkPoint>",
                WireLonUnits(k.pos.x), WireUnits(k.pos.y), k.roadClass, k.formWay, k.heading),
         kRouteCloseSize);
}
