/*
 * Checks that values stored under keys by a keyed_archiver come back through a keyed_unarchiver,
 * nested archives included. Damaged bytes are turned away as a whole by open(); after that,
 * reading a missing or unsuitable key gives zero or nothing instead of failing. Several tests
 * share the archive built by sample().
 */
#include "platform/foundation/keyed_archive.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using platform::foundation::keyed_archiver;
using platform::foundation::keyed_unarchiver;

std::string sample() {
  keyed_archiver inner;
  inner.encode_double("latitude", 39.9);
  keyed_archiver a;
  // Must stay the first entry: the damaged-header test finds its kind byte by the offset and
  // length of this key.
  a.encode_integer("count", -7);
  a.encode_double("ratio", 0.1);
  a.encode_string("name", "长安街");
  a.encode_object("point", inner);
  return a.bytes();
}

TEST(KeyedArchive, RoundTripsEveryKind) {
  const auto a = keyed_unarchiver::open(sample());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->decode_integer("count"), -7);
  // Exact comparison is right even though 0.1 has no exact binary form, because the stored bits
  // come back unchanged.
  EXPECT_EQ(a->decode_double("ratio"), 0.1);
  EXPECT_EQ(a->decode_string("name"), "长安街");
  const auto inner = a->decode_object("point");
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->decode_double("latitude"), 39.9);
}

TEST(KeyedArchive, MissingOrMismatchedKeysReadAsZeroOrNothing) {
  const auto a = keyed_unarchiver::open(sample());
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->contains("absent"));
  EXPECT_EQ(a->decode_integer("absent"), 0);
  EXPECT_EQ(a->decode_double("absent"), 0.0);
  EXPECT_FALSE(a->decode_string("count"));
  EXPECT_FALSE(a->decode_object("name"));
  // Text is not parsed as a number, so this 0 looks the same as that of an absent key; kind_of
  // tells the two apart.
  EXPECT_EQ(a->decode_integer("name"), 0);
}

TEST(KeyedArchive, KindOfTellsMissingKeysAndTypesApart) {
  using kind = keyed_unarchiver::value_kind;
  const auto a = keyed_unarchiver::open(sample());
  ASSERT_TRUE(a);
  const struct {
    const char* key;
    kind k;
  } rows[] = {{"count", kind::integer}, {"ratio", kind::real}, {"name", kind::text},
              {"point", kind::object}, {"absent", kind::none}, {"", kind::none}};
  for (const auto& row : rows) EXPECT_EQ(a->kind_of(row.key), row.k) << row.key;
  // The last entry of a key decides.
  keyed_archiver b;
  b.encode_integer("k", 1);
  b.encode_string("k", "one");
  EXPECT_EQ(keyed_unarchiver::open(b.bytes())->kind_of("k"), kind::text);
}

TEST(KeyedArchive, NumbersReadAcrossKinds) {
  keyed_archiver a;
  a.encode_double("d", -2.75);
  a.encode_double("huge", 1e300);
  a.encode_double("nan", std::numeric_limits<double>::quiet_NaN());
  a.encode_integer("i", 5);
  const auto r = keyed_unarchiver::open(a.bytes());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->decode_integer("d"), -2);   // truncated toward zero
  EXPECT_EQ(r->decode_integer("huge"), 0);  // out of range: no undefined conversion
  EXPECT_EQ(r->decode_integer("nan"), 0);
  EXPECT_EQ(r->decode_double("i"), 5.0);
}

TEST(KeyedArchive, DoublesComeBackBitForBit) {
  for (double d : {-0.0, 5e-324, 116.39745678901234, std::numeric_limits<double>::infinity()}) {
    keyed_archiver a;
    a.encode_double("v", d);
    const auto r = keyed_unarchiver::open(a.bytes());
    ASSERT_TRUE(r);
    const double back = r->decode_double("v");
    // Compares bytes because == treats -0.0 and 0.0 as equal and would miss a lost sign.
    EXPECT_EQ(std::memcmp(&back, &d, sizeof d), 0) << d;
  }
}

TEST(KeyedArchive, LaterEntryOfAKeyWins) {
  keyed_archiver a;
  a.encode_integer("k", 1);
  a.encode_integer("k", 2);
  EXPECT_EQ(keyed_unarchiver::open(a.bytes())->decode_integer("k"), 2);
}

TEST(KeyedArchive, EveryTruncationAndTrailingByteIsRefused) {
  const std::string bytes = sample();
  // Starts at 0, so an empty input is refused too, and stops one byte short of the whole archive.
  for (std::size_t n = 0; n < bytes.size(); ++n)
    EXPECT_FALSE(keyed_unarchiver::open(std::string_view(bytes).substr(0, n))) << n;
  // One extra zero byte is enough: the entries must end exactly where the bytes do.
  EXPECT_FALSE(keyed_unarchiver::open(bytes + '\0'));
}

TEST(KeyedArchive, BadHeaderKindOrCountIsRefused) {
  const std::string good = sample();
  // Each row overwrites a single byte. The first key fills offsets 11 to 15, which puts its kind
  // at 16; 0x7F in the count claims far more than the four entries present.
  struct row {
    std::size_t at;
    char value;
    const char* fault;
  } rows[] = {
      {0, 'X', "magic"},
      {4, 2, "format version"},
      {5, 0x7F, "entry count beyond the bytes"},
      {11 + 5, 9, "unknown kind of the first entry (after the 5-byte key \"count\")"},
  };
  for (const row& r : rows) {
    // A fresh copy for each row keeps the faults apart, so a refusal can come only from that row's
    // byte.
    std::string bad = good;
    bad[r.at] = r.value;
    EXPECT_FALSE(keyed_unarchiver::open(bad)) << r.fault;
  }
}

TEST(KeyedArchive, EmptyArchiveOpens) {
  // An archive without entries still has header bytes, unlike the empty input that the truncation
  // test expects to be refused.
  const auto a = keyed_unarchiver::open(keyed_archiver().bytes());
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->contains(""));
}

}  // namespace
