/*
 * Checks two encoders that write zero-terminated text into a caller's buffer and return its length
 * without the zero. URLEncode is given the size of the buffer and returns -1 when the result does
 * not fit, whereas base64 is given only the input length, so its caller must provide enough room.
 */
#include "raz/baselib/text_encoders.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using RAZ_BaseLib::base64;
using RAZ_BaseLib::URLEncode;

TEST(URLEncode, LettersDigitsSpacesAndEverythingElse) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a b", "a+b"},                 // blank to plus
      {"x/y", "x%2Fy"},               // slash to percent form
      {"\xE4\xB8\xAD", "%E4%B8%AD"},  // high bytes upper-case hex
      {"\t\n\v\f\r", "+++++"},        // every white-space byte
      {"Az09-_.~", "Az09%2D%5F%2E%7E"},
      {"", ""},
  };
  for (const Case& c : cases) {
    char out[64];
    EXPECT_EQ(URLEncode(out, sizeof out, c.in), static_cast<int>(std::strlen(c.out))) << c.in;
    EXPECT_STREQ(out, c.out);
  }
}

TEST(URLEncode, RefusesOutputThatCannotHoldTheWholeEncoding) {
  char out[8] = "unused";
  EXPECT_EQ(URLEncode(out, 7, "a/b"), 5);  // "a%2Fb" and its zero
  EXPECT_EQ(URLEncode(out, 5, "a/b"), -1);
  // A refusal leaves an empty string, not a cut-off encoding.
  EXPECT_STREQ(out, "");
  EXPECT_EQ(URLEncode(out, 3, "a/"), -1);
  EXPECT_EQ(URLEncode(out, 0, "a"), -1);
  // One byte is enough for the empty input, since only the zero is written.
  EXPECT_EQ(URLEncode(out, 1, ""), 0);
}

TEST(Base64, LengthsPaddingAndTheEmptyInput) {
  struct Case {
    std::string in;
    const char* out;
  } cases[] = {
      {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xFF\xFE\x00", 3), "//4A"},
  };
  for (const Case& c : cases) {
    char out[32];
    // The length is passed explicitly because input may contain zero bytes, as the last row does.
    // Output takes four characters per started group of three bytes: "foob" gives 8, two of them
    // padding.
    EXPECT_EQ(base64(reinterpret_cast<const unsigned char*>(c.in.data()), out, static_cast<int>(c.in.size())),
              static_cast<int>(std::strlen(c.out)));
    EXPECT_STREQ(out, c.out);
  }
  char out[4] = "xyz";
  EXPECT_EQ(base64(reinterpret_cast<const unsigned char*>("a"), out, 0), 0);
  EXPECT_STREQ(out, "");  // the empty input still gets its terminator
}

}  // namespace
