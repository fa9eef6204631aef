/*
 * Checks the Chinese words of spoken guidance: numbers, distances, durations and action phrases.
 * Most tests build a Buffer, whose CVoiceText appends UTF-16 units to the buffer's array and
 * advances its length, then compare str() with the expected words. Other tests cover the functions
 * that write the same words as UTF-8 into a caller's array, the phrase table that both sides are
 * checked against, the stage distances per road grade, and the conversions between the two
 * encodings. Appends add up, so each table row starts with a fresh Buffer.
 */
#include "raz/guidance/voice_words.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "raz/guidance/dg_navi_info.hpp"

namespace {

// Turns a UTF-8 table phrase into the form Buffer::str() returns, so the two can be compared. It
// holds at most 128 units, which is ample for the phrases and number words used here.
std::u16string Utf16(const char* utf8) {
  unsigned short units[128] = {};
  int count = 128;
  // count goes in as the capacity and comes back as the number of units written. The string must
  // be built from it because the conversion writes no terminator.
  CharToUnicode(units, count, utf8, static_cast<int>(std::strlen(utf8)));
  return std::u16string(reinterpret_cast<const char16_t*>(units), static_cast<size_t>(count));
}

// A buffer of one announcement on a road of the given grade.
struct Buffer {
  // text works directly on sound and length, so those two are declared first: members are
  // initialised in declaration order, and their initialisers have to run before text receives
  // them. For the same reason a Buffer has to be used where it was built, not copied.
  explicit Buffer(int grade = 2) : text(sound, length, grade) {}
  std::u16string str() const { return std::u16string(sound, static_cast<size_t>(length)); }
  char16_t sound[256] = {};
  int length = 0;
  CVoiceText text;
};

// Other code and tests address phrases by number, so a phrase inserted or removed in the middle
// would shift all later ones. The sampled rows are spread over the table to catch such a shift.
TEST(VoicePhrases, TableHoldsTheFixedPhrasesInIndexOrder) {
  struct Row {
    int index;
    const char* phrase;
  };
  for (const Row& row : {Row{0, "一百米"}, Row{29, "左转"}, Row{53, "进入匝道"}, Row{84, "第一出口"},
                         Row{105, "第一路口"}, Row{152, "零"}, Row{166, "两"}, Row{222, "，"},
                         Row{263, "心静车型，心乱车停。"}, Row{340, "红绿灯路口"}, Row{352, "和"}}) {
    EXPECT_STREQ(g_aVoiceStrTable[row.index], row.phrase) << row.index;
  }
  // The last phrase is 352, and the null entry after it marks the end.
  EXPECT_EQ(g_aVoiceStrTable[353], nullptr);
  char out[128] = {};
  // Four characters of three UTF-8 bytes each make 12; the terminator is not counted.
  EXPECT_EQ(getIndexVoiceText(141, out, sizeof out), 12);
  EXPECT_EQ(std::string(out), "开始导航");
  // The 12 bytes of the phrase would fill this array and leave no room for the terminator, so the
  // call reports 0.
  char small[12] = {};
  EXPECT_EQ(getIndexVoiceText(141, small, sizeof small), 0);  // not shorter than the capacity
  EXPECT_EQ(getIndexVoiceText(353, out, sizeof out), 0);
  EXPECT_EQ(getIndexVoiceText(-1, out, sizeof out), 0);
}

// The limit is tested from 254 units: two more would make 256 and are refused together, one more
// makes 255 and is taken. A refused append returns 0 and leaves the length as it was, so a phrase
// is not cut in half.
TEST(VoiceText, AppendsAreWholeAndAtMost255Units) {
  Buffer b;
  EXPECT_EQ(b.text.addPhrase(353), 0);
  EXPECT_EQ(b.length, 0);
  const std::u16string long_text(254, u'字');
  EXPECT_EQ(b.text.addSound(long_text), 1);
  EXPECT_EQ(b.text.addSound("前方"), 0);  // 256 units: dropped whole
  EXPECT_EQ(b.length, 254);
  EXPECT_EQ(b.text.addSound("前"), 1);  // 255 units fit
  EXPECT_EQ(b.length, 255);
  EXPECT_TRUE(b.text.endsWith(u"字前"));
}

// Both writers, playNumber and numberToChar, must give the same words. Rules the rows fix: a
// leading 2 is 两 except before ten (200 is 两百, 20 is 二十), while later 2s are 二; ten to nineteen
// drop the 一, but 115 keeps it; a gap inside the number is one 零, as in 1005 and 10500; zeros at
// the end are silent. Numbers outside 0 to 99999999 give no words.
TEST(VoiceText, NumbersInChinese) {
  struct Row {
    int n;
    std::u16string words;
  };
  const Row rows[] = {
      {0, u"零"},
      {2, u"两"},
      {10, u"十"},
      {12, u"十二"},
      {15, u"十五"},
      {20, u"二十"},
      {99, u"九十九"},
      {100, u"一百"},
      {101, u"一百零一"},
      {105, u"一百零五"},
      {115, u"一百一十五"},
      {200, u"两百"},
      {999, u"九百九十九"},
      {1000, u"一千"},
      {1005, u"一千零五"},
      {1050, u"一千零五十"},
      {1500, u"一千五百"},
      {2222, u"两千二百二十二"},
      {10000, u"一万"},
      {10500, u"一万零五百"},
      {22222, u"两万二千二百二十二"},
      {100000, u"十万"},
      {100005, u"十万零五"},
      {99999999, u"九千九百九十九万九千九百九十九"},
      {100000000, u""},
      {-1, u""},
  };
  for (const Row& row : rows) {
    Buffer b;
    b.text.playNumber(row.n);
    EXPECT_EQ(b.str(), row.words) << row.n;
    // The same words written as text.
    char text[128] = {};
    // The result is the byte count without the terminator. For the two out-of-range rows it is 0
    // and the array holds an empty string.
    const int bytes = CVoiceText::numberToChar(row.n, text, sizeof text);
    EXPECT_EQ(bytes, static_cast<int>(std::strlen(text))) << row.n;
    EXPECT_EQ(Utf16(text), row.words) << row.n;
  }
}

// The number words as text, each word a phrase of the table.
TEST(VoiceText, NumberWordsAsText) {
  char text[64] = {};
  for (int digit = 0; digit <= 9; ++digit) {
    // Digits lie in a row in the table from 152, so digit 9 is entry 161. Each is one character of
    // three bytes.
    EXPECT_EQ(CVoiceText::digitalToChar(digit, text, sizeof text), 3);
    EXPECT_STREQ(text, g_aVoiceStrTable[152 + digit]) << digit;
  }
  // The array still held the word for 9, so the empty string shows that a refused value clears the
  // output.
  EXPECT_EQ(CVoiceText::digitalToChar(10, text, sizeof text), 0);
  EXPECT_STREQ(text, "");

  struct Row {
    int m;
    bool leading;
    const char* words;
  };
  // The flag is for a group of four digits that follows a ten-thousands part. With it 2222 starts
  // with 二, which is the tail of 22222 as said in NumbersInChinese; a group below a thousand gets
  // a 零 in front, 15 keeps its 一, and 0 says nothing. 10000 does not fit in four digits and gives
  // nothing.
  for (const Row& row : {Row{2222, false, "两千二百二十二"}, Row{2222, true, "二千二百二十二"}, Row{0, false, "零"},
                         Row{0, true, ""}, Row{15, false, "十五"}, Row{15, true, "零一十五"},
                         Row{205, true, "零二百零五"}, Row{10000, false, ""}}) {
    EXPECT_EQ(CVoiceText::thousandToChar(row.m, row.leading, text, sizeof text),
              static_cast<int>(std::strlen(row.words)))
        << row.m;
    EXPECT_STREQ(text, row.words) << row.m << " " << row.leading;
  }

  // Whole words only, always terminated: "两万" needs 7 bytes with the zero.
  char small[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  // Six bytes hold 两 and its terminator but not 万 as well, so writing stops after three bytes. The
  // array starts full of 'x', which proves that the call itself wrote the terminator.
  EXPECT_EQ(CVoiceText::numberToChar(20000, small, sizeof small), 3);
  EXPECT_STREQ(small, "两");
  EXPECT_EQ(CVoiceText::numberToChar(20000, small, 0), 0);
  EXPECT_EQ(CVoiceText::numberToChar(20000, nullptr, 64), 0);
}

// The rows sit on both sides of the band edges. From 200 to 999 metres the distance is cut down to
// the hundred, so 299 gives phrase 2. From 1000 it goes to the nearest kilometre, except that 4500
// to 5999 all say five. From 30 km there is one phrase per ten kilometres: 120000 gives 14 + (12 -
// 3) = 23. Between 6000 and 29999, and from 130000, nothing is said.
TEST(VoiceText, FixedDistancePhrases) {
  struct Row {
    int metres;
    int phrase;  // -1: nothing
  };
  const Row rows[] = {
      {99, -1},    {100, 0},     {150, 0},     {151, 1},     {199, 1},     {200, 2},    {299, 2},
      {550, 5},    {999, 9},     {1000, 10},   {1499, 10},   {1500, 11},   {3499, 12},  {4499, 13},
      {4500, 205}, {4999, 205},  {5000, 205},  {5999, 205},  {6000, -1},   {29999, -1}, {30000, 14},
      {39999, 14}, {45000, 15},  {90000, 20},  {110000, 22}, {120000, 23}, {129999, 23}, {130000, -1},
      {-100, -1},
  };
  for (const Row& row : rows) {
    Buffer b;
    b.text.playFixedNumber(row.metres);
    EXPECT_EQ(b.str(), row.phrase < 0 ? u"" : Utf16(g_aVoiceStrTable[row.phrase])) << row.metres;
  }
  // The rows compare against the table itself, so two entries are also checked as literal text.
  EXPECT_STREQ(g_aVoiceStrTable[205], "五公里");
  EXPECT_STREQ(g_aVoiceStrTable[23], "一百二十公里");
}

// The returned number is the whole part of what was said, in the unit that was said: 1500 metres
// says 一点五公里 and returns 1, 480 returns 500. Callers can't tell metres from kilometres by it.
// Grade 1 rounds to tenths of a kilometre, so 2450 becomes 2.5 and 9960 becomes 10; grade 9 cuts
// down to ten metres, so 99 becomes 90.
TEST(VoiceText, DistancesAreRoundedAndSaid) {
  struct Row {
    int grade;  // announcement grade
    int metres;
    std::u16string words;
    int said;
  };
  const Row rows[] = {
      // Ordinary rounding (grades 0, 2, 3).
      {0, 0, u"", 0},
      {0, 10, u"", 0},
      {0, 15, u"", 0},
      {0, 74, u"", 0},
      {0, 75, u"五十米", 50},
      {0, 99, u"五十米", 50},
      {0, 100, u"一百米", 100},
      {0, 101, u"一百米", 100},
      {0, 160, u"一百五十米", 150},
      {0, 480, u"五百米", 500},
      {0, 999, u"一公里", 1},
      {0, 1000, u"一公里", 1},
      {0, 1500, u"一点五公里", 1},
      {0, 2450, u"二点五公里", 2},
      {0, 10000, u"十公里", 10},
      {0, 100000, u"一百公里", 100},
      {0, 100600, u"一百公里", 100},
      // Route lengths (grade 1) keep the metres above 1 km.
      {1, 1040, u"一公里", 1},
      {1, 1060, u"一点一公里", 1},
      {1, 1960, u"两公里", 2},
      {1, 2450, u"二点五公里", 2},
      {1, 9930, u"九点九公里", 9},
      {1, 9960, u"十公里", 10},
      // Confirmation (grade 9): down to 10 m.
      {9, 15, u"十米", 10},
      {9, 99, u"九十米", 90},
      {9, 480, u"四百八十米", 480},
      {9, 1500, u"一点五公里", 1},
      // Stage grades say the stage distance of the road, whatever the metres.
      {6, 537, u"五百米", 500},
      {7, 612, u"五百米", 500},
      {8, 233, u"两百米", 200},
      {5, 1111, u"一公里", 1},
  };
  for (const Row& row : rows) {
    Buffer b;
    EXPECT_EQ(b.text.playDistance(row.grade, row.metres), row.said) << row.grade << "/" << row.metres;
    EXPECT_EQ(b.str(), row.words) << row.grade << "/" << row.metres;
  }
  // The far stage is two kilometres on motorways, one on city expressways;
  // other roads have none and say their mid stage.
  const std::u16string far[3] = {u"两公里", u"一公里", u"五百米"};
  // Here the grade given to the Buffer is that of the road, while playDistance takes the grade of
  // the announcement. The metres stay at 2070, so the differing words come from the road alone.
  for (int grade = 0; grade < 3; ++grade) {
    Buffer b(grade);
    b.text.playDistance(PlayGrade_Far, 2070);
    EXPECT_EQ(b.str(), far[grade]) << grade;
  }
}

// Seconds are rounded half up, so 89 is one minute and 90 is two, with one minute as the least.
// 3570 seconds round to 60 minutes and become an hour with no minutes said. Parts that are zero
// are skipped, as the hours are in 两天两分. Days start later than 24 hours: 24 hours and ten minutes
// are still said in hours, 25 hours as a day and an hour.
TEST(VoiceText, DurationsRoundToTheMinute) {
  struct Row {
    int seconds;
    std::u16string words;
  };
  const Row rows[] = {
      {0, u"一分钟"},
      {29, u"一分钟"},
      {30, u"一分钟"},
      {89, u"一分钟"},
      {90, u"两分钟"},
      {600, u"十分钟"},
      {3570, u"一小时"},
      {3600, u"一小时"},
      {5400, u"一小时三十分"},
      {24 * 3600 + 600, u"二十四小时十分"},
      {25 * 3600, u"一天一小时"},
      {48 * 3600 + 120, u"两天两分"},
  };
  for (const Row& row : rows) {
    Buffer b;
    b.text.playRouteTime(row.seconds);
    EXPECT_EQ(b.str(), row.words) << row.seconds;
  }
}

// The function fills out with phrase numbers and returns how many there are. Code 4 gives phrase
// 53, 进入匝道, but nothing when the ramp flag is set. Code 18 is the row with two phrases.
TEST(VoiceText, AssistantActionPhrases) {
  struct Row {
    int assistant;
    bool ramp;
    int count;
    int first, second;
  };
  const Row rows[] = {
      {0, false, 0, 0, 0},      {1, false, 1, 50, 0},   {3, false, 1, 52, 0},   {4, false, 1, 53, 0},
      {4, true, 0, 0, 0},       {5, false, 1, 54, 0},   {13, false, 1, 62, 0},  {14, false, 1, 63, 0},
      {24, false, 1, 63, 0},    {25, false, 1, 64, 0},  {18, false, 2, 61, 65}, {19, false, 1, 71, 0},
      {20, false, 0, 0, 0},     {32, false, 1, 66, 0},  {34, false, 1, 68, 0},  {36, false, 1, 70, 0},
      {48, false, 1, 29, 0},    {51, false, 1, 35, 0},  {64, false, 1, 79, 0},  {69, false, 1, 84, 0},
      {73, false, 1, 88, 0},    {74, false, 0, 0, 0},
  };
  for (const Row& row : rows) {
    int out[2] = {0, 0};
    ASSERT_EQ(CVoiceText::getAssiActionVoiceID(row.assistant, row.ramp, out), row.count) << row.assistant;
    if (row.count > 0) {
      // Entries past the returned count are not compared, so callers must not read them.
      EXPECT_EQ(out[0], row.first) << row.assistant;
    }
    if (row.count > 1) {
      EXPECT_EQ(out[1], row.second) << row.assistant;
    }
  }
}

TEST(VoiceGrades, StageTablesByRoadGrade) {
  const VoiceGradeTable& motorway = voiceGradeTable(0);
  EXPECT_EQ(motorway.farStart, 2000);
  EXPECT_EQ(motorway.window, 150);
  EXPECT_EQ(motorway.confirmBound, 140);
  EXPECT_EQ(voiceGradeTable(1).midStart, 500);
  // A far distance this large is out of reach, which is how a road without a far stage is
  // expressed.
  EXPECT_EQ(voiceGradeTable(2).farStart, 99999999);
  EXPECT_EQ(voiceGradeTable(2).idleRepeatSeconds, 180);
  // Comparing addresses shows that an unknown grade shares the table of grade 2 instead of getting
  // a copy.
  EXPECT_EQ(&voiceGradeTable(7), &voiceGradeTable(2));
}

// Guidance's name conversions between UTF-16 and UTF-8: whole characters
// only, within the capacity, no terminator.
TEST(NameText, UnicodeToCharAndBack) {
  std::u16string name = u"北京A路";
  char bytes[32] = {};
  int count = sizeof bytes;
  // Three characters of three bytes and one letter make 10. The count is reported twice, as the
  // result and through count, which held the capacity before the call.
  EXPECT_EQ(UnicodeToChar(bytes, count, reinterpret_cast<unsigned short*>(name.data()), 4), 10);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(std::string(bytes, 10), "北京A路");

  count = 7;  // room for two characters and the letter, not the last one
  // The first call left bytes of 路 from index 7 on. Clearing them lets the check of bytes[7] show
  // that no part of that character was written past the capacity.
  std::memset(bytes, 0, sizeof bytes);
  EXPECT_EQ(UnicodeToChar(bytes, count, reinterpret_cast<unsigned short*>(name.data()), 4), 7);
  EXPECT_EQ(std::string(bytes, 7), "北京A");
  EXPECT_EQ(bytes[7], 0);

  unsigned short units[8] = {};
  count = 8;
  EXPECT_EQ(CharToUnicode(units, count, "北京A路", 10), 4);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(units), 4), name);
  count = 8;
  EXPECT_EQ(CharToUnicode(units, count, "北京A路", 8), 3) << "a character cut by the end is left out";
  count = 2;
  EXPECT_EQ(CharToUnicode(units, count, "北京A路", 10), 2);

  for (int capacity : {0, -1}) {
    // A capacity of zero or below writes nothing, and count comes back as 0 instead of keeping the
    // negative value.
    count = capacity;
    EXPECT_EQ(UnicodeToChar(bytes, count, reinterpret_cast<unsigned short*>(name.data()), 4), 0);
    EXPECT_EQ(count, 0);
    count = capacity;
    EXPECT_EQ(CharToUnicode(units, count, "路", 3), 0);
  }
  count = 8;
  EXPECT_EQ(UnicodeToChar(nullptr, count, reinterpret_cast<unsigned short*>(name.data()), 4), 0);
  count = 8;
  EXPECT_EQ(CharToUnicode(units, count, nullptr, 3), 0);
  count = 8;
  EXPECT_EQ(CharToUnicode(units, count, "路", 0), 0);
}

}  // namespace
