/*
 * Declares one fixed city route and derives from it what the examples need: its end points, the
 * encoded planning reply and a table of link times. Each of these functions starts again from
 * SampleCityRoute, so a change to the declaration reaches them together and the reply, the ends
 * and the times stay in agreement. Nothing is cached; each call builds the route or the reply
 * anew.
 */
#include "examples/sample_route.hpp"

#include "tools/raz_replies/route_reply_encoder.hpp"

namespace vexa_example {

using namespace raz_test;

// Links are given as distances in metres along compass directions, starting from the one absolute
// position in `from`. A link with two directions is a diagonal: 60 east and 60 south is about 85
// m. The seven segments add up to about 9.9 km. The order of the segments matters beyond the
// drawing, because SampleRouteEnds finds the way point by its segment's index.
RouteDecl SampleCityRoute() {
  return RouteDecl{}
      .from(116.3000, 39.9000)
      .strategy(0)
      .id("sample-route")
      .segment(SegmentDecl{}
                   .action(raz::MainAction_TurnRight)
                   .icon_road({128, 250, 128, 128}, 1)
                   .icon_road({128, 128, 245, 128}, 2)
                   .icon_road({128, 128, 128, 8})
                   .icon_road({128, 128, 10, 128})
                   .link(LinkDecl{}.east(800).name(u"长安街").road_class(2).city(110102).light())
                   // Five lanes before the right turn: the two on the right lead there.
                   .link(LinkDecl{}
                             .east(1200)
                             .name(u"长安街")
                             .road_class(2)
                             .city(110102)
                             .camera(0, 60)
                             .lanes(0xFFF34001, 0xFFFFFF33)))
      .segment(SegmentDecl{}
                   .action(raz::MainAction_EntryRing)
                   .icon_road({128, 250, 128, 128}, 1)
                   .icon_road({128, 128, 240, 30}, 2)
                   .icon_road({128, 128, 10, 100})
                   .link(LinkDecl{}.south(900).name(u"西单北大街").road_class(4).city(110102))
                   .link(LinkDecl{}.south(400).name(u"西单北大街").road_class(4).city(110102).camera(1, 0)))
      .segment(SegmentDecl{}
                   .action(raz::MainAction_LeaveRing)
                   .icon_road({120, 250, 120, 128}, 1)
                   .icon_road({120, 128, 245, 128}, 2)
                   .icon_road({120, 128, 120, 5})
                   .link(LinkDecl{}.east(60).south(60).name(u"复兴门环岛").road_class(4).city(110102))
                   .link(LinkDecl{}.east(60).north(60).name(u"复兴门环岛").road_class(4).city(110102)))
      .segment(SegmentDecl{}
                   .via()
                   .link(LinkDecl{}
                             .east(1000)
                             .name(u"复兴门外大街")
                             .road_class(2)
                             .city(110102)
                             .service_area(u"复兴门停车区"))
                   .link(LinkDecl{}.east(700).name(u"复兴门外大街").road_class(2).city(110102)))
      .segment(SegmentDecl{}
                   .action(raz::MainAction_TurnLeft)
                   .icon_road({128, 250, 128, 128}, 1)
                   .icon_road({128, 128, 10, 128}, 2)
                   .icon_road({128, 128, 128, 8})
                   .toll(10, 3000, u"京通快速路")
                   .toll_gate(u"高碑店收费站")
                   .link(LinkDecl{}.east(1200).name(u"京通快速路").road_class(0).city(110105))
                   .link(LinkDecl{}
                             .east(800)
                             .name(u"京通快速路")
                             .road_class(0)
                             .city(110105)
                             .camera(0, 100)
                             .service_area(u"高碑店服务区"))
                   // Four lanes before the left turn: the two on the left lead there.
                   .link(LinkDecl{}
                             .east(1000)
                             .name(u"京通快速路")
                             .road_class(0)
                             .city(110105)
                             .lanes(0xFFFF0011, 0xFFFFFF11)))
      .segment(SegmentDecl{}
                   .action(raz::MainAction_TurnRight)
                   .icon_road({128, 250, 128, 128}, 1)
                   .icon_road({128, 128, 245, 128}, 2)
                   .icon_road({128, 128, 128, 8})
                   .link(LinkDecl{}.north(1200).name(u"朝阳北路").road_class(4).city(131082).light()))
      .segment(SegmentDecl{}.link(LinkDecl{}.east(500).name(u"通惠河北路").road_class(5).city(131082)));
}

SampleEnds SampleRouteEnds() {
  // The route starts at its first point; the way point and the destination
  // are where the sample's segments end (taken from the declaration itself).
  const RouteDecl decl = SampleCityRoute();
  const auto route = build_route(decl);
  // Gives the last shape point of a segment, which must have at least one point, since the index
  // is `pointCount - 1`.
  auto last = [&](unsigned int segment) {
    const raz::CRouteSegment* seg = route->GetSegment(segment);
    return seg->shapePoints[seg->pointCount - 1];
  };
  const tag_GeoPoint start = route->GetSegment(0)->shapePoints[0];
  // Index 3 is the fourth segment, the one declared with `via()`. Adding or removing a segment
  // before it means changing this number too, or the way point reported here no longer matches the
  // one in the reply.
  const tag_GeoPoint via = last(3);
  // Taken from the segment count, so the destination follows when segments are added at the end.
  const tag_GeoPoint end = last(route->GetSegmentNum() - 1);
  // x is the longitude and y the latitude. The values fill SampleEnds by position: start, way
  // point, then destination, which is not the order of a request that names the destination before
  // the way point.
  return SampleEnds{raz::ToDegrees(start.x), raz::ToDegrees(start.y), raz::ToDegrees(via.x),
                    raz::ToDegrees(via.y),   raz::ToDegrees(end.x),   raz::ToDegrees(end.y)};
}

std::vector<uint8_t> SampleRouteReply() {
  ReplyDecl reply;
  reply.route(SampleCityRoute());
  // Must be set before `encode_reply`, which takes its settings from this declaration.
  reply.compressed = true;
  return encode_reply(reply);
}

std::map<uint32_t, uint32_t> SampleRouteLinkSeconds() {
  const auto route = build_route(SampleCityRoute());
  std::map<uint32_t, uint32_t> out;
  for (unsigned s = 0; s < route->GetSegmentNum(); ++s) {
    const raz::CRouteSegment* seg = route->GetSegment(s);
    // The times come from the built route and are not worked out here; at 36 km/h, which is 10
    // m/s, the 800 m link takes 80 s. Should two links share a topology id, the later one's time
    // would replace the earlier one's.
    for (unsigned l = 0; l < seg->linkCount; ++l) out[seg->links[l].topologyId] = seg->links[l].time;
  }
  return out;
}

}  // namespace vexa_example
