/*
 * Tests the file classes, which wrap a C stream, by writing and reading real temporary files. It
 * covers how modes map to fopen texts, what each call returns on success, and the fixed answers
 * given when a file is closed or a call is refused.
 */
#include "raz/baselib/file_ex.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/common/temp_dir.hpp"

using namespace RAZ_BaseLib;
using test_support::read_file;
using test_support::write_file;

TEST(CFileEx, ModeValuesMapToTheirFopenTexts) {
  // The position in this list is the mode's value, so -1 and 12 lie just outside it.
  const char* expected[] = {"r", "w", "a", "rb", "wb", "ab", "r+", "w+", "a+", "rb+", "wb+", "ab+"};
  for (int mode = 0; mode < 12; ++mode) EXPECT_STREQ(FileModeText(mode), expected[mode]) << mode;
  EXPECT_EQ(FileModeText(-1), nullptr);
  EXPECT_EQ(FileModeText(12), nullptr);
}

TEST(CFileEx, OpenRefusesNullPathBadModeAndMissingFile) {
  test_support::temp_dir dir;
  CIOFileEx f;
  EXPECT_EQ(f.Open(nullptr, FILEMODE_R), 0);
  EXPECT_EQ(f.Open((dir / "x").c_str(), -1), 0);
  EXPECT_EQ(f.Open((dir / "x").c_str(), 12), 0);
  EXPECT_EQ(f.Open((dir / "missing").c_str(), FILEMODE_RB), 0);
  EXPECT_EQ(f.IsOpen(), 0);
}

TEST(CFileEx, BinaryWriteTruncatesAndSecondOpenClosesTheFirstStream) {
  test_support::temp_dir dir;
  const std::string path = (dir / "data.bin").string();
  write_file(path, "old contents");
  COFileEx out;
  ASSERT_EQ(out.Open(path.c_str(), FILEMODE_WB), 1);
  EXPECT_EQ(out.Write("abc", 1, 3), 3u);
  // The second open must flush and close the first stream before reopening.
  ASSERT_EQ(out.Open(path.c_str(), FILEMODE_AB), 1);
  EXPECT_EQ(out.Putc('d'), 'd');
  // Only a non-negative result is promised by the C library here, so no exact value is expected.
  EXPECT_GE(out.PutS("ef"), 0);
  // Close gives -1 for this open stream just as it does for a closed object, so the result cannot
  // signal failure.
  EXPECT_EQ(out.Close(), -1);
  EXPECT_EQ(read_file(path), "abcdef");
}

TEST(CFileEx, LengthReturnsTheSizeAndRewindsToTheStart) {
  test_support::temp_dir dir;
  const std::string path = (dir / "ten").string();
  write_file(path, "0123456789");
  CIFileEx in;
  ASSERT_EQ(in.Open(path.c_str(), FILEMODE_RB), 1);
  // Moving away from the start first makes the rewind done by Length visible in the next Tell.
  ASSERT_EQ(in.Seek(4, SEEKMODE_BEGIN), 1);
  EXPECT_EQ(in.Tell(), 4);
  EXPECT_EQ(in.Length(), 10);
  EXPECT_EQ(in.Tell(), 0);
  EXPECT_EQ(in.Getc(), '0');
}

TEST(CFileEx, ReadsLinesBytesAndSeesTheEnd) {
  test_support::temp_dir dir;
  const std::string path = (dir / "lines.txt").string();
  write_file(path, "one\ntwo");
  CIFileEx in;
  ASSERT_EQ(in.Open(path.c_str(), FILEMODE_R), 1);
  char line[16];
  ASSERT_NE(in.GetS(line, sizeof line), nullptr);
  EXPECT_STREQ(line, "one\n");
  // Zero-filled, so the three bytes read end up as a terminated string.
  char rest[8] = {};
  // With items of one byte the count is in bytes. Asking for 8 when 3 are left also runs into the
  // end, which IsEof then reports.
  EXPECT_EQ(in.Read(rest, 1, sizeof rest), 3u);
  EXPECT_STREQ(rest, "two");
  EXPECT_EQ(in.IsEof(), 1);
  EXPECT_EQ(in.GetS(line, sizeof line), nullptr);
  EXPECT_EQ(in.Getc(), -1);
  EXPECT_EQ(in.Read(nullptr, 1, 1), 0u);
}

TEST(CFileEx, PrintfOnAReadOnlyStreamIsRefusedAndWritesNothing) {
  test_support::temp_dir dir;
  const std::string path = (dir / "log.txt").string();
  write_file(path, "keep");
  CIOFileEx f;
  ASSERT_EQ(f.Open(path.c_str(), FILEMODE_RB), 1);
  EXPECT_EQ(f.Printf("%d", 42), -1);
  // Closing flushes the stream, so the file read back is complete.
  f.Close();
  EXPECT_EQ(read_file(path), "keep");
  ASSERT_EQ(f.Open(path.c_str(), FILEMODE_RP), 1);  // "r+" may write
  // This mode does not truncate: "ab7" overwrites the first three bytes of "keep" and the "p"
  // stays.
  EXPECT_EQ(f.Printf("%s%d", "ab", 7), 3);
  f.Close();
  EXPECT_EQ(read_file(path), "ab7p");
}

TEST(CFileEx, ClosedObjectAnswersNeutralValues) {
  CIOFileEx f;
  char buf[4];
  EXPECT_EQ(f.Length(), 0);
  EXPECT_EQ(f.Seek(0, SEEKMODE_END), 0);
  EXPECT_EQ(f.Tell(), 0);
  EXPECT_EQ(f.Read(buf, 1, 4), 0u);
  EXPECT_EQ(f.IsEof(), 0);
  EXPECT_EQ(f.Getc(), -1);
  EXPECT_EQ(f.GetS(buf, 4), nullptr);
  EXPECT_EQ(f.Putc('x'), -1);
  EXPECT_EQ(f.PutS("x"), -1);
  EXPECT_EQ(f.Write("x", 1, 1), 0u);
  // A closed object gives 0 here, while a stream open only for reading gives -1.
  EXPECT_EQ(f.Printf("x"), 0);
  f.Flush();
  EXPECT_EQ(f.Close(), -1);
}
