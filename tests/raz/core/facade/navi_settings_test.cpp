// Navigation switches and settings that pass through to the modules, with
// their log lines and the status record's copies.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "raz/core/facade/tbt.hpp"
#include "raz/core/route/navi_status.hpp"
#include "tests/raz/core/facade/facade_fixture.hpp"

namespace {

using facade_test::LogTexts;
using test_support::ModuleEvent;

// Each test starts from an initialised engine, so events recorded during InitEngine must be kept
// apart from those a test causes. Status() hands back the live record, so a later read sees what
// the engine has changed since.
class NaviSettings : public facade_test::FacadeTest {
 protected:
  void SetUp() override {
    FacadeTest::SetUp();
    MakeEngine();
    ASSERT_EQ(InitEngine(), 1);
  }
  CNaviStatus& Status() { return *Tbt()->Status(); }
  // "module:what:a" of every event after the first `from`.
  std::vector<std::string> EventsSince(std::size_t from) {
    std::vector<std::string> out;
    // The list is held by value, so the loop runs over one fixed snapshot. When `from` equals its
    // size the result is empty, which is what a row expecting no event compares with.
    const std::vector<ModuleEvent> all = m_modules->Events();
    for (std::size_t i = from; i < all.size(); ++i) {
      out.push_back(all[i].module + ":" + all[i].what + ":" + std::to_string(all[i].a));
    }
    return out;
  }
};

TEST_F(NaviSettings, SwitchesReachTheirModulesInOrder) {
  struct Case {
    const char* what;
    std::function<void(ITBT&)> call;
    std::vector<std::string> events;  // what the modules hear, in order
    const char* log;                  // kind and text of the log line, or null
  };
  // Row order matters, because all rows run on one engine and the checks after the loop read what
  // the last relevant row left behind. Each Close row of the radio and the camera comes before its
  // Open row, and the negative speed follows the capped one.
  const Case cases[] = {
      {"OpenTMC", [](ITBT& e) { e.OpenTMC(); }, {"tmc:Resume:0", "tmc:UpdateRealTime:0"}, "tmc:RAZ::OpenTMC"},
      {"CloseTMC", [](ITBT& e) { e.CloseTMC(); }, {"tmc:Pause:0"}, "tmc:RAZ::CloseTMC"},
      {"ManualRefreshTMC", [](ITBT& e) { e.ManualRefreshTMC(); }, {"tmc:UpdateRealTime:0"}, nullptr},
      {"CloseTrafficRadio", [](ITBT& e) { e.CloseTrafficRadio(); }, {"radar:CloseTrafficRadio:0"},
       "traffic:RAZ::CloseTrafficRadio"},
      {"OpenTrafficRadio", [](ITBT& e) { e.OpenTrafficRadio(); }, {"radar:OpenTrafficRadio:0"},
       "traffic:RAZ::OpenTrafficRadio"},
      {"OpenTrafficPanel", [](ITBT& e) { e.OpenTrafficPanel(); }, {"radar:OpenTrafficPanel:0"}, nullptr},
      {"CloseTrafficPanel", [](ITBT& e) { e.CloseTrafficPanel(); }, {"radar:CloseTrafficPanel:0"}, nullptr},
      {"SetDetectedMode", [](ITBT& e) { e.SetDetectedMode(3); }, {"radar:SetDetectedMode:3"},
       "traffic:RAZ::SetDetectedMode-flag[3]"},
      {"CloseCamera", [](ITBT& e) { e.CloseCamera(); }, {"dg:SetIsPlayEleye:0"}, "traffic:RAZ::CloseCamera"},
      {"OpenCamera", [](ITBT& e) { e.OpenCamera(); }, {"dg:SetIsPlayEleye:1"}, "traffic:RAZ::OpenCamera"},
      {"SetEmulatorJump", [](ITBT& e) { e.SetEmulatorJump(); }, {"dg:SetEmulatorJump:0"}, nullptr},
      {"SetTimeForOneWord", [](ITBT& e) { e.SetTimeForOneWord(250); }, {"dg:SetPrepareVoiceTime:250"}, nullptr},
      // Guidance gets the speed the status record keeps: at most 200.
      {"SetEmulatorSpeed", [](ITBT& e) { e.SetEmulatorSpeed(500); }, {"dg:SetEmulatorSpeed:200"}, nullptr},
      {"negative emulator speed", [](ITBT& e) { e.SetEmulatorSpeed(-1); }, {}, nullptr},
      {"PlayNaviManual", [](ITBT& e) { EXPECT_EQ(e.PlayNaviManual(), 7); }, {"dg:ManualPlay:0"}, nullptr},
  };
  for (const Case& c : cases) {
    // The recorder keeps growing across rows, so the position is taken just before the call. With
    // 12 events already there, OpenTMC's two are read from index 12 on.
    const std::size_t before = m_modules->Events().size();
    c.call(*m_engine);
    EXPECT_EQ(EventsSince(before), c.events) << c.what;
    // A null log means that the row checks no log line; it does not assert that none was written.
    if (c.log != nullptr) {
      const std::string log = c.log;
      // The kind ends at the first colon, and later colons stay in the text: "tmc:RAZ::OpenTMC"
      // splits at 3 into "tmc" and "RAZ::OpenTMC".
      const std::string kind = log.substr(0, log.find(':'));
      EXPECT_EQ(LogTexts(m_work, kind).back(), log.substr(kind.size() + 1)) << c.what;
    }
  }
  EXPECT_EQ(Status().GetPlayTrafficRadio(), 1);
  EXPECT_EQ(Status().GetEleyePrompt(), 1);
  // Still 200: the row with -1 sent nothing to guidance and left the stored speed alone.
  EXPECT_EQ(Status().GetSimNaviSpeed(), 200u);
  EXPECT_EQ(Status().GetPlayOneWordUseTime(), 250u);
}

TEST_F(NaviSettings, StatusRecordSettingsAndTheNetworkType) {
  m_engine->SetTMCRerouteStrategy(2);
  m_engine->SetCrossDisplayMode(1);
  EXPECT_EQ(Status().GetTMCRerouteStrategy(), 2);
  EXPECT_EQ(Status().GetCrossDisplayMode(), 1);
  m_engine->SetClientNetType(4);
  EXPECT_EQ(Tbt()->ClientNetType(), 4);
  // The network type is kept in every state.
  m_engine->Destroy();
  m_engine->SetClientNetType(5);
  EXPECT_EQ(Tbt()->ClientNetType(), 5);
  m_engine->OpenTMC();
  // EventsOf covers the whole test, so this also relies on OpenTMC not having been called before
  // Destroy.
  EXPECT_TRUE(m_modules->EventsOf("tmc", "Resume").empty());
  EXPECT_EQ(LogTexts(m_work, "tmc").back(), "RAZ::OpenTMC") << "logged also when closed";
}

TEST_F(NaviSettings, CarLocationFromTheHostIsTheStatusPosition) {
  m_engine->SetCarLocation(0, 116.3, 39.9);
  // The status position is in units of 1/3600000 degree, so 116.3 degrees is about 418680000. The
  // expected value uses the same multiplication and cast, so both sides truncate alike.
  EXPECT_EQ(Status().GetGPSGeoX(), static_cast<uint32_t>(116.3 * 3600000.0));
  EXPECT_EQ(Status().GetGPSGeoY(), static_cast<uint32_t>(39.9 * 3600000.0));
  // WGS-84: shifted by vehicle position (the recording one adds 1000, 2000).
  m_engine->SetCarLocation(1, 116.3, 39.9);
  EXPECT_EQ(Status().GetGPSGeoX(), static_cast<uint32_t>(116.3 * 3600000.0) + 1000);
  EXPECT_EQ(Status().GetGPSGeoY(), static_cast<uint32_t>(39.9 * 3600000.0) + 2000);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // One not-a-number, one latitude beyond 90 degrees, and one pair far too large for a uint32_t.
  // Each must be rejected before the conversion, because casting such a double to an unsigned
  // integer is undefined.
  for (const auto& [lon, lat] : {std::pair{nan, 39.9}, std::pair{116.3, 95.0}, std::pair{1e300, 1e300}}) {
    m_engine->SetCarLocation(0, lon, lat);
    // The last accepted position was the shifted one, hence the extra 1000.
    EXPECT_EQ(Status().GetGPSGeoX(), static_cast<uint32_t>(116.3 * 3600000.0) + 1000) << "kept";
  }
}

}  // namespace
