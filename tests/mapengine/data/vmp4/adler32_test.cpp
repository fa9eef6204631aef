// The chapter inflater's Adler-32 against zlib's, over lengths around the
// vector loop's chunk and round sizes, bytes that make the sums largest, and
// sums continued from other values.

#include "mapengine/data/vmp4/adler32.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

std::uint32_t zlibAdler(std::uint32_t adler, const std::vector<std::uint8_t>& b, std::size_t n) {
  return static_cast<std::uint32_t>(adler32_z(adler, b.data(), n));
}

TEST(Adler32, EqualsZlibOverLengthsFillsAndStartValues) {
  std::vector<std::uint8_t> random(200000), ones(200000, 0xff), zeros(200000, 0);
  std::mt19937 rng(7);
  for (std::uint8_t& b : random) b = static_cast<std::uint8_t>(rng());
  const std::size_t lengths[] = {0,    1,    31,   32,   33,    63,    64,     65,    5535, 5536,
                                 5537, 5551, 5552, 5553, 11072, 11104, 100000, 200000};
  // 1 starts a sum; the others are sums zlib could hand back, the largest
  // halves included.
  const std::uint32_t starts[] = {1, 0, 0xfff0fff0u, 0x12345678u % 65521u | (0x9abcu << 16),
                                  65520u | (65520u << 16)};
  for (const auto* bytes : {&random, &ones, &zeros}) {
    for (std::size_t n : lengths) {
      for (std::uint32_t start : starts) {
        EXPECT_EQ(telvoran::adler32Update(start, bytes->data(), n), zlibAdler(start, *bytes, n))
            << "length " << n << " start " << start;
      }
    }
  }
}

TEST(Adler32, ContinuesAcrossPiecesAndTakesUnreducedSumsAsZlibDoes) {
  std::vector<std::uint8_t> bytes(70000);
  std::mt19937 rng(11);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng());
  std::uint32_t a = 1;
  std::size_t at = 0;
  for (std::size_t piece : {3u, 40u, 5600u, 17u, 30000u}) {
    a = telvoran::adler32Update(a, bytes.data() + at, piece);
    at += piece;
  }
  EXPECT_EQ(a, zlibAdler(1, bytes, at));
  // Halves at or above the base, and a null pointer, give zlib's answers.
  for (std::uint32_t start : {0xffffffffu, 65521u, 65521u << 16}) {
    EXPECT_EQ(telvoran::adler32Update(start, bytes.data(), 1000), zlibAdler(start, bytes, 1000));
  }
  EXPECT_EQ(telvoran::adler32Update(12345, nullptr, 0), adler32_z(12345, nullptr, 0));
}

}  // namespace
