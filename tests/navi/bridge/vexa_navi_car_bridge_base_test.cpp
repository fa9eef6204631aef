/*
 * Runs a real engine against a loopback server, with the bridge in between carrying the engine's
 * route request out and the reply back. The fixture encodes one short route as the canned reply,
 * attaches the engine to the bridge, and points the engine's rpAddress at the server. The tests
 * then watch the route request states the engine sends to the bridge. One covers a completed
 * request, the other a teardown while the reply is still held back.
 */
#include "navi/bridge/vexa_navi_car_bridge_base.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "raz/core/route/geo_types.hpp"
#include "tests/support/common/loopback_server.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/common/wait_until.hpp"
#include "tests/support/raz/planning/route_reply_encoder.hpp"
#include "tests/support/raz/route/route_builder.hpp"

namespace {

using namespace std::chrono_literals;

constexpr const char* kPlanningPath = "/route";

// One segment with one link is enough. The same declaration serves as the server's reply and as
// the source of the requested start and end.
raz_test::RouteDecl ShortRoute() {
  return raz_test::RouteDecl{}.from(116.3, 39.9).segment(
      raz_test::SegmentDecl{}.link(raz_test::LinkDecl{}.east(1200).name(u"长安街").road_class(2).city(110100)));
}

// The part of the car bridge under test, with the route request states it hears.
struct RecordingCarBridge final : VexaNaviCarBridgeBase {
  using VexaNaviCarBridgeBase::VexaNaviCarBridgeBase;
  std::mutex mutex;
  std::vector<int> states;
  // Counts states that arrive once tornDown is set; the test sets that flag after teardown() has
  // returned, so calls made during teardown are not counted.
  std::atomic<int> afterTeardown{0};
  std::atomic<bool> tornDown{false};
  void FrameForRAZ_SetRouteRequestState(int state) override {
    if (tornDown) ++afterTeardown;
    std::lock_guard<std::mutex> lock(mutex);
    states.push_back(state);
  }
  std::vector<int> seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return states;
  }
};

struct CarBridgeThreads : ::testing::Test {
  // Declared before the server, as is holdReplies, because the request handler reads both. Members
  // are destroyed in reverse order, so the server goes first.
  std::string reply;
  std::atomic<bool> holdReplies{false};
  test_support::loopback_server server{[this](httplib::Server& s, test_support::loopback_server& self) {
    s.Post(kPlanningPath, [this, &self](const httplib::Request&, httplib::Response& res) {
      if (holdReplies) self.hold(20s);
      res.set_content(reply, "application/octet-stream");
    });
  }};
  test_support::temp_dir work;
  RecordingCarBridge bridge;
  ITBT* engine = nullptr;

  void SetUp() override {
    raz_test::ReplyDecl decl;
    decl.route(ShortRoute());
    decl.compressed = true;
    const std::vector<uint8_t> bytes = raz_test::encode_reply(decl);
    reply.assign(bytes.begin(), bytes.end());
    engine = CTBTFactory::GetInstance();
    bridge.attachEngine(engine);
    ASSERT_EQ(engine->Init(bridge.frame(), work.str().c_str(), "test-user", "0", "test-device"), 1);
    ASSERT_EQ(engine->SetParam("rpAddress", server.url(kPlanningPath).c_str()), 1);
  }
  void TearDown() override {
    // Held replies are let go first, so no handler stays blocked. The bridge is then torn down
    // while the engine still exists, and the engine is destroyed last.
    server.release();
    bridge.teardown();
    bridge.tornDown = true;
    engine->Destroy();
    CTBTFactory::Release();
  }
  int RequestRoute() {
    const auto route = raz_test::build_route(ShortRoute());
    const raz::CRouteSegment* seg = route->GetSegment(0);
    const tag_GeoPoint a = seg->shapePoints[0], b = seg->shapePoints[seg->pointCount - 1];
    // Shape points are converted to degrees, x before y, which is longitude before latitude as in
    // ShortRoute.
    double start[2] = {raz::ToDegrees(a.x), raz::ToDegrees(a.y)};
    double end[2] = {raz::ToDegrees(b.x), raz::ToDegrees(b.y)};
    return engine->RequestRouteWithStart(0, 0, 1, start, 1, end, 0, nullptr);
  }
};

TEST_F(CarBridgeThreads, EngineRouteRequestRunsThroughTheBridgeNetworking) {
  ASSERT_EQ(RequestRoute(), 1);
  ASSERT_TRUE(test_support::wait_until([&] { return !bridge.seen().empty(); }, 20s));
  EXPECT_EQ(bridge.seen(), std::vector<int>{1});
  EXPECT_EQ(server.hits(), 1);
  int count = 0;
  EXPECT_NE(engine->GetAllRouteID(count), nullptr);
  EXPECT_EQ(count, 1);
}

TEST_F(CarBridgeThreads, TeardownWithARequestInFlightLeavesNoCallbackBehind) {
  holdReplies = true;
  ASSERT_EQ(RequestRoute(), 1);
  // Waiting until the server holds the request makes sure it is really in flight when teardown
  // begins.
  ASSERT_TRUE(test_support::wait_until([&] { return server.holding() == 1; }));
  // TearDown of the fixture calls this again, so a second teardown has to be harmless.
  bridge.teardown();
  bridge.tornDown = true;
  server.release();
  // The cancelled request's state went nowhere: the callback object is empty.
  EXPECT_EQ(bridge.afterTeardown, 0);
}

}  // namespace
