#pragma once
// One location fix and one compass heading, as a location source reports
// them.
//
// Ownership: plain values, copied.

#include <chrono>

namespace platform::location {

using time_point = std::chrono::system_clock::time_point;

struct coordinate {
  double latitude = 0;   // degrees
  double longitude = 0;
  friend bool operator==(const coordinate&, const coordinate&) = default;
};

struct fix {
  coordinate position;
  double altitude = 0;             // metres
  double horizontal_accuracy = -1;  // metres; negative when unknown
  double vertical_accuracy = -1;
  double course = -1;  // degrees from north, negative when unknown
  double speed = -1;   // metres per second, negative when unknown
  time_point timestamp{};
};

struct heading {
  double magnetic_heading = 0;  // degrees
  double true_heading = -1;     // degrees, negative when unknown
  double accuracy = -1;
  time_point timestamp{};
};

}  // namespace platform::location
