#include "raz/core/planning/xml_text.hpp"

namespace raz::planning {

bool IsPlainText(const char* text) {
  if (text == nullptr) return true;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p < 0x20 || *p == 0x7F) return false;
  }
  return true;
}

bool AppendXmlEscaped(std::string& out, const char* text) {
  if (text == nullptr) return true;
  if (!IsPlainText(text)) return false;
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += *p;
    }
  }
  return true;
}

}  // namespace raz::planning
