/*
 * Runs zlib over a whole byte string in one call. Compression sizes its output up front and needs
 * a single deflate() call, while decompression grows its result chunk by chunk under a limit. Both
 * report a result only when zlib reached the end of the stream.
 */
#include "platform/foundation/gzip.hpp"

#include <zlib.h>

#include <climits>

namespace platform::foundation {

std::optional<std::string> gzip_compress(std::string_view bytes) {
  // zlib counts its buffers in uInt; half the range leaves room for an output buffer larger than
  // the input.
  if (bytes.size() > UINT_MAX / 2) return std::nullopt;
  z_stream s{};
  // Adding 16 to the window bits selects the gzip wrapper instead of the zlib one.
  if (deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::nullopt;
  std::string out(deflateBound(&s, static_cast<uLong>(bytes.size())) + 32, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  s.avail_in = static_cast<uInt>(bytes.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&s, Z_FINISH);
  const std::size_t produced = s.total_out;
  deflateEnd(&s);
  if (rc != Z_STREAM_END) return std::nullopt;
  out.resize(produced);
  return out;
}

std::optional<std::string> gzip_decompress(std::string_view bytes, std::size_t max_output) {
  if (bytes.empty() || bytes.size() > UINT_MAX) return std::nullopt;
  z_stream s{};
  if (inflateInit2(&s, MAX_WBITS + 16) != Z_OK) return std::nullopt;
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  s.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char chunk[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    s.next_out = reinterpret_cast<Bytef*>(chunk);
    s.avail_out = sizeof chunk;
    rc = inflate(&s, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    const std::size_t got = sizeof chunk - s.avail_out;
    if (out.size() + got > max_output) {
      // Replaces a possible Z_STREAM_END, so that a last chunk which passes the limit is not taken
      // for success below.
      rc = Z_MEM_ERROR;
      break;
    }
    out.append(chunk, got);
    // No progress with input left means the stream is stuck: a failure.
    if (rc == Z_OK && got == 0 && s.avail_in == 0) {
      rc = Z_DATA_ERROR;
      break;
    }
  }
  // Input left after the stream's end means trailing bytes, a second gzip member included.
  const bool whole = rc == Z_STREAM_END && s.avail_in == 0;
  inflateEnd(&s);
  if (!whole) return std::nullopt;
  return out;
}

}  // namespace platform::foundation
