#include "raz/baselib/mvector.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "raz/baselib/geo_point.hpp"

using LIB_NAME_SPACE::mVector;

namespace {

std::vector<int> Items(const mVector<int>& v) { return std::vector<int>(v.begin(), v.end()); }

// A record so large that a handful of them pass the largest element count,
// so growth must be refused without any allocation being tried.
struct Huge {
  char bytes[1 << 16];
};

}  // namespace

TEST(MVector, GrowsByHalfItsCapacityFromEmpty) {
  mVector<tag_GeoPoint> v;
  std::vector<uint64_t> caps;
  for (uint32_t i = 0; i < 8; ++i) {
    ASSERT_TRUE(v.push_back(tag_GeoPoint{i, i * 2}));
    caps.push_back(v.capacity());
  }
  EXPECT_EQ(caps, (std::vector<uint64_t>{1, 2, 4, 4, 6, 6, 9, 9}));
  for (uint32_t i = 0; i < 20; ++i) v.push_back(tag_GeoPoint{i, 0});
  EXPECT_EQ(v.capacity(), 28u);
  EXPECT_EQ(v[7].x, 7u);
  EXPECT_EQ(v[7].y, 14u);
}

TEST(MVector, InsertAtCountAppendsAndPastCountChangesNothing) {
  mVector<int> v;
  ASSERT_TRUE(v.Insert(0, 2, 5));
  EXPECT_TRUE(v.Insert(2, 1, 9));
  EXPECT_EQ(Items(v), (std::vector<int>{5, 5, 9}));
  EXPECT_FALSE(v.Insert(4, 1, 7));
  EXPECT_EQ(Items(v), (std::vector<int>{5, 5, 9}));
  EXPECT_TRUE(v.Insert(1, 2, 1));
  EXPECT_EQ(Items(v), (std::vector<int>{5, 1, 1, 5, 9}));
}

TEST(MVector, InsertReturnsTheNewElementAndCopiesAnElementOfItself) {
  mVector<int> v;
  v.push_back(1);
  v.push_back(2);
  // The argument is an element of the vector, which the growth reallocates.
  int* at = v.insert(v.begin(), v[1]);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(*at, 2);
  EXPECT_EQ(Items(v), (std::vector<int>{2, 1, 2}));
}

TEST(MVector, RangeInsertChecksItsBoundsAndAcceptsItsOwnElements) {
  mVector<int> v;
  const int src[] = {1, 2, 3};
  EXPECT_TRUE(v.insert(v.begin(), src, src + 3));
  EXPECT_FALSE(v.insert(v.end(), src + 2, src + 1));  // reversed range
  EXPECT_FALSE(v.insert(v.end(), src, src));          // empty range
  EXPECT_FALSE(v.insert(v.end() + 1, src, src + 1));  // outside the vector
  EXPECT_EQ(Items(v), (std::vector<int>{1, 2, 3}));
  // Its own elements, before and after the insertion point, survive the
  // reallocation and the move.
  EXPECT_TRUE(v.insert(v.begin() + 1, v.begin(), v.end()));
  EXPECT_EQ(Items(v), (std::vector<int>{1, 1, 2, 3, 2, 3}));
}

TEST(MVector, GrowthPastTheLargestCountInsertsNothing) {
  mVector<Huge> v;
  EXPECT_FALSE(v.Insert(0, mVector<Huge>::kMaxCount + 1, Huge{}));
  EXPECT_EQ(v.size(), 0u);
  EXPECT_EQ(v.capacity(), 0u);
  EXPECT_EQ(v.data(), nullptr);
}

TEST(MVector, GrowthBeyondAnyObjectSizeKeepsTheOldArray) {
  mVector<int> v;
  v.push_back(4);
  int* before = v.data();
  // More bytes than any object may have: refused before any allocation.
  EXPECT_FALSE(v.reserve(mVector<int>::kMaxCount));
  EXPECT_FALSE(v.Insert(1, mVector<int>::kMaxCount / 2, 0));
  EXPECT_EQ(v.data(), before);
  EXPECT_EQ(v.capacity(), 1u);
  EXPECT_EQ(Items(v), (std::vector<int>{4}));
  EXPECT_TRUE(v.push_back(5));
}
