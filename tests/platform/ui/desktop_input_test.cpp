#include "platform/ui/desktop_input.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/ui/gestures.hpp"
#include "tests/platform/ui/ui_test_fixture.hpp"

namespace {

using namespace platform::ui;
using ui_test::UiTest;

// Every touch the mapping hands out, as "id:phase@x,y" per frame.
std::string Describe(const std::vector<desktop_input::event>& frame) {
  static const char* const kPhases[] = {"began", "moved", "stationary", "ended", "cancelled"};
  std::string out;
  for (const auto& e : frame) {
    if (!out.empty()) out += " | ";
    for (std::size_t i = 0; i < e.size(); ++i) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%s%d:%s@%.0f,%.0f", i ? " " : "", e[i].id, kPhases[int(e[i].phase)],
                    e[i].location.x, e[i].location.y);
      out += buf;
    }
  }
  return out;
}

TEST(DesktopInputEvents, MouseAndFingersBecomeTouches) {
  desktop_input in;
  in.set_bounds({0, 0, 375, 667});
  // A left drag is finger 1.
  in.mouse_down(mouse_button::left, {100, 200}, false);
  EXPECT_EQ(Describe(in.take_frame()), "1:began@100,200");
  in.mouse_move({120, 210});
  in.mouse_move({140, 220});
  EXPECT_EQ(Describe(in.take_frame()), "1:moved@140,220");  // once a frame, where it ended
  // Released at once: no extra move.
  in.mouse_up(mouse_button::left, {140, 220});
  EXPECT_EQ(Describe(in.take_frame()), "1:ended@140,220");
  EXPECT_FALSE(in.busy());

  // Held still before the release: a move where it is, so the fingers stop.
  in.mouse_down(mouse_button::left, {10, 10}, false);
  in.mouse_move({50, 10});
  in.take_frame();
  for (int i = 0; i < desktop_input::kStillFrames; ++i) in.take_frame();
  in.mouse_up(mouse_button::left, {50, 10});
  EXPECT_EQ(Describe(in.take_frame()), "1:moved@50,10 | 1:ended@50,10");

  // A touchscreen's fingers pass with ids of their own; a lifted id is reused.
  in.finger(7001, touch_phase::began, {30, 40});
  in.finger(7002, touch_phase::began, {60, 40});
  in.finger(7001, touch_phase::moved, {35, 45});
  in.finger(9999, touch_phase::moved, {0, 0});  // never down: dropped
  in.finger(7001, touch_phase::ended, {35, 45});
  in.finger(7003, touch_phase::began, {80, 80});
  EXPECT_EQ(Describe(in.take_frame()), "21:began@30,40 | 22:began@60,40 | 21:moved@35,45 | 21:ended@35,45 | 21:began@80,80");
  // Losing the focus lifts what is down.
  in.cancel();
  EXPECT_EQ(Describe(in.take_frame()), "22:cancelled@60,40 | 21:cancelled@80,80");
  EXPECT_FALSE(in.busy());
}

// However many moves a device sends in a frame, each finger moves once a
// frame, to where it was last, as a touchscreen delivers them; touches that
// begin or end in between keep their order.
TEST(DesktopInputEvents, EachFingerMovesOnceAFrame) {
  desktop_input in;
  in.set_bounds({0, 0, 375, 667});
  const struct {
    const char* name;
    std::function<void(desktop_input&)> play;
    const char* frame;
  } rows[] = {
      {"a fast mouse",
       [](desktop_input& d) {
         d.mouse_down(mouse_button::left, {100, 200}, false);
         d.take_frame();
         for (int i = 1; i <= 50; ++i) d.mouse_move({100.0 + i, 200.0 + 2 * i});
       },
       "1:moved@150,300"},
      {"a right drag",
       [](desktop_input& d) {
         d.mouse_down(mouse_button::right, {200, 300}, false);
         d.take_frame();
         for (int i = 1; i <= 10; ++i) d.mouse_move({200, 300.0 + i});
       },
       "1:moved@140,310 2:moved@260,310"},
      {"two touchscreen fingers",
       [](desktop_input& d) {
         d.finger(5, touch_phase::began, {100, 100});
         d.finger(6, touch_phase::began, {200, 100});
         d.take_frame();
         for (int i = 1; i <= 5; ++i) {
           d.finger(5, touch_phase::moved, {100.0 - i, 100});
           d.finger(6, touch_phase::moved, {200.0 + i, 100});
         }
       },
       "21:moved@95,100 22:moved@205,100"},
      {"a finger down between moves",
       [](desktop_input& d) {
         d.finger(5, touch_phase::began, {100, 100});
         d.take_frame();
         d.finger(5, touch_phase::moved, {110, 100});
         d.finger(5, touch_phase::moved, {120, 100});
         d.finger(6, touch_phase::began, {200, 100});
         d.finger(5, touch_phase::moved, {130, 100});
         d.finger(6, touch_phase::moved, {210, 100});
         d.finger(6, touch_phase::ended, {210, 100});
       },
       "21:moved@120,100 | 22:began@200,100 | 21:moved@130,100 22:moved@210,100 | 22:ended@210,100"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    desktop_input d;
    d.set_bounds({0, 0, 375, 667});
    row.play(d);
    EXPECT_EQ(Describe(d.take_frame()), row.frame);
  }
}

TEST(DesktopInputEvents, RightDragTurnsAndPullsTwoFingers) {
  desktop_input in;
  in.set_bounds({0, 0, 375, 667});
  in.mouse_down(mouse_button::right, {200, 300}, false);
  EXPECT_EQ(Describe(in.take_frame()), "1:began@140,300 2:began@260,300");
  // 180 points right: 90 degrees clockwise about where the drag began.
  in.mouse_move({380, 300});
  EXPECT_EQ(Describe(in.take_frame()), "1:moved@200,240 2:moved@200,360");
  // Straight down: both fingers go the same way.
  in.mouse_move({200, 350});
  EXPECT_EQ(Describe(in.take_frame()), "1:moved@140,350 2:moved@260,350");
  in.mouse_up(mouse_button::left, {200, 350});  // not the button held
  EXPECT_TRUE(in.busy());
  in.mouse_up(mouse_button::right, {200, 350});
  EXPECT_EQ(Describe(in.take_frame()), "1:ended@140,350 2:ended@260,350");
  // Ctrl + left drag is the same; near an edge the fingers stay inside.
  in.mouse_down(mouse_button::left, {5, 300}, true);
  EXPECT_EQ(Describe(in.take_frame()), "1:began@2,300 2:began@122,300");
}

TEST(DesktopInputEvents, WheelAndKeysPlayTapsAndDrags) {
  desktop_input in;
  in.set_bounds({0, 0, 300, 600});
  // A step up: a double tap at the cursor, one event a frame.
  in.wheel(1, {100, 200}, false);
  std::vector<std::string> frames;
  for (int i = 0; i < 40 && in.busy(); ++i) {
    const std::string f = Describe(in.take_frame());
    if (!f.empty()) frames.push_back(f);
  }
  EXPECT_EQ(frames, (std::vector<std::string>{"11:began@100,200", "11:ended@100,200", "11:began@100,200",
                                              "11:ended@100,200"}));
  // Half steps add up; a step down is two fingers closing to half their
  // distance about the cursor.
  in.wheel(-0.5, {150, 300}, false);
  EXPECT_FALSE(in.busy());
  in.wheel(-0.5, {140, 300}, false);
  frames.clear();
  for (int i = 0; i < 40 && in.busy(); ++i) {
    const std::string f = Describe(in.take_frame());
    if (!f.empty()) frames.push_back(f);
  }
  ASSERT_EQ(frames.size(), std::size_t(desktop_input::kWheelPinchFrames + 2));
  EXPECT_EQ(frames.front(), "11:began@70,300 12:began@210,300");
  EXPECT_EQ(frames.back(), "11:ended@105,300 12:ended@175,300");
  // A spun wheel plays a bounded number of steps.
  in.wheel(1000, {100, 100}, false);
  int began = 0;
  for (int i = 0; i < 1000 && in.busy(); ++i)
    for (const auto& e : in.take_frame()) began += e[0].phase == touch_phase::began;
  EXPECT_EQ(began, 2 * desktop_input::kMaxQueuedSteps);
  // Left: a finger dragged right from the middle, held, lifted.
  in.key(desktop_key::left);
  frames.clear();
  for (int i = 0; i < 40 && in.busy(); ++i) {
    const std::string f = Describe(in.take_frame());
    if (!f.empty()) frames.push_back(f);
  }
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames.front(), "11:began@110,300");
  EXPECT_EQ(frames[frames.size() - 2], "11:moved@190,300");
  EXPECT_EQ(frames.back(), "11:ended@190,300");
  // A played gesture waits while the mouse is down.
  in.mouse_down(mouse_button::left, {5, 5}, false);
  in.key(desktop_key::zoom_in);
  in.take_frame();
  EXPECT_EQ(Describe(in.take_frame()), "");
  in.mouse_up(mouse_button::left, {5, 5});
  EXPECT_EQ(Describe(in.take_frame()), "1:ended@5,5 | 11:began@150,300");
}

// Follows the two fingers of the pinches the mapping plays (ids
// kScriptFinger and the next) and checks each event against where they took
// hold: inside the window, moved only by a scale about the cursor (so the
// point under the cursor stays put), lifted as "ended" only when they moved
// far enough for a pinch (else "cancelled", never a tap).
struct PinchTrace {
  PinchTrace(point c, rect b) : cursor(c), bounds(b) {}
  point cursor;
  rect bounds;
  std::vector<std::string> faults;
  double total = 1;  // the scales of the pinches lifted, multiplied
  int grips = 0;
  bool down = false;
  point grip[2];
  double scale = 1;

  void fault(const std::string& what) {
    if (faults.size() < 8) faults.push_back(what);
  }
  void feed(const desktop_input::event& e) {
    const touch_input* f[2] = {nullptr, nullptr};
    for (const touch_input& t : e)
      if (t.id == desktop_input::kScriptFinger || t.id == desktop_input::kScriptFinger + 1)
        f[t.id - desktop_input::kScriptFinger] = &t;
    if (f[0] == nullptr && f[1] == nullptr) return;
    if (f[0] == nullptr || f[1] == nullptr || f[0]->phase != f[1]->phase) return fault("the fingers apart");
    const point p[2] = {f[0]->location, f[1]->location};
    for (const point& q : p)
      if (!(q.x >= bounds.min_x() && q.x < bounds.max_x() && q.y >= bounds.min_y() && q.y < bounds.max_y()))
        fault("a finger outside the window at " + std::to_string(q.x) + "," + std::to_string(q.y));
    const touch_phase phase = f[0]->phase;
    if (phase == touch_phase::began) {
      if (down) fault("down twice");
      down = true;
      ++grips;
      grip[0] = p[0];
      grip[1] = p[1];
      scale = 1;
      const double d = std::hypot(p[1].x - p[0].x, p[1].y - p[0].y);
      if (!(d >= desktop_input::kMinPinchSpread - 1e-9)) fault("fingers too close: " + std::to_string(d));
      return;
    }
    if (!down) return fault("moved before it was down");
    // p1 - p0 = s (g1 - g0): a pure scale, no turn.
    const point g{grip[1].x - grip[0].x, grip[1].y - grip[0].y}, q{p[1].x - p[0].x, p[1].y - p[0].y};
    const double gg = g.x * g.x + g.y * g.y;
    const double s = (q.x * g.x + q.y * g.y) / gg;
    if (std::hypot(q.x - s * g.x, q.y - s * g.y) > 1e-6) fault("the fingers turned");
    if (!(s > 0)) fault("the fingers crossed");
    // The point the scale keeps: where the cursor is (within the point the
    // fingers keep from the window's edge).
    if (std::abs(1 - s) > 1e-3) {
      const point kept{(p[0].x - s * grip[0].x) / (1 - s), (p[0].y - s * grip[0].y) / (1 - s)};
      const double off = std::hypot(kept.x - cursor.x, kept.y - cursor.y);
      if (off > 1.0 + 1e-6) fault("the pinch keeps a point " + std::to_string(off) + " pt from the cursor");
    }
    scale = s;
    if (phase == touch_phase::ended || phase == touch_phase::cancelled) {
      down = false;
      const bool far = std::abs(s - 1) * std::sqrt(gg) >= pinch_gesture_recognizer::kHysteresis;
      if (far != (phase == touch_phase::ended)) fault(far ? "a pinch cancelled" : "still fingers lifted as a tap");
      total *= s;
    }
  }
};

TEST(DesktopInputEvents, PinchSpreadsAboutTheCursorAndLiftsWhenQuiet) {
  desktop_input in;
  in.set_bounds({0, 0, 375, 667});
  PinchTrace trace({187, 300}, in.bounds());
  in.magnify(1.5, {187, 300});
  std::vector<desktop_input::event> frame = in.take_frame();
  ASSERT_EQ(frame.size(), 2u);
  for (const auto& e : frame) trace.feed(e);
  EXPECT_NEAR(trace.scale, 1.5, 1e-12);
  // Ctrl + wheel: a quarter level a step; past the room the fingers have,
  // they lift and take hold again, and the pinch goes on.
  for (int i = 0; i < 8; ++i) {
    in.wheel(1, {187, 300}, true);
    for (const auto& e : in.take_frame()) trace.feed(e);
  }
  // Quiet: the fingers lift.
  for (int i = 0; i < desktop_input::kPinchQuietFrames; ++i) EXPECT_EQ(Describe(in.take_frame()), "");
  for (const auto& e : in.take_frame()) trace.feed(e);
  EXPECT_FALSE(in.busy());
  EXPECT_FALSE(trace.down);
  EXPECT_GE(trace.grips, 2);
  EXPECT_NEAR(trace.total, 1.5 * 4, 1e-9);
  EXPECT_EQ(trace.faults, std::vector<std::string>{});
  in.magnify(std::nan(""), {1, 1});
  in.magnify(0, {1, 1});
  EXPECT_FALSE(in.busy());
}

// A pinch and a wheel step down hold the point under the cursor wherever it
// is: the middle, near the edges, the edges and corners themselves, in
// windows of many sizes, through any run of Ctrl + wheel steps and touchpad
// pinches (seeded, so a failure repeats).
TEST(DesktopInputEvents, PinchesAndWheelStepsKeepTheCursorsPointAnywhere) {
  std::mt19937 rng(20261226);
  std::uniform_real_distribution<double> unit(0, 1);
  int cases = 0;
  for (int round = 0; round < 400; ++round) {
    const double w = std::floor(60 + unit(rng) * 900), h = std::floor(60 + unit(rng) * 900);
    desktop_input in;
    in.set_bounds({0, 0, w, h});
    // The edges (the last point inside is one short of the size), a band
    // 102 pt wide along them, or anywhere.
    auto along = [&](double size) {
      const double r = unit(rng);
      if (r < 0.15) return 0.0;
      if (r < 0.3) return size - 1;
      if (r < 0.5) return std::floor(unit(rng) * std::min(size, 102.0));
      if (r < 0.7) return size - 1 - std::floor(unit(rng) * std::min(size, 102.0));
      return std::floor(unit(rng) * size);
    };
    const point cursor{along(w), along(h)};
    PinchTrace trace(cursor, in.bounds());
    double asked = 1;
    const bool wheel_down = round % 4 == 0;
    if (wheel_down) {
      in.wheel(-1, cursor, false);
      asked = 0.5;
    } else {
      const int events = 1 + int(unit(rng) * 12);
      for (int i = 0; i < events; ++i) {
        if (unit(rng) < 0.5) {
          const double steps = std::floor(unit(rng) * 9) - 4;
          in.wheel(steps, cursor, true);
          asked *= std::exp2(steps * 0.25);
        } else {
          const double factor = std::exp2((unit(rng) - 0.5) * 1.5);
          in.magnify(factor, cursor);
          asked *= factor;
        }
        for (const auto& e : in.take_frame()) trace.feed(e);
      }
    }
    for (int i = 0; i < 100 && in.busy(); ++i)
      for (const auto& e : in.take_frame()) trace.feed(e);
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + " window, cursor " + std::to_string(cursor.x) + "," +
                 std::to_string(cursor.y) + (wheel_down ? ", wheel down" : ", pinch"));
    EXPECT_FALSE(in.busy());
    EXPECT_FALSE(trace.down);
    EXPECT_EQ(trace.faults, std::vector<std::string>{});
    // Every bit of the pinch asked for is made (these windows leave room),
    // by fingers that moved far enough to be seen, or lifted as a cancel.
    const double made = std::log2(trace.total), wanted = std::log2(asked);
    EXPECT_NEAR(made, wanted, 0.12) << trace.grips << " grips";
    if (wheel_down) EXPECT_NEAR(trace.total, 0.5, 1e-9);
    ++cases;
  }
  EXPECT_EQ(cases, 400);
}

// The touches through a window reach the recognisers a phone's would.
class DesktopInputGestures : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    win = make_window(375, 667);
    target = view::make(win->bounds());
    win->add_subview(target);
    in.set_bounds(win->bounds());
  }
  // Delivers one frame of the mapping and ticks.
  void frame() {
    for (const auto& e : in.take_frame()) win->send_touches(e);
    platform::ui::run_loop::main().tick();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  window::ptr win;
  view::ptr target;
  desktop_input in;
};

TEST_F(DesktopInputGestures, EachDeviceGestureReachesItsRecogniser) {
  auto pan = pan_gesture_recognizer::make();
  pan->maximum_touches = 1;
  auto pull = pan_gesture_recognizer::make();
  pull->minimum_touches = 2;
  pull->maximum_touches = 2;
  auto rotation = rotation_gesture_recognizer::make();
  auto pinch = pinch_gesture_recognizer::make();
  auto doubleTap = tap_gesture_recognizer::make();
  doubleTap->taps_required = 2;
  auto twoFingerTap = tap_gesture_recognizer::make();
  twoFingerTap->touches_required = 2;
  std::vector<std::string> log;
  auto record = [&](const char* name) {
    return [&log, name](gesture_recognizer& g) {
      if (g.state() == recognizer_state::ended) log.push_back(name);
    };
  };
  point translation, velocity;
  double turned = 0, scale = 1;
  pan->add_target([&](gesture_recognizer& g) {
    translation = pan->translation_in(target.get());
    velocity = pan->velocity_in(target.get());
    record("pan")(g);
  });
  pull->add_target([&](gesture_recognizer& g) {
    translation = pull->translation_in(target.get());
    record("pull")(g);
  });
  rotation->add_target([&](gesture_recognizer& g) {
    turned = rotation->rotation();
    record("rotation")(g);
  });
  pinch->add_target([&](gesture_recognizer& g) {
    scale = pinch->scale();
    record("pinch")(g);
  });
  doubleTap->add_target(record("double tap"));
  twoFingerTap->add_target(record("two-finger tap"));
  for (auto r : std::vector<std::shared_ptr<gesture_recognizer>>{pan, pull, rotation, pinch, doubleTap, twoFingerTap})
    target->add_gesture_recognizer(r);

  // A left drag, held still, released: the pan follows the mouse and stops.
  in.mouse_down(mouse_button::left, {100, 300}, false);
  frame();
  for (int x = 110; x <= 200; x += 10) {
    in.mouse_move({double(x), 300});
    frame();
  }
  frames(desktop_input::kStillFrames);
  in.mouse_up(mouse_button::left, {200, 300});
  frames(2);
  EXPECT_EQ(log, std::vector<std::string>{"pan"});
  EXPECT_NEAR(translation.x, 100, 1e-9);
  EXPECT_EQ(velocity.x, 0);

  // A right drag to the right turns clockwise by half a degree a point.
  log.clear();
  in.mouse_down(mouse_button::right, {187, 300}, false);
  frame();
  for (int x = 197; x <= 277; x += 10) {
    in.mouse_move({double(x), 300});
    frame();
  }
  in.mouse_up(mouse_button::right, {277, 300});
  frames(2);
  EXPECT_EQ(log, std::vector<std::string>{"rotation"});
  EXPECT_NEAR(turned * 180 / M_PI, 45, 1e-6);

  // A right drag down pulls two fingers.
  log.clear();
  in.mouse_down(mouse_button::right, {187, 300}, false);
  frame();
  for (int y = 310; y <= 360; y += 10) {
    in.mouse_move({187, double(y)});
    frame();
  }
  in.mouse_up(mouse_button::right, {187, 360});
  frames(2);
  EXPECT_EQ(log, std::vector<std::string>{"pull"});
  EXPECT_NEAR(translation.y, 60, 1e-9);

  // A double click is a double tap; a step of the wheel up too, down a
  // pinch to half the fingers' distance.
  log.clear();
  for (int click = 0; click < 2; ++click) {
    in.mouse_down(mouse_button::left, {150, 400}, false);
    frame();
    in.mouse_up(mouse_button::left, {150, 400});
    frames(3);
  }
  frames(30);
  in.wheel(1, {150, 400}, false);
  frames(40);
  in.wheel(-1, {150, 400}, false);
  frames(40);
  EXPECT_EQ(log, (std::vector<std::string>{"double tap", "double tap", "pinch"}));
  EXPECT_NEAR(scale, 0.5, 1e-9);

  // Ctrl + wheel spreads a pinch: four steps up, the fingers twice as far apart.
  log.clear();
  for (int i = 0; i < 4; ++i) {
    in.wheel(1, {187, 300}, true);
    frame();
  }
  frames(desktop_input::kPinchQuietFrames + 2);
  EXPECT_EQ(log, std::vector<std::string>{"pinch"});
  // Two spread the fingers to twice their distance; the recogniser counts
  // from where it began.
  EXPECT_GT(scale, 1.5);
  EXPECT_LE(scale, 2 + 1e-9);
}

// Wherever the cursor is, near the edges and in the corners too, Ctrl +
// wheel up and a touchpad pinch out spread two fingers (the map zooms in by
// what was asked) and never make a two-finger tap (a zoom out); a wheel step
// down is a pinch to half the spread, a step up a double tap at the cursor.
TEST_F(DesktopInputGestures, WheelAndPinchZoomTheWayAskedAtTheEdgesAndCorners) {
  auto pinch = pinch_gesture_recognizer::make();
  auto rotation = rotation_gesture_recognizer::make();
  auto pull = pan_gesture_recognizer::make();
  pull->minimum_touches = 2;
  auto doubleTap = tap_gesture_recognizer::make();
  doubleTap->taps_required = 2;
  auto twoFingerTap = tap_gesture_recognizer::make();
  twoFingerTap->touches_required = 2;
  std::vector<std::string> log;
  double applied = 1;
  point tapped;
  pinch->add_target([&](gesture_recognizer& g) {
    if (g.state() == recognizer_state::ended || g.state() == recognizer_state::cancelled) {
      applied *= pinch->scale();
      log.push_back("pinch");
    }
  });
  rotation->add_target([&](gesture_recognizer& g) {
    if (g.state() == recognizer_state::began) log.push_back("rotation");
  });
  pull->add_target([&](gesture_recognizer& g) {
    if (g.state() == recognizer_state::began) log.push_back("pull");
  });
  doubleTap->add_target([&](gesture_recognizer& g) {
    if (g.state() != recognizer_state::ended) return;
    log.push_back("double tap");
    tapped = g.location_in(target.get());
  });
  twoFingerTap->add_target([&](gesture_recognizer& g) {
    if (g.state() == recognizer_state::ended) log.push_back("two-finger tap");
  });
  for (auto r : std::vector<std::shared_ptr<gesture_recognizer>>{pinch, rotation, pull, doubleTap, twoFingerTap})
    target->add_gesture_recognizer(r);
  const point points[] = {{0, 0},     {374, 0},  {0, 666},   {374, 666}, {30, 333},
                          {345, 333}, {101, 50}, {187, 333}, {2, 600},   {370, 120}};
  auto pinches_only = [&] {
    return !log.empty() && std::all_of(log.begin(), log.end(), [](const std::string& s) { return s == "pinch"; });
  };
  for (const point& p : points) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    // Ctrl + wheel: four steps up, one a frame: the fingers twice as far apart.
    log.clear();
    applied = 1;
    for (int i = 0; i < 4; ++i) {
      in.wheel(1, p, true);
      frame();
    }
    frames(desktop_input::kPinchQuietFrames + 2);
    EXPECT_TRUE(pinches_only()) << ::testing::PrintToString(log);
    EXPECT_NEAR(applied, 2, 0.02);
    // A touchpad pinch out, ten events a frame apart.
    log.clear();
    applied = 1;
    for (int i = 0; i < 10; ++i) {
      in.magnify(1.1, p);
      frame();
    }
    frames(desktop_input::kPinchQuietFrames + 2);
    EXPECT_TRUE(pinches_only()) << ::testing::PrintToString(log);
    EXPECT_NEAR(applied, std::pow(1.1, 10), 0.03);
    // A wheel step down: a pinch in to half.
    log.clear();
    applied = 1;
    in.wheel(-1, p, false);
    frames(40);
    EXPECT_EQ(log, std::vector<std::string>{"pinch"});
    EXPECT_NEAR(applied, 0.5, 1e-9);
    // A wheel step up: a double tap where the cursor is.
    log.clear();
    in.wheel(1, p, false);
    frames(40);
    EXPECT_EQ(log, std::vector<std::string>{"double tap"});
    EXPECT_EQ(tapped, p);
  }
}

}  // namespace
