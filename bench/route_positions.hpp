#pragma once
// Seeded car positions spread over a bench route, shared by the route
// benchmarks so that each measures on the same spots: a shape point of a
// random segment and a car 20 m past it (east or south by segment parity),
// with the remaining length of that segment from the car.

#include <random>
#include <vector>

#include "raz/core/route/route.hpp"
#include "tests/support/raz/route/route_builder.hpp"

namespace bench_route {

struct Position {
  unsigned segment, point, link, remain;
  tag_GeoPoint car;
};

constexpr int kPositions = 1024;  // a power of two: callers index with & (kPositions - 1)

// `link_of(segment, point)` gives the link index of a position, for benches
// that need it; none leaves it 0.
template <class LinkOf>
std::vector<Position> SeededPositions(raz::CRoute& route, unsigned segments, LinkOf link_of) {
  std::mt19937 rng(20261216);
  std::vector<Position> out;
  out.reserve(kPositions);
  for (int i = 0; i < kPositions; ++i) {
    unsigned s = rng() % segments;
    raz::CRouteSegment* seg = route.GetSegment(s);
    unsigned p = rng() % (seg->pointCount - 1u);
    tag_GeoPoint car = raz_test::offset_point(seg->shapePoints[p], s % 2 ? 0 : 20, s % 2 ? 20 : 0);
    unsigned total = 0, remain = 0;
    route.GetRemainLength(s, p, car, total, remain);
    out.push_back({s, p, link_of(s, p), remain, car});
  }
  return out;
}

inline std::vector<Position> SeededPositions(raz::CRoute& route, unsigned segments) {
  return SeededPositions(route, segments, [](unsigned, unsigned) { return 0u; });
}

}  // namespace bench_route
