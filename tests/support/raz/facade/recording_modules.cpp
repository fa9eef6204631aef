#include "tests/support/raz/facade/recording_modules.hpp"

#include <chrono>

#include "raz/core/facade/module_factories.hpp"
#include "raz/core/route/route_mgr_factory.hpp"

namespace test_support {

namespace {

RecordingModules* g_current = nullptr;

RecordingModules& R() { return *g_current; }

ModuleEvent Event(const char* module, const char* what, int a = 0, int b = 0, std::string data = {}) {
  ModuleEvent event;
  event.module = module;
  event.what = what;
  event.a = a;
  event.b = b;
  event.data = std::move(data);
  return event;
}

std::string Bytes(const unsigned char* data, int length) {
  if (data == nullptr || length <= 0) return {};
  return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
}

// Reply and state handling shared by every module.
void Reply(const char* module, int requestId, const unsigned char* data, int length) {
  R().EnterReply();
  R().Add(Event(module, "ReceiveNetData", requestId, length, Bytes(data, length)));
  R().LeaveReply();
}

void State(const char* module, int requestId, int state) {
  R().Add(Event(module, "SetNetRequestState", requestId, state));
}

void Setting(const char* module, const char* what, const char* text) {
  R().Add(Event(module, what, 0, 0, text != nullptr ? text : ""));
}

int InitResult(const char* module) {
  R().Add(Event(module, "Init"));
  return R().InitFails(module) ? 0 : 1;
}

class RecDG final : public IDG {
 public:
  int Init(IFrameForDG* frame, char*) override {
    R().dgFrame.store(frame);
    return InitResult("dg");
  }
  int GetNaviState() override { return R().NaviState(); }
  int IsPause() override { return 0; }
  int Pause() override { return 0; }
  int Resume() override { return 0; }
  int StartGPSNavi() override { return 0; }
  int StopGPSNavi(int) override { return 1; }
  int StartEmulatorNavi() override { return 0; }
  int StopEmulatorNavi() override { return 1; }
  int ManualPlay() override { return 0; }
  int SetNaviRoute(raz::IRoute*, int, int, int, tag_GeoPoint) override { return 0; }
  void SetUserGuideFlag(int flags) override { R().Add(Event("dg", "SetUserGuideFlag", flags)); }
  tag_NaviGuide* GetNaviGuideList(int& count, raz::IRoute*) override {
    count = 0;
    return nullptr;
  }
  tag_CameraInfo* GetAllCamera(int& count, raz::IRoute*) override {
    count = 0;
    return nullptr;
  }
  void VPLocationChange(VPLocation const& location) override {
    R().Add(Event("dg", "VPLocationChange", location.onRoute, location.speed));
  }
  void SetEmulatorSpeed(int) override {}
  void SetEmulatorJump() override {}
  void SetNaviPlayType(NaviPlayType type) override { R().Add(Event("dg", "SetNaviPlayType", type)); }
  void SetIsPlayEleye(int) override {}
  void SetPrepareVoiceTime(int) override {}
  int SetDestList(tag_DestPoint*, int) override { return 0; }
  int IsSoundConflict() override { return 0; }
  void InitDriveStatInfo(int, int, int, int) override {}
  void ResetDriveStatInfo() override {}
  int GetDriveStatInfo(tag_NaviStaticInfo*) override { return 0; }
  int GetDriveDetail(DriveDetail*) override { return 0; }
  void SetGPSTime(unsigned int, int, int, int) override {}
  void SetContinueStateOnce() override {}
  int ReloadWorkPath(char const* path, int) override {
    Setting("dg", "ReloadWorkPath", path);
    return 1;
  }
  void SetVoiceType(int type) override { R().Add(Event("dg", "SetVoiceType", type)); }
  int GetEventCount() override { return 0; }
  int GetEvents(tag_EventTip*, int& count) override {
    count = 0;
    return 0;
  }
  void SetSimpleGps(tag_SimpleGpsData*) override {}
};

class RecVP final : public IVP {
 public:
  int Init(IFrameForVP* frame, raz::IRouteManager*) override {
    R().vpFrame.store(frame);
    return InitResult("vp");
  }
  void SetNaviRoute(raz::IRoute*) override {}
  void SetNmea(raz::tag_NmeaData&) override {}
  int GetGPSList(tag_GeoPoint*, int) override { return 0; }
  void GetLocationInBackRoute(VPLocation& location) override { location = VPLocation{}; }
  int GetLocationForDR(VPLocation& location, uint32_t& seconds) override {
    location = VPLocation{};
    seconds = 0;
    return 0;
  }
  void GetLastSucLocation(VPLocation& location) override { location = R().LastMatch(); }
  void OffCoord(uint32_t&, uint32_t&) override {}
  void SetIsMutipleRouteMatch(int) override {}
  void RerouteRequireFinished() override { R().Add(Event("vp", "RerouteRequireFinished")); }
  void ResetLimitRerouteState() override {}
  void StartGPSNavi() override {}
  void StopNavi() override {}
  void SetNetRequestState(int requestId, int state) override { State("vp", requestId, state); }
  void ReceiveNetData(int requestId, const unsigned char* data, int length) override {
    Reply("vp", requestId, data, length);
  }
  void GetCarDirInfo(float& heading, float& confidence) override {
    heading = -1;
    confidence = 0;
  }
  tag_GeoPoint GetCurrGpsCoor() override { return tag_GeoPoint{}; }
};

class RecRP final : public IRP {
 public:
  int Init(IFrameForRP* frame, raz::IRouteManager*, const char*, const char*) override {
    R().rpFrame.store(frame);
    return InitResult("rp");
  }
  int HttpRequestRouteWithPOI(tag_RouteSetting&, tag_PointOfInterest*, int, tag_PointOfInterest*, int,
                              tag_PointOfInterest*, int) override {
    return 0;
  }
  void ReceiveNetData(int requestId, const unsigned char* data, int length) override {
    Reply("rp", requestId, data, length);
  }
  void SetNetRequestState(int requestId, int state) override { State("rp", requestId, state); }
  int PushRouteData(const unsigned char*, int) override { return 0; }
  void SetUserID(const char* text) override { Setting("rp", "SetUserID", text); }
  void SetUserKey(const char* text) override { Setting("rp", "SetUserKey", text); }
  void SetVehicleID(const char* text) override { Setting("rp", "SetVehicleID", text); }
  void SetURLAddress(const char* text) override { Setting("rp", "SetURLAddress", text); }
  void SetUserCode(const char* text) override { Setting("rp", "SetUserCode", text); }
  void SetDeviceID(const char* text) override { Setting("rp", "SetDeviceID", text); }
  int GetRouteType() override { return 0; }
  int GetRouteFlag() override { return 0; }
  void NotifyUseSilenceRoute() override {}
  void SetAvoidLinkerPointsToXml(const tag_GeoPoint*, int) override {}
};

class RecTMC final : public ITMC {
 public:
  int Init(IFrameForTmc* frame, raz::IRouteManager*) override {
    R().tmcFrame.store(frame);
    return InitResult("tmc");
  }
  void Pause() override {}
  void Resume() override {}
  void UpdateRealTime() override {}
  void ReceiveNetData(int requestId, const unsigned char* data, int length) override {
    Reply("tmc", requestId, data, length);
  }
  void SetNetRequestState(int requestId, int state) override { State("tmc", requestId, state); }
  TMCBarItem* CreateTMCBar(int, int, int& count) override {
    count = 0;
    return nullptr;
  }
  void SetURLAddress(const char* text) override { Setting("tmc", "SetURLAddress", text); }
  void SetDeviceID(const char* text) override { Setting("tmc", "SetDeviceID", text); }
  void SetVehicleID(const char* text) override { Setting("tmc", "SetVehicleID", text); }
  void SetUserID(const char* text) override { Setting("tmc", "SetUserID", text); }
  void SetUserKey(const char* text) override { Setting("tmc", "SetUserKey", text); }
  int GetEnableState() override { return 0; }
  void OnRouteUpdated() override {}
  tag_TMCAvoidArea* GetAvoidRouteArea() override { return nullptr; }
  tag_TMCAvoidArea* GetAvoidRestrictRouteArea() override { return nullptr; }
};

class RecRadar final : public ITrafficRadar {
 public:
  int Init(IFrameForTrafficRadar* frame, const char*, const char*, const char*) override {
    R().radarFrame.store(frame);
    return InitResult("radar");
  }
  void ReceiveNetData(int requestId, const unsigned char* data, int length) override {
    Reply("radar", requestId, data, length);
  }
  void SetNetRequestState(int requestId, int state) override { State("radar", requestId, state); }
  int RequestTrafficInfo(int, const double*) override { return 0; }
  int PlayTrafficRadarAround(int, double, double, int) override { return 0; }
  int PlayTrafficRadarManual(int, const double*) override { return 0; }
  int PlayWholeRouteTraffic(int, int, int, const int16_t*) override { return 0; }
  void OpenTrafficRadio() override { R().Add(Event("radar", "OpenTrafficRadio")); }
  void CloseTrafficRadio() override {}
  void OpenTrafficPanel() override {}
  void CloseTrafficPanel() override {}
  void SetIsExtract(int) override {}
  void SetRequestFreq(int) override {}
  void SetURLAddress(const char* text) override { Setting("radar", "SetURLAddress", text); }
  void SetLogPath(const char* text) override { Setting("radar", "SetLogPath", text); }
  const char* GetVersion() override { return ""; }
  void SetGPSInfor(tag_ProbeInformation&) override {}
  tag_GPSDataInfo* GetRecentGPS(int, int, int& count) override {
    count = 0;
    return nullptr;
  }
  void SetPlayTrafficFlag(int) override {}
  void SetDeviceID(const char* text) override { Setting("radar", "SetDeviceID", text); }
  void SetUserCode(const char* text) override { Setting("radar", "SetUserCode", text); }
  void SetDetectedMode(int) override {}
};

class RecCross final : public ICrossMgr {
 public:
  int Init(IFrameForCrossMgr* frame, const char*, const char* url, int) override {
    R().crossFrame.store(frame);
    Setting("cross", "URL", url);
    return InitResult("cross");
  }
  void ReceiveNetData(int requestId, const unsigned char* data, int length) override {
    Reply("cross", requestId, data, length);
  }
  void SetNetRequestState(int requestId, int state) override { State("cross", requestId, state); }
  int GetCrossImg(const tag_CrossSearchKey&, tag_PNGPicture*) override { return 0; }
  int HasCrossLocal(const tag_CrossSearchKey&) override { return 0; }
  int PrepareCross(const tag_CrossSearchKey&) override { return 0; }
  int DataUpdate() override { return 0; }
  int ReloadWorkPath(const char* path) override {
    Setting("cross", "ReloadWorkPath", path);
    return 1;
  }
};

class RecVectorCross final : public IVectorCrossMgr {
 public:
  int Init(IFrameForVectorCrossMgr* frame, const char*, const char*, int) override {
    R().vectorCrossFrame.store(frame);
    return InitResult("vcross");
  }
  void ReceiveNetData(int requestId, const unsigned char* data, int length) override {
    Reply("vcross", requestId, data, length);
  }
  void SetNetRequestState(int requestId, int state) override { State("vcross", requestId, state); }
  int ReqestVectCross(tag_VectCrossReqInfo*, int) override { return 0; }
  int GetVectCrossImg(int, uint16_t& width, uint16_t& height, unsigned char*& picture) override {
    width = height = 0;
    picture = nullptr;
    return 0;
  }
  void ClearVectCross() override {}
  void SetURLAddress(const char* text) override { Setting("vcross", "SetURLAddress", text); }
  void SetDeviceID(const char* text) override { Setting("vcross", "SetDeviceID", text); }
  void SetVehicleID(const char* text) override { Setting("vcross", "SetVehicleID", text); }
  void SetUserID(const char* text) override { Setting("vcross", "SetUserID", text); }
  void SetUserKey(const char* text) override { Setting("vcross", "SetUserKey", text); }
};

template <class Interface, class Module>
struct Slot {
  static Interface* instance;
  static Interface* Get() {
    if (instance == nullptr) instance = new Module();
    return instance;
  }
};
template <class Interface, class Module>
Interface* Slot<Interface, Module>::instance = nullptr;

#define RELEASE_FN(Interface, Module, name, frameField)      \
  [] {                                                       \
    R().NoteRelease(name);                                   \
    R().frameField.store(nullptr);                           \
    delete Slot<Interface, Module>::instance;                \
    Slot<Interface, Module>::instance = nullptr;             \
  }

}  // namespace

RecordingModules::RecordingModules() {
  g_current = this;
  raz::ModuleFactories& f = raz::ActiveModuleFactories();
  f.getCross = &Slot<ICrossMgr, RecCross>::Get;
  f.releaseCross = RELEASE_FN(ICrossMgr, RecCross, "cross", crossFrame);
  f.getVectorCross = &Slot<IVectorCrossMgr, RecVectorCross>::Get;
  f.releaseVectorCross = RELEASE_FN(IVectorCrossMgr, RecVectorCross, "vcross", vectorCrossFrame);
  f.getDG = &Slot<IDG, RecDG>::Get;
  f.releaseDG = RELEASE_FN(IDG, RecDG, "dg", dgFrame);
  f.getRP = &Slot<IRP, RecRP>::Get;
  f.releaseRP = RELEASE_FN(IRP, RecRP, "rp", rpFrame);
  f.getVP = &Slot<IVP, RecVP>::Get;
  f.releaseVP = RELEASE_FN(IVP, RecVP, "vp", vpFrame);
  f.getTrafficRadar = &Slot<ITrafficRadar, RecRadar>::Get;
  f.releaseTrafficRadar = RELEASE_FN(ITrafficRadar, RecRadar, "radar", radarFrame);
  f.getTMC = &Slot<ITMC, RecTMC>::Get;
  f.releaseTMC = RELEASE_FN(ITMC, RecTMC, "tmc", tmcFrame);
  // The route store is the real one.
  f.getRouteManager = &raz::CRouteMgrFactory::GetInstance;
  f.releaseRouteManager = [] {
    R().NoteRelease("routes");
    raz::CRouteMgrFactory::Release();
  };
}

RecordingModules::~RecordingModules() {
  raz::ActiveModuleFactories() = raz::DefaultModuleFactories();
  g_current = nullptr;
}

RecordingModules* RecordingModules::Current() { return g_current; }

IFrameForDG* RecordingModules::DGFrame() const { return dgFrame.load(); }
IFrameForRP* RecordingModules::RPFrame() const { return rpFrame.load(); }
IFrameForVP* RecordingModules::VPFrame() const { return vpFrame.load(); }
IFrameForTmc* RecordingModules::TMCFrame() const { return tmcFrame.load(); }
IFrameForTrafficRadar* RecordingModules::RadarFrame() const { return radarFrame.load(); }
IFrameForCrossMgr* RecordingModules::CrossFrame() const { return crossFrame.load(); }
IFrameForVectorCrossMgr* RecordingModules::VectorCrossFrame() const { return vectorCrossFrame.load(); }

void RecordingModules::SetLastMatch(const VPLocation& location) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lastMatch = location;
}

VPLocation RecordingModules::LastMatch() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lastMatch;
}

void RecordingModules::FailInit(const std::string& module) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_failInit = module;
}

bool RecordingModules::InitFails(const std::string& module) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_failInit == module;
}

void RecordingModules::Add(ModuleEvent event) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_events.push_back(std::move(event));
}

std::vector<ModuleEvent> RecordingModules::Events() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_events;
}

std::vector<ModuleEvent> RecordingModules::EventsOf(const std::string& module, const std::string& what) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<ModuleEvent> out;
  for (const ModuleEvent& e : m_events) {
    if (e.module == module && e.what == what) out.push_back(e);
  }
  return out;
}

std::vector<std::string> RecordingModules::Releases() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_releases;
}

void RecordingModules::NoteRelease(const std::string& module) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_inside > 0) m_releasedWhileInside.store(true);
  m_releases.push_back(module);
}

void RecordingModules::HoldNextReply() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_holdNext = true;
  m_release = false;
}

void RecordingModules::EnterReply() {
  std::unique_lock<std::mutex> lock(m_mutex);
  ++m_inside;
  if (!m_holdNext) return;
  m_holdNext = false;
  m_held = true;
  m_cond.notify_all();
  m_cond.wait(lock, [&] { return m_release; });
  m_held = false;
}

void RecordingModules::LeaveReply() {
  std::lock_guard<std::mutex> lock(m_mutex);
  --m_inside;
}

bool RecordingModules::WaitHeld() {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_cond.wait_for(lock, std::chrono::seconds(5), [&] { return m_held; });
}

void RecordingModules::ReleaseHeldReply() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_release = true;
  m_cond.notify_all();
}

}  // namespace test_support
