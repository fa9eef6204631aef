#pragma once
// Inflate functions over zlib (window of 15 bits). Functions that make their
// own output grow it geometrically up to the inflate limit (64 MiB unless set
// otherwise), so a small input cannot make them allocate without bound; an
// output that would pass the limit is a failure. A stream that ends before
// its end marker, or whose output fills the caller's buffer before the end, is
// a failure too: a partial result is never reported as success.

#include "mapengine/base/containers/telvoran_string.hpp"

#include <cstddef>

extern "C" {

// Inflates gzip or zlib data (told apart by their headers) into a new block
// the caller frees with `free`. 0 on success; -1 on null or empty input,
// damaged or truncated data, or an output beyond the limit (*output is then
// null and *outputLength 0).
int Vexabase_Gzdecompress(const void* input, size_t length, unsigned char** output, size_t* outputLength);
// Inflates zlib data into the caller's buffer of *capacity bytes and writes
// the number of bytes produced to *capacity. 0 when the stream ended; -1 on a
// zlib error, a truncated stream or a buffer that fills before the end.
int Vexabase_Zdecompress(const void* input, size_t length, void* output, size_t* capacity);

// Largest output an inflate function here makes for itself (bytes).
void Vexabase_SetInflateLimit(size_t bytes);
size_t Vexabase_GetInflateLimit(void);
// The folder decompressedGZipDataWithFile reads from (the application's
// resource folder); "." until set.
void Vexabase_SetResourceFolder(const char* folder);

}  // extern "C"

// Inflates zlib data into the caller's buffer of *capacity bytes in one pass
// and writes the number of bytes produced to *capacity. 0 when the stream
// ended; -1 when the inflater cannot start; zlib's negative code on damaged
// data, and Z_BUF_ERROR (-5) on a truncated stream or a buffer that fills
// before the end.
int zzdecompress(const void* input, size_t length, void* output, size_t* capacity);
// Inflates zlib data held in a string into another (cleared first). An input
// without storage or of length 0 gives an empty output and true.
bool zzdecompress(const telvoran::string& input, telvoran::string& output);
// The same for gzip data only; false unless the stream ended.
bool gzdecompress(const telvoran::string& input, telvoran::string& output);
// Inflates gzip or zlib data into a new zero-filled block the caller frees
// with `free` (the length is not returned); null on failure.
unsigned char* decompressedGZipData(const void* bytes, size_t length);
// The same for a file in the resource folder. A name that is absolute or
// steps out of the folder with ".." is refused. Null when the file is missing
// or does not inflate.
unsigned char* decompressedGZipDataWithFile(const char* fileName);
