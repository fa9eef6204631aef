#pragma once
// Guidance test fixtures: a frame that records each call in order (with the
// numbers and texts that matter) and can check that the guidance mutex is
// free during the call, and small routes and positions.

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "raz/baselib/clock.hpp"
#include "raz/baselib/tool_kit.hpp"
#include "raz/guidance/dg.hpp"
#include "raz/guidance/frame_for_dg_idle.hpp"
#include "tests/support/raz/route/route_builder.hpp"

namespace dg_test {

struct FrameCall {
  std::string op;
  int a = 0, b = 0;
  std::u16string text;
  tag_DGNaviInfo info;  // UpdateNaviInfor, name pointers cleared
  std::u16string currentName, nextName;
};

class RecordingDGFrame : public CFrameForDGIdle {
 public:
  // With a guidance module set, every notification checks from another
  // thread that the guidance mutex can be taken while the call runs.
  void WatchMutexOf(CDG* dg) { m_watch = dg; }
  void SetCarSpeed(int kmh) { m_speed = kmh; }
  int CarSpeed() const { return m_speed; }
  void SetCalcType(int type) { m_calcType = type; }
  void SetSpare(int spare) { m_spare = spare; }

  std::vector<FrameCall> Calls();
  std::vector<std::string> Ops();
  int Count(const std::string& op);
  void Clear();
  // Notifications made while the guidance mutex was held (should stay 0).
  int HeldCalls() const { return m_held; }

  void UpdateNaviInfor(tag_DGNaviInfo& info) override;
  void UpdateViewCameraInfo(int count, const tag_RouteCameraInfo*) override { add("UpdateViewCameraInfo", count); }
  void ShowLaneInfo(const unsigned char*, const unsigned char*) override { add("ShowLaneInfo"); }
  void HideLaneInfo() override { add("HideLaneInfo"); }
  int PlayNaviSound(int scene, const char16_t* text, int length, int phrase) override;
  void EndEmulatorNavi() override { add("EndEmulatorNavi"); }
  void ArriveWay(int way) override { add("ArriveWay", way); }
  void SkipWay(int way) override { add("SkipWay", way); }
  int GetCarSpeed() override { return m_speed; }
  int GetRouteCalcType() override { return m_calcType; }
  int IsSpareTime() override { return m_spare; }
  int RequestFrontTraffic() override {
    add("RequestFrontTraffic");
    return 1;
  }
  void ChangeTollState(int state, int cost, const char16_t*) override { add("ChangeTollState", state, cost); }
  void CarStartMoving() override { add("CarStartMoving"); }
  void ReadyToShowEndInfo() override { add("ReadyToShowEndInfo"); }
  void PassTurningPoint() override { add("PassTurningPoint"); }
  void ChangeParalleRoadState(int state) override { add("ChangeParalleRoadState", state); }
  void OpenTrafficRequest() override { add("OpenTrafficRequest"); }
  void CloseTrafficRequest() override { add("CloseTrafficRequest"); }
  void LockScreenNaviTips(const char16_t* text, int length, int icon, int distance) override {
    add("LockScreenNaviTips", icon, distance, text != nullptr ? std::u16string(text, static_cast<size_t>(length)) : u"");
  }

 private:
  void add(const std::string& op, int a = 0, int b = 0, std::u16string text = {});
  void record(FrameCall call);
  void checkMutex();

  std::mutex m_mutex;
  std::vector<FrameCall> m_calls;
  CDG* m_watch = nullptr;
  int m_held = 0;
  int m_speed = 0, m_calcType = 2, m_spare = 1;
};

// A route of straight one-link segments going east, `lengths` in metres;
// `via` marks segments that end at a way point. Unique id 7.
raz_test::RouteDecl EastRoute(const std::vector<double>& lengths, const std::vector<int>& via = {},
                              int roadClass = 2);
std::unique_ptr<raz::CRoute> Build(const raz_test::RouteDecl& decl, int uid = 7);

// A position matched on the route at `metresIn` along segment `segment`
// (one-link segments: shape point 0), or anywhere with the point given.
VPLocation OnRoute(raz::IRoute& route, unsigned int segment, double metresIn, int uid = 7);

// UTF-8 of a spoken or shown text, for readable failure messages.
std::string Utf8(const std::u16string& text);

// A guidance module on a manual engine clock with a recording frame (the car
// at 60 km/h), guiding along one route at a time; the suites that drive a
// route position by position build on it.
class RouteDriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RAZ_BaseLib::SetClock(&m_clock);
    m_dg.SetFrame(&m_frame);
    m_frame.SetCarSpeed(60);
  }
  void TearDown() override {
    m_dg.StopGPSNavi(0);
    RAZ_BaseLib::SetClock(nullptr);
  }
  // With `extras`, the route also carries curve points and slopes.
  void Use(const raz_test::RouteDecl& decl, std::optional<raz::RouteGuidanceExtras> extras = std::nullopt) {
    m_dg.StopGPSNavi(0);
    // Routes outlive the module's view of them.
    if (m_route) m_oldRoutes.push_back(std::move(m_route));
    m_route = Build(decl);
    if (extras) m_route->SetGuidanceExtras(std::move(*extras));
    ASSERT_EQ(m_dg.SetNaviRoute(m_route.get(), 1, 0, 0, tag_GeoPoint{}), 1);
    ASSERT_EQ(m_dg.StartGPSNavi(), 1);
    m_frame.Clear();
  }
  // The shape point that starts the piece holding `metresIn` (straight
  // segments: the points lie on one line from the first).
  int pointAt(unsigned int segment, double metresIn) {
    const raz::CRouteSegment* seg = m_route->GetSegment(segment);
    int point = 0;
    for (unsigned int i = 1; i + 1 < seg->pointCount; ++i) {
      if (RAZ_BaseLib::ToolKit::GetMapDistance(seg->shapePoints[0], seg->shapePoints[i]) <= metresIn + 0.5) {
        point = static_cast<int>(i);
      }
    }
    return point;
  }

  RAZ_BaseLib::ManualClock m_clock;
  RecordingDGFrame m_frame;
  std::vector<std::unique_ptr<raz::CRoute>> m_oldRoutes;
  std::unique_ptr<raz::CRoute> m_route;
  CDG m_dg;
};

}  // namespace dg_test
