/*
 * Checks conversions between 16-bit Unicode units and GB18030 or UTF-8 bytes, against hand-picked
 * cases and, for whole code ranges, against iconv as an independent reference. The converter's
 * buffer-filling calls share one convention: the count argument holds the destination's capacity
 * on entry and the number of elements written on return, so each test sets it again before a call.
 * Capacity tests fill the destination with a marker value first and then look for it beyond the
 * returned count, which exposes a write past the limit.
 */
#include "raz/baselib/gb_code.hpp"

#include <iconv.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using GB = RAZ_BaseLib::mcGBCodeT<RAZ_BaseLib::mcCode>;
using U16 = std::vector<unsigned short>;

// One character through the C library's converter; empty when it refuses.
std::string Iconv(const char* to, const char* from, const std::string& in) {
  // iconv_open takes the target encoding first, hence the order of this helper's parameters.
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out(16, '\0');
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = out.data();
  size_t ol = out.size();
  // iconv advances both pointers and lowers both lengths, so afterwards il is the input left over
  // and ol the unused room.
  const size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  // Input left over counts as a refusal too, so a result stands for the whole input and not for a
  // part of it.
  if (r == static_cast<size_t>(-1) || il != 0) return {};
  out.resize(out.size() - ol);
  return out;
}

TEST(GB18030, DecodesTheTwoByteCodesOfTheEdgeCases) {
  struct Case {
    unsigned char a, b;
    unsigned short u;
  } cases[] = {
      {0xB0, 0xA1, 0x554A},  // table
      {0xAA, 0xA1, 0xE000},  // first computed area
      {0xF8, 0xA1, 0xE234},  // second computed area
      {0xA1, 0x40, 0xE4C6},  // third computed area, below 0x7F
      {0xA1, 0x80, 0xE505},  // third area above the skipped 0x7F trail
      {0xA7, 0xA0, 0xE765},  // last code of the third area
      {0xA1, 0xA1, 0x3000},  // table row beside the third area
      {0xAA, 0x40, 0x72DC},  // table part of a row beside the first area
  };
  for (const Case& c : cases) {
    const unsigned char in[2] = {c.a, c.b};
    unsigned short out[4] = {};
    int count = 4;
    EXPECT_EQ(GB::GB18030ToUnicode(out, count, in, 2), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(out[0], c.u) << std::hex << int(c.a) << int(c.b);
    // The overload without a destination returns the unit itself instead of a count.
    EXPECT_EQ(GB::GB18030ToUnicode(in, 2), c.u);
  }
}

// Decoding ends at the first byte it cannot take and does not resume: in 'a', 0x80, 'b' the count
// stays 1 although 'b' alone would decode.
TEST(GB18030, StopsAtBytesItCannotTake) {
  struct Case {
    std::vector<unsigned char> in;
    int count;
  } cases[] = {
      {{0x81, 0x30, 0x81, 0x30}, 0},  // a four-byte code
      {{'a', 0x80, 'b'}, 1},          // lead byte 0x80
      {{'a', 0xFF, 'b'}, 1},          // lead byte 0xFF
      {{'a', 0xB0, 0x7F}, 1},         // trail 0x7F
      {{'a', 'b', 0xB0}, 2},          // lead byte at the end of the input
      {{0xB0, 0xA1, 'z'}, 2},
  };
  for (const Case& c : cases) {
    unsigned short out[8];
    int count = 8;
    GB::GB18030ToUnicode(out, count, c.in.data(), static_cast<int>(c.in.size()));
    EXPECT_EQ(count, c.count);
  }
}

TEST(GB18030, EveryTwoByteCodeDecodesAsTheCLibraryDoes) {
  int checked = 0;
  for (int a = 0x81; a <= 0xFE; ++a) {
    for (int b = 0x40; b <= 0xFE; ++b) {
      // 0x7F is never a trail byte, which leaves 126 lead bytes times 190 trail bytes, or 23940
      // pairs.
      if (b == 0x7F) continue;
      const unsigned char in[2] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b)};
      const std::string ref = Iconv("UTF-16LE", "GB18030", std::string(reinterpret_cast<const char*>(in), 2));
      unsigned short out[2] = {};
      int count = 2;
      GB::GB18030ToUnicode(out, count, in, 2);
      if (ref.size() == 2) {
        // The low byte comes first: 4A 55 becomes 0x554A. Without the casts to unsigned char, a
        // byte from 0x80 up could be sign-extended where char is signed and spoil the upper half.
        const unsigned short u = static_cast<unsigned short>(static_cast<unsigned char>(ref[0]) |
                                                             static_cast<unsigned char>(ref[1]) << 8);
        ASSERT_EQ(count, 1) << std::hex << a << " " << b;
        ASSERT_EQ(out[0], u) << std::hex << a << " " << b;
        ++checked;
      } else {
        ASSERT_EQ(count, 0) << std::hex << a << " " << b;  // no single unit for it
      }
    }
  }
  // Guards against an empty pass: if iconv refused everything and the decoder returned nothing,
  // each assertion in the loop would still hold. The bound leaves room for at most 39 of the 23940
  // pairs without a single-unit reference.
  EXPECT_GT(checked, 23900);
}

TEST(GB18030, EveryUnitEncodesAsTheCLibraryDoesOrNotAtAll) {
  // Starts at 1 because a zero unit is the terminator that ends the input.
  for (unsigned u = 1; u < 0x10000; ++u) {
    const unsigned short in[2] = {static_cast<unsigned short>(u), 0};
    unsigned char out[4] = {};
    int count = 4;
    GB::UnicodeToGB18030(out, count, in);
    std::string ref;
    // Surrogates are not characters on their own, so iconv is not asked and ref stays empty, which
    // leads to the branch for text that stops.
    if (u < 0xD800 || u > 0xDFFF) {
      const char le[2] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
      ref = Iconv("GB18030", "UTF-16LE", std::string(le, 2));
    }
    if (ref.size() <= 2 && !ref.empty()) {
      // The count includes the terminator: U+554A gives two bytes and a count of 3.
      ASSERT_EQ(count, static_cast<int>(ref.size()) + 1) << std::hex << u;
      ASSERT_EQ(std::string(reinterpret_cast<char*>(out), ref.size()), ref) << std::hex << u;
      ASSERT_EQ(out[ref.size()], 0);
    } else {
      // Four-byte values and surrogates have no two-byte code: the text stops.
      ASSERT_EQ(count, 1) << std::hex << u;
      ASSERT_EQ(out[0], 0);
      if (ref.size() == 4) {
        // The single-character overload does take four-byte codes, unlike the buffer-filling one,
        // which stops at them.
        ASSERT_EQ(GB::GB18030ToUnicode(reinterpret_cast<const unsigned char*>(ref.data()), 4), u)
            << std::hex << u;
      }
    }
  }
}

TEST(GB18030, EncodesAsciiWithTerminatorAndKeepsWithinCapacity) {
  const unsigned short abc[] = {'a', 'b', 'c', 0};
  unsigned char out[8];
  int count = 8;
  EXPECT_EQ(GB::UnicodeToGB18030(out, count, abc), 4);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 4), (std::vector<unsigned char>{0x61, 0x62, 0x63, 0x00}));

  // 'a', U+554A (two bytes), 'b' at every capacity from 0 up: a code that
  // does not fit whole is not started, and the terminator only takes room left.
  const unsigned short mixed[] = {'a', 0x554A, 'b', 0};
  using V = std::vector<unsigned char>;
  // Indexed by capacity. At 2 the two-byte code does not fit after 'a', so the terminator takes
  // the free byte; 'b' is not pulled forward.
  const V expected[] = {{},
                        {'a'},
                        {'a', 0},
                        {'a', 0xB0, 0xA1},
                        {'a', 0xB0, 0xA1, 'b'},
                        {'a', 0xB0, 0xA1, 'b', 0},
                        {'a', 0xB0, 0xA1, 'b', 0}};
  for (int capacity = 0; capacity <= 6; ++capacity) {
    unsigned char buf[8];
    std::fill(buf, buf + 8, 0xEE);
    int n = capacity;
    GB::UnicodeToGB18030(buf, n, mixed);
    ASSERT_EQ(V(buf, buf + n), expected[capacity]) << "capacity " << capacity;
    for (int i = n; i < 8; ++i) ASSERT_EQ(buf[i], 0xEE) << "capacity " << capacity << " byte " << i;
  }
}

TEST(Utf8, EncodesEachUnitOnItsOwnAndKeepsWithinCapacity) {
  const unsigned short zhong[] = {0x4E2D};
  char out[8];
  int count = 8;
  EXPECT_EQ(GB::UnicodeToUTF8(out, count, zhong, 1), 3);
  EXPECT_EQ(std::string(out, 3), "\xE4\xB8\xAD");

  const unsigned short text[] = {'A', 0x00E9, 0x4E2D, 0xD83D};  // a lone surrogate is encoded as it is
  const std::string full = "A\xC3\xA9\xE4\xB8\xAD\xED\xA0\xBD";
  // The units take 1, 2, 3 and 3 bytes, so the count can only rest at 0, 1, 3, 6 or 9. Capacity 8
  // therefore yields 6, and no terminator is added in this counted form.
  const int expected_count[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 9, 9};
  for (int capacity = 0; capacity <= 10; ++capacity) {
    char buf[12];
    std::fill(buf, buf + 12, '#');
    int n = capacity;
    GB::UnicodeToUTF8(buf, n, text, 4);
    ASSERT_EQ(n, expected_count[capacity]) << "capacity " << capacity;
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), full.substr(0, static_cast<size_t>(n)));
    for (int i = n; i < 12; ++i) ASSERT_EQ(buf[i], '#');
  }
  int n = 8;
  EXPECT_EQ(GB::UnicodeToUTF8(out, n, text, 0), 0);
}

TEST(Utf8, DecodesSequencesAndStopsAtTruncatedOrForeignOnes) {
  struct Case {
    const char* name;
    std::string in;
    U16 units;  // of the counted form; the zero-terminated one adds a 0
  } cases[] = {
      {"ascii", "ab", {'a', 'b'}},
      {"two and three bytes", "\xC3\xA9\xE4\xB8\xAD", {0x00E9, 0x4E2D}},
      {"two-byte lead at the end", "a\xC3", {'a'}},
      {"three-byte lead with one byte", "a\xE4\xB8", {'a'}},
      {"continuation replaced by ascii", "a\xE4" "bc", {'a'}},
      {"stray continuation byte", "a\x80" "b", {'a'}},
      {"four-byte sequence", "a\xF0\x9F\x98\x80", {'a'}},
      {"lead byte 0xFF", "\xFF", {}},
  };
  for (const Case& c : cases) {
    U16 out(16, 0xEEEE);
    int count = 16;
    GB::UTF8ToUnicode(out.data(), count, c.in.data(), static_cast<int>(c.in.size()));
    EXPECT_EQ(U16(out.begin(), out.begin() + count), c.units) << c.name;

    // The zero-terminated form, from a buffer that ends at the terminator.
    std::vector<char> z(c.in.begin(), c.in.end());
    z.push_back(0);
    count = 16;
    // No length is passed, so the zero must also stop a sequence cut short: after "a\xC3" the
    // decoder meets the terminator where a continuation byte belongs.
    GB::UTF8ToUnicode(out.data(), count, z.data());
    U16 expect = c.units;
    // The terminator is written even when decoding stops early, so the lone 0xFF yields a single
    // 0.
    expect.push_back(0);
    EXPECT_EQ(U16(out.begin(), out.begin() + count), expect) << c.name;
  }
}

TEST(Utf8, DecodingKeepsWithinCapacityIncludingTheTerminator) {
  // The literal is split because a hex escape takes in all hex digits that follow, and 'b' is one.
  const char text[] = "a\xE4\xB8\xAD" "b";
  const U16 full = {'a', 0x4E2D, 'b', 0};
  for (int capacity = 0; capacity <= 5; ++capacity) {
    U16 out(8, 0xEEEE);
    int count = capacity;
    GB::UTF8ToUnicode(out.data(), count, text);
    ASSERT_EQ(count, std::min(capacity, 4));
    EXPECT_EQ(U16(out.begin(), out.begin() + count), U16(full.begin(), full.begin() + count));
    for (size_t i = static_cast<size_t>(count); i < out.size(); ++i) ASSERT_EQ(out[i], 0xEEEE);
    count = capacity;
    // Five is the byte length without the zero, so this form yields at most 3 units where the
    // terminated one yields 4.
    GB::UTF8ToUnicode(out.data(), count, text, 5);
    ASSERT_EQ(count, std::min(capacity, 3));
  }
}

TEST(GB18030, DecodingKeepsWithinCapacity) {
  const unsigned char text[] = {'x', 0xB0, 0xA1, 'y'};
  for (int capacity = 0; capacity <= 4; ++capacity) {
    U16 out(6, 0xEEEE);
    int count = capacity;
    GB::GB18030ToUnicode(out.data(), count, text, 4);
    // Capacity counts units, not bytes: the four input bytes make three units, and no terminator
    // follows.
    ASSERT_EQ(count, std::min(capacity, 3));
    for (size_t i = static_cast<size_t>(count); i < out.size(); ++i) ASSERT_EQ(out[i], 0xEEEE);
  }
}

}  // namespace
