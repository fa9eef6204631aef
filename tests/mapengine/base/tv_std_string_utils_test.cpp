/*
 * Tests base-36 conversion in both directions and the splitting of a C string into a list of
 * separately allocated tokens.
 */
#include "mapengine/base/tv_std_string_utils.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

TEST(TvStdStringUtils, Base36RoundTripAndLimits) {
  struct Row {
    uint64_t value;
    const char* text;
  };
  // Zero has no digits and gives an empty text. 1295 is 35 x 36 + 35, hence "ZZ", and the largest
  // 64-bit value needs 13 digits.
  const Row rows[] = {{35, "Z"}, {36, "10"}, {0, ""}, {1295, "ZZ"}, {UINT64_MAX, "3W5E11264SGSF"}};
  for (const Row& r : rows) {
    char out[20];
    // Filling with 'x' proves that the function writes the zero at index 19 itself, so callers
    // must supply all 20 bytes.
    std::memset(out, 'x', sizeof out);
    TvStdStringUtils::Int64ToChar36(r.value, out);
    EXPECT_STREQ(out, r.text);
    EXPECT_EQ(out[19], 0);
  }
  EXPECT_EQ(TvStdStringUtils::Char36ToInt64("10"), 36u);
  // Ten digits is the longest input accepted; this value is 36 to the power of 10, minus 1.
  EXPECT_EQ(TvStdStringUtils::Char36ToInt64("ZZZZZZZZZZ"), 3656158440062975u);
  EXPECT_EQ(TvStdStringUtils::Char36ToInt64("ZZZZZZZZZZZ"), 0u);  // 11 characters
  EXPECT_EQ(TvStdStringUtils::Char36ToInt64("a1"), 1u);  // other bytes add nothing but hold a place
  EXPECT_EQ(TvStdStringUtils::Char36ToInt64(""), 0u);
  EXPECT_EQ(TvStdStringUtils::Char36ToInt64(nullptr), 0u);
}

TEST(TvStdStringUtils, SplitDropsEmptyTokensAndCopiesEach) {
  VexabaseArrayList* list = Vexabase_ArraylistNew(0);
  char text[] = ",,road,;,poi;";
  TvStdStringUtils::SplitCppString(list, text, ",;");
  std::vector<std::string> tokens;
  for (int i = 0; i < list->count; ++i) {
    tokens.emplace_back(static_cast<char*>(list->items[i]));
    // The tokens belong to the caller, who releases each one before freeing the list.
    std::free(list->items[i]);
  }
  EXPECT_EQ(tokens, (std::vector<std::string>{"road", "poi"}));
  TvStdStringUtils::SplitCppString(list, nullptr, ",");
  Vexabase_ArraylistFree(list);
}
