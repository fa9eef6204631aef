#include "navi/bridge/vexa_navi_car_bridge_base.hpp"

class VexaNaviCarBridgeBase::EngineReplies final : public VexaNaviNetEngine {
 public:
  ITBT* engine = nullptr;
  void ReceiveNetData(int module, int connectID, const unsigned char* data, int length) override {
    if (engine) engine->ReceiveNetData(module, connectID, data, length);
  }
  void SetNetRequestState(int module, int connectID, int state) override {
    if (engine) engine->SetNetRequestState(module, connectID, state);
  }
};

VexaNaviCarBridgeBase::VexaNaviCarBridgeBase(VexaNaviRequestSettings settings)
    : m_frame(std::make_unique<VexaNaviFrameForRAZ>()), m_engine(std::make_unique<EngineReplies>()) {
  m_link = std::make_shared<VexaNaviEngineLink>(m_engine.get());
  m_requests = std::make_unique<VexaNaviEngineRequests>(VexaNaviRequestManager::create(), m_link, std::move(settings));
  VexaNaviSetupCallback(m_frame.get(), this);
}

VexaNaviCarBridgeBase::~VexaNaviCarBridgeBase() { teardown(); }

void VexaNaviCarBridgeBase::attachEngine(ITBT* engine) { m_engine->engine = engine; }

void VexaNaviCarBridgeBase::teardown() {
  if (m_tornDown) return;
  m_tornDown = true;
  m_requests->manager()->cancelAllOperationsAndStopManager();
  VexaNaviCleanupCallback(m_frame.get());
  m_link->detach();
}

void VexaNaviCarBridgeBase::FrameForRAZ_RequestHTTPWithModuleID(int moduleID, int connectID, int type,
                                                                const char* url, const char* head, const char* data,
                                                                int dataLength) {
  m_requests->RequestHTTP(moduleID, connectID, type, url, head, data, dataLength);
}
