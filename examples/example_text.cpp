#include "examples/example_text.hpp"

namespace vexa_example {

std::string Utf8(const char16_t* text, int length) {
  std::string out;
  for (int i = 0; i < length; ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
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
    default: return "-";
  }
}

}  // namespace vexa_example
