#pragma once
// The sample route service's vector junction answer: for every junction of
// a request body (its entering and leaving road, two points each, in
// degrees) a junction view in the 200 x 200 picture space with the entering
// road coming in towards the centre, the leaving road going out in its own
// direction and a cross road, encoded as the service's binary reply by the
// test fixtures' reply encoder.

#include <string>

namespace vexa_example {

// The vector junction service's path.
inline constexpr const char* kVectorCrossPath = "/RouteStatusService/vector/cross.do";

// The reply to a request body; a reply without pictures when the body holds none.
std::string VectorCrossReply(const std::string& body);

}  // namespace vexa_example
