/*
 * Joins the navigation modules to the host application. Init creates the frames and modules in
 * dependency order, and Destroy stops host calls, releases the modules and then frees what they
 * used. Settings fan out from SetParam to the modules concerned. Network requests leave through
 * NetRequestHTTP under a connection id, and the replies find their module again by that id.
 * Position and guidance callbacks meet in a few fields guarded by m_mutex, which decide when the
 * host hears of a new car location.
 */
#include "raz/core/facade/tbt.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "raz/baselib/clock.hpp"
#include "raz/baselib/tool_kit.hpp"
#include "raz/core/facade/frames/frame_for_cross_mgr.hpp"
#include "raz/core/facade/frames/frame_for_dg.hpp"
#include "raz/core/facade/frames/frame_for_rp.hpp"
#include "raz/core/facade/frames/frame_for_tmc.hpp"
#include "raz/core/facade/frames/frame_for_traffic_radar.hpp"
#include "raz/core/facade/frames/frame_for_vector_cross_mgr.hpp"
#include "raz/core/facade/frames/frame_for_vp.hpp"
#include "raz/core/facade/module_factories.hpp"
#include "raz/core/planning/irp.hpp"
#include "raz/core/planning/xml_text.hpp"
#include "raz/core/route/geo_types.hpp"
#include "raz/core/route/i_route_manager.hpp"
#include "raz/core/route/i_route.hpp"
#include "raz/core/route/navi_status.hpp"
#include "raz/core/route/route_segment.hpp"
#include "raz/cross/icross_mgr.hpp"
#include "raz/cross/ivector_cross_mgr.hpp"
#include "raz/guidance/idg.hpp"
#include "raz/position/ivp.hpp"
#include "raz/report/eta_report.hpp"
#include "raz/traffic/itmc.hpp"
#include "raz/traffic/itraffic_radar.hpp"

using raz::kLogDG;
using raz::kLogNotify;

namespace {

// Longest accepted lengths, without the terminating NUL: a work path of 511 bytes passes and one
// of 512 is refused.
constexpr std::size_t kWorkPathMax = 511;
// SetParam refuses a longer value outright, while InitObj cuts a longer device id down to this
// length.
constexpr std::size_t kIdMax = 127;
constexpr std::size_t kAddressMax = 255;

// Decimal number as the settings parse it (leading digits, 0 for none).
int ParseInt(const char* value) { return static_cast<int>(std::strtol(value, nullptr, 10)); }

// A credential is sent in a request header that the host splits at "\r\n",
// and the modules that send it take no control characters at all: the
// facade refuses what they would refuse, so a setting it accepts reaches
// every module.
bool IsCredential(const char* value) { return raz::planning::IsPlainText(value); }

// localtime_r fills the caller's own structure, so threads that log at the same moment do not
// share a result buffer.
std::tm LocalNow() {
  const std::time_t secs = std::chrono::system_clock::to_time_t(RAZ_BaseLib::GetClock().WallNow());
  std::tm local{};
  ::localtime_r(&secs, &local);
  return local;
}

}  // namespace

// Gives m_deviceId a string to point to from construction on, so it is not null before the first
// real id arrives.
CTBT::CTBT() { StoreDeviceId("", 0); }

// Each new id gets its own string, and the atomic pointer is switched to it last. Earlier strings
// stay in m_deviceIds, so a pointer read just before a change still refers to live text. Freeing
// the old string here would leave such a reader with a dangling pointer.
void CTBT::StoreDeviceId(const char* value, std::size_t length) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_deviceIds.push_back(std::make_unique<std::string>(value, length));
  m_deviceId.store(m_deviceIds.back().get());
}

CTBT::~CTBT() { Destroy(); }

void CTBT::AppendLogInfo(int kind, const char* text, int timeStamp, int lineEnd) const {
  m_log.AppendLogInfo(kind, text, timeStamp, lineEnd);
}

void CTBT::AppendLogInfo(int kind, const char* data, int length, int timeStamp, int lineEnd) const {
  m_log.AppendLogInfo(kind, data, length, timeStamp, lineEnd);
}

// Writes a time stamp and then the time and traffic status of each link on the current route to
// the traffic log. The type only chooses the label of the first line: 0, 1 and 2 have their own,
// and other values get dashes.
void CTBT::RecordLinkTrafficData(int type) {
  if (m_pRouteMgr == nullptr) return;
  const std::tm now = LocalNow();
  const char* format = type == 0   ? "PushRouteData SysTime %d %d %d"
                       : type == 1 ? "TMCUpdate SysTime %d %d %d"
                       : type == 2 ? "SetRouteRequestState SysTime %d %d %d"
                                   : "--- SysTime %d %d %d";
  char line[96];
  std::snprintf(line, sizeof line, format, now.tm_hour, now.tm_min, now.tm_sec);
  m_log.AppendLogInfo(raz::kLogTMC, line);

  // The route being navigated is preferred and the selected one is the fallback. Whichever is
  // found comes with a counted reference, which the DecreaseRefNum below gives back once the links
  // have been read.
  raz::IRoute* route = m_pRouteMgr->GetNaviRoute();
  if (route == nullptr) route = m_pRouteMgr->GetSelectedRoute();
  // These grow with the number of links, so they are strings and not the fixed line buffer. Links
  // with times 12 and 30 give "time:12,30,".
  std::string times = "time:";
  std::string statuses = "status:";
  int initTime = -321;  // no route
  if (route != nullptr) {
    initTime = route->GetInitRouteTime();
    const unsigned int segments = route->GetSegmentNum();
    for (unsigned int s = 0; s < segments; ++s) {
      const raz::CRouteSegment* segment = route->GetSegment(s);
      // Segments without link data are skipped and leave no gap marker in either list.
      if (segment == nullptr || segment->links == nullptr) continue;
      for (unsigned int l = 0; l < segment->linkCount; ++l) {
        times += std::to_string(segment->links[l].time.load()) + ",";
        statuses += std::to_string(static_cast<unsigned>(segment->links[l].trafficStatus.load())) + ",";
      }
    }
    route->DecreaseRefNum();
  }
  std::snprintf(line, sizeof line, "initRouteTime:%d, ", initTime);
  m_log.AppendLogInfo(raz::kLogTMC, line, 0, raz::kLineEndNone);
  m_log.AppendLogInfo(raz::kLogTMC, times.c_str(), 0, raz::kLineEndNone);
  m_log.AppendLogInfo(raz::kLogTMC, statuses.c_str(), 0, raz::kLineEndTwo);
}

// ---------------------------------------------------------------------------
// Life cycle

int CTBT::Init(IFrameForRAZ* frame, const char* workPath, const char* userCode, const char* userBatch,
               const char* deviceId) {
  // Held for the whole of Init, so a second caller waits for the outcome. It has to be recursive
  // because a failed Init calls Destroy, which locks it again on the same thread.
  std::lock_guard<std::recursive_mutex> lifecycle(m_lifecycleMutex);
  m_log.AppendLogInfo(kLogDG, "RAZ init");
  if (frame == nullptr || workPath == nullptr || userCode == nullptr || userBatch == nullptr ||
      deviceId == nullptr) {
    return 0;
  }
  // An instance serves one Init/Destroy cycle.
  if (IsDestroyed() || m_state.load() == kStateBusy) return 0;
  if (std::strlen(workPath) > kWorkPathMax) return 0;

  if (m_state.load() == kStateReady) {
    // A second Init: the new frame takes over; settings are re-applied, no
    // module is made again.
    m_frame.store(frame);
    // An unchanged path is not set again, which spares the modules a reload of their work path.
    if (m_log.WorkPath() != workPath) SetParam("workPath", workPath);
    SetParam("deviceID", deviceId);
    SetParam("userCode", userCode);
    return 1;
  }

  // While the state is busy, an Init entered again from the same thread gets past the recursive
  // mutex but returns 0 at the state check above.
  m_state.store(kStateBusy);
  m_frame.store(frame);
  // InitObj returns at the first failure and leaves what it has made in the members. Destroy
  // cleans that up, and since it also marks the instance destroyed, a failed Init uses the
  // instance up.
  if (InitObj(workPath, userCode, userBatch, deviceId) == 0) {
    Destroy();
    return 0;
  }
  m_state.store(kStateReady);
  m_log.AppendLogInfo(kLogDG, "RAZ init Success");
  return 1;
}

// Makes the frames first, since each module's Init takes its frame, then the modules one by one. A
// module pointer is stored before its Init is tested, so a module that fails to start is still
// released by ReleaseModules.
int CTBT::InitObj(const char* workPath, const char* userCode, const char* userBatch, const char* deviceId) {
  // The device id field holds 127 bytes and its terminator.
  StoreDeviceId(deviceId, strnlen(deviceId, kIdMax));
  m_log.SetWorkPath(workPath);
  m_connections.Allocate();

  m_pFrameForDG = new CFrameForDG(this);
  m_pFrameForRP = new CFrameForRP(this);
  m_pFrameForVP = new CFrameForVP(this);
  m_pFrameForTMC = new CFrameForTMC(this);
  m_pFrameForTrafficRadar = new CFrameForTrafficRadar(this);
  m_pFrameForCrossMgr = new CFrameForCrossMgr(this);
  m_pFrameForVectorCrossMgr = new CFrameForVectorCrossMgr(this);

  m_pStatus = new CNaviStatus();

  const raz::ModuleFactories& factories = raz::ActiveModuleFactories();
  std::string path = workPath;

  m_pCrossMgr = factories.getCross();
  if (m_pCrossMgr == nullptr || m_pCrossMgr->Init(m_pFrameForCrossMgr, path.c_str(), kDefaultCrossURL, 2) == 0) {
    return 0;
  }
  m_pVectorCrossMgr = factories.getVectorCross();
  if (m_pVectorCrossMgr == nullptr ||
      (m_pVectorCrossMgr->Init(m_pFrameForVectorCrossMgr, path.c_str(), kDefaultVectorCrossURL, 3) & 0xFF) == 0) {
    return 0;
  }
  m_pDG = factories.getDG();
  if (m_pDG == nullptr || m_pDG->Init(m_pFrameForDG, path.data()) == 0) return 0;
  // The route store must exist before the planner, position and traffic modules, whose Init calls
  // all take it.
  m_pRouteMgr = factories.getRouteManager();
  if (m_pRouteMgr == nullptr) return 0;
  m_pRP = factories.getRP();
  if (m_pRP == nullptr || m_pRP->Init(m_pFrameForRP, m_pRouteMgr, userCode, GetDeviceID()) == 0) return 0;
  if (!m_userId.empty()) m_pRP->SetUserID(m_userId.c_str());
  if (!m_userKey.empty()) m_pRP->SetUserKey(m_userKey.c_str());
  m_pVP = factories.getVP();
  if (m_pVP == nullptr || m_pVP->Init(m_pFrameForVP, m_pRouteMgr) == 0) return 0;
  m_pTrafficRadar = factories.getTrafficRadar();
  // For this module only a missing instance stops the start-up.
  if (m_pTrafficRadar == nullptr) return 0;
  m_pTrafficRadar->Init(m_pFrameForTrafficRadar, userCode, userBatch, GetDeviceID());
  m_pTrafficRadar->OpenTrafficRadio();
  m_pTrafficRadar->SetLogPath(path.c_str());
  m_pTMC = factories.getTMC();
  if (m_pTMC == nullptr || m_pTMC->Init(m_pFrameForTMC, m_pRouteMgr) == 0) return 0;
  if (GetDeviceID()[0] != '\0') m_pTMC->SetDeviceID(GetDeviceID());
  if (!m_userId.empty()) m_pTMC->SetUserID(m_userId.c_str());
  if (!m_userKey.empty()) m_pTMC->SetUserKey(m_userKey.c_str());

  m_pETAReport = new CETAReport();
  // The report object is owned by this class and not by a factory, so a failure here leaves it for
  // Destroy to delete.
  if (m_pETAReport->init(this) == 0) return 0;
  m_avoidJam.Init(this);
  return 1;
}

void CTBT::Destroy() {
  // The exchange lets just the first caller through. The destructor calls Destroy as well, and
  // after an explicit Destroy that second call ends here.
  if (m_destroyed.exchange(1) != 0) return;
  // Taken out of the ready state before the waiting starts, so that calls which test for readiness
  // turn back early instead of starting new work.
  m_state.store(kStateBusy);

  // Host threads already inside ReceiveNetData or SetNetRequestState may be
  // inside a module: let them return before anything is released.
  m_hostCalls.CloseAndWait();

  {
    // Waits for an Init under way on another thread; the pause lets it see
    // the busy state.
    std::unique_lock<std::recursive_mutex> lifecycle(m_lifecycleMutex);
    RAZ_BaseLib::GetClock().WaitUntil(m_lifecycleCond, lifecycle,
                                      RAZ_BaseLib::GetClock().Now() + std::chrono::milliseconds(100));
  }

  // Stopping navigation needs the route store and guidance, so it comes before their release.
  // After an Init that failed early either of them may be null, and there is nothing to stop.
  if (m_pRouteMgr != nullptr && m_pDG != nullptr) vStopNavi();
  ReleaseModules();

  // The modules were given these frames at Init, so the frames may go only after ReleaseModules
  // has let go of the modules.
  delete m_pFrameForDG;
  m_pFrameForDG = nullptr;
  delete m_pFrameForRP;
  m_pFrameForRP = nullptr;
  delete m_pFrameForVP;
  m_pFrameForVP = nullptr;
  delete m_pFrameForTMC;
  m_pFrameForTMC = nullptr;
  delete m_pFrameForTrafficRadar;
  m_pFrameForTrafficRadar = nullptr;
  delete m_pFrameForCrossMgr;
  m_pFrameForCrossMgr = nullptr;
  delete m_pFrameForVectorCrossMgr;
  m_pFrameForVectorCrossMgr = nullptr;

  delete m_pETAReport;
  m_pETAReport = nullptr;
  delete m_pStatus;
  m_pStatus = nullptr;
  m_connections.Free();
  m_route.ReleaseCopies();
  m_events = {};
  m_recentGPS = {};
  // No member records whether this module was ever obtained, so its release function is called
  // without the null check the others have.
  raz::ActiveModuleFactories().releaseManeuverRender();

  m_state.store(kStateNone);
}

// Returns a copy made under the lock, because SetParam can replace the address on another thread
// while a reporter is using it.
std::string CTBT::RouteStatusAddress() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_routeStatusAddress;
}

// The release functions take no argument, so a non-null member is the only sign that a module was
// obtained and has to be given back. Each pointer is cleared at once, which makes the null checks
// elsewhere skip the module. The route store goes after the traffic, position and planning modules
// that were handed a pointer to it.
void CTBT::ReleaseModules() {
  const raz::ModuleFactories& factories = raz::ActiveModuleFactories();
  // The traffic module goes first: its thread calls back through its frame
  // into the route planner and the route store, and a call that passed the
  // destroyed check just before Destroy began may still be under way. Its
  // release joins that thread while everything it reads still exists.
  if (m_pTMC != nullptr) factories.releaseTMC();
  m_pTMC = nullptr;
  if (m_pVP != nullptr) factories.releaseVP();
  m_pVP = nullptr;
  if (m_pDG != nullptr) factories.releaseDG();
  m_pDG = nullptr;
  if (m_pRP != nullptr) factories.releaseRP();
  m_pRP = nullptr;
  if (m_pTrafficRadar != nullptr) factories.releaseTrafficRadar();
  m_pTrafficRadar = nullptr;
  if (m_pRouteMgr != nullptr) factories.releaseRouteManager();
  m_pRouteMgr = nullptr;
  if (m_pCrossMgr != nullptr) factories.releaseCross();
  m_pCrossMgr = nullptr;
  if (m_pVectorCrossMgr != nullptr) factories.releaseVectorCross();
  m_pVectorCrossMgr = nullptr;
}

const char* CTBT::GetVersion() { return kVersion; }
const char* CTBT::GetRouteVersion() { return kRouteVersion; }

// Answers 0 when the engine is ready and -1 otherwise or for a null pointer; the value behind the
// pointer is not touched.
int CTBT::IOParam(int, int, int* p) {
  if (p == nullptr || !IsReady()) return -1;
  return 0;
}

// ---------------------------------------------------------------------------
// Settings

int CTBT::ReloadWorkPath(const char* path) {
  m_log.SetWorkPath(path);
  int result = 1;
  if (m_pTrafficRadar != nullptr) m_pTrafficRadar->SetLogPath(path);
  if (m_pCrossMgr != nullptr && m_pCrossMgr->ReloadWorkPath(path) == 0) result = 0;
  if (m_pDG != nullptr && m_pDG->ReloadWorkPath(path, 1) == 0) result = 0;
  return result;
}

// Compares the key with each known name in turn, case included, and returns 0 for an unknown key
// or a refused value. Values are checked before anything is stored or passed on, so a refusal by
// these checks leaves the earlier setting in place. A module that is null is skipped and the
// setting still counts as accepted.
int CTBT::SetParam(const char* key, const char* value) {
  if (key == nullptr || value == nullptr || !IsReady()) return 0;
  const std::size_t length = std::strlen(value);

  if (std::strcmp(key, "userid") == 0 || std::strcmp(key, "userpwd") == 0) {
    if (length > kIdMax || !IsCredential(value)) return 0;
    // The fifth character tells the two keys apart: "userid" has 'i' there and "userpwd" has 'p'.
    const bool id = key[4] == 'i';
    std::string& stored = id ? m_userId : m_userKey;
    stored = value;
    if (m_pRP != nullptr) id ? m_pRP->SetUserID(value) : m_pRP->SetUserKey(value);
    if (m_pTMC != nullptr) id ? m_pTMC->SetUserID(value) : m_pTMC->SetUserKey(value);
    if (m_pVectorCrossMgr != nullptr) id ? m_pVectorCrossMgr->SetUserID(value) : m_pVectorCrossMgr->SetUserKey(value);
    return 1;
  }
  if (std::strcmp(key, "guidemode") == 0) {
    if (length > kIdMax) return 0;
    const int mode = ParseInt(value);
    // Text without leading digits parses as 0 and is refused here, while "2x" parses as 2 and is
    // accepted.
    if (mode != 1 && mode != 2) return 0;
    if (m_pDG != nullptr) m_pDG->SetNaviPlayType(static_cast<NaviPlayType>(mode));
    return 1;
  }
  if (std::strcmp(key, "voicepackid") == 0) {
    if (length > kIdMax) return 0;
    const int voice = ParseInt(value);
    // Unlike the guide mode, 0 is a valid choice here, so text without leading digits selects
    // voice 0.
    if (voice < 0 || voice > 5) return 0;
    if (m_pDG != nullptr) m_pDG->SetVoiceType(voice);
    return 1;
  }
  if (std::strcmp(key, "vehicleid") == 0) {
    if (length > kIdMax) return 0;
    if (m_pRP != nullptr) m_pRP->SetVehicleID(value);
    if (m_pTMC != nullptr) m_pTMC->SetVehicleID(value);
    if (m_pVectorCrossMgr != nullptr) m_pVectorCrossMgr->SetVehicleID(value);
    return 1;
  }
  if (std::strcmp(key, "tmcAddress") == 0) {
    if (length > kAddressMax) return 0;
    if (m_pTMC != nullptr) m_pTMC->SetURLAddress(value);
    return 1;
  }
  if (std::strcmp(key, "trafficRadarAddress") == 0) {
    if (length > kAddressMax) return 0;
    if (m_pTrafficRadar != nullptr) m_pTrafficRadar->SetURLAddress(value);
    return 1;
  }
  if (std::strcmp(key, "rpAddress") == 0) {
    if (length > kAddressMax) return 0;
    if (m_pRP != nullptr) m_pRP->SetURLAddress(value);
    return 1;
  }
  if (std::strcmp(key, "vecMagMapAdsress") == 0) {
    if (length > kAddressMax) return 0;
    if (m_pVectorCrossMgr != nullptr) m_pVectorCrossMgr->SetURLAddress(value);
    return 1;
  }
  if (std::strcmp(key, "deviceID") == 0) {
    if (length > kIdMax) return 0;
    // The facade keeps its own copy as well, since InitObj and later callers read the id through
    // GetDeviceID and not from a module.
    StoreDeviceId(value, length);
    if (m_pRP != nullptr) m_pRP->SetDeviceID(value);
    if (m_pTrafficRadar != nullptr) m_pTrafficRadar->SetDeviceID(value);
    if (m_pTMC != nullptr) m_pTMC->SetDeviceID(value);
    if (m_pVectorCrossMgr != nullptr) m_pVectorCrossMgr->SetDeviceID(value);
    return 1;
  }
  if (std::strcmp(key, "userCode") == 0) {
    if (length > kIdMax) return 0;
    if (m_pRP != nullptr) m_pRP->SetUserCode(value);
    if (m_pTrafficRadar != nullptr) m_pTrafficRadar->SetUserCode(value);
    return 1;
  }
  if (std::strcmp(key, "workPath") == 0) {
    if (length > kWorkPathMax) return 0;
    return ReloadWorkPath(value);
  }
  if (std::strcmp(key, "userGuideFlag") == 0) {
    if (length > kIdMax) return 0;
    if (m_pDG != nullptr) m_pDG->SetUserGuideFlag(ParseInt(value));
    return 1;
  }
  if (std::strcmp(key, "routeStatusAddress") == 0) {
    // Scheme, host and port of the route-status service that receives the
    // ETA and off-route reports; the reporters add the paths.
    if (length > kAddressMax || !raz::planning::IsPlainText(value)) return 0;
    // RouteStatusAddress copies this string under the same lock, so a reader gets the old address
    // or the new one, not a mixture.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_routeStatusAddress = value;
    return 1;
  }
  if (std::strcmp(key, "cifa") == 0) {
    if (length > kWorkPathMax || m_pStatus == nullptr) return 0;
    m_pStatus->SetCifa(value);
    return 1;
  }
  if (std::strcmp(key, "destnames") == 0) {
    m_log.Printf(raz::kLogDG, "setTargetListName-Name=[%s]-Len=[%d]", value, static_cast<int>(length));
    // The way point list decides whether the names fit. Its answer is also the result of the whole
    // call, and only accepted names are copied to the route and announced to the host during
    // navigation.
    const int applied = m_route.wayPoints.setTargetListName(value);
    if (applied == 0 && std::strchr(value, ';') != nullptr) {
      const int n = m_route.wayPoints.TargetCount();
      m_log.Printf(raz::kLogDG, "setTargetListName-error-name do not match-via num[%d], iTargetID[%d]", n, n);
    }
    if (applied != 0) {
      m_route.wayPoints.updateRouteTargetName();
      if (isNaving()) notifyUpdatedName();
    }
    return applied;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Host-performed requests

std::string CTBT::RouteRequestRecordHead() {
  if (m_pVP == nullptr) return {};
  GPSFixTime fix;
  {
    // Copied under the lock and formatted outside it, so the lock is held only briefly and the fix
    // time is from one update.
    std::lock_guard<std::mutex> lock(m_mutex);
    fix = m_lastFix;
  }
  char line[256];
  std::snprintf(line, sizeof line, "GPSTime: %d %d %d %d %d %d\n", fix.year, fix.month, fix.day, fix.hour,
                fix.minute, fix.second);
  std::string head = line;
  if (m_pStatus == nullptr || m_pStatus->GetRouteCalcType() != 1) return head;
  // A reroute: where the car was last matched, against where it is now.
  VPLocation last;
  m_pVP->GetLastSucLocation(last);
  const double curX = raz::ToDegrees(m_pStatus->GetGPSGeoX());
  const double curY = raz::ToDegrees(m_pStatus->GetGPSGeoY());
  // A longitude below one degree is taken to mean that no match has been recorded, so no distance
  // is worked out.
  if (raz::ToDegrees(last.pos.x) < 1.0) {
    std::snprintf(line, sizeof line, "UnMatched, CurLoc: %lf, %lf\n", curX, curY);
  } else {
    const tag_GeoPoint current{m_pStatus->GetGPSGeoX(), m_pStatus->GetGPSGeoY()};
    const double dist = RAZ_BaseLib::ToolKit::GetMapDistance(last.pos, current);
    // The match time is given in seconds since midnight: 45296 is split into 12, 34 and 56.
    std::snprintf(line, sizeof line, "Last Match Time %d, %d, %d, Loc: %lf, %lf, CurLoc: %lf, %lf, dist %lf\n",
                  last.daySeconds / 3600, last.daySeconds / 60 % 60, last.daySeconds % 60,
                  raz::ToDegrees(last.pos.x), raz::ToDegrees(last.pos.y), curX, curY, dist);
  }
  return head + line;
}

// Registers the request and passes it to the host under a connection id of the facade's own. The
// module's request id stays in the connection list, from which ReceiveNetData and
// SetNetRequestState get it back. A return of 0 means the engine is not ready or the list is full,
// and the host is then not called.
int CTBT::NetRequestHTTP(int model, int requestId, const char* url, const char* header, const char* body,
                         int length, int type) {
  if (!IsReady()) return 0;
  const std::optional<int32_t> id = m_connections.Add(model, requestId);
  if (!id) {
    m_log.Printf(kLogDG, "NetRequestHTTP: connection list full, model %d refused", model);
    return 0;
  }
  const int connectionId = *id;
  int hostModel = model;
  // The host sees vector cross requests as ordinary cross requests. The connection list was given
  // the real model above, so the reply still reaches the vector cross module.
  if (model == raz::kModelVectorCross) {
    hostModel = raz::kModelCross;
    m_log.Printf(kLogDG, "NetRequestHTTP: %d,%d,%d", hostModel, connectionId, length);
  } else if (model == raz::kModelTrafficUpdate) {
    m_log.AppendLogInfo(raz::kLogTMC, "Request autolr send");
    m_log.Printf(raz::kLogTMC, "NetRequestHTTP: %d,%d,%d", model, connectionId, length);
  } else if (model == raz::kModelRoutePlanning) {
    // The route request record: URL and body, never the header, which
    // carries the user id and password; the body's user id (Source), device
    // id (Uuid) and plate are masked.
    std::string record = RouteRequestRecordHead();
    if (url != nullptr) record += url;
    record += "\n";
    if (body != nullptr && length > 0) {
      // The text ends at the given length or at the first NUL, whichever comes first, so a body
      // without a terminator is not read past its end.
      const std::string_view text(body, strnlen(body, static_cast<std::size_t>(length)));
      record += raz::planning::MaskXmlAttributes(text, {"Source", "Uuid", "Plate"});
    }
    record += "\n\n";
    m_log.AppendLogInfo(raz::kLogRP, record.c_str(), 0, raz::kLineEndNone);
    m_log.Printf(raz::kLogRP, "NetRequestHTTP: %d,%d,%d", model, connectionId, length);
  } else {
    int kind = kLogDG;
    switch (model) {
      case raz::kModelTrafficRadio1:
      case raz::kModelTrafficRadio2:
      case raz::kModelTrafficRadio3: kind = raz::kLogTraffic; break;
      case raz::kModelETAReport: kind = raz::kLogETAReport; break;
      case raz::kModelOffRouteReport: kind = raz::kLogOffRouteRpt; break;
      default: break;
    }
    m_log.Printf(kind, "NetRequestHTTP: %d,%d,%d", model, connectionId, length);
  }
  CallHost("RequestHTTP", [&](IFrameForRAZ* host) {
    host->RequestHTTP(hostModel, connectionId, type, url, header, body, length);
  });
  // Tells only that the request was registered and handed over; its outcome arrives later through
  // the two receiving methods below.
  return 1;
}

namespace {

// Models without a log of their own, the cross models among them, fall back to the guidance log.
int LogKindOfModel(int model) {
  switch (model) {
    case raz::kModelRoutePlanning: return raz::kLogRP;
    case raz::kModelTrafficUpdate: return raz::kLogTMC;
    case raz::kModelTrafficRadio1:
    case raz::kModelTrafficRadio2:
    case raz::kModelTrafficRadio3: return raz::kLogTraffic;
    case raz::kModelETAReport: return raz::kLogETAReport;
    case raz::kModelOffRouteReport: return raz::kLogOffRouteRpt;
    default: return kLogDG;
  }
}

}  // namespace

// Delivers reply bytes from the host to the module that asked for them. The model in the
// connection list decides where they go; the one passed by the host is only logged, since for
// vector cross requests it differs from the real one.
void CTBT::ReceiveNetData(int model, int connectionId, const unsigned char* data, int length) {
  // Counts this thread as inside a host call until the method returns, which is what CloseAndWait
  // in Destroy waits for. Once Destroy has closed the gate the scope is not entered and the data
  // is dropped.
  raz::HostCallScope scope(m_hostCalls);
  if (!scope.entered() || !IsReady()) return;
  const auto route = m_connections.MarkReceived(connectionId);
  if (!route) return;
  m_log.Printf(LogKindOfModel(route->model), "ReceiveNetData: model %d, cnid %d, datalen %d", model, connectionId,
               length);
  if (route->model == raz::kModelTrafficUpdate) m_log.AppendLogInfo(raz::kLogTMC, "Receive autolr data Succeed");
  // No bytes: nothing to hand on; the entry stays for its final state.
  if (data == nullptr || length <= 0) return;
  const int requestId = route->requestId;
  switch (route->model) {
    case raz::kModelRoutePlanning:
      if (m_pRP != nullptr) {
        // Noted before the planner starts on the data, so that a final state reported for this
        // connection in the meantime is already held back by TakeReplied.
        m_route.NoteReplied(connectionId);
        m_pRP->ReceiveNetData(requestId, data, length);
      }
      break;
    case raz::kModelTrafficUpdate:
      if (m_pTMC != nullptr) m_pTMC->ReceiveNetData(requestId, data, length);
      break;
    case raz::kModelTrafficRadio1:
    case raz::kModelTrafficRadio2:
    case raz::kModelTrafficRadio3:
      if (m_pTrafficRadar != nullptr) m_pTrafficRadar->ReceiveNetData(requestId, data, length);
      break;
    case raz::kModelCross:
      if (m_pCrossMgr != nullptr) m_pCrossMgr->ReceiveNetData(requestId, data, length);
      break;
    case raz::kModelVectorCross:
      if (m_pVectorCrossMgr != nullptr) m_pVectorCrossMgr->ReceiveNetData(requestId, data, length);
      break;
    case raz::kModelETAReport:
      if (m_pETAReport != nullptr) m_pETAReport->receiveNetData_ETAReport(requestId, data, length);
      break;
    case raz::kModelOffRouteReport:
      if (m_pVP != nullptr) m_pVP->ReceiveNetData(requestId, data, length);
      break;
    default: break;  // 9 and 0 go nowhere
  }
}

// Reports the end state of a connection to the module that opened it. The log line is written
// first and uses the host's model, so it also records states that are then dropped for an unknown
// connection or a closing engine.
void CTBT::SetNetRequestState(int model, int connectionId, int state) {
  m_log.Printf(LogKindOfModel(model), "SetNetRequestState: model %d, cnid %d, state(1) %d", model, connectionId,
               state);
  raz::HostCallScope scope(m_hostCalls);
  if (!scope.entered() || !IsReady()) return;
  const auto route = m_connections.Finish(connectionId, state);
  if (!route) return;
  const int requestId = route->requestId;
  switch (route->model) {
    case raz::kModelRoutePlanning:
      // After a reply the outcome is known; a later request may be under way.
      if (!m_route.TakeReplied(connectionId) && m_pRP != nullptr) m_pRP->SetNetRequestState(requestId, state);
      break;
    case raz::kModelTrafficUpdate:
      if (m_pTMC != nullptr) m_pTMC->SetNetRequestState(requestId, state);
      break;
    case raz::kModelTrafficRadio1:
    case raz::kModelTrafficRadio2:
    case raz::kModelTrafficRadio3:
      if (m_pTrafficRadar != nullptr) m_pTrafficRadar->SetNetRequestState(requestId, state);
      break;
    case raz::kModelCross:
      if (m_pCrossMgr != nullptr) m_pCrossMgr->SetNetRequestState(requestId, state);
      break;
    case raz::kModelVectorCross:
      if (m_pVectorCrossMgr != nullptr) m_pVectorCrossMgr->SetNetRequestState(requestId, state);
      break;
    case raz::kModelETAReport:
      if (m_pETAReport != nullptr) m_pETAReport->SetNetRequestState(requestId, state);
      break;
    case raz::kModelOffRouteReport:
      if (m_pVP != nullptr) m_pVP->SetNetRequestState(requestId, state);
      break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Relays

int CTBT::OffRouteCounter() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_offRouteCounter;
}

// True for emulated and for real navigation alike, and false when the status object does not
// exist.
int CTBT::isNaving() const {
  return m_pStatus != nullptr && (m_pStatus->GetIsStartEmulator() != 0 || m_pStatus->GetIsStartNavi() != 0);
}

// Takes a guidance update: passes it to the host, copies it to the shared status, releases a
// held-back car location and refreshes the list of service facilities. The host hears the guidance
// data before the matching location.
void CTBT::OnUpdateNaviInfo(tag_DGNaviInfo& info) {
  if (!IsReady()) return;
  if (m_pStatus == nullptr || m_pRouteMgr == nullptr || HostFrame() == nullptr) {
    m_log.AppendLogInfo(kLogNotify, "CTBT::OnUpdateNaviInfo obj is null");
    return;
  }
  CallHost("UpdateNaviInfo", [&](IFrameForRAZ* host) { host->UpdateNaviInfo(info); });

  m_pStatus->SetTotalRemainDist(info.routeRemainDistance);
  m_pStatus->SetTotalRemainTime(info.routeRemainTime);
  m_pStatus->SetSegmentRemainDist(info.segmentRemainDistance);
  m_pStatus->SetSegmentRemainTime(info.segmentRemainTime);
  m_pStatus->SetSegmentNo(info.currentSegmentIndex);
  m_pStatus->SetLinkNo(info.currentLinkNumber);
  m_pStatus->SetPointNo(info.currentPointNumber);
  // In mode 2 the status position comes from guidance. OnVehiclePositionChange leaves that
  // position alone during emulation, so it would otherwise stand still.
  if (info.naviMode == 2) {
    m_pStatus->SetGPSGeoX(static_cast<int32_t>(info.longitude * raz::kEngineUnitsPerDegree));
    m_pStatus->SetGPSGeoY(static_cast<int32_t>(info.latitude * raz::kEngineUnitsPerDegree));
  }
  m_avoidJam.LocationChanged();

  bool sendLocation = false;
  bool hadPending = false;
  tag_CarLocation location;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // OnVehiclePositionChange sets this flag for a position on the route. Outside mode 2 it is
    // cleared here and the stored location goes out once; in mode 2 it stays set and nothing is
    // sent.
    if (m_carLocationPending != 0) {
      hadPending = true;
      if (info.naviMode != 2) {
        m_carLocationPending = 0;
        location = m_carLocation;
        sendLocation = true;
      }
      // Counts guidance updates that found a pending on-route position; OnOffRoute reads the count
      // and resets it.
      ++m_offRouteCounter;
    }
  }
  // Runs after the lock is released. The mutex is not recursive, so a host that set the device id
  // from inside its callback would otherwise block on its own thread.
  if (hadPending) {
    if (sendLocation) NotifyCarLocationChange(location);
    if (m_pETAReport != nullptr) m_pETAReport->onUpdateNaviInfo();
  }

  const std::tm now = LocalNow();
  m_log.Printf(raz::kLogDGUpdate, "%02d %02d %02d, %lf, %lf, %3d, %8d, %5d, %8d, %5d, %3d, %3d, %3d", now.tm_hour,
               now.tm_min, now.tm_sec, info.longitude, info.latitude, info.carDirection, info.routeRemainDistance,
               info.segmentRemainDistance, info.routeRemainTime, info.segmentRemainTime, info.currentSegmentIndex,
               info.currentLinkNumber, info.currentPointNumber);

  raz::IRoute* route = m_pRouteMgr->GetNaviRoute();
  if (route == nullptr) return;
  const int found = m_serviceNotice.UpdateSearch(route, info.currentSegmentIndex, info.currentLinkNumber,
                                                 info.segmentRemainDistance, info.routeRemainDistance);
  // The reference is needed only for the search, so it is given back before the host is called.
  route->DecreaseRefNum();
  // A result of 2 clears the host's display with a null list, and 1 sends the list that was found.
  // The showing state changes only after the host has been told, and other results leave the
  // display as it is.
  if (found == 2) {
    CallHost("UpdateServiceFacility", [](IFrameForRAZ* host) { host->UpdateServiceFacility(nullptr, 0); });
    m_serviceNotice.UpdateShowingState(0);
  } else if (found == 1) {
    int count = 0;
    tag_ServiceFacilityInfo* list = m_serviceNotice.GetInfo(count);
    if (list != nullptr && count > 0) {
      CallHost("UpdateServiceFacility show", [&](IFrameForRAZ* host) { host->UpdateServiceFacility(list, count); });
      m_serviceNotice.UpdateShowingState(1);
    }
  }
}

// Writes the location to the log and passes it to the host, except during emulation, when only the
// log line is written.
void CTBT::NotifyCarLocationChange(tag_CarLocation& location) {
  if (!IsReady() || m_pStatus == nullptr) return;
  const std::tm now = LocalNow();
  m_log.Printf(raz::kLogTemp, "%02d %02d %02d, %lf, %lf, %3d, %5d, %d, %d", now.tm_hour, now.tm_min, now.tm_sec,
               location.longitude, location.latitude, location.direction,
               static_cast<int>(m_pStatus->GetSegmentRemainDist()), isNaving() ? 1 : 0, location.matchStatus);
  // During emulation guidance reports the emulated position itself.
  if (m_pStatus->GetIsStartEmulator() != 0) return;
  const tag_CarLocation copy = location;
  CallHost("CarLocationChange", [&](IFrameForRAZ* host) { host->CarLocationChange(copy); });
}

// Turns a position fix into a car location for the host and then hands the fix to guidance. The
// alternative position and direction replace the normal ones when the fix asks for them. Match
// status is 0 off the route, 1 on it, and 2 on it with the alternative position.
void CTBT::OnVehiclePositionChange(const VPLocation& vp) {
  if (!IsReady() || m_pStatus == nullptr) return;
  const bool emulating = m_pStatus->GetIsStartEmulator() != 0;
  if (!emulating) {
    m_pStatus->SetGPSGeoX(static_cast<int32_t>(vp.pos.x));
    m_pStatus->SetGPSGeoY(static_cast<int32_t>(vp.pos.y));
  }
  tag_CarLocation location;
  const tag_GeoPoint& pos = vp.useAltPos ? vp.altPos : vp.pos;
  location.longitude = raz::ToDegrees(pos.x);
  location.latitude = raz::ToDegrees(pos.y);
  location.direction = vp.useAltPos ? vp.altDir : vp.dir;
  location.speed = vp.speed;
  bool sendNow = true;
  if (vp.onRoute == 1) {
    location.matchStatus = vp.useAltPos ? 2 : 1;
    // While navigating or emulating, an on-route location is not sent at once. It waits for the
    // next OnUpdateNaviInfo, so the host gets it together with the guidance data that belongs to
    // it.
    sendNow = !emulating && m_pStatus->GetIsStartNavi() == 0;
  } else {
    location.matchStatus = 0;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (vp.onRoute == 1) m_carLocationPending = 1;
    m_carLocation = location;
  }
  if (sendNow) NotifyCarLocationChange(location);
  // Comes last, so that a guidance update raised from this call already finds the new location
  // stored and marked as pending.
  if (m_pDG != nullptr) m_pDG->VPLocationChange(vp);
}

// Always reports the raw position as unmatched, and leaves the stored location, the pending flag
// and the status position unchanged.
void CTBT::OnInvalidGPSUpdate(const VPLocation& vp) {
  tag_CarLocation location;
  location.longitude = raz::ToDegrees(vp.pos.x);
  location.latitude = raz::ToDegrees(vp.pos.y);
  location.direction = vp.dir;
  location.speed = vp.speed;
  location.matchStatus = 0;
  NotifyCarLocationChange(location);
}

void CTBT::OnUpdateCameraInfo(int count, const tag_RouteCameraInfo* cameras) {
  if (!IsReady()) return;
  CallHost("OnUpdateCameraInfo", [&](IFrameForRAZ* host) { host->UpdateCameraInfo(count, cameras); });
  m_log.Printf(raz::kLogCameraUpdate, "UpdateCameraInfo-cameraNum[%d]", count);
  // The host has already been given the count and the pointer; only the log lines per camera need
  // a list to read.
  if (cameras == nullptr) return;
  for (int i = 0; i < count; ++i) {
    m_log.Printf(raz::kLogCameraUpdate, "index=[%d]Type=[%d]Dist=[%d]Speed=[%d]", i, cameras[i].type,
                 cameras[i].distance, cameras[i].speedLimit);
  }
}

// Tells the host that the car has left the route, but only in guidance state 1 and with no reroute
// under way. Otherwise the event is just logged and the update counter keeps its value.
void CTBT::OnOffRoute() {
  int notified = 0;
  if (m_pDG != nullptr && m_pDG->GetNaviState() == 1 && m_pStatus != nullptr && m_pStatus->GetRerouteState() == 0) {
    int counter;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      counter = m_offRouteCounter;
      m_offRouteCounter = 0;
    }
    // Fewer than six counted updates since the last notice give status 2, and six or more give 1:
    // a count of 5 sends 2 and a count of 6 sends 1.
    const int status = counter < 6 ? 2 : 1;
    CallHost("OffRoute", [&](IFrameForRAZ* host) { host->OffRoute(status); });
    notified = 1;
  }
  m_log.Printf(raz::kLogVP, "OnOffRoute, Notified %d", notified);
}

// The host's answer is returned to the caller; it stays 0 when guidance is not in state 1 and the
// host is not asked.
int CTBT::OnMatchRouteChanged(int routeId) {
  int answer = 0;
  if (m_pDG != nullptr && m_pDG->GetNaviState() == 1) {
    CallHost("MatchRouteChanged", [&](IFrameForRAZ* host) { answer = host->MatchRouteChanged(routeId); });
  }
  m_log.Printf(raz::kLogVP, "OnMatchRouteChanged,  return %d", answer);
  return answer;
}

// Only a play state of 1 counts as busy. Without a host the state is taken as 0, so the time
// counts as spare.
int CTBT::IsSpareTime() {
  IFrameForRAZ* host = HostFrame();
  const int state = host != nullptr ? host->GetPlayState() : 0;
  m_lastPlayState.store(state);
  return state != 1 ? 1 : 0;
}

// Finishes a route request. On success the new route is adopted first, so a host that asks for it
// from the callback finds it in place. The notify lock is released before the host is called.
void CTBT::NotifyRouteRequestState(int state) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_routeNotifyMutex);
    if (state == 1) {
      AdoptRequestedRoute();
    } else if (m_pStatus != nullptr && m_pStatus->GetRouteCalcType() == 4) {
      m_log.AppendLogInfo(raz::kLogDG, "RAZ::SwitchParallelRoad routing failed");
    }
  }
  if (m_pStatus != nullptr) {
    // Cleared for every outcome, cancelled requests included, because OnOffRoute stays silent for
    // as long as the reroute state is not 0.
    m_pStatus->SetRerouteState(0);
    if (m_pStatus->GetRouteCalcType() == 1 && m_pVP != nullptr) m_pVP->RerouteRequireFinished();
  }
  // Set to idle before the host is told, so the request no longer counts as running when the
  // callback starts.
  m_routingState.store(kRoutingIdle);
  if (state == 15) return;  // cancelled: the host is not told
  char name[48];
  std::snprintf(name, sizeof name, "SetRouteRequestState %d", state);
  m_log.Printf(kLogNotify, "I %s", name);
  if (IFrameForRAZ* host = HostFrame()) host->SetRouteRequestState(state);
  m_log.AppendLogInfo(kLogNotify, "O SetRouteRequestState");
}

int CTBT::RecentCarSpeed() {
  const std::time_t now = std::chrono::system_clock::to_time_t(RAZ_BaseLib::GetClock().WallNow());
  std::lock_guard<std::mutex> lock(m_mutex);
  // A speed is valid for up to 20 seconds after its fix. At 21 seconds the stored value is
  // overwritten with 0, so the old speed does not come back on a later call.
  if (now - m_lastFixWallTime <= 20) return m_lastSpeed;
  m_lastSpeed = 0;
  return 0;
}

int CTBT::WayPointCount() const { return m_route.wayPoints.Count(); }

void CTBT::MarkWayPointPassed(int wayId) { m_route.wayPoints.MarkPassed(wayId); }
