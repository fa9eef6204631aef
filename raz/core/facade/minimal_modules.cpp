// Minimal modules behind the real interfaces of guidance, vehicle position,
// route planning, traffic update, the traffic radar, the two junction
// managers, the ETA reporter, the avoid-jam plug-in and the facility notice.
// Each accepts every call and does nothing, or refuses where its caller
// expects a result, so that the facade can be built, initialised and driven
// before those modules exist. Each is replaced whole, with its factory, when
// its own module is built.

#include "raz/core/planning/irp.hpp"
#include "raz/cross/icross_mgr.hpp"
#include "raz/cross/ivector_cross_mgr.hpp"
#include "raz/guidance/avoid_jam_plugin.hpp"
#include "raz/guidance/idg.hpp"
#include "raz/guidance/service_notice.hpp"
#include "raz/position/ivp.hpp"
#include "raz/traffic/eta_report.hpp"
#include "raz/traffic/itmc.hpp"
#include "raz/traffic/itraffic_radar.hpp"

namespace {

// Guidance that can be initialised but never runs. It has no fields, so calls may come in any
// order and a setter has no effect on a later getter. Starting or setting a route returns 0 and
// stopping returns 1.
class MinimalDG final : public IDG {
 public:
  // Only the presence of the frame is checked; the pointer is not kept, so the module never calls
  // back into it.
  int Init(IFrameForDG* frame, char*) override { return frame != nullptr ? 1 : 0; }
  int GetNaviState() override { return 0; }
  int IsPause() override { return 0; }
  int Pause() override { return 0; }
  int Resume() override { return 0; }
  int StartGPSNavi() override { return 0; }
  // Stopping reports 1 even though starting reports 0, so a shutdown sequence that checks this
  // result can go on.
  int StopGPSNavi(int) override { return 1; }
  int StartEmulatorNavi() override { return 0; }
  int StopEmulatorNavi() override { return 1; }
  int ManualPlay() override { return 0; }
  int SetNaviRoute(raz::IRoute*, int, int, int, tag_GeoPoint) override { return 0; }
  void SetUserGuideFlag(int) override {}
  // Count and pointer are set together: a zero count matches the null list, and the caller's
  // variable does not keep an old value.
  tag_NaviGuide* GetNaviGuideList(int& count, raz::IRoute*) override {
    count = 0;
    return nullptr;
  }
  tag_CameraInfo* GetAllCamera(int& count, raz::IRoute*) override {
    count = 0;
    return nullptr;
  }
  void VPLocationChange(VPLocation const&) override {}
  void SetEmulatorSpeed(int) override {}
  void SetEmulatorJump() override {}
  void SetNaviPlayType(NaviPlayType) override {}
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
  // Tests the pointer only. The path is not opened or read, so 1 does not mean that data exists
  // there.
  int ReloadWorkPath(char const* path, int) override { return path != nullptr ? 1 : 0; }
  void SetVoiceType(int) override {}
  int GetEventCount() override { return 0; }
  // Leaves the caller's array untouched, so entries in it must not be read; count 0 says so and
  // agrees with GetEventCount.
  int GetEvents(tag_EventTip*, int& count) override {
    count = 0;
    return 0;
  }
  void SetSimpleGps(tag_SimpleGpsData*) override {}
};

// Vehicle position that takes in fixes and routes but drops them. Its location getters therefore
// return the same empty values whatever was set before.
class MinimalVP final : public IVP {
 public:
  // Both pointers must be non-null for 1. With a frame but no route manager the result is 0.
  int Init(IFrameForVP* frame, raz::IRouteManager* routes) override {
    return frame != nullptr && routes != nullptr ? 1 : 0;
  }
  void SetNaviRoute(raz::IRoute*) override {}
  void SetNmea(raz::tag_NmeaData&) override {}
  int GetGPSList(tag_GeoPoint*, int) override { return 0; }
  // There is no return code here, so the caller can tell that no match was made only from the
  // contents. Assigning a fresh value clears whatever the caller's struct held before.
  void GetLocationInBackRoute(VPLocation& location) override { location = VPLocation{}; }
  // Both outputs are written even though the result is 0, so a caller that ignores the result
  // still reads defined values.
  int GetLocationForDR(VPLocation& location, uint32_t& seconds) override {
    location = VPLocation{};
    seconds = 0;
    return 0;
  }
  void GetLastSucLocation(VPLocation& location) override { location = VPLocation{}; }
  void OffCoord(uint32_t&, uint32_t&) override {}
  void SetIsMutipleRouteMatch(int) override {}
  void RerouteRequireFinished() override {}
  void ResetLimitRerouteState() override {}
  void StartGPSNavi() override {}
  void StopNavi() override {}
  void SetNetRequestState(int, int) override {}
  void ReceiveNetData(int, const unsigned char*, int) override {}
  // The pair -1 and 0 keeps the answer distinct from a real heading of 0, and the zero confidence
  // marks it as not to be relied on.
  void GetCarDirInfo(float& heading, float& confidence) override {
    heading = -1;
    confidence = 0;
  }
  tag_GeoPoint GetCurrGpsCoor() override { return tag_GeoPoint{}; }
};

// Route planning that never issues a request: the request call returns 0, and data pushed in or
// received from the net is dropped. No route reaches the route manager through this class.
class MinimalRP final : public IRP {
 public:
  // The two strings are ignored, so null is accepted for them; only the frame and the route
  // manager decide the result.
  int Init(IFrameForRP* frame, raz::IRouteManager* routes, const char*, const char*) override {
    return frame != nullptr && routes != nullptr ? 1 : 0;
  }
  // The setting and the point lists are neither read nor changed, and no net request goes out that
  // would later need an answer.
  int HttpRequestRouteWithPOI(tag_RouteSetting&, tag_PointOfInterest*, int, tag_PointOfInterest*, int,
                              tag_PointOfInterest*, int) override {
    return 0;
  }
  void ReceiveNetData(int, const unsigned char*, int) override {}
  void SetNetRequestState(int, int) override {}
  int PushRouteData(const unsigned char*, int) override { return 0; }
  void SetUserID(const char*) override {}
  void SetUserKey(const char*) override {}
  void SetVehicleID(const char*) override {}
  void SetURLAddress(const char*) override {}
  void SetUserCode(const char*) override {}
  void SetDeviceID(const char*) override {}
  int GetRouteType() override { return 0; }
  int GetRouteFlag() override { return 0; }
  void NotifyUseSilenceRoute() override {}
  void SetAvoidLinkerPointsToXml(const tag_GeoPoint*, int) override {}
};

// Traffic update without traffic: received data is discarded, the enable state stays 0, and the
// bar and both avoid areas are absent.
class MinimalTMC final : public ITMC {
 public:
  // Neither pointer is stored, so their lifetime does not matter to this object after the call.
  int Init(IFrameForTmc* frame, raz::IRouteManager* routes) override {
    return frame != nullptr && routes != nullptr ? 1 : 0;
  }
  void Pause() override {}
  void Resume() override {}
  void UpdateRealTime() override {}
  void ReceiveNetData(int, const unsigned char*, int) override {}
  void SetNetRequestState(int, int) override {}
  // The returned bar is null with count 0, so there is no array for the caller to walk or free.
  TMCBarItem* CreateTMCBar(int, int, int& count) override {
    count = 0;
    return nullptr;
  }
  void SetURLAddress(const char*) override {}
  void SetDeviceID(const char*) override {}
  void SetVehicleID(const char*) override {}
  void SetUserID(const char*) override {}
  void SetUserKey(const char*) override {}
  int GetEnableState() override { return 0; }
  void OnRouteUpdated() override {}
  // Null is the only sign of "no area", as there is no count or result code; callers must test the
  // pointer before using it.
  tag_TMCAvoidArea* GetAvoidRouteArea() override { return nullptr; }
  tag_TMCAvoidArea* GetAvoidRestrictRouteArea() override { return nullptr; }
};

// Traffic radar that sends no requests and plays nothing. The request and play calls return 0,
// while the switches and settings are accepted without being remembered.
class MinimalTrafficRadar final : public ITrafficRadar {
 public:
  // The three strings may be null, because only the frame is tested.
  int Init(IFrameForTrafficRadar* frame, const char*, const char*, const char*) override {
    return frame != nullptr ? 1 : 0;
  }
  void ReceiveNetData(int, const unsigned char*, int) override {}
  void SetNetRequestState(int, int) override {}
  int RequestTrafficInfo(int, const double*) override { return 0; }
  int PlayTrafficRadarAround(int, double, double, int) override { return 0; }
  int PlayTrafficRadarManual(int, const double*) override { return 0; }
  int PlayWholeRouteTraffic(int, int, int, const int16_t*) override { return 0; }
  void OpenTrafficRadio() override {}
  void CloseTrafficRadio() override {}
  void OpenTrafficPanel() override {}
  void CloseTrafficPanel() override {}
  void SetIsExtract(int) override {}
  void SetRequestFreq(int) override {}
  void SetURLAddress(const char*) override {}
  void SetLogPath(const char*) override {}
  // A string literal lasts for the whole run, so the pointer stays valid after Release and must
  // not be freed.
  const char* GetVersion() override { return "BASE_3.5.4.r1_15-10-24_local"; }
  void SetGPSInfor(tag_ProbeInformation&) override {}
  // Returns no samples whatever was passed to SetGPSInfor, since that call stores nothing.
  tag_GPSDataInfo* GetRecentGPS(int, int, int& count) override {
    count = 0;
    return nullptr;
  }
  void SetPlayTrafficFlag(int) override {}
  void SetDeviceID(const char*) override {}
  void SetUserCode(const char*) override {}
  void SetDetectedMode(int) override {}
};

// Junction pictures that are never found: the local lookup, the preparation and the fetch agree on
// 0, so a caller gets the same answer by whichever way it asks.
class MinimalCrossMgr final : public ICrossMgr {
 public:
  // This Init is stricter than the others here: frame, work path and url must be non-null and type
  // non-zero. A type of 0 with three good pointers still gives 0.
  int Init(IFrameForCrossMgr* frame, const char* workPath, const char* url, int type) override {
    return frame != nullptr && workPath != nullptr && url != nullptr && type != 0 ? 1 : 0;
  }
  void ReceiveNetData(int, const unsigned char*, int) override {}
  void SetNetRequestState(int, int) override {}
  // The picture struct is not filled or cleared, so the result must be checked before reading it.
  int GetCrossImg(const tag_CrossSearchKey&, tag_PNGPicture*) override { return 0; }
  int HasCrossLocal(const tag_CrossSearchKey&) override { return 0; }
  int PrepareCross(const tag_CrossSearchKey&) override { return 0; }
  int DataUpdate() override { return 0; }
  int ReloadWorkPath(const char* workPath) override { return workPath != nullptr ? 1 : 0; }
};

// Vector junctions that are never available. A request returns 0 and starts nothing, and the image
// query then reports the unknown state.
class MinimalVectorCrossMgr final : public IVectorCrossMgr {
 public:
  // Succeeds for any arguments, null included, unlike the Init methods above that test their
  // frame.
  int Init(IFrameForVectorCrossMgr*, const char*, const char*, int) override { return 1; }
  void ReceiveNetData(int, const unsigned char*, int) override {}
  void SetNetRequestState(int, int) override {}
  int ReqestVectCross(tag_VectCrossReqInfo*, int) override { return 0; }
  // The three outputs are reset along with the status, so a picture pointer left from an earlier
  // query cannot be taken for a new one.
  int GetVectCrossImg(int, uint16_t& width, uint16_t& height, unsigned char*& picture) override {
    width = height = 0;
    picture = nullptr;
    return kVectCrossUnknown;
  }
  void ClearVectCross() override {}
  void SetURLAddress(const char*) override {}
  void SetDeviceID(const char*) override {}
  void SetVehicleID(const char*) override {}
  void SetUserID(const char*) override {}
  void SetUserKey(const char*) override {}
};

// One process-wide instance per module, as the real factories keep.
template <class Interface, class Module>
struct Singleton {
  // Each Interface and Module pair gets its own pointer, so creating or releasing one module
  // leaves the others alone.
  static Interface* instance;
  static Interface* Get() {
    // Built on first use, so a module that is never asked for is never allocated. The caller gets
    // the interface only and must still call Init itself.
    if (instance == nullptr) instance = new Module();
    return instance;
  }
  static void Release() {
    // Deleting a null pointer does nothing, so Release may come before the first Get or be
    // repeated. The delete goes through Interface, which needs a virtual destructor there for the
    // module to be destroyed properly.
    delete instance;
    // Without this reset the next Get would hand out the deleted object instead of building a new
    // one.
    instance = nullptr;
  }
};
// A null constant is set before any constructor of a global runs, so Get also works during program
// start.
template <class Interface, class Module>
Interface* Singleton<Interface, Module>::instance = nullptr;

}  // namespace

// The module classes are local to this source file, so other code reaches them only through these
// factories. Every factory below must name the same pair in GetInstance and Release; a different
// pair would act on a separate pointer and leave the instance alive.
IDG* CDGFactory::GetInstance() { return Singleton<IDG, MinimalDG>::Get(); }
void CDGFactory::Release() { Singleton<IDG, MinimalDG>::Release(); }
IVP* CVPFactory::GetInstance() { return Singleton<IVP, MinimalVP>::Get(); }
void CVPFactory::Release() { Singleton<IVP, MinimalVP>::Release(); }
IRP* CRPFactory::GetInstance() { return Singleton<IRP, MinimalRP>::Get(); }
void CRPFactory::Release() { Singleton<IRP, MinimalRP>::Release(); }
ITMC* CTMCFactory::GetInstance() { return Singleton<ITMC, MinimalTMC>::Get(); }
void CTMCFactory::Release() { Singleton<ITMC, MinimalTMC>::Release(); }
ITrafficRadar* CTrafficRadarFactory::GetInstance() { return Singleton<ITrafficRadar, MinimalTrafficRadar>::Get(); }
void CTrafficRadarFactory::Release() { Singleton<ITrafficRadar, MinimalTrafficRadar>::Release(); }
ICrossMgr* CCrossFactory::GetInstance() { return Singleton<ICrossMgr, MinimalCrossMgr>::Get(); }
void CCrossFactory::Release() { Singleton<ICrossMgr, MinimalCrossMgr>::Release(); }
IVectorCrossMgr* CVectorCrossFactory::GetInstance() {
  return Singleton<IVectorCrossMgr, MinimalVectorCrossMgr>::Get();
}
void CVectorCrossFactory::Release() { Singleton<IVectorCrossMgr, MinimalVectorCrossMgr>::Release(); }

// The ETA reporter: records nothing and uploads nothing yet.
CETAReport::CETAReport() = default;
CETAReport::~CETAReport() = default;
// Keeps the pointer without testing it and returns 1 even for null, so success here says nothing
// about the facade.
int CETAReport::init(CTBT* facade) {
  m_facade = facade;
  return 1;
}
void CETAReport::initETAReportData() {}
void CETAReport::onCarStartMoving() {}
void CETAReport::onUpdateNaviInfo() {}
void CETAReport::dealETAReport_OffRoute(ETAReportRecordType) {}
void CETAReport::initETAReportRecord(int) {}
void CETAReport::delayResetRecord() {}
void CETAReport::uploadETAReport() {}
// The data is not read or kept, so the caller's buffer is free for reuse on return.
void CETAReport::receiveNetData_ETAReport(int, const unsigned char*, int) {}
void CETAReport::SetNetRequestState(int, int) {}

// The avoid-jam plug-in: never asks for a silent route yet.
void CAvoidJamPlugin::Init(CTBT* facade) { m_facade = facade; }
// Does not use the facade stored by Init, so location changes trigger no work and may arrive
// before Init.
void CAvoidJamPlugin::LocationChanged() {}
void CAvoidJamPlugin::ResetState() {}
void CAvoidJamPlugin::SetSuggestion(int) {}

// The facility notice: never has anything to show yet.
ServiceNotice::ServiceNotice() = default;
ServiceNotice::~ServiceNotice() = default;
// The 0 goes with the empty list from GetInfo: a search never finds anything, whatever route or
// position is given.
int ServiceNotice::UpdateSearch(raz::IRoute*, int, int, int, int) { return 0; }
// Count is written on each call, so the caller need not set it first, and the null list is paired
// with 0.
tag_ServiceFacilityInfo* ServiceNotice::GetInfo(int& count) {
  count = 0;
  return nullptr;
}
void ServiceNotice::UpdateShowingState(int) {}
void ServiceNotice::Reset() {}
