/*
 * Appends log text to one file per kind and local day, in a fixed folder under the work path. Both
 * AppendLogInfo forms and Printf end in Write, which opens, appends to and closes the file on each
 * call. Nothing is logged until a work path is set and the folder exists, since the folder is not
 * created here; callers are not told when text is dropped. The mutex guards the work path alone.
 */
#include "raz/core/facade/engine_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "raz/baselib/clock.hpp"

namespace raz {

namespace {

constexpr const char* kLogFolder = "kvtbtlog";

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A write may take only part of the data, so the loop goes on from where it stopped. An error or a
// zero return gives up the rest, so a full disk cannot hold the caller here.
void WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n <= 0) return;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void EngineLog::SetWorkPath(const std::string& work_path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_workPath = work_path;
}

std::string EngineLog::WorkPath() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_workPath;
}

const char* EngineLog::KindName(int kind) {
  static const char* const kNames[] = {"dg",       "dg",           "vp",        "traffic",      "tmc",
                                       "rp",       "gps",          "temp",      "dgupdate",     "etareport",
                                       "probe",    "probe_upload", "matchinfo", "offroute_rpt", "notify",
                                       "track",    "camera_update", "magmap"};
  // The bound comes from kLogMagMap and not from the table, so a new kind needs its name in the
  // table before the bound is raised.
  if (kind < 1 || kind > kLogMagMap) return "dg";
  return kNames[kind];
}

std::string EngineLog::GetLogFileName(const std::string& folder, int kind, const std::tm& day) {
  char date[32];
  // tm_year counts from 1900 and tm_mon from 0, so month 0 is written as 01. Kind 6 gives a name
  // ending in _gps.txt.
  std::snprintf(date, sizeof date, "%d%02d%02d", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
  return folder + "/log_" + date + "_" + KindName(kind) + ".txt";
}

void EngineLog::GetUpdateLogFileName(char* name, int size) {
  if (name != nullptr && size > 0) name[0] = '\0';
}

// Takes at most 12 characters and adds a four-character marker and a NUL, so out needs room for 17
// bytes. Null text gives the marker alone.
void EngineLog::encode(const char* text, char* out) {
  if (out == nullptr) return;
  std::size_t n = 0;
  if (text != nullptr) {
    for (; n < 12 && text[n] != '\0'; ++n) {
      // Printable ASCII is rotated within 0x21..0x7E.
      const unsigned char c = static_cast<unsigned char>(text[n]);
      // 'A' (0x41) is 32 places above 0x21; 32 + 47 = 79 gives 0x70, 'p'. As 47 is half of 94, a
      // second pass restores the character. Spaces and bytes outside the range stay as they are.
      out[n] = (c >= 0x21 && c <= 0x7E) ? static_cast<char>(0x21 + (c - 0x21 + 47) % 94) : static_cast<char>(c);
    }
  }
  std::memcpy(out + n, "#~#~", 5);
}

void EngineLog::AppendLogInfo(int kind, const char* text, int time_stamp, int line_end) const {
  if (text == nullptr || text[0] == '\0') return;
  Write(kind, text, std::strlen(text), time_stamp, line_end);
}

void EngineLog::AppendLogInfo(int kind, const char* data, int length, int time_stamp, int line_end) const {
  if (data == nullptr || length <= 0) return;
  // The bytes need not be terminated; a NUL inside ends the text as a copy
  // into a terminated buffer would.
  const void* nul = std::memchr(data, '\0', static_cast<std::size_t>(length));
  const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - data)
                            : static_cast<std::size_t>(length);
  if (n == 0) return;
  Write(kind, data, n, time_stamp, line_end);
}

void EngineLog::Printf(int kind, const char* format, ...) const {
  char small[512];
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf uses up args, so a second pass over the same arguments needs its own copy.
  // Each return path has to end it.
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(copy);
    return;
  }
  // n leaves out the terminator: 511 characters still fit the stack buffer, while 512 take the
  // second pass into a buffer of 513.
  if (static_cast<std::size_t>(n) < sizeof small) {
    va_end(copy);
    Write(kind, small, static_cast<std::size_t>(n), 1, kLineEndOne);
    return;
  }
  std::vector<char> big(static_cast<std::size_t>(n) + 1);
  std::vsnprintf(big.data(), big.size(), format, copy);
  va_end(copy);
  Write(kind, big.data(), static_cast<std::size_t>(n), 1, kLineEndOne);
}

void EngineLog::Write(int kind, const char* text, std::size_t length, int time_stamp, int line_end) const {
  if (length == 0) return;
  // Works on a copy, so the lock is not held during file access.
  const std::string work = WorkPath();
  if (work.empty()) return;
  const std::string folder = work + "/" + kLogFolder;
  if (!IsDirectory(folder)) return;

  // One clock reading serves both the file name and the stamp, so they agree even around midnight.
  const auto wall = RAZ_BaseLib::GetClock().WallNow();
  const std::time_t secs = std::chrono::system_clock::to_time_t(wall);
  std::tm local{};
  ::localtime_r(&secs, &local);

  const std::string name = GetLogFileName(folder, kind, local);
  // O_APPEND puts each write at the current end of the file, so calls that have it open together
  // do not overwrite each other. A newly created file is accessible to its owner only.
  const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (time_stamp != 0) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count() % 1000;
    char stamp[32];
    const int n = std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d, ", local.tm_hour, local.tm_min,
                                local.tm_sec, static_cast<int>(ms));
    WriteAll(fd, stamp, static_cast<std::size_t>(n));
  }
  WriteAll(fd, text, length);
  // Any other line_end value adds nothing, so the next text continues on the same line.
  if (line_end == kLineEndOne) WriteAll(fd, "\n", 1);
  if (line_end == kLineEndTwo) WriteAll(fd, "\n\n", 2);
  ::close(fd);
}

std::string EngineLog::ReplyText(const void* data, std::size_t length) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto* in = static_cast<const unsigned char*>(data);
  const std::size_t shown = in == nullptr ? 0 : std::min(length, kReplyLogBytes);
  std::string out;
  out.reserve(shown + 32);
  for (std::size_t i = 0; i < shown; ++i) {
    const unsigned char c = in[i];
    // The backslash is escaped too, as \x5C, so a \x in the result always starts an escaped byte.
    // A newline comes out as \x0A.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  // Null data with a non-zero length shows no bytes but still reports the length.
  if (shown < length) out += " ... (" + std::to_string(length) + " bytes)";
  return out;
}

}  // namespace raz
