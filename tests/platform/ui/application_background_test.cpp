// Background time of the application stand-in: tasks held until ended, the
// time running out a limit after the entry into the background (or when the
// system says so), each holder told once per stay.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/dispatch/main_queue.hpp"
#include "tests/platform/ui/ui_test_fixture.hpp"

namespace {

using platform::ui::application;
using platform::ui::application_state;
using std::chrono::seconds;

class BackgroundTime : public ui_test::UiTest {
 protected:
  application& app() { return application::shared(); }
  // Moves the clock and runs what came due on the main queue.
  void pass(seconds s) {
    clock->advance(s);
    platform::dispatch::main_queue::shared().drain();
  }
};

TEST_F(BackgroundTime, TasksAreHeldUntilEnded) {
  const application::background_task_id a = app().begin_background_task([] {});
  application::background_task_id b = application::invalid_background_task;
  std::thread worker([&] { b = app().begin_background_task(nullptr); });  // any thread
  worker.join();
  EXPECT_NE(a, application::invalid_background_task);
  EXPECT_NE(b, application::invalid_background_task);
  EXPECT_NE(a, b);
  EXPECT_EQ(app().background_tasks(), 2u);
  app().end_background_task(application::invalid_background_task);
  app().end_background_task(b + 100);
  EXPECT_EQ(app().background_tasks(), 2u);
  app().end_background_task(a);
  app().end_background_task(a);
  EXPECT_EQ(app().background_tasks(), 1u);
  app().reset();
  EXPECT_EQ(app().background_tasks(), 0u);
}

TEST_F(BackgroundTime, RunsOutAtTheLimitAndEachHolderIsToldOncePerStay) {
  int told = 0, late = 0;
  app().begin_background_task([&] { ++told; });
  EXPECT_TRUE(std::isinf(app().background_time_remaining()));
  pass(seconds(500));  // in the foreground time never runs out
  EXPECT_EQ(told, 0);

  app().set_state(application_state::background);
  EXPECT_DOUBLE_EQ(app().background_time_remaining(), 180);
  pass(seconds(179));
  EXPECT_EQ(told, 0);
  EXPECT_DOUBLE_EQ(app().background_time_remaining(), 1);
  pass(seconds(1));
  EXPECT_EQ(told, 1);
  EXPECT_EQ(app().background_time_remaining(), 0);
  pass(seconds(600));
  EXPECT_EQ(told, 1);
  // Begun after the time ran out: told at once, from the main queue.
  app().begin_background_task([&] { ++late; });
  EXPECT_EQ(late, 0);
  platform::dispatch::main_queue::shared().drain();
  EXPECT_EQ(late, 1);

  // Back in the foreground and out again: a new stay with its own time.
  app().set_state(application_state::active);
  app().set_background_time_limit(5);
  app().set_state(application_state::background);
  pass(seconds(4));
  EXPECT_EQ(told, 1);
  pass(seconds(1));
  EXPECT_EQ(told, 2);
  EXPECT_EQ(late, 2);
}

TEST_F(BackgroundTime, ReturningBeforeTheLimitKeepsEveryTask) {
  int told = 0;
  app().begin_background_task([&] { ++told; });
  app().set_state(application_state::background);
  pass(seconds(100));
  app().set_state(application_state::inactive);
  pass(seconds(1000));
  EXPECT_EQ(told, 0);
  EXPECT_EQ(app().background_tasks(), 1u);
}

TEST_F(BackgroundTime, TheSystemMayTakeTheTimeAwayAtAnyMoment) {
  std::vector<int> told;
  application::background_task_id ids[2] = {};
  // A handler that ends its own task, as a holder should.
  ids[0] = app().begin_background_task([&] {
    told.push_back(0);
    app().end_background_task(ids[0]);
  });
  ids[1] = app().begin_background_task([&] { told.push_back(1); });
  app().set_state(application_state::background);
  app().expire_background_time();
  EXPECT_EQ(told, (std::vector<int>{0, 1}));
  EXPECT_EQ(app().background_tasks(), 1u);
  pass(seconds(200));  // the limit's timer is gone
  EXPECT_EQ(told.size(), 2u);
}

}  // namespace
