/*
 * Exercises the directory helpers on real temporary folders, checking their 1 or 0 results along
 * with what they leave on disk or report to a callback.
 */
#include "raz/baselib/dir_functions.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/common/temp_dir.hpp"

using namespace RAZ_BaseLib;
namespace fs = std::filesystem;

namespace {

// The context pointer carries the caller's vector, and each path is copied into a string of its
// own.
void Collect(void* context, const char* path) { static_cast<std::vector<std::string>*>(context)->push_back(path); }

}  // namespace

TEST(DirFunctions, MakeCheckRenameDelete) {
  test_support::temp_dir dir;
  const std::string sub = (dir / "sub").string();
  const std::string moved = (dir / "moved").string();
  EXPECT_EQ(CheckDir_RAZ(sub.c_str()), 0);
  EXPECT_EQ(MkDir_RAZ(sub.c_str()), 1);
  EXPECT_EQ(CheckDir_RAZ(sub.c_str()), 1);
  EXPECT_EQ(MkDir_RAZ(sub.c_str()), 0);  // exists already
  EXPECT_EQ(Rename_RAZ(sub.c_str(), moved.c_str()), 1);
  EXPECT_EQ(CheckDir_RAZ(sub.c_str()), 0);
  // Despite its name the function also removes a directory, here an empty one; the second call
  // finds nothing and gives 0.
  EXPECT_EQ(DeleteFile_RAZ(moved.c_str()), 1);
  EXPECT_EQ(DeleteFile_RAZ(moved.c_str()), 0);
  EXPECT_EQ(MkDir_RAZ((dir / "a" / "b").c_str()), 0);  // one level only
  EXPECT_EQ(CheckDir_RAZ(nullptr), 0);
}

TEST(DirFunctions, CheckFindsFilesAndDeleteRemovesThem) {
  test_support::temp_dir dir;
  const std::string file = (dir / "f.txt").string();
  test_support::write_file(file, "x");
  // A plain file counts as well, so a result of 1 means that the path exists, not that it is a
  // folder.
  EXPECT_EQ(CheckDir_RAZ(file.c_str()), 1);
  EXPECT_EQ(DeleteFile_RAZ(file.c_str()), 1);
  EXPECT_EQ(CheckDir_RAZ(file.c_str()), 0);
}

TEST(DirFunctions, GetFilesReportsOnlyNonRegularEntriesWithoutDotNames) {
  test_support::temp_dir dir;
  test_support::write_file(dir / "a.txt", "x");
  fs::create_directory(dir / "sub");
  fs::create_directory(dir / ".hidden");
  std::vector<std::string> seen;
  EXPECT_EQ(GetFiles_RAZ(dir.str().c_str(), &Collect, &seen), 1);
  // The exact match shows that both a.txt and .hidden were left out, and that paths come back
  // joined to the folder given.
  EXPECT_EQ(seen, (std::vector<std::string>{dir.str() + "/sub"}));
  // Without a callback the scan still succeeds.
  EXPECT_EQ(GetFiles_RAZ(dir.str().c_str(), nullptr, nullptr), 1);
  EXPECT_EQ(GetFiles_RAZ((dir / "none").c_str(), &Collect, &seen), 0);
}

TEST(DirFunctions, GetFilesSkipsAnEntryWhosePathWouldBeCutShort) {
  test_support::temp_dir dir;
  // Nest folders until the folder path itself is about 400 bytes long.
  fs::path deep = dir.path();
  while (deep.string().size() < 400) deep /= std::string(40, 'd');
  fs::create_directories(deep);
  const std::string longName(200, 'n');  // the full path would pass 511 bytes
  fs::create_directory(deep / longName);
  // This short name keeps the full path under the limit, so it must still be reported: the long
  // entry is passed over without ending the scan or changing its result.
  fs::create_directory(deep / "ok");
  std::vector<std::string> seen;
  EXPECT_EQ(GetFiles_RAZ(deep.c_str(), &Collect, &seen), 1);
  EXPECT_EQ(seen, (std::vector<std::string>{(deep / "ok").string()}));
}
