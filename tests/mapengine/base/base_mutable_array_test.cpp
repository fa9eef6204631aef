/*
 * Exercises an array of fixed-size raw elements whose assign and compare behaviour comes from
 * function pointers given at creation. IntArray builds 32-bit arrays owned by a unique_ptr, so the
 * free function runs even when an assertion leaves a test early, and Values reads the contents
 * back through the accessor. The cases cover growth, search, removal, bulk copy and sorting. One
 * case writes the count and capacity fields by hand to reach the limits of growth without filling
 * gigabytes.
 */
#include "mapengine/base/base_mutable_array.hpp"

#include "mapengine/base/base_key_funcs.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

struct ArrayDeleter {
  void operator()(VexabaseMutableArray* a) const { Vexabase_MutableArrayFree(a); }
};
using Array = std::unique_ptr<VexabaseMutableArray, ArrayDeleter>;

Array IntArray(std::initializer_list<int32_t> values, uint32_t capacity = 0) {
  Array a(Vexabase_MutableArrayNew(capacity, sizeof(int32_t), Vexabase_IntAssignFunc, Vexabase_IntCompareFunc));
  for (int32_t v : values) Vexabase_MutableArrayAppend(a.get(), &v);
  return a;
}

std::vector<int32_t> Values(const VexabaseMutableArray* a) {
  std::vector<int32_t> out;
  for (uint32_t i = 0; i < a->count; ++i) out.push_back(*static_cast<int32_t*>(Vexabase_MutableArrayAt(a, i)));
  return out;
}

}  // namespace

TEST(MutableArray, ZeroCapacityGivesSixteenAndGrowsByDoubling) {
  Array a = IntArray({});
  EXPECT_EQ(a->capacity, 16u);
  // i runs to 16, so the seventeenth append meets 16 full slots and has to double them.
  for (int32_t i = 0; i < 17; ++i) ASSERT_EQ(Vexabase_MutableArrayAppend(a.get(), &i), 1);
  EXPECT_EQ(a->capacity, 32u);
  EXPECT_EQ(Values(a.get()).back(), 16);
  int32_t v = 1;
  // The count is 17, so an insert at 18 would leave slot 17 unfilled.
  EXPECT_EQ(Vexabase_MutableArrayInsert(a.get(), 18, &v), 0);  // index > count
  EXPECT_EQ(Vexabase_MutableArrayAt(a.get(), 17), nullptr);
}

TEST(MutableArray, IndexOfGivesTheLastEqualElement) {
  Array a = IntArray({5, 7, 5});
  const int32_t five = 5, six = 6;
  EXPECT_EQ(Vexabase_MutableArrayIndexOf(a.get(), &five), 2);
  EXPECT_EQ(Vexabase_MutableArrayIndexOf(a.get(), &six), -1);
  // With no compare function nothing can match, not even the value just stored.
  Array none(Vexabase_MutableArrayNew(4, 4, Vexabase_IntAssignFunc, nullptr));
  Vexabase_MutableArrayAppend(none.get(), &five);
  EXPECT_EQ(Vexabase_MutableArrayIndexOf(none.get(), &five), -1);
}

TEST(MutableArray, RemoveElementByStoredAddressRemovesThatSlot) {
  Array a = IntArray({5, 5, 9});
  // The second stored 5 goes, although the first compares equal too.
  Vexabase_MutableArrayRemoveElement(a.get(), Vexabase_MutableArrayAt(a.get(), 1));
  EXPECT_EQ(Values(a.get()), (std::vector<int32_t>{5, 9}));
  // Pointers from outside the storage are matched by value: 4 equals no element and changes
  // nothing, 9 takes out the stored 9.
  const int32_t outside_missing = 4, outside_present = 9;
  Vexabase_MutableArrayRemoveElement(a.get(), &outside_missing);
  EXPECT_EQ(Values(a.get()), (std::vector<int32_t>{5, 9}));
  Vexabase_MutableArrayRemoveElement(a.get(), &outside_present);
  EXPECT_EQ(Values(a.get()), (std::vector<int32_t>{5}));
}

TEST(MutableArray, CopyRefusesOtherElementSizesAndAppendsRawBytes) {
  Array dst = IntArray({1, 2}, 2);
  Array src = IntArray({3, 4, 5});
  Array shorts(Vexabase_MutableArrayNew(4, 2, nullptr, nullptr));
  uint16_t s = 1;
  Vexabase_MutableArrayAppend(shorts.get(), &s);
  EXPECT_EQ(Vexabase_MutableArrayCopy(dst.get(), shorts.get()), 0);
  EXPECT_EQ(Vexabase_MutableArrayCopy(dst.get(), dst.get()), 0);
  EXPECT_EQ(Vexabase_MutableArrayCopy(dst.get(), src.get()), 1);
  EXPECT_EQ(Values(dst.get()), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  // Five elements do not fit in 2 slots, so the capacity doubles twice, from 2 to 4 to 8.
  EXPECT_EQ(dst->capacity, 8u);
}

TEST(MutableArray, RangeRemovalAndSort) {
  Array a = IntArray({4, -1, 8, 0, 3});
  // 3 + 3 passes the count of 5, and the range is refused whole instead of being cut to the last
  // two elements.
  Vexabase_MutableArrayRemoveRange(a.get(), 3, 3);  // beyond count: nothing
  EXPECT_EQ(a->count, 5u);
  Vexabase_MutableArraySort(a.get());
  EXPECT_EQ(Values(a.get()), (std::vector<int32_t>{-1, 0, 3, 4, 8}));
  Vexabase_MutableArrayRemoveRange(a.get(), 1, 3);
  EXPECT_EQ(Values(a.get()), (std::vector<int32_t>{-1, 8}));
  // The count is 2 at the call and 2 is what must be stored, so the element has to be read before
  // the count goes up.
  Vexabase_MutableArrayPrepend(a.get(), &a->count);  // any 32-bit element
  EXPECT_EQ(Values(a.get()).front(), 2);
}

TEST(MutableArray, OnlyTheLowByteOfACompareAnswerCounts) {
  // 256 has a zero low byte, so it reads as "equal".
  Array a(Vexabase_MutableArrayNew(4, 4, Vexabase_IntAssignFunc, [](const void*, const void*) { return 256; }));
  const int32_t v = 1;
  Vexabase_MutableArrayAppend(a.get(), &v);
  EXPECT_EQ(Vexabase_MutableArrayIndexOf(a.get(), &v), 0);
}

TEST(MutableArray, AFullArrayThatCannotDoubleRefusesTheInsertAndKeepsItsStorage) {
  Array a = IntArray({}, 1);
  void* storage = a->items;
  a->capacity = 0x80000000u;  // doubling passes the 32-bit capacity
  a->count = a->capacity;
  const int32_t v = 1;
  EXPECT_EQ(Vexabase_MutableArrayAppend(a.get(), &v), 0);
  EXPECT_EQ(a->items, storage);
  EXPECT_EQ(a->capacity, 0x80000000u);
  // The fields must describe the real storage again, one slot and no elements, before the deleter
  // runs.
  a->capacity = 1;
  a->count = 0;
  Array zero = IntArray({});
  zero->capacity = 0;  // a capacity of 0 cannot grow
  EXPECT_EQ(Vexabase_MutableArrayAppend(zero.get(), &v), 0);
  zero->capacity = 16;
}
