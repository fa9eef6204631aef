#include "tests/support/raz/facade/recording_modules.hpp"

#include "raz/position/probe_information.hpp"

#include <chrono>

#include "raz/core/facade/module_factories.hpp"
#include "raz/core/route/i_route.hpp"
#include "raz/core/route/route_mgr_factory.hpp"
#include "raz/core/route/route_side_records.hpp"
#include "raz/guidance/dest_point.hpp"
#include "raz/guidance/simple_gps_data.hpp"
#include "raz/position/nmea_data.hpp"

namespace test_support {

namespace {

// The instance the modules report to. The constructor sets it and the destructor clears it, so one
// instance is meant to be alive at a time.
RecordingModules* g_current = nullptr;

// Dereferences without a check: a module call or a release outside the lifetime of the
// RecordingModules has no object to work on.
RecordingModules& R() { return *g_current; }

// Module and what are the pair that EventsOf looks up; the meaning of a, b, data and points
// depends on the call that logs the event.
ModuleEvent Event(const char* module, const char* what, int a = 0, int b = 0, std::string data = {},
                  std::vector<double> points = {}) {
  ModuleEvent event;
  event.module = module;
  event.what = what;
  event.a = a;
  event.b = b;
  event.data = std::move(data);
  event.points = std::move(points);
  return event;
}

int UidOf(raz::IRoute* route) { return route != nullptr ? route->GetUniqueID() : -1; }

// The count is in pairs, so 3 reads six doubles. A null array gives an empty list, while the event
// still carries the count as it was passed.
std::vector<double> Pairs(int count, const double* points) {
  if (points == nullptr || count <= 0) return {};
  return std::vector<double>(points, points + 2 * count);
}

// Copies the bytes, so the log does not depend on how long the caller keeps its buffer.
std::string Bytes(const unsigned char* data, int length) {
  if (data == nullptr || length <= 0) return {};
  return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
}

// Reply and state handling shared by every module.
void RecordReply(const char* module, int requestId, const unsigned char* data, int length) {
  // Entering comes before logging, so a held reply is not yet in the log while it waits.
  // LeaveReply must follow, or later releases would count as made during a reply.
  R().EnterReply();
  R().Add(Event(module, "ReceiveNetData", requestId, length, Bytes(data, length)));
  R().LeaveReply();
}

// Does not enter a reply, so a state call is neither held nor counted as being inside the module.
void State(const char* module, int requestId, int state) {
  R().Add(Event(module, "SetNetRequestState", requestId, state));
}

// A null text is logged as an empty one, and a test cannot tell the two apart.
void Setting(const char* module, const char* what, const char* text) {
  R().Add(Event(module, what, 0, 0, text != nullptr ? text : ""));
}

// The attempt is logged even when it is made to fail. The result is 0 for the module named with
// FailInit and 1 for the others.
int InitResult(const char* module) {
  R().Add(Event(module, "Init"));
  return R().InitFails(module) ? 0 : 1;
}

class RecDG final : public IDG {
 public:
  int Init(IFrameForDG* frame, char*) override {
    // Stored before the result is decided, so the frame can be reached even after an Init that
    // reports failure.
    R().dgFrame.store(frame);
    return InitResult("dg");
  }
  int GetNaviState() override { return R().NaviState(); }
  int IsPause() override { return R().Paused(); }
  int Pause() override {
    R().Add(Event("dg", "Pause"));
    R().SetPaused(1);
    return 1;
  }
  int Resume() override {
    R().Add(Event("dg", "Resume"));
    R().SetPaused(0);
    return 1;
  }
  int StartGPSNavi() override {
    R().Add(Event("dg", "StartGPSNavi"));
    return 1;
  }
  int StopGPSNavi(int showStatistics) override {
    R().Add(Event("dg", "StopGPSNavi", showStatistics));
    return 1;
  }
  int StartEmulatorNavi() override {
    R().Add(Event("dg", "StartEmulatorNavi"));
    return 1;
  }
  int StopEmulatorNavi() override {
    R().Add(Event("dg", "StopEmulatorNavi"));
    return 1;
  }
  int ManualPlay() override {
    R().Add(Event("dg", "ManualPlay"));
    // Unlike the 1 that the neighbouring calls return, so a result passed on from here can be
    // recognised.
    return 7;
  }
  // a: the route's UID (-1 none), b: from its start; points: segment, point,
  // then the position in engine units.
  int SetNaviRoute(raz::IRoute* route, int fromStart, int segment, int point, tag_GeoPoint pos) override {
    R().Add(Event("dg", "SetNaviRoute", UidOf(route), fromStart, {},
                  {double(segment), double(point), double(pos.x), double(pos.y)}));
    return 1;
  }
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
  void SetEmulatorSpeed(int kmh) override { R().Add(Event("dg", "SetEmulatorSpeed", kmh)); }
  void SetEmulatorJump() override { R().Add(Event("dg", "SetEmulatorJump")); }
  void SetNaviPlayType(NaviPlayType type) override { R().Add(Event("dg", "SetNaviPlayType", type)); }
  void SetIsPlayEleye(int on) override { R().Add(Event("dg", "SetIsPlayEleye", on)); }
  void SetPrepareVoiceTime(int ms) override { R().Add(Event("dg", "SetPrepareVoiceTime", ms)); }
  // data: the names joined by ";"; points: the positions (engine units).
  int SetDestList(tag_DestPoint* points, int count) override {
    std::string names;
    std::vector<double> xy;
    // Points named "A" and "B" give the text "A;B" and four numbers. A null list logs its count
    // with no names or positions.
    for (int i = 0; points != nullptr && i < count; ++i) {
      if (i > 0) names += ";";
      names += points[i].name;
      xy.push_back(points[i].point.x);
      xy.push_back(points[i].point.y);
    }
    R().Add(Event("dg", "SetDestList", count, 0, names, xy));
    return 1;
  }
  int IsSoundConflict() override { return 0; }
  void InitDriveStatInfo(int a, int b, int c, int d) override {
    R().Add(Event("dg", "InitDriveStatInfo", a, b, {}, {double(c), double(d)}));
  }
  void ResetDriveStatInfo() override { R().Add(Event("dg", "ResetDriveStatInfo")); }
  int GetDriveStatInfo(tag_NaviStaticInfo* info) override {
    // A call without a target fails and leaves no event.
    if (info == nullptr) return 0;
    *info = R().DriveStats();
    R().Add(Event("dg", "GetDriveStatInfo"));
    return 1;
  }
  int GetDriveDetail(DriveDetail*) override { return 0; }
  void SetGPSTime(unsigned int secondOfDay, int year, int month, int day) override {
    // Here a is the second of the day and b the year; the points are month and day.
    R().Add(Event("dg", "SetGPSTime", static_cast<int>(secondOfDay), year, {}, {double(month), double(day)}));
  }
  void SetContinueStateOnce() override { R().Add(Event("dg", "SetContinueStateOnce")); }
  int ReloadWorkPath(char const* path, int) override {
    Setting("dg", "ReloadWorkPath", path);
    return 1;
  }
  void SetVoiceType(int type) override { R().Add(Event("dg", "SetVoiceType", type)); }
  int GetEventCount() override { return static_cast<int>(R().GuidanceEvents().size()); }
  // On entry count is the room in the caller's array, on return the number reported. A null array
  // or a negative count fails and leaves count as it was.
  int GetEvents(tag_EventTip* events, int& count) override {
    const std::vector<tag_EventTip> all = R().GuidanceEvents();
    if (events == nullptr || count < 0) return 0;
    const int n = count < static_cast<int>(all.size()) ? count : static_cast<int>(all.size());
    for (int i = 0; i < n; ++i) events[i] = all[i];
    // The claimed count changes the report, not the copying: with 3 events, room for 2 and a claim
    // of 5, two are copied and count becomes 5. A negative claim reports the number copied.
    count = R().ClaimedEventCount() >= 0 ? R().ClaimedEventCount() : n;
    return 1;
  }
  void SetSimpleGps(tag_SimpleGpsData* fix) override {
    // A null fix leaves no event. Speed and second of the day are cut to whole numbers, while the
    // position is kept as doubles.
    if (fix != nullptr) {
      R().Add(Event("dg", "SetSimpleGps", static_cast<int>(fix->speed), static_cast<int>(fix->secondOfDay), {},
                    {double(fix->x), double(fix->y)}));
    }
  }
};

class RecVP final : public IVP {
 public:
  int Init(IFrameForVP* frame, raz::IRouteManager*) override {
    R().vpFrame.store(frame);
    return InitResult("vp");
  }
  void SetNaviRoute(raz::IRoute* route) override { R().Add(Event("vp", "SetNaviRoute", UidOf(route))); }
  // a: the year, b: the WGS-84 flag; points: longitude, latitude, speed.
  void SetNmea(raz::tag_NmeaData& fix) override {
    R().Add(Event("vp", "SetNmea", fix.year, fix.wgs84, {}, {fix.longitude, fix.latitude, fix.speed}));
  }
  int GetGPSList(tag_GeoPoint*, int) override { return 0; }
  void GetLocationInBackRoute(VPLocation& location) override { location = R().BackRouteLocation(); }
  int GetLocationForDR(VPLocation& location, uint32_t& seconds) override {
    // Both outputs are cleared along with the failing result, so the caller does not read old
    // values.
    location = VPLocation{};
    seconds = 0;
    return 0;
  }
  void GetLastSucLocation(VPLocation& location) override { location = R().LastMatch(); }
  // A fixed, visible shift.
  void OffCoord(uint32_t& lon, uint32_t& lat) override {
    lon += 1000;
    lat += 2000;
  }
  void SetIsMutipleRouteMatch(int) override {}
  void RerouteRequireFinished() override { R().Add(Event("vp", "RerouteRequireFinished")); }
  void ResetLimitRerouteState() override {}
  void StartGPSNavi() override { R().Add(Event("vp", "StartGPSNavi")); }
  void StopNavi() override { R().Add(Event("vp", "StopNavi")); }
  void SetNetRequestState(int requestId, int state) override { State("vp", requestId, state); }
  void ReceiveNetData(int requestId, const unsigned char* data, int length) override {
    RecordReply("vp", requestId, data, length);
  }
  void GetCarDirInfo(float& heading, float& confidence) override {
    heading = -1;
    confidence = 0;
  }
  tag_GeoPoint GetCurrGpsCoor() override { return R().CurrGpsCoor(); }
};

class RecRP final : public IRP {
 public:
  int Init(IFrameForRP* frame, raz::IRouteManager*, const char*, const char*) override {
    R().rpFrame.store(frame);
    return InitResult("rp");
  }
  // Records the request (a: calculation type, b: start count; points: the
  // start points, then the start angle and its credibility; data: the other
  // settings) and sends nothing.
  int HttpRequestRouteWithPOI(tag_RouteSetting& setting, tag_PointOfInterest* starts, int startCount,
                              tag_PointOfInterest*, int, tag_PointOfInterest*, int viaCount) override {
    std::vector<double> points;
    // The start points come first, so with 2 starts the angle is at index 4 and its credibility at
    // 5. With null starts the two are at 0 and 1, whatever the start count in b.
    for (int i = 0; i < startCount && starts != nullptr; ++i) {
      points.push_back(starts[i].lon);
      points.push_back(starts[i].lat);
    }
    points.push_back(setting.startAngle);
    points.push_back(setting.angleCredibility);
    // Tests see this exact text, for example "silence=0 flag=1 vias=2", so the order and spacing
    // are part of the format.
    const std::string text = "silence=" + std::to_string(setting.silence) +
                             " flag=" + std::to_string(setting.routeFlag) +
                             " vias=" + std::to_string(viaCount);
    R().Add(Event("rp", "HttpRequestRouteWithPOI", setting.calcType, startCount, text, points));
    return 0;
  }
  void ReceiveNetData(int requestId, const unsigned char* data, int length) override {
    RecordReply("rp", requestId, data, length);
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
  void NotifyUseSilenceRoute() override { R().Add(Event("rp", "NotifyUseSilenceRoute")); }
  void SetAvoidLinkerPointsToXml(const tag_GeoPoint*, int) override {}
};

class RecTMC final : public ITMC {
 public:
  int Init(IFrameForTmc* frame, raz::IRouteManager*) override {
    R().tmcFrame.store(frame);
    return InitResult("tmc");
  }
  void Pause() override { R().Add(Event("tmc", "Pause")); }
  void Resume() override { R().Add(Event("tmc", "Resume")); }
  void UpdateRealTime() override { R().Add(Event("tmc", "UpdateRealTime")); }
  void ReceiveNetData(int requestId, const unsigned char* data, int length) override {
    RecordReply("tmc", requestId, data, length);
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
  // The area belongs to RecordingModules; the caller borrows it and must not free it.
  tag_AvoidJamArea* GetAvoidRouteArea() override { return R().AvoidJam(); }
  tag_AvoidRestrictionArea* GetAvoidRestrictRouteArea() override { return R().AvoidRestriction(); }
};

class RecRadar final : public ITrafficRadar {
 public:
  int Init(IFrameForTrafficRadar* frame, const char*, const char*, const char*) override {
    R().radarFrame.store(frame);
    return InitResult("radar");
  }
  void ReceiveNetData(int requestId, const unsigned char* data, int length) override {
    RecordReply("radar", requestId, data, length);
  }
  void SetNetRequestState(int requestId, int state) override { State("radar", requestId, state); }
  int RequestTrafficInfo(int count, const double* points) override {
    R().Add(Event("radar", "RequestTrafficInfo", count, 0, {}, Pairs(count, points)));
    return 1;
  }
  int PlayTrafficRadarAround(int, double, double, int) override { return 0; }
  int PlayTrafficRadarManual(int count, const double* points) override {
    R().Add(Event("radar", "PlayTrafficRadarManual", count, 0, {}, Pairs(count, points)));
    return 1;
  }
  int PlayWholeRouteTraffic(int, int, int, const int16_t*) override { return 0; }
  void OpenTrafficRadio() override { R().Add(Event("radar", "OpenTrafficRadio")); }
  void CloseTrafficRadio() override { R().Add(Event("radar", "CloseTrafficRadio")); }
  void OpenTrafficPanel() override { R().Add(Event("radar", "OpenTrafficPanel")); }
  void CloseTrafficPanel() override { R().Add(Event("radar", "CloseTrafficPanel")); }
  void SetIsExtract(int) override {}
  void SetRequestFreq(int) override {}
  void SetURLAddress(const char* text) override { Setting("radar", "SetURLAddress", text); }
  void SetLogPath(const char* text) override { Setting("radar", "SetLogPath", text); }
  const char* GetVersion() override { return ""; }
  // a: navigation running, b: strategy 4; points: latitude, longitude.
  void SetGPSInfor(tag_ProbeInformation& p) override {
    R().Add(Event("radar", "SetGPSInfor", p.naviRunning, p.strategyFour, {}, {p.latitude, p.longitude}));
  }
  // points: the count asked for. The array is the caller's.
  tag_GPSDataInfo* GetRecentGPS(int minDistance, int minSpeed, int& count) override {
    // Logged before count is overwritten below, as it still holds the number asked for here.
    R().Add(Event("radar", "GetRecentGPS", minDistance, minSpeed, {}, {double(count)}));
    // Works on a copy, so the size used for the array and for the loop stays the same even if a
    // test sets new fixes meanwhile.
    const std::vector<tag_GPSDataInfo> fixes = R().RecentFixes();
    if (fixes.empty()) {
      count = 0;
      return nullptr;
    }
    // Allocated with new[], so the caller must free it with delete[]. The limits asked for are not
    // applied: 3 stored fixes come back as 3 even when 1 was asked for.
    tag_GPSDataInfo* out = new tag_GPSDataInfo[fixes.size()];
    for (std::size_t i = 0; i < fixes.size(); ++i) out[i] = fixes[i];
    count = static_cast<int>(fixes.size());
    return out;
  }
  void SetPlayTrafficFlag(int flag) override { R().Add(Event("radar", "SetPlayTrafficFlag", flag)); }
  void SetDeviceID(const char* text) override { Setting("radar", "SetDeviceID", text); }
  void SetUserCode(const char* text) override { Setting("radar", "SetUserCode", text); }
  void SetDetectedMode(int mode) override { R().Add(Event("radar", "SetDetectedMode", mode)); }
};

class RecCross final : public ICrossMgr {
 public:
  int Init(IFrameForCrossMgr* frame, const char*, const char* url, int) override {
    R().crossFrame.store(frame);
    // The address is logged ahead of the Init event, so it is there even when Init is made to
    // fail.
    Setting("cross", "URL", url);
    return InitResult("cross");
  }
  void ReceiveNetData(int requestId, const unsigned char* data, int length) override {
    RecordReply("cross", requestId, data, length);
  }
  void SetNetRequestState(int requestId, int state) override { State("cross", requestId, state); }
  int GetCrossImg(const tag_CrossSearchKey&, tag_PNGPicture*) override { return 0; }
  int HasCrossLocal(const tag_CrossSearchKey&) override { return 0; }
  int PrepareCross(const tag_CrossSearchKey&) override { return 0; }
  int DataUpdate() override {
    R().Add(Event("cross", "DataUpdate"));
    return 1;
  }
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
    RecordReply("vcross", requestId, data, length);
  }
  void SetNetRequestState(int requestId, int state) override { State("vcross", requestId, state); }
  int ReqestVectCross(tag_VectCrossReqInfo*, int) override { return 0; }
  int GetVectCrossImg(int, uint16_t& width, uint16_t& height, unsigned char*& picture) override {
    // The outputs are set even though there is no picture, so the caller gets a zero size and a
    // null pointer.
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

class RecRender final : public IManeuverRender {
 public:
  // points: width, height and the three colours.
  void SetManeuverConfig(int width, int height, int background, int road, int arrow) override {
    // The module registers itself here, so the render pointer stays null until the first
    // configuration call.
    R().render.store(this);
    R().Add(Event("render", "SetManeuverConfig", 0, 0, {},
                  {double(width), double(height), double(background), double(road), double(arrow)}));
  }
  // a: icon type, b: main action; points: city group, the icon's road count.
  unsigned char* GetManeuverIcon(const raz::ManeuverIcon* icon, int iconType, int mainAction, int cityGroup,
                                 int& size) override {
    // A road count of -1 marks a call without an icon, which differs from an icon with 0 roads.
    R().Add(Event("render", "GetManeuverIcon", iconType, mainAction, {},
                  {double(cityGroup), icon != nullptr ? double(icon->roadCount) : -1.0}));
    // The bytes stay the property of RecordingModules, and size is set there too.
    return R().ManeuverPicture(size);
  }
};

// Holds the one instance of a module and creates it on first use. Release sets the pointer back to
// null, so the next Get builds a fresh module.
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

// Release function for one module. The release is noted first, while the module still exists, so
// that a reply still inside it is detected; then the frame is cleared and the module deleted. The
// release is logged even if the module was never created, as deleting null does nothing.
#define RELEASE_FN(Interface, Module, name, frameField)      \
  [] {                                                       \
    R().NoteRelease(name);                                   \
    R().frameField.store(nullptr);                           \
    delete Slot<Interface, Module>::instance;                \
    Slot<Interface, Module>::instance = nullptr;             \
  }

}  // namespace

// Sets the current instance before changing the table, because the functions installed below reach
// it through R(). Nothing is created here; the modules appear when the engine asks for them.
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
  f.getManeuverRender = &Slot<IManeuverRender, RecRender>::Get;
  // The same steps as RELEASE_FN, but the cleared field holds the module itself, set by
  // SetManeuverConfig, not a frame.
  f.releaseManeuverRender = [] {
    R().NoteRelease("render");
    R().render.store(nullptr);
    delete Slot<IManeuverRender, RecRender>::instance;
    Slot<IManeuverRender, RecRender>::instance = nullptr;
  };
  // The route store is the real one.
  f.getRouteManager = &raz::CRouteMgrFactory::GetInstance;
  f.releaseRouteManager = [] {
    R().NoteRelease("routes");
    raz::CRouteMgrFactory::Release();
  };
}

// Puts the whole default table back but deletes no module. One still in its Slot would be handed
// to the next RecordingModules with its old state, so the engine has to release the modules first.
RecordingModules::~RecordingModules() {
  raz::ActiveModuleFactories() = raz::DefaultModuleFactories();
  g_current = nullptr;
}

// Null when no instance is alive.
RecordingModules* RecordingModules::Current() { return g_current; }

// The frames are null before the module's Init and again after its release, so a test that calls
// back into the engine has to do so between the two.
IFrameForDG* RecordingModules::DGFrame() const { return dgFrame.load(); }
IFrameForRP* RecordingModules::RPFrame() const { return rpFrame.load(); }
IFrameForVP* RecordingModules::VPFrame() const { return vpFrame.load(); }
IFrameForTmc* RecordingModules::TMCFrame() const { return tmcFrame.load(); }
IFrameForTrafficRadar* RecordingModules::RadarFrame() const { return radarFrame.load(); }
IFrameForCrossMgr* RecordingModules::CrossFrame() const { return crossFrame.load(); }
IFrameForVectorCrossMgr* RecordingModules::VectorCrossFrame() const { return vectorCrossFrame.load(); }

// The preset answers are copied in and out under the mutex, so a test may change one while an
// engine thread reads it and the reader gets the old or the new value whole.
void RecordingModules::SetLastMatch(const VPLocation& location) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lastMatch = location;
}

VPLocation RecordingModules::LastMatch() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lastMatch;
}

void RecordingModules::SetDriveStats(const tag_NaviStaticInfo& stats) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_driveStats = stats;
}

tag_NaviStaticInfo RecordingModules::DriveStats() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_driveStats;
}

// Both values change under one lock. GetEvents reads them in separate calls, so a change made
// during such a call can mix the old list with the new claim.
void RecordingModules::SetEvents(std::vector<tag_EventTip> events, int claimedCount) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_guidanceEvents = std::move(events);
  m_claimedEvents = claimedCount;
}

std::vector<tag_EventTip> RecordingModules::GuidanceEvents() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_guidanceEvents;
}

int RecordingModules::ClaimedEventCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_claimedEvents;
}

void RecordingModules::SetRecentFixes(std::vector<tag_GPSDataInfo> fixes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_recentFixes = std::move(fixes);
}

std::vector<tag_GPSDataInfo> RecordingModules::RecentFixes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_recentFixes;
}

void RecordingModules::SetBackRouteLocation(const VPLocation& location) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_backRoute = location;
}

VPLocation RecordingModules::BackRouteLocation() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_backRoute;
}

void RecordingModules::SetCurrGpsCoor(tag_GeoPoint point) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_currGps = point;
}

tag_GeoPoint RecordingModules::CurrGpsCoor() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_currGps;
}

// No value means no area, and AvoidJam then returns null. An empty name still gives an area, with
// length 0.
void RecordingModules::SetAvoidJam(std::optional<std::u16string> name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_jamName = std::move(name);
}

void RecordingModules::SetAvoidRestriction(std::optional<std::u16string> name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_restrictionName = std::move(name);
}

// Rebuilds the stored area at each call and returns a pointer to it. Its name points into
// m_jamName without a copy, so the result holds until the next SetAvoidJam.
tag_AvoidJamArea* RecordingModules::AvoidJam() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_jamName) return nullptr;
  m_jam = tag_AvoidJamArea{};
  m_jam.name = m_jamName->data();
  // The length counts 16-bit units and has one byte, so test names must stay within 255 units.
  m_jam.nameLength = static_cast<uint8_t>(m_jamName->size());
  return &m_jam;
}

// Works as AvoidJam does, with storage of its own, so both areas can be in use at once.
tag_AvoidRestrictionArea* RecordingModules::AvoidRestriction() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_restrictionName) return nullptr;
  m_restriction = tag_AvoidRestrictionArea{};
  m_restriction.name = m_restrictionName->data();
  m_restriction.nameLength = static_cast<uint8_t>(m_restrictionName->size());
  return &m_restriction;
}

void RecordingModules::SetManeuverPicture(std::string bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_picture = std::move(bytes);
}

// Returns a pointer into the stored bytes, which holds until the next SetManeuverPicture. With no
// picture set the result is null and size is 0.
unsigned char* RecordingModules::ManeuverPicture(int& size) {
  std::lock_guard<std::mutex> lock(m_mutex);
  size = static_cast<int>(m_picture.size());
  return m_picture.empty() ? nullptr : reinterpret_cast<unsigned char*>(m_picture.data());
}

// Takes the short name used in the log, such as "vp". One name is kept, so a second call replaces
// the first, and an empty name lets every Init succeed.
void RecordingModules::FailInit(const std::string& module) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_failInit = module;
}

bool RecordingModules::InitFails(const std::string& module) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_failInit == module;
}

// Calls from different threads are logged in the order in which they get the mutex.
void RecordingModules::Add(ModuleEvent event) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_events.push_back(std::move(event));
}

// Returns a copy, so a test can go through it while modules keep logging.
std::vector<ModuleEvent> RecordingModules::Events() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_events;
}

// Both names must match exactly; the matches keep the order of the log.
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
  // Checked under the mutex that also guards m_inside, so a reply is either counted before the
  // release or enters after it. The flag is not tied to a module: a reply inside one module marks
  // the release of another as well.
  if (m_inside > 0) m_releasedWhileInside.store(true);
  m_releases.push_back(module);
}

// Call this before the reply is delivered. Clearing m_release matters on a second use, when the
// earlier release would otherwise let the new reply straight through.
void RecordingModules::HoldNextReply() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_holdNext = true;
  m_release = false;
}

void RecordingModules::EnterReply() {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Counted before the wait, so a held reply is seen as inside the module by NoteRelease.
  ++m_inside;
  if (!m_holdNext) return;
  // Cleared at once, so one reply is held and later ones pass, even while the first still waits.
  m_holdNext = false;
  m_held = true;
  m_cond.notify_all();
  // The wait gives up the mutex, so other threads can go on logging and releasing. It has no time
  // limit: a test that holds a reply must call ReleaseHeldReply, or the delivering thread stays
  // here.
  m_cond.wait(lock, [&] { return m_release; });
  m_held = false;
}

void RecordingModules::LeaveReply() {
  std::lock_guard<std::mutex> lock(m_mutex);
  --m_inside;
}

// Returns true at once if a reply is already held, and false if none arrives within 5 seconds.
bool RecordingModules::WaitHeld() {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_cond.wait_for(lock, std::chrono::seconds(5), [&] { return m_held; });
}

// The permission lasts until the next HoldNextReply. If it is given before the reply arrives, that
// reply passes without stopping and WaitHeld does not see it, so call WaitHeld first.
void RecordingModules::ReleaseHeldReply() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_release = true;
  m_cond.notify_all();
}

}  // namespace test_support
