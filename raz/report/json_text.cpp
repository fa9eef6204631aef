/*
 * Writes escaped text into JSON documents under construction and hides chosen string values in
 * finished ones.
 */
#include "raz/report/json_text.hpp"

#include <cstdio>

namespace raz::report {

void AppendJsonString(std::string& out, const char* text) {
  out += '"';
  for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
    // Unsigned, so a byte of 0x80 or more is not negative and does not fall under the control
    // character test.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

std::string MaskJsonStrings(std::string_view json, std::initializer_list<std::string_view> names) {
  std::string out;
  out.reserve(json.size());
  size_t at = 0;
  while (at < json.size()) {
    // The next `"name":"` among the names.
    size_t best = std::string_view::npos;
    size_t value = 0;
    for (std::string_view name : names) {
      const std::string member = "\"" + std::string(name) + "\":\"";
      const size_t p = json.find(member, at);
      if (p < best) {
        best = p;
        value = p + member.size();
      }
    }
    if (best == std::string_view::npos) break;
    // Copies up to and including the value's opening quote. The closing quote is left at the new
    // position and goes out with the next copy, so "uid":"ab" becomes "uid":"***".
    out.append(json.substr(at, value - at));
    out += "***";
    // The closing quote: the first one not escaped by a backslash.
    size_t end = value;
    while (end < json.size() && json[end] != '"') end += json[end] == '\\' ? 2 : 1;
    // A backslash as the last byte steps end past the text, so it is cut back to the size.
    at = end < json.size() ? end : json.size();
  }
  if (at < json.size()) out.append(json.substr(at));
  return out;
}

}  // namespace raz::report
