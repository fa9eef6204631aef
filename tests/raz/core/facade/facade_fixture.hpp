#pragma once
// An engine made through its factory, initialised with a work folder (with
// its log folder) and the test host, on recording modules.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "raz/core/facade/itbt.hpp"
#include "raz/core/facade/tbt.hpp"
#include "tests/support/common/temp_dir.hpp"
#include "tests/support/raz/facade/recording_modules.hpp"
#include "tests/support/raz/facade/test_host.hpp"

namespace facade_test {

// Lines of today's log file of `kind` ("notify", "rp", ...); empty when the
// file does not exist.
std::vector<std::string> LogLines(const test_support::temp_dir& work, const std::string& kind);
// The same lines without their "hh:mm:ss.mmm, " time stamps.
std::vector<std::string> LogTexts(const test_support::temp_dir& work, const std::string& kind);
// Every file in the log folder.
std::vector<std::filesystem::path> LogFiles(const test_support::temp_dir& work);

// Puts the real route planner (`CRP`) in place of the recording one in the
// active module factories; the engine makes and releases it as usual.
void UseRealPlanner();

class FacadeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes the engine (and, with `init`, initialises it).
  void MakeEngine(bool withLogFolder = true);
  int InitEngine();
  CTBT* Tbt() { return static_cast<CTBT*>(m_engine); }

  test_support::temp_dir m_work;
  std::unique_ptr<test_support::RecordingModules> m_modules;
  test_support::TestHost m_host;
  ITBT* m_engine = nullptr;
};

}  // namespace facade_test
