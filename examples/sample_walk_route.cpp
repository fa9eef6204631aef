/*
 * Builds a walking route reply from a list of legs and, separately, a track of fixes that strays
 * from the sample route. A running position, begun at the shared start, carries each leg on from
 * where the last ended. The track's loops repeat the sample legs' geometry by hand, so the two
 * must change together.
 */
#include "examples/sample_walk_route.hpp"

namespace vexa_example {

std::vector<uint8_t> WalkingReply(const std::vector<Leg>& legs) {
  using namespace vudo_writer;
  WalkReply r;
  r.endName = u"科学院南路口";
  WalkPoint at = kStart;
  WalkPath path;
  path.strategy = 0x80;
  path.start = at;
  path.startName = r.name(u"起点");
  for (size_t s = 0; s < legs.size(); ++s) {
    const Leg& leg = legs[s];
    const int dx = leg.east * 27, dy = leg.north * 21;  // one 10 m step
    // Whole steps only: 125 m gives 12 links, while the table entry still says 125.
    const int steps = leg.metres / 10;
    TableEntry e;
    e.length = static_cast<uint16_t>(leg.metres);
    e.length2 = e.length;
    e.name = r.name(leg.name);
    e.first = at;
    r.table.push_back(e);
    // The leg's index ties together its table entry, this reference and its detail.
    path.ref({leg.main, leg.assist, 0, false, 0, static_cast<uint16_t>(s)});
    WalkDetail d;
    d.segment = static_cast<uint16_t>(s);
    WalkGroup g{WalkGroup::Attribute(7, 1, 0, 0, 0, 0), {}};
    for (int k = 0; k < steps; ++k) {
      WalkLink link;
      // With 15 steps this marks k = 11; a street under four steps gets none.
      link.io = s == 1 && k == steps - 4;  // a crossing on the second street
      link.step(dx, dy);
      g.link(std::move(link));
    }
    d.group(std::move(g));
    r.details.push_back(std::move(d));
    // Signed 64-bit sums let west or south steps reduce the unsigned position.
    at.x = static_cast<uint32_t>(int64_t(at.x) + int64_t(dx) * steps);
    at.y = static_cast<uint32_t>(int64_t(at.y) + int64_t(dy) * steps);
  }
  path.end = at;
  path.endName = r.name(u"科学院南路口");
  r.paths.push_back(path);
  return encode_walk_reply(r);
}

std::vector<Leg> SampleWalkLegs() {
  return {{200, 1, 0, 1, 90, u"中关村大街"}, {150, 0, 1, 2, 0, u"知春路"}, {120, 1, 0, 0, 36, u"科学院南路"}};
}

std::vector<std::pair<double, double>> DetourWalkTrack() {
  std::vector<std::pair<double, double>> track;
  double x = kStart.x, y = kStart.y;
  for (int k = 0; k < 12; ++k) track.emplace_back(x += 13.5, y);  // 60 m east
  for (int k = 0; k < 15; ++k) track.emplace_back(x, y -= 21);    // 150 m south, off the route
  for (int k = 0; k < 15; ++k) track.emplace_back(x, y += 21);    // and back
  // 12 + 28 steps of 13.5 make 540 units, the first leg's 20 steps of 27.
  for (int k = 0; k < 28; ++k) track.emplace_back(x += 13.5, y);  // on to the corner
  for (int k = 0; k < 30; ++k) track.emplace_back(x, y += 10.5);  // north along the second street
  for (int k = 0; k < 26; ++k) track.emplace_back(x += 13.5, y);  // east to the end
  return track;
}

}  // namespace vexa_example
