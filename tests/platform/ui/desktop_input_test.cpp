#include "platform/ui/desktop_input.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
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
  // Half steps add up; a step down is a two-finger tap.
  in.wheel(-0.5, {150, 300}, false);
  EXPECT_FALSE(in.busy());
  in.wheel(-0.5, {150, 300}, false);
  frames.clear();
  for (int i = 0; i < 40 && in.busy(); ++i) {
    const std::string f = Describe(in.take_frame());
    if (!f.empty()) frames.push_back(f);
  }
  EXPECT_EQ(frames, (std::vector<std::string>{"11:began@140,300 12:began@160,300", "11:ended@140,300 12:ended@160,300"}));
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

TEST(DesktopInputEvents, PinchSpreadsAboutTheCursorAndLiftsWhenQuiet) {
  desktop_input in;
  in.set_bounds({0, 0, 375, 667});
  in.magnify(1.5, {187, 300});
  EXPECT_EQ(Describe(in.take_frame()), "11:began@87,300 12:began@287,300 | 11:moved@37,300 12:moved@337,300");
  // Ctrl + wheel: a quarter level a step, kept inside the window.
  in.wheel(4, {187, 300}, true);
  EXPECT_EQ(Describe(in.take_frame()), "11:moved@1,300 12:moved@373,300");
  for (int i = 0; i < desktop_input::kPinchQuietFrames; ++i) EXPECT_EQ(Describe(in.take_frame()), "");
  EXPECT_EQ(Describe(in.take_frame()), "11:ended@1,300 12:ended@373,300");
  in.magnify(std::nan(""), {1, 1});
  in.magnify(0, {1, 1});
  EXPECT_FALSE(in.busy());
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
  // two-finger tap.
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
  EXPECT_EQ(log, (std::vector<std::string>{"double tap", "double tap", "two-finger tap"}));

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

}  // namespace
