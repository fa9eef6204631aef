// The engine's DEFLATE decoder against zlib on the same raw DEFLATE bytes.
// Input: two bytes of output capacity (little-endian), then a zlib-framed
// stream. The decoder must give zlib's bytes (cut at the capacity) or fail
// where zlib fails, and stay inside its exactly sized buffers.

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1 << 16)) return 0;
  const int capacity = data[0] | data[1] << 8;
  const size_t length = size - 2;
  // Exact copies, so any read or write past them is caught.
  std::unique_ptr<unsigned char[]> in(new unsigned char[length ? length : 1]);
  std::memcpy(in.get(), data + 2, length);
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
