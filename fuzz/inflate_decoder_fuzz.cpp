// The engine's DEFLATE decoder against zlib on the same raw DEFLATE bytes.
// Input: two bytes of output capacity (little-endian), then a zlib-framed
// stream. The decoder must give zlib's bytes (cut at the capacity) or fail
// where zlib fails, and stay inside its exactly sized buffers.
// When the capacity's top bit is set, the rest is instead plain text that zlib
// compresses (level and strategy from its first byte, one byte of the stream
// then flipped at a place given by the next two), so that valid dynamic
// blocks with a single damaged byte are reached often.

#include "raz/baselib/inflate_decoder.hpp"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr size_t kLimit = 1 << 18;
unsigned char g_reference[kLimit];

struct Reference {
  bool ended = false;
  bool stored_lengths_error = false;
  const unsigned char* out = g_reference;
  size_t size = 0;
};

Reference Zlib(const unsigned char* data, size_t size) {
  Reference r;
  z_stream s{};
  inflateInit2(&s, -15);
  s.next_in = const_cast<Bytef*>(data);
  s.avail_in = static_cast<uInt>(size);
  s.next_out = g_reference;
  s.avail_out = static_cast<uInt>(kLimit);
  const int err = inflate(&s, Z_NO_FLUSH);
  r.ended = err == Z_STREAM_END;
  r.stored_lengths_error = err == Z_DATA_ERROR && s.msg != nullptr && std::strcmp(s.msg, "invalid stored block lengths") == 0;
  r.size = s.total_out;
  inflateEnd(&s);
  return r;
}


// Compresses `plain` with zlib into `out` and flips one byte of it.
size_t Compressed(const uint8_t* plain, size_t n, uint8_t mode, uint16_t flip, unsigned char* out, size_t cap) {
  static const int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  z_stream s{};
  deflateInit2(&s, mode % 10, Z_DEFLATED, 15, 8, kStrategies[(mode / 10) % 5]);
  s.next_in = const_cast<Bytef*>(plain);
  s.avail_in = static_cast<uInt>(n);
  s.next_out = out;
  s.avail_out = static_cast<uInt>(cap);
  deflate(&s, Z_FINISH);
  const size_t got = s.total_out;
  deflateEnd(&s);
  if (got > 2 && flip != 0xFFFF) out[2 + flip % (got - 2)] ^= static_cast<unsigned char>(1u << (flip >> 13));
  return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1 << 16)) return 0;
  int capacity = data[0] | data[1] << 8;
  size_t length = size - 2;
  std::unique_ptr<unsigned char[]> in;
  if (capacity & 0x8000) {
    if (size < 5) return 0;
    capacity &= 0x7FFF;
    static unsigned char packed[(1 << 16) + 1024];
    length = Compressed(data + 5, size - 5, data[2], static_cast<uint16_t>(data[3] | data[4] << 8), packed,
                        sizeof packed);
    in.reset(new unsigned char[length ? length : 1]);
    std::memcpy(in.get(), packed, length);
  } else {
    // Exact copies, so any read or write past them is caught.
    in.reset(new unsigned char[length ? length : 1]);
    std::memcpy(in.get(), data + 2, length);
  }
  std::unique_ptr<unsigned char[]> out(new unsigned char[capacity ? capacity : 1]);

  CZlib z;
  const int got = z.Decode(out.get(), capacity, in.get(), static_cast<int>(length));
  if (got < 0 || got > capacity) std::abort();
  if (length <= 2 || capacity == 0) {
    if (got != 0) std::abort();
    return 0;
  }
  const Reference ref = Zlib(in.get() + 2, length - 2);
  const size_t n = ref.size;
  if (ref.stored_lengths_error) {
    // The decoder does not compare NLEN with LEN; zlib stops there.
    if (got != 0 && std::memcmp(out.get(), ref.out, std::min<size_t>(got, n)) != 0) std::abort();
    return 0;
  }
  const size_t cap = static_cast<size_t>(capacity);
  if (ref.ended || n == kLimit) {
    if (!ref.ended || n > cap) {  // more output than the capacity: cut there
      if (got != capacity) std::abort();
    } else if (static_cast<size_t>(got) != n) {
      std::abort();
    }
  } else if (got != 0) {
    // zlib failed after n bytes; only a capacity within them may be filled.
    if (static_cast<size_t>(got) != cap || cap > n) std::abort();
  }
  if (got != 0 && std::memcmp(out.get(), ref.out, static_cast<size_t>(got)) != 0) std::abort();
  return 0;
}
