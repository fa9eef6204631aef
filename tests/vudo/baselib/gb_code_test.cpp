/*
 * Converts UTF-16 code units to UTF-8 and back, and GB18030 to code units, comparing exact units
 * or bytes. The count argument goes in as the room in the output and comes back as the amount
 * written, so capacity and result share one variable. The cases centre on where a conversion
 * stops: at a full output, at input it cannot decode, or at a code it does not take.
 */
#include "vudo/baselib/gb_code.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using GB = VUDO_BaseLib::mcGBCodeT<VUDO_BaseLib::mcCode>;
using U16 = std::vector<unsigned short>;

const U16 kFiveCjk = {0x5317, 0x4EAC, 0x5E02, 0x671D, 0x9633};

// Five characters of three bytes each need 15 bytes. With limit 11 in a 16-byte buffer, 9 bytes
// are below the limit, so a fourth character is written whole and the limit comes back as 12.
TEST(WalkingTextConvert, SoftLimitWritesWholeCharactersWithinTheRealBuffer) {
  char out[16];
  int limit = 11;
  EXPECT_EQ(GB::UnicodeToUTF8(out, sizeof out, limit, kFiveCjk.data(), 5), 12);
  EXPECT_EQ(limit, 12);
  // The same limit in a buffer of 11 bytes stops before the character that
  // would pass it.
  int limit2 = 11;
  EXPECT_EQ(GB::UnicodeToUTF8(out, 11, limit2, kFiveCjk.data(), 5), 9);
  int count = 11;
  EXPECT_EQ(GB::UnicodeToUTF8(out, count, kFiveCjk.data(), 5), 9);
  int none = 0;
  EXPECT_EQ(GB::UnicodeToUTF8(out, none, kFiveCjk.data(), 5), 0);
}

// One byte for the letter, four for the pair and three for the lone low surrogate, which becomes
// U+FFFD, make 8 bytes. The way back keeps U+FFFD, so the stray unit is not restored.
TEST(WalkingTextConvert, SurrogatePairsBecomeOneFourByteSequenceAndBack) {
  const U16 in = {'a', 0xD83D, 0xDE00, 0xDC00};
  char out[16];
  int count = sizeof out;
  ASSERT_EQ(GB::UnicodeToUTF8(out, count, in.data(), 4), 8);
  EXPECT_EQ(std::string(out, 8), "a\xF0\x9F\x98\x80\xEF\xBF\xBD");
  unsigned short back[8];
  int units = 8;
  ASSERT_EQ(GB::UTF8ToUnicode(back, units, out, 8), 4);
  EXPECT_EQ(U16(back, back + 4), (U16{'a', 0xD83D, 0xDE00, 0xFFFD}));
}

TEST(WalkingTextConvert, Utf8InputIsCheckedAndBoundedByTheOutput) {
  struct Case {
    std::string in;
    int capacity;
    U16 expected;
  } cases[] = {
      {"\xE5\x8C\x97x", 8, {0x5317, 'x'}},
      {"\xE5\x8C", 8, {0xFFFD, 0xFFFD}},         // cut short
      {"\xC0\xAF", 8, {0xFFFD, 0xFFFD}},         // overlong
      {"\xF0\x9F\x98\x80", 1, {}},               // a pair does not fit in one unit
      {"abc", 2, {'a', 'b'}},
  };
  for (const Case& c : cases) {
    unsigned short out[8];
    int count = c.capacity;
    GB::UTF8ToUnicode(out, count, c.in.data(), static_cast<int>(c.in.size()));
    EXPECT_EQ(U16(out, out + count), c.expected) << c.in;
  }
}

// The array form writes four units and stops at the four-byte code 81 30 81 30.
TEST(WalkingTextConvert, Gb18030TwoByteCodesAndWhereConversionStops) {
  const unsigned char text[] = {'A', 0xB1, 0xB1, 0xBE, 0xA9, 0xAA, 0xA1, 0x81, 0x30, 0x81, 0x30};
  unsigned short out[16];
  int count = 16;
  GB::GB18030ToUnicode(out, count, text, sizeof text);
  EXPECT_EQ(U16(out, out + count), (U16{'A', 0x5317, 0x4EAC, 0xE000}));
  int small = 2;
  GB::GB18030ToUnicode(out, small, text, sizeof text);
  EXPECT_EQ(small, 2);
  // The single-code form does take four bytes; a length of 3 matches no code and gives 0.
  const unsigned char four[] = {0x81, 0x30, 0x81, 0x30};
  EXPECT_EQ(GB::GB18030ToUnicode(four, 4), 0x0080);
  EXPECT_EQ(GB::GB18030ToUnicode(text + 1, 2), 0x5317);
  EXPECT_EQ(GB::GB18030ToUnicode(text + 1, 3), 0);
}

}  // namespace
