#include "navi/ui/vexa_navi_hud_view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ui/touch_script.hpp"
#include "tests/navi/ui/navi_ui_test_fixture.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace {

using navi::ui::VexaNaviRecordingCanvas;
using navi_ui_test::DriveRecord;
using navi_ui_test::NaviUiTest;
using Lines = std::vector<std::string>;

struct CloseLog final : VexaNaviHUDViewDelegate {
  int closes = 0;
  void VexaNaviHUDViewCloseButtonClicked() override { ++closes; }
};

VexaNaviInfo WithCamera(std::int64_t distance, std::int64_t type, std::int64_t limit) {
  VexaNaviInfo info = DriveRecord();
  info.setCameraDistance(distance);
  info.setCameraType(type);
  info.setCameraLimitSpeed(limit);
  return info;
}

Lines Draw(VexaNaviHUDView& hud) {
  VexaNaviRecordingCanvas canvas;
  hud.drawHUD(canvas, hud.bounds());
  return canvas.log();
}

class HUDView : public NaviUiTest {};

TEST_F(HUDView, DrawsMirroredByDefaultInItsDesignSpace) {
  auto hud = VexaNaviHUDView::make({0, 0, 320, 480});
  ASSERT_TRUE(hud);
  EXPECT_TRUE(hud->isMirror());
  EXPECT_TRUE(hud->bottomView()->isMirror());
  EXPECT_TRUE(hud->bottomView()->mirrorSwitch()->on());
  hud->updateHUDViewWithNaviInfo(DriveRecord(350, 8640, 1260));
  const Lines log = Draw(*hud);
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(Lines(log.begin(), log.begin() + 4), (Lines{"save", "translate 0 480", "scale 1 -1", "save"}));
  VexaNaviRecordingCanvas canvas;
  hud->drawHUD(canvas, hud->bounds());
  EXPECT_EQ(canvas.lines("gradient"),
            (Lines{"gradient 10 290-80 140 rgb(255,255,255)-rgb(255,255,255)a0 quad 9.09 289.58 79.09 139.58 80.91 "
                   "140.42 10.91 290.42",
                   "gradient 310 290-240 140 rgb(255,255,255)-rgb(255,255,255)a0 quad 309.09 290.42 239.09 140.42 "
                   "240.91 139.58 310.91 289.58"}));
  EXPECT_EQ(canvas.lines("stroke"), (Lines{"stroke 10 320-310 320 rgb(255,255,255) w1"}));
  EXPECT_EQ(canvas.lines("picture"), (Lines{"picture hud/default_navi_hud_3 100 80 120 120",
                                            "picture hud/default_navi_hud_remain_dis 10 350 30 30",
                                            "picture hud/default_navi_hud_remain_time 10 400 30 30",
                                            "picture ? 240 450 70 20"}));  // the logo
  const Lines texts = canvas.lines("text");
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0].rfind("text \"8.6公里\" 22 at 50 350 within 150", 0), 0u) << texts[0];
  EXPECT_EQ(texts[1].rfind("text \"21分钟\" 22 at 50 400 within 150", 0), 0u) << texts[1];
  EXPECT_NE(texts[2].find("\"350米\" 60 at "), std::string::npos) << texts[2];
  EXPECT_NE(texts[2].find(" 240 rgb(255,255,255)"), std::string::npos) << texts[2];
  EXPECT_NE(texts[3].find("\"西单北大街\" 24 at "), std::string::npos) << texts[3];

  hud->setIsMirror(false);
  EXPECT_FALSE(hud->bottomView()->isMirror());
  EXPECT_EQ(Draw(*hud)[1], "save");  // no flip
}

// A long road name and a long distance stay inside their column: the left
// part up to the divider in landscape, the width of the view in portrait,
// also when the view is drawn at another size than its design.
TEST_F(HUDView, LongTextsKeepToTheirColumn) {
  struct Case {
    bool landscape;
    double w, h;
  };
  for (const Case c : {Case{false, 320, 480}, Case{true, 480, 320}, Case{true, 667, 375}, Case{false, 375, 667}}) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    auto hud = VexaNaviHUDView::make({0, 0, c.w, c.h});
    hud->setIsLandscape(c.landscape);
    VexaNaviInfo info = DriveRecord(123456, 8640, 1260);
    info.setNextRoadName(std::string("京港澳高速公路北京段五环路辅路出口"));
    hud->updateHUDViewWithNaviInfo(info);
    VexaNaviRecordingCanvas canvas;
    hud->drawHUD(canvas, hud->bounds());
    const double right = c.landscape ? c.w * 280 / 480 : c.w;
    int centred = 0;
    for (const std::string& line : canvas.lines("text")) {
      if (line.find(" within ") != std::string::npos) continue;  // the remaining values have their own limit
      // text "<text>" <size>[b] at <x> <y> ...
      const std::size_t open = line.find('"'), close = line.find('"', open + 1);
      const std::string text = line.substr(open + 1, close - open - 1);
      const double size = std::strtod(line.c_str() + close + 1, nullptr);
      const std::size_t at = line.find(" at ", close);
      double x = 0, y = 0;
      ASSERT_EQ(std::sscanf(line.c_str() + at + 4, "%lf %lf", &x, &y), 2) << line;
      const double width = canvas.measureText(text, platform::graphics::font::system(size)).width;
      ++centred;
      EXPECT_GE(x, 0) << line;
      EXPECT_LE(x + width, right) << line << " is " << width << " wide";
      EXPECT_GE(size, 12) << line;
    }
    EXPECT_EQ(centred, 2);
  }
}

// Before the drive's first record the display shows no turn and nothing
// left; the engine's empty record changes nothing, in either orientation.
TEST_F(HUDView, AnEmptyRecordShowsNothing) {
  for (const bool landscape : {false, true}) {
    SCOPED_TRACE(landscape ? "landscape" : "portrait");
    auto hud = VexaNaviHUDView::make(landscape ? platform::ui::rect(0, 0, 480, 320) : platform::ui::rect(0, 0, 320, 480));
    hud->setIsLandscape(landscape);
    hud->updateHUDViewWithNaviInfo(VexaNaviInfo());
    VexaNaviRecordingCanvas canvas;
    hud->drawHUD(canvas, hud->bounds());
    EXPECT_TRUE(canvas.lines("text").empty()) << canvas.lines("text").front();
    hud->updateHUDViewWithNaviInfo(DriveRecord(350, 8640, 1260));
    hud->updateHUDViewWithNaviInfo(VexaNaviInfo());
    VexaNaviRecordingCanvas after;
    hud->drawHUD(after, hud->bounds());
    ASSERT_EQ(after.lines("text").size(), 4u);
    EXPECT_NE(after.lines("text")[2].find("\"350米\""), std::string::npos) << after.lines("text")[2];
  }
}

// What is drawn of the drive (texts, the turn icon, the remaining icons,
// the speed badge) in a drawing log.
Lines DriveParts(const Lines& log) {
  Lines out;
  for (const std::string& l : log) {
    if (l.rfind("text ", 0) == 0 || l.rfind("picture hud/", 0) == 0) out.push_back(l);
  }
  return out;
}

// Nothing is drawn of a drive before its first record, nor after the
// display is reset at its end: no ruler or clock without their values, no
// speed limit of a camera left behind. In both orientations, mirrored or not.
TEST_F(HUDView, BeforeTheFirstRecordAndAfterAResetNothingOfADriveIsDrawn) {
  for (const bool landscape : {false, true}) {
    for (const bool mirror : {true, false}) {
      SCOPED_TRACE(testing::Message() << (landscape ? "landscape" : "portrait") << (mirror ? " mirrored" : ""));
      auto hud =
          VexaNaviHUDView::make(landscape ? platform::ui::rect(0, 0, 480, 320) : platform::ui::rect(0, 0, 320, 480));
      hud->setIsLandscape(landscape);
      hud->setIsMirror(mirror);
      EXPECT_EQ(DriveParts(Draw(*hud)), Lines{}) << "a new display";
      hud->updateHUDViewWithNaviInfo(VexaNaviInfo());
      EXPECT_EQ(DriveParts(Draw(*hud)), Lines{}) << "after an empty record";
      hud->updateHUDViewWithNaviInfo(WithCamera(40, 0, 60));
      EXPECT_EQ(DriveParts(Draw(*hud)).size(), 9u) << "icon, two remaining icons, badge, five texts";
      hud->resetHUDView();
      EXPECT_FALSE(hud->showSpeed());
      EXPECT_EQ(DriveParts(Draw(*hud)), Lines{}) << "after the reset";
      // The logo and the road's edges stay.
      const Lines log = Draw(*hud);
      EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("picture ? ", 0) == 0; }),
                1);
    }
  }
}

TEST_F(HUDView, WithoutRemainingValuesTheRestMovesAndTheLogoStays) {
  auto hud = VexaNaviHUDView::make({0, 0, 480, 320});
  hud->setIsLandscape(true);
  hud->updateHUDViewWithNaviInfo(WithCamera(300, 0, 60));
  hud->setShowRemainDistance(false);
  hud->setShowRemainTime(false);
  VexaNaviRecordingCanvas canvas;
  hud->drawHUD(canvas, hud->bounds());
  EXPECT_EQ(canvas.lines("stroke"), (Lines{"stroke rgb(255,255,255) w1"}));  // stroked, without the divider
  EXPECT_EQ(canvas.lines("picture"),
            (Lines{"picture hud/default_navi_hud_3 180 80 120 120", "picture ? 400 290 70 20"}));
  EXPECT_EQ(canvas.lines("text").size(), 2u);  // no remaining texts, no speed
  EXPECT_EQ(canvas.lines("gradient")[0].rfind("gradient 105 300-160 150", 0), 0u);
}

TEST_F(HUDView, PositionsScaleWithTheViewAndSizesDoNot) {
  auto hud = VexaNaviHUDView::make({0, 0, 960, 640});
  hud->setIsLandscape(true);
  hud->setIsMirror(false);
  hud->updateHUDViewWithNaviInfo(WithCamera(300, 0, 80));
  VexaNaviRecordingCanvas canvas;
  hud->drawHUD(canvas, hud->bounds());
  EXPECT_EQ(canvas.lines("picture"), (Lines{"picture hud/default_navi_hud_3 220 160 120 120",
                                            "picture hud/default_navi_hud_remain_dis 580 380 30 30",
                                            "picture hud/default_navi_hud_remain_time 580 500 30 30",
                                            "picture hud/default_navi_hud_speed 660 100 100 100",
                                            "picture ? 800 580 70 20"}));
  const Lines texts = canvas.lines("text");
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_NE(texts[4].find("\"80\" 38b at "), std::string::npos) << texts[4];
  EXPECT_NE(texts[4].find("rgb(0,0,0)"), std::string::npos) << texts[4];
}

TEST_F(HUDView, ShowsTheSpeedBadgeForALimitedCameraAhead) {
  auto hud = VexaNaviHUDView::make({0, 0, 320, 480});
  struct Row {
    VexaNaviInfo info;
    bool shown;
  } rows[] = {
      {WithCamera(300, 0, 60), true},   // a speed camera with a limit
      {WithCamera(300, 0, 0), true},    // no limit: unchanged
      {WithCamera(300, 2, 70), true},   // another kind: unchanged
      {WithCamera(300, 1, 70), false},  // kind 1 hides it
      {WithCamera(300, 2, 70), false},
      {WithCamera(300, 0, 90), true},
      {WithCamera(0, 0, 90), false},    // no camera ahead
  };
  for (const Row& r : rows) {
    hud->updateHUDViewWithNaviInfo(r.info);
    EXPECT_EQ(hud->showSpeed(), r.shown) << r.info.cameraType() << " " << r.info.cameraLimitSpeed();
  }
  hud->HUDViewShowSpeedViewWithSpeed(120);
  EXPECT_EQ(hud->speedText(), "120");
  hud->HUDViewHideSpeedView();
  EXPECT_FALSE(hud->showSpeed());
  // Negative values give no text; a negative icon type no icon.
  hud->updateHUDViewWithRemainDistance(-1, -1);
  hud->updateHUDViewWithIconType(-2, -5);
  EXPECT_FALSE(hud->remainDistanceText());
  EXPECT_FALSE(hud->remainTimeText());
  EXPECT_FALSE(hud->turnDistanceText());
  EXPECT_FALSE(hud->turnIcon());
  hud->updateHUDWithRoadName(std::string(500, 'x'));
  EXPECT_GT(Draw(*hud).size(), 5u);
}

TEST_F(HUDView, ATapTogglesTheBarAndTheBarsControlsKeepTheirTaps) {
  auto win = make_window(320, 480);
  auto hud = VexaNaviHUDView::make({0, 0, 320, 480});
  auto log = std::make_shared<CloseLog>();
  hud->setDelegate(log);
  win->add_subview(hud);
  ticks(1);
  EXPECT_TRUE(hud->bottomView()->hidden());
  platform::ui::touch_script(*win).tap({160, 200});
  EXPECT_TRUE(hud->isShowBottomView());
  EXPECT_FALSE(hud->bottomView()->hidden());
  EXPECT_EQ(hud->bottomView()->frame(), platform::ui::rect(0, 440, 320, 40));

  // The switch: mirrored drawing goes off, the bar stays.
  platform::ui::touch_script(*win).tap({284, 460});
  EXPECT_FALSE(hud->isMirror());
  EXPECT_FALSE(hud->bottomView()->isMirror());
  EXPECT_TRUE(hud->isShowBottomView());
  // The back button: the delegate hears of it, the bar stays.
  platform::ui::touch_script(*win).tap({20, 460});
  EXPECT_EQ(log->closes, 1);
  EXPECT_TRUE(hud->isShowBottomView());
  platform::ui::touch_script(*win).tap({160, 100});
  EXPECT_FALSE(hud->isShowBottomView());
  EXPECT_TRUE(hud->bottomView()->hidden());

  // A switch turned to the value the display already has changes nothing.
  hud->VexaNaviHUDBottomViewMirrorSwitchValueChanged(*hud->bottomView(), false);
  EXPECT_FALSE(hud->isMirror());
}

TEST_F(HUDView, IsNotMadeWithoutTheResourceBundle) {
  test_support::temp_dir dir;
  useBundleIn(dir.path());
  EXPECT_FALSE(VexaNaviHUDView::make({0, 0, 320, 480}));
}

TEST_F(HUDView, MatchesItsGoldensMirroredAndNot) {
  struct Row {
    const char* golden;
    bool landscape, mirror;
  } rows[] = {
      {"hud", false, true},
      {"hud-upright", false, false},
      {"hud-landscape", true, true},
  };
  for (const Row& r : rows) {
    auto hud = VexaNaviHUDView::make(r.landscape ? platform::ui::rect(0, 0, 480, 320) : platform::ui::rect(0, 0, 320, 480));
    hud->setIsLandscape(r.landscape);
    hud->setIsMirror(r.mirror);
    hud->updateHUDViewWithNaviInfo(WithCamera(300, 0, 60));
    EXPECT_EQ(matchesGolden(*hud, r.golden), "") << r.golden;
  }
}

}  // namespace

namespace {

// The top of the logo picture in a drawing log ("picture ? x y 70 20").
double LogoTop(const Lines& log) {
  for (const std::string& l : log) {
    if (l.rfind("picture ? ", 0) != 0) continue;
    double x = 0, y = 0;
    if (std::sscanf(l.c_str(), "picture ? %lf %lf", &x, &y) == 2) return y;
  }
  return -1;
}

// While the bar is up, the logo stays clear of it on the screen, mirrored or
// not, in both orientations; without the bar it keeps its place.
TEST_F(HUDView, TheLogoStaysClearOfTheBar) {
  struct Row {
    bool landscape, mirror, bar;
    double top;  // in the drawing (flipped when mirrored)
  } rows[] = {
      {false, false, false, 450}, {false, false, true, 415}, {false, true, false, 450}, {false, true, true, 450},
      {true, false, false, 290},  {true, false, true, 255},  {true, true, false, 290},  {true, true, true, 290},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.landscape << r.mirror << r.bar);
    const double w = r.landscape ? 480 : 320, h = r.landscape ? 320 : 480;
    auto hud = VexaNaviHUDView::make({0, 0, w, h});
    hud->setIsLandscape(r.landscape);
    hud->setIsMirror(r.mirror);
    hud->setIsShowBottomView(r.bar);
    hud->layout_if_needed();
    const double top = LogoTop(Draw(*hud));
    EXPECT_DOUBLE_EQ(top, r.top);
    const double screenTop = r.mirror ? h - top - 20 : top;
    if (r.bar) EXPECT_LE(screenTop + 20, hud->bottomView()->frame().min_y());
  }
}

// A limit of three digits stays inside the badge's ring.
TEST_F(HUDView, TheSpeedBadgeFitsThreeDigits) {
  auto hud = VexaNaviHUDView::make({0, 0, 320, 480});
  for (const std::int64_t limit : {60, 100, 120}) {
    SCOPED_TRACE(limit);
    hud->HUDViewShowSpeedViewWithSpeed(limit);
    VexaNaviRecordingCanvas canvas;
    hud->drawHUD(canvas, hud->bounds());
    const std::string text = std::to_string(limit);
    double size = 0;
    for (const std::string& l : canvas.lines("text"))
      if (l.rfind("text \"" + text + "\" ", 0) == 0) size = std::atof(l.c_str() + 8 + text.size());
    ASSERT_GT(size, 0);
    EXPECT_LE(canvas.measureText(text, platform::graphics::font::bold_system(size)).width, 60);
    if (limit < 100) EXPECT_EQ(size, 38);
  }
}

}  // namespace
