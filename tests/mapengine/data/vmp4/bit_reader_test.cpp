#include "mapengine/data/vmp4/bit_reader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tests/support/mapengine/vmp4/bit_writer.hpp"

using telvoran::BitReader;
using vmp4_test::BitWriter;

TEST(BitReader, FullWidthFieldsAreLittleEndianNarrowOnesMostSignificantFirst) {
  const std::uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04};
  std::uint32_t v = 0;
  BitReader full(bytes, 4);
  full.readInt32(v, 32);
  EXPECT_EQ(v, 0x04030201u);
  BitReader narrow(bytes, 4);
  narrow.readInt32(v, 31);
  EXPECT_EQ(v, 0x00810182u);
  BitReader wide(bytes, 4);
  wide.readInt32(v, 40);  // wider than the type: still four whole bytes
  EXPECT_EQ(v, 0x04030201u);
  EXPECT_TRUE(wide.atEnd());
}

TEST(BitReader, SixteenBitFieldAfterOneBitStraddlesBytesLowByteFirst) {
  // 1 | 0000 0001 | 1000 0000 | 1...: after one bit, bytes 0x01 then 0x80.
  const std::uint8_t bytes[] = {0x80, 0xC0, 0x40};
  BitReader r(bytes, 3);
  bool bit = false;
  r.readBit(bit);
  EXPECT_TRUE(bit);
  std::uint16_t v = 0;
  r.readInt16(v, 16);
  EXPECT_EQ(v, 0x8001u);
}

TEST(BitReader, SignedFieldsAreSignExtendedAndCappedAt32Bits) {
  const std::uint8_t bytes[] = {0xF3, 0xC0};  // 11110 01111 000000
  BitReader r(bytes, 2);
  std::int32_t a = 0, b = 0;
  r.readInt32(a, 5);
  r.readInt32(b, 5);
  EXPECT_EQ(a, -2);
  EXPECT_EQ(b, 15);
  const std::uint8_t four[] = {0xFE, 0xFF, 0xFF, 0xFF};
  BitReader w(four, 4);
  std::int32_t c = 0;
  w.readInt32(c, 40);
  EXPECT_EQ(c, -2);
}

TEST(BitReader, ZeroWidthReadsLeaveOutputAndByteReadsCapAtEight) {
  const std::uint8_t bytes[] = {0xAB, 0xCD};
  BitReader r(bytes, 2);
  std::uint8_t b = 7;
  std::uint32_t u = 9;
  std::int32_t s = -9;
  r.readByte(b, 0);
  r.readInt32(u, 0);
  r.readInt32(s, -3);
  EXPECT_EQ(b, 7);
  EXPECT_EQ(u, 9u);
  EXPECT_EQ(s, -9);
  r.readByte(b, 12);
  EXPECT_EQ(b, 0xAB);
  EXPECT_EQ(r.bitsLeft(), 8u);
}

TEST(BitReader, VarintsAndTheEndOfThePayload) {
  const std::uint8_t bytes[] = {0x96, 0x01};
  BitReader r(bytes, 2);
  std::uint32_t v = 0;
  EXPECT_EQ(r.readVarint(v), 0x01);
  EXPECT_EQ(v, 150u);
  EXPECT_TRUE(r.atEnd());
  // Past the end every field reads as zero.
  v = 7;
  r.readVarint(v);
  EXPECT_EQ(v, 0u);
  std::uint64_t wide = 7;
  r.readInt64(wide, 64);
  EXPECT_EQ(wide, 0u);
}

// Every length up to five bytes, at its bounds and in padded encodings (a
// value written in more bytes than it needs), after a bit that puts the
// varint off the byte grid: the value, the bits taken and the last byte.
TEST(BitReader, VarintsOfEveryLengthUpToFiveBytes) {
  struct Case {
    std::uint32_t value;
    int bytes;  // 0: as few as the value needs
    int taken;  // bytes read
    std::uint8_t last;
  };
  const Case cases[] = {
      {0, 0, 1, 0x00},           {127, 0, 1, 0x7F},         {128, 0, 2, 0x01},
      {16383, 0, 2, 0x7F},       {16384, 0, 3, 0x01},       {2097151, 0, 3, 0x7F},
      {2097152, 0, 4, 0x01},     {268435455, 0, 4, 0x7F},   {268435456, 0, 5, 0x01},
      {0xFFFFFFFFu, 0, 5, 0x0F}, {1, 2, 2, 0x00},           {300, 3, 3, 0x00},
      {0, 4, 4, 0x00},           {77777, 5, 5, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " in " << c.taken << " bytes");
    BitWriter w;
    w.bit(true);
    if (c.bytes == 0) {
      w.varint(c.value);
    } else {
      w.varintBytes(c.value, c.bytes);
    }
    w.u(0x5A, 8);
    BitReader r(w.data().data(), w.data().size());
    bool bit = false;
    r.readBit(bit);
    const std::uint64_t before = r.bitsLeft();
    std::uint32_t v = 0;
    EXPECT_EQ(r.readVarint(v), c.last);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(before - r.bitsLeft(), 8u * static_cast<std::uint64_t>(c.taken));
    std::uint8_t after = 0;
    r.readByte(after, 8);
    EXPECT_EQ(after, 0x5A);
  }
}

// Varints longer than five bytes keep the value of their first five bytes
// taken to 32 bits and are read to their end, or to the end of the payload.
TEST(BitReader, OverLongVarintsAreReadWholeWithTheirFirstThirtyTwoBits) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::uint32_t value;
    std::uint64_t bits_left;  // after the varint
    std::uint8_t last;        // the byte readVarint returns
  };
  const Case cases[] = {
      {"five bytes", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0xAA}, 0xFFFFFFFFu, 8, 0x0F},
      {"six bytes", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xAA}, 0xFFFFFFFFu, 8, 0x01},
      {"seven zero groups", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0xAA}, 0, 8, 0x00},
      {"high groups dropped", {0x81, 0x80, 0x80, 0x80, 0xF0, 0xFF, 0x7F, 0xAA}, 1, 8, 0x7F},
      // Continuation bytes up to the end: the varint ends with the payload.
      {"runs to the end", std::vector<std::uint8_t>(40, 0x83), 0x3060C183u, 0, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BitReader r(c.bytes.data(), c.bytes.size());
    std::uint32_t v = 5;
    EXPECT_EQ(r.readVarint(v), c.last);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(r.bitsLeft(), c.bits_left);
  }
  // Not byte aligned: one bit, then a six-byte varint.
  BitWriter w;
  w.bit(true);
  w.varintBytes(300, 6);
  w.u(0x5A, 8);
  BitReader r(w.data().data(), w.data().size());
  bool bit = false;
  std::uint32_t v = 0;
  std::uint8_t after = 0;
  r.readBit(bit);
  r.readVarint(v);
  r.readByte(after, 8);
  EXPECT_EQ(v, 300u);
  EXPECT_EQ(after, 0x5A);
}

TEST(BitReader, FloatsAndSixtyFourBitFieldsRoundTripThroughTheWriter) {
  BitWriter w;
  w.bit(true);  // misalign everything that follows
  w.f32(-1.5f);
  w.le64(0x0123456789ABCDEFull);
  w.u(0x1FFFFFFFFull, 33);
  w.u(0x5, 3);
  BitReader r(w.data().data(), w.data().size());
  bool b = false;
  float f = 0;
  std::uint64_t id = 0, narrow = 0;
  std::uint8_t three = 0;
  r.readBit(b);
  r.readFloat(f);
  r.readInt64(id, 64);
  r.readInt64(narrow, 33);
  r.readByte(three, 3);
  EXPECT_EQ(f, -1.5f);
  EXPECT_EQ(id, 0x0123456789ABCDEFull);
  EXPECT_EQ(narrow, 0x1FFFFFFFFull);
  EXPECT_EQ(three, 5);
  EXPECT_LT(r.bitsLeft(), 8u);
}

// peekWhole64 gives the 64 bits that reads of 32 and 32 more bits give, at
// every bit within a byte and at every distance from the end (zeros past it),
// and moves nothing.
TEST(BitReader, WholeSixtyFourBitsFromOneLookAtEveryPositionToTheEnd) {
  std::vector<std::uint8_t> bytes(24);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0x9D * (i + 3) ^ (i << 5));
  for (std::size_t skip = 0; skip <= bytes.size() * 8; ++skip) {
    BitReader r(bytes.data(), bytes.size());
    BitReader halves = r;
    r.skipBits(static_cast<unsigned>(skip));
    halves.skipBits(static_cast<unsigned>(skip));
    std::uint32_t hi = 0, lo = 0;
    halves.readInt32(hi, 31);
    std::uint32_t bit31 = 0;
    halves.readInt32(bit31, 1);
    halves.readInt32(lo, 31);
    std::uint32_t bit63 = 0;
    halves.readInt32(bit63, 1);
    const std::uint64_t expected = (std::uint64_t{hi} << 33) | (std::uint64_t{bit31} << 32) |
                                   (std::uint64_t{lo} << 1) | bit63;
    EXPECT_EQ(r.peekWhole64(), expected) << skip;
    EXPECT_EQ(r.position(), skip);
  }
}

// Random sequences of fields of every width, written and read back: catches
// any slip between the fast and the near-the-end paths of the reader.
TEST(BitReader, RandomFieldSequencesRoundTrip) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 200; ++round) {
    struct Field {
      int n;
      std::uint64_t value;
      bool varint;
    };
    std::vector<Field> fields;
    BitWriter w;
    const int count = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < count; ++i) {
      Field f{1 + static_cast<int>(rng() % 64), rng(), rng() % 4 == 0};
      if (f.varint) {
        f.value &= 0xFFFFFFFFull >> (rng() % 32);
        w.varint(static_cast<std::uint32_t>(f.value));
      } else {
        if (f.n < 64) f.value &= (1ull << f.n) - 1;
        w.field(f.value, f.n, 64);
      }
      fields.push_back(f);
    }
    BitReader r(w.data().data(), w.data().size());
    for (const Field& f : fields) {
      std::uint64_t got = 0;
      if (f.varint) {
        std::uint32_t v = 0;
        r.readVarint(v);
        got = v;
      } else {
        r.readInt64(got, f.n);
      }
      ASSERT_EQ(got, f.value) << "round " << round << " width " << f.n;
    }
    EXPECT_LT(r.bitsLeft(), 8u);
  }
}
