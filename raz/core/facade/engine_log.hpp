#pragma once
// The car engine's diagnostic log: plain text files, one per kind and local
// day, in "<work path>/kvtbtlog". Logging is opt-in: the engine never creates
// that folder, so nothing is written unless the host made it.
//
// The files hold positions and route request bodies, which are personal
// data: each file is created with mode 0600, and callers never hand the log a
// user id, password or request header.
//
// Threads: every engine thread logs. An entry opens, appends and closes its
// file; entries of different threads may interleave within a file. The work
// path is guarded so that a reload of the path on one thread does not race
// the writers.

#include <cstddef>
#include <ctime>
#include <mutex>
#include <string>

namespace raz {

// Log kinds; any other number is written as "dg".
enum LogKind : int {
  kLogDG = 1,
  kLogVP = 2,
  kLogTraffic = 3,
  kLogTMC = 4,
  kLogRP = 5,
  kLogGPS = 6,
  kLogTemp = 7,
  kLogDGUpdate = 8,
  kLogETAReport = 9,
  kLogProbe = 10,
  kLogProbeUpload = 11,
  kLogMatchInfo = 12,
  kLogOffRouteRpt = 13,
  kLogNotify = 14,
  kLogTrack = 15,
  kLogCameraUpdate = 16,
  kLogMagMap = 17,
};

// Line ends appended after an entry.
enum LogLineEnd : int { kLineEndNone = 0, kLineEndOne = 1, kLineEndTwo = 2 };

class EngineLog {
 public:
  void SetWorkPath(const std::string& work_path);
  std::string WorkPath() const;

  // Appends `text` (zero-terminated) to today's file of `kind`, with the
  // "hh:mm:ss.mmm, " prefix when `time_stamp` is non-zero. Nothing for a null
  // or empty text, without a work path or without the log folder.
  void AppendLogInfo(int kind, const char* text, int time_stamp = 1, int line_end = kLineEndOne) const;
  // The same for `length` bytes that need not be zero-terminated; nothing for
  // null data or a length of 0 or less.
  void AppendLogInfo(int kind, const char* data, int length, int time_stamp, int line_end) const;
  // printf-style entry with time stamp and one line end.
  void Printf(int kind, const char* format, ...) const __attribute__((format(printf, 3, 4)));

  // "<folder>/log_YYYYMMDD_<kind name>.txt" for the local day `day`.
  static std::string GetLogFileName(const std::string& folder, int kind, const std::tm& day);
  static const char* KindName(int kind);
  // Reply bytes from a server as one log line: printable ASCII stays, any
  // other byte and the backslash become \xHH, so a reply cannot forge or
  // break log lines; at most the first kReplyLogBytes bytes, then
  // " ... (N bytes)" with the whole length.
  static constexpr std::size_t kReplyLogBytes = 256;
  static std::string ReplyText(const void* data, std::size_t length);
  // The engine keeps no update log: empties `name` when it is non-null.
  static void GetUpdateLogFileName(char* name, int size);
  // Scrambles a coordinate text for the GPS log into `out` (at least 17
  // bytes): at most 12 characters, each moved by a fixed offset, then the
  // marker "#~#~". This only keeps positions from being read at a glance; it
  // is not protection, since the scheme is fixed and trivially reversed.
  static void encode(const char* text, char* out);

 private:
  void Write(int kind, const char* text, std::size_t length, int time_stamp, int line_end) const;

  mutable std::mutex m_mutex;
  std::string m_workPath;
};

}  // namespace raz
