#include "platform/foundation/resource_bundle.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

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

TEST_F(ResourceSetting, BesideTheProgramOnlyNoPathOfTheBuild) {
  unsetenv("VEXA_RESOURCE_DIR");
  const fs::path program = fs::read_symlink("/proc/self/exe");
  const auto folders = resource_search_folders();
  // No folder the build knew (its install prefix) is looked in: a program
  // built before the install moved would find a stale one or none.
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0], program.parent_path());
  EXPECT_EQ(folders[1], (program.parent_path().parent_path() / "share" / "vexa").lexically_normal());
}

// A bundle the library carries: two files, one in a subfolder.
const unsigned char kPinBytes[] = {0x89, 'P', 'N', 'G', 0, 1, 2};
const unsigned char kStyleBytes[] = {'s', 't', 'y', 'l', 'e'};
const platform::foundation::embedded_file kSampleFiles[] = {
    {"images/pin.png", kPinBytes, kPinBytes + sizeof kPinBytes},
    {"style.data", kStyleBytes, kStyleBytes + sizeof kStyleBytes}};
const platform::foundation::embedded_bundle kSample = {"Carried.bundle", kSampleFiles, 2};

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets XDG_CACHE_HOME to a fresh folder for one test.
class CarriedBundle : public ResourceSetting {
 protected:
  void SetUp() override {
    ResourceSetting::SetUp();
    if (const char* v = std::getenv("XDG_CACHE_HOME")) saved_cache = v;
    setenv("XDG_CACHE_HOME", cache.str().c_str(), 1);
    setenv("VEXA_RESOURCE_DIR", empty.str().c_str(), 1);
  }
  void TearDown() override {
    if (saved_cache) {
      setenv("XDG_CACHE_HOME", saved_cache->c_str(), 1);
    } else {
      unsetenv("XDG_CACHE_HOME");
    }
    ResourceSetting::TearDown();
  }
  test_support::temp_dir cache, empty;
  std::optional<std::string> saved_cache;
};

TEST_F(CarriedBundle, IsWrittenOutWhenNoFolderHoldsIt) {
  EXPECT_EQ(platform::foundation::resource_cache_folder(), cache / "vexa" / "bundles");
  EXPECT_FALSE(find_resource_bundle("Carried.bundle"));
  const std::optional<fs::path> found = find_resource_bundle("Carried.bundle", &kSample);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->filename(), "Carried.bundle");
  EXPECT_EQ(found->parent_path().parent_path(), cache / "vexa" / "bundles");
  EXPECT_EQ(ReadAll(*found / "images" / "pin.png"), std::string(kPinBytes, kPinBytes + sizeof kPinBytes));
  EXPECT_EQ(ReadAll(*found / "style.data"), "style");
  // Once per process, and no half-written copy is left beside it.
  EXPECT_EQ(find_resource_bundle("Carried.bundle", &kSample), found);
  int entries = 0;
  for (const auto& e : fs::directory_iterator(cache / "vexa" / "bundles")) entries += e.is_directory() ? 1 : 0;
  EXPECT_EQ(entries, 1);
  // Another name is not this bundle.
  EXPECT_FALSE(find_resource_bundle("Other.bundle", &kSample));
}

// A copy damaged after it was written out (a picture deleted, a file cut
// short or changed, a folder or a link in a file's place) is found out at
// the next start and written again, whole; the host's own files beside it
// are not its concern.
TEST_F(CarriedBundle, ADamagedCopyIsWrittenAgain) {
  using Damage = void (*)(const fs::path& copy);
  struct Row {
    const char* what;
    Damage damage;
  } rows[] = {
      {"a picture deleted", [](const fs::path& c) { fs::remove(c / "images" / "pin.png"); }},
      {"the pictures' folder deleted", [](const fs::path& c) { fs::remove_all(c / "images"); }},
      {"a file cut short", [](const fs::path& c) { fs::resize_file(c / "style.data", 2); }},
      {"a file's bytes changed", [](const fs::path& c) { std::ofstream(c / "style.data", std::ios::trunc) << "STYLE"; }},
      {"a folder in a file's place",
       [](const fs::path& c) {
         fs::remove(c / "style.data");
         fs::create_directory(c / "style.data");
       }},
      {"a link in a file's place",
       [](const fs::path& c) {
         std::ofstream(c.parent_path() / "elsewhere") << "style";
         fs::remove(c / "style.data");
         fs::create_symlink(c.parent_path() / "elsewhere", c / "style.data");
       }},
      {"a file in the copy's place",
       [](const fs::path& c) {
         fs::remove_all(c);
         std::ofstream(c) << "style";
       }},
      {"a file in place of the copy's whole folder",
       [](const fs::path& c) {
         fs::remove_all(c.parent_path());
         std::ofstream(c.parent_path()) << "style";
       }},
      {"a link in the copy's place, to a same copy outside",
       [](const fs::path& c) {
         const fs::path outside = c.parent_path().parent_path().parent_path() / "outside-copy";
         fs::copy(c, outside, fs::copy_options::recursive);
         fs::remove_all(c);
         fs::create_symlink(outside, c);
       }},
      {"a link in the pictures' folder's place, to a same folder outside",
       [](const fs::path& c) {
         const fs::path outside = c.parent_path().parent_path().parent_path() / "outside-images";
         fs::copy(c / "images", outside, fs::copy_options::recursive);
         fs::remove_all(c / "images");
         fs::create_symlink(outside, c / "images");
       }},
  };
  // A start is a process that has not seen the bundle yet: each row hands a
  // bundle object of its own with the same name and files.
  std::vector<platform::foundation::embedded_bundle> starts(std::size(rows) * 2, kSample);
  std::size_t next = 0;
  for (const Row& r : rows) {
    const std::optional<fs::path> first = find_resource_bundle("Carried.bundle", &starts[next++]);
    ASSERT_TRUE(first) << r.what;
    r.damage(*first);
    const std::optional<fs::path> again = find_resource_bundle("Carried.bundle", &starts[next++]);
    if (!again) {
      ADD_FAILURE() << r.what << ": no copy";
      continue;
    }
    EXPECT_EQ(*again, *first) << r.what;
    EXPECT_EQ(ReadAll(*again / "images" / "pin.png"), std::string(kPinBytes, kPinBytes + sizeof kPinBytes)) << r.what;
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(*again))) << r.what;
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(*again / "images"))) << r.what;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(*again / "style.data"))) << r.what;
    EXPECT_EQ(ReadAll(*again / "style.data"), "style") << r.what;
  }
  // Nothing set aside is left behind.
  int entries = 0;
  for (const auto& e : fs::directory_iterator(cache / "vexa" / "bundles")) entries += e.is_directory() ? 1 : 0;
  EXPECT_EQ(entries, 1);
}

TEST_F(CarriedBundle, AFolderThatHoldsTheBundleComesFirst) {
  fs::create_directories(empty / "Carried.bundle");
  EXPECT_EQ(find_resource_bundle("Carried.bundle", &kSample), empty / "Carried.bundle");
  EXPECT_FALSE(fs::exists(cache / "vexa"));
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
