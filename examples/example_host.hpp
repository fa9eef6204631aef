#pragma once
// The example's host for the car engine: the car bridge's callback object and
// networking, which perform the engine's HTTP requests (at most 4 at once,
// 20 s each) and report each back from a request worker, the reply through
// ReceiveNetData and then exactly one SetNetRequestState. The host waits for
// route request states; every other engine callback does nothing.

#include <condition_variable>
#include <mutex>

#include "navi/bridge/vexa_navi_car_bridge_base.hpp"

namespace vexa_example {

class ExampleHost : public VexaNaviCarBridgeBase {
 public:
  ExampleHost() = default;

  // The next route request state, or -1 when none came within `seconds`.
  int WaitRouteState(int seconds);

  void FrameForRAZ_SetRouteRequestState(int state) override;

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  int m_pendingStates = 0;
  int m_lastState = 0;
};

}  // namespace vexa_example
