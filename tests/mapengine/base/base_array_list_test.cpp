/*
 * Checks a growable list of pointers by storing small integers in its slots in place of real
 * addresses, so a whole list can be compared as plain numbers. The tests act through the list's
 * functions but read `count`, `capacity` and `items` directly, which pins down when the capacity
 * doubles as well as which entries come out. Every list is held by a `List` handle, and the last
 * test overwrites fields to reach a huge size without allocating it.
 */
#include "mapengine/base/base_array_list.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The integer becomes the pointer's own bits. Such a pointer must never be dereferenced, only
// stored, compared and turned back by `V`.
void* P(intptr_t v) { return reinterpret_cast<void*>(v); }
intptr_t V(void* p) { return reinterpret_cast<intptr_t>(p); }

std::vector<intptr_t> Entries(const VexabaseArrayList* list) {
  std::vector<intptr_t> out;
  for (int i = 0; i < list->count; ++i) out.push_back(V(list->items[i]));
  return out;
}

// Lets `std::unique_ptr` free the list on every way out of a test, including the early return of a
// failed `ASSERT_`.
struct ListDeleter {
  void operator()(VexabaseArrayList* l) const { Vexabase_ArraylistFree(l); }
};
using List = std::unique_ptr<VexabaseArrayList, ListDeleter>;

}  // namespace

TEST(ArrayList, NonPositiveCapacityGivesSixteen) {
  for (int capacity : {0, -5}) {
    List list(Vexabase_ArraylistNew(capacity));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->capacity, 16);
    EXPECT_EQ(list->count, 0);
  }
}

TEST(ArrayList, InsertIntoFullListDoublesAndShifts) {
  List list(Vexabase_ArraylistNew(16));
  for (int i = 0; i < 16; ++i) ASSERT_EQ(Vexabase_ArraylistAppend(list.get(), P(i + 1)), 1);
  EXPECT_EQ(list->capacity, 16);
  // All 16 slots are taken, so the insert has to grow first. Entries 2 to 16 then move up one
  // place, which takes 16 from index 15 to index 16.
  EXPECT_EQ(Vexabase_ArraylistInsert(list.get(), 1, P(100)), 1);
  EXPECT_EQ(list->capacity, 32);
  EXPECT_EQ(list->count, 17);
  EXPECT_EQ(V(list->items[0]), 1);
  EXPECT_EQ(V(list->items[1]), 100);
  EXPECT_EQ(V(list->items[16]), 16);
  Vexabase_ArraylistPrepend(list.get(), P(7));
  EXPECT_EQ(V(list->items[0]), 7);
}

TEST(ArrayList, OutOfRangeEditsChangeNothing) {
  List list(Vexabase_ArraylistNew(4));
  Vexabase_ArraylistAppend(list.get(), P(1));
  Vexabase_ArraylistAppend(list.get(), P(2));
  EXPECT_EQ(Vexabase_ArraylistInsert(list.get(), 3, P(9)), 0);  // count + 1
  EXPECT_EQ(Vexabase_ArraylistInsert(list.get(), -1, P(9)), 0);
  // With two entries, 1 + 2 = 3 passes the end, and the whole call is refused rather than cut down
  // to the one entry that exists.
  Vexabase_ArraylistRemoveRange(list.get(), 1, 2);  // start + n > count
  Vexabase_ArraylistRemoveRange(list.get(), -1, 1);
  Vexabase_ArraylistRemoveRange(list.get(), 0, -1);
  EXPECT_EQ(Entries(list.get()), (std::vector<intptr_t>{1, 2}));
  Vexabase_ArraylistRemove(list.get(), 0);
  EXPECT_EQ(Entries(list.get()), (std::vector<intptr_t>{2}));
  EXPECT_EQ(Vexabase_ArraylistInsert(nullptr, 0, P(1)), 0);
}

TEST(ArrayList, CopyAppendsAndGrowsFirstButNotFromItself) {
  List dst(Vexabase_ArraylistNew(32));
  List src(Vexabase_ArraylistNew(16));
  for (int i = 0; i < 16; ++i) Vexabase_ArraylistAppend(dst.get(), P(i));
  for (int i = 0; i < 16; ++i) Vexabase_ArraylistAppend(src.get(), P(100 + i));
  // Copying a list onto itself must do nothing; otherwise the count would be 32 here.
  Vexabase_ArraylistCopy(dst.get(), dst.get());
  EXPECT_EQ(dst->count, 16);
  // 16 free slots are not more than 16 entries: the capacity doubles first.
  Vexabase_ArraylistCopy(dst.get(), src.get());
  EXPECT_EQ(dst->capacity, 64);
  EXPECT_EQ(dst->count, 32);
  EXPECT_EQ(V(dst->items[16]), 100);
  EXPECT_EQ(V(dst->items[31]), 115);
}

TEST(ArrayList, IndexOfGivesFirstMatchAndSortAscends) {
  List list(Vexabase_ArraylistNew(0));
  for (intptr_t v : {5, 3, 9, 3, 1}) Vexabase_ArraylistAppend(list.get(), P(v));
  auto equals = [](void* entry, void* user) { return entry == user ? 1 : 0; };
  // The value 3 sits at indexes 1 and 3, and the lower one is reported.
  EXPECT_EQ(Vexabase_ArraylistIndexOf(list.get(), equals, P(3)), 1);
  EXPECT_EQ(Vexabase_ArraylistIndexOf(list.get(), equals, P(4)), -1);
  // The comparer receives the stored pointers themselves, not the addresses of their slots as with
  // `qsort`.
  Vexabase_ArraylistSort(list.get(), [](void* a, void* b) { return V(a) > V(b) ? 1 : (V(a) < V(b) ? -1 : 0); });
  EXPECT_EQ(Entries(list.get()), (std::vector<intptr_t>{1, 3, 3, 5, 9}));
  Vexabase_ArraylistClear(list.get());
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(list->capacity, 16);
}

TEST(ArrayList, AFullListThatCannotDoubleRefusesTheInsertAndKeepsItsSlots) {
  List list(Vexabase_ArraylistNew(1));
  void** slots = list->items;
  // A capacity whose double passes the 32-bit count: growth must fail
  // before any slot is touched.
  list->capacity = INT32_MAX / 2 + 1;
  // Count equal to capacity makes the append ask for growth. 1073741824 doubled is 2147483648, one
  // more than a signed 32-bit integer holds.
  list->count = list->capacity;
  EXPECT_EQ(Vexabase_ArraylistAppend(list.get(), P(1)), 0);
  EXPECT_EQ(list->items, slots);
  EXPECT_EQ(list->capacity, INT32_MAX / 2 + 1);
  // The block was requested with one slot, so the fields are put back before the handle frees the
  // list.
  list->capacity = 1;
  list->count = 0;
}
