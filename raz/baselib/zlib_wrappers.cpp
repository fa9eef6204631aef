#include "raz/baselib/zlib_wrappers.hpp"

#include <zlib.h>

#include <climits>

namespace {

// The version text handed to every initialisation; zlib checks only that its
// major number matches the library's.
constexpr char kZlibVersion[] = "1.2.3";

enum class Framing { zlib, gzip, either };

int WindowBits(Framing f) { return f == Framing::zlib ? MAX_WBITS : f == Framing::gzip ? MAX_WBITS + 16 : MAX_WBITS + 32; }

int Compress(Framing framing, const unsigned char* in, unsigned long in_length, unsigned char* out,
             unsigned long* out_length) {
  if (in == nullptr || in_length == 0 || out == nullptr || out_length == nullptr) return -1;
  if (in_length > UINT_MAX || *out_length == 0) return -1;
  const unsigned long capacity = *out_length;
  z_stream s{};
  const int init = framing == Framing::zlib
                       ? deflateInit_(&s, Z_DEFAULT_COMPRESSION, kZlibVersion, static_cast<int>(sizeof(z_stream)))
                       : deflateInit2_(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, WindowBits(framing), 8,
                                       Z_DEFAULT_STRATEGY, kZlibVersion, static_cast<int>(sizeof(z_stream)));
  if (init != Z_OK) return -1;
  s.next_in = const_cast<Bytef*>(in);
  s.avail_in = static_cast<uInt>(in_length);
  s.next_out = out;
  s.avail_out = capacity > UINT_MAX ? UINT_MAX : static_cast<uInt>(capacity);
  while (s.avail_in != 0) {
    // A full output before all input is taken cannot hold the stream.
    if (s.avail_out == 0 || deflate(&s, Z_NO_FLUSH) != Z_OK) {
      deflateEnd(&s);
      return -1;
    }
  }
  int err;
  do {
    err = deflate(&s, Z_FINISH);
  } while (err == Z_OK);
  const unsigned long written = s.total_out;
  if (deflateEnd(&s) != Z_OK || err != Z_STREAM_END) return -1;
  *out_length = written;
  return 0;
}

int Decompress(Framing framing, const unsigned char* in, unsigned long in_length, unsigned char* out,
               unsigned long* out_length) {
  if (in == nullptr || in_length == 0 || out == nullptr || out_length == nullptr) return -1;
  if (in_length > UINT_MAX || *out_length > UINT_MAX) return -1;
  const unsigned long capacity = *out_length;
  z_stream s{};
  const int init = framing == Framing::zlib
                       ? inflateInit_(&s, kZlibVersion, static_cast<int>(sizeof(z_stream)))
                       : inflateInit2_(&s, WindowBits(framing), kZlibVersion, static_cast<int>(sizeof(z_stream)));
  if (init != Z_OK) return -1;
  s.next_in = const_cast<Bytef*>(in);
  s.avail_in = static_cast<uInt>(in_length);
  s.next_out = out;
  s.avail_out = static_cast<uInt>(capacity);
  // The gzip forms answer each data error by inflating a bare zlib header
  // (0x78 0x01) and go on if that succeeds. zlib keeps a stream that failed
  // failed, so in practice a data error still ends as -1.
  const bool retry_on_data_error = framing != Framing::zlib;
  bool ended = false;
  bool failed = false;
  // Z_FINISH: the whole output buffer is there, so zlib need not keep its
  // own copy of the window. It answers Z_BUF_ERROR once the output is full.
  while (!ended && !failed && s.avail_in != 0 && s.avail_out != 0) {
    const int err = inflate(&s, Z_FINISH);
    if (err == Z_STREAM_END) {
      ended = true;
    } else if (err == Z_BUF_ERROR) {
      if (s.avail_out != 0) failed = true;  // no progress with room left
    } else if (err == Z_DATA_ERROR && retry_on_data_error) {
      static const unsigned char kHeader[2] = {0x78, 0x01};
      Bytef* resume = s.next_in;
      const uInt left = s.avail_in;
      s.next_in = const_cast<Bytef*>(kHeader);
      s.avail_in = 2;
      if (inflate(&s, Z_FINISH) != Z_OK) failed = true;
      s.next_in = resume;
      s.avail_in = left;
    } else if (err != Z_OK) {
      failed = true;
    }
  }
  // The output is full: the stream may still end without a further byte
  // (an exact fit); one more byte of output means it did not fit.
  if (!ended && !failed && s.avail_out == 0) {
    unsigned char spare;
    while (!ended && !failed && s.avail_in != 0) {
      s.next_out = &spare;
      s.avail_out = 1;
      const int err = inflate(&s, Z_FINISH);
      if (s.avail_out == 0) failed = true;
      else if (err == Z_STREAM_END) ended = true;
      else if (err != Z_OK) failed = true;
    }
  }
  const unsigned long produced = s.total_out;
  if (inflateEnd(&s) != Z_OK || !ended || failed) return -1;
  *out_length = produced;
  return 0;
}

}  // namespace

int zcompress(const unsigned char* in, unsigned long in_length, unsigned char* out, unsigned long* out_length) {
  return Compress(Framing::zlib, in, in_length, out, out_length);
}

int gzcompress(const unsigned char* in, unsigned long in_length, unsigned char* out, unsigned long* out_length) {
  return Compress(Framing::gzip, in, in_length, out, out_length);
}

int zdecompress(const unsigned char* in, unsigned long in_length, unsigned char* out, unsigned long* out_length) {
  return Decompress(Framing::zlib, in, in_length, out, out_length);
}

int gzdecompress(const unsigned char* in, unsigned long in_length, unsigned char* out, unsigned long* out_length) {
  return Decompress(Framing::gzip, in, in_length, out, out_length);
}

int httpgzdecompress(const unsigned char* in, unsigned long in_length, unsigned char* out,
                     unsigned long* out_length) {
  return Decompress(Framing::either, in, in_length, out, out_length);
}
