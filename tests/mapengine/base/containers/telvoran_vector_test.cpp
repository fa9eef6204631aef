/*
 * Tests the vector's growth, insertion, shrinking, borrowed storage and the special ways of
 * clearing it. Counted and Tracked keep a static count of live objects, so a missed or repeated
 * destructor call appears as a wrong number. The tests over plain int look at the storage itself:
 * how much is allocated, at which address, and who frees it. Clearing is checked both for which
 * elements are destroyed and for which ones the look-ahead callback sees.
 */
#include "mapengine/base/containers/telvoran_vector.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Counts live objects, so a leak or a double destruction shows.
struct Counted {
  static int live;
  std::string text;
  // The implicit conversion from a string is counted like a copy, so temporaries raise the count
  // and lower it again when they die.
  Counted(std::string t = "") : text(std::move(t)) { ++live; }
  Counted(const Counted& o) : text(o.text) { ++live; }
  Counted& operator=(const Counted& o) = default;
  ~Counted() { --live; }
};
int Counted::live = 0;

}  // namespace

TEST(TelvoranVector, GrowsByTheReserveRule) {
  telvoran::vector<int> v;
  std::vector<uint32_t> sizes;
  for (int i = 0; i < 1200; ++i) {
    const uint32_t before = v.allocated_size();
    v.push_back(i);
    if (v.allocated_size() != before) sizes.push_back(v.allocated_size());
  }
  // After the first 6, each size is twice the last plus one, as in 6 to 13, up to 895. From there
  // a quarter is added plus one: 895 + 223 + 1 = 1119, then 1119 + 279 + 1 = 1399, enough for 1200
  // elements.
  EXPECT_EQ(sizes, (std::vector<uint32_t>{6, 13, 27, 55, 111, 223, 447, 895, 1119, 1399}));
  for (int i = 0; i < 1200; ++i) ASSERT_EQ(v[i], i);

  telvoran::vector<int> exact;
  // With this strategy the array grows to just what is needed, so two elements allocate two slots.
  exact.setAllocStrategy(telvoran::ALLOC_STRATEGY_SAFE);
  exact.push_back(1);
  exact.push_back(2);
  EXPECT_EQ(exact.allocated_size(), 2u);
}

TEST(TelvoranVector, InsertingOwnElementWhileGrowingKeepsItsOldValue) {
  telvoran::vector<Counted> v;
  for (const char* t : {"a", "b", "c", "d", "e", "f"}) v.push_back(Counted(t));
  ASSERT_EQ(v.allocated_size(), v.size());  // full: the next insert grows
  // The argument refers to an element of the array being replaced. Its value "f" must be taken
  // before the old storage goes, which gives "fabcdef"; the next insert puts another "f" at index
  // 7, the end.
  v.insert(v[5], 0);
  v.insert(v[0], 7);
  std::string joined;
  for (const Counted& c : v) joined += c.text;
  EXPECT_EQ(joined, "fabcdeff");
  v.insert(v[1], 2);  // not growing, into the middle
  joined.clear();
  for (const Counted& c : v) joined += c.text;
  EXPECT_EQ(joined, "faabcdeff");
  v.clear();
  EXPECT_EQ(Counted::live, 0);
}

TEST(TelvoranVector, ReallocateKeepsThePrefixAndHonoursCanShrink) {
  telvoran::vector<Counted> v;
  for (int i = 0; i < 5; ++i) v.push_back(Counted(std::to_string(i)));
  const uint32_t allocated = v.allocated_size();
  // With shrinking disallowed, a request below the current size changes neither the size nor the
  // allocation.
  v.reallocate(3, false);
  EXPECT_EQ(v.size(), 5u);
  EXPECT_EQ(v.allocated_size(), allocated);
  // Shrinking is allowed by default: elements 3 and 4 are destroyed and the first three move to a
  // block of exactly 3.
  v.reallocate(3);
  EXPECT_EQ(v.size(), 3u);
  EXPECT_EQ(v.allocated_size(), 3u);
  EXPECT_EQ(v.getLast().text, "2");
  EXPECT_EQ(Counted::live, 3);
  telvoran::vector<Counted> copy;
  copy = v;
  const auto& same = copy;
  // Self-assignment must not clear the elements before reading them.
  copy = same;
  EXPECT_EQ(copy.size(), 3u);
  EXPECT_EQ(copy.allocated_size(), 3u);
  copy.erase(0);
  EXPECT_EQ(copy[0].text, "1");
  v.clear();
  copy.clear();
  EXPECT_EQ(Counted::live, 0);
}

TEST(TelvoranVector, LentStorageIsUsedInPlaceAndLeftAloneWhenTheArrayGrows) {
  int lent[3] = {-1, -1, -1};
  {
    telvoran::vector<int> v;
    v.useStorage(lent, 3);
    // Sets the element count without constructing anything, which suits int because the lent array
    // already holds values.
    v.set_used(2);
    v[0] = 10;
    v[1] = 11;
    v.push_back(12);
    EXPECT_EQ(v.pointer(), lent);
    EXPECT_EQ(lent[2], 12);
    v.push_back(13);  // full: moves to storage of its own
    EXPECT_NE(v.pointer(), lent);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0], 10);
    EXPECT_EQ(v[3], 13);
    telvoran::vector<int> copy(v);
    EXPECT_EQ(copy[2], 12);
  }  // frees its own storage only
  // The vector wrote 10 here before it moved out; growth copied the elements and left the lent
  // array as it was.
  EXPECT_EQ(lent[0], 10);
}

TEST(TelvoranVector, SwapExchangesContentsAndWhoFreesThem) {
  int lent[2] = {0, 0};
  telvoran::vector<int> borrowed;
  borrowed.useStorage(lent, 2);
  borrowed.push_back(5);
  {
    telvoran::vector<int> own;
    own.push_back(1);
    own.push_back(2);
    // Ownership of the storage has to travel with the pointer. Afterwards own must not free the
    // stack array, and borrowed, which outlives own, must free the heap block it received.
    own.swap(borrowed);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own.pointer(), lent);
    ASSERT_EQ(borrowed.size(), 2u);
    EXPECT_EQ(borrowed[1], 2);
  }  // `own` holds the lent storage now and leaves it alone
  EXPECT_EQ(lent[0], 5);
  EXPECT_EQ(borrowed[0], 1);
}

TEST(TelvoranVector, MadeElementsAreBuiltInTheirSlotAndAThrowAppendsNothing) {
  Counted::live = 0;
  {
    telvoran::vector<Counted> v;
    for (int i = 0; i < 7; ++i) {
      // The lambda's result can be constructed straight into the new slot, and the returned
      // reference must name that slot, not a temporary.
      Counted& made = v.emplace_back_made([i] { return Counted(std::to_string(i)); });
      EXPECT_EQ(&made, &v.getLast());
    }
    ASSERT_EQ(v.size(), 7u);
    EXPECT_EQ(v[6].text, "6");
    EXPECT_EQ(Counted::live, 7);
    // The size may be raised only after the maker returns; otherwise the destructor would later
    // run on a slot that was never built.
    EXPECT_THROW(v.emplace_back_made([]() -> Counted { throw 1; }), int);
    EXPECT_EQ(v.size(), 7u);
    EXPECT_EQ(Counted::live, 7);
  }
  EXPECT_EQ(Counted::live, 0);
}

TEST(TelvoranVector, ClearLookingAheadSeesEachLaterElementOnceAndDestroysAll) {
  Counted::live = 0;
  telvoran::vector<Counted> v;
  for (int i = 0; i < 10; ++i) v.push_back(Counted(std::to_string(i)));
  std::vector<std::string> seen;
  // With a distance of 3, clearing element i shows the callback element i + 3. For 10 elements
  // that gives 3 to 9, and the last three have nothing ahead of them. The callback reads the text,
  // so the element must still be alive when it is shown.
  v.clearLookingAhead(3, [&](const Counted& c) { seen.push_back(c.text); });
  EXPECT_EQ(seen, (std::vector<std::string>{"3", "4", "5", "6", "7", "8", "9"}));
  EXPECT_EQ(v.size(), 0u);
  EXPECT_EQ(v.allocated_size(), 0u);
  EXPECT_EQ(Counted::live, 0);
  // Lent storage is left alone, as clear leaves it.
  int lent[2] = {4, 5};
  telvoran::vector<int> borrowed;
  borrowed.useStorage(lent, 2, 2);
  borrowed.clearLookingAhead(1, [](int) {});
  EXPECT_EQ(borrowed.size(), 0u);
  EXPECT_EQ(lent[1], 5);
}

namespace {

// A plain element whose live count shows which ones were destroyed; it may
// be moved bit for bit.
struct Tracked {
  static int live;
  int id = 0;
  explicit Tracked(int i) : id(i) { ++live; }
  Tracked(const Tracked& o) : id(o.id) { ++live; }
  ~Tracked() { --live; }
};
int Tracked::live = 0;

}  // namespace

TEST(TelvoranVector, ClearSkippingLeavesTheMovedOutElementsToTheirNewHolder) {
  Tracked::live = 0;
  telvoran::vector<Tracked> v;
  for (int i = 0; i < 6; ++i) v.push_back(Tracked(i));
  ASSERT_EQ(Tracked::live, 6);
  // Elements 1 and 4 move out bit for bit; their slots are now husks.
  const std::uint8_t gone[6] = {0, 1, 0, 0, 1, 0};
  alignas(Tracked) unsigned char moved[2][sizeof(Tracked)];
  // Copying bytes runs no constructor, so the live count stays at 6 while each moved element
  // briefly exists in two places.
  std::memcpy(moved[0], &v[1], sizeof(Tracked));
  std::memcpy(moved[1], &v[4], sizeof(Tracked));
  std::vector<int> seen;
  // At distance 2 the candidates are elements 2, 3, 4 and 5, and 4 drops out because it has moved.
  // Four destructors run, leaving the live count at the 2 elements held in the buffers.
  v.clearSkipping([&](std::uint32_t i) { return gone[i] != 0; }, 2,
                  [&](const Tracked& t) { seen.push_back(t.id); });
  // Only elements that are destroyed are looked at ahead of time.
  EXPECT_EQ(seen, (std::vector<int>{2, 3, 5}));
  EXPECT_EQ(v.size(), 0u);
  EXPECT_EQ(v.allocated_size(), 0u);
  EXPECT_EQ(Tracked::live, 2);
  for (auto& bytes : moved) {
    Tracked* t = std::launder(reinterpret_cast<Tracked*>(bytes));
    EXPECT_TRUE(t->id == 1 || t->id == 4);
    // No container owns these bytes, so the test ends both elements by hand, which brings the
    // count from 2 to 0.
    t->~Tracked();
  }
  EXPECT_EQ(Tracked::live, 0);
}
