#pragma once
// For tests: while a LogCapture lives, every message written through
// `callback` is formatted and kept, so a test can check the exact text. The
// host's hook still gets each message. Captures nest; the newest one receives.

#include <mutex>
#include <string>
#include <vector>

namespace telvoran {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  // True when some captured message contains `text`.
  bool contains(const std::string& text) const;
  void clear();

  // Called by `callback` with the formatted message.
  void add(std::string line);

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
  LogCapture* m_previous = nullptr;
};

}  // namespace telvoran
