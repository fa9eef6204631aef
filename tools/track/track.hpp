#pragma once
// GPS tracks for replayed drives, for tests and example hosts.
//
// Readers: GPX 1.1 (track points with their time, elevation and HDOP, and
// the speed and course that many devices add) and NMEA 0183 ($--RMC and
// $--GGA sentences, with their checksums checked when present; a GGA takes
// the date of the RMC before it, or of the RMC of its own second that
// follows it, and rolls over midnight by its own time). A reader refuses a
// record it cannot read or whose time runs backwards, counts it, and reads
// the rest: it never fails on a whole file.
//
// Writers: values a fix does not know (speed, course, elevation, time) are
// left out rather than written as zeros. GPX speed and course go both into
// the Garmin TrackPointExtension (v2) and into the plain <speed> and
// <course> elements that GPSBabel and other GPX 1.0 readers take.
//
// The track maker drives along a route's shape at a steady speed, one fix a
// second, with seeded noise, drop-outs, a tunnel (no fixes between two
// distances along the shape) and a wrong turn (leaves the shape at a
// distance and drives straight on at an angle until the track ends):
//
//   std::vector<TrackFix> track = TrackMaker(shape)  // the route line, engine units
//       .speed(36).seed(7).noise(2)
//       .drop_out(500, 4).tunnel(1500, 1900).wrong_turn(3000, 90, 40)
//       .make();
//   raz::tag_NmeaData fix = to_nmea_data(track[0]);

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "raz/baselib/geo_point.hpp"
#include "raz/position/nmea_data.hpp"

namespace vexa_track {

struct TrackFix {
  double lon = 0, lat = 0;  // degrees
  double speed_kmh = -1;    // -1 unknown
  double course = -1;       // degrees clockwise from north, -1 unknown
  double accuracy_m = 5;    // HDOP x 5 in the files
  double ele_m = std::numeric_limits<double>::quiet_NaN();  // metres above sea level, NaN unknown
  int64_t time = 0;         // seconds since the epoch (UTC), whole seconds
  bool timed = true;        // false: the file gave no time for the fix
  double along_m = 0;       // maker only: metres along the shape (or past the turn)
  bool off_route = false;   // maker only: after the wrong turn
};

// `refused`, when given, receives the number of records that were refused.
std::vector<TrackFix> read_gpx(std::string_view text, int* refused = nullptr);
std::vector<TrackFix> read_nmea(std::string_view text, int* refused = nullptr);
std::string write_gpx(const std::vector<TrackFix>& track);
// RMC and GGA sentences per fix, with checksums.
std::string write_nmea(const std::vector<TrackFix>& track);

// The fix record as the facade hands it to vehicle position, its date and
// time in local time.
raz::tag_NmeaData to_nmea_data(const TrackFix& fix);

class TrackMaker {
 public:
  explicit TrackMaker(std::vector<tag_GeoPoint> shape) : m_shape(std::move(shape)) {}

  TrackMaker& speed(double kmh) { m_speed = kmh; return *this; }
  TrackMaker& seed(uint32_t s) { m_seed = s; return *this; }
  // Standard deviation of the position noise, metres, east and north.
  TrackMaker& noise(double metres) { m_noise = metres; return *this; }
  TrackMaker& accuracy(double metres) { m_accuracy = metres; return *this; }
  TrackMaker& start_time(int64_t epoch) { m_start = epoch; return *this; }
  // No fixes for `seconds` from the moment the car passes `at_m`.
  TrackMaker& drop_out(double at_m, int seconds) { m_drops.push_back({at_m, seconds}); return *this; }
  // No fixes while the car is between the two distances.
  TrackMaker& tunnel(double from_m, double to_m) { m_tunnels.push_back({from_m, to_m}); return *this; }
  // At `at_m` the car turns `turn_deg` (clockwise) from the shape's heading
  // and drives straight on for `seconds`; the track ends there.
  TrackMaker& wrong_turn(double at_m, double turn_deg, int seconds) {
    m_turnAt = at_m;
    m_turn = turn_deg;
    m_turnSeconds = seconds;
    return *this;
  }

  std::vector<TrackFix> make() const;
  // Metres of the whole shape.
  double length() const;

 private:
  struct Drop { double at_m; int seconds; };
  struct Tunnel { double from_m, to_m; };

  std::vector<tag_GeoPoint> m_shape;
  double m_speed = 36;
  uint32_t m_seed = 1;
  double m_noise = 0;
  double m_accuracy = 5;
  int64_t m_start = 1700000000;
  std::vector<Drop> m_drops;
  std::vector<Tunnel> m_tunnels;
  double m_turnAt = -1;
  double m_turn = 0;
  int m_turnSeconds = 0;
};

}  // namespace vexa_track
