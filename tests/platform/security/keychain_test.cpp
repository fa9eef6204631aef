#include "platform/security/keychain.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/common/temp_dir.hpp"

namespace {

namespace kc = platform::security::keychain;

class Keychain : public ::testing::Test {
 protected:
  void SetUp() override { kc::set_folder(m_dir.path() / "private" / "keychain"); }
  void TearDown() override { kc::set_folder(std::nullopt); }
  test_support::temp_dir m_dir;
};

mode_t ModeOf(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0);
  return st.st_mode & 0777;
}

TEST_F(Keychain, KeepsOnePrivateFilePerKeyAndReplacesIt) {
  ASSERT_TRUE(kc::set("com.telvoran.vexa.idfv", "first"));
  ASSERT_TRUE(kc::set("com.telvoran.vexa.idfv", "second"));
  EXPECT_EQ(kc::get("com.telvoran.vexa.idfv"), "second");
  EXPECT_EQ(ModeOf(kc::folder()), 0700u);
  EXPECT_EQ(ModeOf(kc::folder() / "com.telvoran.vexa.idfv"), 0600u);
  // Nothing but the item is left in the folder (no temporary files).
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(kc::folder())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
  EXPECT_TRUE(kc::remove("com.telvoran.vexa.idfv"));
  EXPECT_FALSE(kc::get("com.telvoran.vexa.idfv"));
  EXPECT_TRUE(kc::remove("com.telvoran.vexa.idfv"));
}

TEST_F(Keychain, RefusesKeysThatAreNotPlainFileNames) {
  for (const char* key : {"", ".hidden", "../escape", "a/b", "a b", "..", "k\n"}) {
    EXPECT_FALSE(kc::set(key, "x")) << key;
    EXPECT_FALSE(kc::get(key)) << key;
  }
  EXPECT_FALSE(kc::set(std::string(201, 'a'), "x"));
  EXPECT_FALSE(kc::set("big", std::string(kc::kMaxItemBytes + 1, 'x')));
}

TEST_F(Keychain, TightensAnOpenFolderAndSkipsLinks) {
  std::filesystem::create_directories(kc::folder());
  ::chmod(kc::folder().c_str(), 0755);
  ASSERT_TRUE(kc::set("id", "v"));
  EXPECT_EQ(ModeOf(kc::folder()), 0700u);
  // A link planted as an item is not followed.
  std::filesystem::create_symlink(m_dir.path() / "elsewhere", kc::folder() / "linked");
  test_support::write_file(m_dir.path() / "elsewhere", "planted");
  EXPECT_FALSE(kc::get("linked"));
}

}  // namespace
