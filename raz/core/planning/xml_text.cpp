/*
 * Escapes and checks text for the request document and masks attribute values in a finished one.
 * AppendXmlEscaped checks the whole text before writing, so a refusal leaves the output untouched.
 * Null counts as plain and appends nothing.
 */
#include "raz/core/planning/xml_text.hpp"

namespace raz::planning {

bool IsPlainText(const char* text) {
  if (text == nullptr) return true;
  // Bytes are read unsigned, so UTF-8 bytes from 0x80 up pass instead of comparing as negative.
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

std::string MaskXmlAttributes(std::string_view xml, std::initializer_list<std::string_view> names) {
  std::string out;
  out.reserve(xml.size());
  size_t at = 0;
  while (at < xml.size()) {
    // The next `name="` that starts a name (after a space, tab or line end).
    size_t best = std::string_view::npos;
    size_t value = 0;
    for (std::string_view name : names) {
      for (size_t p = xml.find(name, at); p != std::string_view::npos; p = xml.find(name, p + 1)) {
        const size_t q = p + name.size();
        const char before = p > 0 ? xml[p - 1] : '\0';
        // Requiring whitespace before the name keeps id from matching inside userid.
        const bool starts = before == ' ' || before == '\t' || before == '\n' || before == '\r';
        if (starts && xml.substr(q, 2) == "=\"") {
          // The earliest match among all names wins, so the copy below skips none.
          if (p < best) {
            best = p;
            value = q + 2;
          }
          break;
        }
      }
    }
    if (best == std::string_view::npos) break;
    out.append(xml.substr(at, value - at));
    out += "***";
    const size_t close = xml.find('"', value);
    // Resumes on the closing quote, which the next copy writes: id="7" becomes id="***".
    at = close == std::string_view::npos ? xml.size() : close;
  }
  if (at < xml.size()) out.append(xml.substr(at));
  return out;
}

}  // namespace raz::planning
