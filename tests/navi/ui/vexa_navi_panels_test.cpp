// The text panels: the top guidance panel, the bottom bar and the junction
// picture panel, in both orientations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "navi/ui/vexa_navi_bottom_bar_view.hpp"
#include "platform/graphics/context.hpp"
#include "platform/graphics/text.hpp"
#include "platform/ui/compositor.hpp"
#include "platform/ui/screen.hpp"
#include "navi/ui/vexa_navi_cross_image_view.hpp"
#include "navi/ui/vexa_navi_top_indicator_view.hpp"
#include "platform/ui/touch_script.hpp"
#include "tests/navi/ui/navi_ui_test_fixture.hpp"
#include "tests/support/navi/mark_aspect.hpp"

namespace {

using navi_test::MarkAspect;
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

// Where a label's ink falls when drawn in a surface 200 points wider than
// it, the label in the middle: the first and last columns with ink, in the
// label's own points (negative or past its width: outside it).
std::pair<double, double> InkColumns(platform::ui::label& l) {
  const double w = l.bounds().width(), h = l.bounds().height();
  auto c = platform::graphics::context::make(w + 200, h, 2);
  c->translate(100, 0);
  l.draw_rect(*c, l.bounds());
  const platform::graphics::image img = c->make_image();
  int first = -1, last = -1;
  for (int x = 0; x < img.width; ++x)
    for (int y = 0; y < img.height; ++y)
      if (img.rgba[(std::size_t(y) * img.width + x) * 4 + 3] > 64) {
        if (first < 0) first = x;
        last = x;
        break;
      }
  if (first < 0) return {0, 0};
  return {first / 2.0 - 100, (last + 1) / 2.0 - 100};
}

// Long real street names, Latin and Chinese, in every place the panels name
// a road, portrait and landscape: a name shrinks to fit, but never below
// 12 points; past that it is cut with an ellipsis and keeps inside its label.
TEST_F(TopIndicator, LongRoadNamesKeepTo12PointsAndTheirLabelInEveryPlace) {
  const std::string names[] = {"Avenida del Libertador General San Martín", "北京经济技术开发区科创十三街经海路辅路",
                               "Rue du Faubourg Saint-Honoré", "长安街"};
  for (const std::string& name : names) {
    for (const bool landscape : {false, true}) {
      SCOPED_TRACE(testing::Message() << name << (landscape ? " landscape" : " portrait"));
      VexaNaviInfo info = DriveRecord();
      info.setCurrentRoadName(name);
      info.setNextRoadName(name);

      auto top = VexaNaviTopIndicatorView::make(landscape ? rect(0, 0, 180, 375) : rect(0, 0, 375, 100));
      top->setIsLandscape(landscape);
      top->updateTopIndicatorViewWithNaviInfo(info);
      top->layout_if_needed();
      auto cross = VexaNaviCrossImageView::make(landscape ? rect(0, 0, 280, 375) : rect(0, 0, 375, 250));
      cross->setIsLandscape(landscape);
      cross->updateCrossImageViewWithCrossImage(nullptr, info);
      cross->layout_if_needed();
      const struct Place {
        const char* what;
        std::shared_ptr<platform::ui::label> label;
        double size;
      } places[] = {{"top panel, road left", top->fromRoadLable(), 16},
                    {"top panel, road entered", top->roadNameLabel(), 24},
                    {"junction header, road left", cross->fromRoadLable(), 16},
                    {"junction header, road entered", cross->roadNameLabel(), 24}};
      for (const Place& p : places) {
        SCOPED_TRACE(p.what);
        platform::ui::label& l = *p.label;
        ASSERT_FALSE(l.text().empty());
        const double fitted = l.fitted_font().size();
        EXPECT_GE(fitted, 12);
        EXPECT_LE(fitted, p.size);
        const double whole = platform::graphics::measure_text(l.text(), l.fitted_font()).width;
        // A name that fits whole at some size is shown whole at it; a name
        // too long at 12 points is shown at 12, cut.
        if (whole > l.bounds().width()) EXPECT_EQ(fitted, 12);
        const auto [from, to] = InkColumns(l);
        EXPECT_GE(from, -1) << "ink left of the label";
        EXPECT_LE(to, l.bounds().width() + 1) << "ink right of the label";
      }
    }
  }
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

// The bar is opaque across its width and height: its background's caps,
// larger than the 45-point bar, meet on a whole pixel (no see-through row
// where they meet), at every width the bar gets, fractions of a point too,
// and in landscape inside its rounded corners.
TEST_F(BottomBar, IsOpaqueWhereverItsCapsMeet) {
  for (const bool landscape : {false, true}) {
    for (const double width : {375.0, 375.6, 333.0, 414.0, 320.5}) {
      SCOPED_TRACE(testing::Message() << (landscape ? "landscape " : "portrait ") << width);
      auto bar = VexaNaviBottomBarView::make({0, 0, width, 45});
      bar->setIsLandscape(landscape);
      bar->setThemeColor(1);
      bar->updateBottomBarViewWithRemainDistance(8640, 1260);
      bar->layout_if_needed();
      const platform::graphics::image shot = platform::ui::compositor::snapshot(*bar);
      const int corner = landscape ? 3 * int(shot.scale) : 0;  // the corner radius, in pixels
      int clear = 0, first = -1;
      for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < int(width * shot.scale) - 1; ++x) {
          const bool inCorner = (x < corner || x >= int(width * shot.scale) - 1 - corner) &&
                                (y < corner || y >= shot.height - corner);
          if (inCorner) continue;
          if (shot.rgba[(std::size_t(y) * shot.width + x) * 4 + 3] != 255) {
            if (first < 0) first = y;
            ++clear;
          }
        }
      EXPECT_EQ(clear, 0) << "first see-through row " << first;
    }
  }
}

// On screens of scale 1, 2 and 3, with the pictures drawn for that scale,
// the bar is opaque up to its last whole device pixel at every width it
// gets, fractions of a point too (the bar's own picture, a pixel wider than
// a fractional bar, was squeezed into it: its last whole column was see-
// through), in landscape inside its rounded corners.
TEST_F(BottomBar, IsOpaqueToItsEdgesAtEveryScale) {
  for (const double scale : {1.0, 2.0, 3.0}) {
    platform::ui::screen::main().set_scale(scale);
    VexaNaviResourceReader::Environment env;
    env.mainBundle = test_support::source_path("navi/resources");
    env.screenScale = scale;
    VexaNaviResourceReader reader(env);
    navi::ui::SetResourceReader(&reader);
    for (const double width : {320.0, 321.0, 333.5, 375.6, 401.0, 200.3, 414.25}) {
      for (const bool landscape : {false, true}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale << (landscape ? " landscape " : " portrait ") << width);
        auto bar = VexaNaviBottomBarView::make({0, 0, width, 45});
        bar->setIsLandscape(landscape);
        bar->setThemeColor(1);
        bar->updateBottomBarViewWithRemainDistance(8640, 1260);
        bar->layout_if_needed();
        const platform::graphics::image shot = platform::ui::compositor::snapshot(*bar);
        ASSERT_EQ(shot.scale, scale);
        const int w = int(std::floor(width * scale)), h = int(45 * scale);
        const int corner = landscape ? int(std::ceil(3 * scale)) : 0;  // the corner radius, in pixels
        int clear = 0, first = -1;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            if ((x < corner || x >= w - corner) && (y < corner || y >= h - corner)) continue;
            if (shot.rgba[(std::size_t(y) * shot.width + x) * 4 + 3] != 255) {
              if (first < 0) first = x;
              ++clear;
            }
          }
        EXPECT_EQ(clear, 0) << "first see-through column " << first << " of " << w;
      }
    }
  }
  navi::ui::SetResourceReader(nullptr);
  platform::ui::screen::main().reset();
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

// The square junction picture, as a panel takes it.
platform::graphics::picture::ptr SquareJunction(int side) {
  return platform::graphics::picture::make(navi_test::SquareJunction(side));
}

// A vector junction, drawn square, keeps its shape in either orientation:
// shown whole, centred on its own ground colour across the picture area. A
// raster junction fills the area as before.
TEST_F(CrossImage, AVectorJunctionKeepsItsShapeARasterOneFillsThePanel) {
  for (const bool landscape : {false, true}) {
    SCOPED_TRACE(landscape ? "landscape" : "portrait");
    auto cross = VexaNaviCrossImageView::make(landscape ? rect(0, 0, 280, 375) : rect(0, 0, 375, 250));
    cross->setIsLandscape(landscape);
    cross->setCrossImageKeepsShape(true);
    cross->updateCrossImageViewWithCrossImage(SquareJunction(400), DriveRecord());
    cross->layout_if_needed();
    const rect area = landscape ? rect(0, 100, 280, 275) : rect(0, 60, 375, 190);
    const rect f = cross->crossImageView()->frame();
    EXPECT_DOUBLE_EQ(f.width(), f.height());
    EXPECT_DOUBLE_EQ(std::min(f.width(), f.height()), std::min(area.width(), area.height()));
    EXPECT_DOUBLE_EQ(f.mid_x(), area.mid_x());
    EXPECT_DOUBLE_EQ(f.mid_y(), area.mid_y());
    EXPECT_FALSE(cross->crossImageGroundView()->hidden());
    EXPECT_EQ(cross->crossImageGroundView()->frame(), area);
    const platform::graphics::image shot = platform::ui::compositor::snapshot(*cross);
    EXPECT_NEAR(MarkAspect(shot, shot.height / 4 + 1), 1.0, 0.05);  // below the header's white text
    // The ground across the area, beside the picture, is the picture's own.
    const int gx = int(area.x() + 4) * int(shot.scale), gy = int(area.mid_y()) * int(shot.scale);
    const std::uint8_t* ground = shot.rgba.data() + (std::size_t(gy) * shot.width + gx) * 4;
    EXPECT_EQ(int(ground[0]), 0x61);

    cross->setCrossImageKeepsShape(false);
    cross->layout_if_needed();
    EXPECT_EQ(cross->crossImageView()->frame(), area);
    EXPECT_TRUE(cross->crossImageGroundView()->hidden());
  }
}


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
