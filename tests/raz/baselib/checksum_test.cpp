/*
 * Checks the four checksum functions against known check values and on empty input, and the two
 * 32-bit ones against zlib.
 */
#include "raz/baselib/checksum.hpp"

#include <zlib.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using namespace RAZ_BaseLib;

// The array also holds the terminating zero, so the tests pass 9 and not its size.
const unsigned char kCheck[] = "123456789";

TEST(Checksum, StandardCheckValues) {
  EXPECT_EQ(CRC32(kCheck, 9), 0xCBF43926u);
  EXPECT_EQ(CRCLT(kCheck, 9), 0xCBF43926u);
  EXPECT_EQ(CRC16(kCheck, 9), 0xD64Eu);
  EXPECT_EQ(CCITT(kCheck, 9), 0x906Eu);
}

TEST(Checksum, EmptyOrNegativeLengthIsZero) {
  // Zero, not the complement of the initial value.
  for (int length : {0, -1}) {
    EXPECT_EQ(CRC32(kCheck, length), 0u);
    EXPECT_EQ(CRCLT(kCheck, length), 0u);
    EXPECT_EQ(CRC16(kCheck, length), 0u);
    EXPECT_EQ(CCITT(kCheck, length), 0u);
  }
  EXPECT_EQ(CRC32(nullptr, 5), 0u);
}

TEST(Checksum, Crc32MatchesZlibAndTableFreeFormAtEveryLengthAndAlignment) {
  std::mt19937 rng(7);
  // The 16 spare bytes let the longest run, 70000, start at any offset up to 7.
  std::vector<unsigned char> data(70000 + 16);
  for (auto& b : data) b = static_cast<unsigned char>(rng());
  for (int offset = 0; offset < 8; ++offset) {
    // Many lengths sit beside multiples of 8, 64 or 256, where block-wise code passes to its tail.
    for (int length : {1, 2, 7, 8, 9, 15, 16, 17, 63, 64, 65, 255, 256, 257, 319, 320, 1000, 4096, 70000}) {
      const unsigned char* p = data.data() + offset;
      const uint32_t expected = static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(length)));
      ASSERT_EQ(CRC32(p, length), expected) << "offset " << offset << " length " << length;
      ASSERT_EQ(CRCLT(p, length), expected) << "offset " << offset << " length " << length;
    }
  }
}

}  // namespace
