/*
 * Checks thin wrappers around C streams and the folder helpers, using a temporary directory for
 * each test that touches the disk. Null streams and missing paths mostly count as harmless, while
 * renaming from null reports -1. The folder tests place files outside the tree to be removed and
 * read them back afterwards, which shows that deletion stays inside.
 */
#include "mapengine/base/base_file.hpp"

#include "tests/support/common/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using test_support::temp_dir;

TEST(BaseFile, NullStreamsTransferNothing) {
  char buffer[4];
  EXPECT_EQ(Vexabase_ReadFile(buffer, 1, 4, nullptr), 0u);
  EXPECT_EQ(Vexabase_WriteFile(buffer, 1, 4, nullptr), 0u);
  EXPECT_EQ(Vexabase_FlushFile(nullptr), 0);
  EXPECT_EQ(Vexabase_Seek(nullptr, 10, SEEK_SET), 0);
  EXPECT_EQ(Vexabase_Tell(nullptr), 0);
  EXPECT_EQ(Vexabase_IsFileOpen(nullptr), 0);
  EXPECT_EQ(Vexabase_CloseFile(nullptr), 0);
  EXPECT_EQ(Vexabase_RenameFile(nullptr, "x"), -1);
}

TEST(BaseFile, WritesSeeksAndReadsBack) {
  temp_dir dir;
  const std::string path = (dir / "f.bin").string();
  FILE* f = Vexabase_OpenFile(path.c_str(), "wb+");
  ASSERT_TRUE(Vexabase_IsFileOpen(f));
  // The result counts elements, not bytes: three elements of two bytes give 3.
  EXPECT_EQ(Vexabase_WriteFile("abcdef", 2, 3, f), 3u);
  // C requires a seek or flush between writing and reading on an update stream, so this call is
  // needed before the read as well as for the position.
  EXPECT_EQ(Vexabase_Seek(f, 2, SEEK_SET), 0);
  // The zeroed third byte ends the two characters read, so `got` can be used as a string.
  char got[3] = {};
  EXPECT_EQ(Vexabase_ReadFile(got, 1, 2, f), 2u);
  EXPECT_EQ(std::string(got), "cd");
  EXPECT_EQ(Vexabase_Tell(f), 4);
  EXPECT_EQ(Vexabase_FileError(f), 0);
  Vexabase_CloseFile(f);
  EXPECT_EQ(Vexabase_RenameFile(path.c_str(), (dir / "g.bin").c_str()), 0);
  EXPECT_EQ(Vexabase_IsFileExist(path.c_str()), 0);
  EXPECT_EQ(Vexabase_RemoveFile((dir / "g.bin").c_str()), 0);
  EXPECT_EQ(Vexabase_RemoveFile((dir / "g.bin").c_str()), 0);  // missing: 0
}

TEST(BaseFile, CloseDirCreatesAMissingFolderAndKeepsAnExistingOne) {
  temp_dir dir;
  const std::string folder = (dir / "cache").string();
  EXPECT_EQ(Vexabase_CloseDir(folder.c_str()), 0);
  EXPECT_TRUE(fs::is_directory(folder));
  test_support::write_file(fs::path(folder) / "keep", "x");
  // The second call meets a folder with a file in it and must succeed without emptying it.
  EXPECT_EQ(Vexabase_CloseDir(folder.c_str()), 0);
  EXPECT_TRUE(fs::exists(fs::path(folder) / "keep"));
}

TEST(BaseFile, RemoveDirRemovesTheTreeButNeverFollowsLinks) {
  temp_dir dir;
  const fs::path outside = dir / "outside";
  fs::create_directories(outside / "deep");
  test_support::write_file(outside / "deep" / "precious", "keep me");
  const fs::path tree = dir / "tree";
  fs::create_directories(tree / "a" / "b");
  test_support::write_file(tree / "a" / "b" / "file", "x");
  test_support::write_file(tree / "top", "y");
  // Removing the tree has to delete this link as an entry; descending through it would delete
  // `precious`.
  fs::create_directory_symlink(outside, tree / "a" / "link_to_folder");
  fs::create_symlink(outside / "deep" / "precious", tree / "link_to_file");
  // A name far longer than any fixed path buffer is removed too.
  fs::create_directories(tree / std::string(200, 'n') / std::string(200, 'm'));

  EXPECT_EQ(Vexabase_RemoveDir(tree.c_str()), 0);
  // `symlink_status` looks at the entry itself, so even a dangling link left at this path would
  // count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(test_support::read_file(outside / "deep" / "precious"), "keep me");
}

TEST(BaseFile, RemoveDirLeavesALinkToAFolderAlone) {
  temp_dir dir;
  fs::create_directories(dir / "real");
  test_support::write_file(dir / "real" / "f", "x");
  fs::create_directory_symlink(dir / "real", dir / "alias");
  // A link given as the argument itself still returns 0, and the file behind it survives.
  EXPECT_EQ(Vexabase_RemoveDir((dir / "alias").c_str()), 0);
  EXPECT_TRUE(fs::exists(dir / "real" / "f"));
  EXPECT_EQ(Vexabase_RemoveDir(nullptr), 0);
  EXPECT_EQ(Vexabase_RemoveDir((dir / "missing").c_str()), 0);
}
