#pragma once
// A navigation UI test's world: the UI platform's fixture, with the
// navigation pictures read from the source tree's bundle (or, for the
// missing-picture cases, from a bundle the test makes), and the pictures a
// view makes of itself compared with committed golden files.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "navi/api/vexa_navi_info.hpp"
#include "navi/api/vexa_navi_resource_reader.hpp"
#include "navi/ui/vexa_navi_ui_support.hpp"
#include "platform/dispatch/main_queue.hpp"
#include "platform/ui/compositor.hpp"
#include "tests/platform/ui/ui_test_fixture.hpp"
#include "tests/support/common/png_golden.hpp"

namespace navi_ui_test {

class NaviUiTest : public ui_test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    useBundleIn(test_support::source_path("navi/resources"));
  }
  void TearDown() override {
    navi::ui::SetResourceReader(nullptr);
    UiTest::TearDown();
  }
  // Reads the pictures from "<folder>/VexaNavi.bundle" from now on.
  void useBundleIn(const std::filesystem::path& folder) {
    VexaNaviResourceReader::Environment env;
    env.mainBundle = folder;
    env.mainQueue = &m_queue;
    env.log = [this](const std::string& line) { logs.push_back(line); };
    env.showAlert = [this](const VexaNaviAlert& a) { alerts.push_back(a.title); };
    m_reader = std::make_unique<VexaNaviResourceReader>(env);
    navi::ui::SetResourceReader(m_reader.get());
  }
  // The view laid out and drawn as on screen, against the golden
  // "tests/navi/ui/golden/<name>.png".
  std::string matchesGolden(platform::ui::view& v, const std::string& name) {
    v.layout_if_needed();
    const platform::graphics::image shot = platform::ui::compositor::snapshot(v);
    return test_support::compare_with_golden(test_support::source_path("tests/navi/ui/golden/" + name + ".png"),
                                             {shot.width, shot.height, shot.rgba}, 24, 0.01);
  }

  std::vector<std::string> logs;
  std::vector<std::string> alerts;

 private:
  platform::dispatch::main_queue m_queue;
  std::unique_ptr<VexaNaviResourceReader> m_reader;
};

// A guidance record as the emulated drive of the sample route gives it.
inline VexaNaviInfo DriveRecord(std::int64_t segmentRemain = 350, std::int64_t routeRemain = 8640,
                                std::int64_t routeTime = 1260) {
  VexaNaviInfo info;
  info.setIconType(3);
  info.setSegmentRemainDistance(segmentRemain);
  info.setCurrentRoadName(std::string("长安街"));
  info.setNextRoadName(std::string("西单北大街"));
  info.setRouteRemainDistance(routeRemain);
  info.setRouteRemainTime(routeTime);
  return info;
}

}  // namespace navi_ui_test
