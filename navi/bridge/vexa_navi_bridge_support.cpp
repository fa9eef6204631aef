/*
 * Converts raw engine values into the types the host works with, and back, and reads or creates
 * the small files a bridge needs. The conversions hold no state, and where input can be unusable
 * they mostly answer with an empty optional, so callers test the result. Junction pictures take
 * one of two paths, chosen by format, and both end as opaque RGBA. The file readers open first and
 * then inspect the open descriptor, so the file they judge is the file they read. DeviceUDID
 * relies on ReadDeviceId to tell a kept id from a name that must be cleared before a new id is
 * written.
 */
#include "navi/bridge/vexa_navi_bridge_support.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string_view>

#include "raz/baselib/geo_point.hpp"

namespace navi {

namespace {

// Splits the code point into six-bit groups, highest first, behind a lead byte that tells the
// length: 0x20AC takes the three-byte branch and gives E2 82 AC. The value is not checked, so the
// caller must have replaced lone surrogates already.
void AppendUtf8(std::string& out, char32_t c) {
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

// Builds the value byte by byte, so neither the host's byte order nor the alignment of p matters;
// the bytes 36 00 00 00 (hexadecimal) give 54.
std::uint32_t Le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Premultiplies straight-alpha pixels in place, as drawing into a
// premultiplied bitmap does.
void Premultiply(std::vector<std::uint8_t>& rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    if (a == 255) continue;
    // Adding 127 rounds to the nearest value: 201 at alpha 128 becomes 25855 / 255 = 101, where
    // plain division would give 100.
    for (int k = 0; k < 3; ++k) rgba[i + k] = static_cast<std::uint8_t>((rgba[i + k] * a + 127) / 255);
  }
}

std::optional<platform::graphics::image> DecodeBmp(const unsigned char* bytes, int width, int height) {
  if (bytes == nullptr || width < 1 || height < 1 || width > kMaxJunctionPictureSide ||
      height > kMaxJunctionPictureSide)
    return std::nullopt;
  // Computed in 64 bits: the sides are capped, the product cannot overflow.
  const std::uint64_t pixelBytes = std::uint64_t(width) * std::uint64_t(height) * 4;
  const unsigned char* h = bytes;
  if (h[0] != 'B' || h[1] != 'M') return std::nullopt;
  const std::uint32_t offset = Le32(h + 10);
  const std::int32_t w = static_cast<std::int32_t>(Le32(h + 18));
  const std::int32_t rawHeight = static_cast<std::int32_t>(Le32(h + 22));
  const unsigned bits = unsigned(h[28]) | unsigned(h[29]) << 8;
  const std::uint32_t compression = Le32(h + 30);
  // The pixels must follow the 54 header bytes directly, since the copy below starts at that fixed
  // place and steps four bytes per pixel. Rows of such pixels need no padding.
  if (offset != 54 || bits != 32 || (compression != 0 && compression != 3) || w != width) return std::nullopt;
  if (rawHeight != height && rawHeight != -height) return std::nullopt;
  platform::graphics::image out;
  out.width = width;
  out.height = height;
  out.rgba.resize(static_cast<std::size_t>(pixelBytes));
  const unsigned char* data = bytes + 54;
  for (int y = 0; y < height; ++y) {
    // With three rows stored bottom-up, output row 0 comes from stored row 2.
    const int src = rawHeight < 0 ? y : height - 1 - y;  // bottom-up unless the height is negative
    const unsigned char* row = data + std::size_t(src) * std::size_t(width) * 4;
    std::uint8_t* dst = out.rgba.data() + std::size_t(y) * std::size_t(width) * 4;
    for (int x = 0; x < width; ++x) {
      // The file keeps blue first and the output wants red first, so bytes 0 and 2 change places.
      // The fourth byte is ignored.
      dst[4 * x] = row[4 * x + 2];
      dst[4 * x + 1] = row[4 * x + 1];
      dst[4 * x + 2] = row[4 * x];
      dst[4 * x + 3] = 255;
    }
  }
  return out;
}

std::optional<platform::graphics::image> ComposePng(const unsigned char* background, int backgroundSize,
                                                    const unsigned char* arrow, int arrowSize) {
  if (background == nullptr || arrow == nullptr || backgroundSize < 1 || arrowSize < 1) return std::nullopt;
  auto back = platform::graphics::decode_png(
      std::string_view(reinterpret_cast<const char*>(background), static_cast<std::size_t>(backgroundSize)));
  auto front = platform::graphics::decode_png(
      std::string_view(reinterpret_cast<const char*>(arrow), static_cast<std::size_t>(arrowSize)));
  // The sizes must match because the loop below uses one index for both pixel buffers.
  if (!back || !front || back->width != front->width || back->height != front->height) return std::nullopt;
  // Premultiplying has to come before alpha is forced to 255 below: a half-transparent pixel then
  // comes out darkened, as if laid over black, and not at full colour.
  Premultiply(back->rgba);
  Premultiply(front->rgba);
  std::vector<std::uint8_t>& px = front->rgba;
  for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
    // The alpha test keeps translucent arrow pixels from matching, and premultiplying leaves
    // opaque ones unchanged, so the key colour is still exact here.
    if (px[i] == 255 && px[i + 1] == 0 && px[i + 2] == 255 && px[i + 3] == 255)
      for (int k = 0; k < 4; ++k) px[i + k] = back->rgba[i + k];
    px[i + 3] = 255;  // the composed picture has no alpha
  }
  front->scale = 1.0;
  return front;
}

}  // namespace

std::optional<std::string> TextFromUtf16(const char16_t* text, int length) {
  if (text == nullptr || length < 1) return std::nullopt;
  std::string out;
  // One byte per unit is exact for ASCII; other text makes the string grow past it.
  out.reserve(static_cast<std::size_t>(length));
  for (int i = 0; i < length; ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Each half carries ten bits above the 0x10000 base: D83D DE00 gives 0x10000 + 0xF400 +
      // 0x200 = 0x1F600.
      AppendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
      // Skips the second half, which the next round would otherwise take for a lone surrogate.
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

std::vector<std::string> LaneTexts(const unsigned char* bytes) {
  std::vector<std::string> out;
  out.reserve(8);
  for (int i = 0; i < 8; ++i) {
    char text[4];
    // Two digits and the terminator fit in the buffer: 255 gives "ff", 10 gives "a". A null
    // pointer gives eight times "0", so the list has eight entries in either case.
    std::snprintf(text, sizeof text, "%x", bytes ? unsigned(bytes[i]) : 0u);
    out.emplace_back(text);
  }
  return out;
}

Error RouteRequestError(int state, const std::optional<Error>& cause) {
  Error e{kVexaNaviErrorDomain, state, "CalculateRouteError: " + std::to_string(state) + ";"};
  // The cause goes into the description for readers and into the underlying fields for code that
  // has to test its domain or number.
  if (cause) {
    e.description += " " + cause->description;
    e.underlyingDomain = cause->domain;
    e.underlyingCode = cause->code;
    e.underlyingDescription = cause->description;
  }
  return e;
}

// Mind the order: the engine gives longitude first, the point's factory takes latitude first.
VexaNaviPoint PointFromEngine(double longitude, double latitude) {
  return VexaNaviPoint::locationWithLatitude(latitude, HostLongitude(longitude));
}

std::optional<std::vector<VexaNaviPoint>> PointsFromPairs(const double* pairs, int count) {
  if (pairs == nullptr || count < 1) return std::nullopt;
  std::vector<VexaNaviPoint> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(PointFromEngine(pairs[2 * i], pairs[2 * i + 1]));
  return out;
}

std::vector<double> PairsFromPoints(const std::vector<VexaNaviPoint>& points) {
  std::vector<double> out;
  out.reserve(points.size() * 2);
  for (const VexaNaviPoint& p : points) {
    out.push_back(p.longitude());
    out.push_back(p.latitude());
  }
  return out;
}

VexaNaviCarLocation CarLocationFrom(double longitude, double latitude, int direction, int speed, int match) {
  VexaNaviCarLocation location;
  location.setCoordinate(PointFromEngine(longitude, latitude));
  location.setDirection(direction);
  location.setSpeed(speed);
  location.setIsMatchNaviPath(match != 0);
  return location;
}

std::optional<platform::graphics::image> JunctionPicture(int format, const unsigned char* buffer1,
                                                         const unsigned char* buffer2, int size1, int size2) {
  if (format == 2) return DecodeBmp(buffer1, size1, size2);
  if (format == 1) return ComposePng(buffer1, size1, buffer2, size2);
  return std::nullopt;
}

std::optional<GPSArguments> GPSArgumentsFrom(const std::optional<VexaNaviGPSInfo>& info) {
  if (!info || !info->location()) return std::nullopt;
  const platform::location::fix& fix = *info->location();
  GPSArguments out;
  out.longitude = fix.position.longitude;
  out.latitude = fix.position.latitude;
  // Metres per second to km/h: 10 becomes 36, and -1 becomes -3.6.
  out.speedKmh = fix.speed * 3.6;
  out.course = fix.course;
  out.accuracy = fix.horizontal_accuracy;
  // A missing or out-of-range heading leaves the default of 400, which cannot be mistaken for a
  // direction.
  if (const auto& h = info->heading(); h && h->true_heading >= 0 && h->true_heading <= 360) out.heading = h->true_heading;
  // The calendar fields follow the time zone of the process, so the same time stamp can give
  // another hour or day elsewhere.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(info->timestamp());
  std::tm local{};
  ::localtime_r(&seconds, &local);
  // tm_year counts from 1900 and tm_mon from 0: 124 and 0 become 2024 and 1.
  out.year = local.tm_year + 1900;
  out.month = local.tm_mon + 1;
  out.day = local.tm_mday;
  out.hour = local.tm_hour;
  out.minute = local.tm_min;
  out.second = local.tm_sec;
  return out;
}

std::filesystem::path DefaultWorkPath() {
  // An absolute path is required, because a relative one would move with the current directory and
  // a kept device id would not be found again.
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') return cache;
  if (const char* home = std::getenv("HOME"); home && *home == '/') return std::filesystem::path(home) / ".cache";
  // With an error_code the call reports failure as an empty path and does not throw.
  std::error_code ec;
  return std::filesystem::temp_directory_path(ec);
}

namespace {

// True for the form DeviceUDID writes: 8-4-4-4-12 hexadecimal digits.
bool IsDeviceId(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // Both letter cases pass. The cast is needed because isxdigit is undefined for negative char
    // values.
    if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> ReadDeviceId(const std::filesystem::path& file, bool* present) {
  if (present != nullptr) *present = false;
  // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps the open from hanging on a named
  // pipe.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // A link is there all the same.
    if (present != nullptr) *present = errno == ELOOP;
    return std::nullopt;
  }
  struct stat st {};
  // Has room for the 36 characters and a line end; a longer first line fails the length check in
  // IsDeviceId.
  char buffer[40];
  ssize_t length = -1;
  const bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (plain) length = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  // An empty plain file is one another caller has just made and not yet
  // written: it is left to that caller.
  if (present != nullptr) *present = !plain || length != 0;
  if (length <= 0) return std::nullopt;
  std::string_view text(buffer, static_cast<std::size_t>(length));
  text = text.substr(0, text.find('\n'));
  if (!IsDeviceId(text)) return std::nullopt;
  return std::string(text);
}

std::string DeviceUDID(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / "VexaNavi.device-id";
  bool present = false;
  if (std::optional<std::string> kept = ReadDeviceId(file, &present)) return *kept;
  // A file that holds no id (damaged, a link, not a plain file) makes way
  // for a new one; unlink removes a link itself, never what it points at.
  if (present) ::unlink(file.c_str());
  std::random_device random;
  unsigned char b[16];
  for (unsigned char& c : b) c = static_cast<unsigned char>(random());
  // The low four bits stay random: 0xA7 becomes 0x47, so the third group of the id starts with 4.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant 1
  char id[37];
  std::snprintf(id, sizeof id, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  const std::string text = std::string(id) + "\n";
  // O_EXCL refuses a name that exists, so a file made by another caller in the meantime is not
  // overwritten. When the open fails, the id is returned without being stored.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    // A partly written id would be read as damaged later, so it is removed at once.
    if (!whole) ::unlink(file.c_str());
  }
  return id;
}

std::optional<std::string> ReadServicePassword(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Holds the longest accepted line of 127 bytes with "\r\n", and one byte more. A longer line
  // still shows as more than 127 bytes after the cut.
  char buffer[130];
  ssize_t length = -1;
  // 077 covers the rights of group and others: mode 0600 passes, 0640 does not. A refused file
  // leaves length at -1 and ends like an empty one.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0) {
    length = ::read(fd, buffer, sizeof buffer);
  }
  ::close(fd);
  if (length <= 0) return std::nullopt;
  std::string_view text(buffer, static_cast<std::size_t>(length));
  text = text.substr(0, text.find('\n'));
  // Drops the carriage return of a Windows line end, which the control character check would
  // otherwise refuse.
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.empty() || text.size() > 127) return std::nullopt;
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
  return std::string(text);
}

}  // namespace navi
