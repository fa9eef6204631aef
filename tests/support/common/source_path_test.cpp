#include "tests/support/common/png_golden.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

// A test program run by hand from the build folder, without the runner's
// VEXA_SOURCE_DIR, still finds the tree's goldens and fixtures.
TEST(TestData, IsFoundWithoutTheRunnersSetting) {
  std::optional<std::string> saved;
  if (const char* v = std::getenv("VEXA_SOURCE_DIR")) saved = v;
  unsetenv("VEXA_SOURCE_DIR");
  const std::filesystem::path golden = test_support::source_path("tests/support/common/png_golden.cpp");
  const std::filesystem::path bundle = test_support::source_path("mapkit/resources/Vexa.bundle");
  if (saved) setenv("VEXA_SOURCE_DIR", saved->c_str(), 1);
  EXPECT_TRUE(std::filesystem::is_regular_file(golden)) << golden;
  EXPECT_TRUE(std::filesystem::is_directory(bundle)) << bundle;
  EXPECT_TRUE(golden.is_absolute()) << golden;
}

}  // namespace
