/*
 * Checks the helpers that turn guidance values into what the navigation panels show: distance and
 * time texts, lane codes, label font sizes and picture names. The text and lane tests walk tables
 * of input and expected output, so a new case is one more row, and a null text means the helper
 * must return no value. The label and picture tests run on the shared UI fixture instead, and the
 * label test reuses its two labels from step to step, so its order matters.
 */
#include "navi/ui/vexa_navi_ui_support.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "tests/navi/ui/navi_ui_test_fixture.hpp"

namespace {

using navi::ui::NormalizedRemainDistance;
using navi::ui::NormalizedRemainTime;
using navi_ui_test::NaviUiTest;

// Tenths are cut, not rounded: 1999 m is 1 km with 999 m over, which gives 1.9. The largest 64-bit
// value ends in 775807 m, so its last 807 m give .8.
TEST(NaviDistanceText, FollowsTheTable) {
  struct Row {
    std::int64_t metres;
    const char* text;  // nullptr: no text
  } rows[] = {
      {-1, nullptr},              // negative: nothing to show
      {std::numeric_limits<std::int64_t>::min(), nullptr},
      {0, "0米"},
      {350, "350米"},
      {999, "999米"},             // last value in metres
      {1000, "1公里"},            // whole kilometres while under 100 m past
      {1099, "1公里"},
      {1100, "1.1公里"},          // an exact 100 m reads as itself, not one tenth less
      {1101, "1.1公里"},
      {1200, "1.2公里"},
      {1500, "1.5公里"},
      {1999, "1.9公里"},          // tenths round down
      {2000, "2公里"},
      {2300, "2.3公里"},
      {12345, "12.3公里"},
      {100000, "100公里"},
      {123456, "123.4公里"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775.8公里"},  // no overflow
  };
  for (const Row& r : rows) {
    const auto text = NormalizedRemainDistance(r.metres);
    if (r.text == nullptr) {
      EXPECT_FALSE(text) << r.metres;
    } else {
      // The fallback text makes a missing value fail as a readable mismatch, and the streamed
      // input tells which row failed.
      EXPECT_EQ(text.value_or("(none)"), r.text) << r.metres;
    }
  }
}

// Seconds left over are dropped, so 3659 reads as one hour, and hours are not grouped into days:
// 90000 / 3600 gives 25 hours.
TEST(NaviTimeText, FollowsTheTable) {
  struct Row {
    std::int64_t seconds;
    const char* text;
  } rows[] = {
      {-5, nullptr},        {0, "< 1分钟"},         {59, "< 1分钟"},        {60, "1分钟"},
      {119, "1分钟"},       {3599, "59分钟"},        {3600, "1小时"},        {3659, "1小时"},
      {3660, "1小时1分钟"}, {7199, "1小时59分钟"},   {86400, "24小时"},      {90000, "25小时"},
  };
  for (const Row& r : rows) {
    const auto text = NormalizedRemainTime(r.seconds);
    if (r.text == nullptr) {
      EXPECT_FALSE(text) << r.seconds;
    } else {
      EXPECT_EQ(text.value_or("(none)"), r.text) << r.seconds;
    }
  }
}

TEST(NaviLaneCode, KeepsOneOrTwoHexDigitsElseF) {
  struct Row {
    const char* text;
    const char* code;
  } rows[] = {
      {"1", "1"},   {"c", "c"},    {"A", "a"},     // upper case reads as lower case
      {"F", "f"},   {"1f", "1f"},  {"", "f"},       // empty
      {"123", "f"},                                 // too long
      {"g", "f"},   {"..", "f"},   {"/", "f"},  {"1/", "f"},  // not hex, or a path
  };
  for (const Row& r : rows) EXPECT_EQ(navi::ui::LaneCode(r.text), r.code) << r.text;
}

class NaviLabelFitting : public NaviUiTest {};

TEST_F(NaviLabelFitting, BothLabelsTakeTheLargestFontThatFitsBoth) {
  auto a = platform::ui::label::make({0, 0, 60, 28});
  auto b = platform::ui::label::make({0, 0, 60, 28});
  a->set_text("< 1分钟");
  b->set_text("0米");
  navi::ui::AdjustLabelFontSize(*a, *b);
  EXPECT_EQ(a->font().size(), b->font().size());
  const double fitted = a->font().size();
  EXPECT_LT(fitted, 20);
  EXPECT_GE(fitted, 2);
  EXPECT_TRUE(navi::ui::WouldThisFontWorkForThisLabel(a->font(), *a));
  // One step of 2 points more must fail, which shows the size found is the largest and not merely
  // one that fits.
  EXPECT_FALSE(navi::ui::WouldThisFontWorkForThisLabel(a->font().with_size(fitted + 2), *a));

  // Room for the text at 20 points: 20.
  a->set_frame({0, 0, 200, 40});
  // Both frames have to grow, since the tighter label limits the shared size. Reaching 20 from the
  // smaller size set above shows that the fit can also enlarge a font.
  b->set_frame({0, 0, 200, 40});
  navi::ui::AdjustLabelFontSize(*a, *b);
  EXPECT_EQ(a->font().size(), 20);

  // Not even 2 points fit: both keep 20.
  a->set_frame({0, 0, 1, 1});
  // Only the first label shrinks here; the second still has room for 20.
  navi::ui::AdjustLabelFontSize(*a, *b);
  EXPECT_EQ(a->font().size(), 20);
  EXPECT_EQ(b->font().size(), 20);
}

TEST_F(NaviLabelFitting, ThemesNameTheDefaultPictures) {
  EXPECT_EQ(navi::ui::ImageNameWithThemeColor(0, "navi_top_bg"), "default_navi_top_bg");
  EXPECT_EQ(navi::ui::ImageNameWithThemeColor(7, "navi_top_bg"), "default_navi_top_bg");
  EXPECT_TRUE(navi::ui::Picture("default_navi_top_bg"));
  EXPECT_EQ(navi::ui::PictureName(navi::ui::Stretchable(navi::ui::Picture("default_navi_top_bg"))),
            "default_navi_top_bg");
  // The plain name loads just above, so it is the path in front that makes this lookup fail.
  EXPECT_FALSE(navi::ui::Picture("../images/default_navi_top_bg"));
  // A turn icon without a picture falls back to type 9; negative types have none.
  EXPECT_EQ(navi::ui::PictureName(navi::ui::TurnIconPicture(99)), "turnIcon/default_navi_action_9");
  EXPECT_FALSE(navi::ui::TurnIconPicture(-1));
}

}  // namespace
