#pragma once
// One-shot zlib and gzip compression and decompression of memory buffers.
//
// All five return 0 on success and -1 on failure. `out_length` gives the
// capacity of `out` on entry and receives the number of bytes written on
// success; on failure it is left as it was. A result either holds the whole
// stream or is a failure: a compressed stream that does not fit the output, a
// decompressed stream whose output would pass the capacity, and an input that
// ends before its stream does are all -1.

// zlib framing, default level.
int zcompress(const unsigned char* in, unsigned long in_length, unsigned char* out, unsigned long* out_length);
// gzip framing, default level, default strategy.
int gzcompress(const unsigned char* in, unsigned long in_length, unsigned char* out, unsigned long* out_length);
// zlib framing only.
int zdecompress(const unsigned char* in, unsigned long in_length, unsigned char* out, unsigned long* out_length);
// gzip framing only.
int gzdecompress(const unsigned char* in, unsigned long in_length, unsigned char* out, unsigned long* out_length);
// zlib or gzip framing, told apart by the header.
int httpgzdecompress(const unsigned char* in, unsigned long in_length, unsigned char* out,
                     unsigned long* out_length);
