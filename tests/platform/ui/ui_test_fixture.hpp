#pragma once
// A UI test's world: a manual clock, a fresh application and main screen,
// and the main run loop to tick. What a test leaves ready on the main queue
// runs at its end, while the fixture still lives (tests finish their
// animations, so no completion refers to a test's locals by then).

#include <gtest/gtest.h>

#include "platform/dispatch/main_queue.hpp"
#include "platform/dispatch/time_source.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/run_loop.hpp"
#include "platform/ui/screen.hpp"
#include "platform/ui/window.hpp"

namespace ui_test {

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ui::application::shared().reset();
    platform::ui::notification_center::shared().remove_all();
    platform::ui::screen::main().reset();
  }
  void TearDown() override {
    platform::dispatch::main_queue::shared().drain();
    platform::ui::application::shared().reset();
  }
  platform::ui::run_loop& loop() { return platform::ui::run_loop::main(); }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) loop().tick();
  }
  // A visible key window of `w` x `h` points.
  platform::ui::window::ptr make_window(double w = 375, double h = 667) {
    auto win = platform::ui::window::make({0, 0, w, h});
    win->make_key_and_visible();
    return win;
  }

  platform::dispatch::scoped_manual_clock clock;
};

}  // namespace ui_test
