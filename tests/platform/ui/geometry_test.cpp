/*
 * Checks rect, affine and path against figures worked out by hand. The rect tests keep null and
 * empty apart: null is neutral in a union and survives integral and offset, while a rect of zero
 * size still has a position that counts. Rotated results are compared within a tolerance because
 * sines and cosines round.
 */
#include "platform/ui/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using platform::ui::affine;
using platform::ui::path;
using platform::ui::point;
using platform::ui::rect;

TEST(RectRules, NullEmptyStandardiseAndIntegral) {
  const rect null = rect::null();
  EXPECT_TRUE(null.is_null());
  EXPECT_TRUE(null.is_empty());
  struct row {
    rect r;
    bool empty;
    rect standard;
    rect integral;
  } const rows[] = {
      {{0, 0, 0, 0}, true, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {{1, 2, 0, 5}, true, {1, 2, 0, 5}, {1, 2, 0, 5}},
      {{10, 10, -4, -6}, false, {6, 4, 4, 6}, {6, 4, 4, 6}},
      {{0.5, 0.25, 1, 1}, false, {0.5, 0.25, 1, 1}, {0, 0, 2, 2}},
      {{-1.5, 2.5, 2, 0.2}, false, {-1.5, 2.5, 2, 0.2}, {-2, 2, 3, 1}},
  };
  // In the last row integral grows outwards: x from -1.5 to 0.5 becomes -2 to 1, and y from 2.5 to
  // 2.7 becomes 2 to 3, hence 3 by 1.
  for (const row& c : rows) {
    EXPECT_EQ(c.r.is_empty(), c.empty) << c.r.x();
    EXPECT_EQ(c.r.standardized(), c.standard) << c.r.x();
    EXPECT_EQ(c.r.integral(), c.integral) << c.r.x();
  }
  EXPECT_TRUE(null.integral().is_null());
  EXPECT_TRUE(null.offset(3, 4).is_null());
}

TEST(RectRules, ContainsTheMinimumEdgesAndNotTheMaximumOnes) {
  const rect r(10, 20, 30, 40);
  struct row {
    point p;
    bool in;
  } const rows[] = {{{10, 20}, true},  {{39.999, 59.999}, true}, {{40, 30}, false}, {{20, 60}, false},
                    {{9.999, 30}, false}, {{25, 19.999}, false}, {{NAN, 30}, false}};
  for (const row& c : rows) EXPECT_EQ(r.contains(c.p), c.in) << c.p.x << "," << c.p.y;
  EXPECT_TRUE(rect(10, 20, -30, -40).contains(point{-19, -19}));  // standardised first
  EXPECT_FALSE(rect::null().contains(point{0, 0}));
  EXPECT_TRUE(r.contains(rect(10, 20, 30, 40)));
  EXPECT_FALSE(r.contains(rect(10, 20, 31, 40)));
}

TEST(RectRules, UnionIgnoresNullIntersectionOfDisjointOrTouchingIsNull) {
  const rect a(0, 0, 10, 10), b(5, 5, 10, 10), touching(10, 0, 5, 5), point_rect(20, 20, 0, 0);
  EXPECT_EQ(a.united(b), rect(0, 0, 15, 15));
  EXPECT_EQ(a.united(rect::null()), a);
  EXPECT_EQ(rect::null().united(b), b);
  EXPECT_TRUE(rect::null().united(rect::null()).is_null());
  EXPECT_EQ(a.united(point_rect), rect(0, 0, 20, 20));  // empty, not null: it counts
  EXPECT_EQ(a.intersection(b), rect(5, 5, 5, 5));
  EXPECT_TRUE(a.intersection(touching).is_null());
  EXPECT_FALSE(a.intersects(touching));
  EXPECT_TRUE(a.intersects(b));
  EXPECT_EQ(a.inset(2, 3), rect(2, 3, 6, 4));
  // The inset comes off both sides: 10 - 2 * 6 would leave a width of -2, which gives null and not
  // a flipped rect.
  EXPECT_TRUE(a.inset(6, 0).is_null());
}

TEST(AffineTransforms, ComposeInvertAndBound) {
  // (1, 0) turns to (0, 1), then moves to (10, 1). The other order would give (0, 11).
  const affine t = affine::translation(10, 0).rotated(M_PI / 2);  // rotate, then translate
  const point p = t.apply(point{1, 0});
  EXPECT_NEAR(p.x, 10, 1e-12);
  EXPECT_NEAR(p.y, 1, 1e-12);
  const point back = t.inverted().apply(p);
  EXPECT_NEAR(back.x, 1, 1e-12);
  EXPECT_NEAR(back.y, 0, 1e-12);
  EXPECT_EQ(affine::scaling(0, 0).inverted(), affine::scaling(0, 0));  // not invertible: unchanged
  const rect box = affine::rotation(M_PI / 4).apply(rect(0, 0, 2, 2));
  EXPECT_NEAR(box.width(), 2 * std::sqrt(2.0), 1e-9);
}

TEST(PathContains, NonZeroWindingOfASelfOverlappingStar) {
  path star;
  const double r = 100;
  // Steps of 144 degrees visit every second corner, so the edges cross and wind twice round the
  // middle but once round the tips.
  for (int i = 0; i < 5; ++i) {
    const double a = -M_PI / 2 + i * 4 * M_PI / 5;
    const point p{r * std::cos(a), r * std::sin(a)};
    if (i == 0)
      star.move_to(p);
    else
      star.line_to(p);
  }
  star.close();
  EXPECT_TRUE(star.contains({0, 0}));  // the centre is wound twice: inside by non-zero
  EXPECT_TRUE(star.contains({0, -70}));
  EXPECT_FALSE(star.contains({90, 90}));
  path circle;
  circle.add_ellipse(rect(0, 0, 10, 10));
  EXPECT_TRUE(circle.contains({5, 5}));
  // Inside the bounding box, but about 6.4 from the centre of a circle of radius 5.
  EXPECT_FALSE(circle.contains({0.5, 0.5}));
  EXPECT_FALSE(circle.contains({NAN, 5}));
}

}  // namespace
