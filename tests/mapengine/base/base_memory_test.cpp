/*
 * Checks zero-filled allocation, the guard against an overflowing count times size, and how the
 * copy, fill and free helpers take null pointers.
 */
#include "mapengine/base/base_memory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

TEST(BaseMemory, AllocationsAreZeroFilled) {
  auto* block = static_cast<unsigned char*>(Vexabase_calloc(64, 3));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 64 * 3; ++i) ASSERT_EQ(block[i], 0) << i;
  std::free(block);
}

TEST(BaseMemory, CallocRefusesACountTimesSizeThatOverflows) {
  // SIZE_MAX / 2 + 2 doubled wraps round to 2, so an unchecked product would ask for two bytes and
  // succeed.
  EXPECT_EQ(Vexabase_calloc(SIZE_MAX / 2 + 2, 2), nullptr);
  EXPECT_EQ(Vexabase_calloc(SIZE_MAX, SIZE_MAX), nullptr);
}

TEST(BaseMemory, CopyAndFillRefuseNullBlocks) {
  char dst[4] = {1, 2, 3, 4};
  const char src[4] = {9, 9, 9, 9};
  EXPECT_EQ(Vexabase_Memcpy(nullptr, src, 4), nullptr);
  EXPECT_EQ(Vexabase_Memcpy(dst, nullptr, 4), nullptr);
  EXPECT_EQ(dst[0], 1);
  EXPECT_EQ(Vexabase_Memcpy(dst, src, 4), dst);
  EXPECT_EQ(dst[3], 9);
  EXPECT_EQ(Vexabase_Memset(nullptr, 0, 4), nullptr);
  char overlap[6] = {'a', 'b', 'c', 'd', 'e', 0};
  // The two ranges share three bytes; a plain forward copy byte by byte would smear 'a' over them.
  Vexabase_Memmove(overlap + 1, overlap, 4);
  EXPECT_STREQ(overlap, "aabcd");
  Vexabase_MemFreeFunc(nullptr);
}
