#include "tools/track/track.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>

#include "raz/baselib/tool_kit.hpp"

namespace vexa_track {

using RAZ_BaseLib::ToolKit;

namespace {

constexpr double kUnits = 3600000.0;
constexpr double kPi = 3.14159265358979323846;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool to_double(std::string_view s, double& out) {
  s = trim(s);
  if (s.empty() || s.size() > 40) return false;
  char buf[48];
  s.copy(buf, s.size());
  buf[s.size()] = 0;
  char* end = nullptr;
  out = std::strtod(buf, &end);
  return end == buf + s.size() && std::isfinite(out);
}

int digits(std::string_view s, size_t at, size_t n) {
  if (at + n > s.size()) return -1;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

int64_t utc_seconds(int y, int mo, int d, int h, int mi, int s) {
  return days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + s;
}

// 2024-05-01T08:30:15Z (fractions and a Z or +00:00 suffix accepted).
bool parse_iso_time(std::string_view s, int64_t& out) {
  s = trim(s);
  const int y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
  const int h = digits(s, 11, 2), mi = digits(s, 14, 2), sec = digits(s, 17, 2);
  if (y < 0 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 60)
    return false;
  out = utc_seconds(y, mo, d, h, mi, sec);
  return true;
}

// The value of attribute `name` inside a start tag.
bool attribute(std::string_view tag, std::string_view name, double& out) {
  size_t at = 0;
  while ((at = tag.find(name, at)) != std::string_view::npos) {
    const bool boundary = at == 0 || tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\n';
    size_t p = at + name.size();
    while (p < tag.size() && tag[p] == ' ') ++p;
    if (boundary && p < tag.size() && tag[p] == '=') {
      ++p;
      while (p < tag.size() && tag[p] == ' ') ++p;
      if (p >= tag.size() || (tag[p] != '"' && tag[p] != '\'')) return false;
      const char q = tag[p];
      const size_t end = tag.find(q, p + 1);
      if (end == std::string_view::npos) return false;
      return to_double(tag.substr(p + 1, end - p - 1), out);
    }
    at = p;
  }
  return false;
}

// The text of the first element whose local name is `name` (any prefix).
bool element_text(std::string_view body, std::string_view name, std::string_view& out) {
  size_t at = 0;
  while ((at = body.find('<', at)) != std::string_view::npos) {
    size_t nameStart = at + 1;
    size_t nameEnd = nameStart;
    while (nameEnd < body.size() && body[nameEnd] != '>' && body[nameEnd] != ' ' && body[nameEnd] != '/') ++nameEnd;
    std::string_view tag = body.substr(nameStart, nameEnd - nameStart);
    const size_t colon = tag.find(':');
    if (colon != std::string_view::npos) tag.remove_prefix(colon + 1);
    const size_t close = body.find('>', at);
    if (close == std::string_view::npos) return false;
    if (tag == name && body[close - 1] != '/') {
      const size_t end = body.find("</", close);
      if (end == std::string_view::npos) return false;
      out = body.substr(close + 1, end - close - 1);
      return true;
    }
    at = close;
  }
  return false;
}

double nmea_angle(std::string_view v, std::string_view hemi, int degDigits) {
  double raw;
  if (!to_double(v, raw) || raw < 0) return NAN;
  const double deg = std::floor(raw / 100);
  const double minutes = raw - deg * 100;
  if (minutes >= 60 || int(std::log10(std::max(deg, 1.0))) + 1 > degDigits) return NAN;
  double a = deg + minutes / 60;
  if (hemi == "S" || hemi == "W") a = -a;
  else if (hemi != "N" && hemi != "E") return NAN;
  return a;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string with_checksum(const std::string& body) {
  unsigned sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X", sum & 0xFF);
  return "$" + body + tail + "\r\n";
}

// The next start tag of `name` (with or without a namespace prefix) from
// `at`: its position (at the '<'), or npos.
size_t find_start_tag(std::string_view text, std::string_view name, size_t at) {
  while ((at = text.find(name, at)) != std::string_view::npos) {
    const size_t after = at + name.size();
    const bool ends = after < text.size() && (text[after] == ' ' || text[after] == '>' || text[after] == '/' ||
                                              text[after] == '\t' || text[after] == '\n' || text[after] == '\r');
    size_t lt = at;
    if (lt > 0 && text[lt - 1] == ':') {
      while (lt > 0 && text[lt - 1] != '<' && text[lt - 1] != '>' && text[lt - 1] != ' ') --lt;
    }
    if (ends && lt > 0 && text[lt - 1] == '<' && (lt == at || text[at - 1] == ':')) return lt - 1;
    at = after;
  }
  return std::string_view::npos;
}

// The end tag of `name` from `at`: its position and length.
size_t find_end_tag(std::string_view text, std::string_view name, size_t at, size_t& length) {
  while ((at = text.find("</", at)) != std::string_view::npos) {
    const size_t close = text.find('>', at);
    if (close == std::string_view::npos) return std::string_view::npos;
    std::string_view tag = text.substr(at + 2, close - at - 2);
    const size_t colon = tag.find(':');
    if (colon != std::string_view::npos) tag.remove_prefix(colon + 1);
    if (tag == name) {
      length = close + 1 - at;
      return at;
    }
    at = close;
  }
  return std::string_view::npos;
}

}  // namespace

std::vector<TrackFix> read_gpx(std::string_view text) {
  std::vector<TrackFix> out;
  size_t at = 0;
  while ((at = find_start_tag(text, "trkpt", at)) != std::string_view::npos) {
    const size_t tagEnd = text.find('>', at);
    if (tagEnd == std::string_view::npos) break;
    std::string_view tag = text.substr(at, tagEnd - at);
    std::string_view body;
    if (text[tagEnd - 1] != '/') {
      size_t length = 0;
      const size_t end = find_end_tag(text, "trkpt", tagEnd, length);
      if (end == std::string_view::npos) break;
      body = text.substr(tagEnd + 1, end - tagEnd - 1);
      at = end + length;
    } else {
      at = tagEnd + 1;
    }
    TrackFix f;
    if (!attribute(tag, "lat", f.lat) || !attribute(tag, "lon", f.lon)) continue;
    if (std::fabs(f.lat) > 90 || std::fabs(f.lon) > 180) continue;
    std::string_view v;
    if (element_text(body, "time", v) && !parse_iso_time(v, f.time)) continue;
    double d;
    // Speed in m/s as GPX extensions give it.
    if (element_text(body, "speed", v) && to_double(v, d) && d >= 0) f.speed_kmh = d * 3.6;
    if (element_text(body, "course", v) && to_double(v, d) && d >= 0 && d <= 360) f.course = d;
    if (element_text(body, "hdop", v) && to_double(v, d) && d >= 0) f.accuracy_m = d * 5;
    out.push_back(f);
  }
  return out;
}

std::vector<TrackFix> read_nmea(std::string_view text) {
  std::vector<TrackFix> out;
  int64_t date = -1;  // days since the epoch from the last RMC
  for (std::string_view line : split(text, '\n')) {
    line = trim(line);
    if (line.size() < 7 || line[0] != '$') continue;
    std::string_view body = line.substr(1);
    const size_t star = body.find('*');
    if (star != std::string_view::npos) {
      if (star + 3 > body.size()) continue;
      const int hi = hexval(body[star + 1]), lo = hexval(body[star + 2]);
      if (hi < 0 || lo < 0) continue;
      unsigned sum = 0;
      for (size_t i = 0; i < star; ++i) sum ^= static_cast<unsigned char>(body[i]);
      if (sum != unsigned(hi * 16 + lo)) continue;
      body = body.substr(0, star);
    }
    const std::vector<std::string_view> f = split(body, ',');
    if (f[0].size() != 5) continue;
    const std::string_view type = f[0].substr(2);
    const int h = digits(f.size() > 1 ? f[1] : "", 0, 2), mi = digits(f.size() > 1 ? f[1] : "", 2, 2),
              s = digits(f.size() > 1 ? f[1] : "", 4, 2);
    if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 60) continue;
    const int64_t daySeconds = h * 3600 + mi * 60 + s;
    if (type == "RMC" && f.size() >= 10) {
      if (f[2] != "A") continue;
      const int d = digits(f[9], 0, 2), mo = digits(f[9], 2, 2), y = digits(f[9], 4, 2);
      if (d < 1 || d > 31 || mo < 1 || mo > 12 || y < 0) continue;
      date = days_from_civil(2000 + y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
      TrackFix fix;
      fix.lat = nmea_angle(f[3], f[4], 2);
      fix.lon = nmea_angle(f[5], f[6], 3);
      if (std::isnan(fix.lat) || std::isnan(fix.lon)) continue;
      double v;
      if (to_double(f[7], v) && v >= 0) fix.speed_kmh = v * 1.852;
      if (to_double(f[8], v) && v >= 0 && v <= 360) fix.course = v;
      fix.time = date * 86400 + daySeconds;
      // A GGA of the same second may already have given the accuracy.
      if (!out.empty() && out.back().time == fix.time && out.back().speed_kmh < 0) {
        fix.accuracy_m = out.back().accuracy_m;
        out.back() = fix;
      } else {
        out.push_back(fix);
      }
    } else if (type == "GGA" && f.size() >= 9) {
      if (f[6].empty() || f[6] == "0" || date < 0) continue;
      TrackFix fix;
      fix.lat = nmea_angle(f[2], f[3], 2);
      fix.lon = nmea_angle(f[4], f[5], 3);
      if (std::isnan(fix.lat) || std::isnan(fix.lon)) continue;
      double hdop;
      if (to_double(f[8], hdop) && hdop >= 0) fix.accuracy_m = hdop * 5;
      fix.time = date * 86400 + daySeconds;
      if (!out.empty() && out.back().time == fix.time) {
        out.back().accuracy_m = fix.accuracy_m;
      } else {
        out.push_back(fix);
      }
    }
  }
  return out;
}

std::string write_gpx(const std::vector<TrackFix>& track) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<gpx version=\"1.1\" creator=\"track maker\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
      "<trk><trkseg>\n";
  char buf[512];
  for (const TrackFix& f : track) {
    const std::time_t t = static_cast<std::time_t>(f.time);
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::snprintf(buf, sizeof buf,
                  "<trkpt lat=\"%.7f\" lon=\"%.7f\"><time>%04d-%02d-%02dT%02d:%02d:%02dZ</time>"
                  "<hdop>%.1f</hdop><extensions><speed>%.2f</speed><course>%.1f</course></extensions></trkpt>\n",
                  f.lat, f.lon, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  f.accuracy_m / 5, f.speed_kmh < 0 ? 0 : f.speed_kmh / 3.6, f.course < 0 ? 0 : f.course);
    s += buf;
  }
  s += "</trkseg></trk>\n</gpx>\n";
  return s;
}

std::string write_nmea(const std::vector<TrackFix>& track) {
  std::string s;
  char buf[256];
  for (const TrackFix& f : track) {
    const std::time_t t = static_cast<std::time_t>(f.time);
    std::tm tm{};
    gmtime_r(&t, &tm);
    const double alat = std::fabs(f.lat), alon = std::fabs(f.lon);
    const double latm = (alat - std::floor(alat)) * 60, lonm = (alon - std::floor(alon)) * 60;
    char lat[32], lon[32];
    std::snprintf(lat, sizeof lat, "%02d%07.4f,%c", int(alat), latm, f.lat < 0 ? 'S' : 'N');
    std::snprintf(lon, sizeof lon, "%03d%07.4f,%c", int(alon), lonm, f.lon < 0 ? 'W' : 'E');
    std::snprintf(buf, sizeof buf, "GPGGA,%02d%02d%02d.00,%s,%s,1,08,%.1f,50.0,M,0.0,M,,", tm.tm_hour, tm.tm_min,
                  tm.tm_sec, lat, lon, f.accuracy_m / 5);
    s += with_checksum(buf);
    std::snprintf(buf, sizeof buf, "GPRMC,%02d%02d%02d.00,A,%s,%s,%.2f,%.1f,%02d%02d%02d,,,A", tm.tm_hour,
                  tm.tm_min, tm.tm_sec, lat, lon, f.speed_kmh < 0 ? 0 : f.speed_kmh / 1.852,
                  f.course < 0 ? 0 : f.course, tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
    s += with_checksum(buf);
  }
  return s;
}

raz::tag_NmeaData to_nmea_data(const TrackFix& f) {
  raz::tag_NmeaData d;
  d.latitude = f.lat;
  d.longitude = f.lon;
  d.speed = f.speed_kmh;
  d.course = f.course;
  d.accuracy = f.accuracy_m;
  const std::time_t t = static_cast<std::time_t>(f.time);
  std::tm tm{};
  localtime_r(&t, &tm);
  d.year = tm.tm_year + 1900;
  d.month = tm.tm_mon + 1;
  d.day = tm.tm_mday;
  d.hour = tm.tm_hour;
  d.minute = tm.tm_min;
  d.second = tm.tm_sec;
  d.wgs84 = 0;
  return d;
}

double TrackMaker::length() const {
  double sum = 0;
  for (size_t i = 1; i < m_shape.size(); ++i) sum += ToolKit::GetMapDistance(m_shape[i - 1], m_shape[i]);
  return sum;
}

std::vector<TrackFix> TrackMaker::make() const {
  std::vector<TrackFix> out;
  if (m_shape.size() < 2 || !(m_speed > 0)) return out;
  std::mt19937 rng(m_seed);
  // Box-Muller over the engine's own uniform draws, so a seed gives the same
  // track with every standard library.
  auto gauss = [&] {
    const double u1 = (rng() + 1.0) / 4294967297.0, u2 = (rng() + 1.0) / 4294967297.0;
    return std::sqrt(-2 * std::log(u1)) * std::cos(2 * kPi * u2);
  };
  const double total = length();
  const double v = m_speed / 3.6;
  const double endAlong = m_turnAt >= 0 ? std::min(m_turnAt, total) : total;
  std::vector<bool> dropUsed(m_drops.size(), false);
  int64_t dropUntil = INT64_MIN;
  // The point `d` metres along the shape and the heading of its piece (the
  // piece that ends there when `d` falls on a shape point).
  auto onShape = [&](double d, tag_GeoPoint& p, double& heading) {
    double start = 0;
    size_t k = 0;
    while (k + 2 < m_shape.size()) {
      const double len = ToolKit::GetMapDistance(m_shape[k], m_shape[k + 1]);
      if (start + len >= d) break;
      start += len;
      ++k;
    }
    const tag_GeoPoint a = m_shape[k], b = m_shape[k + 1];
    const double len = ToolKit::GetMapDistance(a, b);
    const double f = len > 0 ? std::clamp((d - start) / len, 0.0, 1.0) : 0;
    p = tag_GeoPoint{static_cast<uint32_t>(a.x + (double(b.x) - a.x) * f + 0.5),
                     static_cast<uint32_t>(a.y + (double(b.y) - a.y) * f + 0.5)};
    heading = ToolKit::CalcAngle_Deg(a, b);
  };
  tag_GeoPoint turnPoint{};
  double turnHeading = 0;
  if (m_turnAt >= 0) {
    // The heading the car had on the way to the turn.
    tag_GeoPoint before;
    onShape(endAlong, turnPoint, turnHeading);
    onShape(std::max(0.0, endAlong - 0.5), before, turnHeading);
    turnHeading = std::fmod(turnHeading + m_turn + 720, 360);
  }
  for (int64_t t = 0;; ++t) {
    const double along = v * double(t);
    TrackFix f;
    f.time = m_start + t;
    f.speed_kmh = m_speed;
    f.accuracy_m = m_accuracy;
    f.along_m = along;
    tag_GeoPoint p;
    double heading;
    if (along <= endAlong) {
      onShape(along, p, heading);
    } else if (m_turnAt >= 0 && along - endAlong <= v * m_turnSeconds) {
      const double d = along - endAlong;
      const double r = turnHeading * kPi / 180;
      p = tag_GeoPoint{
          static_cast<uint32_t>(turnPoint.x + d * std::sin(r) * ToolKit::SecondsPerMeter_Lon(turnPoint.y) + 0.5),
          static_cast<uint32_t>(turnPoint.y + d * std::cos(r) * ToolKit::SecondsPerMeter_Lat() + 0.5)};
      heading = turnHeading;
      f.off_route = true;
    } else {
      break;
    }
    // Noise is drawn for every second, sent or not, so a drop-out does not
    // change the rest of the track.
    const double ne = m_noise > 0 ? gauss() * m_noise : 0, nn = m_noise > 0 ? gauss() * m_noise : 0;
    const double nc = m_noise > 0 ? gauss() * m_noise * 0.5 : 0;
    for (size_t i = 0; i < m_drops.size(); ++i) {
      if (!dropUsed[i] && !f.off_route && along >= m_drops[i].at_m) {
        dropUsed[i] = true;
        dropUntil = t + m_drops[i].seconds;
      }
    }
    if (t < dropUntil) continue;
    bool inTunnel = false;
    for (const Tunnel& tu : m_tunnels) inTunnel |= !f.off_route && along >= tu.from_m && along <= tu.to_m;
    if (inTunnel) continue;
    const double x = p.x + ne * ToolKit::SecondsPerMeter_Lon(p.y), y = p.y + nn * ToolKit::SecondsPerMeter_Lat();
    f.lon = x / kUnits;
    f.lat = y / kUnits;
    f.course = std::fmod(heading + nc + 360, 360);
    out.push_back(f);
  }
  return out;
}

}  // namespace vexa_track
