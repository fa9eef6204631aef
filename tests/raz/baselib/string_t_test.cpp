/*
 * Checks a reference-counted string whose copies share one block until one of them is written to,
 * along with the substring searches beside it. Equal c_str() addresses are the evidence of sharing
 * or of reuse in place, and the reference count tells a private block from a shared one.
 */
#include "raz/baselib/string_t.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using RAZ_BaseLib::StringT;
namespace ZORBIT = RAZ_BaseLib::ZORBIT;

TEST(StringT, CapacityIsTheNextMultipleOf64AboveTheLength) {
  // The terminating zero needs room too: 63 characters fill a block of 64, while 64 characters
  // already need 128.
  for (auto [length, capacity] : {std::pair{1, 64}, {63, 64}, {64, 128}, {127, 128}, {128, 192}}) {
    const std::string text(static_cast<size_t>(length), 'k');
    StringT<char> s(text.c_str());
    EXPECT_EQ(s.GetLength(), length);
    EXPECT_EQ(s.GetCapacity(), capacity) << "length " << length;
    EXPECT_EQ(s.GetRefCount(), 1);
    EXPECT_STREQ(s.c_str(), text.c_str());
  }
}

TEST(StringT, NullOrEmptyTextIsTheSharedEmptyString) {
  StringT<char> a(nullptr);
  StringT<char> b("");
  StringT<char> c("x");
  c = "";
  for (const StringT<char>* s : {&a, &b, &c}) {
    EXPECT_EQ(s->c_str(), StringT<char>::GetEmptyStr());
    // The shared empty string reports -1 instead of a number of holders, however many strings
    // point at it.
    EXPECT_EQ(s->GetRefCount(), -1);
    EXPECT_EQ(s->GetLength(), 0);
    EXPECT_STREQ(s->c_str(), "");
  }
}

TEST(StringT, AppendToASharedBlockLeavesTheOtherHolderAlone) {
  StringT<char> a("route");
  StringT<char> b(a);
  EXPECT_EQ(a.c_str(), b.c_str());
  EXPECT_EQ(a.GetRefCount(), 2);
  b.Append("/plan", 5);
  EXPECT_STREQ(a.c_str(), "route");
  EXPECT_STREQ(b.c_str(), "route/plan");
  EXPECT_EQ(a.GetRefCount(), 1);
  EXPECT_EQ(b.GetRefCount(), 1);
}

TEST(StringT, AppendGrowsInPlaceUntilTheCapacityThenMoves) {
  StringT<char> s("0123456789");
  const char* before = s.c_str();
  std::string expect = "0123456789";
  for (int i = 0; i < 53; ++i) {  // up to length 63, capacity 64
    s.Append("a", 1);
    expect += 'a';
  }
  // Length 63 and its zero use exactly the 64 units, so the block must not have moved yet.
  EXPECT_EQ(s.c_str(), before);
  s.Append("bc", 2);  // 65 does not fit
  expect += "bc";
  EXPECT_EQ(s.GetCapacity(), 128);
  EXPECT_EQ(s.c_str(), expect);
  s.Append("zzz", 0);
  EXPECT_EQ(s.c_str(), expect);
}

TEST(StringT, AssignmentReusesAPrivateBlockAndReplacesASharedOne) {
  StringT<char> s("first text");
  const char* block = s.c_str();
  s = "second";
  EXPECT_EQ(s.c_str(), block);
  EXPECT_STREQ(s.c_str(), "second");
  StringT<char> copy(s);
  s = "third";
  EXPECT_STREQ(copy.c_str(), "second");
  EXPECT_STREQ(s.c_str(), "third");
  // Source and destination overlap here, so the characters must be moved before anything
  // overwrites or frees them.
  s = s.c_str() + 2;  // a tail of its own block
  EXPECT_STREQ(s.c_str(), "ird");
  // AllocBeforeWrite returns 1 on success, having set the length and put a zero at that index; a
  // negative length gives 0.
  EXPECT_EQ(s.AllocBeforeWrite(200), 1);
  EXPECT_EQ(s.GetLength(), 200);
  EXPECT_EQ(s.c_str()[200], 0);
  EXPECT_EQ(s.AllocBeforeWrite(-1), 0);
}

TEST(StringT, FindFromAStartIndex) {
  StringT<char> s("a=1&b=2&a=3");
  EXPECT_EQ(s.Find("a="), 0);
  EXPECT_EQ(s.Find("a=", 1), 8);
  EXPECT_EQ(s.Find("c="), -1);
  EXPECT_EQ(s.Find("a", -1), -1);
  // The length, 11, is one past the last valid start index; index 10 still finds the final
  // character.
  EXPECT_EQ(s.Find("3", s.GetLength()), -1);
  EXPECT_EQ(s.Find("3", s.GetLength() - 1), 10);
}

TEST(StringSearch, BytesAndUtf16Units) {
  const char* hay = "abcabd";
  EXPECT_EQ(ZORBIT::strstr<char>(hay, "abd"), hay + 3);
  EXPECT_EQ(ZORBIT::strstr<char>(hay, ""), hay);
  // The text ends in the middle of this match, at "abd", and the search must stop at its zero.
  EXPECT_EQ(ZORBIT::strstr<char>(hay, "abde"), nullptr);
  EXPECT_EQ(ZORBIT::strstr<char>("", "a"), nullptr);
  const unsigned short road[] = {0x4EAC, 0x6CAA, 0x9AD8, 0x901F, 0};
  const unsigned short fast[] = {0x9AD8, 0x901F, 0};
  const unsigned short none[] = {0x901F, 0x9AD8, 0};
  EXPECT_EQ(RAZ_BaseLib::strfind(road, fast), road + 2);
  EXPECT_EQ(RAZ_BaseLib::strfind(road, none), nullptr);
}

}  // namespace
