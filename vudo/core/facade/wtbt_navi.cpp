// The walking facade's navigation control, fixes, settings and queries of
// the selected route.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vudo/baselib/tool_kit.hpp"
#include "vudo/core/facade/wtbt.hpp"
#include "vudo/core/route/route.hpp"
#include "vudo/guidance/dg.hpp"
#include "vudo/position/vp.hpp"

namespace vudo {

// Navigation control.

int CWTBT::StartEmulatorNavi() {
  // The route is loaded into the components only when GPS navigation isn't already running, since
  // StartGPSNavi has then done so. Selected hands out a counted reference, so both exits of the
  // inner block give it back with DecreaseRefNum. The emulator flag is set only after the guide
  // accepts the start, and a second call while emulating just returns 1.
  if (m_dg == nullptr || m_destroyed) return 0;
  if (m_status.GetIsStartEmulator() != 0) return 1;
  if (m_status.GetIsStartNavi() == 0) {
    IRoute* route = Selected();
    if (route == nullptr || !route->IsValid()) {
      if (route != nullptr) route->DecreaseRefNum();
      return 0;
    }
    SetNaviRouteAll(route);
    route->DecreaseRefNum();
  }
  if (m_dg->StartEmulatorNavi() == 0) return 0;
  m_status.SetIsStartEmulator(1);
  return 1;
}

// Emulation and GPS guidance don't run together from here, so a running emulation is stopped
// first. If GPS navigation is already on, the call returns 1 before touching the route or the
// drive statistics, so repeated starts don't reset them.
int CWTBT::StartGPSNavi() {
  if (m_dg == nullptr || m_destroyed) return 0;
  if (m_status.GetIsStartEmulator() != 0) StopEmulatorNavi();
  if (m_status.GetIsStartNavi() != 0) return 1;
  IRoute* route = Selected();
  if (route == nullptr || !route->IsValid()) {
    if (route != nullptr) route->DecreaseRefNum();
    return 0;
  }
  m_status.SetRouteCalcType(kCalcRouteNew);
  SetNaviRouteAll(route);
  // Last calculation types 5 and 9 are not carried into a new navigation; they become 0 when the
  // route's strategy is 1, and 4 otherwise.
  if (m_lastCalcType == 5 || m_lastCalcType == 9) m_lastCalcType = route->GetRouteStrategy() == 1 ? 0 : 4;
  m_dg->StartGPSNavi();
  m_status.SetIsStartNavi(1);
  // Statistics can be continued only if an earlier start recorded its tick; without one this
  // counts as a fresh start.
  if (m_continueStatistics && !m_gpsStartTickSet) m_continueStatistics = false;
  // Second of the day from the last fix, so 01:02:03 gives 3600 + 120 + 3 = 3723.
  const int second = m_gpsTime[0] * 3600 + m_gpsTime[1] * 60 + m_gpsTime[2];
  m_dg->ResetDriveStatInfo(second, route->GetWholeRouteDistance(), route->GetWholeRouteTime(),
                           m_continueStatistics ? 1 : 0);
  if (!m_continueStatistics) {
    m_gpsStartTick = VUDO_BaseLib::ToolKit::OS_GetTickCount() / 1000;
    m_gpsStartTickSet = true;
  }
  // The wish to continue holds for one start only. The route reference is given back after this,
  // because ResetDriveStatInfo above still reads the route's distance and time.
  m_continueStatistics = false;
  route->DecreaseRefNum();
  return 1;
}

// A paused emulation is resumed before it is stopped, so the guide isn't left paused. Both flags
// are cleared even without a guide, which keeps m_status consistent, and calling this with no
// emulation running does no harm to GPS navigation.
void CWTBT::StopEmulatorNavi() {
  if (m_dg != nullptr && m_status.GetIsSimPause() != 0) m_dg->Resume(1);
  m_status.SetIsSimPause(0);
  if (m_dg != nullptr && m_status.GetIsStartEmulator() != 0) m_dg->StopEmulatorNavi();
  m_status.SetIsStartEmulator(0);
}

// The guide's Pause and Resume take 1 for the emulation and 0 for GPS navigation. Each has its own
// flag in m_status, so a second PauseNavi sends nothing, and ResumeNavi resumes just what was
// paused here.
void CWTBT::PauseNavi() {
  if (m_dg == nullptr) return;
  if (m_status.GetIsStartEmulator() != 0 && m_status.GetIsSimPause() == 0) {
    m_dg->Pause(1);
    m_status.SetIsSimPause(1);
  }
  if (m_status.GetIsStartNavi() != 0 && m_status.GetIsDgPause() == 0) {
    m_dg->Pause(0);
    m_status.SetIsDgPause(1);
  }
}

void CWTBT::ResumeNavi() {
  if (m_dg == nullptr) return;
  if (m_status.GetIsDgPause() != 0) {
    m_dg->Resume(0);
    m_status.SetIsDgPause(0);
  }
  if (m_status.GetIsSimPause() != 0) {
    m_dg->Resume(1);
    m_status.SetIsSimPause(0);
  }
}

// The order matters: a paused guide is resumed first, then emulation and GPS guidance are stopped,
// and only after that is the route taken away with a null SetNaviRouteAll, so guidance isn't still
// running when its route goes. The request state is reset as well.
void CWTBT::StopNavi() {
  if (m_dg != nullptr && m_status.GetIsDgPause() != 0) m_dg->Resume(0);
  m_status.SetIsDgPause(0);
  StopEmulatorNavi();
  if (m_dg != nullptr) m_dg->StopGPSNavi();
  m_status.SetIsStartNavi(0);
  SetNaviRouteAll(nullptr);
  m_requestState = 0;
}

// Refuses while the frame reports play state 1, so a manual prompt doesn't cut into one being
// played. The guide's answer is folded to 0 or 1.
int CWTBT::PlayNaviManual() {
  if (m_frame == nullptr || m_dg == nullptr) return 0;
  if (m_frame->GetPlayState() == 1) return 0;
  return m_dg->ManualPlay() != 0 ? 1 : 0;
}

// Fixes and positions.

int CWTBT::SetCarLocation(int flag, double lon, double lat) {
  // The result depends on flag. With flag 1 the point goes through OffCoord, and the result is 1
  // if that moved it and 0 if it left it alone. Other flags store the point as given and come back
  // unchanged, as does flag when there is no m_vp. A coordinate that can't be converted gives 0
  // and leaves the stored position as it was.
  uint32_t x = 0, y = 0;
  if (m_vp == nullptr || m_destroyed) return flag;
  if (!DegreesToEngine(lon, x) || !DegreesToEngine(lat, y)) return 0;
  int result = flag;
  if (flag == 1) {
    const uint32_t ox = x, oy = y;
    m_vp->OffCoord(x, y);
    result = x != ox || y != oy ? 1 : 0;
  }
  m_status.SetGPSGeoX(static_cast<int32_t>(x));
  m_status.SetGPSGeoY(static_cast<int32_t>(y));
  return result;
}

// The end point is sent to the guide as a list of one. Flag 1 asks for the same OffCoord shift as
// in SetCarLocation; if either coordinate fails to convert, the previous destination stays.
void CWTBT::SetNaviEnd(int flag, double lon, double lat) {
  uint32_t x = 0, y = 0;
  if (m_vp == nullptr || m_dg == nullptr || !DegreesToEngine(lon, x) || !DegreesToEngine(lat, y)) return;
  if (flag == 1) m_vp->OffCoord(x, y);
  tag_DestPoint dest;
  dest.lon = x;
  dest.lat = y;
  m_dg->SetDestList(&dest, 1);
}

// The first argument isn't tested here; it travels on as datumFlag, and the unnamed second one is
// ignored. Time fields are clamped before use, so hour 24 becomes 23 and the second of the day
// stays within 0 to 86399.
void CWTBT::SetGPSInfo(int valid, double, double heading, double lon, double lat, double speed, double course,
                       int year, int month, int day, int hour, int minute, int second) {
  if (m_destroyed || m_vp == nullptr || m_dg == nullptr) return;
  m_gpsDate[0] = year;
  m_gpsDate[1] = month;
  m_gpsDate[2] = day;
  m_gpsTime[0] = std::clamp(hour, 0, 23);
  m_gpsTime[1] = std::clamp(minute, 0, 59);
  m_gpsTime[2] = std::clamp(second, 0, 59);
  // A NaN, infinite or negative speed keeps the last good value, and so does a bad course below.
  // The upper bound keeps the cast to int within range; the fraction is cut, so 4.9 is stored as
  // 4.
  if (std::isfinite(speed) && speed >= 0) {
    m_lastGpsSpeed = static_cast<int>(std::min(speed, 100000.0));
  }
  if (std::isfinite(course) && course >= 0) m_lastCourse = course;
  m_dg->SetGPSTime(static_cast<unsigned>(m_gpsTime[0] * 3600 + m_gpsTime[1] * 60 + m_gpsTime[2]));
  tag_NmeaData n;
  n.lat = lat;
  n.lon = lon;
  n.speed = m_lastGpsSpeed;
  n.course = m_lastCourse;
  n.quality = 0;
  n.year = year;
  n.month = month;
  n.day = day;
  n.hour = m_gpsTime[0];
  n.minute = m_gpsTime[1];
  n.second = m_gpsTime[2];
  n.heading = heading;
  n.datumFlag = valid;
  m_vp->SetNmea(n);
  uint32_t x = 0, y = 0;
  // The converted values are not used; the conversions serve as a range check on the fix. The
  // valid flag is only ever raised here, so a later bad fix doesn't clear it.
  if (lat > 0 && lon > 0 && DegreesToEngine(lon, x) && DegreesToEngine(lat, y) && m_status.GetValidGPS() == 0) {
    m_status.SetValidGPS(1);
  }
}

// A reroute is asked of m_vp only during live GPS navigation: not while emulating, not while
// paused, and not while a reroute state is already set. Otherwise the answer is 0.
int CWTBT::GetConfirmReroute() {
  if (m_status.GetIsStartEmulator() != 0 || m_status.GetIsStartNavi() == 0 || m_status.GetIsDgPause() != 0 ||
      m_status.GetRerouteState() != 0 || m_vp == nullptr) {
    return 0;
  }
  return m_vp->GetConfirmReroute();
}

// Settings.

void CWTBT::SetEmulatorSpeed(int kmh) {
  // Negative speeds are ignored. The speed is stored even without a guide, and the guide gets the
  // value read back from m_status rather than the argument.
  if (kmh < 0) return;
  m_status.SetSimNaviSpeed(kmh);
  if (m_dg != nullptr) m_dg->SetEmulatorSpeed(m_status.GetSimNaviSpeed());
}

void CWTBT::SetEmulatorJump() {
  if (m_dg != nullptr) m_dg->SetEmulatorJump();
}

void CWTBT::SetTimeForOneWord(int ms) {
  if (m_dg == nullptr) return;
  m_status.SetPlayOneWordUseTime(ms);
  m_dg->SetPrepareVoiceTime(ms);
}

int CWTBT::SetParam(const char* key, const char* value) {
  // strnlen looks at no more than 128 bytes, so an overlong or unterminated value is refused
  // without reading further. Values of up to 127 characters pass. An unknown key returns 0.
  if (key == nullptr || value == nullptr || strnlen(value, 128) > 127) return 0;
  const std::string k = key;
  // The user id, password and device id are also kept in the facade, so setting them succeeds
  // before a planner exists.
  if (k == "userid") {
    m_userId = value;
    if (m_planner != nullptr) m_planner->SetUserID(value);
    return 1;
  }
  if (k == "userpwd") {
    m_userPassword = value;
    if (m_planner != nullptr) m_planner->SetUserKey(value);
    return 1;
  }
  if (k == "deviceID") {
    m_deviceId = value;
    if (m_planner != nullptr) m_planner->SetDeviceID(value);
    return 1;
  }
  if (k == "userCode") {
    if (m_planner != nullptr) m_planner->SetUserCode(value);
    return 1;
  }
  if (k == "clientDiv") {
    if (m_planner == nullptr) return 0;
    m_planner->SetClientDiv(value);
    return 1;
  }
  return 0;
}

// Queries of the selected route.

IRoute* CWTBT::Selected() { return m_routes != nullptr && !m_destroyed ? m_routes->GetSelectedRoute() : nullptr; }

// The route comes back through the reference argument with its count raised even when the result
// is null, so callers must put it in a Held straight after the call. The segment belongs to the
// route and may be used only while that reference is held.
CRouteSegment* CWTBT::SelectedSegment(IRoute*& route, int index) {
  route = Selected();
  if (route == nullptr) return nullptr;
  return index < 0 ? nullptr : route->GetSegment(index);
}

namespace {

// Gives the reference back on every way out.
struct Held {
  explicit Held(IRoute* r) : route(r) {}
  ~Held() {
    if (route != nullptr) route->DecreaseRefNum();
  }
  // A copy would give the same reference back twice.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  IRoute* route;
};

}  // namespace

// A list with fewer than one id is reported as null, so callers can test the pointer alone.
const int* CWTBT::GetAllRouteID(int& count) {
  count = 0;
  if (m_routes == nullptr) return nullptr;
  const int* ids = m_routes->GetAllRouteID(count);
  return count < 1 ? nullptr : ids;
}

// The reference is taken after the manager has switched, so the returned id is that of the route
// now selected. Strategies 0 to 3 and 12 are kept as the last calculation type; others become 4,
// so 7 is stored as 4.
int CWTBT::SelectRoute(int routeId) {
  if (m_routes == nullptr) return -1;
  const int strategy = m_routes->SelectRoute(routeId);
  Held h(Selected());
  if (h.route == nullptr) return -1;
  m_lastCalcType = strategy == 0 || strategy == 1 || strategy == 2 || strategy == 3 || strategy == 12 ? strategy : 4;
  return h.route->GetUniqueID();
}

// Expr sees the route under the name `route` and is evaluated before h is destroyed, so the
// reference is still held while it is read. No selected route gives -1.
#define VUDO_ROUTE_QUERY(Name, Expr)  \
  int CWTBT::Name() {                 \
    Held h(Selected());               \
    if (h.route == nullptr) return -1; \
    IRoute* route = h.route;          \
    return Expr;                      \
  }
VUDO_ROUTE_QUERY(GetRouteLength, route->GetWholeRouteDistance())
VUDO_ROUTE_QUERY(GetRouteTime, route->GetWholeRouteTime())
VUDO_ROUTE_QUERY(GetRouteStrategy, route->GetRouteStrategy())
VUDO_ROUTE_QUERY(GetSegNum, route->GetSegmentNum())
#undef VUDO_ROUTE_QUERY

int CWTBT::GetStartDirection() {
  // dynamic_cast of a null pointer gives null, so one test covers both a missing route and one of
  // another type. Directions run from 0 to 7.
  Held h(Selected());
  auto* r = dynamic_cast<CRoute*>(h.route);
  return r != nullptr && r->startDirection >= 0 && r->startDirection < 8 ? r->startDirection : -1;
}

namespace {

// Length is in UTF-16 units. The pointer leads into the route's own string, so it is good only
// while that route exists and the string is unchanged.
const char16_t* TextOf(const std::u16string& s, int& length) {
  length = static_cast<int>(s.size());
  return s.empty() ? nullptr : s.c_str();
}

// Both values are written in either case, but the result is 1 only if neither is zero: longitude 0
// with latitude 51 returns 0.
int CoorOf(double lonIn, double latIn, double& lon, double& lat) {
  lon = lonIn;
  lat = latIn;
  return lon != 0 && lat != 0 ? 1 : 0;
}

}  // namespace

const char16_t* CWTBT::GetStartPoiName(int& length) {
  // Cleared first, so a null result comes with length 0 whichever way the call ends. The other
  // text getters below do the same.
  length = 0;
  Held h(Selected());
  auto* r = dynamic_cast<CRoute*>(h.route);
  return r != nullptr ? TextOf(r->startPoiName, length) : nullptr;
}
const char16_t* CWTBT::GetStartPoiID(int& length) {
  length = 0;
  Held h(Selected());
  auto* r = dynamic_cast<CRoute*>(h.route);
  return r != nullptr ? TextOf(r->startPoiId, length) : nullptr;
}
const char16_t* CWTBT::GetEndPoiName(int& length) {
  length = 0;
  Held h(Selected());
  auto* r = dynamic_cast<CRoute*>(h.route);
  return r != nullptr ? TextOf(r->endPoiName, length) : nullptr;
}
const char16_t* CWTBT::GetEndPoiID(int& length) {
  length = 0;
  Held h(Selected());
  auto* r = dynamic_cast<CRoute*>(h.route);
  return r != nullptr ? TextOf(r->endPoiId, length) : nullptr;
}
int CWTBT::GetStartCoor(double& lon, double& lat) {
  lon = lat = 0;
  Held h(Selected());
  auto* r = dynamic_cast<CRoute*>(h.route);
  return r != nullptr ? CoorOf(r->startLon, r->startLat, lon, lat) : 0;
}
int CWTBT::GetEndCoor(double& lon, double& lat) {
  lon = lat = 0;
  Held h(Selected());
  auto* r = dynamic_cast<CRoute*>(h.route);
  return r != nullptr ? CoorOf(r->endLon, r->endLat, lon, lat) : 0;
}

// Held is built before the null test, because SelectedSegment may return no segment and still have
// raised the route's count.
#define VUDO_SEG_QUERY(Name, Expr)                    \
  int CWTBT::Name(int segment) {                      \
    IRoute* route = nullptr;                          \
    CRouteSegment* seg = SelectedSegment(route, segment); \
    Held h(route);                                    \
    if (seg == nullptr) return -1;                    \
    return Expr;                                      \
  }
// The indoor flag is folded to 0 or 1, and GetSegLength below reports at least 1 even for a
// segment of zero length.
VUDO_SEG_QUERY(GetSegIndoor, seg->indoor != 0 ? 1 : 0)
VUDO_SEG_QUERY(GetSegLength, std::max(1, seg->length))
VUDO_SEG_QUERY(GetSegLinkNum, seg->LinkCount())
VUDO_SEG_QUERY(GetSegChargeLength, seg->length2)
VUDO_SEG_QUERY(GetSegTollCost, seg->toll)
#undef VUDO_SEG_QUERY

int CWTBT::GetSegTime(int segment) {
  // Only a missing route gives -1; a time of zero, which is also what a negative index yields,
  // reads as 1.
  Held h(Selected());
  if (h.route == nullptr) return -1;
  const int t = segment < 0 ? 0 : h.route->GetSegTime(segment);
  return t == 0 ? 1 : t;
}

// The assistant action decides first, and the main action counts only when the assistant has no
// icon of its own. Assistant 92 gives 19 whatever the main action is.
int CWTBT::GetSegTurnIcon(int segment) {
  IRoute* route = nullptr;
  CRouteSegment* seg = SelectedSegment(route, segment);
  Held h(route);
  if (seg == nullptr) return -1;
  switch (seg->assistantAction) {
    case 5: return 16;
    case 33: return 13;
    case 34: return 14;
    case 35: return 10;
    case 36: return 15;
    case 90: return 17;
    case 91: return 18;
    case 92: return 19;
    default: break;
  }
  // Indexed by main action: 1 gives 2, 8 gives 9, and 9 gives 4. Entry 0 is never read, because
  // values outside 1 to 12 take the default 9.
  static constexpr int kByMain[13] = {9, 2, 3, 4, 5, 6, 7, 8, 9, 4, 5, 11, 12};
  return seg->mainAction >= 1 && seg->mainAction <= 12 ? kByMain[seg->mainAction] : 9;
}

// The array holds two doubles for each point, and count is the number of points, not of doubles.
// It stays 0 when there are no coordinates.
const double* CWTBT::GetSegCoor(int segment, int& count) {
  count = 0;
  IRoute* route = nullptr;
  CRouteSegment* seg = SelectedSegment(route, segment);
  Held h(route);
  if (seg == nullptr) return nullptr;
  const double* d = route->GetSegCoor(segment);
  if (d != nullptr) count = seg->PointCount();
  return d;
}

// The name is stored per segment, so each valid link of a segment gives the same text; link is
// only checked for range.
const char16_t* CWTBT::GetLinkRoadName(int segment, int link, int& length) {
  length = 0;
  IRoute* route = nullptr;
  CRouteSegment* seg = SelectedSegment(route, segment);
  Held h(route);
  if (seg == nullptr || link < 0 || link >= seg->LinkCount() || seg->roadName.empty()) return nullptr;
  length = static_cast<int>(seg->roadName.size());
  return seg->roadName.data();
}

const double* CWTBT::GetLinkCoor(int segment, int link, int& count) {
  count = 0;
  IRoute* route = nullptr;
  CRouteSegment* seg = SelectedSegment(route, segment);
  Held h(route);
  if (seg == nullptr || link < 0 || link >= seg->LinkCount() || static_cast<size_t>(link) >= seg->linkFirstPoints.size())
    return nullptr;
  const double* d = route->GetSegCoor(segment);
  if (d == nullptr) return nullptr;
  // The link's points are a slice of the segment's array with both ends included: first 3 and last
  // 5 give count 3 and a pointer to element 6. The test below keeps an inverted range from
  // wrapping the unsigned subtraction.
  const uint32_t first = seg->linkFirstPoints[static_cast<size_t>(link)];
  const uint32_t last = seg->LinkEndPoint(static_cast<uint32_t>(link));
  if (first >= seg->PointCount() || last < first) return nullptr;
  count = static_cast<int>(last - first + 1);
  return d + 2 * first;
}

namespace {

// Checks the link index once for the queries below, then hands f the link and its attribute word.
// A null segment or an index out of range gives the caller's own `missing` value.
template <typename F>
int LinkQuery(CRouteSegment* seg, int link, int missing, F f) {
  if (seg == nullptr || link < 0 || link >= seg->LinkCount()) return missing;
  return f(seg->links[static_cast<size_t>(link)], seg->LinkAttributeWord(static_cast<uint32_t>(link)));
}

}  // namespace

// The lambda runs at once inside LinkQuery, so capturing by reference is sound and h still holds
// the route. The void casts keep the compiler quiet where Expr uses only one of l and word.
#define VUDO_LINK_QUERY(Name, Missing, Expr)                                                 \
  int CWTBT::Name(int segment, int link) {                                                  \
    IRoute* route = nullptr;                                                                \
    CRouteSegment* seg = SelectedSegment(route, segment);                                   \
    Held h(route);                                                                          \
    return LinkQuery(seg, link, Missing, [&](const CLinkSeg& l, uint32_t word) {            \
      (void)l;                                                                              \
      (void)word;                                                                           \
      return Expr;                                                                          \
    });                                                                                     \
  }
// Quantities report -1 when missing, the yes/no flags 0. GetLinkTime shares out the segment's time
// by length: a link of 30 in a segment of 120 with time 96 gets 30 * 96 / 120 = 24, never less
// than 1. The product is 64-bit, so long links don't overflow it.
VUDO_LINK_QUERY(GetLinkLength, -1, std::max(1, l.length))
VUDO_LINK_QUERY(GetLinkFormWay, -1, LinkAttribute::FormWay(word))
VUDO_LINK_QUERY(GetLinkRoadClass, -1, LinkAttribute::RoadClass(word))
VUDO_LINK_QUERY(GetLinkType, -1, LinkAttribute::LinkType(word))
VUDO_LINK_QUERY(GetLinkIsBranched, 0, l.forkFlag != 0 ? 1 : 0)
VUDO_LINK_QUERY(GetLinkIOFlag, 0, l.ioFlag != 0 ? 1 : 0)
VUDO_LINK_QUERY(GetLinkTime, -1,
                l.length == 0 || seg->length == 0
                    ? -1
                    : std::max<int>(1, static_cast<int>(static_cast<long long>(l.length) * seg->time / seg->length)))
#undef VUDO_LINK_QUERY

int CWTBT::HaveTrafficLights(int segment, int link) {
  IRoute* route = nullptr;
  CRouteSegment* seg = SelectedSegment(route, segment);
  Held h(route);
  if (seg == nullptr || link < 0 || link >= seg->LinkCount()) return -1;
  // Searches backwards from the link. A light on the link itself gives 1; one on an earlier link
  // gives 2, provided each link passed on the way, the starting one included, has form way 2. With
  // links 4 and 3 of form way 2 and a light on link 2, asking for link 4 gives 2. No light found
  // is -1, not 0.
  for (int l = link; l >= 0; --l) {
    if (seg->links[static_cast<size_t>(l)].trafficLight != 0) return l == link ? 1 : 2;
    if (LinkAttribute::FormWay(seg->LinkAttributeWord(static_cast<uint32_t>(l))) != 2) return -1;
  }
  return -1;
}

tag_WNaviGuide* CWTBT::GetNaviGuideList(int& count) {
  count = 0;
  Held h(Selected());
  if (h.route == nullptr || m_dg == nullptr) return nullptr;
  // The guide works on the route while h still holds it, so the route can't lose this reference
  // during the call.
  return m_dg->GetNaviGuideList(count, h.route);
}

tag_WNaviGuide* CWTBT::GetNaviGuideSplitList(int& count) {
  count = 0;
  Held h(Selected());
  if (h.route == nullptr || m_dg == nullptr) return nullptr;
  return m_dg->GetNaviGuideSplitList(count, h.route);
}

// Returns the address of a member that the next call overwrites; callers must not free it. It
// needs no selected route.
tag_WNaviStaticInfo* CWTBT::GetNaviStaticInfo() {
  if (m_dg == nullptr) return nullptr;
  m_dg->GetDriveStatInfo(m_staticInfo);
  return &m_staticInfo;
}

}  // namespace vudo
