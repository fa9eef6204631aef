// The car engine's traffic radio through the bridge's networking against a
// real loopback traffic service: logon, a probe package from GPS fixes, the
// front-traffic query it causes and the spoken answer.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "navi/bridge/vexa_navi_car_bridge_base.hpp"
#include "tests/support/common/loopback_server.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/common/wait_until.hpp"
#include "tests/support/raz/traffic/radio_reply_builder.hpp"

namespace {

using namespace std::chrono_literals;

constexpr const char* kRadioPath = "/RouteStatusService/Handle.do";

struct SpeakingCarBridge final : VexaNaviCarBridgeBase {
  using VexaNaviCarBridgeBase::VexaNaviCarBridgeBase;
  std::mutex mutex;
  std::vector<std::pair<int, std::u16string>> sounds;
  void FrameForRAZ_PlayNaviSoundWithSoundType(int type, const char16_t* text, int length, int) override {
    std::lock_guard<std::mutex> lock(mutex);
    sounds.emplace_back(type, std::u16string(text, static_cast<size_t>(length)));
  }
  size_t spoken() {
    std::lock_guard<std::mutex> lock(mutex);
    return sounds.size();
  }
};

struct CarTrafficRadioThreads : ::testing::Test {
  std::mutex mutex;
  std::vector<std::string> queries;  // the query strings the service saw
  test_support::loopback_server server{[this](httplib::Server& s, test_support::loopback_server&) {
    s.Post(kRadioPath, [this](const httplib::Request& req, httplib::Response& res) {
      std::string query;
      for (const auto& [key, value] : req.params) query += "&" + key + "=" + value;
      {
        std::lock_guard<std::mutex> lock(mutex);
        queries.push_back(query);
      }
      const std::string command = req.get_param_value("cmdtype");
      if (command == "logon") {
        res.set_content(raz_test::LogonReply(0, "PIN9", "72623859790382856"), "text/xml");
      } else if (command == "trafficinfo") {
        raz_test::FrontReply reply;
        reply.encoding = "gbk";
        reply.description = "前方500米拥堵";
        res.set_content(reply.Build(), "text/xml");
      } else {
        res.set_content(raz_test::LogoutReply(0), "text/xml");
      }
    });
  }};
  test_support::temp_dir work;
  SpeakingCarBridge bridge;
  ITBT* engine = nullptr;

  void SetUp() override {
    engine = CTBTFactory::GetInstance();
    bridge.attachEngine(engine);
    ASSERT_EQ(engine->Init(bridge.frame(), work.str().c_str(), "test&user", "0", "test-device"), 1);
    ASSERT_EQ(engine->SetParam("trafficRadarAddress", server.url("/RouteStatusService/Handle.do?").c_str()), 1);
  }
  void TearDown() override {
    bridge.teardown();
    engine->Destroy();
    CTBTFactory::Release();
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return queries;
  }
  bool saw(const std::string& command) {
    for (const std::string& q : seen()) {
      if (q.find("&cmdtype=" + command) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(CarTrafficRadioThreads, FixesBecomeAFrontQueryWhoseAnswerIsSpoken) {
  // The radio's thread logs on once its address is set (its retries come
  // every 20 s of engine time, so the first one may still go to the default).
  ASSERT_TRUE(test_support::wait_until([&] { return saw("logon"); }, 30s));
  for (int i = 0; i < 150 && bridge.spoken() == 0; ++i) {
    const int t = 10 * 3600 + i;
    engine->SetGPSInfo(0, 116.3, 39.9 + i * 0.0001, 40, 0, 2026, 12, 17, t / 3600, t / 60 % 60, t % 60, 0, 5, 1);
    test_support::wait_until([&] { return bridge.spoken() > 0; }, 20ms);
  }
  ASSERT_TRUE(test_support::wait_until([&] { return bridge.spoken() > 0; }, 5s));
  {
    std::lock_guard<std::mutex> lock(bridge.mutex);
    EXPECT_NE(bridge.sounds[0].first, 1);  // a traffic sound type, not guidance's
    EXPECT_EQ(bridge.sounds[0].second, raz_test::Utf16("前方500米拥堵"));
  }
  std::string logon, front;
  for (const std::string& q : seen()) {
    if (q.find("&cmdtype=logon") != std::string::npos) logon = q;
    if (q.find("&cmdtype=trafficinfo") != std::string::npos && front.empty()) front = q;
  }
  // The user code arrives whole: its "&" was encoded, not taken as a separator.
  EXPECT_NE(logon.find("&usercode=test&user"), std::string::npos) << logon;
  EXPECT_NE(front.find("&pincode=PIN9"), std::string::npos) << front;
  const std::string gpsdata = raz_test::QueryValue(front.substr(1), "gpsdata");
  const std::vector<unsigned char> pkg = raz_test::Base64Decode(gpsdata);
  ASSERT_GE(pkg.size(), 23u);
  EXPECT_EQ(pkg[0], pkg.size());
  EXPECT_EQ(pkg[3], 8);  // the logon's pid, little-endian from byte 3
  EXPECT_EQ(pkg[10], 1);
}

}  // namespace
