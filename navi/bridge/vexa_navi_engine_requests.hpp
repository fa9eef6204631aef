#pragma once
// The bridges' handler of the engines' RequestHTTP: it turns the engine's
// arguments into a request, gives it to the bridge's request manager and
// returns at once; the outcome reaches the engine on a queue worker as
// ReceiveNetData (with data) and then exactly one SetNetRequestState:
// 1 finished, 2 failed, 3 timed out, 4 cancelled.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "navi/api/vexa_navi_error.hpp"
#include "navi/bridge/vexa_navi_bridge_settings.hpp"
#include "navi/bridge/vexa_navi_request.hpp"
#include "navi/bridge/vexa_navi_request_manager.hpp"

// What the networking reports to: an engine's two reply operations.
class VexaNaviNetEngine {
 public:
  virtual void ReceiveNetData(int module, int connectID, const unsigned char* data, int length) = 0;
  virtual void SetNetRequestState(int module, int connectID, int state) = 0;

 protected:
  ~VexaNaviNetEngine() = default;
};

// The bridge's hold on its engine for the networking. Replies go through it
// while attached; detach() makes later replies go nowhere and returns once
// no reply is still inside the engine, so the engine can be destroyed.
class VexaNaviEngineLink {
 public:
  explicit VexaNaviEngineLink(VexaNaviNetEngine* engine) : m_engine(engine) {}
  void detach();
  bool ReceiveNetData(int module, int connectID, const unsigned char* data, int length);
  bool SetNetRequestState(int module, int connectID, int state);

 private:
  VexaNaviNetEngine* enter();
  void leave();

  std::mutex m_mutex;
  std::condition_variable m_left;
  VexaNaviNetEngine* m_engine;
  int m_inside = 0;
};

class VexaNaviEngineRequests {
 public:
  // A null manager means the bridge has no request handling: every request
  // fails at once on the calling thread.
  VexaNaviEngineRequests(std::shared_ptr<VexaNaviRequestManager> manager, std::shared_ptr<VexaNaviEngineLink> link,
                         VexaNaviRequestSettings settings = {});

  // On the engine's thread; see above. type 0 is POST with the body, any
  // other type GET without it. A null url fails the request (state 2) at
  // once.
  void RequestHTTP(int module, int connectID, int type, const char* url, const char* head, const char* data,
                   int dataLength);

  // Header fields of the engine's head text: lines joined by "\r\n", each
  // split at its first ':' with the blanks around both parts removed; a line
  // without a colon, with a name that is not a token or with a value holding
  // a lone CR or LF gives no field; a later field replaces an earlier one of
  // the same name. Nothing for a null text or one that is not UTF-8.
  static std::optional<VexaNaviRequest::HeaderInfo> ParseHeaderInfo(const char* head);

  const std::shared_ptr<VexaNaviRequestManager>& manager() const { return m_manager; }

  // The engines' route planning module.
  static constexpr int kRouteModule = 1;
  // The networking error of the last route request, when it failed without
  // a reply (kept from before the engine hears of the failure); taking it
  // clears it, and so does the next route request.
  std::optional<navi::Error> takeRouteNetworkingError();

 private:
  struct ErrorSlot {
    std::mutex mutex;
    std::optional<navi::Error> error;
  };
  std::shared_ptr<VexaNaviRequestManager> m_manager;
  std::shared_ptr<VexaNaviEngineLink> m_link;
  VexaNaviRequestSettings m_settings;
  std::shared_ptr<ErrorSlot> m_routeError = std::make_shared<ErrorSlot>();
};

// The state an error of the networking gives the engine: -2 cancelled (4),
// -5 timed out (3), any other failed (2).
int VexaNaviNetRequestStateForError(long code);
