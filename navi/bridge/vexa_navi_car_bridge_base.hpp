#pragma once
// The car bridge's callback object and networking: the part of the car
// bridge that carries the engine's host requests (see
// VexaNaviEngineBridgeBase). The bridge's commands and events build on it by
// overriding the handler methods; a host that drives the car engine itself
// uses it with attachEngine(engine), engine->Init(frame(), ...), ...,
// teardown(), engine->Destroy().

#include "navi/bridge/vexa_navi_engine_bridge_base.hpp"

class VexaNaviCarBridgeBase : public VexaNaviEngineBridgeBase<VexaNaviCarEngineKind> {
 public:
  using VexaNaviEngineBridgeBase::VexaNaviEngineBridgeBase;

  void FrameForRAZ_RequestHTTPWithModuleID(int moduleID, int connectID, int type, const char* url, const char* head,
                                           const char* data, int dataLength) override;
};
