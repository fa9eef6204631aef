/*
 * Walks two routes side by side and writes a line of text for each compared value that differs,
 * from the route's totals through groups, incidents, jams and the optional records down to
 * segments, links, cameras and icon bytes. One Diff goes by reference through the helpers, so the
 * lines come out in the order of the walk. A list is compared by count first and then only up to
 * the shorter length, so an extra record shows as a count line and is not read past the other
 * list's end. Helpers extend the label they are given, which is how a link line also names its
 * segment.
 */
#include "tests/support/raz/planning/route_compare.hpp"

#include <sstream>
#include <string_view>
#include <type_traits>

namespace raz_test {
namespace {

template <typename T>
auto Show(const T& v) {
  // Unary plus promotes small integers to int, so a uint8_t of 7 prints as "7" and not as a
  // control character. Other types, such as std::string, are returned as they are.
  if constexpr (std::is_arithmetic_v<T>) return +v;
  else return v;
}

// Gathers the differences in one stream. Nothing is written for equal values, so an empty stream
// means that no difference was found.
struct Diff {
  std::ostringstream out;
  // The two sides are deduced separately, so they may differ in type as long as == works between
  // them.
  template <typename A, typename B>
  void eq(const std::string& what, const A& a, const B& b) {
    // Only == is asked of the type. A floating-point NaN equals nothing, so two NaN fields are
    // reported as a difference.
    if (!(a == b)) out << what << ": " << Show(a) << " vs " << Show(b) << "\n";
  }
  // Lengths are in char16_t units and no terminator is looked for. A null pointer counts as empty
  // whatever its length, so null and a zero-length text compare equal.
  void text(const std::string& what, const char16_t* a, size_t na, const char16_t* b, size_t nb) {
    std::u16string_view va = a ? std::u16string_view(a, na) : std::u16string_view();
    std::u16string_view vb = b ? std::u16string_view(b, nb) : std::u16string_view();
    // A narrow stream cannot print char16_t text, so only the sizes are given. Two different texts
    // of equal length therefore read "3 vs 3 units", which still means a difference.
    if (va != vb) out << what << ": texts differ (" << va.size() << " vs " << vb.size() << " units)\n";
  }
};

// Serves both the route's own incidents and those of a single segment; the caller's prefix in `at`
// tells them apart, as in "route incident 0 lon" and "seg 2 incident 0 lon".
void Incidents(Diff& d, const std::string& at, const raz::RouteIncident_t* a, size_t na, const raz::RouteIncident_t* b,
               size_t nb) {
  d.eq(at + " incident count", na, nb);
  // The double bound keeps the index valid in both arrays. With counts 3 and 5, entries 0 to 2 are
  // compared and the other two show only in the count line.
  for (size_t i = 0; i < na && i < nb; ++i) {
    std::string p = at + " incident " + std::to_string(i);
    d.eq(p + " lon", a[i].lon, b[i].lon);
    d.eq(p + " lat", a[i].lat, b[i].lat);
    d.eq(p + " kind", a[i].kind, b[i].kind);
    d.text(p + " title", a[i].title, a[i].titleLength, b[i].title, b[i].titleLength);
    d.text(p + " text", a[i].text, a[i].textLength, b[i].text, b[i].textLength);
  }
}

void Link(Diff& d, const std::string& p, const raz::CLinkSeg& a, const raz::CLinkSeg& b) {
  d.eq(p + " length", a.length, b.length);
  // load() takes the plain value out first, because Show returns a copy and an atomic cannot be
  // copied.
  d.eq(p + " time", a.time.load(), b.time.load());
  d.eq(p + " reply time", a.replyTime, b.replyTime);
  d.eq(p + " speed", a.speed.load(), b.speed.load());
  d.eq(p + " status", a.trafficStatus.load(), b.trafficStatus.load());
  d.eq(p + " topology", a.topologyId, b.topologyId);
  d.eq(p + " attribute index", a.attributeIndex, b.attributeIndex);
  d.eq(p + " lane info", a.laneInfo, b.laneInfo);
  d.eq(p + " lane select", a.laneSelect, b.laneSelect);
  d.eq(p + " light", a.trafficLight, b.trafficLight);
  d.eq(p + " fork", a.fork, b.fork);
  d.eq(p + " in-out", a.inOutFlag, b.inOutFlag);
  d.eq(p + " branched", a.branched, b.branched);
  d.eq(p + " link flags", a.linkFlags, b.linkFlags);
  d.eq(p + " link flag", a.linkFlag, b.linkFlag);
  d.eq(p + " tail main", a.tailMainAction, b.tailMainAction);
  d.eq(p + " tail assistant", a.tailAssistantAction, b.tailAssistantAction);
  d.eq(p + " service area", a.serviceArea, b.serviceArea);
  d.text(p + " service area name", a.serviceAreaName, size_t(a.serviceAreaNameLength), b.serviceAreaName,
         size_t(b.serviceAreaNameLength));
  d.eq(p + " cameras", a.cameraCount, b.cameraCount);
  // As with the incidents, a different camera count does not stop the comparison of the cameras
  // that both links have.
  for (uint32_t k = 0; k < a.cameraCount && k < b.cameraCount; ++k) {
    std::string c = p + " camera " + std::to_string(k);
    d.eq(c + " x", a.cameras[k].x, b.cameras[k].x);
    d.eq(c + " y", a.cameras[k].y, b.cameras[k].y);
    d.eq(c + " type", a.cameras[k].type, b.cameras[k].type);
    d.eq(c + " limit", a.cameras[k].speedLimit, b.cameras[k].speedLimit);
    d.eq(c + " flag", a.cameras[k].flag, b.cameras[k].flag);
  }
}

// Compares the plain fields first, then the lists, and hands links and incidents to their own
// helpers with a longer label. A change early in a list, such as a dropped point, shifts the rest
// and can give many lines, so read the count line along with them.
void Segment(Diff& d, const std::string& p, const raz::CRouteSegment& a, const raz::CRouteSegment& b) {
  d.eq(p + " length", a.length, b.length);
  d.eq(p + " toll length", a.tollLength, b.tollLength);
  d.eq(p + " toll cost", a.tollCost, b.tollCost);
  d.eq(p + " free flow", a.freeFlowTime, b.freeFlowTime);
  d.eq(p + " time", a.time.load(), b.time.load());
  d.eq(p + " main action", a.mainAction, b.mainAction);
  d.eq(p + " assistant action", a.assistantAction, b.assistantAction);
  d.eq(p + " junction", a.junctionFlags, b.junctionFlags);
  d.eq(p + " end of road", a.endOfRoadFlag, b.endOfRoadFlag);
  d.eq(p + " special kind", a.specialSectionKind, b.specialSectionKind);
  d.eq(p + " access", a.accessType, b.accessType);
  d.text(p + " special name", a.specialSectionName, a.specialSectionNameLength, b.specialSectionName,
         b.specialSectionNameLength);
  d.text(p + " toll path", a.tollPathName, a.tollPathNameLength, b.tollPathName, b.tollPathNameLength);
  d.text(p + " toll gate", a.tollGateName, a.tollGateNameLength, b.tollGateName, b.tollGateNameLength);
  d.text(p + " signpost", a.signpostText, a.signpostTextLength, b.signpostText, b.signpostTextLength);
  d.text(p + " preview name", a.previewRoadName, a.previewRoadNameLength, b.previewRoadName, b.previewRoadNameLength);
  // The pool is compared as one block by its length, so zero units inside it count too and a
  // change anywhere in it gives a single line.
  d.text(p + " name pool", a.roadNamePool, a.roadNamePoolLength, b.roadNamePool, b.roadNamePoolLength);
  d.eq(p + " preview points", a.previewPointCount, b.previewPointCount);
  for (uint32_t i = 0; i < a.previewPointCount && i < b.previewPointCount; ++i) {
    d.eq(p + " preview " + std::to_string(i) + " x", a.previewPoints[i].x, b.previewPoints[i].x);
    d.eq(p + " preview " + std::to_string(i) + " y", a.previewPoints[i].y, b.previewPoints[i].y);
  }
  d.eq(p + " points", a.pointCount, b.pointCount);
  for (uint32_t i = 0; i < a.pointCount && i < b.pointCount; ++i) {
    d.eq(p + " point " + std::to_string(i) + " x", a.shapePoints[i].x, b.shapePoints[i].x);
    d.eq(p + " point " + std::to_string(i) + " y", a.shapePoints[i].y, b.shapePoints[i].y);
  }
  d.eq(p + " words", a.attributeWordCount, b.attributeWordCount);
  for (uint32_t i = 0; i < a.attributeWordCount && i < b.attributeWordCount; ++i) {
    d.eq(p + " word " + std::to_string(i), a.attributeWords[i], b.attributeWords[i]);
  }
  d.eq(p + " links", a.linkCount, b.linkCount);
  for (uint32_t j = 0; j < a.linkCount && j < b.linkCount; ++j) {
    std::string l = p + " link " + std::to_string(j);
    // linkFirstPoints runs parallel to links: entry j belongs to link j, so linkCount bounds both
    // arrays.
    d.eq(l + " first point", a.linkFirstPoints[j], b.linkFirstPoints[j]);
    Link(d, l, a.links[j], b.links[j]);
  }
  Incidents(d, p, a.incidents, a.incidentCount, b.incidents, b.incidentCount);
  // Presence is compared before content, so an icon on one side only gives an "icon: 1 vs 0" line
  // and the null side is never dereferenced.
  bool ia = a.maneuverIcon != nullptr, ib = b.maneuverIcon != nullptr;
  d.eq(p + " icon", ia, ib);
  if (ia && ib) {
    d.eq(p + " icon roads", a.maneuverIcon->roadCount, b.maneuverIcon->roadCount);
    for (uint32_t r = 0; r < a.maneuverIcon->roadCount && r < b.maneuverIcon->roadCount; ++r) {
      // The roads are held through pointers, and each entry below roadCount must be non-null here.
      const auto& ra = *a.maneuverIcon->roads[r];
      const auto& rb = *b.maneuverIcon->roads[r];
      std::string q = p + " icon road " + std::to_string(r);
      d.eq(q + " points", ra.pointCount, rb.pointCount);
      d.eq(q + " attribute1", ra.attribute1, rb.attribute1);
      d.eq(q + " attribute2", ra.attribute2, rb.attribute2);
      // Two entries are read for each point, so 3 points give indexes 0 to 5. They are compared
      // only when both roads have the same number of points; with 3 against 4, the "points" line
      // alone reports the difference.
      for (uint32_t i = 0; i < 2u * ra.pointCount && ra.pointCount == rb.pointCount; ++i) {
        d.eq(q + " byte " + std::to_string(i), ra.points[i], rb.points[i]);
      }
    }
  }
}

}  // namespace

// The value from `got` stands left of "vs" and that from `want` right. No difference ends the walk
// early, so a single call reports them all, even when the "ok" values differ.
std::string route_differences(raz::IRoute& got, raz::IRoute& want) {
  Diff d;
  d.eq("ok", got.IsRouteOK(), want.IsRouteOK());
  d.eq("segments", got.GetSegmentNum(), want.GetSegmentNum());
  d.eq("distance", got.GetWholeRouteDistance(), want.GetWholeRouteDistance());
  d.eq("init time", got.GetInitRouteTime(), want.GetInitRouteTime());
  d.eq("normal time", got.GetNormalRouteTime(), want.GetNormalRouteTime());
  d.eq("strategy", got.GetRouteStrategy(), want.GetRouteStrategy());
  d.eq("group", got.GetGroup(), want.GetGroup());
  d.eq("best", got.GetIsBestPath(), want.GetIsBestPath());
  d.eq("direction", got.GetDestDirection(), want.GetDestDirection());
  // Filled by the calls in the next statement. They start at zero so that a getter that leaves its
  // argument alone still gives a defined value to compare afterwards.
  int ma = 0, mb = 0;
  d.eq("better", got.GetHasBetterETARoute(ma), want.GetHasBetterETARoute(mb));
  d.eq("better minutes", ma, mb);
  d.eq("bypass", got.GetBypassLimitedRoad(), want.GetBypassLimitedRoad());
  d.eq("data version", got.GetDataVersionNum(), want.GetDataVersionNum());
  d.eq("index in team", got.GetRouteIdxInTeam(), want.GetRouteIdxInTeam());
  // Wrapping both sides in std::string makes this a comparison of characters, not of pointers.
  d.eq("navi id", std::string(got.GetNaviID()), std::string(want.GetNaviID()));
  // The getters return the array and set its count through the argument, so both calls must come
  // before the counts are compared or used as bounds.
  uint8_t ga = 0, gb = 0;
  raz::PolymerizationSegment* pa = got.GetPolySegments(ga);
  raz::PolymerizationSegment* pb = want.GetPolySegments(gb);
  d.eq("groups", ga, gb);
  // The index is wider than the uint8_t counts, so it can pass 255 and end the loop.
  for (uint32_t i = 0; i < ga && i < gb; ++i) {
    std::string p = "group " + std::to_string(i);
    d.eq(p + " first", pa[i].firstSegment, pb[i].firstSegment);
    d.eq(p + " count", pa[i].segmentCount, pb[i].segmentCount);
    d.eq(p + " distance", pa[i].distance, pb[i].distance);
    d.eq(p + " crucial", pa[i].crucial, pb[i].crucial);
    d.eq(p + " status", pa[i].status, pb[i].status);
    d.eq(p + " speed", pa[i].speed, pb[i].speed);
    d.text(p + " name", pa[i].name, pa[i].nameLength, pb[i].name, pb[i].nameLength);
  }
  uint8_t ia = 0, ib = 0;
  raz::RouteIncident_t* xa = got.GetRouteIncident(ia);
  raz::RouteIncident_t* xb = want.GetRouteIncident(ib);
  Incidents(d, "route", xa, ia, xb, ib);
  int ja = 0, jb = 0;
  tag_JamInfo* qa = got.GetJamInfo(ja);
  tag_JamInfo* qb = want.GetJamInfo(jb);
  d.eq("jams", ja, jb);
  // The labels carry no index, so with several jams only the order of the lines hints at which
  // entry differs. A count of zero or below skips the loop.
  for (int i = 0; i < ja && i < jb; ++i) {
    d.eq("jam lon", qa[i].lon, qb[i].lon);
    d.eq("jam lat", qa[i].lat, qb[i].lat);
    d.eq("jam value", qa[i].value, qb[i].value);
  }
  raz::AvoidJamArea_t* aa = got.GetAvoidJamArea();
  raz::AvoidJamArea_t* ab = want.GetAvoidJamArea();
  // Turned into bools so that presence is compared and not the addresses, which differ between two
  // routes.
  d.eq("avoid area", aa != nullptr, ab != nullptr);
  if (aa && ab) {
    d.eq("avoid lon", aa->lon, ab->lon);
    d.eq("avoid lat", aa->lat, ab->lat);
    d.eq("avoid value", aa->value, ab->value);
    d.eq("avoid value byte", aa->valueByte, ab->valueByte);
    d.text("avoid name", aa->name, aa->nameLength, ab->name, ab->nameLength);
  }
  raz::RouteRestrictionInfo_t* ra = got.GetRestrictionInfo();
  raz::RouteRestrictionInfo_t* rb = want.GetRestrictionInfo();
  d.eq("restriction", ra != nullptr, rb != nullptr);
  if (ra && rb) {
    d.text("restriction title", ra->title, ra->titleLength, rb->title, rb->titleLength);
    d.text("restriction text", ra->text, ra->textLength, rb->text, rb->textLength);
    d.eq("restriction type", ra->type, rb->type);
  }
  // The bound is the smaller segment count, and GetSegment must give a non-null segment for each
  // index below it, since the result is dereferenced at once.
  for (unsigned s = 0; s < got.GetSegmentNum() && s < want.GetSegmentNum(); ++s) {
    Segment(d, "seg " + std::to_string(s), *got.GetSegment(s), *want.GetSegment(s));
  }
  return d.out.str();
}

}  // namespace raz_test
