#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/raz/core/facade/facade_fixture.hpp"
#include "tests/support/common/wait_until.hpp"

namespace facade_test {
namespace {

using test_support::Reply;

class FacadeThreads : public FacadeTest {
 protected:
  void SetUp() override {
    FacadeTest::SetUp();
    MakeEngine();
    ASSERT_EQ(InitEngine(), 1);
  }
};

// Modules send from their own threads while the host answers from its
// delivery thread; every reply and state comes back to its sender.
TEST_F(FacadeThreads, ConcurrentRequestsAreRoutedBackByConnection) {
  constexpr int kPerThread = 60;
  m_host.SetDefaultReply(Reply{Reply::When::Later, std::string("data"), 1});
  std::vector<std::thread> senders;
  senders.emplace_back([&] {
    for (int i = 0; i < kPerThread; ++i) m_modules->TMCFrame()->NetRequestHTTP(i, "http://tmc", "", "b", 1, 0);
  });
  senders.emplace_back([&] {
    for (int i = 0; i < kPerThread; ++i) {
      m_modules->RadarFrame()->NetRequestHTTP(0x1000003, 1000 + i, 1, "http://tr", "", "", 0);
    }
  });
  senders.emplace_back([&] {
    for (int i = 0; i < kPerThread; ++i) m_modules->VectorCrossFrame()->NetRequestHTTP(2000 + i, "http://v", "", "", 0, 0);
  });
  senders.emplace_back([&] {
    for (int i = 0; i < kPerThread; ++i) m_modules->RPFrame()->NetRequestHTTP(3000 + i, "http://rp", "", "", 0, 0);
  });
  for (auto& t : senders) t.join();
  ASSERT_TRUE(test_support::wait_until([&] { return m_host.Delivered() == 4 * kPerThread; }));
  for (const char* module : {"tmc", "radar", "vcross", "rp"}) {
    EXPECT_EQ(m_modules->EventsOf(module, "ReceiveNetData").size(), static_cast<std::size_t>(kPerThread)) << module;
    // The planner takes its outcome from the reply; the final state after a
    // reply stays with the facade.
    const std::size_t states = std::string(module) == "rp" ? 0 : kPerThread;
    EXPECT_EQ(m_modules->EventsOf(module, "SetNetRequestState").size(), states) << module;
  }
  EXPECT_EQ(Tbt()->ConnectionCount(), 0);
  EXPECT_TRUE(m_host.Violations().empty());
  // Host models as handed over: vector junctions as 6.
  for (const auto& call : m_host.CallsOf("RequestHTTP")) EXPECT_NE(call.ints[0], 7);
}

TEST_F(FacadeThreads, DestroyWaitsForAReplyStillInsideTheEngine) {
  m_host.SetDefaultReply(Reply{Reply::When::Later, std::string("late"), 1});
  m_modules->HoldNextReply();
  ASSERT_EQ(m_modules->CrossFrame()->NetRequestHTTP(1, "http://x", "", "", 0, 1), 1);
  ASSERT_TRUE(m_modules->WaitHeld()) << "the host thread is inside ReceiveNetData";

  std::atomic<bool> destroyed{false};
  std::thread teardown([&] {
    m_engine->Destroy();
    destroyed = true;
  });
  // Teardown must wait for the host thread before it releases anything.
  const bool waits = test_support::wait_until([&] { return Tbt()->TeardownWaitsForHostCalls(); });
  EXPECT_TRUE(waits);
  EXPECT_TRUE(m_modules->Releases().empty());
  m_modules->ReleaseHeldReply();
  teardown.join();
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(m_modules->ReleasedWhileInside()) << "a module was released under a running reply";
  // The reply's state came after teardown started and was refused.
  ASSERT_TRUE(test_support::wait_until([&] { return m_host.Delivered() == 1; }));
  EXPECT_TRUE(m_modules->EventsOf("cross", "SetNetRequestState").empty());
  EXPECT_EQ(m_modules->Releases().size(), 9u);
}

TEST_F(FacadeThreads, RelaysFromEngineThreadsWhileTheHostSetsParameters) {
  std::atomic<bool> stop{false};
  std::thread guidance([&] {
    while (!stop) {
      tag_DGNaviInfo info;
      info.naviMode = 1;
      m_modules->DGFrame()->UpdateNaviInfor(info);
    }
  });
  std::thread position([&] {
    VPLocation vp;
    vp.onRoute = 1;
    while (!stop) {
      m_modules->VPFrame()->VehiclePositionChange(vp);
      m_modules->VPFrame()->Reroute();
    }
  });
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(m_engine->SetParam("vehicleid", "car"), 1);
    EXPECT_EQ(m_modules->DGFrame()->IsSpareTime(), 1);
  }
  // Both engine threads must have reached the host before they stop; on a busy
  // machine either may be scheduled late.
  EXPECT_TRUE(test_support::wait_until(
      [&] { return m_host.Count("UpdateNaviInfo") > 10 && m_host.Count("CarLocationChange") > 0; }));
  stop = true;
  guidance.join();
  position.join();
  EXPECT_GT(m_host.Count("UpdateNaviInfo"), 10u);
  EXPECT_GT(m_host.Count("CarLocationChange"), 0u);
}

// The engine as a host uses it, end to end: made through its factory,
// initialised with a work folder and the test host, given its credentials,
// then modules send requests that the host answers from its own thread, and
// the engine is torn down while a reply is in flight.
TEST(EngineEndToEndThreads, RequestsRepliesCallbacksAndTeardownWithAReplyInFlight) {
  test_support::temp_dir work;
  std::filesystem::create_directory(work / "kvtbtlog");
  test_support::RecordingModules modules;
  test_support::TestHost host;
  ITBT* engine = CTBTFactory::GetInstance();
  host.SetEngine(engine);
  ASSERT_EQ(engine->Init(&host, work.str().c_str(), "user-code", "0", "device-1"), 1);
  ASSERT_EQ(engine->SetParam("userid", "user-code"), 1);
  ASSERT_EQ(engine->SetParam("userpwd", "service-password"), 1);

  host.Script({Reply{Reply::When::Later, std::string("route"), 1}, Reply{Reply::When::Later, std::nullopt, 3},
               Reply{Reply::When::Inline, std::string("picture"), 1}});
  std::thread planner([&] { modules.RPFrame()->NetRequestHTTP(1, "http://rp/route", "h", "<r/>", 4, 0); });
  planner.join();
  std::thread traffic([&] { modules.TMCFrame()->NetRequestHTTP(40, "http://tmc", "", "gz", 2, 0); });
  traffic.join();
  modules.VectorCrossFrame()->NetRequestHTTP(7, "http://vec", "", "x", 1, 0);
  ASSERT_TRUE(test_support::wait_until([&] { return host.Delivered() == 3; }));

  ASSERT_EQ(modules.EventsOf("rp", "ReceiveNetData").size(), 1u);
  EXPECT_EQ(modules.EventsOf("rp", "ReceiveNetData")[0].data, "route");
  // The planner has its outcome from the reply: the final state stays with
  // the facade.
  EXPECT_TRUE(modules.EventsOf("rp", "SetNetRequestState").empty());
  EXPECT_TRUE(modules.EventsOf("tmc", "ReceiveNetData").empty());
  EXPECT_EQ(modules.EventsOf("tmc", "SetNetRequestState")[0].a, 40);
  EXPECT_EQ(modules.EventsOf("tmc", "SetNetRequestState")[0].b, 3);
  EXPECT_EQ(modules.EventsOf("vcross", "ReceiveNetData")[0].data, "picture");
  const auto requests = host.CallsOf("RequestHTTP");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].ints, (std::vector<int>{1, 1, 0, 4}));
  EXPECT_EQ(requests[1].ints, (std::vector<int>{2, 2, 0, 2}));
  EXPECT_EQ(requests[2].ints, (std::vector<int>{6, 3, 0, 1}));

  // The route outcome reaches the host as a route request state.
  modules.RPFrame()->SetRouteRequestState(1, 1);
  EXPECT_EQ(host.Ops().back(), "SetRouteRequestState");
  const auto notify = LogTexts(work, "notify");
  EXPECT_EQ(std::vector<std::string>(notify.end() - 2, notify.end()),
            (std::vector<std::string>{"I SetRouteRequestState 1", "O SetRouteRequestState"}));

  // Teardown while a reply is inside the engine on the host's thread.
  host.Script({Reply{Reply::When::Later, std::string("slow"), 1}});
  modules.HoldNextReply();
  modules.CrossFrame()->NetRequestHTTP(9, "http://x", "", "", 0, 1);
  ASSERT_TRUE(modules.WaitHeld());
  std::thread teardown([&] { engine->Destroy(); });
  EXPECT_TRUE(test_support::wait_until([&] { return static_cast<CTBT*>(engine)->TeardownWaitsForHostCalls(); }));
  modules.ReleaseHeldReply();
  teardown.join();
  host.StopDeliveries();
  EXPECT_FALSE(modules.ReleasedWhileInside());
  EXPECT_TRUE(host.Violations().empty());
  CTBTFactory::Release();
}

}  // namespace
}  // namespace facade_test
