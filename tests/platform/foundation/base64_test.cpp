/*
 * Checks base64 encoding and decoding against fixed pairs, and that malformed text yields no
 * result at all.
 */
#include "platform/foundation/base64.hpp"

#include <gtest/gtest.h>

namespace {

using platform::foundation::base64_decode;
using platform::foundation::base64_encode;

TEST(Base64, KnownTextsBothWays) {
  const struct {
    const char* plain;
    const char* coded;
  } rows[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe", "//4="}};
  for (const auto& r : rows) {
    EXPECT_EQ(base64_encode(r.plain), r.coded);
    EXPECT_EQ(base64_decode(r.coded), r.plain) << r.coded;
  }
}

TEST(Base64, MalformedTextIsRefused) {
  // Covers wrong lengths, misplaced padding, text after padding, a line break and the URL-safe
  // alphabet's '-'.
  for (const char* bad : {"Zg=", "Zg==Zg==", "Z===", "Zm9v\n", "Zm-v", "=Zm9", "Zg=a"}) EXPECT_FALSE(base64_decode(bad)) << bad;
}

}  // namespace
