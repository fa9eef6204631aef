/*
 * Pins down the string's block handling, meaning when a block is reused, grown or replaced,
 * together with its bounds behaviour and the istream that reads from such a string. Exact
 * capacities are asserted, so a change to the growth or reuse rule shows up here. Oversized
 * requests and out-of-range reads are expected to leave the string intact and not to throw. A
 * string without a block is a valid state and is tested beside an empty one.
 */
#include "mapengine/base/containers/telvoran_string.hpp"

#include "mapengine/base/containers/telvoran_istream.hpp"
#include "mapengine/base/log_capture.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(TelvoranString, AssignReusesABlockOnlyWhenNotTooLarge) {
  const std::string hundred(100, 'x');
  telvoran::string s(hundred.data(), 100);
  EXPECT_EQ(s.capacity(), 100u);
  s.assign("0123456789", 10);  // 100 > 3 x 10 + 24: a new exact block
  EXPECT_EQ(s.capacity(), 10u);
  // 54 is the largest capacity kept for 10 characters, since 3 x 10 + 24 = 54; one more would call
  // for a new block.
  telvoran::string t(std::string(54, 'y').data(), 54);
  t.assign("0123456789", 10);  // 54 <= 54: the block stays
  EXPECT_EQ(t.capacity(), 54u);
  EXPECT_EQ(t, "0123456789");
  EXPECT_EQ(t.c_str()[10], '\0');
  // Source and target share the block, so the bytes have to be moved in a way that tolerates
  // overlap.
  t.assign(t.c_str() + 2, 5);  // overlapping source
  EXPECT_EQ(t, "23456");
}

TEST(TelvoranString, AppendGrowsGeometricallyAndKeepsZeroBytes) {
  telvoran::string s;
  EXPECT_FALSE(s.hasBlock());
  EXPECT_STREQ(s.c_str(), "");
  s.append("ab", 2);
  EXPECT_EQ(s.capacity(), 2u);
  s.append("\0c", 2);
  EXPECT_EQ(s.length(), 4u);
  EXPECT_EQ(s.capacity(), 6u);  // reserve(length + n + old capacity)
  EXPECT_EQ(s.at(2), '\0');
  // By the same rule this asks for 4 + 4 + 6 = 14 bytes, more than the 6 held, so the source
  // pointer refers to the old block, which must stay readable until its bytes are copied.
  s.append(s.c_str(), s.length());  // its own bytes, while the block moves
  EXPECT_EQ(std::string(s.c_str(), s.length()), std::string("ab\0cab\0c", 8));
  const telvoran::string copy(s);
  // A copy is sized to its content and does not inherit the spare capacity of its source.
  EXPECT_EQ(copy.capacity(), copy.length());
  EXPECT_EQ(copy.compare(s), 0);
  EXPECT_NE(copy.compare("ab"), 0);
  s.clear();
  EXPECT_TRUE(s.hasBlock());
  EXPECT_EQ(s.length(), 0u);
  // Clearing leaves the string with a block but no capacity, which differs from a string that has
  // had no block yet.
  EXPECT_EQ(s.capacity(), 0u);
}

TEST(TelvoranString, ConcatenationAndSubstrings) {
  const telvoran::string a("map");
  const telvoran::string b = a + "-" + telvoran::string("tile") + '7';
  EXPECT_EQ(b, "map-tile7");
  EXPECT_EQ("x" + a, "xmap");
  EXPECT_EQ(b.substr(4, 4), "tile");
  EXPECT_EQ(b.substr(7, 100), "e7");  // cut to what the string holds
  EXPECT_EQ(b.substr(100, 1), "");
}

TEST(TelvoranString, OutOfRangeReadsAndSizeChangesAreLoggedAndHarmless) {
  telvoran::LogCapture log;
  telvoran::string none;
  EXPECT_EQ(none.at(0), '\0');
  none.set_size(3);
  EXPECT_EQ(none.length(), 0u);
  EXPECT_TRUE(log.contains("Vmap4decoder m_string at() : index < length() || rep_ !!!"));
  EXPECT_TRUE(log.contains("Vmap4decoder m_string set_size() : rep_ == NULL !!!"));
  telvoran::string s("abc");
  EXPECT_EQ(s.at(3), '\0');
  s.resize(6);
  EXPECT_EQ(s.length(), 6u);
  // Growing by resize fills the new positions with zero bytes.
  EXPECT_EQ(s.at(5), '\0');
}

TEST(TelvoranIstream, ReadsOnlyWhatFits) {
  telvoran::istream in(telvoran::string("abcdefg", 7));
  char buf[8] = {};
  EXPECT_TRUE(in.read(buf, 4));
  EXPECT_EQ(std::string(buf, 4), "abcd");
  EXPECT_FALSE(in.read(buf, 4));  // 3 left
  // A refused read consumes nothing, so the 3 remaining bytes can still be read below.
  EXPECT_EQ(in.position(), 4u);
  EXPECT_TRUE(in.read(buf, 0));
  // Zero and negative counts succeed without moving the position; otherwise the read of 3 would
  // not end exactly at eof.
  EXPECT_TRUE(in.read(buf, -3));
  EXPECT_TRUE(in.read(buf, 3));
  EXPECT_TRUE(in.eof());
  // The position is 7 here, so adding the count to it would overflow a signed 64-bit value; the
  // refusal has to hold even then.
  EXPECT_FALSE(in.read(buf, INT64_MAX));
  EXPECT_FALSE(in.seek(8));
  EXPECT_TRUE(in.seek(1));
  EXPECT_TRUE(in.read(buf, 1));
  EXPECT_EQ(buf[0], 'b');
}

TEST(TelvoranString, SizesBeyondAnyBlockLeaveTheStringAsItWas) {
  telvoran::string s("keep");
  // None of the three refused requests may change the capacity either, which stays at the 4 bytes
  // of "keep".
  s.reserve(uint64_t{1} << 50);
  s.append("x", UINT64_MAX);  // the count is refused before a byte is read
  s.resize(UINT64_MAX);
  EXPECT_EQ(s, "keep");
  EXPECT_EQ(s.capacity(), 4u);
}

TEST(TelvoranString, SwapExchangesBlocksAlsoWithAStringWithoutOne) {
  telvoran::string named("A|B");
  telvoran::string none;
  const char* bytes = named.c_str();
  none.swap(named);
  EXPECT_EQ(none, "A|B");
  EXPECT_EQ(none.c_str(), bytes);  // the block itself moved
  EXPECT_FALSE(named.hasBlock());
  EXPECT_TRUE(named.empty());
  named.append("C");  // a string left without a block still works
  EXPECT_EQ(named, "C");
}
