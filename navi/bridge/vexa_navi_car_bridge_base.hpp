#pragma once
// The car bridge's callback object and networking: the part of the car
// bridge that carries the engine's host requests. It makes the callback
// object filled with the plain functions, hands it to the engine, performs
// the engine's HTTP requests (a networking thread and a queue of at most 4
// exchanges, as every bridge has) and tears down in the bridge's order. The
// bridge's commands and events build on it by overriding the handler
// methods.
//
// Use: attachEngine(engine); engine->Init(frame(), ...); ... teardown();
// engine->Destroy(). teardown() must come from the bridge's own (main)
// thread, never from inside an engine callback.

#include <memory>

#include "navi/bridge/vexa_navi_engine_requests.hpp"
#include "navi/bridge/vexa_navi_frame_for_raz_handler.hpp"
#include "raz/core/facade/itbt.hpp"

class VexaNaviCarBridgeBase : public VexaNaviFrameForRAZHandler {
 public:
  explicit VexaNaviCarBridgeBase(VexaNaviRequestSettings settings = {});
  // Tears down if teardown() was not called.
  ~VexaNaviCarBridgeBase() override;
  VexaNaviCarBridgeBase(const VexaNaviCarBridgeBase&) = delete;
  VexaNaviCarBridgeBase& operator=(const VexaNaviCarBridgeBase&) = delete;

  // The callback object to hand to the engine's Init.
  IFrameForRAZ* frame() { return m_frame.get(); }
  // The engine the replies go to; before its Init.
  void attachEngine(ITBT* engine);
  // Cancels the outstanding requests and stops the networking, empties the
  // callback object and waits for engine calls still inside the bridge, and
  // lets no more replies reach the engine; after it the engine may be
  // destroyed. Further calls do nothing.
  void teardown();

  void FrameForRAZ_RequestHTTPWithModuleID(int moduleID, int connectID, int type, const char* url, const char* head,
                                           const char* data, int dataLength) override;

 protected:
  VexaNaviEngineRequests& requests() { return *m_requests; }

 private:
  class EngineReplies;
  std::unique_ptr<VexaNaviFrameForRAZ> m_frame;
  std::unique_ptr<EngineReplies> m_engine;
  std::shared_ptr<VexaNaviEngineLink> m_link;
  std::unique_ptr<VexaNaviEngineRequests> m_requests;
  bool m_tornDown = false;
};
