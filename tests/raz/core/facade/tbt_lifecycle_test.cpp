/*
 * Takes the engine through creation, Init, settings and teardown, with recording modules and a
 * test host around it. MakeEngine supplies the instance and InitEngine initialises it; the tests
 * then read the recorded events to see which modules were built, configured, reloaded or released,
 * and in what order. Settings and navigation calls are accepted only between a successful Init and
 * Destroy. An instance that was destroyed, or whose Init failed in a module, stays closed, and a
 * usable one comes from CTBTFactory after Release.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "raz/core/facade/tbt.hpp"
#include "tests/raz/core/facade/facade_fixture.hpp"
#include "tests/support/common/wait_until.hpp"

namespace facade_test {
namespace {

using test_support::ModuleEvent;

// Keeps the order of the events, so comparing the result with a list checks order and number of
// calls as well as their text.
std::vector<std::string> Texts(const std::vector<ModuleEvent>& events) {
  std::vector<std::string> out;
  for (const ModuleEvent& e : events) out.push_back(e.data);
  return out;
}

using FacadeLifecycle = FacadeTest;

// Each row leaves out one of the five arguments. Such a refusal does not use up the instance,
// unlike a module failure, after which Init is refused for good.
TEST_F(FacadeLifecycle, InitRefusesMissingArgumentsAndStaysUsable) {
  MakeEngine();
  const std::string work = m_work.str();
  struct Row {
    IFrameForRAZ* frame;
    const char* path;
    const char* code;
    const char* batch;
    const char* device;
  };
  const Row rows[] = {{nullptr, work.c_str(), "c", "0", "d"}, {&m_host, nullptr, "c", "0", "d"},
                      {&m_host, work.c_str(), nullptr, "0", "d"}, {&m_host, work.c_str(), "c", nullptr, "d"},
                      {&m_host, work.c_str(), "c", "0", nullptr}};
  for (const Row& row : rows) EXPECT_EQ(m_engine->Init(row.frame, row.path, row.code, row.batch, row.device), 0);
  // No module has been initialised by the refused calls, so the Init that follows starts from
  // nothing.
  EXPECT_TRUE(m_modules->EventsOf("dg", "Init").empty());
  EXPECT_EQ(InitEngine(), 1);
  EXPECT_EQ(Tbt()->InitState(), CTBT::kStateReady);
  // The refused attempts leave no line in this log either; its single entry comes from the Init
  // that succeeded.
  EXPECT_EQ(LogTexts(m_work, "dg"), (std::vector<std::string>{"RAZ init Success"}));
}

// 511 characters and the terminating zero make 512 bytes, the most that is taken. The refused call
// comes first, so the second one also shows that the instance is still usable.
TEST_F(FacadeLifecycle, WorkPathOf511BytesIsAcceptedAnd512Refused) {
  MakeEngine();
  const std::string tooLong(512, 'w');
  EXPECT_EQ(m_engine->Init(&m_host, tooLong.c_str(), "c", "0", "d"), 0);
  EXPECT_TRUE(m_modules->Events().empty()) << "nothing may be created";
  const std::string longest(511, 'w');
  EXPECT_EQ(m_engine->Init(&m_host, longest.c_str(), "c", "0", "d"), 1);
}

TEST_F(FacadeLifecycle, InitBuildsModulesInOrderWithTheirSettings) {
  MakeEngine();
  ASSERT_EQ(InitEngine(), 1);
  // Events are recorded in call order, so filtering them by "Init" yields the order in which the
  // modules were built.
  std::vector<std::string> inits;
  for (const ModuleEvent& e : m_modules->Events()) {
    if (e.what == "Init") inits.push_back(e.module);
  }
  EXPECT_EQ(inits, (std::vector<std::string>{"cross", "vcross", "dg", "rp", "vp", "radar", "tmc"}));
  EXPECT_EQ(Texts(m_modules->EventsOf("cross", "URL")), (std::vector<std::string>{CTBT::kDefaultCrossURL}));
  EXPECT_EQ(m_modules->EventsOf("radar", "OpenTrafficRadio").size(), 1u);
  EXPECT_EQ(Texts(m_modules->EventsOf("radar", "SetLogPath")), (std::vector<std::string>{m_work.str()}));
  EXPECT_EQ(Texts(m_modules->EventsOf("tmc", "SetDeviceID")), (std::vector<std::string>{"device-1"}));
  EXPECT_STREQ(Tbt()->GetDeviceID(), "device-1");
}

// An over-long device id is cut to its first 127 characters and Init succeeds, whereas an
// over-long work path makes Init fail.
TEST_F(FacadeLifecycle, DeviceIdIsKeptTo127Bytes) {
  MakeEngine();
  const std::string device(200, 'x');
  ASSERT_EQ(m_engine->Init(&m_host, m_work.str().c_str(), "c", "0", device.c_str()), 1);
  EXPECT_EQ(std::string(Tbt()->GetDeviceID()), std::string(127, 'x'));
}

// Init on a ready engine swaps the host and passes the settings on again, but keeps the modules:
// the cross and dg modules get the new directory through ReloadWorkPath instead of being built
// anew.
TEST_F(FacadeLifecycle, SecondInitTakesNewFrameAndReappliesSettingsWithoutNewModules) {
  MakeEngine();
  ASSERT_EQ(InitEngine(), 1);
  test_support::TestHost second;
  test_support::temp_dir otherWork;
  ASSERT_EQ(m_engine->Init(&second, otherWork.str().c_str(), "code-2", "0", "device-2"), 1);

  EXPECT_EQ(m_modules->EventsOf("dg", "Init").size(), 1u);
  EXPECT_EQ(Texts(m_modules->EventsOf("cross", "ReloadWorkPath")), (std::vector<std::string>{otherWork.str()}));
  EXPECT_EQ(Texts(m_modules->EventsOf("dg", "ReloadWorkPath")), (std::vector<std::string>{otherWork.str()}));
  // The first Init has already sent a device id and a user code, so only the last event of each
  // kind belongs to the second Init.
  EXPECT_EQ(Texts(m_modules->EventsOf("rp", "SetDeviceID")).back(), "device-2");
  EXPECT_EQ(Texts(m_modules->EventsOf("rp", "SetUserCode")).back(), "code-2");
  EXPECT_EQ(Texts(m_modules->EventsOf("radar", "SetUserCode")).back(), "code-2");

  // Later callbacks reach the new frame only.
  m_modules->DGFrame()->HideCross();
  EXPECT_EQ(second.Count("HideCross"), 1u);
  EXPECT_EQ(m_host.Count("HideCross"), 0u);
  // Teardown still talks to the frame in use (the navigation route is
  // cleared), so the engine goes before this host does.
  second.StopDeliveries();
  m_engine->Destroy();
  EXPECT_EQ(second.Count("UpdateServiceFacility"), 1u);
}

// Both calls pass the fixture's own work directory. ReloadWorkPath is sent only when the path
// differs from the one in use.
TEST_F(FacadeLifecycle, SecondInitWithSamePathDoesNotReload) {
  MakeEngine();
  ASSERT_EQ(InitEngine(), 1);
  ASSERT_EQ(InitEngine(), 1);
  EXPECT_TRUE(m_modules->EventsOf("cross", "ReloadWorkPath").empty());
}

// The parameter names the module whose Init is made to fail.
class FacadeModuleFailure : public FacadeTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FacadeModuleFailure, InitFailsReleasesWhatExistsAndStaysClosed) {
  MakeEngine();
  m_modules->FailInit(GetParam());
  EXPECT_EQ(InitEngine(), 0);
  EXPECT_TRUE(Tbt()->IsDestroyed());
  EXPECT_EQ(Tbt()->InitState(), CTBT::kStateNone);
  // Every module obtained up to the failing one is released again.
  std::vector<std::string> obtained;
  for (const ModuleEvent& e : m_modules->Events()) {
    // An Init event stands for a module that was obtained and therefore has to be released.
    if (e.what == "Init") obtained.push_back(e.module);
  }
  std::vector<std::string> released = m_modules->Releases();
  // The route store and the icon renderer are released whether made or not.
  released.erase(std::remove(released.begin(), released.end(), "routes"), released.end());
  released.erase(std::remove(released.begin(), released.end(), "render"), released.end());
  // Release order differs from build order, so both lists are sorted and only their contents are
  // compared, duplicates included.
  std::sort(obtained.begin(), obtained.end());
  std::sort(released.begin(), released.end());
  EXPECT_EQ(released, obtained);
  // The instance serves one cycle: no second Init.
  EXPECT_EQ(InitEngine(), 0);
  EXPECT_EQ(m_engine->SetParam("userid", "u"), 0);
}

INSTANTIATE_TEST_SUITE_P(EachModule, FacadeModuleFailure,
                         ::testing::Values("cross", "vcross", "dg", "rp", "vp", "tmc"));

// A failing radar does not stop Init, which is why "radar" is not among the values of EachModule.
TEST_F(FacadeLifecycle, TrafficRadarInitResultIsNotUsed) {
  MakeEngine();
  m_modules->FailInit("radar");
  EXPECT_EQ(InitEngine(), 1);
}

// The traffic update comes first: its thread reads the route planner and the
// route store through its frame, so it is joined before they go.
TEST_F(FacadeLifecycle, DestroyReleasesModulesInOrderOnce) {
  MakeEngine();
  ASSERT_EQ(InitEngine(), 1);
  m_engine->Destroy();
  EXPECT_EQ(m_modules->Releases(),
            (std::vector<std::string>{"tmc", "vp", "dg", "rp", "radar", "routes", "cross", "vcross", "render"}));
  EXPECT_EQ(Tbt()->InitState(), CTBT::kStateNone);
  // A second Destroy must release nothing again: the list still has its nine entries.
  m_engine->Destroy();
  EXPECT_EQ(m_modules->Releases().size(), 9u);
  // Closed for good.
  EXPECT_EQ(m_engine->SetParam("userid", "u"), 0);
  // Refusal is not reported alike everywhere: IOParam answers -1 where SetParam answers 0.
  EXPECT_EQ(m_engine->IOParam(0, 0, nullptr), -1);
}

TEST_F(FacadeLifecycle, ReleasedInstanceIsReplacedByAFreshOne) {
  MakeEngine();
  ASSERT_EQ(InitEngine(), 1);
  m_engine->Destroy();
  // Destroy closes the instance but leaves it in the factory. Only after Release does GetInstance
  // create another one.
  CTBTFactory::Release();
  m_engine = CTBTFactory::GetInstance();
  // The host still points at the old engine and has to be given the new one before Init can lead
  // to callbacks.
  m_host.SetEngine(m_engine);
  EXPECT_FALSE(Tbt()->IsDestroyed());
  EXPECT_EQ(InitEngine(), 1);
  EXPECT_EQ(CTBTFactory::GetInstance(), m_engine);
}

// The version strings can be read before Init. IOParam needs both a ready engine and a non-null
// value pointer, and answers -1 if either is missing.
TEST_F(FacadeLifecycle, VersionsAndIOParam) {
  MakeEngine();
  EXPECT_STREQ(m_engine->GetVersion(), "BASE_3.5.4.r1_15-10-24_local");
  EXPECT_STREQ(m_engine->GetRouteVersion(), "2.5.2");
  int value = 0;
  EXPECT_EQ(m_engine->IOParam(1, 2, &value), -1) << "not ready";
  ASSERT_EQ(InitEngine(), 1);
  EXPECT_EQ(m_engine->IOParam(1, 2, &value), 0);
  EXPECT_EQ(m_engine->IOParam(1, 2, nullptr), -1);
}

// Navigation, route change and record operations answer their failure
// values before Init and after Destroy.
TEST_F(FacadeLifecycle, NavigationAndRecordOperationsRefuseUnlessReady) {
  MakeEngine();
  // Runs the same calls in both closed states. The counts start at values other than 0, so finding
  // 0 afterwards proves that the refused call wrote its output argument. Destroy does not free the
  // instance, which is why its methods can still be called.
  auto expectClosed = [&](const char* when) {
    CTBT* tbt = Tbt();
    int count = -1;
    EXPECT_EQ(tbt->GetRoutePointEx(count, 0), nullptr) << when;
    EXPECT_EQ(count, 0) << when;
    count = 3;
    EXPECT_EQ(tbt->GetRecentGPS(10, 6, count), nullptr) << when;
    EXPECT_EQ(count, 0) << when;
    count = -1;
    EXPECT_EQ(tbt->GetNaviEvents(count), nullptr) << when;
    EXPECT_EQ(count, 0) << when;
    int size = -1;
    EXPECT_EQ(tbt->GetManeuverIcon(0, 0, 8, 8, 0, 0, 0, size), nullptr) << when;
    EXPECT_EQ(size, 0) << when;
    EXPECT_EQ(tbt->GetNaviStaticInfo(), nullptr) << when;
    EXPECT_EQ(tbt->PlayTrafficRadioManual(100), 0) << when;
    EXPECT_EQ(tbt->StartGPSNavi(), 0) << when;
    EXPECT_EQ(tbt->StartEmulatorNavi(), 0) << when;
    EXPECT_EQ(tbt->Reroute(0, 0), 0) << when;
    EXPECT_EQ(tbt->SwitchNaviRoute(1, 1), 0) << when;
    EXPECT_EQ(tbt->MoveToRoute(1), 0) << when;
    tbt->SwitchParallelRoad();
    // This call gives no result to check; that it was refused shows in the vp module receiving no
    // SetNmea event.
    tbt->SetGPSInfo(0, 116.3, 39.9, 30, 90, 2016, 5, 6, 7, 8, 9, 0, 5, 0);
    EXPECT_TRUE(m_modules->EventsOf("vp", "SetNmea").empty()) << when;
  };
  expectClosed("before Init");
  ASSERT_EQ(InitEngine(), 1);
  m_engine->Destroy();
  expectClosed("after Destroy");
}

using FacadeSetParam = FacadeTest;

TEST_F(FacadeSetParam, RefusedBeforeInit) {
  MakeEngine();
  EXPECT_EQ(m_engine->SetParam("userid", "u"), 0);
}

// The rows run in order on one engine, so the checks after the loop see the last accepted value of
// each key.
TEST_F(FacadeSetParam, KeyTable) {
  MakeEngine();
  ASSERT_EQ(InitEngine(), 1);
  struct Row {
    const char* key;
    std::string value;
    int result;
    const char* module;  // module that must receive the value, or ""
    // Left empty where the table does not compare text; the numeric settings are checked after the
    // loop through the event's number instead.
    const char* setter;
  };
  // The length rows come in pairs around each limit: 127 and 128 for the user id, 255 and 256 for
  // an address, 511 and 512 for cifa. User id and password are sent as lines of a request header,
  // so a CR or LF inside one would start a header line of its own; a colon in the password is
  // accepted.
  const Row rows[] = {
      {"userid", std::string(127, 'u'), 1, "rp", "SetUserID"},
      {"userid", std::string(128, 'u'), 0, "", ""},                 // over-long
      {"userid", "name\r\nX-Injected: 1", 0, "", ""},               // header injection
      {"userpwd", "secret\n", 0, "", ""},                           // line break
      {"userid", "name\tx", 0, "", ""},                             // the planner takes no TAB
      {"userpwd", "pw\x7f", 0, "", ""},                             // nor DEL
      {"userpwd", "p:w", 1, "vcross", "SetUserKey"},
      {"guidemode", "2", 1, "dg", ""},
      {"guidemode", "3", 0, "", ""},
      {"guidemode", "0", 0, "", ""},
      {"voicepackid", "5", 1, "dg", ""},
      {"voicepackid", "6", 0, "", ""},
      {"voicepackid", "-1", 0, "", ""},
      {"vehicleid", "car", 1, "tmc", "SetVehicleID"},
      {"tmcAddress", std::string(255, 'a'), 1, "tmc", "SetURLAddress"},
      {"tmcAddress", std::string(256, 'a'), 0, "", ""},
      {"trafficRadarAddress", "http://radar", 1, "radar", "SetURLAddress"},
      {"rpAddress", "http://rp", 1, "rp", "SetURLAddress"},
      {"vecMagMapAdsress", "http://vec", 1, "vcross", "SetURLAddress"},
      {"deviceID", "dev-9", 1, "radar", "SetDeviceID"},
      {"userCode", "code-9", 1, "radar", "SetUserCode"},
      {"workPath", std::string(512, 'w'), 0, "", ""},
      {"userGuideFlag", "4", 1, "dg", ""},
      {"cifa", std::string(511, 'c'), 1, "", ""},
      {"cifa", std::string(512, 'c'), 0, "", ""},
      {"destnames", "a;b", 0, "", ""},  // way-point names are not built yet
      {"unknown", "x", 0, "", ""},
  };
  for (const Row& row : rows) {
    // Comparing the total number of events before and after shows that a refused value reached
    // none of the modules, not just the expected one.
    const std::size_t before = m_modules->Events().size();
    EXPECT_EQ(m_engine->SetParam(row.key, row.value.c_str()), row.result) << row.key << "=" << row.value;
    const auto events = m_modules->Events();
    if (row.result == 0) {
      EXPECT_EQ(events.size(), before) << row.key << ": a refused value reaches no module";
    } else if (row.setter[0] != '\0') {
      const auto got = m_modules->EventsOf(row.module, row.setter);
      // The list must not be empty, because back() on an empty vector is undefined.
      ASSERT_FALSE(got.empty()) << row.key;
      EXPECT_EQ(got.back().data, row.value) << row.key;
    }
  }
  EXPECT_EQ(m_engine->SetParam("userid", nullptr), 0);
  EXPECT_EQ(m_engine->SetParam(nullptr, "x"), 0);
  EXPECT_STREQ(Tbt()->GetDeviceID(), "dev-9");
  // The value 2 comes from the one accepted guidemode row. The refused 3 and 0 were sent after it
  // and must not have replaced it.
  EXPECT_EQ(m_modules->EventsOf("dg", "SetNaviPlayType").back().a, 2);
  EXPECT_EQ(m_modules->EventsOf("dg", "SetVoiceType").back().a, 5);
  EXPECT_EQ(m_modules->EventsOf("dg", "SetUserGuideFlag").back().a, 4);
}

TEST_F(FacadeSetParam, CredentialsAreHandedOnButNeverLogged) {
  MakeEngine();
  ASSERT_EQ(InitEngine(), 1);
  ASSERT_EQ(m_engine->SetParam("userid", "uid-7f3a"), 1);
  ASSERT_EQ(m_engine->SetParam("userpwd", "pwd-91c2"), 1);
  // Both credentials go to three modules, since each of them may need to identify the user in its
  // own requests.
  for (const char* module : {"rp", "tmc", "vcross"}) {
    EXPECT_EQ(m_modules->EventsOf(module, "SetUserID").back().data, "uid-7f3a") << module;
    EXPECT_EQ(m_modules->EventsOf(module, "SetUserKey").back().data, "pwd-91c2") << module;
  }
  // A route request carries them in its header.
  Tbt()->NetRequestHTTP(raz::kModelRoutePlanning, 1, "http://rp/route", "userid:uid-7f3a\r\nuserpwd:pwd-91c2",
                        "<route/>", 8, 0);
  // Without this check the loop below would pass on an empty set of log files and prove nothing.
  ASSERT_FALSE(LogFiles(m_work).empty());
  for (const auto& file : LogFiles(m_work)) {
    const std::string text = test_support::read_file(file);
    EXPECT_EQ(text.find("uid-7f3a"), std::string::npos) << file;
    EXPECT_EQ(text.find("pwd-91c2"), std::string::npos) << file;
  }
}

}  // namespace
}  // namespace facade_test
