#pragma once
// Declares a car route in a few lines and builds the real route records from
// the declaration, as the route reply decoder would fill them. Every car
// engine test builds its routes with it; the route reply encoder turns the
// same declarations into reply bytes.
//
// Geometry is declared in metres: a route starts at a point in degrees, every
// link moves on from where the previous one ended (east, north, west, south,
// or to a point in degrees), and a segment starts where the previous one
// ended. Lengths follow from the shape exactly as the route's Init measures
// them, so a link declared as east(500) is 500 m long (to a few centimetres).
// Link times default to 36 km/h (10 m/s, rounded up), topology ids to a
// number unique within the route.
//
//   using namespace raz_test;
//   RouteDecl decl = RouteDecl{}
//       .from(116.30, 39.90)
//       .strategy(1)
//       .segment(SegmentDecl{}
//           .action(raz::MainAction_TurnRight)
//           .link(LinkDecl{}.east(500).name(u"长安街").road_class(0).light())
//           .link(LinkDecl{}.east(200).north(100).camera(1, 60).lanes(0x11F, 0x10F)))
//       .segment(SegmentDecl{}
//           .via()                                   // a via point at its end
//           .toll(15, 800, u"机场高速").toll_gate(u"北收费站")
//           .link(LinkDecl{}.north(800).time(40).status(3)));
//
//   std::unique_ptr<raz::CRoute> route = build_route(decl);       // on its own
//   int uid = add_route(*manager, decl);                          // in a store
//
// Each declaration type is a plain value: copy it, change a field, build again.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "raz/core/route/geo_types.hpp"
#include "raz/core/route/i_route_manager.hpp"
#include "raz/core/route/link_attribute.hpp"
#include "raz/core/route/route.hpp"
#include "raz/core/route/route_actions.hpp"

namespace raz_test {

// Moves `from` by metres east and north with the engine's flat distance, so
// that GetMapDistance(from, result) gives back the metres asked for.
tag_GeoPoint offset_point(const tag_GeoPoint& from, double east_m, double north_m);
tag_GeoPoint degrees_point(double lon, double lat);

struct CameraDecl {
  uint8_t type = 0;
  uint8_t speed_limit = 0;
  uint8_t flag = 0;
  std::optional<tag_GeoPoint> at;  // default: the link's first shape point
};

struct LinkDecl {
  // One shape step: metres east/north from the previous point, or a point.
  struct Step {
    double east_m = 0, north_m = 0;
    std::optional<tag_GeoPoint> to;
  };

  std::vector<Step> steps;
  std::optional<uint32_t> time_s;  // reply time; default length / 10 m/s, rounded up
  uint8_t speed_kmh = 0;           // 0: the route's Init makes it 1
  uint32_t topology_id = 0;        // 0: unique within the route
  raz::link_attr::Fields attr;     // name offset and length are filled in
  std::u16string road_name;
  uint8_t traffic_status = 0;
  uint8_t traffic_light = 0, fork_flag = 0, in_out = 0, is_branched = 0;
  uint8_t link_flags = 0, link_flag = 0;
  uint32_t lane_info = 0xFFFFFFFFu, lane_select = 0xFFFFFFFFu;
  bool service_area_flag = false;
  std::u16string service_area_name;
  std::vector<CameraDecl> cameras;
  uint8_t tail_main = 0, tail_assistant = 0;

  LinkDecl& east(double m) { return step(m, 0); }
  LinkDecl& west(double m) { return step(-m, 0); }
  LinkDecl& north(double m) { return step(0, m); }
  LinkDecl& south(double m) { return step(0, -m); }
  LinkDecl& step(double east_m, double north_m) {
    steps.push_back({east_m, north_m, std::nullopt});
    return *this;
  }
  LinkDecl& to(double lon, double lat) {
    steps.push_back({0, 0, degrees_point(lon, lat)});
    return *this;
  }
  LinkDecl& time(uint32_t s) { time_s = s; return *this; }
  LinkDecl& speed(uint8_t kmh) { speed_kmh = kmh; return *this; }
  LinkDecl& topology(uint32_t id) { topology_id = id; return *this; }
  LinkDecl& type(uint32_t t) { attr.type = t; return *this; }
  LinkDecl& tunnel() { attr.type = raz::LinkType_Tunnel; return *this; }
  LinkDecl& form_way(uint32_t f) { attr.formWay = f; return *this; }
  LinkDecl& road_class(uint32_t c) { attr.roadClass = c; return *this; }
  LinkDecl& city(uint32_t code) { attr.cityCode = code; return *this; }
  LinkDecl& ownership(uint32_t o) { attr.ownership = o; return *this; }
  LinkDecl& name(std::u16string n) { road_name = std::move(n); return *this; }
  LinkDecl& status(uint8_t s) { traffic_status = s; return *this; }
  LinkDecl& light() { traffic_light = 1; return *this; }
  LinkDecl& fork() { fork_flag = 1; return *this; }
  LinkDecl& parallel() { in_out = 1; link_flags |= 0x20; return *this; }
  LinkDecl& branched() { is_branched = 1; link_flags |= 0x01; return *this; }
  LinkDecl& flags(uint8_t first, uint8_t second = 0) { link_flags = first; link_flag = second; return *this; }
  LinkDecl& lanes(uint32_t info, uint32_t select) { lane_info = info; lane_select = select; return *this; }
  LinkDecl& service_area(std::u16string n = u"") {
    service_area_flag = true;
    service_area_name = std::move(n);
    return *this;
  }
  LinkDecl& camera(uint8_t t, uint8_t limit_kmh, uint8_t flag = 0) {
    cameras.push_back({t, limit_kmh, flag, std::nullopt});
    return *this;
  }
  LinkDecl& camera_at(uint8_t t, uint8_t limit_kmh, tag_GeoPoint at) {
    cameras.push_back({t, limit_kmh, 0, at});
    return *this;
  }
  LinkDecl& tail(uint8_t main, uint8_t assistant = 0) { tail_main = main; tail_assistant = assistant; return *this; }
};

struct IncidentDecl {
  double lon = 0, lat = 0;
  std::u16string title, text;
  uint8_t kind = 0;
};

struct SegmentDecl {
  std::vector<LinkDecl> links;
  uint8_t main_action = 0, assistant_action = 0;
  uint16_t toll_cost = 0;
  uint32_t toll_length = 0;
  std::u16string toll_path_name, toll_gate_name, signpost_text, preview_road_name;
  std::u16string special_section_name;
  uint8_t special_section_kind = 0;
  uint8_t junction_flags = 0;
  uint8_t end_of_road = 0;
  std::optional<uint16_t> free_flow_s;  // default: the sum of the link times
  std::vector<IncidentDecl> incidents;
  // Icon roads: points (x, y on the icon's grid) and two drawing attributes.
  struct IconRoad {
    std::vector<uint8_t> xy;
    uint8_t attribute1 = 0, attribute2 = 0;
  };
  std::vector<IconRoad> icon;

  SegmentDecl& link(LinkDecl l) { links.push_back(std::move(l)); return *this; }
  SegmentDecl& action(uint8_t main, uint8_t assistant = 0) {
    main_action = main;
    assistant_action = assistant;
    return *this;
  }
  SegmentDecl& via() { assistant_action = raz::AssistantAction_ArriveWay; return *this; }
  SegmentDecl& toll(uint16_t cost, uint32_t length_m, std::u16string path_name = u"") {
    toll_cost = cost;
    toll_length = length_m;
    toll_path_name = std::move(path_name);
    return *this;
  }
  SegmentDecl& toll_gate(std::u16string n) {
    toll_gate_name = std::move(n);
    if (assistant_action == 0) assistant_action = raz::AssistantAction_TollGate;
    return *this;
  }
  SegmentDecl& signpost(std::u16string s) { signpost_text = std::move(s); return *this; }
  SegmentDecl& preview_name(std::u16string n) { preview_road_name = std::move(n); return *this; }
  SegmentDecl& junction(uint8_t flags) { junction_flags = flags; return *this; }
  SegmentDecl& special(uint8_t kind, std::u16string n = u"") {
    special_section_kind = kind;
    special_section_name = std::move(n);
    return *this;
  }
  SegmentDecl& road_end() { end_of_road = 1; return *this; }
  SegmentDecl& free_flow(uint16_t s) { free_flow_s = s; return *this; }
  SegmentDecl& incident(IncidentDecl i) { incidents.push_back(std::move(i)); return *this; }
  SegmentDecl& icon_road(std::vector<uint8_t> xy, uint8_t a1 = 0, uint8_t a2 = 0) {
    icon.push_back({std::move(xy), a1, a2});
    return *this;
  }
};

struct GroupDecl {
  uint16_t first_segment = 0;
  uint8_t segment_count = 1;
  std::u16string name;
  uint8_t crucial = 0, status = 0, speed = 0;
};

struct JamDecl {
  double lon = 0, lat = 0;
  int32_t value = 0;
};

struct RouteDecl {
  tag_GeoPoint start = degrees_point(116.30, 39.90);
  std::vector<SegmentDecl> segments;
  uint8_t route_strategy = 0, route_group = 0;
  int best_path = 0;
  std::optional<int> init_time_s;  // default: the sum of the link times
  int normal_time_s = 0;
  std::string navi_id = "navi-id";
  int data_version = 1;
  int dest_direction = 0;
  int index_in_team = 0;
  int better_route = 0, better_minutes = 0;
  int bypass_limited = 0;
  std::vector<GroupDecl> groups;
  std::vector<IncidentDecl> incidents;
  std::vector<JamDecl> jams;
  std::optional<raz::AvoidJamArea_t> avoid_area;
  std::optional<std::u16string> restriction_title;
  std::u16string restriction_text;
  int restriction_type = 0;

  RouteDecl& from(double lon, double lat) { start = degrees_point(lon, lat); return *this; }
  RouteDecl& segment(SegmentDecl s) { segments.push_back(std::move(s)); return *this; }
  RouteDecl& strategy(uint8_t s) { route_strategy = s; return *this; }
  RouteDecl& init_time(int s) { init_time_s = s; return *this; }
  RouteDecl& normal_time(int s) { normal_time_s = s; return *this; }
  RouteDecl& id(std::string s) { navi_id = std::move(s); return *this; }
  RouteDecl& better(int minutes) { better_route = 1; better_minutes = minutes; return *this; }
  RouteDecl& group(uint16_t first, uint8_t count, std::u16string n = u"") {
    groups.push_back({first, count, std::move(n)});
    return *this;
  }
  RouteDecl& incident(IncidentDecl i) { incidents.push_back(std::move(i)); return *this; }
  RouteDecl& jam(double lon, double lat, int32_t value = 0) { jams.push_back({lon, lat, value}); return *this; }
  RouteDecl& restriction(std::u16string title, std::u16string text, int type = 0) {
    restriction_title = std::move(title);
    restriction_text = std::move(text);
    restriction_type = type;
    return *this;
  }
};

// What to do after the records are filled.
struct BuildOptions {
  bool run_init = true;  // the route's Init
  bool finish = true;    // SetNaviID and SetIsRouteOK(1): the route becomes valid
};

// Fills an empty route from the declaration.
void fill_route(const RouteDecl& decl, raz::IRoute& route, BuildOptions options = {});
std::unique_ptr<raz::CRoute> build_route(const RouteDecl& decl, BuildOptions options = {});
// Creates a route in the store under its lock, fills it and returns its UID
// (-1 when the store is full). team < 0: a new team.
int add_route(raz::IRouteManager& manager, const RouteDecl& decl, int team = -1, BuildOptions options = {});
// One planning answer: every route in one new team, indexes in team 0, 1, ...
std::vector<int> add_team(raz::IRouteManager& manager, const std::vector<RouteDecl>& decls);

// A long straight-ish route for load tests: `segments` segments of
// `links_per_segment` links of `link_m` metres, turning alternately east and
// north, each link with `points_per_link` shape steps.
RouteDecl long_route(int segments, int links_per_segment, double link_m = 100, int points_per_link = 2);

// The shape points the declaration gives segment `index` (what the built
// segment's shapePoints hold).
std::vector<tag_GeoPoint> segment_shape(const RouteDecl& decl, size_t index);
// Every segment's shape points at once, in one pass over the route (calling
// segment_shape for each segment walks the route from its start each time).
std::vector<std::vector<tag_GeoPoint>> segment_shapes(const RouteDecl& decl);
// The whole route's shape in driving order: every segment's points, the
// point where one segment ends and the next begins given once.
std::vector<tag_GeoPoint> route_shape(const RouteDecl& decl);

}  // namespace raz_test
