// The text panels: the top guidance panel, the bottom bar and the junction
// picture panel, in both orientations.

#include <gtest/gtest.h>

#include <string>

#include "navi/ui/vexa_navi_bottom_bar_view.hpp"
#include "navi/ui/vexa_navi_cross_image_view.hpp"
#include "navi/ui/vexa_navi_top_indicator_view.hpp"
#include "platform/ui/touch_script.hpp"
#include "tests/navi/ui/navi_ui_test_fixture.hpp"

namespace {

using navi_ui_test::DriveRecord;
using navi_ui_test::NaviUiTest;
using platform::ui::rect;

struct TapLog final : VexaNaviTopIndicatorViewDelegate, VexaNaviBottomBarViewDelegate, VexaNaviCrossImageViewDelegate {
  std::vector<std::string> taps;
  void VexaNaviTopIndicatorViewTurnIconClicked() override { taps.push_back("top turn icon"); }
  void VexaNaviTopIndicatorViewContinueButtonClicked() override { taps.push_back("top continue"); }
  void VexaNaviCloseButtonClicked() override { taps.push_back("bar close"); }
  void VexaNaviMoreButtonClicked() override { taps.push_back("bar more"); }
  void VexaNaviContinueButtonClicked() override { taps.push_back("bar continue"); }
  void VexaNaviCrossImageViewTurnIconClicked() override { taps.push_back("cross turn icon"); }
};

class TopIndicator : public NaviUiTest {};

// Before the first record, and for a record that tells nothing (the empty
// record of a drive not yet begun), the panel shows nothing: no "0米后", no
// "从  进入", no "0米" left.
TEST_F(TopIndicator, ShowsNothingThenTheSnapshot) {
  auto top = VexaNaviTopIndicatorView::make({0, 0, 375, 100});
  auto expectEmpty = [&] {
    for (const auto& l : {top->turnRemainLabel(), top->fromRoadLable(), top->roadNameLabel(), top->remainTimeLabel(),
                          top->remainDisLabel(), top->remainTimeTipLabel(), top->remainDisTipLabel()}) {
      EXPECT_EQ(l->text(), "");
    }
    EXPECT_FALSE(top->turnIconImageView()->image());
  };
  expectEmpty();
  top->updateTopIndicatorViewWithNaviInfo(VexaNaviInfo());
  expectEmpty();

  top->updateTopIndicatorViewWithNaviInfo(DriveRecord(350, 1100, 3660));
  EXPECT_EQ(top->turnRemainLabel()->text(), "350米后");
  EXPECT_EQ(top->fromRoadLable()->text(), "从 长安街 进入");
  EXPECT_EQ(top->roadNameLabel()->text(), "西单北大街");
  EXPECT_EQ(top->remainTimeLabel()->text(), "1小时1分钟");
  EXPECT_EQ(top->remainDisLabel()->text(), "1.1公里");
  EXPECT_EQ(top->remainDisTipLabel()->text(), "剩余距离");
  EXPECT_EQ(top->remainTimeTipLabel()->text(), "剩余时间");
  EXPECT_EQ(navi::ui::PictureName(top->turnIconImageView()->image()), "turnIcon/default_navi_action_3");

  // A negative distance leaves the labels empty, never "(null)后".
  top->updateTopIndicatorViewWithNaviInfo(DriveRecord(-1, -1, -1));
  EXPECT_EQ(top->turnRemainLabel()->text(), "");
  EXPECT_EQ(top->remainDisLabel()->text(), "");
  EXPECT_EQ(top->remainTimeLabel()->text(), "");

  // A road being left without a name is not named.
  VexaNaviInfo unnamed = DriveRecord();
  unnamed.setCurrentRoadName(std::string());
  top->updateTopIndicatorViewWithNaviInfo(unnamed);
  EXPECT_EQ(top->fromRoadLable()->text(), "进入");

  top->updateTopIndicatorViewWithNaviInfo(std::nullopt);
  EXPECT_FALSE(top->curNaviInfo());
  expectEmpty();
}

TEST_F(TopIndicator, ShowsRemainingValuesOrContinueByOrientationAndStatus) {
  auto top = VexaNaviTopIndicatorView::make({0, 0, 375, 100});
  struct Row {
    bool landscape;
    std::int64_t status;
    bool labels, button;  // shown
  } rows[] = {
      {false, 0, false, false},  // portrait never shows them
      {false, 1, false, false},
      {true, 0, true, false},
      {true, 1, false, true},
      {true, 2, false, true},  // an unknown status keeps what was shown
  };
  for (const Row& r : rows) {
    top->setIsLandscape(r.landscape);
    top->setStatus(r.status);
    top->set_needs_layout();
    top->layout_if_needed();  // the layout pass applies the status again
    EXPECT_EQ(!top->remainTimeLabel()->hidden(), r.labels) << r.landscape << " " << r.status;
    EXPECT_EQ(!top->remainDisTipLabel()->hidden(), r.labels) << r.landscape << " " << r.status;
    EXPECT_EQ(!top->continueButton()->hidden(), r.button) << r.landscape << " " << r.status;
  }
  EXPECT_EQ(top->status(), 2);
}

TEST_F(TopIndicator, LandscapeColumnScalesItsHeights) {
  auto top = VexaNaviTopIndicatorView::make({0, 0, 180, 600});
  top->setIsLandscape(true);
  top->layout_if_needed();
  EXPECT_EQ(top->turnIconImageView()->frame(), rect(52.5, 140, 75, 75));
  EXPECT_EQ(top->remainDisLabel()->frame(), rect(95, 480, 80, 40));
  EXPECT_EQ(top->turnIconButton()->frame(), rect(0, 0, 180, 215));
  EXPECT_EQ(top->continueButton()->frame(), rect(25, 480, 130, 40));
  EXPECT_TRUE(top->splitView()->hidden());
  EXPECT_EQ(top->turnRemainLabel()->font().size(), 22);
}

TEST_F(TopIndicator, AppliesATheme_OnceAndBelowEveryChild) {
  auto top = VexaNaviTopIndicatorView::make({0, 0, 375, 100});
  EXPECT_EQ(top->subviews().front(), top->backgroundImageView());
  EXPECT_FALSE(top->backgroundImageView()->image());
  top->setThemeColor(1);
  top->setThemeColor(1);
  EXPECT_EQ(top->themeChanges(), 1);
  EXPECT_EQ(navi::ui::PictureName(top->backgroundImageView()->image()), "default_navi_top_bg");
}

TEST_F(TopIndicator, ReportsTapsToItsDelegateOnly) {
  auto win = make_window(375, 667);
  auto top = VexaNaviTopIndicatorView::make({0, 0, 180, 375});
  top->setIsLandscape(true);
  top->setStatus(1);
  win->add_subview(top);
  ticks(1);  // laid out
  platform::ui::touch_script(*win).tap({90, 60}).tap({90, 260});  // no delegate: dropped
  auto log = std::make_shared<TapLog>();
  top->setDelegate(log);
  platform::ui::touch_script(*win).tap({90, 60}).tap({90, 320});
  EXPECT_EQ(log->taps, (std::vector<std::string>{"top turn icon", "top continue"}));
}

// The roundabout turns read as roundabouts: the ring and the side roads in
// grey under the white route, which comes in from below and leaves to the
// upper right (entering, 11) or to the right (leaving, 12).
TEST_F(TopIndicator, RoundaboutTurnsLookAsDrawn) {
  auto pair = platform::ui::view::make({0, 0, 750, 100});
  for (const std::int64_t icon : {11, 12}) {
    auto top = VexaNaviTopIndicatorView::make({icon == 11 ? 0.0 : 375.0, 0, 375, 100});
    top->setThemeColor(1);
    VexaNaviInfo info = DriveRecord();
    info.setIconType(icon);
    top->updateTopIndicatorViewWithNaviInfo(info);
    pair->add_subview(top);
  }
  EXPECT_EQ(matchesGolden(*pair, "top_indicator-roundabouts"), "");
}

TEST_F(TopIndicator, LongRoadNamesShrinkAndDrawInBothOrientations) {
  auto portrait = VexaNaviTopIndicatorView::make({0, 0, 375, 100});
  portrait->setThemeColor(1);
  portrait->updateTopIndicatorViewWithNaviInfo(DriveRecord());
  EXPECT_EQ(matchesGolden(*portrait, "top_indicator"), "");

  auto landscape = VexaNaviTopIndicatorView::make({0, 0, 180, 375});
  landscape->setIsLandscape(true);
  landscape->setThemeColor(1);
  landscape->updateTopIndicatorViewWithNaviInfo(DriveRecord(1500, 8640, 1260));
  EXPECT_EQ(matchesGolden(*landscape, "top_indicator-landscape"), "");
  // The panel is opaque in both orientations.
  for (const auto& panel : {portrait, landscape}) {
    const platform::graphics::image shot = platform::ui::compositor::snapshot(*panel);
    ASSERT_GT(shot.width, 0);
    int seeThrough = 0;
    for (size_t i = 3; i < shot.rgba.size(); i += 4) seeThrough += shot.rgba[i] != 255;
    EXPECT_EQ(seeThrough, 0);
  }

  VexaNaviInfo longName = DriveRecord();
  longName.setNextRoadName(std::string(500, 'x'));
  portrait->updateTopIndicatorViewWithNaviInfo(longName);
  portrait->layout_if_needed();
  EXPECT_LT(portrait->roadNameLabel()->fitted_font().size(), 24);
  EXPECT_GT(platform::ui::compositor::snapshot(*portrait).width, 0);
}

class BottomBar : public NaviUiTest {};

TEST_F(BottomBar, LaysOutFromWholePointsWithOrWithoutTheMoreButton) {
  auto bar = VexaNaviBottomBarView::make({0, 0, 375.6, 45});
  bar->layout_if_needed();
  EXPECT_EQ(bar->splitLineRight()->frame().x(), 328);
  EXPECT_EQ(bar->settingButton()->frame().x(), 330);
  EXPECT_EQ(bar->bottomBgView()->frame().width(), 375.6);
  EXPECT_EQ(bar->continueNaviButton()->frame(), rect(45, 0, 285, 45));
  EXPECT_EQ(bar->remainTimeTipLabel()->frame(), rect(0, 28, 142.5, 15));  // overlaps the label above

  bar->setShowMoreButton(false);
  bar->layout_if_needed();
  EXPECT_EQ(bar->continueNaviButton()->frame(), rect(45, 0, 330, 45));
  EXPECT_EQ(bar->bottomInfoView()->frame(), rect(45, 0, 330, 45));
  EXPECT_TRUE(bar->settingButton()->hidden());
  EXPECT_TRUE(bar->splitLineRight()->hidden());
}

TEST_F(BottomBar, ShowsTheRemainingTextsOrTheContinueButton) {
  auto bar = VexaNaviBottomBarView::make({0, 0, 375, 45});
  EXPECT_EQ(bar->remainTimeLabel()->text(), "");  // nothing known yet, and no caption under nothing
  EXPECT_EQ(bar->remainDisLabel()->text(), "");
  EXPECT_EQ(bar->remainTimeTipLabel()->text(), "");
  EXPECT_EQ(bar->remainDisTipLabel()->text(), "");
  bar->updateBottomBarViewWithRemainDistance(1100, 3660);
  EXPECT_EQ(bar->remainTimeTipLabel()->text(), "剩余时间");
  EXPECT_EQ(bar->remainDisTipLabel()->text(), "剩余距离");
  EXPECT_EQ(bar->remainDisLabel()->text(), "1.1公里");
  EXPECT_EQ(bar->remainTimeLabel()->text(), "1小时1分钟");
  bar->setRemainDistance(5);  // stored only
  EXPECT_EQ(bar->remainDisLabel()->text(), "1.1公里");
  for (bool landscape : {false, true}) {
    bar->setIsLandscape(landscape);
    bar->setStatus(1);
    EXPECT_TRUE(bar->bottomInfoView()->hidden());
    EXPECT_FALSE(bar->continueNaviButton()->hidden());
    bar->setStatus(7);
    EXPECT_FALSE(bar->continueNaviButton()->hidden());
    bar->setStatus(0);
    EXPECT_FALSE(bar->bottomInfoView()->hidden());
    EXPECT_TRUE(bar->continueNaviButton()->hidden());
  }
  bar->setThemeColor(1);
  bar->setThemeColor(1);
  EXPECT_EQ(bar->themeChanges(), 1);
  EXPECT_EQ(navi::ui::PictureName(bar->splitLineLeft()->image()), "default_navi_bottom_split");
}

TEST_F(BottomBar, ReportsItsThreeButtons) {
  auto win = make_window(375, 667);
  auto bar = VexaNaviBottomBarView::make({0, 622, 375, 45});
  auto log = std::make_shared<TapLog>();
  bar->setDelegate(log);
  win->add_subview(bar);
  bar->setStatus(1);
  ticks(1);
  platform::ui::touch_script(*win).tap({20, 644}).tap({355, 644}).tap({187, 644});
  EXPECT_EQ(log->taps, (std::vector<std::string>{"bar close", "bar more", "bar continue"}));
}

TEST_F(BottomBar, MatchesItsGoldensInBothOrientations) {
  auto bar = VexaNaviBottomBarView::make({0, 0, 375, 45});
  bar->setThemeColor(1);
  bar->updateBottomBarViewWithRemainDistance(8640, 1260);
  EXPECT_EQ(matchesGolden(*bar, "bottom_bar"), "");
  auto floating = VexaNaviBottomBarView::make({0, 0, 333, 45});
  floating->setIsLandscape(true);
  floating->setThemeColor(1);
  floating->setStatus(1);
  EXPECT_EQ(matchesGolden(*floating, "bottom_bar-landscape"), "");
}

class CrossImage : public NaviUiTest {};

// Without a snapshot, or with one that tells nothing, the header shows no
// "0米后" towards a "道路名称" in either orientation.
TEST_F(CrossImage, APictureWithoutASnapshotShowsAnEmptyHeader) {
  auto cross = VexaNaviCrossImageView::make({0, 0, 375, 250});
  const auto picture = navi::ui::Picture("default_navi_top_bg");
  cross->updateCrossImageViewWithCrossImage(picture, std::nullopt);
  EXPECT_EQ(cross->crossImage(), picture);
  EXPECT_FALSE(cross->crossImageView()->image());
  for (const bool landscape : {false, true}) {
    cross->setIsLandscape(landscape);
    cross->set_needs_layout();
    cross->layout_if_needed();
    EXPECT_EQ(cross->turnRemainLabel()->text(), "");
    EXPECT_EQ(cross->roadNameLabel()->text(), "");
    EXPECT_EQ(cross->fromRoadLable()->text(), "");
    EXPECT_FALSE(cross->turnIconImageView()->image());
  }
  // An empty record leaves the header empty and the picture up.
  cross->updateCrossImageViewWithCrossImage(picture, VexaNaviInfo());
  EXPECT_EQ(cross->crossImageView()->image(), picture);
  EXPECT_EQ(cross->fromRoadLable()->text(), "");
  EXPECT_EQ(cross->turnRemainLabel()->text(), "");
}

TEST_F(CrossImage, NamesTheRoadBeingLeftInLandscapeOnly) {
  auto cross = VexaNaviCrossImageView::make({0, 0, 375, 250});
  cross->updateCrossImageViewWithCrossImage(navi::ui::Picture("default_navi_top_bg"), DriveRecord(1500));
  EXPECT_EQ(cross->turnRemainLabel()->text(), "1.5公里后");
  EXPECT_EQ(cross->fromRoadLable()->text(), "进入");
  cross->setIsLandscape(true);
  cross->set_needs_layout();
  cross->layout_if_needed();
  EXPECT_EQ(cross->fromRoadLable()->text(), "从 长安街 进入");
  EXPECT_EQ(cross->crossImageView()->frame(), rect(0, 100, 280, 150));
  auto log = std::make_shared<TapLog>();
  cross->setDelegate(log);
  auto win = make_window(375, 667);
  win->add_subview(cross);
  platform::ui::touch_script(*win).tap({50, 50}).tap({200, 200});
  EXPECT_EQ(log->taps, (std::vector<std::string>{"cross turn icon"}));
}

TEST_F(CrossImage, MatchesItsGoldensInBothOrientations) {
  // A junction picture as the engine draws one: the lane picture stands in.
  const auto junction = navi::ui::Picture("laneInfo/default_navi_landfront_22");
  auto cross = VexaNaviCrossImageView::make({0, 0, 375, 250});
  cross->updateCrossImageViewWithCrossImage(junction, DriveRecord(180));
  EXPECT_EQ(matchesGolden(*cross, "cross_image"), "");
  auto side = VexaNaviCrossImageView::make({0, 0, 280, 375});
  side->setIsLandscape(true);
  side->updateCrossImageViewWithCrossImage(junction, DriveRecord(180));
  EXPECT_EQ(matchesGolden(*side, "cross_image-landscape"), "");
}

}  // namespace
