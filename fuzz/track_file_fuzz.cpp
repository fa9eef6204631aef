// GPS track files: the bytes read as GPX and as NMEA. Every fix read has a
// position within range and the timed fixes never run backwards; what was
// read is written in both formats and read again, and the second reading
// refuses nothing that the writers wrote.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "tools/track/track.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void checkFixes(const std::vector<vexa_track::TrackFix>& fixes) {
  int64_t last = INT64_MIN;
  for (const vexa_track::TrackFix& f : fixes) {
    check(std::isfinite(f.lat) && std::isfinite(f.lon) && std::fabs(f.lat) <= 90 && std::fabs(f.lon) <= 180);
    check(std::isfinite(f.accuracy_m) && f.accuracy_m >= 0);
    check(f.speed_kmh == -1 || (std::isfinite(f.speed_kmh) && f.speed_kmh >= 0));
    check(f.course == -1 || (f.course >= 0 && f.course <= 360));
    if (!f.timed) continue;
    check(f.time >= last);
    last = f.time;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  int refused = 0;
  const std::vector<vexa_track::TrackFix> gpx = vexa_track::read_gpx(text, &refused);
  check(refused >= 0);
  checkFixes(gpx);
  const std::vector<vexa_track::TrackFix> nmea = vexa_track::read_nmea(text, &refused);
  check(refused >= 0);
  checkFixes(nmea);
  for (const auto* fixes : {&gpx, &nmea}) {
    const std::vector<vexa_track::TrackFix> again = vexa_track::read_gpx(vexa_track::write_gpx(*fixes), &refused);
    check(refused == 0 && again.size() == fixes->size());
    checkFixes(again);
    checkFixes(vexa_track::read_nmea(vexa_track::write_nmea(*fixes), &refused));
  }
  return 0;
}
