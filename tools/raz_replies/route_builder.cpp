/*
 * Turns route declarations into filled engine route records, and also computes their shapes
 * without building a route. Both uses go through the same geometry walk, which chains steps, links
 * and segments from the start point, so the shapes returned to a test match those in the records.
 * Filling goes segment by segment, carrying the end point, the topology counter and the sum of
 * link times forward, and only then runs the route's Init and marks it finished. Adding to a store
 * wraps that same filling in the store's lock.
 */
#include "tools/raz_replies/route_builder.hpp"

#include <algorithm>
#include <cmath>

#include "raz/baselib/tool_kit.hpp"

namespace raz_test {
namespace {

// The engine's flat distance, inverted per axis (see ToolKit::GetMapDistance).
constexpr double kNorthKmPerDegree = 3600 * 0.03081841820987654;
// The sine of the angle from the pole shrinks a degree of longitude with latitude: about 111.32 km
// at the equator, half that at 60 degrees.
double EastKmPerDegree(double lat_deg) { return std::sin((90 - lat_deg) * 3.1415926 / 180) * 40075.36 / 360; }

uint32_t ToUnits(double deg) { return uint32_t(std::llround(deg * raz::kEngineUnitsPerDegree)); }

// Returns a new zero-terminated array that the caller must hand on or delete, or null for empty
// text. The terminator is not part of the length, and callers store length 0 when they get null. A
// 300-unit text with max_len 255 is cut to 255, the same figure Len8 gives.
char16_t* OwnedText(const std::u16string& s, size_t max_len) {
  size_t n = std::min(s.size(), max_len);
  if (n == 0) return nullptr;
  auto* out = new char16_t[n + 1];
  std::copy(s.begin(), s.begin() + long(n), out);
  out[n] = 0;
  return out;
}

uint8_t Len8(const std::u16string& s) { return uint8_t(std::min<size_t>(s.size(), 255)); }

struct SegmentGeometry {
  std::vector<tag_GeoPoint> points;
  std::vector<uint16_t> first_points;
  std::vector<uint32_t> link_lengths;
};

tag_GeoPoint Advance(const tag_GeoPoint& from, const LinkDecl::Step& st) {
  return st.to ? *st.to : offset_point(from, st.east_m, st.north_m);
}

// The start is point 0, so even a segment without links has one point and callers may take
// points.back(). Neighbouring links share a point: links of two and one steps give four points and
// first_points {0, 2}. Each length is measured between the rounded points with the engine's own
// distance, and the link's sum is rounded to a metre once, not per step.
SegmentGeometry Geometry(const SegmentDecl& seg, tag_GeoPoint start) {
  SegmentGeometry g;
  g.points.push_back(start);
  for (const LinkDecl& link : seg.links) {
    g.first_points.push_back(uint16_t(g.points.size() - 1));
    double len = 0;
    for (const LinkDecl::Step& st : link.steps) {
      tag_GeoPoint next = Advance(g.points.back(), st);
      len += RAZ_BaseLib::ToolKit::GetMapDistance(g.points.back(), next);
      g.points.push_back(next);
    }
    g.link_lengths.push_back(uint32_t(len + 0.5));
  }
  return g;
}

tag_GeoPoint SegmentStart(const RouteDecl& decl, size_t index) {
  tag_GeoPoint at = decl.start;
  for (size_t i = 0; i < index; ++i) at = Geometry(decl.segments[i], at).points.back();
  return at;
}

// A declared time is used as it is, zero included. Otherwise 501 m gives (501 + 9) / 10 = 51 s,
// and a zero-length link still gets 1 s.
uint32_t LinkTime(const LinkDecl& link, uint32_t length) {
  if (link.time_s) return *link.time_s;
  return std::max<uint32_t>(1, (length + 9) / 10);
}

raz::RouteIncident_t* Incidents(const std::vector<IncidentDecl>& decls) {
  if (decls.empty()) return nullptr;
  auto* out = new raz::RouteIncident_t[decls.size()];
  for (size_t i = 0; i < decls.size(); ++i) {
    out[i].lon = float(decls[i].lon);
    out[i].lat = float(decls[i].lat);
    out[i].kind = decls[i].kind;
    out[i].title = OwnedText(decls[i].title, 255);
    out[i].titleLength = out[i].title ? Len8(decls[i].title) : 0;
    out[i].text = OwnedText(decls[i].text, 255);
    out[i].textLength = out[i].text ? Len8(decls[i].text) : 0;
  }
  return out;
}

// Fills one record from its declaration and the geometry already computed for it; g must come from
// the same declaration, because its link entries are read by the same index. The arrays and texts
// are allocated here and left in seg. next_topo is the caller's counter and runs on from segment
// to segment.
void FillSegment(const SegmentDecl& decl, const SegmentGeometry& g, raz::CRouteSegment& seg, uint32_t& next_topo) {
  seg.pointCount = uint16_t(g.points.size());
  seg.shapePoints = new tag_GeoPoint[g.points.size()];
  std::copy(g.points.begin(), g.points.end(), seg.shapePoints);
  // The preview is just the two ends of the shape, or the single point when no link has a step.
  seg.previewPointCount = g.points.size() > 1 ? 2 : 1;
  seg.previewPoints = new tag_GeoPoint[seg.previewPointCount];
  seg.previewPoints[0] = g.points.front();
  if (seg.previewPointCount == 2) seg.previewPoints[1] = g.points.back();

  // Road-name pool: each distinct name once, then the preview name.
  std::u16string pool;
  std::vector<uint64_t> words;
  std::vector<uint16_t> word_of_link;
  for (const LinkDecl& link : decl.links) {
    raz::link_attr::Fields f = link.attr;
    // The length field is capped at 63 units while the pool keeps the full name, so a 70-unit name
    // is stored whole but referred to by its first 63.
    f.nameLength = uint32_t(std::min<size_t>(link.road_name.size(), 63));
    // The search also matches inside names already pooled: after "North Road", the name "Road"
    // adds nothing and gets offset 6. An unnamed link uses offset 0 with length 0.
    size_t at = link.road_name.empty() ? 0 : pool.find(link.road_name);
    if (!link.road_name.empty() && at == std::u16string::npos) {
      at = pool.size();
      pool += link.road_name;
    }
    f.nameOffset = uint32_t(at);
    uint64_t w = raz::link_attr::Make(f);
    // Only a run of equal words is shared, as the test looks at the last word alone: links with
    // words A, A, B, A store A, B, A and get indexes 0, 0, 1, 2. The name offset and length are
    // part of the word, so they must be set before Make.
    if (words.empty() || words.back() != w) words.push_back(w);
    word_of_link.push_back(uint16_t(words.size() - 1));
  }
  // Added after the links, so the offsets already packed into their words stay valid.
  pool += decl.preview_road_name;
  seg.roadNamePool = OwnedText(pool, 0xFFFF);
  seg.roadNamePoolLength = seg.roadNamePool ? uint16_t(pool.size()) : 0;
  seg.previewRoadName = OwnedText(decl.preview_road_name, 255);
  seg.previewRoadNameLength = seg.previewRoadName ? Len8(decl.preview_road_name) : 0;

  uint64_t length = 0, times = 0;
  if (!decl.links.empty()) {
    size_t n = decl.links.size();
    seg.linkCount = uint16_t(n);
    seg.links = new raz::CLinkSeg[n];
    seg.linkFirstPoints = new uint16_t[n];
    seg.attributeWordCount = uint16_t(words.size());
    seg.attributeWords = new uint64_t[words.size()];
    std::copy(words.begin(), words.end(), seg.attributeWords);
    for (size_t j = 0; j < n; ++j) {
      const LinkDecl& d = decl.links[j];
      raz::CLinkSeg& l = seg.links[j];
      // The reset comes before the assignments, so that the service-area and camera fields, which
      // are set only under a condition below, otherwise keep their reset values.
      l.ResetToZero();
      seg.linkFirstPoints[j] = g.first_points[j];
      l.length = g.link_lengths[j];
      l.time = LinkTime(d, l.length);
      l.replyTime = l.time;
      l.speed = d.speed_kmh;
      l.trafficStatus = d.traffic_status;
      l.topologyId = d.topology_id ? d.topology_id : next_topo;
      // The counter moves on even when the link declares its own id, so a default id depends only
      // on the link's place in the route: the third link gets 1003 whatever the second declares.
      ++next_topo;
      l.attributeIndex = word_of_link[j];
      l.laneInfo = d.lane_info;
      l.laneSelect = d.lane_select;
      l.trafficLight = d.traffic_light;
      l.fork = d.fork_flag;
      l.inOutFlag = d.in_out;
      l.branched = d.is_branched;
      l.linkFlags = d.link_flags;
      l.linkFlag = d.link_flag;
      l.tailMainAction = d.tail_main;
      l.tailAssistantAction = d.tail_assistant;
      // The flag alone marks the service area; with an empty name it is still set, with a null
      // name and length 0.
      if (d.service_area_flag) {
        l.serviceArea = 1;
        l.serviceAreaName = OwnedText(d.service_area_name, 255);
        l.serviceAreaNameLength = l.serviceAreaName ? int32_t(std::min<size_t>(d.service_area_name.size(), 255)) : 0;
      }
      if (!d.cameras.empty()) {
        size_t c = std::min<size_t>(d.cameras.size(), 255);
        l.cameras = new raz::LinkCamera_t[c];
        l.cameraCount = uint8_t(c);
        for (size_t k = 0; k < c; ++k) {
          tag_GeoPoint at = d.cameras[k].at ? *d.cameras[k].at : g.points[g.first_points[j]];
          l.cameras[k] = {d.cameras[k].type, d.cameras[k].speed_limit, d.cameras[k].flag, int32_t(at.x), int32_t(at.y)};
        }
      }
      length += l.length;
      times += l.time;
    }
  }
  seg.length = uint32_t(length);
  // The summed default is capped to fit 16 bits: 70000 s of link times is stored as 65534. A
  // declared value is not capped.
  seg.freeFlowTime = decl.free_flow_s ? *decl.free_flow_s : uint16_t(std::min<uint64_t>(times, 0xFFFE));
  seg.mainAction = decl.main_action;
  seg.assistantAction = decl.assistant_action;
  seg.tollCost = decl.toll_cost;
  seg.tollLength = decl.toll_length;
  seg.tollPathName = OwnedText(decl.toll_path_name, 255);
  seg.tollPathNameLength = seg.tollPathName ? Len8(decl.toll_path_name) : 0;
  seg.tollGateName = OwnedText(decl.toll_gate_name, 255);
  seg.tollGateNameLength = seg.tollGateName ? Len8(decl.toll_gate_name) : 0;
  seg.signpostText = OwnedText(decl.signpost_text, 255);
  seg.signpostTextLength = seg.signpostText ? Len8(decl.signpost_text) : 0;
  seg.specialSectionName = OwnedText(decl.special_section_name, 255);
  seg.specialSectionNameLength = seg.specialSectionName ? Len8(decl.special_section_name) : 0;
  seg.specialSectionKind = decl.special_section_kind;
  seg.junctionFlags = decl.junction_flags;
  seg.endOfRoadFlag = decl.end_of_road;
  seg.incidents = Incidents(decl.incidents);
  seg.incidentCount = seg.incidents ? uint8_t(std::min<size_t>(decl.incidents.size(), 255)) : 0;
  if (!decl.icon.empty()) {
    auto* icon = new raz::ManeuverIcon;
    icon->roadCount = uint8_t(std::min<size_t>(decl.icon.size(), 255));
    icon->roads = new raz::ManeuverIconRoad*[icon->roadCount];
    for (size_t r = 0; r < icon->roadCount; ++r) {
      auto* road = new raz::ManeuverIconRoad;
      const auto& d = decl.icon[r];
      road->attribute1 = d.attribute1;
      road->attribute2 = d.attribute2;
      // Coordinates come in x, y pairs, so an odd last value is dropped: five values give two
      // points and four copied bytes.
      road->pointCount = uint8_t(std::min<size_t>(d.xy.size() / 2, 255));
      if (road->pointCount) {
        road->points = new uint8_t[road->pointCount * 2u];
        std::copy(d.xy.begin(), d.xy.begin() + road->pointCount * 2, road->points);
      }
      icon->roads[r] = road;
    }
    seg.maneuverIcon = icon;
  }
}

}  // namespace

// West longitudes (negative) become the engine's 180-360 degrees.
tag_GeoPoint degrees_point(double lon, double lat) { return {ToUnits(EngineLongitude(lon)), ToUnits(lat)}; }

// The new latitude is found first because the east scale is taken midway between the two
// latitudes. At latitude 60, 1000 m due east adds about 0.018 degrees of longitude, twice as much
// as at the equator.
tag_GeoPoint offset_point(const tag_GeoPoint& from, double east_m, double north_m) {
  double lon = raz::ToDegrees(from.x), lat = raz::ToDegrees(from.y);
  double new_lat = lat + north_m / 1000 / kNorthKmPerDegree;
  double new_lon = lon + east_m / 1000 / EastKmPerDegree(0.5 * lat + 0.5 * new_lat);
  return degrees_point(new_lon, new_lat);
}

// An index past the last segment gives an empty shape. A valid one has at least the start point.
std::vector<tag_GeoPoint> segment_shape(const RouteDecl& decl, size_t index) {
  if (index >= decl.segments.size()) return {};
  return Geometry(decl.segments[index], SegmentStart(decl, index)).points;
}

// Expects a route with no segments yet, since it appends. Everything declared is set before Init,
// so Init runs on the complete route; the finishing calls come last and do not depend on whether
// Init was run.
void fill_route(const RouteDecl& decl, raz::IRoute& route, BuildOptions options) {
  route.SetDataVersionNum(decl.data_version);
  route.SetRouteIdxInTeam(decl.index_in_team);
  if (!decl.groups.empty()) {
    auto* groups = new raz::PolymerizationSegment[decl.groups.size()];
    for (size_t i = 0; i < decl.groups.size(); ++i) {
      groups[i].firstSegment = decl.groups[i].first_segment;
      groups[i].segmentCount = decl.groups[i].segment_count;
      groups[i].name = OwnedText(decl.groups[i].name, 255);
      groups[i].nameLength = groups[i].name ? Len8(decl.groups[i].name) : 0;
      groups[i].crucial = decl.groups[i].crucial;
      groups[i].status = decl.groups[i].status;
      groups[i].speed = decl.groups[i].speed;
    }
    route.SetPolySegments(groups, uint8_t(std::min<size_t>(decl.groups.size(), 255)));
  }
  if (!decl.incidents.empty()) {
    route.SetRouteIncidents(Incidents(decl.incidents), uint8_t(std::min<size_t>(decl.incidents.size(), 255)));
  }
  route.SetStrategyInfo(decl.route_strategy, decl.route_group, decl.best_path);
  route.SetDestDirection(decl.dest_direction);
  route.SetHasBetterETARoute(decl.better_route, decl.better_minutes);
  route.SetBypassLimitedRoad(decl.bypass_limited);
  route.SetNormalRouteTime(decl.normal_time_s);

  tag_GeoPoint at = decl.start;
  // Declared outside the loop so that default topology ids do not start again in each segment.
  uint32_t next_topo = 1001;
  int64_t link_times = 0;
  for (const SegmentDecl& sd : decl.segments) {
    SegmentGeometry g = Geometry(sd, at);
    unsigned int index = 0;
    raz::CRouteSegment* seg = route.CreateSegment(index);
    FillSegment(sd, g, *seg, next_topo);
    // Summed from the built links, so times that were defaulted from the length count too.
    for (uint32_t j = 0; j < seg->linkCount; ++j) link_times += seg->links[j].time;
    at = g.points.back();
  }
  if (!decl.jams.empty()) {
    auto* jams = new tag_JamInfo[decl.jams.size()];
    for (size_t i = 0; i < decl.jams.size(); ++i) jams[i] = {decl.jams[i].lon, decl.jams[i].lat, decl.jams[i].value};
    route.SetJamInfo(jams, int(decl.jams.size()));
  }
  // A segment's declared free-flow time has no effect on this default, which adds up link times
  // only.
  route.SetInitRouteTime(decl.init_time_s ? *decl.init_time_s : int(link_times));
  if (decl.avoid_area) route.SetAvoidJamArea(new raz::AvoidJamArea_t(*decl.avoid_area));
  if (decl.restriction_title) {
    auto* notice = new raz::RouteRestrictionInfo_t;
    notice->SetData(decl.restriction_title->c_str(), uint16_t(decl.restriction_title->size()),
                    decl.restriction_text.c_str(), uint16_t(decl.restriction_text.size()));
    notice->SetType(decl.restriction_type);
    route.SetRestrictionInfo(notice);
  }
  if (options.run_init) route.Init();
  if (options.finish) {
    route.SetNaviID(decl.navi_id.c_str());
    route.SetIsRouteOK(1);
  }
}

std::unique_ptr<raz::CRoute> build_route(const RouteDecl& decl, BuildOptions options) {
  auto route = std::make_unique<raz::CRoute>();
  fill_route(decl, *route, options);
  return route;
}

// The lock is held from creating the team to the last field, so other users of the lock do not
// meet a half-filled route. On -1 nothing is filled, and the lock is still released.
int add_route(raz::IRouteManager& manager, const RouteDecl& decl, int team, BuildOptions options) {
  manager.Lock();
  if (team < 0) team = manager.CreateNewTeam();
  int uid = manager.CreateRoute();
  if (uid != -1) {
    raz::IRoute* route = manager.GetRoute(uid);
    route->SetTeamID(team);
    fill_route(decl, *route, options);
  }
  manager.Unlock();
  return uid;
}

// The result lines up with decls, with -1 in the place of a route the store did not take. The lock
// taken here stays held while add_route takes it again, so the manager's lock must allow nested
// locking by one thread; the outer hold keeps the team from being seen part-built.
std::vector<int> add_team(raz::IRouteManager& manager, const std::vector<RouteDecl>& decls) {
  std::vector<int> uids;
  manager.Lock();
  int team = manager.CreateNewTeam();
  for (size_t i = 0; i < decls.size(); ++i) {
    // Works on a copy because the index in the team replaces whatever the declaration had.
    RouteDecl d = decls[i];
    d.index_in_team = int(i);
    uids.push_back(add_route(manager, d, team));
  }
  manager.Unlock();
  return uids;
}

std::vector<std::vector<tag_GeoPoint>> segment_shapes(const RouteDecl& decl) {
  std::vector<std::vector<tag_GeoPoint>> shapes;
  tag_GeoPoint at = decl.start;
  for (const SegmentDecl& seg : decl.segments) {
    shapes.push_back(Geometry(seg, at).points);
    at = shapes.back().back();
  }
  return shapes;
}

// Drops any point equal in engine units to the one just before it. That removes the shared segment
// ends and also steps of zero length, so the result can have fewer points than the segments'
// totals less the joins. A place the route comes back to later is kept.
std::vector<tag_GeoPoint> route_shape(const RouteDecl& decl) {
  std::vector<tag_GeoPoint> shape;
  for (const std::vector<tag_GeoPoint>& points : segment_shapes(decl)) {
    for (const tag_GeoPoint& p : points) {
      if (!shape.empty() && shape.back().x == p.x && shape.back().y == p.y) continue;
      shape.push_back(p);
    }
  }
  return shape;
}

// Even segments run east and end in a left turn, odd ones run north and end in a right turn, so
// each action agrees with the next segment's direction. With the defaults a link is two steps of
// 50 m.
RouteDecl long_route(int segments, int links_per_segment, double link_m, int points_per_link) {
  RouteDecl decl;
  for (int s = 0; s < segments; ++s) {
    SegmentDecl seg;
    seg.action(s % 2 ? raz::MainAction_TurnRight : raz::MainAction_TurnLeft);
    for (int l = 0; l < links_per_segment; ++l) {
      LinkDecl link;
      // The max avoids a division by zero; with points_per_link 0 the links simply have no steps
      // and no length.
      double step = link_m / std::max(1, points_per_link);
      for (int p = 0; p < points_per_link; ++p) {
        if (s % 2) link.north(step); else link.east(step);
      }
      seg.link(std::move(link));
    }
    decl.segment(std::move(seg));
  }
  return decl;
}

}  // namespace raz_test
