#include "examples/sample_vector_cross.hpp"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "tools/raz_replies/vector_reply_writer.hpp"

namespace vexa_example {

namespace {

using test_support::cross::EncodeReply;
using test_support::cross::Reply;
using test_support::cross::ReplyPicture;
using test_support::cross::RoadThrough;

constexpr uint32_t kEntering = 0x4000000u;
constexpr uint32_t kLeaving = 0x8000000u;

// The number in <tag>...</tag> after `from`; 0 when missing.
double Value(const std::string& body, size_t from, size_t to, const std::string& tag) {
  const size_t at = body.find("<" + tag + ">", from);
  if (at == std::string::npos || at > to) return 0;
  return std::strtod(body.c_str() + at + tag.size() + 2, nullptr);
}

struct CrossLeg {
  double x1, y1, x2, y2;
};

CrossLeg ReadLeg(const std::string& body, size_t from, size_t to) {
  return {Value(body, from, to, "x1"), Value(body, from, to, "y1"), Value(body, from, to, "x2"),
          Value(body, from, to, "y2")};
}

// Picture direction (x right, y down) of a leg given in degrees east and north.
double Heading(const CrossLeg& leg) {
  const double dx = (leg.x2 - leg.x1) * std::cos(leg.y1 * 3.14159265358979 / 180);
  const double dy = leg.y2 - leg.y1;
  if (dx == 0 && dy == 0) return -3.14159265358979 / 2;
  return std::atan2(-dy, dx);
}

std::pair<int, int> Along(double heading, double reach) {
  return {100 + static_cast<int>(std::lround(reach * std::cos(heading))),
          100 + static_cast<int>(std::lround(reach * std::sin(heading)))};
}

ReplyPicture Junction(const CrossLeg& in, const CrossLeg& out) {
  // Heading-up, as a junction view is shown: the picture turns so the way in
  // points up (the car enters from the bottom), and the way out keeps its
  // angle to it, so a right turn leaves to the right.
  constexpr double kUp = -3.14159265358979 / 2;
  const double enter = kUp;
  const double leave = Heading(out) - Heading(in) + kUp;
  ReplyPicture p;
  // A cross road at right angles to the way in, broad.
  p.roads.push_back(RoadThrough(0x10, {Along(enter + 1.5708, 100), Along(enter - 1.5708, 100)}));
  // The way in comes from behind the car towards the centre, the way out
  // leaves it: roads of the cross road's broad class, so the picture shows
  // them as roads under the route (a narrow road is hardly wider than the
  // route line drawn on it).
  p.roads.push_back(RoadThrough(kEntering | 0x10, {Along(enter + 3.14159, 100), Along(enter + 3.14159, 40), {100, 100}}));
  p.roads.push_back(RoadThrough(kLeaving | 0x10, {{100, 100}, Along(leave, 45), Along(leave, 100)}));
  return p;
}

}  // namespace

std::string VectorCrossReply(const std::string& body) {
  Reply reply;
  for (size_t at = body.find("<pict>"); at != std::string::npos; at = body.find("<pict>", at + 1)) {
    const size_t end = body.find("</pict>", at);
    const size_t out = body.find("<out", at);
    if (end == std::string::npos || out == std::string::npos || out > end) break;
    reply.pictures.push_back(Junction(ReadLeg(body, at, out), ReadLeg(body, out, end)));
  }
  return EncodeReply(reply);
}

}  // namespace vexa_example
