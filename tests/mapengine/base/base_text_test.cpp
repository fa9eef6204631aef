/*
 * Checks the UTF-8 to UTF-16 conversions, the ideograph test and the C-style string helpers,
 * mostly with small inputs at the edges of their rules. The conversions report their length
 * through a count that, in the unbounded form, also carries the output room in. Marker values such
 * as 0xBEEF sit just behind the permitted room, so a write past it shows.
 */
#include "mapengine/base/base_text.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint16_t> Convert(const std::string& utf8) {
  // One unit per byte is room enough, since a sequence of one to three bytes gives a single unit.
  // The spare unit keeps the buffer from being empty for empty input.
  std::vector<uint16_t> out(utf8.size() + 1, 0xFFFF);
  int count = 0;  // no room given: as many units as the input has bytes
  Vexabase_Utf8ToUtf16(out.data(), &count, utf8.c_str());
  out.resize(static_cast<size_t>(count));
  return out;
}

}  // namespace

TEST(BaseText, Utf8ToUtf16ConvertsUpToThreeByteSequences) {
  struct Row {
    std::string utf8;
    std::vector<uint16_t> units;
  };
  const Row rows[] = {
      {"A\xC3\xA9", {0x0041, 0x00E9}},
      {"\xE4\xB8\xAD", {0x4E2D}},
      {"\xF0\x9F\x98\x80", {}},                // a four-byte sequence vanishes entirely
      {"a\x80" "b", {'a', 'b'}},             // a stray continuation byte is skipped alone
      {"ab\xE4\xB8", {'a', 'b'}},              // cut short by the terminator: ends
      {"\xC3", {}},
      {"", {}},
  };
  for (const Row& row : rows) EXPECT_EQ(Convert(row.utf8), row.units) << row.utf8;
  int count = 5;
  Vexabase_Utf8ToUtf16(nullptr, &count, "x");
  EXPECT_EQ(count, 5);
  // A positive count on entry is the room of the output.
  uint16_t room[3] = {0, 0, 0xBEEF};
  count = 2;
  // The input would give four units but the room is two, so 'a' and 0x00E9 are written and the
  // third slot keeps its marker.
  Vexabase_Utf8ToUtf16(room, &count, "a\xC3\xA9\xE4\xB8\xADz");
  EXPECT_EQ(count, 2);
  EXPECT_EQ(room[1], 0x00E9);
  EXPECT_EQ(room[2], 0xBEEF);
}

TEST(BaseText, BoundedConversionStopsAtCapacityAndInputLength) {
  uint16_t out[4] = {0, 0, 0, 0xBEEF};
  // Here the capacity argument sets the limit, so the -1 plays no part and is overwritten with the
  // result.
  int count = -1;
  Vexabase_Utf8ToUtf16Bounded(out, 3, &count, "abcdef", 6);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(out[3], 0xBEEF);
  // A sequence cut by the input length (no terminator there) ends too.
  const char bytes[] = {'x', '\xE4', '\xB8'};
  Vexabase_Utf8ToUtf16Bounded(out, 4, &count, bytes, sizeof bytes);
  EXPECT_EQ(count, 1);
  const uint16_t wide[] = {'a', 0x4E2D, 0};
  EXPECT_EQ(Vexabase_WStrlen(wide), 2u);
}

TEST(BaseText, CjkTestCoversTheThreeIdeographBlocks) {
  struct Row {
    uint32_t unit;
    int cjk;
  };
  // Neighbours on both sides of a block's end fix the limits: 0x4DBF is in and 0x4DC0 out, 0x9FBF
  // in and 0x9FC0 out. 0x14E2D gets the same answer as its low 16 bits, 0x4E2D.
  const Row rows[] = {{0x4E2D, 1}, {0x3400, 1}, {0x4DBF, 1}, {0x9FBF, 1}, {0xF900, 1}, {0xFAFF, 1},
                      {0x9FC0, 0}, {0x3041, 0}, {0x0041, 0}, {0x4DC0, 0}, {0x14E2D, 1}};
  for (const Row& row : rows) EXPECT_EQ(Vexabase_IsCJKChar(row.unit), row.cjk) << std::hex << row.unit;
}

TEST(BaseText, ComparisonsUseSignedBytesAndFoldOnlyAsciiLetters) {
  EXPECT_EQ(Vexabase_StringCaseInsensitiveCompare("Grid-AbC", "gRID-aBc"), 0);
  // '[' is 0x5B, one past 'Z'. Folded by adding 32 it would become 0x7B, sort after 'a' and give
  // 1.
  EXPECT_EQ(Vexabase_StringCaseInsensitiveCompare("\x5B", "\x61"), -1);  // '[' is not folded
  EXPECT_EQ(Vexabase_StringCaseInsensitiveCompare("ab", "a"), 1);
  EXPECT_EQ(Vexabase_StringCaseInsensitiveEqual("\xC3", "\xC3"), 1);
  EXPECT_EQ(Vexabase_StringLowerCase('Q'), 'q');
  EXPECT_EQ(Vexabase_StringLowerCase('['), '[');
  // 0x80 is -128 as a signed byte, so it sorts before 'a'.
  EXPECT_LT(Vexabase_Strcmp("\x80", "a"), 0);
  EXPECT_EQ(Vexabase_Strcmp("abc", "abd"), -1);
  EXPECT_EQ(Vexabase_StringCompare("abz", "abc"), 1);
  EXPECT_EQ(Vexabase_Strncmp("abcX", "abcY", 3), 0);
  EXPECT_NE(Vexabase_Strncmp("abcX", "abcY", 4), 0);
  // Both strings end before the limit of 10, so the comparison has to stop at the terminator.
  EXPECT_EQ(Vexabase_Strncmp("ab", "ab", 10), 0);
}

TEST(BaseText, SnprintfZeroFillsAndReportsTheFullLength) {
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  // Seven characters and the terminator fill the 8 bytes, while the answer counts all 12
  // characters of the text.
  EXPECT_EQ(Vexabase_Snprintf(buffer, sizeof buffer, "%s", "twelve chars"), 12);
  EXPECT_STREQ(buffer, "twelve ");
  char wide[16];
  std::memset(wide, 'x', sizeof wide);
  Vexabase_Snprintf(wide, sizeof wide, "%d", 42);
  // The buffer held 'x' throughout, so zeros from index 2 on show that the whole tail is cleared,
  // not just the terminator's place.
  for (size_t i = 2; i < sizeof wide; ++i) ASSERT_EQ(wide[i], 0) << i;
  char dst[8] = "ab";
  Vexabase_Strcat(dst, "cd");
  EXPECT_STREQ(dst, "abcd");
  char pad[4];
  Vexabase_Strncpy(pad, "a", 4);
  EXPECT_EQ(pad[3], 0);
  EXPECT_STREQ(Vexabase_Strrchr("a/b/c", '/'), "/c");
  EXPECT_STREQ(Vexabase_Strchr("a/b/c", '/'), "/b/c");
  EXPECT_STREQ(Vexabase_Strstr("vmap/cache", "cache"), "cache");
  EXPECT_EQ(Vexabase_Strlen("abc"), 3u);
}
