#pragma once
// A test with the source tree's map resource bundle and a data folder of its
// own installed in the shared resources, both put back when it ends.

#include <gtest/gtest.h>

#include <filesystem>

#include "mapkit/services/qv_resources.hpp"
#include "tests/support/common/png_golden.hpp"
#include "tests/support/common/temp_dir.hpp"

class MapBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = QVResources::sharedResources().bundlePath();
    QVResources::sharedResources().setBundlePath(test_support::source_path("mapkit/resources/Vexa.bundle"));
    QVResources::sharedResources().setCoreBasePath((root / "data").string());
  }
  void TearDown() override {
    QVResources::sharedResources().setBundlePath(saved);
    QVResources::sharedResources().setCoreBasePath("");
  }
  test_support::temp_dir root;
  std::filesystem::path saved;
};
