// The drawn panels and the small views on the map: the lane strip and the
// traffic bar (exactly, on a recording canvas, and against goldens), the
// speed and camera badges and the map buttons.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include "navi/ui/vexa_navi_lane_info_view.hpp"
#include "navi/ui/vexa_navi_map_controls.hpp"
#include "navi/ui/vexa_navi_speed_view.hpp"
#include "navi/ui/vexa_navi_traffic_bar_view.hpp"
#include "platform/ui/compositor.hpp"
#include "platform/ui/touch_script.hpp"
#include "tests/navi/ui/navi_ui_test_fixture.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace {

using navi::ui::VexaNaviRecordingCanvas;
using navi_ui_test::NaviUiTest;
using platform::ui::rect;
using Lines = std::vector<std::string>;

// Pads a lane list with "f" to eight entries, so {"1", "3"} becomes "1", "3" and six "f". An "f"
// in the first list ends the lanes; in the second it marks a lane as not recommended. A list
// longer than eight would be cut.
std::vector<std::string> Eight(std::vector<std::string> first) {
  first.resize(8, "f");
  return first;
}

class LaneStrip : public NaviUiTest {};

// Two lanes give a width of 2 * 23 + 4 = 50: a 2-point margin at both sides and 23 points a lane,
// so lane 0 starts at x 2 and lane 1 at 25. The separator stands on that shared edge.
TEST_F(LaneStrip, DrawsEachLanePlainOrRecommendedWithSeparators) {
  auto lanes = VexaNaviLaneInfoView::make();
  lanes->set_center({100, 50});
  // Lane 0 has "f" as its selection and gets the plain picture landback_1. Lane 1 has code "3" in
  // both lists, and its picture name joins the two: landfront_33.
  lanes->updateLaneInfoViewWithLaneBackInfo(Eight({"1", "3"}), Eight({"f", "3"}));
  EXPECT_EQ(lanes->count(), 2);
  EXPECT_EQ(lanes->bounds(), rect(0, 0, 50, 38));
  EXPECT_EQ(lanes->center(), (platform::ui::point{100, 50}));  // stays centred as it grows
  VexaNaviRecordingCanvas canvas;
  lanes->drawLanes(canvas, lanes->bounds());
  // The whole log is compared, so the order is fixed too: background, lanes from left to right,
  // then separators, which would be covered if they were drawn before the lanes.
  EXPECT_EQ(canvas.log(), (Lines{"picture laneInfo/default_navi_land_bg_normal 0 0 50 38",
                                 "picture laneInfo/default_navi_landback_1 2 0 23 38",
                                 "picture laneInfo/default_navi_landfront_33 25 0 23 38",
                                 "dash 25 6-25 32 rgb(255,255,255) w1 5/2"}));
}

// Lane codes become part of a picture name, so a code that is not plain must not reach it. In the
// first list such a code ends the lanes, as "f" does; in the second it only makes its lane plain.
TEST_F(LaneStrip, ReadsLaneCodesFromRouteDataSafely) {
  struct Row {
    std::vector<std::string> back, select;
    int count;
    const char* second;  // the picture of lane 1, when there is one
  } rows[] = {
      {{"1", "2", "4", "2", "2", "1", "4", "2"}, {}, 8, "laneInfo/default_navi_landback_2"},  // no "f": all 8; short selection
      {{"1", "A"}, {"f", "F"}, 2, "laneInfo/default_navi_landback_a"},  // upper case; "F" is not recommended
      {{"1", "../../x"}, Eight({"1", "1"}), 1, nullptr},               // a path ends the lanes
      {{"2", "2"}, {"2", "..", "1"}, 2, "laneInfo/default_navi_landback_2"},  // a bad selection is "f"
      {{}, {}, 0, nullptr},                                             // no lanes: a 4-point sliver
      {{"f", "1"}, Eight({}), 0, nullptr},
      {std::vector<std::string>(40, "1"), {}, VexaNaviLaneInfoView::kMaxLanes, "laneInfo/default_navi_landback_1"},
  };
  for (const Row& r : rows) {
    auto lanes = VexaNaviLaneInfoView::make();
    lanes->updateLaneInfoViewWithLaneBackInfo(r.back, r.select);
    EXPECT_EQ(lanes->count(), r.count);
    // The width follows the count of accepted lanes, not the length of the input: 8 lanes give 188
    // points, and none leaves just the two margins, 4 points.
    EXPECT_EQ(lanes->bounds().width(), r.count * 23 + 4);
    VexaNaviRecordingCanvas canvas;
    lanes->drawLanes(canvas, lanes->bounds());
    const Lines pictures = canvas.lines("picture");
    // The background is drawn even with no lanes, hence the extra picture. This must be an ASSERT,
    // as the index below relies on the size.
    ASSERT_EQ(pictures.size(), static_cast<std::size_t>(r.count + 1));
    if (r.second != nullptr) {
      // Entry 0 is the background and entry 1 is lane 0, so lane 1 is entry 2. Only the start of
      // the line is compared, which leaves the position out.
      EXPECT_EQ(pictures[2].rfind(std::string("picture ") + r.second, 0), 0u) << pictures[2];
    }
    // Separators stand only between lanes. The case of no lanes is split off because -1 cast to
    // size_t would be a huge number.
    EXPECT_EQ(canvas.lines("dash").size(), static_cast<std::size_t>(r.count > 0 ? r.count - 1 : 0));
  }
}

TEST_F(LaneStrip, MatchesItsGolden) {
  auto lanes = VexaNaviLaneInfoView::make();
  // Lanes 1 and 2 are recommended and lanes 0 and 3 are plain, so the golden holds both kinds of
  // picture and three separators.
  lanes->updateLaneInfoViewWithLaneBackInfo(Eight({"1", "2", "2", "4"}), Eight({"f", "2", "2", "f"}));
  EXPECT_EQ(matchesGolden(*lanes, "lane_info"), "");
}

// The length is in metres and the status picks the colour: in the tests below 1 draws green, 2
// yellow and 3 red, while values outside the known range draw in the blue for no data.
VexaNaviTrafficStatus Stretch(std::int64_t status, std::int64_t length) {
  VexaNaviTrafficStatus s;
  s.setStatus(status);
  s.setLength(length);
  return s;
}

class TrafficBar : public NaviUiTest {};

// The route runs from bottom to top inside a 4-point border, so 252 of the 260 points are usable.
// Red takes 3000 of 4000 m, 189 points from y 4 to 193. At 0.5 the boundary is 0.5 * 252 + 4 =
// 130, which leaves the green stretch wholly in the driven part, and it is not filled.
TEST_F(TrafficBar, DrawsWhatIsAheadInColourAndTheDrivenPartGrey) {
  auto bar = VexaNaviTrafficBarView::make({0, 0, 25, 260});
  ASSERT_TRUE(bar);
  bar->updateTrafficBarWithTrafficStatuses(std::vector{Stretch(1, 1000), Stretch(3, 3000)});
  bar->updateTrafficBarWithCarPositionPercent(0.5);
  // The cursor's middle is 10 points below the boundary line at 130.
  EXPECT_EQ(bar->carView()->center().y, 140);
  VexaNaviRecordingCanvas canvas;
  // The red fill runs on past the boundary, down to 193. The driven part is therefore cleared
  // before the grey goes on, because grey at 0.9 alpha would let the red show through. The frame
  // picture comes last and lies on top.
  bar->drawBar(canvas, bar->bounds());
  EXPECT_EQ(canvas.log(), (Lines{"fill 4 4 17 189 rgb(255,0,0) a0.9",  // the green stretch is driven
                                 "clear 4 130 17 126", "fill 4 130 17 126 rgb(154,154,154) a0.9",
                                 "picture default_navi_trafficbar_bg 0 0 25 260"}));
}

TEST_F(TrafficBar, KeepsEveryStretchAheadVisibleAndBadValuesInTheBar) {
  struct Row {
    std::vector<VexaNaviTrafficStatus> statuses;
    double percent;
    // In the first row 5 m of 10 000 m is 0.126 points. The top edge stays at its true place, 256
    // - 0.126 = 255.87, and only the height is raised to 1, so the neighbouring stretch keeps its
    // own 251.87 points.
    Lines fills;  // the fills drawn
    // The middle of the cursor, (1 - fraction) * 252 + 14, held to at most 247.5 so that its lower
    // half of 12.5 points stays in the bar. A fraction of 0.3 gives 190.4; a fraction of 0 would
    // give 266 and is held at 247.5.
    double cursorY;
  } rows[] = {
      // A 5 m stretch of 10 000 m still gets a point.
      {{Stretch(2, 5), Stretch(1, 9995)}, 0, {"fill 4 255.87 17 1 rgb(255,255,0) a0.9", "fill 4 4 17 251.87 rgb(65,223,16) a0.9"}, 247.5},
      // No statuses: one stretch without data, nothing grey.
      {{}, 0.3, {"fill 4 4 17 252 rgb(26,166,239) a0.9"}, 190.4},
      // Lengths that are not positive count as 0; a route of no length has no data.
      {{Stretch(1, -5), Stretch(3, 0)}, 0.5, {"fill 4 4 17 252 rgb(26,166,239) a0.9"}, 140},
      // Huge lengths do not wrap the total; unknown and negative statuses draw as no data.
      {{Stretch(-4, std::numeric_limits<std::int64_t>::max()), Stretch(99, std::numeric_limits<std::int64_t>::max())},
       0,
       {"fill 4 130 17 126 rgb(26,166,239) a0.9", "fill 4 4 17 126 rgb(26,166,239) a0.9"},
       247.5},
      // The fraction is drawn clamped: past the end all grey, before the start none.
      {{Stretch(1, 100)}, 7.5, {"fill 4 4 17 252 rgb(65,223,16) a0.9", "fill 4 4 17 252 rgb(154,154,154) a0.9"}, 14},
      {{Stretch(1, 100)}, -3, {"fill 4 4 17 252 rgb(65,223,16) a0.9"}, 247.5},
      {{Stretch(1, 100)}, std::nan(""), {"fill 4 4 17 252 rgb(65,223,16) a0.9"}, 247.5},
  };
  for (const Row& r : rows) {
    auto bar = VexaNaviTrafficBarView::make({0, 0, 25, 260});
    bar->updateTrafficBarWithTrafficStatuses(r.statuses);
    bar->updateTrafficBarWithCarPositionPercent(r.percent);
    VexaNaviRecordingCanvas canvas;
    bar->drawBar(canvas, bar->bounds());
    EXPECT_EQ(canvas.lines("fill"), r.fills) << r.percent;
    EXPECT_NEAR(bar->carView()->center().y, r.cursorY, 1e-9) << r.percent;
    // NaN draws as 0 but is unequal to itself, so it can't be compared here. The other rows show
    // that clamping is for drawing only: posPercent still returns 7.5 or -3.
    if (!std::isnan(r.percent)) {
      EXPECT_EQ(bar->posPercent(), r.percent);  // kept as given
    }
  }
}

// The cursor lies whole inside the bar wherever the car is, the start of
// the route included; away from the ends it sits 10 points below the
// boundary line.
TEST_F(TrafficBar, TheCursorStaysInsideTheBar) {
  for (const double height : {260.0, 210.0}) {
    auto bar = VexaNaviTrafficBarView::make({0, 0, 25, height});
    for (const double p : {0.0, 0.01, 0.05, 0.5, 0.95, 1.0}) {
      SCOPED_TRACE(testing::Message() << height << " " << p);
      bar->updateTrafficBarWithCarPositionPercent(p);
      EXPECT_TRUE(bar->bounds().contains(bar->carView()->frame()));
      const double line = (1 - p) * (height - 8) + 4;
      // The 10-point offset is checked only where the cursor fits without being moved. At both
      // heights the fractions 0, 0.01 and 0.05 put it too low, so for those only the containment
      // check above applies.
      if (line + 10 + 12.5 <= height && line + 10 >= 12.5) EXPECT_DOUBLE_EQ(bar->carView()->center().y, line + 10);
    }
  }
}

// The forced state wins over set_hidden: a request to show the bar has no effect until the force
// is lifted. The test then asks again instead of counting on the earlier request being remembered.
TEST_F(TrafficBar, StaysHiddenWhileForcedAndFollowsItsSize) {
  auto bar = VexaNaviTrafficBarView::make({0, 0, 25, 260});
  bar->setHiddenForcible(true);
  bar->set_hidden(false);
  EXPECT_TRUE(bar->hidden());
  bar->setHiddenForcible(false);
  bar->set_hidden(false);
  EXPECT_FALSE(bar->hidden());
  bar->setShowCar(false);
  EXPECT_TRUE(bar->carView()->hidden());
  bar->updateTrafficBarWithCarPositionPercent(1);
  bar->set_frame({0, 0, 25, 100});
  bar->layout_if_needed();
  // With the whole route driven the boundary is at the top border, y 4, so the cursor's middle is
  // at 4 + 10 = 14; 12.5 is half the bar's width.
  EXPECT_EQ(bar->carView()->center(), (platform::ui::point{12.5, 14}));
}

TEST_F(TrafficBar, WithoutItsFramePictureThereIsNoBar) {
  test_support::temp_dir dir;
  // The bundle exists but its images folder is empty, so what is tested is a missing picture, not
  // a missing bundle.
  std::filesystem::create_directories(dir.path() / "VexaNavi.bundle" / "images");
  useBundleIn(dir.path());
  EXPECT_FALSE(VexaNaviTrafficBarView::make({0, 0, 25, 260}));
  // The other panels build without their pictures and draw what they have.
  auto lanes = VexaNaviLaneInfoView::make();
  // A single lane has no separator, so with its pictures missing nothing at all is left to draw
  // and the log must be empty.
  lanes->updateLaneInfoViewWithLaneBackInfo(Eight({"1"}), Eight({}));
  VexaNaviRecordingCanvas canvas;
  lanes->drawLanes(canvas, lanes->bounds());
  EXPECT_TRUE(canvas.log().empty());
  EXPECT_GT(platform::ui::compositor::snapshot(*lanes).width, 0);
}

TEST_F(TrafficBar, MatchesItsGoldenWithAJamAhead) {
  auto bar = VexaNaviTrafficBarView::make({0, 0, 25, 260});
  bar->updateTrafficBarWithTrafficStatuses(
      std::vector{Stretch(1, 2400), Stretch(2, 600), Stretch(4, 900), Stretch(3, 500), Stretch(1, 4200), Stretch(0, 800)});
  // The stretches add up to 9400 m and 0.22 of that is 2068 m, so the car is still in the first
  // stretch of 2400 m and the slower ones are all ahead.
  bar->updateTrafficBarWithCarPositionPercent(0.22);
  auto holder = platform::ui::view::make({0, 0, 45, 280});  // the cursor reaches below the bar
  holder->set_background_color(navi::ui::Rgb(242, 239, 233));
  bar->set_frame({10, 5, 25, 260});
  holder->add_subview(bar);
  EXPECT_EQ(matchesGolden(*holder, "traffic_bar"), "");
}

class Badges : public NaviUiTest {};

TEST_F(Badges, ShowTheLimitAndTheCameraKind) {
  auto speed = VexaNaviSpeedView::make({0, 0, 50, 50});
  EXPECT_EQ(speed->speedLaebl()->text(), "");
  // The background has to be the first subview, as later ones are drawn over it; otherwise it
  // would cover the number.
  EXPECT_EQ(speed->subviews().front(), speed->backgroundImageView());
  EXPECT_EQ(navi::ui::PictureName(speed->backgroundImageView()->image()), "hud/default_navi_hud_speed");
  speed->setSpeed(120);
  EXPECT_EQ(speed->speedLaebl()->text(), "120");
  EXPECT_EQ(speed->speedLaebl()->frame(), rect(11, 6, 28, 38));
  // The layout comes first so that the fitted font belongs to the current text and frame. The size
  // is a ceiling: 18 points or whatever smaller size fits "120" in the 28-point width.
  speed->speedLaebl()->layout_if_needed();
  EXPECT_LE(speed->speedLaebl()->fitted_font().size(), 18);

  auto camera = VexaNaviCameraView::make({0, 0, 50, 50});
  EXPECT_EQ(camera->cameraType(), 1);
  EXPECT_EQ(camera->cameraImageView()->frame(), rect(13, 13, 24, 24));
  EXPECT_EQ(navi::ui::PictureName(camera->cameraImageView()->image()), "default_navi_camera");
  camera->setCameraType(3);
  EXPECT_EQ(navi::ui::PictureName(camera->cameraImageView()->image()), "default_navi_camera_content_normal");
  camera->setCameraType(0);
  // Type 0 removes only the camera picture; the badge's background stays.
  EXPECT_FALSE(camera->cameraImageView()->image());
  EXPECT_TRUE(camera->backgroundImageView()->image());
  EXPECT_FALSE(camera->user_interaction_enabled());

  speed->set_frame({0, 0, 50, 50});
  auto pair = platform::ui::view::make({0, 0, 110, 50});
  pair->add_subview(speed);
  // The checks above left the type at 0, without a picture, so it is set back to 1 before the
  // golden is compared.
  camera->setCameraType(1);
  camera->set_frame({60, 0, 50, 50});
  pair->add_subview(camera);
  EXPECT_EQ(matchesGolden(*pair, "badges"), "");
}

// The limit is drawn inside the red ring (its inner edge 17.5 points from
// the middle of a 50-point badge), also with three digits: no dark text pixel
// lies on the ring or outside it.
TEST_F(Badges, TheLimitKeepsInsideTheRing) {
  for (const std::int64_t limit : {60, 100, 120}) {
    SCOPED_TRACE(limit);
    auto speed = VexaNaviSpeedView::make({0, 0, 50, 50});
    speed->setSpeed(limit);
    speed->layout_if_needed();
    const platform::graphics::image shot = platform::ui::compositor::snapshot(*speed);
    ASSERT_GT(shot.width, 0);
    // Pixels per point, so that the distances below are in points whatever the scale of the
    // snapshot.
    const double scale = shot.width / 50.0;
    int dark = 0, onRing = 0;
    for (int y = 0; y < shot.height; ++y) {
      for (int x = 0; x < shot.width; ++x) {
        const std::uint8_t* p = &shot.rgba[(std::size_t(y) * shot.width + x) * 4];
        // Counts as text only what is at least half opaque and dark, with the three colour
        // channels adding up to 300 or less.
        if (p[3] < 128 || p[0] + p[1] + p[2] > 300) continue;
        ++dark;
        // Measured from the middle of the pixel, hence the 0.5, to the middle of the badge at (25,
        // 25).
        const double r = std::hypot((x + 0.5) / scale - 25, (y + 0.5) / scale - 25);
        // The limit is half a point inside the ring's inner edge of 17.5, so text that just
        // touches the ring already fails.
        if (r > 17) ++onRing;
      }
    }
    // Without this a badge with no number at all would pass, since it has no dark pixels on the
    // ring either.
    EXPECT_GT(dark, 20);  // the number is drawn
    EXPECT_EQ(onRing, 0);
  }
}

// One object listens to all four views, so a single list shows the order of taps across them as
// well as which view reported.
struct ControlLog final : VexaNaviOperationViewDelegate, VexaNaviTrafficStatusViewDelegate,
                          VexaNaviLandscapeMoreViewDelegate, VexaNaviLandscapeCloseViewDelegate {
  std::vector<std::string> taps;
  void VexaNaviOperationViewZoomInButtonClicked() override { taps.push_back("zoom in"); }
  void VexaNaviOperationViewZoomOutButtonClicked() override { taps.push_back("zoom out"); }
  void VexaNaviOperationViewBrowseButtonClickedWithCurrentStatus(bool browse) override {
    taps.push_back(browse ? "browse YES" : "browse NO");
  }
  void VexaNaviTrafficStatusViewStatusButtonClicked() override { taps.push_back("traffic"); }
  void VexaNaviLandscapeMoreViewClicked() override { taps.push_back("more"); }
  void VexaNaviLandscapeCloseViewClicked() override { taps.push_back("close"); }
};

class MapControls : public NaviUiTest {};

TEST_F(MapControls, ReportTapsAndChangePicturesOnlyWhenTold) {
  auto win = make_window(375, 667);
  auto ops = VexaNaviOperationView::make({10, 100, 47, 200});
  auto traffic = VexaNaviTrafficStatusView::make({10, 40, 47, 47});
  auto more = VexaNaviLandscapeMoreView::make({300, 40, 47, 47});
  auto close = VexaNaviLandscapeCloseView::make({300, 100, 47, 47});
  // The list type is spelled out because the four pointers have different types, from which a bare
  // braced list can't deduce one.
  for (const platform::ui::view::ptr& v : std::vector<platform::ui::view::ptr>{ops, traffic, more, close}) {
    win->add_subview(v);
  }
  platform::ui::touch_script(*win).tap({30, 120});  // no delegate yet: dropped
  auto log = std::make_shared<ControlLog>();
  ops->setDelegate(log);
  traffic->setDelegate(log);
  more->setDelegate(log);
  close->setDelegate(log);
  platform::ui::touch_script(*win).tap({30, 120}).tap({30, 175}).tap({30, 280}).tap({30, 280}).tap({30, 60})
      .tap({320, 60}).tap({320, 120});
  // Starts with a single "zoom in", so the tap made before the delegate was set is not delivered
  // later. Both browse taps report NO: the button passes on the current status and leaves it to
  // the delegate's owner to change it.
  EXPECT_EQ(log->taps, (Lines{"zoom in", "zoom out", "browse NO", "browse NO", "traffic", "more", "close"}));
  EXPECT_FALSE(ops->isBrowseStatus());  // a tap never changes it
  EXPECT_EQ(ops->browseButton()->frame(), rect(0, 153, 47, 47));  // at the bottom edge of a tall view

  ops->setIsBrowseStatus(true);
  ops->setIsBrowseStatus(true);
  // Setting the same status twice changes the picture once; the second call is a no-op.
  EXPECT_EQ(ops->browsePictureChanges(), 1);
  EXPECT_EQ(navi::ui::PictureName(ops->browseButton()->image(platform::ui::control_state::normal)),
            "default_navi_browse_ver_highlighted");
  ops->setIsBrowseStatus(false);
  EXPECT_EQ(navi::ui::PictureName(ops->browseButton()->image(platform::ui::control_state::normal)),
            "default_navi_browse_normal");
  traffic->setShowTrafficStatus(true);
  EXPECT_EQ(navi::ui::PictureName(traffic->statusButton()->image(platform::ui::control_state::normal)),
            "default_navi_traffic_open_normal");
}

TEST_F(MapControls, MatchTheirGolden) {
  auto panel = platform::ui::view::make({0, 0, 160, 151});
  panel->set_background_color(navi::ui::Rgb(242, 239, 233));
  auto ops = VexaNaviOperationView::make({0, 0, 47, 151});
  // Browse and traffic are both switched on, so the golden shows their changed pictures and not
  // the ones they start with.
  ops->setIsBrowseStatus(true);
  auto traffic = VexaNaviTrafficStatusView::make({55, 0, 47, 47});
  traffic->setShowTrafficStatus(true);
  auto more = VexaNaviLandscapeMoreView::make({110, 0, 47, 47});
  auto close = VexaNaviLandscapeCloseView::make({110, 52, 47, 47});
  for (const platform::ui::view::ptr& v : std::vector<platform::ui::view::ptr>{ops, traffic, more, close}) {
    panel->add_subview(v);
  }
  EXPECT_EQ(matchesGolden(*panel, "map_controls"), "");
}

}  // namespace
