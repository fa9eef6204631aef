#pragma once
// The set-up values of the engine bridges and the holder of a bridge's weak
// delegate: what the navigation manager's settings are made of, without the
// bridges themselves.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform::dispatch {
class main_queue;
}

// The bridges' HTTP exchanges.
struct VexaNaviRequestSettings {
  // Bound of each exchange.
  std::chrono::milliseconds timeout{20000};
  // Put before the engine's url text: empty when the engine gives full URLs
  // (the car engine), "<scheme>://<host>/" when it gives paths.
  std::string urlPrefix;
  // Longest reply accepted; a longer one fails the request (state 2).
  std::size_t maxReplyBytes = std::size_t(16) << 20;
  // Certificates trusted for https (PEM); empty for the system's store.
  std::string caFile;
};

namespace navi {

// The folder the engines work in: $XDG_CACHE_HOME, else $HOME/.cache, else
// the temporary folder.
std::filesystem::path DefaultWorkPath();

// Set-up of an engine bridge.
struct VexaNaviBridgeSettings {
  std::filesystem::path workPath = DefaultWorkPath();
  std::string userID = "RQ_VexaSdk_IOS_FC";
  // Supplied by configuration; there is no built-in value. Never logged.
  std::string userPassword;
  // Empty: DeviceUDID(workPath).
  std::string deviceID;
  VexaNaviRequestSettings requests;
  // The queue the events are delivered on; null for the process's.
  platform::dispatch::main_queue* mainQueue = nullptr;
};

// A delegate that engine threads and the main thread read while the main
// thread may replace it: a shared one held weakly, or a plain pointer the
// host clears itself (set(nullptr)) before it goes away.
template <class Delegate>
class VexaNaviDelegateHolder {
 public:
  // The delegate, or none; the first time a shared delegate that was set is
  // found gone, the gone notice runs (outside the lock), once per set().
  std::shared_ptr<Delegate> get() const {
    std::function<void()> tell;
    std::shared_ptr<Delegate> d;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_raw) return std::shared_ptr<Delegate>(std::shared_ptr<void>(), m_raw);
      d = m_delegate.lock();
      if (!d && m_held && !m_told) {
        m_told = true;
        tell = m_goneNotice;
      }
    }
    if (tell) tell();
    return d;
  }
  void set(const std::shared_ptr<Delegate>& delegate) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_raw = nullptr;
    m_delegate = delegate;
    m_held = delegate != nullptr;
    m_told = false;
  }
  void set(Delegate* delegate) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_raw = delegate;
    m_delegate.reset();
    m_held = false;
    m_told = false;
  }
  void setGoneNotice(std::function<void()> notice) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_goneNotice = std::move(notice);
  }

 private:
  mutable std::mutex m_mutex;
  Delegate* m_raw = nullptr;
  std::weak_ptr<Delegate> m_delegate;
  bool m_held = false;  // a delegate was set (not none)
  mutable bool m_told = false;
  std::function<void()> m_goneNotice;
};

}  // namespace navi

struct VexaNaviWalkSettings : navi::VexaNaviBridgeSettings {
  // Scheme and host (and port) of the walking route service, e.g.
  // "https://walk.example.net"; a host without a scheme is reached over
  // https. Plain http only when written out. Empty: every request fails
  // (state 2), there is no built-in service.
  std::string walkingServiceHost;
};
