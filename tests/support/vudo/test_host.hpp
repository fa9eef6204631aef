#pragma once
// A walking engine host for tests: records every request the engine hands
// it and every event, and can answer a request from inside RequestHTTP.
// Thread-safe; `wait_for_states` waits (bounded) for reported states.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "vudo/core/facade/iframe_for_vudo.hpp"

namespace vudo_test {

struct HostRequest {
  int module = 0;
  int connectionId = 0;
  int type = 0;
  std::string path;
  bool hasHeader = false;
  std::string body;
};

class VudoTestHost : public vudo::IFrameForVUDO {
 public:
  int RequestHTTP(int module, int connectionId, int type, const char* path, const char* header, const uint8_t* body,
                  int bodyLength) override;
  void UpdateNaviInfo(const vudo::tag_WDGNaviInfo&) override { Note("info"); }
  void PlayNaviSound(int type, const char16_t* text, int length) override;
  void EndEmulatorNavi() override { Note("end emulator"); }
  void ArriveWay(int index) override { Note("arrive " + std::to_string(index)); }
  void OffRoute() override { Note("off route"); }
  void RouteDestroy() override;
  void CarLocationChange(vudo::tag_WCarLocation l) override;
  void CarProjectionChange(vudo::tag_WCarLocation l) override;
  void SetRouteRequestState(int state) override;
  int GetPlayState() override { return playState; }
  void LockScreenNaviTips(const char16_t*, int, int, int) override { Note("lock screen"); }
  void VibratePhoneTips(int strength, int time) override {
    Note("vibrate " + std::to_string(strength) + " " + std::to_string(time));
  }
  int GetDialect() override { return dialect; }

  int playState = 0;
  int dialect = 0;
  // Events other than requests and states, as short texts in order
  // ("arrive 0", "sound 1 4", "location 2 116.400000", ...).
  std::vector<std::string> events();

  // Called from inside RequestHTTP with the request, when set.
  std::function<void(const HostRequest&)> onRequest;

  // Voice texts in UTF-8, in order.
  std::vector<std::string> sounds();
  std::vector<HostRequest> requests();
  std::vector<int> states();
  int routeDestroyed();
  bool wait_for_states(size_t count, std::chrono::milliseconds bound = std::chrono::seconds(5));
  // Until an event starting with `prefix` was recorded.
  bool wait_for_event(const std::string& prefix, std::chrono::milliseconds bound = std::chrono::seconds(10));
  bool wait_for_count(const std::string& prefix, size_t count,
                      std::chrono::milliseconds bound = std::chrono::seconds(10));

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  void Note(const std::string& event);
  std::vector<std::string> m_events;
  std::vector<std::string> m_sounds;
  std::vector<HostRequest> m_requests;
  std::vector<int> m_states;
  int m_routeDestroyed = 0;
};

}  // namespace vudo_test
