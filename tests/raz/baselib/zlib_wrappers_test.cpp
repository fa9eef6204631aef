/*
 * Tests the compress and decompress wrappers against the real zlib, so that a shared error in both
 * directions cannot hide. Deflate and Inflate call zlib directly and supply or check the streams,
 * while Text makes repeatable input. The wrappers share one signature, in which the length
 * argument carries the capacity in and the byte count out, so tests can loop over them by pointer.
 * Success is 0 and failure is -1, and several tests also check that a failed call leaves the
 * length untouched.
 */
#include "raz/baselib/zlib_wrappers.hpp"

#include <zlib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The numbers step by 37 modulo 1000, giving 0, 37, 74 and so on, so the lines resemble each other
// without being equal and matches of several lengths occur. The final resize may cut the last line
// to reach exactly n bytes.
Bytes Text(size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i) s += "<link id=\"" + std::to_string(i * 37 % 1000) + "\" state=\"1\"/>\n";
  s.resize(n);
  return Bytes(s.begin(), s.end());
}

// Compresses with real zlib in the given framing (window bits 15 or 31).
Bytes Deflate(const Bytes& in, int window_bits, int level = Z_DEFAULT_COMPRESSION, int strategy = Z_DEFAULT_STRATEGY) {
  // Zeroing the structure leaves the allocator hooks null, which tells zlib to use its own.
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, window_bits, 8, strategy), Z_OK);
  // The whole stream has to fit, because the single Z_FINISH call below is expected to end it. The
  // bound is asked for after deflateInit2, since it depends on the chosen settings.
  Bytes out(deflateBound(&s, in.size()) + 32);
  // The cast is there because next_in may be declared as a pointer to non-const data; deflate does
  // not write through it.
  s.next_in = const_cast<Bytef*>(in.data());
  s.avail_in = static_cast<uInt>(in.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// Decodes in one call, so the capacity must cover the whole decoded text. Window bits of 15 expect
// zlib framing, and adding 16 to make 31 expects gzip framing.
Bytes Inflate(const Bytes& in, int window_bits, size_t capacity) {
  z_stream s{};
  EXPECT_EQ(inflateInit2(&s, window_bits), Z_OK);
  Bytes out(capacity);
  s.next_in = const_cast<Bytef*>(in.data());
  s.avail_in = static_cast<uInt>(in.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  const int err = inflate(&s, Z_FINISH);
  // A stream that is cut, damaged or too big for the buffer gives an empty result, which then
  // differs from the expected text.
  out.resize(err == Z_STREAM_END ? s.total_out : 0);
  inflateEnd(&s);
  return out;
}

using Wrapper = int (*)(const unsigned char*, unsigned long, unsigned char*, unsigned long*);

TEST(ZlibWrappers, GzcompressOfShortTextIsRestoredByBothGzipReaders) {
  const Bytes text = {'t', 'r', 'a', 'f', 'f', 'i', 'c', ' ', 'o', 'k'};
  unsigned char packed[100];
  unsigned long packed_len = sizeof packed;
  ASSERT_EQ(gzcompress(text.data(), text.size(), packed, &packed_len), 0);
  // A gzip stream has a header of at least 10 bytes and a trailer of 8, so nothing shorter than 18
  // can be complete.
  ASSERT_GE(packed_len, 18u);
  // 1F 8B is the gzip signature; a zlib stream would begin differently.
  EXPECT_EQ(packed[0], 0x1F);
  EXPECT_EQ(packed[1], 0x8B);
  for (Wrapper reader : {&gzdecompress, &httpgzdecompress}) {
    unsigned char out[64];
    // Set again for each reader, because the call replaces the capacity with the decoded size.
    unsigned long out_len = sizeof out;
    ASSERT_EQ(reader(packed, packed_len, out, &out_len), 0);
    ASSERT_EQ(out_len, text.size());
    EXPECT_EQ(std::memcmp(out, text.data(), text.size()), 0);
  }
  // Real zlib reads it too.
  EXPECT_EQ(Inflate(Bytes(packed, packed + packed_len), 31, 64), text);
}

TEST(ZlibWrappers, ZcompressWritesZlibFramingThatZlibReads) {
  const Bytes text = Text(5000);
  Bytes packed(6000);
  unsigned long packed_len = packed.size();
  ASSERT_EQ(zcompress(text.data(), text.size(), packed.data(), &packed_len), 0);
  packed.resize(packed_len);
  // The first zlib header byte: the low 4 bits, 8, name deflate and the high 4 bits, 7, a window
  // of 32 KB.
  EXPECT_EQ(packed[0], 0x78);
  EXPECT_EQ(Inflate(packed, 15, 8000), text);
}

TEST(ZlibWrappers, CompressionRefusesEmptyInputAndOutputThatDoesNotFit) {
  const Bytes text = Text(3000);
  unsigned char out[4096];
  unsigned long len = sizeof out;
  EXPECT_EQ(zcompress(nullptr, 10, out, &len), -1);
  EXPECT_EQ(gzcompress(text.data(), 0, out, &len), -1);
  EXPECT_EQ(zcompress(text.data(), text.size(), nullptr, &len), -1);
  // None of the three refused calls may have changed the length.
  EXPECT_EQ(len, sizeof out);
  for (Wrapper compress : {&zcompress, &gzcompress}) {
    // The first run with ample room finds the exact packed size, from which the tight capacities
    // below are derived.
    unsigned long need = sizeof out;
    ASSERT_EQ(compress(text.data(), text.size(), out, &need), 0);
    // Exact fit succeeds; one byte short, or far too short, fails with -1
    // (never a positive count) and leaves the count as it was.
    for (unsigned long capacity : {need, need - 1, 16ul, 1ul}) {
      // The heap buffer has exactly the stated capacity, so a memory checker can notice a write
      // past it.
      Bytes buf(capacity);
      unsigned long got = capacity;
      const int r = compress(text.data(), text.size(), buf.data(), &got);
      if (capacity == need) {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(got, need);
      } else {
        EXPECT_EQ(r, -1) << "capacity " << capacity;
        EXPECT_EQ(got, capacity);
      }
    }
  }
}

// One row pairs the framing of the input with the reader under test and says whether that reader
// takes it.
struct Framing {
  const char* name;
  int window_bits;
  Wrapper reader;
  bool accepts;
};

class ZlibWrappersRead : public ::testing::TestWithParam<Framing> {};

TEST_P(ZlibWrappersRead, AcceptsOnlyItsFramingWholeAndExactly) {
  const Framing f = GetParam();
  const Bytes text = Text(20000);
  const Bytes packed = Deflate(text, f.window_bits);
  // The 10 spare bytes show that the length comes back as the decoded size and not as the
  // capacity.
  Bytes out(text.size() + 10);
  unsigned long len = out.size();
  const int r = f.reader(packed.data(), packed.size(), out.data(), &len);
  if (!f.accepts) {
    EXPECT_EQ(r, -1);
    // A refused framing has no decoded text, so the size and damage checks do not apply to it.
    return;
  }
  ASSERT_EQ(r, 0);
  ASSERT_EQ(len, text.size());
  EXPECT_TRUE(std::equal(text.begin(), text.end(), out.begin()));

  // Exact fit is a success.
  len = text.size();
  EXPECT_EQ(f.reader(packed.data(), packed.size(), out.data(), &len), 0);
  EXPECT_EQ(len, text.size());
  // A buffer one byte short cannot hold the stream: failure, not a cut text.
  len = text.size() - 1;
  EXPECT_EQ(f.reader(packed.data(), packed.size(), out.data(), &len), -1);
  EXPECT_EQ(len, text.size() - 1);
  len = 0;
  EXPECT_EQ(f.reader(packed.data(), packed.size(), out.data(), &len), -1);
  // A stream cut anywhere before its end is a failure.
  for (size_t cut : {size_t{1}, size_t{10}, packed.size() / 2, packed.size() - 1}) {
    // The length is reset on each pass because the call reads it as the capacity. The cuts range
    // from a lone first byte to a stream that lacks just the last byte of its trailer.
    len = out.size();
    EXPECT_EQ(f.reader(packed.data(), cut, out.data(), &len), -1) << "cut at " << cut;
  }
  // A damaged byte inside the data (or the check value) is a failure.
  Bytes damaged = packed;
  // The second-last byte belongs to the Adler-32 value in zlib framing and to the stored length in
  // gzip framing. The text still decodes in full, so the reader has to compare the trailer to
  // notice. XOR with a nonzero value is certain to change the byte.
  damaged[damaged.size() - 2] ^= 0x55;
  len = out.size();
  EXPECT_EQ(f.reader(damaged.data(), damaged.size(), out.data(), &len), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Framings, ZlibWrappersRead,
    ::testing::Values(Framing{"zlib_by_zdecompress", 15, &zdecompress, true},
                      Framing{"gzip_by_zdecompress", 31, &zdecompress, false},
                      Framing{"gzip_by_gzdecompress", 31, &gzdecompress, true},
                      Framing{"zlib_by_gzdecompress", 15, &gzdecompress, false},
                      Framing{"zlib_by_httpgzdecompress", 15, &httpgzdecompress, true},
                      Framing{"gzip_by_httpgzdecompress", 31, &httpgzdecompress, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZlibWrappers, DecompressionRestoresStreamsOfEveryLevelAndStrategy) {
  const Bytes text = Text(40000);
  // Ten levels, five strategies and two framings make 100 streams. Level 0 uses stored blocks,
  // Z_FIXED uses fixed Huffman codes and Z_HUFFMAN_ONLY does without matches, so the decoder's
  // different block types all occur.
  for (int level = 0; level <= 9; ++level) {
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
      for (int window_bits : {15, 31}) {
        const Bytes packed = Deflate(text, window_bits, level, strategy);
        // There is no spare room, so an exact fit has to succeed for each stream.
        Bytes out(text.size());
        unsigned long len = out.size();
        ASSERT_EQ(httpgzdecompress(packed.data(), packed.size(), out.data(), &len), 0)
            << "level " << level << " strategy " << strategy << " bits " << window_bits;
        ASSERT_EQ(out, text);
      }
    }
  }
}

TEST(ZlibWrappers, DecompressionRefusesNullArguments) {
  // A valid stream, so that the calls below fail because of the one bad argument.
  const Bytes packed = Deflate(Text(100), 15);
  unsigned char out[200];
  unsigned long len = sizeof out;
  EXPECT_EQ(zdecompress(nullptr, 10, out, &len), -1);
  EXPECT_EQ(zdecompress(packed.data(), 0, out, &len), -1);
  EXPECT_EQ(zdecompress(packed.data(), packed.size(), nullptr, &len), -1);
  EXPECT_EQ(zdecompress(packed.data(), packed.size(), out, nullptr), -1);
}

}  // namespace
