/*
 * Checks the wording and lookup tables behind spoken walking guidance: numbers and distances as
 * Chinese text, phrases by index, icons by a pair of action codes, and speed limits.
 */
#include "vudo/guidance/voice_table.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vudo;

TEST(WalkingVoiceTable, NumbersAreReadInChinese) {
  // Two is read 两 alone and before hundreds and thousands, a skipped place is read 零, and
  // 100000000 is beyond the range and gives an empty text.
  const std::pair<long long, const char*> cases[] = {
      {0, "零"},          {2, "两"},          {15, "十五"},        {200, "两百"},         {210, "两百一十"},
      {1005, "一千零五"}, {2000, "两千"},     {10500, "一万零五百"}, {120000, "十二万"}, {100000000, ""}};
  for (const auto& [n, text] : cases) EXPECT_EQ(ReadNumber(n), text) << n;
}

TEST(WalkingVoiceTable, DistancesAreRoundedAndRead) {
  // The rounding can carry: 2960 becomes 3.0 and is read without a decimal. The grade matters too,
  // as 300 at grade 5 is read as one hundred metres.
  const std::tuple<int, int, const char*> cases[] = {
      {2360, 3, "二点四公里"}, {2960, 3, "三公里"},   {2030, 3, "两公里"}, {999, 3, "九百九十米"},
      {96, 2, "九十五米"},     {98, 2, "一百米"},     {0, 2, ""},          {1234, 2, "一点二公里"},
      {70, 6, "五十米"},       {300, 5, "一百米"},    {1500, 3, "一点五公里"}};
  for (const auto& [d, grade, text] : cases) EXPECT_EQ(ReadDistance(d, grade), text) << d << " " << grade;
  const std::pair<int, int> rounding[] = {{1234, 1200}, {96, 95}, {98, 100}, {103, 100}, {93, 90}, {0, 0}};
  for (const auto& [d, r] : rounding) EXPECT_EQ(RoundDistance(d), r) << d;
}

TEST(WalkingVoiceTable, PhrasesIconsAndSpeedLimits) {
  EXPECT_STREQ(VoicePhrase(0), "一百米");
  EXPECT_STREQ(VoicePhrase(237), "请遵守交通规则");
  // Indexes outside 0 to 237 give an empty string, not a null pointer.
  EXPECT_STREQ(VoicePhrase(238), "");
  EXPECT_STREQ(VoicePhrase(-1), "");
  const std::tuple<int, int, int> icons[] = {{10, 0, 5}, {13, 0, 9}, {1, 92, 19}, {0, 109, 35}, {66, 0, 37},
                                             {3, 104, 4}, {0, 36, 15}};
  for (const auto& [m, a, icon] : icons) EXPECT_EQ(SegmentIcon(m, a), icon) << m << " " << a;
  EXPECT_EQ(SpeedLimit(1, 0), 120);
  EXPECT_EQ(SpeedLimit(2, 7), 50);
  EXPECT_EQ(SpeedLimit(1, 4), -1);
  EXPECT_EQ(SpeedLimit(1, 8), -1);
}

}  // namespace
