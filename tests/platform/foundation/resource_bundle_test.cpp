#include "platform/foundation/resource_bundle.hpp"

#include "platform/foundation/package_resources.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/common/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using platform::foundation::find_resource_bundle;
using platform::foundation::missing_resource_bundle_text;
using platform::foundation::resource_search_folders;

// Sets VEXA_RESOURCE_DIR for one test and puts the old value back.
class ResourceSetting : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* v = std::getenv("VEXA_RESOURCE_DIR")) saved = v;
  }
  void TearDown() override {
    if (saved) {
      setenv("VEXA_RESOURCE_DIR", saved->c_str(), 1);
    } else {
      unsetenv("VEXA_RESOURCE_DIR");
    }
  }
  std::optional<std::string> saved;
};

TEST_F(ResourceSetting, TheSettingsFoldersComeFirstInOrder) {
  test_support::temp_dir first, second;
  fs::create_directories(second / "Sample.bundle");
  setenv("VEXA_RESOURCE_DIR", (first.str() + "::" + second.str()).c_str(), 1);
  const auto folders = resource_search_folders();
  ASSERT_GE(folders.size(), 4u);
  EXPECT_EQ(folders[0], first.path());
  EXPECT_EQ(folders[1], second.path());
  EXPECT_EQ(find_resource_bundle("Sample.bundle"), second / "Sample.bundle");
  // The first folder that holds it wins.
  fs::create_directories(first / "Sample.bundle");
  EXPECT_EQ(find_resource_bundle("Sample.bundle"), first / "Sample.bundle");
}

TEST_F(ResourceSetting, BesideTheProgramThenTheInstalledPrefix) {
  unsetenv("VEXA_RESOURCE_DIR");
  const fs::path program = fs::read_symlink("/proc/self/exe");
  const auto folders = resource_search_folders();
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0], program.parent_path());
  EXPECT_EQ(folders[1], (program.parent_path().parent_path() / "share" / "vexa").lexically_normal());
  EXPECT_EQ(folders[2].filename(), "vexa");
  EXPECT_EQ(folders[2].parent_path().filename(), "share");

  // An installed package the program was built against comes before the
  // configure-time prefix (it is where that install lies now); the same
  // folder handed in by several headers is kept once. The hand-in lasts for
  // the process, so it is checked last here.
  test_support::temp_dir package;
  fs::create_directories(package / "Sample.bundle");
  EXPECT_FALSE(find_resource_bundle("Sample.bundle"));
  EXPECT_TRUE(platform::foundation::add_package_resource_folder(package.str()));
  EXPECT_TRUE(platform::foundation::add_package_resource_folder(package.str() + "/"));
  const auto with_package = resource_search_folders();
  ASSERT_EQ(with_package.size(), 4u);
  EXPECT_EQ(with_package[2], package.path());
  EXPECT_EQ(with_package[3], folders[2]);
  EXPECT_EQ(find_resource_bundle("Sample.bundle"), package / "Sample.bundle");
}

TEST_F(ResourceSetting, AMissingBundleOrABadNameIsNothing) {
  test_support::temp_dir dir;
  fs::create_directories(dir / "Sample.bundle");
  setenv("VEXA_RESOURCE_DIR", dir.str().c_str(), 1);
  for (const char* name : {"", ".", "..", "../Sample.bundle", "x/Sample.bundle", "Missing.bundle"})
    EXPECT_FALSE(find_resource_bundle(name)) << name;
  // A plain file of the name is not a bundle.
  test_support::write_file(dir / "File.bundle", "x");
  EXPECT_FALSE(find_resource_bundle("File.bundle"));
  const std::string text = missing_resource_bundle_text("Missing.bundle");
  EXPECT_NE(text.find("Missing.bundle was not found in " + dir.str()), std::string::npos) << text;
  EXPECT_NE(text.find("VEXA_RESOURCE_DIR"), std::string::npos) << text;
}

}  // namespace
