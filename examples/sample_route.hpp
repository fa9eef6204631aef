#pragma once
// The bundled sample route of the example route service: about 10 km
// through a city, with named roads, turns, a roundabout, a way point, a toll
// gate and a camera, and the route service's reply that carries it.

#include <cstdint>
#include <map>
#include <vector>

#include "tools/raz_replies/route_builder.hpp"

namespace vexa_example {

// Start and destination of the sample route (degrees), and its way point.
struct SampleEnds {
  double startLon, startLat;
  double viaLon, viaLat;
  double endLon, endLat;
};

raz_test::RouteDecl SampleCityRoute();
SampleEnds SampleRouteEnds();
// The route service's binary reply holding the sample route.
std::vector<uint8_t> SampleRouteReply();
// The time the reply gives each of the sample route's links (its length at
// 36 km/h), by the link's topology id: what the sample traffic service
// answers for them, free-flowing.
std::map<uint32_t, uint32_t> SampleRouteLinkSeconds();

}  // namespace vexa_example
