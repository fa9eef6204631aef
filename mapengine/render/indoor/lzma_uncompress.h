#pragma once
/* LzmaUncompress of the LZMA SDK's LzmaLib, which lzma-dev leaves out: one
 * call of the SDK decoder (LzmaDec.c, compiled into the engine from
 * /usr/include/lzma) over a whole buffer. Kept in a C file of its own so the
 * SDK's type macros never meet the engine's C++ sources.
 *
 * `destLen` in: room at `dest`; out: bytes written. `srcLen` in: bytes at
 * `src`; out: bytes read. Returns 0 (SZ_OK) when the stream decoded without
 * error; 6 (SZ_ERROR_INPUT_EOF) when it ended before `*destLen` bytes came
 * out; another SDK error code otherwise. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int LzmaUncompress(unsigned char* dest, size_t* destLen, const unsigned char* src, size_t* srcLen,
                   const unsigned char* props, size_t propsSize);

#ifdef __cplusplus
}
#endif
