#pragma once
// Small conversions of the route reply's wire forms: UTF-16 texts, shape
// units (1/64 arc-second) to engine units (1/3,600,000 degree), incident
// records. Shared by the preview and the detail decoding.

#include <cstdint>

#include "raz/core/planning/reply_reader.hpp"
#include "raz/core/route/geo_types.hpp"
#include "raz/core/route/route_side_records.hpp"

namespace raz::planning::wire {

// Shape units to engine units: x 1000 / 64, truncated toward zero.
inline uint32_t ShapeToEngine(uint32_t v) { return uint32_t(uint64_t(v) * 1000 / 64); }
// Integer division truncates toward zero for either sign, so one expression
// serves both (and compiles without a branch on the sign).
inline int32_t ShapeDeltaToEngine(int32_t v) { return int32_t(int64_t(v) * 1000 / 64); }

// n little-endian code units from `src` into `dst`.
inline void CopyUnits(char16_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = char16_t(src[2 * i] | src[2 * i + 1] << 8);
}

// An owned zero-terminated copy of n units, absent for none.
inline char16_t* OwnedText(const uint8_t* src, size_t n) {
  if (src == nullptr || n == 0) return nullptr;
  auto* out = new char16_t[n + 1];
  CopyUnits(out, src, n);
  out[n] = 0;
  return out;
}

// One incident record: position (engine units), kind, text. With `split`,
// the text is parted at its first fullwidth colon into title and text.
inline void ReadIncident(ReplyReader& r, raz::RouteIncident_t& incident, bool split) {
  incident.lon = float(raz::ToDegrees(r.u32()));
  incident.lat = float(raz::ToDegrees(r.u32()));
  incident.kind = r.u8();
  const uint8_t n = r.u8();
  const uint8_t* units = r.take(size_t(n) * 2);
  if (!r.ok() || n == 0) return;
  size_t colon = n;
  if (split) {
    for (size_t i = 0; i < n; ++i) {
      if ((units[2 * i] | units[2 * i + 1] << 8) == 0xFF1A) {
        colon = i;
        break;
      }
    }
  }
  if (colon == 0 || colon == n) {
    incident.text = OwnedText(units, n);
    incident.textLength = n;
    return;
  }
  incident.title = OwnedText(units, colon);
  incident.titleLength = uint8_t(colon);
  const size_t rest = n - colon - 1;
  incident.text = OwnedText(units + (colon + 1) * 2, rest);
  incident.textLength = uint8_t(rest);
}

}  // namespace raz::planning::wire
