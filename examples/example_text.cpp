/*
 * Turns the engine's UTF-16 texts and icon numbers into strings an example host can print, each
 * with a fallback value in place of an error.
 */
#include "examples/example_text.hpp"

#include "navi/bridge/vexa_navi_bridge_support.hpp"

namespace vexa_example {

std::string Utf8(const char16_t* text, int length) {
  return navi::TextFromUtf16(text, length).value_or(std::string());
}

const char* IconName(int icon) {
  switch (icon) {
    case 2: return "turn left";
    case 3: return "turn right";
    case 4: return "slight left";
    case 5: return "slight right";
    case 6: return "hard left";
    case 7: return "hard right";
    case 8: return "u-turn";
    case 9: return "straight on";
    case 10: return "way point";
    case 11: return "enter roundabout";
    case 12: return "leave roundabout";
    case 13: return "special turn";
    case 14: return "toll gate";
    case 15: return "special turn";
    case 16: return "special turn";
    // Negative numbers, 0, 1 and everything above 16 end here, so the result is never null.
    default: return "-";
  }
}

}  // namespace vexa_example
