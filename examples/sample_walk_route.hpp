#pragma once
// The sample walking route of the example hosts: streets walked one after
// the other from a fixed start, and the walking route service's reply that
// carries them (written by the walking reply writer).

#include <cstdint>
#include <utility>
#include <vector>

#include "vudo/writer/walk_reply_encoder.hpp"

namespace vexa_example {

// Reply units: 1/230,400 degree. About 2.7 units a metre east and 2.08
// north near 39.9 degrees.
struct Leg {
  int metres;
  int east, north;  // direction: -1, 0 or 1
  uint8_t main, assist;
  const char16_t* name;
};

inline constexpr vudo_writer::WalkPoint kStart{26795520, 9192960};  // 116.3 E, 39.9 N

// The reply of one walking route along `legs`, from kStart.
std::vector<uint8_t> WalkingReply(const std::vector<Leg>& legs);
// The example's walk: three streets, about 470 m.
std::vector<Leg> SampleWalkLegs();
// A walk along the sample walk replayed as fixes (reply units, about 5 m
// apart) that strays 150 m south of the route early on and comes back.
std::vector<std::pair<double, double>> DetourWalkTrack();

}  // namespace vexa_example
