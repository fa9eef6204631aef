/*
 * Reads GPX and NMEA text into TrackFix lists, writes such lists back, and makes artificial tracks
 * along a shape. The readers cut the text into views without copying it, skip a record they cannot
 * use and count it in refused, and keep timed fixes in time order. Readers and writers share the
 * same conversions (km/h, HDOP times 5 as metres), so a written track can be read back.
 * TrackMaker::make walks its shape second by second and adds turn, noise, drop-outs and tunnels
 * from its settings.
 */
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

// Map coordinate units per degree, thousandths of an arc second: 1800000 units are 0.5 degrees.
constexpr double kUnits = 3600000.0;
constexpr double kPi = 3.14159265358979323846;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Accepts a number only when it fills the whole trimmed text, so "12abc", "inf" and "nan" fail.
// The copy is needed because strtod wants a terminating zero, which a view lacks; the limit of 40
// keeps it inside buf. out may be overwritten even when the result is false.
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

// Reads exactly n digits; -1 stands for both a foreign character and a text that is too short, so
// callers may ask before they have checked the length.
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
  // The year is counted from March, which puts the leap day last; January and February belong to
  // the year before. 2024-05-01 gives era 5, yoe 24, doy 61 and doe 8827, so 730485 + 8827 -
  // 719468 = 19844 days.
  y -= m <= 2;
  // Rounds down for negative years too: January of year 0 becomes year -1 and must land in era -1,
  // or yoe would be negative.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

int64_t utc_seconds(int y, int mo, int d, int h, int mi, int s) {
  return days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + s;
}

// 2024-05-01T08:30:15Z: a fraction of a second is allowed and dropped (the
// whole second the fix fell in); the zone is Z, an offset (+08:00, -0530,
// +08) or none (UTC). Anything else after the seconds refuses the time.
bool parse_iso_time(std::string_view s, int64_t& out) {
  s = trim(s);
  const int y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
  const int h = digits(s, 11, 2), mi = digits(s, 14, 2), sec = digits(s, 17, 2);
  // The length test has to come first, because the index reads after it rely on 19 characters
  // being there.
  if (s.size() < 19 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') ||
      s[13] != ':' || s[16] != ':')
    return false;
  // Second 60 is let through for leap seconds and counts as the first second of the next minute.
  if (y < 0 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 60)
    return false;
  size_t at = 19;
  if (at < s.size() && s[at] == '.') {
    const size_t first = ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == first) return false;
  }
  int64_t offset = 0;
  if (at < s.size()) {
    const std::string_view zone = s.substr(at);
    if (zone == "Z" || zone == "z") {
      offset = 0;
    } else if (zone[0] == '+' || zone[0] == '-') {
      // The zone's length tells its form: 3 is +08, 5 is -0530, 6 with a colon is +08:00. A lone
      // sign gives oh = -1 and is refused.
      const int oh = digits(zone, 1, 2);
      int om = 0;
      if (zone.size() == 6 && zone[3] == ':') {
        om = digits(zone, 4, 2);
      } else if (zone.size() == 5) {
        om = digits(zone, 3, 2);
      } else if (zone.size() != 3) {
        return false;
      }
      if (oh < 0 || oh > 23 || om < 0 || om > 59) return false;
      // The offset is how far local time runs ahead of UTC, so it is subtracted below:
      // 08:30:15+08:00 has offset 28800 and becomes 00:30:15 UTC.
      offset = (zone[0] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
    } else {
      return false;
    }
  }
  out = utc_seconds(y, mo, d, h, mi, sec) - offset;
  // An offset may carry the instant out of the years a GPX time can say.
  return out >= utc_seconds(0, 1, 1, 0, 0, 0) && out <= utc_seconds(9999, 12, 31, 23, 59, 59);
}

// The value of attribute `name` inside a start tag.
bool attribute(std::string_view tag, std::string_view name, double& out) {
  size_t at = 0;
  while ((at = tag.find(name, at)) != std::string_view::npos) {
    // The name must start the tag text or follow white space, or "lat" would also match the end of
    // a longer attribute name.
    const bool boundary = at == 0 || tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\n';
    size_t p = at + name.size();
    while (p < tag.size() && tag[p] == ' ') ++p;
    if (boundary && p < tag.size() && tag[p] == '=') {
      ++p;
      while (p < tag.size() && tag[p] == ' ') ++p;
      // Either quote character may open the value, and the same one has to close it.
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
    // For an end tag this view is empty, since the slash stops the scan at once, so end tags
    // cannot match the name.
    std::string_view tag = body.substr(nameStart, nameEnd - nameStart);
    const size_t colon = tag.find(':');
    if (colon != std::string_view::npos) tag.remove_prefix(colon + 1);
    const size_t close = body.find('>', at);
    if (close == std::string_view::npos) return false;
    if (tag == name && body[close - 1] != '/') {
      // The text runs to the next end tag of any name, which for an element without children is
      // its whole content.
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
  // Degrees and minutes share one number: 4807.038 splits into 48 degrees and 7.038 minutes, which
  // is 48.1173.
  const double deg = std::floor(raw / 100);
  const double minutes = raw - deg * 100;
  // Counts the digits of the degrees, so 12345.0 is refused as a latitude (123 has three). The max
  // with 1 avoids the logarithm of zero.
  if (minutes >= 60 || int(std::log10(std::max(deg, 1.0))) + 1 > degDigits) return NAN;
  double a = deg + minutes / 60;
  if (a > (degDigits == 2 ? 90 : 180)) return NAN;  // three digits of longitude allow 999
  if (hemi == "S" || hemi == "W") a = -a;
  else if (hemi != "N" && hemi != "E") return NAN;
  return a;
}

// ddmm.mmmmm (latitude, 2 degree digits) or dddmm.mmmmm and its hemisphere,
// rounded once in whole 1e-5 minutes so the minutes never read 60.
std::string nmea_angle_text(double a, int degDigits, char positive, char negative) {
  // 12.9999999999 degrees rounds to 78000000 units, which splits into 13 degrees and 00.00000
  // minutes; rounding the minutes on their own would print 12 degrees 60.
  const auto units = static_cast<int64_t>(std::llround(std::fabs(a) * 60 * 100000));
  const int64_t deg = units / 6000000, rest = units % 6000000;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%0*lld%02lld.%05lld,%c", degDigits, static_cast<long long>(deg),
                static_cast<long long>(rest / 100000), static_cast<long long>(rest % 100000),
                a < 0 ? negative : positive);
  return buf;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // Running i up to and including the size emits the last field too. Empty text gives one empty
  // field, so the result has at least one element and read_nmea may look at f[0] unchecked.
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

// The checksum is the XOR of the characters between the dollar sign and the star, both left out,
// as read_nmea computes it.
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
    // The character after the name must end it, so a longer element name that merely begins with
    // it is passed over.
    const bool ends = after < text.size() && (text[after] == ' ' || text[after] == '>' || text[after] == '/' ||
                                              text[after] == '\t' || text[after] == '\n' || text[after] == '\r');
    size_t lt = at;
    // A colon before the name means a prefix: lt walks back over it to the opening bracket.
    // Without a prefix lt stays at the name.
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
      // The length takes in prefix and closing bracket, so the caller can jump right behind the
      // tag.
      length = close + 1 - at;
      return at;
    }
    at = close;
  }
  return std::string_view::npos;
}

}  // namespace

// A point needs a usable lat and lon; time, height, speed, course and HDOP are optional. A missing
// or unreadable optional value other than the time leaves the field at its default and does not
// refuse the point.
std::vector<TrackFix> read_gpx(std::string_view text, int* refused) {
  std::vector<TrackFix> out;
  int bad = 0;
  int64_t lastTime = INT64_MIN;
  size_t at = 0;
  while ((at = find_start_tag(text, "trkpt", at)) != std::string_view::npos) {
    const size_t tagEnd = text.find('>', at);
    // A tag or element that is never closed ends the reading, as there is no position to go on
    // from; it counts as one refused point.
    if (tagEnd == std::string_view::npos) {
      ++bad;
      break;
    }
    std::string_view tag = text.substr(at, tagEnd - at);
    std::string_view body;
    // A self-closing point has no body, so the element lookups below find nothing and it stays
    // untimed.
    if (text[tagEnd - 1] != '/') {
      size_t length = 0;
      const size_t end = find_end_tag(text, "trkpt", tagEnd, length);
      if (end == std::string_view::npos) {
        ++bad;
        break;
      }
      body = text.substr(tagEnd + 1, end - tagEnd - 1);
      // The position moves past the point before its values are checked, so a later continue goes
      // on with the next point and cannot loop on this one.
      at = end + length;
    } else {
      at = tagEnd + 1;
    }
    TrackFix f;
    f.timed = false;
    if (!attribute(tag, "lat", f.lat) || !attribute(tag, "lon", f.lon) || std::fabs(f.lat) > 90 ||
        std::fabs(f.lon) > 180) {
      ++bad;
      continue;
    }
    std::string_view v;
    if (element_text(body, "time", v)) {
      // A time that cannot be read, or that runs backwards, refuses the point.
      if (!parse_iso_time(v, f.time) || f.time < lastTime) {
        ++bad;
        continue;
      }
      f.timed = true;
      // Only accepted times move the limit, so a refused point does not affect the ones after it.
      // Equal times pass, and untimed points are not compared.
      lastTime = f.time;
    }
    double d;
    if (element_text(body, "ele", v) && to_double(v, d)) f.ele_m = d;
    // Speed in m/s, plain or in an extension (the first one found).
    if (element_text(body, "speed", v) && to_double(v, d) && d >= 0) f.speed_kmh = d * 3.6;
    if (element_text(body, "course", v) && to_double(v, d) && d >= 0 && d <= 360) f.course = d;
    // HDOP is turned into metres with a factor of 5, which write_gpx and write_nmea divide out
    // again: 2.0 is read as 10 m.
    if (element_text(body, "hdop", v) && to_double(v, d) && d >= 0) f.accuracy_m = d * 5;
    out.push_back(f);
  }
  if (refused != nullptr) *refused = bad;
  return out;
}

namespace {

// Seconds of the day of an NMEA time field (hhmmss with an optional
// fraction, dropped); -1 when it is not one.
int nmea_day_seconds(std::string_view field) {
  const int h = digits(field, 0, 2), mi = digits(field, 2, 2), s = digits(field, 4, 2);
  if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 60) return -1;
  if (field.size() > 6) {
    if (field[6] != '.') return -1;
    for (size_t i = 7; i < field.size(); ++i) {
      if (field[i] < '0' || field[i] > '9') return -1;
    }
  }
  return h * 3600 + mi * 60 + s;
}

}  // namespace

// Joins the RMC and GGA of one second into one fix. The RMC brings date, speed and course, the GGA
// accuracy and height, and either may come first. The position is that of whichever sentence added
// the fix. A GGA carries no date, so it is dated from the last accepted RMC.
std::vector<TrackFix> read_nmea(std::string_view text, int* refused) {
  std::vector<TrackFix> out;
  int bad = 0;
  int64_t lastRmc = -1;  // time of the last RMC; its date dates the GGAs after it
  // A GGA before the first RMC waits for it: the RMC of its own second dates
  // it (the pair of a receiver's first fix); any other has no date.
  bool waiting = false;
  int waitingSeconds = 0;
  TrackFix waitingFix;
  // Both callers merge a fix of the same second into the last one before they get here, so what
  // arrives is a new second or an earlier one.
  auto add = [&](const TrackFix& fix) {
    if (!out.empty() && fix.time < out.back().time) {
      ++bad;  // time running backwards
      return false;
    }
    out.push_back(fix);
    return true;
  };
  for (std::string_view line : split(text, '\n')) {
    line = trim(line);
    if (line.empty() || line[0] != '$') continue;
    std::string_view body = line.substr(1);
    const size_t star = body.find('*');
    // The checksum is optional: a sentence without a star is taken as it is, one with a star must
    // have two matching hex digits after it.
    if (star != std::string_view::npos) {
      bool ok = star + 3 <= body.size();
      const int hi = ok ? hexval(body[star + 1]) : -1, lo = ok ? hexval(body[star + 2]) : -1;
      unsigned sum = 0;
      for (size_t i = 0; i < star; ++i) sum ^= static_cast<unsigned char>(body[i]);
      if (hi < 0 || lo < 0 || sum != unsigned(hi * 16 + lo)) {
        ++bad;
        continue;
      }
      body = body.substr(0, star);
    }
    const std::vector<std::string_view> f = split(body, ',');
    // Two characters of talker and three of type, so GPRMC and GNRMC are read alike.
    if (f[0].size() != 5) continue;  // not a talker sentence this reader knows
    const std::string_view type = f[0].substr(2);
    if (type != "RMC" && type != "GGA") continue;  // other sentences carry nothing the track keeps
    const int daySeconds = f.size() > 1 ? nmea_day_seconds(f[1]) : -1;
    if (daySeconds < 0) {
      ++bad;
      continue;
    }
    if (type == "RMC") {
      const int d = f.size() >= 10 ? digits(f[9], 0, 2) : -1, mo = f.size() >= 10 ? digits(f[9], 2, 2) : -1,
                y = f.size() >= 10 ? digits(f[9], 4, 2) : -1;
      TrackFix fix;
      if (f.size() >= 10) {
        fix.lat = nmea_angle(f[3], f[4], 2);
        fix.lon = nmea_angle(f[5], f[6], 3);
      }
      // Status A marks a valid position. The size test stands first because f[2] may not exist in
      // a short sentence.
      if (f.size() < 10 || f[2] != "A" || d < 1 || d > 31 || mo < 1 || mo > 12 || y < 0 || std::isnan(fix.lat) ||
          std::isnan(fix.lon)) {
        ++bad;
        continue;
      }
      // The two-digit year is placed in 2000 to 2099: 010524 is 2024-05-01.
      const int64_t date = days_from_civil(2000 + y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
      fix.time = date * 86400 + daySeconds;
      double v;
      // RMC speed is in knots: 10 becomes 18.52 km/h.
      if (to_double(f[7], v) && v >= 0) fix.speed_kmh = v * 1.852;
      if (to_double(f[8], v) && v >= 0 && v <= 360) fix.course = v;
      if (!out.empty() && fix.time < out.back().time) {
        ++bad;  // time running backwards: the record changes nothing
        continue;
      }
      // A GGA waits only while no RMC has been accepted, so out is still empty here and the fix is
      // added below. It keeps the RMC's position and takes just accuracy and height from the GGA.
      if (waiting) {
        waiting = false;
        if (waitingSeconds == daySeconds) {
          fix.accuracy_m = waitingFix.accuracy_m;
          fix.ele_m = waitingFix.ele_m;
        } else {
          ++bad;
        }
      }
      lastRmc = fix.time;
      if (!out.empty() && out.back().time == fix.time) {
        // The GGA of the same second came first: it keeps its HDOP and height.
        TrackFix& same = out.back();
        same.speed_kmh = fix.speed_kmh;
        same.course = fix.course;
      } else {
        add(fix);
      }
    } else {
      TrackFix fix;
      if (f.size() >= 9) {
        fix.lat = nmea_angle(f[2], f[3], 2);
        fix.lon = nmea_angle(f[4], f[5], 3);
      }
      // Quality 0 or an empty field means the receiver had no position.
      if (f.size() < 9 || f[6].empty() || f[6] == "0" || std::isnan(fix.lat) || std::isnan(fix.lon)) {
        ++bad;
        continue;
      }
      double v;
      if (to_double(f[8], v) && v >= 0) fix.accuracy_m = v * 5;
      // The height is taken when its unit is metres or left blank; in another unit it stays unset
      // and the fix is still used.
      if (f.size() >= 11 && to_double(f[9], v) && (f[10] == "M" || f[10].empty())) fix.ele_m = v;
      if (lastRmc < 0) {
        // A newer GGA replaces the waiting one, which can no longer be dated and counts as
        // refused.
        if (waiting) ++bad;
        waiting = true;
        waitingSeconds = daySeconds;
        waitingFix = fix;
        continue;
      }
      // Dated by its own time: a time of day far before the last RMC's is
      // past midnight.
      fix.time = (lastRmc / 86400) * 86400 + daySeconds;
      // Half a day is the limit. After an RMC at 23:59:59 (86399) a GGA at 00:00:00 gives 0, below
      // 43199, and moves to the next day. A GGA a few seconds behind stays on the same day and is
      // refused by add if it precedes the last fix.
      if (fix.time < lastRmc - 43200) fix.time += 86400;
      if (!out.empty() && out.back().time == fix.time) {
        TrackFix& same = out.back();
        same.accuracy_m = fix.accuracy_m;
        same.ele_m = fix.ele_m;
      } else {
        add(fix);
      }
    }
  }
  if (waiting) ++bad;  // never dated
  if (refused != nullptr) *refused = bad;
  return out;
}

namespace {

std::string iso_time(int64_t epoch) {
  const std::time_t t = static_cast<std::time_t>(epoch);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string format(const char* pattern, double v) {
  char buf[400];  // room for any finite double in fixed notation
  std::snprintf(buf, sizeof buf, pattern, v);
  return buf;
}

}  // namespace

// Speed and course are written twice, as plain elements and in the extension, for readers that
// know only one of them; read_gpx takes the first it finds. Fixes without a time are kept, just
// without the time element.
std::string write_gpx(const std::vector<TrackFix>& track) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<gpx version=\"1.1\" creator=\"track maker\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
      "xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v2\">\n"
      "<trk><trkseg>\n";
  for (const TrackFix& f : track) {
    // A negative speed, a course outside 0 to 360 and a height that is not finite mean unknown,
    // and their elements are left out.
    const bool speed = f.speed_kmh >= 0, course = f.course >= 0 && f.course <= 360;
    const bool ele = std::isfinite(f.ele_m);
    char head[96];
    std::snprintf(head, sizeof head, "<trkpt lat=\"%.7f\" lon=\"%.7f\">", f.lat, f.lon);
    s += head;
    if (ele) s += format("<ele>%.2f</ele>", f.ele_m);
    if (f.timed) s += "<time>" + iso_time(f.time) + "</time>";
    if (course) s += format("<course>%.2f</course>", f.course);
    if (speed) s += format("<speed>%.4f</speed>", f.speed_kmh / 3.6);
    s += ele ? "<fix>3d</fix>" : "<fix>2d</fix>";
    s += format("<hdop>%.2f</hdop>", f.accuracy_m / 5);
    if (speed || course) {
      s += "<extensions><gpxtpx:TrackPointExtension>";
      if (speed) s += format("<gpxtpx:speed>%.4f</gpxtpx:speed>", f.speed_kmh / 3.6);
      if (course) s += format("<gpxtpx:course>%.2f</gpxtpx:course>", f.course);
      s += "</gpxtpx:TrackPointExtension></extensions>";
    }
    s += "</trkpt>\n";
  }
  s += "</trkseg></trk>\n</gpx>\n";
  return s;
}

// Writes a GGA and an RMC of the same second for each timed fix. Read back, the first GGA waits
// for its RMC; a later one is dated by the RMC before it and its own RMC then fills in speed and
// course.
std::string write_nmea(const std::vector<TrackFix>& track) {
  std::string s;
  for (const TrackFix& f : track) {
    // Both sentences need a time: a fix without one is left out.
    if (!f.timed) continue;
    const std::time_t t = static_cast<std::time_t>(f.time);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char clock[32], date[32];
    std::snprintf(clock, sizeof clock, "%02d%02d%02d.00", tm.tm_hour, tm.tm_min, tm.tm_sec);
    // Only two digits of the year fit the RMC date, and read_nmea puts them back into 2000 to
    // 2099.
    std::snprintf(date, sizeof date, "%02d%02d%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
    const std::string position = nmea_angle_text(f.lat, 2, 'N', 'S') + "," + nmea_angle_text(f.lon, 3, 'E', 'W');
    // GGA first, as receivers send them; its height only when known.
    s += with_checksum("GPGGA," + std::string(clock) + "," + position + ",1,," + format("%.2f", f.accuracy_m / 5) +
                       "," + (std::isfinite(f.ele_m) ? format("%.2f", f.ele_m) : std::string()) + ",M,,M,,");
    s += with_checksum("GPRMC," + std::string(clock) + ",A," + position + "," +
                       (f.speed_kmh >= 0 ? format("%.4f", f.speed_kmh / 1.852) : std::string()) + "," +
                       (f.course >= 0 && f.course <= 360 ? format("%.2f", f.course) : std::string()) + "," + date +
                       ",,,A");
  }
  return s;
}

// The date and time fields are in local time, so they depend on the time zone of the process,
// unlike the UTC of the GPX and NMEA writers.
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
  // Written as a negation so that a speed that is not a number also gives an empty track. A speed
  // above zero is what lets the endless loop below reach its end.
  if (m_shape.size() < 2 || !(m_speed > 0)) return out;
  std::mt19937 rng(m_seed);
  // Box-Muller over the engine's own uniform draws, so a seed gives the same
  // track with every standard library.
  auto gauss = [&] {
    // Adding 1 and dividing by 2^32 + 1 keeps both draws strictly between 0 and 1, so the
    // logarithm never sees zero.
    const double u1 = (rng() + 1.0) / 4294967297.0, u2 = (rng() + 1.0) / 4294967297.0;
    return std::sqrt(-2 * std::log(u1)) * std::cos(2 * kPi * u2);
  };
  const double total = length();
  const double v = m_speed / 3.6;
  // A turn set beyond the end of the shape happens at its end.
  const double endAlong = m_turnAt >= 0 ? std::min(m_turnAt, total) : total;
  std::vector<bool> dropUsed(m_drops.size(), false);
  int64_t dropUntil = INT64_MIN;
  // The point `d` metres along the shape and the heading of its piece (the
  // piece that ends there when `d` falls on a shape point).
  auto onShape = [&](double d, tag_GeoPoint& p, double& heading) {
    double start = 0;
    size_t k = 0;
    // Stops at the last piece at the latest, so a d past the end stays on it and is clamped to its
    // end point. With pieces of 100 m and 50 m, d = 120 skips the first and gives f = 20 / 50 =
    // 0.4 on the second.
    while (k + 2 < m_shape.size()) {
      const double len = ToolKit::GetMapDistance(m_shape[k], m_shape[k + 1]);
      if (start + len >= d) break;
      start += len;
      ++k;
    }
    const tag_GeoPoint a = m_shape[k], b = m_shape[k + 1];
    const double len = ToolKit::GetMapDistance(a, b);
    const double f = len > 0 ? std::clamp((d - start) / len, 0.0, 1.0) : 0;
    // The coordinates are unsigned, so the difference is taken in double; b.x - a.x would wrap on
    // a piece running west. The 0.5 rounds to the nearest unit.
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
    // Half a metre back lies on the way in, and this heading replaces the one from the call above;
    // only turnPoint is kept from that.
    onShape(std::max(0.0, endAlong - 0.5), before, turnHeading);
    // The 720 keeps the sum positive for left turns: heading 30 with a turn of -90 gives 660,
    // which is 300.
    turnHeading = std::fmod(turnHeading + m_turn + 720, 360);
  }
  // One fix per second until the shape or the stretch after the turn is used up. At 36 km/h on 95
  // m without a turn the last one is at 90 m, since 100 m is past the end.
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
      // After the turn the car goes straight on at a compass heading, so the sine moves it east
      // and the cosine north, with metres scaled to map units for each axis.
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
    // The course is disturbed by half the noise figure, taken as degrees. Speed and along_m stay
    // exact.
    const double nc = m_noise > 0 ? gauss() * m_noise * 0.5 : 0;
    for (size_t i = 0; i < m_drops.size(); ++i) {
      // A drop-out starts once, at the first second at or past its place, and not after the turn.
      // Started at t = 5 for 3 seconds, it leaves out 5, 6 and 7.
      if (!dropUsed[i] && !f.off_route && along >= m_drops[i].at_m) {
        dropUsed[i] = true;
        dropUntil = t + m_drops[i].seconds;
      }
    }
    if (t < dropUntil) continue;
    bool inTunnel = false;
    // Both ends of a tunnel belong to it, and the stretch after the turn is never inside one,
    // though along keeps growing there.
    for (const Tunnel& tu : m_tunnels) inTunnel |= !f.off_route && along >= tu.from_m && along <= tu.to_m;
    if (inTunnel) continue;
    const double x = p.x + ne * ToolKit::SecondsPerMeter_Lon(p.y), y = p.y + nn * ToolKit::SecondsPerMeter_Lat();
    f.lon = x / kUnits;
    f.lat = y / kUnits;
    // The added 360 brings a small negative sum back into range: heading 1 with noise -3 gives
    // 358.
    f.course = std::fmod(heading + nc + 360, 360);
    out.push_back(f);
  }
  return out;
}

}  // namespace vexa_track
