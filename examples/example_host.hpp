#pragma once
// The example's host for the car engine: it performs the engine's HTTP
// requests with the platform HTTP client (at most 4 at once, 20 s each) and
// reports each back from the client's worker thread, the reply through
// ReceiveNetData and then exactly one SetNetRequestState (1 with data, 4
// cancelled, 3 timed out, 2 any other failure). It waits for route request
// states; every other slot does nothing.

#include <condition_variable>
#include <mutex>

#include "platform/net/http_client.hpp"
#include "raz/core/facade/frame_for_raz_idle.hpp"
#include "raz/core/facade/itbt.hpp"

namespace vexa_example {

class ExampleHost : public CFrameForRAZIdle {
 public:
  ExampleHost() = default;
  ExampleHost(const ExampleHost&) = delete;
  ExampleHost& operator=(const ExampleHost&) = delete;

  void SetEngine(ITBT* engine) { m_engine = engine; }
  // The next route request state, or -1 when none came within `seconds`.
  int WaitRouteState(int seconds);
  // Stops request handling: waiting requests are dropped, running ones end.
  void StopRequests();

  void RequestHTTP(int model, int connectionId, int type, const char* url, const char* header, const char* body,
                   int length) override;
  void SetRouteRequestState(int state) override;

 private:
  ITBT* m_engine = nullptr;
  std::mutex m_mutex;
  std::condition_variable m_cond;
  bool m_stopped = false;
  int m_pendingStates = 0;
  int m_lastState = 0;
  platform::net::http_client m_client;
};

}  // namespace vexa_example
