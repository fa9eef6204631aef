/*
 * Checks byte order, bit field, colour, hex and URL helpers against literal results, mostly
 * through tables of inputs and expected outputs. Where a helper writes to a caller's buffer, the
 * tests look at the bytes around the limit as well as the text. The joined URL is different: it
 * comes back as a heap block that the caller frees.
 */
#include "mapengine/base/base_convert.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(BaseConvert, ByteOrders) {
  const unsigned char be[] = {0x00, 0xFF, 0xFE, 0x12, 0x34, 0x56, 0x78};
  // Bytes FF FE form 0xFFFE, which is -2 as a signed 16-bit value. The second argument is a byte
  // offset and may be odd.
  EXPECT_EQ(Vexabase_ConvertGetBigEndianShort(be, 1), -2);
  EXPECT_EQ(Vexabase_ConvertGetBigEndianShort(be, 3), 0x1234);
  EXPECT_EQ(Vexabase_ConvertGetBigEndianInt(be, 3), 0x12345678);
  EXPECT_EQ(Vexabase_ConvertGetBigEndianInt(be, 0), 0x00FFFE12);
  unsigned char le[4] = {};
  // Only the low 16 bits are written, low byte first: 0x12345 becomes 45 23.
  Vexabase_ConvertWriteShort(le, 0x12345);
  EXPECT_EQ(le[0], 0x45);
  EXPECT_EQ(le[1], 0x23);
  Vexabase_ConvertWriteInt(le, -2);
  EXPECT_EQ(le[0], 0xFE);
  EXPECT_EQ(le[3], 0xFF);
  // The byte is widened without its sign; a signed reading would give -16.
  EXPECT_EQ(Vexabase_ConvertByteToInt(0xF0), 240);
}

TEST(BaseConvert, BitFieldsOfAByte) {
  struct Row {
    unsigned char byte;
    int first, last, value;
  };
  // Bit 0 is the lowest. For bits 2 to 4 of 0xB4, shifting right by 2 gives 0x2D, and masking with
  // 7 leaves 5.
  const Row rows[] = {
      {0xB4, 2, 4, 0x5},   // 1011 0100: bits 2..4 are 101
      {0xB4, 2, 0, 1},     // last 0: the first bit alone
      {0xB4, 0, 0, 0},
      {0xB4, 4, 12, 0xB},  // last capped at 7
      {0xB4, 5, 3, 0},     // first > last
      {0xFF, 0, 7, 0xFF},
  };
  for (const Row& r : rows) EXPECT_EQ(Vexabase_ConvertGetByteValue(r.byte, r.first, r.last), r.value) << r.first << "," << r.last;
  unsigned char b = 7;
  Vexabase_ConvertSetByteValue(&b, 0, 3, 1);
  Vexabase_ConvertSetByteBit(&b, 0, 0);
  EXPECT_EQ(b, 7);
}

TEST(BaseConvert, ColoursAndHexDigits) {
  const unsigned char opaque[] = {0x11, 0x22, 0x33, 0x80};
  // The fourth byte selects the layout. With 0x80 all four bytes are used and the first lands
  // lowest; with 0x7F below, the fourth is dropped and the first lands highest.
  EXPECT_EQ(Vexabase_ConvertColor(opaque), 0x80332211u);
  const unsigned char plain[] = {0x11, 0x22, 0x33, 0x7F};
  EXPECT_EQ(Vexabase_ConvertColor(plain), 0x112233u);
  char hex[3];
  // The buffer has room for two digits and the terminator, so only the low byte of 0x1AB is
  // printed.
  Vexabase_ConvertHexString(hex, 0x1AB);
  EXPECT_STREQ(hex, "AB");
  Vexabase_ConvertHexString(hex, 5);
  EXPECT_STREQ(hex, "05");
}

TEST(BaseConvert, EncodeUrlNeverReadsPastTheTerminatorOrWritesPastCapacity) {
  struct Row {
    std::string text;
    int capacity;
    std::string encoded;
  };
  // A three-byte character is written whole or not at all. At capacity 9 even "%E4%B8" would fit,
  // yet the result is empty.
  const Row rows[] = {
      {"a b/?", 16, "a b/?"},                     // bytes below 0x80 are copied unchanged
      {"\xE4\xB8\xAD" "x", 16, "%E4%B8%ADx"},
      {"x\xE4", 16, "x%E4"},                      // a lead byte before the terminator: stops there
      {"x\xE4\xB8", 16, "x%E4%B8"},
      {"\xE4\xB8\xAD", 9, ""},                    // 9 bytes plus the terminator do not fit in 9
      {"\xE4\xB8\xAD", 10, "%E4%B8%AD"},
      {"abcdef", 4, "abc"},
      {"abc", 1, ""},
  };
  for (const Row& r : rows) {
    // Four guard characters follow the capacity that the encoder is told about, so an overrun
    // shows up as a changed '#'.
    std::string out(static_cast<size_t>(r.capacity) + 4, '#');
    const int n = Vexabase_ConvertEncodeURL(r.text.c_str(), out.data(), r.capacity);
    EXPECT_EQ(std::string(out.c_str()), r.encoded) << r.text;
    EXPECT_EQ(n, static_cast<int>(r.encoded.size()));
    EXPECT_EQ(out.substr(static_cast<size_t>(r.capacity)), "####") << "wrote past capacity";
  }
  char untouched = '#';
  // With no capacity there is no room even for a terminator, so the byte stays as it was.
  EXPECT_EQ(Vexabase_ConvertEncodeURL("abc", &untouched, 0), 0);
  EXPECT_EQ(untouched, '#');
}

TEST(BaseConvert, FormatUrlJoinsRelativeSteps) {
  struct Row {
    const char* base;
    const char* relative;
    const char* joined;
  };
  // The last segment of the base is dropped, then each "../" drops one more folder. The third
  // "../" in the "/x.png" row finds nothing left to drop and stays at the root.
  const Row rows[] = {
      {"/a/b/style.json", "img/x.png", "/a/b/img/x.png"},
      {"/a/b/style.json", "./x.png", "/a/b/x.png"},
      {"/a/b/style.json", "../../../x.png", "/x.png"},
      {"http://h/a/b.json", "../c.png", "http://h/c.png"},
      {"a/b", "/abs", "/abs"},
      {"a/b", "c", "a/c"},
  };
  for (const Row& r : rows) {
    char* joined = Vexabase_ConvertFormatURL(r.base, r.relative);
    ASSERT_NE(joined, nullptr);
    EXPECT_STREQ(joined, r.joined) << r.base << " + " << r.relative;
    std::free(joined);
  }
  EXPECT_EQ(Vexabase_ConvertFormatURL(nullptr, "x"), nullptr);
}
