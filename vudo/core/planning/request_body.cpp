// The XML body of a walking route request. Every text that goes into an
// attribute is escaped, numbers are written without the locale, and the body
// grows as needed (up to CRP::kMaxBody) instead of being cut.

#include <charconv>
#include <cmath>

#include "vudo/baselib/gb_code.hpp"
#include "vudo/core/planning/rp.hpp"

namespace vudo {
namespace {

using GB = VUDO_BaseLib::mcGBCodeT<VUDO_BaseLib::mcCode>;

// `text` with & < > " ' escaped; false for a control character.
bool Escaped(std::string& out, const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return false;
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += static_cast<char>(c);
    }
  }
  return true;
}

// A coordinate as "%f" writes it in the C locale.
bool Number(std::string& out, double v) {
  if (!std::isfinite(v)) return false;
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  if (r.ec != std::errc()) return false;
  out.append(buf, r.ptr);
  return true;
}

// An id as UTF-8: conversion stops once 11 or more bytes are written, the
// last character whole (so at most 14 bytes).
std::string IdText(const char16_t* id, int units) {
  char buf[16];
  int limit = 11;
  GB::UnicodeToUTF8(buf, static_cast<int>(sizeof buf), limit, reinterpret_cast<const unsigned short*>(id), units);
  return std::string(buf, static_cast<size_t>(limit));
}

bool Attribute(std::string& out, const char* name, const std::string& value) {
  out += name;
  out += "=\"";
  if (!Escaped(out, value)) return false;
  out += '"';
  return true;
}

// A start or end element: x, y, then the point type, indoor, parent id, id
// and id type attributes, each an empty text when absent.
bool Point(std::string& out, const char* element, const tag_ChildPoiInfo& p, int pointType) {
  out += '<';
  out += element;
  out += " x=\"";
  if (!Number(out, p.lon)) return false;
  out += "\" y=\"";
  if (!Number(out, p.lat)) return false;
  out += "\" ";
  if (pointType >= 0) out += "pointtype=\"" + std::to_string(pointType) + "\"";
  out += ' ';
  if (p.type >= 0x40) {
    out += "indoor=\"1\" ";
    if (!Attribute(out, "p_id", IdText(p.parentId, p.parentIdLength))) return false;
    out += ' ';
    if (!Attribute(out, "id", IdText(p.id, p.idLength))) return false;
    out += " id_ty=\"" + std::to_string(p.type & 0x3F) + "\"";
  } else {
    out += "   ";
  }
  out += "/>";
  return true;
}

}  // namespace

std::optional<std::string> CRP::RequestBody(const tag_RouteSetting& setting, const tag_ChildPoiInfo* starts,
                                            int startCount, const tag_ChildPoiInfo* ends, int endCount,
                                            const tag_ChildPoiInfo* ways, int wayCount) const {
  if (starts == nullptr || ends == nullptr || startCount < 1 || endCount < 1 || wayCount < 0 ||
      (wayCount > 0 && ways == nullptr)) {
    return std::nullopt;
  }
  const bool bus = setting.flags & kFlagBusAndWalk;
  const char* source = bus ? "Source=\"VUDO-bus\"" : setting.flags & kFlagAutoSource ? "Source=\"VUDO-auto\""
                                                                                     : "Source=\"VUDO-sdk\"";
  std::string out = "<?xml version=\"1.0\" encoding=\"utf8\" ?>";
  out += "<request ";
  if (!Attribute(out, "uuid", m_deviceId)) return std::nullopt;
  out += ' ';
  if (!Attribute(out, "div", m_clientDiv)) return std::nullopt;
  out += " vers=\"2.6\" restype=\"0\" ";
  out += bus ? "reqsrc=\"routeservice\"" : "";
  out += ' ';
  out += source;
  out += "  charset=\"utf-8\" ";
  out += setting.reroute ? "reRoute=\"1\"" : "reRoute=\"0\"";
  out += '>';
  out += "<route type=\"0\" flag=\"0\" >";
  auto typeOf = [&](int bits) { return !bus ? -1 : bits > 4 ? 0 : bits; };
  for (int i = 0; i < startCount; ++i) {
    if (!Point(out, "start", starts[i], typeOf((setting.calcType >> 4) & 0xF))) return std::nullopt;
    if (out.size() > kMaxBody) return std::nullopt;
  }
  for (int i = 0; i < wayCount; ++i) {
    out += "<viapoint><x>";
    if (!Number(out, ways[i].lon)) return std::nullopt;
    out += "</x><y>";
    if (!Number(out, ways[i].lat)) return std::nullopt;
    out += "</y></viapoint>";
    if (out.size() > kMaxBody) return std::nullopt;
  }
  for (int i = 0; i < endCount; ++i) {
    if (!Point(out, "end", ends[i], typeOf(setting.calcType & 0xF))) return std::nullopt;
    if (out.size() > kMaxBody) return std::nullopt;
  }
  out += "</route></request>";
  if (out.size() > kMaxBody) return std::nullopt;
  return out;
}

}  // namespace vudo
