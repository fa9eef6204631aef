/*
 * Checks which folder the examples choose for their cache when only the temporary folder is left
 * to them. Each row puts something different at the expected path, asks for the folder, and checks
 * whether that path was used. Whatever the answer, it must be a real directory directly in the
 * temporary folder and closed to other users. The environment is changed for the whole process and
 * put back at the end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "examples/example_command_line.hpp"
#include "tests/support/common/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// Without $XDG_CACHE_HOME and $HOME the examples work in the temporary
// folder, which every user shares: there the folder is taken only when it is
// this user's own, never one another user could write in or a link someone
// put in its place.
TEST(ExampleFolders, InTheSharedTemporaryFolderOnlyAFolderOfTheUsersOwn) {
  // Values are copied because later setenv calls may invalidate getenv's pointers; nullopt keeps
  // unset apart from empty.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const char* n : {"XDG_CACHE_HOME", "HOME", "TMPDIR"}) {
    const char* v = std::getenv(n);
    saved.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
  }
  test_support::temp_dir dir;
  ::unsetenv("XDG_CACHE_HOME");
  ::unsetenv("HOME");
  const fs::path shared = dir.path() / "tmp";
  ::setenv("TMPDIR", shared.c_str(), 1);
  const fs::path own = shared / ("vexa-cache-" + std::to_string(::getuid()));
  using Prepare = void (*)(const fs::path& own);
  struct Row {
    const char* what;
    Prepare prepare;
    bool taken;
  } rows[] = {
      {"nothing there", [](const fs::path&) {}, true},
      {"a folder of the user's own",
       [](const fs::path& o) {
         fs::create_directory(o);
         fs::permissions(o, fs::perms::owner_all);
       },
       true},
      {"a folder anyone may write in",
       [](const fs::path& o) {
         fs::create_directory(o);
         // Set explicitly because the umask would trim the mode at creation: under 022 the folder
         // would be 0755, not writable by all.
         fs::permissions(o, fs::perms::all);
       },
       false},
      {"a link to a folder elsewhere",
       [](const fs::path& o) {
         fs::create_directory(o.parent_path() / "elsewhere");
         // The target is private to the user, so the link itself is the only reason to refuse.
         fs::permissions(o.parent_path() / "elsewhere", fs::perms::owner_all);
         fs::create_directory_symlink(o.parent_path() / "elsewhere", o);
       },
       false},
      {"a file", [](const fs::path& o) { std::ofstream(o) << "x"; }, false},
  };
  for (const Row& r : rows) {
    // Removes a link left by the previous row without following it.
    fs::remove_all(shared);
    fs::create_directories(shared);
    r.prepare(own);
    const fs::path got = vexa_example::UserCacheFolder();
    EXPECT_EQ(got == own, r.taken) << r.what << ": " << got;
    EXPECT_EQ(got.parent_path(), shared) << r.what;
    struct stat st {};
    // lstat does not follow links, so a returned link would fail the directory check below.
    ASSERT_EQ(::lstat(got.c_str(), &st), 0) << r.what;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << r.what;
    // Masks the group and other bits: 0700 gives 0, 0755 gives 055.
    EXPECT_EQ(st.st_mode & 077, 0u) << r.what;
  }
  for (const auto& [n, v] : saved) v ? ::setenv(n.c_str(), v->c_str(), 1) : ::unsetenv(n.c_str());
}

}  // namespace
