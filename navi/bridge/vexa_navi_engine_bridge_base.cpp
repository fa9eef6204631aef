/*
 * Links one engine and its bridge in both directions. Engine calls enter through the callback
 * object and reach the handler methods; replies travel from the networking through m_link to
 * EngineReplies, which hands them to the attached engine. Kind supplies the factory calls, so the
 * car and walking engines share this code. The order is attach, Init, teardown, Destroy;
 * m_tornDown is not cleared again, so an object serves one run.
 */
#include "navi/bridge/vexa_navi_engine_bridge_base.hpp"

#include "vudo/core/facade/wtbt.hpp"

template <class Kind>
class VexaNaviEngineBridgeBase<Kind>::EngineReplies final : public VexaNaviNetEngine {
 public:
  Engine* engine = nullptr;
  void ReceiveNetData(int module, int connectID, const unsigned char* data, int length) override {
    // With no engine attached the reply is dropped.
    if (engine) engine->ReceiveNetData(module, connectID, data, length);
  }
  void SetNetRequestState(int module, int connectID, int state) override {
    if (engine) engine->SetNetRequestState(module, connectID, state);
  }
};

template <class Kind>
VexaNaviEngineBridgeBase<Kind>::VexaNaviEngineBridgeBase(VexaNaviRequestSettings settings)
    : m_frame(std::make_unique<Frame>()), m_replies(std::make_unique<EngineReplies>()) {
  m_link = std::make_shared<VexaNaviEngineLink>(m_replies.get());
  m_requests = std::make_unique<VexaNaviEngineRequests>(VexaNaviRequestManager::create(), m_link, std::move(settings));
  VexaNaviSetupCallback(m_frame.get(), this);
}

template <class Kind>
VexaNaviEngineBridgeBase<Kind>::~VexaNaviEngineBridgeBase() {
  releaseEngine();
  // The networking thread winds down after the stop that teardown handed it;
  // the bridge waits for that, so none of its threads runs on after it (or
  // past the end of the process).
  m_requests->manager()->waitUntilStopped();
}

template <class Kind>
void VexaNaviEngineBridgeBase<Kind>::attachEngine(Engine* engine) {
  m_engine = engine;
  m_replies->engine = engine;
}

template <class Kind>
bool VexaNaviEngineBridgeBase<Kind>::startEngine(const navi::VexaNaviBridgeSettings& settings) {
  // Set before the factory is asked, so releaseEngine calls Kind::Release even when a later step
  // here fails.
  m_fromFactory = true;
  Engine* engine = Kind::GetInstance();
  if (engine == nullptr) return false;
  // Attached before Init, so a reply that arrives during it already finds the engine.
  attachEngine(engine);
  m_deviceID = settings.deviceID.empty() ? navi::DeviceUDID(settings.workPath) : settings.deviceID;
  const std::string workPath = settings.workPath.string();
  if (engine->Init(m_frame.get(), workPath.c_str(), settings.userID.c_str(), "0", m_deviceID.c_str()) == 0)
    return false;
  const int user = engine->SetParam("userid", settings.userID.c_str());
  // Sent even when the user was refused; both answers are judged together.
  const int password = engine->SetParam("userpwd", settings.userPassword.c_str());
  return user != 0 && password != 0;
}

template <class Kind>
void VexaNaviEngineBridgeBase<Kind>::teardown() {
  if (m_tornDown) return;
  m_tornDown = true;
  m_requests->manager()->cancelAllOperationsAndStopManager();
  VexaNaviCleanupCallback(m_frame.get());
  m_link->detach();
}

template <class Kind>
void VexaNaviEngineBridgeBase<Kind>::releaseEngine() {
  teardown();
  if (!m_fromFactory) return;
  // Cleared first, so a second call stops at the check above. An engine the host attached itself
  // is left to the host.
  m_fromFactory = false;
  if (m_engine != nullptr) m_engine->Destroy();
  attachEngine(nullptr);
  Kind::Release();
}

ITBT* VexaNaviCarEngineKind::GetInstance() { return CTBTFactory::GetInstance(); }
void VexaNaviCarEngineKind::Release() { CTBTFactory::Release(); }
vudo::IWTBT* VexaNaviWalkEngineKind::GetInstance() { return vudo::CWTBTFactory::GetInstance(); }
void VexaNaviWalkEngineKind::Release() { vudo::CWTBTFactory::Release(); }

// EngineReplies is complete only in this source file, and destroying its unique_ptr needs the full
// type. A further Kind needs its own line here.
template class VexaNaviEngineBridgeBase<VexaNaviCarEngineKind>;
template class VexaNaviEngineBridgeBase<VexaNaviWalkEngineKind>;
