#pragma once
// The four colours of the traffic lines (free-flowing, slow, congested,
// standstill) and their packing into the engine's 32-bit ARGB values.
//
// Ownership: a plain value, copied.

#include <cstdint>

#include "platform/graphics/color.hpp"

// Alpha in bits 24-31, red 16-23, green 8-15, blue 0-7; each component times
// 255, truncated. Components outside 0..1 (or NaN) are clamped first, so a
// bad colour never spills into its neighbour's byte.
inline std::uint32_t unsignedIntARGB(const platform::graphics::color& colour) {
  const platform::graphics::color c = colour.clamped();
  // The small nudge keeps n / 255 coming back as n despite rounding.
  const auto byte = [](double v) { return static_cast<std::uint32_t>(v * 255 + 1e-9) & 0xFFu; };
  return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

class QVTrafficColorWrapper {
 public:
  using color = platform::graphics::color;
  const color& unimpededColor() const { return m_unimpeded; }
  void setUnimpededColor(const color& c) { m_unimpeded = c; }
  const color& ambleColor() const { return m_amble; }
  void setAmbleColor(const color& c) { m_amble = c; }
  const color& jamColor() const { return m_jam; }
  void setJamColor(const color& c) { m_jam = c; }
  const color& gridlockedColor() const { return m_gridlocked; }
  void setGridlockedColor(const color& c) { m_gridlocked = c; }

 private:
  color m_unimpeded = color::rgb8(60, 210, 110);
  color m_amble = color::rgb8(250, 180, 70);
  color m_jam = color::rgb8(255, 95, 95);
  color m_gridlocked = color::rgb8(180, 15, 15);
};
