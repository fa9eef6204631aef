#pragma once
// What both engine bridges do for their engine: the callback object filled
// with the plain functions and the bridge as context, the engine's HTTP
// requests on the bridge's own networking (a networking thread and a queue
// of at most 4 exchanges), the engine taken from its factory and
// initialised with the service user and password, and the teardown in the
// bridges' order: cancel and stop the networking, empty the callback object
// and wait for engine calls still inside it, let no more replies reach the
// engine, destroy the engine and give it back to its factory.
//
// `Kind` names the engine: its interface, its factory, its callback object
// and the handler the callback object calls (the bridge overrides the
// handler's methods).
//
// Use: startEngine(settings), or attachEngine(engine) and the engine's own
// Init for a host that manages the engine itself; releaseEngine() (or
// teardown()) first thing in the destructor of the class that overrides the
// handler, so no engine call reaches a bridge that is half gone. Both come
// from the bridge's own (main) thread, never from inside an engine callback.

#include <memory>
#include <string>

#include "navi/bridge/vexa_navi_bridge_support.hpp"
#include "navi/bridge/vexa_navi_engine_requests.hpp"
#include "navi/bridge/vexa_navi_frame_for_raz_handler.hpp"
#include "navi/bridge/vexa_navi_frame_for_vudo.hpp"
#include "raz/core/facade/itbt.hpp"
#include "vudo/core/facade/iwtbt.hpp"

template <class Kind>
class VexaNaviEngineBridgeBase : public Kind::Handler {
 public:
  using Engine = typename Kind::Engine;
  using Frame = typename Kind::Frame;

  explicit VexaNaviEngineBridgeBase(VexaNaviRequestSettings settings = {});
  // Releases the engine it started, else tears down.
  ~VexaNaviEngineBridgeBase() override;
  VexaNaviEngineBridgeBase(const VexaNaviEngineBridgeBase&) = delete;
  VexaNaviEngineBridgeBase& operator=(const VexaNaviEngineBridgeBase&) = delete;

  // The callback object to hand to the engine's Init.
  Frame* frame() { return m_frame.get(); }
  const std::shared_ptr<VexaNaviRequestManager>& requestManager() const { return m_requests->manager(); }
  Engine* engine() const { return m_engine; }

  // The engine the replies go to; before its Init.
  void attachEngine(Engine* engine);
  // Takes the engine from the factory, attaches it and initialises it
  // (callback object, work path, service user, "0", device id), then hands
  // it the service user and password. False when the factory gives none,
  // Init answers 0 or either value is refused; the engine is released all
  // the same by releaseEngine().
  bool startEngine(const navi::VexaNaviBridgeSettings& settings);
  // The device id startEngine gave the engine (the setting, else the one
  // kept in the work folder).
  const std::string& deviceID() const { return m_deviceID; }

  // Cancels the outstanding requests and stops the networking, empties the
  // callback object and waits for engine calls still inside the bridge, and
  // lets no more replies reach the engine; after it the engine may be
  // destroyed. Further calls do nothing.
  void teardown();
  // teardown(), then an engine taken by startEngine is destroyed and given
  // back to the factory. Further calls do nothing.
  void releaseEngine();

 protected:
  VexaNaviEngineRequests& requests() { return *m_requests; }
  // For a route request the engine reports failed (any state but 1): the
  // networking error that made it fail, when the state is the networking's
  // failure (2) and the request got no reply.
  std::optional<navi::Error> RouteFailureCause(int state) {
    std::optional<navi::Error> cause = m_requests->takeRouteNetworkingError();
    if (state != kRouteNetworkingFailed) cause.reset();
    return cause;
  }
  static constexpr int kRouteNetworkingFailed = 2;

 private:
  class EngineReplies;
  std::unique_ptr<Frame> m_frame;
  std::unique_ptr<EngineReplies> m_replies;
  std::shared_ptr<VexaNaviEngineLink> m_link;
  std::unique_ptr<VexaNaviEngineRequests> m_requests;
  Engine* m_engine = nullptr;
  std::string m_deviceID;
  bool m_tornDown = false;
  bool m_fromFactory = false;
};

// The car engine behind `VexaNaviFrameForRAZ`.
struct VexaNaviCarEngineKind {
  using Engine = ITBT;
  using Frame = VexaNaviFrameForRAZ;
  using Handler = VexaNaviFrameForRAZHandler;
  static Engine* GetInstance();
  static void Release();
};

// The walking engine behind `VexaNaviFrameForVUDO`.
struct VexaNaviWalkEngineKind {
  using Engine = vudo::IWTBT;
  using Frame = VexaNaviFrameForVUDO;
  using Handler = VexaNaviFrameForVUDOHandler;
  static Engine* GetInstance();
  static void Release();
};

extern template class VexaNaviEngineBridgeBase<VexaNaviCarEngineKind>;
extern template class VexaNaviEngineBridgeBase<VexaNaviWalkEngineKind>;
