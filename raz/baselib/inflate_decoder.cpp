#include "raz/baselib/inflate_decoder.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

namespace {

// A table entry is one 32-bit word:
//   bits 0-7   bits to drop for the entry at this level: the code's bits and
//              the extra bits that follow it (lengths, distances); the first-
//              level bits for a second-level pointer
//   bits 8-11  the code's bits at this level (the extra bits start there), or
//              the index bits of the second-level table behind a pointer
//   bit 12     invalid code          bit 13  end of block
//   bit 14     second-level pointer  bit 15  literal
//   bits 16-31 literal byte, base length or distance, code-length symbol, or
//              the offset of the second-level table
// A symbol's entry is made with its extra-bit count in bits 8-11; the table
// builder turns that into the layout above once the code length is known.
constexpr uint32_t kInvalid = 1u << 12;
constexpr uint32_t kEndOfBlock = 1u << 13;
constexpr uint32_t kSubTable = 1u << 14;
constexpr uint32_t kLiteral = 1u << 15;

constexpr uint32_t Entry(uint32_t value, uint32_t extra, uint32_t flags) { return value << 16 | extra << 8 | flags; }
constexpr uint32_t DropBits(uint32_t e) { return e & 0xFF; }
constexpr uint32_t CodeBits(uint32_t e) { return (e >> 8) & 0xF; }
constexpr uint32_t Value(uint32_t e) { return e >> 16; }

// First-level index bits: 11 for a dynamic block's literal/length code and 8
// for its distance code, so that nearly every symbol of real data is found
// at the first level; 9 and 5 hold the fixed codes whole.
constexpr int kLitLenBits = 11;
constexpr int kDistBits = 8;
constexpr int kFixedLitLenBits = 9;
constexpr int kFixedDistBits = 5;
constexpr int kCodeLenBits = 7;
constexpr int kMaxCodeBits = 15;

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// Order in which a dynamic block lists the code-length code's lengths.
constexpr uint8_t kCodeLenOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr uint32_t LitLenSymbol(int s) {
  if (s < 256) return Entry(static_cast<uint32_t>(s), 0, kLiteral);
  if (s == 256) return Entry(0, 0, kEndOfBlock);
  if (s <= 285) return Entry(kLengthBase[s - 257], kLengthExtra[s - 257], 0);
  return Entry(0, 0, kInvalid);  // 286 and 287 take part in the code but never occur
}
constexpr uint32_t DistSymbol(int s) {
  if (s < 30) return Entry(kDistBase[s], kDistExtra[s], 0);
  return Entry(0, 0, kInvalid);  // 30 and 31 likewise
}
constexpr uint32_t CodeLenSymbol(int s) { return Entry(static_cast<uint32_t>(s), 0, 0); }

enum class CodeKind { codelen, litlen, dist };

// Builds the decoding table of a canonical Huffman code from its code lengths
// (RFC 1951 3.2.2). Codes are stored bit-reversed, since the stream is read
// from the least significant bit. Returns false for an over-subscribed set and
// for an incomplete one, except the one incomplete form the format allows for
// literal/length and distance codes: a single code of one bit (its other half
// decodes as invalid). A distance code without any code is allowed too; every
// lookup in it is invalid.
constexpr bool BuildTable(const uint8_t* lengths, int count, int root, CodeKind kind, uint32_t* table,
                          int capacity) {
  int per_length[kMaxCodeBits + 1] = {};
  for (int s = 0; s < count; ++s) ++per_length[lengths[s]];
  per_length[0] = 0;
  int max = 0;
  for (int len = 1; len <= kMaxCodeBits; ++len)
    if (per_length[len] != 0) max = len;
  int left = 1;
  for (int len = 1; len <= kMaxCodeBits; ++len) {
    left = left * 2 - per_length[len];
    if (left < 0) return false;
  }
  const int root_size = 1 << root;
  if (root_size > capacity) return false;
  if (max == 0) {
    for (int i = 0; i < root_size; ++i) table[i] = Entry(0, 0, kInvalid) | 1;
    return kind == CodeKind::dist;
  }
  // The single one-bit code fills half the table; the other half stays
  // invalid (the first entry below starts so).
  if (left > 0 && (kind == CodeKind::codelen || max != 1)) return false;

  // Symbols sorted by code length, then by value: the canonical code order.
  uint16_t sorted[288] = {};
  int offset[kMaxCodeBits + 2] = {};
  for (int len = 1; len <= kMaxCodeBits; ++len) offset[len + 1] = offset[len] + per_length[len];
  for (int s = 0; s < count; ++s)
    if (lengths[s] != 0) sorted[offset[lengths[s]]++] = static_cast<uint16_t>(s);

  int remaining[kMaxCodeBits + 1] = {};
  for (int len = 0; len <= kMaxCodeBits; ++len) remaining[len] = per_length[len];
  int used = root_size;
  int sub_start = 0;                 // start of the current second-level table
  int sub_bits = 0;                  // its index bits
  uint32_t sub_prefix = 0xFFFFFFFF;  // the low `root` bits it belongs to
  // The current code, kept bit-reversed (as it is read from the stream) and
  // stepped in reversed order: canonical codes of one length count up by one.
  uint32_t rev = 0;
  int k = 0;
  // The first level grows with the code lengths: the codes of `len` bits are
  // written once each into the first 2^len entries, which are then doubled
  // for the next length (the entries of a reversed code repeat every 2^len).
  table[0] = Entry(0, 0, kInvalid) | 1;
  int filled = 1;
  const auto grow_to = [table, &filled](int size) {
    for (; filled < size; filled *= 2) std::copy_n(table, filled, table + filled);
  };
  for (int len = 1; len <= max; ++len) {
    grow_to(1 << (len < root ? len : root));
    for (int n = 0; n < per_length[len]; ++n, ++k) {
      const int s = sorted[k];
      uint32_t entry = kind == CodeKind::litlen ? LitLenSymbol(s)
                       : kind == CodeKind::dist ? DistSymbol(s)
                                                : CodeLenSymbol(s);
      // From the symbol's extra-bit count to the table layout.
      const uint32_t extra = (entry >> 8) & 0xF;
      entry &= ~uint32_t{0xFFF};
      if (len <= root) {
        entry |= (static_cast<uint32_t>(len) + extra) | static_cast<uint32_t>(len) << 8;
        table[rev] = entry;
      } else {
        const uint32_t prefix = rev & static_cast<uint32_t>(root_size - 1);
        if (prefix != sub_prefix) {
          // A new second-level table: wide enough for every code that shares
          // this prefix; those follow one another in canonical order.
          sub_bits = len - root;
          int room = 1 << sub_bits;
          while (sub_bits + root < max) {
            room -= remaining[sub_bits + root];
            if (room <= 0) break;
            ++sub_bits;
            room <<= 1;
          }
          sub_start = used;
          used += 1 << sub_bits;
          if (used > capacity) return false;
          sub_prefix = prefix;
          table[prefix] = Entry(static_cast<uint32_t>(sub_start), static_cast<uint32_t>(sub_bits), kSubTable) |
                          static_cast<uint32_t>(root);
        }
        entry |= (static_cast<uint32_t>(len - root) + extra) | static_cast<uint32_t>(len - root) << 8;
        for (int j = static_cast<int>(rev >> root); j < (1 << sub_bits); j += 1 << (len - root))
          table[sub_start + j] = entry;
      }
      --remaining[len];
      // Next code of `len` bits, in reversed bit order: add one at the top.
      uint32_t bit = 1u << (len - 1);
      while (rev & bit) bit >>= 1;
      rev = bit != 0 ? (rev & (bit - 1)) + bit : 0;
    }
  }
  grow_to(root_size);
  return true;
}

struct FixedTables {
  std::array<uint32_t, 1 << kFixedLitLenBits> litlen{};
  std::array<uint32_t, 1 << kFixedDistBits> dist{};
};

constexpr FixedTables MakeFixedTables() {
  FixedTables t;
  uint8_t lengths[288] = {};
  for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  uint8_t dist[32] = {};
  for (int s = 0; s < 32; ++s) dist[s] = 5;
  // Evaluated at compile time: a failed build would stop compilation here.
  if (!BuildTable(lengths, 288, kFixedLitLenBits, CodeKind::litlen, t.litlen.data(),
                  static_cast<int>(t.litlen.size())) ||
      !BuildTable(dist, 32, kFixedDistBits, CodeKind::dist, t.dist.data(), static_cast<int>(t.dist.size())))
    throw "fixed code tables";
  return t;
}
constexpr FixedTables kFixed = MakeFixedTables();

inline uint64_t Load64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

// The bit reader. `buf` holds `count` valid bits, least significant first;
// bits above `count` are either zero or the true next input bits. Past the
// end of the input it adds zero bytes and counts them in `phantom`; a stream
// that consumes any of them has run out of input.
struct BitReader {
  uint64_t buf = 0;
  unsigned count = 0;
  unsigned phantom = 0;
  const unsigned char* in;
  const unsigned char* end;

  // At least 56 valid bits afterwards.
  inline void Refill() {
    if (end - in >= 8) {
      buf |= Load64(in) << count;
      in += (63 - count) >> 3;
      count |= 56;
    } else {
      while (count <= 56) {
        if (in < end) buf |= static_cast<uint64_t>(*in++) << count;
        else ++phantom;
        count += 8;
      }
    }
  }
  // Refill for the fast loop, which runs only while 8 bytes remain.
  inline void RefillFast() {
    buf |= Load64(in) << count;
    in += (63 - count) >> 3;
    count |= 56;
  }
  inline uint32_t Peek(unsigned n) const { return static_cast<uint32_t>(buf & ((uint64_t{1} << n) - 1)); }
  inline void Drop(unsigned n) {
    buf >>= n;
    count -= n;
  }
  inline uint32_t Take(unsigned n) {
    const uint32_t v = Peek(n);
    Drop(n);
    return v;
  }
  // True once a bit past the end of the input has been consumed.
  inline bool Overrun() const { return count < phantom * 8; }
  // Drops the bits up to the next byte boundary and hands the whole bytes
  // still buffered back to the input, for a stored block's raw bytes.
  inline void AlignAndRewind() {
    Drop(count & 7);
    in -= (count >> 3) - phantom;
    buf = 0;
    count = 0;
    phantom = 0;
  }
};

// Looks up the next literal/length (or distance) entry, following a
// second-level pointer; drops the first-level bits of a pointer.
template <int Root>
inline uint32_t Lookup(const uint32_t* table, BitReader& bits) {
  uint32_t e = table[bits.Peek(Root)];
  if (e & kSubTable) {
    bits.Drop(Root);
    e = table[Value(e) + bits.Peek(CodeBits(e))];
  }
  return e;
}

// The extra bits after the code of entry `e`, from the bits as they were
// before the entry's bits were dropped. The shift takes bits 8-13 of the
// entry whole: the code's bits and the invalid and end-of-block flags, which
// are clear in every length or distance entry (those are refused or handled
// before), so that no mask is needed.
inline uint32_t ExtraValue(uint32_t e, uint64_t saved) {
  return static_cast<uint32_t>((saved & ((uint64_t{1} << DropBits(e)) - 1)) >> ((e >> 8) & 63));
}

// Drops the code and its extra bits and returns the value they give.
inline uint32_t TakeCoded(uint32_t e, BitReader& bits) {
  const uint64_t saved = bits.buf;
  bits.Drop(DropBits(e));
  return Value(e) + ExtraValue(e, saved);
}

enum class BlockEnd { end_of_block, output_full, invalid };

inline void Copy8(unsigned char* out, const unsigned char* src) {
  uint64_t w;
  std::memcpy(&w, src, 8);
  std::memcpy(out, &w, 8);
}
inline void Copy16(unsigned char* out, const unsigned char* src) {
  unsigned char w[16];
  std::memcpy(w, src, 16);
  std::memcpy(out, w, 16);
}

// A match copied in words writes up to this many bytes past its end.
constexpr long kCopySlack = 32;

// Copies a match of `length` bytes from `distance` back, in words. Every word
// is read before it is written and only from bytes already final, so overlap
// is handled. Writes at most kCopySlack bytes past the match.
inline void CopyMatchFast(unsigned char* out, uint32_t distance, uint32_t length) {
  const unsigned char* src = out - distance;
  unsigned char* const stop = out + length;
  if (distance >= 16) {
    // Two sixteen-byte words cover most matches without a loop.
    Copy16(out, src);
    Copy16(out + 16, src + 16);
    if (length > 32) {
      out += 32;
      src += 32;
      do {
        Copy16(out, src);
        out += 16;
        src += 16;
      } while (out < stop);
    }
  } else if (distance >= 8) {
    Copy8(out, src);
    Copy8(out + 8, src + 8);
    Copy8(out + 16, src + 16);
    Copy8(out + 24, src + 24);
    if (length > 32) {
      out += 32;
      src += 32;
      do {
        Copy8(out, src);
        out += 8;
        src += 8;
      } while (out < stop);
    }
  } else if (distance == 1) {
    const uint64_t w = 0x0101010101010101ull * *src;
    std::memcpy(out, &w, 8);
    std::memcpy(out + 8, &w, 8);
    std::memcpy(out + 16, &w, 8);
    std::memcpy(out + 24, &w, 8);
    if (length > 32) {
      out += 32;
      do {
        std::memcpy(out, &w, 8);
        out += 8;
      } while (out < stop);
    }
  } else {
    // 2 to 7 bytes back: each word read gives `distance` final bytes.
    do {
      Copy8(out, src);
      out += distance;
      src += distance;
    } while (out < stop);
  }
}

// Decodes the symbols of one Huffman-coded block up to its end-of-block code.
template <int LitRoot, int DistRoot>
[[gnu::always_inline]] inline BlockEnd DecodeSymbols(const uint32_t* litlen, const uint32_t* dist, BitReader& bits,
                                                     unsigned char*& out_ref, unsigned char* const start,
                                                     unsigned char* const end) {
  unsigned char* out = out_ref;
  // Fast loop. Each pass starts with at least 56 bits buffered and the
  // first-level entry of the next symbol looked up; it decodes up to four
  // literals or one match and refills once at its end (the entry in hand
  // stays right, as a refill only adds bits above those it was read from).
  // 56 bits cover four first-level literal codes (44 bits) and the lookup
  // after them, and a match: the longest literal/length code with its extra
  // bits (20) and the longest distance with its extra bits (28). A pass runs
  // while 8 input bytes remain for its word refill (checked before the pass,
  // as `in` moves only there) and 8 output bytes for the literals; a match
  // is copied in words when it leaves kCopySlack bytes of room behind it,
  // byte by byte (cut at the end) otherwise.
  constexpr long kInMargin = 8;
  constexpr long kOutMargin = 8;
  if (bits.end - bits.in >= kInMargin && end - out >= kOutMargin) {
    bits.RefillFast();
    uint32_t e = litlen[bits.Peek(LitRoot)];
    // The last positions a pass may start from (both within the buffers, as
    // the bounds held above). The refill above may have taken input, so the
    // bounds are checked again before the first pass.
    const unsigned char* const in_last = bits.end - kInMargin;
    const unsigned char* const out_last = end - kOutMargin;
    while (bits.in <= in_last && out <= out_last) {
      // Every entry's bits go first, whatever it is: a literal's code, a
      // length code with its extra bits, or the first-level bits of a
      // second-level pointer.
      uint64_t saved = bits.buf;
      bits.Drop(DropBits(e));
      if (e & kLiteral) {
        *out++ = static_cast<unsigned char>(Value(e));
        e = litlen[bits.Peek(LitRoot)];
        if (e & kLiteral) {
          bits.Drop(DropBits(e));
          *out++ = static_cast<unsigned char>(Value(e));
          e = litlen[bits.Peek(LitRoot)];
          if (e & kLiteral) {
            bits.Drop(DropBits(e));
            *out++ = static_cast<unsigned char>(Value(e));
            e = litlen[bits.Peek(LitRoot)];
            if (e & kLiteral) {
              bits.Drop(DropBits(e));
              *out++ = static_cast<unsigned char>(Value(e));
              e = litlen[bits.Peek(LitRoot)];
            }
          }
        }
        bits.RefillFast();
        continue;
      }
      if (e & kSubTable) {
        e = litlen[Value(e) + bits.Peek(CodeBits(e))];
        saved = bits.buf;
        bits.Drop(DropBits(e));
        if (e & kLiteral) {
          *out++ = static_cast<unsigned char>(Value(e));
          bits.RefillFast();
          e = litlen[bits.Peek(LitRoot)];
          continue;
        }
      }
      if (e & (kEndOfBlock | kInvalid)) {
        out_ref = out;
        return (e & kEndOfBlock) ? BlockEnd::end_of_block : BlockEnd::invalid;
      }
      const uint32_t length = Value(e) + ExtraValue(e, saved);
      uint32_t d = dist[bits.Peek(DistRoot)];
      if (d & kSubTable) {
        bits.Drop(DistRoot);
        d = dist[Value(d) + bits.Peek(CodeBits(d))];
      }
      if (d & kInvalid) return BlockEnd::invalid;
      const uint32_t distance = TakeCoded(d, bits);
      if (distance > static_cast<uint32_t>(out - start)) return BlockEnd::invalid;
      // The next symbol's entry is looked up before the copy, so the two
      // overlap.
      bits.RefillFast();
      e = litlen[bits.Peek(LitRoot)];
      const long room = end - out;
      if (static_cast<long>(length) + kCopySlack <= room) {
        CopyMatchFast(out, distance, length);
        out += length;
        continue;
      }
      const uint32_t n = static_cast<long>(length) < room ? length : static_cast<uint32_t>(room);
      const unsigned char* src = out - distance;
      for (uint32_t i = 0; i < n; ++i) out[i] = src[i];
      out += n;
      if (out == end) {
        out_ref = out;
        return BlockEnd::output_full;
      }
    }
  }
  // Careful loop near the ends of input and output: exact bounds, and every
  // symbol is checked against the end of the input before it takes effect.
  for (;;) {
    bits.Refill();
    const uint32_t e = Lookup<LitRoot>(litlen, bits);
    if (e & kLiteral) {
      bits.Drop(DropBits(e));
      if (bits.Overrun()) return BlockEnd::invalid;
      *out++ = static_cast<unsigned char>(Value(e));
      if (out == end) {
        out_ref = out;
        return BlockEnd::output_full;
      }
      continue;
    }
    if (e & (kEndOfBlock | kInvalid)) {
      bits.Drop(DropBits(e));
      out_ref = out;
      if ((e & kInvalid) || bits.Overrun()) return BlockEnd::invalid;
      return BlockEnd::end_of_block;
    }
    const uint32_t length = TakeCoded(e, bits);
    const uint32_t d = Lookup<DistRoot>(dist, bits);
    if (d & kInvalid) return BlockEnd::invalid;
    const uint32_t distance = TakeCoded(d, bits);
    if (bits.Overrun() || distance > static_cast<uint32_t>(out - start)) return BlockEnd::invalid;
    const long room = end - out;
    const uint32_t n = length < room ? length : static_cast<uint32_t>(room);
    const unsigned char* src = out - distance;
    for (uint32_t i = 0; i < n; ++i) out[i] = src[i];
    out += n;
    if (out == end) {
      out_ref = out;
      return BlockEnd::output_full;
    }
  }
}

// The bit reader and the output position are worked on as local copies:
// the bytes written through `out` could otherwise be taken for stores into
// the caller's reader, which would then be kept in memory, not registers.
template <int LitRoot, int DistRoot>
BlockEnd DecodeHuffmanBlock(const uint32_t* litlen, const uint32_t* dist, BitReader& bits_ref, unsigned char*& out_ref,
                            unsigned char* const start, unsigned char* const end) {
  BitReader bits = bits_ref;
  unsigned char* out = out_ref;
  const BlockEnd result = DecodeSymbols<LitRoot, DistRoot>(litlen, dist, bits, out, start, end);
  bits_ref = bits;
  out_ref = out;
  return result;
}

CZlib* g_instance = nullptr;
std::mutex g_instance_mutex;

// Reads the code lengths of a dynamic block and builds its tables; false for
// an invalid header or an unusable code set.
bool ReadDynamicTables(BitReader& bits, uint8_t* m_lengths, uint32_t* m_litlen, uint32_t* m_dist,
                       uint32_t* m_codelen) {
  bits.Refill();
  const int nlit = static_cast<int>(bits.Take(5)) + 257;
  const int ndist = static_cast<int>(bits.Take(5)) + 1;
  const int ncode = static_cast<int>(bits.Take(4)) + 4;
  if (nlit > 286 || ndist > 30) return false;
  uint8_t codelen_lengths[19] = {};
  for (int i = 0; i < ncode; ++i) {
    if (bits.count < 3) bits.Refill();
    codelen_lengths[kCodeLenOrder[i]] = static_cast<uint8_t>(bits.Take(3));
  }
  if (bits.Overrun()) return false;
  if (!BuildTable(codelen_lengths, 19, kCodeLenBits, CodeKind::codelen, m_codelen, CZlib::kCodeLenTableSize))
    return false;

  const int total = nlit + ndist;
  int i = 0;
  while (i < total) {
    // One refill covers a code (7 bits) and the longest repeat count (7 bits).
    bits.Refill();
    const uint32_t e = m_codelen[bits.Peek(kCodeLenBits)];
    bits.Drop(DropBits(e));
    const uint32_t sym = Value(e);
    if (sym < 16) {
      m_lengths[i++] = static_cast<uint8_t>(sym);
      continue;
    }
    uint8_t value = 0;
    int repeat;
    if (sym == 16) {
      if (i == 0) return false;  // nothing to repeat yet
      value = m_lengths[i - 1];
      repeat = 3 + static_cast<int>(bits.Take(2));
    } else if (sym == 17) {
      repeat = 3 + static_cast<int>(bits.Take(3));
    } else {
      repeat = 11 + static_cast<int>(bits.Take(7));
    }
    if (repeat > total - i) return false;
    std::memset(m_lengths + i, value, static_cast<size_t>(repeat));
    i += repeat;
  }
  if (bits.Overrun()) return false;
  if (m_lengths[256] == 0) return false;  // a block must be able to end
  return BuildTable(m_lengths, nlit, kLitLenBits, CodeKind::litlen, m_litlen, CZlib::kLitLenTableSize) &&
         BuildTable(m_lengths + nlit, ndist, kDistBits, CodeKind::dist, m_dist, CZlib::kDistTableSize);
}

}  // namespace

int CZlib::Decode(unsigned char* out, int out_capacity, const unsigned char* in, int in_length) {
  if (out == nullptr || in == nullptr || out_capacity <= 0 || in_length <= 2) return 0;
  unsigned char* const start = out;
  unsigned char* const end = out + out_capacity;
  BitReader bits{};
  bits.in = in + 2;  // the zlib header
  bits.end = in + in_length;
  for (;;) {
    bits.Refill();
    const bool last = bits.Take(1) != 0;
    const uint32_t type = bits.Take(2);
    if (bits.Overrun()) return 0;
    BlockEnd result;
    if (type == 0) {
      bits.AlignAndRewind();
      // LEN, then NLEN, which is not compared with it.
      if (bits.end - bits.in < 4) return 0;
      const uint32_t length = static_cast<uint32_t>(bits.in[0]) | static_cast<uint32_t>(bits.in[1]) << 8;
      bits.in += 4;
      const long room = end - out;
      const long n = length < room ? static_cast<long>(length) : room;
      if (bits.end - bits.in < n) return 0;
      std::memcpy(out, bits.in, static_cast<size_t>(n));
      bits.in += n;
      out += n;
      result = out == end ? BlockEnd::output_full : BlockEnd::end_of_block;
    } else if (type == 1) {
      result = DecodeHuffmanBlock<kFixedLitLenBits, kFixedDistBits>(kFixed.litlen.data(), kFixed.dist.data(), bits,
                                                                    out, start, end);
    } else if (type == 2) {
      if (!ReadDynamicTables(bits, m_lengths, m_litlen, m_dist, m_codelen)) return 0;
      result = DecodeHuffmanBlock<kLitLenBits, kDistBits>(m_litlen, m_dist, bits, out, start, end);
    } else {
      return 0;
    }
    if (result == BlockEnd::invalid) return 0;
    if (result == BlockEnd::output_full) return out_capacity;
    if (bits.Overrun()) return 0;
    if (last) return static_cast<int>(out - start);
  }
}

IZlib* CDezLibFactory::GetInstance() {
  std::lock_guard<std::mutex> lock(g_instance_mutex);
  if (g_instance == nullptr) g_instance = new CZlib();
  return g_instance;
}

void CDezLibFactory::Release() {
  std::lock_guard<std::mutex> lock(g_instance_mutex);
  delete g_instance;
  g_instance = nullptr;
}
