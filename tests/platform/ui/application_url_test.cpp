/*
 * Checks how the application passes a URL to the handler registered for its scheme, and what
 * happens when there is none, it declines or it is removed. The tests share one application
 * object, so registrations must be cleared after each.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/application.hpp"

namespace {

using platform::ui::application;

class ApplicationUrls : public ::testing::Test {
 protected:
  // The handlers capture locals of the test by reference and must not outlive it.
  void TearDown() override { application::shared().reset(); }
};

TEST_F(ApplicationUrls, OpensOnlyThroughTheHandlerOfTheScheme) {
  application& app = application::shared();
  std::vector<std::string> opened;
  EXPECT_FALSE(app.can_open_url("iosvexa://"));
  EXPECT_FALSE(app.open_url("iosvexa://navi?lat=1"));
  app.set_url_handler("iosvexa", [&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  app.set_url_handler("refusing", [](const std::string&) { return false; });
  // can tells whether a handler is registered, opens what that handler answered.
  const struct {
    const char* url;
    bool can;
    bool opens;
  } rows[] = {
      {"iosvexa://navi?lat=1", true, true},
      {"IOSVexa://path", true, true},  // schemes compare without case
      {"refusing://x", true, false},   // the application declines
      {"other://x", false, false},
      {"://x", false, false},
      {"iosvexa", false, false},  // no scheme at all
      {"1abc://x", false, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(app.can_open_url(row.url), row.can) << row.url;
    EXPECT_EQ(app.open_url(row.url), row.opens) << row.url;
  }
  // Two entries only: asking can_open_url calls no handler, and the URL arrives in its original
  // case.
  EXPECT_EQ(opened, (std::vector<std::string>{"iosvexa://navi?lat=1", "IOSVexa://path"}));
  // A null handler unregisters the scheme.
  app.set_url_handler("iosvexa", nullptr);
  EXPECT_FALSE(app.can_open_url("iosvexa://"));
  app.set_url_handler("refusing", [](const std::string&) { return true; });
  app.reset();
  EXPECT_FALSE(app.can_open_url("refusing://x"));
}

}  // namespace
