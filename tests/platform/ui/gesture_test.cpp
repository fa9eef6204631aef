/*
 * Drives gesture recognisers with scripted touches and checks which of them act, in what order and
 * with what values. A test attaches recognisers to one view that fills the window, and the action
 * given to them by add writes their state number to a shared log. A touch_script then sends
 * touches to the window or lets the clock run, and the log is compared. A pan, pinch or other
 * lasting gesture logs 1 first, 2 while it goes on and 3 at its end; a tap logs 3 alone. Tests
 * with several phases clear the log in between.
 */
#include "platform/ui/gestures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/ui/touch_script.hpp"
#include "tests/platform/ui/ui_test_fixture.hpp"

namespace {

using namespace platform::ui;
using ui_test::UiTest;

// A window with one full-size view carrying the recognisers, and a log of
// every action: "name:state".
// A delegate that lets two recognisers run side by side.
struct together : gesture_recognizer_delegate {
  // The tests set this on the rotation alone, so a yes from one side is enough to let the pair run
  // together.
  bool should_recognize_simultaneously(gesture_recognizer&, gesture_recognizer&) override { return true; }
};

class Gestures : public UiTest {
 protected:
  // The view has the window's bounds, so a point sent to the window reads the same in target's
  // coordinates: a tap at x = 120 is located at 120.
  void SetUp() override {
    UiTest::SetUp();
    win = make_window(375, 667);
    target = view::make(win->bounds());
    win->add_subview(target);
  }
  template <class R>
  std::shared_ptr<R> add(std::shared_ptr<R> r, const std::string& name) {
    // The name is captured by value because the action runs long after add has returned. The log
    // is reached through this, so the fixture must outlive any action that fires.
    r->add_target([this, name](gesture_recognizer& g) {
      log.push_back(name + ":" + std::to_string(int(g.state())));
    });
    target->add_gesture_recognizer(r);
    return r;
  }
  // A new script for each call still works on the same window: a finger put down by one script can
  // be moved or lifted by a later one under the same id.
  touch_script script() { return touch_script(*win); }

  window::ptr win;
  view::ptr target;
  std::vector<std::string> log;
};

TEST_F(Gestures, TapIsRecognisedFromATouchDownAndUp) {
  auto tap = add(tap_gesture_recognizer::make(), "tap");
  script().tap({120, 410});
  EXPECT_EQ(log, (std::vector<std::string>{"tap:3"}));
  const point at = tap->location_in(target.get());
  EXPECT_DOUBLE_EQ(at.x, 120);
  EXPECT_EQ(tap->state(), recognizer_state::possible);  // reset for the next touches
  script().pan({100, 100}, {200, 100}, 0.2);            // a drag is no tap
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(Gestures, DoubleTapWinsAndTheSingleTapThatRequiresItToFailFails) {
  auto single = add(tap_gesture_recognizer::make(), "single");
  auto twice = tap_gesture_recognizer::make();
  twice->taps_required = 2;
  add(twice, "double");
  // The double tap's success makes the single tap fail, so two quick taps log one entry and not a
  // single tap first.
  single->require_to_fail(twice);
  script().double_tap({200, 300});
  EXPECT_EQ(log, (std::vector<std::string>{"double:3"}));
  log.clear();
  // One tap alone: the single tap waits until the double tap gives up
  // (0.35 s of clock), then is recognised.
  script().tap({200, 300});
  EXPECT_TRUE(log.empty());
  // Longer than the 0.35 s the double tap allows. No touch is sent here; the passing of time alone
  // releases the waiting single tap.
  script().wait(0.4);
  EXPECT_EQ(log, (std::vector<std::string>{"single:3"}));
}

TEST_F(Gestures, PanReportsTranslationAndVelocity) {
  auto pan = add(pan_gesture_recognizer::make(), "pan");
  std::vector<point> seen;
  point velocity;
  pan->add_target([&](gesture_recognizer& g) {
    auto& p = static_cast<pan_gesture_recognizer&>(g);
    seen.push_back(p.translation_in(target.get()));
    velocity = p.velocity_in(target.get());
  });
  script().pan({100, 300}, {250, 300}, 0.5);  // 300 pt/s
  // Stops the test here if too little was logged, since log[1] and seen.back() below need entries
  // to read.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.front(), "pan:1");
  EXPECT_EQ(log[1], "pan:2");
  EXPECT_EQ(log.back(), "pan:3");
  // 250 - 100 = 150: the translation counts from where the finger came down, and the distance used
  // up before the pan was recognised is not lost.
  EXPECT_DOUBLE_EQ(seen.back().x, 150);
  EXPECT_DOUBLE_EQ(seen.back().y, 0);
  EXPECT_NEAR(velocity.x, 300, 1e-3);  // frames are whole nanoseconds
  // Resetting the translation mid-gesture makes it count from there.
  log.clear();
  // This drops the logging action from add as well, so from here on the results go to seen and the
  // log stays empty.
  pan->remove_all_targets();
  pan->add_target([&](gesture_recognizer& g) {
    auto& p = static_cast<pan_gesture_recognizer&>(g);
    // The first and last reports are left out, so that seen ends with a plain one-frame move. 60
    // pt at 2 pt a frame makes 30 frames.
    if (p.state() != recognizer_state::changed) return;
    seen.push_back(p.translation_in(target.get()));
    p.set_translation({0, 0}, target.get());
  });
  seen.clear();
  script().pan({100, 300}, {160, 300}, 0.5);  // 2 pt a frame
  ASSERT_GE(seen.size(), 2u);
  EXPECT_NEAR(seen.back().x, 2, 1e-9);  // one frame's move since the last reset
}

TEST_F(Gestures, TouchCountsDecideBetweenOneAndTwoFingerGestures) {
  auto two_pan = pan_gesture_recognizer::make();
  two_pan->minimum_touches = 2;
  add(two_pan, "two-finger pan");
  auto two_tap = tap_gesture_recognizer::make();
  two_tap->touches_required = 2;
  add(two_tap, "two-finger tap");
  point moved;
  two_pan->add_target([&](gesture_recognizer& g) {
    moved = static_cast<pan_gesture_recognizer&>(g).translation_in(target.get());
    // Checked at each action, the closing one included, so the count must still be 2 when the pan
    // ends.
    EXPECT_EQ(g.number_of_touches(), 2);
  });
  script().pan({100, 300}, {100, 200}, 0.3);  // one finger: neither
  script().tap({100, 300});
  EXPECT_TRUE(log.empty());
  // The second argument is the number of fingers.
  script().tap({100, 300}, 2);
  EXPECT_EQ(log, (std::vector<std::string>{"two-finger tap:3"}));
  log.clear();
  script().two_finger_move({150, 300}, {150, 220}, 0.3);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "two-finger pan:1");
  EXPECT_EQ(log.back(), "two-finger pan:3");
  // 220 - 300 = -80: two fingers moving together count as one movement, not as the sum of both.
  EXPECT_DOUBLE_EQ(moved.y, -80);
}

TEST_F(Gestures, PinchScalesByTheFingersDistance) {
  auto pinch = add(pinch_gesture_recognizer::make(), "pinch");
  double last = 0;
  pinch->add_target([&](gesture_recognizer& g) { last = static_cast<pinch_gesture_recognizer&>(g).scale(); });
  script().pinch({187, 333}, 60, 120, 0.3);
  EXPECT_EQ(log.front(), "pinch:1");
  EXPECT_EQ(log.back(), "pinch:3");
  // The scale is the present distance over the one at the start, 120 / 60, not a change since
  // recognition.
  EXPECT_DOUBLE_EQ(last, 2.0);
}

TEST_F(Gestures, RotationTurnsWithTheFingersAndPinchRunsBesideIt) {
  auto d = std::make_shared<together>();
  auto rotation = add(rotation_gesture_recognizer::make(), "rotation");
  auto pinch = add(pinch_gesture_recognizer::make(), "pinch");
  rotation->set_delegate(d);
  double turned = 0;
  rotation->add_target([&](gesture_recognizer& g) { turned = static_cast<rotation_gesture_recognizer&>(g).rotation(); });
  script().rotate({187, 333}, 80, 0, 45, 0.3);
  EXPECT_NEAR(turned, M_PI / 4, 1e-9);
  EXPECT_EQ(log.back(), "rotation:3");
  // The fingers keep their distance: no pinch. A pinch and turn together give both.
  log.clear();
  script().send({{1, touch_phase::began, {100, 300}}, {2, touch_phase::began, {200, 300}}});
  // The fingers start 100 pt apart round (150, 300). By the last step they are 200 pt apart and
  // turned by 0.3 radians, enough for both gestures to begin.
  for (int i = 1; i <= 10; ++i) {
    const double r = 50 + 5 * i, a = i * 0.03;
    script().send({{1, touch_phase::moved, {150 - r * std::cos(a), 300 - r * std::sin(a)}},
                   {2, touch_phase::moved, {150 + r * std::cos(a), 300 + r * std::sin(a)}}});
  }
  script().send({{1, touch_phase::ended, {0, 0}}, {2, touch_phase::ended, {0, 0}}});
  // Searched for and not read from the end of the log, because both gestures finish on the same
  // touches and their order is left open.
  EXPECT_NE(std::find(log.begin(), log.end(), "pinch:3"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "rotation:3"), log.end());
}

// The pinch and the rotation know where their two fingers came down, in
// the order of their touches, all through the gesture; a finger that was
// down alone before the second came is taken from where it was then.
TEST_F(Gestures, TwoFingerGesturesKeepWhereTheirFingersCameDown) {
  auto d = std::make_shared<together>();
  auto rotation = add(rotation_gesture_recognizer::make(), "rotation");
  auto pinch = add(pinch_gesture_recognizer::make(), "pinch");
  rotation->set_delegate(d);
  std::vector<point> seen;
  // The casts give the list one element type; without them the two pointer types would not deduce.
  for (gesture_recognizer* r :
       {static_cast<gesture_recognizer*>(rotation.get()), static_cast<gesture_recognizer*>(pinch.get())})
    r->add_target([&seen, target = target.get()](gesture_recognizer& g) {
      seen.push_back(g.start_location_of_touch(0, target));
      seen.push_back(g.start_location_of_touch(1, target));
    });
  script().send({{1, touch_phase::began, {100, 300}}});
  // Finger 1 moves while it is still alone, so its expected start is (110, 305) and not the (100,
  // 300) where it touched.
  script().send({{1, touch_phase::moved, {110, 305}}});
  script().send({{2, touch_phase::began, {200, 320}}});
  for (int i = 1; i <= 10; ++i) {
    const double r = 50 + 5 * i, a = i * 0.03;
    script().send({{1, touch_phase::moved, {155 - r * std::cos(a), 312 - r * std::sin(a)}},
                   {2, touch_phase::moved, {155 + r * std::cos(a), 312 + r * std::sin(a)}}});
  }
  ASSERT_GE(seen.size(), 4u);
  // Each action pushed finger 1 and then finger 2, hence the step of two. The check comes before
  // the lift, so it covers the actions fired with both fingers down.
  for (std::size_t i = 0; i < seen.size(); i += 2) {
    EXPECT_DOUBLE_EQ(seen[i].x, 110);
    EXPECT_DOUBLE_EQ(seen[i].y, 305);
    EXPECT_DOUBLE_EQ(seen[i + 1].x, 200);
    EXPECT_DOUBLE_EQ(seen[i + 1].y, 320);
  }
  script().send({{1, touch_phase::ended, {0, 0}}, {2, touch_phase::ended, {0, 0}}});
  EXPECT_NE(std::find(log.begin(), log.end(), "pinch:3"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "rotation:3"), log.end());
}

TEST_F(Gestures, LongPressBeginsAfterHalfASecondOfClock) {
  auto press = add(long_press_gesture_recognizer::make(), "press");
  script().send({{1, touch_phase::began, {50, 50}}});
  script().wait(0.45);
  EXPECT_TRUE(log.empty());
  // 0.45 + 0.1 passes the half second. The press begins from the clock alone, with the finger
  // still.
  script().wait(0.1);
  EXPECT_EQ(log, (std::vector<std::string>{"press:1"}));
  script().send({{1, touch_phase::moved, {52, 50}}}).send({{1, touch_phase::ended, {52, 50}}});
  EXPECT_EQ(log, (std::vector<std::string>{"press:1", "press:2", "press:3"}));
  log.clear();
  script().send({{1, touch_phase::began, {50, 50}}}).wait(0.2).send({{1, touch_phase::ended, {50, 50}}});
  // 0.2 + 0.5 is past the half second, so a timer that survived the lift would show up here.
  script().wait(0.5);
  EXPECT_TRUE(log.empty());  // lifted too early
}

TEST_F(Gestures, DelegateRefusalAndTouchFilterStopRecognition) {
  struct refuse : gesture_recognizer_delegate {
    // The two answers are switched one at a time, so each silent tap has a single cause. The last
    // tap, with both true, shows that earlier refusals leave nothing stuck.
    bool begin = false, receive = true;
    bool should_begin(gesture_recognizer&) override { return begin; }
    bool should_receive_touch(gesture_recognizer&, const touch&) override { return receive; }
  };
  auto d = std::make_shared<refuse>();
  auto tap = add(tap_gesture_recognizer::make(), "tap");
  tap->set_delegate(d);
  script().tap({10, 10});
  EXPECT_TRUE(log.empty());
  d->begin = true;
  d->receive = false;
  script().tap({10, 10});
  EXPECT_TRUE(log.empty());
  d->receive = true;
  script().tap({10, 10});
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(Gestures, BadTouchesAreRefusedWithoutRecognition) {
  auto tap = add(tap_gesture_recognizer::make(), "tap");
  auto pan = add(pan_gesture_recognizer::make(), "pan");
  script()
      .send({{7, touch_phase::moved, {10, 10}}})    // unknown id
      .send({{8, touch_phase::ended, {10, 10}}})    // an end without a begin
      .send({{9, touch_phase::began, {NAN, 10}}});  // not a point
  // None of the three inputs may be counted as a finger that is down.
  EXPECT_EQ(win->touches_down(), 0u);
  std::vector<touch_input> ten;
  for (int i = 0; i < 10; ++i) ten.push_back({i, touch_phase::began, {20.0 + i * 30, 100}});
  // A began for an id already down must not add a finger, so the count stays at 10 and not 20.
  script().send(ten).send(ten);  // ten fingers, then the same ten again
  EXPECT_EQ(win->touches_down(), 10u);
  for (auto& t : ten) t.phase = touch_phase::ended;
  script().send(ten);
  EXPECT_EQ(win->touches_down(), 0u);
  std::vector<touch_input> many;
  for (int i = 0; i < 40; ++i) many.push_back({i, touch_phase::began, {5.0 + i, 5}});
  script().send(many);
  // Of 40 fingers the window keeps kMaxTouches and ignores the rest.
  EXPECT_EQ(win->touches_down(), std::size_t(window::kMaxTouches));
  for (auto& t : many) t.phase = touch_phase::cancelled;
  script().send(many);
  // The log has not been cleared since the start, so this also covers the ten fingers that went
  // down and up: they are no tap.
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(tap->state(), recognizer_state::possible);
  EXPECT_EQ(pan->state(), recognizer_state::possible);
}

TEST_F(Gestures, RecognisersOnNestedViewsAndRemovalFromTheirOwnAction) {
  auto inner = view::make({100, 100, 100, 100});
  target->add_subview(inner);
  auto inner_tap = tap_gesture_recognizer::make();
  inner->add_gesture_recognizer(inner_tap);
  auto outer_tap = add(tap_gesture_recognizer::make(), "outer");
  int inner_taps = 0;
  inner_tap->add_target([&](gesture_recognizer& g) {
    ++inner_taps;
    g.view()->remove_from_superview();  // the view goes while its recogniser acts
  });
  // With the test's own pointer given up, taking the view out of its parent inside the action can
  // destroy it. The weak pointer shows that it is gone once the tap is over.
  std::weak_ptr<view> weak = inner;
  inner.reset();
  script().tap({150, 150});
  EXPECT_EQ(inner_taps, 1);
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(log.empty());  // the inner one won; the outer one failed
  // The same spot now reaches target, and the outer tap works again after having failed.
  script().tap({150, 150});
  EXPECT_EQ(log, (std::vector<std::string>{"outer:3"}));
}

TEST_F(Gestures, RecognisingCancelsTheViewsTouches) {
  // Records the touch calls the view itself receives, apart from what the recogniser logs.
  struct touchy : view {
    using view::view;
    std::vector<std::string> seen;
    void touches_began(const touch_set&) override { seen.push_back("began"); }
    void touches_moved(const touch_set&) override { seen.push_back("moved"); }
    void touches_ended(const touch_set&) override { seen.push_back("ended"); }
    void touches_cancelled(const touch_set&) override { seen.push_back("cancelled"); }
  };
  auto v = std::make_shared<touchy>(rect(0, 0, 300, 300));
  target->add_subview(v);
  add(pan_gesture_recognizer::make(), "pan");
  script().pan({50, 50}, {150, 50}, 0.1);
  ASSERT_GE(v->seen.size(), 2u);
  EXPECT_EQ(v->seen.front(), "began");
  // Cancelled comes in place of ended, and nothing follows it: once the pan takes over, the view
  // hears no more of the finger, though it goes on moving and lifts.
  EXPECT_EQ(v->seen.back(), "cancelled");
}

}  // namespace
