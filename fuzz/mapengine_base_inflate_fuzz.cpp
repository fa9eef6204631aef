// The inflate functions of the map engine base library with outside bytes:
// zlib or gzip streams into caller buffers of any capacity and into blocks of
// their own under a small inflate limit. A failure must leave no output
// behind; a success must stay within the capacity.
//
// Input: bytes 0 and 1 choose the caller's capacity, the rest is the stream.

#include "mapengine/base/base_inflate.hpp"

#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const bool limited = [] {
    Vexabase_SetInflateLimit(size_t{64} << 10);
    return true;
  }();
  (void)limited;
  const size_t capacity = (size_t{data[0]} << 8 | data[1]) % 5000;
  const uint8_t* stream = data + 2;
  const size_t length = size - 2;
  std::unique_ptr<uint8_t[]> input(new uint8_t[length == 0 ? 1 : length]);
  for (size_t i = 0; i < length; ++i) input[i] = stream[i];

  std::unique_ptr<uint8_t[]> out(new uint8_t[capacity == 0 ? 1 : capacity]);
  size_t produced = capacity;
  Vexabase_Zdecompress(input.get(), length, out.get(), &produced);
  if (produced > capacity) std::abort();
  produced = capacity;
  zzdecompress(input.get(), length, out.get(), &produced);
  if (produced > capacity) std::abort();

  unsigned char* block = nullptr;
  size_t block_length = 0;
  if (Vexabase_Gzdecompress(input.get(), length, &block, &block_length) == 0) {
    if (block == nullptr || block_length > Vexabase_GetInflateLimit()) std::abort();
    std::free(block);
  } else if (block != nullptr || block_length != 0) {
    std::abort();
  }
  std::free(decompressedGZipData(input.get(), length));

  telvoran::string in(input.get(), length), text;
  zzdecompress(in, text);
  gzdecompress(in, text);
  return 0;
}
