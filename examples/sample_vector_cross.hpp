#pragma once
// The sample route service's vector junction answer: for every junction of
// a request body (its entering and leaving road, two points each, in
// degrees) a junction view in the 200 x 200 picture space, heading-up: the
// entering road comes in from the bottom towards the centre, the leaving
// road goes out at its angle to the entering one (to the right for a right
// turn), with a cross road; encoded as the service's binary reply by the
// test fixtures' reply encoder.

#include <string>

namespace vexa_example {

// The vector junction service's path.
inline constexpr const char* kVectorCrossPath = "/RouteStatusService/vector/cross.do";

// The reply to a request body; a reply without pictures when the body holds none.
std::string VectorCrossReply(const std::string& body);

}  // namespace vexa_example
