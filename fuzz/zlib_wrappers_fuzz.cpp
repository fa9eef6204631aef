// The zlib and gzip buffer wrappers on arbitrary bytes and capacities, checked
// against zlib's own reading of the same bytes; and compression round trips.
// Input: one selector byte, two bytes of capacity, then the data.

#include "raz/baselib/zlib_wrappers.hpp"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using Wrapper = int (*)(const unsigned char*, unsigned long, unsigned char*, unsigned long*);

constexpr size_t kLimit = 1 << 18;
unsigned char g_reference[kLimit];

// zlib's whole-stream result: true when the stream ends within kLimit bytes,
// which are then in g_reference[0, *size).
bool Reference(const unsigned char* in, size_t n, int window_bits, size_t* size) {
  z_stream s{};
  inflateInit2(&s, window_bits);
  s.next_in = const_cast<Bytef*>(in);
  s.avail_in = static_cast<uInt>(n);
  s.next_out = g_reference;
  s.avail_out = static_cast<uInt>(kLimit);
  const int err = inflate(&s, Z_FINISH);
  *size = s.total_out;
  inflateEnd(&s);
  return err == Z_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > (1 << 16)) return 0;
  const int which = data[0] % 5;
  const unsigned long capacity = data[1] | data[2] << 8;
  const size_t n = size - 3;
  std::unique_ptr<unsigned char[]> in(new unsigned char[n ? n : 1]);
  std::memcpy(in.get(), data + 3, n);
  std::unique_ptr<unsigned char[]> out(new unsigned char[capacity ? capacity : 1]);
  unsigned long len = capacity;

  if (which >= 3) {
    Wrapper compress = which == 3 ? &zcompress : &gzcompress;
    const int r = compress(in.get(), n, out.get(), &len);
    if (r != 0) {
      if (r != -1 || len != capacity) std::abort();
      return 0;
    }
    if (len > capacity) std::abort();
    size_t back = 0;
    if (!Reference(out.get(), len, which == 3 ? 15 : 31, &back) || back != n ||
        std::memcmp(g_reference, in.get(), n) != 0)
      std::abort();
    return 0;
  }
  static const Wrapper kReaders[3] = {&zdecompress, &gzdecompress, &httpgzdecompress};
  static const int kBits[3] = {15, 31, 47};
  const int r = kReaders[which](in.get(), n, out.get(), &len);
  size_t ref = 0;
  const bool ok = n != 0 && Reference(in.get(), n, kBits[which], &ref);
  if (r == 0) {
    if (!ok || len != ref || len > capacity || std::memcmp(out.get(), g_reference, len) != 0) std::abort();
  } else {
    if (r != -1 || len != capacity) std::abort();
    if (ok && ref <= capacity) std::abort();  // a whole stream that fits
  }
  return 0;
}
