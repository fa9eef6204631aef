/*
 * Turns doubles, integers and optional texts into strings without consulting the locale.
 */
#include "navi/api/vexa_navi_text.hpp"

#include <charconv>
#include <cmath>

namespace navi {

std::string FormatDouble(double value) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The longest result fits: a sign, 309 digits for the largest double, a point and six decimals
  // make 317 characters.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  return std::string(buffer, result.ptr);
}

std::string FormatInteger(std::int64_t value) { return std::to_string(value); }

std::string FormatText(const std::optional<std::string>& text) { return text ? *text : std::string("(null)"); }

}  // namespace navi
