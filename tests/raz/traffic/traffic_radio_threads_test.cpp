#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "raz/baselib/clock.hpp"
#include "raz/position/probe_information.hpp"
#include "raz/traffic/traffic_radio.hpp"
#include "tests/support/common/wait_until.hpp"
#include "tests/support/raz/traffic/radio_reply_builder.hpp"

namespace {

using namespace std::chrono_literals;
using raz_test::RecordingRadioFrame;

int Logons(RecordingRadioFrame& frame) {
  int n = 0;
  for (const auto& r : frame.Requests()) n += r.code == CTrafficRadio::kLogon ? 1 : 0;
  return n;
}

void ReceiveReply(CTrafficRadio& radio, int code, int id, const std::string& text) {
  radio.ReceiveNetData(code, id, reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

class TrafficRadioThreads : public ::testing::Test {
 protected:
  void SetUp() override { RAZ_BaseLib::SetClock(&clock); }
  void TearDown() override { RAZ_BaseLib::SetClock(nullptr); }
  // Moves the engine clock on in small steps until `pred` holds.
  template <class Pred>
  bool AdvanceUntil(Pred pred) {
    return test_support::wait_until([&] {
      if (pred()) return true;
      clock.Advance(100ms);
      return pred();
    });
  }

  RAZ_BaseLib::ManualClock clock;
};

TEST_F(TrafficRadioThreads, LogsOnFromItsThreadAndAgainAfterAForcedLogout) {
  RecordingRadioFrame frame;
  auto radio = std::make_unique<CTrafficRadio>(true);
  radio->Initial(&frame, nullptr, "u", "b", "d");
  ASSERT_TRUE(AdvanceUntil([&] { return Logons(frame) >= 1; }));
  std::thread host([&] { ReceiveReply(*radio, CTrafficRadio::kLogon, 1, raz_test::LogonReply(0, "P", "5")); });
  host.join();
  ASSERT_TRUE(test_support::wait_until([&] { return radio->LoggedIn(); }));
  // Status 2 in a reply logs the radio out; its thread logs on again at once.
  {
    raz_test::FrontReply reply;
    reply.status = 2;
    std::thread t([&] { ReceiveReply(*radio, CTrafficRadio::kFront, 3, reply.Build()); });
    t.join();
  }
  EXPECT_FALSE(radio->LoggedIn());
  // The clock moves on as well, in case the wake-up came before the thread waited.
  EXPECT_TRUE(AdvanceUntil([&] { return Logons(frame) >= 2; }));
  // Destruction while the thread waits for the logon answer; the clock moves
  // on meanwhile, as the manual clock's timed wait can miss a wake-up.
  std::atomic<bool> gone{false};
  std::thread destroy([&] {
    radio.reset();
    gone = true;
  });
  EXPECT_TRUE(AdvanceUntil([&] { return gone.load(); }));
  destroy.join();
}

TEST_F(TrafficRadioThreads, QueriesAndFixesRaceReplies) {
  RecordingRadioFrame frame;
  CTrafficRadio radio(false);
  radio.Initial(&frame, nullptr, "u", "b", "d");
  radio.SetDetectedMode(2);
  ReceiveReply(radio, CTrafficRadio::kLogon, 1, raz_test::LogonReply(0, "P", "5"));
  ASSERT_TRUE(radio.LoggedIn());
  std::atomic<bool> done{false};
  // The replies start once a request is out, so that they race with the
  // requests even where the reply thread would otherwise run first.
  std::atomic<bool> asked{false};
  std::thread replies([&] {
    while (!asked) std::this_thread::yield();
    raz_test::FrontReply reply;
    reply.furniture = {{1, 4}, {2, 5}};
    for (int i = 0; i < 200; ++i) {
      reply.id = i;
      reply.cls = 5 + i % 2;
      ReceiveReply(radio, CTrafficRadio::kFront, 10 + i, reply.Build());
    }
    done = true;
  });
  // Fixes go on (a second apart) until the replies are all in and the
  // probe has had the fixes to send its first package, for at most an hour.
  int t = 36000;
  while (!done || (frame.TrafficInfoNotices() == 0 && t < 36000 + 3600)) {
    tag_ProbeInformation fix;
    fix.year = 2026;
    fix.month = 12;
    fix.day = 17;
    fix.hour = t / 3600;
    fix.minute = t / 60 % 60;
    fix.second = t % 60;
    fix.longitude = 116.3;
    fix.latitude = 39.9 + (t - 36000) * 0.0001;
    fix.speed = 40;
    radio.SetGPSInfor(fix);
    radio.RequestTraffic(0, nullptr, 1, 0);
    asked = true;
    radio.UpdateConnectInfo(CTrafficRadio::kFront, t);
    ++t;
  }
  replies.join();
  EXPECT_GT(frame.Sounds().size(), 0u);
  EXPECT_GT(frame.TrafficInfoNotices(), 0);
}

}  // namespace
