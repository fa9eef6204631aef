#pragma once
// The map kit's system log: one line per call, to the standard error, or to
// an observer a host or test installs instead. Credentials never go here.
// Any thread.
//
// Ownership: the observer a host installs is shared and held until replaced.

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace mapkit {

using SystemLogObserver = std::function<void(const std::string& line)>;

inline std::mutex& SystemLogMutex() {
  static std::mutex m;
  return m;
}

inline std::shared_ptr<SystemLogObserver>& SystemLogSlot() {
  static std::shared_ptr<SystemLogObserver> slot;
  return slot;
}

// Null returns to the standard error.
inline void SetSystemLogObserver(SystemLogObserver observer) {
  std::lock_guard<std::mutex> lock(SystemLogMutex());
  SystemLogSlot() = observer ? std::make_shared<SystemLogObserver>(std::move(observer)) : nullptr;
}

inline void SystemLog(const std::string& line) {
  std::shared_ptr<SystemLogObserver> observer;
  {
    std::lock_guard<std::mutex> lock(SystemLogMutex());
    observer = SystemLogSlot();
  }
  if (observer) {
    (*observer)(line);
  } else {
    std::fprintf(stderr, "[QVMapKit] %s\n", line.c_str());
  }
}

}  // namespace mapkit
