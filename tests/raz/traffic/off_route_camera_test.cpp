/*
 * Moves a simulated car north past a list of roadside facilities and checks what the off-route
 * camera logic says and shows. List hands over the facilities, and each Drive passes in one fix
 * and then asks for one decision, whose sounds and displayed facilities are kept by a recording
 * frame. What has been said or passed carries over from one Drive to the next, so the order of the
 * steps in a test matters. The last test checks the wording alone, through a static function that
 * needs no car.
 */
#include "raz/traffic/off_route_camera.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/raz/traffic/radio_reply_builder.hpp"

namespace {

using raz_test::RecordingRadioFrame;
using raz_test::Utf16;

// 30.818 m to a second of arc, times 3600 seconds, is about 110,945 m to a degree.
constexpr double kMetresPerDegreeLat = 30.818 * 3600;

// A facility `north` metres north of the car's start, facing north.
TrafficFacility Facility(double north, int type, int pfid = 1, int info = 0) {
  TrafficFacility f;
  f.longitude = 116.3;
  f.latitude = 39.9 + north / kMetresPerDegreeLat;
  f.type = type;
  f.pfid = pfid;
  f.angle = 0;
  f.info = info;
  return f;
}

// Despite its name this builds the car's fix, not a camera: `north` is how far the car has driven
// from its start.
tag_ProbeInformation CameraAt(double north, double speed = 40, double course = 0) {
  tag_ProbeInformation p;
  p.longitude = 116.3;
  p.latitude = 39.9 + north / kMetresPerDegreeLat;
  p.speed = speed;
  p.course = course;
  return p;
}

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    camera.Init(&frame, 1, false);
    camera.SetDetectedMode(2);
  }
  // The items are moved into the fixture before their addresses are taken, so the pointers handed
  // over stay valid after this call returns. They point into the vector, which must not be resized
  // while the camera may use them.
  void List(std::vector<TrafficFacility> items) {
    facilities = std::move(items);
    std::vector<TrafficFacility*> list;
    for (TrafficFacility& f : facilities) list.push_back(&f);
    camera.Clear();
    camera.SetVectorTrafficFacility(list);
  }
  void Drive(double north, double speed = 40, double course = 0) {
    camera.SetGpsInfor(CameraAt(north, speed, course));
    camera.MakePlayProc();
  }
  std::vector<std::u16string> Texts() {
    std::vector<std::u16string> out;
    for (const auto& s : frame.Sounds()) out.push_back(s.text);
    return out;
  }

  // Declared before the camera, which gets its address in SetUp, so it is destroyed after it.
  RecordingRadioFrame frame;
  COffRouteEECamera camera;
  std::vector<TrafficFacility> facilities;
};

TEST_F(CameraTest, SpeedCameraAheadIsAnnouncedRoundedAndPassedWithAChime) {
  List({Facility(270, 4)});
  Drive(0);
  ASSERT_EQ(frame.Sounds().size(), 1u);
  // The spoken distance is rounded, here from 270 to 300, whereas the displayed one below is the
  // exact 120.
  EXPECT_EQ(frame.Sounds()[0].text, Utf16("前方300米有测速摄像。"));
  EXPECT_EQ(frame.Sounds()[0].type, 1);
  Drive(150);
  const auto shown = frame.Facilities();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().type, 4);
  EXPECT_EQ(shown.back().distance, 120);
  // 20 m before the camera is close enough to count as passed, which gives the chime.
  Drive(250);
  ASSERT_EQ(frame.Sounds().size(), 2u);
  EXPECT_EQ(frame.Sounds()[1].text, Utf16("咚咚"));
  EXPECT_EQ(frame.Sounds()[1].type, 8);
}

TEST_F(CameraTest, CameraBesideTheRoadLeftBehindCountsAsPassedAndTheNextIsStillSaid) {
  // The first camera stands 40 m east of the road: the car never comes within 30 m of it.
  TrafficFacility beside = Facility(270, 4, 1);
  // A degree of longitude shrinks with the cosine of the latitude, to about 85,100 m here, so 40 m
  // is roughly 0.00047 degrees.
  beside.longitude += 40 / (kMetresPerDegreeLat * std::cos(39.9 * M_PI / 180));
  // The cameras are over 500 m apart, too far to be joined into one announcement as the close pair
  // in a later test is.
  List({beside, Facility(800, 28, 2), Facility(1400, 92, 3)});
  for (double north = 0; north <= 1500; north += 10) Drive(north);
  const std::vector<std::u16string> said = Texts();
  const std::vector<std::u16string> expected = {
      Utf16("前方300米有测速摄像。"), Utf16("咚咚"), Utf16("前方300米有监控摄像。"),
      Utf16("咚咚"),                   Utf16("前方300米有闯红灯拍照。"), Utf16("咚咚")};
  EXPECT_EQ(said, expected);
}

TEST_F(CameraTest, FixWithoutACourseDecidesNothing) {
  List({Facility(200, 4)});
  Drive(0, 40, std::nan(""));
  EXPECT_TRUE(frame.Sounds().empty());
  EXPECT_TRUE(frame.Facilities().empty());
  // The fix without a course must not use up the camera: the next good one, 190 m before it, still
  // announces it.
  Drive(10);
  EXPECT_EQ(frame.Sounds().size(), 1u);
}

TEST_F(CameraTest, AnnounceDistanceAndCourseRules) {
  struct Case {
    const char* what;
    double cameraAt;
    double course;
    size_t sounds;
  };
  const Case cases[] = {
      {"80 m ahead: too near, skipped", 80, 0, 0},
      {"350 m ahead: not yet", 350, 0, 0},
      {"course 20 degrees off", 200, 20, 0},
      {"course 10 degrees off", 200, 10, 1},
      {"behind the car", -200, 0, 0},
  };
  for (const Case& c : cases) {
    // Each case gets its own camera and frame, so nothing said or passed in one row affects the
    // next.
    RecordingRadioFrame f;
    COffRouteEECamera cam;
    cam.Init(&f, 1, false);
    cam.SetDetectedMode(2);
    TrafficFacility item = Facility(c.cameraAt, 4);
    cam.SetVectorTrafficFacility({&item});
    cam.SetGpsInfor(CameraAt(0, 40, c.course));
    cam.MakePlayProc();
    EXPECT_EQ(f.Sounds().size(), c.sounds) << c.what;
  }
  // The camera 350 m ahead is said once the car is within 300 m.
  List({Facility(350, 4)});
  Drive(0);
  EXPECT_TRUE(frame.Sounds().empty());
  // 350 - 60 leaves 290 m, just inside the announcing distance.
  Drive(60);
  EXPECT_EQ(frame.Sounds().size(), 1u);
}

TEST_F(CameraTest, CloseCamerasAreSaidTogetherAndChimeOnlyPastTheSecond) {
  List({Facility(200, 4, 1), Facility(350, 4, 2)});
  Drive(0);
  ASSERT_EQ(frame.Sounds().size(), 1u);
  EXPECT_EQ(frame.Sounds()[0].text, Utf16("前方200米有连续摄像。"));
  // The car is 20 m from the first camera here, where a single camera would already have chimed.
  Drive(180);  // past the first: the second is followed, no chime yet
  EXPECT_EQ(frame.Sounds().size(), 1u);
  // Both items were listed as type 4; the pair is shown as type 11.
  EXPECT_EQ(frame.Facilities().back().type, 11);
  Drive(340);
  ASSERT_EQ(frame.Sounds().size(), 2u);
  EXPECT_EQ(frame.Sounds()[1].text, Utf16("咚咚"));
}

TEST_F(CameraTest, DetectedModeOneSpeaksOnlyCameras) {
  camera.SetDetectedMode(1);
  List({Facility(200, 12)});
  Drive(0);
  EXPECT_TRUE(frame.Sounds().empty());
  Drive(10);
  // Mode 1 silences the type 12 facility but does not hide it: it is still shown.
  ASSERT_FALSE(frame.Facilities().empty());
  EXPECT_EQ(frame.Facilities().back().type, 12);
}

TEST_F(CameraTest, StandingCarMakesNoDecision) {
  List({Facility(200, 4)});
  Drive(0, 0);
  EXPECT_TRUE(frame.Facilities().empty());
  EXPECT_TRUE(frame.Sounds().empty());
}

TEST_F(CameraTest, SectionEnteredFromInsideCountsItsEndOnly) {
  // The shared pfid of 5 ties the two ends together, and the car starts between them, 100 m past
  // the first.
  TrafficFacility start = Facility(-100, 4, 5);
  TrafficFacility end = Facility(150, 4, 5);
  start.distance = 2000;
  List({start, end});
  Drive(0);
  EXPECT_TRUE(frame.Sounds().empty());
  Drive(10);  // now a single camera 140 m ahead
  ASSERT_EQ(frame.Sounds().size(), 1u);
  EXPECT_EQ(frame.Sounds()[0].text, Utf16("前方150米有测速摄像。"));
}

TEST_F(CameraTest, IsRequestTrafficFacilityAsksAgainAfterTwoKilometres) {
  // Before a list is given the camera asks for one. With a list it stays quiet until the car has
  // moved far enough, here 2500 m.
  camera.SetGpsInfor(CameraAt(0));
  EXPECT_EQ(camera.IsRequestTrafficFacility(1), 1);
  List({Facility(200, 4)});
  Drive(0);
  EXPECT_EQ(camera.IsRequestTrafficFacility(1), 0);
  camera.SetGpsInfor(CameraAt(2500));
  EXPECT_EQ(camera.IsRequestTrafficFacility(1), 1);
  EXPECT_EQ(camera.IsRequestTrafficFacility(3), 1);
}

TEST(CameraText, PhrasesByRule) {
  struct Case {
    int distance, type, limit, speed, illegal;
    const char* text;
  };
  // A limit of 0 leaves the limit out. At 55 with a limit of 60 both numbers are said, and at 61
  // the speeding warning replaces the speed. A distance of 0 drops the number of metres.
  const Case cases[] = {
      {300, 4, 0, 40, 0, "前方300米有测速摄像。"},
      {300, 4, 60, 55, 0, "前方300米有测速摄像，限速60公里，当前车速 55公里。"},
      {300, 4, 60, 61, 0, "前方300米有测速摄像，限速60公里，您已超速。"},
      {0, 12, 0, 40, 0, "前方有铁路道口。"},
      {0, 100, 0, 40, 2, "您已进入车道违章高发区域。"},
      {200, 92, 0, 40, 1, "前方200米有闯红灯拍照，您已进入违章高发区域。"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(COffRouteEECamera::MakeTextByRule(c.distance, c.type, c.limit, c.speed, c.illegal, false, 0), c.text);
  }
  // The main road's limit is said although the facility's own limit is 0.
  EXPECT_EQ(COffRouteEECamera::MakeTextByRule(300, 4, 0, 40, 0, true, 80), "前方300米有测速摄像，主路限速80公里。");
}

}  // namespace
