#include "raz/baselib/inflate_decoder.hpp"

#include <zlib.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Writes DEFLATE bits, least significant first, after a zlib header.
class BitWriter {
 public:
  BitWriter() : m_bytes{0x78, 0x01} {}
  void Put(uint32_t value, int n) {
    for (int i = 0; i < n; ++i) {
      if (m_bit == 0) m_bytes.push_back(0);
      const uint32_t bit = i < 32 ? (value >> i) & 1 : 0;
      m_bytes.back() |= static_cast<unsigned char>(bit << m_bit);
      m_bit = (m_bit + 1) & 7;
    }
  }
  // A Huffman code is sent most significant bit first.
  void PutCode(uint32_t code, int n) {
    for (int i = n - 1; i >= 0; --i) Put((code >> i) & 1, 1);
  }
  void Align() { m_bit = 0; }
  void Byte(unsigned char b) {
    Align();
    m_bytes.push_back(b);
  }
  const Bytes& bytes() const { return m_bytes; }

 private:
  Bytes m_bytes;
  int m_bit = 0;
};

// Canonical codes for a list of code lengths.
std::vector<uint32_t> Canonical(const std::vector<int>& lengths) {
  int count[16] = {};
  for (int l : lengths) ++count[l];
  count[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (int len = 1; len < 16; ++len) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
  return codes;
}

// A dynamic block header for the given literal/length and distance code
// lengths, sent with a fixed code-length code: symbols 0-15 of 5 bits and 17,
// 18 of 2 bits (a complete code).
void DynamicHeader(BitWriter& w, bool last, const std::vector<int>& litlen, const std::vector<int>& dist) {
  w.Put(last ? 1 : 0, 1);
  w.Put(2, 2);
  w.Put(static_cast<uint32_t>(litlen.size() - 257), 5);
  w.Put(static_cast<uint32_t>(dist.size() - 1), 5);
  w.Put(19 - 4, 4);
  static const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  std::vector<int> cl(19, 5);
  cl[16] = 0;
  cl[17] = 2;
  cl[18] = 2;
  for (int i = 0; i < 19; ++i) w.Put(static_cast<uint32_t>(cl[kOrder[i]]), 3);
  const auto codes = Canonical(cl);
  std::vector<int> all = litlen;
  all.insert(all.end(), dist.begin(), dist.end());
  for (size_t i = 0; i < all.size();) {
    size_t run = 0;
    while (all[i] == 0 && i + run < all.size() && all[i + run] == 0 && run < 138) ++run;
    if (run >= 11) {
      w.PutCode(codes[18], 2);
      w.Put(static_cast<uint32_t>(run - 11), 7);
      i += run;
    } else if (run >= 3) {
      w.PutCode(codes[17], 2);
      w.Put(static_cast<uint32_t>(run - 3), 3);
      i += run;
    } else {
      w.PutCode(codes[all[i]], 5);
      ++i;
    }
  }
}

Bytes ZlibCompress(const Bytes& in, int level, int strategy) {
  z_stream s{};
  deflateInit2(&s, level, Z_DEFLATED, 15, 8, strategy);
  Bytes out(deflateBound(&s, in.size()) + 16);
  s.next_in = const_cast<Bytef*>(in.data());
  s.avail_in = static_cast<uInt>(in.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// Bytes that end exactly where an inaccessible page begins, so that any read
// or write past them faults, in any build, sanitized or not.
class GuardedBytes {
 public:
  explicit GuardedBytes(size_t n) : m_size(n) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    m_map_size = (n + page - 1) / page * page + page;
    void* map = mmap(nullptr, m_map_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) throw std::runtime_error("mmap");
    m_map = static_cast<unsigned char*>(map);
    if (mprotect(m_map + m_map_size - page, page, PROT_NONE) != 0) throw std::runtime_error("mprotect");
    m_data = m_map + m_map_size - page - n;
  }
  explicit GuardedBytes(const Bytes& b) : GuardedBytes(b.size()) {
    if (!b.empty()) std::memcpy(m_data, b.data(), b.size());
  }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  ~GuardedBytes() { munmap(m_map, m_map_size); }
  unsigned char* data() { return m_data; }
  int size() const { return static_cast<int>(m_size); }

 private:
  unsigned char* m_map = nullptr;
  size_t m_map_size = 0;
  unsigned char* m_data = nullptr;
  size_t m_size = 0;
};

Bytes Bytes_(const std::string& s) { return Bytes(s.begin(), s.end()); }

int Decode(const Bytes& stream, Bytes& out) {
  CZlib z;
  return z.Decode(out.data(), static_cast<int>(out.size()), stream.data(), static_cast<int>(stream.size()));
}

TEST(InflateDecoder, FixedBlockOfThreeLettersAndItsBounds) {
  const Bytes abc = ZlibCompress(Bytes_("abc"), 9, Z_FIXED);
  Bytes out(16);
  ASSERT_EQ(Decode(abc, out), 3);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 3), "abc");

  // The Adler-32 trailer is not read.
  Bytes damaged = abc;
  damaged.back() ^= 0xFF;
  damaged[damaged.size() - 3] ^= 0x11;
  EXPECT_EQ(Decode(damaged, out), 3);

  // A full output ends decoding with the capacity.
  Bytes two(2);
  ASSERT_EQ(Decode(abc, two), 2);
  EXPECT_EQ(two, Bytes_("ab"));
}

TEST(InflateDecoder, StoredBlockCopiesLenBytesWhateverNlenHolds) {
  BitWriter w;
  w.Put(1, 1);
  w.Put(0, 2);
  for (unsigned char b : {0x05, 0x00, 0x12, 0x34}) w.Byte(b);  // LEN 5, NLEN not its complement
  for (char c : std::string("hello")) w.Byte(static_cast<unsigned char>(c));
  Bytes out(10);
  ASSERT_EQ(Decode(w.bytes(), out), 5);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 5), "hello");
}

TEST(InflateDecoder, RestoresZlibStreamsOfEveryLevelAndStrategy) {
  std::mt19937 rng(3);
  std::string text;
  while (text.size() < 150000) {
    switch (rng() % 4) {
      case 0: text += "the road turns left after the bridge; "; break;
      case 1: text += std::to_string(rng() % 100000) + ","; break;
      case 2: text += std::string(rng() % 300, 'x'); break;
      default: text += static_cast<char>(rng());
    }
  }
  Bytes random(70000);
  for (auto& b : random) b = static_cast<unsigned char>(rng());
  const std::vector<Bytes> payloads = {Bytes_("a"), Bytes_(text.substr(0, 1000)), Bytes_(text), random};
  for (const Bytes& payload : payloads) {
    for (int level = 0; level <= 9; ++level) {
      for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
        const Bytes stream = ZlibCompress(payload, level, strategy);
        Bytes out(payload.size());
        ASSERT_EQ(Decode(stream, out), static_cast<int>(payload.size()))
            << "size " << payload.size() << " level " << level << " strategy " << strategy;
        ASSERT_EQ(out, payload);
      }
    }
  }
}

TEST(InflateDecoder, CapacityCutsMatchesAndReportsTheCapacity) {
  const Bytes payload = Bytes_(std::string(1000, 'r') + "end" + std::string(500, 'q'));
  const Bytes stream = ZlibCompress(payload, 6, Z_DEFAULT_STRATEGY);
  for (size_t capacity : {size_t{1}, size_t{5}, size_t{999}, size_t{1001}, payload.size() - 1, payload.size()}) {
    Bytes out(capacity + 8, 0xEE);
    CZlib z;
    ASSERT_EQ(z.Decode(out.data(), static_cast<int>(capacity), stream.data(), static_cast<int>(stream.size())),
              static_cast<int>(capacity));
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(capacity), payload.begin()));
    // Nothing written past the capacity.
    for (size_t i = capacity; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "capacity " << capacity;
  }
}

TEST(InflateDecoder, StreamCutAtAnyByteBeforeItsEndIsInvalid) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "lane " + std::to_string(i * 7) + " keeps right; ";
  const Bytes stream = ZlibCompress(Bytes_(text), 9, Z_DEFAULT_STRATEGY);
  // Where the DEFLATE data ends (the trailer is not needed).
  z_stream s{};
  inflateInit2(&s, -15);
  Bytes sink(text.size());
  s.next_in = const_cast<Bytef*>(stream.data() + 2);
  s.avail_in = static_cast<uInt>(stream.size() - 2);
  s.next_out = sink.data();
  s.avail_out = static_cast<uInt>(sink.size());
  ASSERT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
  const size_t data_end = 2 + s.total_in;
  inflateEnd(&s);
  for (size_t n = 0; n <= stream.size(); ++n) {
    // An exact copy of the prefix, so a read past it would leave the buffer.
    const Bytes prefix(stream.begin(), stream.begin() + static_cast<long>(n));
    Bytes out(text.size() + 1);
    CZlib z;
    const int r = z.Decode(out.data(), static_cast<int>(out.size()), prefix.data(), static_cast<int>(n));
    if (n < data_end) ASSERT_EQ(r, 0) << "cut at " << n;
    else ASSERT_EQ(r, static_cast<int>(text.size())) << "cut at " << n;
  }
}

// Streams that must be refused, each with the fault it would catch.
struct BadStream {
  const char* name;
  Bytes (*make)();
};

Bytes BlockType3() {
  BitWriter w;
  w.Put(1, 1);
  w.Put(3, 2);
  w.Put(0, 13);
  return w.bytes();
}

Bytes RepeatCodeFirst() {
  // Code-length code: symbols 16 and 0, one bit each; the first length is a repeat.
  BitWriter w;
  w.Put(1, 1);
  w.Put(2, 2);
  w.Put(0, 5);
  w.Put(0, 5);
  w.Put(0, 4);                   // four code-length lengths: 16, 17, 18, 0
  for (int l : {1, 0, 0, 1}) w.Put(static_cast<uint32_t>(l), 3);
  w.PutCode(1, 1);               // symbol 16
  w.Put(0, 2);
  w.Put(0, 32);
  return w.bytes();
}

Bytes OversubscribedCodeLengthCode() {
  BitWriter w;
  w.Put(1, 1);
  w.Put(2, 2);
  w.Put(0, 5);
  w.Put(0, 5);
  w.Put(0, 4);
  for (int l : {1, 1, 1, 1}) w.Put(static_cast<uint32_t>(l), 3);
  w.Put(0, 32);
  return w.bytes();
}

Bytes WithLiteralLengths(std::vector<int> litlen) {
  BitWriter w;
  DynamicHeader(w, true, litlen, {1});
  w.Put(0, 32);
  return w.bytes();
}

Bytes OversubscribedLiteralCode() {
  std::vector<int> l(257, 0);
  l['a'] = 1;
  l['b'] = 1;
  l[256] = 1;
  return WithLiteralLengths(l);
}

Bytes IncompleteLiteralCode() {
  std::vector<int> l(257, 0);
  l['a'] = 2;
  l[256] = 2;
  return WithLiteralLengths(l);
}

Bytes MissingEndOfBlockCode() {
  std::vector<int> l(257, 0);
  l['a'] = 1;
  l['b'] = 1;
  return WithLiteralLengths(l);
}

Bytes TooManyLiteralCodes() {
  BitWriter w;
  w.Put(1, 1);
  w.Put(2, 2);
  w.Put(30, 5);  // 287 literal/length codes
  w.Put(0, 5);
  w.Put(15, 4);
  w.Put(0, 64);
  return w.bytes();
}

Bytes RepeatPastTheLengths() {
  BitWriter w;
  w.Put(1, 1);
  w.Put(2, 2);
  w.Put(0, 5);
  w.Put(0, 5);
  w.Put(0, 4);                  // 16, 17, 18, 0 -> only 18 and 0, one bit each
  for (int l : {0, 0, 1, 1}) w.Put(static_cast<uint32_t>(l), 3);
  for (int i = 0; i < 3; ++i) {  // 3 x 138 zeros > 258 lengths
    w.PutCode(1, 1);
    w.Put(127, 7);
  }
  w.Put(0, 32);
  return w.bytes();
}

// A fixed block: literal 'a', then a match of length 3 at distance 2.
Bytes DistanceBeyondOutput() {
  BitWriter w;
  w.Put(1, 1);
  w.Put(1, 2);
  w.PutCode(0x30 + 'a', 8);
  w.PutCode(1, 7);   // length code 257: length 3
  w.PutCode(1, 5);   // distance code 1: distance 2
  w.PutCode(0, 7);
  w.Put(0, 16);
  return w.bytes();
}

// The same with input to spare, so that the match is met by the word-wise
// loop that runs while input remains, not by the careful one near its end.
Bytes DistanceBeyondOutputWithInputToSpare() {
  Bytes b = DistanceBeyondOutput();
  b.resize(b.size() + 64, 0);
  return b;
}

// 287 literal/length codes with a usable code: the count alone refuses it.
Bytes TooManyLiteralCodesOfAUsableCode() {
  std::vector<int> l(287, 0);
  l['a'] = 1;
  l[256] = 2;
  l[286] = 2;
  BitWriter w;
  DynamicHeader(w, true, l, {1});
  w.PutCode(0, 1);
  w.PutCode(2, 2);
  w.Put(0, 64);
  return w.bytes();
}

Bytes FixedLiteralCode286() {
  BitWriter w;
  w.Put(1, 1);
  w.Put(1, 2);
  w.PutCode(0xC0 + 286 - 280, 8);
  w.Put(0, 16);
  return w.bytes();
}

Bytes FixedDistanceCode30() {
  BitWriter w;
  w.Put(1, 1);
  w.Put(1, 2);
  w.PutCode(0x30 + 'a', 8);
  w.PutCode(0x30 + 'b', 8);
  w.PutCode(1, 7);
  w.PutCode(30, 5);
  w.PutCode(0, 7);
  w.Put(0, 16);
  return w.bytes();
}

Bytes NoFinalBlock() {
  BitWriter w;
  w.Put(0, 1);
  w.Put(1, 2);
  w.PutCode(0x30 + 'a', 8);
  w.PutCode(0, 7);
  return w.bytes();  // the input ends after a block that was not the last
}

Bytes StoredBlockLongerThanInput() {
  BitWriter w;
  w.Put(1, 1);
  w.Put(0, 2);
  for (int b : {0x10, 0x00, 0xEF, 0xFF, int{'a'}, int{'b'}}) w.Byte(static_cast<unsigned char>(b));
  return w.bytes();
}

Bytes HeaderOnly() { return {0x78, 0x01}; }

class InflateDecoderRefuses : public ::testing::TestWithParam<BadStream> {};

TEST_P(InflateDecoderRefuses, WithResultZero) {
  const Bytes stream = GetParam().make();
  Bytes out(4096, 0xEE);
  CZlib z;
  EXPECT_EQ(z.Decode(out.data(), 4000, stream.data(), static_cast<int>(stream.size())), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, InflateDecoderRefuses,
    ::testing::Values(BadStream{"BlockType3", &BlockType3}, BadStream{"RepeatCodeFirst", &RepeatCodeFirst},
                      BadStream{"OversubscribedCodeLengthCode", &OversubscribedCodeLengthCode},
                      BadStream{"OversubscribedLiteralCode", &OversubscribedLiteralCode},
                      BadStream{"IncompleteLiteralCode", &IncompleteLiteralCode},
                      BadStream{"MissingEndOfBlockCode", &MissingEndOfBlockCode},
                      BadStream{"TooManyLiteralCodes", &TooManyLiteralCodes},
                      BadStream{"RepeatPastTheLengths", &RepeatPastTheLengths},
                      BadStream{"DistanceBeyondOutput", &DistanceBeyondOutput},
                      BadStream{"DistanceBeyondOutputWithInputToSpare", &DistanceBeyondOutputWithInputToSpare},
                      BadStream{"TooManyLiteralCodesOfAUsableCode", &TooManyLiteralCodesOfAUsableCode},
                      BadStream{"FixedLiteralCode286", &FixedLiteralCode286},
                      BadStream{"FixedDistanceCode30", &FixedDistanceCode30},
                      BadStream{"NoFinalBlock", &NoFinalBlock},
                      BadStream{"StoredBlockLongerThanInput", &StoredBlockLongerThanInput},
                      BadStream{"HeaderOnly", &HeaderOnly}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InflateDecoder, AcceptsTheSingleOneBitCodeAndAnEmptyDistanceCode) {
  // Literal/length code: 'z' and end of block, one bit each; the distance code
  // is a single one-bit code (the one incomplete form allowed), then none at all.
  for (const std::vector<int>& dist : {std::vector<int>{1}, std::vector<int>{0}}) {
    std::vector<int> l(257, 0);
    l['z'] = 1;
    l[256] = 1;
    const auto codes = Canonical(l);
    BitWriter w;
    DynamicHeader(w, true, l, dist);
    for (int i = 0; i < 4; ++i) w.PutCode(codes['z'], 1);
    w.PutCode(codes[256], 1);
    Bytes out(8);
    ASSERT_EQ(Decode(w.bytes(), out), 4);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "zzzz");
  }
}

// A block may declare up to 32 distance codes, but codes 30 and 31 mean
// nothing: a block declaring more than 30 is refused, as zlib refuses it, and
// one declaring 30 decodes (their table holds exactly what 30 codes need).
TEST(InflateDecoder, DistanceCodesPastThirtyAreRefusedAsZlibRefusesThem) {
  std::vector<int> l(258, 0);
  l['a'] = 1;
  l[256] = 2;
  l[257] = 2;  // length 3
  const auto lit = Canonical(l);
  for (int declared : {30, 31, 32}) {
    // A complete distance code over `declared` codes: the last 32 - declared
    // codes of four bits, the others of five.
    std::vector<int> dist(static_cast<size_t>(declared), 5);
    for (int i = 0; i < 32 - declared; ++i) dist[static_cast<size_t>(declared - 1 - i)] = 4;
    const auto d = Canonical(dist);
    BitWriter w;
    DynamicHeader(w, true, l, dist);
    w.PutCode(lit['a'], 1);
    w.PutCode(lit[257], 2);
    w.PutCode(d[0], 5);  // distance 1
    w.PutCode(lit[256], 2);
    const uLong adler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>("aaaa"), 4);
    for (int shift = 24; shift >= 0; shift -= 8) w.Byte(static_cast<unsigned char>(adler >> shift));
    Bytes out(16, 0);
    uLongf zlib_length = out.size();
    const int zlib = uncompress(out.data(), &zlib_length, w.bytes().data(), w.bytes().size());
    EXPECT_EQ(zlib == Z_OK, declared == 30) << declared;
    std::fill(out.begin(), out.end(), 0);
    EXPECT_EQ(Decode(w.bytes(), out), declared == 30 ? 4 : 0) << declared;
    if (declared == 30) {
      EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "aaaa");
    }
  }
}

// Seeded random payloads for the differential test: incompressible bytes,
// words and numbers, runs, short periodic patterns (matches 2 to 20 bytes
// back), far repeats, and a mixture of them.
Bytes RandomPayload(std::mt19937& rng, size_t n) {
  Bytes out;
  out.reserve(n);
  auto piece = [&rng, &out, n](int kind, size_t want) {
    const size_t stop = std::min(out.size() + want, n);
    switch (kind) {
      case 0:
        while (out.size() < stop) out.push_back(static_cast<unsigned char>(rng()));
        break;
      case 1: {
        static const char* const kWords[] = {"turn ", "left ", "right ", "onto ", "the ", "bridge ", "exit ", "\n"};
        while (out.size() < stop) {
          const std::string w = rng() % 3 == 0 ? std::to_string(rng() % 5000) + " " : kWords[rng() % 8];
          for (char c : w)
            if (out.size() < stop) out.push_back(static_cast<unsigned char>(c));
        }
        break;
      }
      case 2:
        while (out.size() < stop) {
          const unsigned char b = static_cast<unsigned char>(rng() % 4);
          for (size_t r = rng() % 600; r > 0 && out.size() < stop; --r) out.push_back(b);
        }
        break;
      case 3: {
        const size_t period = 2 + rng() % 19;
        Bytes pattern(period);
        for (auto& b : pattern) b = static_cast<unsigned char>(rng());
        for (size_t i = 0; out.size() < stop; ++i) out.push_back(pattern[i % period]);
        break;
      }
      default:
        // A copy of earlier output from up to 40000 bytes back, so matches
        // reach the window's end and beyond it.
        while (out.size() < stop) {
          if (out.size() < 64) {
            out.push_back(static_cast<unsigned char>(rng()));
            continue;
          }
          const size_t back = 1 + rng() % std::min<size_t>(out.size(), 40000);
          for (size_t r = 3 + rng() % 300; r > 0 && out.size() < stop; --r) out.push_back(out[out.size() - back]);
          if (out.size() < stop) out.push_back(static_cast<unsigned char>(rng()));
        }
    }
  };
  const int kind = static_cast<int>(rng() % 6);
  if (kind < 5) {
    piece(kind, n);
  } else {
    while (out.size() < n) piece(static_cast<int>(rng() % 5), 1 + rng() % 5000);
  }
  return out;
}

// zlib framing with the given window and memory sizes. The payload is fed in
// up to four pieces; between them the level and strategy may change or the
// stream may be flushed (an empty stored block), so blocks of every type
// follow one another.
Bytes RandomStream(std::mt19937& rng, const Bytes& payload) {
  static const int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  z_stream s{};
  const int window = 9 + static_cast<int>(rng() % 7);
  EXPECT_EQ(deflateInit2(&s, static_cast<int>(rng() % 10), Z_DEFLATED, window, 1 + static_cast<int>(rng() % 9),
                         kStrategies[rng() % 5]),
            Z_OK);
  Bytes out(deflateBound(&s, payload.size()) * 2 + 4096);
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  const int pieces = 1 + static_cast<int>(rng() % 4);
  size_t done = 0;
  for (int p = 0; p < pieces; ++p) {
    const size_t left = payload.size() - done;
    const size_t n = p + 1 == pieces ? left : (left == 0 ? 0 : rng() % (left + 1));
    s.next_in = const_cast<Bytef*>(payload.data() + done);
    s.avail_in = static_cast<uInt>(n);
    done += n;
    if (p + 1 == pieces) {
      EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    } else {
      EXPECT_NE(deflate(&s, Z_NO_FLUSH), Z_STREAM_ERROR);
      if (rng() % 2 == 0) {
        EXPECT_EQ(deflateParams(&s, static_cast<int>(rng() % 10), kStrategies[rng() % 5]), Z_OK);
      } else {
        EXPECT_EQ(deflate(&s, rng() % 2 == 0 ? Z_SYNC_FLUSH : Z_FULL_FLUSH), Z_OK);
      }
    }
  }
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// What zlib's raw inflate makes of the DEFLATE data after the two header
// bytes: its output up to a limit, and how it stopped.
struct ZlibResult {
  Bytes out;
  bool ended = false;
  bool stored_lengths_error = false;
};
ZlibResult ZlibRawInflate(const Bytes& stream, size_t limit) {
  ZlibResult r;
  r.out.resize(limit);
  z_stream s{};
  inflateInit2(&s, -15);
  s.next_in = const_cast<Bytef*>(stream.data() + 2);
  s.avail_in = static_cast<uInt>(stream.size() - 2);
  s.next_out = r.out.data();
  s.avail_out = static_cast<uInt>(limit);
  const int err = inflate(&s, Z_FINISH);
  r.ended = err == Z_STREAM_END;
  r.stored_lengths_error =
      err == Z_DATA_ERROR && s.msg != nullptr && std::string(s.msg) == "invalid stored block lengths";
  r.out.resize(s.total_out);
  inflateEnd(&s);
  return r;
}

// Many seeded streams from zlib against its own uncompress, into buffers of
// exactly the output's size, larger ones and too small ones (the output is
// cut there); input and output end at an inaccessible page. Then each stream with one bit flipped: where
// zlib refuses it the decoder must refuse it too, unless the output fills up
// before the fault; where zlib accepts it both give the same bytes.
TEST(InflateDecoder, MatchesZlibOnSeededRandomStreams) {
  std::mt19937 rng(20261217);
  static const size_t kSizes[] = {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 257, 258, 259, 1000, 4095};
  for (int round = 0; round < 400; ++round) {
    size_t n;
    switch (round % 4) {
      case 0: n = kSizes[rng() % std::size(kSizes)]; break;
      case 1: n = rng() % 300; break;
      case 2: n = rng() % 40000; break;
      default: n = round % 40 == 3 ? 300000 + rng() % 800000 : rng() % 140000;
    }
    const Bytes payload = RandomPayload(rng, n);
    ASSERT_EQ(payload.size(), n);
    const Bytes stream = RandomStream(rng, payload);
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(n) + " bytes, stream " +
                 std::to_string(stream.size()));

    std::vector<size_t> capacities = {n == 0 ? 1 : n, n + 1 + rng() % 64};
    if (n > 1) {
      capacities.push_back(n - 1);
      capacities.push_back(1 + rng() % (n - 1));
    }
    for (const size_t capacity : capacities) {
      Bytes zlib_out(capacity);
      uLongf zlib_length = capacity;
      const int zlib = uncompress(zlib_out.data(), &zlib_length, stream.data(), stream.size());
      ASSERT_EQ(zlib, capacity >= n ? Z_OK : Z_BUF_ERROR) << "capacity " << capacity;
      ASSERT_EQ(zlib_length, std::min(n, capacity));
      GuardedBytes out(capacity);
      GuardedBytes in(stream);
      CZlib z;
      const int got = z.Decode(out.data(), out.size(), in.data(), in.size());
      ASSERT_EQ(got, static_cast<int>(zlib_length)) << "capacity " << capacity;
      ASSERT_TRUE(std::equal(out.data(), out.data() + got, zlib_out.begin())) << "capacity " << capacity;
    }

    if (stream.size() <= 6) continue;
    Bytes damaged = stream;
    const size_t at = 2 + rng() % (damaged.size() - 2);
    damaged[at] ^= static_cast<unsigned char>(1u << (rng() % 8));
    const size_t limit = n + 70000;
    const ZlibResult ref = ZlibRawInflate(damaged, limit);
    const size_t capacity = rng() % 2 == 0 ? limit : 1 + rng() % (n + 64);
    GuardedBytes out(capacity);
    GuardedBytes in(damaged);
    CZlib z;
    const int got = z.Decode(out.data(), out.size(), in.data(), in.size());
    SCOPED_TRACE("bit flipped at " + std::to_string(at) + ", capacity " + std::to_string(capacity));
    ASSERT_GE(got, 0);
    const size_t made = ref.out.size();
    if (ref.stored_lengths_error) {
      // NLEN is not compared with LEN; zlib stops there, the decoder goes on.
    } else if (ref.ended || made == limit) {
      ASSERT_EQ(static_cast<size_t>(got), std::min(made, capacity));
    } else if (capacity <= made) {
      ASSERT_EQ(static_cast<size_t>(got), capacity);  // full before zlib's fault
    } else {
      ASSERT_EQ(got, 0);  // refused as zlib refuses it
    }
    const size_t common = std::min(static_cast<size_t>(got), made);
    ASSERT_TRUE(std::equal(out.data(), out.data() + common, ref.out.begin()));
  }
}

// Every short payload, so that the input ends at each place relative to the
// word-wise loop's refills; the input ends at an inaccessible page.
TEST(InflateDecoder, ShortStreamsOfEveryLengthStayInsideTheirInput) {
  std::mt19937 rng(11);
  for (size_t n = 0; n <= 120; ++n) {
    Bytes payload(n);
    for (size_t i = 0; i < n; ++i) payload[i] = static_cast<unsigned char>(i % 7 == 0 ? rng() : 'a' + i % 3);
    for (int level : {1, 6, 9}) {
      for (int strategy : {Z_DEFAULT_STRATEGY, Z_HUFFMAN_ONLY, Z_FIXED}) {
        const Bytes stream = ZlibCompress(payload, level, strategy);
        // With the trailer and without it (the data alone).
        for (size_t cut : {size_t{0}, size_t{4}}) {
          GuardedBytes in(Bytes(stream.begin(), stream.end() - static_cast<long>(cut)));
          GuardedBytes out(n + 64);  // room for the word-wise loop
          CZlib z;
          ASSERT_EQ(z.Decode(out.data(), out.size(), in.data(), in.size()), static_cast<int>(n))
              << n << " bytes, level " << level << ", strategy " << strategy << ", cut " << cut;
          ASSERT_TRUE(std::equal(payload.begin(), payload.end(), out.data()));
        }
      }
    }
  }
}

TEST(InflateDecoder, FactoryKeepsOneInstanceUntilReleased) {
  IZlib* a = CDezLibFactory::GetInstance();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(CDezLibFactory::GetInstance(), a);
  const Bytes abc = ZlibCompress(Bytes_("abc"), 6, Z_DEFAULT_STRATEGY);
  unsigned char out[3];
  EXPECT_EQ(a->Decode(out, 3, abc.data(), static_cast<int>(abc.size())), 3);
  CDezLibFactory::Release();
  IZlib* b = CDezLibFactory::GetInstance();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Decode(out, 3, abc.data(), static_cast<int>(abc.size())), 3);
  CDezLibFactory::Release();
}

}  // namespace
