#pragma once
// Checks that two hash maps hold the same entries in the same slots, so
// walks of them meet the entries in one order.

#include <gtest/gtest.h>

namespace test_support {

template <class Map>
void ExpectSameSlots(const Map& expected, const Map& actual) {
  typename Map::iterator a, b;
  a.reset(expected);
  b.reset(actual);
  for (;;) {
    const bool more = a.next();
    ASSERT_EQ(b.next(), more);
    if (!more) break;
    EXPECT_EQ(b.position(), a.position());
    EXPECT_EQ(b.key(), a.key());
    EXPECT_EQ(b.value(), a.value());
  }
}

}  // namespace test_support
