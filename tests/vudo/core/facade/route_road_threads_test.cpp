// Replies and final states arrive on host worker threads while the caller's
// thread requests routes and reads the selected route.

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/common/wait_until.hpp"
#include "tests/support/vudo/test_host.hpp"
#include "tests/support/vudo/walk_reply_encoder.hpp"
#include "vudo/core/facade/wtbt.hpp"

namespace {

TEST(WalkingRouteRoadThreads, WorkerRepliesAgainstReadersOfTheSelectedRoute) {
  vudo_test::VudoTestHost host;
  vudo::CWTBT engine;
  ASSERT_EQ(engine.Init(&host, "/tmp", "code", nullptr, "device"), 1);
  const auto reply = vudo_test::encode_walk_reply(vudo_test::make_walk_reply(6, 4, 2, 1));
  std::vector<std::thread> workers;
  // The request is copied into the worker, since the reference ends with this callback. The engine
  // and the reply are shared and outlive the workers, which are joined below.
  host.onRequest = [&](const vudo_test::HostRequest& r) {
    workers.emplace_back([&engine, &reply, r] {
      engine.ReceiveNetData(r.module, r.connectionId, reply.data(), int(reply.size()));
      engine.SetNetRequestState(r.module, r.connectionId, 1);
    });
  };
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      // Null until the first reply has selected a route. After that, the reference keeps the route
      // alive while a worker's reply replaces its team.
      vudo::IRoute* route = engine.RouteManager()->GetSelectedRoute();
      if (route == nullptr) continue;
      int total = 0, rest = 0;
      route->GetRemainLength(0, 0, route->GetSegment(0)->shapePoints[0], total, rest);
      EXPECT_GT(route->GetWholeRouteDistance(), 0);
      route->DecreaseRefNum();
    }
  });
  const double start[2] = {116.3, 39.9}, end[2] = {116.4, 39.95};
  constexpr int kRounds = 20;
  for (int i = 0; i < kRounds; ++i) {
    // The host may hear of success before the engine has left state 2, and a request made in that
    // gap would be refused.
    ASSERT_TRUE(test_support::wait_until([&] { return engine.GetRouteRequestState() != 2; }));
    ASSERT_EQ(engine.RequestRouteWithStart(0, 0, 1, start, 1, end, 0, nullptr), 1);
    ASSERT_TRUE(host.wait_for_states(size_t(i + 1)));
  }
  // The reader loops until told to stop, and both it and the workers use the engine, so all are
  // joined before Destroy.
  stop = true;
  reader.join();
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(host.states(), std::vector<int>(kRounds, 1));
  EXPECT_EQ(engine.RouteManager()->GetRouteNum(), 2);
  engine.Destroy();
}

}  // namespace
